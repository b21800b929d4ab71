// The settings window's support section: the maker's support page and the diagnostics file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Features/Settings/DiagnosticsSnapshot.hpp"
#include "Features/Settings/SettingsPanels.hpp"

namespace quenvale {

class AppLanguageStore;
namespace platform {
class FileSystem;
}

class SupportSectionModel {
  public:
    static constexpr const char* suggestedFileName = "Quenvale-diagnostic.txt";
    static constexpr int sessionLogTailLines = 200;
    static constexpr const char* shortcutConflictsSeparator = "--- shortcut conflicts ---";
    // The environment variable that configures the support page; none configured, the button is off.
    static constexpr const char* supportURLEnvironmentKey = "QUENVALE_SUPPORT_URL";

    struct Collaborators {
        std::optional<std::string> supportURL;
        std::function<DiagnosticsSnapshot()> captureDiagnostics;
        // The session log's recent lines, oldest first.
        std::function<std::string(int maxLines)> recentLogTail;
        // The shortcuts another application held this run, one line each; listed after the log.
        std::function<std::vector<std::string>()> shortcutConflicts;
        SettingsPanels panels;
        std::shared_ptr<platform::FileSystem> files;
        // Written as "~" in the file; empty: left as it is.
        std::string homeFolder;

        static Collaborators live();
    };

    SupportSectionModel(const AppLanguageStore& language, Collaborators collaborators);

    std::string title() const;
    std::string openSupportTitle() const;
    std::string exportTitle() const;
    std::string helpText() const;

    // Only an https address is opened.
    bool canOpenSupport() const;
    void openSupport() const;
    // Fixes the text now, then asks for a location without waiting; the file is written atomically when
    // one is given, and a failure leaves no trace. The log lines in it are always filtered of window
    // titles, application names and the home folder, whatever the verbose switch says.
    void exportDiagnostics() const;

  private:
    const AppLanguageStore& language_;
    Collaborators collaborators_;
};

}  // namespace quenvale
