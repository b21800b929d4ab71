// The orchestrator's frame: construction with its collaborators and default window accesses, screen
// keys, element resolution, runtime identity and the visible-window snapshot pipeline.
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Core/Layout/StableOrder.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

namespace orchestrator_frame {

// Differences up to this many points count as level in window and zone orders.
constexpr double orderTolerance = 1;

// Sets only the store and leaves every other collaborator null, so the delegated constructor's
// call to `completed` fills the rest from the current platform.
LayoutTransactionOrchestrator::Dependencies dependenciesOver(WindowAssignmentStore& assignmentStore) {
    LayoutTransactionOrchestrator::Dependencies dependencies;
    dependencies.assignmentStore = &assignmentStore;
    return dependencies;
}

// Fills every null collaborator from the current platform, before the members are bound to them.
LayoutTransactionOrchestrator::Dependencies completed(LayoutTransactionOrchestrator::Dependencies d) {
    // Works on its own copy, so a caller's Dependencies stay as they were. Handlers such as
    // `snapWindowHandler` are not touched here; the last constructor gives them their defaults,
    // because those need the finished members.
    auto& p = platform::current();
    if (!d.assignmentStore) d.assignmentStore = &WindowAssignmentStore::shared();
    if (!d.userDefaults) d.userDefaults = p.standardDefaults;
    // Has to come after the line for `userDefaults`: the session store is built over whichever
    // defaults were given or just filled in, and a null pointer would be dereferenced if the two
    // lines changed places.
    if (!d.screenSessionStore) d.screenSessionStore = std::make_shared<ScreenSessionStore>(*d.userDefaults);
    if (!d.layoutEngine) d.layoutEngine = &LayoutEngine::shared();
    if (!d.windowManager) d.windowManager = WindowManager::shared();
    if (!d.floatStore) d.floatStore = &FloatStore::shared();
    if (!d.screens) d.screens = p.screens;
    if (!d.workspace) d.workspace = p.workspace;
    if (!d.mainQueue) d.mainQueue = p.mainQueue;
    if (!d.accessibility) d.accessibility = p.accessibility;
    return d;
}

}  // namespace orchestrator_frame

LayoutTransactionOrchestratorError LayoutTransactionOrchestratorError::windowElementNotFound(
    const WindowID& windowID) {
    return {Kind::windowElementNotFound, windowID,
            "windowElementNotFound window=" + windowID.canonicalValue()};
}

// Shares its kind with the overload above, so a caller that tells errors apart by `kind()` sees
// both alike. Only the text of `what()` shows that the window was found but refused the rectangle.
LayoutTransactionOrchestratorError LayoutTransactionOrchestratorError::windowElementNotFound(
    const WindowID& windowID, const platform::Rect& target) {
    return {Kind::windowElementNotFound, windowID,
            "windowElementNotFound window=" + windowID.canonicalValue() +
                " refused target=" + platform::toString(target)};
}

// Constructors delegate in a chain: this one wraps the store in Dependencies, the next completes
// them, and the last binds the members. A new collaborator therefore needs its default in
// `completed` alone.
LayoutTransactionOrchestrator::LayoutTransactionOrchestrator(WindowAssignmentStore& assignmentStore)
    : LayoutTransactionOrchestrator(orchestrator_frame::dependenciesOver(assignmentStore)) {}

// The 0 carries no value; it only selects the constructor with the extra int, which takes
// Dependencies that are already complete. Without it the call would delegate to itself.
LayoutTransactionOrchestrator::LayoutTransactionOrchestrator(Dependencies given)
    : LayoutTransactionOrchestrator(orchestrator_frame::completed(std::move(given)), 0) {}

