// The menu manager on the simulated tray: the status item and its symbol and tint, opening and closing
// the popover, its placement, the notifications that refresh it, the menu it builds and the callbacks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Features/MenuBar/MenuManager.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"
#include "Support/SimPlatform.hpp"

namespace menu_manager_tests {

using namespace quenvale;
using Preset = LayoutEngine::LayoutPreset;
using platform::Rect;

namespace {

// The visible frame's edges, 1440 and 875, are the ones the popover placement is measured against
// further down.
const platform::Screen kScreen{1, "Built-in", {0, 0, 1440, 900}, {0, 0, 1440, 875}, 1};

// Each test builds a manager on the simulated tray, acts through a click, a notification or a
// direct call, and usually lets sim.settle() run the queued work before it looks at the status
// item or at calls. As in the other fixture, sim comes first so that it outlives what is built on
// it.
class MenuManagerTest : public ::testing::Test {
  protected:
    // The lambdas read the fixture's fields when the manager asks, so a test can change a field
    // after start(). A test that wants to count questions replaces one lambda in the returned
    // value before it calls create().
    MenuManager::Collaborators collaborators() {
        MenuManager::Collaborators c;
        c.statusItem = &sim.statusItem;
        c.notifications = &sim.notifications;
        c.mainQueue = &sim.queue;
        c.events = &sim.desktop;
        c.languageStore = &language;
        c.presetStore = std::make_shared<PresetStore>(sim.home.file("presets.json"));
        c.blacklistManager = std::make_shared<BlacklistManager>(&sim.defaults, nullptr, "com.vesk.quenvale");
        c.activeScreen = [this] { return screen; };
        // The manager is given zones and no preset, so it has to recognize the active preset from
        // them. Setting liveZones replaces the zones computed from preset, which is how a test
        // shows a custom grid.
        c.zones = [this](const platform::Screen& s) {
            return liveZones ? *liveZones : LayoutEngine::zones(preset, s);
        };
        c.defaultZones = [](const platform::Screen& s) { return LayoutEngine::defaultZonesForScreen(s); };
        c.hasScreenSession = [this](const platform::Screen&) { return hasSession; };
        c.activeWorkspace = [this](const platform::Screen&) { return activeWorkspace; };
        c.workspaces = [this](const platform::Screen&) { return workspaces; };
        c.snapGroups = [this](const platform::Screen&) { return snapGroups; };
        // The delegate is looked up through a function, so it can disappear while the test runs.
        // It offers activation and capture alone; its other functions stay empty, which the
        // callbacks test uses for a removal that nobody handles.
        c.applicationDelegate = [this]() -> std::optional<MenuManager::ApplicationDelegate> {
            if (!hasDelegate) return std::nullopt;
            MenuManager::ApplicationDelegate d;
            d.activateWorkspace = [this](const WorkspaceID& id, const platform::Screen& s) {
                calls.push_back("activate " + id.rawValue + " on " + s.localizedName);
            };
            d.captureSnapGroup = [this](const platform::Screen& s) {
                calls.push_back("capture on " + s.localizedName);
            };
            return d;
        };
        // Joins the selector and its optional argument with a space, for example
        // "applyLayoutPreset: twoColumns". Without an argument the selector stands alone.
        c.sendAction = [this](const std::string& selector, const std::optional<std::string>& sender) {
            calls.push_back(selector + (sender ? " " + *sender : ""));
        };
        c.terminate = [this] { calls.push_back("terminate"); };
        // Making and showing are counted apart: the title is recorded when the window is made, and
        // the returned function counts how often it is shown.
        c.makeSettingsWindow = [this](const std::string& title) -> std::function<void()> {
            windowsMade.push_back(title);
            return [this] { ++settingsShown; };
        };
        return c;
    }
    std::shared_ptr<MenuManager> make() { return MenuManager::create(collaborators()); }
    // Gives the model behind the popover's content, or null when there is no content or it is not
    // the manager's view.
    std::shared_ptr<MenuBarViewModel> shownModel() {
        auto view = std::dynamic_pointer_cast<MenuManager::MenuView>(sim.statusItem.popoverContent());
        return view ? view->model() : nullptr;
    }
    // Collects the placement messages from the recent log in order, cutting off whatever stands
    // before "Popover placement" so that tests can compare from a fixed start.
    std::vector<std::string> placementLines() {
        std::vector<std::string> out;
        const auto tail = SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity);
        size_t start = 0;
        while (start < tail.size()) {
            size_t end = tail.find('\n', start);
            // The last line may have no newline. Taking the end of the text instead moves start
            // past it and ends the loop.
            if (end == std::string::npos) end = tail.size();
            const auto line = tail.substr(start, end - start);
            const auto at = line.find("Popover placement");
            if (at != std::string::npos) out.push_back(line.substr(at));
            start = end + 1;
        }
        return out;
    }

