// Dragging windows on a real desktop (openbox and metacity): a title-bar drag with the reveal modifier shows
// the zones and snaps into the hovered one on either monitor and across them; the swap and split roles;
// Escape ends a drag the window manager runs without a drop; a text selection inside a client moves nothing;
// modifiers held before the press act on the dragged window; a merge role added during the drag joins the
// zone the window left with the one under the pointer; a window taken out of its zone without a role is in
// none.
#include "Desktop/Support/DesktopScenario.hpp"

namespace drag_scenario_tests {

using namespace quenvale::testing::desktop;

constexpr double kThird = 1.0 / 3;

class DragScenario : public DesktopScenario {
  protected:
    // The hovered zone's outline: accent-coloured pixels along the middle of its left edge.
    static bool outlined(const Screenshot& shot, const Box& zone) {
        const int y = static_cast<int>(zone.y + zone.height / 2);
        for (long x = zone.x - 2; x < zone.x + 24; ++x) {
            const uint32_t rgb = shot.at(static_cast<int>(x), y);
            const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
            if (b > 120 && b > r + 40 && g > r) return true;
        }
        return false;
    }
    unsigned long openSnapped(std::vector<TestClient>& keep, const std::string& title, const std::string& at,
                              const char* colour) {
        keep.push_back(openClient({.cls = "Drag", .title = title, .at = at, .extra = {"--color", colour}}));
        const unsigned long w = keep.back().windows.at(0);
        input->click(centreOf(*probe->frame(w)));
        EXPECT_TRUE(pollUntil([&] { return probe->activeWindow() == w; }, 5));
        input->chord({keys::control, keys::alt}, keys::enter);
        return w;
    }
};

class RevealDrag : public DragScenario, public ::testing::WithParamInterface<WindowManager> {};

TEST_P(RevealDrag, ShowsTheZonesAndSnapsIntoTheHoveredOneOnEachMonitorAndAcross) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    auto client =
        openClient({.cls = "Drag", .title = "Dragged", .at = "1400,200", .extra = {"--color", "2e7d32"}});
    const unsigned long w = client.windows.at(0);
    // Openbox's own configuration moves a window on Alt+drag; the minimal one and metacity move it by its
    // title bar, with Alt taken once the drag runs.
    const bool altFirst = GetParam() == WindowManager::openboxDebian;
    struct Step {
        Monitor monitor;
        Cell zone;
        const char* what;
    };
    const std::vector<Step> steps{
        {Monitor::right, {kThird, 0, kThird, 1}, "RIGHT, centre column"},
        {Monitor::left, {2 * kThird, 0, kThird, 1}, "across to LEFT, right column"},
        {Monitor::left, {0, 0, kThird, 1}, "LEFT, left column"},
        {Monitor::right, {2 * kThird, 0, kThird, 1}, "back across to RIGHT, right column"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const Box zone = cellBox(step.monitor, step.zone);
        Drag d{.from = titleBarOf(w),
               .to = centreOf(zone),
               .overlay = step.monitor,
               .owner = client.process.pid()};
        (altFirst ? d.heldBeforePress : d.heldDuringDrag).push_back(keys::alt);
        drag(d, [&] {
            const bool lit = pollUntil([&] { return outlined(reader->screenshot(), zone); }, 5, 0.05);
            EXPECT_TRUE(lit) << "the hovered zone is not outlined";
            const bool forDocs =
                GetParam() == WindowManager::openboxMinimal && &step == &steps.front() && lit;
            shoot(forDocs ? "drag-overlay" : std::string("hover-") + step.what,
                  forDocs ? std::optional(monitorFrame(step.monitor)) : std::nullopt);
        });
        EXPECT_TRUE(waitUntilIn(w, step.monitor, step.zone));
        EXPECT_TRUE(waitUntilNoProgramWindow([&](const ProgramWindow& o) {
            return o.box.width >= monitorFrame(step.monitor).width;
        })) << "the overlay stayed after the drop";
        EXPECT_TRUE(recordMatchesScreen());
    }
}

INSTANTIATE_TEST_SUITE_P(Openbox, RevealDrag,
                         ::testing::Values(WindowManager::openboxMinimal, WindowManager::openboxDebian),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Metacity, RevealDrag, ::testing::Values(WindowManager::metacity), windowManagerName);

class RoleDrag : public DragScenario, public ::testing::WithParamInterface<WindowManager> {};

TEST_P(RoleDrag, TheSwapRoleExchangesTwoWindowsAndTheSplitRoleSharesAZone) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    std::vector<TestClient> clients;
    const unsigned long a = openSnapped(clients, "A", "1400,200", "1565c0");
    ASSERT_TRUE(waitUntilIn(a, Monitor::right, {0, 0, kThird, 1}));
    const unsigned long b = openSnapped(clients, "B", "2000,200", "ef6c00");
    ASSERT_TRUE(waitUntilIn(b, Monitor::right, {kThird, 0, kThird, 1}));

