// The simulated desktop's screens, coordinates, window list, Spaces and workspace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>

#include "Support/SimPlatform.hpp"

using namespace quenvale::platform;
using namespace quenvale::testing;

namespace {

// Counts the notifications of one name on a centre, keeping the last one.
struct Recorder {
    // The callback captures this, so a recorder has to stay at one address while it observes. It
    // is built in place as a local and never copied or moved here.
    Recorder(NotificationCenter& center, const std::string& name)
        : observation(center, center.addObserver(name, nullptr, Delivery::postingThread,
                                                 [this](const Notification& n) {
                                                     ++count;
                                                     last = n;
                                                 })) {}
    int count = 0;
    Notification last;
    // Declared last so that it is set up after count and last have their initial values, and is
    // torn down before them. The callback can then never run against members that don't exist.
    ScopedObservation observation;
};

// Keeps one number per entry in the list's own order, so comparisons also check front-to-back
// order. An entry without a window number becomes -1 instead of being dropped, which would shift
// the ones after it.
std::vector<int64_t> numbers(const std::vector<WindowListEntry>& entries) {
    std::vector<int64_t> result;
    for (const auto& e : entries) result.push_back(e.windowNumber.value_or(-1));
    return result;
}

// ---- Screens and coordinates

TEST(SimScreens, ChangesArePostedOnTheApplicationCentre) {
    SimPlatform p;
    Recorder changes(p.notifications, Screens::didChangeScreenParametersNotification);
    const ScreenId first = p.addScreen();
    const ScreenId second = p.addScreen(Rect(1440, 0, 1920, 1080), 0, "External");
    // Both screens exist by now, but their notifications wait on the queue until settle() runs it.
    // The recorder is called at the moment of posting, so it is the posting itself that is
    // deferred.
    EXPECT_EQ(changes.count, 0);
    p.settle();
    EXPECT_EQ(changes.count, 2);

    auto screens = p.desktop.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].localizedName, "Built-in Display");
    // Origins are at the bottom left. The default screen is 1440 by 900, and a visible height of
    // 875 from y 0 leaves the top 25 points out of the usable area.
    EXPECT_EQ(screens[0].visibleFrame, Rect(0, 0, 1440, 875));
    EXPECT_EQ(p.desktop.displayUUID(2), "00000000-0000-0000-0000-000000000002");
    EXPECT_EQ(p.desktop.displayUUID(9), std::nullopt);

    // The update takes a whole Screen, so a copy of the current one is changed and handed back,
    // keeping the name and other fields. The update and the removal below post once each, taking
    // the count from 2 to 4.
    Screen bigger = screens[1];
    bigger.frame = Rect(1440, 0, 2560, 1440);
    p.desktop.updateScreen(second, bigger);
    p.desktop.removeScreen(first);
    p.settle();
    EXPECT_EQ(changes.count, 4);
    ASSERT_EQ(p.desktop.screens().size(), 1u);
    EXPECT_EQ(p.desktop.screens()[0].frame, Rect(1440, 0, 2560, 1440));
}

TEST(SimScreens, MainScreenFollowsTheFocusedWindowUnlessSet) {
    SimPlatform p;
    // Without a screen there is no main screen, so callers have to handle an empty result.
    EXPECT_EQ(p.desktop.mainScreen(), std::nullopt);
    p.addScreen();
    const ScreenId external = p.addScreen(Rect(1440, 0, 1920, 1080), 0, "External");
    const int32_t app = p.addApp("Editor");
    // The application is running but has no window yet, so no focus can decide and the first
    // screen is used.
    EXPECT_EQ(p.desktop.mainScreen()->localizedName, "Built-in Display");
    // The window's x of 1600 lies within the external screen, which spans 1440 to 3360. Once its
    // application is active, that makes the external screen the main one.
    p.addWindow(app, Rect(1600, 100, 800, 600));
    p.desktop.activate(app);
    EXPECT_EQ(p.desktop.mainScreen()->localizedName, "External");
    // The focused window is still on the external screen, so this shows that an explicit choice
    // wins over focus.
    p.desktop.setMainScreen(p.desktop.screenIds()[0]);
    EXPECT_EQ(p.desktop.mainScreen()->localizedName, "Built-in Display");
    p.desktop.setMainScreen(external);
    EXPECT_EQ(p.desktop.mainScreen()->localizedName, "External");
}

