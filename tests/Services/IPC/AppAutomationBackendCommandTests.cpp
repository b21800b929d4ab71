// The automation commands on a simulated desktop: their effect on window frames, zones and stores, and
// the failures that leave everything as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "AppAutomationBackendFixture.hpp"
#include "Features/HUD/AutoLayoutToastPresenter.hpp"
#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

using namespace quenvale;
using namespace quenvale::testing;

namespace {

using Rect = platform::Rect;
using platform::AXError;
using Error = std::pair<std::string, std::string>;

// Drives the automation commands as JSON requests through the inherited router, then checks the
// reply and what the request did to the simulated desktop, the zones and the shared stores.
// Accepted requests go through result() and refused ones through failure(), and both also check
// the reply's ok flag. A typical test opens windows, saves zones, places a window into one of
// them, sends the command and reads the state back. Some commands do their work only after the
// reply, so their tests look at the state both before and after sim.settle().
class CommandTest : public AppAutomationBackendTest {
  protected:
    CommandTest() {
        // Instant snaps: a resnap is finished, or has failed, when the command returns.
        sim.defaults.set("Quenvale.WindowAnimationDuration", platform::PropertyValue(0.0));
        // Every default-index helper, such as screenID() or zones(), reads the first screen and
        // throws when there is none, so the tests depend on this one being present.
        sim.addScreen();
        editor = sim.addApp("Editor");
    }

    // Reads the simulated desktop directly rather than asking the backend, so it still answers
    // after a test has withdrawn the accessibility trust. Empty when no application is in front or
    // the one in front has no focused window.
    std::optional<WindowId> focusedWindow() const {
        const auto app = sim.desktop.frontmostApplication();
        return app ? sim.desktop.focusedWindow(app->processIdentifier) : std::nullopt;
    }
    // The text in more is spliced in as it stands before the closing brace, so it has to begin
    // with a comma: ,"direction":"left" gives {"window":"<id>","direction":"left"}.
    std::string windowArgs(WindowId w, const std::string& more = "") const {
        return R"({"window":")" + id(w) + "\"" + more + "}";
    }
    std::string activeWorkspace() {
        return LayoutTransactionOrchestrator::shared()->activeWorkspace(screenID())->id.rawValue;
    }
    // Puts the window into the zone through the orchestrator, as a snap would.
    void place(WindowId w, const std::string& zoneID) {
        // The assignment has to be stored first, because the orchestrator applies what the store
        // holds. Settling afterwards lets tests read the window's frame at once.
        WindowAssignmentStore::shared().assign(windowID(w), zoneID, screenID());
        LayoutTransactionOrchestrator::shared()->applyStoredAssignments(screenAt(0));
        sim.settle();
    }
    // The result refers into the list, so the list must outlive it. A temporary list is fine only
    // within one expression, as in zoneNamed(zones(), "b").rect.minX().
    const LayoutEngine::Zone& zoneNamed(const std::vector<LayoutEngine::Zone>& list,
                                        const std::string& zoneID) {
        for (const auto& zone : list) {
            if (zone.id == zoneID) return zone;
        }
        // Static, so that the reference stays valid after the return. The failure recorded below
        // does not stop the test, and the caller goes on with this default zone.
        static const LayoutEngine::Zone missing;
        ADD_FAILURE() << "no zone " << zoneID;
        return missing;
    }

    int32_t editor = 0;
};

