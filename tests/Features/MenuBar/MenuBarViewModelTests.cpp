// The menu bar popover's model: what each section shows in both languages, which controls the
// permission and the missing callbacks disable, and what the controls call.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Layout/PresetCatalog.hpp"
#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/MenuBar/MenuBarViewModel.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Services/Accessibility/ForeignFocusTracker.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Support/SimPlatform.hpp"

namespace menu_bar_view_model_tests {

using namespace quenvale;
using Model = MenuBarViewModel;
using Preset = LayoutEngine::LayoutPreset;
using Status = MenuBarAccessibilityStatus;
using QuickAction = Model::QuickAction;

namespace {

// The visible frame is 25 lower than the full one, 875 against 900. The name matters as well: the
// fake unassignWindows writes it into calls, so "Built-in" turns up in an expected string below.
const platform::Screen kScreen{1, "Built-in", {0, 0, 1440, 900}, {0, 0, 1440, 875}, 1};

// The name is optional so that a test can build an application without one and see the title fall
// back to its bundle identifier. Fields not set here keep their defaults.
platform::RunningApplication app(int32_t pid, std::string bundle, std::optional<std::string> name) {
    platform::RunningApplication a;
    a.processIdentifier = pid;
    a.bundleIdentifier = std::move(bundle);
    a.localizedName = std::move(name);
    return a;
}

// Leaves the preset, the snapshot flag and the previews at their defaults; a test that needs them
// sets them on the returned value.
Model::WorkspaceSummary workspace(std::string id, std::string name, bool active = false) {
    Model::WorkspaceSummary ws;
    ws.id = WorkspaceID(std::move(id));
    ws.name = std::move(name);
    ws.isActive = active;
    return ws;
}

// Tests change input and the fake state below, build a model, read its content() and compare what
// the controls did through calls. Members are destroyed in reverse order, so sim has to stay the
// first one: language is built on sim.defaults, and the stores use its files and defaults too.
class MenuBarViewModelTest : public ::testing::Test {
  protected:
    // The starting point is a granted permission, one screen and just the settings and quit
    // callbacks. Everything else that takes a callback is missing until allCallbacks() runs, which
    // lets a test tell a control without a callback from one that the permission disables.
    MenuBarViewModelTest() {
        // The fixture keeps a pointer to the same store it gives to the input, so a rename or
        // removal made through presets shows up in the content evaluated afterwards.
        presets = std::make_shared<PresetStore>(sim.home.file("presets.json"));
        blacklist = std::make_shared<BlacklistManager>(&sim.defaults, nullptr, "com.vesk.quenvale");
        input.languageStore = &language;
        input.presetStore = presets;
        input.blacklistManager = blacklist;
        input.accessibilityStatus = Status::trusted;
        input.currentScreen = kScreen;
        input.callbacks.onOpenSettings = [this] { calls.push_back("settings"); };
        input.callbacks.onQuit = [this] { calls.push_back("quit"); };
    }