// Screen coordinates count up from the primary's bottom edge, while accessibility counts down from
// its top edge. The conversion is y' = 900 - (y + height), with x unchanged. In the first case 900
// - (100 + 600) = 200; for the screen stacked below, 900 - (-1000 + 300) = 1600. The height is
// always the primary's, even for a window on another screen, so results can be negative.
TEST(SimScreens, TopLeftCoordinatesAreMeasuredFromThePrimarysTopEdge) {
    struct Case {
        const char* name;
        Rect second;       // screen coordinates of the second screen
        Rect window;       // a window on it, screen coordinates
        Point axPosition;  // what accessibility reports
    } cases[] = {
        {"taller screen to the right", Rect(1440, 0, 1920, 1080), Rect(1500, 100, 800, 600),
         Point{1500, 200}},
        {"top edge of the taller screen", Rect(1440, 0, 1920, 1080), Rect(1440, 480, 800, 600),
         Point{1440, -180}},
        {"screen stacked above", Rect(0, 900, 1920, 1080), Rect(100, 1000, 800, 600), Point{100, -700}},
        {"screen stacked below", Rect(-200, -1080, 1920, 1080), Rect(0, -1000, 400, 300), Point{0, 1600}},
    };
    for (const auto& c : cases) {
        SimPlatform p;
        p.addScreen();
        p.addScreen(c.second, 0, "Second");
        const int32_t app = p.addApp("Editor");
        const WindowId w = p.addWindow(app, c.window);
        AXValue position;
        ASSERT_EQ(p.desktop.copyAttributeValue(p.desktop.element(w), ax::position, position),
                  AXError::success);
        EXPECT_EQ(std::get<Point>(position), c.axPosition) << c.name;
        // The window list has to agree with accessibility on the top-left origin, while
        // screenFrame() below gives back the bottom-left frame that the window was created with.
        const auto list = p.desktop.onScreenWindows(true).value();
        ASSERT_EQ(list.size(), 1u) << c.name;
        EXPECT_EQ(list[0].bounds, Rect(c.axPosition, c.window.size)) << c.name;
        EXPECT_EQ(p.desktop.screenFrame(w), c.window) << c.name;
    }
}

// ---- Window list

class SimWindowList : public ::testing::Test {
  protected:
    // Builds one window for each rule of the list: three ordinary ones from two applications, a
    // minimised one, a bar on a higher layer and a wallpaper on the desktop layer. The last two
    // are kept out of accessibility's window lists. Creation order differs from the final
    // stacking, which the two raises at the end settle as front, back, middle.
    SimWindowList() {
        p.addScreen();
        editor = p.addApp("Editor");
        dock = p.addApp("Dock", "com.example.dock", ActivationPolicy::accessory);
        back = p.addWindow(editor, Rect(0, 0, 400, 300), "Back");
        middle = p.addWindow(dock, Rect(100, 100, 400, 300), "Middle");
        front = p.addWindow(editor, Rect(200, 200, 400, 300), "Front");
        minimized = p.addWindow(editor, Rect(0, 0, 400, 300), "Minimised");
        p.desktop.setMinimized(minimized, true);
        bar = d.addWindow(dock,
                          {.title = "Bar", .frame = Rect(0, 0, 1440, 25), .layer = 20, .inAXWindows = false});
        wallpaper = d.addWindow(dock, {.frame = Rect(0, 0, 1440, 900),
                                       .layer = SimDesktop::desktopLayer,
                                       .desktopElement = true,
                                       .inAXWindows = false});
        d.raise(back);  // raising is front-to-back order, whatever the layers say
        d.raise(front);
    }
    // Has to come before d, which is a reference into it, and before the window ids that the
    // constructor fills through both.
    SimPlatform p;
    SimDesktop& d = p.desktop;
    int32_t editor = 0, dock = 0;
    WindowId back, middle, front, minimized, bar, wallpaper;
};

