// Menu bar presentation helpers.
#include "Features/MenuBar/MenuBarPresentation.hpp"

namespace quenvale {

MenuBarPresentation::Toast MenuBarPresentation::autoLayoutToast(bool isEnabled, bool isEnglish) {
    if (isEnabled) {
        return {isEnglish ? "Automatic layout on" : "Disposition automatique activée",
                "checkmark.circle.fill"};
    }
    return {isEnglish ? "Automatic layout off" : "Disposition automatique désactivée", "xmark.circle"};
}

MenuBarPresentation::LayoutState MenuBarPresentation::layoutState(bool hasScreen, bool hasActivePreset,
                                                                  bool hasWorkspacePreferredPreset,
                                                                  bool workspaceHasSnapshot, bool hasZones) {
    if (!hasScreen) return LayoutState::noScreen;
    if (!hasZones) return LayoutState::noZones;
    if (hasActivePreset) return LayoutState::matchesPreset;
    if (hasWorkspacePreferredPreset) return LayoutState::workspacePreferred;
    if (workspaceHasSnapshot) return LayoutState::memorizedLayout;
    return LayoutState::customGrid;
}

MenuBarPresentation::UserStatus MenuBarPresentation::userStatus(
    bool isAccessibilityTrusted, bool isAutoTilingVisibleEnabled,
    const std::optional<std::string>& workspaceName, LayoutState layoutState, bool isEnglish) {
    const auto text = [isEnglish](const char* french, const char* english) {
        return std::string(isEnglish ? english : french);
    };
    if (!isAccessibilityTrusted) {
        return {text("Quenvale est en pause", "Quenvale is paused"),
                text("Autorisez l’accessibilité pour gérer les fenêtres.",
                     "Enable Accessibility to manage windows."),
                "lock.trianglebadge.exclamationmark"};
    }
    const std::string ready = text("Quenvale est prêt", "Quenvale is ready");
    if (isAutoTilingVisibleEnabled) {
        return {ready,
                text("Disposition automatique active sur ", "Automatic layout active on ") +
                    (workspaceName ? *workspaceName : text("Espace 1", "Workspace 1")),
                "checkmark.circle.fill"};
    }
    switch (layoutState) {
        case LayoutState::matchesPreset:
        case LayoutState::workspacePreferred:
        case LayoutState::memorizedLayout:
        case LayoutState::customGrid:
            return {ready,
                    text("Choisissez une disposition ou modifiez la grille actuelle.",
                         "Choose a layout or edit the current grid."),
                    "checkmark.circle.fill"};
        case LayoutState::noScreen:
        case LayoutState::noZones:
            break;
    }
    return {ready, text("Sélectionnez une disposition pour commencer", "Select a layout to begin."),
            "rectangle.3.group"};
}

}  // namespace quenvale
