// Whole drags on the simulated desktop: modifiers held over zones, the drop's commit, refusals,
// Escape, clicks without a drag, the refresh throttle, and the zone the record gives the window afterwards.
#include "DragMonitorFixture.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale::testing {
namespace {

class DragMonitorDragTest : public DragMonitorTest {};

TEST_F(DragMonitorDragTest, DropWithTheRevealRoleSnapsTheWindowIntoTheHoveredZone) {
    const WindowId w = window({100, 100, 400, 300});
    const platform::Point overRight = zone("preset-right").rect.center();
    dragThrough({{300, 250}, overRight}, option);

    ASSERT_TRUE(session());
    EXPECT_TRUE(session()->isHUDVisible);
    EXPECT_EQ(session()->hoveredZoneID, "preset-right");
    ASSERT_TRUE(session()->hudPresentation);
    EXPECT_EQ(session()->hudPresentation->style, DragHUDPresentationStyle::singleTarget);

    release(overRight);
    EXPECT_EQ(state(), Case::snapping);
    EXPECT_EQ(
        countLines(
            "Commit screen=Built-in Display hovered=preset-right dynamic=none merge=none observedDrag=true"),
        1u);
    sim.queue.advance(1.0);  // the animated snap and the return to idle
    EXPECT_EQ(state(), Case::idle);
    EXPECT_EQ(sim.desktop.screenFrame(w), snappedRect("preset-right"));
    EXPECT_TRUE(orchestrator().isWindowAssigned(windowID(w), screen()));
}

TEST_F(DragMonitorDragTest, DraggingWhileACommitRunsStartsNoSessionAndReconcilesNothing) {
    int reconciles = 0;
    dependencies.reconcileState = [&](const platform::Screen& s) {
        ++reconciles;
        orchestrator().reconcileState(s);
    };
    window({100, 100, 400, 300});
    const platform::Point overRight = zone("preset-right").rect.center();
    dragThrough({{300, 250}, overRight}, option);
    release(overRight);
    ASSERT_EQ(state(), Case::snapping);

    const int reconcilesBefore = reconciles;
    const std::vector<std::string> lines{"Début session drag volontaire", "beginDragging",
                                         "Transition refusée"};
    std::vector<size_t> before;
    for (const auto& line : lines) before.push_back(countLines(line));
    press(overRight, option);
    for (const platform::Point p : {platform::Point{700, 400}, platform::Point{720, 420}}) dragTo(p, option);

    EXPECT_EQ(state(), Case::snapping);
    EXPECT_EQ(reconciles, reconcilesBefore);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(countLines(lines[i]), before[i]) << lines[i];
}

TEST_F(DragMonitorDragTest, ReleasingTheRoleModifierHidesTheHudAtTheNextRefresh) {
    window({100, 100, 400, 300});
    dragThrough({{300, 250}, {700, 400}}, option);
    ASSERT_TRUE(session()->isHUDVisible);
    setFlags(0);
    EXPECT_FALSE(session()->isHUDVisible);
    EXPECT_FALSE(session()->hoveredZoneID);
    EXPECT_FALSE(session()->commitIntent);
}

TEST_F(DragMonitorDragTest, HeldRolesPickSwapBeforeCutBeforeMerge) {
    struct RoleCase {
        uint64_t flags;
        std::optional<DragHUDPresentationStyle> style;
    };
    // Over an empty zone: cut splits it, swap offers nothing to swap with, merge needs a free target.
    const RoleCase cases[] = {
        {command, DragHUDPresentationStyle::splitPreview},
        {shift | command, DragHUDPresentationStyle::singleTarget},
        {control | command, DragHUDPresentationStyle::splitPreview},
    };
    for (const auto& c : cases) {
        window({100, 100, 400, 300});
        dragThrough({{300, 250}, zone("preset-center").rect.center()}, c.flags);
        ASSERT_TRUE(session());
        ASSERT_TRUE(session()->hudPresentation);
        EXPECT_EQ(session()->hudPresentation->style, *c.style) << c.flags;
        monitor().cancelActiveDrag();
        release(zone("preset-center").rect.center());
        EXPECT_EQ(state(), Case::idle);
        sim.desktop.close(*carried);  // out of the next case's way
        sim.settle();
    }
}

TEST_F(DragMonitorDragTest, CutOverAZoneSplitsItAndTheWindowTakesTheIncomingPart) {
    const WindowId w = window({100, 100, 300, 300});
    const Zone right = zone("preset-right");
    const platform::Point nearLeftEdge{right.rect.minX() + 20, right.rect.midY()};
    dragThrough({{200, 250}, nearLeftEdge}, command);
    ASSERT_TRUE(session()->commitIntent);
    ASSERT_TRUE(std::holds_alternative<DragCommitIntent::Split>(session()->commitIntent->value));
    EXPECT_EQ(session()->dynamicPreview->splitEdge, LayoutEngine::DynamicSplitEdge::left);

    release(nearLeftEdge);
    sim.queue.advance(1.0);
    EXPECT_EQ(zones().size(), 4u);
    EXPECT_EQ(countLines("Orchestrator attempt op=split screen=Built-in Display incoming="), 1u);
    EXPECT_EQ(countLines("Orchestrator success op=split"), 1u);
    // The window now holds one half of the former right zone.
    const platform::Rect frame = sim.desktop.screenFrame(w);
    EXPECT_GE(frame.minX(), right.rect.minX());
    EXPECT_LE(frame.maxX(), right.rect.maxX());
    EXPECT_LT(frame.width(), right.rect.width() / 2);
}

// The HUD shows the dragged window on the half under the pointer and the window already there on the
// other; the drop puts them there, whichever of the four sides the pointer is near, also when the dragged
// window is the one that held the zone.
TEST_F(DragMonitorDragTest, CutPutsTheWindowOnTheHalfThePreviewShowsAndTheResidentOnTheOther) {
    using Edge = LayoutEngine::DynamicSplitEdge;
    const struct {
        Edge edge;
        double dx, dy;  // from the zone's centre, as fractions of its half width and height
        const char* incomingZone;
        const char* residentZone;  // none: the dragged window holds the zone itself
    } cases[] = {
        {Edge::left, -0.8, 0, "preset-center-left", "preset-center-right"},
        {Edge::right, 0.8, 0, "preset-center-right", "preset-center-left"},
        {Edge::top, 0, 0.8, "preset-center-top", "preset-center-bottom"},
        {Edge::bottom, 0, -0.8, "preset-center-bottom", "preset-center-top"},
        {Edge::right, 0.8, 0, "preset-center-right", nullptr},
        {Edge::bottom, 0, -0.8, "preset-center-bottom", nullptr},
    };
    const auto zoneOf = [&](WindowId w) {
        const auto a = orchestrator().placements().assignment(windowID(w), orchestrator().screenID(screen()));
        return a ? a->zoneID : std::string("<none>");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(LayoutEngine::rawValue(c.edge)) + (c.residentZone ? "" : ", own zone"));
        LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, screen()),
                                    screen());
        std::optional<WindowId> resident;
        if (c.residentZone) {
            resident = window({600, 300, 300, 300});
            assign(*resident, "preset-center");
        }
        const WindowId w = window({100, 100, 300, 300});
        if (!c.residentZone) assign(w, "preset-center");
        const platform::Rect source = zone("preset-center").rect;
        const platform::Point at{source.midX() + c.dx * source.width() / 2,
                                 source.midY() + c.dy * source.height() / 2};
        dragThrough({sim.desktop.screenFrame(w).center(), at}, command);
        ASSERT_TRUE(session() && session()->dynamicPreview && session()->hudPresentation);
        const auto preview = *session()->dynamicPreview;
        EXPECT_EQ(preview.splitEdge, c.edge);
        EXPECT_TRUE(preview.incomingZone.rect.contains(at))
            << "the preview puts the window under the pointer";
        EXPECT_EQ(session()->hudPresentation->targetZone.rect, preview.incomingZone.rect);

        release(at);
        sim.queue.advance(1.0);
        EXPECT_EQ(zoneOf(w), c.incomingZone);
        EXPECT_TRUE(preview.incomingZone.rect.contains(sim.desktop.screenFrame(w).center()));
        if (resident) {
            EXPECT_EQ(zoneOf(*resident), c.residentZone);
            EXPECT_TRUE(preview.displacedZone.rect.contains(sim.desktop.screenFrame(*resident).center()));
            sim.desktop.close(*resident);
        }
        sim.desktop.close(w);
        sim.settle();
        sim.queue.advance(3);
    }
}