// Expects every pointer in `d` to be set, since the initialisers dereference them at once. Members
// are initialised in the order the class declares them, so `ownedScreenSessionStore_` has to be
// declared before `screenSessionStore_`, which refers into it. The clock lambda given to
// `placements_` reads `mainQueue_` only when called, so it may be made before that member is set,
// but must not be called during construction.
LayoutTransactionOrchestrator::LayoutTransactionOrchestrator(Dependencies d, int)
    : ownedScreenSessionStore_(d.screenSessionStore),
      windowManager_(d.windowManager),
      assignmentStore_(*d.assignmentStore),
      floatStore_(*d.floatStore),
      placements_(assignmentStore_, floatStore_, [this] { return mainQueue_->uptime(); }),
      judge_(*d.windowManager, *d.layoutEngine),
      screenSessionStore_(*ownedScreenSessionStore_),
      layoutEngine_(*d.layoutEngine),
      coordinator_(
          [engine = d.layoutEngine](const Zone& zone, const std::vector<Zone>& zones, const Screen& screen) {
              // Captures the engine pointer rather than `this`, so the planner's rectangles come
              // from the same engine that `layoutEngine_` refers to.
              return engine->snappedWindowRect(zone, zones, screen);
          }),
      screens_(d.screens),
      workspace_(d.workspace),
      mainQueue_(d.mainQueue),
      accessibility_(d.accessibility),
      userDefaults_(d.userDefaults),
      resolveWindowElementHandler(std::move(d.resolveWindowElementHandler)),
      snapWindowHandler(std::move(d.snapWindowHandler)),
      visibleWindowsProvider(std::move(d.visibleWindowsProvider)),
      minimizedWindowsProvider(std::move(d.minimizedWindowsProvider)),
      windowMinimizedToggler(std::move(d.windowMinimizedToggler)),
      windowVisibilityChecker(std::move(d.windowVisibilityChecker)),
      visibleWindowSnapshotsProvider(std::move(d.visibleWindowSnapshotsProvider)),
      blacklistedBundleIdentifiersProvider(std::move(d.blacklistedBundleIdentifiersProvider)),
      presetDistributionPlanner(std::move(d.presetDistributionPlanner)),
      stateReconciler(std::move(d.stateReconciler)) {
    // The defaults hold the window manager weakly: the orchestrator keeps it alive itself.
    std::weak_ptr<WindowManager> weakManager = windowManager_;
    platform::Accessibility* ax = accessibility_;
    if (!resolveWindowElementHandler) {
        // A manager that is gone gives an empty optional, which callers cannot tell from a window
        // that was not found. The other defaults follow the same pattern with false or an empty
        // list, so no handler has to throw.
        resolveWindowElementHandler = [weakManager, ax](const WindowID& windowID, const Screen& screen) {
            auto manager = weakManager.lock();
            if (!manager) return std::optional<AXElement>{};
            return defaultResolveWindowElement(*manager, *ax, windowID, screen);
        };
    }
    if (!snapWindowHandler) {
        snapWindowHandler = [weakManager, this](const AXElement& element, const Rect& rect,
                                                WindowResizeCommand::AnimationStyle style) {
            auto manager = weakManager.lock();
            if (!manager) return false;
            // Only the premium move passes on what `reconcileWhenMissed` returns for this
            // rectangle and element. The instant move ends with the result of `snapWindow`, so its
            // caller has to judge a miss by itself.
            if (style == WindowResizeCommand::AnimationStyle::instant)
                return manager->snapWindow(element, rect, WindowManager::SnapAnimationStyle::instant);
            return manager->snapWindow(element, rect, WindowManager::SnapAnimationStyle::premium,
                                       reconcileWhenMissed(rect, element));
        };
    }
    if (!visibleWindowsProvider) {
        // Reduces the manager's records to element and rectangle, in the order the manager lists
        // them. Ordering, filtering by screen and removal of duplicates happen later, in
        // `windowsOfScreen`, `orderedVisibleWindows` and `identifiedUniqueVisibleWindows`, so an
        // injected provider need not do them.
        visibleWindowsProvider = [weakManager](const Screen& screen) {
            std::vector<VisibleWindow> windows;
            auto manager = weakManager.lock();
            if (!manager) return windows;
            for (const auto& w : manager->visibleWindows(screen))
                windows.push_back({w.windowElement, w.rect});
            return windows;
        };
    }
    if (!minimizedWindowsProvider) {
        minimizedWindowsProvider = [weakManager] {
            std::vector<MinimizedWindow> windows;
            auto manager = weakManager.lock();
            if (!manager) return windows;
            for (const auto& w : manager->minimizedStandardWindows())
                windows.push_back({w.windowElement, w.processIdentifier});
            return windows;
        };
    }
    if (!windowMinimizedToggler) {
        windowMinimizedToggler = [weakManager](const AXElement& element, bool minimized) {
            auto manager = weakManager.lock();
            return manager && manager->setWindowMinimized(element, minimized);
        };
    }
    if (!windowVisibilityChecker) {
        windowVisibilityChecker = [weakManager](const AXElement& element) {
            auto manager = weakManager.lock();
            return manager && manager->isEligibleTilingWindow(element);
        };
    }
    if (!blacklistedBundleIdentifiersProvider) {
        // Asks the blacklist manager anew at each call instead of storing the set, so a change to
        // the exclusions counts from the next query on.
        blacklistedBundleIdentifiersProvider = [] {
            return BlacklistManager::shared()->excludedBundleIdentifiers();
        };
    }
    // Held by this orchestrator itself, so they never outlive it.
    if (!presetDistributionPlanner) {
        // This default and the reconciler below call member functions through a bare `this`,
        // unlike the window defaults above that hold only a weak manager. Copying either of them
        // to somewhere that outlives the orchestrator would leave it with a dangling pointer.
        presetDistributionPlanner = [this](LayoutPreset preset, const ScreenID& id, const Screen& screen,
                                           const std::vector<Zone>& currentZones,
                                           const std::optional<WindowID>& primaryWindowID) {
            return prepareVisibleWindowPresetDistribution(preset, id, screen, currentZones, primaryWindowID);
        };
    }
    if (!stateReconciler) stateReconciler = [this](const Screen& screen) { reconcileState(screen); };
    // Set without a null check, as it has no counterpart among the Dependencies handled here: this
    // lookup always leads to the member function.
    preferredWorkspaceAssignmentLookup_ = [this](const WindowID& windowID, const Screen& screen,
                                                 const ScreenID& id, const std::vector<Zone>& zones) {
        return preferredWorkspaceAssignment(windowID, screen, id, zones);
    };
    // A window this orchestrator moves or minimises is no longer where a hold saw it.
    snapWindowHandler = [this, snap = std::move(snapWindowHandler)](
                            const AXElement& element, const Rect& rect,
                            WindowResizeCommand::AnimationStyle style) {
        // Cleared before the move and whatever its result, since even a failed attempt may have
        // changed the window. The wrapper goes around an injected handler as well as the default.
        // It has to be made after the null checks above, because a wrapped empty handler would no
        // longer test as empty. Any pointer obtained from `heldScreen` is invalid after this.
        heldScreens_.clear();
        return snap(element, rect, style);
    };
    windowMinimizedToggler = [this, toggle = std::move(windowMinimizedToggler)](const AXElement& element,
                                                                                bool minimized) {
        // The same rule as for moves: a minimised window leaves the visible list and a restored
        // one joins it, so a listing held from before would be wrong in both directions.
        heldScreens_.clear();
        return toggle(element, minimized);
    };
}

