// The menu bar popover's model: texts, sections and actions.
#include "Features/MenuBar/MenuBarViewModel.hpp"

#include <algorithm>
#include <utility>

#include "Core/Layout/PresetCatalog.hpp"
#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/ForeignFocusTracker.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"

namespace quenvale {

namespace menubartext {

// French comes first and English second, so swapped arguments would show the wrong language.
// Returning a std::string rather than the literal lets callers join the result with + directly.
std::string pick(bool isEnglish, const char* french, const char* english) {
    return isEnglish ? english : french;
}

// A space, a middle dot and a space.
constexpr const char* separator = " \u00B7 ";

// "1", "2" or "3" for a default workspace that still carries its default name.
std::optional<std::string> defaultWorkspaceDigit(const LayoutTransactionOrchestrator::WorkspaceSummary& ws) {
    // An id with no default name and a workspace that was renamed both end here with no digit,
    // which makes the callers show the workspace's own name instead.
    const auto defaultName = ScreenSessionStore::defaultName(ws.id);
    if (!defaultName || *defaultName != ws.name) return std::nullopt;
    // The digit is the last character of the id's raw value, not of the name: a default id ending
    // in "2" gives "2". This holds only while default ids end in a single-digit number.
    return ws.id.rawValue.substr(ws.id.rawValue.size() - 1);
}

}  // namespace menubartext

// Each service is wrapped in a function, so its answer is read when the model asks and not when
// this object is built; only the version text is copied once. The workspace and accessibility
// pointers are captured as they are and must outlive the returned object.
MenuBarViewModel::System MenuBarViewModel::System::current() {
    auto& p = platform::current();
    System s;
    auto* workspace = p.workspace;
    // The application comes from the focus tracker; the workspace pointer only decides whether the
    // tracker is asked at all.
    s.frontmostApplication = [workspace]() -> std::optional<platform::RunningApplication> {
        // Opening this menu may bring the program itself to the front: it never offers to ignore itself.
        return workspace ? ForeignFocusTracker::shared()->application() : std::nullopt;
    };
    // This flag and the frozen one below stay separate because the reactivation row takes both as
    // distinct facts.
    s.isAutoTilingEnabledOnScreen = [](const platform::Screen& screen) {
        return LayoutStorage::isAutoTilingEnabled(screen);
    };
    s.isAutoTilingFrozen = [] { return LayoutStorage::isAutoTilingFrozen(); };
    s.screenHasZones = [](const platform::Screen& screen) {
        return !LayoutEngine::shared().zones(screen).empty();
    };
    // The orchestrator is looked up inside the function, so building this object does not reach
    // for it.
    s.reactivateAutoTilingOnAllScreens = [] {
        LayoutTransactionOrchestrator::shared()->reactivateAutoTilingOnAllScreens();
    };
    s.unassignWindows = [](const std::string& bundleIdentifier, const platform::Screen& screen) {
        LayoutTransactionOrchestrator::shared()->unassignWindows(bundleIdentifier, screen);
    };
    s.reduceTransparency = [workspace] { return workspace && workspace->reduceTransparency(); };
    s.increaseContrast = [workspace] { return workspace && workspace->increaseContrast(); };
    auto* accessibility = p.accessibility;
    // Without an accessibility service the answer is that a permission is required, so a trusted
    // status then reads as active rather than as not needed.
    s.isPermissionRequired = [accessibility] {
        return !accessibility || accessibility->isPermissionRequired();
    };
    s.appVersion = p.appInfo.version;
    return s;
}

// Both arguments are moved in. Values in the input, such as the current screen, stay as handed
// over, while the system functions are asked again at every use.
MenuBarViewModel::MenuBarViewModel(Input input, System system)
    : input_(std::move(input)), system_(std::move(system)) {}

// French is the fallback: it is used when there is no language store and for every language value
// other than English.
bool MenuBarViewModel::isEnglish() const {
    return input_.languageStore && input_.languageStore->language() == AppLanguage::english;
}

// The static empty list gives the returned reference something that outlives the call when there
// is no preset store.
const std::vector<PresetDescriptor>& MenuBarViewModel::presetEntries() const {
    static const std::vector<PresetDescriptor> none;
    return input_.presetStore ? input_.presetStore->entries() : none;
}

// ---- Derived values ----

bool MenuBarViewModel::visibleAutoTilingEnabled() const {
    // A known screen answers with its own flag, and the settings store is asked only when there is
    // no screen. If the screen is known but the system function is not set, the value stays off.
    bool enabled = false;
    if (input_.currentScreen) {
        enabled =
            system_.isAutoTilingEnabledOnScreen && system_.isAutoTilingEnabledOnScreen(*input_.currentScreen);
    } else {
        enabled = input_.settingsStore && input_.settingsStore->isAutoTilingEnabled();
    }
    // An unset function counts as not frozen. The frozen state is passed along with the flag, so
    // the switch can show something other than the stored setting.
    const bool frozen = system_.isAutoTilingFrozen && system_.isAutoTilingFrozen();
    return MenuBarPresentation::visibleAutoTilingToggleValue(enabled, frozen);
}

// Without a workspace summary both workspace facts are false, and zones are looked up only when
// there is a screen to look them up for.
MenuBarPresentation::LayoutState MenuBarViewModel::layoutState() const {
    const auto& ws = input_.activeWorkspaceSummary;
    const bool hasZones =
        input_.currentScreen && system_.screenHasZones && system_.screenHasZones(*input_.currentScreen);
    return MenuBarPresentation::layoutState(input_.currentScreen.has_value(), input_.activePreset.has_value(),
                                            ws && ws->preferredPreset.has_value(), ws && ws->hasSnapshot,
                                            hasZones);
}

// The status uses the same visible switch value and layout state as the rest of the popover, so
// the card and the Auto Layout switch rest on one answer. The name stays absent when no workspace
// is active.
MenuBarPresentation::UserStatus MenuBarViewModel::userStatus() const {
    std::optional<std::string> name;
    if (input_.activeWorkspaceSummary)
        name = workspaceDisplayName(*input_.activeWorkspaceSummary, isEnglish());
    return MenuBarPresentation::userStatus(isAccessibilityTrusted(), visibleAutoTilingEnabled(), name,
                                           layoutState(), isEnglish());
}

// A title from the given list wins; the layout engine's built-in title is used only for a preset
// the list does not contain.
std::string MenuBarViewModel::presetTitle(LayoutPreset preset, const std::vector<PresetDescriptor>& presets,
                                          bool isEnglish) {
    const auto entry = std::find_if(presets.begin(), presets.end(),
                                    [&](const PresetDescriptor& d) { return d.kind == preset; });
    if (entry != presets.end()) return entry->title(isEnglish);
    return std::string(LayoutEngine::localizedTitle(preset, isEnglish));
}

// With an active preset titled "Halves" in default workspace 2, the English text is "Halves ·
// Workspace 2". Without an active workspace only the first part remains.
std::string MenuBarViewModel::layoutSummaryText() const {
    const bool english = isEnglish();
    std::string text = input_.activePreset
                           ? presetTitle(*input_.activePreset, presetEntries(), english)
                           : menubartext::pick(english, "Disposition personnalisée", "Custom Layout");
    if (input_.activeWorkspaceSummary) {
        text += menubartext::separator + workspaceDisplayName(*input_.activeWorkspaceSummary, english);
    }
    return text;
}

std::string MenuBarViewModel::accessibilityStatusLabel() const {
    const bool english = isEnglish();
    switch (input_.accessibilityStatus) {
        // When the permission query is not set, the test fails and the ordinary "active" text is
        // returned.
        case MenuBarAccessibilityStatus::trusted:
            // A desktop without such a permission (X11) has nothing to hold or lose.
            if (system_.isPermissionRequired && !system_.isPermissionRequired())
                return menubartext::pick(english, "Aucune autorisation requise sur ce bureau",
                                         "No permission needed on this desktop");
            return menubartext::pick(english, "Accessibilité active", "Accessibility active");
        case MenuBarAccessibilityStatus::missing:
            return menubartext::pick(english, "Autorisation Accessibilité requise",
                                     "Accessibility permission required");
        // Revoked leaves the switch and takes the return below, so the function ends in a return
        // on every path.
        case MenuBarAccessibilityStatus::revoked:
            break;
    }
    return menubartext::pick(english, "Accès Accessibilité révoqué, Quenvale en pause",
                             "Accessibility access revoked, Quenvale paused");
}

// Only an untrusted status has a message. content() builds the callout only in that case, so the
// empty text is not shown there.
std::string MenuBarViewModel::accessibilityCalloutMessage() const {
    const bool english = isEnglish();
    switch (input_.accessibilityStatus) {
        case MenuBarAccessibilityStatus::trusted:
            return "";
        case MenuBarAccessibilityStatus::missing:
            return menubartext::pick(
                english,
                "L’accès Accessibilité est requis pour détecter la fenêtre active, afficher le "
                "HUD et appliquer les actions Quenvale.",
                "Accessibility access is required to detect the active window, show the HUD "
                "and apply Quenvale actions.");
        case MenuBarAccessibilityStatus::revoked:
            break;
    }
    return menubartext::pick(
        english,
        "L’accès Accessibilité a été retiré après le démarrage. Quenvale est momentanément "
        "en pause jusqu’à réautorisation.",
        "Accessibility access was removed after launch. Quenvale is paused until it is "
        "granted again.");
}

// A default workspace is named in the chosen language at display time, "Workspace 2" or "Espace
// 2", whatever its stored name says. A renamed one shows its stored name in both languages.
std::string MenuBarViewModel::workspaceDisplayName(const WorkspaceSummary& workspace, bool isEnglish) {
    if (const auto digit = menubartext::defaultWorkspaceDigit(workspace)) {
        return (isEnglish ? "Workspace " : "Espace ") + *digit;
    }
    return workspace.name;
}

// The short form for tiles: default workspace 2 becomes "W2" or "E2", while a renamed workspace
// keeps its full name.
std::string MenuBarViewModel::workspaceSlotLabel(const WorkspaceSummary& workspace, bool isEnglish) {
    if (const auto digit = menubartext::defaultWorkspaceDigit(workspace))
        return (isEnglish ? "W" : "E") + *digit;
    return workspace.name;
}

std::string MenuBarViewModel::activeWorkspaceStatusText(const WorkspaceSummary& workspace, bool isEnglish) {
    std::string detail;
    // A preferred preset takes precedence over a snapshot, so a workspace with both shows the
    // preset's title. With a snapshot alone, default workspace 1 reads "Active: Workspace 1 ·
    // Memorized custom layout".
    if (workspace.preferredPreset) {
        detail = LayoutEngine::localizedTitle(*workspace.preferredPreset, isEnglish);
    } else if (workspace.hasSnapshot) {
        detail =
            menubartext::pick(isEnglish, "Disposition personnalisée mémorisée", "Memorized custom layout");
    } else {
        detail = menubartext::pick(isEnglish, "Aucune disposition mémorisée", "No memorized layout");
    }
    return menubartext::pick(isEnglish, "Actif : ", "Active: ") + workspaceDisplayName(workspace, isEnglish) +
           menubartext::separator + detail;
}

std::string MenuBarViewModel::snapGroupDetailText(const SnapGroupSummary& group,
                                                  const std::vector<PresetDescriptor>& presets,
                                                  bool isEnglish) {
    std::string count;
    // Only a count of exactly one takes the singular text. Three windows with a preset titled
    // "Halves" give "3 windows · Halves", and without a preset just "3 windows".
    if (group.windowCount == 1) {
        count = menubartext::pick(isEnglish, "1 fenêtre", "1 window");
    } else {
        count = std::to_string(group.windowCount) + menubartext::pick(isEnglish, " fenêtres", " windows");
    }
    if (!group.preferredPreset) return count;
    return count + menubartext::separator + presetTitle(*group.preferredPreset, presets, isEnglish);
}

// An application returned from here has a non-empty bundle identifier and a non-empty name. The
// callers dereference both without testing them, so this guarantee must be kept.
std::optional<platform::RunningApplication> MenuBarViewModel::activeApplication() const {
    if (!system_.frontmostApplication) return std::nullopt;
    auto app = system_.frontmostApplication();
    // The blacklist and the unassigning of windows both work by bundle identifier, so an
    // application without one cannot be ignored and is treated as absent.
    if (!app || !app->bundleIdentifier || app->bundleIdentifier->empty()) return std::nullopt;
    // Falling back to the identifier keeps the "Ignore ..." title from ending in nothing.
    if (!app->localizedName || app->localizedName->empty()) app->localizedName = app->bundleIdentifier;
    return app;
}

bool MenuBarViewModel::isActiveApplicationAlreadyExcluded(
    const std::optional<platform::RunningApplication>& app) const {
    // The argument must come from activeApplication(), since the identifier is dereferenced
    // unchecked. No application and no blacklist manager both give false, so false alone does not
    // mean there is something to exclude.
    return app && input_.blacklistManager && input_.blacklistManager->isBlacklisted(*app->bundleIdentifier);
}

// Renaming and duplicating pass through this test as well, so without an activation callback those
// two are off even when their own callbacks are set.
bool MenuBarViewModel::isWorkspaceTileEnabled() const {
    return isAccessibilityTrusted() && static_cast<bool>(input_.callbacks.onActivateWorkspace);
}

// Renaming and removing a group depend on this too, and so on the restore callback being set.
bool MenuBarViewModel::isSnapGroupRowEnabled() const {
    return isAccessibilityTrusted() && static_cast<bool>(input_.callbacks.onRestoreSnapGroup);
}

// ---- Content ----

std::vector<MenuBarViewModel::ActionRow> MenuBarViewModel::actionRows() const {
    const bool english = isEnglish();
    const bool trusted = isAccessibilityTrusted();
    const auto& cb = input_.callbacks;
    const bool hasScreen = input_.currentScreen.has_value();
    // These rows are both what is drawn and what perform() checks: an action runs only if its row
    // is present and enabled. Changing a condition here therefore also changes what can be run.
    std::vector<ActionRow> rows;

    // The flag is taken here without merging in the frozen state, unlike
    // visibleAutoTilingEnabled(), so that "on but frozen" can be told apart from "off".
    bool enabledOnScreen = false;
    if (hasScreen && system_.isAutoTilingEnabledOnScreen) {
        enabledOnScreen = system_.isAutoTilingEnabledOnScreen(*input_.currentScreen);
    } else if (!hasScreen) {
        // The store's published value is already off while tiling is frozen, unlike the per-screen
        // flag above.
        enabledOnScreen = input_.settingsStore && input_.settingsStore->isAutoTilingEnabled();
    }
    const bool frozen = system_.isAutoTilingFrozen && system_.isAutoTilingFrozen();
    // When this row is left out, perform() finds no match for the action and does nothing.
    if (MenuBarPresentation::showsReactivateAutoTiling(trusted, enabledOnScreen, frozen)) {
        rows.push_back(
            {QuickAction::reactivateAutoLayout,
             menubartext::pick(english, "Réactiver la disposition automatique", "Reactivate Auto Layout"),
             "arrow.clockwise", true,
             menubartext::pick(english,
                               "Disposition automatique gelée par un preset manuel — réactivez-la pour "
                               "qu'elle retile.",
                               "Auto Layout frozen by a manual preset — reactivate it to resume tiling.")});
    }

    const auto app = activeApplication();
    // This row is always listed, but it is disabled when there is no usable application or when
    // the application is already on the blacklist. The has_value() test is needed because the
    // exclusion check also returns false for no application.
    rows.push_back(
        {QuickAction::ignoreActiveApplication,
         app ? menubartext::pick(english, "Ignorer ", "Ignore ") + *app->localizedName
             : menubartext::pick(english, "Ignorer l'application active", "Ignore active application"),
         "plus.circle", app.has_value() && !isActiveApplicationAlreadyExcluded(app), std::nullopt});
    // Including the callback in the enabled flag is what lets perform() call it without a further
    // test. The lock and release rows below rely on the same rule.
    rows.push_back({QuickAction::editGrid, menubartext::pick(english, "Modifier la grille", "Edit grid"),
                    "square.grid.3x3", trusted && hasScreen && cb.onOpenLayoutEditor, std::nullopt});
    // Locking depends on the input's own canLockActivePreset flag and, unlike editing and
    // releasing, does not test for a screen here.
    rows.push_back({QuickAction::lockPreset,
                    menubartext::pick(english, "Verrouiller la disposition", "Lock this preset"), "pin",
                    trusted && input_.canLockActivePreset && cb.onLockScreenMode, std::nullopt});
    rows.push_back({QuickAction::releasePreset,
                    menubartext::pick(english, "Libérer la disposition", "Release preset"), "pin.slash",
                    trusted && hasScreen && cb.onClearScreenMode, std::nullopt});
    // Settings and quit stay enabled without the accessibility permission, so both remain
    // reachable while it is missing. Their callbacks are not part of the flag, so perform() has to
    // test them.
    rows.push_back({QuickAction::settings, menubartext::pick(english, "Réglages…", "Settings…"), "gearshape",
                    true, std::nullopt});
    rows.push_back({QuickAction::quit, menubartext::pick(english, "Quitter Quenvale", "Quit Quenvale"),
                    "xmark.circle", true, std::nullopt});
    return rows;
}

// The whole popover is rebuilt from the input and the system functions at each call, and nothing
// is cached. After a change the caller has to ask again to see it.
MenuBarViewModel::Content MenuBarViewModel::content() const {
    const bool english = isEnglish();
    const bool trusted = isAccessibilityTrusted();
    const auto& cb = input_.callbacks;
    const auto& presets = presetEntries();
    Content c;

    c.header = {"Quenvale", system_.appVersion.empty() ? "0.1" : system_.appVersion, trusted,
                accessibilityStatusLabel()};
    c.statusCard = {userStatus(), trusted};
    // The callout exists only while access is not trusted, and its button is enabled only when
    // there is a callback for openAccessibilitySettings() to call.
    if (!trusted) {
        c.accessibilityCallout = Callout{
            accessibilityCalloutMessage(), menubartext::pick(english, "Autoriser maintenant", "Allow now"),
            "lock.open.display", static_cast<bool>(cb.onOpenAccessibilitySettings)};
    }

    c.layouts.title = menubartext::pick(english, "Dispositions", "Layouts");
    // These are the same three conditions applyPreset() tests, so an enabled cell is one whose
    // click has an effect. Keep the two in step.
    const bool cellsEnabled = trusted && input_.currentScreen && cb.onApplyPreset;
    for (const auto& entry : presets) {
        c.layouts.cells.push_back({entry.kind, entry.title(english),
                                   input_.activePreset && *input_.activePreset == entry.kind, cellsEnabled});
    }
    // The card stands in for a selected cell: it appears only when no preset is active, in which
    // case no cell above is marked, and only if there is a screen.
    if (!input_.activePreset && input_.currentScreen) {
        c.layouts.customLayoutCardTitle =
            menubartext::pick(english, "Disposition personnalisée", "Custom layout");
    }
    c.layouts.summaryText = layoutSummaryText();

    // With no workspaces the whole section is absent, including the tile that adds one.
    if (!input_.workspaces.empty()) {
        WorkspaceSection section;
        section.title = menubartext::pick(english, "Espace", "Workspace");
        section.renameMenuTitle = menubartext::pick(english, "Renommer", "Rename");
        section.duplicateMenuTitle = menubartext::pick(english, "Dupliquer", "Duplicate");
        for (const auto& ws : input_.workspaces) {
            const bool enabled = isWorkspaceTileEnabled();
            section.tiles.push_back({ws.id, workspaceSlotLabel(ws, english), ws.isActive, ws.previewZones,
                                     enabled, enabled && cb.onRenameWorkspace,
                                     enabled && cb.onDuplicateWorkspace});
        }
        // The tile is offered while there are at most five workspaces: with five a sixth can still
        // be added, and with six the tile disappears. addWorkspace() repeats this limit, so both
        // must change together.
        if (cb.onAddWorkspace && input_.workspaces.size() <= 5) {
            section.addTile =
                AddTile{menubartext::pick(english, "Ajouter un espace", "Add workspace"), trusted};
        }
        if (input_.activeWorkspaceSummary) {
            section.statusLine = activeWorkspaceStatusText(*input_.activeWorkspaceSummary, english);
        }
        c.workspace = std::move(section);
    }

    // The section depends on the capture callback and not on the list. With no groups it still
    // appears with its capture button, and without the callback existing groups are not shown.
    if (cb.onCaptureSnapGroup) {
        GroupsSection section;
        section.title = menubartext::pick(english, "Groupes", "Groups");
        section.renameMenuTitle = menubartext::pick(english, "Renommer", "Rename");
        section.removeMenuTitle = menubartext::pick(english, "Supprimer", "Delete");
        for (const auto& group : input_.snapGroups) {
            const bool enabled = isSnapGroupRowEnabled();
            section.rows.push_back({group.id, group.name, snapGroupDetailText(group, presets, english),
                                    group.previewZones, enabled, enabled && cb.onRenameSnapGroup,
                                    enabled && cb.onRemoveSnapGroup});
        }
        section.captureTitle = menubartext::pick(english, "Mémoriser la disposition", "Save current layout");
        section.captureToolTip = menubartext::pick(english, "Mémoriser la disposition actuelle comme groupe",
                                                   "Save the current layout as a group");
        section.isCaptureEnabled = trusted;
        c.groups = std::move(section);
    }

    c.actions.title = menubartext::pick(english, "Actions", "Actions");
    c.actions.autoLayout = {menubartext::pick(english, "Disposition automatique", "Auto Layout"),
                            menubartext::pick(english, "Les fenêtres se placent automatiquement.",
                                              "Windows arrange automatically."),
                            visibleAutoTilingEnabled(), trusted};
    c.actions.rows = actionRows();

    // At most one of the two ids is set, because starting one rename clears the other. The
    // workspace tests below therefore settle the kind, the title and the callback.
    if (renamingWorkspaceID_ || renamingSnapGroupID_) {
        RenameSheet sheet;
        sheet.kind = renamingWorkspaceID_ ? RenameKind::workspace : RenameKind::snapGroup;
        sheet.title = renamingWorkspaceID_
                          ? menubartext::pick(english, "Renommer l’espace", "Rename workspace")
                          : menubartext::pick(english, "Renommer le groupe", "Rename group");
        sheet.placeholder = menubartext::pick(english, "Nom", "Name");
        // The sheet receives a copy. The save functions read renamingText_, so an edit has to
        // reach that field to be stored.
        sheet.text = renamingText_;
        sheet.cancelTitle = menubartext::pick(english, "Annuler", "Cancel");
        sheet.confirmTitle = menubartext::pick(english, "Renommer", "Rename");
        sheet.isConfirmEnabled = renamingWorkspaceID_ ? static_cast<bool>(cb.onRenameWorkspace)
                                                      : static_cast<bool>(cb.onRenameSnapGroup);
        c.renameSheet = std::move(sheet);
    }

    const bool contrast = system_.increaseContrast && system_.increaseContrast();
    // Reduced transparency decides the fill ahead of contrast, while the border follows contrast
    // alone. With both on, the panel gets the window background and the strong border.
    if (system_.reduceTransparency && system_.reduceTransparency()) {
        c.panelFill = PanelFill::windowBackground;
    } else {
        c.panelFill = contrast ? PanelFill::black94 : PanelFill::black88;
    }
    c.highContrastBorder = contrast;
    return c;
}

// ---- Actions ----

void MenuBarViewModel::setAutoLayout(bool enabled) {
    // The permission is tested again because this can be called without going through the switch.
    // Storing the flag and applying it to the windows is left to the settings store.
    if (!isAccessibilityTrusted() || !input_.settingsStore) return;
    input_.settingsStore->setAutoTilingEnabled(enabled);
}

void MenuBarViewModel::perform(QuickAction action) {
    // The rows are built anew, so the action is judged by the state at the moment of the click and
    // not by what was drawn earlier.
    const auto rows = actionRows();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const ActionRow& r) { return r.action == action; });
    if (row == rows.end() || !row->isEnabled) return;
    const auto& cb = input_.callbacks;
    switch (action) {
        case QuickAction::reactivateAutoLayout:
            if (system_.reactivateAutoTilingOnAllScreens) system_.reactivateAutoTilingOnAllScreens();
            break;
        case QuickAction::ignoreActiveApplication:
            ignoreActiveApplication();
            break;
        case QuickAction::editGrid:
            // No test is needed here: an enabled row already implies that its callback is set. The
            // same holds for the lock and release cases.
            cb.onOpenLayoutEditor();
            break;
        case QuickAction::lockPreset:
            cb.onLockScreenMode();
            break;
        case QuickAction::releasePreset:
            cb.onClearScreenMode();
            break;
        case QuickAction::settings:
            // This row and the quit row are enabled whether or not their callbacks are set, so the
            // test belongs here.
            if (cb.onOpenSettings) cb.onOpenSettings();
            break;
        case QuickAction::quit:
            if (cb.onQuit) cb.onQuit();
            break;
    }
}

