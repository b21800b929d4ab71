// The application delegate's automation server: its start with the running managers and the event frames
// it publishes for focus, windows, workspaces, presets and automatic tiling.
#include <chrono>
#include <utility>

#include "App/AppDelegate.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/AppObserver.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

// Runs one automation socket server over the state manager and turns changes inside the
// application into event frames for its subscribers. Preset, workspace and tiling changes come in
// through notification observers, which queue a second step that calls the matching publish
// method. Those methods build a payload and hand it to publish, which dereferences socketServer_
// without a test, so each of them first returns when it is null. Start does nothing while
// socketServer_ is set, so the observers are not added twice. Window events are the exception:
// they update the placements even with no server.
void AppDelegate::startAutomationServer(const std::shared_ptr<StateManager>& stateManager) {
    if (socketServer_) return;
    std::shared_ptr<AutomationBackend> backend = c_.makeAutomationBackend(stateManager);
    // Without a backend the method leaves before socketServer_ is set, so a later call can try
    // again.
    if (!backend) return;
    auto router = std::make_shared<CommandRouter>(std::move(backend));
    auto route = c_.makeRoute ? c_.makeRoute(router)
                              : SocketServer::routeOnMainQueue(router, queue(), c_.waitingRequests);
    auto server = std::make_shared<SocketServer>(std::move(route), c_.socketServerOptions);
    server->start();
    // Kept even when the start fails: the failure is only reported, the observers are still added,
    // and a later call returns at once instead of building a second server.
    socketServer_ = server;
    if (!server->isRunning()) {
        const std::string reason = server->startFailure().value_or("see the session log");
        SnapFailure("Automation", "socket.not_listening", "ipc.not_listening reason=" + reason,
                    "quenvale: the automation socket is not listening: " + reason);
    }

    auto* center = notifications();
    // With no notification centre the server stays up, but the three events observed below are not
    // published.
    if (!center) return;
    // Each observer only queues its work, so events follow the change that caused them.
    auto observe = [&](const char* name,
                       std::function<void(AppDelegate&, const platform::Notification&)> act) {
        automationObservers_.push_back(center->addObserver(
            name, nullptr, platform::Delivery::mainQueue,
            [weak = weak_from_this(), act = std::move(act)](const platform::Notification& notification) {
                // The observer holds the delegate weakly, so it does not keep it alive. The test
                // is repeated in the queued block because the delegate can go away between the
                // two.
                auto self = weak.lock();
                if (!self) return;
                // The notification is captured by copy, so the pointers that act reads from it
                // still point at live values when the block runs.
                self->queue().async([weak, act, notification] {
                    if (auto s = weak.lock()) act(*s, notification);
                });
            }));
    };
    observe(NotificationName::quenvaleActivePresetDidChange,
            [](AppDelegate& self, const platform::Notification& notification) {
                // Either value may be absent. Without a preset the event is dropped; without a
                // screen, publishPresetEvent picks one itself.
                const auto* raw = notification.value<std::string>(NotificationName::valueKey);
                const auto* screenID = notification.value<std::string>(NotificationName::screenIDKey);
                self.publishPresetEvent(raw ? std::optional<std::string>(*raw) : std::nullopt,
                                        screenID ? std::optional<std::string>(*screenID) : std::nullopt);
            });
    observe(ScreenSessionStore::sessionDidChangeNotification,
            [](AppDelegate& self, const platform::Notification&) { self.publishWorkspaceEvent(); });
    observe(NotificationName::quenvaleAutoTilingDidChange,
            [](AppDelegate& self, const platform::Notification& notification) {
                const auto* spaceID = notification.value<std::string>(NotificationName::valueKey);
                // An absent flag is published as false, and an absent space ID as an empty string.
                const auto* enabled = notification.value<bool>("enabled");
                self.publishAutoTilingEvent(spaceID ? std::optional<std::string>(*spaceID) : std::nullopt,
                                            enabled ? *enabled : false);
            });
}

// Clears the tokens even when there is no centre, so a second call has nothing left to remove. A
// block that an observer has already queued still runs if the delegate is alive.
void AppDelegate::removeAutomationObservers() {
    if (auto* center = notifications()) {
        for (auto token : automationObservers_) center->removeObserver(token);
    }
    automationObservers_.clear();
}

