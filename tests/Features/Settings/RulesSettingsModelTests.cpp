// The Rules tab: loading order, renumbering on every edit, storage, the editor round trip and the test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Features/Settings/RulesSettingsModel.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;

namespace {

// Checks the Rules tab model against real storage: rules are written to the simulated defaults,
// appear() loads them into the model, and edits made through the model are read back from the same
// defaults. Edits of the list renumber priorities from the top down, while a toggle leaves them as
// they are. The window test is fed by a closure that returns the fixture's target, so a test sets
// the target first and then shows the model. This helper gives each rule a fresh random id, which
// is what the model uses to tell a new rule from an edited one.
WindowRule makeRule(std::string name, int64_t priority, WindowRuleAction action = WindowRuleAction::ignore(),
                    std::vector<WindowRuleCondition> match = {}) {
    return WindowRule{platform::Uuid::random(), std::move(name),  true, priority,
                      std::move(match),         std::move(action)};
}

class RulesSettingsModelTest : public ::testing::Test {
  protected:
    // Set for the whole fixture because the expected texts are in English.
    RulesSettingsModelTest() { language.setLanguage(AppLanguage::english); }

    void store(const std::vector<WindowRule>& rules) { LayoutStorage::saveWindowRules(rules, defaults); }
    std::vector<WindowRule> stored() { return LayoutStorage::loadWindowRules(defaults); }
    // Puts name and priority in one string in list order, so a single comparison covers both the
    // order and the numbering.
    std::vector<std::string> names(const std::vector<WindowRule>& rules) {
        std::vector<std::string> out;
        for (const auto& r : rules) out.push_back(r.name + "=" + std::to_string(r.priority));
        return out;
    }
    // Loads what is stored at that moment, so call it after store(). It returns the model so that
    // a call can be chained.
    RulesSettingsModel& shown() {
        model.appear();
        return model;
    }

    // The order of these members matters: defaults refers into sim, language is built on defaults,
    // and the model takes both along with a closure that reads target.
    quenvale::testing::SimPlatform sim;
    platform::UserDefaults& defaults = sim.defaults;
    AppLanguageStore language{defaults};
    std::optional<RulesSettingsModel::TestTarget> target;
    // The closure captures this and returns target as it stands when called, so a test may assign
    // target after the fixture is built.
    RulesSettingsModel model{defaults, language, [this] { return target; }};
};

TEST_F(RulesSettingsModelTest, LoadsByPriorityThenNameIgnoringCaseAndWritesNothing) {
    // Stored out of order. The two rules at 5 settle the tie rule: "alpha" comes before "Beta"
    // only when case is ignored, since a plain byte comparison puts capital B first.
    store({makeRule("low", 1), makeRule("Beta", 5), makeRule("high", 7), makeRule("alpha", 5)});
    // The raw stored data is compared before and after, so even rewriting the same rules in sorted
    // order would show up.
    const auto before = defaults.data(LayoutStorage::windowRulesDefaultsKey);
    EXPECT_EQ(names(shown().rules()), (std::vector<std::string>{"high=7", "alpha=5", "Beta=5", "low=1"}));
    EXPECT_EQ(defaults.data(LayoutStorage::windowRulesDefaultsKey), before);
}

TEST_F(RulesSettingsModelTest, EditsRenumberFromTheTopAndStoreTheWholeList) {
    store({makeRule("a", 30), makeRule("b", 20), makeRule("c", 10)});
    shown();
    // An unknown id is put at the top, whatever priority it brings. Four rules are then numbered 4
    // to 1, and the 0 given here is lost.
    model.upsertRule(makeRule("new", 0));
    EXPECT_EQ(names(model.rules()), (std::vector<std::string>{"new=4", "a=3", "b=2", "c=1"}));
    EXPECT_EQ(stored(), model.rules());

    WindowRule edited = model.rules().back();
    edited.name = "c2";
    // A known id is replaced in place. The 99 does not move the rule up: its position decides, and
    // renumbering gives it 1 again.
    edited.priority = 99;
    model.upsertRule(edited);
    EXPECT_EQ(names(model.rules()), (std::vector<std::string>{"new=4", "a=3", "b=2", "c2=1"}));

    model.deleteRule(model.rules()[1].id);
    EXPECT_EQ(names(stored()), (std::vector<std::string>{"new=3", "b=2", "c2=1"}));
    // Both indexes refer to the list before the call. Positions 0 and 2 of new, b, c2 go, which
    // leaves b alone with priority 1.
    model.deleteRules({0, 2});
    EXPECT_EQ(names(stored()), (std::vector<std::string>{"b=1"}));
}

TEST_F(RulesSettingsModelTest, MovesAsADragToReorderGivesPositions) {
    // The target position counts in the list before the rows are taken out. Moving 0 to 3 puts a
    // in front of d, giving b, c, a, d; moving 0 to 4 puts it at the end. Several rows keep their
    // order, so 0 and 2 moved to 4 give b, d, a, c.
    struct Case {
        std::set<size_t> from;
        size_t to;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{0}, 3, {"b=4", "c=3", "a=2", "d=1"}}, {{0}, 4, {"b=4", "c=3", "d=2", "a=1"}},
        {{3}, 0, {"d=4", "a=3", "b=2", "c=1"}}, {{0, 2}, 4, {"b=4", "d=3", "a=2", "c=1"}},
        {{1}, 1, {"a=4", "b=3", "c=2", "d=1"}},
    };
    for (const auto& c : cases) {
        // Each case starts again from a, b, c, d, and shown() reloads them, so the previous move
        // has no effect on the next.
        store({makeRule("a", 4), makeRule("b", 3), makeRule("c", 2), makeRule("d", 1)});
        shown().moveRules(c.from, c.to);
        EXPECT_EQ(names(stored()), c.expected) << "to " << c.to;
    }
}

