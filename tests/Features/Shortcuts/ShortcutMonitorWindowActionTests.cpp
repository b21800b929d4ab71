// The keyboard actions on the frontmost window: snap with its feedback and refusals, focus by nearest
// window and in accordion order, resize, rebalance and float, judged by window frames, zones and beeps.
#include <gtest/gtest.h>

#include "Features/Rules/BlacklistManager.hpp"
#include "Features/Shortcuts/ShortcutMonitorFixture.hpp"
#include "Services/Accessibility/SnapAnimationPreferences.hpp"
#include "Services/Input/MouseActionRouter.hpp"
#include "Services/Input/MouseEventTapController.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale::testing {
namespace {

// Drives window actions by simulated key presses or direct calls on the monitor, then reads the
// outcome from the simulated desktop, the layout engine and what the fixture recorded. The helpers
// read windows and zones afresh on each call, so they show the state after the last action. Snaps
// can leave an animation running, so it is settled before frames are compared. A new window takes
// the focus, so a test creates its target last, or snaps each window right after creating it.
class ShortcutWindowActionTest : public ShortcutMonitorTest {
  protected:
    std::vector<LayoutEngine::Zone> zones() { return LayoutEngine::shared().zones(screen()); }
    // Searches the engine's present list, so a call after a resize or a rebalance returns the new
    // rectangle.
    std::optional<LayoutEngine::Zone> zone(const std::string& id) {
        for (const auto& z : zones())
            if (z.id == id) return z;
        return std::nullopt;
    }
    // The window fills the zone, less the padding.
    ::testing::AssertionResult fills(WindowId w, const std::string& zoneID) {
        const auto z = zone(zoneID);
        if (!z) return ::testing::AssertionFailure() << "no zone " << zoneID;
        const auto f = frame(w);
        // The frame must lie inside the zone and be less than 20 points short of it in each
        // dimension. For a zone 840 wide, a width of 821 passes and 820 does not, so a window left
        // at 800 fails.
        if (z->rect.contains(f) && f.width() > z->rect.width() - 20 && f.height() > z->rect.height() - 20)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "frame " << f.minX() << "," << f.minY() << " " << f.width()
                                             << "x" << f.height() << " is not in " << zoneID;
    }
    // Two zones that share a border, as the grid editor leaves them: 800 points, then the rest (640).
    void saveTwoTouchingZones() {
        // The widths add up to the visible frame, 800 + 640 = 1440, and the second zone starts
        // exactly where the first ends. With a gap there would be no shared border for the resize
        // tests to move.
        const auto visible = screen().visibleFrame;
        LayoutEngine::Zone a{"zone-a", "A",
                             platform::Rect(visible.minX(), visible.minY(), 800, visible.height())};
        LayoutEngine::Zone b{
            "zone-b", "B",
            platform::Rect(visible.minX() + 800, visible.minY(), visible.width() - 800, visible.height())};
        LayoutEngine::shared().save({a, b}, screen());
    }
    std::optional<WindowId> focused() const { return sim.desktop.focusedWindow(pid); }
    // Without a focused window this gives a placeholder, so a failed comparison prints text
    // instead of dereferencing an empty optional.
    std::string focusedTitle() const { return focused() ? sim.desktop.setup(*focused()).title : "<none>"; }
};

TEST_F(ShortcutWindowActionTest, ASnapMovesTheWindowShowsFeedbackAndPostsTheSnappedNotification) {
    const auto w = window({300, 200, 600, 400});
    EXPECT_TRUE(pressSnap(Direction::left));
    settleAnimations();
    EXPECT_TRUE(fills(w, "zone-left"));
    ASSERT_EQ(record.feedbacks.size(), 1u);
    EXPECT_EQ(record.feedbacks[0].text, "Snap gauche appliqué");
    // The feedback carries the zones of the layout along with its text.
    EXPECT_EQ(record.feedbacks[0].zones, zones());
    EXPECT_EQ(snappedNotifications, 1);
    EXPECT_EQ(beeps(), 0);
}

TEST_F(ShortcutWindowActionTest, EveryDirectionHasItsFrenchLabel) {
    const std::vector<std::pair<Direction, std::string>> cases{{Direction::left, "gauche"},
                                                               {Direction::right, "droite"},
                                                               {Direction::top, "haut"},
                                                               {Direction::bottom, "bas"},
                                                               {Direction::center, "centre"}};
    window({300, 200, 600, 400});
    for (const auto& [direction, label] : cases) {
        // Cleared each round so that the size check counts this snap alone; otherwise the second
        // direction would find two entries.
        record.feedbacks.clear();
        monitor().performSnap(direction);
        ASSERT_EQ(record.feedbacks.size(), 1u);
        EXPECT_EQ(record.feedbacks[0].text, "Snap " + label + " appliqué");
        settleAnimations();
    }
}

TEST_F(ShortcutWindowActionTest, AFailedSnapShowsTheFailureAndBeeps) {
    // Without animation the write is judged at once.
    sim.defaults.set(SnapAnimationPreferences::defaultsKey, platform::PropertyValue(0.0));
    const auto w = window({300, 200, 600, 400});
    // Both writes fail, position and size, so no part of the move can succeed.
    SimDesktop::WindowFaults faults;
    faults.positionWriteError = platform::AXError::cannotComplete;
    faults.sizeWriteError = platform::AXError::cannotComplete;
    sim.desktop.setFaults(w, faults);
    monitor().performSnap(Direction::left);
    settleAnimations();
    // The failure has its own text, and the snapped notification is withheld because nothing was
    // snapped.
    EXPECT_EQ(record.feedbackTexts(), std::vector<std::string>{"Échec snap gauche"});
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(snappedNotifications, 0);
}

TEST_F(ShortcutWindowActionTest, AnExcludedApplicationsWindowIsLeftAloneSilently) {
    const auto w = window({300, 200, 600, 400});
    BlacklistManager::shared()->add("com.example.Editor");
    EXPECT_TRUE(pressSnap(Direction::left)) << "the shortcut is used whatever the outcome";
    settleAnimations();
    // An exclusion is not treated as a failure: unlike a refused write, it gives neither feedback
    // nor a beep.
    EXPECT_EQ(frame(w), platform::Rect(300, 200, 600, 400));
    EXPECT_TRUE(record.feedbacks.empty());
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(snappedNotifications, 0);
}

TEST_F(ShortcutWindowActionTest, WithoutPermissionTheSnapWarnsWithoutBeeping) {
    window({300, 200, 600, 400});
    // A snap reports the missing permission in the log; the other window actions beep and log no
    // warning, as RefusedWindowActionsBeepWithoutPermission checks.
    sim.desktop.setTrusted(false);
    EXPECT_TRUE(pressSnap(Direction::left));
    EXPECT_EQ(logLines("WARN"),
              std::vector<std::string>{"Snap clavier ignoré, permissions d'accessibilité absentes."});
    EXPECT_TRUE(record.feedbacks.empty());
    EXPECT_EQ(beeps(), 0);
}

TEST_F(ShortcutWindowActionTest, EachFeedbackTakesOnlyItselfAwayAtItsOwnTime) {
    window({300, 200, 600, 400});
    monitor().performSnap(Direction::left);
    sim.queue.advance(0.4);
    monitor().performSnap(Direction::right);
    // 0.4 + 0.24 = 0.64 after the first snap, just before its feedback ends.
    sim.queue.advance(0.24);
    EXPECT_TRUE(record.endedFeedbacks.empty());
    sim.queue.advance(0.02);  // 0.66 after the first
    EXPECT_EQ(record.endedFeedbacks, std::vector<uint64_t>{1}) << "the first names itself, not the panel";
    // Now 1.06 in all, which is 0.66 after the second snap: the second feedback runs its full time
    // and is not cut short when the first one ends.
    sim.queue.advance(0.4);
    EXPECT_EQ(record.endedFeedbacks, (std::vector<uint64_t>{1, 2}));
}

TEST_F(ShortcutWindowActionTest, FocusMovesToTheNearestWindowInTheDirectionOrBeeps) {
    // Three windows in a row at the same height, with left edges at 20, 520 and 1000. The middle
    // one is created last so that it starts with the focus.
    window({20, 300, 400, 300}, "left");
    window({1000, 300, 400, 300}, "right");
    const auto middle = window({520, 300, 400, 300}, "middle");
    ASSERT_EQ(focused(), middle);

    EXPECT_TRUE(pressGlobal(GA::focusRight));
    EXPECT_EQ(focusedTitle(), "right");
    // Both other windows lie to the left of this one; the middle one, at 520 against 20, is nearer
    // and wins.
    EXPECT_TRUE(pressGlobal(GA::focusLeft));
    EXPECT_EQ(focusedTitle(), "middle");
    EXPECT_TRUE(pressGlobal(GA::focusLeft));
    EXPECT_EQ(focusedTitle(), "left");
    EXPECT_EQ(beeps(), 0);

    // Nothing lies left of the leftmost window and nothing above it, so each press is used, beeps
    // and leaves the focus where it was.
    EXPECT_TRUE(pressGlobal(GA::focusLeft));
    EXPECT_TRUE(pressGlobal(GA::focusUp));
    EXPECT_EQ(focusedTitle(), "left");
    EXPECT_EQ(beeps(), 2);
}

TEST_F(ShortcutWindowActionTest, AccordionFocusFollowsZoneOrderAndWraps) {
    // A snap steps from the window's own zone: each window starts in the zone it is snapped into.
    const auto a = window({20, 300, 400, 300}, "a");
    monitor().performSnap(Direction::left);
    const auto b = window({500, 300, 400, 300}, "b");
    monitor().performSnap(Direction::center);
    const auto c = window({1000, 300, 400, 300}, "c");
    monitor().performSnap(Direction::right);
    settleAnimations();
    ASSERT_TRUE(fills(a, "zone-left") && fills(b, "zone-center") && fills(c, "zone-right"));
    // Set after the snaps, when the three windows already hold the zones that give the accordion
    // its order: left, center, right.
    LayoutStorage::setAutoTilingLayout(LayoutEngine::AutoTilingLayout::accordion, screen());

    ASSERT_EQ(focused(), c);
    // By position nothing lies to the right of c, and the press would beep as in the
    // nearest-window test. Here the order of the zones decides.
    EXPECT_TRUE(pressGlobal(GA::focusRight));
    EXPECT_EQ(focusedTitle(), "a") << "right from the last zone wraps to the first";
    EXPECT_TRUE(pressGlobal(GA::focusUp));
    EXPECT_EQ(focusedTitle(), "c") << "up goes to the previous zone, wrapping";
    EXPECT_EQ(beeps(), 0);
}

TEST_F(ShortcutWindowActionTest, ResizeMovesTheFocusedZonesBorderAndResnapsItsWindow) {
    saveTwoTouchingZones();
    const auto w = window({300, 200, 400, 400});
    monitor().performSnap(Direction::left);
    settleAnimations();
    ASSERT_TRUE(fills(w, "zone-a"));

    // One press moves the shared border by 40: zone-a goes from 800 to 840, and zone-b starts
    // where zone-a now ends, so neither a gap nor an overlap opens.
    EXPECT_TRUE(pressGlobal(GA::resizeEnlarge));
    settleAnimations();
    EXPECT_EQ(zone("zone-a")->rect.width(), 840);
    EXPECT_EQ(zone("zone-b")->rect.minX(), zone("zone-a")->rect.maxX());
    // Inside the former zone the window could be at most 800 wide, so a larger width proves that
    // it was snapped again.
    EXPECT_GT(frame(w).width(), 800);
    EXPECT_TRUE(fills(w, "zone-a"));

    // Two presses without settling in between: both steps must count, 840 - 2 * 40 = 760.
    EXPECT_TRUE(pressGlobal(GA::resizeShrink));
    EXPECT_TRUE(pressGlobal(GA::resizeShrink));
    settleAnimations();
    EXPECT_EQ(zone("zone-a")->rect.width(), 760);
    EXPECT_TRUE(fills(w, "zone-a"));
    EXPECT_EQ(beeps(), 0);
}

TEST_F(ShortcutWindowActionTest, ResizeTakesTheZoneUnderTheWindowWhenItIsNotAssigned) {
    saveTwoTouchingZones();
    // Never snapped, so no assignment names its zone; it stands to the right of the border, over
    // zone-b.
    window({900, 200, 400, 400});
    EXPECT_TRUE(pressGlobal(GA::resizeEnlarge));
    // Zone-b ends at the edge of the visible frame, so its 40 extra points come from moving the
    // border it shares with zone-a to the left.
    EXPECT_EQ(zone("zone-b")->rect.width(), 640 + 40);
}

TEST_F(ShortcutWindowActionTest, PresetZonesKeepAGapSoResizingThemBeeps) {
    window({300, 200, 600, 400});
    monitor().performSnap(Direction::left);
    const auto before = zones();
    EXPECT_TRUE(pressGlobal(GA::resizeEnlarge));
    EXPECT_EQ(beeps(), 1);
    // The whole list is compared, so a refused resize must leave every zone as it was, not only
    // the one under the window.
    EXPECT_EQ(zones(), before);
}

TEST_F(ShortcutWindowActionTest, ResizeBeepsWithoutABorderToMoveOrWithoutAWindow) {
    EXPECT_TRUE(pressGlobal(GA::resizeEnlarge));
    EXPECT_EQ(beeps(), 1) << "no frontmost window";

    window({300, 200, 600, 400});
    // A preset zone serves as a model and is stretched over the whole visible frame. A single zone
    // has no neighbour, hence no border to move.
    const auto whole = LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen());
    LayoutEngine::Zone single = whole.front();
    single.rect = screen().visibleFrame;
    LayoutEngine::shared().save({single}, screen());
    EXPECT_TRUE(pressGlobal(GA::resizeShrink));
    EXPECT_EQ(beeps(), 2);
    EXPECT_EQ(zones().size(), 1u);
}

