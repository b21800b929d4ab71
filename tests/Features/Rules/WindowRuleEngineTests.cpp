// Rule matching: order, conditions, text comparison, first matches and the per-rule trace.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include <unicode/locid.h>

#include "Features/Rules/WindowRuleEngine.hpp"

using namespace quenvale;
using Condition = WindowRuleCondition;
using Action = WindowRuleAction;

namespace {

constexpr const char* kScreenOnSpaceA = "display:UUID-1|Studio|2|space:A";

WindowRuleContext context(std::optional<std::string> bundle = "com.example.Editor",
                          std::optional<std::string> title = "Notes — Draft",
                          std::string screen = kScreenOnSpaceA) {
    return {WindowID::cgWindowID(7), std::move(bundle), std::move(title), ScreenID(std::move(screen)), {}};
}

WindowRule rule(std::string name, int64_t priority, std::vector<Condition> match,
                Action action = Action::float_(), bool enabled = true) {
    return {platform::Uuid::random(), std::move(name),  enabled, priority,
            std::move(match),         std::move(action)};
}

Condition bundleIs(std::string v) {
    return Condition::bundleIdentifier(StringMatch::equals(std::move(v)));
}
Condition titleHas(std::string v) {
    return Condition::windowTitle(StringMatch::contains(std::move(v)));
}

std::vector<std::string> names(const std::vector<WindowRuleMatchResult>& matches) {
    std::vector<std::string> out;
    for (const auto& m : matches) out.push_back(m.matchedRuleName);
    return out;
}

// Sets the locale the `contains` test uses, for one scope.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }

  private:
    icu::Locale previous_;
};

}  // namespace

TEST(WindowRuleEngine, MatchesInPriorityThenNameThenListOrder) {
    const auto editor = bundleIs("com.example.Editor");
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    const int64_t highest = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* what;
        std::vector<WindowRule> rules;
        WindowRuleContext context;
        std::vector<std::string> matched;
    } cases[] = {
        {"no rules", {}, context(), {}},
        {"higher priority first, then name",
         {rule("b", 5, {editor}), rule("a", 5, {editor}), rule("z", 6, {editor})},
         context(),
         {"z", "a", "b"}},
        {"names by code point: upper case before lower case",
         {rule("alpha", 1, {editor}), rule("Zeta", 1, {editor}), rule("Éclair", 1, {editor})},
         context(),
         {"Zeta", "alpha", "Éclair"}},
        {"extreme priorities do not overflow",
         {rule("low", lowest, {editor}), rule("zero", 0, {editor}), rule("high", highest, {editor})},
         context(),
         {"high", "zero", "low"}},
        {"disabled rules and rules without conditions never match",
         {rule("off", 9, {editor}, Action::ignore(), false), rule("empty", 9, {}), rule("on", 1, {editor})},
         context(),
         {"on"}},
        {"every condition must hold",
         {rule("both", 1, {editor, titleHas("draft")}), rule("one fails", 2, {editor, titleHas("final")})},
         context(),
         {"both"}},
        {"missing facts make their conditions false",
         {rule("bundle", 1, {editor}), rule("title", 2, {titleHas("")}),
          rule("any title", 3, {titleHas("n")})},
         context(std::nullopt, std::nullopt),
         {}},
        {"equals counts letter case, contains does not",
         {rule("exact case", 1, {bundleIs("com.example.editor")}),
          rule("contains", 1, {Condition::bundleIdentifier(StringMatch::contains("COM.EXAMPLE.EDITOR"))})},
         context(),
         {"contains"}},
        {"an empty value: equals holds for an empty text, contains never",
         {rule("equals", 1, {Condition::windowTitle(StringMatch::equals(""))}),
          rule("contains", 1, {titleHas("")})},
         context("x", ""),
         {"equals"}},
        {"a screen condition on the physical key holds on every Space",
         {rule("physical", 1, {Condition::screenIdentifier(StringMatch::equals("display:UUID-1|Studio|2"))}),
          rule("space A", 1, {Condition::screenIdentifier(StringMatch::equals(kScreenOnSpaceA))}),
          rule("display", 1,
               {Condition::screenIdentifier(StringMatch::contains("uuid-1|studio|2|SPACE:a"))})},
         context("x", "y", "display:UUID-1|Studio|2|space:B"),
         {"physical"}},
        {"a screen condition with the Space holds on that Space",
         {rule("physical", 2, {Condition::screenIdentifier(StringMatch::equals("display:UUID-1|Studio|2"))}),
          rule("space A", 1, {Condition::screenIdentifier(StringMatch::equals(kScreenOnSpaceA))})},
         context(),
         {"physical", "space A"}},
    };
    const WindowRuleEngine engine;
    for (const auto& c : cases) {
        EXPECT_EQ(names(engine.orderedMatches(c.context, c.rules)), c.matched) << c.what;
        // The trace agrees with the matches, rule by rule.
        std::vector<std::string> traced;
        for (const auto& t : engine.evaluationTrace(c.context, c.rules)) {
            EXPECT_EQ(t.didMatch, !t.rejectionReason.has_value()) << c.what;
            if (t.didMatch) traced.push_back(t.ruleName);
        }
        EXPECT_EQ(traced, c.matched) << c.what;
    }
}