TEST_F(CommandTest, FocusTakesTheNearestCentreTowardTheDirection) {
    struct Case {
        std::string name;
        // Screen frames have y growing upward. From a centre at y 650, a window centred at y 250
        // is found by "down" and not by "up".
        Rect source;
        std::vector<Rect> others;  // listed back to front: the last one opens in front
        std::string direction;
        // Centres decide. From x 100, centres at 700 and 700.5 count as equally far, so the cross
        // offset of 0 beats 100 and index 1 wins; with 700 and 702 the nearer one, index 0, wins
        // despite its offset. To the left of x 1000, a centre at 600 beats one at 200 although it
        // lies 300 points off the line.
        std::optional<size_t> expected;  // index into others; none: refused
        // Only refused cases have a message. It names the resolved direction and not the word
        // sent, so "up" is reported as "top".
        std::string message;
    } cases[] = {
        {"half a point to the right is not to the right",
         {100, 100, 400, 300},
         {{100, 500, 401, 300}},
         "right",
         std::nullopt,
         "No window in direction right"},
        {"nothing above",
         {100, 500, 400, 300},
         {{100, 100, 400, 300}},
         "up",
         std::nullopt,
         "No window in direction top"},
        {"below", {100, 500, 400, 300}, {{100, 100, 400, 300}}, "down", 0, ""},
        {"half a point apart: the smaller cross offset",
         {0, 300, 200, 200},
         {{600, 400, 200, 200}, {600, 300, 201, 200}},
         "right",
         1,
         ""},
        {"two points apart: the nearer",
         {0, 300, 200, 200},
         {{600, 400, 200, 200}, {600, 300, 204, 200}},
         "right",
         0,
         ""},
        {"to the left", {900, 300, 200, 200}, {{100, 300, 200, 200}, {500, 600, 200, 200}}, "left", 1, ""},
    };
    for (const auto& c : cases) {
        const auto source = window(editor, c.source);
        std::vector<WindowId> others;
        for (const auto& r : c.others) others.push_back(window(editor, r));
        // The other windows were opened later, so the source is brought back to the front. The
        // refused cases rely on this when they check that the focus is still on it.
        sim.desktop.focus(source);

        const auto args = windowArgs(source, R"(,"direction":")" + c.direction + "\"");
        if (c.expected) {
            EXPECT_TRUE(result("focus", args).isNull()) << c.name;
            EXPECT_EQ(focusedWindow(), others[*c.expected]) << c.name;
        } else {
            EXPECT_EQ(failure("focus", args), Error("blocked", c.message)) << c.name;
            EXPECT_EQ(focusedWindow(), source) << c.name;
        }
        // Windows left open would be candidates in the next case, so each round starts from an
        // empty desktop.
        sim.desktop.close(source);
        for (const auto w : others) sim.desktop.close(w);
        sim.settle();
    }
}

// The reply tells what became of the focus: ok only once the target has it; a window manager that did not
// take the request in time is told apart from a refusal.
TEST_F(CommandTest, FocusAnswersOkOnlyWhenTheFocusMoved) {
    struct Case {
        std::string name;
        std::optional<AXError> writeError;
        std::optional<Error> expected;  // none: ok
    } cases[] = {
        {"taken", std::nullopt, std::nullopt},
        {"not taken in time", AXError::cannotComplete,
         Error("timed_out",
               "The window manager did not take the focus request in time; the focus may still move once it "
               "does")},
        {"refused", AXError::failure, Error("blocked", "Focus request rejected by the target window")},
    };
    // The target belongs to a second application, so the focus has to cross applications and the
    // injected write error does not touch the source's application.
    const int32_t viewer = sim.addApp("Viewer");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = window(editor, {100, 100, 400, 300});
        const auto target = window(viewer, {800, 100, 400, 300});
        // The target was focused before: its application still names it as its focused window.
        sim.desktop.focus(target);
        sim.desktop.focus(source);
        // An empty writeError means no fault, so the first case goes through the same call and its
        // write succeeds.
        sim.desktop.setAppWriteError(viewer, "AXFocusedWindow", c.writeError);
        const auto args = windowArgs(source, R"(,"direction":"right")");
        // The two failures are told apart by code and message alone. Where the focus ended up is
        // not checked for them, as the timeout reply itself says that it may still move.
        if (c.expected) {
            EXPECT_EQ(failure("focus", args), *c.expected);
        } else {
            EXPECT_TRUE(result("focus", args).isNull());
            EXPECT_EQ(focusedWindow(), target);
        }
        sim.desktop.setAppWriteError(viewer, "AXFocusedWindow", std::nullopt);
        sim.desktop.close(source);
        sim.desktop.close(target);
        sim.settle();
    }
}

TEST_F(CommandTest, FocusWithoutASelectorStartsFromTheFrontmostWindowAndNeedsTrust) {
    const auto left = window(editor, {100, 100, 400, 300});
    const auto right = window(editor, {800, 100, 400, 300});
    sim.desktop.focus(left);
    EXPECT_TRUE(result("focus", R"({"direction":"right"})").isNull());
    EXPECT_EQ(focusedWindow(), right);

    // A selector that matches nothing is an error; the command does not fall back to the frontmost
    // window.
    EXPECT_EQ(failure("focus", R"({"direction":"left","window":"window-999"})"),
              Error("invalid_args", "Unknown window 'window-999'"));
    // Without trust the request is refused before the focus changes, so the right-hand window
    // keeps it from the first request.
    sim.desktop.setTrusted(false);
    EXPECT_EQ(failure("focus", R"({"direction":"left"})"),
              Error("not_available", "Accessibility permission is not granted"));
    EXPECT_EQ(focusedWindow(), right);
}

