// The menu bar settings store.
#include "Features/MenuBar/MenuBarSettingsStore.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Features/HUD/AutoLayoutToastPresenter.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/SnapAnimationPreferences.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

MenuBarSettingsStore::Collaborators MenuBarSettingsStore::Collaborators::current() {
    auto& p = platform::current();
    Collaborators c;
    c.screens = p.screens;
    c.mainQueue = p.mainQueue;
    c.screenResolver = &ActiveScreenResolver::shared();
    c.spaceResolver = &ActiveSpaceResolver::shared();
    c.resnapOccupiedWindows = [](const platform::Screen& screen) {
        LayoutEngine::shared().resnapOccupiedWindows(screen);
    };
    c.resetAutoTiling = [](const platform::Screen& screen) {
        LayoutTransactionOrchestrator::shared()->resetAutoTiling(screen);
    };
    c.presentAutoLayoutToast = [](bool isEnabled) { AutoLayoutToastPresenter::shared()->present(isEnabled); };
    auto* items = p.loginItems;
    c.isLaunchAtLoginEnabled = [items] {
        return items && items->status() == platform::LoginItemStatus::enabled;
    };
    // Only a change of state reaches the system; "requires approval" counts as not registered.
    c.setLaunchAtLoginEnabled = [items](bool enabled) -> std::optional<std::string> {
        if (!items) return std::string("login items are not available");
        const bool isRegistered = items->status() == platform::LoginItemStatus::enabled;
        if (enabled == isRegistered) return std::nullopt;
        return enabled ? items->registerItem() : items->unregisterItem();
    };
    return c;
}

std::shared_ptr<MenuBarSettingsStore> MenuBarSettingsStore::create(Collaborators collaborators,
                                                                   const LayoutStorage::Settings& settings) {
    return std::make_shared<MenuBarSettingsStore>(Passkey{}, std::move(collaborators), settings);
}

std::shared_ptr<MenuBarSettingsStore> MenuBarSettingsStore::create(Collaborators collaborators) {
    return create(std::move(collaborators), LayoutStorage::loadSettings());
}

std::shared_ptr<MenuBarSettingsStore> MenuBarSettingsStore::shared() {
    return platform::sharedService<MenuBarSettingsStore>([] { return create(Collaborators::current()); });
}

MenuBarSettingsStore::MenuBarSettingsStore(Passkey, Collaborators collaborators,
                                           const LayoutStorage::Settings& settings)
    : collaborators_(std::move(collaborators)) {
    const auto screen = currentScreen();
    // Without a screen there is no Space to ask, and the freeze flag is not consulted either.
    isAutoTilingEnabled_ = screen ? resolvedAutoTilingEnabled(screen) : settings.autoTilingEnabled;
    isSnappingEnabled_ = settings.isSnappingEnabled;
    isLaunchAtLoginEnabled_ =
        collaborators_.isLaunchAtLoginEnabled && collaborators_.isLaunchAtLoginEnabled();
    windowPadding_ = settings.windowPadding;
    animationDuration_ = SnapAnimationPreferences::duration();
    autoTilingLayout_ =
        screen ? LayoutStorage::autoTilingLayout(spaceID(*screen)) : LayoutEngine::AutoTilingLayout::tiles;
    accordionPadding_ = LayoutStorage::accordionPadding();
}

std::optional<platform::Screen> MenuBarSettingsStore::currentScreen() const {
    if (!collaborators_.screenResolver || !collaborators_.screens) return std::nullopt;
    return collaborators_.screenResolver->interactionScreen(
        [screens = collaborators_.screens] { return screens->mouseLocation(); });
}

std::string MenuBarSettingsStore::spaceID(const platform::Screen& screen) const {
    if (!collaborators_.spaceResolver) return ActiveSpaceResolver::fallbackSpaceID;
    return collaborators_.spaceResolver->activeSpaceID(screen);
}

std::optional<std::string> MenuBarSettingsStore::currentAutoTilingSpaceID() const {
    const auto screen = currentScreen();
    if (!screen) return std::nullopt;
    return spaceID(*screen);
}