    quenvale::testing::SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    std::optional<platform::Screen> screen = kScreen;
    Preset preset = Preset::mainStackLeft;
    std::optional<std::vector<LayoutEngine::Zone>> liveZones;
    bool hasSession = false;
    bool hasDelegate = true;
    std::optional<MenuManager::WorkspaceSummary> activeWorkspace;
    std::vector<MenuManager::WorkspaceSummary> workspaces;
    std::vector<MenuManager::SnapGroupSummary> snapGroups;
    std::vector<std::string> calls;
    std::vector<std::string> windowsMade;
    int settingsShown = 0;
};

TEST_F(MenuManagerTest, StartShowsOneStatusItemWithTheActivePresetsSymbol) {
    auto manager = make();
    EXPECT_FALSE(sim.statusItem.isShown());
    manager->start();
    // A second start must not put up another status item, which the count of 1 below proves.
    manager->start();
    EXPECT_EQ(sim.statusItem.showCount(), 1);
    EXPECT_EQ(sim.statusItem.toolTip(), "Quenvale");
    EXPECT_EQ(sim.statusItem.symbolName(), "rectangle.lefthalf.filled");
    EXPECT_EQ(sim.statusItem.accessibilityDescription(), "Quenvale");
    EXPECT_EQ(sim.statusItem.tint(), platform::StatusItemTint::none);

    // Only the preset notification refreshes the symbol.
    preset = Preset::grid2x2;
    // Running the queue changes nothing here, because no notification told the manager about the
    // new preset. The symbol follows after the notification is posted and the queue has run.
    sim.settle();
    EXPECT_EQ(sim.statusItem.symbolName(), "rectangle.lefthalf.filled");
    sim.notifications.post(NotificationName::quenvaleActivePresetDidChange);
    sim.settle();
    EXPECT_EQ(sim.statusItem.symbolName(), "rectangle.split.2x2.fill");
}

TEST_F(MenuManagerTest, EachPresetHasItsSymbolAndTheRestFallBack) {
    // The empty optional is a usable key, so the case without a preset stands in the same table.
    // It shares its symbol with three columns, four columns and the centered main window.
    const std::map<std::optional<Preset>, std::string> expected{
        {Preset::twoColumns, "rectangle.split.2x1.fill"},
        {Preset::topBottom, "rectangle.split.1x2.fill"},
        {Preset::mainStackRight, "rectangle.righthalf.filled"},
        {Preset::mainStackLeft, "rectangle.lefthalf.filled"},
        {Preset::grid2x2, "rectangle.split.2x2.fill"},
        {Preset::threeColumns, "rectangle.split.3x1.fill"},
        {Preset::fourColumns, "rectangle.split.3x1.fill"},
        {Preset::mainCenter, "rectangle.split.3x1.fill"},
        {std::nullopt, "rectangle.split.3x1.fill"},
    };
    for (const auto& [p, name] : expected) EXPECT_EQ(MenuManager::statusIconName(p), name);

    // A custom grid, and a symbol the tray cannot draw.
    liveZones = std::vector<LayoutEngine::Zone>{{"a", "A", {5, 5, 700, 865}}};
    // One zone that fits no preset gives the general symbol.
    auto manager = make();
    manager->start();
    EXPECT_EQ(sim.statusItem.symbolName(), "rectangle.split.3x1.fill");
    liveZones.reset();
    preset = Preset::twoColumns;
    // The preset has a symbol, but the tray reports that it cannot draw it, so the general one is
    // used instead. The permission update is what makes the manager choose again.
    sim.statusItem.setMissingSymbols({"rectangle.split.2x1.fill"});
    manager->updateAccessibilityStatus(true, false);
    EXPECT_EQ(sim.statusItem.symbolName(), "rectangle.split.3x1.fill");
}

// Trusted decides first: the third case passes revoked as well and still ends up trusted and
// without a tint. The revoked flag matters just to tell the two untrusted states apart, and both
// of these are orange.
TEST_F(MenuManagerTest, ThePermissionStateSetsTheStatusAndTheTint) {
    struct Case {
        bool trusted, revoked;
        MenuManager::AccessibilityStatus status;
        platform::StatusItemTint tint;
    } cases[] = {
        {false, true, MenuManager::AccessibilityStatus::revoked, platform::StatusItemTint::orange},
        {false, false, MenuManager::AccessibilityStatus::missing, platform::StatusItemTint::orange},
        {true, true, MenuManager::AccessibilityStatus::trusted, platform::StatusItemTint::none},
    };
    auto manager = make();
    // Before the first update the manager assumes that the permission is missing.
    EXPECT_EQ(manager->accessibilityStatus(), MenuManager::AccessibilityStatus::missing);
    manager->start();
    // The popover is opened before the loop because shownModel() reads what the tray hosts. There
    // is no settle inside the loop, so the model must be replaced within the update call itself.
    sim.statusItem.click();
    sim.settle();
    ASSERT_TRUE(sim.statusItem.isPopoverShown());
    for (const auto& c : cases) {
        manager->updateAccessibilityStatus(c.trusted, c.revoked);
        EXPECT_EQ(manager->accessibilityStatus(), c.status);
        EXPECT_EQ(sim.statusItem.tint(), c.tint);
        // The open popover shows the new status at once.
        ASSERT_TRUE(shownModel());
        EXPECT_EQ(shownModel()->input().accessibilityStatus, c.status);
    }
}

// A menu is costly enough to be built on demand. The counter shows that a permission change and a
// notification before the first opening build none, while the status item still gets its symbol
// and tint.
TEST_F(MenuManagerTest, TheMenuIsBuiltWhenThePopoverOpensAndNotBefore) {
    // Only a menu asks for the workspaces: each question is one menu built.
    int built = 0;
    auto c = collaborators();
    c.workspaces = [&](const platform::Screen&) {
        ++built;
        return workspaces;
    };
    auto manager = MenuManager::create(std::move(c));
    manager->start();
    manager->updateAccessibilityStatus(false, true);
    sim.notifications.post(ScreenSessionStore::sessionDidChangeNotification);
    sim.settle();
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(sim.statusItem.popoverContent());
    // The status item itself is up to date without a menu.
    EXPECT_EQ(sim.statusItem.symbolName(), "rectangle.lefthalf.filled");
    EXPECT_EQ(sim.statusItem.tint(), platform::StatusItemTint::orange);

    sim.statusItem.click();
    sim.settle();
    ASSERT_TRUE(sim.statusItem.isPopoverShown());
    EXPECT_EQ(built, 1);
    ASSERT_TRUE(shownModel());
    // The update made before any menu existed was kept, and the first menu picks it up.
    EXPECT_EQ(shownModel()->input().accessibilityStatus, MenuManager::AccessibilityStatus::revoked);
    EXPECT_EQ(shownModel()->input().currentScreen, kScreen);

    // Closed again, a permission change waits for the next opening, which shows it.
    sim.statusItem.click();
    // The counter stays at 1 after this update and goes to 2 with the next click: the closed
    // popover is not rebuilt, yet the reopened one does not show old content.
    manager->updateAccessibilityStatus(true, false);
    EXPECT_EQ(built, 1);
    sim.statusItem.click();
    sim.settle();
    EXPECT_EQ(built, 2);
    EXPECT_EQ(shownModel()->input().accessibilityStatus, MenuManager::AccessibilityStatus::trusted);
}

// Opening waits for the queue, while closing by click takes effect within the call, so there is no
// settle after the second click. The event monitor must come and go with the popover.
TEST_F(MenuManagerTest, ClickingOpensThePopoverAndClickingAgainOrElsewhereClosesIt) {
    auto manager = make();
    manager->start();
    ASSERT_TRUE(sim.statusItem.click());
    EXPECT_FALSE(sim.statusItem.isPopoverShown());  // it opens on the next turn
    sim.settle();
    EXPECT_TRUE(sim.statusItem.isPopoverShown());
    EXPECT_EQ(sim.statusItem.popoverSize(), (platform::Size{380, 580}));
    EXPECT_TRUE(manager->isEventMonitorInstalled());
    sim.statusItem.click();
    EXPECT_FALSE(sim.statusItem.isPopoverShown());
    EXPECT_FALSE(manager->isEventMonitorInstalled());

    sim.statusItem.click();
    sim.settle();
    // A press in another application does not reach the tray, so the event monitor has to notice
    // it. The right button is used here, and the close arrives through the queue.
    platform::Event mouseDown;
    mouseDown.type = platform::EventType::rightMouseDown;
    sim.desktop.injectEvent(mouseDown, platform::sim::SimDesktop::EventTarget::otherApplication);
    sim.settle();
    EXPECT_FALSE(sim.statusItem.isPopoverShown());
    EXPECT_FALSE(manager->isEventMonitorInstalled());
}

TEST_F(MenuManagerTest, TheTrayMenuOpensThePopoverTheSettingsAndQuitsInTheInterfaceLanguage) {
    auto manager = make();
    EXPECT_TRUE(sim.statusItem.menu().empty()) << "nothing before start";
    manager->start();
    // Reads the tray's menu anew on each call and writes separators as "--", so one comparison
    // covers titles, order and grouping.
    const auto titles = [this] {
        std::vector<std::string> out;
        for (const auto& entry : sim.statusItem.menu()) out.push_back(entry.isSeparator ? "--" : entry.title);
        return out;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"Ouvrir Quenvale", "Réglages…", "--", "Quitter Quenvale"}));

    ASSERT_TRUE(sim.statusItem.chooseMenuEntry("Ouvrir Quenvale"));
    sim.settle();
    EXPECT_TRUE(sim.statusItem.isPopoverShown());
    // Unlike a click on the icon, which would close it, this entry opens and does not toggle.
    ASSERT_TRUE(sim.statusItem.chooseMenuEntry("Ouvrir Quenvale"));
    sim.settle();
    EXPECT_TRUE(sim.statusItem.isPopoverShown()) << "opening an open popover leaves it open";

    ASSERT_TRUE(sim.statusItem.chooseMenuEntry("Réglages…"));
    ASSERT_TRUE(sim.statusItem.chooseMenuEntry("Quitter Quenvale"));
    // The settings entry goes out as an action for the application to handle, while quitting uses
    // the terminate function directly.
    EXPECT_EQ(calls, (std::vector<std::string>{"showSettingsWindow:", "terminate"}));

    // Nothing is restarted or settled between this change and the next look at the menu, so the
    // titles have to follow the store by themselves.
    language.setLanguage(AppLanguage::english);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Open Quenvale", "Settings…", "--", "Quit Quenvale"}));
    ASSERT_TRUE(sim.statusItem.chooseMenuEntry("Quit Quenvale"));
    EXPECT_EQ(calls.back(), "terminate");
}

