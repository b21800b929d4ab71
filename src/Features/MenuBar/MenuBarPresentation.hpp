// Pure helpers that turn plain values into what the menu bar and its toasts show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenvale {

class MenuBarPresentation {
  public:
    MenuBarPresentation() = delete;

    // Tells the newest of several overlapping toasts from the older ones.
    struct ToastGenerationGate {
        int64_t current = 0;

        int64_t next() { return ++current; }
        bool isCurrent(int64_t generation) const { return generation == current; }
    };

    struct Toast {
        std::string text;
        std::string symbolName;  // a system symbol; the toast itself shows only the text
        friend bool operator==(const Toast&, const Toast&) = default;
    };

    // "Disposition automatique activée" / "Automatic layout on", and the same for off.
    static Toast autoLayoutToast(bool isEnabled, bool isEnglish);

    // Where the current screen's zones come from, as the status card tells it.
    enum class LayoutState {
        noScreen,
        matchesPreset,
        workspacePreferred,
        memorizedLayout,
        customGrid,
        noZones
    };

    struct UserStatus {
        std::string headline;
        std::string detail;
        std::string symbolName;
        friend bool operator==(const UserStatus&, const UserStatus&) = default;
    };

    // The first that applies: no screen, no zones, a matching preset, the workspace's preferred
    // preset, its snapshot, else a custom grid.
    static LayoutState layoutState(bool hasScreen, bool hasActivePreset, bool hasWorkspacePreferredPreset,
                                   bool workspaceHasSnapshot, bool hasZones);
    // `workspaceName` is the name as the panel shows it; without one the first workspace is named.
    static UserStatus userStatus(bool isAccessibilityTrusted, bool isAutoTilingVisibleEnabled,
                                 const std::optional<std::string>& workspaceName, LayoutState layoutState,
                                 bool isEnglish);
    // The switch shows automatic tiling off while it is frozen.
    static bool visibleAutoTilingToggleValue(bool isAutoTilingEnabled, bool isAutoTilingFrozen) {
        return isAutoTilingEnabled && !isAutoTilingFrozen;
    }
    // Offered only when automatic tiling is on but frozen, and the permission is granted.
    static bool showsReactivateAutoTiling(bool isAccessibilityTrusted, bool isAutoTilingEnabled,
                                          bool isAutoTilingFrozen) {
        return isAccessibilityTrusted && isAutoTilingEnabled && isAutoTilingFrozen;
    }
};

}  // namespace quenvale
