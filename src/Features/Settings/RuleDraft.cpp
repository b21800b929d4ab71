// The rule editor's draft and its conversions to and from the stored rule.
#include "Features/Settings/RuleDraft.hpp"

#include <algorithm>

#include "Models/TextNormalization.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale {

namespace rule_draft_texts {

// Converts window rules between their stored form and an editable draft, and gives the editor's
// enums their raw strings and translated labels. Enum values index the tables here and are cast to
// and from the stored kinds, so all of these must keep the same order. A draft starts from a
// stored rule or from newRule(), is edited freely, and goes back through rule(), which uses
// condition() and action() to build the parts. Text is trimmed only on that way back, and rule()
// does not call canSave() itself.
struct Pair {
    const char* french;
    const char* english;
};

// Each position is an enumerator's value. A new enumerator needs an entry in its label table and
// its raw table, and in the header's list of all values; a size raised without an entry leaves
// null pointers.
constexpr std::array<Pair, 3> fieldLabels{
    {{"Bundle ID", "Bundle ID"}, {"Titre fenêtre", "Window title"}, {"Écran", "Screen"}}};
constexpr std::array<Pair, 2> comparisonLabels{{{"égal à", "equals"}, {"contient", "contains"}}};
constexpr std::array<Pair, 5> actionLabels{{{"Assigner à une zone", "Assign to a zone"},
                                            {"Appliquer une disposition", "Apply a preset"},
                                            {"Flotter la fenêtre", "Float the window"},
                                            {"Ignorer", "Ignore"},
                                            {"Épingler comme master", "Pin as master"}}};

// Both rawValue() and the parsers read these tables, so each value survives a round trip. After a
// string is changed, text written with the old one no longer parses.
constexpr std::array<const char*, 3> fieldRaw{"bundleIdentifier", "windowTitle", "screenIdentifier"};
constexpr std::array<const char*, 2> comparisonRaw{"equals", "contains"};
constexpr std::array<const char*, 5> actionRaw{"assignToZone", "applyPreset", "float", "ignore", "pinMaster"};

// The index of the matching string becomes the enum value, so enumerators must count up from 0:
// "pinMaster" is found at 4 and gives RuleActionKind::pinMaster. The comparison is exact, so
// "Float" gives no value.
template <typename Enum, size_t N>
std::optional<Enum> parseRaw(const std::array<const char*, N>& table, std::string_view raw) {
    for (size_t i = 0; i < N; ++i)
        if (raw == table[i]) return static_cast<Enum>(i);
    return std::nullopt;
}

}  // namespace rule_draft_texts

std::string_view rawValue(RuleConditionField field) {
    return rule_draft_texts::fieldRaw[static_cast<size_t>(field)];
}
std::string_view rawValue(RuleComparison comparison) {
    return rule_draft_texts::comparisonRaw[static_cast<size_t>(comparison)];
}
std::string_view rawValue(RuleActionKind kind) {
    return rule_draft_texts::actionRaw[static_cast<size_t>(kind)];
}
std::optional<RuleConditionField> ruleConditionField(std::string_view raw) {
    return rule_draft_texts::parseRaw<RuleConditionField>(rule_draft_texts::fieldRaw, raw);
}
std::optional<RuleComparison> ruleComparison(std::string_view raw) {
    return rule_draft_texts::parseRaw<RuleComparison>(rule_draft_texts::comparisonRaw, raw);
}
std::optional<RuleActionKind> ruleActionKind(std::string_view raw) {
    return rule_draft_texts::parseRaw<RuleActionKind>(rule_draft_texts::actionRaw, raw);
}

std::string label(RuleConditionField field, const AppLanguageStore& language, platform::DesktopKind desktop) {
    // Handled ahead of the table, which holds a single wording per field. Callers that omit the
    // desktop get the table's "Bundle ID".
    if (field == RuleConditionField::bundleIdentifier && desktop == platform::DesktopKind::x11)
        return language.text("Classe de fenêtre (WM_CLASS)", "Window class (WM_CLASS)");
    const auto& pair = rule_draft_texts::fieldLabels[static_cast<size_t>(field)];
    return language.text(pair.french, pair.english);
}
std::string label(RuleComparison comparison, const AppLanguageStore& language) {
    const auto& pair = rule_draft_texts::comparisonLabels[static_cast<size_t>(comparison)];
    return language.text(pair.french, pair.english);
}
std::string label(RuleActionKind kind, const AppLanguageStore& language) {
    const auto& pair = rule_draft_texts::actionLabels[static_cast<size_t>(kind)];
    return language.text(pair.french, pair.english);
}

StringMatch stringMatch(RuleComparison comparison, std::string text) {
    return comparison == RuleComparison::equals ? StringMatch::equals(std::move(text))
                                                : StringMatch::contains(std::move(text));
}