    // Shift: A dropped on B's zone takes it, and B takes A's.
    drag({.from = titleBarOf(a),
          .to = centreOf(cellBox(Monitor::right, {kThird, 0, kThird, 1})),
          .heldDuringDrag = {keys::shift},
          .overlay = Monitor::right,
          .owner = clients[0].process.pid()});
    EXPECT_TRUE(waitUntilIn(a, Monitor::right, {kThird, 0, kThird, 1}));
    EXPECT_TRUE(waitUntilIn(b, Monitor::right, {0, 0, kThird, 1}));

    // Super: B dropped on the lower half of A's zone splits it; A keeps the upper half.
    const Box centre = cellBox(Monitor::right, {kThird, 0, kThird, 1});
    drag({.from = titleBarOf(b),
          .to = {int(centre.x + centre.width / 2), int(centre.y + centre.height * 3 / 4)},
          .heldDuringDrag = {keys::super},
          .overlay = Monitor::right,
          .owner = clients[1].process.pid()},
         [&] { shoot("split-preview"); });
    EXPECT_TRUE(waitUntilIn(a, Monitor::right, {kThird, 0, kThird, 0.5}));
    EXPECT_TRUE(waitUntilIn(b, Monitor::right, {kThird, 0.5, kThird, 0.5}));

    // Super over the left part of the empty third column: B takes its left half, where the preview showed it.
    const Box third = cellBox(Monitor::right, {2 * kThird, 0, kThird, 1});
    drag({.from = titleBarOf(b),
          .to = {int(third.x + third.width / 4), int(third.y + third.height / 2)},
          .heldDuringDrag = {keys::super},
          .overlay = Monitor::right,
          .owner = clients[1].process.pid()});
    EXPECT_TRUE(waitUntilIn(b, Monitor::right, {2 * kThird, 0, kThird / 2, 1}));
    EXPECT_TRUE(recordMatchesScreen());
}

INSTANTIATE_TEST_SUITE_P(Openbox, RoleDrag, ::testing::Values(WindowManager::openboxMinimal),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Metacity, RoleDrag, ::testing::Values(WindowManager::metacity), windowManagerName);

class EscapeDrag : public DragScenario, public ::testing::WithParamInterface<WindowManager> {};