TEST_F(ShortcutWindowActionTest, RebalanceEqualisesTheZonesAndBeepsWhenTheyAlreadyAre) {
    saveTwoTouchingZones();
    const auto w = window({300, 200, 400, 400});
    monitor().performSnap(Direction::left);
    settleAnimations();

    // Both zones get the same width, 1440 / 2 = 720, in place of 800 and 640.
    EXPECT_TRUE(pressGlobal(GA::rebalance));
    settleAnimations();
    EXPECT_EQ(zone("zone-a")->rect.width(), screen().visibleFrame.width() / 2);
    EXPECT_EQ(zone("zone-b")->rect.width(), screen().visibleFrame.width() / 2);
    EXPECT_TRUE(fills(w, "zone-a"));
    // The window filled the 800 point zone, so it was more than 780 wide; at most 720 shows that
    // it followed its zone.
    EXPECT_LE(frame(w).width(), 720);
    EXPECT_EQ(beeps(), 0);

    const auto balanced = zones();
    // Zones that are already equal leave nothing to do, which counts as a refusal.
    EXPECT_TRUE(pressGlobal(GA::rebalance));
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(zones(), balanced);
}

TEST_F(ShortcutWindowActionTest, ToggleFloatFlipsTheWindowsFloatingStateAndLogsIt) {
    const auto w = window({300, 200, 600, 400});
    // The floating state is kept per window and per screen, so both identifiers are needed to ask
    // for it.
    const WindowID id = WindowID::resolve(sim.desktop.element(w));
    const ScreenID key = LayoutStorage::screenID(screen());

    EXPECT_TRUE(pressGlobal(GA::toggleFloat));
    EXPECT_TRUE(FloatStore::shared().contains(id, key));
    EXPECT_TRUE(pressGlobal(GA::toggleFloat));
    EXPECT_FALSE(FloatStore::shared().contains(id, key));
    // The whole INFO list is compared, so a toggle logged twice would fail here.
    EXPECT_EQ(logLines("INFO"), (std::vector<std::string>{
                                    "layout.float_toggled floating=true windowID=" + id.canonicalValue(),
                                    "layout.float_toggled floating=false windowID=" + id.canonicalValue()}));
    EXPECT_EQ(beeps(), 0);
}

