// Snap-assist planning: free zones, unplaced windows, docked slots and the empty reason.
#include "Core/Layout/SnapAssistPlanner.hpp"

#include <gtest/gtest.h>

#include "LayoutTestSupport.hpp"

namespace snap_assist_planner_tests {

using namespace quenvale;
using namespace quenvale::layouttest;
using Slot = SnapAssistPlanner::Slot;

namespace {

// Feeds the planner fixed zones, window IDs and assignments, with no desktop behind them, and
// compares what it returns. In a plan, an assignment takes its zone out of the offer and its
// window out of the candidates; each zone still free is then paired with all the remaining
// windows. Zones keep the layout's order and windows the order the caller gave.
const ScreenID kScreen("display:U1|Studio|1|space:A");
const ScreenID kOther("display:U2|Side|2|space:B");
const WindowID W1 = WindowID::cgWindowID(1);
const WindowID W2 = WindowID::cgWindowID(2);
const WindowID W3 = WindowID::processAndElementHash(40, 3);

const std::vector<LayoutEngine::Zone> kZones{
    zone("preset-left", Rect(5, 5, 473, 865), "Gauche"),
    zone("preset-center", Rect(483, 5, 473, 865), "Centre"),
    zone("preset-right", Rect(961, 5, 474, 865), "Droite"),
};

// Defaults to one screen; passing kOther shows that the screen key plays no part in what counts as
// occupied.
WindowAssignment assigned(const WindowID& id, std::string zoneID, const ScreenID& screen = kScreen) {
    return WindowAssignment{id, screen, std::move(zoneID)};
}

}  // namespace

TEST(SnapAssistPlanner, PlansFreeZonesAgainstUnplacedCandidates) {
    // In the third case W3 takes preset-left from another screen and window 99, not a candidate,
    // takes preset-right, which leaves W1 for preset-center. Without a free zone or an unplaced
    // window the plan is empty, not a list of empty slots.
    struct Case {
        const char* name;
        std::vector<WindowAssignment> assignments;
        std::vector<WindowID> candidates;
        std::vector<Slot> slots;
    } cases[] = {
        {"three free zones, two windows: every slot offers both, in candidate order",
         {},
         {W2, W1},
         {{"preset-left", "Gauche", {W2, W1}},
          {"preset-center", "Centre", {W2, W1}},
          {"preset-right", "Droite", {W2, W1}}}},
        {"a placed candidate is never offered, even for another zone",
         {assigned(W1, "preset-center")},
         {W1, W2, W3},
         {{"preset-left", "Gauche", {W2, W3}}, {"preset-right", "Droite", {W2, W3}}}},
        {"ids alone count: another screen's key and a window not among the candidates still occupy",
         {assigned(W3, "preset-left", kOther), assigned(WindowID::cgWindowID(99), "preset-right")},
         {W1, W3},
         {{"preset-center", "Centre", {W1}}}},
        {"no candidate", {}, {}, {}},
        {"every candidate placed", {assigned(W1, "preset-left")}, {W1}, {}},
        {"every zone taken",
         {assigned(W3, "preset-left"), assigned(W2, "preset-center"), assigned(W3, "preset-right")},
         {W1},
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SnapAssistPlanner::plan(kZones, c.assignments, c.candidates), c.slots) << c.name;
    }
}

TEST(SnapAssistPlanner, EmptyZonesAreTheUnnamedZonesInOrder) {
    using Empty = SnapAssistPlanner::EmptyZone;
    EXPECT_EQ(SnapAssistPlanner::emptyZones(kZones, {assigned(W1, "preset-center")}),
              (std::vector<Empty>{{"preset-left", "Gauche"}, {"preset-right", "Droite"}}));
    // Nothing is left, although W1 is recorded under another screen: the zone ID alone marks
    // preset-left as taken.
    EXPECT_EQ(
        SnapAssistPlanner::emptyZones(kZones, {assigned(W1, "preset-left", kOther),
                                               assigned(W2, "preset-center"), assigned(W3, "preset-right")}),
        std::vector<Empty>{});
    // An assignment naming a zone the layout does not have frees nothing and breaks nothing.
    EXPECT_EQ(SnapAssistPlanner::emptyZones(kZones, {assigned(W1, "zone-gone")}).size(), 3u);
}

TEST(SnapAssistPlanner, DockedSlotsOfferTheWholeDockedListPerZone) {
    using Docked = SnapAssistPlanner::DockedSlot;
    EXPECT_EQ(SnapAssistPlanner::dockedSlots({"preset-left", "preset-right"}, {W2, W1}),
              (std::vector<Docked>{{"preset-left", {W2, W1}}, {"preset-right", {W2, W1}}}));
    // Unlike a plan, an empty window list still gives one slot per zone, each with nothing in it.
    EXPECT_EQ(SnapAssistPlanner::dockedSlots({"preset-left", "preset-right"}, {}),
              (std::vector<Docked>{{"preset-left", {}}, {"preset-right", {}}}));
    EXPECT_TRUE(SnapAssistPlanner::dockedSlots({}, {W1}).empty());
}

TEST(SnapAssistPlanner, EmptyReasonTellsPlacedWindowsFromNoWindows) {
    // A plan is equally empty with no candidates and with candidates that are all placed, so the
    // caller's flag has to tell the two apart.
    EXPECT_EQ(SnapAssistPlanner::emptyReason(true), SnapAssistPlanner::EmptyReason::allVisibleWindowsPlaced);
    EXPECT_EQ(SnapAssistPlanner::emptyReason(false), SnapAssistPlanner::EmptyReason::noWindowAvailable);
}

}  // namespace snap_assist_planner_tests
