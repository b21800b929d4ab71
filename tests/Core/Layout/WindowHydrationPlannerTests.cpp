// Hydration of unassigned windows, with the placement decision the layout transactions hand in.
#include "Core/Layout/WindowHydrationPlanner.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "Core/Layout/WindowPlacementDecision.hpp"
#include "LayoutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::layouttest;
using Candidate = WindowHydrationPlanner::Candidate;
using Decision = WindowPlacementDecision;

namespace {

const ScreenID kScreen("display:U1|Studio|1|space:A");
const ScreenID kOther("display:U2|Side|2|space:A");
const WindowID W1 = WindowID::cgWindowID(1);
const WindowID W2 = WindowID::cgWindowID(2);
const WindowID W3 = WindowID::processAndIdentifier(30, "editor");
const WindowID W4 = WindowID::processAndElementHash(30, 4);

// Three columns on a 1440 x 875 visible frame.
const std::vector<LayoutEngine::Zone> kZones{
    zone("zone-left", Rect(5, 5, 473, 865), "Gauche"),
    zone("zone-center", Rect(483, 5, 473, 865), "Centre"),
    zone("zone-right", Rect(961, 5, 474, 865), "Droite"),
};
const Rect kInLeft(20, 20, 400, 400);
const Rect kInRight(1000, 20, 400, 400);
const Rect kInGap(470, 100, 20, 100);  // centre (480, 150) lies between two zones

WindowAssignment assigned(const WindowID& id, std::string zoneID, const ScreenID& screen = kScreen) {
    return WindowAssignment{id, screen, std::move(zoneID)};
}

WindowRuleMatchResult rule(WindowRuleAction action) {
    return WindowRuleMatchResult{platform::Uuid::random(), "Rule", 10, std::move(action)};
}

Candidate candidate(const WindowID& id, Rect rect,
                    std::optional<WindowRuleMatchResult> match = std::nullopt) {
    return Candidate{id, rect, "com.example.app", std::move(match)};
}

class WindowHydrationPlannerTest : public ::testing::Test {
  protected:
    // The decision as the layout transactions bind it: this screen, its zones, no current assignment.
    WindowHydrationPlanner::DecidePlacement boundDecision() {
        return [this](const WindowID& id, Point centre, const std::vector<WindowAssignment>& current,
                      const std::optional<WindowRuleMatchResult>& match, const std::optional<std::string>&) {
            return placementDecision(id, centre, kScreen, kZones, std::nullopt, current, match, floats_);
        };
    }
    std::vector<WindowAssignment> hydrate(const std::vector<WindowAssignment>& existing,
                                          const std::vector<Candidate>& candidates) {
        return WindowHydrationPlanner().hydratedAssignments(existing, candidates, boundDecision());
    }

    platform::UserDefaults defaults_;
    FloatStore floats_{defaults_};
};

}  // namespace

TEST_F(WindowHydrationPlannerTest, PlacesNewWindowsAfterTheRetainedOnes) {
    const Candidate left = candidate(W1, kInLeft), right = candidate(W2, kInRight),
                    gap = candidate(W3, kInGap);
    struct Case {
        const char* name;
        std::vector<WindowAssignment> existing;
        std::vector<Candidate> candidates;
        std::vector<WindowAssignment> result;
    } cases[] = {
        {"no candidate: the list comes back as it is, stale entries included",
         {assigned(W4, "zone-gone", kOther)},
         {},
         {assigned(W4, "zone-gone", kOther)}},
        {"a centre in a free zone takes it over an earlier free zone",
         {},
         {right},
         {assigned(W2, "zone-right")}},
        {"a centre in no free zone takes the first free zone",
         {assigned(W4, "zone-left")},
         {gap},
         {assigned(W4, "zone-left"), assigned(W3, "zone-center")}},
        {"a centre in a taken zone takes the first free zone",
         {assigned(W4, "zone-left")},
         {left},
         {assigned(W4, "zone-left"), assigned(W1, "zone-center")}},
        {"two new windows, one free zone: the first in candidate order takes it",
         {assigned(W3, "zone-left"), assigned(W4, "zone-center")},
         {right, left},
         {assigned(W3, "zone-left"), assigned(W4, "zone-center"), assigned(W2, "zone-right")}},
        {"a window that holds an assignment is not decided again",
         {assigned(W1, "zone-center")},
         {left, right},
         {assigned(W1, "zone-center"), assigned(W2, "zone-right")}},
        {"each decision sees the zones taken before it",
         {},
         {left, candidate(W4, kInLeft), gap},
         {assigned(W1, "zone-left"), assigned(W4, "zone-center"), assigned(W3, "zone-right")}},
    };
    for (const auto& c : cases) EXPECT_EQ(hydrate(c.existing, c.candidates), c.result) << c.name;
}