TEST(WindowRuleEngine, RulesThatTieKeepTheirListOrder) {
    const auto editor = bundleIs("com.example.Editor");
    // The same name spelt composed and decomposed ties as well.
    std::vector<WindowRule> rules = {rule("Caf\u00e9", 3, {editor}), rule("Same", 3, {editor}),
                                     rule("Cafe\u0301", 3, {editor}), rule("Same", 3, {editor})};
    const auto matches = WindowRuleEngine().orderedMatches(context(), rules);
    ASSERT_EQ(matches.size(), 4u);
    EXPECT_EQ(matches[0].matchedRuleID, rules[0].id);
    EXPECT_EQ(matches[1].matchedRuleID, rules[2].id);
    EXPECT_EQ(matches[2].matchedRuleID, rules[1].id);
    EXPECT_EQ(matches[3].matchedRuleID, rules[3].id);
    EXPECT_EQ(matches[0], (WindowRuleMatchResult{rules[0].id, "Caf\u00e9", 3, Action::float_()}));
}

TEST(WindowRuleEngine, ComparesTextsAsTheDesktopDoes) {
    struct Case {
        StringMatch match;
        const char* text;
        bool holds;
    } cases[] = {
        {StringMatch::equals("Safari"), "Safari", true},
        {StringMatch::equals("safari"), "Safari", false},
        {StringMatch::equals("Caf\u00e9"), "Cafe\u0301", true},  // canonically equivalent
        {StringMatch::equals("Safari"), "Safari ", false},
        {StringMatch::contains("SAFARI"), "com.apple.Safari", true},
        {StringMatch::contains("caf\u00c9"), "Le Cafe\u0301 du coin", true},
        {StringMatch::contains("e"), "Cafe\u0301", false},               // would split é
        {StringMatch::contains("stra\u00dfe"), "Hauptstrasse 5", true},  // full case folding
        {StringMatch::contains("STRASSE"), "Hauptstra\u00dfe", true},
        {StringMatch::contains("\u0394\u03a3"), "\u03b4\u03c2 \u03b1", true},  // final sigma folds like sigma
        {StringMatch::contains("\U0001F469"), "\U0001F468\u200D\U0001F469\u200D\U0001F467",
         false},  // inside a family
        {StringMatch::contains("\U0001F469"), "team \U0001F469 lead", true},
        {StringMatch::contains(""), "", false},
        {StringMatch::contains("a"), "", false},
        {StringMatch::contains("draft!"), "draft", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowRuleEngine::evaluate(c.match, c.text), c.holds)
            << StringMatch::rawValue(c.match.kind) << " \"" << c.match.value << "\" in \"" << c.text << "\"";
    }
}

TEST(WindowRuleEngine, ContainsFollowsTheCurrentLocalesLetterCase) {
    const StringMatch istanbul = StringMatch::contains("istanbul");
    {
        ScopedLocale english("en_US");
        EXPECT_TRUE(WindowRuleEngine::evaluate(istanbul, "ISTANBUL"));
    }
    {
        ScopedLocale turkish("tr_TR");
        EXPECT_FALSE(WindowRuleEngine::evaluate(istanbul, "ISTANBUL"));  // I is the capital of dotless ı
        EXPECT_TRUE(WindowRuleEngine::evaluate(istanbul, "\u0130STANBUL"));
        EXPECT_TRUE(WindowRuleEngine::evaluate(istanbul, "I\u0307STANBUL"));
    }
}