    // Stands in for the desktop. The lambdas read the fixture's fields when they are called rather
    // than copying them now, so a field changed after a model was built still reaches that model.
    // The ignore row's test depends on this to swap the frontmost application before the click.
    Model::System system() {
        Model::System s;
        s.frontmostApplication = [this] { return frontmost; };
        s.isAutoTilingEnabledOnScreen = [this](const platform::Screen&) { return spaceAutoTiling; };
        s.isAutoTilingFrozen = [this] { return frozen; };
        s.screenHasZones = [this](const platform::Screen&) { return hasZones; };
        s.reactivateAutoTilingOnAllScreens = [this] { calls.push_back("reactivate"); };
        // Records both arguments, so a test can check that the windows are released on the input's
        // screen and for the right application.
        s.unassignWindows = [this](const std::string& bundle, const platform::Screen& screen) {
            calls.push_back("unassign " + bundle + " " + screen.localizedName);
        };
        s.appVersion = "2.3";
        return s;
    }
    // Builds a new model from input as it stands. After changing input the tests call this again
    // instead of reusing an earlier model; changes to the language store or to the fake system
    // fields do not need that.
    Model model() { return Model(input, system()); }
    void setEnglish(bool english) {
        language.setLanguage(english ? AppLanguage::english : AppLanguage::french);
    }
    // Fills in the callbacks the constructor leaves out, each writing one line to calls. It has to
    // run before model(), and a test that wants one of them missing sets it back to null
    // afterwards.
    void allCallbacks() {
        auto& cb = input.callbacks;
        cb.onOpenLayoutEditor = [this] { calls.push_back("editor"); };
        cb.onLockScreenMode = [this] { calls.push_back("lock"); };
        cb.onClearScreenMode = [this] { calls.push_back("clear"); };
        cb.onActivateWorkspace = [this](const WorkspaceID& id) {
            calls.push_back("activate " + id.rawValue);
        };
        // The brackets make leading and trailing spaces visible in the expected strings, which the
        // rename test needs to show that the text is not trimmed.
        cb.onRenameWorkspace = [this](const WorkspaceID& id, const std::string& name) {
            calls.push_back("rename " + id.rawValue + " [" + name + "]");
        };
        cb.onDuplicateWorkspace = [this](const WorkspaceID& id) {
            calls.push_back("duplicate " + id.rawValue);
        };
        cb.onAddWorkspace = [this] { calls.push_back("add"); };
        cb.onCaptureSnapGroup = [this] { calls.push_back("capture"); };
        cb.onRestoreSnapGroup = [this](const std::string& id) { calls.push_back("restore " + id); };
        cb.onRenameSnapGroup = [this](const std::string& id, const std::string& name) {
            calls.push_back("renameGroup " + id + " [" + name + "]");
        };
        cb.onRemoveSnapGroup = [this](const std::string& id) { calls.push_back("remove " + id); };
        cb.onApplyPreset = [this](Preset p) {
            calls.push_back("apply " + std::string(LayoutEngine::rawValue(p)));
        };
        cb.onOpenAccessibilitySettings = [this] { calls.push_back("accessibility"); };
    }
    // Returns the row for an action, or null when the content has none, as for the reactivate row
    // most of the time. The pointer leads into the content passed in: keep that content in a
    // variable, or use the result within the same expression when passing a temporary such as
    // model().content().
    static const Model::ActionRow* row(const Model::Content& c, QuickAction action) {
        const auto& rows = c.actions.rows;
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.action == action; });
        return it == rows.end() ? nullptr : &*it;
    }

    quenvale::testing::SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    std::shared_ptr<PresetStore> presets;
    std::shared_ptr<BlacklistManager> blacklist;
    Model::Input input;
    std::optional<platform::RunningApplication> frontmost;
    // These three flags answer for whatever screen is asked about. The tests below vary the first
    // two; hasZones stays true throughout, so the missing custom layout card in some tests has
    // another cause.
    bool spaceAutoTiling = false;
    bool frozen = false;
    bool hasZones = true;
    // One line per callback in the order they ran. Comparing the whole vector therefore also
    // proves that nothing else was called.
    std::vector<std::string> calls;
};

