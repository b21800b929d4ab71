// The grid editor's session: selection, anchor, hover and frame edits, split and merge transactions with
// the stale guard, and the recovery after a failed transaction.
#include <gtest/gtest.h>

#include "Core/State/StateManagerFixture.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Point;
using platform::Rect;

namespace {

// Works the editor's session from the user's side: clicks, hovers and frame drags change it at
// once, while a split or merge starts a transaction whose result arrives later through
// `sim.queue`. When the result comes, the manager checks that the session is still the one the
// transaction started from: if so it reloads the zones and selection, if not it logs a stale line
// and leaves the session alone. After a failure it reconciles, applies the stored assignments and
// reloads the session, with the editor still open. The tests follow this through the recorded
// calls and intents, the session and the log. Two tests at the end need no fixture, as they check
// the static rules that choose which zone survives a merge.
class StateEditing : public StateManagerTest {
  protected:
    // Four zones of the 2x2 grid preset: "preset-top-left", "preset-top-right", "preset-bottom-left",
    // "preset-bottom-right".
    void openGrid() {
        LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::grid2x2, screen()),
                                    screen());
        openEditor();
        ids.clear();
        for (const auto& z : edit().zones) ids.push_back(z.id);
    }
    // Throws on an unknown id, so a test with a wrong name stops there and does not go on with an
    // empty zone.
    const Zone& zone(const std::string& id) {
        for (const auto& z : edit().zones) {
            if (z.id == id) return z;
        }
        throw std::runtime_error("no zone " + id);
    }
    // The middle of a zone is clear of its borders, so a hover there can belong to that zone only.
    Point centre(const std::string& id) {
        const Rect r = zone(id).rect;
        return {r.midX(), r.midY()};
    }
    // Ends at `state=`, so a caller can append the expected state, or leave it off and match any.
    std::string staleLine(const std::string& operation, const platform::Uuid& token) {
        std::string lower = token.uuidString();
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return "stale editing transaction callback ignored operation=" + operation +
               " screen=Built-in Display expectedRefreshToken=" + lower + " state=";
    }

    std::vector<std::string> ids;
};

TEST_F(StateEditing, OpeningTheEditorShowsTheScreensZonesWithAnEmptySession) {
    openGrid();
    EXPECT_EQ(edit().zones, zones());
    EXPECT_TRUE(edit().selectedZoneIDs.empty());
    EXPECT_FALSE(edit().hoveredZoneID || edit().anchorZoneID);
    EXPECT_EQ(activations, 1);
}

TEST_F(StateEditing, AdditiveClicksKeepTheFirstZoneAsAnchorUntilItIsRemoved) {
    openGrid();
    // One click with the selection and anchor expected right after it.
    struct Step {
        std::string zone;
        std::set<std::string> selection;
        std::optional<std::string> anchor;
    };
    // In code-point order the bottom ids come first.
    const std::vector<Step> steps{
        {"preset-top-right", {"preset-top-right"}, "preset-top-right"},
        {"preset-bottom-right", {"preset-top-right", "preset-bottom-right"}, "preset-top-right"},
        {"preset-top-left",
         {"preset-top-right", "preset-bottom-right", "preset-top-left"},
         "preset-top-right"},
        {"preset-top-right",
         {"preset-bottom-right", "preset-top-left"},
         "preset-bottom-right"},  // the smallest remaining id
        {"preset-top-left", {"preset-bottom-right"}, "preset-bottom-right"},
        {"preset-bottom-right", {}, std::nullopt},
        {"preset-top-left", {"preset-top-left"}, "preset-top-left"},
    };
    // The steps build on each other in one session. Clicking the anchor again at the fourth step
    // takes it out and leaves bottom-right and top-left, and "b" sorts before "t", so bottom-right
    // takes over. Removing top-left next leaves the anchor alone, and removing the last zone
    // clears it.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.zone);
        manager().selectZone(step.zone, true);
        EXPECT_EQ(edit().selectedZoneIDs, step.selection);
        EXPECT_EQ(edit().anchorZoneID, step.anchor);
    }
}

