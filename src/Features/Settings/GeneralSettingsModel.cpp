// The General tab's labels, diagnostics rows and backup actions.
#include "Features/Settings/GeneralSettingsModel.hpp"

#include <cmath>

#include <fmt/format.h>

#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/SettingsBackupManager.hpp"

namespace quenvale {

// Turns stored settings and desktop services into the texts, rows and actions of a settings tab.
// The desktop is reached through the callbacks and pointers in Collaborators, which live() fills
// from the current platform; one that is unset is tested for before use. The constructor and
// refreshDiagnostics() read the trust flag and a snapshot, and the texts show those until the next
// refresh. Export, import and reset work on the same user defaults and report through
// backupMessage_. A successful import and a confirmed reset both finish in
// restartWithRestoredSettings().
GeneralSettingsModel::Collaborators GeneralSettingsModel::Collaborators::live() {
    Collaborators collaborators;
    collaborators.isAccessibilityTrusted = [] {
        return WindowManager::shared()->checkAccessibilityPermissions();
    };
    collaborators.isPermissionRequired = [] {
        const auto* accessibility = platform::current().accessibility;
        // Without an accessibility service the answer is true, the same default that
        // isPermissionRequired() gives for an unset callback.
        return !accessibility || accessibility->isPermissionRequired();
    };
    collaborators.requestAccessibilityPrompt = [] {
        WindowManager::shared()->requestAccessibilityPermissionsPrompt();
    };
    collaborators.captureDiagnostics = [] { return DiagnosticsSnapshot::captureLive(); };
    auto& current = platform::current();
    collaborators.desktopKind = current.desktopKind;
    // File access has a fallback, the user defaults on the next line have none. With null
    // defaults, export finds nothing to back up and import reports an invalid file.
    collaborators.files = current.files ? current.files : std::make_shared<platform::FileSystem>();
    collaborators.userDefaults = current.standardDefaults;
    collaborators.relaunch = current.relaunch;
    if (current.workspace) {
        auto* workspace = current.workspace;
        // The lambda keeps a raw pointer, so the workspace must outlive every copy of these
        // collaborators.
        collaborators.panels.openURL = [workspace](const std::string& url) {
            return workspace->openURL(url);
        };
    }
    return collaborators;
}

GeneralSettingsModel::GeneralSettingsModel(MenuBarSettingsStore& settingsStore, AppLanguageStore& language,
                                           Collaborators collaborators)
    : settingsStore_(settingsStore), language_(language), collaborators_(std::move(collaborators)) {
    // The parameter has been moved from by now, so both reads go through the member.
    refreshAccessibilityStatus();
    if (collaborators_.captureDiagnostics) diagnosticsSnapshot_ = collaborators_.captureDiagnostics();
}

std::string GeneralSettingsModel::text(const char* french, const char* english) const {
    return language_.text(french, english);
}

std::string GeneralSettingsModel::pointsLabel(double points) {
    // Converting NaN or an infinity to an integer is undefined behaviour, so they are caught
    // before the cast.
    if (!std::isfinite(points)) return "0 pt";
    // Truncation goes toward zero: 12.9 gives "12 pt" and -0.5 gives "0 pt".
    return fmt::format("{} pt", static_cast<long long>(std::trunc(points)));
}

std::string GeneralSettingsModel::windowPaddingLabel() const {
    return pointsLabel(settingsStore_.windowPadding());
}

std::string GeneralSettingsModel::accordionPaddingLabel() const {
    return pointsLabel(settingsStore_.accordionPadding());
}

std::string GeneralSettingsModel::animationDurationLabel() const {
    const double seconds = settingsStore_.animationDuration();
    // Only an exact zero is called instant. A duration of 0.0004 s passes this test, rounds to 0
    // and shows "0 ms".
    if (seconds == 0) return text("Instantané", "Instant");
    const double milliseconds = std::round(seconds * 1000);
    // Tested after the multiplication, so it also catches a finite duration that overflows there,
    // such as 1e306 s. An ordinary 0.25 s becomes "250 ms".
    if (!std::isfinite(milliseconds)) return "0 ms";
    return fmt::format("{} ms", static_cast<long long>(milliseconds));
}

bool GeneralSettingsModel::showsAccordionSpacing() const {
    return settingsStore_.autoTilingLayout() == LayoutEngine::AutoTilingLayout::accordion;
}

bool GeneralSettingsModel::isPermissionRequired() const {
    return !collaborators_.isPermissionRequired || collaborators_.isPermissionRequired();
}

std::string GeneralSettingsModel::permissionCardTitle() const {
    return isPermissionRequired() ? text("Autorisation macOS", "macOS permission")
                                  : text("Accès aux fenêtres", "Window access");
}

std::string GeneralSettingsModel::accessibilityStatusText() const {
    // The need for a permission is tested first, so a false trust flag is ignored on a desktop
    // that has none.
    if (!isPermissionRequired()) return text("Non requise", "Not needed");
    return isAccessibilityTrusted_ ? text("Active", "Enabled")
                                   : text("Autorisation requise", "Permission required");
}

std::string GeneralSettingsModel::accessibilityExplanation() const {
    if (!isPermissionRequired())
        return text(
            "Aucune autorisation n’est nécessaire sur ce bureau : Quenvale gère les fenêtres directement.",
            "No permission is needed on this desktop: Quenvale manages windows directly.");
    return isAccessibilityTrusted_
               ? text("Quenvale peut gérer les fenêtres.", "Quenvale can manage windows.")
               : text("Quenvale a besoin de cette autorisation pour détecter et organiser les fenêtres.",
                      "Quenvale needs this permission to detect and arrange windows.");
}

void GeneralSettingsModel::refreshAccessibilityStatus() {
    // An unset callback counts as not trusted. As isPermissionRequired() defaults to true, a model
    // without callbacks shows "Permission required".
    isAccessibilityTrusted_ =
        collaborators_.isAccessibilityTrusted && collaborators_.isAccessibilityTrusted();
}

void GeneralSettingsModel::openSystemSettings() {
    if (collaborators_.requestAccessibilityPrompt) collaborators_.requestAccessibilityPrompt();
    if (collaborators_.panels.openURL) collaborators_.panels.openURL(accessibilitySettingsURL);
}

void GeneralSettingsModel::tryAgain() {
    if (collaborators_.requestAccessibilityPrompt) collaborators_.requestAccessibilityPrompt();
    // Trust is read as soon as the prompt call returns. If the user answers later, the flag keeps
    // its old value until the next refresh.
    refreshAccessibilityStatus();
}

std::string GeneralSettingsModel::diagnosticsWorkspaceName() const {
    const std::string& name = diagnosticsSnapshot_.workspaceName;
    // The match is exact and made at each call, so a language change applies to the snapshot
    // already held. "Workspace 4" is returned as it is.
    if (name == "Workspace 1") return text("Espace 1", "Workspace 1");
    if (name == "Workspace 2") return text("Espace 2", "Workspace 2");
    if (name == "Workspace 3") return text("Espace 3", "Workspace 3");
    return name;
}

std::vector<GeneralSettingsModel::Row> GeneralSettingsModel::diagnosticsRows() const {
    const auto& s = diagnosticsSnapshot_;
    // The trust row reads the snapshot, not isAccessibilityTrusted_, so after tryAgain() the card
    // can change while this row waits for refreshDiagnostics(). Desktop kinds other than x11, the
    // simulated one included, get the macOS Space label.
    return {
        {text("Version", "Version"), s.appVersion + " (" + s.appBuild + ")"},
        {text("Accessibilité", "Accessibility"), !isPermissionRequired()  ? text("Non requise", "Not needed")
                                                 : s.accessibilityTrusted ? text("Active", "Enabled")
                                                                          : text("Requise", "Required")},
        {text("Écran actif", "Active screen"), s.screenName},
        {collaborators_.desktopKind == platform::DesktopKind::x11
             ? text("Bureau virtuel actif", "Active virtual desktop")
             : text("Espace macOS actif", "Active macOS Space"),
         s.spaceID},
        {text("Espace actif", "Active workspace"), diagnosticsWorkspaceName()},
        {text("Disposition active", "Active layout"), s.presetTitle},
    };
}

void GeneralSettingsModel::refreshDiagnostics() {
    refreshAccessibilityStatus();
    if (collaborators_.captureDiagnostics) diagnosticsSnapshot_ = collaborators_.captureDiagnostics();
}

void GeneralSettingsModel::copyDiagnostics() const {
    // The snapshot formats the copied text itself, so a row added to diagnosticsRows() does not
    // appear in it.
    if (collaborators_.panels.setPasteboardText)
        collaborators_.panels.setPasteboardText(diagnosticsSnapshot_.formattedText());
}

void GeneralSettingsModel::exportSettings() {
    std::optional<SettingsBackup> backup;
    if (collaborators_.userDefaults) {
        // The backup and the defaults file then hold the same settings.
        collaborators_.userDefaults->synchronize();
        backup = SettingsBackupManager::exportBackup(*collaborators_.userDefaults);
    }
    // Missing defaults, an export that yields no backup and an empty encoding all end as empty
    // data, and so share one message. Testing here, before the panel, spares the user from
    // choosing a file for nothing.
    const platform::Bytes data = backup ? SettingsBackupManager::encode(*backup) : platform::Bytes{};
    if (data.empty()) {
        backupMessage_ = text("Rien à sauvegarder.", "Nothing to back up.");
        return;
    }
    // Without a panel, or when the user cancels it, the message of an earlier action stays.
    if (!collaborators_.panels.runSavePanel) return;
    const auto path =
        collaborators_.panels.runSavePanel({std::string(SettingsBackupManager::suggestedFileName), "json"});
    if (!path) return;
    // A true result from writeFileAtomically() means failure, hence the negation. Having no file
    // object counts as a failed export too.
    const bool written = collaborators_.files && !collaborators_.files->writeFileAtomically(*path, data);
    backupMessage_ = written ? text("Réglages exportés.", "Settings exported.")
                             : text("Échec de l'export.", "Export failed.");
}

void GeneralSettingsModel::importSettings() {
    if (!collaborators_.panels.runOpenPanel) return;
    const auto choice = collaborators_.panels.runOpenPanel("json");
    // Cancelling is silent, but a confirmed choice without a path goes on and is reported as an
    // invalid file.
    if (!choice.confirmed) return;
    const std::string invalid = text("Fichier invalide.", "Invalid file.");
    platform::Bytes data;
    // The size is checked before the file is read: a huge choice is refused without loading it.
    if (!choice.path || !collaborators_.files || !collaborators_.userDefaults ||
        collaborators_.files->readFile(*choice.path, data, SettingsBackupManager::maximumFileSize)) {
        // The pointers and the path are tested before readFile() uses them, and a true result from
        // readFile() means failure. Nothing has been written to the defaults yet.
        backupMessage_ = invalid;
        return;
    }
    const auto backup = SettingsBackupManager::decode(data);
    const auto restored =
        backup ? SettingsBackupManager::importBackup(*backup, *collaborators_.userDefaults) : std::nullopt;
    // A backup that decodes but restores nothing is also reported as invalid, which avoids a
    // pointless restart.
    if (!restored || *restored <= 0) {
        backupMessage_ = invalid;
        return;
    }
    restartWithRestoredSettings(std::to_string(*restored) + " réglages restaurés.",
                                std::to_string(*restored) + " settings restored.");
}

void GeneralSettingsModel::confirmReset() {
    // Cleared first, because relaunching may end the run before control comes back here.
    showingResetConfirmation_ = false;
    // Missing defaults count as 0 removed; unlike import, a count of 0 still leads to the message
    // and the restart.
    const int removed =
        collaborators_.userDefaults ? SettingsBackupManager::reset(*collaborators_.userDefaults) : 0;
    restartWithRestoredSettings(std::to_string(removed) + " réglages réinitialisés.",
                                std::to_string(removed) + " settings reset.");
}

void GeneralSettingsModel::restartWithRestoredSettings(const std::string& french,
                                                       const std::string& english) {
    const bool restarts = static_cast<bool>(collaborators_.relaunch);
    const std::string inFrench = french + (restarts ? " Quenvale redémarre…" : " Redémarre Quenvale.");
    const std::string inEnglish = english + (restarts ? " Quenvale is restarting…" : " Restart Quenvale.");
    // Set before relaunching, so the message is already in place if the run ends there. Twelve
    // restored settings read "12 settings restored. Quenvale is restarting…", or end with "Restart
    // Quenvale." when relaunch is unset.
    backupMessage_ = text(inFrench.c_str(), inEnglish.c_str());
    if (restarts) collaborators_.relaunch();
}

}  // namespace quenvale