void AppDelegate::publish(std::string event, JSONValue::Object payload, AutomationSubscription group) {
    // The time is sent as fractional seconds: 1500 ms after the epoch becomes 1.5.
    const auto since1970 = queue().wallClock().time_since_epoch();
    AutomationEventFrame frame{std::move(event), std::chrono::duration<double>(since1970).count(),
                               std::move(payload)};
    socketServer_->publish(std::move(frame), group);
}

// Needs both a target screen and a frontmost window, and sends nothing when one is missing. Only
// the workspace may be absent, and it then goes out as null.
void AppDelegate::publishFocusEvent() {
    if (!socketServer_) return;
    const auto screen = commandTargetScreen();
    if (!screen) return;
    auto windowManager = WindowManager::shared();
    const auto window = windowManager->getFrontmostWindow();
    if (!window) return;
    auto& ax = *platform::current().accessibility;
    const auto workspace = LayoutTransactionOrchestrator::shared()->activeWorkspace(*screen);
    publish("focus_changed",
            {{"windowID", JSONValue::string(WindowID::resolve(*window, ax).canonicalValue())},
             {"workspaceID", workspace ? JSONValue::string(workspace->id.rawValue) : JSONValue::null()},
             {"screenID", JSONValue::string(LayoutStorage::screenID(*screen).rawValue)}},
            AutomationSubscription::focus);
}

void AppDelegate::publishWindowEvent(const ObservedWindowLifecycleEvent& event) {
    // Closed, socket or not: nothing is kept of it any more, its floats included. Minimised, it is
    // hidden: its float, its zones given up and its way home stay for when it is shown again.
    auto& placements = LayoutTransactionOrchestrator::shared()->placements();
    if (const auto* gone = event.asDisappeared()) {
        if (gone->minimized) {
            placements.hidden(gone->windowID);
        } else {
            placements.closed(gone->windowID);
        }
    }
    // An appearance carries an accessibility element, so its window ID has to be resolved; a
    // disappearance already carries the ID.
    if (const auto* appeared = event.asAppeared())
        placements.shown(WindowID::resolve(appeared->element, *platform::current().accessibility));
    if (!socketServer_) return;
    if (const auto* appeared = event.asAppeared()) {
        auto& ax = *platform::current().accessibility;
        publish("window_created",
                {{"windowID", JSONValue::string(WindowID::resolve(appeared->element, ax).canonicalValue())}},
                AutomationSubscription::windows);
    } else if (const auto* gone = event.asDisappeared()) {
        // Closed and minimised windows send this same event, as the payload does not carry the
        // minimized flag.
        publish("window_destroyed", {{"windowID", JSONValue::string(gone->windowID.canonicalValue())}},
                AutomationSubscription::windows);
    }
}

// The screen key is the one given, else that of the command target screen. If neither exists the
// event still goes out, with an empty key.
void AppDelegate::publishPresetEvent(const std::optional<std::string>& presetRawValue,
                                     const std::optional<std::string>& screenID) {
    if (!socketServer_ || !presetRawValue) return;
    std::string key;
    if (screenID) {
        key = *screenID;
    } else if (const auto screen = commandTargetScreen()) {
        key = LayoutStorage::screenID(*screen).rawValue;
    }
    publish("preset_changed",
            {{"screenID", JSONValue::string(std::move(key))}, {"preset", JSONValue::string(*presetRawValue)}},
            AutomationSubscription::preset);
}

// The session notification is not read for a screen, so one change sends an event for each current
// screen that has an active workspace. With two such screens and a change on one, two events go
// out.
void AppDelegate::publishWorkspaceEvent() {
    if (!socketServer_) return;
    auto& store = LayoutTransactionOrchestrator::shared()->screenSessionStore();
    for (const auto& screen : currentScreens()) {
        // Each store of a retile tells this: only the id is read, not the whole record.
        const auto id = LayoutStorage::screenID(screen);
        const auto* workspace = store.activeWorkspaceRecord(id);
        if (!workspace) continue;
        publish(
            "workspace_changed",
            {{"screenID", JSONValue::string(id.rawValue)}, {"to", JSONValue::string(workspace->id.rawValue)}},
            AutomationSubscription::workspace);
    }
}

void AppDelegate::publishAutoTilingEvent(const std::optional<std::string>& spaceID, bool enabled) {
    if (!socketServer_) return;
    publish("auto_tiling_changed",
            {{"spaceID", JSONValue::string(spaceID.value_or(""))}, {"enabled", JSONValue::boolean(enabled)}},
            AutomationSubscription::autoTiling);
}

}  // namespace quenvale