// Floated, a snapped window leaves its zone and stays where the user has put it; floated again (tiled), it
// goes back into that zone.
TEST_F(ShortcutWindowActionTest, ToggleFloatTakesTheWindowOutOfItsZoneAndBackIntoIt) {
    const auto w = window({300, 200, 600, 400});
    ASSERT_TRUE(pressSnap(Direction::left));
    settleAnimations();
    ASSERT_TRUE(fills(w, "zone-left"));
    const WindowID id = WindowID::resolve(sim.desktop.element(w));
    const ScreenID key = LayoutStorage::screenID(screen());
    const platform::Rect aside{500, 300, 600, 400};
    // Moved straight on the desktop, not by a shortcut, so that staying put and going back to the
    // zone give different frames.
    sim.desktop.setScreenFrame(w, aside);

    EXPECT_TRUE(pressGlobal(GA::toggleFloat));
    settleAnimations();
    EXPECT_TRUE(FloatStore::shared().contains(id, key));
    // Floating removes the assignment but does not move the window.
    EXPECT_FALSE(WindowAssignmentStore::shared().assignment(id, key));
    EXPECT_EQ(frame(w), aside);

    EXPECT_TRUE(pressGlobal(GA::toggleFloat));
    settleAnimations();
    EXPECT_FALSE(FloatStore::shared().contains(id, key));
    // The former entry was removed by the first toggle, so this one was made again by the second
    // and must name the same zone.
    const auto assignment = WindowAssignmentStore::shared().assignment(id, key);
    ASSERT_TRUE(assignment);
    EXPECT_EQ(assignment->zoneID, "zone-left");
    EXPECT_TRUE(fills(w, "zone-left"));
    EXPECT_EQ(beeps(), 0);
}