// The state is chosen so that the permission is the one thing in the way: callbacks are there, a
// preset is active and may be locked, and there are a workspace, a group and a frontmost
// application.
TEST_F(MenuBarViewModelTest, WithoutThePermissionThePopoverPausesEveryWindowAction) {
    allCallbacks();
    input.activePreset = Preset::grid2x2;
    input.canLockActivePreset = true;
    input.workspaces = {workspace("workspace-1", "Workspace 1", true)};
    input.snapGroups = {{"g1", "Code", 2, std::nullopt, {}}};
    // With the permission granted, on and frozen together would bring up the reactivate row, as
    // the next test shows. Here that row has to stay away.
    spaceAutoTiling = true;
    frozen = true;
    frontmost = app(7, "com.example.editor", "Editor");
    // Missing and revoked behave alike in everything checked inside the loop. The wording of the
    // header label is checked for revoked alone, after it.
    for (const auto status : {Status::missing, Status::revoked}) {
        input.accessibilityStatus = status;
        auto m = model();
        const auto c = m.content();
        EXPECT_FALSE(c.header.isTrusted);
        EXPECT_EQ(c.statusCard.status.headline, "Quenvale est en pause");
        ASSERT_TRUE(c.accessibilityCallout);
        EXPECT_EQ(c.accessibilityCallout->message, m.accessibilityCalloutMessage());
        EXPECT_EQ(c.accessibilityCallout->buttonTitle, "Autoriser maintenant");
        EXPECT_FALSE(c.actions.autoLayout.isEnabled);
        EXPECT_EQ(row(c, QuickAction::reactivateAutoLayout), nullptr);
        for (auto action : {QuickAction::editGrid, QuickAction::lockPreset, QuickAction::releasePreset}) {
            EXPECT_FALSE(row(c, action)->isEnabled);
        }
        // These rows do not depend on the permission. The ignore row does need a frontmost
        // application with something to ignore, which is why one was set above.
        for (auto action : {QuickAction::ignoreActiveApplication, QuickAction::settings, QuickAction::quit}) {
            EXPECT_TRUE(row(c, action)->isEnabled);
        }
        // Disabling the cells does not remove the mark: the grid2x2 cell still shows as active
        // while it cannot be clicked.
        for (const auto& cell : c.layouts.cells) {
            EXPECT_FALSE(cell.isEnabled);
            EXPECT_EQ(cell.isActive, cell.kind == Preset::grid2x2);
        }
        EXPECT_FALSE(c.workspace->tiles.at(0).isEnabled);
        EXPECT_FALSE(c.workspace->addTile->isEnabled);
        EXPECT_FALSE(c.groups->rows.at(0).isEnabled);
        EXPECT_FALSE(c.groups->isCaptureEnabled);

        // The methods are called directly, past the disabled controls, to show that the model
        // itself refuses. Six window actions leave no trace and just the way to the accessibility
        // settings gets through. Clearing first matters on the second pass, where the
        // "accessibility" line of the first would otherwise remain.
        calls.clear();
        m.activateWorkspace("workspace-1");
        m.addWorkspace();
        m.restoreSnapGroup("g1");
        m.captureSnapGroup();
        m.applyPreset(Preset::twoColumns);
        m.perform(QuickAction::editGrid);
        m.openAccessibilitySettings();
        EXPECT_EQ(calls, std::vector<std::string>{"accessibility"});
    }
    input.accessibilityStatus = Status::revoked;
    EXPECT_EQ(model().content().header.accessibilityStatusLabel,
              "Accès Accessibilité révoqué, Quenvale en pause");
}

// Two flags decide two results. The switch is on when the space has automatic layout and it is not
// frozen; the reactivate row appears when the space has it and it is frozen. Frozen without
// automatic layout, the third case, gives neither.
TEST_F(MenuBarViewModelTest, TheSwitchShowsOffWhileFrozenAndTheReactivateRowAppears) {
    struct Case {
        bool spaceOn, frozen, switchOn, reactivate;
    } cases[] = {{true, false, true, false},
                 {true, true, false, true},
                 {false, true, false, false},
                 {false, false, false, false}};
    for (const auto& k : cases) {
        spaceAutoTiling = k.spaceOn;
        frozen = k.frozen;
        auto m = model();
        const auto c = m.content();
        // The two flags are streamed as digits, so a failure ending in 11 points to the case that
        // is both on and frozen.
        EXPECT_EQ(c.actions.autoLayout.isOn, k.switchOn) << k.spaceOn << k.frozen;
        const auto* reactivate = row(c, QuickAction::reactivateAutoLayout);
        EXPECT_EQ(reactivate != nullptr, k.reactivate) << k.spaceOn << k.frozen;
        if (reactivate) {
            EXPECT_EQ(reactivate->note,
                      "Disposition automatique gelée par un preset manuel — réactivez-la pour "
                      "qu'elle retile.");
            // The row must lead to the system's reactivation function and to nothing else, so the
            // log is emptied before the click.
            calls.clear();
            m.perform(QuickAction::reactivateAutoLayout);
            EXPECT_EQ(calls, std::vector<std::string>{"reactivate"});
        }
    }
}

