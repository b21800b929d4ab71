// Opening the support page and saving the diagnostics file.
#include "Features/Settings/SupportSectionModel.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "Features/Shortcuts/ShortcutGrabConflicts.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/Platform.hpp"
#include "Services/Logging/PrivacyFilter.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale {

SupportSectionModel::Collaborators SupportSectionModel::Collaborators::live() {
    Collaborators collaborators;
    auto& current = platform::current();
    if (current.environment) {
        if (auto url = current.environment->get(supportURLEnvironmentKey); url && !url->empty())
            collaborators.supportURL = *url;
    }
    collaborators.captureDiagnostics = [] { return DiagnosticsSnapshot::captureLive(); };
    collaborators.recentLogTail = [](int maxLines) {
        return SessionFileLogger::shared()->recentLogTail(maxLines);
    };
    collaborators.shortcutConflicts = [] { return ShortcutGrabConflicts::shared()->diagnosticsLines(); };
    collaborators.files = current.files ? current.files : std::make_shared<platform::FileSystem>();
    if (current.environment) collaborators.homeFolder = current.environment->get("HOME").value_or("");
    if (current.workspace) {
        auto* workspace = current.workspace;
        collaborators.panels.openURL = [workspace](const std::string& url) {
            return workspace->openURL(url);
        };
    }
    return collaborators;
}

SupportSectionModel::SupportSectionModel(const AppLanguageStore& language, Collaborators collaborators)
    : language_(language), collaborators_(std::move(collaborators)) {}

std::string SupportSectionModel::title() const {
    return language_.text("Assistance", "Support");
}
std::string SupportSectionModel::openSupportTitle() const {
    return language_.text("Ouvrir le support Quenvale", "Open Quenvale support");
}
std::string SupportSectionModel::exportTitle() const {
    return language_.text("Exporter le diagnostic", "Export diagnostics");
}
std::string SupportSectionModel::helpText() const {
    return language_.text(
        "Pour obtenir de l’aide, joins le fichier de diagnostic depuis le menu Quenvale et indique "
        "la version de l’application.",
        "For help, attach the diagnostic file from the Quenvale menu and include the app version.");
}

bool SupportSectionModel::canOpenSupport() const {
    const auto& url = collaborators_.supportURL;
    if (!url || url->size() <= 8) return false;
    std::string scheme = url->substr(0, 8);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "https://") return false;
    // Any blank or control character makes it something else than one address.
    return std::none_of(url->begin(), url->end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

void SupportSectionModel::openSupport() const {
    if (canOpenSupport() && collaborators_.panels.openURL)
        collaborators_.panels.openURL(*collaborators_.supportURL);
}

void SupportSectionModel::exportDiagnostics() const {
    const DiagnosticsSnapshot snapshot =
        collaborators_.captureDiagnostics ? collaborators_.captureDiagnostics() : DiagnosticsSnapshot{};
    // Line by line, as the log itself is filtered.
    std::string tail;
    std::istringstream lines(collaborators_.recentLogTail ? collaborators_.recentLogTail(sessionLogTailLines)
                                                          : std::string());
    for (std::string line; std::getline(lines, line);)
        tail += (tail.empty() ? "" : "\n") + PrivacyFilter::filtered(line, collaborators_.homeFolder);
    std::string contents = DiagnosticsSnapshot::supportBundleText(snapshot, tail);
    // Only when there are any, so that the file otherwise keeps its usual form.
    const auto conflicts =
        collaborators_.shortcutConflicts ? collaborators_.shortcutConflicts() : std::vector<std::string>{};
    if (!conflicts.empty()) {
        contents += std::string("\n") + shortcutConflictsSeparator;
        for (const auto& line : conflicts) contents += "\n" + line;
    }
    if (!collaborators_.panels.beginSavePanel) return;
    collaborators_.panels.beginSavePanel(
        {suggestedFileName, "txt"},
        [files = collaborators_.files, contents = std::move(contents)](std::optional<std::string> path) {
            if (path && files) (void)files->writeFileAtomically(*path, contents);
        });
}

}  // namespace quenvale
