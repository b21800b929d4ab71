// The Rules tab's list operations, renumbering, storage and rule test.
#include "Features/Settings/RulesSettingsModel.hpp"

#include <algorithm>
#include <unordered_map>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Features/Settings/LocalizedOrder.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/ForeignFocusTracker.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

// Keeps the rule list in memory, saves it after each edit and tests it against the focused window.
// The constructor loads nothing, so appear must run before an edit, or the edit would save a list
// without the stored rules. Edits that change membership or order end in
// normalizePrioritiesAndPersist, which turns list position into priority, while setRule only
// saves. The test stores its result in testReport_, which the header and verdict texts read; edits
// do not refresh it.
std::string actionSummary(const WindowRuleAction& action, const AppLanguageStore& language) {
    switch (action.kind()) {
        case WindowRuleAction::Kind::assignToZone: {
            const std::string zone = action.zoneID().value_or("");
            return language.text("Assigner à " + zone, "Assign to " + zone);
        }
        case WindowRuleAction::Kind::applyPreset: {
            // A preset action without a preset is shown as two columns.
            const auto title = presetSettingsTitle(
                action.preset().value_or(LayoutEngine::LayoutPreset::twoColumns), language);
            return language.text("Appliquer " + title, "Apply " + title);
        }
        case WindowRuleAction::Kind::float_:
            return language.text("Flotter la fenêtre", "Float the window");
        case WindowRuleAction::Kind::ignore:
            return language.text("Ignorer", "Ignore");
        case WindowRuleAction::Kind::pinMaster:
            return language.text("Épingler comme master", "Pin as master");
    }
    return {};
}

// Both references are kept, so the defaults and the language store must outlive the model. The
// test source may be an empty function; runRuleTest then finds no target.
RulesSettingsModel::RulesSettingsModel(platform::UserDefaults& defaults, const AppLanguageStore& language,
                                       TestTargetSource focusedWindowTestTarget)
    : defaults_(defaults),
      language_(language),
      focusedWindowTestTarget_(std::move(focusedWindowTestTarget)) {}

// Works on its own copy, so the caller's list keeps its order. With B at 2, a at 2 and C at 5 the
// result is C, a, B.
std::vector<WindowRule> RulesSettingsModel::orderedRules(std::vector<WindowRule> rules) {
    std::stable_sort(rules.begin(), rules.end(), [](const WindowRule& a, const WindowRule& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        return settings_order::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });
    return rules;
}

void RulesSettingsModel::appear() {
    // Loaded priorities may have gaps or repeats; they stay as stored until an edit renumbers
    // them.
    rules_ = orderedRules(LayoutStorage::loadWindowRules(defaults_));
    runRuleTest();
}

// An unknown id writes nothing. If an id is repeated, only the first rule with it changes, whereas
// deleteRule removes them all. Order is untouched, so no renumbering is needed.
void RulesSettingsModel::setRule(const platform::Uuid& id, bool isEnabled) {
    auto it = std::find_if(rules_.begin(), rules_.end(), [&](const WindowRule& r) { return r.id == id; });
    if (it == rules_.end()) return;
    it->isEnabled = isEnabled;
    persistRules();
}

void RulesSettingsModel::deleteRule(const platform::Uuid& id) {
    std::erase_if(rules_, [&](const WindowRule& r) { return r.id == id; });
    normalizePrioritiesAndPersist();
}

// Positions refer to the list before the call. Copying the survivors in one pass keeps those
// indexes valid, and positions past the end have no effect. Removing {0, 2} from A B C D leaves B
// D with priorities 2 and 1.
void RulesSettingsModel::deleteRules(const std::set<size_t>& positions) {
    std::vector<WindowRule> kept;
    for (size_t i = 0; i < rules_.size(); ++i)
        if (!positions.count(i)) kept.push_back(rules_[i]);
    rules_ = std::move(kept);
    normalizePrioritiesAndPersist();
}

void RulesSettingsModel::moveRules(const std::set<size_t>& positions, size_t destination) {
    // Without this limit, a destination past the end could put the insertion iterator outside the
    // list.
    destination = std::min(destination, rules_.size());
    std::vector<WindowRule> moved, rest;
    size_t movedBeforeDestination = 0;
    for (size_t i = 0; i < rules_.size(); ++i) {
        if (positions.count(i)) {
            moved.push_back(rules_[i]);
            if (i < destination) ++movedBeforeDestination;
        } else {
            rest.push_back(rules_[i]);
        }
    }
    // The destination counts all rules, but the insertion goes into the list without the moved
    // ones, so those taken from before it are subtracted. Moving {0} to 3 in A B C D gives 3 - 1 =
    // 2, and B C D becomes B C A D. Moved rules keep their relative order.
    const auto insertAt = static_cast<std::ptrdiff_t>(destination - movedBeforeDestination);
    rest.insert(rest.begin() + insertAt, moved.begin(), moved.end());
    rules_ = std::move(rest);
    normalizePrioritiesAndPersist();
}

// The priority carried by the given rule does not last, since renumbering sets it from the
// position. A new rule goes to the front and so gets the highest priority.
void RulesSettingsModel::upsertRule(const WindowRule& rule) {
    auto it =
        std::find_if(rules_.begin(), rules_.end(), [&](const WindowRule& r) { return r.id == rule.id; });
    if (it != rules_.end())
        *it = rule;
    else
        rules_.insert(rules_.begin(), rule);
    normalizePrioritiesAndPersist();
}

