// Window identities: resolution from accessibility elements, canonical text and JSON form.
#include "Models/WindowID.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Models/TextNormalization.hpp"
#include "Platform/Platform.hpp"

namespace quenvale {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;

namespace {

// Gives a window the most stable identity its accessibility element can supply: a window number,
// else process and identifier, else process and element hash, else the hash alone. Different
// windows may share a process and identifier, so callers holding several elements first collect
// the repeated identities, then resolve each element against that set, which moves the repeated
// ones to the hash form. Nothing is cached; each resolution reads the element again through the
// accessibility interface. The text, JSON and hash functions branch over the same four forms and
// have to change together when a form does.
std::optional<AXValue> attribute(const AXElement& e, const char* name, platform::Accessibility& ax) {
    AXValue value;
    if (ax.copyAttributeValue(e, name, value) != AXError::success) return std::nullopt;
    return value;
}

std::optional<int32_t> processIdentifier(const AXElement& e, platform::Accessibility& ax) {
    int32_t pid = 0;
    if (ax.getPid(e, pid) != AXError::success) return std::nullopt;
    return pid;
}

// A failed read and a value that is not a string both give nullopt, so resolve treats them alike.
std::optional<std::string> identifier(const AXElement& e, platform::Accessibility& ax) {
    auto v = attribute(e, platform::ax::identifier, ax);
    if (!v) return std::nullopt;
    if (auto s = std::get_if<std::string>(&*v)) return *s;
    return std::nullopt;
}

// The result serves for comparison; identities keep the identifier as the element reported it.
std::string trimmedLowercase(const std::string& text) {
    // The root locale: under a Turkish locale "I" would become a dotless "ı" and "MAINWINDOW" no match.
    return text::rootLowercased(text::trimmedWhitespaceAndNewlines(text));
}

}  // namespace

std::optional<uint32_t> WindowID::windowNumber() const {
    if (auto w = std::get_if<CGWindowID>(&representation_)) return w->windowNumber;
    return std::nullopt;
}

// The identifier goes in unescaped, hyphens included, so splitting the text at hyphens does not
// reliably give the parts back. A negative hash shows two hyphens, as in "hash--5".
std::string WindowID::canonicalValue() const {
    return std::visit(
        [](const auto& r) -> std::string {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, CGWindowID>) {
                return "window-" + std::to_string(r.windowNumber);
            } else if constexpr (std::is_same_v<T, PidAndAXIdentifier>) {
                return "pid-" + std::to_string(r.pid) + "-axid-" + r.axIdentifier;
            } else if constexpr (std::is_same_v<T, PidAndElementHash>) {
                return "pid-" + std::to_string(r.pid) + "-hash-" + std::to_string(r.elementHash);
            } else {
                return "hash-" + std::to_string(r.hash);
            }
        },
        representation_);
}

int64_t WindowID::elementHashValue(const AXElement& element) {
    return static_cast<int64_t>(element.hash());
}

// The integer cast keeps the low 32 bits: 4294967303 becomes 7 and -1 becomes 4294967295. Value
// kinds other than integer, double and bool give nullopt, and resolve moves on to the next form.
std::optional<uint32_t> WindowID::windowNumber(const std::optional<AXValue>& value) {
    if (!value) return std::nullopt;
    // A number object of any kind; the value is taken as an unsigned 32-bit number.
    if (auto i = std::get_if<int64_t>(&*value)) return static_cast<uint32_t>(*i);
    if (auto d = std::get_if<double>(&*value)) {
        // Converting a double outside the int64_t range is undefined, and 9.2e18 lies just below
        // 2^63. Such values, infinities and NaN give 0, which still counts as a number and not as
        // a missing one.
        if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return 0u;
        // Going through int64_t drops the fraction, so 7.9 gives 7, and then cuts to 32 bits as
        // for integers.
        return static_cast<uint32_t>(static_cast<int64_t>(*d));
    }
    if (auto b = std::get_if<bool>(&*value)) return *b ? 1u : 0u;
    return std::nullopt;
}