TEST_F(SimWindowList, ListsShownWindowsFrontToBackByLayer) {
    const auto list = d.onScreenWindows(true).value();
    // Layer comes first and stacking second: the bar on layer 20 leads although front was raised
    // after it, then the layer 0 windows follow in raise order. The minimised window is absent.
    EXPECT_EQ(numbers(list), (std::vector<int64_t>{bar.number, front.number, back.number, middle.number}));
    const auto& e = list[1];
    EXPECT_EQ(e.ownerPID, editor);
    EXPECT_EQ(e.layer, 0);
    // The frame's y of 200 becomes 900 - (200 + 300) = 400, measured from the top.
    EXPECT_EQ(e.bounds, Rect(200, 400, 400, 300));
    EXPECT_EQ(e.ownerName, "Editor");
    EXPECT_EQ(e.name, "Front");

    // The argument says whether desktop elements are left out. With false the wallpaper appears as
    // well, last because its layer is below the others.
    EXPECT_EQ(numbers(d.onScreenWindows(false).value()),
              (std::vector<int64_t>{bar.number, front.number, back.number, middle.number, wallpaper.number}));
}

TEST_F(SimWindowList, LeavesOutWindowsOnSpacesNotShown) {
    // A new Space is not switched to when it is added, so a window moved there leaves the screen.
    const SpaceId other = d.addSpace(d.screenIds()[0]);
    d.moveWindowToSpace(middle, other);
    EXPECT_EQ(numbers(d.onScreenWindows(true).value()),
              (std::vector<int64_t>{bar.number, front.number, back.number}));
    // Still one of its application's windows.
    AXValue windows;
    ASSERT_EQ(d.copyAttributeValue(d.applicationElement(dock), ax::windows, windows), AXError::success);
    // The dock also owns the bar and the wallpaper, but those were created with inAXWindows off,
    // so the moved window is its only accessibility window.
    EXPECT_EQ(std::get<std::vector<AXElement>>(windows), std::vector<AXElement>{d.element(middle)});

    // The bar and the wallpaper disappear too: they belong to the first Space, as they weren't
    // created to be on all Spaces.
    d.switchSpace(other);
    EXPECT_EQ(numbers(d.onScreenWindows(true).value()), (std::vector<int64_t>{middle.number}));
}

TEST_F(SimWindowList, EntriesCanMissFieldsOrDifferFromTheFrame) {
    // Omissions affect what the entry reports, not where it is sorted. The front window is still
    // at index 1 below although its layer is missing.
    d.setWindowListOmissions(front, {"bounds", "name", "layer"});
    // Overrides the bounds in the window list alone. Accessibility still answers from the real
    // frame, 900 - (0 + 300) = 600, so the two sources can be made to disagree.
    d.edit(back, [](SimDesktop::WindowSetup& s) { s.listBounds = Rect(1, 2, 3, 4); });
    const auto list = d.onScreenWindows(true).value();
    EXPECT_EQ(list[1].bounds, std::nullopt);
    EXPECT_EQ(list[1].name, std::nullopt);
    EXPECT_EQ(list[1].layer, std::nullopt);
    EXPECT_EQ(list[1].windowNumber, front.number);
    EXPECT_EQ(list[2].bounds, Rect(1, 2, 3, 4));
    AXValue position;
    ASSERT_EQ(d.copyAttributeValue(d.element(back), ax::position, position), AXError::success);
    EXPECT_EQ(std::get<Point>(position), (Point{0, 600}));

    // An unavailable list is an empty optional, which differs from a list that holds no windows.
    d.setWindowListAvailable(false);
    EXPECT_EQ(d.onScreenWindows(true), std::nullopt);
}

// ---- Spaces

TEST(SimSpaces, ManagedDisplaySpacesDescribeEachDisplay) {
    SimPlatform p;
    SimDesktop& d = p.desktop;
    Screen screen;
    screen.frame = Rect(0, 0, 100, 100);
    const ScreenId withUUID = d.addScreen(screen, "UUID-A", {.uuid = "S1"});
    d.addSpace(withUUID, {.uuid = "", .id64 = 42});
    screen.frame = Rect(100, 0, 100, 100);
    // This screen is added without a display identifier, and the expected array has no entry for
    // it. Callers can't assume one entry per screen.
    d.addScreen(screen);
    const PropertyValue s1 = PropertyValue::Dictionary{{"uuid", "S1"}, {"type", int64_t{0}}};
    // The "id64" key is there because this Space was set up with one; the first Space has none, so
    // its dictionary lacks the key altogether.
    const PropertyValue s2 =
        PropertyValue::Dictionary{{"uuid", ""}, {"id64", int64_t{42}}, {"type", int64_t{0}}};
    const PropertyValue expected = PropertyValue::Array{PropertyValue::Dictionary{
        {"Display Identifier", "UUID-A"}, {"Current Space", s1}, {"Spaces", PropertyValue::Array{s1, s2}}}};
    EXPECT_TRUE(d.isAvailable());
    EXPECT_EQ(d.copyManagedDisplaySpaces(), expected);
}

