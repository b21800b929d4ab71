// Turns the engine's verdicts into the rule test report.
#include "Features/Rules/RuleTestReport.hpp"

namespace quenvale {

// Folds the engine's ordered verdicts into display rows in one pass, taking the first match as the
// winner and later matches as plain matched rows.
RuleTestReport RuleTestReport::build(
    std::optional<std::string> windowTitle, const std::vector<WindowRuleEvaluationTrace>& traces,
    const std::unordered_map<platform::Uuid, std::string>& actionSummaryByRuleID) {
    auto summary = [&](const platform::Uuid& id) -> std::optional<std::string> {
        auto it = actionSummaryByRuleID.find(id);
        if (it == actionSummaryByRuleID.end()) return std::nullopt;
        return it->second;
    };

    RuleTestReport report;
    report.windowTitle = std::move(windowTitle);
    report.rows.reserve(traces.size());
    for (const auto& trace : traces) {
        // Once the name is set this branch is closed: with matches on B and C, B stays the winner
        // even when its summary is missing.
        if (trace.didMatch && !report.winnerName) {
            report.winnerName = trace.ruleName;
            report.winnerActionSummary = summary(trace.ruleID);
        }
        const std::optional<std::string> detail =
            trace.didMatch ? summary(trace.ruleID) : trace.rejectionReason;
        // With neither a summary nor a reason the detail is empty.
        report.rows.push_back({trace.ruleName, trace.didMatch, detail.value_or("")});
    }
    return report;
}

}  // namespace quenvale
