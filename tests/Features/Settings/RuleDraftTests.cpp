// The rule editor's draft: new rules, conversions both ways, trimming, conditions and picker texts.
#include <gtest/gtest.h>

#include "Features/Settings/RuleDraft.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

using namespace quenvale;
using Preset = LayoutEngine::LayoutPreset;

namespace {

// Runs RuleDraft through both of its conversions: a draft comes from newRule or from a stored
// WindowRule, its fields are edited directly as the editor would do, and rule() turns it back into
// a WindowRule to compare. The fixture holds a language store over its own defaults, because new
// names and picker texts are read from it. The last tests leave the draft aside and check the raw
// names and labels behind the pickers.
class RuleDraftTest : public ::testing::Test {
  protected:
    // Declared before language, which takes it in its constructor; members are built in
    // declaration order.
    platform::UserDefaults defaults;
    AppLanguageStore language{defaults};
};

TEST_F(RuleDraftTest, NewRuleIsNamedInTheLanguageOfItsMomentAndSavesAsOneEmptyIgnoreCondition) {
    language.setLanguage(AppLanguage::english);
    RuleDraft draft = RuleDraft::newRule(3, language);
    // The switch comes after the first draft exists. Its name stays "New rule", so the text is
    // fixed at creation and not looked up again when read.
    language.setLanguage(AppLanguage::french);
    EXPECT_EQ(draft.name, "New rule");
    EXPECT_EQ(RuleDraft::newRule(0, language).name, "Nouvelle règle");
    // Two drafts made with the same arguments still get different ids, so saving one cannot
    // replace the other.
    EXPECT_NE(draft.id, RuleDraft::newRule(3, language).id);

    const WindowRule rule = draft.rule();
    EXPECT_EQ(rule.id, draft.id);
    EXPECT_TRUE(rule.isEnabled);
    EXPECT_EQ(rule.priority, 3);
    // ASSERT rather than EXPECT: the next line indexes match[0], which must not run on an empty
    // list.
    ASSERT_EQ(rule.match.size(), 1u);
    EXPECT_EQ(rule.match[0], WindowRuleCondition::bundleIdentifier(StringMatch::contains("")));
    EXPECT_EQ(rule.action, WindowRuleAction::ignore());
}

TEST_F(RuleDraftTest, StoredActionsFillTheDraftAndComeBackUnchanged) {
    struct Case {
        WindowRuleAction action;
        RuleActionKind kind;
        std::string zoneID;
        Preset preset;
    };
    // Each row holds an action, then the kind, zone and preset the draft should show for it. An
    // action without a zone leaves "preset-main" in the draft, and one without a preset leaves
    // twoColumns, so both fields hold a usable value whichever kind is picked later.
    const Case cases[] = {
        {WindowRuleAction::assignToZone("zone-left"), RuleActionKind::assignToZone, "zone-left",
         Preset::twoColumns},
        {WindowRuleAction::applyPreset(Preset::grid2x2), RuleActionKind::applyPreset, "preset-main",
         Preset::grid2x2},
        {WindowRuleAction::float_(), RuleActionKind::float_, "preset-main", Preset::twoColumns},
        {WindowRuleAction::ignore(), RuleActionKind::ignore, "preset-main", Preset::twoColumns},
        {WindowRuleAction::pinMaster(), RuleActionKind::pinMaster, "preset-main", Preset::twoColumns},
    };
    for (const auto& c : cases) {
        // Disabled and priority 9 on purpose: a draft that forgot these fields and fell back to an
        // enabled rule would fail the comparison at the end of the loop.
        WindowRule stored{platform::Uuid::random(),
                          "Rule",
                          false,
                          9,
                          {WindowRuleCondition::windowTitle(StringMatch::equals("Inbox")),
                           WindowRuleCondition::screenIdentifier(StringMatch::contains("Left"))},
                          c.action};
        const RuleDraft draft(stored);
        EXPECT_EQ(draft.actionKind, c.kind);
        EXPECT_EQ(draft.zoneID, c.zoneID);
        EXPECT_EQ(draft.preset, c.preset);
        ASSERT_EQ(draft.conditions.size(), 2u);
        EXPECT_EQ(draft.conditions[0].field, RuleConditionField::windowTitle);
        EXPECT_EQ(draft.conditions[0].comparison, RuleComparison::equals);
        // Rows need distinct ids because removeCondition finds its row by id.
        EXPECT_NE(draft.conditions[0].id, draft.conditions[1].id);
        // Compares the whole rule, so the id, the order of conditions and the second condition are
        // covered too, though they have no check of their own above.
        EXPECT_EQ(draft.rule(), stored) << rawValue(c.kind);
    }
}

TEST_F(RuleDraftTest, SwitchingKindUsesOnlyTheShownFieldWithItsDefault) {
    // A float action carries neither zone nor preset, so what rule() returns after a switch of
    // kind can only come from the draft's defaults.
    const WindowRule stored{platform::Uuid::random(), "Float", true, 1, {}, WindowRuleAction::float_()};
    RuleDraft draft(stored);
    draft.actionKind = RuleActionKind::assignToZone;
    EXPECT_EQ(draft.rule().action, WindowRuleAction::assignToZone("preset-main"));
    draft.zoneID = "typed";
    draft.actionKind = RuleActionKind::applyPreset;
    EXPECT_EQ(draft.rule().action, WindowRuleAction::applyPreset(Preset::twoColumns));
    // rule() picks the field that belongs to actionKind and leaves the other alone. The typed zone
    // therefore survives a visit to another kind and is still there on the way back.
    EXPECT_EQ(draft.zoneID, "typed");
}

TEST_F(RuleDraftTest, TrimsNameValuesAndZoneButKeepsInnerSpaces) {
    RuleDraft draft = RuleDraft::newRule(0, language);
    draft.name = "  My rule \n";
    // Tabs and newlines are cut at the ends like spaces, while the space between "example" and
    // "app" must stay.
    draft.conditions[0].value = "\t com.example app \n";
    draft.actionKind = RuleActionKind::assignToZone;
    draft.zoneID = "  zone right\n";
    const WindowRule rule = draft.rule();
    EXPECT_EQ(rule.name, "My rule");
    EXPECT_EQ(rule.match[0].match.value, "com.example app");
    EXPECT_EQ(rule.action, WindowRuleAction::assignToZone("zone right"));

    // canSave judges the name as it would be after trimming, so spaces, tabs and newlines alone
    // count as blank. Further down " x " passes, because "x" is left.
    for (const char* blank : {"", "   ", " \n\t "}) {
        draft.name = blank;
        EXPECT_FALSE(draft.canSave()) << "'" << blank << "'";
    }
    draft.name = " x ";
    EXPECT_TRUE(draft.canSave());
}

TEST_F(RuleDraftTest, RemovingAConditionTakesOnlyItsOwnRow) {
    RuleDraft draft = RuleDraft::newRule(0, language);
    draft.addCondition();
    draft.addCondition();
    ASSERT_EQ(draft.conditions.size(), 3u);
    // Ids are taken before the removal, since positions shift: the row at index 2 is at index 1
    // afterwards.
    const auto first = draft.conditions[0].id, middle = draft.conditions[1].id, last = draft.conditions[2].id;
    draft.removeCondition(middle);
    ASSERT_EQ(draft.conditions.size(), 2u);
    EXPECT_EQ(draft.conditions[0].id, first);
    EXPECT_EQ(draft.conditions[1].id, last);
    // Removing an id that is already gone changes nothing; the count stays at 2.
    draft.removeCondition(middle);
    EXPECT_EQ(draft.conditions.size(), 2u);
}

TEST_F(RuleDraftTest, RawValuesAcceptExactlyTheCaseNames) {
    for (auto kind : allRuleActionKinds) EXPECT_EQ(ruleActionKind(rawValue(kind)), kind);
    for (auto field : allRuleConditionFields) EXPECT_EQ(ruleConditionField(rawValue(field)), field);
    // The enumerator ends in an underscore because float is a C++ keyword. The raw name has none,
    // and "float_" is refused below.
    EXPECT_EQ(rawValue(RuleActionKind::float_), "float");
    // Parsing is exact: another case, a trailing space or the C++ spelling gives no value instead
    // of a near match.
    for (const char* bad : {"float_", "Float", "ignore ", "", "assigntozone"})
        EXPECT_FALSE(ruleActionKind(bad).has_value()) << bad;
    EXPECT_FALSE(ruleConditionField("BundleIdentifier").has_value());
}

TEST_F(RuleDraftTest, PickerTextsFollowTheLanguage) {
    // Sets the language and then asks for each label again, so one lambda serves both languages
    // and shows that the texts are read at the time of the call.
    const auto texts = [&](AppLanguage l) {
        language.setLanguage(l);
        return std::vector<std::string>{label(RuleActionKind::assignToZone, language),
                                        label(RuleActionKind::pinMaster, language),
                                        label(RuleConditionField::windowTitle, language),
                                        label(RuleConditionField::bundleIdentifier, language),
                                        label(RuleComparison::equals, language),
                                        presetSettingsTitle(Preset::mainStackLeft, language),
                                        presetSettingsTitle(Preset::grid2x2, language)};
    };
    EXPECT_EQ(texts(AppLanguage::french),
              (std::vector<std::string>{"Assigner à une zone", "Épingler comme master", "Titre fenêtre",
                                        "Bundle ID", "égal à", "Principal gauche", "Grille 2x2"}));
    EXPECT_EQ(texts(AppLanguage::english),
              (std::vector<std::string>{"Assign to a zone", "Pin as master", "Window title", "Bundle ID",
                                        "equals", "Main left", "2x2 grid"}));
}

}  // namespace