TEST(SimSpaces, SwitchingPostsOnTheWorkspaceCentreAndChangesTheCurrentSpace) {
    SimPlatform p;
    const ScreenId screen = p.addScreen();
    const SpaceId first = p.desktop.currentSpace(screen);
    const SpaceId second = p.desktop.addSpace(screen, {.uuid = "S2"});
    Recorder changes(p.desktop.notificationCenter(), Workspace::activeSpaceDidChangeNotification);
    p.desktop.switchSpace(second);
    p.desktop.switchSpace(second);  // already current: nothing
    p.settle();
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(p.desktop.currentSpace(screen), second);
    // Kept in a local because asArray() gives a pointer into the value, and display is used over
    // several statements.
    const auto spaces = p.desktop.copyManagedDisplaySpaces();
    const auto* display = spaces->asArray();
    ASSERT_TRUE(display && display->size() == 1);
    EXPECT_EQ(*(*display)[0].member("Current Space")->member("uuid")->asString(), "S2");
    p.desktop.switchSpace(first);
    p.settle();
    EXPECT_EQ(changes.count, 2);
}

TEST(SimSpaces, FailureModesAreScriptable) {
    SimPlatform p;
    SimDesktop& d = p.desktop;
    const ScreenId screen = p.addScreen();

    // Replaces the identifier in the Spaces description, so that it need not be the display's
    // UUID.
    d.setDisplayIdentifierOverride(screen, "Main");
    EXPECT_EQ(*(*d.copyManagedDisplaySpaces()->asArray())[0].member("Display Identifier")->asString(),
              "Main");

    // Malformed in two ways: an integer where a display dictionary belongs, and a string where a
    // Space dictionary belongs. It is returned as given, so that parsers can be tested against
    // unexpected shapes.
    const PropertyValue odd =
        PropertyValue::Array{int64_t{7}, PropertyValue::Dictionary{{"Current Space", "x"}}};
    d.setManagedDisplaySpacesOverride(odd);
    EXPECT_EQ(d.copyManagedDisplaySpaces(), odd);

    // Takes precedence over the override set above. The service still says it is available, so a
    // caller has to check the result as well as isAvailable().
    d.setManagedDisplaySpacesReturnsNone(true);
    EXPECT_TRUE(d.isAvailable());
    EXPECT_EQ(d.copyManagedDisplaySpaces(), std::nullopt);

    d.setManagedDisplaySpacesReturnsNone(false);
    // The override is still set and the empty-result switch is off again, so the empty result
    // below comes from the service being unavailable.
    d.setSpaceServiceAvailable(false);
    EXPECT_FALSE(d.isAvailable());
    EXPECT_EQ(d.copyManagedDisplaySpaces(), std::nullopt);
}

TEST(SimSpaces, WindowsOfARemovedScreenMoveToThePrimary) {
    SimPlatform p;
    p.addScreen();
    const ScreenId external = p.addScreen(Rect(1440, 0, 1440, 900));
    const int32_t app = p.addApp("Editor");
    const WindowId w = p.addWindow(app, Rect(1500, 100, 400, 300));
    // Each screen has its own current Space, and a new window joins that of the screen its frame
    // lies on.
    EXPECT_EQ(p.desktop.setup(w).space, p.desktop.currentSpace(external));
    p.desktop.removeScreen(external);
    EXPECT_EQ(p.desktop.setup(w).space, p.desktop.currentSpace(p.desktop.screenIds()[0]));
    // The primary's current Space is on show, so the rescued window stays in the on-screen list.
    EXPECT_EQ(p.desktop.onScreenWindows(true)->size(), 1u);
}

