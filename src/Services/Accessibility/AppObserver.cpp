// Observation of the frontmost application: its accessibility observer, the window it follows, the
// debounced re-observation after activations and Space changes, and the bounded recovery when no
// frontmost window can be found.
#include "Services/Accessibility/AppObserver.hpp"

#include <algorithm>
#include <stdexcept>

#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;
using platform::RunningApplication;
namespace ax = platform::ax;

namespace {

// Keeps one accessibility observer on the application in front and turns its notifications,
// together with those of the workspace, into the owner's callbacks. Activations and Space changes
// reach observe() after a delay; it keeps the current observer for the same process or replaces it
// by way of cleanupAXObservation(). refreshObservedWindow() then chooses the single window
// followed for moves and schedules a limited number of retries when none is found. Two maps from
// element hash to window identity, for known and for departed windows, let a window be reported
// after it can no longer be asked who it is.
constexpr const char* kObserverLogCategory = "AppObserver";

// These labels go into log messages only; what gets registered is the ax:: constant passed beside
// them.
constexpr const char* focusedWindowChangedLabel = "kAXFocusedWindowChangedNotification";
constexpr const char* windowCreatedLabel = "kAXWindowCreatedNotification";
constexpr const char* uiElementDestroyedLabel = "kAXUIElementDestroyedNotification";
constexpr const char* windowMiniaturizedLabel = "kAXWindowMiniaturizedNotification";
constexpr const char* windowDeminiaturizedLabel = "kAXWindowDeminiaturizedNotification";
constexpr const char* windowMovedLabel = "kAXWindowMovedNotification";

// An error in the set passed along is left out of the log. The registration has failed all the
// same, and the caller carries on without that notification.
const std::set<AXError> silentForFocus{AXError::notificationUnsupported, AXError::notImplemented};
const std::set<AXError> silentForApplication{AXError::notificationUnsupported, AXError::cannotComplete,
                                             AXError::failure, AXError::notImplemented};
// Cleanup also removes registrations that may have failed at the start, so "not registered" is an
// expected answer there.
const std::set<AXError> silentAtCleanup{AXError::notificationNotRegistered};
const std::set<AXError> reportEverything{};

std::string describe(const RunningApplication& application) {
    return "name=" + application.localizedName.value_or("<unknown>") +
           " pid=" + std::to_string(application.processIdentifier) +
           " bundle=" + application.bundleIdentifier.value_or("<nil>");
}

std::string textOr(const std::optional<int32_t>& pid, const char* none) {
    return pid ? std::to_string(*pid) : none;
}

}  // namespace

std::string_view ObservedWindowLifecycleEvent::logLabel() const {
    return asAppeared() ? "appeared" : "disappeared";
}

// ---- Lifetime

std::shared_ptr<AppObserver> AppObserver::create(Callbacks callbacks, Dependencies dependencies) {
    // Checked once here, because the methods below dereference these pointers without testing them
    // again.
    if (!dependencies.accessibility || !dependencies.workspace || !dependencies.mainQueue ||
        !dependencies.windowManager) {
        throw std::invalid_argument("AppObserver needs every dependency");
    }
    // start() has to run after construction: inside the constructor weak_from_this() would give an
    // empty pointer, and the handlers built from it would never find their object.
    auto observer = std::make_shared<AppObserver>(Token{}, std::move(callbacks), std::move(dependencies));
    observer->start();
    return observer;
}

std::shared_ptr<AppObserver> AppObserver::create(Callbacks callbacks) {
    auto& p = platform::current();
    return create(std::move(callbacks),
                  Dependencies{p.accessibility, p.workspace, p.mainQueue, WindowManager::shared()});
}

AppObserver::AppObserver(Token, Callbacks callbacks, Dependencies dependencies)
    : callbacks_(std::move(callbacks)), deps_(std::move(dependencies)) {}