void MenuBarViewModel::ignoreActiveApplication() {
    // The frontmost application is read again: it may have changed since the row was drawn.
    const auto app = activeApplication();
    if (!app) return;
    // Blacklisting needs no screen. Only the step that follows does, and it passes on the current
    // screen alone.
    if (input_.blacklistManager) input_.blacklistManager->add(*app->bundleIdentifier);
    if (input_.currentScreen && system_.unassignWindows) {
        system_.unassignWindows(*app->bundleIdentifier, *input_.currentScreen);
    }
}

void MenuBarViewModel::openAccessibilitySettings() {
    // Does nothing once access is trusted, the same state in which the callout is absent.
    if (!isAccessibilityTrusted() && input_.callbacks.onOpenAccessibilitySettings) {
        input_.callbacks.onOpenAccessibilitySettings();
    }
}

void MenuBarViewModel::applyPreset(LayoutPreset preset) {
    if (isAccessibilityTrusted() && input_.currentScreen && input_.callbacks.onApplyPreset) {
        input_.callbacks.onApplyPreset(preset);
    }
}

void MenuBarViewModel::activateWorkspace(const WorkspaceID& id) {
    // The test includes the callback itself, so the call needs no check of its own.
    if (isWorkspaceTileEnabled()) input_.callbacks.onActivateWorkspace(id);
}