// A window manager that announces a Space before it shows the Space's windows.
class SimSpaceWindowsShownLate : public ::testing::Test {
  protected:
    // One window for each relation to a switch: here on the first Space, away on the second, which
    // has not been shown yet, and everywhere on both.
    SimSpaceWindowsShownLate() {
        const ScreenId screen = p.addScreen();
        first = d.currentSpace(screen);
        second = d.addSpace(screen);
        editor = p.addApp("Editor");
        here = p.addWindow(editor, Rect(0, 0, 400, 300), "Here");
        away = d.addWindow(editor, {.title = "Away", .frame = Rect(100, 100, 400, 300), .space = second});
        everywhere = d.addWindow(
            editor, {.title = "Everywhere", .frame = Rect(200, 200, 400, 300), .onAllSpaces = true});
    }
    // The window list, and the editor's "AXWindows" as window numbers.
    std::set<uint32_t> listed() {
        // A set, because these tests ask which windows show and not how they are stacked.
        std::set<uint32_t> out;
        for (int64_t number : numbers(d.onScreenWindows(true).value()))
            out.insert(static_cast<uint32_t>(number));
        return out;
    }
    std::set<uint32_t> axWindows() {
        AXValue windows;
        // An EXPECT rather than an ASSERT, since GoogleTest's fatal assertions can't be used in a
        // function that returns a value.
        EXPECT_EQ(d.copyAttributeValue(d.applicationElement(editor), ax::windows, windows), AXError::success);
        std::set<uint32_t> out;
        for (WindowId w : {here, away, everywhere}) {
            const auto& all = std::get<std::vector<AXElement>>(windows);
            if (std::find(all.begin(), all.end(), d.element(w)) != all.end()) out.insert(w.number);
        }
        return out;
    }
    // What the window list showed whenever a switch was posted.
    void recordSwitches() {
        // Held by pointer so that a test can start observing after its setup. The callback runs
        // during the post, so each snapshot holds the list at that very moment and not after the
        // queue has settled.
        switches = std::make_unique<ScopedObservation>(
            d.notificationCenter(),
            d.notificationCenter().addObserver(
                Workspace::activeSpaceDidChangeNotification, nullptr, Delivery::postingThread,
                [this](const Notification&) { listedAtSwitch.push_back(listed()); }));
    }

    // Declared first and so destroyed last: the observation in switches has to be removed while
    // its notification centre still exists.
    SimPlatform p;
    SimDesktop& d = p.desktop;
    SpaceId first, second;
    int32_t editor = 0;
    WindowId here, away, everywhere;
    std::unique_ptr<ScopedObservation> switches;
    std::vector<std::set<uint32_t>> listedAtSwitch;
};

TEST_F(SimSpaceWindowsShownLate, TheSwitchIsPostedBeforeTheNewSpacesWindowsShow) {
    d.setWindowManagerFaults({.showsSpaceWindowsLate = true});
    recordSwitches();
    d.switchSpace(second);
    // The current Space changes at once, before the queue runs; only the notification and the
    // windows come later.
    EXPECT_EQ(d.currentSpace(d.screenIds()[0]), second);
    p.settle();
    ASSERT_EQ(listedAtSwitch.size(), 1u);
    // In the gap the old Space's window is already gone and the new one's has not arrived, so only
    // the window on all Spaces is listed.
    EXPECT_EQ(listedAtSwitch[0], std::set<uint32_t>{everywhere.number});
    // Accessibility differs from the window list here: it keeps here, whose Space was left, and
    // gains away only once that window has been shown.
    EXPECT_EQ(axWindows(), (std::set<uint32_t>{here.number, everywhere.number}));

    EXPECT_TRUE(d.showSpaceWindows());
    EXPECT_EQ(listed(), (std::set<uint32_t>{away.number, everywhere.number}));
    EXPECT_EQ(axWindows(), (std::set<uint32_t>{here.number, away.number, everywhere.number}));
    EXPECT_FALSE(d.showSpaceWindows()) << "nothing is left to show";

    // Switched off, a switch shows the Space's windows with its notification.
    d.setWindowManagerFaults({});
    d.switchSpace(first);
    p.settle();
    ASSERT_EQ(listedAtSwitch.size(), 2u);
    // The window of the first Space is already listed when the notification arrives, with no call
    // to showSpaceWindows().
    EXPECT_EQ(listedAtSwitch[1], (std::set<uint32_t>{here.number, everywhere.number}));
}