// The cut role splits a zone only when each half can hold, within the zone, a window of 180 x 120; over a
// zone too narrow or too low for that, the HUD shows the plain drop and the window lands in the zone.
TEST_F(DragMonitorDragTest, CutOverAZoneTooSmallToHalveDropsIntoItInstead) {
    const platform::Rect v = screen().visibleFrame;
    const std::vector<Zone> layout{
        {"narrow", "N", {v.minX() + 5, v.minY() + 5, 300, v.height() - 10}},
        {"low", "L", {v.minX() + 310, v.minY() + 5, v.width() - 315, 240}},
        {"rest", "R", {v.minX() + 310, v.minY() + 250, v.width() - 315, v.height() - 255}},
    };
    const struct {
        const char* name;
        const char* zone;
        double dx, dy;  // from the zone's centre, as fractions of its half width and height
        bool splits;
    } cases[] = {
        {"narrow zone, side by side", "narrow", -0.9, 0, false},
        {"low zone, stacked", "low", 0, 0.9, false},
        {"narrow zone, stacked", "narrow", 0, 0.9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutEngine::shared().save(layout, screen());
        const WindowId w = window({700, 500, 300, 200});
        const platform::Rect target = zone(c.zone).rect;
        const platform::Point at{target.midX() + c.dx * target.width() / 2,
                                 target.midY() + c.dy * target.height() / 2};
        dragThrough({{850, 600}, at}, command);
        ASSERT_TRUE(session());
        ASSERT_TRUE(session()->hudPresentation);
        EXPECT_EQ(session()->hudPresentation->style,
                  c.splits ? DragHUDPresentationStyle::splitPreview : DragHUDPresentationStyle::singleTarget);
        release(at);
        sim.queue.advance(1.0);
        EXPECT_EQ(zones().size(), c.splits ? 4u : 3u);
        if (!c.splits) {
            EXPECT_EQ(sim.desktop.screenFrame(w), snappedRect(c.zone));
        }
        for (const auto& zone : zones()) {
            const platform::Rect r = LayoutEngine::shared().snappedWindowRect(zone, zones(), screen());
            EXPECT_GE(r.width(), 180) << zone.id;
            EXPECT_GE(r.height(), 120) << zone.id;
        }
        sim.desktop.close(w);
        sim.settle();
        sim.queue.advance(3);
    }
}

TEST_F(DragMonitorDragTest, SwapOverAnAssignedResidentExchangesTheTwoWindows) {
    const WindowId resident = window({100, 100, 300, 300});
    assign(resident, "preset-left");
    const WindowId dragged = window({1000, 100, 300, 300});
    assign(dragged, "preset-right");
    const platform::Rect residentFrame = sim.desktop.screenFrame(resident);
    const platform::Rect draggedFrame = sim.desktop.screenFrame(dragged);
    const platform::Rect leftRect = snappedRect("preset-left");
    const platform::Rect rightRect = snappedRect("preset-right");

    const platform::Point overResident = residentFrame.center();
    dragThrough({draggedFrame.center(), overResident}, shift);
    ASSERT_TRUE(session()->commitIntent);
    ASSERT_TRUE(std::holds_alternative<DragCommitIntent::Swap>(session()->commitIntent->value));
    EXPECT_EQ(session()->hoveredZoneID, "dynamic_swap");

    release(overResident);
    EXPECT_EQ(state(), Case::swapping);
    sim.queue.advance(1.0);
    EXPECT_EQ(sim.desktop.screenFrame(dragged), leftRect);
    EXPECT_EQ(sim.desktop.screenFrame(resident), rightRect);
    EXPECT_EQ(countLines("Orchestrator success op=swap"), 1u);
}

// A window of the main screen dragged with the swap role onto a window of the side screen. The HUD offers
// the swap only where the drop makes it: when the dragged window's record has followed it to a free zone
// of the side screen. Otherwise the drop lands in the zone under the pointer, and the HUD says so.
TEST_F(DragMonitorDragTest, ASwapOntoAnotherScreenIsOfferedOnlyWhereTheDropSwaps) {
    sim.addScreen({1440, 0, 1440, 900}, 0, "Side");
    const platform::Screen side = sim.desktop.screens()[1];
    LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, side), side);
    const struct {
        const char* name;
        bool sideIsFull;
        bool recordFollows;  // the window manager reports the move while the window crosses
        bool swaps;
    } cases[] = {
        {"record followed to a free zone", false, true, true},
        {"record not followed yet", false, false, false},
        {"no free zone to follow to", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowId dragged = window({100, 100, 300, 300});
        assign(dragged, "preset-left");
        const auto sideZones = LayoutEngine::shared().zones(side);
        std::vector<WindowId> residents;
        for (size_t i = 0; i < (c.sideIsFull ? sideZones.size() : 1); ++i) {
            residents.push_back(window({1500 + 400.0 * static_cast<double>(i), 100, 300, 300}));
            ASSERT_TRUE(orchestrator().snapWindow(element(residents.back()), sideZones[i], side,
                                                  WindowManager::SnapAnimationStyle::instant));
            sim.settle();
        }
        const WindowId resident = residents.front();
        const platform::Rect residentZone =
            LayoutEngine::shared().snappedWindowRect(sideZones[0], sideZones, side);
        sim.desktop.focus(dragged);
        sim.settle();

        const platform::Point over = sim.desktop.screenFrame(resident).center();
        dragThrough({sim.desktop.screenFrame(dragged).center(), over}, shift);
        if (c.recordFollows) monitor().handleObservedWindowMoved();
        pastThrottle();
        dragTo({over.x + 1, over.y}, shift);
        pastThrottle();
        ASSERT_TRUE(session());
        ASSERT_TRUE(session()->hudPresentation);
        ASSERT_TRUE(session()->commitIntent);
        EXPECT_EQ(session()->hudPresentation->style,
                  c.swaps ? DragHUDPresentationStyle::swapPreview : DragHUDPresentationStyle::singleTarget);
        EXPECT_EQ(std::holds_alternative<DragCommitIntent::Swap>(session()->commitIntent->value), c.swaps);
        EXPECT_EQ(session()->hoveredZoneID, c.swaps ? "dynamic_swap" : sideZones[0].id);

        const size_t fallbacks = countLines("Swap indisponible");
        release({over.x + 1, over.y});
        sim.queue.advance(1.0);
        EXPECT_EQ(countLines("Swap indisponible"), fallbacks);
        EXPECT_EQ(sim.desktop.screenFrame(dragged), residentZone);
        if (c.swaps) {
            EXPECT_NE(sim.desktop.screenFrame(resident), residentZone);
        }

        sim.desktop.close(dragged);
        for (const WindowId r : residents) sim.desktop.close(r);
        sim.settle();
        sim.queue.advance(3);
    }
}

