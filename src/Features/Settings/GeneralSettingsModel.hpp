// The General tab: behaviour, window and automatic-mode settings bound to the menu bar settings store,
// the Accessibility permission, the interface language, diagnostics and the settings backup.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Features/Settings/DiagnosticsSnapshot.hpp"
#include "Features/Settings/SettingsPanels.hpp"
#include "Platform/DesktopKind.hpp"

namespace quenvale {

class AppLanguageStore;
class MenuBarSettingsStore;
namespace platform {
class FileSystem;
class UserDefaults;
}  // namespace platform

// The tab's transient state lives here and is lost with it; every setting lives in the stores.
// Main thread only.
class GeneralSettingsModel {
  public:
    static constexpr const char* accessibilitySettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

    struct Collaborators {
        std::function<bool()> isAccessibilityTrusted;  // without prompting
        // Whether the desktop has such a permission at all; when unset, it has.
        std::function<bool()> isPermissionRequired;
        // Whose words the diagnostics use for the desktop's virtual desktops.
        platform::DesktopKind desktopKind = platform::DesktopKind::simulated;
        // Asks the system for trust, with its prompt.
        std::function<void()> requestAccessibilityPrompt;
        std::function<DiagnosticsSnapshot()> captureDiagnostics;
        SettingsPanels panels;
        std::shared_ptr<platform::FileSystem> files;
        // The defaults a backup is made of and restored into.
        platform::UserDefaults* userDefaults = nullptr;
        // Ends the run and starts the program again, so that every store reads what an import or a reset
        // left in the defaults; unset where the program cannot start itself again.
        std::function<void()> relaunch;

        // The current platform's services; the panels are left to the view.
        static Collaborators live();
    };

    struct Row {
        std::string label;
        std::string value;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // Reads the trust state and captures a snapshot once.
    GeneralSettingsModel(MenuBarSettingsStore& settingsStore, AppLanguageStore& language,
                         Collaborators collaborators);

    MenuBarSettingsStore& settingsStore() { return settingsStore_; }
    AppLanguageStore& languageStore() { return language_; }
    const Collaborators& collaborators() const { return collaborators_; }

    // Texts of the current language.
    std::string text(const char* french, const char* english) const;
    // "12 pt": the fraction dropped.
    static std::string pointsLabel(double points);
    std::string windowPaddingLabel() const;
    std::string accordionPaddingLabel() const;
    // "Instantané" / "Instant" for 0, else milliseconds rounded half away from zero.
    std::string animationDurationLabel() const;
    // Only for the accordion presentation.
    bool showsAccordionSpacing() const;

    // Accessibility card. Where the desktop has no permission, it says so and offers no button.
    bool isAccessibilityTrusted() const { return isAccessibilityTrusted_; }
    bool isPermissionRequired() const;
    std::string permissionCardTitle() const;
    std::string accessibilityStatusText() const;
    std::string accessibilityExplanation() const;
    void refreshAccessibilityStatus();
    // Prompts, then opens the privacy pane; the status shown is not refreshed.
    void openSystemSettings();
    // Prompts, then refreshes the status.
    void tryAgain();

    // Advanced area.
    bool showAdvanced() const { return showAdvanced_; }
    void toggleAdvanced() { showAdvanced_ = !showAdvanced_; }

    const DiagnosticsSnapshot& diagnosticsSnapshot() const { return diagnosticsSnapshot_; }
    // The default names of the first three workspaces in the interface language; others unchanged.
    std::string diagnosticsWorkspaceName() const;
    std::vector<Row> diagnosticsRows() const;
    // Re-reads trust, then captures a new snapshot. Runs each time the tab is shown.
    void refreshDiagnostics();
    // The snapshot on screen, not a new one.
    void copyDiagnostics() const;

    // Backup.
    const std::optional<std::string>& backupMessage() const { return backupMessage_; }
    bool showingResetConfirmation() const { return showingResetConfirmation_; }
    void exportSettings();
    void importSettings();
    void requestReset() { showingResetConfirmation_ = true; }
    void cancelReset() { showingResetConfirmation_ = false; }
    void confirmReset();

  private:
    // The running stores still hold the settings from before: the program starts again at once.
    void restartWithRestoredSettings(const std::string& french, const std::string& english);
    MenuBarSettingsStore& settingsStore_;
    AppLanguageStore& language_;
    Collaborators collaborators_;
    bool isAccessibilityTrusted_ = false;
    DiagnosticsSnapshot diagnosticsSnapshot_;
    std::optional<std::string> backupMessage_;
    bool showingResetConfirmation_ = false;
    bool showAdvanced_ = false;
};

}  // namespace quenvale
