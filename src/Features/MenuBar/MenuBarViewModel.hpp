// What the menu bar popover shows and does, without any toolkit: its sections, rows and texts in the
// interface language, and the actions behind its controls. The Qt view only draws this.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Features/MenuBar/MenuBarPresentation.hpp"
#include "Platform/Screens.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale {

class AppLanguageStore;
class BlacklistManager;
class MenuBarSettingsStore;
class PresetStore;
struct PresetDescriptor;

// What the menu shows about the Accessibility permission: `missing` until granted in this run,
// `revoked` once it was lost while the managers ran.
enum class MenuBarAccessibilityStatus { trusted, missing, revoked };

// Built afresh by the menu manager each time the popover is filled; the values handed in are a snapshot,
// while the stores and the system are read again at every `content()`. Main thread only.
class MenuBarViewModel {
  public:
    using LayoutPreset = LayoutEngine::LayoutPreset;
    using WorkspaceSummary = LayoutTransactionOrchestrator::WorkspaceSummary;
    using SnapGroupSummary = LayoutTransactionOrchestrator::SnapGroupSummary;
    using PreviewZone = LayoutTransactionOrchestrator::PreviewZone;

    // A control whose callback is absent is disabled or hidden.
    struct Callbacks {
        std::function<void()> onOpenLayoutEditor;
        std::function<void()> onLockScreenMode;
        std::function<void()> onClearScreenMode;
        std::function<void(const WorkspaceID&)> onActivateWorkspace;
        std::function<void(const WorkspaceID&, const std::string&)> onRenameWorkspace;
        std::function<void(const WorkspaceID&)> onDuplicateWorkspace;
        std::function<void()> onAddWorkspace;
        std::function<void()> onCaptureSnapGroup;  // absent: no groups section at all
        std::function<void(const std::string&)> onRestoreSnapGroup;
        std::function<void(const std::string&, const std::string&)> onRenameSnapGroup;
        std::function<void(const std::string&)> onRemoveSnapGroup;
        std::function<void(LayoutPreset)> onApplyPreset;
        std::function<void()> onOpenAccessibilitySettings;
        std::function<void()> onOpenSettings;  // required
        std::function<void()> onQuit;          // required
    };

    // What the view reads from the system at each evaluation, and the two actions it performs itself.
    struct System {
        // The application the "Ignore" row acts on: the frontmost one, or the last other application while
        // this program's own window is in front.
        std::function<std::optional<platform::RunningApplication>()> frontmostApplication;
        // The flag of the screen's current Space (its own, else the global default).
        std::function<bool(const platform::Screen&)> isAutoTilingEnabledOnScreen;
        std::function<bool()> isAutoTilingFrozen;
        std::function<bool(const platform::Screen&)> screenHasZones;
        std::function<void()> reactivateAutoTilingOnAllScreens;
        std::function<void(const std::string& bundleIdentifier, const platform::Screen&)> unassignWindows;
        std::function<bool()> reduceTransparency;
        std::function<bool()> increaseContrast;
        // Whether the desktop has an accessibility permission to hold at all; when unset, it has.
        std::function<bool()> isPermissionRequired;
        // Shown unchanged; "0.1" when empty.
        std::string appVersion;

        // The current platform's workspace, storage, layout engine and orchestrator.
        static System current();
    };

    struct Input {
        AppLanguageStore* languageStore = nullptr;  // French when null
        std::shared_ptr<MenuBarSettingsStore> settingsStore;
        std::shared_ptr<BlacklistManager> blacklistManager;
        std::shared_ptr<PresetStore> presetStore;
        MenuBarAccessibilityStatus accessibilityStatus = MenuBarAccessibilityStatus::missing;
        std::optional<WorkspaceSummary> activeWorkspaceSummary;
        std::vector<WorkspaceSummary> workspaces;
        std::optional<platform::Screen> currentScreen;
        std::optional<LayoutPreset> activePreset;
        bool canLockActivePreset = false;
        std::vector<SnapGroupSummary> snapGroups;
        Callbacks callbacks;
    };

    // ---- What is shown, top to bottom ----