// The frame must stay 4 inside the visible frame at the sides and 6 below its top, with y growing
// upwards. For y 300 the top is 300 + 580 = 880, above 875 - 6 = 869, so y becomes 289. For x 1100
// the right edge is 1480, beyond 1440 - 4 = 1436, so x becomes 1056. A frame within the limits is
// returned as it is.
TEST_F(MenuManagerTest, ThePopoverIsHeldInsideTheVisibleFrameAtOnceAndAgainLater) {
    const struct {
        Rect frame;
        Rect adjusted;
    } cases[] = {
        {{100, 300, 380, 580}, {100, 289, 380, 580}},  // top 10 above the limit: down by 10
        {{-2, 100, 380, 580}, {4, 100, 380, 580}},     // left of the frame: 4 inside it
        {{1100, 100, 380, 580}, {1056, 100, 380, 580}},
        {{200, 100, 380, 580}, {200, 100, 380, 580}},
    };
    const Rect visible{0, 0, 1440, 875};
    for (const auto& c : cases) EXPECT_EQ(MenuManager::adjustedPopoverFrame(c.frame, visible), c.adjusted);

    auto manager = make();
    manager->start();
    sim.statusItem.click();
    sim.settle();
    // The popover ends up against both limits, 869 at the top and 1436 at the right, so the
    // correction was applied on opening.
    const Rect placed = *sim.statusItem.popoverFrame();
    EXPECT_EQ(placed.maxY(), 869);
    EXPECT_EQ(placed.maxX(), 1436);
    // The second placement runs on a short delay, so simulated time has to move on before both
    // lines are in the log: the immediate one first, then the deferred one.
    sim.queue.advance(0.05);
    const auto lines = placementLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Popover placement phase=immediate original={{", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" visible={{0, 0}, {1440, 875}}"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("Popover placement phase=deferred", 0), 0u);
}

// The tray lists the views it was given to host, so one more name means one more menu was built
// and handed over. With the popover closed the number must not move.
TEST_F(MenuManagerTest, NotificationsRebuildTheMenuOnlyWhileItIsShown) {
    auto manager = make();
    manager->start();
    const auto before = sim.statusItem.hostedViewNames().size();
    sim.notifications.post(ScreenSessionStore::sessionDidChangeNotification);
    sim.notifications.post(NotificationName::runtimeIncidentDidChange);
    sim.settle();
    EXPECT_EQ(sim.statusItem.hostedViewNames().size(), before);

    sim.statusItem.click();
    sim.settle();
    for (const char* name :
         {ScreenSessionStore::sessionDidChangeNotification, NotificationName::runtimeTriggerDidChange,
          NotificationName::quenvaleAutoTilingDidChange}) {
        // The count is taken again on each pass, because the notification before has already added
        // one. Exactly one more is expected, so a notification that caused two rebuilds would fail
        // as well.
        const auto count = sim.statusItem.hostedViewNames().size();
        sim.notifications.post(name);
        sim.settle();
        EXPECT_EQ(sim.statusItem.hostedViewNames().size(), count + 1) << name;
    }
}

// Three summaries cover the three sources: the active workspace takes the live zones even though
// it has a stored preview, another keeps its stored one, and one without any takes the default
// zones.
TEST_F(MenuManagerTest, WorkspacePreviewsAreBackfilledFromTheLiveAndDefaultZones) {
    const Rect visible{0, 0, 1000, 500};
    const std::vector<LayoutEngine::Zone> live{{"l", "L", {0, 0, 500, 500}},
                                               {"r", "R", {500, 250, 500, 250}}};
    const std::vector<LayoutEngine::Zone> defaults{{"d", "D", {0, 0, 1000, 500}}};
    MenuManager::WorkspaceSummary active{"workspace-1", "Workspace 1", std::nullopt,
                                         true,          true,          {{0, 0, 0.5, 0.5}}};
    MenuManager::WorkspaceSummary stored{"workspace-2", "Workspace 2", std::nullopt,
                                         true,          false,         {{0, 0, 0.2, 1}}};
    MenuManager::WorkspaceSummary bare{"workspace-3", "Workspace 3", std::nullopt, false, false, {}};

    auto result = MenuManager::backfilledWorkspacePreviews({active, stored, bare}, WorkspaceID("workspace-1"),
                                                           live, defaults, visible);
    // Zones are divided by the visible frame of 1000 by 500. The zone {500, 250, 500, 250} gives x
    // 500/1000, y 250/500, and the same for its size, so 0.5 four times.
    EXPECT_EQ(result[0].previewZones,
              (std::vector<MenuManager::PreviewZone>{{0, 0, 0.5, 1}, {0.5, 0.5, 0.5, 0.5}}));
    EXPECT_EQ(result[1].previewZones, stored.previewZones);
    EXPECT_EQ(result[2].previewZones, (std::vector<MenuManager::PreviewZone>{{0, 0, 1, 1}}));

    // Without an active id every summary keeps its own or takes the defaults.
    result = MenuManager::backfilledWorkspacePreviews({active, bare}, std::nullopt, live, defaults, visible);
    EXPECT_EQ(result[0].previewZones, active.previewZones);

    // A visible frame without width cannot be divided by. The active workspace and the bare one
    // come back empty, while the stored preview needs no computing and survives.
    result = MenuManager::backfilledWorkspacePreviews({active, stored, bare}, WorkspaceID("workspace-1"),
                                                      live, defaults, Rect{0, 0, 0, 500});
    EXPECT_TRUE(result[0].previewZones.empty());
    EXPECT_EQ(result[1].previewZones, stored.previewZones);
    EXPECT_TRUE(result[2].previewZones.empty());
}

TEST_F(MenuManagerTest, AMenuAsksForTheActiveScreenOnce) {
    // Each question may cost a round trip to the server for the pointer.
    int asked = 0;
    auto c = collaborators();
    c.activeScreen = [&]() -> std::optional<platform::Screen> {
        ++asked;
        return kScreen;
    };
    auto manager = MenuManager::create(std::move(c));
    // Creating the manager may already ask for the screen, so the counter starts again here and
    // covers the building of one menu.
    asked = 0;
    const auto model = manager->makeMenuBarView();
    EXPECT_EQ(model->input().currentScreen, kScreen);
    EXPECT_EQ(asked, 1);
}

// Checks the input the manager assembles, first with a screen and then without one. No start() is
// needed, as makeMenuBarView() can be called by itself.
TEST_F(MenuManagerTest, TheMenuIsBuiltForTheActiveScreen) {
    activeWorkspace =
        MenuManager::WorkspaceSummary{"workspace-1", "Workspace 1", std::nullopt, true, true, {}};
    workspaces = {*activeWorkspace};
    snapGroups = {{"g1", "Code", 2, std::nullopt, {}}};
    auto manager = make();
    auto model = manager->makeMenuBarView();
    const auto& in = model->input();
    EXPECT_EQ(in.currentScreen, kScreen);
    EXPECT_EQ(in.activePreset, Preset::mainStackLeft);
    EXPECT_TRUE(in.canLockActivePreset);
    ASSERT_EQ(in.workspaces.size(), 1u);
    // The summary was set up without previews, so the three zones show that building the menu
    // fills them in from the zones in use.
    EXPECT_EQ(in.workspaces[0].previewZones.size(), 3u);  // the live zones of the preset
    EXPECT_EQ(in.snapGroups.size(), 1u);
    EXPECT_TRUE(in.callbacks.onOpenLayoutEditor);
    // There is no session on the screen, so there is nothing to release and the callback is left
    // out.
    EXPECT_FALSE(in.callbacks.onClearScreenMode);

    // The session flag is turned on at the same time to show that the screen comes first: without
    // one even the release callback is missing. The fixture still holds a workspace and a group,
    // and neither may reach the input.
    screen.reset();
    hasSession = true;
    model = manager->makeMenuBarView();
    EXPECT_FALSE(model->input().currentScreen);
    EXPECT_TRUE(model->input().workspaces.empty());
    EXPECT_TRUE(model->input().snapGroups.empty());
    EXPECT_FALSE(model->input().canLockActivePreset);
    EXPECT_FALSE(model->input().callbacks.onOpenLayoutEditor);
    EXPECT_FALSE(model->input().callbacks.onActivateWorkspace);
    EXPECT_FALSE(model->input().callbacks.onCaptureSnapGroup);
    EXPECT_FALSE(model->input().callbacks.onClearScreenMode);  // no screen, no session to release
    // The missing capture callback is what hides the section, the rule the view model's own tests
    // check.
    EXPECT_FALSE(model->content().groups);
}

TEST_F(MenuManagerTest, CallbacksSendTheirActionsOrCallTheDelegateAndRefreshTheMenu) {
    hasSession = true;
    auto manager = make();
    manager->start();
    manager->updateAccessibilityStatus(true, false);
    // The callbacks are copied out of the input, so they can be used after the model that carried
    // them is gone.
    auto cb = manager->makeMenuBarView()->input().callbacks;
    cb.onApplyPreset(Preset::twoColumns);
    cb.onOpenLayoutEditor();
    cb.onLockScreenMode();
    cb.onClearScreenMode();
    cb.onOpenAccessibilitySettings();
    cb.onOpenSettings();
    cb.onQuit();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "applyLayoutPreset: twoColumns",
                         "openLayoutEditor:", "lockActiveScreenPresetMode:", "clearActiveScreenSessionMode:",
                         "openAccessibilitySettings:", "showSettingsWindow:", "terminate"}));

    calls.clear();
    // Each of the next three callbacks must host one new menu, even the removal that the delegate
    // does not offer and that leaves no line in calls. The popover is never opened here, so these
    // rebuilds do not wait for it as those from notifications do.
    const auto hosted = sim.statusItem.hostedViewNames().size();
    cb.onActivateWorkspace("workspace-2");
    cb.onCaptureSnapGroup();
    cb.onRemoveSnapGroup("g1");  // the delegate offers no removal here
    EXPECT_EQ(calls, (std::vector<std::string>{"activate workspace-2 on Built-in", "capture on Built-in"}));
    EXPECT_EQ(sim.statusItem.hostedViewNames().size(), hosted + 3);

    // Without a delegate the callback is still present and can be called; it just reaches nobody.
    hasDelegate = false;
    calls.clear();
    manager->makeMenuBarView()->input().callbacks.onActivateWorkspace("workspace-2");
    EXPECT_TRUE(calls.empty());
}