TEST_F(WindowHydrationPlannerTest, PlacementRulesDecideFirst) {
    const std::vector<WindowAssignment> retained{assigned(W4, "zone-right")};
    struct Case {
        const char* name;
        WindowRuleAction action;
        std::vector<WindowAssignment> result;
    } cases[] = {
        {"a rule's zone held by a retained window is taken from it",
         WindowRuleAction::assignToZone("zone-right"),
         {assigned(W1, "zone-right")}},
        {"a zone the screen does not have: placed as without a rule",
         WindowRuleAction::assignToZone("preset-left"),
         {assigned(W4, "zone-right"), assigned(W1, "zone-left")}},
        {"ignore leaves the window without a zone", WindowRuleAction::ignore(), retained},
        {"float leaves the window without a zone", WindowRuleAction::float_(), retained},
        {"a preset rule does not place",
         WindowRuleAction::applyPreset(LayoutEngine::LayoutPreset::grid2x2),
         {assigned(W4, "zone-right"), assigned(W1, "zone-left")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hydrate(retained, {candidate(W1, kInLeft, rule(c.action))}), c.result) << c.name;
    }
    // Only the floating rule marks the window, on the screen it was decided for.
    EXPECT_EQ(floats_.floatingWindowIDs(kScreen), std::set<WindowID>{W1});
    EXPECT_TRUE(floats_.floatingWindowIDs(kOther).empty());
}

TEST_F(WindowHydrationPlannerTest, AWindowListedTwiceIsDecidedTwice) {
    // A second assign replaces the first assignment of the same window.
    const auto twiceByRule = hydrate(
        {},
        {candidate(W1, kInLeft), candidate(W1, kInLeft, rule(WindowRuleAction::assignToZone("zone-right")))});
    EXPECT_EQ(twiceByRule, (std::vector<WindowAssignment>{assigned(W1, "zone-right")}));
    // Any other answer leaves it.
    const auto ignoredSecond =
        hydrate({}, {candidate(W1, kInLeft), candidate(W1, kInRight, rule(WindowRuleAction::ignore()))});
    EXPECT_EQ(ignoredSecond, (std::vector<WindowAssignment>{assigned(W1, "zone-left")}));
}

TEST_F(WindowHydrationPlannerTest, AnAssignmentDisplacesSameWindowOrZoneWhateverTheDecisionSays) {
    // A decision function that answers outside the usual rules still leaves one zone per window.
    const std::vector<WindowAssignment> existing{assigned(W3, "zone-left"), assigned(W4, "zone-center")};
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

TEST_F(WindowHydrationPlannerTest, TheCentreOfEachFrameIsWhatTheDecisionSees) {
    std::vector<Point> centres;
    std::vector<std::optional<std::string>> bundles;
    const auto record = [&](const WindowID& id, Point centre, const std::vector<WindowAssignment>&,
                            const std::optional<WindowRuleMatchResult>&,
                            const std::optional<std::string>& bundle) {
        centres.push_back(centre);
        bundles.push_back(bundle);
        return Decision::unassign(id);
    };
    const auto result = WindowHydrationPlanner().hydratedAssignments(
        {}, {candidate(W1, kInGap), Candidate{W2, Rect(10, 20, 31, 41), std::nullopt, std::nullopt}}, record);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(centres, (std::vector<Point>{{480, 150}, {25.5, 40.5}}));
    EXPECT_EQ(bundles, (std::vector<std::optional<std::string>>{"com.example.app", std::nullopt}));
    // Without a decision (its owner gone) nothing changes.
    EXPECT_EQ(WindowHydrationPlanner().hydratedAssignments({assigned(W3, "zone-left")},
                                                           {candidate(W1, kInLeft)}, nullptr),
              (std::vector<WindowAssignment>{assigned(W3, "zone-left")}));
}

TEST_F(WindowHydrationPlannerTest, PlacementDecisionKeepsACurrentZoneOnTheSameScreen) {
    const auto decide = [&](const std::optional<WindowAssignment>& current) {
        return placementDecision(W1, kInRight.center(), kScreen, kZones, current, {}, std::nullopt, floats_);
    };
    EXPECT_EQ(decide(assigned(W1, "zone-left")), Decision::keepExisting());
    // Gone zone, or another screen: placed afresh by its centre.
    EXPECT_EQ(decide(assigned(W1, "zone-gone")), Decision::assign(assigned(W1, "zone-right")));
    EXPECT_EQ(decide(assigned(W1, "zone-left", kOther)), Decision::assign(assigned(W1, "zone-right")));
    // No zone at all, or none free: unassign.
    EXPECT_EQ(placementDecision(W1, {0, 0}, kScreen, {}, std::nullopt, {}, std::nullopt, floats_),
              Decision::unassign(W1));
    EXPECT_EQ(placementDecision(W1, {0, 0}, kScreen, {kZones[0]}, std::nullopt, {assigned(W2, "zone-left")},
                                std::nullopt, floats_),
              Decision::unassign(W1));
}