// Under load the reconciliation that the press's focus change asked for comes due after the button went
// up but before the drop is handled: the dragged window, out of its zone on its way, must keep the zone
// the swap gives away.
TEST_F(DragMonitorDragTest, AReconciliationBetweenTheButtonsReleaseAndTheDropLeavesTheSwapWhole) {
    const WindowId resident = window({100, 100, 300, 300});
    assign(resident, "preset-left");
    const WindowId dragged = window({1000, 100, 300, 300});
    assign(dragged, "preset-right");
    const platform::Point from = sim.desktop.screenFrame(dragged).center();
    const platform::Point overResident = sim.desktop.screenFrame(resident).center();
    press(from, shift);
    setFlags(shift);
    monitor().handleFocusedWindowChanged();
    dragTo({from.x + 2, from.y - 2}, shift);
    pastThrottle();
    dragTo(overResident, shift);
    pastThrottle();
    ASSERT_TRUE(session());
    ASSERT_EQ(session()->hoveredZoneID, "dynamic_swap");
    sim.desktop.setPressedMouseButtons(0);  // the release as the backend knows it, before its handler runs
    sim.queue.advance(DragMonitor::focusReconcileDelay + 0.01);
    EXPECT_EQ(countLines("assignment_dropped reason=left_zone"), 0u);

    release(overResident);
    sim.queue.advance(1.0);
    EXPECT_EQ(sim.desktop.screenFrame(dragged), snappedRect("preset-left"));
    EXPECT_EQ(sim.desktop.screenFrame(resident), snappedRect("preset-right"));
    EXPECT_EQ(countLines("Orchestrator success op=swap"), 1u);
}

