// Window rules as the user writes them: conditions on a window and the action a match asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/Uuid.hpp"

namespace quenvale {

// How a condition's text is compared; the rule engine defines the comparison itself.
struct StringMatch {
    enum class Kind { equals, contains };

    Kind kind = Kind::equals;
    std::string value;

    static StringMatch equals(std::string value) { return {Kind::equals, std::move(value)}; }
    static StringMatch contains(std::string value) { return {Kind::contains, std::move(value)}; }

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view raw);

    nlohmann::json toJSON() const;
    static StringMatch fromJSON(const nlohmann::json& json);

    friend bool operator==(const StringMatch&, const StringMatch&) = default;
};

// One fact about a window that must hold for a rule to match.
struct WindowRuleCondition {
    enum class Kind { bundleIdentifier, windowTitle, screenIdentifier };

    Kind kind = Kind::bundleIdentifier;
    StringMatch match;

    static WindowRuleCondition bundleIdentifier(StringMatch m) {
        return {Kind::bundleIdentifier, std::move(m)};
    }
    static WindowRuleCondition windowTitle(StringMatch m) { return {Kind::windowTitle, std::move(m)}; }
    static WindowRuleCondition screenIdentifier(StringMatch m) {
        return {Kind::screenIdentifier, std::move(m)};
    }

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view raw);

    nlohmann::json toJSON() const;
    static WindowRuleCondition fromJSON(const nlohmann::json& json);

    friend bool operator==(const WindowRuleCondition&, const WindowRuleCondition&) = default;
};

// What a matching rule asks for.
class WindowRuleAction {
  public:
    // `float_`: the action that leaves a window floating ("float" in JSON).
    enum class Kind { assignToZone, applyPreset, float_, ignore, pinMaster };

    struct AssignToZone {
        std::string zoneID;
        friend bool operator==(const AssignToZone&, const AssignToZone&) = default;
    };
    struct ApplyPreset {
        LayoutEngine::LayoutPreset preset = LayoutEngine::LayoutPreset::twoColumns;
        friend bool operator==(const ApplyPreset&, const ApplyPreset&) = default;
    };
    struct Float {
        friend bool operator==(const Float&, const Float&) = default;
    };
    struct Ignore {
        friend bool operator==(const Ignore&, const Ignore&) = default;
    };
    struct PinMaster {
        friend bool operator==(const PinMaster&, const PinMaster&) = default;
    };
    // In the order of Kind.
    using Value = std::variant<AssignToZone, ApplyPreset, Float, Ignore, PinMaster>;

    WindowRuleAction() : value_(Ignore{}) {}
    explicit WindowRuleAction(Value value) : value_(std::move(value)) {}
    static WindowRuleAction assignToZone(std::string zoneID) {
        return WindowRuleAction(AssignToZone{std::move(zoneID)});
    }
    static WindowRuleAction applyPreset(LayoutEngine::LayoutPreset preset) {
        return WindowRuleAction(ApplyPreset{preset});
    }
    static WindowRuleAction float_() { return WindowRuleAction(Float{}); }
    static WindowRuleAction ignore() { return WindowRuleAction(Ignore{}); }
    static WindowRuleAction pinMaster() { return WindowRuleAction(PinMaster{}); }

    const Value& value() const { return value_; }
    Kind kind() const { return static_cast<Kind>(value_.index()); }
    // The payloads, when the action has that kind.
    std::optional<std::string> zoneID() const;
    std::optional<LayoutEngine::LayoutPreset> preset() const;

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view raw);

    nlohmann::json toJSON() const;
    static WindowRuleAction fromJSON(const nlohmann::json& json);

    friend bool operator==(const WindowRuleAction&, const WindowRuleAction&) = default;

  private:
    Value value_;
};

struct WindowRule {
    platform::Uuid id;
    std::string name;
    bool isEnabled = true;
    int64_t priority = 0;                    // higher first
    std::vector<WindowRuleCondition> match;  // all must hold; an empty list never matches
    WindowRuleAction action;

    // JSON: {"id": "<UUID>", "name": ..., "isEnabled": ..., "priority": ..., "match": [...], "action":
    // {...}}. Decoding throws std::invalid_argument naming the offending key when a required key is missing,
    // a value has the wrong type, a kind, preset or UUID is unknown, or the priority is not a signed 64-bit
    // integer.
    nlohmann::json toJSON() const;
    static WindowRule fromJSON(const nlohmann::json& json);
    // A stored list: one bad rule fails the whole list, and the error names the rule's index.
    static std::vector<WindowRule> listFromJSON(const nlohmann::json& json);
    static nlohmann::json listToJSON(const std::vector<WindowRule>& rules);

    // Mixes one more hash into a running hash (used for the rule records and results built from them).
    static size_t hashCombine(size_t seed, size_t value);

    friend bool operator==(const WindowRule&, const WindowRule&) = default;
};

// nlohmann adapters, so lists of rules read and write with get<std::vector<WindowRule>>() and json(rules).
void to_json(nlohmann::json& json, const StringMatch& value);
void from_json(const nlohmann::json& json, StringMatch& value);
void to_json(nlohmann::json& json, const WindowRuleCondition& value);
void from_json(const nlohmann::json& json, WindowRuleCondition& value);
void to_json(nlohmann::json& json, const WindowRuleAction& value);
void from_json(const nlohmann::json& json, WindowRuleAction& value);
void to_json(nlohmann::json& json, const WindowRule& value);
void from_json(const nlohmann::json& json, WindowRule& value);

}  // namespace quenvale

template <>
struct std::hash<quenvale::StringMatch> {
    size_t operator()(const quenvale::StringMatch& value) const;
};
template <>
struct std::hash<quenvale::WindowRuleCondition> {
    size_t operator()(const quenvale::WindowRuleCondition& value) const;
};
template <>
struct std::hash<quenvale::WindowRuleAction> {
    size_t operator()(const quenvale::WindowRuleAction& value) const;
};
template <>
struct std::hash<quenvale::WindowRule> {
    size_t operator()(const quenvale::WindowRule& value) const;
};