// Three rules get 3, 2, 1 from top to bottom. Distinct descending values mean orderedRules
// restores this exact order on the next load without comparing names.
void RulesSettingsModel::normalizePrioritiesAndPersist() {
    const auto count = static_cast<int64_t>(rules_.size());
    for (int64_t i = 0; i < count; ++i) rules_[static_cast<size_t>(i)].priority = count - i;
    persistRules();
}

void RulesSettingsModel::persistRules() {
    LayoutStorage::saveWindowRules(rules_, defaults_);
}

void RulesSettingsModel::runRuleTest() {
    // Calling an empty std::function would throw, so a missing source counts as no target.
    const auto target = focusedWindowTestTarget_ ? focusedWindowTestTarget_() : std::nullopt;
    std::vector<WindowRuleEvaluationTrace> traces;
    if (target) traces = WindowRuleEngine().evaluationTrace(target->context, rules_);
    // Stored data may repeat an id; the first rule of that id names its summary.
    std::unordered_map<platform::Uuid, std::string> summaries;
    for (const auto& rule : rules_) summaries.emplace(rule.id, actionSummary(rule.action, language_));
    // The report is rebuilt even without a target, so the result of an earlier window does not
    // linger.
    testReport_ = RuleTestReport::build(target ? std::optional<std::string>(target->title) : std::nullopt,
                                        traces, summaries);
}

// Replaces any draft already open. The rule joins the list only when saveEditedRule succeeds.
void RulesSettingsModel::beginNewRule() {
    editedRule_ = RuleDraft::newRule(static_cast<int64_t>(rules_.size()), language_);
}

void RulesSettingsModel::beginEditing(const WindowRule& rule) {
    editedRule_ = RuleDraft(rule);
}

void RulesSettingsModel::saveEditedRule() {
    if (!editedRule_ || !editedRule_->canSave()) return;
    // The rule is read from the draft before the draft is cleared. Its id decides whether
    // upsertRule replaces an entry or adds one.
    upsertRule(editedRule_->rule());
    editedRule_.reset();
}

std::string RulesSettingsModel::ruleName(const WindowRule& rule) const {
    return rule.name.empty() ? language_.text("Règle sans nom", "Unnamed rule") : rule.name;
}

// The dash stands for three cases: no test run yet, a report without a title, and an empty title.
// The checks run in that order, so nothing absent is dereferenced.
std::string RulesSettingsModel::headerText() const {
    const std::string title = testReport_ && testReport_->windowTitle && !testReport_->windowTitle->empty()
                                  ? *testReport_->windowTitle
                                  : "—";
    return language_.text("Fenêtre active : ", "Active window: ") + title;
}

std::optional<std::string> RulesSettingsModel::verdictText() const {
    if (!testReport_) return std::nullopt;
    // A winner with an empty name is still a winner and gets the placeholder; only an absent name
    // means no winner. A rule named Mail that floats its window reads "Winning rule: Mail → Float
    // the window".
    if (testReport_->winnerName) {
        const std::string name = testReport_->winnerName->empty()
                                     ? language_.text("Règle sans nom", "Unnamed rule")
                                     : *testReport_->winnerName;
        std::string text = language_.text("Règle gagnante : ", "Winning rule: ") + name;
        if (testReport_->winnerActionSummary) text += " → " + *testReport_->winnerActionSummary;
        return text;
    }
    // This looks at the present list, not the one tested, so with no rules left there is no
    // verdict at all.
    if (!rules_.empty()) return language_.text("Aucune règle ne correspond", "No matching rule");
    return std::nullopt;
}

std::optional<RulesSettingsModel::TestTarget> RulesSettingsModel::liveFocusedWindowTestTarget(
    const AppLanguageStore& language) {
    auto windowManager = WindowManager::shared();
    if (!windowManager->checkAccessibilityPermissions()) return std::nullopt;
    // The settings window itself is in front when the button is pressed: test the window the user left.
    const auto window = ForeignFocusTracker::shared()->focusedWindow();
    if (!window) return std::nullopt;
    auto& screenResolver = ActiveScreenResolver::shared();
    // The window's frame picks the screen first; the mouse location is the fallback when the frame
    // matches none.
    auto screen = screenResolver.screen(windowManager->currentFrame(*window));
    if (!screen) screen = screenResolver.interactionScreen(platform::current().screens->mouseLocation());
    if (!screen) return std::nullopt;

    const ScreenID screenID = LayoutStorage::screenID(*screen, ActiveSpaceResolver::shared());
    std::vector<platform::AXElement> visible;
    for (const auto& entry : windowManager->visibleWindows(*screen)) visible.push_back(entry.windowElement);
    // Base ids shared by several visible windows are gathered first, so that the window's id is
    // resolved with those duplicates known.
    const WindowID windowID = WindowID::resolveForRuntime(*window, WindowID::duplicateBaseWindowIDs(visible));
    const auto bundleIdentifier = windowManager->bundleIdentifierForWindowElement(*window);
    const auto title = windowManager->title(*window);

    // The fallback affects only the displayed title. The context below keeps the original optional
    // title, so the rules still see a missing title as missing.
    std::string shownTitle = title              ? *title
                             : bundleIdentifier ? *bundleIdentifier
                                                : language.text("Fenêtre active", "Active window");
    return TestTarget{WindowRuleContext{windowID, bundleIdentifier, title, screenID,
                                        std::make_shared<const std::vector<LayoutEngine::Zone>>(
                                            LayoutEngine::shared().zones(*screen))},
                      std::move(shownTitle)};
}

}  // namespace quenvale