TEST_F(StateEditing, PlainClicksSelectOneZoneAndMergeWithASingleNeighbour) {
    openGrid();
    manager().selectZone("preset-top-left", false);
    // The clicked zone is already the only one selected. Without this rule a double click could
    // try to merge a zone with itself.
    manager().selectZone("preset-top-left", false);
    EXPECT_EQ(edit().selectedZoneIDs, std::set<std::string>{"preset-top-left"})
        << "the same zone again does not merge";
    EXPECT_TRUE(orchestration.intents.empty());

    // Top-left is selected, and bottom-right touches it at a corner at most. With no shared border
    // the click replaces the selection and starts no transaction.
    manager().selectZone("preset-bottom-right", false);  // diagonal: no common border
    EXPECT_EQ(edit().selectedZoneIDs, std::set<std::string>{"preset-bottom-right"});
    EXPECT_EQ(edit().anchorZoneID, "preset-bottom-right");
    EXPECT_TRUE(orchestration.intents.empty());

    manager().selectZone("preset-bottom-left",
                         false);  // shares a border: a merge, absorbing the clicked zone
    EXPECT_EQ(edit().selectedZoneIDs, std::set<std::string>{"preset-bottom-right"})
        << "unchanged until the merge ends";
    sim.settle();
    ASSERT_EQ(orchestration.intents.size(), 1u);
    // The absorbed zone comes first, the survivor second: the clicked bottom-left goes into the
    // selected bottom-right.
    EXPECT_EQ(orchestration.intents[0],
              LayoutMutationIntent::merge("preset-bottom-left", "preset-bottom-right"));
    // Worked out from a fresh grid, because by now the stored layout already holds the merged
    // zone.
    const auto merged =
        LayoutEngine::mergeSelectedZones(LayoutEngine::zones(LayoutEngine::LayoutPreset::grid2x2, screen()),
                                         {"preset-bottom-left", "preset-bottom-right"});
    ASSERT_TRUE(merged);
    // A merge calls `bootstrapState` before its transaction, where a split calls `reconcileState`.
    // After the transaction the windows are snapped again to the merged zone, so its id must be
    // known by then.
    EXPECT_EQ(orchestration.calls,
              (std::vector<std::string>{"bootstrapState", "executeTransaction",
                                        "resnapAssignedWindows:" + merged->mergedZoneID}));
    EXPECT_EQ(edit().zones, zones());
    EXPECT_EQ(edit().selectedZoneIDs, std::set<std::string>{merged->mergedZoneID});
    EXPECT_FALSE(edit().hoveredZoneID);
}

TEST_F(StateEditing, HoverPublishesOnlyWhenTheZoneChangesAndTheToolbarClearsIt) {
    openGrid();
    // Delivers what opening the editor published before the subscriber is added, so the count
    // starts from zero.
    sim.settle();
    int published = 0;
    manager().subscribe([&](const SnapState&) { ++published; });
    const Point a = centre("preset-top-left");
    manager().updateEditingHover(a, false);
    // Ten points off the centre is still the same zone, so this second move must not publish
    // again. Otherwise every pointer move would redraw the editor.
    manager().updateEditingHover({a.x + 10, a.y - 10}, false);
    sim.settle();
    EXPECT_EQ(edit().hoveredZoneID, "preset-top-left");
    EXPECT_EQ(published, 1);
    // The same point, now reported as over the toolbar: the hover is cleared although a zone lies
    // underneath.
    manager().updateEditingHover(a, true);
    sim.settle();
    EXPECT_FALSE(edit().hoveredZoneID);
    EXPECT_EQ(published, 2);
    EXPECT_EQ(manager().editingZone(centre("preset-bottom-right"))->id, "preset-bottom-right");
    // Outside all zones the lookup returns nothing and does not pick the nearest zone.
    EXPECT_FALSE(manager().editingZone({-50, -50}));
}

TEST_F(StateEditing, FrameEditsAreAdjustedAndRenewTheTokenOnlyForAKnownZone) {
    openGrid();
    const platform::Uuid token = edit().refreshToken;
    const Rect proposed = zone("preset-top-left").rect.offsetBy(3, -2);
    // Worked out before the update, because the adjustment depends on the neighbouring zones as
    // they are now.
    const Rect expected = LayoutEngine::adjustedFrame(proposed, "preset-top-left", edit().zones, screen());

    // The adjusted frame is both returned and stored, so the caller can draw the same frame the
    // session holds.
    EXPECT_EQ(manager().updateEditedZoneFrame(proposed, "preset-top-left"), expected);
    EXPECT_EQ(zone("preset-top-left").rect, expected);
    EXPECT_NE(edit().refreshToken, token);

    const platform::Uuid after = edit().refreshToken;
    const auto before = edit().zones;
    // With an unknown id nothing changes. The token stays too, so such a call does not make a
    // running transaction stale.
    manager().updateEditedZoneFrame(proposed, "nowhere");
    EXPECT_EQ(edit().refreshToken, after);
    EXPECT_EQ(edit().zones, before);
}