TEST(WindowRuleEngine, FirstMatchesLookForTheirKindOfAction) {
    const auto editor = bundleIs("com.example.Editor");
    const WindowRuleEngine engine;
    const auto ctx = context();

    // The highest match floats; a lower one applies a preset and so never applies.
    const std::vector<WindowRule> floatAbovePreset = {
        rule("float", 5, {editor}, Action::float_()),
        rule("preset", 1, {editor}, Action::applyPreset(LayoutEngine::LayoutPreset::grid2x2))};
    EXPECT_FALSE(engine.firstPresetMatch(ctx, floatAbovePreset));
    EXPECT_EQ(engine.firstFloatMatch(ctx, floatAbovePreset)->matchedRuleName, "float");
    EXPECT_EQ(engine.firstPlacementMatch(ctx, floatAbovePreset)->matchedRuleName, "float");

    const std::vector<WindowRule> mixed = {
        rule("preset", 9, {editor}, Action::applyPreset(LayoutEngine::LayoutPreset::topBottom)),
        rule("master", 8, {editor}, Action::pinMaster()),
        rule("zone", 7, {editor}, Action::assignToZone("zone-2")),
        rule("ignore", 6, {editor}, Action::ignore()), rule("master 2", 5, {editor}, Action::pinMaster())};
    EXPECT_EQ(engine.firstPresetMatch(ctx, mixed)->action.preset(), LayoutEngine::LayoutPreset::topBottom);
    EXPECT_EQ(engine.firstPlacementMatch(ctx, mixed)->action, Action::assignToZone("zone-2"));
    EXPECT_EQ(engine.firstPinMasterMatch(ctx, mixed)->matchedRuleName, "master");
    EXPECT_FALSE(engine.firstFloatMatch(ctx, mixed));

    for (const auto& rules :
         {std::vector<WindowRule>{}, std::vector<WindowRule>{rule("other", 1, {bundleIs("x")})}}) {
        EXPECT_FALSE(engine.firstPlacementMatch(ctx, rules));
        EXPECT_FALSE(engine.firstFloatMatch(ctx, rules));
        EXPECT_FALSE(engine.firstPinMasterMatch(ctx, rules));
        EXPECT_FALSE(engine.firstPresetMatch(ctx, rules));
    }
}

TEST(WindowRuleEngine, TraceGivesEachRuleItsVerdict) {
    const auto screen = Condition::screenIdentifier(StringMatch::equals("display:OTHER|X|1"));
    const std::vector<WindowRule> rules = {
        rule("a disabled", 10, {}, Action::ignore(), false),
        rule("b empty", 10, {}),
        rule("c no bundle", 9, {bundleIs("com.example.Editor")}),
        rule("d no title", 8, {titleHas("Draft"), bundleIs("never")}),  // only the first failure is told
        rule("e screen", 7, {screen}),
        rule("f matches", 6, {Condition::screenIdentifier(StringMatch::contains("studio"))}),
    };
    const auto withoutFacts = WindowRuleEngine().evaluationTrace(context(std::nullopt, std::nullopt), rules);
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
        {"a disabled", "rule disabled"},
        {"b empty", "empty match set"},
        {"c no bundle", "bundle identifier unavailable"},
        {"d no title", "window title unavailable"},
        {"e screen", "screen identifier mismatch"},
        {"f matches", std::nullopt},
    };
    ASSERT_EQ(withoutFacts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(withoutFacts[i].ruleName, expected[i].first);
        EXPECT_EQ(withoutFacts[i].rejectionReason, expected[i].second) << expected[i].first;
        EXPECT_EQ(withoutFacts[i].ruleID, rules[i].id);
    }

    const auto withFacts = WindowRuleEngine().evaluationTrace(context("com.other", "Final"), rules);
    EXPECT_EQ(withFacts[2].rejectionReason, "bundle identifier mismatch");
    EXPECT_EQ(withFacts[3].rejectionReason, "window title mismatch");
    EXPECT_EQ(withFacts[5], (WindowRuleEvaluationTrace{rules[5].id, "f matches", true, std::nullopt}));
}