// On a busy desktop another window may come to the front before the main queue handles a key pressed in
// another application: the shortcut acts on the window that was in front when it was pressed.
TEST_F(ShortcutWindowActionTest, AGlobalShortcutActsOnTheWindowInFrontWhenItWasPressed) {
    const ScreenID screenKey = LayoutStorage::screenID(screen());
    const auto floats = [&](WindowId w) {
        return FloatStore::shared().contains(WindowID::resolve(sim.desktop.element(w)), screenKey);
    };
    // Pairs a shortcut with a check of whether it acted on a given window. The loop expects it to
    // hold for the window pressed for and to fail for the later one.
    struct Case {
        const char* name;
        Def shortcut;
        std::function<bool(WindowId)> acted;
    };
    const std::vector<Case> cases{
        {"snap right", shortcuts->shortcut(Direction::right),
         [&](WindowId w) { return fills(w, "zone-right"); }},
        {"toggle float", shortcuts->globalShortcut(GA::toggleFloat), floats},
    };
    monitor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pressedFor = window({300, 200, 600, 400}, "pressed for");
        const auto later = window({200, 100, 500, 300}, "in front later");
        // The later window was created last, so the focus is handed back and settled before the
        // key is pressed.
        sim.desktop.focus(pressedFor);
        sim.settle();
        const platform::Rect laterFrame = frame(later);
        // The focus changes after the press but before the queue is settled. A handler that looked
        // up the front window only when it ran would find the later one and act on it.
        sim.desktop.injectEvent(key(c.shortcut), EventTarget::otherApplication);
        sim.desktop.focus(later);
        sim.settle();
        settleAnimations();
        EXPECT_TRUE(c.acted(pressedFor));
        EXPECT_FALSE(c.acted(later));
        EXPECT_EQ(frame(later), laterFrame);
        // Both windows are closed so that the next case starts with only its own pair.
        sim.desktop.close(pressedFor);
        sim.desktop.close(later);
        sim.settle();
    }
    EXPECT_EQ(beeps(), 0);
}

