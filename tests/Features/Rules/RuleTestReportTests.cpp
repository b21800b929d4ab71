// The rule test report: the winner and one row per rule with its action summary or rejection reason.
#include <gtest/gtest.h>

#include "Features/Rules/RuleTestReport.hpp"

using namespace quenvale;
using Row = RuleTestReport::Row;

namespace {

WindowRuleEvaluationTrace trace(const platform::Uuid& id, std::string name,
                                std::optional<std::string> reason) {
    const bool matched = !reason.has_value();
    return {id, std::move(name), matched, std::move(reason)};
}

}  // namespace

TEST(RuleTestReport, NoTracesGiveAnEmptyReportWithTheTitle) {
    const auto report = RuleTestReport::build("Draft", {}, {});
    EXPECT_EQ(report, (RuleTestReport{"Draft", std::nullopt, std::nullopt, {}}));
}

TEST(RuleTestReport, WithoutAMatchEveryRowTellsWhy) {
    const auto a = platform::Uuid::random(), b = platform::Uuid::random();
    const auto report = RuleTestReport::build(
        std::nullopt, {trace(a, "A", "rule disabled"), trace(b, "B", "window title unavailable")},
        {{a, "Float"}});
    EXPECT_FALSE(report.windowTitle);
    EXPECT_FALSE(report.winnerName);
    EXPECT_FALSE(report.winnerActionSummary);
    EXPECT_EQ(report.rows,
              (std::vector<Row>{{"A", false, "rule disabled"}, {"B", false, "window title unavailable"}}));
}

TEST(RuleTestReport, TheFirstMatchWinsAndEveryMatchShowsItsOwnSummary) {
    const auto a = platform::Uuid::random(), b = platform::Uuid::random(), c = platform::Uuid::random();
    const std::vector<WindowRuleEvaluationTrace> traces = {trace(a, "Mismatch", "bundle identifier mismatch"),
                                                           trace(b, "First", std::nullopt),
                                                           trace(c, "Second", std::nullopt)};
    const auto report =
        RuleTestReport::build("Inbox", traces, {{a, "Ignore"}, {b, "Zone 2"}, {c, "Preset Grid 2x2"}});
    EXPECT_EQ(report.winnerName, "First");
    EXPECT_EQ(report.winnerActionSummary, "Zone 2");
    EXPECT_EQ(report.rows, (std::vector<Row>{{"Mismatch", false, "bundle identifier mismatch"},
                                             {"First", true, "Zone 2"},
                                             {"Second", true, "Preset Grid 2x2"}}));
}

TEST(RuleTestReport, AWinnerWithoutSummaryKeepsItsNameAndAnEmptyDetail) {
    const auto a = platform::Uuid::random(), b = platform::Uuid::random();
    // A rejected rule without a reason shows an empty detail too, not its action summary.
    const WindowRuleEvaluationTrace unexplained{b, "Unexplained", false, std::nullopt};
    const auto report =
        RuleTestReport::build("x", {trace(a, "Unsummarised", std::nullopt), unexplained}, {{b, "Float"}});
    EXPECT_EQ(report.winnerName, "Unsummarised");
    EXPECT_FALSE(report.winnerActionSummary);
    EXPECT_EQ(report.rows, (std::vector<Row>{{"Unsummarised", true, ""}, {"Unexplained", false, ""}}));
}

TEST(RuleTestReport, ShowsTheEnginesVerdictsInEvaluationOrder) {
    const WindowRule low{platform::Uuid::random(),
                         "Low",
                         true,
                         1,
                         {WindowRuleCondition::windowTitle(StringMatch::contains("draft"))},
                         WindowRuleAction::float_()};
    const WindowRule high{platform::Uuid::random(),
                          "High",
                          true,
                          2,
                          {WindowRuleCondition::bundleIdentifier(StringMatch::equals("com.example.mail"))},
                          WindowRuleAction::ignore()};
    const WindowRuleContext context{
        WindowID::cgWindowID(1), "com.example.notes", "Draft 3", ScreenID("s"), {}};
    const auto traces = WindowRuleEngine().evaluationTrace(context, {low, high});
    const auto report =
        RuleTestReport::build(context.windowTitle, traces, {{low.id, "Float"}, {high.id, "Ignore"}});
    EXPECT_EQ(report.winnerName, "Low");
    EXPECT_EQ(report.winnerActionSummary, "Float");
    EXPECT_EQ(report.rows,
              (std::vector<Row>{{"High", false, "bundle identifier mismatch"}, {"Low", true, "Float"}}));
}
