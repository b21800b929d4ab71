// The settings behind the menu bar popover and the General tab: each published value mirrors one stored
// setting, and changing it stores the setting and applies it to the windows.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/ChangeSignal.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Screens.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

class ActiveScreenResolver;
class ActiveSpaceResolver;

// Automatic tiling and its layout belong to the Space of the current screen (the focused window's
// screen, else the one under the pointer, else the main one, else the first), looked up at each use.
// Published values are kept as set; only storage clamps them. Main thread only.
class MenuBarSettingsStore : public std::enable_shared_from_this<MenuBarSettingsStore> {
  public:
    static constexpr const char* logCategory = "MenuBarSettingsStore";
    static constexpr double paddingResnapDelay = 0.12;
    static constexpr double accordionRetileDelay = 0.15;

    struct Collaborators {
        platform::Screens* screens = nullptr;
        platform::MainQueue* mainQueue = nullptr;
        ActiveScreenResolver* screenResolver = nullptr;
        ActiveSpaceResolver* spaceResolver = nullptr;
        // Puts the windows that occupy zones of the screen back into them.
        std::function<void(const platform::Screen&)> resnapOccupiedWindows;
        // Rebuilds the screen's automatic tiling from scratch.
        std::function<void(const platform::Screen&)> resetAutoTiling;
        // Confirms the new automatic-tiling state on screen.
        std::function<void(bool isEnabled)> presentAutoLayoutToast;
        // The login item: whether it is registered, and bringing it to a state (none, or the failure).
        std::function<bool()> isLaunchAtLoginEnabled;
        std::function<std::optional<std::string>(bool enabled)> setLaunchAtLoginEnabled;

        // The current platform's services. Until the layout-transaction orchestrator and the toast
        // presenter are handed in, resetting tiling and the toast do nothing.
        static Collaborators current();
    };

    // Reads every value once (the settings given, the rest from storage); stores nothing.
    static std::shared_ptr<MenuBarSettingsStore> create(Collaborators collaborators,
                                                        const LayoutStorage::Settings& settings);
    static std::shared_ptr<MenuBarSettingsStore> create(Collaborators collaborators);
    // The program's one store, on the current platform; the menu manager hands it to everyone else.
    static std::shared_ptr<MenuBarSettingsStore> shared();

    MenuBarSettingsStore(const MenuBarSettingsStore&) = delete;
    MenuBarSettingsStore& operator=(const MenuBarSettingsStore&) = delete;

    bool isSnappingEnabled() const { return isSnappingEnabled_; }
    // On only when the current Space has it on and automatic tiling is not frozen.
    bool isAutoTilingEnabled() const { return isAutoTilingEnabled_; }
    bool isLaunchAtLoginEnabled() const { return isLaunchAtLoginEnabled_; }
    double windowPadding() const { return windowPadding_; }
    double animationDuration() const { return animationDuration_; }
    LayoutEngine::AutoTilingLayout autoTilingLayout() const { return autoTilingLayout_; }
    double accordionPadding() const { return accordionPadding_; }

    // Emitted after any published value changed.
    platform::ChangeSignal& didChange() { return didChange_; }

    // Each setter publishes the value and, when it differs from the previous one, stores it and applies
    // it. A number that is not a number is ignored.
    void setSnappingEnabled(bool enabled);
    // Stores the flag for the current Space and shows the toast; switching on also unfreezes and resets
    // tiling on every screen whose Space has it on. Without any screen nothing is stored.
    void setAutoTilingEnabled(bool enabled);
    // Stored at once; the windows are re-snapped once, shortly after the last change.
    void setWindowPadding(double padding);
    void setAnimationDuration(double seconds);
    // Stored for the current Space; resets that screen while automatic tiling is on and not frozen.
    void setAutoTilingLayout(LayoutEngine::AutoTilingLayout layout);
    // Stored at once; accordion screens are re-tiled once, shortly after the last change.
    void setAccordionPadding(double padding);
    // Shows the requested state at once, then the login item's actual state, or the previous value when
    // the change failed.
    void setLaunchAtLoginEnabled(bool enabled);

    // Re-reads the current Space's automatic-tiling flag and layout and publishes them without storing
    // or applying anything.
    void refreshAutoTilingForCurrentSpace();

  private:
    struct Passkey {};

  public:
    MenuBarSettingsStore(Passkey, Collaborators collaborators, const LayoutStorage::Settings& settings);

  private:
    std::optional<platform::Screen> currentScreen() const;
    std::optional<std::string> currentAutoTilingSpaceID() const;
    std::string spaceID(const platform::Screen& screen) const;
    // The value the automatic-tiling switch shows now.
    bool resolvedAutoTilingEnabled(const std::optional<platform::Screen>& screen) const;
    void publishLaunchAtLoginEnabled(bool enabled);

    void autoTilingEnabledDidChange(bool enabled);
    void scheduleResnapAfterPaddingChange();
    void scheduleRetileAfterAccordionPaddingChange();

    Collaborators collaborators_;
    platform::WorkItem pendingPaddingResnap_;
    platform::WorkItem pendingAccordionResnap_;
    bool isSnappingEnabled_ = true;
    bool isAutoTilingEnabled_ = false;
    bool isRefreshingAutoTiling_ = false;
    bool isRefreshingAutoTilingLayout_ = false;
    bool isLaunchAtLoginEnabled_ = false;
    double windowPadding_ = LayoutStorage::defaultWindowPadding;
    double animationDuration_ = 0;
    LayoutEngine::AutoTilingLayout autoTilingLayout_ = LayoutEngine::AutoTilingLayout::tiles;
    double accordionPadding_ = LayoutStorage::defaultAccordionPadding;
    platform::ChangeSignal didChange_;
};

}  // namespace quenvale
