// Rule ordering, condition tests and the per-rule verdicts of the window-rule engine.
#include "Features/Rules/WindowRuleEngine.hpp"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Models/TextNormalization.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

namespace {

// Sorts rules by priority and name, tests their conditions against one window and reports the
// matches or the reasons for rejection. The match queries and the trace both rest on orderedRules
// and rejectionReason, so they cannot disagree about a rule. The placement, float, pin-master and
// preset queries then pick one entry from the ordered matches. Text tests normalise both sides
// through ICU, so that different encodings of one character compare alike.
const icu::Normalizer2* normalizer(bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n =
        composed ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    // Null when ICU cannot supply the normalizer; normalized then hands the text back unchanged.
    return U_SUCCESS(status) ? n : nullptr;
}

// Invalid UTF-8 becomes U+FFFD, as the desktop does when it decodes text.
icu::UnicodeString normalized(const icu::UnicodeString& text, bool composed) {
    const icu::Normalizer2* n = normalizer(composed);
    if (!n) return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = n->normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

// Canonical caseless form: NFD, case folded, NFD again. Turkic locales fold the dotted and dotless i apart;
// there the text is composed first, so that a capital I followed by a combining dot folds as one dotted I.
icu::UnicodeString caselessForm(const std::string& text, bool turkic) {
    icu::UnicodeString folded = normalized(icu::UnicodeString::fromUTF8(text), turkic);
    folded.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    // The folded text may still be composed, as in the Turkic branch, so it is decomposed before
    // the two sides are compared unit by unit.
    return normalized(folded, false);
}

// Searches the caseless form of the value in that of the text. Under a Turkish locale "TITLE"
// folds to "tıtle", with a dotless i, and so does not contain "title".
bool localizedCaseInsensitiveContains(const std::string& text, const std::string& value) {
    if (value.empty()) return false;
    const std::string_view language = icu::Locale::getDefault().getLanguage();
    const bool turkic = language == "tr" || language == "az";
    const icu::UnicodeString haystack = caselessForm(text, turkic);
    const icu::UnicodeString needle = caselessForm(value, turkic);
    if (needle.isEmpty() || needle.length() > haystack.length()) return false;
    icu::BreakIterator* breaks = text::characterBreakIterator();
    // ICU's iterator refers to this string rather than copying it, so haystack must stay alive and
    // unchanged through the loop.
    if (breaks) breaks->setText(haystack);
    // The search resumes one unit after a refused hit, so overlapping candidates are tried as
    // well. For "e" in "éde" the decomposed text is e, accent, d, e: the hit at 0 would end at 1,
    // before the accent, and is refused; the next one, at 3, counts.
    for (int32_t at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
        // A match that starts or ends inside a character (say, before its combining accent) does not count.
        if (!breaks || (breaks->isBoundary(at) && breaks->isBoundary(at + needle.length()))) return true;
    }
    return false;
}

// Identical bytes are settled without ICU. Otherwise the decomposed forms decide: é as one code
// point equals e followed by U+0301, while "Mail" and "mail" stay different.
bool canonicallyEqual(const std::string& a, const std::string& b) {
    if (a == b) return true;
    return normalized(icu::UnicodeString::fromUTF8(a), false) ==
           normalized(icu::UnicodeString::fromUTF8(b), false);
}

// Names are ordered by code point after canonical composition, so equivalent spellings tie.
std::string nameOrderKey(const std::string& name) {
    // The key is UTF-8 because its byte order is code-point order. UTF-16 units would put U+1F600,
    // stored as a surrogate pair starting with 0xD83D, before U+FF21.
    std::string key;
    normalized(icu::UnicodeString::fromUTF8(name), true).toUTF8String(key);
    return key;
}

template <typename Predicate>
std::optional<WindowRuleMatchResult> firstWhere(std::vector<WindowRuleMatchResult> matches,
                                                Predicate predicate) {
    auto it = std::find_if(matches.begin(), matches.end(), predicate);
    if (it == matches.end()) return std::nullopt;
    return std::move(*it);
}

}  // namespace

bool WindowRuleEngine::evaluate(const StringMatch& match, const std::string& text) {
    switch (match.kind) {
        case StringMatch::Kind::equals:
            return canonicallyEqual(text, match.value);
        case StringMatch::Kind::contains:
            return localizedCaseInsensitiveContains(text, match.value);
    }
    return false;
}

// Each optional is tested before it is read, so a window without a title fails a title condition
// even for `equals` with an empty value.
bool WindowRuleEngine::evaluate(const WindowRuleCondition& condition, const WindowRuleContext& context) {
    switch (condition.kind) {
        case WindowRuleCondition::Kind::bundleIdentifier:
            return context.bundleIdentifier && evaluate(condition.match, *context.bundleIdentifier);
        case WindowRuleCondition::Kind::windowTitle:
            return context.windowTitle && evaluate(condition.match, *context.windowTitle);
        case WindowRuleCondition::Kind::screenIdentifier:
            // The physical key lets one condition cover every Space of a display.
            return evaluate(condition.match, context.screenID.rawValue) ||
                   evaluate(condition.match, LayoutStorage::physicalScreenIdentifier(context.screenID));
    }
    return false;
}

// The pointers lead into `rules`, so the result is good only while the caller's vector lives and
// is not changed. Name keys are worked out once per rule rather than in each comparison.
std::vector<const WindowRule*> WindowRuleEngine::orderedRules(const std::vector<WindowRule>& rules) {
    struct Entry {
        const WindowRule* rule;
        std::string nameKey;
    };
    std::vector<Entry> entries;
    entries.reserve(rules.size());
    for (const auto& rule : rules) entries.push_back({&rule, nameOrderKey(rule.name)});
    // Rules "b" with priority 5, "z" with 10 and "a" with 5 come out as z, a, b. The sort must be
    // stable because the comparison ends at the name: full ties keep their list order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.rule->priority != b.rule->priority) return a.rule->priority > b.rule->priority;
        return a.nameKey < b.nameKey;
    });
    std::vector<const WindowRule*> ordered;
    ordered.reserve(entries.size());
    for (const auto& entry : entries) ordered.push_back(entry.rule);
    return ordered;
}