LayoutTransactionOrchestrator::VisibleWindowsHold::VisibleWindowsHold(
    LayoutTransactionOrchestrator& orchestrator)
    : orchestrator_(orchestrator) {
    // Holds are counted, so they may nest: an inner scope can take its own without knowing of the
    // outer one. Nothing is listed yet; `heldScreen` fills the cache on the first question about
    // each screen.
    ++orchestrator_.visibleWindowsHolds_;
}

LayoutTransactionOrchestrator::VisibleWindowsHold::~VisibleWindowsHold() {
    // Only the end of the outermost hold drops the cache. With two holds the count goes from 2 to
    // 1 and the listings stay, then from 1 to 0 and they are cleared, so no listing is carried
    // over into a later hold.
    if (--orchestrator_.visibleWindowsHolds_ == 0) orchestrator_.heldScreens_.clear();
}

LayoutTransactionOrchestrator::HeldScreen* LayoutTransactionOrchestrator::heldScreen(
    const Screen& screen) const {
    // Null tells callers to list the windows themselves. Outside a hold nothing is cached, because
    // nothing would then bound how old a listing could become.
    if (visibleWindowsHolds_ == 0) return nullptr;
    // The key is the frame alone: two Screen values with equal frames share one entry, and a
    // screen whose frame changes during a hold gets a fresh listing under its new frame.
    const std::array<double, 4> key{screen.frame.minX(), screen.frame.minY(), screen.frame.width(),
                                    screen.frame.height()};
    if (auto it = heldScreens_.find(key); it != heldScreens_.end()) return &it->second;
    HeldScreen held;
    // Stored after the screen filter and in order, but still with windows that share an identity.
    // Those are needed below to count how often each base identity occurs.
    held.ordered = orderedVisibleWindows(windowsOfScreen(screen, visibleWindowsProvider(screen)));
    for (const auto& w : held.ordered) {
        held.elements.insert(w.windowElement);
        // Testing for exactly 2 inserts an identity once, at its second window. For three windows
        // with the same base identity the counts run 1, 2, 3 and only the second step inserts. An
        // identity seen once never enters the set.
        if (++held.baseIdentityCounts[WindowID::resolve(w.windowElement, *accessibility_)] == 2)
            held.duplicateBaseWindowIDs.insert(WindowID::resolve(w.windowElement, *accessibility_));
    }
    // The pointer leads into `heldScreens_`, so it is good only until the cache is cleared, by a
    // move, a minimise or the end of the last hold. Callers should use it at once and not keep it
    // across any of these.
    return &heldScreens_.emplace(key, std::move(held)).first->second;
}

std::shared_ptr<LayoutTransactionOrchestrator> LayoutTransactionOrchestrator::shared() {
    return platform::sharedService<LayoutTransactionOrchestrator>(
        [] { return std::make_shared<LayoutTransactionOrchestrator>(WindowAssignmentStore::shared()); });
}

// ---- Screens and window identity ----

ScreenID LayoutTransactionOrchestrator::screenID(const Screen& screen) const {
    return LayoutStorage::screenID(screen);
}

// Compares by the computed key over the screens connected now, so a key saved for a display that
// is no longer there, or whose key has since changed, gives nothing.
std::optional<platform::Screen> LayoutTransactionOrchestrator::screen(const ScreenID& id) const {
    for (const auto& candidate : screens_->screens()) {
        if (screenID(candidate) == id) return candidate;
    }
    return std::nullopt;
}

std::optional<platform::AXElement> LayoutTransactionOrchestrator::resolveWindowElement(
    const WindowID& windowID, const Screen& screen,
    const std::unordered_map<WindowID, AXElement>& preferredWindowElementsByID) const {
    // A preferred element is returned as it stands, without asking whether it is still visible or
    // on this screen. Whoever builds the map answers for that; in return the search through the
    // screen's windows is saved.
    if (auto it = preferredWindowElementsByID.find(windowID); it != preferredWindowElementsByID.end()) {
        return it->second;
    }
    return resolveWindowElementHandler(windowID, screen);
}

std::optional<platform::AXElement> LayoutTransactionOrchestrator::resolveWindowElement(
    const WindowID& windowID, const Screen& screen) const {
    return resolveWindowElementHandler(windowID, screen);
}

std::optional<platform::AXElement> LayoutTransactionOrchestrator::resolveVisibleWindow(
    const WindowID& windowID, const Screen& screen) const {
    return resolveWindowElementHandler(windowID, screen);
}