void MenuBarViewModel::duplicateWorkspace(const WorkspaceID& id) {
    // The shared test covers only the activation callback, so the duplicate callback is checked
    // separately.
    if (isWorkspaceTileEnabled() && input_.callbacks.onDuplicateWorkspace)
        input_.callbacks.onDuplicateWorkspace(id);
}

void MenuBarViewModel::addWorkspace() {
    // The same limit as for the tile in content(), checked again because the number of workspaces
    // is what decides, not whether the tile was drawn.
    if (isAccessibilityTrusted() && input_.callbacks.onAddWorkspace && input_.workspaces.size() <= 5) {
        input_.callbacks.onAddWorkspace();
    }
}

void MenuBarViewModel::restoreSnapGroup(const std::string& id) {
    if (isSnapGroupRowEnabled()) input_.callbacks.onRestoreSnapGroup(id);
}

void MenuBarViewModel::removeSnapGroup(const std::string& id) {
    // Being enabled covers the restore callback only, so the remove callback needs its own check.
    if (isSnapGroupRowEnabled() && input_.callbacks.onRemoveSnapGroup) input_.callbacks.onRemoveSnapGroup(id);
}

void MenuBarViewModel::captureSnapGroup() {
    // Capturing requires trusted access and the callback. The callback alone decides whether the
    // section is shown, so the button can be visible but disabled.
    if (isAccessibilityTrusted() && input_.callbacks.onCaptureSnapGroup)
        input_.callbacks.onCaptureSnapGroup();
}