// The handlers hold weak pointers, so a subscription does not keep the observer alive, and a
// delivery that comes after its end does nothing.
void AppObserver::start() {
    auto& center = deps_.workspace->notificationCenter();
    std::weak_ptr<AppObserver> weak = weak_from_this();
    workspaceObservations_.push_back(
        center.addObserver(platform::Workspace::didActivateApplicationNotification, nullptr,
                           platform::Delivery::mainQueue, [weak](const platform::Notification& n) {
                               if (auto self = weak.lock()) self->handleDidActivateApplication(n);
                           }));
    workspaceObservations_.push_back(center.addObserver(platform::Workspace::activeSpaceDidChangeNotification,
                                                        nullptr, platform::Delivery::mainQueue,
                                                        [weak](const platform::Notification&) {
                                                            if (auto self = weak.lock())
                                                                self->handleActiveSpaceDidChange();
                                                        }));
    workspaceObservations_.push_back(center.addObserver(platform::Workspace::didLaunchApplicationNotification,
                                                        nullptr, platform::Delivery::mainQueue,
                                                        [weak](const platform::Notification& n) {
                                                            if (auto self = weak.lock())
                                                                self->handleDidLaunchApplication(n);
                                                        }));
    workspaceObservations_.push_back(
        center.addObserver(platform::Workspace::didTerminateApplicationNotification, nullptr,
                           platform::Delivery::mainQueue, [weak](const platform::Notification& n) {
                               if (auto self = weak.lock()) self->handleDidTerminateApplication(n);
                           }));
    watchRunningApplications();
    // The application already in front is observed at once instead of at the next activation. The
    // subscriptions are in place by then, so a change of application during this step is still
    // announced.
    if (const auto frontmost = deps_.workspace->frontmostApplication()) observe(*frontmost);
}

// The weak pointers have expired by the time this body runs, so the workspace handlers can no
// longer enter. The members are still whole, which the cleanup needs for its log entry and its
// removals.
AppObserver::~AppObserver() {
    for (const auto token : workspaceObservations_)
        deps_.workspace->notificationCenter().removeObserver(token);
    SnapLog(kObserverLogCategory, "Deinit, nettoyage final de l'observation AX", SessionLogLevel::debug);
    // Whoever owned this observation is gone: nothing may keep its observer delivering, or a later
    // observation (after the permission comes back) would run beside it.
    cleanupAXObservation("fin de vie de l'observateur");
    stopWatchingApplications();
}

// Both ranges include their ends: -25207 and -25204 are transient, while -25206 and -25205 lie
// between them and are not. The answer only sets the wording and the level of a log entry; nothing
// is retried because of it.
bool AppObserver::isTransientAXNotificationError(AXError error) {
    const int32_t code = platform::code(error);
    return (code >= -25210 && code <= -25207) || (code >= -25204 && code <= -25200);
}

bool AppObserver::isTrusted() {
    return deps_.windowManager->checkAccessibilityPermissions();
}

// A failed read gives nullopt, which the callers treat as "not the same process" rather than as a
// match.
std::optional<int32_t> AppObserver::processIdentifier(const AXElement& element) {
    int32_t pid = 0;
    if (deps_.accessibility->getPid(element, pid) != AXError::success) return std::nullopt;
    return pid;
}

// ---- Observing an application

void AppObserver::observe(const RunningApplication& application) {
    // The permission can be withdrawn while the program runs, so it is asked for again on each
    // call, and its loss takes the whole observation down.
    if (!isTrusted()) {
        SnapLog(kObserverLogCategory, "Observation AX impossible sans permissions.", SessionLogLevel::warn);
        cleanupAXObservation("tentative d'observation sans permissions AX");
        return;
    }
    // For the same process the observer and its registrations stay, and only the followed window
    // is looked up again; onApplicationActivated is not called. If the process identifier cannot
    // be read, the code goes on as for a new application.
    if (activeApplicationElement_ && axObserver_) {
        const auto pid = processIdentifier(*activeApplicationElement_);
        if (pid && *pid == application.processIdentifier) {
            SnapLog(kObserverLogCategory,
                    "Observation AX conservée pour la même app active pid=" + std::to_string(*pid),
                    SessionLogLevel::debug);
            refreshObservedWindow();
            return;
        }
    }
    // This test comes before the cleanup, so an application without a usable window leaves the
    // previous observation as it was.
    if (!applicationHasUsableWindow(application)) {
        SnapLog(kObserverLogCategory,
                "Observation AX ignorée (aucune fenêtre exploitable) " + describe(application),
                SessionLogLevel::debug);
        return;
    }

    SnapLog(kObserverLogCategory, "Démarrage observation " + describe(application), SessionLogLevel::info);
    // Has to come before the assignments below, since it resets the same members. It also cancels
    // a pending refresh or recovery that was meant for the previous application.
    cleanupAXObservation("reconfiguration observation application");

    const int32_t pid = application.processIdentifier;
    activeApplicationElement_ = deps_.accessibility->applicationElement(pid);
    std::weak_ptr<AppObserver> weak = weak_from_this();
    std::shared_ptr<platform::AXObserver> observer;
    const AXError created = deps_.accessibility->createObserver(
        pid,
        [weak](const AXElement& element, const std::string& notification) {
            // The observer is held for the whole delivery, whatever the callbacks do to its owner.
            if (auto self = weak.lock()) self->axObserverCallback(element, notification);
        },
        observer);
    // The application element stays set here without an observer. The test for the same process
    // needs both, so the next observe() makes a new attempt.
    if (created != AXError::success || !observer) {
        SnapLog(kObserverLogCategory,
                "AXObserverCreate échoué (" + std::to_string(platform::code(created)) + ").",
                SessionLogLevel::error);
        return;
    }
    axObserver_ = observer;
    axObserver_->attachToMainLoop();
    // Opens axObserverCallback(), which drops deliveries while this is false; hence it is set
    // before the first registration.
    axObserverContextHeld_ = true;

    const AXElement app = *activeApplicationElement_;
    addNotification(app, ax::focusedWindowChangedNotification, focusedWindowChangedLabel, silentForFocus);
    addNotification(app, ax::windowCreatedNotification, windowCreatedLabel, silentForApplication);
    addNotification(app, ax::uiElementDestroyedNotification, uiElementDestroyedLabel, silentForApplication);
    addNotification(app, ax::windowMiniaturizedNotification, windowMiniaturizedLabel, silentForApplication);
    addNotification(app, ax::windowDeminiaturizedNotification, windowDeminiaturizedLabel,
                    silentForApplication);
    // Listed after the registrations: a window missing here is created after them, and seen.
    windowsListedAtObservationStart_.clear();
    if (const auto windows = currentApplicationWindows()) {
        for (const auto& w : *windows) windowsListedAtObservationStart_.insert(WindowID::elementHashValue(w));
    }

    // The followed window is settled before the callback runs. A focus change does it the other
    // way round and calls back first.
    refreshObservedWindow();
    if (callbacks_.onApplicationActivated) callbacks_.onApplicationActivated();
}

