// The menu manager: status item, popover, notifications and the settings window.
#include "Features/MenuBar/MenuManager.hpp"

#include <utility>

#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Platform/Platform.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"

namespace quenvale {

// Drives the tray icon, its menu, the popover and the settings window, reaching the system and the
// stores through a set of replaceable collaborators. Creation hooks up the notification observers;
// start() must follow before an icon or popover can appear. Opening the popover, or a notification
// while it is shown, builds a fresh view model from the current screen's zones, workspaces and
// snap groups and hands it to the status item. Controls send their actions back through callbacks
// that hold the manager weakly. Accessibility state is kept here and copied into each new model.
MenuManager::Collaborators MenuManager::Collaborators::current() {
    auto& p = platform::current();
    Collaborators c;
    c.statusItem = p.statusItem;
    c.notifications = p.notifications;
    c.mainQueue = p.mainQueue;
    c.events = p.events;
    c.settingsStore = MenuBarSettingsStore::shared();
    c.languageStore = &AppLanguageStore::shared();
    c.blacklistManager = BlacklistManager::shared();
    c.presetStore = PresetStore::shared();
    auto* screens = p.screens;
    // The screen holding the focused window wins; the one under the pointer is the fallback.
    // Without a screens service only the first lookup is possible, so the result can be empty, and
    // the menu must then work without a screen.
    c.activeScreen = [screens]() -> std::optional<platform::Screen> {
        auto& resolver = ActiveScreenResolver::shared();
        if (auto screen = resolver.focusedWindowScreen()) return screen;
        if (!screens) return std::nullopt;
        return resolver.interactionScreen(screens->mouseLocation());
    };
    // This function and the ones below look up their shared service on each call instead of
    // holding on to it, so building the collaborators does not itself touch the layout engine or
    // the orchestrator.
    c.zones = [](const platform::Screen& screen) { return LayoutEngine::shared().zones(screen); };
    c.defaultZones = [](const platform::Screen& screen) {
        return LayoutEngine::defaultZonesForScreen(screen);
    };
    c.hasScreenSession = [](const platform::Screen& screen) {
        return LayoutTransactionOrchestrator::shared()->screenSessionSummary(screen).has_value();
    };
    c.activeWorkspace = [](const platform::Screen& screen) {
        return LayoutTransactionOrchestrator::shared()->activeWorkspace(screen);
    };
    // The orchestrator lists workspaces by its own screen identifier, so the screen is translated
    // first. The snap groups below need the same step, while the active workspace is asked for
    // with the screen itself.
    c.workspaces = [](const platform::Screen& screen) {
        auto orchestrator = LayoutTransactionOrchestrator::shared();
        return orchestrator->workspaces(orchestrator->screenID(screen));
    };
    c.snapGroups = [](const platform::Screen& screen) {
        auto orchestrator = LayoutTransactionOrchestrator::shared();
        return orchestrator->snapGroupSummaries(orchestrator->screenID(screen));
    };
    // The functions for activating the application, sending actions, terminating, finding the
    // delegate and making the windows are not assigned here. Each place that uses one tests it
    // first, so an unset one simply leaves its step out.
    c.viewSystem = MenuBarViewModel::System::current();
    return c;
}

std::shared_ptr<MenuManager> MenuManager::create(Collaborators collaborators) {
    auto manager = std::make_shared<MenuManager>(Passkey{}, std::move(collaborators));
    // This cannot move into the constructor: weak_from_this() yields an empty pointer until a
    // shared_ptr owns the object, and the observers would then hold a manager they could never
    // lock.
    manager->installObservers();
    return manager;
}

std::shared_ptr<MenuManager> MenuManager::shared() {
    return platform::sharedService<MenuManager>([] { return create(Collaborators::current()); });
}

MenuManager::MenuManager(Passkey, Collaborators collaborators) : collaborators_(std::move(collaborators)) {}

MenuManager::~MenuManager() {
    // The language store is held by raw pointer and outlives this subscription only if it is still
    // there now, so the token is given back before anything else. There is no token when start()
    // never ran, or ran without a status item or language store.
    if (languageToken_ && collaborators_.languageStore)
        collaborators_.languageStore->languageChanged().unsubscribe(*languageToken_);
    observers_.clear();
    stopEventMonitor();
}

void MenuManager::installObservers() {
    auto* center = collaborators_.notifications;
    // Without a notification center nothing is observed, and the menu then changes only when it is
    // opened or acted on.
    if (!center) return;
    const std::weak_ptr<MenuManager> weak = weak_from_this();
    auto* queue = collaborators_.mainQueue;
    // Each delivery continues on a later turn of the main queue, as a task would.
    const auto observe = [&](const char* name, std::function<void(MenuManager&)> effect,
                             std::function<void()> before = {}) {
        // The handler may fire many times, so each delivery copies the effect into a new task
        // instead of moving it out. The weak pointer is locked only when that task runs: a manager
        // destroyed in between skips the effect, though the optional first step still runs.
        auto token = center->addObserver(name, nullptr, platform::Delivery::mainQueue,
                                         [weak, queue, effect = std::move(effect),
                                          before = std::move(before)](const platform::Notification&) {
                                             auto run = [weak, effect, before] {
                                                 if (before) before();
                                                 if (auto self = weak.lock()) effect(*self);
                                             };
                                             if (queue) {
                                                 queue->async(std::move(run));
                                             } else {
                                                 // With no queue the effect runs inside the delivery
                                                 // itself, before the poster's other work continues
                                                 // if the center delivers synchronously.
                                                 run();
                                             }
                                         });
        observers_.emplace_back(*center, token);
    };
    observe(ScreenSessionStore::sessionDidChangeNotification,
            [](MenuManager& m) { m.refreshPopoverIfNeeded(); });
    observe(NotificationName::runtimeIncidentDidChange, [](MenuManager& m) { m.refreshPopoverIfNeeded(); });
    observe(NotificationName::runtimeTriggerDidChange, [](MenuManager& m) { m.refreshPopoverIfNeeded(); });
    // A preset change redraws only the icon; an open popover is not rebuilt by this notification.
    observe(NotificationName::quenvaleActivePresetDidChange, [](MenuManager& m) { m.refreshStatusIcon(); });
    observe(
        NotificationName::quenvaleAutoTilingDidChange,
        [](MenuManager& m) {
            // The store must be refreshed before the popover is rebuilt, because the new content
            // reads the automatic layout switch from it and would otherwise show the previous
            // value.
            if (m.collaborators_.settingsStore)
                m.collaborators_.settingsStore->refreshAutoTilingForCurrentSpace();
            m.refreshPopoverIfNeeded();
        },
        [] {
            SnapLog(autoTilingLogCategory, std::string("menu.auto_tiling_did_change"),
                    SessionLogLevel::debug);
        });
}

void MenuManager::start() {
    if (started_) return;
    // Set before the icon is touched, since refreshStatusIcon() returns early while this is false.
    // A second call to start() ends at the test above, so the click handler and the language
    // subscription are installed once.
    started_ = true;
    auto* item = collaborators_.statusItem;
    if (item) {
        const std::weak_ptr<MenuManager> weak = weak_from_this();
        item->setClickHandler([weak] {
            if (auto self = weak.lock()) self->togglePopover();
        });
        item->setToolTip("Quenvale");
        // The symbol first, so that the icon is drawn once.
        refreshStatusIcon();
        item->show();
        // The menu is built when the popover opens: nobody sees it before.
        refreshTrayMenu();
        if (collaborators_.languageStore) {
            // Menu titles are fixed text once the entries are built, so a language change has to
            // rebuild the whole tray menu. The popover is not refreshed from here.
            languageToken_ = collaborators_.languageStore->languageChanged().subscribe([weak] {
                if (auto self = weak.lock()) self->refreshTrayMenu();
            });
        }
    }
    // Until this is set, refreshPopoverIfNeeded() does nothing, so notifications that arrive
    // between creation and start() cannot fill a popover.
    popoverConfigured_ = true;
}

std::vector<platform::StatusMenuEntry> MenuManager::trayMenuEntries() {
    const auto text = [this](const char* french, const char* english) {
        return collaborators_.languageStore ? collaborators_.languageStore->text(french, english)
                                            : std::string(french);
    };
    const std::weak_ptr<MenuManager> weak = weak_from_this();
    // The same actions as the popover's rows, so that both reach the application alike.
    const auto callbacks = makeCallbacks(std::nullopt, false);
    // Passing no screen and no session above leaves the screen-bound callbacks empty; settings and
    // quit are set regardless, and they are the two used here.
    std::vector<platform::StatusMenuEntry> entries;
    entries.push_back({text("Ouvrir Quenvale", "Open Quenvale"), true, false, [weak] {
                           auto self = weak.lock();
                           auto* item = self ? self->collaborators_.statusItem : nullptr;
                           // Unlike a click on the icon, which toggles, this entry only opens:
                           // when the popover is already shown it is left alone.
                           if (item && !item->isPopoverShown()) self->showPopover();
                       }});
    entries.push_back({text("Réglages…", "Settings…"), true, false, callbacks.onOpenSettings});
    entries.push_back({"", true, true, {}});
    entries.push_back({text("Quitter Quenvale", "Quit Quenvale"), true, false, callbacks.onQuit});
    return entries;
}

void MenuManager::refreshTrayMenu() {
    if (auto* item = collaborators_.statusItem) item->setMenu(trayMenuEntries());
}

// ---- Symbol ----

std::string MenuManager::statusIconName(const std::optional<LayoutPreset>& preset) {
    // No preset means that there is no screen or that its zones match none, as with a layout
    // edited by hand; both get the default symbol.
    if (!preset) return platform::StatusItem::fallbackSymbolName;
    switch (*preset) {
        case LayoutPreset::twoColumns:
            return "rectangle.split.2x1.fill";
        case LayoutPreset::topBottom:
            return "rectangle.split.1x2.fill";
        case LayoutPreset::mainStackRight:
            return "rectangle.righthalf.filled";
        case LayoutPreset::mainStackLeft:
            return "rectangle.lefthalf.filled";
        case LayoutPreset::grid2x2:
            return "rectangle.split.2x2.fill";
        // These three presets have no symbol of their own and share the default one, so the icon
        // alone does not tell them from a custom layout.
        case LayoutPreset::threeColumns:
        case LayoutPreset::fourColumns:
        case LayoutPreset::mainCenter:
            break;
    }
    return platform::StatusItem::fallbackSymbolName;
}

std::optional<LayoutEngine::LayoutPreset> MenuManager::activePreset(
    const std::optional<platform::Screen>& screen) const {
    // The preset is worked out from the zones now on the screen rather than read from a stored
    // choice, so moving a zone can make it disappear and putting it back can restore it.
    if (!screen || !collaborators_.zones) return std::nullopt;
    return LayoutEngine::matchingPreset(collaborators_.zones(*screen), *screen);
}

void MenuManager::refreshStatusIcon() {
    auto* item = collaborators_.statusItem;
    // Before start() the icon is not yet set up, so early preset notifications are dropped;
    // start() draws the symbol itself.
    if (!item || !started_) return;
    const auto screen = collaborators_.activeScreen ? collaborators_.activeScreen() : std::nullopt;
    // A symbol the tray cannot draw falls back to the default one; failing that the icon stays as it was.
    if (!item->setSymbol(statusIconName(activePreset(screen)), accessibilityDescription)) {
        item->setSymbol(platform::StatusItem::fallbackSymbolName, accessibilityDescription);
    }
}

void MenuManager::updateAccessibilityStatus(bool isTrusted, bool wasRevoked) {
    // Being trusted wins over having been revoked: (true, true) gives trusted, (false, true)
    // revoked and (false, false) missing. The value is stored before the refresh below because the
    // new view model copies it.
    accessibilityStatus_ = isTrusted    ? AccessibilityStatus::trusted
                           : wasRevoked ? AccessibilityStatus::revoked
                                        : AccessibilityStatus::missing;
    refreshPopoverIfNeeded();
    auto* item = collaborators_.statusItem;
    if (item && started_) {
        refreshStatusIcon();
        item->setTint(isTrusted ? platform::StatusItemTint::none : platform::StatusItemTint::orange);
    }
}

void MenuManager::refreshPopoverIfNeeded() {
    auto* item = collaborators_.statusItem;
    // A hidden popover needs no update, since opening it builds the content anew. This spares the
    // screen and workspace lookups on each notification.
    if (!item || !popoverConfigured_ || !item->isPopoverShown()) return;
    item->setPopoverContent(makePopoverContent());
}

// ---- Popover ----

void MenuManager::togglePopover() {
    auto* item = collaborators_.statusItem;
    // Without a status item this takes the other branch, where showPopover() returns at once.
    if (item && item->isPopoverShown()) {
        closePopover();
    } else {
        showPopover();
    }
}

void MenuManager::closePopover() {
    if (auto* item = collaborators_.statusItem) item->closePopover();
    // The monitor serves only an open popover, so it ends with it. Stopping is harmless when none
    // is running, which lets openSettings() call this without checking.
    stopEventMonitor();
}

void MenuManager::showPopover() {
    auto* item = collaborators_.statusItem;
    if (!item || !started_) return;
    // The application is activated first and the popover opens on a later turn of the main queue,
    // so the activation request has been made before the popover is shown.
    if (collaborators_.activateApplication) collaborators_.activateApplication();
    const std::weak_ptr<MenuManager> weak = weak_from_this();
    auto open = [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto* statusItem = self->collaborators_.statusItem;
        // Two requests can be queued before either runs, for example a click and the tray menu
        // entry. The second finds the popover shown and stops, instead of rebuilding it and
        // starting the monitor again.
        if (statusItem->isPopoverShown()) return;
        auto content = self->makePopoverContent();
        statusItem->setPopoverContent(content);
        self->refreshStatusIcon();
        // The order matters from here: the frame can be corrected only once the popover exists,
        // and the monitor starts last, so that it covers a popover already open.
        statusItem->showPopover(content, popoverSize);
        self->adjustPopoverWindowIfNeeded();
        self->startEventMonitor();
    };
    if (collaborators_.mainQueue) {
        collaborators_.mainQueue->async(std::move(open));
    } else {
        open();
    }
}

// Moves the frame inside the visible area without resizing it. Larger y counts as higher, so a
// frame past the top is lowered. With a side inset of 8, a visible area from x 0 to 1000 and a
// frame at x 850 that is 380 wide, the right edge is 1230 against a limit of 992; x drops by 238
// to 612.
platform::Rect MenuManager::adjustedPopoverFrame(const platform::Rect& frame,
                                                 const platform::Rect& visibleFrame) {
    platform::Rect adjusted = frame;
    const double topLimit = visibleFrame.maxY() - popoverTopInset;
    if (adjusted.maxY() > topLimit) adjusted.origin.y -= adjusted.maxY() - topLimit;
    const double leftLimit = visibleFrame.minX() + popoverSideInset;
    const double rightLimit = visibleFrame.maxX() - popoverSideInset;
    // Only one side is corrected per call, and the left edge is tested first. A frame past both
    // limits is therefore aligned to the left and may still reach beyond the right one.
    if (adjusted.minX() < leftLimit) {
        adjusted.origin.x = leftLimit;
    } else if (adjusted.maxX() > rightLimit) {
        adjusted.origin.x -= adjusted.maxX() - rightLimit;
    }
    return adjusted;
}

void MenuManager::adjustPopoverFrame(const std::string& phase, const platform::Rect& visibleFrame) {
    auto* item = collaborators_.statusItem;
    const auto original = item->popoverFrame();
    if (!original) return;
    const auto adjusted = adjustedPopoverFrame(*original, visibleFrame);
    // The frame is written only when it differs, so a popover already in place is not moved again.
    // The log line is written either way, with the phase telling the two passes apart.
    if (adjusted != *original) item->setPopoverFrame(adjusted);
    SnapLog(logCategory,
            "Popover placement phase=" + phase + " original=" + platform::toString(*original) +
                " adjusted=" + platform::toString(adjusted) + " visible=" + platform::toString(visibleFrame),
            SessionLogLevel::info);
}

void MenuManager::adjustPopoverWindowIfNeeded() {
    const std::weak_ptr<MenuManager> weak = weak_from_this();
    auto* queue = collaborators_.mainQueue;
    auto immediate = [weak, queue] {
        auto self = weak.lock();
        if (!self) return;
        auto* item = self->collaborators_.statusItem;
        const auto frame = item->popoverFrame();
        if (!item->isPopoverShown() || !frame) return;
        // Read once and handed to the second pass, so both measure against the same area even if
        // the anchor changes in between.
        const platform::Rect visible = item->anchorVisibleFrame().value_or(*frame);
        self->adjustPopoverFrame("immediate", visible);
        // The tray may still move the window once it is on screen, so the check runs once more.
        auto deferred = [weak, visible] {
            auto again = weak.lock();
            if (!again || !again->collaborators_.statusItem->isPopoverShown()) return;
            again->adjustPopoverFrame("deferred", visible);
        };
        // The second pass needs the queue's delay, so without a queue only the immediate
        // correction is made.
        if (queue) queue->asyncAfter(popoverRecheckDelay, std::move(deferred));
    };
    if (queue) {
        queue->async(std::move(immediate));
    } else {
        immediate();
    }
}

void MenuManager::startEventMonitor() {
    // Removing the previous monitor first keeps at most one registered; otherwise its token would
    // be overwritten and it could no longer be removed.
    stopEventMonitor();
    auto* events = collaborators_.events;
    if (!events) return;
    const std::weak_ptr<MenuManager> weak = weak_from_this();
    eventMonitor_ = events->addGlobalMonitor(platform::eventMask(platform::EventType::leftMouseDown) |
                                                 platform::eventMask(platform::EventType::rightMouseDown),
                                             [weak](const platform::Event&) {
                                                 if (auto self = weak.lock()) self->closePopover();
                                             });
}

void MenuManager::stopEventMonitor() {
    if (eventMonitor_ && collaborators_.events) collaborators_.events->removeMonitor(*eventMonitor_);
    // The token is cleared even without an event service, so a second stop never removes the same
    // monitor twice.
    eventMonitor_.reset();
}

// ---- Settings window ----

void MenuManager::openSettings() {
    closePopover();
    // The function that shows the window is kept after the first opening, so later calls bring
    // back the same window instead of making another.
    if (showSettingsWindow_) {
        showSettingsWindow_();
        if (collaborators_.activateApplication) collaborators_.activateApplication();
        return;
    }
    if (!collaborators_.makeSettingsWindow) return;
    const std::string title = collaborators_.languageStore
                                  ? collaborators_.languageStore->text("Réglages", "Settings")
                                  : "Réglages";
    // The title is chosen in the language of this moment and is not passed again on later
    // openings. If the factory returns an empty function, nothing is kept and the next call tries
    // again.
    showSettingsWindow_ = collaborators_.makeSettingsWindow(title);
    if (showSettingsWindow_) showSettingsWindow_();
    if (collaborators_.activateApplication) collaborators_.activateApplication();
}

// ---- Content ----

std::vector<LayoutTransactionOrchestrator::PreviewZone> MenuManager::normalizePreviewZones(
    const std::vector<Zone>& zones, const platform::Rect& visibleFrame) {
    std::vector<PreviewZone> result;
    // Written as a negated test so that a NaN size is refused along with zero and negative ones;
    // the divisions below would otherwise give unusable values. The result is then an empty list,
    // not an error.
    if (!(visibleFrame.width() > 0 && visibleFrame.height() > 0)) return result;
    result.reserve(zones.size());
    for (const auto& zone : zones) {
        // Each zone becomes fractions of the visible area, measured from its origin. With an area
        // at (100, 50) sized 1000 by 800, a zone at (600, 50) sized 500 by 800 becomes (0.5, 0,
        // 0.5, 1). Nothing is clamped, so a zone outside the area gives values below 0 or above 1.
        result.push_back({(zone.rect.minX() - visibleFrame.minX()) / visibleFrame.width(),
                          (zone.rect.minY() - visibleFrame.minY()) / visibleFrame.height(),
                          zone.rect.width() / visibleFrame.width(),
                          zone.rect.height() / visibleFrame.height()});
    }
    return result;
}

std::vector<LayoutTransactionOrchestrator::WorkspaceSummary> MenuManager::backfilledWorkspacePreviews(
    std::vector<WorkspaceSummary> summaries, const std::optional<WorkspaceID>& activeWorkspaceID,
    const std::vector<Zone>& liveZones, const std::vector<Zone>& defaultZones,
    const platform::Rect& visibleFrame) {
    for (auto& summary : summaries) {
        // The active workspace takes the live zones even when it carries a stored preview, which
        // may lag behind the screen. Others keep their stored preview, and only an empty one is
        // filled from the default zones.
        if (activeWorkspaceID && summary.id == *activeWorkspaceID) {
            summary.previewZones = normalizePreviewZones(liveZones, visibleFrame);
        } else if (summary.previewZones.empty()) {
            summary.previewZones = normalizePreviewZones(defaultZones, visibleFrame);
        }
    }
    return summaries;
}

MenuBarViewModel::Callbacks MenuManager::makeCallbacks(const std::optional<platform::Screen>& screen,
                                                       bool hasSession) {
    MenuBarViewModel::Callbacks cb;
    const std::weak_ptr<MenuManager> weak = weak_from_this();
    // Builds a callback that sends a named action to the application. The manager is locked at the
    // time of the click, so a control left in an old view does nothing once the manager is gone.
    const auto send = [weak](std::string selector, std::optional<std::string> sender = std::nullopt) {
        return [weak, selector = std::move(selector), sender = std::move(sender)] {
            auto self = weak.lock();
            if (self && self->collaborators_.sendAction) self->collaborators_.sendAction(selector, sender);
        };
    };
    // Written out rather than made with the helper above, because the sender is the preset's raw
    // value and is known only when the user picks a cell.
    cb.onApplyPreset = [weak](LayoutPreset preset) {
        auto self = weak.lock();
        if (self && self->collaborators_.sendAction) {
            self->collaborators_.sendAction("applyLayoutPreset:",
                                            std::string(LayoutEngine::rawValue(preset)));
        }
    };
    cb.onOpenAccessibilitySettings = send("openAccessibilitySettings:");
    cb.onOpenSettings = send("showSettingsWindow:");
    cb.onQuit = [weak] {
        auto self = weak.lock();
        if (self && self->collaborators_.terminate) self->collaborators_.terminate();
    };
    if (hasSession) cb.onClearScreenMode = send("clearActiveScreenSessionMode:");
    // The callbacks below stay empty without a screen, and the view model takes an empty callback
    // as a disabled or hidden control. Those set above work with no screen at all.
    if (!screen) return cb;

    cb.onOpenLayoutEditor = send("openLayoutEditor:");
    cb.onLockScreenMode = send("lockActiveScreenPresetMode:");
    const auto delegate =
        collaborators_.applicationDelegate ? collaborators_.applicationDelegate() : std::nullopt;
    // The screen is copied into each callback, so an action applies to the screen the menu was
    // built for, even if the pointer or focus has moved to another one since.
    const platform::Screen s = *screen;
    // Without an application delegate these do nothing; with one, each must be there to be called.
    cb.onActivateWorkspace = [delegate, s](const WorkspaceID& id) {
        if (delegate && delegate->activateWorkspace) delegate->activateWorkspace(id, s);
    };
    cb.onRenameWorkspace = [delegate, s](const WorkspaceID& id, const std::string& name) {
        if (delegate && delegate->renameWorkspace) delegate->renameWorkspace(id, name, s);
    };
    cb.onDuplicateWorkspace = [delegate, s](const WorkspaceID& id) {
        if (delegate && delegate->duplicateWorkspace) delegate->duplicateWorkspace(id, s);
    };
    cb.onAddWorkspace = [delegate, s] {
        if (delegate && delegate->addWorkspace) delegate->addWorkspace(s);
    };
    cb.onCaptureSnapGroup = [delegate, s] {
        if (delegate && delegate->captureSnapGroup) delegate->captureSnapGroup(s);
    };
    cb.onRestoreSnapGroup = [delegate, s](const std::string& id) {
        if (delegate && delegate->restoreSnapGroup) delegate->restoreSnapGroup(id, s);
    };
    cb.onRenameSnapGroup = [delegate, s](const std::string& id, const std::string& name) {
        if (delegate && delegate->renameSnapGroup) delegate->renameSnapGroup(id, name, s);
    };
    cb.onRemoveSnapGroup = [delegate, s](const std::string& id) {
        if (delegate && delegate->removeSnapGroup) delegate->removeSnapGroup(id, s);
    };
    return cb;
}

std::shared_ptr<MenuBarViewModel> MenuManager::makeMenuBarView() {
    const auto& c = collaborators_;
    // One screen for the whole menu: asking again may cost a round trip to the server for the pointer.
    const auto screen = c.activeScreen ? c.activeScreen() : std::nullopt;
    // The session summary only decides whether the mode can be released.
    const bool hasSession = screen && c.hasScreenSession && c.hasScreenSession(*screen);

    MenuBarViewModel::Input input;
    input.languageStore = c.languageStore;
    input.settingsStore = c.settingsStore;
    input.blacklistManager = c.blacklistManager;
    input.presetStore = c.presetStore;
    input.accessibilityStatus = accessibilityStatus_;
    input.currentScreen = screen;
    // Without a screen these fields keep their defaults: no workspaces, no snap groups, no active
    // preset and nothing to lock.
    if (screen) {
        input.activeWorkspaceSummary = c.activeWorkspace ? c.activeWorkspace(*screen) : std::nullopt;
        const auto liveZones = c.zones ? c.zones(*screen) : std::vector<Zone>{};
        std::optional<WorkspaceID> activeID;
        if (input.activeWorkspaceSummary) activeID = input.activeWorkspaceSummary->id;
        // The live zones read above serve both the active preview and the preset match below, so
        // the tile and the highlighted preset describe the same state.
        input.workspaces = backfilledWorkspacePreviews(
            c.workspaces ? c.workspaces(*screen) : std::vector<WorkspaceSummary>{}, activeID, liveZones,
            c.defaultZones ? c.defaultZones(*screen) : std::vector<Zone>{}, screen->visibleFrame);
        input.activePreset = LayoutEngine::matchingPreset(liveZones, *screen);
        // Only a layout that matches a preset can be locked; a custom one leaves this false
        // although the lock callback itself is set.
        input.canLockActivePreset = input.activePreset.has_value();
        input.snapGroups = c.snapGroups ? c.snapGroups(*screen) : std::vector<SnapGroupSummary>{};
    }
    input.callbacks = makeCallbacks(screen, hasSession);

    // A workspace or snap-group action shows its result at once: the menu is rebuilt after it.
    const std::weak_ptr<MenuManager> weak = weak_from_this();
    const auto thenRefresh = [weak](auto& callback) {
        // An empty callback must stay empty: wrapping it would make it look present, and a control
        // meant to be disabled or hidden would appear.
        if (!callback) return;
        // The original is copied into the wrapper before the assignment replaces it, so the
        // wrapper calls the original and not itself. The generic parameters let one wrapper serve
        // callbacks taking zero, one or two arguments.
        callback = [weak, inner = callback](auto&&... args) {
            inner(args...);
            auto self = weak.lock();
            if (self && self->collaborators_.statusItem && self->popoverConfigured_) {
                // The rebuilt content carries newly wrapped callbacks, so the next action
                // refreshes the menu as well.
                self->collaborators_.statusItem->setPopoverContent(self->makePopoverContent());
            }
        };
    };
    auto& cb = input.callbacks;
    // These eight act on workspaces and snap groups. Presets, screen modes, settings and quit stay
    // unwrapped, so they do not rebuild the menu from here.
    thenRefresh(cb.onActivateWorkspace);
    thenRefresh(cb.onRenameWorkspace);
    thenRefresh(cb.onDuplicateWorkspace);
    thenRefresh(cb.onAddWorkspace);
    thenRefresh(cb.onCaptureSnapGroup);
    thenRefresh(cb.onRestoreSnapGroup);
    thenRefresh(cb.onRenameSnapGroup);
    thenRefresh(cb.onRemoveSnapGroup);
    return std::make_shared<MenuBarViewModel>(std::move(input), c.viewSystem);
}

std::shared_ptr<platform::HostedView> MenuManager::makePopoverContent() {
    auto model = makeMenuBarView();
    // A supplied factory takes the place of the standard view, and either way the view receives
    // the model by shared pointer. Each call makes a new model and view, so a rename in progress
    // is not carried over from the old model.
    if (collaborators_.makePopoverView) return collaborators_.makePopoverView(std::move(model));
    return std::make_shared<MenuView>(std::move(model));
}

}  // namespace quenvale
