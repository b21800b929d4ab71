// What the rule test of the settings window shows: the winning rule and one line per rule.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Features/Rules/WindowRuleEngine.hpp"
#include "Platform/Uuid.hpp"

namespace quenvale {

struct RuleTestReport {
    struct Row {
        std::string ruleName;
        bool matched = false;
        std::string detail;  // the action summary of a match, else the rejection reason; empty when missing
        friend bool operator==(const Row&, const Row&) = default;
    };

    std::optional<std::string> windowTitle;
    std::optional<std::string> winnerName;           // the first matching rule
    std::optional<std::string> winnerActionSummary;  // absent when the summaries lack the winner
    std::vector<Row> rows;                           // in trace order

    // `traces` as the engine gives them; the summaries are written by the settings window.
    static RuleTestReport build(std::optional<std::string> windowTitle,
                                const std::vector<WindowRuleEvaluationTrace>& traces,
                                const std::unordered_map<platform::Uuid, std::string>& actionSummaryByRuleID);

    friend bool operator==(const RuleTestReport&, const RuleTestReport&) = default;
};

}  // namespace quenvale
