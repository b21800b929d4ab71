// A simulated desktop with one 1440 x 900 screen, an application with windows, the real state manager
// and orchestrator, and a key monitor whose overlay panels and beeps the test reads back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/State/StateManager.hpp"
#include "Features/Shortcuts/ShortcutMonitor.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/SimPlatform.hpp"

namespace quenvale::testing {

// What the monitor did to the overlay panels.
struct OverlayRecord {
    // A test that writes this flag directly changes what the monitor reads without telling the
    // observers; setPickerVisible does both.
    bool pickerVisible = false;
    bool snapAssistVisible = false;
    // The two hide counters count calls, not changes, so hiding a panel that is already hidden
    // still adds one.
    int pickerHides = 0;
    int snapAssistHides = 0;
    std::vector<uint64_t> endedFeedbacks;  // the numbers of the feedbacks taken away, in order
    std::vector<ShortcutMonitor::Feedback> feedbacks;
    std::vector<ShortcutMonitor::PresetPickerRequest> pickerRequests;
    std::vector<std::function<void()>> pickerObservers;  // emptied when stopped
    // Off by default so that a test can still read a request after the picker was hidden.
    bool forgetRequestsOnHide = false;

    // Shows or hides the picker as the panel would, telling its observers.
    void setPickerVisible(bool visible) {
        // The flag changes before the observers run, so one that asks isPresetPickerVisible gets
        // the new state.
        pickerVisible = visible;
        // The loop walks a copy because an observer may add or stop observers while it runs, which
        // would otherwise change the vector under the loop. One stopped during the pass is still
        // called from the copy.
        for (const auto& observer : std::vector<std::function<void()>>(pickerObservers)) {
            // A stopped observer leaves an empty function in its slot, and calling that would
            // throw.
            if (observer) observer();
        }
    }

    // Every closure captures this record by address, so the record must stay in place and outlive
    // the monitor that holds them.
    ShortcutMonitor::Overlays overlays() {
        ShortcutMonitor::Overlays o;
        o.isPresetPickerVisible = [this] { return pickerVisible; };
        o.hidePresetPicker = [this] {
            ++pickerHides;
            // As the panel does, hiding drops what it was shown with, handlers included.
            if (forgetRequestsOnHide) pickerRequests.clear();
            setPickerVisible(false);
        };
        o.showPresetPicker = [this](const ShortcutMonitor::PresetPickerRequest& r) {
            pickerRequests.push_back(r);
            setPickerVisible(true);
        };
        o.observePresetPickerVisibility = [this](std::function<void()> handler) -> std::function<void()> {
            pickerObservers.push_back(std::move(handler));
            const size_t index = pickerObservers.size() - 1;
            // The slot is emptied, not erased, so that the indexes held by the other stop
            // functions stay right: stopping observer 0 of three leaves the others at 1 and 2.
            return [this, index] { pickerObservers[index] = {}; };
        };
        o.isSnapAssistVisible = [this] { return snapAssistVisible; };
        o.hideSnapAssist = [this] {
            ++snapAssistHides;
            snapAssistVisible = false;
        };
        o.showFeedback = [this](const ShortcutMonitor::Feedback& f) {
            feedbacks.push_back(f);
            // The number is the new length of the list, so the first feedback is 1. A test that
            // clears feedbacks starts the numbering again.
            return static_cast<uint64_t>(feedbacks.size());
        };
        o.hideFeedback = [this](uint64_t shown) { endedFeedbacks.push_back(shown); };
        return o;
    }
    std::vector<std::string> feedbackTexts() const {
        std::vector<std::string> texts;
        for (const auto& f : feedbacks) texts.push_back(f.text);
        return texts;
    }
};

class ShortcutMonitorTest : public ::testing::Test {
  protected:
    using Def = ShortcutManager::ShortcutDefinition;
    using Direction = LayoutEngine::Direction;
    using GA = ShortcutManager::GlobalAction;
    using WA = ShortcutManager::WorkspaceAction;
    using EA = ShortcutManager::EditingAction;
    using EventTarget = SimDesktop::EventTarget;

    ShortcutMonitorTest() {
        sim.desktop.setSpaceServiceAvailable(false);
        screenId = sim.addScreen();
        pid = sim.addApp("Editor");
        shortcuts = std::make_shared<ShortcutManager>(sim.defaults);
        // The handler runs on the posting thread, so the count does not wait for the main queue.
        // The scoped observation ends it with the fixture, whose address the handler holds.
        snappedObservation = platform::ScopedObservation(
            sim.notifications,
            sim.notifications.addObserver(NotificationName::quenvaleWindowSnapped, nullptr,
                                          platform::Delivery::postingThread,
                                          [this](const platform::Notification&) { ++snappedNotifications; }));
    }