// Asks through an element of its own, because activeApplicationElement_ still belongs to the
// previous application at this point. A failed read or a value that is not a list counts as having
// no window.
bool AppObserver::applicationHasUsableWindow(const RunningApplication& application) {
    const AXElement app = deps_.accessibility->applicationElement(application.processIdentifier);
    AXValue value;
    if (deps_.accessibility->copyAttributeValue(app, ax::windows, value) != AXError::success) return false;
    const auto* windows = std::get_if<std::vector<AXElement>>(&value);
    if (!windows) return false;
    return std::any_of(windows->begin(), windows->end(),
                       [&](const AXElement& window) { return isWindowStillUsable(window); });
}

// A window is usable when its frame can be read and is not empty. The same test admits an
// application in observe() and keeps a window in refreshObservedWindow() while no frontmost one is
// found.
bool AppObserver::isWindowStillUsable(const AXElement& window) {
    const auto frame = deps_.windowManager->frame(window);
    return frame && !frame->isEmpty();
}

// axObserver_ must be set: both callers test it or have just created it. A failure is at most
// logged, so one refused notification does not stop the others from being registered.
void AppObserver::addNotification(const AXElement& element, const char* name, const char* label,
                                  const std::set<AXError>& silent) {
    const AXError error = axObserver_->addNotification(element, name);
    if (error != AXError::success && !silent.count(error))
        logAXNotificationRegistrationFailure("AddNotification", label, error);
}

void AppObserver::removeNotification(const AXElement& element, const char* name, const char* label,
                                     const std::set<AXError>& silent) {
    const AXError error = axObserver_->removeNotification(element, name);
    if (error != AXError::success && !silent.count(error))
        logAXNotificationRegistrationFailure("RemoveNotification", label, error);
}

void AppObserver::logAXNotificationRegistrationFailure(std::string_view action, std::string_view name,
                                                       AXError error) {
    // With "AddNotification", the window-moved label and code -25204 the entry reads
    // "AXObserverAddNotification(kAXWindowMovedNotification) transient error (-25204)." at debug
    // level; a code outside the transient ranges is logged as a warning.
    const bool transient = isTransientAXNotificationError(error);
    SnapLog(kObserverLogCategory,
            "AXObserver" + std::string(action) + "(" + std::string(name) +
                (transient ? ") transient error (" : ") échoué (") + std::to_string(platform::code(error)) +
                ").",
            transient ? SessionLogLevel::debug : SessionLogLevel::warn);
}

// ---- Cleanup

