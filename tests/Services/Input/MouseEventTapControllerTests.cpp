// The mouse event tap: which events it swallows and which actions reach the main queue, per binding,
// the scroll throttle, the trigger capture, the tap's start and stop, and the router.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Services/Input/MouseActionRouter.hpp"
#include "Services/Input/MouseEventTapController.hpp"
#include "Services/Input/MouseSettingsStore.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/SimPlatform.hpp"

namespace quenvale::testing {
namespace {

using platform::Event;
using platform::EventType;
using platform::TapDecision;
namespace mods = platform::modifiers;

// Control plus option is the pair that the default bindings of buttons 2, 3 and 4 and of upward
// scrolling expect, so the event helpers use it unless a test passes other flags.
constexpr uint64_t kTapControlOption = mods::control | mods::option;

// Left and right clicks have event types of their own, so tests build those here directly; tapDown
// and tapUp cover the "other" buttons, whose numbers start at 2 in these tests.
Event tapButton(EventType type, int64_t number, uint64_t flags) {
    Event e;
    e.type = type;
    e.buttonNumber = number;
    e.modifierFlags = flags;
    return e;
}
Event tapDown(int64_t number, uint64_t flags = kTapControlOption) {
    return tapButton(EventType::otherMouseDown, number, flags);
}
Event tapUp(int64_t number, uint64_t flags = kTapControlOption) {
    return tapButton(EventType::otherMouseUp, number, flags);
}
// deltaX comes last because the horizontal cases alone need it: tapScroll(0, flags, 3) is a purely
// sideways scroll, while tapScroll(1.5) is an upward one with control and option held.
Event tapScroll(double deltaY, uint64_t flags = kTapControlOption, double deltaX = 0) {
    Event e;
    e.type = EventType::scrollWheel;
    e.scrollingDeltaY = deltaY;
    e.scrollingDeltaX = deltaX;
    e.modifierFlags = flags;
    return e;
}

class MouseEventTapTest : public ::testing::Test {
  protected:
    // The handler captures this and records into actions. It runs from the main queue, so a test
    // has to call sim.settle() before it reads actions; without that an empty list proves nothing
    // about whether an action was requested.
    MouseEventTapTest() {
        controller = MouseEventTapController::create();
        controller->setHandler([this](MouseAction a) { actions.push_back(a); });
    }

    TapDecision inject(const Event& e) { return sim.desktop.injectTapEvent(e); }
    // Reads the shared logger's recent tail, keeps the lines tagged [MouseInput] and cuts each one
    // after its first " - ", so that tests compare the bare message without the prefix in front of
    // it.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        for (std::string line; std::getline(tail, line);) {
            if (line.find("[MouseInput]") != std::string::npos)
                lines.push_back(line.substr(line.find(" - ") + 3));
        }
        return lines;
    }
    // The whole message has to match, not just a part of it: "mouse.config enabled=true" would not
    // find the line that goes on with "bindings=5".
    bool logged(const std::string& text) const {
        for (const auto& line : logLines())
            if (line == text) return true;
        return false;
    }

    // Declared before the controller, so the simulated platform is in place when the controller is
    // created and is still there when the fixture lets go of it, since members are destroyed in
    // reverse order.
    SimPlatform sim;
    std::shared_ptr<MouseEventTapController> controller;
    std::vector<MouseAction> actions;
};

TEST_F(MouseEventTapTest, DefaultBindingsSwallowTheirEventsAndPassEverythingElse) {
    controller->update(true, MouseBinding::defaultBindings());
    struct Case {
        const char* name;
        Event event;
        TapDecision decision;
        // No value means that the event must leave the action list empty, which holds for passed
        // events and also for the swallowed mouse-up.
        std::optional<MouseAction> action;
    };
    // The rows share one controller and run in this order. Each "its mouse-up" row depends on the
    // press right above it: the release of button 2 is swallowed after a swallowed press and
    // passed after a passed one, so these rows must stay in pairs. A single vertical scroll
    // appears, which keeps the scroll throttle out of the table.
    const std::vector<Case> cases{
        {"middle with control option", tapDown(2), TapDecision::consume, MouseAction::center},
        {"its mouse-up", tapUp(2), TapDecision::consume, std::nullopt},
        {"middle without modifiers", tapDown(2, 0), TapDecision::pass, std::nullopt},
        {"its mouse-up", tapUp(2, 0), TapDecision::pass, std::nullopt},
        {"middle with shift as well", tapDown(2, kTapControlOption | mods::shift), TapDecision::pass,
         std::nullopt},
        {"caps lock does not matter", tapDown(3, kTapControlOption | mods::capsLock), TapDecision::consume,
         MouseAction::cyclePresetBackward},
        {"button 4", tapDown(4), TapDecision::consume, MouseAction::cyclePresetForward},
        {"unbound button 5", tapDown(5), TapDecision::pass, std::nullopt},
        {"left click", tapButton(EventType::leftMouseDown, 0, kTapControlOption), TapDecision::pass,
         std::nullopt},
        {"right click", tapButton(EventType::rightMouseDown, 1, kTapControlOption), TapDecision::pass,
         std::nullopt},
        {"horizontal scroll", tapScroll(0, kTapControlOption, 3), TapDecision::pass, std::nullopt},
        {"scroll up", tapScroll(1.5), TapDecision::consume, MouseAction::cyclePresetForward},
    };
    for (const auto& c : cases) {
        actions.clear();
        EXPECT_EQ(inject(c.event), c.decision) << c.name;
        // Checked before the queue is drained, so an action called straight from the tap callback
        // would show up here. The settle() that follows then delivers the queued one.
        EXPECT_TRUE(actions.empty()) << c.name << ": actions run on the main queue, not in the callback";
        sim.settle();
        EXPECT_EQ(actions, c.action ? std::vector<MouseAction>{*c.action} : std::vector<MouseAction>{})
            << c.name;
    }
}

