// Lifecycle watches: the windows of applications other than the observed one, created and destroyed.
// On X11 a program's first window is listed before the program comes to the front (and may never
// come), so the observation of the frontmost application alone would never see it appear.
#include <set>

#include "Services/Accessibility/AppObserver.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;
using platform::RunningApplication;
namespace ax = platform::ax;

namespace {

// Keeps one accessibility observer per running regular application, keyed by pid, next to the
// identities of its windows keyed by element hash, and turns creation and destruction notices into
// appeared and disappeared events. Applications enter the table at start or on launch, and leave
// it when they terminate or the watches stop. A window can be met both in a listing and in a
// notice, so every appearance passes through claimAppearance before it is told. The notice handler
// records the windows of the directly observed application too, but mostly leaves their reporting
// to that observation.
constexpr const char* kWatchLogCategory = "AppObserver";

}  // namespace

void AppObserver::watchRunningApplications() {
    for (const auto& application : deps_.workspace->runningApplications())
        watchApplication(application, /*reportListedWindows=*/false);
}

// Can be called again for the same pid: the observer is created once, and a later call only reads
// the window list and takes in what it does not know yet.
void AppObserver::watchApplication(const RunningApplication& application, bool reportListedWindows) {
    const int32_t pid = application.processIdentifier;
    // Panels, docks and this program's own windows are nobody's layout.
    if (pid <= 0 || application.activationPolicy != platform::ActivationPolicy::regular) return;
    if (!isTrusted()) return;
    auto& accessibility = *deps_.accessibility;
    const AXElement app = accessibility.applicationElement(pid);
    if (!lifecycleWatches_.count(pid)) {
        // The observer is kept in this object's own table, so a strong capture here would make a
        // cycle and neither would ever be freed.
        std::weak_ptr<AppObserver> weak = weak_from_this();
        std::shared_ptr<platform::AXObserver> observer;
        const AXError created = accessibility.createObserver(
            pid,
            [weak, pid](const AXElement& element, const std::string& notification) {
                if (auto self = weak.lock()) self->lifecycleWatchCallback(pid, element, notification);
            },
            observer);
        // Returning before any table entry exists lets a later call for this pid try again.
        if (created != AXError::success || !observer) {
            SnapLog(kWatchLogCategory,
                    "Surveillance des fenêtres impossible pid=" + std::to_string(pid) + " (" +
                        std::to_string(platform::code(created)) + ")",
                    SessionLogLevel::debug);
            return;
        }
        // Registration comes before the window list is read, so that a window opened in between is
        // still announced. If it turns up in both, its hash is already known when the notice
        // arrives and it is not reported twice.
        observer->attachToMainLoop();
        // A registration that fails only costs this application's reports.
        for (const char* name : {ax::windowCreatedNotification, ax::uiElementDestroyedNotification}) {
            const AXError error = observer->addNotification(app, name);
            if (error != AXError::success)
                SnapLog(kWatchLogCategory,
                        "Surveillance " + std::string(name) + " refusée pid=" + std::to_string(pid) + " (" +
                            std::to_string(platform::code(error)) + ")",
                        SessionLogLevel::debug);
        }
        lifecycleWatches_[pid].observer = std::move(observer);
    }

    AXValue value;
    std::vector<AXElement> windows;
    if (accessibility.copyAttributeValue(app, ax::windows, value) == AXError::success) {
        if (const auto* listed = std::get_if<std::vector<AXElement>>(&value)) windows = *listed;
    }
    // Reports wait until the loop is over: a callback that stops the watches would destroy the map
    // that known refers to.
    std::vector<std::pair<AXElement, WindowID>> fresh;
    std::optional<std::set<WindowID>> duplicates;
    auto& known = lifecycleWatches_[pid].windowIDByElementHash;
    for (const auto& window : windows) {
        const int64_t hash = WindowID::elementHashValue(window);
        if (known.count(hash)) continue;
        const WindowID id = runtimeWindowID(window, windows, duplicates);
        // Recorded even when nothing is reported, so that a later destruction can be matched to an
        // identity and a late creation notice counts as seen.
        known.emplace(hash, id);
        fresh.emplace_back(window, id);
    }
    if (!reportListedWindows) return;
    // The callbacks may end this observer's life: it lives until the last report is out.
    const auto self = shared_from_this();
    for (const auto& [window, id] : fresh) reportUnobservedWindowAppeared(window, id);
}

void AppObserver::stopWatchingApplications() {
    for (auto& [pid, watch] : lifecycleWatches_) {
        if (watch.observer) watch.observer->detachFromMainLoop();
    }
    lifecycleWatches_.clear();
}

// False while no observation runs, even for the application in front; the watch then does the
// reporting.
bool AppObserver::isObservedProcess(int32_t pid) const {
    return axObserver_ && activeApplicationElement_ && activeApplicationElement_->pid == pid;
}