TEST_F(SimSpaceWindowsShownLate, WithADelayEachSwitchsWindowsShowThatLongAfterIt) {
    // Times in this test run from the first switch. Its windows are due at 0.2; the second switch
    // comes at 0.1, so its own are due at 0.3. The check at 0.25 falls between the two, where a
    // timer left from the first switch would show here too early.
    d.setWindowManagerFaults({.showsSpaceWindowsLate = true, .spaceWindowsShowDelay = 0.2});
    d.switchSpace(second);
    p.queue.advance(0.1);
    EXPECT_EQ(listed(), std::set<uint32_t>{everywhere.number});
    // Back to the first Space before the second's windows showed: its own windows wait a whole delay.
    d.switchSpace(first);
    p.queue.advance(0.15);
    EXPECT_EQ(listed(), std::set<uint32_t>{everywhere.number}) << "shown at the earlier switch's time";
    p.queue.advance(0.05);
    EXPECT_EQ(listed(), (std::set<uint32_t>{here.number, everywhere.number}));
    // Accessibility has away by now although the window list above lacks it, since its Space is
    // not the current one.
    EXPECT_EQ(axWindows(), (std::set<uint32_t>{here.number, away.number, everywhere.number}));
}

// ---- Workspace

TEST(SimWorkspace, LaunchActivateAndTerminateAreNotifiedWithTheApplication) {
    SimPlatform p;
    p.addScreen();
    NotificationCenter& center = p.desktop.notificationCenter();
    Recorder launched(center, Workspace::didLaunchApplicationNotification);
    Recorder activated(center, Workspace::didActivateApplicationNotification);
    Recorder terminated(center, Workspace::didTerminateApplicationNotification);

    const int32_t first = p.addApp("First");
    const int32_t second = p.addApp("Second");
    const int32_t hidden = p.addApp("Helper", std::nullopt, ActivationPolicy::prohibited);
    // Activating returns whether the application can be in front, not whether anything changed.
    // The repeat for second returns true but posts nothing, which gives two activations in total.
    // A prohibited application and an unknown pid are refused.
    EXPECT_TRUE(p.desktop.activate(first));
    EXPECT_TRUE(p.desktop.activate(second));
    EXPECT_TRUE(p.desktop.activate(second));
    EXPECT_FALSE(p.desktop.activate(hidden));
    EXPECT_FALSE(p.desktop.activate(4242));
    p.settle();
    // The prohibited helper counts as a launch too, although it can't be activated.
    EXPECT_EQ(launched.count, 3);
    EXPECT_EQ(activated.count, 2);
    // Fatal, because the next check dereferences the pointer, which is null when the notification
    // carries no application.
    ASSERT_NE(activated.last.value<RunningApplication>(Workspace::applicationKey), nullptr);
    EXPECT_EQ(activated.last.value<RunningApplication>(Workspace::applicationKey)->processIdentifier, second);
    EXPECT_EQ(p.desktop.frontmostApplication()->localizedName, "Second");
    ASSERT_EQ(p.desktop.runningApplications().size(), 3u);
    EXPECT_EQ(p.desktop.runningApplications()[0].bundleIdentifier, "com.example.First");

    // Terminating the frontmost application hands the front to the one active before it.
    p.desktop.terminate(second);
    p.settle();
    EXPECT_EQ(terminated.count, 1);
    EXPECT_EQ(terminated.last.value<RunningApplication>(Workspace::applicationKey)->processIdentifier,
              second);
    // The third activation is the one posted for first when it takes over the front.
    EXPECT_EQ(activated.count, 3);
    EXPECT_EQ(p.desktop.frontmostApplication()->processIdentifier, first);
    EXPECT_EQ(p.desktop.runningApplication(second), std::nullopt);
}

// The program runs on the simulated desktop in this process: an application the desktop numbers itself
// never takes the pid the program knows as its own, which stays free for the program's own windows.
TEST(SimWorkspace, NoApplicationIsNumberedWithTheProgramsOwnPid) {
    EXPECT_EQ(SimPlatform().desktop.ownPid(), static_cast<int32_t>(::getpid()));
    for (const int32_t own : {500, 501, 503}) {
        // The order matters: the centre holds a pointer to the queue and the desktop is given
        // both, so they have to be destroyed in reverse.
        ManualMainQueue queue;
        NotificationCenter center(&queue);
        SimDesktop desktop(queue, center, own);
        // Four launches without a pid have to give four distinct ones, so stepping over the
        // program's own must not hand out a neighbour twice.
        std::set<int32_t> pids;
        for (int i = 0; i < 4; ++i) pids.insert(desktop.launch({}));
        EXPECT_EQ(pids.size(), 4u) << own;
        EXPECT_FALSE(pids.contains(own)) << own;
        SimDesktop::AppSetup program;
        // A pid given in the setup is used as it is, even the reserved one. That is how the
        // program itself becomes an application on the desktop.
        program.pid = own;
        program.name = "Quenvale";
        EXPECT_EQ(desktop.launch(program), own);
        EXPECT_EQ(desktop.runningApplication(own)->localizedName, "Quenvale");
    }
}