// A window selector does not change the screen focus acts on: the frontmost window's screen.
TEST_F(CommandTest, ASelectedWindowOnAnotherScreenIsMeasuredAgainstTheTargetScreen) {
    sim.addScreen({1440, 0, 1920, 1080}, 0, "Studio");
    const auto near = window(editor, {100, 100, 400, 300});
    const auto far = window(editor, {800, 100, 400, 300});
    const auto elsewhere = window(editor, {1600, 100, 400, 300});
    // Having this window in front makes the first screen the target. The selected window's centre
    // at x 1800 is then measured against the windows there: 1000 is 800 points away and 300 is
    // 1500 away, so the window centred at 1000 wins.
    sim.desktop.focus(near);

    EXPECT_TRUE(result("focus", windowArgs(elsewhere, R"(,"direction":"left")")).isNull());
    EXPECT_EQ(focusedWindow(), far);
}

// Floating a window on another screen than the one in front takes it out of its zone there, where it is
// listed as floating; tiled again, it goes back into that zone.
TEST_F(CommandTest, FloatAndTileActOnTheScreenThatShowsTheSelectedWindow) {
    sim.addScreen({1440, 0, 1920, 1080}, 0, "Studio");
    // Only the second screen gets these zones, so an answer that used the screen in front could
    // not report the expected zone.
    useZones(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screenAt(1)), 1);
    const std::string zoneID = zones(1)[0].id;
    const auto near = window(editor, {100, 100, 400, 300});
    const auto elsewhere = window(editor, {1600, 100, 400, 300});
    // Written to the store without applying it: the test is about which zone the window belongs
    // to, and its frame plays no part.
    WindowAssignmentStore::shared().assign(windowID(elsewhere), zoneID, screenID(1));
    sim.desktop.focus(near);
    // Lists the second screen by name and copies one member of the window's entry. The member has
    // to be present, so a window without a zone is expected to carry an explicit null as its
    // zoneID.
    const auto listed = [&](const char* member) -> JSONValue {
        for (const auto& entry : items("list-windows", R"({"screen":"Studio"})"))
            if (entry.member("id")->stringValue() == id(elsewhere)) return *entry.member(member);
        ADD_FAILURE() << "not listed";
        return JSONValue::null();
    };

    EXPECT_TRUE(result("float", windowArgs(elsewhere)).isNull());
    EXPECT_EQ(FloatStore::shared().floatingWindowIDs(screenID(1)), std::set<WindowID>{windowID(elsewhere)});
    // The floating sets are kept per screen. An entry here would mean that the command had acted
    // on the frontmost window's screen.
    EXPECT_TRUE(FloatStore::shared().floatingWindowIDs(screenID(0)).empty());
    EXPECT_EQ(listed("isFloating").boolValue(), true);
    EXPECT_TRUE(listed("zoneID").isNull());

    EXPECT_TRUE(result("tile", windowArgs(elsewhere)).isNull());
    EXPECT_TRUE(FloatStore::shared().floatingWindowIDs(screenID(1)).empty());
    EXPECT_EQ(listed("isFloating").boolValue(), false);
    EXPECT_EQ(listed("zoneID").stringValue(), zoneID);
}

// A screen exists but no window does, which gives a different message from having no screen at
// all.
TEST_F(CommandTest, FocusWithoutAnyWindowReportsNoFocusedWindow) {
    EXPECT_EQ(failure("focus", R"({"direction":"left"})"), Error("not_available", "No focused window"));
    EXPECT_EQ(failure("resize", R"({"action":"enlarge"})"), Error("not_available", "No focused window"));
    EXPECT_EQ(failure("float"), Error("not_available", "No focused window"));
}

TEST_F(CommandTest, ResizeMovesTheSharedBorderOfTheWindowsZoneAndResnapsItsWindow) {
    useZones({{"a", "A", {0, 0, 720, 875}}, {"b", "B", {720, 0, 720, 875}}});
    // The expected values build on the zones as the engine returns them, and not on the literals
    // passed to it.
    const auto before = zones();
    const auto w = window(editor, {50, 50, 300, 300});
    const auto other = window(editor, {900, 50, 300, 300});
    place(w, before[0].id);
    place(other, before[1].id);
    // Measured after the placement, so the later checks compare widths of the same snapped window
    // and any gap between zone and window cancels out.
    const double width = frame(w).width();

    struct Case {
        std::string args;
        // Signed change of the first zone's width. Enlarging without a step moves the border by
        // 40, from 720 to 760; shrinking by 10 then brings it to 750.
        double delta;
    } cases[] = {{R"("action":"enlarge")", 40}, {R"("action":"shrink","step":10)", -10}};
    // The requests act on the zones the previous one left behind, so the deltas are summed and
    // compared with the starting layout.
    double total = 0;
    for (const auto& c : cases) {
        EXPECT_TRUE(result("resize", windowArgs(w, "," + c.args)).isNull()) << c.args;
        total += c.delta;
        const auto now = zones();
        EXPECT_DOUBLE_EQ(now[0].rect.width(), before[0].rect.width() + total) << c.args;
        EXPECT_DOUBLE_EQ(now[1].rect.minX(), before[1].rect.minX() + total) << c.args;
        EXPECT_NEAR(frame(w).width(), width + total, 1) << c.args;
        // Compares a window with its zone's edge and not with its own earlier position, so the
        // tolerance is wider to leave room for a gap between the two.
        EXPECT_NEAR(frame(other).minX(), before[1].rect.minX() + total, 10) << c.args;
    }
}