bool WindowID::isLikelyGenericAXIdentifier(const std::string& identifier) {
    const std::string s = trimmedLowercase(identifier);
    // A blank identifier tells no windows apart, so it counts as generic.
    if (s.empty()) return true;
    // Entries must be in lower case, because s already is. "terminalwindowrestoration" needs its
    // entry; the others would also be caught by the suffix rule below.
    static const char* const kGeneric[] = {"finderwindow", "terminalwindowrestoration", "axwindow", "window",
                                           "mainwindow"};
    for (const char* g : kGeneric) {
        if (s == g) return true;
    }
    // A name ending in "window" is generic unless a marker suggests a part specific to one window:
    // "PreferencesWindow" is generic, "editor-window" is not.
    if (s.ends_with("window")) {
        for (const char* marker : {"uuid", "?", ":", "-"}) {
            if (s.find(marker) != std::string::npos) return false;
        }
        return true;
    }
    return false;
}

WindowID WindowID::resolve(const AXElement& element, platform::Accessibility& ax) {
    // A window number settles the identity at once, without asking for the process or the
    // identifier.
    if (auto number = windowNumber(attribute(element, platform::ax::windowNumber, ax)))
        return cgWindowID(*number);
    if (auto pid = processIdentifier(element, ax)) {
        if (auto id = identifier(element, ax); id && !id->empty() && !isLikelyGenericAXIdentifier(*id)) {
            return processAndIdentifier(*pid, *id);
        }
    }
    // Reached when the process could not be read above, or when the identifier is missing, empty
    // or generic.
    if (auto pid = processIdentifier(element, ax))
        return processAndElementHash(*pid, elementHashValue(element));
    return elementHash(elementHashValue(element));
}

// Skips the window number and the identifier, so elements that share an identifier can still be
// told apart by their hashes.
WindowID WindowID::sessionFallback(const AXElement& element, platform::Accessibility& ax) {
    if (auto pid = processIdentifier(element, ax))
        return processAndElementHash(*pid, elementHashValue(element));
    return elementHash(elementHashValue(element));
}

std::set<WindowID> WindowID::duplicateBaseWindowIDs(const std::vector<AXElement>& elements,
                                                    platform::Accessibility& ax) {
    std::map<WindowID, int> counts;
    // A new entry starts at 0, so the count is the number of elements with this identity. If two
    // of three elements resolve to "pid-611-axid-editor", the result holds just that one.
    for (const auto& e : elements) ++counts[resolve(e, ax)];
    std::set<WindowID> duplicates;
    for (const auto& [id, n] : counts) {
        if (n > 1) duplicates.insert(id);
    }
    return duplicates;
}

WindowID WindowID::resolveForRuntime(const AXElement& element, const std::set<WindowID>& duplicates,
                                     platform::Accessibility& ax) {
    WindowID base = resolve(element, ax);
    // A window number is kept even when it is in the set. Other repeated identities are replaced
    // by the hash form; for a base that already rests on the hash this builds the same kind again.
    if (duplicates.count(base) && !base.isWindowNumber()) return sessionFallback(element, ax);
    return base;
}

WindowID WindowID::resolveForRuntime(const AXElement& element, const std::vector<AXElement>& among,
                                     platform::Accessibility& ax) {
    // The list should contain the element itself: an identity counts as repeated when it occurs
    // twice in the list. Every element is resolved on each call, so for many windows compute the
    // set once and use the overload that takes it.
    return resolveForRuntime(element, duplicateBaseWindowIDs(among, ax), ax);
}

WindowID WindowID::resolve(const AXElement& element) {
    // The current platform's accessibility pointer is dereferenced without a test, here and in the
    // four overloads below, so it must be set before they are called.
    return resolve(element, *platform::current().accessibility);
}
WindowID WindowID::sessionFallback(const AXElement& element) {
    return sessionFallback(element, *platform::current().accessibility);
}
std::set<WindowID> WindowID::duplicateBaseWindowIDs(const std::vector<AXElement>& elements) {
    return duplicateBaseWindowIDs(elements, *platform::current().accessibility);
}
WindowID WindowID::resolveForRuntime(const AXElement& element, const std::set<WindowID>& duplicates) {
    return resolveForRuntime(element, duplicates, *platform::current().accessibility);
}
WindowID WindowID::resolveForRuntime(const AXElement& element, const std::vector<AXElement>& among) {
    return resolveForRuntime(element, among, *platform::current().accessibility);
}