TEST_F(StateEditing, ReplacingZonesKeepsASelectionTheArrayNoLongerHolds) {
    openGrid();
    manager().selectZone("preset-top-left", false);
    const platform::Uuid token = edit().refreshToken;
    const auto two = LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen());
    // The zones are replaced as given and the selection is not checked against them. This differs
    // from a display change, which drops ids that no longer exist. The token is renewed, as for a
    // frame edit.
    manager().replaceEditingZones(two);
    EXPECT_EQ(edit().zones, two);
    EXPECT_EQ(edit().selectedZoneIDs, std::set<std::string>{"preset-top-left"});
    EXPECT_NE(edit().refreshToken, token);
}

TEST_F(StateEditing, EditingMembersDoNothingOutsideTheEditor) {
    const Rect proposed(10, 10, 300, 300);
    // The state is idle from here on, and each call must return without opening a session,
    // starting a transaction or logging.
    manager().selectZone("left", true);
    manager().setEditingHoveredZoneID("left");
    manager().replaceEditingZones({});
    manager().splitZone("left", LayoutEngine::SplitDirection::vertical);
    manager().mergeSelectedZones();
    manager().commitEditingZones({}, {});
    manager().persistEditingLayout();
    manager().exitEditing(true);
    sim.settle();
    // With no session there is nothing to adjust against, so the proposed frame comes back
    // unchanged.
    EXPECT_EQ(manager().updateEditedZoneFrame(proposed, "left"), proposed);
    EXPECT_FALSE(manager().editingZone({100, 100}));
    EXPECT_EQ(manager().state().kind(), Case::idle);
    EXPECT_TRUE(orchestration.calls.empty());
    // Not even `mergeSelectedZones` warns: outside the editor it returns before it looks at how
    // many zones are selected.
    EXPECT_TRUE(logLines("WARN").empty());
}

// ---- Split ----

TEST_F(StateEditing, SplitReconcilesThenSelectsTheTwoHalves) {
    openGrid();
    // A zone other than the one to be split is selected, so the check below shows that the halves
    // replace the selection and are not added to it.
    manager().selectZone("preset-top-left", true);
    manager().splitZone("preset-top-right", LayoutEngine::SplitDirection::vertical);
    EXPECT_TRUE(orchestration.calls.empty()) << "returns before the transaction runs";
    sim.settle();

    // The stored state is brought in line before the split runs, so the split starts from a
    // reconciled layout.
    EXPECT_EQ(orchestration.calls, (std::vector<std::string>{"reconcileState", "executeTransaction"}));
    EXPECT_EQ(orchestration.intents[0],
              LayoutMutationIntent::split("preset-top-right", LayoutTransactionSplitDirection::vertical));
    EXPECT_EQ(edit().zones, zones());
    // A vertical split names the halves after the zone, with "-left" and "-right" added.
    EXPECT_EQ(edit().selectedZoneIDs,
              (std::set<std::string>{"preset-top-right-left", "preset-top-right-right"}));
    // The anchor moves to the left half, since the zone that was the anchor is no longer selected.
    EXPECT_EQ(edit().anchorZoneID, "preset-top-right-left");
    EXPECT_FALSE(edit().hoveredZoneID);
}

TEST_F(StateEditing, SplitOfAnUnknownZoneDoesNothing) {
    openGrid();
    // The id is looked up before anything starts, so not even the reconcile call is made.
    manager().splitZone("nowhere", LayoutEngine::SplitDirection::horizontal);
    sim.settle();
    EXPECT_TRUE(orchestration.calls.empty());
    EXPECT_TRUE(logLines("WARN").empty());
}