// The window is made with the title of the language in use at the first opening. Changing the
// language later neither makes a second window nor a new title: one title is recorded and two
// showings are counted.
TEST_F(MenuManagerTest, TheSettingsWindowIsMadeOnceAndKeepsItsFirstTitle) {
    auto manager = make();
    manager->start();
    sim.statusItem.click();
    sim.settle();
    manager->openSettings();
    // The popover is closed within the call, with no settle needed.
    EXPECT_FALSE(sim.statusItem.isPopoverShown());
    language.setLanguage(AppLanguage::english);
    manager->openSettings();
    EXPECT_EQ(windowsMade, std::vector<std::string>{"Réglages"});
    EXPECT_EQ(settingsShown, 2);
}

TEST_F(MenuManagerTest, AGoneManagerIgnoresLateNotificationsAndClicks) {
    auto manager = make();
    manager->start();
    sim.statusItem.click();
    // The click has queued the opening and the manager goes away before the queue runs. Both that
    // queued work and the notification posted next must find it gone and do nothing, so the
    // popover stays closed.
    manager.reset();
    sim.notifications.post(NotificationName::quenvaleAutoTilingDidChange);
    EXPECT_NO_FATAL_FAILURE(sim.settle());
    EXPECT_FALSE(sim.statusItem.isPopoverShown());
}

}  // namespace

}  // namespace menu_manager_tests