// The store says on and the fake space says off, so a switch that shows on can have got its value
// from the store alone.
TEST_F(MenuBarViewModelTest, WithoutAScreenTheSwitchFollowsTheSettingsStore) {
    LayoutStorage::Settings settings;
    settings.autoTilingEnabled = true;
    input.settingsStore = MenuBarSettingsStore::create(MenuBarSettingsStore::Collaborators{}, settings);
    input.currentScreen.reset();
    spaceAutoTiling = false;
    // With the callbacks present, it is the missing screen that disables the grid editor and the
    // release row below.
    allCallbacks();
    const auto c = model().content();
    EXPECT_TRUE(c.actions.autoLayout.isOn);
    // The input has no active workspace here, and the status text then names the first one.
    EXPECT_EQ(c.statusCard.status.detail, "Disposition automatique active sur Espace 1");
    EXPECT_FALSE(row(c, QuickAction::editGrid)->isEnabled);
    EXPECT_FALSE(row(c, QuickAction::releasePreset)->isEnabled);
    // There is no active preset either, which on a screen with zones would offer the custom card,
    // as the preset grid's test shows. Without a screen there is no card.
    EXPECT_FALSE(c.layouts.customLayoutCardTitle);
    // Freezing also wins over the stored setting: the switch goes off, and the status card returns
    // to its prompt to pick a layout.
    frozen = true;
    const auto frozenContent = model().content();
    EXPECT_FALSE(frozenContent.actions.autoLayout.isOn);
    EXPECT_EQ(frozenContent.statusCard.status.detail, "Sélectionnez une disposition pour commencer");
    EXPECT_EQ(frozenContent.statusCard.status.symbolName, "rectangle.3.group");
}

// This test uses the real System::current() on the simulated desktop instead of the fixture's
// fakes, so the name in the row comes through ForeignFocusTracker. Opening the popover can put
// this program in front, and offering to ignore itself would be useless.
TEST_F(MenuBarViewModelTest, WithThisProgramInFrontTheIgnoreRowOffersTheApplicationLeft) {
    sim.addScreen();
    // Editor has to be in front before the tracker is asked for and before this program takes the
    // focus, since it is the application left that the row should name.
    const auto draft = sim.addWindow(sim.addApp("Editor"), {0, 0, 700, 800}, "Draft");
    sim.desktop.focus(draft);
    sim.settle();
    (void)ForeignFocusTracker::shared();  // as the shell starts it at launch
    platform::sim::SimDesktop::AppSetup own;
    // The process id is what makes the launched application count as this program. Its bundle
    // identifier is also the one the fixture gave to the BlacklistManager.
    own.pid = sim.desktop.ownPid();
    own.name = "Quenvale";
    own.bundleIdentifier = "com.vesk.quenvale";
    sim.desktop.focus(sim.addWindow(sim.desktop.launch(own), {300, 200, 400, 300}, "Quenvale"));
    sim.settle();
    // A precondition rather than a result: if Editor were still in front, the title below would
    // appear without any help from the tracker.
    ASSERT_EQ(sim.desktop.frontmostApplication()->localizedName, "Quenvale");

    auto m = Model(input, Model::System::current());
    const auto content = m.content();
    const auto* ignore = row(content, QuickAction::ignoreActiveApplication);
    EXPECT_EQ(ignore->title, "Ignorer Editor");
    EXPECT_TRUE(ignore->isEnabled);
    m.perform(QuickAction::ignoreActiveApplication);
    // The click must exclude the same application that the title named. The identifier belongs to
    // the application that addApp created from the name "Editor", capital letter included.
    EXPECT_TRUE(blacklist->isBlacklisted("com.example.Editor"));
}

