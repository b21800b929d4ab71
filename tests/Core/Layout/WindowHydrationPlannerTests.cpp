// Hydration of unassigned windows: the running list each decision sees and what it records.
#include "Core/Layout/WindowHydrationPlanner.hpp"

#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"

namespace window_hydration_planner_tests {

using namespace quenvale;
using platform::Rect;
using Candidate = WindowHydrationPlanner::Candidate;
using Decision = LayoutTransactionOrchestrator::WindowPlacementDecision;

namespace {

// Runs the hydration planner with hand-written decision functions, so that its own bookkeeping is
// tested apart from the real placement rules. Each test passes existing assignments and candidate
// windows to hydratedAssignments, and the decision function either returns a scripted answer or
// records the arguments it was given. The assertions then compare the returned list, including its
// order, and the recorded arguments. The constants and the two small builders below supply the
// windows, frames and assignments for this.
const ScreenID kScreen("display:U1|Studio|1|space:A");
const WindowID W1 = WindowID::cgWindowID(1);
const WindowID W2 = WindowID::cgWindowID(2);
const WindowID W3 = WindowID::processAndIdentifier(30, "editor");
const WindowID W4 = WindowID::processAndElementHash(30, 4);

const Rect kInLeft(20, 20, 400, 400);
const Rect kInGap(470, 100, 20, 100);  // centre (480, 150) lies between two zones

WindowAssignment assigned(const WindowID& id, std::string zoneID, const ScreenID& screen = kScreen) {
    return WindowAssignment{id, screen, std::move(zoneID)};
}

Candidate candidate(const WindowID& id, Rect rect,
                    std::optional<WindowRuleMatchResult> match = std::nullopt) {
    return Candidate{id, rect, "com.example.app", std::move(match)};
}

}  // namespace

TEST(WindowHydrationPlannerTest, AnAssignmentDisplacesSameWindowOrZoneWhateverTheDecisionSays) {
    // A decision function that answers outside the usual rules still leaves one zone per window.
    const std::vector<WindowAssignment> existing{assigned(W3, "zone-left"), assigned(W4, "zone-center")};
    // The list starts as W3 left, W4 center. The answer for W1 moves W4 to the right zone, so its
    // center entry goes; the answer for W2 changes nothing; the answer for window 9 gives the left
    // zone to W2, which pushes W3 out. What remains is W4 right, W2 left, in the order the
    // assignments were made.
    const auto decide = [](const WindowID& id, Point, const std::vector<WindowAssignment>&,
                           const std::optional<WindowRuleMatchResult>&, const std::optional<std::string>&) {
        if (id == W1) return Decision::assign(assigned(W4, "zone-right"));  // moves a retained window
        if (id == W2) return Decision::keepExisting();
        return Decision::assign(assigned(W2, "zone-left"));
    };
    const auto result = WindowHydrationPlanner().hydratedAssignments(
        existing,
        {candidate(W1, kInLeft), candidate(W2, kInLeft), candidate(WindowID::cgWindowID(9), kInLeft)},
        decide);
    EXPECT_EQ(result, (std::vector<WindowAssignment>{assigned(W4, "zone-right"), assigned(W2, "zone-left")}));
}

TEST(WindowHydrationPlannerTest, TheCentreOfEachFrameIsWhatTheDecisionSees) {
    std::vector<Point> centres;
    std::vector<std::optional<std::string>> bundles;
    const auto record = [&](const WindowID& id, Point centre, const std::vector<WindowAssignment>&,
                            const std::optional<WindowRuleMatchResult>&,
                            const std::optional<std::string>& bundle) {
        centres.push_back(centre);
        bundles.push_back(bundle);
        return Decision::unassign(id);
    };
    // The second candidate is built directly because the helper always fills in a bundle
    // identifier. Its odd size puts the centre at 10 + 31 / 2 = 25.5 and 20 + 41 / 2 = 40.5, which
    // shows that halves are not rounded away.
    const auto result = WindowHydrationPlanner().hydratedAssignments(
        {}, {candidate(W1, kInGap), Candidate{W2, Rect(10, 20, 31, 41), std::nullopt, std::nullopt}}, record);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(centres, (std::vector<Point>{{480, 150}, {25.5, 40.5}}));
    EXPECT_EQ(bundles, (std::vector<std::optional<std::string>>{"com.example.app", std::nullopt}));
}

TEST(WindowHydrationPlannerTest, WindowsHoldingAnAssignmentAreNeverAskedAbout) {
    std::vector<WindowID> asked;
    const auto decide = [&](const WindowID& id, Point, const std::vector<WindowAssignment>& soFar,
                            const std::optional<WindowRuleMatchResult>&, const std::optional<std::string>&) {
        asked.push_back(id);
        EXPECT_EQ(soFar.size(), 1u) << "the running list holds the retained entry";
        return Decision::keepExisting();
    };
    const std::vector<WindowAssignment> existing{assigned(W1, "zone-left")};
    EXPECT_EQ(WindowHydrationPlanner().hydratedAssignments(existing, {}, decide), existing);
    EXPECT_EQ(WindowHydrationPlanner().hydratedAssignments(
                  existing, {candidate(W1, kInLeft), candidate(W2, kInLeft)}, decide),
              existing);
    // The list gathers the questions of both calls. The first call has no candidates and the
    // second has W1, which already holds a zone, so W2 is the one window asked about.
    EXPECT_EQ(asked, std::vector{W2});
}

}  // namespace window_hydration_planner_tests