TEST_F(ShortcutWindowActionTest, RefusedWindowActionsBeepWithoutPermission) {
    window({300, 200, 600, 400});
    sim.desktop.setTrusted(false);
    for (GA action : {GA::focusLeft, GA::resizeEnlarge, GA::rebalance, GA::toggleFloat}) pressGlobal(action);
    EXPECT_EQ(beeps(), 4);
    EXPECT_TRUE(logLines("WARN").empty());
}

TEST_F(ShortcutWindowActionTest, AMouseBindingSnapsThroughTheRouterWhileTheRouterLives) {
    const auto w = window({300, 200, 600, 400});
    auto router = std::make_shared<MouseActionRouter>([this](Direction d) { monitor().performSnap(d); },
                                                      [this](GA a) { monitor().performGlobalAction(a); });
    auto tap = MouseEventTapController::create();
    // The tap gets a weak handler, so the shared pointer in this test is what keeps the router
    // alive.
    tap->setHandler(MouseActionRouter::weakHandler(router));
    tap->update(true, MouseBinding::defaultBindings());

    // Middle button with control and option, which the default bindings tie to the centre snap, as
    // the feedback text below shows.
    platform::Event middle;
    middle.type = platform::EventType::otherMouseDown;
    middle.buttonNumber = 2;
    middle.modifierFlags = platform::modifiers::control | platform::modifiers::option;
    EXPECT_EQ(sim.desktop.injectTapEvent(middle), platform::TapDecision::consume);
    sim.settle();
    settleAnimations();
    EXPECT_EQ(record.feedbackTexts(), std::vector<std::string>{"Snap centre appliqué"});
    EXPECT_EQ(snappedNotifications, 1);
    EXPECT_NE(frame(w), platform::Rect(300, 200, 600, 400));

    // The tap keeps its bindings, so the same event is still consumed, but its handler no longer
    // reaches a router and the feedback count stays at one.
    router.reset();
    EXPECT_EQ(sim.desktop.injectTapEvent(middle), platform::TapDecision::consume);
    sim.settle();
    EXPECT_EQ(record.feedbacks.size(), 1u) << "a released router runs nothing";
}

}  // namespace
}  // namespace quenvale::testing
