// The Shortcuts tab (French only): keyboard profile, recommended shortcuts, the shortcut rows of every
// action, drag-role modifiers and mouse bindings, over the shortcut manager and the mouse settings.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Core/Input/MouseBinding.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Features/Shortcuts/ShortcutRecorder.hpp"
#include "Platform/ChangeSignal.hpp"
#include "Platform/DesktopKind.hpp"

namespace quenvale {

class MouseSettingsStore;
class ShortcutGrabConflicts;

// Main thread only.
class ShortcutsSettingsModel {
  public:
    static constexpr const char* inputMonitoringSettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";

    using ShortcutTarget = std::variant<LayoutEngine::Direction, ShortcutManager::GlobalAction,
                                        ShortcutManager::WorkspaceAction, ShortcutManager::EditingAction>;

    struct Collaborators {
        // Puts the preset list back to its defaults.
        std::function<void()> resetPresets;
        // Starts a capture of one mouse trigger; the handler is called once, on the main thread.
        std::function<void(std::function<void(const MouseTrigger&)>)> startMouseCapture;
        std::function<void()> cancelMouseCapture;
        // Where the shortcut recorders take the next key press; null is the current platform's.
        platform::EventMonitors* events = nullptr;
        std::function<bool(const std::string&)> openURL;
        // The shortcuts another application holds; none marks no row.
        std::shared_ptr<ShortcutGrabConflicts> grabConflicts;
        // X11 asks no permission of the mouse shortcuts.
        platform::DesktopKind desktopKind = platform::DesktopKind::simulated;

        // The current platform's services and the shared mouse event tap controller.
        static Collaborators live();
    };

    enum class Card {
        keyboardLayout,
        recommended,
        layouts,
        snapping,
        focus,
        zones,
        workspaces,
        dragModifiers,
        gridEditor,
        mouse
    };
    struct CardStyle {
        Card card;
        const char* title;
        double titleSpacing;
        double itemSpacing;
        double spacingBefore;
    };
    static const std::vector<CardStyle>& cards();

    struct ShortcutRow {
        ShortcutTarget target;
        std::string label;
        std::string shortcut;  // the current shortcut, or "Écoute…" while its recorder listens
        std::optional<std::string> conflictMessage;
        // Another application (the window manager, most often) holds the keys: the shortcut does
        // nothing here.
        std::optional<std::string> heldElsewhereMessage;
    };
    struct RoleRow {
        ShortcutManager::DragModifierRole role;
        std::string label;
        ShortcutManager::DragModifierKey selectedKey;
        std::string accessibilityValue;
        std::optional<std::string> conflictMessage;
    };
    struct MouseRow {
        MouseTrigger trigger;
        std::string label;
        std::optional<MouseAction> action;
    };

    ~ShortcutsSettingsModel();
    ShortcutsSettingsModel(const ShortcutsSettingsModel&) = delete;
    ShortcutsSettingsModel& operator=(const ShortcutsSettingsModel&) = delete;
    ShortcutsSettingsModel(std::shared_ptr<ShortcutManager> shortcutManager,
                           std::shared_ptr<MouseSettingsStore> mouseStore, Collaborators collaborators);

    ShortcutManager& shortcutManager() { return shortcutManager_; }
    MouseSettingsStore& mouseStore() { return *mouseStore_; }

    // Each time the page is shown.
    void appear();

    // Keyboard profile.
    bool showsLabelInversion() const;

    // Confirmations.
    bool showingRestoreConfirmation() const { return showingRestoreConfirmation_; }
    void requestRestore() { showingRestoreConfirmation_ = true; }
    void dismissRestore(bool confirmed);
    bool showingPresetResetConfirmation() const { return showingPresetResetConfirmation_; }
    void requestPresetReset() { showingPresetResetConfirmation_ = true; }
    void dismissPresetReset(bool confirmed);

    // Shortcut rows of the layout, snapping, focus, zone, workspace and grid-editor cards.
    std::vector<ShortcutRow> shortcutRows(Card card) const;
    // A click on a row's recorder: starts listening for the next key press, or stops.
    void toggleRecording(const ShortcutTarget& target);
    bool isRecording(const ShortcutTarget& target) const;
    // Stops every recorder, as when the tab leaves the screen.
    void stopRecording();
    // Emitted when a recorder starts or stops listening.
    platform::ChangeSignal& recordingChanged() { return recordingChanged_; }
    void setShortcut(const ShortcutTarget& target, const ShortcutManager::ShortcutDefinition& definition);

    // Drag roles.
    std::string dragInstruction() const;
    // Whether the orange warning shows: the HUD role has no modifier.
    bool isDragHUDDisabled() const;
    ShortcutManager::DragModifierKey selectedKey(ShortcutManager::DragModifierRole role) const;
    // Leaves the role with that one key, or none; the manager may refuse it.
    void selectKey(ShortcutManager::DragModifierKey key, ShortcutManager::DragModifierRole role);
    std::vector<RoleRow> roleRows() const;