TEST_F(RulesSettingsModelTest, ToggleWritesWithoutRenumbering) {
    // The gaps are deliberate: renumbering would turn 50 and 7 into 2 and 1.
    store({makeRule("a", 50), makeRule("b", 7)});
    const auto id = shown().rules()[1].id;
    model.setRule(id, false);
    const auto rules = stored();
    EXPECT_EQ(names(rules), (std::vector<std::string>{"a=50", "b=7"}));
    EXPECT_FALSE(rules[1].isEnabled);

    const auto before = defaults.data(LayoutStorage::windowRulesDefaultsKey);
    // An id that is not in the list must leave the stored data as it was.
    model.setRule(platform::Uuid::random(), true);
    EXPECT_EQ(defaults.data(LayoutStorage::windowRulesDefaultsKey), before);
}

TEST_F(RulesSettingsModelTest, EditorSavesOnlyANamedDraftAndCancelKeepsTheRule) {
    store({makeRule("a", 1, WindowRuleAction::float_())});
    shown().beginEditing(model.rules()[0]);
    model.mutableEditedRule()->name = "   ";
    model.saveEditedRule();
    EXPECT_TRUE(model.editedRule().has_value()) << "a blank name keeps the sheet open";
    // Changes only the open draft. Cancelling drops it, so the stored rule still floats.
    model.mutableEditedRule()->actionKind = RuleActionKind::pinMaster;
    model.cancelEditing();
    EXPECT_EQ(stored()[0].action, WindowRuleAction::float_());

    model.beginNewRule();
    // The draft shows the same number that "a" has. Saving still puts the new rule on top, because
    // it is inserted first and the list is numbered afterwards as 2 and 1.
    EXPECT_EQ(model.editedRule()->priority, 1);
    model.saveEditedRule();
    EXPECT_FALSE(model.editedRule().has_value());
    EXPECT_EQ(names(stored()), (std::vector<std::string>{"New rule=2", "a=1"}));
}

TEST_F(RulesSettingsModelTest, TestWithoutATargetShowsADashAndNoMatchOnlyWhileRulesExist) {
    store({makeRule("a", 1)});
    // No separate test call is needed: appearing already produces the header, the verdict and the
    // report read below.
    shown();
    EXPECT_EQ(model.headerText(), "Active window: —");
    EXPECT_EQ(model.verdictText(), "No matching rule");
    EXPECT_TRUE(model.testReport()->rows.empty());
    EXPECT_TRUE(model.canTest());

    model.deleteRule(model.rules()[0].id);
    EXPECT_FALSE(model.canTest());
    // With the last rule gone there is nothing to match, so the verdict disappears instead of
    // saying that no rule matched.
    EXPECT_EQ(model.verdictText(), std::nullopt);
}

TEST_F(RulesSettingsModelTest, TestNamesTheWinnerWithItsSummaryAndExplainsTheOthers) {
    // "mail" matches "com.example.Mail", so the comparison ignores case. The second rule asks for
    // another identifier and must fail, and its missing name shows the substitute text.
    store({makeRule("Mail", 2, WindowRuleAction::applyPreset(LayoutEngine::LayoutPreset::threeColumns),
                    {WindowRuleCondition::bundleIdentifier(StringMatch::contains("mail"))}),
           makeRule("", 1, WindowRuleAction::float_(),
                    {WindowRuleCondition::bundleIdentifier(StringMatch::equals("com.other"))})});
    target = RulesSettingsModel::TestTarget{
        WindowRuleContext{WindowID::cgWindowID(1), "com.example.Mail", std::nullopt, ScreenID("s"), {}},
        "com.example.Mail"};
    shown();
    EXPECT_EQ(model.headerText(), "Active window: com.example.Mail");
    EXPECT_TRUE(model.verdictIsWinner());
    EXPECT_EQ(model.verdictText(), "Winning rule: Mail → Apply 3 columns");
    const auto& rows = model.testReport()->rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].matched);
    EXPECT_EQ(rows[0].detail, "Apply 3 columns");
    EXPECT_FALSE(rows[1].matched);
    // A losing row explains why it failed. Only the presence of a text is checked, not its
    // wording.
    EXPECT_FALSE(rows[1].detail.empty());
    EXPECT_EQ(model.ruleName(model.rules()[1]), "Unnamed rule");

    // Edits keep the last report until the next test.
    model.deleteRule(model.rules()[0].id);
    EXPECT_EQ(model.testReport()->rows.size(), 2u);
}

TEST_F(RulesSettingsModelTest, ActionSummariesInBothLanguages) {
    struct Case {
        WindowRuleAction action;
        const char* french;
        const char* english;
    };
    // A zone appears by its id as it is, while a preset appears by its translated title.
    const Case cases[] = {
        {WindowRuleAction::assignToZone("zone-left"), "Assigner à zone-left", "Assign to zone-left"},
        {WindowRuleAction::applyPreset(LayoutEngine::LayoutPreset::topBottom), "Appliquer Haut/Bas",
         "Apply Top/Bottom"},
        {WindowRuleAction::float_(), "Flotter la fenêtre", "Float the window"},
        {WindowRuleAction::ignore(), "Ignorer", "Ignore"},
        {WindowRuleAction::pinMaster(), "Épingler comme master", "Pin as master"},
    };
    for (const auto& c : cases) {
        language.setLanguage(AppLanguage::french);
        EXPECT_EQ(actionSummary(c.action, language), c.french);
        language.setLanguage(AppLanguage::english);
        EXPECT_EQ(actionSummary(c.action, language), c.english);
    }
}

}  // namespace