// Follows the row through its states: no application gives a general title and a disabled row, one
// without a name shows its bundle identifier, and an excluded one keeps its name but can no longer
// be clicked.
TEST_F(MenuBarViewModelTest, TheIgnoreRowNamesTheFrontmostApplicationAndExcludesItOnClick) {
    EXPECT_EQ(row(model().content(), QuickAction::ignoreActiveApplication)->title,
              "Ignorer l'application active");
    EXPECT_FALSE(row(model().content(), QuickAction::ignoreActiveApplication)->isEnabled);

    frontmost = app(7, "com.example.notes", std::nullopt);
    setEnglish(true);
    EXPECT_EQ(row(model().content(), QuickAction::ignoreActiveApplication)->title,
              "Ignore com.example.notes");

    frontmost = app(8, "com.example.editor", "Editor");
    // The model is built while Editor is in front, and Mail takes over before the click. The
    // action asks for the frontmost application again when it runs, so Mail is excluded and Editor
    // is not.
    auto m = model();
    frontmost = app(9, "com.example.mail", "Mail");  // changed after drawing
    m.perform(QuickAction::ignoreActiveApplication);
    EXPECT_TRUE(blacklist->isBlacklisted("com.example.mail"));
    EXPECT_FALSE(blacklist->isBlacklisted("com.example.editor"));
    // Excluding an application also releases its windows, once, on the screen given in the input.
    EXPECT_EQ(calls, std::vector<std::string>{"unassign com.example.mail Built-in"});
    // The content needs a name of its own because the row pointer leads into it.
    const auto after = model().content();
    const auto* excluded = row(after, QuickAction::ignoreActiveApplication);
    EXPECT_EQ(excluded->title, "Ignore Mail");
    EXPECT_FALSE(excluded->isEnabled);
}

TEST_F(MenuBarViewModelTest, ThePresetGridMarksTheMatchingEntryOrOffersTheCustomCard) {
    // Entry 5 of the default list is grid2x2. The custom title has to appear both on the cell and
    // in the summary line.
    presets->rename(presets->entries().at(5).id, "Quad");  // grid2x2
    input.activePreset = Preset::grid2x2;
    input.activeWorkspaceSummary = workspace("workspace-2", "Workspace 2", true);
    allCallbacks();
    auto c = model().content();
    // An assertion that stops the test, because the check of cell 5 further down needs the list to
    // be that long.
    ASSERT_EQ(c.layouts.cells.size(), 8u);
    for (const auto& cell : c.layouts.cells) EXPECT_EQ(cell.isActive, cell.kind == Preset::grid2x2);
    EXPECT_EQ(c.layouts.cells.at(5).title, "Quad");
    EXPECT_FALSE(c.layouts.customLayoutCardTitle);
    EXPECT_EQ(c.layouts.summaryText, "Quad · Espace 2");

    // No active preset means that the zones match none: no cell is marked and the custom card is
    // offered. The card and the summary differ in capitals, "Custom layout" against "Custom
    // Layout".
    input.activePreset.reset();
    setEnglish(true);
    c = model().content();
    EXPECT_TRUE(
        std::none_of(c.layouts.cells.begin(), c.layouts.cells.end(), [](auto& x) { return x.isActive; }));
    EXPECT_EQ(c.layouts.customLayoutCardTitle, "Custom layout");
    EXPECT_EQ(c.layouts.summaryText, "Custom Layout · Workspace 2");

    // The active preset was removed from the list: nothing marked, no card, still named.
    input.activePreset = Preset::mainStackLeft;
    // Entry 4 is mainStackLeft. Once it is gone from the store the summary uses the preset's
    // built-in name, and without an active workspace the part after the dot is left out.
    presets->remove(presets->entries().at(4).id);
    input.activeWorkspaceSummary.reset();
    c = model().content();
    EXPECT_TRUE(
        std::none_of(c.layouts.cells.begin(), c.layouts.cells.end(), [](auto& x) { return x.isActive; }));
    EXPECT_FALSE(c.layouts.customLayoutCardTitle);
    EXPECT_EQ(c.layouts.summaryText, "Main left");

    auto m = model();
    // A click passes the preset itself to the callback, so the log shows its raw name and not a
    // title from the list.
    m.applyPreset(Preset::topBottom);
    EXPECT_EQ(calls, std::vector<std::string>{"apply topBottom"});
}