// All conditions must hold; the first one that fails, in the rule's own order, supplies the
// reason. An empty set is refused before the loop, which would otherwise find no failure and let
// the rule match every window.
std::optional<std::string> WindowRuleEngine::rejectionReason(const WindowRule& rule,
                                                             const WindowRuleContext& context) {
    if (!rule.isEnabled) return "rule disabled";
    if (rule.match.empty()) return "empty match set";
    for (const auto& condition : rule.match) {
        if (evaluate(condition, context)) continue;
        // A new condition kind needs its own case here: without a return the loop would go on to
        // the next condition and the rule could count as matched.
        switch (condition.kind) {
            case WindowRuleCondition::Kind::bundleIdentifier:
                return context.bundleIdentifier ? "bundle identifier mismatch"
                                                : "bundle identifier unavailable";
            case WindowRuleCondition::Kind::windowTitle:
                return context.windowTitle ? "window title mismatch" : "window title unavailable";
            case WindowRuleCondition::Kind::screenIdentifier:
                return "screen identifier mismatch";
        }
    }
    return std::nullopt;
}

std::vector<WindowRuleMatchResult> WindowRuleEngine::orderedMatches(
    const WindowRuleContext& context, const std::vector<WindowRule>& rules) const {
    std::vector<WindowRuleMatchResult> matches;
    for (const WindowRule* rule : orderedRules(rules)) {
        if (rejectionReason(*rule, context)) continue;
        matches.push_back({rule->id, rule->name, rule->priority, rule->action});
    }
    return matches;
}

// With a pin-master match at priority 20, a float match at 10 and an ignore match at 5, the float
// match is returned.
std::optional<WindowRuleMatchResult> WindowRuleEngine::firstPlacementMatch(
    const WindowRuleContext& context, const std::vector<WindowRule>& rules) const {
    return firstWhere(orderedMatches(context, rules), [](const WindowRuleMatchResult& m) {
        const auto kind = m.action.kind();
        return kind == WindowRuleAction::Kind::assignToZone || kind == WindowRuleAction::Kind::float_ ||
               kind == WindowRuleAction::Kind::ignore;
    });
}

std::optional<WindowRuleMatchResult> WindowRuleEngine::firstFloatMatch(
    const WindowRuleContext& context, const std::vector<WindowRule>& rules) const {
    return firstWhere(orderedMatches(context, rules), [](const WindowRuleMatchResult& m) {
        return m.action.kind() == WindowRuleAction::Kind::float_;
    });
}

std::optional<WindowRuleMatchResult> WindowRuleEngine::firstPinMasterMatch(
    const WindowRuleContext& context, const std::vector<WindowRule>& rules) const {
    return firstWhere(orderedMatches(context, rules), [](const WindowRuleMatchResult& m) {
        return m.action.kind() == WindowRuleAction::Kind::pinMaster;
    });
}

// Looks only at the front, unlike the other queries: a float match at priority 20 above a preset
// match at 10 gives none.
std::optional<WindowRuleMatchResult> WindowRuleEngine::firstPresetMatch(
    const WindowRuleContext& context, const std::vector<WindowRule>& rules) const {
    auto matches = orderedMatches(context, rules);
    if (matches.empty() || matches.front().action.kind() != WindowRuleAction::Kind::applyPreset)
        return std::nullopt;
    return std::move(matches.front());
}

std::vector<WindowRuleEvaluationTrace> WindowRuleEngine::evaluationTrace(
    const WindowRuleContext& context, const std::vector<WindowRule>& rules) const {
    std::vector<WindowRuleEvaluationTrace> traces;
    for (const WindowRule* rule : orderedRules(rules)) {
        auto reason = rejectionReason(*rule, context);
        const bool matched = !reason.has_value();
        traces.push_back({rule->id, rule->name, matched, std::move(reason)});
    }
    return traces;
}

}  // namespace quenvale

// Takes in the same four fields that the defaulted equality compares, so equal results hash alike.
size_t std::hash<quenvale::WindowRuleMatchResult>::operator()(
    const quenvale::WindowRuleMatchResult& v) const {
    using quenvale::WindowRule;
    size_t h = std::hash<quenvale::platform::Uuid>()(v.matchedRuleID);
    h = WindowRule::hashCombine(h, std::hash<std::string>()(v.matchedRuleName));
    h = WindowRule::hashCombine(h, std::hash<int64_t>()(v.matchedRulePriority));
    return WindowRule::hashCombine(h, std::hash<quenvale::WindowRuleAction>()(v.action));
}

size_t std::hash<quenvale::WindowRuleEvaluationTrace>::operator()(
    const quenvale::WindowRuleEvaluationTrace& v) const {
    using quenvale::WindowRule;
    size_t h = std::hash<quenvale::platform::Uuid>()(v.ruleID);
    h = WindowRule::hashCombine(h, std::hash<std::string>()(v.ruleName));
    h = WindowRule::hashCombine(h, v.didMatch ? 1 : 0);
    return WindowRule::hashCombine(h, v.rejectionReason ? std::hash<std::string>()(*v.rejectionReason) : 7);
}