TEST_F(CommandTest, ResizeOfAWindowOutsideEveryZoneIsRefusedAndChangesNothing) {
    useZones({{"solo", "Solo", {0, 0, 600, 875}}});
    // The centre at x 1000 lies beyond the zone's right edge at 600, and the window has no
    // assignment, so no zone can be found for it.
    const auto w = window(editor, {800, 100, 400, 300});
    EXPECT_EQ(failure("resize", windowArgs(w, R"(,"action":"enlarge")")),
              Error("blocked", "No resizable shared edge for the focused zone"));
    // Its centre lies in the only zone, but that zone shares no border.
    const auto inside = window(editor, {100, 100, 400, 300});
    EXPECT_EQ(failure("resize", windowArgs(inside, R"(,"action":"enlarge")")),
              Error("blocked", "No resizable shared edge for the focused zone"));
    EXPECT_EQ(zones().front().rect, Rect(0, 0, 600, 875));
}

TEST_F(CommandTest, ResizeUsesTheZoneUnderTheCentreWhenTheAssignedZoneIsGone) {
    useZones({{"a", "A", {0, 0, 720, 875}}, {"b", "B", {720, 0, 720, 875}}});
    // The centre at x 1100 lies in zone b, which spans 720 to 1440. Its only shared border is the
    // left one, so enlarging by 40 moves that from 720 to 680.
    const auto w = window(editor, {900, 100, 400, 300});
    // This ID names none of the current zones, so the stored assignment leads nowhere and the
    // window's position has to decide.
    WindowAssignmentStore::shared().assign(windowID(w), "vanished", screenID());
    EXPECT_TRUE(result("resize", windowArgs(w, R"(,"action":"enlarge")")).isNull());
    EXPECT_DOUBLE_EQ(zoneNamed(zones(), "b").rect.minX(), 680);
}

TEST_F(CommandTest, ResizeThatCannotMoveAWindowAnswersAnInternalError) {
    useZones({{"a", "A", {0, 0, 720, 875}}, {"b", "B", {720, 0, 720, 875}}});
    const auto w = window(editor, {50, 50, 300, 300});
    // The placement comes before the faults are set, so that only the resnap during the resize
    // meets them.
    place(w, zones()[0].id);
    // Both writes fail, so neither moving nor sizing the window can succeed. With the animation
    // duration at zero, the failure is known in time for the reply.
    platform::sim::SimDesktop::WindowFaults faults;
    faults.positionWriteError = platform::AXError::cannotComplete;
    faults.sizeWriteError = platform::AXError::cannotComplete;
    sim.desktop.setFaults(w, faults);
    EXPECT_EQ(failure("resize", windowArgs(w, R"(,"action":"enlarge")")),
              Error("internal_error", "Resize apply failed"));
}

TEST_F(CommandTest, RebalanceEvensTheZonesOutAndLeavesBalancedZonesAlone) {
    useZones({{"a", "A", {0, 0, 400, 875}}, {"b", "B", {400, 0, 1040, 875}}});
    const auto w = window(editor, {900, 100, 400, 300});
    // Placed in the wider zone, so that evening out 400 and 1040 has to change this window's
    // frame.
    place(w, "b");
    const auto before = frame(w);

    EXPECT_TRUE(result("rebalance").isNull());
    const auto balanced = zones();
    EXPECT_DOUBLE_EQ(zoneNamed(balanced, "a").rect.width(), zoneNamed(balanced, "b").rect.width());
    EXPECT_NE(frame(w), before);
    EXPECT_TRUE(zoneNamed(balanced, "b").rect.contains(frame(w).center()));

    // An equal frame could also come from writing the same values again. The write count shows
    // that the second request did not touch the window at all.
    const auto writes = sim.desktop.writeCount(w);
    EXPECT_TRUE(result("rebalance").isNull());
    EXPECT_EQ(zones(), balanced);
    EXPECT_EQ(sim.desktop.writeCount(w), writes);
}