// Hands over pointers to this orchestrator's own members and lambdas over `this`, so what receives
// them depends on the orchestrator being alive. The lambdas look up the handlers when called, so
// injected replacements and the wrappers added by the constructor take effect here too.
ScreenChanges::Collaborators LayoutTransactionOrchestrator::screenChangesCollaborators() {
    ScreenChanges::Collaborators c;
    c.record = &placements_;
    c.judge = &judge_;
    c.layoutEngine = &layoutEngine_;
    c.sessionStore = &screenSessionStore_;
    c.windowManager = windowManager_.get();
    c.mainQueue = mainQueue_;
    c.screens = screens_;
    c.workspace = workspace_;
    c.accessibility = accessibility_;
    c.screenID = [this](const Screen& screen) { return screenID(screen); };
    c.resolveWindow = [this](const WindowID& windowID, const Screen& screen) {
        return resolveWindowElementHandler(windowID, screen);
    };
    // Goes through the wrapped handler and not straight to the window manager, so a frame written
    // by the screen changes also drops the held listings.
    c.writeFrame = [this](const AXElement& element, const Rect& target) {
        return snapWindowHandler(element, target, WindowResizeCommand::AnimationStyle::instant);
    };
    c.isExcluded = [this](const AXElement& element) { return isExcludedWindow(element); };
    c.isTiling = [this](const Screen& screen) { return isAutoTilingActivelyManagingWindows(screen); };
    // Passes the key along, which matters: only with a key does the listing use the held snapshots
    // and report the frames it saw back to the screen changes.
    c.visibleWindows = [this](const Screen& screen, const ScreenID& id) {
        return orderedVisibleWindowSnapshots(screen, id);
    };
    // Answers which key was last written for the display behind `seen`. The exact physical
    // identifier is tried first, as it is a direct lookup.
    c.lastWrittenKey = [this](const ScreenID& seen) -> std::optional<ScreenID> {
        const auto it = lastWrittenScreenByDisplay_.find(LayoutStorage::physicalScreenIdentifier(seen));
        if (it != lastWrittenScreenByDisplay_.end()) return it->second;
        // Reached when the identifier has no entry of its own: the first stored key that counts as
        // the same display is taken, and with none the answer is empty.
        for (const auto& [display, written] : lastWrittenScreenByDisplay_) {
            if (LayoutStorage::isSameDisplay(written, seen)) return written;
        }
        return std::nullopt;
    };
    c.reconcile = [this](const Screen& screen, bool returning) { reconcileState(screen, returning); };
    c.dropMisplacedOnceAnswered = [this](const Screen& screen) {
        dropMisplacedAssignmentsOnceAnswered(screen);
    };
    c.persist = [this](const Screen& screen, const ScreenID& id) { persistActiveWorkspaceState(screen, id); };
    // Both write callbacks pass an empty failure context, so these writes are handled without the
    // details that a stored apply would supply.
    c.judgeZoneWriteLater = [this](const WindowResizeCommand& command, const std::string& zoneID,
                                   const ScreenID& id, const std::optional<Rect>& before,
                                   const AXElement& element) {
        judgeWriteLater(command, zoneID, id, before, StoredApplyFailureContext{}, element);
    };
    c.failZoneWrite = [this](const WindowResizeCommand& command, const Screen& screen, const ScreenID& id,
                             const std::optional<Rect>& frame, const std::optional<Rect>& before) {
        failStoredAssignment(command, screen, id, StoredApplyFailureContext{}, frame, before);
    };
    c.releaseZoneTooSmall = [this](const WindowID& windowID, const std::string& zoneID, const Screen& screen,
                                   const ScreenID& id, const std::optional<Rect>& frame) {
        releaseZoneTooSmall(windowID, zoneID, screen, id, frame);
    };
    c.lifetime = callbackLifetime_;
    return c;
}

// The first screen on which the window resolves decides. If its frame is on its way there, the
// element is returned; if it is at rest, the result is empty and the remaining screens are not
// asked.
std::optional<platform::AXElement> LayoutTransactionOrchestrator::windowOnItsWayFromElsewhere(
    const WindowID& windowID) {
    for (const auto& shown : screens_->screens()) {
        if (const auto element = resolveWindowElementHandler(windowID, shown))
            return windowManager().isFrameOnItsWay(*element) ? element : std::nullopt;
    }
    return std::nullopt;
}

// Empty in two cases that look the same to the caller: no window is assigned to the zone, or one
// is assigned but cannot be found on this screen at the moment.
std::optional<platform::AXElement> LayoutTransactionOrchestrator::windowElementAssigned(
    const Zone& zone, const Screen& screen) const {
    auto windowID = placements_.assignment(zone.id, screenID(screen));
    if (!windowID) return std::nullopt;
    return resolveVisibleWindow(*windowID, screen);
}

namespace orchestrator_frame {

WindowID identityAmong(WindowManager& manager, platform::Accessibility& ax,
                       const platform::AXElement& element, const std::set<WindowID>& duplicateBaseWindowIDs) {
    // The manager's stable identity wins when it differs from what the element resolves to by
    // itself. When both agree there is nothing that sets this window apart yet, so the set of
    // shared base identities decides how it is told from its twins.
    WindowID stable = manager.stableWindowID(element);
    WindowID resolved = WindowID::resolve(element, ax);
    if (stable != resolved) return stable;
    return WindowID::resolveForRuntime(element, duplicateBaseWindowIDs, ax);
}

}  // namespace orchestrator_frame

std::optional<platform::AXElement> LayoutTransactionOrchestrator::defaultResolveWindowElement(
    WindowManager& manager, platform::Accessibility& ax, const WindowID& windowID, const Screen& screen) {
    // Both parameters are passed in instead of read from members, so the default handler can run
    // this with nothing but the locked manager. The result is compared by runtime identity, hence
    // the need for the whole screen listing even when the focused window turns out to be the
    // answer.
    const auto windows = manager.visibleWindows(screen);
    std::vector<AXElement> elements;
    elements.reserve(windows.size());
    for (const auto& w : windows) elements.push_back(w.windowElement);
    const auto duplicates = WindowID::duplicateBaseWindowIDs(elements, ax);

    // The focused window is tried before the list, so it can be found even when the listing leaves
    // it out. It must still have a readable frame on this screen; otherwise the search goes on
    // through the list.
    if (auto focused = manager.getFocusedWindow()) {
        if (orchestrator_frame::identityAmong(manager, ax, *focused, duplicates) == windowID) {
            if (auto frame = manager.currentFrame(*focused)) {
                // A touching edge or a sliver does not count: the shared area has to exceed one
                // square point. An overlap of 1 by 1 gives 1 and is refused, while 2 by 1 gives 2
                // and is accepted.
                const Rect overlap = frame->intersection(screen.frame);
                if (!overlap.isNull() && overlap.width() * overlap.height() > 1) return focused;
            }
        }
    }
    for (const auto& element : elements) {
        if (orchestrator_frame::identityAmong(manager, ax, element, duplicates) == windowID) return element;
    }
    return std::nullopt;
}

