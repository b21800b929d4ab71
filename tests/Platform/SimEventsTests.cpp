// The simulated desktop's event monitors, event taps, keyboard layout and login item.
#include <gtest/gtest.h>

#include "Support/SimPlatform.hpp"

using namespace quenvale::platform;
using namespace quenvale::testing;

namespace {

// Tests here drive a SimDesktop by injecting hand-made events and then compare what the callbacks
// recorded, what the injection returned and what state the desktop reports. Monitors are reached
// through injectEvent, whose target argument chooses between global and local ones, while event
// taps are reached through injectTapEvent, which answers with a pass or consume decision. The
// helper below fills in a type and modifier flags, so a test sets location, button or key code
// itself where that matters. The last two tests leave events aside and script the keyboard
// characters and the login item.
Event event(EventType type, uint64_t flags = 0) {
    Event e;
    e.type = type;
    e.modifierFlags = flags;
    return e;
}

TEST(SimEvents, MonitorsSeeOnlyTheirTargetAndMask) {
    SimPlatform p;
    SimDesktop& d = p.desktop;
    std::vector<std::string> seen;
    // A mask is a union of event type bits, so one monitor can listen for several types; a scroll
    // matches neither mask in this test.
    d.addGlobalMonitor(eventMask(EventType::leftMouseDragged) | eventMask(EventType::keyDown),
                       [&](const Event& e) { seen.push_back("global " + std::to_string(int(e.type))); });
    d.addLocalMonitor(eventMask(EventType::keyDown), [&](const Event& e) -> std::optional<Event> {
        seen.push_back("local " + std::to_string(int(e.type)));
        return e;
    });
    // The global monitor runs for this event, yet the result is empty, because an event meant for
    // another application has nothing to deliver here.
    EXPECT_EQ(d.injectEvent(event(EventType::keyDown), SimDesktop::EventTarget::otherApplication),
              std::nullopt);
    EXPECT_TRUE(
        d.injectEvent(event(EventType::keyDown), SimDesktop::EventTarget::thisApplication).has_value());
    d.injectEvent(event(EventType::leftMouseDragged), SimDesktop::EventTarget::otherApplication);
    d.injectEvent(event(EventType::scrollWheel), SimDesktop::EventTarget::otherApplication);
    // Four injections leave three entries: the first key press (10) reaches the global monitor,
    // the second the local one, the drag (6) the global one, and the scroll nobody.
    EXPECT_EQ(seen, (std::vector<std::string>{"global 10", "local 10", "global 6"}));
}

TEST(SimEvents, LocalMonitorsCanRewriteOrSwallowAndBeRemoved) {
    SimPlatform p;
    SimDesktop& d = p.desktop;
    int later = 0;
    // Local monitors form a chain in the order they were added, and each receives the event as the
    // one before returned it. The returned handle is what removeMonitor needs later.
    const auto rewrite =
        d.addLocalMonitor(eventMask(EventType::keyDown), [](const Event& e) -> std::optional<Event> {
            Event changed = e;
            changed.keyCode = 0x0C;
            return changed;
        });
    const auto swallow =
        d.addLocalMonitor(eventMask(EventType::keyDown), [](const Event& e) -> std::optional<Event> {
            // An empty result swallows the event, which also ends the chain: monitors added later
            // do not see it.
            if (e.keyCode == 0x0C) return std::nullopt;
            return e;
        });
    d.addLocalMonitor(eventMask(EventType::keyDown), [&](const Event& e) -> std::optional<Event> {
        ++later;
        return e;
    });
    // The key code goes in as 0, becomes 0x0C in the first monitor and is therefore swallowed by
    // the second, so the third never counts it.
    EXPECT_EQ(d.injectEvent(event(EventType::keyDown), SimDesktop::EventTarget::thisApplication),
              std::nullopt);
    EXPECT_EQ(later, 0);
    // With the rewriting monitor gone the key code stays 0, passes the second monitor and reaches
    // the third.
    d.removeMonitor(rewrite);
    auto delivered = d.injectEvent(event(EventType::keyDown), SimDesktop::EventTarget::thisApplication);
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(delivered->keyCode, 0);
    EXPECT_EQ(later, 1);
    d.removeMonitor(swallow);
}

TEST(SimEvents, InjectedEventsUpdatePointerButtonsAndModifiers) {
    SimPlatform p;
    SimDesktop& d = p.desktop;
    Event down = event(EventType::leftMouseDown);
    down.location = Point{300, 400};
    d.injectEvent(down, SimDesktop::EventTarget::otherApplication);
    EXPECT_EQ(d.mouseLocation(), (Point{300, 400}));
    // Pressed buttons are a bit mask with bit n for button n. Left is bit 0 (1), button 2 adds 4
    // to make 5, and releasing left leaves 4. No monitor is registered yet, so injection alone
    // keeps this state.
    EXPECT_EQ(d.pressedMouseButtons(), 1u);
    Event middle = event(EventType::otherMouseDown);
    middle.buttonNumber = 2;
    middle.location = Point{310, 400};
    d.injectEvent(middle, SimDesktop::EventTarget::otherApplication);
    EXPECT_EQ(d.pressedMouseButtons(), 5u);
    d.injectEvent(event(EventType::leftMouseUp), SimDesktop::EventTarget::otherApplication);
    EXPECT_EQ(d.pressedMouseButtons(), 4u);

    // A flagsChanged event carries the complete set of held modifiers. Setting the flags directly
    // replaces that set too, so control and option are gone afterwards instead of being joined by
    // command.
    d.injectEvent(event(EventType::flagsChanged, modifiers::control | modifiers::option),
                  SimDesktop::EventTarget::otherApplication);
    EXPECT_EQ(d.currentModifierFlags(), modifiers::control | modifiers::option);
    d.setCurrentModifierFlags(modifiers::command);
    EXPECT_EQ(d.currentModifierFlags(), modifiers::command);

    Event seen;
    d.addGlobalMonitor(eventMask(EventType::mouseMoved), [&](const Event& e) { seen = e; });
    p.queue.advance(2);
    d.injectEvent(event(EventType::mouseMoved), SimDesktop::EventTarget::otherApplication);
    // The helper leaves the timestamp unset, so a match with the queue's uptime shows that
    // injection stamps the event before monitors see it.
    EXPECT_EQ(seen.timestamp, p.queue.uptime());
}

TEST(SimEvents, TapsDecideUntilOneConsumes) {
    SimPlatform p;
    SimDesktop& d = p.desktop;
    std::vector<std::string> calls;
    auto scroll =
        d.createEventTap(eventMask(EventType::scrollWheel), "Quenvale.MouseInput", [&](const Event&) {
            calls.push_back("scroll");
            return TapDecision::pass;
        });
    auto buttons = d.createEventTap(eventMask(EventType::otherMouseDown) | eventMask(EventType::scrollWheel),
                                    "Quenvale.MouseInput", [&](const Event& e) {
                                        calls.push_back("buttons");
                                        // This tap listens for two event types but consumes just
                                        // button 3, so scroll events pass through it.
                                        return e.buttonNumber == 3 ? TapDecision::consume : TapDecision::pass;
                                    });
    auto last =
        d.createEventTap(eventMask(EventType::otherMouseDown), "Quenvale.MouseInput", [&](const Event&) {
            calls.push_back("last");
            return TapDecision::pass;
        });
    // Creating a tap can yield null, and the calls below dereference these pointers.
    ASSERT_TRUE(scroll && buttons && last);
    EXPECT_EQ(d.activeTapCount(), 3u);

    Event back = event(EventType::otherMouseDown);
    back.buttonNumber = 3;
    EXPECT_EQ(d.injectTapEvent(back), TapDecision::consume);
    EXPECT_EQ(d.injectTapEvent(event(EventType::scrollWheel)), TapDecision::pass);
    // The button 3 press skips the scroll tap by mask and is consumed by the second tap, so "last"
    // is not called. The scroll visits the first two taps and both let it pass.
    EXPECT_EQ(calls, (std::vector<std::string>{"buttons", "scroll", "buttons"}));

    calls.clear();
    // A disabled tap stays registered but is skipped, so the same button 3 press now travels on to
    // "last" and passes.
    buttons->setEnabled(false);
    EXPECT_FALSE(buttons->isEnabled());
    EXPECT_EQ(d.injectTapEvent(back), TapDecision::pass);
    scroll->invalidate();
    // Dropping the test's pointer removes the tap as surely as invalidate does. Of three taps one
    // is left in the count, the disabled one, which is why the scroll below calls nobody.
    last.reset();
    EXPECT_EQ(d.injectTapEvent(event(EventType::scrollWheel)), TapDecision::pass);
    EXPECT_EQ(calls, (std::vector<std::string>{"last"}));
    EXPECT_EQ(d.activeTapCount(), 1u);
}

TEST(SimEvents, ATapCanInvalidateItselfFromItsCallback) {
    SimPlatform p;
    std::shared_ptr<EventTap> tap;
    int calls = 0;
    // The callback captures the pointer by reference because it is assigned only after
    // createEventTap returns; a captured copy would still be null when the callback runs.
    tap = p.desktop.createEventTap(eventMask(EventType::otherMouseDown), "t", [&](const Event&) {
        ++calls;
        tap->invalidate();
        return TapDecision::consume;
    });
    // The decision returned after the tap has invalidated itself still counts. The second event
    // finds no tap, and without one the answer is pass.
    EXPECT_EQ(p.desktop.injectTapEvent(event(EventType::otherMouseDown)), TapDecision::consume);
    EXPECT_EQ(p.desktop.injectTapEvent(event(EventType::otherMouseDown)), TapDecision::pass);
    EXPECT_EQ(calls, 1);
}

TEST(SimEvents, TapsNeedInputMonitoring) {
    SimPlatform p;
    SimDesktop& d = p.desktop;
    d.setInputMonitoringGranted(false);
    EXPECT_FALSE(d.isInputMonitoringGranted());
    // Asking is counted but does not grant anything by itself; creating a tap keeps returning null
    // until the permission is set.
    EXPECT_FALSE(d.requestInputMonitoring());
    EXPECT_EQ(d.inputMonitoringRequestCount(), 1);
    EXPECT_EQ(d.createEventTap(eventMask(EventType::otherMouseDown), "t",
                               [](const Event&) { return TapDecision::pass; }),
              nullptr);
    d.setInputMonitoringGranted(true);
    EXPECT_NE(d.createEventTap(eventMask(EventType::otherMouseDown), "t",
                               [](const Event&) { return TapDecision::pass; }),
              nullptr);
}

TEST(SimKeyboardLayout, DefaultsToUSAndCanBeChanged) {
    SimPlatform p;
    SimDesktop& d = p.desktop;
    struct Case {
        uint16_t keyCode;
        // An empty character means that the key types nothing printable, as for the last three
        // codes in the table.
        std::optional<std::string> character;
    } cases[] = {{0x00, "a"},          {0x0C, "q"},          {0x12, "1"},         {0x18, "="},
                 {0x1B, "-"},          {0x2A, "\\"},         {0x32, "`"},         {0x2F, "."},
                 {0x24, std::nullopt}, {0x0A, std::nullopt}, {0x7B, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(d.character(c.keyCode), c.character) << c.keyCode;
    d.setCharacter(0x0C, "a");  // an AZERTY key
    // Clearing a key overrides the default layout: code 0x00 had "a" and now has no character.
    d.setCharacter(0x00, std::nullopt);
    EXPECT_EQ(d.character(0x0C), "a");
    EXPECT_EQ(d.character(0x00), std::nullopt);
}

TEST(SimLoginItems, RegisterAndUnregisterWithAScriptableFailure) {
    SimPlatform p;
    SimDesktop& d = p.desktop;
    EXPECT_EQ(d.status(), LoginItemStatus::notRegistered);
    // Both calls return an empty optional on success and the error text on failure.
    EXPECT_EQ(d.registerItem(), std::nullopt);
    EXPECT_EQ(d.status(), LoginItemStatus::enabled);
    d.setLoginItemFailure("Operation not permitted");
    EXPECT_EQ(d.unregisterItem(), "Operation not permitted");
    // A failed call must leave the status as it was, so the item is still enabled and can be
    // unregistered once the failure is cleared.
    EXPECT_EQ(d.status(), LoginItemStatus::enabled);
    d.setLoginItemFailure(std::nullopt);
    EXPECT_EQ(d.unregisterItem(), std::nullopt);
    EXPECT_EQ(d.status(), LoginItemStatus::notRegistered);
}

}  // namespace