TEST(SimWorkspace, TerminatingClosesTheWindowsWithDestroyedNotifications) {
    SimPlatform p;
    p.addScreen();
    const int32_t app = p.addApp("Editor");
    const WindowId a = p.addWindow(app, Rect(0, 0, 400, 300));
    const WindowId b = p.addWindow(app, Rect(0, 0, 400, 300));
    // Taken before terminating, so that the elements in the notifications can be compared after
    // the windows are gone.
    const AXElement ea = p.desktop.element(a), eb = p.desktop.element(b);
    // Declared before the observer because the callback holds a reference to it and must not
    // outlive it.
    std::vector<AXElement> destroyed;
    std::shared_ptr<AXObserver> observer;
    ASSERT_EQ(p.desktop.createObserver(
                  app, [&](const AXElement& e, const std::string&) { destroyed.push_back(e); }, observer),
              AXError::success);
    observer->attachToMainLoop();
    // Registering on the application element is enough to hear of each of its windows closing.
    ASSERT_EQ(
        observer->addNotification(p.desktop.applicationElement(app), ax::uiElementDestroyedNotification),
        AXError::success);
    p.desktop.terminate(app);
    p.settle();
    // The window added last is destroyed first.
    EXPECT_EQ(destroyed, (std::vector<AXElement>{eb, ea}));
    EXPECT_FALSE(p.desktop.exists(a));
    EXPECT_EQ(p.desktop.onScreenWindows(true)->size(), 0u);
}

TEST(SimWorkspace, BundleNamesComeFromInstalledOrRunningApplications) {
    SimPlatform p;
    p.addApp("Editor", "com.example.editor");
    p.desktop.setInstalledApplication("com.example.mail", "Mail");
    EXPECT_EQ(p.desktop.applicationBundleName("com.example.mail"), "Mail");
    EXPECT_EQ(p.desktop.applicationBundleName("com.example.editor"), "Editor");
    EXPECT_EQ(p.desktop.applicationBundleName("com.example.none"), std::nullopt);
    // An empty name uninstalls the application. As it isn't running either, no source for its name
    // is left.
    p.desktop.setInstalledApplication("com.example.mail", std::nullopt);
    EXPECT_EQ(p.desktop.applicationBundleName("com.example.mail"), std::nullopt);
}

TEST(SimWorkspace, SettingsUrlsBeepsAndSleepAreRecorded) {
    SimPlatform p;
    SimDesktop& d = p.desktop;
    Recorder sleep(d.notificationCenter(), Workspace::willSleepNotification);
    Recorder wake(d.notificationCenter(), Workspace::didWakeNotification);
    d.postWillSleep();
    d.postDidWake();
    p.settle();
    EXPECT_EQ(sleep.count, 1);
    EXPECT_EQ(wake.count, 1);

    EXPECT_TRUE(d.openURL("x-settings:accessibility"));
    d.setOpenURLSucceeds(false);
    EXPECT_FALSE(d.openURL("x-settings:input"));
    // A URL is recorded even when opening it fails, so a test can check what was attempted.
    EXPECT_EQ(d.openedURLs(), (std::vector<std::string>{"x-settings:accessibility", "x-settings:input"}));
    d.beep();
    d.beep();
    EXPECT_EQ(d.beepCount(), 2);
    EXPECT_FALSE(d.reduceMotion());
    d.setReduceMotion(true);
    d.setIncreaseContrast(true);
    EXPECT_TRUE(d.reduceMotion());
    EXPECT_TRUE(d.increaseContrast());
    // The three display options are independent: setting two leaves the third at its default of
    // false.
    EXPECT_FALSE(d.reduceTransparency());
}

}  // namespace