WindowID LayoutTransactionOrchestrator::runtimeWindowID(
    const AXElement& element, const std::set<WindowID>& duplicateBaseWindowIDs) const {
    return orchestrator_frame::identityAmong(*windowManager_, *accessibility_, element,
                                             duplicateBaseWindowIDs);
}

// An identity depends on the windows it is told apart from, so this overload first works out which
// base identities are shared on the screen. During a hold it uses the counts already made;
// otherwise it lists the windows again for each call.
WindowID LayoutTransactionOrchestrator::runtimeWindowID(const AXElement& element,
                                                        const Screen& screen) const {
    if (const HeldScreen* held = heldScreen(screen); held && !held->ordered.empty()) {
        if (held->elements.contains(element)) return runtimeWindowID(element, held->duplicateBaseWindowIDs);
        // Counted among the listed windows, as an unlisted element is.
        const WindowID base = WindowID::resolve(element, *accessibility_);
        // No listed window has this base identity, so the extra element creates no clash and the
        // held set can be used unchanged.
        if (!held->baseIdentityCounts.contains(base))
            return runtimeWindowID(element, held->duplicateBaseWindowIDs);
        // Together with this unlisted element a base identity listed once now occurs twice, so it
        // counts as shared. The set is copied because the addition holds for this call only; the
        // held one must go on describing just the listed windows.
        auto duplicates = held->duplicateBaseWindowIDs;
        duplicates.insert(base);
        return runtimeWindowID(element, duplicates);
    }
    const auto windows = visibleWindowsProvider(screen);
    // With no windows to compare against, the plain identity is enough.
    if (windows.empty()) return WindowID::resolve(element, *accessibility_);
    std::vector<AXElement> elements;
    elements.reserve(windows.size() + 1);
    for (const auto& w : windows) elements.push_back(w.windowElement);
    // The element itself has to be among those counted. Left out, a window that shares its base
    // identity with exactly one listed window would pass for unique.
    if (std::find(elements.begin(), elements.end(), element) == elements.end()) elements.push_back(element);
    return runtimeWindowID(element, WindowID::duplicateBaseWindowIDs(elements, *accessibility_));
}

// Gives an identity only if the screen holding the focused window has the same frame as the one
// asked about. No focus, no holding screen or another screen all give an empty result.
std::optional<WindowID> LayoutTransactionOrchestrator::resolvedWindowIDForFocusedWindowOn(
    const Screen& screen) const {
    auto focused = windowManager_->getFocusedWindow();
    if (!focused) return std::nullopt;
    auto holding = ActiveScreenResolver::screen(windowManager_->currentFrame(*focused), screens_->screens());
    if (!holding || holding->frame != screen.frame) return std::nullopt;
    return runtimeWindowID(*focused, screen);
}

// ---- Visible windows and snapshots ----

std::vector<LayoutTransactionOrchestrator::VisibleWindow>
LayoutTransactionOrchestrator::orderedVisibleWindows(const Screen& screen) const {
    // Returns a copy, so the caller may change its list, or move windows and thereby clear the
    // cache, without harm to the list it works on.
    if (const HeldScreen* held = heldScreen(screen)) return held->ordered;
    return orderedVisibleWindows(windowsOfScreen(screen, visibleWindowsProvider(screen)));
}

// The provider lists every window that touches the screen. One that lies mostly on another screen is that
// screen's: a preset, tiling or a restore here never takes it, even for the moment a window in motion between
// two zones reads as its new place with its old size.
std::vector<LayoutTransactionOrchestrator::VisibleWindow> LayoutTransactionOrchestrator::windowsOfScreen(
    const Screen& screen, std::vector<VisibleWindow> windows) const {
    // With fewer than two screens there is no other screen a window could belong to, so the list
    // is returned unfiltered.
    const auto all = screens_->screens();
    // A screen that has gone keeps what touches it.
    if (all.size() < 2 ||
        std::none_of(all.begin(), all.end(), [&](const Screen& s) { return s.frame == screen.frame; }))
        return windows;
    // Drops a window only when the resolver names a different screen for it. One for which it
    // names none stays, so a window is not lost from the listing for want of a holder.
    std::erase_if(windows, [&](const VisibleWindow& w) {
        const auto holding = ActiveScreenResolver::screen(w.rect, all);
        return holding && holding->frame != screen.frame;
    });
    return windows;
}