    // Mouse.
    static uint64_t modifierFlags(const MouseModifiers& modifiers);
    std::string mouseTriggerLabel(const MouseTrigger& trigger) const;
    std::vector<MouseRow> mouseRows() const;
    void setMouseAction(std::optional<MouseAction> action, const MouseTrigger& trigger);
    std::string inputMonitoringText() const;
    std::string mouseCaption() const;
    void retryInputMonitoring();
    void authorizeInputMonitoring();
    bool isCapturingMouse() const { return capture_->isCapturing; }
    // Emitted when a capture starts or ends, whoever ends it.
    platform::ChangeSignal& captureChanged() { return capture_->changed; }
    bool canStartMouseCapture() const;
    std::string captureButtonTitle() const;
    void startMouseCapture();
    void cancelMouseCapture();

  private:
    std::shared_ptr<ShortcutManager> sharedShortcutManager_;
    ShortcutManager& shortcutManager_;
    std::shared_ptr<MouseSettingsStore> mouseStore_;
    Collaborators collaborators_;
    bool showingRestoreConfirmation_ = false;
    bool showingPresetResetConfirmation_ = false;
    ShortcutRecorder* recorder(const ShortcutTarget& target) const;

    std::vector<std::unique_ptr<ShortcutRecorder>> recorders_;
    platform::ChangeSignal recordingChanged_;
    uint64_t managerToken_ = 0;
    uint64_t grabConflictsToken_ = 0;
    struct CaptureState {
        bool isCapturing = false;
        platform::ChangeSignal changed;
    };
    // Shared with a pending capture handler, which may outlive the tab.
    std::shared_ptr<CaptureState> capture_ = std::make_shared<CaptureState>();
};

// The tab's fixed French texts.
namespace shortcuts_texts {
inline constexpr const char* profileCaption =
    "Ajuste les rôles de Option et Command pour correspondre au placement physique d'un clavier PC non "
    "remappé.";
inline constexpr const char* invertLabels = "Inverser Ctrl et Win dans les libellés (clavier remappé)";
inline constexpr const char* recommendedCaption =
    "Réapplique le schéma conseillé à toutes les familles de raccourcis. Tes personnalisations actuelles "
    "seront "
    "remplacées.";
inline constexpr const char* restoreButton = "Restaurer les raccourcis recommandés";
inline constexpr const char* restoreTitle = "Restaurer les raccourcis recommandés ?";
inline constexpr const char* restoreMessage =
    "Tous les raccourcis actuels seront remplacés par les valeurs recommandées.";
inline constexpr const char* restoreAction = "Restaurer";
inline constexpr const char* cancelAction = "Annuler";
inline constexpr const char* presetsCaption =
    "Réordonne, renomme ou supprime les dispositions depuis le sélecteur (⌃⌥P).";
inline constexpr const char* heldElsewhere =
    "Réservé par une autre application (le gestionnaire de fenêtres ?) : ce raccourci ne fait rien ici. "
    "Libérez-le dans cette application ou choisissez d'autres touches.";
inline constexpr const char* presetResetButton = "Restaurer les dispositions par défaut";
inline constexpr const char* presetResetTitle = "Restaurer les dispositions par défaut ?";
inline constexpr const char* presetResetMessage =
    "L'ordre, les noms personnalisés et les dispositions supprimées seront réinitialisés.";
inline constexpr const char* hudDisabledWarning =
    "Le HUD de déplacement est désactivé. Choisissez ⇧, ⌃, ⌥ ou ⌘ pour le réactiver.";
inline constexpr const char* mouseSwitch = "Activer les raccourcis souris";
inline constexpr const char* mouseCaption =
    "Boutons supplémentaires et molette (molette + ⌃⌥) pour agir sans lâcher la souris. Nécessite "
    "l'Accessibilité.";
inline constexpr const char* mouseCaptionWithoutPermission =
    "Boutons supplémentaires et molette (molette + ⌃⌥) pour agir sans lâcher la souris.";
inline constexpr const char* inputMonitoringGranted = "Surveillance de l'entrée : accordée";
inline constexpr const char* inputMonitoringMissing = "Surveillance de l'entrée : manquante";
inline constexpr const char* authorize = "Autoriser…";
inline constexpr const char* retry = "Réessayer";
inline constexpr const char* noAction = "Aucun";
inline constexpr const char* captureWaiting = "Appuie sur un bouton de souris…";
inline constexpr const char* captureStart = "Ajouter un raccourci souris";
inline constexpr const char* captureCaption =
    "Appuie sur un bouton (avec les modificateurs voulus) ou scrolle. Si un bouton n'est pas reconnu par "
    "le système, mappe-le dans le logiciel de ta souris vers un raccourci clavier Quenvale.";
inline constexpr const char* mouseReset = "Réinitialiser les réglages souris";
}  // namespace shortcuts_texts

}  // namespace quenvale
