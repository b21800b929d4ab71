// A simulated desktop with one 1440 x 900 screen in three columns, the real orchestrator, state machine
// and shortcut roles, a drag monitor on them, and helpers that inject the user's mouse and modifier events.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/State/StateManager.hpp"
#include "Features/Drag/DragLayoutChooserPanel.hpp"
#include "Features/Drag/DragMonitor.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/SimPlatform.hpp"

namespace quenvale::testing {

class DragMonitorTest : public ::testing::Test {
  public:
    using Event = platform::Event;
    using EventType = platform::EventType;
    using Target = SimDesktop::EventTarget;
    using Zone = LayoutEngine::Zone;
    using Case = SnapState::Case;

    static constexpr uint64_t option = platform::modifiers::option;
    static constexpr uint64_t command = platform::modifiers::command;
    static constexpr uint64_t shift = platform::modifiers::shift;
    static constexpr uint64_t control = platform::modifiers::control;

    DragMonitorTest() {
        sim.desktop.setSpaceServiceAvailable(false);
        sim.defaults.setNotificationCenter(&sim.notifications);
        sim.addScreen();
        // The screen lays out the three-column preset, as a workspace that names it does.
        LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, screen()),
                                    screen());
        editor = sim.addApp("Editor");
    }

    // Built on first use so a test can adjust its dependencies first.
    DragMonitor& monitor() {
        if (!built) {
            stateManager = StateManager::create();
            blacklist = std::make_shared<BlacklistManager>(&sim.defaults, nullptr, "com.vesk.quenvale");
            shortcuts = std::make_shared<ShortcutManager>(sim.defaults);
            dependencies.chooserPanel = chooser;
            built = DragMonitor::create(stateManager, blacklist, shortcuts, dependencies);
            built->start();
        }
        return *built;
    }

    platform::Screen screen() const { return sim.desktop.screens().front(); }
    LayoutTransactionOrchestrator& orchestrator() { return *LayoutTransactionOrchestrator::shared(); }
    std::vector<Zone> zones() { return LayoutEngine::shared().zones(screen()); }
    Zone zone(const std::string& id) {
        for (const auto& z : zones())
            if (z.id == id) return z;
        std::string ids;
        for (const auto& z : zones()) ids += z.id + " ";
        ADD_FAILURE() << "no zone " << id << " among " << ids;
        return {};
    }
    platform::Rect snappedRect(const std::string& zoneID) {
        return LayoutEngine::shared().snappedWindowRect(zone(zoneID), std::nullopt, screen());
    }

    // A focused window of the editor at a screen rectangle.
    WindowId window(platform::Rect frame, int32_t pid = 0) {
        const WindowId w = sim.addWindow(pid ? pid : editor, frame, "Doc");
        sim.desktop.focus(w);
        sim.settle();
        // The screen's first arrangement settles its workspace before the test reads the zones.
        monitor();
        orchestrator().reconcileState(screen());
        orchestrator().reconcileState(screen());
        sim.settle();
        LayoutEngine::shared().invalidateZonesCache();
        return w;
    }
    platform::AXElement element(WindowId w) const { return sim.desktop.element(w); }
    WindowID windowID(WindowId w) { return orchestrator().runtimeWindowID(element(w), screen()); }
    // Gives the window the zone through a direct snap, as a finished drag would.
    void assign(WindowId w, const std::string& zoneID) {
        ASSERT_TRUE(orchestrator().snapWindow(element(w), zone(zoneID), screen(),
                                              WindowManager::SnapAnimationStyle::instant));
        sim.settle();
    }

    // `pointerWhenHandled`: where the pointer has gone by the time the monitors' handlers run.
    void inject(EventType type, platform::Point at, uint64_t flags,
                std::optional<platform::Point> pointerWhenHandled = std::nullopt) {
        monitor();
        Event e;
        e.type = type;
        e.location = at;
        e.modifierFlags = flags;
        sim.desktop.injectEvent(e, Target::otherApplication);
        if (pointerWhenHandled) sim.desktop.setMouseLocation(*pointerWhenHandled);
        sim.settle();
    }
    // The press also picks the window a window manager would move: the front one under the pointer.
    void press(platform::Point at, uint64_t flags = 0,
               std::optional<platform::Point> pointerWhenHandled = std::nullopt) {
        carried.reset();
        const auto axPoint = sim.desktop.toAXRect({at.x, at.y, 0, 0});
        if (const auto list = sim.desktop.onScreenWindows(true)) {
            for (const auto& entry : *list) {
                if (!entry.bounds || !entry.windowNumber ||
                    !entry.bounds->contains({axPoint.minX(), axPoint.minY()}))
                    continue;
                carried = WindowId{static_cast<uint32_t>(*entry.windowNumber)};
                break;
            }
        }
        last = at;
        inject(EventType::leftMouseDown, at, flags, pointerWhenHandled);
    }
    // The pointer moves with the button down; a window manager moves the pressed window with it, unless
    // the drag happens inside the window (`movesWindow` false: selecting text, say).
    void dragTo(platform::Point at, uint64_t flags, bool movesWindow = true) {
        if (movesWindow && carried && last)
            sim.desktop.setScreenFrame(
                *carried, sim.desktop.screenFrame(*carried).offsetBy(at.x - last->x, at.y - last->y));
        last = at;
        inject(EventType::leftMouseDragged, at, flags);
    }
    void setFlags(uint64_t flags) {
        monitor();
        Event e;
        e.type = EventType::flagsChanged;
        e.location = sim.desktop.mouseLocation();
        e.modifierFlags = flags;
        sim.desktop.injectEvent(e, Target::otherApplication);
        sim.settle();
    }
    void release(platform::Point at) {
        inject(EventType::leftMouseUp, at, sim.desktop.currentModifierFlags());
    }
    // Past the HUD throttle, so the next dragged event refreshes at once.
    void pastThrottle() { sim.queue.advance(0.05); }
    // Press on the window, then drag it through the points with the flags held.
    void dragThrough(const std::vector<platform::Point>& points, uint64_t flags, bool movesWindow = true) {
        press(points.front(), flags);
        setFlags(flags);
        // The first step is a small one, as when a window manager starts moving a window.
        dragTo({points.front().x + 2, points.front().y - 2}, flags, movesWindow);
        pastThrottle();
        for (size_t i = 1; i < points.size(); ++i) {
            dragTo(points[i], flags, movesWindow);
            pastThrottle();
        }
    }

    std::optional<DragSession> session() { return stateManager->dragSession(); }
    Case state() { return stateManager->state().kind(); }

    size_t countLines(const std::string& text) const {
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        size_t count = 0;
        for (std::string line; std::getline(tail, line);) count += line.find(text) != std::string::npos;
        return count;
    }

    SimPlatform sim;
    int32_t editor = 0;
    std::shared_ptr<DragLayoutChooserPanel> chooser = std::make_shared<DragLayoutChooserPanel>();
    DragMonitor::Dependencies dependencies;
    std::shared_ptr<StateManager> stateManager;
    std::shared_ptr<BlacklistManager> blacklist;
    std::shared_ptr<ShortcutManager> shortcuts;
    std::shared_ptr<DragMonitor> built;
    std::optional<WindowId> carried;
    std::optional<platform::Point> last;
};

}  // namespace quenvale::testing