// A split whose halves could not each hold, within the zone, a window of 180 x 120 is refused, like a
// merge that cannot be made: a warning, and no transaction.
TEST_F(StateEditing, ASplitThatWouldLeaveAWindowTooSmallIsRefusedWithoutATransaction) {
    openGrid();
    const Rect v = screen().visibleFrame;
    // Three zones with 5-point gaps fill the visible frame: "narrow" spans 5 to 305 across, the
    // others start at 310, "low" spans 5 to 245 in height and "rest" starts at 250. Halving
    // "narrow" across leaves at most 150 points, under the 180 needed. Halving "low" in height
    // leaves 120 before anything is taken off within the zone.
    const std::vector<Zone> narrowAndLow{
        {"narrow", "N", Rect(v.minX() + 5, v.minY() + 5, 300, v.height() - 10)},
        {"low", "L", Rect(v.minX() + 310, v.minY() + 5, v.width() - 315, 240)},
        {"rest", "R", Rect(v.minX() + 310, v.minY() + 250, v.width() - 315, v.height() - 255)},
    };
    using Direction = LayoutEngine::SplitDirection;
    // Each zone is tried both ways. It is refused only along its short side, which shows that the
    // direction counts and not just the zone.
    const struct {
        const char* zone;
        Direction direction;
        bool refused;
    } cases[] = {
        {"narrow", Direction::vertical, true},
        {"low", Direction::horizontal, true},
        {"narrow", Direction::horizontal, false},
        {"low", Direction::vertical, false},
    };
    for (const auto& c : cases) {
        const std::string line =
            std::string("splitZone refusée - zone trop petite pour deux fenêtres zone=") + c.zone +
            (c.direction == Direction::vertical ? " direction=vertical" : " direction=horizontal");
        SCOPED_TRACE(line);
        // Put back in each pass, because an accepted split has changed the session's zones.
        manager().replaceEditingZones(narrowAndLow);
        orchestration.calls.clear();
        manager().splitZone(c.zone, c.direction);
        sim.settle();
        EXPECT_EQ(countLines("WARN", line), c.refused ? 1u : 0u);
        // A refusal makes no call at all, not even the reconcile, while an accepted split makes
        // some.
        EXPECT_EQ(orchestration.calls.empty(), c.refused);
        ASSERT_TRUE(manager().isEditing());
    }
}

TEST_F(StateEditing, SplitEndingAfterAFrameDragIsStaleAndLeavesTheDraggedFrame) {
    openGrid();
    orchestration.transactionSeconds = 0.5;
    // The token the split starts with. The drag below replaces it, and the stale line must name
    // this older one.
    const platform::Uuid token = edit().refreshToken;
    manager().splitZone("preset-top-left", LayoutEngine::SplitDirection::horizontal);
    sim.queue.advance(0.1);
    // At 0.1 s the split is still running. This edit renews the token, so the result at 0.5 s no
    // longer fits the session.
    const Rect dragged =
        manager().updateEditedZoneFrame(zone("preset-top-left").rect.offsetBy(0, -20), "preset-top-left");
    const auto session = edit();
    sim.queue.advance(0.5);

    // The full line, including the summary of the state the callback found, which is the open
    // editor.
    EXPECT_EQ(countLines("WARN", staleLine("split", token) + StateManager::stateSummary(manager().state())),
              1u);
    EXPECT_EQ(edit().zones, session.zones);
    EXPECT_EQ(edit().refreshToken, session.refreshToken);
    EXPECT_EQ(zone("preset-top-left").rect, dragged);
    // Four zones with one split make five in the stored layout, while the session keeps the zones
    // the user was dragging.
    EXPECT_EQ(zones().size(), 5u) << "the transaction itself is not undone";
}

TEST_F(StateEditing, TransactionEndingAfterASpaceSwitchOfItsScreenIsStale) {
    // The test depends on the screen's Space changing while the transaction runs, so the Space
    // service must be there before the editor opens.
    sim.desktop.setSpaceServiceAvailable(true);
    openGrid();
    orchestration.transactionSeconds = 0.5;
    const platform::Uuid token = edit().refreshToken;
    manager().splitZone("preset-top-left", LayoutEngine::SplitDirection::vertical);
    sim.queue.advance(0.1);
    // The Space changes at 0.1 s, with the split due to end at 0.5 s. `handleActiveSpaceChanged`
    // is not called, so the editor stays open.
    sim.desktop.switchSpace(sim.desktop.addSpace(screenId));
    sim.queue.advance(0.5);

    EXPECT_TRUE(manager().isEditing()) << "nobody told the editor; the guard alone drops the result";
    // The token is the one the split started with, so it cannot be what made the result stale. The
    // guard must compare the Space as well.
    EXPECT_EQ(edit().refreshToken, token);
    EXPECT_EQ(countLines("WARN", staleLine("split", token)), 1u);
}