// Escape while the button is held ends the drag: the zones go, and the release drops nothing, although the
// window manager moves the window itself and holds the keyboard meanwhile (openbox's Debian configuration
// moves on Alt+drag, and binds Alt+Escape; metacity moves by the title bar, and binds Alt+Escape too). The
// window manager puts the window back where it was. (Under mutter, loaded, a title-bar press is sometimes
// left unanswered until a key comes, so no drag starts: it is not run there.)
TEST_P(EscapeDrag, EndsTheDragWithoutADropWhileTheWindowManagerMovesTheWindow) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    // The preset's own ids from the start: the default columns take them at the program's first pass
    // after a snap, which may come after the ids are read below.
    program->result("layout", {{"preset", "threeColumns"}, {"screen", "RIGHT"}});
    std::vector<TestClient> clients;
    const Cell first{0, 0, kThird, 1}, second{kThird, 0, kThird, 1};
    const unsigned long a = openSnapped(clients, "A", "1400,200", "1565c0");
    ASSERT_TRUE(waitUntilIn(a, Monitor::right, first));
    const unsigned long b = openSnapped(clients, "B", "2000,200", "ef6c00");
    ASSERT_TRUE(waitUntilIn(b, Monitor::right, second));
    const auto zoneOf = [&](unsigned long w) { return listedWindow(w).value("zoneID", nlohmann::json()); };
    ASSERT_TRUE(pollUntil([&] { return zoneOf(a).is_string() && zoneOf(b).is_string(); }, 5, 0.05));
    const auto zoneOfA = zoneOf(a), zoneOfB = zoneOf(b);

    const bool altFirst = GetParam() == WindowManager::openboxDebian;
    Drag d{.from = titleBarOf(a),
           .to = centreOf(cellBox(Monitor::right, second)),
           .overlay = Monitor::right,
           .owner = clients[0].process.pid()};
    (altFirst ? d.heldBeforePress : d.heldDuringDrag).push_back(keys::alt);
    drag(d, [&] {
        input->tap(keys::escape);
        EXPECT_TRUE(waitUntilNoProgramWindow(
            [&](const ProgramWindow& w) { return covers(w.box, monitorFrame(Monitor::right)); }, 5))
            << "the zones stayed after Escape: " << describeProgramWindows();
        shoot("after-escape");
    });
    EXPECT_TRUE(program->waitForLog("Annulation du drag en cours par Escape"));
    EXPECT_TRUE(waitUntilIn(a, Monitor::right, first));
    EXPECT_TRUE(waitUntilIn(b, Monitor::right, second));
    EXPECT_EQ(zoneOf(a), zoneOfA) << listedWindow(a).dump();
    EXPECT_EQ(zoneOf(b), zoneOfB) << listedWindow(b).dump();
    EXPECT_TRUE(recordMatchesScreen());
}

INSTANTIATE_TEST_SUITE_P(Openbox, EscapeDrag, ::testing::Values(WindowManager::openboxDebian),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Metacity, EscapeDrag, ::testing::Values(WindowManager::metacity), windowManagerName);

TEST_F(DragScenario, AShiftDragSelectingTextInATerminalMovesNoWindow) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto terminal = openTerminal("Selecting", {1500, 300});
    ASSERT_NE(terminal.window, 0u) << "xterm did not come up";
    const auto before = probe->frame(terminal.window);
    const auto inside = probe->clientBox(terminal.window);
    ASSERT_TRUE(before && inside);
    bool overlaid = false;
    drag({.from = {int(inside->x + 20), int(inside->y + 20)},
          .to = {int(inside->x + inside->width - 40), int(inside->y + inside->height / 2)},
          .heldBeforePress = {keys::shift},
          .owner = terminal.process.pid(),
          .session = false},
         [&] { overlaid = overlayOn(Monitor::right, 1).has_value(); });
    EXPECT_FALSE(overlaid) << "a text selection showed the zones";
    EXPECT_FALSE(waitUntilFrame(
        terminal.window, [&](const Box& f) { return !near(f, before); }, "moved", 2))
        << "the terminal was moved by a text selection";
    EXPECT_TRUE(recordMatchesScreen());
}