void AppObserver::lifecycleWatchCallback(int32_t pid, const AXElement& element,
                                         const std::string& notification) {
    auto found = lifecycleWatches_.find(pid);
    // A notice may still arrive after the application's entry was removed; it is dropped.
    if (found == lifecycleWatches_.end()) return;
    auto& known = found->second.windowIDByElementHash;
    const int64_t hash = WindowID::elementHashValue(element);
    // The observation reports its own application's windows; the identities are kept here all the
    // same, for when it observes another one.
    const bool reportedByObservation = isObservedProcess(pid);
    // Except a window it found already listed when it started: its creation came before, to the watch.
    const bool createdBeforeObservation = windowsListedAtObservationStart_.count(hash) > 0;

    if (notification == ax::windowCreatedNotification) {
        if (element.kind != AXElement::Kind::window) return;
        AXValue value;
        std::vector<AXElement> windows;
        // The list only gives runtimeWindowID its context. When the read fails it stays empty and
        // an identity is still worked out.
        if (deps_.accessibility->copyAttributeValue(deps_.accessibility->applicationElement(pid), ax::windows,
                                                    value) == AXError::success) {
            if (const auto* listed = std::get_if<std::vector<AXElement>>(&value)) windows = *listed;
        }
        std::optional<std::set<WindowID>> duplicates;
        const WindowID id = runtimeWindowID(element, windows, duplicates);
        // Looked up before the insertion below, after which the hash would always be found.
        const bool seenBefore = known.count(hash) > 0;
        known.insert_or_assign(hash, id);
        // An unobserved application's new window is reported. An observed application's window is
        // recorded and left to the observation, unless it was in the list when that observation
        // started.
        if (seenBefore || (reportedByObservation && !createdBeforeObservation) || !isTrusted()) return;
        reportUnobservedWindowAppeared(element, id);
    } else if (notification == ax::uiElementDestroyedNotification) {
        // Comes before every early return, so the claim is released whoever reported the window,
        // and a later element with the same hash can be claimed again.
        forgetAppearance(element);
        auto it = known.find(hash);
        if (it == known.end()) return;  // menus, sheets and other elements that were never windows
        // Copied, because erasing the entry destroys the original.
        const WindowID id = it->second;
        // The identity goes even when the observation does the reporting; otherwise a new window
        // with the same hash would pass for one seen before.
        known.erase(it);
        if (reportedByObservation || !isTrusted()) return;
        SnapLogFolding(kWatchLogCategory,
                       "Fenêtre disparue hors observation windowID=" + id.canonicalValue() +
                           " pid=" + std::to_string(pid),
                       SessionLogLevel::info);
        if (callbacks_.onObservedWindowsChanged)
            callbacks_.onObservedWindowsChanged(ObservedWindowLifecycleEvent::disappeared(id, pid));
    }
}

// Does not test the trust state itself; both callers have done so before coming here.
void AppObserver::reportUnobservedWindowAppeared(const AXElement& element, const WindowID& id) {
    if (!claimAppearance(element)) return;
    SnapLogFolding(kWatchLogCategory,
                   "Fenêtre apparue hors observation windowID=" + id.canonicalValue() +
                       " pid=" + std::to_string(element.pid),
                   SessionLogLevel::info);
    if (callbacks_.onObservedWindowsChanged)
        callbacks_.onObservedWindowsChanged(ObservedWindowLifecycleEvent::appeared(element));
}

bool AppObserver::claimAppearance(const AXElement& element) {
    // True for the first claim of a hash within its pid, false for repeats: after a listing claims
    // an element, a notice for the same one gets false until forgetAppearance or the end of the
    // process.
    return reportedAppearancesByPid_[element.pid].insert(WindowID::elementHashValue(element)).second;
}

void AppObserver::forgetAppearance(const AXElement& element) {
    auto found = reportedAppearancesByPid_.find(element.pid);
    if (found == reportedAppearancesByPid_.end()) return;
    found->second.erase(WindowID::elementHashValue(element));
    // Drops the pid's set with its last element, so processes without claims leave no empty
    // entries behind.
    if (found->second.empty()) reportedAppearancesByPid_.erase(found);
}

void AppObserver::handleDidLaunchApplication(const platform::Notification& notification) {
    const auto* application = notification.value<RunningApplication>(platform::Workspace::applicationKey);
    if (!application) return;
    // A new process's windows are all new: on X11 the launch is told with its first window.
    watchApplication(*application, /*reportListedWindows=*/true);
}

void AppObserver::handleDidTerminateApplication(const platform::Notification& notification) {
    const auto* application = notification.value<RunningApplication>(platform::Workspace::applicationKey);
    if (!application) return;
    // Done before the watch is looked up, since claims are kept apart from watches. A later
    // process given the same pid must not inherit them, or its windows could be taken for already
    // reported.
    reportedAppearancesByPid_.erase(application->processIdentifier);
    auto found = lifecycleWatches_.find(application->processIdentifier);
    if (found == lifecycleWatches_.end()) return;
    if (found->second.observer) found->second.observer->detachFromMainLoop();
    lifecycleWatches_.erase(found);
}

}  // namespace quenvale