// A name is shortened or translated when the id is that of a default workspace and the name still
// carries the same number. "workspace-1" named "Workspace 1" becomes E1 or W1; the same id named
// "Workspace 2" stays as it is, and so does number 4, which is not among the defaults.
TEST_F(MenuBarViewModelTest, WorkspaceNamesAreShortenedOnlyForDefaultWorkspacesUnderTheirDefaultName) {
    struct Case {
        const char* id;
        const char* name;
        const char* frenchSlot;
        const char* englishSlot;
        const char* french;
        const char* english;
    } cases[] = {
        {"workspace-1", "Workspace 1", "E1", "W1", "Espace 1", "Workspace 1"},
        {"workspace-3", "Workspace 3", "E3", "W3", "Espace 3", "Workspace 3"},
        {"workspace-2", "Travail", "Travail", "Travail", "Travail", "Travail"},
        {"workspace-1", "Workspace 2", "Workspace 2", "Workspace 2", "Workspace 2", "Workspace 2"},
        {"workspace-4", "Workspace 4", "Workspace 4", "Workspace 4", "Workspace 4", "Workspace 4"},
    };
    for (const auto& k : cases) {
        const auto ws = workspace(k.id, k.name);
        // The language is an argument of these static functions, so both are checked without
        // touching the language store.
        EXPECT_EQ(Model::workspaceSlotLabel(ws, false), k.frenchSlot);
        EXPECT_EQ(Model::workspaceSlotLabel(ws, true), k.englishSlot);
        EXPECT_EQ(Model::workspaceDisplayName(ws, false), k.french);
        EXPECT_EQ(Model::workspaceDisplayName(ws, true), k.english);
    }
}

// The panel names a workspace with one word per language wherever it shows one: its section, its tiles, the
// active workspace's line, the layout summary and the automatic layout's status.
TEST_F(MenuBarViewModelTest, EveryPartOfThePanelNamesTheWorkspaceTheSameWay) {
    allCallbacks();
    input.workspaces = {workspace("workspace-1", "Workspace 1", true),
                        workspace("workspace-2", "Workspace 2")};
    // The input takes the list and the active workspace separately, so both have to be given and
    // agree.
    input.activeWorkspaceSummary = input.workspaces.front();
    spaceAutoTiling = true;
    const struct {
        bool english;
        const char* section;
        std::vector<std::string> tiles;
        const char* active;
        const char* status;
    } cases[] = {
        {false, "Espace", {"E1", "E2"}, "Actif : Espace 1", "Disposition automatique active sur Espace 1"},
        {true, "Workspace", {"W1", "W2"}, "Active: Workspace 1", "Automatic layout active on Workspace 1"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.section);
        setEnglish(k.english);
        const auto c = model().content();
        ASSERT_TRUE(c.workspace);
        EXPECT_EQ(c.workspace->title, k.section);
        std::vector<std::string> tiles;
        for (const auto& tile : c.workspace->tiles) tiles.push_back(tile.label);
        EXPECT_EQ(tiles, k.tiles);
        // rfind with position 0 can match at the start alone, which makes this a prefix test. The
        // line goes on with the memorized layout, and that part is covered by the next test.
        EXPECT_EQ(c.workspace->statusLine.value_or("").rfind(k.active, 0), 0u) << *c.workspace->statusLine;
        EXPECT_EQ(c.statusCard.status.detail, k.status);
        // Looks for the separator together with the name, as the text before it names the layout
        // and is not the point here.
        EXPECT_NE(c.layouts.summaryText.find(std::string(" · ") + (k.english ? "Workspace 1" : "Espace 1")),
                  std::string::npos)
            << c.layouts.summaryText;
    }
}

// The three endings have an order: a preferred preset comes before a snapshot, and a snapshot
// before the text for nothing memorized. hasSnapshot stays true when the preset is set, so the
// last check shows the preset winning.
TEST_F(MenuBarViewModelTest, TheActiveWorkspaceLineNamesItsPresetSnapshotOrNothing) {
    auto ws = workspace("workspace-1", "Workspace 1", true);
    EXPECT_EQ(Model::activeWorkspaceStatusText(ws, false), "Actif : Espace 1 · Aucune disposition mémorisée");
    EXPECT_EQ(Model::activeWorkspaceStatusText(ws, true), "Active: Workspace 1 · No memorized layout");
    ws.hasSnapshot = true;
    EXPECT_EQ(Model::activeWorkspaceStatusText(ws, true), "Active: Workspace 1 · Memorized custom layout");
    ws.preferredPreset = Preset::twoColumns;
    presets->rename(presets->entries().at(0).id, "Halves");  // custom titles are not used here
    EXPECT_EQ(Model::activeWorkspaceStatusText(ws, true), "Active: Workspace 1 · 2 columns");
}