TEST_F(CommandTest, CyclePresetStepsThroughTheStoreOrderAfterTheReply) {
    const auto screen = screenAt(0);
    // Derives the preset from the saved zones each time, so it shows what has really been applied.
    // It is empty for zones that match no preset.
    auto current = [&] { return LayoutEngine::matchingPreset(zones(), screen); };
    const auto order = PresetStore::shared()->orderedKinds();
    // The test reads order[2], and stepping on from order[1] must not wrap round.
    ASSERT_GE(order.size(), 3u);

    useZones(LayoutEngine::zones(order[1], screen));
    EXPECT_TRUE(result("cycle-preset", R"({"direction":"forward"})").isNull());
    EXPECT_EQ(current(), order[1]) << "the transaction runs after the reply";
    sim.settle();
    EXPECT_EQ(current(), order[2]);

    // A single zone 600 points wide matches no preset, so there is no place in the order to step
    // from: forward enters at the first preset and backward at the last.
    struct Case {
        std::string direction;
        LayoutEngine::LayoutPreset expected;
    } unmatched[] = {{"forward", order.front()}, {"backward", order.back()}};
    for (const auto& c : unmatched) {
        useZones({{"solo", "Solo", {0, 0, 600, 875}}});
        EXPECT_TRUE(result("cycle-preset", R"({"direction":")" + c.direction + R"("})").isNull());
        // The preset is applied after the reply, so without this the check would still see the
        // single zone.
        sim.settle();
        EXPECT_EQ(current(), c.expected) << c.direction;
    }
}

TEST_F(CommandTest, CyclePresetWithAnEmptyPresetListChangesNothing) {
    auto store = PresetStore::shared();
    while (!store->entries().empty()) store->remove(store->entries().front().id);
    const auto before = zones();
    EXPECT_TRUE(result("cycle-preset", R"({"direction":"forward"})").isNull());
    sim.settle();
    EXPECT_EQ(zones(), before);
    // The screen is still validated although there is nothing to step through, so an empty list
    // does not hide a bad argument.
    EXPECT_EQ(failure("cycle-preset", R"({"direction":"forward","screen":"nowhere"})"),
              Error("invalid_args", "Unknown screen 'nowhere'"));
}

TEST_F(CommandTest, LayoutAppliesThePresetAfterTheReplyAndAnUnknownScreenStartsNothing) {
    const auto before = zones();
    EXPECT_EQ(failure("layout", R"({"preset":"grid2x2","screen":"nowhere"})"),
              Error("invalid_args", "Unknown screen 'nowhere'"));
    // A valid request takes effect only after its reply. Without settling here, a layout wrongly
    // scheduled by the refused request would go unnoticed.
    sim.settle();
    EXPECT_EQ(zones(), before);

    EXPECT_TRUE(result("layout", R"({"preset":"grid2x2"})").isNull());
    // The reply comes first, so the old zones are still in place until the simulation settles.
    EXPECT_EQ(zones(), before);
    sim.settle();
    EXPECT_EQ(LayoutEngine::matchingPreset(zones(), screenAt(0)), LayoutEngine::LayoutPreset::grid2x2);
}

TEST_F(CommandTest, MoveIsNeverAvailable) {
    EXPECT_EQ(failure("move", R"({"direction":"left"})"),
              Error("not_available", "'move' is not backed by a public API yet"));
    // Arguments are checked before availability: leaving out the direction gives invalid_args
    // instead of the usual answer.
    EXPECT_EQ(failure("move").first, "invalid_args");
}

TEST_F(CommandTest, MoveNodeToWorkspaceFollowsOnlyWhenAsked) {
    useZones(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screenAt(0)));
    const auto w = window(editor, {50, 50, 300, 300});
    place(w, zones()[0].id);

    EXPECT_TRUE(
        result("move-node-to-workspace", windowArgs(w, R"(,"workspace":"workspace-2","follow":false)"))
            .isNull());
    EXPECT_EQ(activeWorkspace(), "workspace-1");
    // The window no longer holds a zone on the visible workspace, although the screen itself did
    // not switch.
    EXPECT_FALSE(WindowAssignmentStore::shared().assignment(windowID(w), screenID()));

    // Leaves follow out, so the screen goes along with the window. It also names the workspace by
    // its title, which resolves to the ID workspace-3.
    EXPECT_TRUE(result("move-node-to-workspace", windowArgs(w, R"(,"workspace":"Workspace 3")")).isNull());
    EXPECT_EQ(activeWorkspace(), "workspace-3");
}