TEST_F(DragMonitorDragTest, MergeOntoAFreeZoneJoinsItWithTheStartZone) {
    window({100, 100, 300, 300});  // starts in the left zone
    const platform::Point overCenter = zone("preset-center").rect.center();
    dragThrough({{200, 250}, overCenter}, control);
    ASSERT_TRUE(session()->mergePreview);
    EXPECT_EQ(session()->mergePreview->sourceZoneID, "preset-left");
    EXPECT_EQ(session()->mergePreview->targetZoneID, "preset-center");
    EXPECT_EQ(session()->hudPresentation->style, DragHUDPresentationStyle::mergePreview);

    release(overCenter);
    sim.queue.advance(1.0);
    EXPECT_EQ(zones().size(), 2u);
    EXPECT_EQ(countLines("merge=preset-left->preset-center"), 1u);
    EXPECT_EQ(countLines("Orchestrator success op=merge"), 1u);
}

TEST_F(DragMonitorDragTest, AMergeRoleAddedDuringTheDragJoinsTheZoneTheWindowCameFrom) {
    const WindowId w = window({100, 100, 300, 300});
    assign(w, "preset-left");
    const platform::Point start = sim.desktop.screenFrame(w).center();
    const platform::Point overCenter = zone("preset-center").rect.center();
    // The window manager moves the window from the press on; Control comes once it is over the centre.
    press(start);
    dragTo({start.x + 2, start.y - 2}, 0);
    pastThrottle();
    dragTo(overCenter, 0);
    pastThrottle();
    setFlags(control);
    dragTo({overCenter.x + 4, overCenter.y}, control);
    pastThrottle();

    ASSERT_TRUE(session());
    ASSERT_TRUE(session()->mergePreview);
    EXPECT_EQ(session()->mergePreview->sourceZoneID, "preset-left");
    EXPECT_EQ(session()->mergePreview->targetZoneID, "preset-center");
    release(overCenter);
    sim.queue.advance(1.0);
    EXPECT_EQ(zones().size(), 2u);
    EXPECT_EQ(countLines("Orchestrator success op=merge"), 1u);
}