bool MenuBarSettingsStore::resolvedAutoTilingEnabled(const std::optional<platform::Screen>& screen) const {
    const bool enabled = screen ? LayoutStorage::isAutoTilingEnabled(spaceID(*screen))
                                : LayoutStorage::loadSettings().autoTilingEnabled;
    return enabled && !LayoutStorage::isAutoTilingFrozen();
}

// ---- Snapping and animation -------------------------------------------------------------------------

void MenuBarSettingsStore::setSnappingEnabled(bool enabled) {
    if (enabled == isSnappingEnabled_) return;
    isSnappingEnabled_ = enabled;
    didChange_.emit();
    LayoutStorage::setSnappingEnabled(enabled);
}

void MenuBarSettingsStore::setAnimationDuration(double seconds) {
    if (std::isnan(seconds) || seconds == animationDuration_) return;
    animationDuration_ = seconds;
    didChange_.emit();
    // The next animation reads the stored value; no window moves now.
    SnapAnimationPreferences::setDuration(seconds);
}

// ---- Automatic tiling -------------------------------------------------------------------------------

void MenuBarSettingsStore::setAutoTilingEnabled(bool enabled) {
    if (enabled == isAutoTilingEnabled_) return;
    isAutoTilingEnabled_ = enabled;
    didChange_.emit();
    // The store's own republish only shows what storage already holds.
    if (isRefreshingAutoTiling_) return;
    autoTilingEnabledDidChange(enabled);
}

void MenuBarSettingsStore::autoTilingEnabledDidChange(bool enabled) {
    const auto spaceID = currentAutoTilingSpaceID();
    if (!spaceID) {
        SnapLog(logCategory, "layout.auto_tiling_no_screen", SessionLogLevel::warn);
        return;
    }
    LayoutStorage::setAutoTilingEnabled(enabled, *spaceID);
    if (collaborators_.presentAutoLayoutToast) collaborators_.presentAutoLayoutToast(enabled);
    if (!enabled) {
        SnapLog(logCategory, "layout.auto_tiling_disabled spaceID=" + *spaceID, SessionLogLevel::info);
        return;
    }
    LayoutStorage::setAutoTilingFrozen(false);
    const auto screens =
        collaborators_.screens ? collaborators_.screens->screens() : std::vector<platform::Screen>{};
    for (const auto& screen : screens) {
        if (LayoutStorage::isAutoTilingEnabled(this->spaceID(screen)) && collaborators_.resetAutoTiling)
            collaborators_.resetAutoTiling(screen);
    }
    SnapLog(logCategory,
            fmt::format("layout.auto_tiling_enabled spaceID={} screens={}", *spaceID, screens.size()),
            SessionLogLevel::info);
}

void MenuBarSettingsStore::setAutoTilingLayout(LayoutEngine::AutoTilingLayout layout) {
    if (layout == autoTilingLayout_) return;
    autoTilingLayout_ = layout;
    didChange_.emit();
    if (isRefreshingAutoTilingLayout_) return;

    const auto screen = currentScreen();
    if (!screen) return;
    LayoutStorage::setAutoTilingLayout(layout, spaceID(*screen));
    if (isAutoTilingEnabled_ && !LayoutStorage::isAutoTilingFrozen() && collaborators_.resetAutoTiling)
        collaborators_.resetAutoTiling(*screen);
    SnapLog(logCategory,
            fmt::format("layout.auto_tiling_layout_set layout={}", LayoutEngine::rawValue(layout)),
            SessionLogLevel::info);
}

void MenuBarSettingsStore::refreshAutoTilingForCurrentSpace() {
    const bool resolved = resolvedAutoTilingEnabled(currentScreen());
    if (resolved != isAutoTilingEnabled_) {
        isRefreshingAutoTiling_ = true;
        setAutoTilingEnabled(resolved);
        isRefreshingAutoTiling_ = false;
    }
    SnapLog(logCategory,
            fmt::format("layout.auto_tiling_toggle_refreshed resolved={} published={} frozen={}", resolved,
                        isAutoTilingEnabled_, LayoutStorage::isAutoTilingFrozen()),
            SessionLogLevel::debug);

    const auto screen = currentScreen();
    if (!screen) return;
    const auto stored = LayoutStorage::autoTilingLayout(spaceID(*screen));
    if (stored != autoTilingLayout_) {
        isRefreshingAutoTilingLayout_ = true;
        setAutoTilingLayout(stored);
        isRefreshingAutoTilingLayout_ = false;
    }
}

