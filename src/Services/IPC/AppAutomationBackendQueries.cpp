// The automation queries: screens, Spaces, presets, workspaces, windows and the layout state, each read
// afresh and reported with every key present (missing values as null).
#include <algorithm>
#include <unordered_map>

#include "Core/Layout/PresetCatalog.hpp"
#include "Core/State/StateManager.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Workspace.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/IPC/AppAutomationBackend.hpp"
#include "Services/IPC/AutomationGeometry.hpp"
#include "Services/IPC/AutomationRequest.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale {

namespace automation_backend_queries {

// Builds the JSON answers to the automation queries: screens and windows come from the services
// behind c_, workspaces and window placements from the orchestrator. A query that takes a screen
// selector resolves it first, derives the screen's key and uses both to look up what belongs to
// that screen. Helpers fill one object per screen, workspace or window, and put an explicit null
// where a value is missing, so objects of one kind have the same keys. Frames are converted
// against the height of the first screen in the list, which counts as the primary one throughout.
JSONValue optionalString(const std::optional<std::string>& value) {
    return value ? JSONValue::string(*value) : JSONValue::null();
}

// Chosen for temporaries, whose text it moves out instead of copying. A named optional, such as an
// application name reached through a pointer, binds to the overload above and stays intact.
JSONValue optionalString(std::optional<std::string>&& value) {
    return value ? JSONValue::string(std::move(*value)) : JSONValue::null();
}

}  // namespace automation_backend_queries

// Yields 0 with no screen attached, since front() on an empty list is undefined.
double AppAutomationBackend::primaryScreenHeight() const {
    const auto screens = c_.screens->screens();
    return screens.empty() ? 0 : screens.front().frame.height();
}

// The caller passes the primary height, so the frames of one list are converted against the same
// value even if the screens change meanwhile. isPrimary is likewise the caller's decision, made
// from the position in the list.
JSONValue AppAutomationBackend::screenJSON(const Screen& screen, bool isPrimary, double primaryHeight) const {
    const auto key = screenKey(screen);
    // The screen number is taken out of the identifier; one that does not parse still gives a
    // complete object, with "number" null.
    const auto parsed = LayoutStorage::parsedScreenIdentifier(key.rawValue);
    const auto active = activeWorkspaceID(key);
    JSONValue::Object object;
    object["id"] = JSONValue::string(key.rawValue);
    object["name"] = JSONValue::string(screen.localizedName);
    object["number"] = parsed ? JSONValue::string(parsed->screenNumber) : JSONValue::null();
    object["frame"] = AutomationGeometry::jsonFrame(screen.frame, primaryHeight);
    object["visibleFrame"] = AutomationGeometry::jsonFrame(screen.visibleFrame, primaryHeight);
    object["spaceID"] = JSONValue::string(spaceID(screen));
    object["isMain"] = JSONValue::boolean(isPrimary);
    object["activeWorkspaceID"] = active ? JSONValue::string(active->rawValue) : JSONValue::null();
    return JSONValue::object(std::move(object));
}

JSONValue AppAutomationBackend::screensJSON() const {
    const auto screens = c_.screens->screens();
    JSONValue::Array array;
    // Has to precede the front() below. No screens is a normal answer, an empty array, and not an
    // error.
    if (screens.empty()) return JSONValue::array(std::move(array));
    const double height = screens.front().frame.height();
    for (size_t i = 0; i < screens.size(); ++i) array.push_back(screenJSON(screens[i], i == 0, height));
    return JSONValue::array(std::move(array));
}

// Zones and windows are counted separately. With 3 preview zones and a live count of 5, the active
// workspace reports zoneCount 3 and windowCount 5; an inactive one with a snapshot reports 3 and
// 3, and one without a snapshot reports a windowCount of 0.
JSONValue AppAutomationBackend::workspaceJSON(
    const LayoutTransactionOrchestrator::WorkspaceSummary& workspace, const ScreenID& screenID,
    int64_t liveAssignmentCount) {
    const auto zoneCount = static_cast<int64_t>(workspace.previewZones.size());
    // Scripts read an inactive workspace's snapshot size here: its zone count, whatever windows it holds.
    int64_t windowCount = 0;
    // Tested before hasSnapshot, because an active workspace may have a snapshot too and the live
    // count must win then. The live count belongs to the screen, so it would be wrong for an
    // inactive workspace.
    if (workspace.isActive) {
        windowCount = liveAssignmentCount;
    } else if (workspace.hasSnapshot) {
        windowCount = zoneCount;
    }
    JSONValue::Object object;
    object["id"] = JSONValue::string(workspace.id.rawValue);
    object["name"] = JSONValue::string(workspace.name);
    object["screenID"] = JSONValue::string(screenID.rawValue);
    object["isActive"] = JSONValue::boolean(workspace.isActive);
    object["preferredPreset"] =
        workspace.preferredPreset
            ? JSONValue::string(std::string(LayoutEngine::rawValue(*workspace.preferredPreset)))
            : JSONValue::null();
    object["hasSnapshot"] = JSONValue::boolean(workspace.hasSnapshot);
    object["zoneCount"] = JSONValue::integer(zoneCount);
    object["windowCount"] = JSONValue::integer(windowCount);
    return JSONValue::object(std::move(object));
}

