// The identity of one window of another application: the key of every per-window map.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Accessibility.hpp"

namespace quenvale {

class WindowID {
  public:
    struct CGWindowID {
        uint32_t windowNumber = 0;
        friend auto operator<=>(const CGWindowID&, const CGWindowID&) = default;
    };
    struct PidAndAXIdentifier {
        int32_t pid = 0;
        std::string axIdentifier;
        friend auto operator<=>(const PidAndAXIdentifier&, const PidAndAXIdentifier&) = default;
    };
    struct PidAndElementHash {
        int32_t pid = 0;
        int64_t elementHash = 0;
        friend auto operator<=>(const PidAndElementHash&, const PidAndElementHash&) = default;
    };
    struct ElementHash {
        int64_t hash = 0;
        friend auto operator<=>(const ElementHash&, const ElementHash&) = default;
    };
    // The four forms, from the most stable to the least.
    using Representation = std::variant<CGWindowID, PidAndAXIdentifier, PidAndElementHash, ElementHash>;

    explicit WindowID(Representation representation) : representation_(std::move(representation)) {}
    static WindowID cgWindowID(uint32_t windowNumber) { return WindowID(CGWindowID{windowNumber}); }
    static WindowID processAndIdentifier(int32_t pid, std::string identifier) {
        return WindowID(PidAndAXIdentifier{pid, std::move(identifier)});
    }
    static WindowID processAndElementHash(int32_t pid, int64_t hash) {
        return WindowID(PidAndElementHash{pid, hash});
    }
    static WindowID elementHash(int64_t hash) { return WindowID(ElementHash{hash}); }

    const Representation& representation() const { return representation_; }
    bool isWindowNumber() const { return std::holds_alternative<CGWindowID>(representation_); }
    std::optional<uint32_t> windowNumber() const;
    // "window-7", "pid-611-axid-editor", "pid-611-hash-42", "hash-42".
    std::string canonicalValue() const;
    std::string description() const { return canonicalValue(); }

    friend bool operator==(const WindowID&, const WindowID&) = default;
    friend auto operator<=>(const WindowID&, const WindowID&) = default;

    // Identities of live elements, read through the accessibility interface.
    static WindowID resolve(const platform::AXElement& element, platform::Accessibility& ax);
    static WindowID sessionFallback(const platform::AXElement& element, platform::Accessibility& ax);
    static std::set<WindowID> duplicateBaseWindowIDs(const std::vector<platform::AXElement>& elements,
                                                     platform::Accessibility& ax);
    static WindowID resolveForRuntime(const platform::AXElement& element,
                                      const std::set<WindowID>& duplicates, platform::Accessibility& ax);
    static WindowID resolveForRuntime(const platform::AXElement& element,
                                      const std::vector<platform::AXElement>& among,
                                      platform::Accessibility& ax);
    // The same, on the current platform's accessibility interface.
    static WindowID resolve(const platform::AXElement& element);
    static WindowID sessionFallback(const platform::AXElement& element);
    static std::set<WindowID> duplicateBaseWindowIDs(const std::vector<platform::AXElement>& elements);
    static WindowID resolveForRuntime(const platform::AXElement& element,
                                      const std::set<WindowID>& duplicates);
    static WindowID resolveForRuntime(const platform::AXElement& element,
                                      const std::vector<platform::AXElement>& among);

    // Whether an accessibility identifier is one many windows share (and so names no window).
    static bool isLikelyGenericAXIdentifier(const std::string& identifier);
    // A number attribute value as a window number.
    static std::optional<uint32_t> windowNumber(const std::optional<platform::AXValue>& value);
    // The element's hash as the signed number the identities hold (bit pattern kept).
    static int64_t elementHashValue(const platform::AXElement& element);

    // JSON: {"kind": "cgWindowID", "cgWindowID": 7}, ... Decoding throws nlohmann::json::exception
    // (or std::invalid_argument) on a missing kind, a missing key or a value of the wrong type or width.
    nlohmann::json toJSON() const;
    static WindowID fromJSON(const nlohmann::json& json);
    static std::optional<WindowID> decode(const nlohmann::json& json);

  private:
    Representation representation_;
};

}  // namespace quenvale

template <>
struct std::hash<quenvale::WindowID> {
    size_t operator()(const quenvale::WindowID& id) const;
};
