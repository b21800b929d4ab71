// The Exclusions tab: the excluded applications by display name, and the sheet that adds one from the
// running applications or by a typed bundle identifier.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/DesktopKind.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale {

class AppLanguageStore;
class BlacklistManager;

// Main thread only.
class ExclusionsSettingsModel {
  public:
    struct Collaborators {
        std::function<std::vector<platform::RunningApplication>()> runningApplications;
        // Drops the zone assignments of the application's visible windows on the screen the user works
        // on; does nothing without a screen.
        std::function<void(const std::string& bundleIdentifier)> unassignWindowsOnCommandTargetScreen;
        // Whose identifiers the examples show.
        platform::DesktopKind desktopKind = platform::DesktopKind::simulated;

        static Collaborators live();
    };

    struct Entry {
        std::string bundleIdentifier;
        std::string displayName;
        // The identifier is shown under the name only when they differ.
        bool showsIdentifier() const { return displayName != bundleIdentifier; }
    };

    ExclusionsSettingsModel(BlacklistManager& blacklistManager, const AppLanguageStore& language,
                            Collaborators collaborators);

    BlacklistManager& blacklistManager() { return blacklistManager_; }

    // Sorted by display name, localized and case-insensitive; ties keep the set's order.
    std::vector<Entry> sortedExcludedEntries() const;

    // The add sheet.
    bool showingAddSheet() const { return showingAddSheet_; }
    // Reloads the running applications, empties the field, shows the sheet.
    void openAddSheet();
    void closeAddSheet() { showingAddSheet_ = false; }
    const std::vector<platform::RunningApplication>& runningApplications() const {
        return runningApplications_;
    }
    void refreshRunningApplications();
    // Whether the application's row offers "Ajouter".
    bool canAdd(const platform::RunningApplication& application) const;
    void addExclusion(const std::string& bundleIdentifier);

    const std::string& manualBundleIdentifier() const { return manualBundleIdentifier_; }
    void setManualBundleIdentifier(std::string text) { manualBundleIdentifier_ = std::move(text); }
    bool canAddManualBundleIdentifier() const;
    void addManualBundleIdentifier();

    // Texts of the current language.
    std::string text(const char* french, const char* english) const;
    std::string applicationName(const platform::RunningApplication& application) const;
    std::string manualPlaceholder() const;

  private:
    BlacklistManager& blacklistManager_;
    const AppLanguageStore& language_;
    Collaborators collaborators_;
    bool showingAddSheet_ = false;
    std::string manualBundleIdentifier_;
    std::vector<platform::RunningApplication> runningApplications_;
};

}  // namespace quenvale