TEST_F(DragMonitorDragTest, MergeOntoAZoneHoldingAnotherWindowOffersNoMerge) {
    const WindowId occupant = window({600, 100, 200, 200});
    assign(occupant, "preset-center");
    window({100, 100, 300, 300});
    dragThrough({{200, 250}, zone("preset-center").rect.center()}, control);
    EXPECT_FALSE(session()->mergePreview);
    ASSERT_TRUE(session()->commitIntent);
    EXPECT_TRUE(std::holds_alternative<DragCommitIntent::Snap>(session()->commitIntent->value));
}

TEST_F(DragMonitorDragTest, RefusedWindowsNeverStartASession) {
    struct RefusalCase {
        const char* name;
        std::function<void(DragMonitorTest&, WindowId)> setUp;
        std::string line;
        size_t linesPerDrag;  // one per event once the window has moved, unless refused earlier
    };
    const RefusalCase cases[] = {
        {"excluded application",
         [](DragMonitorTest& t, WindowId) {
             t.monitor();
             t.blacklist->add("com.example.Editor");
         },
         "Session de drag ignorée car application blacklistée bundle=", 2},
        {"full screen",
         [](DragMonitorTest& t, WindowId w) { t.sim.desktop.edit(w, [](auto& s) { s.fullScreen = true; }); },
         "Session de drag ignorée: fenêtre en plein écran", 0},  // never taken for the pressed window
        {"no permission", [](DragMonitorTest& t, WindowId) { t.sim.desktop.setTrusted(false); },
         "Drag global ignoré, permissions d'accessibilité absentes.", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowId w = window({100, 100, 400, 300});
        c.setUp(*this, w);
        const size_t before = countLines(c.line);
        dragThrough({{300, 250}, {700, 400}}, option);
        EXPECT_FALSE(session());
        EXPECT_EQ(countLines(c.line), before + c.linesPerDrag);
        const platform::Rect dropped = sim.desktop.screenFrame(w);  // where the window manager left it
        release({700, 400});
        sim.queue.advance(1.0);
        EXPECT_EQ(sim.desktop.screenFrame(w), dropped);
        sim.desktop.setTrusted(true);
        if (blacklist) blacklist->remove("com.example.Editor");
        sim.desktop.edit(w, [](auto& s) { s.fullScreen = false; });
    }
}

TEST_F(DragMonitorDragTest, DraggingWithoutARoleStartsNothing) {
    const WindowId w = window({100, 100, 400, 300});
    dragThrough({{300, 250}, {700, 400}}, 0);
    EXPECT_FALSE(session());
    EXPECT_EQ(countLines("Début session drag volontaire"), 0u);
    const platform::Rect dropped = sim.desktop.screenFrame(w);
    release({700, 400});
    sim.queue.advance(1.0);
    EXPECT_EQ(sim.desktop.screenFrame(w), dropped);
}

TEST_F(DragMonitorDragTest, EscapeKeepsTheSessionWithoutTargetAndTheDropCommitsNothing) {
    const WindowId w = window({100, 100, 400, 300});
    dragThrough({{300, 250}, {700, 400}}, option);
    monitor().cancelActiveDrag();
    ASSERT_TRUE(session());
    EXPECT_FALSE(session()->hoveredZoneID);
    EXPECT_FALSE(session()->isHUDVisible);
    EXPECT_EQ(monitor().suppressedDragModifierFlags(), option);

    dragTo({1200, 400}, option);  // ignored while cancelled
    EXPECT_FALSE(session()->hoveredZoneID);
    const platform::Rect dropped = sim.desktop.screenFrame(w);
    release({1200, 400});
    sim.queue.advance(1.0);
    EXPECT_EQ(state(), Case::idle);
    EXPECT_EQ(sim.desktop.screenFrame(w), dropped);
    EXPECT_EQ(countLines("Commit screen="), 0u);
    EXPECT_FALSE(monitor().isDragPreviewCancelled());
}

TEST_F(DragMonitorDragTest, AfterEscapeOnlyDifferentRoleFlagsResumeThePreview) {
    window({100, 100, 400, 300});
    dragThrough({{300, 250}, {700, 400}}, option);
    monitor().cancelActiveDrag();

    setFlags(0);  // nothing held: no role
    EXPECT_TRUE(monitor().isDragPreviewCancelled());
    setFlags(option);  // the same flags as at the cancel
    EXPECT_TRUE(monitor().isDragPreviewCancelled());
    setFlags(option | command);
    EXPECT_FALSE(monitor().isDragPreviewCancelled());
    EXPECT_TRUE(session()->isHUDVisible);  // forced refresh, without moving the pointer
    EXPECT_TRUE(session()->hoveredZoneID);
}

TEST_F(DragMonitorDragTest, ClickWithARoleHeldStartsNothing) {
    const WindowId w = window({100, 100, 400, 300});
    const platform::Rect frame = sim.desktop.screenFrame(w);
    press({300, 250});
    setFlags(option);
    EXPECT_FALSE(session()) << "no window moved";
    release({300, 250});
    EXPECT_EQ(state(), Case::idle);
    sim.queue.advance(1.0);
    EXPECT_EQ(sim.desktop.screenFrame(w), frame);
    EXPECT_EQ(countLines("Commit screen="), 0u);
}

TEST_F(DragMonitorDragTest, ADragInsideAWindowMovesNothingAndShowsNoHud) {
    // Selecting text with Shift held: the role's modifier is down, the pointer moves, no window does.
    const WindowId w = window({100, 100, 800, 500});
    const platform::Rect frame = sim.desktop.screenFrame(w);
    const platform::Point overRight = zone("preset-right").rect.center();
    dragThrough({{200, 300}, {500, 320}, {overRight.x, 320}}, shift, false);
    EXPECT_FALSE(session());
    EXPECT_EQ(countLines("Début session drag volontaire"), 0u);
    release({overRight.x, 320});
    sim.queue.advance(1.0);
    EXPECT_EQ(state(), Case::idle);
    EXPECT_EQ(sim.desktop.screenFrame(w), frame);
    EXPECT_EQ(countLines("Commit screen="), 0u);
}

TEST_F(DragMonitorDragTest, TheDropActsOnTheWindowThatMovedNotOnTheFocusedOne) {
    const WindowId dragged = window({100, 100, 400, 300});
    const WindowId focused = window({900, 500, 400, 300});
    ASSERT_EQ(sim.desktop.focusedWindow(editor), focused);
    const platform::Rect focusedFrame = sim.desktop.screenFrame(focused);
    const platform::Point overRight = zone("preset-right").rect.center();
    // The window manager moves the pressed window without giving it the focus.
    dragThrough({{300, 250}, {500, 300}, overRight}, option);
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->window, element(dragged));
    release(overRight);
    sim.queue.advance(1.0);
    EXPECT_EQ(sim.desktop.screenFrame(dragged), snappedRect("preset-right"));
    EXPECT_EQ(sim.desktop.screenFrame(focused), focusedFrame);
}

