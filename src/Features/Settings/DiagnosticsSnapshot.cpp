// Capturing and writing out the diagnostic values.
#include "Features/Settings/DiagnosticsSnapshot.hpp"

#include <nlohmann/json.hpp>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"

namespace quenvale {

// Reads the running system once into plain values and writes them out as fixed text or JSON. The
// system is reached through callbacks: live() fills them from the shared services, and capture
// calls those that are set, keeping the unknown mark for text they cannot supply. The target
// screen must be found before the workspace, preset and Space, which are asked for that screen.
// The text and JSON are made from the snapshot alone, except for the log tail, which the caller
// supplies.
DiagnosticsSnapshot DiagnosticsSnapshot::capture(const Sources& sources) {
    DiagnosticsSnapshot snapshot;
    // An empty version counts as missing, so the unknown mark stays instead of a blank.
    if (sources.appVersion && !sources.appVersion->empty()) snapshot.appVersion = *sources.appVersion;
    if (sources.appBuild && !sources.appBuild->empty()) snapshot.appBuild = *sources.appBuild;
    // Calling an empty std::function throws, so an unset source is tested first and reads as
    // false.
    snapshot.accessibilityTrusted = sources.isAccessibilityTrusted && sources.isAccessibilityTrusted();
    snapshot.spaceDetectionAvailable =
        sources.isSpaceDetectionAvailable && sources.isSpaceDetectionAvailable();
    const auto screen = sources.targetScreen ? sources.targetScreen() : std::nullopt;
    // Without a screen the four fields about it keep the unknown mark; the values already read are
    // still returned.
    if (!screen) return snapshot;
    if (sources.activeWorkspaceName)
        if (auto name = sources.activeWorkspaceName(*screen)) snapshot.workspaceName = *name;
    if (sources.currentPreset)
        if (auto preset = sources.currentPreset(*screen)) snapshot.presetTitle = LayoutEngine::title(*preset);
    snapshot.screenName = screen->localizedName;
    if (sources.activeSpaceID) snapshot.spaceID = sources.activeSpaceID(*screen);
    return snapshot;
}

// Only version and build are read here. The callbacks capture nothing and look the services up
// when called, so their values are those at the time of capture.
DiagnosticsSnapshot::Sources DiagnosticsSnapshot::Sources::live() {
    Sources sources;
    const auto& info = platform::current().appInfo;
    sources.appVersion = info.version;
    sources.appBuild = info.build;
    sources.isAccessibilityTrusted = [] { return WindowManager::shared()->checkAccessibilityPermissions(); };
    sources.isSpaceDetectionAvailable = [] {
        return !ActiveSpaceResolver::shared().isPrivateSpaceAPIUnavailable();
    };
    sources.targetScreen = [] {
        return ActiveScreenResolver::shared().commandTargetScreen(
            [] { return platform::current().screens->mouseLocation(); });
    };
    // Not a pure read: it can add workspaces to the session store, so a capture may change state.
    sources.activeWorkspaceName = [](const platform::Screen& screen) -> std::optional<std::string> {
        auto orchestrator = LayoutTransactionOrchestrator::shared();
        const ScreenID screenID = LayoutStorage::screenID(screen, ActiveSpaceResolver::shared());
        // Asking gives a screen seen for the first time its default workspaces.
        orchestrator->screenSessionStore().ensureDefaultWorkspaces(screenID);
        const auto workspace = orchestrator->screenSessionStore().activeWorkspace(screenID);
        if (!workspace) return std::nullopt;
        return workspace->name;
    };
    // Derived from the screen's zones; when they match no preset, the title stays unknown.
    sources.currentPreset = [](const platform::Screen& screen) {
        return LayoutEngine::matchingPreset(LayoutEngine::shared().zones(screen), screen);
    };
    sources.activeSpaceID = [](const platform::Screen& screen) {
        return ActiveSpaceResolver::shared().activeSpaceID(screen);
    };
    return sources;
}

namespace diagnostics_snapshot_detail {

// A value stays on its own line: every line break in it becomes a space, so a name cannot add lines.
std::string onOneLine(const std::string& value) {
    static const std::string_view breaks[] = {"\r\n", "\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"};
    std::string out = value;
    // The pair \r\n comes first so that it gives one space; after the single marks it would give
    // two. "Desk\r\nspace=2" becomes "Desk space=2".
    for (const auto& mark : breaks) {
        // The marks differ in length, three bytes for U+2028 in UTF-8, but each shrinks to one
        // space, so the search goes on one byte after it.
        for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1))
            out.replace(at, mark.size(), " ");
    }
    return out;
}

}  // namespace diagnostics_snapshot_detail

std::string DiagnosticsSnapshot::formattedText() const {
    using diagnostics_snapshot_detail::onOneLine;
    return "Quenvale diagnostic\nversion=" + onOneLine(appVersion) + " (" + onOneLine(appBuild) +
           ")\naccessibility=" + (accessibilityTrusted ? "trusted" : "not-trusted") +
           "\nscreen=" + onOneLine(screenName) + "\nspace=" + onOneLine(spaceID) +
           "\nspace-detection=" + (spaceDetectionAvailable ? "skylight" : "fallback") +
           "\nworkspace=" + onOneLine(workspaceName) + "\npreset=" + onOneLine(presetTitle);
}

// The log tail is added as it is, with its own line breaks; only the snapshot's values are kept to
// one line.
std::string DiagnosticsSnapshot::supportBundleText(const DiagnosticsSnapshot& snapshot,
                                                   const std::string& sessionLogTail) {
    return snapshot.formattedText() + "\n--- session log (tail) ---\n" + sessionLogTail;
}

nlohmann::json DiagnosticsSnapshot::toJSON() const {
    return nlohmann::json{{"appVersion", appVersion},
                          {"appBuild", appBuild},
                          {"accessibilityTrusted", accessibilityTrusted},
                          {"screenName", screenName},
                          {"spaceID", spaceID},
                          {"spaceDetectionAvailable", spaceDetectionAvailable},
                          {"workspaceName", workspaceName},
                          {"presetTitle", presetTitle}};
}

// Strict about the eight keys of toJSON: a missing key, or a 1 where a boolean belongs, gives
// none. Further keys are ignored. A key renamed in toJSON must be renamed here too.
std::optional<DiagnosticsSnapshot> DiagnosticsSnapshot::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    DiagnosticsSnapshot snapshot;
    const auto readString = [&](const char* key, std::string& out) {
        const auto it = json.find(key);
        // The type is checked before get, which would throw on a mismatch.
        if (it == json.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    const auto readBool = [&](const char* key, bool& out) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_boolean()) return false;
        out = it->get<bool>();
        return true;
    };
    if (!readString("appVersion", snapshot.appVersion) || !readString("appBuild", snapshot.appBuild) ||
        !readBool("accessibilityTrusted", snapshot.accessibilityTrusted) ||
        !readString("screenName", snapshot.screenName) || !readString("spaceID", snapshot.spaceID) ||
        !readBool("spaceDetectionAvailable", snapshot.spaceDetectionAvailable) ||
        !readString("workspaceName", snapshot.workspaceName) ||
        !readString("presetTitle", snapshot.presetTitle))
        return std::nullopt;
    return snapshot;
}

}  // namespace quenvale