nlohmann::json WindowID::toJSON() const {
    // The kind strings and key names are the ones fromJSON compares with; changing one side alone
    // makes stored identities unreadable.
    return std::visit(
        [](const auto& r) -> nlohmann::json {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, CGWindowID>) {
                return {{"kind", "cgWindowID"}, {"cgWindowID", r.windowNumber}};
            } else if constexpr (std::is_same_v<T, PidAndAXIdentifier>) {
                return {{"kind", "pidAndAXIdentifier"}, {"pid", r.pid}, {"axIdentifier", r.axIdentifier}};
            } else if constexpr (std::is_same_v<T, PidAndElementHash>) {
                return {{"kind", "pidAndElementHash"}, {"pid", r.pid}, {"elementHash", r.elementHash}};
            } else {
                return {{"kind", "elementHash"}, {"elementHash", r.hash}};
            }
        },
        representation_);
}

namespace {

// Reads an integer and refuses one that does not fit Int instead of cutting it. A missing key
// throws from at().
template <typename Int>
Int integerMember(const nlohmann::json& object, const char* key) {
    const auto& v = object.at(key);
    // Tested first because is_number_integer() is also true for unsigned values, and one above the
    // int64_t maximum would turn negative in the signed branch.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max())) throw std::invalid_argument(key);
        return static_cast<Int>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<int64_t>();
        // For uint32_t the minimum is 0, so -1 is refused here. The i > 0 test keeps a negative
        // value from wrapping to a huge unsigned one in the second comparison.
        if (i < static_cast<int64_t>(std::numeric_limits<Int>::min()) ||
            (i > 0 && static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<Int>::max()))) {
            throw std::invalid_argument(key);
        }
        return static_cast<Int>(i);
    }
    // Floating-point numbers end here too, so 7.0 is refused although its value is whole.
    throw std::invalid_argument(key);
}

}  // namespace

WindowID WindowID::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("WindowID is not an object");
    const auto& kindValue = json.at("kind");
    if (!kindValue.is_string()) throw std::invalid_argument("kind");
    // This refers to the string inside json and copies nothing.
    const auto& kind = kindValue.get_ref<const std::string&>();
    if (kind == "cgWindowID") return cgWindowID(integerMember<uint32_t>(json, "cgWindowID"));
    if (kind == "pidAndAXIdentifier") {
        const auto& id = json.at("axIdentifier");
        if (!id.is_string()) throw std::invalid_argument("axIdentifier");
        return processAndIdentifier(integerMember<int32_t>(json, "pid"), id.get<std::string>());
    }
    if (kind == "pidAndElementHash") {
        return processAndElementHash(integerMember<int32_t>(json, "pid"),
                                     integerMember<int64_t>(json, "elementHash"));
    }
    if (kind == "elementHash") return elementHash(integerMember<int64_t>(json, "elementHash"));
    throw std::invalid_argument("unknown kind " + kind);
}

// Both the JSON library's exceptions and std::invalid_argument derive from std::exception, so any
// malformed identity becomes nullopt.
std::optional<WindowID> WindowID::decode(const nlohmann::json& json) {
    try {
        return fromJSON(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quenvale

// Hashed from the parts themselves: maps keyed by windows hash them at every look-up, and the canonical
// text would be built each time.
size_t std::hash<quenvale::WindowID>::operator()(const quenvale::WindowID& id) const {
    // The seed is shifted into the result, so the order of the parts matters.
    const auto mix = [](size_t seed, size_t value) {
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    using W = quenvale::WindowID;
    // Starting from the form's index keeps window number 42 and element hash 42 from sharing a
    // hash merely because their numbers agree.
    const size_t kind = id.representation().index();
    return std::visit(
        [&](const auto& r) -> size_t {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, W::CGWindowID>) {
                return mix(kind, std::hash<uint32_t>()(r.windowNumber));
            } else if constexpr (std::is_same_v<T, W::PidAndAXIdentifier>) {
                return mix(mix(kind, std::hash<int32_t>()(r.pid)), std::hash<std::string>()(r.axIdentifier));
            } else if constexpr (std::is_same_v<T, W::PidAndElementHash>) {
                return mix(mix(kind, std::hash<int32_t>()(r.pid)), std::hash<int64_t>()(r.elementHash));
            } else {
                return mix(kind, std::hash<int64_t>()(r.hash));
            }
        },
        id.representation());
}