// Under load the press is handled once the pointer has gone on, over another window.
TEST_F(DragMonitorDragTest, APressHandledLateActsOnTheWindowItWentDownOn) {
    const WindowId dragged = window({100, 100, 400, 300});
    const WindowId other = window({900, 500, 400, 300});
    const platform::Rect otherFrame = sim.desktop.screenFrame(other);
    const platform::Point overRight = zone("preset-right").rect.center();
    press({300, 250}, option, platform::Point{1100, 650});
    setFlags(option);
    dragTo({302, 248}, option);
    pastThrottle();
    dragTo(overRight, option);
    pastThrottle();
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->window, element(dragged));
    release(overRight);
    sim.queue.advance(1.0);
    EXPECT_EQ(sim.desktop.screenFrame(dragged), snappedRect("preset-right"));
    EXPECT_EQ(sim.desktop.screenFrame(other), otherFrame);
}

// Under load the press's focus change can come after the drag has started, while the observer still
// follows the window that had the focus and reports its moves.
TEST_F(DragMonitorDragTest, AFocusThatComesLateLeavesTheDropOnThePressedWindow) {
    const WindowId dragged = window({100, 100, 400, 300});
    const WindowId focused = window({900, 500, 400, 300});
    ASSERT_EQ(sim.desktop.focusedWindow(editor), focused);
    const platform::Point overRight = zone("preset-right").rect.center();
    press({300, 250}, option);
    setFlags(option);
    // The focused window settles a pixel from an earlier snap, and the observer still on it says so.
    sim.desktop.setScreenFrame(focused, sim.desktop.screenFrame(focused).offsetBy(0, 1));
    sim.settle();
    const platform::Rect focusedFrame = sim.desktop.screenFrame(focused);
    monitor().handleObservedWindowMoved();
    dragTo({302, 248}, option);
    pastThrottle();
    dragTo({500, 300}, option);
    pastThrottle();
    // Only now does the pressed window take the focus.
    sim.desktop.focus(dragged);
    sim.settle();
    monitor().handleFocusedWindowChanged();
    dragTo(overRight, option);
    pastThrottle();
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->window, element(dragged));
    release(overRight);
    sim.queue.advance(1.0);
    EXPECT_EQ(sim.desktop.screenFrame(dragged), snappedRect("preset-right"));
    EXPECT_EQ(sim.desktop.screenFrame(focused), focusedFrame);
}