TEST_F(CommandTest, MoveNodeToWorkspaceWithoutFollowSendsTheWindowAndLeavesTheScreenOnItsWorkspace) {
    useZones(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screenAt(0)));
    const struct {
        const char* path;
        bool selected;
    } cases[] = {{"window selector", true}, {"frontmost window", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto w = window(editor, {50, 50, 300, 300});
        // Focused in both cases, as the second one sends no selector and depends on the frontmost
        // window.
        sim.desktop.focus(w);
        place(w, zones()[0].id);
        // Holds no braces, so the same text can follow a window selector or be wrapped into an
        // object of its own.
        const std::string args = R"("workspace":"workspace-2","follow":false)";
        EXPECT_TRUE(
            result("move-node-to-workspace", c.selected ? windowArgs(w, "," + args) : "{" + args + "}")
                .isNull());
        EXPECT_EQ(activeWorkspace(), "workspace-1");
        EXPECT_FALSE(WindowAssignmentStore::shared().assignment(windowID(w), screenID()));

        // The window waits in the other workspace: switching there gives it its zone back.
        EXPECT_TRUE(result("workspace", R"({"workspace":"workspace-2"})").isNull());
        EXPECT_TRUE(WindowAssignmentStore::shared().assignment(windowID(w), screenID()));
        // The next case expects to start on workspace-1, so the screen has to be switched back
        // before the window is closed.
        EXPECT_TRUE(result("workspace", R"({"workspace":"workspace-1"})").isNull());
        sim.desktop.close(w);
        sim.settle();
    }
}

TEST_F(CommandTest, MoveNodeToWorkspaceOfTheFocusedWindowSwitchesByDefault) {
    const auto w = window(editor, {50, 50, 300, 300});
    sim.desktop.focus(w);
    EXPECT_TRUE(result("move-node-to-workspace", R"({"workspace":"workspace-2"})").isNull());
    EXPECT_EQ(activeWorkspace(), "workspace-2");

    // This command reports the lost trust as blocked and names the workspace, where focus answers
    // not_available. The screen must not switch when the window could not be moved.
    sim.desktop.setTrusted(false);
    EXPECT_EQ(failure("move-node-to-workspace", R"({"workspace":"workspace-3"})"),
              Error("blocked", "Could not move focused window to workspace-3"));
    EXPECT_EQ(activeWorkspace(), "workspace-2");
}

TEST_F(CommandTest, MoveNodeToWorkspaceResolvesTheWorkspaceBeforeTheWindow) {
    // Both arguments are wrong here, and the reply names the workspace. Only with a valid
    // workspace, as in the next request, does the unknown window come up.
    EXPECT_EQ(failure("move-node-to-workspace", R"({"workspace":"Elsewhere","window":"window-999"})"),
              Error("invalid_args", "Unknown workspace 'Elsewhere'"));
    EXPECT_EQ(failure("move-node-to-workspace", R"({"workspace":"workspace-2","window":"window-999"})"),
              Error("invalid_args", "Unknown window 'window-999'"));
    EXPECT_EQ(activeWorkspace(), "workspace-1");
}