TEST_F(MouseEventTapTest, ScrollActionsAreThrottledAndTheStepsBetweenSwallowed) {
    controller->update(true, MouseBinding::defaultBindings());
    std::vector<TapDecision> decisions;
    double previous = 0;
    // The times are absolute and the loop advances the clock by the difference. The action at 0.0
    // blocks 0.05 and 0.14; 0.151 is far enough away to act and restarts the wait. The scroll at
    // 0.2 already goes down, but it comes 0.049 after the last action and is dropped too; 0.31 is
    // 0.159 after it and acts. The throttle interval therefore has to lie above 0.14 and at most
    // at 0.151.
    for (double at : {0.0, 0.05, 0.14, 0.151, 0.2, 0.31}) {
        sim.queue.advance(at - previous);
        previous = at;
        decisions.push_back(inject(tapScroll(at < 0.2 ? 1 : -1)));
    }
    sim.settle();
    // All six events are swallowed although three of them cause no action: the throttle limits
    // actions, and a dropped step must not scroll the window underneath.
    EXPECT_EQ(decisions, std::vector<TapDecision>(6, TapDecision::consume));
    // 0.0 up, 0.151 up, 0.31 down; one time stamp for all scroll bindings.
    EXPECT_EQ(actions,
              (std::vector<MouseAction>{MouseAction::cyclePresetForward, MouseAction::cyclePresetForward,
                                        MouseAction::cyclePresetBackward}));
}

TEST_F(MouseEventTapTest, ButtonActionsAreNeverThrottled) {
    controller->update(true, MouseBinding::defaultBindings());
    // The clock does not move between the three clicks. Scroll steps this close together would
    // yield one action, while the presses yield three.
    for (int i = 0; i < 3; ++i) {
        inject(tapDown(4));
        inject(tapUp(4));
    }
    sim.settle();
    EXPECT_EQ(actions.size(), 3u);
}

TEST_F(MouseEventTapTest, AnActionWithoutHandlerIsDroppedButTheEventStillSwallowed) {
    // Replaces the handler that the fixture installed. The decision to swallow depends on the
    // bindings alone, so both the press and its release are still consumed.
    controller->setHandler(nullptr);
    controller->update(true, MouseBinding::defaultBindings());
    EXPECT_EQ(inject(tapDown(2)), TapDecision::consume);
    EXPECT_EQ(inject(tapUp(2)), TapDecision::consume);
    sim.settle();
    EXPECT_TRUE(actions.empty());
}

TEST_F(MouseEventTapTest, SwitchingOffStopsTheTapAndForgetsSwallowedButtons) {
    controller->update(true, MouseBinding::defaultBindings());
    ASSERT_EQ(sim.desktop.activeTapCount(), 1u);
    EXPECT_EQ(inject(tapDown(2)), TapDecision::consume);
    // Between the swallowed press and its release the tap goes off and on again. The controller
    // drops its record of held buttons on the way, so the release passes even though button 2 is
    // bound again by then.
    controller->update(false, MouseBinding::defaultBindings());
    EXPECT_EQ(sim.desktop.activeTapCount(), 0u);
    EXPECT_FALSE(controller->isTapRunning());
    controller->update(true, MouseBinding::defaultBindings());
    EXPECT_EQ(inject(tapUp(2)), TapDecision::pass);
    sim.settle();
    // The count in the message is the size of the list passed to update(), and it is logged in
    // full even when the switch is off.
    EXPECT_TRUE(logged("mouse.config enabled=false bindings=5"));
    EXPECT_TRUE(logged("mouse.config enabled=true bindings=5"));
}