void AppObserver::cleanupAXObservation(const std::string& reason) {
    // Cancelled before anything else, because a refresh or a recovery still waiting would
    // otherwise start a new observation after this one has been taken down.
    for (platform::Task* task :
         {&pendingActivationRefreshTask_, &pendingActiveSpaceRefreshTask_, &pendingFrontmostRecoveryTask_}) {
        task->cancel();
        *task = platform::Task();
    }
    resetFrontmostRecoveryBackoff();

    // Nothing is logged when there is nothing to clean, so repeated cleanups stay quiet. The
    // identifiers are worked out here, before the resets, since runtimeWindowID() reads the window
    // list through activeApplicationElement_.
    if (axObserver_ || observedWindowElement_ || activeApplicationElement_) {
        const auto pid =
            activeApplicationElement_ ? processIdentifier(*activeApplicationElement_) : std::nullopt;
        const std::string observed =
            observedWindowElement_ ? runtimeWindowID(*observedWindowElement_).canonicalValue() : "<none>";
        SnapLog(kObserverLogCategory,
                "Nettoyage observation AX reason=" + reason + " appPID=" + textOr(pid, "<none>") +
                    " observedWindowID=" + observed,
                SessionLogLevel::info);
    }
    // The removals need the observer and both elements, so they come before the resets below.
    if (axObserver_) {
        if (observedWindowElement_)
            removeNotification(*observedWindowElement_, ax::windowMovedNotification, windowMovedLabel,
                               silentAtCleanup);
        if (activeApplicationElement_) {
            const AXElement app = *activeApplicationElement_;
            removeNotification(app, ax::focusedWindowChangedNotification, focusedWindowChangedLabel,
                               silentAtCleanup);
            removeNotification(app, ax::windowCreatedNotification, windowCreatedLabel, silentAtCleanup);
            for (const char* name : {ax::uiElementDestroyedNotification, ax::windowMiniaturizedNotification,
                                     ax::windowDeminiaturizedNotification}) {
                removeNotification(app, name, name, silentAtCleanup);
            }
        }
        // Taken off the main loop before the reference is dropped, so that the loop does not go on
        // delivering for an observation that is over.
        axObserver_->detachFromMainLoop();
    }
    axObserver_.reset();
    observedWindowElement_.reset();
    activeApplicationElement_.reset();
    // The hashes belong to the windows of one application. Kept across a change, an equal hash in
    // the next application would be given a stranger's identity.
    runtimeWindowIDByElementHash_.clear();
    departedWindowIDByElementHash_.clear();
    windowsListedAtObservationStart_.clear();
    // Closes axObserverCallback() to a delivery that still arrives after this point.
    axObserverContextHeld_ = false;
}

// ---- Refreshing the observed window

void AppObserver::refreshObservedWindow() {
    if (!isTrusted()) {
        SnapLog(kObserverLogCategory, "Refresh AX ignoré, permissions d'accessibilité absentes.",
                SessionLogLevel::warn);
        cleanupAXObservation("refresh sans permissions AX");
        return;
    }
    // Without an observer there is nothing to register the window with; observe() has to create
    // one first.
    if (!axObserver_) return;

    // Pruning comes first: identities of windows no longer listed move to the departed map, then
    // newly listed windows get theirs. When the list cannot be read both maps stay untouched,
    // whereas an empty list moves all known identities to the departed ones.
    if (const auto windows = currentApplicationWindows()) {
        pruneRuntimeWindowIDCache(*windows);
        rememberApplicationWindows(*windows);
    }

    const auto frontmost = deps_.windowManager->getFrontmostWindow();
    // Still the same window, so its registrations stay. Finding it also gives the recovery its
    // full number of attempts back.
    if (frontmost && observedWindowElement_ && *frontmost == *observedWindowElement_) {
        resetFrontmostRecoveryBackoff();
        return;
    }
    if (frontmost) {
        const std::string previous =
            observedWindowElement_ ? runtimeWindowID(*observedWindowElement_).canonicalValue() : "<none>";
        const WindowID next = runtimeWindowID(*frontmost);
        // Remembered now, while the window can still be asked, so that its later destruction is
        // recognised as that of a window.
        cacheRuntimeWindowID(next, *frontmost);
        SnapLogFolding(kObserverLogCategory,
                       "Fenêtre observée mise à jour previous=" + previous + " next=" + next.canonicalValue(),
                       SessionLogLevel::info);
        resetFrontmostRecoveryBackoff();
        // The previous window's registrations go before the new element replaces it, because
        // removing them needs the old element. No error is silenced here: these notifications were
        // asked for when that window was chosen.
        if (observedWindowElement_) {
            for (const char* name : {ax::windowMovedNotification, ax::windowMiniaturizedNotification,
                                     ax::windowDeminiaturizedNotification}) {
                removeNotification(*observedWindowElement_, name, name, reportEverything);
            }
        }
        observedWindowElement_ = *frontmost;
        axObserverContextHeld_ = true;
        // Moves are registered on this window alone, unlike creation and destruction, which
        // observe() registers on the application.
        addNotification(*frontmost, ax::windowMovedNotification, windowMovedLabel, reportEverything);
        addNotification(*frontmost, ax::windowMiniaturizedNotification, windowMiniaturizedLabel,
                        reportEverything);
        addNotification(*frontmost, ax::windowDeminiaturizedNotification, windowDeminiaturizedLabel,
                        reportEverything);
        return;
    }

    // The lookup can come back empty while the last window is still there with a frame. It is then
    // kept together with its registrations, and a later attempt decides.
    if (observedWindowElement_ && isWindowStillUsable(*observedWindowElement_)) {
        SnapLogFolding(
            kObserverLogCategory,
            "Aucune fenêtre frontmost résolue, conservation temporaire de la fenêtre observée windowID=" +
                runtimeWindowID(*observedWindowElement_).canonicalValue(),
            SessionLogLevel::debug);
        scheduleFrontmostRecovery("frontmost nil, observed window kept");
        return;
    }
    if (observedWindowElement_) {
        SnapLogFolding(kObserverLogCategory,
                       "Aucune fenêtre frontmost résolue, oubli de la fenêtre observée précédente windowID=" +
                           runtimeWindowID(*observedWindowElement_).canonicalValue(),
                       SessionLogLevel::debug);
    } else {
        SnapLogFolding(kObserverLogCategory, "Aucune fenêtre frontmost résolue", SessionLogLevel::info);
    }
    // Only the window is forgotten. The application's observer stays, so a created or focused
    // window still leads back here.
    observedWindowElement_.reset();
    scheduleFrontmostRecovery("frontmost nil, observed window cleared");
}