TEST_F(CommandTest, ToggleAutoTilingFlipsOrSetsTheSpacesFlagAndAlwaysConfirms) {
    const auto screen = screenAt(0);
    EXPECT_TRUE(result("toggle-auto-tiling").isNull());
    EXPECT_TRUE(LayoutStorage::isAutoTilingEnabled(screen));
    EXPECT_TRUE(result("toggle-auto-tiling").isNull());
    EXPECT_FALSE(LayoutStorage::isAutoTilingEnabled(screen));

    // Set through the storage and not by a command, so this step adds no toast. The request below
    // then finds tiling already on and frozen.
    LayoutStorage::setAutoTilingEnabled(true, screen);
    LayoutStorage::setAutoTilingFrozen(true);
    EXPECT_TRUE(result("toggle-auto-tiling", R"({"enabled":true})").isNull());
    EXPECT_TRUE(LayoutStorage::isAutoTilingEnabled(screen));
    EXPECT_FALSE(LayoutStorage::isAutoTilingFrozen()) << "switching on unfreezes, even when already on";

    // One toast and one menu refresh for each of the three accepted requests, including the last,
    // which found the flag already set.
    EXPECT_EQ(toasts, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(menuRefreshes, 3);

    EXPECT_EQ(failure("toggle-auto-tiling", R"({"screen":"nowhere"})"),
              Error("invalid_args", "Unknown screen 'nowhere'"));
    // The refused request must not confirm anything, so the count stays at three.
    EXPECT_EQ(toasts.size(), 3u);
}

TEST_F(CommandTest, ByDefaultTheToastConfirmsAndTheMenuBarSettingsShowTheNewAutomaticTilingState) {
    auto menu = MenuBarSettingsStore::shared();
    ASSERT_FALSE(menu->isAutoTilingEnabled());
    const auto toastGeneration = AutoLayoutToastPresenter::shared()->gate().current;
    // Built without collaborators, so the default callbacks run. The fixture's own router replaces
    // both with recorders and could not show their effect.
    CommandRouter plain(AppAutomationBackend::create(StateManager::create()));
    const auto reply = plain.route(R"({"api":1,"cmd":"toggle-auto-tiling","args":{"enabled":true}})");
    // Compares the raw line, which pins the order of the keys and the explicit null result as well
    // as the values. The get throws if the outcome is not a reply line.
    EXPECT_EQ(std::get<CommandRouter::Outcome::Response>(reply.value).line,
              R"({"ok":true,"api":1,"cmd":"toggle-auto-tiling","result":null})");
    EXPECT_TRUE(menu->isAutoTilingEnabled());
    EXPECT_EQ(AutoLayoutToastPresenter::shared()->gate().current, toastGeneration + 1);
}

TEST_F(CommandTest, FloatAndTileChangeTheFloatingSetAndSnapAssignedWindowsBackWhenTilingIsOff) {
    useZones(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screenAt(0)));
    const auto assigned = window(editor, {50, 50, 300, 300});
    place(assigned, zones()[0].id);
    const auto snapped = frame(assigned);
    const auto loose = window(editor, {900, 100, 400, 300});
    // Moves the assigned window away from its zone. The float request below names the other
    // window, yet it has to bring this one back.
    sim.desktop.setScreenFrame(assigned, {200, 200, 300, 300});
    sim.settle();

    EXPECT_TRUE(result("float", windowArgs(loose)).isNull());
    EXPECT_TRUE(FloatStore::shared().contains(windowID(loose), screenID()));
    EXPECT_NEAR(frame(assigned).minX(), snapped.minX(), 1);
    EXPECT_NEAR(frame(assigned).width(), snapped.width(), 1);

    const auto windows = items("list-windows");
    ASSERT_EQ(windows.size(), 2u);
    // The loose window was opened last and is expected first in the list.
    EXPECT_EQ(windows[0].member("isFloating")->boolValue(), true);

    EXPECT_TRUE(result("tile", windowArgs(loose)).isNull());
    EXPECT_FALSE(FloatStore::shared().contains(windowID(loose), screenID()));
    EXPECT_TRUE(result("tile", windowArgs(loose)).isNull()) << "tiling a window that does not float is fine";
}

// A window that starts floating leaves its zone, which is then free, and keeps the frame it has; tiled
// again it goes back to that zone, unless another window has taken it meanwhile.
TEST_F(CommandTest, AFloatedWindowLeavesItsZoneAndTileBringsItBackWhileTheZoneIsFree) {
    useZones(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screenAt(0)));
    const std::string zoneID = zones()[0].id;
    // A missing window records a failure and yields null, which the two lambdas below turn into no
    // zone and not floating.
    const auto listed = [&](WindowId w) -> JSONValue {
        for (const auto& entry : items("list-windows"))
            if (entry.member("id")->stringValue() == id(w)) return entry;
        ADD_FAILURE() << "not listed: " << id(w);
        return JSONValue::null();
    };
    const auto zoneOf = [&](WindowId w) {
        // Kept in a local because member() returns a pointer into the value, which would dangle if
        // it were taken from a temporary.
        const JSONValue entry = listed(w);
        const JSONValue* zone = entry.member("zoneID");
        return zone ? zone->stringValue() : std::nullopt;
    };
    const auto isFloating = [&](WindowId w) {
        const JSONValue entry = listed(w);
        const JSONValue* floating = entry.member("isFloating");
        return floating && floating->boolValue() == true;
    };
    // The same window steps run twice; only the second round lets a newcomer take the zone between
    // float and tile.
    for (const bool zoneTakenMeanwhile : {false, true}) {
        SCOPED_TRACE(zoneTakenMeanwhile ? "zone taken meanwhile" : "zone still free");
        const auto w = window(editor, {50, 50, 300, 300});
        place(w, zoneID);
        const Rect inZone = frame(w);
        const Rect aside{200, 200, 300, 300};  // where the user has dragged it
        sim.desktop.setScreenFrame(w, aside);

        EXPECT_TRUE(result("float", windowArgs(w)).isNull());
        EXPECT_TRUE(isFloating(w));
        EXPECT_EQ(zoneOf(w), std::nullopt);
        // Looked up by zone and not by window, which shows that the zone is free for another
        // window.
        EXPECT_FALSE(WindowAssignmentStore::shared().assignment(zoneID, screenID()));
        // Exact equality: floating must leave the window where it was dragged and not snap it back
        // first.
        EXPECT_EQ(frame(w), aside);

        std::optional<WindowId> newcomer;
        if (zoneTakenMeanwhile) {
            newcomer = window(editor, {900, 100, 300, 300});
            place(*newcomer, zoneID);
        }
        EXPECT_TRUE(result("tile", windowArgs(w)).isNull());
        EXPECT_FALSE(isFloating(w));
        if (newcomer) {
            EXPECT_EQ(zoneOf(w), std::nullopt);
            EXPECT_EQ(zoneOf(*newcomer), zoneID);
            // With its zone taken, the window stops floating but gets no zone, so nothing moves it
            // and the newcomer is not displaced.
            EXPECT_EQ(frame(w), aside);
        } else {
            EXPECT_EQ(zoneOf(w), zoneID);
            EXPECT_EQ(frame(w), inZone);
        }

        // Closing both windows frees the zone, which the next round needs for its own placement.
        sim.desktop.close(w);
        if (newcomer) sim.desktop.close(*newcomer);
        sim.settle();
    }
}