TEST_F(MouseEventTapTest, AMouseUpIsSwallowedWhenItsDownWasEvenAfterTheBindingsChanged) {
    controller->update(true, MouseBinding::defaultBindings());
    inject(tapDown(2));
    // Mouse input stays on and just the list is emptied, so the record of the swallowed press
    // survives. The first release uses up that record and is consumed; the second finds neither a
    // record nor a binding and passes. Without this an application could receive a release whose
    // press it never saw.
    controller->update(true, {});
    EXPECT_EQ(inject(tapUp(2)), TapDecision::consume);
    EXPECT_EQ(inject(tapUp(2)), TapDecision::pass);
}

TEST_F(MouseEventTapTest, StopKeepsTheHandler) {
    controller->update(true, MouseBinding::defaultBindings());
    controller->stop();
    EXPECT_EQ(sim.desktop.activeTapCount(), 0u);
    EXPECT_FALSE(controller->isEnabled());
    // No setHandler() call comes before this restart. The action that arrives below therefore goes
    // through the handler set in the fixture's constructor, which stop() has to leave alone.
    controller->update(true, MouseBinding::defaultBindings());
    inject(tapDown(2));
    sim.settle();
    EXPECT_EQ(actions, std::vector<MouseAction>{MouseAction::center});
}

TEST_F(MouseEventTapTest, CaptureOnlyTapStartsForTheCaptureAndStopsAfterDeliveryOrCancel) {
    std::vector<MouseTrigger> captured;
    EXPECT_EQ(sim.desktop.activeTapCount(), 0u);
    controller->startCapture([&](const MouseTrigger& t) { captured.push_back(t); });
    EXPECT_EQ(sim.desktop.activeTapCount(), 1u);
    // A left click and a sideways scroll cannot become triggers. They pass through and leave the
    // capture waiting for the next event.
    EXPECT_EQ(inject(tapButton(EventType::leftMouseDown, 0, 0)), TapDecision::pass);
    EXPECT_EQ(inject(tapScroll(0, 0, 2)), TapDecision::pass);
    // The function flag is dropped from the captured trigger: shift plus function with a delta of
    // -2 is delivered as "scroll down with shift".
    EXPECT_EQ(inject(tapScroll(-2, mods::shift | mods::function)), TapDecision::consume);
    EXPECT_EQ(inject(tapScroll(-2, 0)), TapDecision::pass) << "one trigger only";
    sim.settle();
    EXPECT_EQ(captured, std::vector<MouseTrigger>{MouseTrigger::scroll(MouseTrigger::ScrollDirection::down,
                                                                       {MouseModifiers::shift})});
    EXPECT_EQ(sim.desktop.activeTapCount(), 0u);
    EXPECT_TRUE(logged("mouse.capture_started"));

    // A second capture on the same controller, ended by cancelCapture() instead of an event. The
    // tap stops at once, with no need to drain the queue, and the callback is not called, so the
    // list keeps its one entry.
    controller->startCapture([&](const MouseTrigger& t) { captured.push_back(t); });
    EXPECT_EQ(sim.desktop.activeTapCount(), 1u);
    controller->cancelCapture();
    EXPECT_EQ(sim.desktop.activeTapCount(), 0u);
    EXPECT_EQ(captured.size(), 1u);
}

TEST_F(MouseEventTapTest, CaptureWhileEnabledTakesABoundPressWithoutItsActionAndLetsItsUpThrough) {
    controller->update(true, MouseBinding::defaultBindings());
    std::vector<MouseTrigger> captured;
    controller->startCapture([&](const MouseTrigger& t) { captured.push_back(t); });
    // The capture comes before the bindings: the press is swallowed and reported as a trigger, and
    // center does not run. It is not recorded as a swallowed button either, which is why the
    // release passes.
    EXPECT_EQ(inject(tapDown(2)), TapDecision::consume);
    EXPECT_EQ(inject(tapUp(2)), TapDecision::pass);
    sim.settle();
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(captured, std::vector<MouseTrigger>{
                            MouseTrigger::button(2, {MouseModifiers::control | MouseModifiers::option})});
    EXPECT_EQ(sim.desktop.activeTapCount(), 1u) << "mouse input is on: the tap stays";
}