std::vector<LayoutTransactionOrchestrator::VisibleWindow>
LayoutTransactionOrchestrator::orderedVisibleWindows(std::vector<VisibleWindow> windows) const {
    // The fallback text settles ties between windows at the same place. It is worked out once per
    // window before sorting, so the comparisons do not go back to the accessibility layer and see
    // one unchanging value.
    struct Keyed {
        VisibleWindow window;
        std::string fallback;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(windows.size());
    for (auto& w : windows) {
        // Has to be read before the next line moves the window out of `w`.
        std::string fallback = WindowID::sessionFallback(w.windowElement, *accessibility_).canonicalValue();
        keyed.push_back({std::move(w), std::move(fallback)});
    }
    // Top first, then left, each within the tolerance.
    stableOrderByLevels(
        keyed, orchestrator_frame::orderTolerance, [](const Keyed& k) { return -k.window.rect.maxY(); },
        [](const Keyed& k) { return k.window.rect.minX(); },
        [](const Keyed& a, const Keyed& b) { return a.fallback < b.fallback; });
    windows.clear();
    for (auto& k : keyed) windows.push_back(std::move(k.window));
    return windows;
}

// Shared identities are counted within exactly the list given. The same window can thus get
// another identity when it is listed among other windows, so identities to be compared should come
// from the same set of windows.
std::vector<LayoutTransactionOrchestrator::IdentifiedVisibleWindow>
LayoutTransactionOrchestrator::identifiedVisibleWindows(const std::vector<VisibleWindow>& windows) const {
    std::vector<AXElement> elements;
    elements.reserve(windows.size());
    for (const auto& w : windows) elements.push_back(w.windowElement);
    const auto duplicates = WindowID::duplicateBaseWindowIDs(elements, *accessibility_);
    std::vector<IdentifiedVisibleWindow> identified;
    identified.reserve(windows.size());
    for (const auto& w : windows) {
        identified.push_back({w.windowElement, w.rect, runtimeWindowID(w.windowElement, duplicates)});
    }
    return identified;
}

std::vector<LayoutTransactionOrchestrator::IdentifiedVisibleWindow>
LayoutTransactionOrchestrator::firstOfEachIdentity(std::vector<IdentifiedVisibleWindow> identified) const {
    std::vector<VisibleWindowSnapshot> snapshots;
    snapshots.reserve(identified.size());
    // Wrapped as snapshots only so that the shared unique pass can judge them; the missing bundle
    // identifier plays no part in that.
    for (const auto& w : identified) snapshots.push_back({w.windowID, w.rect, std::nullopt});
    // The unique pass logs the dropped duplicates; the kept identities are taken once each, first wins.
    std::set<WindowID> kept;
    for (const auto& s : uniqueVisibleWindowSnapshots(snapshots)) kept.insert(s.windowID);
    // Erasing from the set returns 1 the first time an identity comes up and 0 afterwards. For
    // identities A, A, B the results are 1, 0, 1, so the first A and B stay and the second A goes,
    // with the order kept.
    std::erase_if(identified, [&](const auto& w) { return kept.erase(w.windowID) == 0; });
    return identified;
}

std::vector<LayoutTransactionOrchestrator::VisibleWindow>
LayoutTransactionOrchestrator::deduplicatedVisibleWindows(const std::vector<VisibleWindow>& windows) const {
    std::vector<VisibleWindow> result;
    for (auto& w : firstOfEachIdentity(identifiedVisibleWindows(windows)))
        result.push_back({std::move(w.windowElement), w.rect});
    return result;
}

// Equal sizes mean that nothing was dropped, so the first identification still holds and the
// second pass over the accessibility layer is saved. Otherwise the result carries the identities
// of the second pass, which can differ from those the duplicates were judged by.
std::vector<LayoutTransactionOrchestrator::IdentifiedVisibleWindow>
LayoutTransactionOrchestrator::identifiedUniqueVisibleWindows(
    const std::vector<VisibleWindow>& windows) const {
    auto unique = firstOfEachIdentity(identifiedVisibleWindows(windows));
    // The same windows are identified among the same windows alike; a dropped duplicate may change how
    // the others are told apart, so they are identified again among themselves.
    if (unique.size() == windows.size()) return unique;
    std::vector<VisibleWindow> kept;
    kept.reserve(unique.size());
    for (const auto& w : unique) kept.push_back({w.windowElement, w.rect});
    return identifiedVisibleWindows(kept);
}

std::vector<LayoutTransactionOrchestrator::VisibleWindowSnapshot>
LayoutTransactionOrchestrator::uniqueVisibleWindowSnapshots(
    const std::vector<VisibleWindowSnapshot>& snapshots) const {
    std::set<WindowID> seen;
    std::vector<VisibleWindowSnapshot> unique;
    unique.reserve(snapshots.size());
    for (const auto& snapshot : snapshots) {
        // `insert` reports whether the identity is new, so one lookup both tests and records it.
        // The first snapshot wins, which makes the order of the input decide which rectangle
        // survives.
        if (seen.insert(snapshot.windowID).second) {
            unique.push_back(snapshot);
            continue;
        }
        // Another client's windows may share an identity at every listing: folded past a few a second.
        SnapLogFolding(
            logCategory,
            "Duplicate visible window snapshot ignored windowID=" + snapshot.windowID.canonicalValue(),
            SessionLogLevel::warn);
    }
    return unique;
}

std::vector<LayoutTransactionOrchestrator::VisibleWindowSnapshot>
LayoutTransactionOrchestrator::orderedVisibleWindowSnapshots(const Screen& screen,
                                                             const std::optional<ScreenID>& id) const {
    // Where the screen's windows are, should it leave: each listing tells.
    if (id && visibleWindowSnapshotsProvider) {
        // An injected provider replaces the whole pipeline, including its order and the held
        // cache; only duplicates are removed from what it returns. It needs a key, so a call
        // without one takes the route below.
        auto snapshots = uniqueVisibleWindowSnapshots(visibleWindowSnapshotsProvider(screen, *id));
        screenChanges_.noteFramesSeen(*id, snapshots);
        return snapshots;
    }
    // Snapshots are kept per key within the held screen. Without a key there is nowhere to store
    // them and no display to report frames for, so such a call only lists.
    HeldScreen* held = id ? heldScreen(screen) : nullptr;
    if (held) {
        // Returned without noting the frames again: they were reported when this entry was stored,
        // and the hold means they have not been read anew since.
        if (auto it = held->snapshots.find(*id); it != held->snapshots.end()) return it->second;
    }
    const auto windows = identifiedUniqueVisibleWindows(orderedVisibleWindows(screen));
    std::vector<VisibleWindowSnapshot> snapshots;
    snapshots.reserve(windows.size());
    for (const auto& w : windows) {
        snapshots.push_back({w.windowID, w.rect, windowManager_->bundleIdentifier(w.windowElement)});
    }
    // `held` was looked up before the windows were read, so nothing in between may move or
    // minimise a window: that would clear the cache and leave the pointer dangling.
    if (held) held->snapshots.emplace(*id, snapshots);
    if (id) screenChanges_.noteFramesSeen(*id, snapshots);
    return snapshots;
}

// A window whose application has no bundle identifier is left out of the map, so a missing entry
// does not mean that the window is not visible.
std::map<WindowID, std::string> LayoutTransactionOrchestrator::visibleWindowBundleIdentifiers(
    const Screen& screen) const {
    std::map<WindowID, std::string> bundleIdentifiers;
    for (const auto& w : identifiedUniqueVisibleWindows(orderedVisibleWindows(screen))) {
        if (auto bundle = windowManager_->bundleIdentifier(w.windowElement))
            bundleIdentifiers.emplace(w.windowID, *bundle);
    }
    return bundleIdentifiers;
}

// Empty both for a window that is not listed on this screen and for one listed without a bundle
// identifier.
std::optional<std::string> LayoutTransactionOrchestrator::appDisplayName(const WindowID& windowID,
                                                                         const Screen& screen) const {
    for (const auto& snapshot : orderedVisibleWindowSnapshots(screen, screenID(screen))) {
        if (snapshot.windowID == windowID) return displayName(snapshot.bundleIdentifier);
    }
    return std::nullopt;
}

std::optional<std::string> LayoutTransactionOrchestrator::displayName(
    const std::optional<std::string>& bundleIdentifier) const {
    if (!bundleIdentifier) return std::nullopt;
    // The first running application with this identifier decides. If it has no localised name the
    // search stops there and the identifier itself is returned, as it also is when the application
    // is not running. Only a missing identifier gives an empty result.
    for (const auto& app : workspace_->runningApplications()) {
        if (app.bundleIdentifier == bundleIdentifier) {
            if (app.localizedName) return app.localizedName;
            break;
        }
    }
    return bundleIdentifier;
}

std::vector<LayoutTransactionOrchestrator::VisibleWindow>
LayoutTransactionOrchestrator::sortVisibleWindowsForWorkspaceOrder(const std::vector<VisibleWindow>& windows,
                                                                   const Screen&, const ScreenID&) const {
    // Unlike `orderedVisibleWindows`, this order starts at the bottom: it compares lower edges
    // ascending, then left edges, the same rule `orderedZones` below applies to zones. Of two
    // windows with lower edges at 0 and 500, the one at 0 comes first. Duplicates are removed
    // before sorting.
    struct Keyed {
        VisibleWindow window;
        std::string fallback;
    };
    std::vector<Keyed> keyed;
    for (auto& w : deduplicatedVisibleWindows(windows)) {
        std::string fallback = WindowID::sessionFallback(w.windowElement, *accessibility_).canonicalValue();
        keyed.push_back({std::move(w), std::move(fallback)});
    }
    stableOrderByLevels(
        keyed, orchestrator_frame::orderTolerance, [](const Keyed& k) { return k.window.rect.minY(); },
        [](const Keyed& k) { return k.window.rect.minX(); },
        [](const Keyed& a, const Keyed& b) { return a.fallback < b.fallback; });
    std::vector<VisibleWindow> sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed) sorted.push_back(std::move(k.window));
    return sorted;
}