// The callers rely on the difference between the results: nullopt means that there is no
// application or the read failed, while an empty list means that the read succeeded without
// yielding windows.
std::optional<std::vector<AXElement>> AppObserver::currentApplicationWindows() {
    if (!activeApplicationElement_) return std::nullopt;
    AXValue value;
    if (deps_.accessibility->copyAttributeValue(*activeApplicationElement_, ax::windows, value) !=
        AXError::success)
        return std::nullopt;
    if (const auto* windows = std::get_if<std::vector<AXElement>>(&value)) return *windows;
    return std::vector<AXElement>{};
}

void AppObserver::pruneRuntimeWindowIDCache(const std::vector<AXElement>& windows) {
    std::set<int64_t> present;
    for (const auto& w : windows) present.insert(WindowID::elementHashValue(w));
    // The list can lose a window before its destruction is delivered: keep its identity for that.
    for (auto it = runtimeWindowIDByElementHash_.begin(); it != runtimeWindowIDByElementHash_.end();) {
        // With hashes 1, 2 and 3 known and only 1 and 3 listed, 2 moves to the departed map with
        // its identity. erase() returns the next position, so the loop advances itself only for
        // entries that stay.
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        departedWindowIDByElementHash_.insert_or_assign(it->first, it->second);
        it = runtimeWindowIDByElementHash_.erase(it);
    }
    // Bounds the memory spent on windows whose destruction is never delivered. The entry the map
    // holds first goes, whatever the time it departed.
    while (departedWindowIDByElementHash_.size() > identityCacheLimit)
        departedWindowIDByElementHash_.erase(departedWindowIDByElementHash_.begin());
}

// Windows present when the application is looked at count as seen, so that closing one that never
// appeared, moved or had the focus while observed is still reported.
void AppObserver::rememberApplicationWindows(const std::vector<AXElement>& windows) {
    std::optional<std::set<WindowID>> duplicates;  // read once for the whole list
    for (const auto& w : windows) {
        // A window already known keeps the identity it was first given, even if its title or place
        // would now lead to another. One that had departed and is listed again returns through
        // cacheRuntimeWindowID().
        if (runtimeWindowIDByElementHash_.count(WindowID::elementHashValue(w))) continue;
        cacheRuntimeWindowID(runtimeWindowID(w, windows, duplicates), w);
    }
}

// ---- Notifications

