// Window identities: the order of forms, generic identifiers, duplicates, canonical text and JSON.
#include <gtest/gtest.h>

#include <map>

#include <unicode/locid.h>
#include <nlohmann/json.hpp>

#include "Models/WindowID.hpp"

using namespace quenvale;
using platform::AXElement;
using platform::AXError;
using platform::AXValue;

namespace {

// Just enough of an accessibility interface to hand elements their attributes.
class AttributeTable final : public platform::Accessibility {
  public:
    // A pid of nullopt makes getPid answer invalidUIElement, and a name left out of the map makes
    // copyAttributeValue answer noValue, so a test switches off one source of identity by omitting
    // it here.
    struct Entry {
        std::optional<int32_t> pid;
        std::map<std::string, AXValue> attributes;
    };
    // Keyed by the element's token. Lookups use at(), which throws for an unknown token, so
    // attributes can be asked only of elements that came from add().
    std::map<uint64_t, Entry> entries;

    AXElement add(Entry entry) {
        // Entries are not erased, so size plus one gives a fresh token: 1 for the first element, 2
        // for the second. Two windows with identical attributes still differ by token.
        const uint64_t token = entries.size() + 1;
        entries[token] = std::move(entry);
        // The element's own pid field stays 0, so a pid such as 611 in a resolved identity has to
        // come from getPid and the entry.
        return AXElement{AXElement::Kind::window, 0, token};
    }
    bool isProcessTrusted(bool) override { return true; }
    AXElement applicationElement(int32_t pid) override { return {AXElement::Kind::application, pid, 0}; }
    AXElement systemWideElement() override { return {}; }
    AXError copyAttributeValue(const AXElement& e, std::string_view name, AXValue& out) override {
        auto& attrs = entries.at(e.token).attributes;
        auto it = attrs.find(std::string(name));
        // A missing attribute leaves the caller's value untouched and is told apart from success
        // only by the returned error.
        if (it == attrs.end()) return AXError::noValue;
        out = it->second;
        return AXError::success;
    }
    AXError isAttributeSettable(const AXElement&, std::string_view, bool&) override {
        return AXError::failure;
    }
    AXError setAttributeValue(const AXElement&, std::string_view, const AXValue&) override {
        return AXError::failure;
    }
    AXError performAction(const AXElement&, std::string_view) override { return AXError::failure; }
    AXError getPid(const AXElement& e, int32_t& pid) override {
        auto p = entries.at(e.token).pid;
        if (!p) return AXError::invalidUIElement;
        pid = *p;
        return AXError::success;
    }
    AXError setMessagingTimeout(const AXElement&, float) override { return AXError::success; }
    AXError createObserver(int32_t, platform::AXObserver::Callback,
                           std::shared_ptr<platform::AXObserver>&) override {
        return AXError::failure;
    }
};

}  // namespace

// Each element lacks or spoils one more source than the one before, which walks the fallback
// chain: window number, then pid with identifier, then pid with element hash, then the bare hash.
TEST(WindowID, ResolvesTheMostStableFormAvailable) {
    AttributeTable ax;
    // Both sources are present here. The number wins, and the result "window-7" carries neither
    // the pid nor the identifier.
    auto numbered = ax.add({611, {{"AXWindowNumber", int64_t{7}}, {"AXIdentifier", std::string("editor")}}});
    // The padding has to survive into the canonical text. Trimming serves only to judge whether an
    // identifier is generic, not to rewrite it.
    auto identified = ax.add({611, {{"AXIdentifier", std::string(" editor ")}}});
    auto generic = ax.add({611, {{"AXIdentifier", std::string(" MainWindow ")}}});
    auto spaces = ax.add({611, {{"AXIdentifier", std::string("   ")}}});
    // Types are not converted: the integer 3 is no identifier and the text "7" is no window
    // number, so this element falls through to the hash form.
    auto wrongType = ax.add({611, {{"AXIdentifier", int64_t{3}}, {"AXWindowNumber", std::string("7")}}});
    // Without a pid even a usable identifier is passed over, since that form needs both parts, and
    // the hash stands without the "pid-" prefix.
    auto noPid = ax.add({std::nullopt, {{"AXIdentifier", std::string("editor")}}});

    EXPECT_EQ(WindowID::resolve(numbered, ax).canonicalValue(), "window-7");
    EXPECT_EQ(WindowID::resolve(identified, ax).canonicalValue(), "pid-611-axid- editor ");
    // The hash is computed from the element instead of being written out, so these expectations
    // fix the form chosen and its prefix, not the hash function.
    const auto hashOf = [](const AXElement& e) { return std::to_string(WindowID::elementHashValue(e)); };
    EXPECT_EQ(WindowID::resolve(generic, ax).canonicalValue(), "pid-611-hash-" + hashOf(generic));
    EXPECT_EQ(WindowID::resolve(spaces, ax).canonicalValue(), "pid-611-hash-" + hashOf(spaces));
    EXPECT_EQ(WindowID::resolve(wrongType, ax).canonicalValue(), "pid-611-hash-" + hashOf(wrongType));
    EXPECT_EQ(WindowID::resolve(noPid, ax).canonicalValue(), "hash-" + hashOf(noPid));
}