// Adds the focused window when the listing lacks it, and returns the list unchanged if there is no
// focus, no readable frame or no real overlap with the screen.
std::vector<LayoutTransactionOrchestrator::VisibleWindow>
LayoutTransactionOrchestrator::includingFocusedWindowIfNeeded(const std::vector<VisibleWindow>& windows,
                                                              const Screen& screen) const {
    auto focused = windowManager_->getFocusedWindow();
    if (!focused) return windows;
    for (const auto& w : windows) {
        if (w.windowElement == *focused) return windows;
    }
    auto frame = windowManager_->currentFrame(*focused);
    if (!frame) return windows;
    const Rect overlap = frame->intersection(screen.frame);
    if (overlap.isNull() || overlap.width() * overlap.height() <= 1) return windows;
    auto result = windows;
    // Overlap alone is not enough: the single window passes through the same screen filter as the
    // listed ones, so one that another screen holds yields an empty list and nothing is added. A
    // window that passes goes to the end, and callers that want it in front use
    // `focusedWindowFirst`.
    for (auto& w : windowsOfScreen(screen, {{*focused, frame->integral()}})) result.push_back(std::move(w));
    return result;
}

std::vector<LayoutTransactionOrchestrator::VisibleWindow> LayoutTransactionOrchestrator::focusedWindowFirst(
    const std::vector<VisibleWindow>& windows) const {
    auto focused = windowManager_->getFocusedWindow();
    if (!focused) return windows;
    auto it = std::find_if(windows.begin(), windows.end(),
                           [&](const VisibleWindow& w) { return w.windowElement == *focused; });
    if (it == windows.end()) return windows;
    auto result = windows;
    // The stable form keeps the others in their order: A, B, F, C with F focused becomes F, A, B,
    // C. A plain partition could shuffle the rest and so change which window gets which place.
    std::stable_partition(result.begin(), result.end(),
                          [&](const VisibleWindow& w) { return w.windowElement == *focused; });
    return result;
}

std::vector<LayoutTransactionOrchestrator::VisibleWindowSnapshot>
LayoutTransactionOrchestrator::nonBlacklistedSnapshots(const std::vector<VisibleWindowSnapshot>& snapshots,
                                                       const std::set<std::string>& blacklisted) {
    std::vector<VisibleWindowSnapshot> kept;
    for (const auto& s : snapshots) {
        // A window without a bundle identifier cannot match the blacklist and is kept, the same
        // choice `isExcludedWindow` makes.
        if (!s.bundleIdentifier || !blacklisted.contains(*s.bundleIdentifier)) kept.push_back(s);
    }
    return kept;
}