void MenuBarViewModel::beginWorkspaceRename(const WorkspaceID& id) {
    if (!isWorkspaceTileEnabled() || !input_.callbacks.onRenameWorkspace) return;
    const auto ws = std::find_if(input_.workspaces.begin(), input_.workspaces.end(),
                                 [&](const WorkspaceSummary& w) { return w.id == id; });
    // An unknown id changes nothing, so a rename that is already open stays open with its text.
    if (ws == input_.workspaces.end()) return;
    // Editing starts from the stored name, not from the label that workspaceDisplayName() makes
    // for a default workspace.
    renamingText_ = ws->name;
    // Clearing the other id keeps at most one rename open, which content() relies on to choose the
    // kind of sheet.
    renamingSnapGroupID_.reset();
    renamingWorkspaceID_ = id;
}

void MenuBarViewModel::beginSnapGroupRename(const std::string& id) {
    if (!isSnapGroupRowEnabled() || !input_.callbacks.onRenameSnapGroup) return;
    const auto group = std::find_if(input_.snapGroups.begin(), input_.snapGroups.end(),
                                    [&](const SnapGroupSummary& g) { return g.id == id; });
    // As with workspaces, a group that is no longer listed leaves the present rename state
    // untouched.
    if (group == input_.snapGroups.end()) return;
    renamingText_ = group->name;
    renamingWorkspaceID_.reset();
    renamingSnapGroupID_ = id;
}

void MenuBarViewModel::saveWorkspaceRename() {
    if (!renamingWorkspaceID_) return;
    // The id is copied first, so it stays valid if the callback resets or replaces the rename
    // state.
    const WorkspaceID id = *renamingWorkspaceID_;
    if (input_.callbacks.onRenameWorkspace) input_.callbacks.onRenameWorkspace(id, renamingText_);
    // The rename ends even when no callback is set, so the next content() has no sheet.
    renamingWorkspaceID_.reset();
}

void MenuBarViewModel::saveSnapGroupRename() {
    // Does nothing when no group rename is open, for instance while the sheet belongs to a
    // workspace.
    if (!renamingSnapGroupID_) return;
    const std::string id = *renamingSnapGroupID_;
    if (input_.callbacks.onRenameSnapGroup) input_.callbacks.onRenameSnapGroup(id, renamingText_);
    renamingSnapGroupID_.reset();
}

// The text is left as it is: content() reads it only while an id is set, and each begin function
// overwrites it before setting one.
void MenuBarViewModel::cancelRename() {
    renamingWorkspaceID_.reset();
    renamingSnapGroupID_.reset();
}

}  // namespace quenvale