void AppObserver::axObserverCallback(const AXElement& element, const std::string& notification) {
    // False once a cleanup has run, so a late delivery cannot act on an observation that has been
    // taken down.
    if (!axObserverContextHeld_) return;
    if (notification == ax::focusedWindowChangedNotification) {
        handleFocusedWindowNotification(element);
    } else if (notification == ax::windowMovedNotification) {
        // This test also guarantees the element that handleWindowMoved() dereferences without a
        // check of its own.
        if (observedWindowElement_ && element == *observedWindowElement_) handleWindowMoved();
    } else if (notification == ax::windowCreatedNotification ||
               notification == ax::windowDeminiaturizedNotification) {
        // Coming back from the miniaturized state counts as appearing. The flag sets creation
        // apart, because only a created window has to pass claimAppearance().
        handleObservedWindowAppeared(element, notification == ax::windowCreatedNotification);
    } else if (notification == ax::uiElementDestroyedNotification ||
               notification == ax::windowMiniaturizedNotification) {
        // Miniaturizing counts as disappearing, though the window still exists; the flag lets the
        // handler tell the two apart.
        handleObservedWindowDisappeared(element, notification == ax::uiElementDestroyedNotification);
    } else {
        SnapLog(kObserverLogCategory, "Notification AX non gérée name=" + notification,
                SessionLogLevel::warn);
        const std::string details[] = {"notification=" + notification,
                                       "windowID=" + runtimeWindowID(element).canonicalValue()};
        SnapIncident(kObserverLogCategory, "Notification AX non gérée", std::nullopt,
                     std::span<const std::string>(details));
    }
}

void AppObserver::handleFocusedWindowNotification(const AXElement& element) {
    if (!activeApplicationElement_) return;
    const auto activePID = processIdentifier(*activeApplicationElement_);
    const auto elementPID = processIdentifier(element);
    // Both process identifiers have to be readable and equal. If either is unknown the
    // notification is ignored, so a late one from another application does not move the
    // observation.
    if (activePID && elementPID && *activePID == *elementPID) {
        SnapLogFolding(kObserverLogCategory, "Fenêtre focalisée changée", SessionLogLevel::info);
        // The callback runs while the previous window is still the observed one; the refresh after
        // it changes that. Should the callback end the observation, the refresh finds no observer
        // and returns.
        if (callbacks_.onFocusedWindowChanged) callbacks_.onFocusedWindowChanged();
        refreshObservedWindow();
        return;
    }
    SnapLogFolding(kObserverLogCategory,
                   "Notification focus ignorée (PID incohérent) activePID=" + textOr(activePID, "nil") +
                       " elementPID=" + textOr(elementPID, "nil"),
                   SessionLogLevel::debug);
}

// Called only with observedWindowElement_ set. The identity is worked out and stored again on each
// move, so the map holds the latest one when the window goes.
void AppObserver::handleWindowMoved() {
    const WindowID id = runtimeWindowID(*observedWindowElement_);
    cacheRuntimeWindowID(id, *observedWindowElement_);
    SnapLogFolding(kObserverLogCategory, "Fenêtre observée déplacée windowID=" + id.canonicalValue(),
                   SessionLogLevel::info);
    if (callbacks_.onObservedWindowMoved) callbacks_.onObservedWindowMoved();
}

void AppObserver::handleObservedWindowAppeared(const AXElement& element, bool created) {
    const WindowID id = runtimeWindowID(element);
    // Stored before the claim is tested, so that even an appearance reported earlier leaves the
    // window known for its later destruction.
    cacheRuntimeWindowID(id, element);
    // A refused claim ends here with neither callback nor refresh. A window coming back from the
    // miniaturized state skips the test, so it is reported each time.
    if (created && !claimAppearance(element)) {
        SnapLogFolding(kObserverLogCategory, "Fenêtre apparue déjà signalée windowID=" + id.canonicalValue(),
                       SessionLogLevel::debug);
        return;
    }
    SnapLogFolding(kObserverLogCategory, "Fenêtre apparue windowID=" + id.canonicalValue(),
                   SessionLogLevel::info);
    if (callbacks_.onObservedWindowsChanged)
        callbacks_.onObservedWindowsChanged(ObservedWindowLifecycleEvent::appeared(element));
    refreshObservedWindow();
}