// Floating is looked up under the given key, so a window that floats under another key only is
// still kept here.
std::vector<LayoutTransactionOrchestrator::VisibleWindowSnapshot>
LayoutTransactionOrchestrator::nonFloatingSnapshots(const std::vector<VisibleWindowSnapshot>& snapshots,
                                                    const ScreenID& id) const {
    const auto floating = placements_.floatingWindowIDs(id);
    if (floating.empty()) return snapshots;
    std::vector<VisibleWindowSnapshot> kept;
    for (const auto& s : snapshots) {
        if (!floating.contains(s.windowID)) kept.push_back(s);
    }
    return kept;
}

std::vector<LayoutTransactionOrchestrator::VisibleWindowSnapshot>
LayoutTransactionOrchestrator::tilableSnapshots(const std::vector<VisibleWindowSnapshot>& snapshots) {
    std::vector<VisibleWindowSnapshot> kept;
    for (const auto& s : snapshots) {
        // Both sides have to reach their minimum, and a side exactly at it is enough. One short
        // side is sufficient to drop the window, however long the other is.
        if (s.rect.width() >= minimumTilableWidth && s.rect.height() >= minimumTilableHeight)
            kept.push_back(s);
    }
    return kept;
}

std::set<std::string> LayoutTransactionOrchestrator::blacklistedBundleIdentifiers() const {
    // Two levels are tested: the provider may be absent, or present with no callable in it. The
    // constructor fills only the absent one, so passing an empty callable on purpose switches
    // exclusions off.
    if (!blacklistedBundleIdentifiersProvider || !*blacklistedBundleIdentifiersProvider) return {};
    return (*blacklistedBundleIdentifiersProvider)();
}

bool LayoutTransactionOrchestrator::isExcludedWindow(const AXElement& element) const {
    const auto excluded = blacklistedBundleIdentifiers();
    // Saves asking for the window's bundle identifier in the common case that nothing is excluded.
    if (excluded.empty()) return false;
    const auto bundleIdentifier = windowManager_->bundleIdentifier(element);
    return bundleIdentifier && excluded.contains(*bundleIdentifier);
}

int64_t LayoutTransactionOrchestrator::releaseExcludedWindows(const Screen& screen, const ScreenID& id) {
    // Nothing excluded, nothing to read.
    if (blacklistedBundleIdentifiers().empty()) return 0;
    // Listing with the key also refreshes the frames noted for the screen. Callers that already
    // have a listing should use the overload below and spare the second one.
    return releaseExcludedWindows(screen, id, orderedVisibleWindowSnapshots(screen, id));
}

// Releases only windows in the list given: an excluded window that holds a zone but is not listed
// keeps its assignment. Returns the number released, so zero tells the caller that the assignments
// did not change.
int64_t LayoutTransactionOrchestrator::releaseExcludedWindows(
    const Screen& screen, const ScreenID& id, const std::vector<VisibleWindowSnapshot>& visibleWindows) {
    const auto excluded = blacklistedBundleIdentifiers();
    if (excluded.empty()) return 0;
    int64_t released = 0;
    for (const auto& w : visibleWindows) {
        if (!w.bundleIdentifier || !excluded.contains(*w.bundleIdentifier)) continue;
        // Read before the release, because the log line names the zone the window had. A window
        // without an assignment here is skipped and not counted.
        const auto held = placements_.assignment(w.windowID, id);
        if (!held) continue;
        placements_.release(w.windowID, id, WindowPlacementRecord::Release::excluded);
        ++released;
        SnapLog(logCategory,
                "layout.assignment_dropped reason=excluded window=" + w.windowID.canonicalValue() +
                    " zone=" + held->zoneID + " screen=" + screen.localizedName,
                SessionLogLevel::info);
    }
    return released;
}

// Walks the assignments and not the visible windows, so a floating window that is hidden at the
// moment gives up its zone as well, and no windows need listing. The count returned is that of the
// assignments dropped.
int64_t LayoutTransactionOrchestrator::releaseFloatingWindows(const Screen& screen, const ScreenID& id) {
    const auto floating = placements_.floatingWindowIDs(id);
    if (floating.empty()) return 0;
    int64_t released = 0;
    for (const auto& a : placements_.assignments(id)) {
        if (!floating.contains(a.windowID)) continue;
        // The zone it would have had here; one it left itself stays the one tiling it puts it back into.
        placements_.floated(a.windowID, id);
        ++released;
        SnapLog(logCategory,
                "layout.assignment_dropped reason=floating window=" + a.windowID.canonicalValue() +
                    " zone=" + a.zoneID + " screen=" + screen.localizedName,
                SessionLogLevel::info);
    }
    return released;
}

std::vector<LayoutEngine::Zone> LayoutTransactionOrchestrator::orderedZones(std::vector<Zone> zones) {
    // Lower edges ascending, then left edges, then ids: bottom first, where the planner's function
    // of the same name starts at the top, so the two must not be mixed when pairing by position.
    // Because of the tolerance the comparison is not transitive: edges at 0, 0.8 and 1.6 are each
    // level with their neighbour, yet 0 comes before 1.6. `std::sort` does not allow such a
    // comparison, so it should not replace `stableOrder` here.
    stableOrder(zones, [](const Zone& a, const Zone& b) {
        const double aBottom = a.rect.minY(), bBottom = b.rect.minY();
        if (std::fabs(aBottom - bBottom) > orchestrator_frame::orderTolerance) return aBottom < bBottom;
        const double aLeft = a.rect.minX(), bLeft = b.rect.minX();
        if (std::fabs(aLeft - bLeft) > orchestrator_frame::orderTolerance) return aLeft < bLeft;
        return a.id < b.id;
    });
    return zones;
}

}  // namespace quenvale