std::string presetSettingsTitle(LayoutEngine::LayoutPreset preset, const AppLanguageStore& language) {
    using P = LayoutEngine::LayoutPreset;
    // There is no default case, so compilers that check enum switches can point out a preset
    // without a text.
    switch (preset) {
        case P::twoColumns:
            return language.text("2 colonnes", "2 columns");
        case P::threeColumns:
            return language.text("3 colonnes", "3 columns");
        case P::topBottom:
            return language.text("Haut/Bas", "Top/Bottom");
        case P::mainStackRight:
            return language.text("Principal droite", "Main right");
        case P::mainStackLeft:
            return language.text("Principal gauche", "Main left");
        case P::grid2x2:
            return language.text("Grille 2x2", "2x2 grid");
        case P::fourColumns:
            return language.text("4 colonnes", "4 columns");
        case P::mainCenter:
            return language.text("Principal centre", "Main center");
    }
    // A preset not listed above gets the layout engine's own title, whatever the interface
    // language.
    return std::string(LayoutEngine::title(preset));
}

ConditionDraft ConditionDraft::defaultCondition() {
    ConditionDraft draft;
    // Rows are removed by id, so each needs its own even when the contents are equal. A
    // default-constructed draft does not get a random one.
    draft.id = platform::Uuid::random();
    return draft;
}

// Every match kind other than equals is read as contains. Because the id is new each time and
// equality includes it, two drafts opened from the same rule differ as soon as it has a condition.
ConditionDraft::ConditionDraft(const WindowRuleCondition& condition)
    : id(platform::Uuid::random()),
      field(static_cast<RuleConditionField>(condition.kind)),
      comparison(condition.match.kind == StringMatch::Kind::equals ? RuleComparison::equals
                                                                   : RuleComparison::contains),
      value(condition.match.value) {}

WindowRuleCondition ConditionDraft::condition() const {
    // The draft keeps the text as typed and only the result is trimmed: "  Safari " is stored as
    // "Safari". A blank value still yields a condition, with empty text.
    return WindowRuleCondition{static_cast<WindowRuleCondition::Kind>(field),
                               stringMatch(comparison, text::trimmedWhitespaceAndNewlines(value))};
}

RuleDraft::RuleDraft(const WindowRule& rule)
    : id(rule.id), name(rule.name), isEnabled(rule.isEnabled), priority(rule.priority) {
    for (const auto& condition : rule.match) conditions.emplace_back(condition);
    actionKind = static_cast<RuleActionKind>(rule.action.kind());
    // An action without a zone or preset leaves the draft's defaults, so switching the kind in the
    // editor starts from "preset-main" or two columns.
    if (auto zone = rule.action.zoneID()) zoneID = *zone;
    if (auto stored = rule.action.preset()) preset = *stored;
}

RuleDraft RuleDraft::newRule(int64_t priority, const AppLanguageStore& language) {
    RuleDraft draft;
    draft.id = platform::Uuid::random();
    draft.name = language.text("Nouvelle règle", "New rule");
    draft.priority = priority;
    // This first condition has an empty value, and rule() keeps it unless the user removes it.
    draft.conditions.push_back(ConditionDraft::defaultCondition());
    return draft;
}

WindowRuleAction RuleDraft::action() const {
    // Values of the kinds not chosen stay in the draft, so switching away and back loses nothing
    // while editing.
    switch (actionKind) {
        case RuleActionKind::assignToZone:
            return WindowRuleAction::assignToZone(text::trimmedWhitespaceAndNewlines(zoneID));
        case RuleActionKind::applyPreset:
            return WindowRuleAction::applyPreset(preset);
        case RuleActionKind::float_:
            return WindowRuleAction::float_();
        case RuleActionKind::ignore:
            return WindowRuleAction::ignore();
        case RuleActionKind::pinMaster:
            return WindowRuleAction::pinMaster();
    }
    // Reached only by a value outside the enumerators; without it the function would end without
    // returning.
    return WindowRuleAction::ignore();
}

WindowRule RuleDraft::rule() const {
    WindowRule rule;
    // The id is carried over, so a rule opened for editing keeps its identity when saved.
    rule.id = id;
    rule.name = text::trimmedWhitespaceAndNewlines(name);
    rule.isEnabled = isEnabled;
    rule.priority = priority;
    for (const auto& condition : conditions) rule.match.push_back(condition.condition());
    rule.action = action();
    return rule;
}

bool RuleDraft::canSave() const {
    // This is the same trimming rule() applies, so an accepted name cannot become empty when
    // stored. Conditions and the zone id are not checked.
    return !text::trimmedWhitespaceAndNewlines(name).empty();
}

void RuleDraft::addCondition() {
    conditions.push_back(ConditionDraft::defaultCondition());
}

void RuleDraft::removeCondition(const platform::Uuid& conditionID) {
    // An unknown id removes nothing, and removing the last condition is allowed, leaving an empty
    // list.
    std::erase_if(conditions, [&](const ConditionDraft& c) { return c.id == conditionID; });
}

}  // namespace quenvale