TEST_F(MouseEventTapTest, SwitchingOnDuringACaptureOnlyTapKeepsItRunningAfterTheCapture) {
    controller->startCapture([](const MouseTrigger&) {});
    // A tap is already running for the capture. The count of 1 shows that update() takes over that
    // tap instead of adding a second one.
    controller->update(true, MouseBinding::defaultBindings());
    EXPECT_EQ(sim.desktop.activeTapCount(), 1u);
    // Button 7 without modifiers is bound to nothing, but it ends the capture. The tap then has to
    // stay because mouse input is on, and the bound middle press afterwards proves that it is back
    // to running actions.
    inject(tapDown(7, 0));
    sim.settle();
    EXPECT_EQ(sim.desktop.activeTapCount(), 1u);
    inject(tapDown(2));
    sim.settle();
    EXPECT_EQ(actions, std::vector<MouseAction>{MouseAction::center});
}

TEST_F(MouseEventTapTest, MissingInputMonitoringAsksForItAndLeavesNoTapUntilReevaluated) {
    sim.desktop.setInputMonitoringGranted(false);
    controller->update(true, MouseBinding::defaultBindings());
    sim.settle();
    EXPECT_EQ(sim.desktop.inputMonitoringRequestCount(), 1);
    EXPECT_EQ(sim.desktop.activeTapCount(), 0u);
    EXPECT_TRUE(logged("mouse.tap_skipped reason=input_monitoring"));
    // Granting the permission does not start the tap by itself in this test; reevaluate() makes
    // the controller check again with the settings it already holds.
    sim.desktop.setInputMonitoringGranted(true);
    controller->reevaluate();
    sim.settle();
    EXPECT_EQ(sim.desktop.activeTapCount(), 1u);
    EXPECT_TRUE(logged("mouse.tap_started"));
}

TEST_F(MouseEventTapTest, WithoutAccessibilityTheTapIsSkipped) {
    // Accessibility trust alone is withdrawn here, so the log names that reason and no request for
    // Input Monitoring goes out.
    sim.desktop.setTrusted(false);
    controller->update(true, MouseBinding::defaultBindings());
    sim.settle();
    EXPECT_EQ(sim.desktop.activeTapCount(), 0u);
    EXPECT_TRUE(logged("mouse.tap_skipped reason=accessibility"));
    EXPECT_EQ(sim.desktop.inputMonitoringRequestCount(), 0);
}

TEST_F(MouseEventTapTest, TheSettingsStorePushesItsSwitchIntoTheSharedController) {
    auto store = MouseSettingsStore::shared();
    auto shared = MouseEventTapController::shared();
    // This works on the shared controller, not on the fixture's own. The store pushes a switch
    // change directly, so the tap state can be read without draining the queue. The push depends
    // on a real change, so the switch has to start off.
    store->setEnabled(true);
    EXPECT_TRUE(shared->isTapRunning());
    store->setEnabled(false);
    EXPECT_FALSE(shared->isTapRunning());
}

TEST(MouseActionRouterTest, EachActionReachesItsSnapOrGlobalAction) {
    using Direction = LayoutEngine::Direction;
    using Global = ShortcutManager::GlobalAction;
    std::vector<std::string> calls;
    auto router = std::make_shared<MouseActionRouter>(
        [&](Direction d) { calls.push_back("snap:" + std::string(LayoutEngine::rawValue(d))); },
        [&](Global g) { calls.push_back("global:" + std::string(ShortcutManager::rawValue(g))); });
    const std::vector<std::pair<MouseAction, std::string>> cases{
        {MouseAction::center, "snap:center"},
        {MouseAction::snapLeft, "snap:left"},
        {MouseAction::snapRight, "snap:right"},
        {MouseAction::snapTop, "snap:top"},
        {MouseAction::snapBottom, "snap:bottom"},
        {MouseAction::cyclePresetForward, "global:cyclePresetForward"},
        {MouseAction::cyclePresetBackward, "global:cyclePresetBackward"},
        {MouseAction::openLayoutPicker, "global:openLayoutPicker"},
        {MouseAction::toggleFloat, "global:toggleFloat"},
    };
    // The table must have as many rows as there are actions, so adding an action without a row
    // here fails at this point.
    ASSERT_EQ(cases.size(), allMouseActions.size());
    auto handler = MouseActionRouter::weakHandler(router);
    for (const auto& [action, expected] : cases) {
        calls.clear();
        handler(action);
        EXPECT_EQ(calls, std::vector<std::string>{expected});
    }
    // Drops the last strong reference. The handler keeps a weak one, so it can outlive the router
    // and then does nothing when called.
    router.reset();
    calls.clear();
    handler(MouseAction::center);
    EXPECT_TRUE(calls.empty()) << "a released router receives nothing";
}

}  // namespace
}  // namespace quenvale::testing