// The press's focus change read after the last move of the drag, just before the release: the drag it
// belongs to goes on and drops; a focus that goes to another window mid-drag ends the drag.
TEST_F(DragMonitorDragTest, TheDraggedWindowsOwnFocusReadLateLeavesTheDragWhole) {
    for (const bool toTheDraggedWindow : {true, false}) {
        SCOPED_TRACE(toTheDraggedWindow ? "focus to the dragged window" : "focus to another window");
        const WindowId dragged = window({100, 100, 400, 300});
        const WindowId other = window({900, 500, 400, 300});
        const platform::Point overRight = zone("preset-right").rect.center();
        press({300, 250}, option);
        setFlags(option);
        dragTo({302, 248}, option);
        pastThrottle();
        dragTo(overRight, option);
        pastThrottle();
        ASSERT_TRUE(session());
        sim.desktop.focus(toTheDraggedWindow ? dragged : other);
        sim.settle();
        monitor().handleFocusedWindowChanged();
        EXPECT_EQ(session().has_value(), toTheDraggedWindow);
        release(overRight);
        sim.queue.advance(1.0);
        if (toTheDraggedWindow) {
            EXPECT_EQ(sim.desktop.screenFrame(dragged), snappedRect("preset-right"));
        } else {
            EXPECT_NE(sim.desktop.screenFrame(dragged), snappedRect("preset-right"));
        }
        sim.desktop.close(dragged);
        sim.desktop.close(other);
        sim.settle();
        sim.queue.advance(3);
    }
}

TEST_F(DragMonitorDragTest, AMoveTheObserverReportsNamesTheDraggedWindow) {
    const WindowId w = window({100, 100, 400, 300});
    const platform::Point desktop{1300, 800};  // no window under the press
    press(desktop, option);
    setFlags(option);
    dragTo({1200, 700}, option);
    EXPECT_FALSE(session());
    monitor().handleObservedWindowMoved();  // the focused window moved while the button is down
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->window, element(w));
}

TEST_F(DragMonitorDragTest, RoleModifiersWithoutAButtonStartNothing) {
    window({100, 100, 400, 300});
    setFlags(option);
    EXPECT_FALSE(session());
    EXPECT_EQ(monitor().currentModifierFlags(), option);
}

TEST_F(DragMonitorDragTest, RefreshesAreThrottledToTheNewestEventEveryThirtiethOfASecond) {
    window({100, 100, 400, 300});
    const platform::Point left = zone("preset-left").rect.center();
    const platform::Point center = zone("preset-center").rect.center();
    const platform::Point right = zone("preset-right").rect.center();
    dragThrough({{300, 250}, left}, option);
    pastThrottle();
    dragTo(left, option);  // refreshes at once: the last refresh is long past
    ASSERT_EQ(session()->hoveredZoneID, "preset-left");

    sim.queue.advance(0.005);
    dragTo(center, option);
    sim.queue.advance(0.010);
    dragTo(right, option);
    EXPECT_EQ(session()->hoveredZoneID, "preset-left");
    sim.queue.advance(1.0 / 30.0 - 0.015 - 0.001);
    EXPECT_EQ(session()->hoveredZoneID, "preset-left");
    sim.queue.advance(0.002);
    EXPECT_EQ(session()->hoveredZoneID, "preset-right");
}

TEST_F(DragMonitorDragTest, APointerOffEveryScreenEndsTheDragWithoutCommit) {
    const WindowId w = window({100, 100, 400, 300});
    dragThrough({{300, 250}, {-500, -500}}, option);
    EXPECT_EQ(state(), Case::idle);
    const platform::Rect dropped = sim.desktop.screenFrame(w);
    release({-500, -500});
    sim.queue.advance(1.0);
    EXPECT_EQ(sim.desktop.screenFrame(w), dropped);
}

TEST_F(DragMonitorDragTest, ReleasedMonitorHandlesNoQueuedEvent) {
    window({100, 100, 400, 300});
    monitor();
    press({300, 250}, option);
    Event e;
    e.type = EventType::leftMouseDragged;
    e.location = {700, 400};
    e.modifierFlags = option;
    sim.desktop.injectEvent(e, Target::otherApplication);  // queued, not yet handled
    built.reset();
    sim.settle();
    sim.queue.advance(5);
    EXPECT_FALSE(session());
}

// ---- What the record says once the user lets go ----

// The window fills the main screen's left zone; then the user, or its application, does something to it.
struct AfterwardsCase {
    const char* name;
    std::function<void(DragMonitorTest&, WindowId)> act;
    std::optional<std::string> zoneAfter;  // on whichever screen
};

void PrintTo(const AfterwardsCase& c, std::ostream* os) {
    *os << c.name;
}

class DragMonitorRecordTest : public DragMonitorTest, public ::testing::WithParamInterface<AfterwardsCase> {
  public:
    DragMonitorRecordTest() { sim.addScreen({1440, 0, 1440, 900}, 0, "Side"); }

    // The zone the record gives the window on any screen, checked against where the window is.
    std::optional<std::string> recordedZone(WindowId w) {
        for (const auto& s : sim.desktop.screens()) {
            const auto a = orchestrator().placements().assignment(
                orchestrator().runtimeWindowID(element(w), s), orchestrator().screenID(s));
            if (!a) continue;
            const auto zones = LayoutEngine::shared().zones(s);
            const auto zone =
                std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == a->zoneID; });
            EXPECT_NE(zone, zones.end()) << a->zoneID;
            if (zone != zones.end()) {
                EXPECT_EQ(sim.desktop.screenFrame(w),
                          LayoutEngine::shared().snappedWindowRect(*zone, zones, s))
                    << "recorded in " << a->zoneID << " on " << s.localizedName;
            }
            return a->zoneID;
        }
        return std::nullopt;
    }
};

