// Decides which window rules apply to one window, and says rule by rule why a rule matched or not.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Models/WindowRule.hpp"
#include "Platform/Uuid.hpp"

namespace quenvale {

// The window as the engine sees it. A missing fact makes the conditions on it false.
struct WindowRuleContext {
    WindowID windowID;  // carried for the caller
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> windowTitle;
    ScreenID screenID;  // with its Space part
    // Carried for the caller; shared by the contexts of one screen's windows, never copied per window.
    std::shared_ptr<const std::vector<LayoutEngine::Zone>> availableZones;
};

struct WindowRuleMatchResult {
    platform::Uuid matchedRuleID;
    std::string matchedRuleName;
    int64_t matchedRulePriority = 0;
    WindowRuleAction action;

    friend bool operator==(const WindowRuleMatchResult&, const WindowRuleMatchResult&) = default;
};

// The verdict on one rule; the reason is absent when the rule matched.
struct WindowRuleEvaluationTrace {
    platform::Uuid ruleID;
    std::string ruleName;
    bool didMatch = false;
    std::optional<std::string> rejectionReason;

    friend bool operator==(const WindowRuleEvaluationTrace&, const WindowRuleEvaluationTrace&) = default;
};

// Stateless; every answer depends only on its arguments and, for `contains`, on the current locale.
// Rules are taken in order: priority, higher first; then name in code-point order; then list order.
class WindowRuleEngine {
  public:
    std::vector<WindowRuleMatchResult> orderedMatches(const WindowRuleContext& context,
                                                      const std::vector<WindowRule>& rules) const;
    // The first match that assigns, floats or ignores; preset and pin-master matches are passed over.
    std::optional<WindowRuleMatchResult> firstPlacementMatch(const WindowRuleContext& context,
                                                             const std::vector<WindowRule>& rules) const;
    std::optional<WindowRuleMatchResult> firstFloatMatch(const WindowRuleContext& context,
                                                         const std::vector<WindowRule>& rules) const;
    std::optional<WindowRuleMatchResult> firstPinMasterMatch(const WindowRuleContext& context,
                                                             const std::vector<WindowRule>& rules) const;
    // The first match of all, only when it applies a preset: a rule ordered above it that does something
    // else keeps lower preset rules from applying.
    std::optional<WindowRuleMatchResult> firstPresetMatch(const WindowRuleContext& context,
                                                          const std::vector<WindowRule>& rules) const;
    // One verdict per rule, in evaluation order; a rule is traced as matched exactly when orderedMatches has
    // it.
    std::vector<WindowRuleEvaluationTrace> evaluationTrace(const WindowRuleContext& context,
                                                           const std::vector<WindowRule>& rules) const;

    // Text comparison of a condition: `equals` is string equality (canonically equivalent texts are equal,
    // letter case counts); `contains` ignores letter case under the current locale, never splits a character
    // and never finds an empty value.
    static bool evaluate(const StringMatch& match, const std::string& text);

  private:
    static std::vector<const WindowRule*> orderedRules(const std::vector<WindowRule>& rules);
    // None when the rule matches, else why it does not.
    static std::optional<std::string> rejectionReason(const WindowRule& rule,
                                                      const WindowRuleContext& context);
    static bool evaluate(const WindowRuleCondition& condition, const WindowRuleContext& context);
};

}  // namespace quenvale

template <>
struct std::hash<quenvale::WindowRuleMatchResult> {
    size_t operator()(const quenvale::WindowRuleMatchResult& value) const;
};
template <>
struct std::hash<quenvale::WindowRuleEvaluationTrace> {
    size_t operator()(const quenvale::WindowRuleEvaluationTrace& value) const;
};