// Ending in "window" does not decide the answer: "finderwindow" is generic but "uuidwindow" and
// "what?window" are not. Blank text counts as generic, and the last row needs trimming that knows
// the no-break space and the em space, not just ASCII blanks.
TEST(WindowID, GenericIdentifierTable) {
    struct Case {
        const char* text;
        bool generic;
    } cases[] = {
        {"", true},
        {"  \n", true},
        {"MainWindow", true},
        {" AXWindow ", true},
        {"documentWindow", true},
        {"finderwindow", true},
        {"document-window", false},
        {"uuidwindow", false},
        {"Window:2", false},
        {"preferences", false},
        {"what?window", false},
        {"\u00a0window\u2003", true},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowID::isLikelyGenericAXIdentifier(c.text), c.generic) << c.text;
}

TEST(WindowID, GenericIdentifiersAreRecognisedWhateverTheUsersLocale) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU's default locale is state of the whole process, so it is saved here and put back for the
    // tests that run later.
    const icu::Locale previous = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Turkish lower-cases "I" to a dotless "ı".
    const bool mainWindow = WindowID::isLikelyGenericAXIdentifier("MAINWINDOW");
    // Both answers are taken while the Turkish locale is in force and checked only after it is
    // restored.
    const bool axWindow = WindowID::isLikelyGenericAXIdentifier("AXWINDOW");
    icu::Locale::setDefault(previous, status);
    EXPECT_TRUE(mainWindow);
    EXPECT_TRUE(axWindow);
}

TEST(WindowID, SharedBaseIdentitiesTakeTheSessionFormExceptWindowNumbers) {
    AttributeTable ax;
    // a and b have the same pid and identifier and differ only by token; c and d share window
    // number 9; e shares nothing.
    auto a = ax.add({42, {{"AXIdentifier", std::string("doc")}}});
    auto b = ax.add({42, {{"AXIdentifier", std::string("doc")}}});
    auto c = ax.add({42, {{"AXWindowNumber", int64_t{9}}}});
    auto d = ax.add({42, {{"AXWindowNumber", int64_t{9}}}});
    auto e = ax.add({42, {{"AXIdentifier", std::string("unique")}}});
    const std::vector<AXElement> list{a, b, c, d, e};

    // The result is a set of base identities, so each shared one appears once although two windows
    // carry it: two entries for the four windows a to d.
    const auto duplicates = WindowID::duplicateBaseWindowIDs(list, ax);
    EXPECT_EQ(duplicates,
              (std::set<WindowID>{WindowID::processAndIdentifier(42, "doc"), WindowID::cgWindowID(9)}));
    // The whole list is passed because a collision can be seen only by comparing a window with its
    // peers.
    const auto ra = WindowID::resolveForRuntime(a, list, ax);
    const auto rb = WindowID::resolveForRuntime(b, list, ax);
    EXPECT_EQ(ra, WindowID::processAndElementHash(42, WindowID::elementHashValue(a)));
    EXPECT_NE(ra, rb);
    // Window 9 is among the duplicates too, yet it keeps its number form where a and b had to
    // change theirs.
    EXPECT_EQ(WindowID::resolveForRuntime(c, list, ax), WindowID::cgWindowID(9));
    EXPECT_EQ(WindowID::resolveForRuntime(e, list, ax), WindowID::processAndIdentifier(42, "unique"));
}

TEST(WindowID, JSONRoundTripsAndRejectsBadShapes) {
    // These are edge values: 4294967295 is the largest unsigned 32-bit number, pids and hashes may
    // be negative, and the smallest 64-bit hash must come back exact after passing through text.
    const WindowID ids[] = {WindowID::cgWindowID(4294967295u), WindowID::processAndIdentifier(-1, "x y"),
                            WindowID::processAndElementHash(611, std::numeric_limits<int64_t>::min()),
                            WindowID::elementHash(-5)};
    for (const auto& id : ids) EXPECT_EQ(WindowID::fromJSON(nlohmann::json::parse(id.toJSON().dump())), id);

    // The kind picks which keys are read, so the stray pid is ignored.
    EXPECT_EQ(WindowID::decode(nlohmann::json::parse(R"({"kind":"cgWindowID","cgWindowID":7,"pid":3})")),
              WindowID::cgWindowID(7));
    // Every text is valid JSON, so the refusal has to come from decode. The numbers sit just
    // outside their ranges: -1 and 4294967296 for an unsigned 32-bit window number, 2147483648 for
    // a signed 32-bit pid.
    for (const char* bad :
         {R"({"kind":"pidAndElementHash","pid":3})", R"({"cgWindowID":7})",
          R"({"kind":"window","cgWindowID":7})", R"({"kind":"cgWindowID","cgWindowID":-1})",
          R"({"kind":"cgWindowID","cgWindowID":4294967296})", R"({"kind":"cgWindowID","cgWindowID":1.5})",
          R"({"kind":"pidAndAXIdentifier","pid":2147483648,"axIdentifier":"a"})",
          R"({"kind":"elementHash","elementHash":"1"})", R"([])"}) {
        EXPECT_FALSE(WindowID::decode(nlohmann::json::parse(bad))) << bad;
    }
}

TEST(WindowID, DifferentFormsNeverCompareEqual) {
    // Both sides hold the hash 5, so only the form can make them differ.
    EXPECT_NE(WindowID::processAndElementHash(1, 5), WindowID::elementHash(5));
    EXPECT_EQ(std::hash<WindowID>()(WindowID::cgWindowID(3)), std::hash<WindowID>()(WindowID::cgWindowID(3)));
}