TEST_F(StateEditing, FailedSplitLogsRecoversAndKeepsTheEditorOpen) {
    openGrid();
    manager().selectZone("preset-top-left", false);
    // Makes the transaction end with this text, which the log line must repeat as its error.
    orchestration.failure = "window refused the move";
    const platform::Uuid token = edit().refreshToken;
    manager().splitZone("preset-top-left", LayoutEngine::SplitDirection::vertical);
    sim.settle();

    EXPECT_EQ(countLines("ERROR",
                         "Transaction split failed screen=Built-in Display zone=preset-top-left error=window "
                         "refused the move"),
              1u);
    // `reconcileState` appears twice: once as the split's usual first step, and once after the
    // failure, before the stored assignments are applied again.
    EXPECT_EQ(orchestration.calls, (std::vector<std::string>{"reconcileState", "executeTransaction",
                                                             "reconcileState", "applyStoredAssignments"}));
    ASSERT_TRUE(manager().isEditing());
    // The recovery reloads the session and gives it a new token, but keeps the selection because
    // the zone still exists.
    EXPECT_NE(edit().refreshToken, token);
    EXPECT_EQ(edit().zones, zones());
    EXPECT_EQ(edit().selectedZoneIDs, std::set<std::string>{"preset-top-left"});
}

// ---- Merge ----

TEST_F(StateEditing, MergeOfOtherThanTwoSelectedZonesIsRefusedWithTheReason) {
    openGrid();
    // Additive clicks only select. A plain click on a neighbour would start a merge at once, and
    // the selection would not grow to three.
    manager().selectZone("preset-top-left", true);
    manager().selectZone("preset-top-right", true);
    manager().selectZone("preset-bottom-left", true);
    manager().mergeSelectedZones();
    sim.settle();
    EXPECT_EQ(countLines("WARN", "mergeSelectedZones refusée - sélectionne exactement deux zones"), 1u);
    EXPECT_TRUE(orchestration.calls.empty());
}

TEST_F(StateEditing, MergeOfSelectedIdsMissingFromTheZonesIsRefused) {
    openGrid();
    manager().selectZone("preset-top-left", true);
    // Selecting does not check that the zone exists. The count of two therefore passes the first
    // test of `mergeSelectedZones`, and the refusal comes from the lookup, with its own reason.
    manager().selectZone("ghost", true);
    manager().mergeSelectedZones();
    sim.settle();
    EXPECT_EQ(countLines("WARN", "mergeSelectedZones refusée - zones introuvables"), 1u);
    EXPECT_TRUE(orchestration.calls.empty());
}

TEST_F(StateEditing, MergeKeepsTheHoveredThenTheAnchorThenTheLowerZone) {
    struct Row {
        std::string firstClicked;  // becomes the anchor
        std::optional<std::string> hovered;
        std::string primary;
        std::string absorbed;
    };
    // The first two rows differ only in the click order, so the anchor decides. In the third the
    // hovered zone beats the anchor. In the fourth the hovered zone is not part of the selection,
    // so the anchor decides again.
    const std::vector<Row> rows{
        {"preset-top-left", std::nullopt, "preset-top-left", "preset-bottom-left"},
        {"preset-bottom-left", std::nullopt, "preset-bottom-left", "preset-top-left"},
        {"preset-bottom-left", "preset-top-left", "preset-top-left", "preset-bottom-left"},
        {"preset-top-left", "preset-top-right", "preset-top-left",
         "preset-bottom-left"},  // hovering an unselected zone does not count
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.firstClicked + " " + row.hovered.value_or("-"));
        // The previous row's merge changed the stored layout, so the grid is saved again before
        // the editor is reopened on it.
        LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::grid2x2, screen()),
                                    screen());
        // Closes the editor the previous row left open. On the first row it is idle already.
        manager().cancelEditing("test");
        openEditor();
        orchestration.intents.clear();
        manager().selectZone(row.firstClicked, true);
        // Picks the other of the two left-hand zones, so the pair is the same in every row and
        // only the anchor changes.
        manager().selectZone(row.firstClicked == "preset-top-left" ? "preset-bottom-left" : "preset-top-left",
                             true);
        // Set after the clicks and before the merge, which reads the hovered zone when it is
        // called.
        if (row.hovered) manager().updateEditingHover(centre(*row.hovered), false);
        manager().mergeSelectedZones();
        sim.settle();
        ASSERT_EQ(orchestration.intents.size(), 1u);
        EXPECT_EQ(orchestration.intents[0], LayoutMutationIntent::merge(row.absorbed, row.primary));
    }
}