TEST_F(MenuBarViewModelTest, TheAddTileDisappearsAtSixWorkspacesAndAnEmptyListHidesTheSection) {
    allCallbacks();
    EXPECT_FALSE(model().content().workspace);
    // Adds six and takes the last one away, leaving workspace-1 to workspace-5: one below the
    // limit, where the add tile is still there.
    for (int n = 1; n <= 6; ++n) input.workspaces.push_back(workspace("workspace-" + std::to_string(n), "W"));
    input.workspaces.pop_back();
    auto c = model().content();
    EXPECT_EQ(c.workspace->tiles.size(), 5u);
    ASSERT_TRUE(c.workspace->addTile);
    EXPECT_EQ(c.workspace->addTile->toolTip, "Ajouter un espace");
    input.workspaces.push_back(workspace("workspace-6", "W"));
    c = model().content();
    EXPECT_EQ(c.workspace->tiles.size(), 6u);
    EXPECT_FALSE(c.workspace->addTile);
    auto m = model();
    // At six workspaces the call is refused by the model as well, although its callback is set.
    // The log therefore starts with the activation.
    m.addWorkspace();
    m.activateWorkspace("workspace-6");
    m.duplicateWorkspace("workspace-2");
    EXPECT_EQ(calls, (std::vector<std::string>{"activate workspace-6", "duplicate workspace-2"}));
}

// The count takes the singular for 1 alone, so 0 reads "0 windows". The preset follows after a dot
// when the group has one, named by its entry in the list passed in.
TEST_F(MenuBarViewModelTest, SnapGroupDetailsCountWindowsAndNameThePreset) {
    const auto& entries = presets->entries();
    struct Case {
        int64_t count;
        std::optional<Preset> preset;
        bool english;
        const char* detail;
    } cases[] = {
        {1, std::nullopt, true, "1 window"},
        {1, std::nullopt, false, "1 fenêtre"},
        {0, std::nullopt, true, "0 windows"},
        {3, std::nullopt, false, "3 fenêtres"},
        {3, Preset::mainStackLeft, true, "3 windows · Main left"},
    };
    for (const auto& k : cases) {
        const Model::SnapGroupSummary group{"g", "G", k.count, k.preset, {}};
        EXPECT_EQ(Model::snapGroupDetailText(group, entries, k.english), k.detail);
    }
    const Model::SnapGroupSummary group{"g", "G", 3, Preset::mainStackLeft, {}};
    presets->rename(entries.at(4).id, "Coding");
    EXPECT_EQ(Model::snapGroupDetailText(group, presets->entries(), true), "3 windows · Coding");
    // An empty title does not leave a gap: the text goes back to the preset's built-in name.
    presets->rename(presets->entries().at(4).id, "");
    EXPECT_EQ(Model::snapGroupDetailText(group, presets->entries(), true), "3 windows · Main left");
}

// A group alone is not enough for the section, since the capture callback is missing at first.
// With the callback and no groups the section appears with no rows and just the capture button.
TEST_F(MenuBarViewModelTest, TheGroupsSectionNeedsTheCaptureCallbackAndShowsOnlyItWithoutGroups) {
    input.snapGroups = {{"g1", "Code", 2, std::nullopt, {}}};
    EXPECT_FALSE(model().content().groups);
    allCallbacks();
    input.snapGroups.clear();
    const auto c = model().content();
    ASSERT_TRUE(c.groups);
    EXPECT_TRUE(c.groups->rows.empty());
    EXPECT_EQ(c.groups->captureTitle, "Mémoriser la disposition");
    EXPECT_TRUE(c.groups->isCaptureEnabled);
}