// Reads what the windows share once, then makes one object per visible window in the order the
// window manager gives them. Both parameters must describe the same screen: the first selects the
// windows and the Space, the second the workspace and the placements.
JSONValue AppAutomationBackend::windowJSONList(const Screen& screen, const ScreenID& screenID) const {
    using automation_backend_queries::optionalString;
    const auto space = spaceID(screen);
    const auto workspace = activeWorkspaceID(screenID);
    const auto windows = c_.windowManager->visibleWindows(screen);
    // The identities are asked for in one call for the whole list and matched by index later, so
    // elements must keep the order and length of windows.
    std::vector<platform::AXElement> elements;
    elements.reserve(windows.size());
    for (const auto& window : windows) elements.push_back(window.windowElement);
    const auto identities = runtimeIdentities(elements);
    const auto focused = c_.windowManager->getFocusedWindow();
    const auto applications = c_.workspace->runningApplications();
    // Names by process, read once for the whole list; the first application of a process names it.
    std::unordered_map<int32_t, const std::optional<std::string>*> appNames;
    appNames.reserve(applications.size());
    // The map holds pointers into applications, not copies of the names, so that vector must stay
    // alive and unchanged until the loop over the windows ends.
    for (const auto& app : applications) appNames.try_emplace(app.processIdentifier, &app.localizedName);
    const double height = primaryScreenHeight();
    // These three values are the same for each window of the list, so they are built once and
    // copied into the objects.
    const JSONValue screenValue = JSONValue::string(screenID.rawValue);
    const JSONValue spaceValue = JSONValue::string(space);
    const JSONValue workspaceValue = workspace ? JSONValue::string(workspace->rawValue) : JSONValue::null();

    JSONValue::Array array;
    array.reserve(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto& element = windows[i].windowElement;
        const auto& identity = identities[i];
        // Stays empty when the process cannot be read. The window is still listed then, with "pid"
        // and "app" both null.
        std::optional<int32_t> pid;
        if (int32_t value = 0; c_.accessibility->getPid(element, value) == platform::AXError::success)
            pid = value;
        // Null when the process is unknown or no running application has it. The optional it
        // points to can itself be empty; both cases end as a null "app".
        const std::optional<std::string>* appName = nullptr;
        if (pid) {
            if (const auto app = appNames.find(*pid); app != appNames.end()) appName = app->second;
        }
        // What the record shows: a window its zone keeps refusing is not listed in it.
        const auto placement = orchestrator_->placements().placement(identity, screenID);

        JSONValue::Object object;
        // Matches the twelve members added below; a new member should raise it.
        object.reserve(12);
        // The hint at end() fits only while the names are added in ascending order, so a new
        // member belongs at its alphabetical place and not after the last one.
        const auto add = [&object](std::string_view name, JSONValue value) {
            object.emplace_hint(object.end(), name, std::move(value));
        };
        // In the order of the keys, so each member goes in at the end without a search.
        add("app", appName ? optionalString(*appName) : JSONValue::null());
        add("bundleID", optionalString(c_.windowManager->bundleIdentifier(element)));
        add("frame", AutomationGeometry::jsonFrame(windows[i].rect, height));
        add("id", JSONValue::string(identity.canonicalValue()));
        add("isFloating", JSONValue::boolean(placement.floating));
        // With no focused window this is false throughout the list, since the comparison is
        // skipped.
        add("isFocused", JSONValue::boolean(focused && *focused == element));
        add("pid", pid ? JSONValue::integer(*pid) : JSONValue::null());
        add("screenID", screenValue);
        add("spaceID", spaceValue);
        add("title", optionalString(c_.windowManager->title(element)));
        add("workspaceID", workspaceValue);
        add("zoneID", placement.zoneID ? JSONValue::string(*placement.zoneID) : JSONValue::null());
        array.push_back(JSONValue::object(std::move(object)));
    }
    return JSONValue::array(std::move(array));
}

// Needs no screen, window or permission state, so it answers whatever the desktop looks like.
// Version and build come from the same helpers as in getState, which keeps the two replies in
// agreement.
JSONValue AppAutomationBackend::ping() {
    JSONValue::Object object;
    object["app"] = JSONValue::string("Quenvale");
    object["version"] = JSONValue::string(versionString(*c_.appInfo));
    object["build"] = JSONValue::integer(buildNumber(c_.appInfo->build));
    object["api"] = JSONValue::integer(AutomationRequest::apiVersion);
    object["uptimeSeconds"] = JSONValue::number(c_.systemUptime());
    return JSONValue::object(std::move(object));
}

JSONValue AppAutomationBackend::listScreens() {
    return screensJSON();
}