// ---- Paddings ---------------------------------------------------------------------------------------

void MenuBarSettingsStore::setWindowPadding(double padding) {
    if (std::isnan(padding) || padding == windowPadding_) return;
    windowPadding_ = padding;
    didChange_.emit();
    // Every value a slider passes through is stored; only the re-snap waits for the last one.
    LayoutStorage::setWindowPadding(padding);
    scheduleResnapAfterPaddingChange();
}

void MenuBarSettingsStore::scheduleResnapAfterPaddingChange() {
    if (!collaborators_.mainQueue) return;
    pendingPaddingResnap_.cancel();
    pendingPaddingResnap_ =
        collaborators_.mainQueue->asyncAfter(paddingResnapDelay, [weak = weak_from_this()] {
            const auto store = weak.lock();
            if (!store) return;
            const auto screens = store->collaborators_.screens ? store->collaborators_.screens->screens()
                                                               : std::vector<platform::Screen>{};
            SnapLog(logCategory,
                    fmt::format("Resnapping windows after padding change padding={:.0f} screens={}",
                                std::trunc(store->windowPadding_), screens.size()),
                    SessionLogLevel::debug);
            for (const auto& screen : screens) {
                if (store->collaborators_.resnapOccupiedWindows)
                    store->collaborators_.resnapOccupiedWindows(screen);
            }
        });
}

void MenuBarSettingsStore::setAccordionPadding(double padding) {
    if (std::isnan(padding) || padding == accordionPadding_) return;
    accordionPadding_ = padding;
    didChange_.emit();
    LayoutStorage::setAccordionPadding(padding);
    scheduleRetileAfterAccordionPaddingChange();
}

void MenuBarSettingsStore::scheduleRetileAfterAccordionPaddingChange() {
    if (!collaborators_.mainQueue) return;
    pendingAccordionResnap_.cancel();
    pendingAccordionResnap_ =
        collaborators_.mainQueue->asyncAfter(accordionRetileDelay, [weak = weak_from_this()] {
            const auto store = weak.lock();
            if (!store || !store->isAutoTilingEnabled_ || LayoutStorage::isAutoTilingFrozen()) return;
            const auto screens = store->collaborators_.screens ? store->collaborators_.screens->screens()
                                                               : std::vector<platform::Screen>{};
            for (const auto& screen : screens) {
                if (LayoutStorage::autoTilingLayout(store->spaceID(screen)) ==
                        LayoutEngine::AutoTilingLayout::accordion &&
                    store->collaborators_.resetAutoTiling)
                    store->collaborators_.resetAutoTiling(screen);
            }
        });
}

// ---- Login item ---------------------------------------------------------------------------------------

void MenuBarSettingsStore::publishLaunchAtLoginEnabled(bool enabled) {
    if (enabled == isLaunchAtLoginEnabled_) return;
    isLaunchAtLoginEnabled_ = enabled;
    didChange_.emit();
}

void MenuBarSettingsStore::setLaunchAtLoginEnabled(bool enabled) {
    const bool previous = isLaunchAtLoginEnabled_;
    publishLaunchAtLoginEnabled(enabled);
    const auto failure = collaborators_.setLaunchAtLoginEnabled
                             ? collaborators_.setLaunchAtLoginEnabled(enabled)
                             : std::optional<std::string>("login items are not available");
    if (failure) {
        publishLaunchAtLoginEnabled(previous);
        return;
    }
    publishLaunchAtLoginEnabled(collaborators_.isLaunchAtLoginEnabled &&
                                collaborators_.isLaunchAtLoginEnabled());
}

}  // namespace quenvale