void AppObserver::handleObservedWindowDisappeared(const AXElement& element, bool destroyed) {
    const int64_t hash = WindowID::elementHashValue(element);
    if (destroyed) forgetAppearance(element);
    std::optional<WindowID> id;
    // A destroyed element can no longer be asked for its identity, so the stored one is used,
    // first from the known windows and then from the departed ones. Taking it out means that a
    // second destruction of the same element finds nothing and is ignored. A miniaturized window
    // that is still listed gets its entry back from the refresh at the end.
    if (auto it = runtimeWindowIDByElementHash_.find(hash); it != runtimeWindowIDByElementHash_.end()) {
        id = it->second;
        runtimeWindowIDByElementHash_.erase(it);
    } else if (auto gone = departedWindowIDByElementHash_.find(hash);
               gone != departedWindowIDByElementHash_.end()) {
        id = gone->second;
        departedWindowIDByElementHash_.erase(gone);
    } else if (destroyed) {
        // Menus, sheets and other elements are destroyed too; only windows seen as such are reported.
        SnapLogFolding(kObserverLogCategory,
                       "Élément détruit ignoré (jamais vu comme fenêtre) hash=" + std::to_string(hash),
                       SessionLogLevel::debug);
        return;
    } else {
        // A miniaturized window still exists, so its identity can be worked out even if it was
        // never stored.
        id = runtimeWindowID(element);
    }
    SnapLogFolding(kObserverLogCategory, "Fenêtre disparue windowID=" + id->canonicalValue(),
                   SessionLogLevel::info);
    // The last argument is true for a miniaturized window and false for a destroyed one. A process
    // identifier of zero or below is passed on as unknown.
    if (callbacks_.onObservedWindowsChanged)
        callbacks_.onObservedWindowsChanged(ObservedWindowLifecycleEvent::disappeared(
            *id, element.pid > 0 ? std::optional<int32_t>(element.pid) : std::nullopt, !destroyed));
    refreshObservedWindow();
}

// ---- Identities

WindowID AppObserver::runtimeWindowID(const AXElement& element) {
    // Reads the window list afresh for this one element. A list that cannot be read becomes an
    // empty one, for which the other overload skips the search for duplicates.
    const auto windows = currentApplicationWindows();
    std::optional<std::set<WindowID>> duplicates;
    return runtimeWindowID(element, windows.value_or(std::vector<AXElement>{}), duplicates);
}

WindowID AppObserver::runtimeWindowID(const AXElement& element, const std::vector<AXElement>& windows,
                                      std::optional<std::set<WindowID>>& duplicates) {
    auto& ax = *deps_.accessibility;
    const WindowID stable = deps_.windowManager->stableWindowID(element);
    const WindowID base = WindowID::resolve(element, ax);
    // An identity from the window manager that differs from the plain one takes precedence, and
    // the list is not consulted.
    if (stable != base) return stable;
    // A window number needs no comparison with the other windows, and without a list there is
    // nothing to compare with.
    if (windows.empty() || base.isWindowNumber()) return base;
    // Worked out at the first window that needs it and handed back through the reference: a list
    // of ten windows costs one search for duplicates, not ten.
    if (!duplicates) duplicates = WindowID::duplicateBaseWindowIDs(windows, ax);
    // When two windows resolve to the same base, both get a session fallback, so that neither is
    // taken for the other.
    return duplicates->count(base) ? WindowID::sessionFallback(element, ax) : base;
}

// Leaves the hash in the map of known windows only, so that a lookup does not find an older
// identity among the departed ones.
void AppObserver::cacheRuntimeWindowID(const WindowID& id, const AXElement& element) {
    const int64_t hash = WindowID::elementHashValue(element);
    departedWindowIDByElementHash_.erase(hash);  // seen again
    runtimeWindowIDByElementHash_.insert_or_assign(hash, id);
}

// ---- Workspace events

void AppObserver::handleDidActivateApplication(const platform::Notification& notification) {
    if (!isTrusted()) {
        SnapLog(kObserverLogCategory, "Activation ignorée, permissions d'accessibilité absentes.",
                SessionLogLevel::warn);
        cleanupAXObservation("activation sans permissions AX");
        return;
    }
    // A notification that carries no application is dropped before the cancel below, so a refresh
    // already waiting still runs.
    const auto* application = notification.value<RunningApplication>(platform::Workspace::applicationKey);
    if (!application) return;
    SnapLogFolding(kObserverLogCategory, "Application activée " + describe(*application),
                   SessionLogLevel::info);

    // Each activation starts the wait again: three applications activated within the delay lead to
    // one observation, after the last of them.
    pendingActivationRefreshTask_.cancel();
    std::weak_ptr<AppObserver> weak = weak_from_this();
    pendingActivationRefreshTask_ =
        platform::Task::sleep(*deps_.mainQueue, activationDelay, [weak](platform::Task) {
            auto self = weak.lock();
            if (!self) return;
            // Cleared first, so that a cleanup reached from here does not cancel the task that is
            // running it.
            self->pendingActivationRefreshTask_ = platform::Task();
            // Asked again, because the permission may have gone during the delay.
            if (!self->isTrusted())
                return self->cleanupAXObservation("activation débouncée sans permissions AX");
            // Whatever is frontmost now, not necessarily the application that was announced.
            if (const auto frontmost = self->deps_.workspace->frontmostApplication())
                self->observe(*frontmost);
            else
                self->cleanupAXObservation("aucune application frontmost après activation");
        });
}

