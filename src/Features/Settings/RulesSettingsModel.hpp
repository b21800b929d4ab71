// The Rules tab: the user's window rules in priority order, their editing, and the rule test against the
// focused window.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Features/Rules/RuleTestReport.hpp"
#include "Features/Rules/WindowRuleEngine.hpp"
#include "Features/Settings/RuleDraft.hpp"
#include "Models/WindowRule.hpp"

namespace quenvale {

class AppLanguageStore;
namespace platform {
class UserDefaults;
}

// One summary line of a rule's action in the store's language.
std::string actionSummary(const WindowRuleAction& action, const AppLanguageStore& language);

// Holds only the tab's transient state; the stored list in the user defaults is the lasting one.
// Main thread only.
class RulesSettingsModel {
  public:
    struct TestTarget {
        WindowRuleContext context;
        std::string title;
    };
    using TestTargetSource = std::function<std::optional<TestTarget>()>;

    // The focused window of the running system, as the test sees it; none without the Accessibility
    // permission, a focused window or any screen.
    static std::optional<TestTarget> liveFocusedWindowTestTarget(const AppLanguageStore& language);

    RulesSettingsModel(platform::UserDefaults& defaults, const AppLanguageStore& language,
                       TestTargetSource focusedWindowTestTarget);

    const std::vector<WindowRule>& rules() const { return rules_; }
    const std::optional<RuleDraft>& editedRule() const { return editedRule_; }
    RuleDraft* mutableEditedRule() { return editedRule_ ? &*editedRule_ : nullptr; }
    const std::optional<RuleTestReport>& testReport() const { return testReport_; }

    // Priority, highest first; then name, localized and case-insensitive; ties keep their order.
    static std::vector<WindowRule> orderedRules(std::vector<WindowRule> rules);

    // Each time the tab is shown: loads and sorts the stored rules (writing nothing), then tests.
    void appear();

    void setRule(const platform::Uuid& id, bool isEnabled);
    void deleteRule(const platform::Uuid& id);
    void deleteRules(const std::set<size_t>& positions);
    // Positions counted before the move, as a drag-to-reorder gives them.
    void moveRules(const std::set<size_t>& positions, size_t destination);
    // Replaces the rule with the same id in place, else inserts it first; then renumbers.
    void upsertRule(const WindowRule& rule);
    void normalizePrioritiesAndPersist();
    void runRuleTest();

    // The editor sheet.
    void beginNewRule();
    void beginEditing(const WindowRule& rule);
    // Stores the rule of the draft and closes the sheet; a blank name keeps the sheet open.
    void saveEditedRule();
    void cancelEditing() { editedRule_.reset(); }

    // Display texts.
    std::string ruleName(const WindowRule& rule) const;
    std::string summary(const WindowRule& rule) const { return actionSummary(rule.action, language_); }
    // "Fenêtre active : <title>" / "Active window: <title>", with "—" when unknown.
    std::string headerText() const;
    bool canTest() const { return !rules_.empty(); }
    // "Règle gagnante : <name> → <summary>", "Aucune règle ne correspond", or none.
    std::optional<std::string> verdictText() const;
    bool verdictIsWinner() const { return testReport_ && testReport_->winnerName.has_value(); }

  private:
    void persistRules();

    platform::UserDefaults& defaults_;
    const AppLanguageStore& language_;
    TestTargetSource focusedWindowTestTarget_;
    std::vector<WindowRule> rules_;
    std::optional<RuleDraft> editedRule_;
    std::optional<RuleTestReport> testReport_;
};

}  // namespace quenvale