// Control comes once the window manager is moving the window: the zone the window left and the free one
// under the pointer become one, and the window fills it.
TEST_F(DragScenario, AControlAddedDuringADragMergesTheZoneTheWindowLeftWithTheOneUnderThePointer) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<TestClient> clients;
    const unsigned long w = openSnapped(clients, "Merged", "1400,200", "6a1b9a");
    ASSERT_TRUE(waitUntilIn(w, Monitor::right, {0, 0, kThird, 1}));

    drag({.from = titleBarOf(w),
          .to = centreOf(cellBox(Monitor::right, {kThird, 0, kThird, 1})),
          .heldOverTarget = {keys::control},
          .overlay = Monitor::right,
          .owner = clients[0].process.pid()});

    EXPECT_TRUE(waitUntilIn(w, Monitor::right, {0, 0, 2 * kThird, 1}));
    EXPECT_TRUE(program->waitForLog("Orchestrator success op=merge"));
    EXPECT_TRUE(recordMatchesScreen());
}

// The program counts a window as in a zone only while it is there: one dragged out of its zone without a
// role, or moved out by its own application, is in no zone afterwards.
TEST_F(DragScenario, AWindowTakenOutOfItsZoneWithoutARoleIsInNoZoneAfterwards) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<TestClient> clients;
    const unsigned long w = openSnapped(clients, "Taken out", "1400,200", "00838f");
    const auto zoneOf = [&] { return listedWindow(w).value("zoneID", nlohmann::json()); };
    const auto snappedInto = [&](const Cell& column) {
        EXPECT_TRUE(waitUntilIn(w, Monitor::right, column));
        EXPECT_TRUE(pollUntil([&] { return zoneOf().is_string(); }, 5, 0.05)) << listedWindow(w).dump();
    };
    snappedInto({0, 0, kThird, 1});

    // A plain title-bar drag to the middle of RIGHT, away from every zone's edges.
    const Box right = monitorFrame(Monitor::right);
    drag({.from = titleBarOf(w),
          .to = {int(right.x + right.width / 2), int(right.y + right.height / 2)},
          .owner = clients[0].process.pid(),
          .session = false});
    EXPECT_TRUE(waitUntilFrame(
        w, [&](const Box& f) { return f.x > right.x + right.width / 4; }, "dragged to the middle"));
    EXPECT_TRUE(pollUntil([&] { return zoneOf().is_null(); }, 5, 0.05))
        << "still recorded in a zone after the drag: " << listedWindow(w).dump();

    // Into the zone under it by the centre action, then moved by its application (as any client may ask).
    input->chord({keys::control, keys::alt}, keys::enter);
    snappedInto({kThird, 0, kThird, 1});
    const long movedX = right.x + right.width * 3 / 4;
    ASSERT_TRUE(
        session->runTool({"xdotool", "windowmove", std::to_string(w), std::to_string(movedX), "400"}));
    EXPECT_TRUE(waitUntilFrame(
        w, [&](const Box& f) { return f.x > movedX - 40; }, "moved by the application"));
    EXPECT_TRUE(pollUntil([&] { return zoneOf().is_null(); }, 5, 0.05))
        << "still recorded in a zone after its application moved it: " << listedWindow(w).dump();
    EXPECT_TRUE(recordMatchesScreen());
}

// A tablet, a remote desktop or a warp moves the pointer by absolute motion.
TEST_F(DragScenario, AnAltDragByAbsoluteMotionSnapsLikeAMouseDrag) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto client =
        openClient({.cls = "Drag", .title = "Dragged", .at = "1400,200", .extra = {"--color", "2e7d32"}});
    const unsigned long w = client.windows.at(0);
    drag({.from = titleBarOf(w),
          .to = centreOf(cellBox(Monitor::right, {2 * kThird, 0, kThird, 1})),
          .heldDuringDrag = {keys::alt},
          .overlay = Monitor::right,
          .owner = client.process.pid(),
          .absolute = true});
    EXPECT_TRUE(waitUntilIn(w, Monitor::right, {2 * kThird, 0, kThird, 1}));
    EXPECT_TRUE(recordMatchesScreen());
}

class ModifiersBeforePress : public DragScenario, public ::testing::WithParamInterface<WindowManager> {};