TEST_P(DragMonitorRecordTest, TheRecordPlacesTheWindowOnlyWhereItIs) {
    const WindowId w = window({100, 100, 400, 300});
    assign(w, "preset-left");
    ASSERT_EQ(recordedZone(w), "preset-left");

    GetParam().act(*this, w);
    sim.queue.advance(1.0);  // the drop, its animation and what follows them

    EXPECT_EQ(recordedZone(w), GetParam().zoneAfter);
}

// A role drop onto the right zone; `after` seconds later the window is where the window manager's move
// leaves it: under the pointer, smaller than the zone.
void dropThenMoveBack(DragMonitorTest& t, WindowId w, double after) {
    const platform::Point over = t.zone("preset-right").rect.center();
    t.dragThrough({t.sim.desktop.screenFrame(w).center(), over}, DragMonitorTest::option);
    t.release(over);
    t.sim.queue.advance(after);
    t.sim.desktop.setScreenFrame(w, {over.x - 200, over.y - 150, 400, 300});
    t.monitor().handleObservedWindowMoved();
}

const AfterwardsCase kAfterwardsCases[]{
    {"PlainDragAway",
     [](DragMonitorTest& t, WindowId w) {
         t.dragThrough({t.sim.desktop.screenFrame(w).center(), {800, 500}}, 0);
         t.release({800, 500});
     },
     std::nullopt},
    {"BorderResize",
     [](DragMonitorTest& t, WindowId w) {
         const platform::Rect frame = t.sim.desktop.screenFrame(w);
         const platform::Point edge{frame.maxX() - 2, frame.midY()};
         t.press(edge);
         // The window manager resizes the window from its right edge; its origin stays.
         t.sim.desktop.setScreenFrame(w, {frame.minX(), frame.minY(), frame.width() - 160, frame.height()});
         t.dragTo({edge.x - 160, edge.y}, 0, false);
         t.release({edge.x - 160, edge.y});
     },
     std::nullopt},
    {"RoleDragCancelledWithEscape",
     [](DragMonitorTest& t, WindowId w) {
         t.dragThrough({t.sim.desktop.screenFrame(w).center(), {800, 500}}, DragMonitorTest::option);
         t.monitor().cancelActiveDrag();
         t.release({800, 500});
     },
     std::nullopt},
    // While the window crosses, its assignment follows it to a free zone of the other screen, for a drop
    // there to swap or split with.
    {"RoleDragCancelledOnTheOtherScreen",
     [](DragMonitorTest& t, WindowId w) {
         t.dragThrough({t.sim.desktop.screenFrame(w).center(), {1700, 500}}, DragMonitorTest::option);
         t.monitor().handleObservedWindowMoved();
         t.monitor().cancelActiveDrag();
         t.release({1700, 500});
     },
     std::nullopt},
    {"RoleDropOntoAZone",
     [](DragMonitorTest& t, WindowId w) {
         const platform::Point over = t.zone("preset-right").rect.center();
         t.dragThrough({t.sim.desktop.screenFrame(w).center(), over}, DragMonitorTest::option);
         t.release(over);
     },
     "preset-right"},
    // The window manager ends its own move of the window after the drop's frame, while the drop settles
    // and after it: the drop stands.
    {"RoleDropTheWindowManagerMovesBackWhileItSettles",
     [](DragMonitorTest& t, WindowId w) { dropThenMoveBack(t, w, 0.2); }, "preset-right"},
    {"RoleDropTheWindowManagerMovesBackOnceSettled",
     [](DragMonitorTest& t, WindowId w) { dropThenMoveBack(t, w, 0.5); }, "preset-right"},
    {"RoleDropThenMovedByItsApplicationLater",
     [](DragMonitorTest& t, WindowId w) { dropThenMoveBack(t, w, 1.5); }, std::nullopt},
    {"ClickWithoutMoving",
     [](DragMonitorTest& t, WindowId w) {
         const platform::Point at = t.sim.desktop.screenFrame(w).center();
         t.press(at);
         t.release(at);
     },
     "preset-left"},
    {"MovedByItsApplication",
     [](DragMonitorTest& t, WindowId w) {
         t.sim.desktop.setScreenFrame(w, {500, 200, 400, 300});
         t.monitor().handleObservedWindowMoved();
     },
     std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Afterwards, DragMonitorRecordTest, ::testing::ValuesIn(kAfterwardsCases),
                         [](const ::testing::TestParamInfo<AfterwardsCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace quenvale::testing
