// The rule editor's working copy of one window rule: plain fields the user edits freely, turned into a
// stored rule only on save.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Models/WindowRule.hpp"
#include "Platform/DesktopKind.hpp"
#include "Platform/Uuid.hpp"

namespace quenvale {

class AppLanguageStore;

enum class RuleConditionField { bundleIdentifier, windowTitle, screenIdentifier };
enum class RuleComparison { equals, contains };
enum class RuleActionKind { assignToZone, applyPreset, float_, ignore, pinMaster };

inline constexpr std::array<RuleConditionField, 3> allRuleConditionFields{
    RuleConditionField::bundleIdentifier, RuleConditionField::windowTitle,
    RuleConditionField::screenIdentifier};
inline constexpr std::array<RuleComparison, 2> allRuleComparisons{RuleComparison::equals,
                                                                  RuleComparison::contains};
inline constexpr std::array<RuleActionKind, 5> allRuleActionKinds{
    RuleActionKind::assignToZone, RuleActionKind::applyPreset, RuleActionKind::float_, RuleActionKind::ignore,
    RuleActionKind::pinMaster};

// Raw values are the case names ("float" for float_); parsing accepts exactly those.
std::string_view rawValue(RuleConditionField field);
std::string_view rawValue(RuleComparison comparison);
std::string_view rawValue(RuleActionKind kind);
std::optional<RuleConditionField> ruleConditionField(std::string_view raw);
std::optional<RuleComparison> ruleComparison(std::string_view raw);
std::optional<RuleActionKind> ruleActionKind(std::string_view raw);

// The picker texts in the store's language.
// On X11 an application is named by its windows' class, which the condition on the identifier matches.
std::string label(RuleConditionField field, const AppLanguageStore& language,
                  platform::DesktopKind desktop = platform::DesktopKind::simulated);
std::string label(RuleComparison comparison, const AppLanguageStore& language);
std::string label(RuleActionKind kind, const AppLanguageStore& language);
StringMatch stringMatch(RuleComparison comparison, std::string text);
// A preset's name in the settings window ("2 colonnes" / "2 columns").
std::string presetSettingsTitle(LayoutEngine::LayoutPreset preset, const AppLanguageStore& language);

struct ConditionDraft {
    platform::Uuid id;  // the row's identity while the editor is open; never stored
    RuleConditionField field = RuleConditionField::bundleIdentifier;
    RuleComparison comparison = RuleComparison::contains;
    std::string value;

    // A fresh identity, bundle identifier, contains, empty value.
    static ConditionDraft defaultCondition();
    // A fresh identity with the stored condition's field, comparison and text.
    explicit ConditionDraft(const WindowRuleCondition& condition);
    ConditionDraft() = default;

    // The stored form, its value trimmed.
    WindowRuleCondition condition() const;
    friend bool operator==(const ConditionDraft&, const ConditionDraft&) = default;
};

struct RuleDraft {
    static constexpr const char* defaultZoneID = "preset-main";
    static constexpr LayoutEngine::LayoutPreset defaultPreset = LayoutEngine::LayoutPreset::twoColumns;

    platform::Uuid id;
    std::string name;
    bool isEnabled = true;
    int64_t priority = 0;
    std::vector<ConditionDraft> conditions;
    RuleActionKind actionKind = RuleActionKind::ignore;
    std::string zoneID = defaultZoneID;
    LayoutEngine::LayoutPreset preset = defaultPreset;

    RuleDraft() = default;
    explicit RuleDraft(const WindowRule& rule);
    // A new id, the name of the language of this moment, enabled, one default condition, `ignore`.
    static RuleDraft newRule(int64_t priority, const AppLanguageStore& language);

    // Only the field of the chosen kind is used; the zone id is trimmed.
    WindowRuleAction action() const;
    // The stored rule: name and condition values trimmed, every condition kept.
    WindowRule rule() const;
    // Save is offered only for a name that is not blank.
    bool canSave() const;

    void addCondition();
    // Removes the condition with that identity only.
    void removeCondition(const platform::Uuid& conditionID);

    friend bool operator==(const RuleDraft&, const RuleDraft&) = default;
};

}  // namespace quenvale