// Alt and Super held before the press on a window that is not the focused one. The minimal
// configuration focuses and moves a title-bar drag whatever modifiers are held: the dragged window takes
// half of the zone. Openbox's own configuration binds neither chord, so no window moves and the program
// must act on none, the focused one least of all.
TEST_P(ModifiersBeforePress, ActOnTheDraggedWindowNotTheFocusedOne) {
    const bool moves = GetParam() == WindowManager::openboxMinimal;
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    std::vector<TestClient> clients;
    const unsigned long dragged = openSnapped(clients, "Dragged", "1400,200", "1565c0");
    ASSERT_TRUE(waitUntilIn(dragged, Monitor::right, {0, 0, kThird, 1}));
    const unsigned long focused = openSnapped(clients, "Focused", "2000,200", "ef6c00");
    ASSERT_TRUE(waitUntilIn(focused, Monitor::right, {kThird, 0, kThird, 1}));
    ASSERT_EQ(probe->activeWindow(), focused);
    const auto draggedBefore = probe->frame(dragged);
    const auto focusedBefore = probe->frame(focused);

    // Super is the split role: the drop takes the half of the zone on the pointer's side.
    const Box zone = cellBox(Monitor::right, {2 * kThird, 0, kThird, 1});
    drag({.from = titleBarOf(dragged),
          .to = {int(zone.x + zone.width * 3 / 4), int(zone.y + zone.height / 2)},
          .heldBeforePress = {keys::alt, keys::super},
          .overlay = moves ? std::optional(Monitor::right) : std::nullopt,
          .owner = moves ? std::optional(clients[0].process.pid()) : std::nullopt,
          .session = moves});
    if (moves) {
        EXPECT_TRUE(waitUntilIn(dragged, Monitor::right, {2.5 * kThird, 0, kThird / 2, 1}));
    } else {
        EXPECT_FALSE(waitUntilFrame(
            dragged, [&](const Box& f) { return !near(f, draggedBefore); }, "moved", 2))
            << "a window that did not move was snapped";
    }
    EXPECT_TRUE(waitUntilFrame(
        focused, [&](const Box& f) { return near(f, focusedBefore); }, "where it was"))
        << "the focused window was acted on";
    EXPECT_FALSE(waitUntilFrame(
        focused, [&](const Box& f) { return !near(f, focusedBefore); }, "moved", 1))
        << "the focused window was acted on";
    EXPECT_TRUE(recordMatchesScreen());
}

INSTANTIATE_TEST_SUITE_P(Openbox, ModifiersBeforePress,
                         ::testing::Values(WindowManager::openboxMinimal, WindowManager::openboxDebian),
                         windowManagerName);

TEST_F(DragScenario, TheOverlayLeavesTheOtherWindowsInSight) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<TestClient> clients;
    const unsigned long other = openSnapped(clients, "Other", "2800,200", "ad1457");
    ASSERT_TRUE(waitUntilIn(other, Monitor::right, {2 * kThird, 0, kThird, 1}));
    auto client =
        openClient({.cls = "Drag", .title = "Dragged", .at = "1400,200", .extra = {"--color", "2e7d32"}});
    const unsigned long w = client.windows.at(0);
    const auto otherBox = probe->clientBox(other);
    ASSERT_TRUE(otherBox);
    drag({.from = titleBarOf(w),
          .to = centreOf(cellBox(Monitor::right, {0, 0, kThird, 1})),
          .heldDuringDrag = {keys::alt},
          .overlay = Monitor::right,
          .owner = client.process.pid()},
         [&] {
             // The other window's own colour, not the overlay's, fills its middle.
             const Box middle{otherBox->x + otherBox->width / 4, otherBox->y + otherBox->height / 4,
                              otherBox->width / 2, otherBox->height / 2};
             const auto shot = shoot("overlay-over-windows");
             EXPECT_GT(shot.share(middle, [](uint32_t rgb) { return rgb == 0xad1457; }), 0.9)
                 << "the overlay hides the window behind it";
         });
    EXPECT_TRUE(recordMatchesScreen());
}

}  // namespace drag_scenario_tests