    struct Header {
        std::string productName;
        std::string version;
        bool isTrusted = false;  // green dot, else orange
        std::string accessibilityStatusLabel;
    };
    struct StatusCard {
        MenuBarPresentation::UserStatus status;
        bool isTrusted = false;  // green symbol, else orange
    };
    struct Callout {
        std::string message;
        std::string buttonTitle;
        std::string buttonSymbolName;
        bool isButtonEnabled = false;
    };
    struct PresetCell {
        LayoutPreset kind = LayoutPreset::twoColumns;
        std::string title;
        bool isActive = false;
        bool isEnabled = false;
    };
    struct LayoutsSection {
        std::string title;
        std::vector<PresetCell> cells;
        // Shown after the cells when the screen's zones match no preset.
        std::optional<std::string> customLayoutCardTitle;
        std::string summaryText;
    };
    struct WorkspaceTile {
        WorkspaceID id;
        std::string label;
        bool isActive = false;
        std::vector<PreviewZone> previewZones;
        bool isEnabled = false;
        bool canRename = false;
        bool canDuplicate = false;
    };
    struct AddTile {
        std::string toolTip;
        bool isEnabled = false;
    };
    struct WorkspaceSection {
        std::string title;
        std::vector<WorkspaceTile> tiles;
        std::optional<AddTile> addTile;
        std::optional<std::string> statusLine;
        std::string renameMenuTitle;
        std::string duplicateMenuTitle;
    };
    struct SnapGroupRow {
        std::string id;
        std::string name;
        std::string detail;
        std::vector<PreviewZone> previewZones;
        bool isEnabled = false;
        bool canRename = false;
        bool canRemove = false;
    };
    struct GroupsSection {
        std::string title;
        std::vector<SnapGroupRow> rows;
        std::string captureTitle;
        std::string captureToolTip;
        bool isCaptureEnabled = false;
        std::string renameMenuTitle;
        std::string removeMenuTitle;
    };
    enum class QuickAction {
        reactivateAutoLayout,
        ignoreActiveApplication,
        editGrid,
        lockPreset,
        releasePreset,
        settings,
        quit
    };
    struct ActionRow {
        QuickAction action = QuickAction::settings;
        std::string title;
        std::string symbolName;
        bool isEnabled = false;
        std::optional<std::string> note;  // a small line under the row
    };
    struct AutoLayoutSwitch {
        std::string title;
        std::string subtitle;
        bool isOn = false;
        bool isEnabled = false;
    };
    struct ActionsSection {
        std::string title;
        AutoLayoutSwitch autoLayout;
        std::vector<ActionRow> rows;
    };
    enum class RenameKind { workspace, snapGroup };
    struct RenameSheet {
        RenameKind kind = RenameKind::workspace;
        std::string title;
        std::string placeholder;
        std::string text;
        std::string cancelTitle;
        std::string confirmTitle;
        bool isConfirmEnabled = false;
    };
    enum class PanelFill { windowBackground, black94, black88 };
    struct Content {
        Header header;
        StatusCard statusCard;
        std::optional<Callout> accessibilityCallout;
        LayoutsSection layouts;
        std::optional<WorkspaceSection> workspace;
        std::optional<GroupsSection> groups;
        ActionsSection actions;
        std::optional<RenameSheet> renameSheet;
        PanelFill panelFill = PanelFill::black88;
        bool highContrastBorder = false;
    };

    static constexpr double width = 380;

    MenuBarViewModel(Input input, System system);

    const Input& input() const { return input_; }
    bool isEnglish() const;
    bool isAccessibilityTrusted() const {
        return input_.accessibilityStatus == MenuBarAccessibilityStatus::trusted;
    }
    // Everything, read afresh.
    Content content() const;

    // ---- Derived values ----

    bool visibleAutoTilingEnabled() const;
    MenuBarPresentation::LayoutState layoutState() const;
    MenuBarPresentation::UserStatus userStatus() const;
    std::string layoutSummaryText() const;
    std::string accessibilityStatusLabel() const;
    std::string accessibilityCalloutMessage() const;

    // "Espace 1" / "Workspace 1" for a default workspace still under its default name, else the name.
    static std::string workspaceDisplayName(const WorkspaceSummary& workspace, bool isEnglish);
    // "E1" / "W1"... for a default workspace still under its default name, else the name.
    static std::string workspaceSlotLabel(const WorkspaceSummary& workspace, bool isEnglish);
    static std::string activeWorkspaceStatusText(const WorkspaceSummary& workspace, bool isEnglish);
    static std::string snapGroupDetailText(const SnapGroupSummary& group,
                                           const std::vector<PresetDescriptor>& presets, bool isEnglish);
    // The custom title of the list's entry of that kind, else the preset's short title.
    static std::string presetTitle(LayoutPreset preset, const std::vector<PresetDescriptor>& presets,
                                   bool isEnglish);

    // ---- What the controls do; a disabled control does nothing ----

    // Written through to the settings store on every use, also when unchanged.
    void setAutoLayout(bool enabled);
    void perform(QuickAction action);
    void openAccessibilitySettings();
    void applyPreset(LayoutPreset preset);
    void activateWorkspace(const WorkspaceID& id);
    void duplicateWorkspace(const WorkspaceID& id);
    void addWorkspace();
    void restoreSnapGroup(const std::string& id);
    void removeSnapGroup(const std::string& id);
    void captureSnapGroup();

    // The rename sheets: opening fills the shared text with the current name.
    void beginWorkspaceRename(const WorkspaceID& id);
    void beginSnapGroupRename(const std::string& id);
    void setRenamingText(std::string text) { renamingText_ = std::move(text); }
    const std::string& renamingText() const { return renamingText_; }
    const std::optional<WorkspaceID>& renamingWorkspaceID() const { return renamingWorkspaceID_; }
    const std::optional<std::string>& renamingSnapGroupID() const { return renamingSnapGroupID_; }
    // Hands the text over unchanged, then closes the sheet.
    void saveWorkspaceRename();
    void saveSnapGroupRename();
    // Closes the open sheet without calling anything.
    void cancelRename();

  private:
    std::optional<platform::RunningApplication> activeApplication() const;
    bool isActiveApplicationAlreadyExcluded(const std::optional<platform::RunningApplication>& app) const;
    const std::vector<PresetDescriptor>& presetEntries() const;
    bool isWorkspaceTileEnabled() const;
    bool isSnapGroupRowEnabled() const;
    std::vector<ActionRow> actionRows() const;
    void ignoreActiveApplication();

    Input input_;
    System system_;
    std::optional<WorkspaceID> renamingWorkspaceID_;
    std::optional<std::string> renamingSnapGroupID_;
    std::string renamingText_;
};

}  // namespace quenvale