    // Needs at least one screen: front() on the empty list left after removeScreen is undefined.
    platform::Screen screen() const { return sim.desktop.screens().front(); }
    StateManager& state() { return *stateManager; }

    // Built on first use so that a test can change what it is built with.
    ShortcutMonitor& monitor() {
        // Later changes to shortcuts or withCancelClosure do not reach a monitor that is already
        // built; they take effect only after releaseMonitor() and another call.
        if (!built) {
            ShortcutMonitor::Dependencies d;
            d.stateManager = stateManager;
            d.shortcutManager = shortcuts;
            if (withCancelClosure) d.cancelActiveDrag = [this] { ++dragCancels; };
            d.overlays = record.overlays();
            built = ShortcutMonitor::create(std::move(d));
            built->start();
        }
        return *built;
    }
    // The next call of monitor(), or of press(), which calls it, builds and starts a new one.
    void releaseMonitor() { built.reset(); }

    // A standard window of the application at a rectangle in screen coordinates, focused.
    WindowId window(platform::Rect frame, const std::string& title = "Doc") {
        const WindowId w = sim.addWindow(pid, frame, title);
        sim.desktop.focus(w);
        sim.settle();
        return w;
    }
    platform::Rect frame(WindowId w) const { return sim.desktop.screenFrame(w); }

    static platform::Event key(const Def& d, uint64_t extraFlags = 0) {
        platform::Event e;
        e.type = platform::EventType::keyDown;
        e.keyCode = d.keyCode;
        e.modifierFlags = d.modifierFlags() | extraFlags;
        return e;
    }
    static platform::Event escape(uint64_t flags = 0) {
        return key(Def(ShortcutMonitor::escapeKeyCode, 0), flags);
    }

    // A key press on this program's windows; true when the monitor swallowed it.
    bool press(const platform::Event& e) {
        // The monitor has to be listening before the event is injected, so it is built here if the
        // test has not done so.
        monitor();
        // injectEvent gives back the event that goes on to the window; an empty result means that
        // a local monitor kept it.
        const bool swallowed = !sim.desktop.injectEvent(e, EventTarget::thisApplication).has_value();
        sim.settle();
        return swallowed;
    }
    bool press(const Def& d, uint64_t extraFlags = 0) { return press(key(d, extraFlags)); }
    bool pressGlobal(GA action) { return press(shortcuts->globalShortcut(action)); }
    bool pressWorkspace(WA action) { return press(shortcuts->workspaceShortcut(action)); }
    bool pressSnap(Direction d) { return press(shortcuts->shortcut(d)); }

    // Lets window animations and delayed checks finish.
    void settleAnimations() {
        // Forty steps of 0.1 make four seconds of queue time, in small steps so that work
        // scheduled by one step can run in a later one.
        for (int i = 0; i < 40; ++i) sim.queue.advance(0.1);
    }

    std::vector<std::string> logLines(const std::string& level,
                                      const std::string& category = "ShortcutMonitor") const {
        std::vector<std::string> lines;
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        const std::string tag = "[" + level + "] [" + category + "] ";
        for (std::string line; std::getline(tail, line);) {
            // Cutting at the first " - " keeps a message whole even when it contains the same
            // separator again.
            if (!line.starts_with(" ") && line.find(tag) != std::string::npos)
                lines.push_back(line.substr(line.find(" - ") + 3));
        }
        return lines;
    }
    // A running total since the fixture was made, so a test with several steps compares growing
    // numbers.
    int beeps() const { return sim.desktop.beepCount(); }

    // Declared first and so destroyed last, after everything below that was built on it.
    SimPlatform sim;
    ScreenId screenId;
    int32_t pid = 0;
    std::shared_ptr<ShortcutManager> shortcuts;
    std::shared_ptr<StateManager> stateManager = StateManager::create();
    OverlayRecord record;
    bool withCancelClosure = true;
    int dragCancels = 0;
    int snappedNotifications = 0;
    platform::ScopedObservation snappedObservation;

  private:
    // Declared last so that it is destroyed first, while the record, the counters and the desktop
    // its closures and event monitors use still exist.
    std::shared_ptr<ShortcutMonitor> built;
};

}  // namespace quenvale::testing