void AppObserver::handleActiveSpaceDidChange() {
    if (!isTrusted()) {
        SnapLog(kObserverLogCategory, "Changement de Space ignoré, permissions d'accessibilité absentes.",
                SessionLogLevel::warn);
        cleanupAXObservation("changement de Space sans permissions AX");
        return;
    }
    SnapLogFolding(kObserverLogCategory, "Changement de Space détecté", SessionLogLevel::info);
    // Called at once for every Space change that gets this far; only the renewed observation below
    // waits.
    if (callbacks_.onActiveSpaceChanged) callbacks_.onActiveSpaceChanged();

    // Kept apart from the activation's task, so neither postpones the other. If the first to run
    // replaces the observer, its cleanup cancels the other; if it keeps the observer, the second
    // merely refreshes the window.
    pendingActiveSpaceRefreshTask_.cancel();
    std::weak_ptr<AppObserver> weak = weak_from_this();
    pendingActiveSpaceRefreshTask_ =
        platform::Task::sleep(*deps_.mainQueue, activeSpaceDelay, [weak](platform::Task) {
            auto self = weak.lock();
            if (!self) return;
            self->pendingActiveSpaceRefreshTask_ = platform::Task();
            // The permission is not tested here, because observe() does so itself and the other
            // branch takes everything down anyway.
            if (const auto frontmost = self->deps_.workspace->frontmostApplication())
                self->observe(*frontmost);
            else
                self->cleanupAXObservation("aucune application frontmost après changement de Space");
        });
}

// ---- Recovery

void AppObserver::resetFrontmostRecoveryBackoff() {
    // Called when a frontmost window is found and on each cleanup, so a later failure starts with
    // the full number of attempts.
    frontmostRecoveryAttemptCount_ = 0;
    frontmostRecoveryApplicationPID_.reset();
}

void AppObserver::scheduleFrontmostRecovery(const std::string& reason) {
    const auto frontmost = deps_.workspace->frontmostApplication();
    const auto pid = frontmost ? std::optional<int32_t>(frontmost->processIdentifier) : std::nullopt;
    // The count belongs to one application. Another one in front starts again from zero, and
    // having none in front is compared like an application of its own, so repeated failures
    // without one add up as well.
    if (pid != frontmostRecoveryApplicationPID_) {
        frontmostRecoveryApplicationPID_ = pid;
        frontmostRecoveryAttemptCount_ = 0;
    }
    // From here on no timer is started until a window is found, a cleanup runs or another
    // application comes to the front.
    if (frontmostRecoveryAttemptCount_ >= maximumRecoveryAttempts) {
        SnapLogFolding(kObserverLogCategory,
                       "Recovery frontmost suspendu reason=" + reason + " appPID=" + textOr(pid, "<none>") +
                           " attempts=" + std::to_string(frontmostRecoveryAttemptCount_),
                       SessionLogLevel::debug);
        return;
    }
    // A pending attempt stays; asking again does not postpone it.
    if (pendingFrontmostRecoveryTask_.isPending()) return;
    // Counted only when a task is really started, so requests made during the wait use up no
    // attempt.
    ++frontmostRecoveryAttemptCount_;
    std::weak_ptr<AppObserver> weak = weak_from_this();
    pendingFrontmostRecoveryTask_ =
        platform::Task::sleep(*deps_.mainQueue, recoveryDelay, [weak, reason](platform::Task) {
            auto self = weak.lock();
            if (!self) return;
            // Cleared before the work below, which may end in this method again and has to be able
            // to schedule the next attempt.
            self->pendingFrontmostRecoveryTask_ = platform::Task();
            if (!self->isTrusted()) return;
            SnapLog(kObserverLogCategory, "Tentative recovery frontmost reason=" + reason,
                    SessionLogLevel::debug);
            // For the application already observed this leads back to refreshObservedWindow(),
            // which either finds a window and resets the count or asks for another attempt. The
            // limit above is what ends that circle.
            if (const auto frontmost = self->deps_.workspace->frontmostApplication())
                self->observe(*frontmost);
            else
                self->refreshObservedWindow();
        });
}

}  // namespace quenvale