TEST_F(CommandTest, FloatWhileTilingIsActiveTakesTheWindowOutOfTheTiles) {
    const auto a = window(editor, {50, 50, 500, 400});
    const auto b = window(editor, {700, 50, 500, 400});
    const auto screen = screenAt(0);
    LayoutStorage::setAutoTilingEnabled(true, screen);
    // Enabling the flag only stores it. The reset is what is expected to give the open windows
    // their tiles.
    LayoutTransactionOrchestrator::shared()->resetAutoTiling(screen);
    sim.settle();
    // A precondition: if the window had no tile to begin with, finding none after the float would
    // prove nothing.
    ASSERT_TRUE(WindowAssignmentStore::shared().assignment(windowID(a), screenID()));

    EXPECT_TRUE(result("float", windowArgs(a)).isNull());
    EXPECT_FALSE(WindowAssignmentStore::shared().assignment(windowID(a), screenID()));
    EXPECT_TRUE(WindowAssignmentStore::shared().assignment(windowID(b), screenID()));
}

TEST_F(CommandTest, LayoutModeIsStoredForTheSpaceAndMovesNothingWhileTilingIsOff) {
    const auto w = window(editor, {50, 50, 500, 400});
    const auto writes = sim.desktop.writeCount(w);
    EXPECT_TRUE(result("layout-mode", R"({"mode":"accordion"})").isNull());
    EXPECT_EQ(LayoutStorage::autoTilingLayout(screenAt(0)), LayoutEngine::AutoTilingLayout::accordion);
    // Settles before comparing the write count, so that a move scheduled after the reply would be
    // caught too.
    sim.settle();
    EXPECT_EQ(sim.desktop.writeCount(w), writes);

    EXPECT_EQ(failure("layout-mode", R"({"mode":"tiles","screen":"nowhere"})"),
              Error("invalid_args", "Unknown screen 'nowhere'"));
    EXPECT_EQ(LayoutStorage::autoTilingLayout(screenAt(0)), LayoutEngine::AutoTilingLayout::accordion);
}

TEST_F(CommandTest, EveryCommandWithoutScreensAnswersNoScreenAvailable) {
    // Done before the first request, so the router is built without a screen as well. From here on
    // the helpers that read screen 0 would throw, so the test uses literals only.
    sim.desktop.removeScreen(sim.desktop.screenIds().front());
    const std::pair<std::string, std::string> commands[] = {
        {"focus", R"({"direction":"left"})"},
        {"resize", R"({"action":"enlarge"})"},
        {"rebalance", "{}"},
        {"layout", R"({"preset":"grid2x2"})"},
        {"cycle-preset", R"({"direction":"forward"})"},
        {"workspace", R"({"workspace":"workspace-1"})"},
        {"move-node-to-workspace", R"({"workspace":"workspace-1"})"},
        {"toggle-auto-tiling", "{}"},
        {"float", "{}"},
        {"tile", "{}"},
        {"layout-mode", R"({"mode":"tiles"})"},
    };
    // The arguments are well formed for each command, so the missing screen is the only reason
    // left to refuse.
    for (const auto& [cmd, args] : commands) {
        EXPECT_EQ(failure(cmd, args), Error("not_available", "No screen available")) << cmd;
    }
    EXPECT_TRUE(toasts.empty());
}

}  // namespace