// Gives one entry per attached screen, for the Space that spaceID reports for it, and not one per
// existing Space. Two screens therefore give two entries, the first with "isActive" true and the
// second with false.
JSONValue AppAutomationBackend::listSpaces() {
    const auto screens = c_.screens->screens();
    JSONValue::Array array;
    for (size_t i = 0; i < screens.size(); ++i) {
        JSONValue::Object object;
        object["id"] = JSONValue::string(spaceID(screens[i]));
        object["screenID"] = JSONValue::string(screenKey(screens[i]).rawValue);
        // The primary screen's Space alone, as "isMain" marks that screen: the frontmost one plays no part.
        object["isActive"] = JSONValue::boolean(i == 0);
        array.push_back(JSONValue::object(std::move(object)));
    }
    return JSONValue::array(std::move(array));
}

JSONValue AppAutomationBackend::listPresets() {
    std::optional<Screen> target;
    // The screen is resolved only if there is one, so the presets are still listed with no screen
    // attached, each with a zoneCount of 0.
    if (!c_.screens->screens().empty()) target = resolveScreen(std::nullopt);
    const bool isEnglish = c_.languageStore->language() == AppLanguage::english;
    JSONValue::Array array;
    for (const auto& entry : c_.presetStore->entries()) {
        // The zones are laid out on the resolved screen just to be counted, so the number holds
        // for that screen.
        const auto zoneCount =
            target ? static_cast<int64_t>(LayoutEngine::zones(entry.kind, *target).size()) : 0;
        JSONValue::Object object;
        object["id"] = JSONValue::string(std::string(LayoutEngine::rawValue(entry.kind)));
        object["title"] = JSONValue::string(entry.title(isEnglish));
        object["zoneCount"] = JSONValue::integer(zoneCount);
        array.push_back(JSONValue::object(std::move(object)));
    }
    return JSONValue::array(std::move(array));
}

JSONValue AppAutomationBackend::listWorkspaces(const Selector& screenSelector) {
    const auto screen = resolveScreen(screenSelector);
    const auto key = screenKey(screen);
    const auto workspaces = orchestrator_->workspaces(key);
    // One count for the screen, handed to each workspace; workspaceJSON uses it only for the
    // active one.
    const auto liveCount = static_cast<int64_t>(orchestrator_->placements().assignments(key).size());
    JSONValue::Array array;
    for (const auto& workspace : workspaces) array.push_back(workspaceJSON(workspace, key, liveCount));
    return JSONValue::array(std::move(array));
}

JSONValue AppAutomationBackend::listWindows(const Selector& screenSelector, const Selector& workspace) {
    // Any workspace selector is refused, even one that names the active workspace, and this
    // happens before the screen is resolved. Ignoring it would return windows the client did not
    // ask for.
    if (workspace) {
        throw AutomationBackendError::notAvailable(
            "list-windows does not support workspace filtering; it lists the active workspace only");
    }
    const auto screen = resolveScreen(screenSelector);
    return windowJSONList(screen, screenKey(screen));
}

// Mixes two scopes: the screens, version, permission, freeze and editing values are program-wide,
// while the workspace, preset, auto-tiling switch and floating windows belong to the resolved
// screen.
JSONValue AppAutomationBackend::getState(const Selector& screenSelector) {
    const auto screen = resolveScreen(screenSelector);
    const auto key = screenKey(screen);
    const auto summary = orchestrator_->restorationDebugSummary(screen);
    const auto active = activeWorkspaceID(key);

    std::vector<std::string> floating;
    for (const auto& id : orchestrator_->placements().floatingWindowIDs(key))
        floating.push_back(id.canonicalValue());
    // Sorted by text, so the same set of floating windows gives the same array whatever order the
    // placements list them in.
    std::sort(floating.begin(), floating.end());
    JSONValue::Array floatingArray;
    for (auto& id : floating) floatingArray.push_back(JSONValue::string(std::move(id)));

    JSONValue::Object object;
    object["version"] = JSONValue::string(versionString(*c_.appInfo));
    object["build"] = JSONValue::integer(buildNumber(c_.appInfo->build));
    object["accessibilityTrusted"] = JSONValue::boolean(c_.windowManager->checkAccessibilityPermissions());
    object["screens"] = screensJSON();
    object["activeWorkspaceID"] = active ? JSONValue::string(active->rawValue) : JSONValue::null();
    object["currentPreset"] =
        summary.currentPreset ? JSONValue::string(std::string(LayoutEngine::rawValue(*summary.currentPreset)))
                              : JSONValue::null();
    // Enabled is kept per screen, but frozen takes no screen and holds for all of them. A client
    // needs both, as a screen can report enabled while the freeze is on.
    object["autoTilingEnabled"] = JSONValue::boolean(LayoutStorage::isAutoTilingEnabled(screen));
    object["autoTilingFrozen"] = JSONValue::boolean(LayoutStorage::isAutoTilingFrozen());
    object["isEditing"] = JSONValue::boolean(stateManager_->isEditing());
    object["floatingWindowIDs"] = JSONValue::array(std::move(floatingArray));
    return JSONValue::object(std::move(object));
}

}  // namespace quenvale