// Walks one model through both sheets: begin fills in the current name, cancel closes without a
// callback, and save hands over the text and closes.
TEST_F(MenuBarViewModelTest, RenameSheetsHandOverTheTextUnchangedAndCloseWhateverHappens) {
    allCallbacks();
    input.workspaces = {workspace("workspace-1", "Workspace 1", true)};
    input.snapGroups = {{"g1", "Code", 2, std::nullopt, {}}};
    auto m = model();
    m.beginWorkspaceRename("workspace-1");
    auto sheet = m.content().renameSheet;
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title, "Renommer l’espace");
    // The field starts with the stored name and not with the translated "Espace 1" that the panel
    // displays, so saving it unchanged does not alter the workspace.
    EXPECT_EQ(sheet->text, "Workspace 1");
    m.cancelRename();
    EXPECT_FALSE(m.content().renameSheet);
    EXPECT_TRUE(calls.empty());

    m.beginWorkspaceRename("workspace-1");
    // Blank text is neither refused nor trimmed here. The callback receives the three spaces, and
    // whoever implements it decides what they mean.
    m.setRenamingText("   ");
    m.saveWorkspaceRename();
    EXPECT_FALSE(m.renamingWorkspaceID());
    m.beginSnapGroupRename("g1");
    EXPECT_EQ(m.content().renameSheet->title, "Renommer le groupe");
    EXPECT_EQ(m.renamingText(), "Code");
    m.setRenamingText(" Focus ");
    m.saveSnapGroupRename();
    m.removeSnapGroup("g1");
    EXPECT_EQ(calls, (std::vector<std::string>{"rename workspace-1 [   ]", "renameGroup g1 [ Focus ]",
                                               "remove g1"}));

    // Without a rename callback the menu item is off and the sheet's button too.
    input.callbacks.onRenameSnapGroup = nullptr;
    // Renaming and removing depend on separate callbacks, so losing the first leaves the second
    // available.
    const auto c = model().content();
    EXPECT_FALSE(c.groups->rows.at(0).canRename);
    EXPECT_TRUE(c.groups->rows.at(0).canRemove);
}

// The same model is asked twice, with no rebuild between. It looks up the language at each
// evaluation, so an open popover needs a new evaluation and not a new model to change its texts.
TEST_F(MenuBarViewModelTest, SwitchingTheLanguageChangesTheTextsOfTheNextEvaluation) {
    allCallbacks();
    auto m = model();
    EXPECT_EQ(m.content().actions.autoLayout.title, "Disposition automatique");
    setEnglish(true);
    const auto c = m.content();
    EXPECT_EQ(c.actions.autoLayout.title, "Auto Layout");
    EXPECT_EQ(c.layouts.title, "Layouts");
    EXPECT_EQ(row(c, QuickAction::quit)->title, "Quit Quenvale");
    EXPECT_EQ(c.header.accessibilityStatusLabel, "Accessibility active");
    EXPECT_EQ(c.header.version, "2.3");
}

// X11 has no accessibility permission: the header says so instead of reporting one as active.
TEST_F(MenuBarViewModelTest, TheHeaderSaysNoPermissionIsNeededWhereTheDesktopHasNone) {
    const struct {
        bool english;
        // Empty leaves isPermissionRequired unset, and the header then reads as if a permission
        // were required.
        std::optional<bool> required;
        const char* label;
    } cases[] = {
        {false, std::nullopt, "Accessibilité active"},
        {false, true, "Accessibilité active"},
        {false, false, "Aucune autorisation requise sur ce bureau"},
        {true, false, "No permission needed on this desktop"},
    };
    for (const auto& c : cases) {
        setEnglish(c.english);
        auto s = system();
        if (c.required) s.isPermissionRequired = [required = *c.required] { return required; };
        const auto content = Model(input, s).content();
        EXPECT_EQ(content.header.accessibilityStatusLabel, c.label);
        // The label changes but the state does not: the header counts as trusted in each case,
        // because the input's status is trusted.
        EXPECT_TRUE(content.header.isTrusted) << c.label;
    }
}

}  // namespace

}  // namespace menu_bar_view_model_tests