TEST(StateMergeOrder, ReadingOrderRowsTopEdgesWithinEightPoints) {
    using Zone = LayoutEngine::Zone;
    struct Row {
        double rightZoneTop;
        std::string first;
    };
    // The left zone's top edge is at 500.
    for (const Row& row : {Row{508, "left"}, Row{492, "left"}, Row{508.5, "right"}, Row{491.5, "left"}}) {
        // The y axis points up, so a top edge is the origin plus the height: 300 + 200 = 500 for
        // the left zone. The right zone is listed first, so "left" in front shows that the list
        // was sorted.
        const std::vector<Zone> zones{Zone{"right", "", Rect(600, row.rightZoneTop - 200, 300, 200)},
                                      Zone{"left", "", Rect(0, 300, 300, 200)}};
        EXPECT_EQ(StateManager::zonesInReadingOrder(zones)[0].id, row.first) << row.rightZoneTop;
    }
}

TEST(StateMergeOrder, SurvivorPrefersHoveredThenAnchorThenSecondInReadingOrder) {
    const std::set<std::string> selected{"a", "b"};
    // The reverse of the set's own order. The second in reading order is "a", while the last in
    // the set is "b", so the two rules cannot be confused.
    const std::vector<std::string> ordered{"b", "a"};
    struct Row {
        std::optional<std::string> hovered;
        std::optional<std::string> anchor;
        std::vector<std::string> ordered;
        std::optional<std::string> survivor;
    };
    // A hovered "c" or an anchor "z" is not selected and is passed over. With neither usable the
    // second zone in reading order survives, here "a". A list of one gives that zone, and an empty
    // list gives nothing.
    const std::vector<Row> rows{
        {"b", "a", ordered, "b"},
        {"c", "b", ordered, "b"},
        {std::nullopt, "b", ordered, "b"},
        {std::nullopt, "z", ordered, "a"},
        {std::nullopt, std::nullopt, {"a"}, "a"},
        {std::nullopt, std::nullopt, {}, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StateManager::mergeSurvivorZoneID(selected, row.hovered, row.anchor, row.ordered),
                  row.survivor);
}

TEST_F(StateEditing, MergeOfZonesWithoutACommonBorderRunsAndRecoversFromItsFailure) {
    // Two zones without a common border are not refused here: the transaction runs and fails.
    LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, screen()),
                                screen());
    openEditor();
    const auto z = edit().zones;
    manager().selectZone(z[0].id, true);
    // The first and third columns, with the second between them, so they share no border.
    manager().selectZone(z[2].id, true);
    manager().mergeSelectedZones();
    sim.settle();
    // The anchor survives; the planner refuses the pair, and the editor recovers.
    EXPECT_EQ(orchestration.intents.at(0), LayoutMutationIntent::merge(z[2].id, z[0].id));
    // The text after `error=` is left open. It comes from the refusal itself, and the test does
    // not fix its wording.
    EXPECT_EQ(countLines("ERROR", "Transaction merge failed screen=Built-in Display absorbed=" + z[2].id +
                                      " primary=" + z[0].id + " error="),
              1u);
    EXPECT_TRUE(manager().isEditing());
    // The last call is the end of the recovery, so the failure was handled to its end.
    EXPECT_EQ(orchestration.calls.back(), "applyStoredAssignments");
}

TEST_F(StateEditing, MergeEndingAfterTheEditorWasCancelledIsStaleWithTheIdleSummary) {
    openGrid();
    orchestration.transactionSeconds = 0.4;
    // Read before the two clicks. The stale line is expected to carry this token, which shows that
    // changing the selection does not renew it, unlike a frame edit.
    const platform::Uuid token = edit().refreshToken;
    manager().selectZone("preset-top-left", false);
    // The second plain click hits a neighbour of the selected zone, which starts the merge without
    // a call to `mergeSelectedZones`.
    manager().selectZone("preset-top-right", false);
    sim.queue.advance(0.1);
    // The merge has run for 0.1 s of its 0.4 s. The editor closes at once and does not wait for
    // it.
    manager().cancelEditing("escape");
    EXPECT_EQ(manager().state().kind(), Case::idle);
    sim.queue.advance(0.4);
    EXPECT_EQ(countLines("WARN", staleLine("merge", token) + "idle"), 1u);
    // The re-snap comes after the staleness check, so a stale merge ends with its transaction and
    // moves no windows for a closed editor.
    EXPECT_EQ(orchestration.calls.back(), "executeTransaction") << "no re-snap for a stale merge";
}

}  // namespace
