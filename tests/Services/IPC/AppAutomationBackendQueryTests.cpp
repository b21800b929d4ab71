// The automation queries on a small simulated desktop: every key of their results, the selectors that
// pick a screen, a window and a workspace, and their failures.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AppAutomationBackendFixture.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

using namespace quenvale;
using namespace quenvale::testing;

namespace {

using QueryTest = AppAutomationBackendTest;

// A build number is one optional sign followed by decimal digits up to the end of the string, and
// whatever breaks that shape gives 0 instead of a partial value: "4 2" is not 4, "1.2.3" is not 1,
// and a leading space is not skipped. The two 64-bit limits are still read exactly, while
// 9223372036854775808, one above the upper limit, gives 0 and is neither clamped nor wrapped. A
// caller therefore can't tell a real build 0 from an unreadable one.
TEST(AppAutomationBackendBuildNumber, ReadsASignedDecimalAndNothingElse) {
    // The expected values are int64_t, so the rows at both ends of the range are compared without
    // narrowing.
    const std::pair<std::string, int64_t> cases[] = {
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"", 0},
        {"1.2.3", 0},
        {"+", 0},
        {"4 2", 0},
        {" 42", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"+-1", 0},
        {"0x10", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(AppAutomationBackend::buildNumber(text), expected) << text;
}

// The build goes in as "+318" and comes out as the integer 318, so ping passes it through the same
// signed reading as buildNumber. The version stays a string. Comparing the whole reply as text
// makes an extra or a missing key fail as well as a wrong value.
TEST_F(QueryTest, PingReportsTheBuildAndTheSystemUptime) {
    collaborators.appInfo = platform::AppInfo{"2.4.1", "+318", "com.vesk.quenvale", "/usr/bin/quenvale"};
    // The uptime comes from a replaceable function, which gives the test a fixed value. A fraction
    // of .25 is exact in binary, so the text comparison below can't trip over rounding.
    collaborators.systemUptime = [] { return 86400.25; };
    const auto ping = result("ping");
    EXPECT_EQ(text(ping), text(JSONValue::object({{"app", JSONValue::string("Quenvale")},
                                                  {"version", JSONValue::string("2.4.1")},
                                                  {"build", JSONValue::integer(318)},
                                                  {"api", JSONValue::integer(1)},
                                                  {"uptimeSeconds", JSONValue::number(86400.25)}})));
    EXPECT_GE(ping.member("uptimeSeconds")->doubleValue().value_or(0), 12.5);
}

// With no uptime function set, ping must answer on the same time base as steady_clock. The clock
// is read before the request, so the answer can't be smaller than that reading.
TEST_F(QueryTest, PingUptimeIsTheSystemsByDefault) {
    const double before =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // A missing or non-numeric uptime becomes -1 and then fails the lower bound, so no separate
    // check for the key is needed.
    const auto uptime = result("ping").member("uptimeSeconds")->doubleValue().value_or(-1);
    EXPECT_GE(uptime, before);
    // The 60 seconds are slack for a slow machine; they still catch an answer in another unit,
    // such as milliseconds.
    EXPECT_LE(uptime, before + 60);
}

// An empty version is reported as the string "0", and "1.2.3", which is no plain decimal, as the
// integer 0. Both keys stay present with their usual types, so a client needs no special case for
// a build without version data.
TEST_F(QueryTest, PingWithoutVersionAnswersZeroes) {
    collaborators.appInfo = platform::AppInfo{"", "1.2.3", "com.vesk.quenvale", ""};
    const auto ping = result("ping");
    EXPECT_EQ(ping.member("version")->stringValue(), "0");
    EXPECT_EQ(ping.member("build")->intValue(), 0);
}

// The desktop places screens with y growing upwards from the bottom of the primary screen, while
// the replies count y downwards from its top. The second screen starts at y 0 and is 1080 high, so
// its top edge lies at 900 - (0 + 1080) = -180. The first one loses 25 points at the top: its
// visible frame starts at y 25 and is 900 - 25 = 875 high.
TEST_F(QueryTest, ListScreensReportsEveryScreenTopLeftWithItsKeyAndActiveWorkspace) {
    sim.addScreen({0, 0, 1440, 900}, 25, "Built-in Display");
    const auto second = sim.addScreen({1440, 0, 1920, 1080}, 0, "Studio");
    sim.desktop.setMainScreen(second);  // the main screen is not the primary one

    // isMain is true for the first screen although the desktop's main screen was just set to the
    // second, so the key follows the primary screen. The numbers are strings counted from 1, while
    // the key() helper counts from 0.
    const auto expected = JSONValue::array({
        JSONValue::object({{"id", JSONValue::string(key(0))},
                           {"name", JSONValue::string("Built-in Display")},
                           {"number", JSONValue::string("1")},
                           {"frame", frameJSON(0, 0, 1440, 900)},
                           {"visibleFrame", frameJSON(0, 25, 1440, 875)},
                           {"spaceID", JSONValue::string("default")},
                           {"isMain", JSONValue::boolean(true)},
                           {"activeWorkspaceID", JSONValue::string("workspace-1")}}),
        JSONValue::object({{"id", JSONValue::string(key(1))},
                           {"name", JSONValue::string("Studio")},
                           {"number", JSONValue::string("2")},
                           {"frame", frameJSON(1440, -180, 1920, 1080)},
                           {"visibleFrame", frameJSON(1440, -180, 1920, 1080)},
                           {"spaceID", JSONValue::string("default")},
                           {"isMain", JSONValue::boolean(false)},
                           {"activeWorkspaceID", JSONValue::string("workspace-1")}}),
    });
    EXPECT_EQ(text(result("list-screens")), text(expected));

    // Both entries have the ID "default", as no Space service is switched on in this test. Only
    // screenID tells them apart, so a client must not use the Space ID alone as a unique key.
    const auto spaces = JSONValue::array({
        JSONValue::object({{"id", JSONValue::string("default")},
                           {"screenID", JSONValue::string(key(0))},
                           {"isActive", JSONValue::boolean(true)}}),
        JSONValue::object({{"id", JSONValue::string("default")},
                           {"screenID", JSONValue::string(key(1))},
                           {"isActive", JSONValue::boolean(false)}}),
    });
    EXPECT_EQ(text(result("list-spaces")), text(spaces));
}

// Each monitor shows a Space of its own; only the primary screen's entry is the active one, even while the
// other screen is the main one and holds the frontmost window.
TEST_F(QueryTest, OnlyThePrimaryScreensSpaceIsActiveWhateverScreenIsInFront) {
    // Turning the service on is what gives each screen a Space ID of its own; without it both
    // would be "default" and the check that the IDs differ would fail.
    sim.desktop.setSpaceServiceAvailable(true);
    sim.addScreen({0, 0, 1440, 900}, 25, "Built-in Display");
    const auto second = sim.addScreen({1440, 0, 1920, 1080}, 0, "Studio");
    sim.desktop.setMainScreen(second);
    // The window starts at x 1600, inside the second screen, which spans 1440 to 3360. Main
    // screen, frontmost window and pointer now all favour the second screen, so an active flag
    // derived from any of them would land on the wrong entry.
    sim.desktop.focus(window(sim.addApp("Editor"), {1600, 100, 600, 400}));
    sim.desktop.setMouseLocation({2000, 500});
    // The frontmost window's screen is the one commands act on.
    ASSERT_EQ(items("list-workspaces").front().member("screenID")->stringValue(), key(1));

    const auto spaces = items("list-spaces");
    // This has to be an ASSERT, because the lines below index both entries.
    ASSERT_EQ(spaces.size(), 2u);
    EXPECT_NE(text(*spaces[0].member("id")), text(*spaces[1].member("id")));
    EXPECT_EQ(spaces[0].member("screenID")->stringValue(), key(0));
    EXPECT_EQ(spaces[0].member("isActive")->boolValue(), true);
    EXPECT_EQ(spaces[1].member("screenID")->stringValue(), key(1));
    EXPECT_EQ(spaces[1].member("isActive")->boolValue(), false);
}

// The two lists have nothing to report without a screen and succeed with an empty array, while
// queries that must resolve one target screen fail with not_available. A client can therefore poll
// list-screens while no display is attached without handling an error.
TEST_F(QueryTest, WithoutScreensListsAreEmptyAndScreenQueriesFail) {
    EXPECT_EQ(text(result("list-screens")), "[]");
    EXPECT_EQ(text(result("list-spaces")), "[]");
    // Presets come from the store and not from a screen, so the full list is still returned. Only
    // the zone count depends on a target screen, and it drops to 0.
    const auto presets = items("list-presets");
    EXPECT_EQ(presets.size(), PresetStore::shared()->entries().size());
    for (const auto& preset : presets) EXPECT_EQ(preset.member("zoneCount")->intValue(), 0);

    for (const char* cmd : {"list-workspaces", "list-windows", "get-state"}) {
        EXPECT_EQ(failure(cmd),
                  std::make_pair(std::string("not_available"), std::string("No screen available")))
            << cmd;
    }
}

// Which screen a selector picks, read back from the screen key that list-workspaces reports.
TEST_F(QueryTest, ScreenSelectorTriesKeyNumberAndNameInScreenOrder) {
    // This screen is named "main" on purpose: it collides with the reserved selector of the same
    // spelling, which has to win.
    sim.addScreen({0, 0, 1440, 900}, 25, "main");
    const auto studio = sim.addScreen({1440, 0, 1920, 1080}, 0, "Studio");
    // The third screen lies to the left of the others, yet its number is 3: numbers follow the
    // order of the screen list, not the position on the desktop.
    sim.addScreen({-1280, 0, 1280, 800}, 0, "Side");
    sim.desktop.setMainScreen(studio);
    const auto app = sim.addApp("Editor");
    // The window spans x -1200 to -600 and so lies on the "Side" screen, which is neither the
    // primary nor the main one. That makes the fallback for a missing selector distinguishable
    // from both.
    sim.desktop.focus(window(app, {-1200, 100, 600, 400}));

    // No selector sends empty arguments, which is different from sending an empty string. An empty
    // list yields an empty string here, so the comparison fails with a readable message and
    // front() is never called on an empty vector.
    auto picked = [&](const std::optional<std::string>& selector) {
        const auto args = selector ? R"({"screen":")" + *selector + R"("})" : std::string("{}");
        const auto list = items("list-workspaces", args);
        return list.empty() ? std::string() : list.front().member("screenID")->stringValue().value_or("");
    };
    EXPECT_EQ(picked("main"), key(1)) << "the system's main screen, not the screen named main";
    EXPECT_EQ(picked("3"), key(2));
    EXPECT_EQ(picked("Side"), key(2));
    EXPECT_EQ(picked(key(1)), key(1));
    EXPECT_EQ(picked(std::nullopt), key(2)) << "the screen of the frontmost window";
    // Names are compared with their case: "Main" matches neither the reserved word nor the screen
    // called "main", and the request is refused instead of falling back to a default screen.
    EXPECT_EQ(failure("list-workspaces", R"({"screen":"Main"})"),
              std::make_pair(std::string("invalid_args"), std::string("Unknown screen 'Main'")));
}

// The pointer's location costs the desktop a round trip: a request without a screen asks for it only
// when no frontmost window names the screen.
TEST_F(QueryTest, ARequestAsksWhereThePointerIsOnlyWithoutAFrontmostWindow) {
    // Every call is forwarded to the simulated desktop, so the backend sees the same screens as
    // before and only the pointer reads are counted.
    struct CountingScreens final : platform::Screens {
        explicit CountingScreens(platform::Screens& inner) : inner(inner) {}
        std::vector<platform::Screen> screens() const override { return inner.screens(); }
        std::optional<platform::Screen> mainScreen() const override { return inner.mainScreen(); }
        platform::Point mouseLocation() const override {
            ++pointerReads;
            return inner.mouseLocation();
        }
        uint32_t pressedMouseButtons() const override { return inner.pressedMouseButtons(); }
        std::optional<std::string> displayUUID(uint32_t n) const override { return inner.displayUUID(n); }
        platform::Screens& inner;
        // The counter is mutable because mouseLocation() is const in the interface.
        mutable int pointerReads = 0;
    } counting(sim.desktop);
    sim.addScreen({0, 0, 1440, 900}, 25, "Built-in Display");
    sim.addScreen({1440, 0, 1920, 1080}, 0, "Studio");
    collaborators.screens = &counting;
    // The pointer is on the first screen and the window below on the second, so the reported
    // screen key shows which of the two decided.
    sim.desktop.setMouseLocation({100, 100});

    const auto app = sim.addApp("Editor");
    const auto w = window(app, {1500, 100, 600, 400});
    sim.desktop.focus(w);
    auto screenOf = [&] {
        return items("list-workspaces").front().member("screenID")->stringValue().value_or("");
    };
    EXPECT_EQ(screenOf(), key(1));
    // A correct key alone would not prove the point, since the backend could read the pointer and
    // then ignore it. The count of 0 rules that out.
    EXPECT_EQ(counting.pointerReads, 0);

    // With its only window closed the desktop has no frontmost window, and the pointer at x 100
    // leads to the first screen.
    sim.desktop.close(w);
    EXPECT_EQ(screenOf(), key(0)) << "the screen under the pointer";
    // The counter is never reset, so 1 means none for the first request and a single read for the
    // second.
    EXPECT_EQ(counting.pointerReads, 1);
}

// Selection goes screen by screen and tries the forms on each one, instead of looking for a key on
// all screens first. A name on the first screen therefore beats an exact key on the second.
// Splitting the search into a pass for keys and a pass for names would change this result.
TEST_F(QueryTest, AnEarlierScreenNamedLikeALaterKeyWins) {
    const auto first = sim.addScreen({0, 0, 1440, 900}, 25, "Built-in Display");
    sim.addScreen({1440, 0, 1920, 1080}, 0, "Studio");
    // The key is taken before the rename, as it is needed both as the new name and as the
    // selector.
    const auto laterKey = key(1);
    // screenAt returns a copy, so the new name takes effect only once updateScreen hands it back
    // to the desktop.
    auto renamed = screenAt(0);
    renamed.localizedName = laterKey;
    sim.desktop.updateScreen(first, renamed);

    const auto list = items("list-workspaces", R"({"screen":")" + laterKey + R"("})");
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().member("screenID")->stringValue(), key(0));
}

// Titles are worked out for each request: the same preset reads "2 colonnes" at first and "2
// columns" right after the language changes, with the same backend. The zone count is what the
// preset gives on the target screen, for example 4 for grid2x2.
TEST_F(QueryTest, ListPresetsTitlesFollowTheInterfaceLanguageAndCountZonesOnTheTargetScreen) {
    sim.addScreen();
    // An unknown preset gives "missing" and -1, values no real entry has, so a lost preset fails
    // the comparison and is not mistaken for one without zones.
    auto titleAndZones = [&](const std::string& preset) {
        for (const auto& entry : items("list-presets")) {
            if (entry.member("id")->stringValue() == preset)
                return std::make_pair(*entry.member("title")->stringValue(),
                                      *entry.member("zoneCount")->intValue());
        }
        return std::make_pair(std::string("missing"), int64_t{-1});
    };
    EXPECT_EQ(titleAndZones("twoColumns"), std::make_pair(std::string("2 colonnes"), int64_t{2}));
    EXPECT_EQ(titleAndZones("grid2x2").second, 4);
    EXPECT_EQ(titleAndZones("threeColumns").second, 3);

    AppLanguageStore::shared().setLanguage(AppLanguage::english);
    EXPECT_EQ(titleAndZones("twoColumns").first, "2 columns");

    auto store = PresetStore::shared();
    // A user's own name replaces the translated title. The store is addressed by the entry's id,
    // but the reply is searched by the raw value of its kind, because that is what list-presets
    // reports as "id".
    store->rename(store->entries().front().id, "Coding");
    EXPECT_EQ(titleAndZones(std::string(LayoutEngine::rawValue(store->entries().front().kind))).first,
              "Coding");
    EXPECT_EQ(items("list-presets").size(), store->entries().size());
}

// The same fields have two sources. The active workspace counts the assignments that are live now,
// while the others are described by the snapshot stored when they were left. A workspace that was
// never used has no snapshot and reports zeroes.
TEST_F(QueryTest, ListWorkspacesCountsLiveAssignmentsForTheActiveOneAndSnapshotZonesForTheOthers) {
    sim.addScreen();
    const auto app = sim.addApp("Editor");
    const auto w = window(app, {10, 10, 700, 400});
    useZones(LayoutEngine::zones(LayoutEngine::LayoutPreset::grid2x2, screenAt(0)));
    // This assignment belongs to workspace-1 and has to be made before the switch, because leaving
    // the workspace is what stores its snapshot.
    WindowAssignmentStore::shared().assign(windowID(w), zones().front().id, screenID());

    result("workspace", R"({"workspace":"workspace-2"})");
    // The assignments are made after the switch and so count for workspace-2. Window 999 was never
    // added to the desktop but is counted too, giving 2: the number is that of assignments, not of
    // windows found on screen.
    WindowAssignmentStore::shared().assign(windowID(w), zones().front().id, screenID());
    WindowAssignmentStore::shared().assign(WindowID::cgWindowID(999), zones().back().id, screenID());

    const auto list = items("list-workspaces");
    ASSERT_EQ(list.size(), 3u);
    auto summary = [](const JSONValue& w) {
        return std::make_tuple(*w.member("id")->stringValue(), *w.member("name")->stringValue(),
                               *w.member("isActive")->boolValue(), *w.member("hasSnapshot")->boolValue(),
                               *w.member("zoneCount")->intValue(), *w.member("windowCount")->intValue());
    };
    EXPECT_EQ(summary(list[0]), std::make_tuple(std::string("workspace-1"), std::string("Workspace 1"), false,
                                                true, int64_t{4}, int64_t{4}))
        << "four zones stored with one window: the zone count for both";
    // The snapshot flag and the zone count are taken from the reply itself, so for the active
    // workspace this row pins only the ID, the name, the active flag and the window count.
    EXPECT_EQ(summary(list[1]),
              std::make_tuple(std::string("workspace-2"), std::string("Workspace 2"), true,
                              list[1].member("hasSnapshot")->boolValue().value_or(false),
                              list[1].member("zoneCount")->intValue().value_or(-1), int64_t{2}));
    EXPECT_EQ(summary(list[2]), std::make_tuple(std::string("workspace-3"), std::string("Workspace 3"), false,
                                                false, int64_t{0}, int64_t{0}));
    // member() gives a null pointer for an absent key, so this loop demands that preferredPreset
    // is present even where its value is JSON null, as for workspace-3 below.
    for (const auto& w : list) {
        EXPECT_EQ(w.member("screenID")->stringValue(), key());
        EXPECT_NE(w.member("preferredPreset"), nullptr);
    }
    EXPECT_EQ(list[0].member("preferredPreset")->stringValue(), "grid2x2");
    EXPECT_TRUE(list[2].member("preferredPreset")->isNull());
}

// The first workspace is given the name "workspace-3", which is also the ID of the third. A search
// that tested ID and name together, workspace by workspace, would stop at the first one; the
// expected result needs all IDs to be tried before any name.
TEST_F(QueryTest, WorkspaceSelectorPrefersAnIdOverAnEarlierNameAndIgnoresCaseInNames) {
    sim.addScreen();
    auto orchestrator = LayoutTransactionOrchestrator::shared();
    ASSERT_TRUE(orchestrator->renameWorkspace("workspace-3", WorkspaceID("workspace-1"), screenAt(0)));
    // The active workspace is read from the orchestrator each time and not from a reply, so the
    // test sees the effect of the command itself.
    auto active = [&] { return orchestrator->activeWorkspace(screenID())->id.rawValue; };

    result("workspace", R"({"workspace":"workspace-3"})");
    EXPECT_EQ(active(), "workspace-3") << "the id wins over the first workspace's name";
    result("workspace", R"({"workspace":"WORKSPACE 2"})");
    EXPECT_EQ(active(), "workspace-2");
    EXPECT_EQ(failure("workspace", R"({"workspace":"Workspace 9"})"),
              std::make_pair(std::string("invalid_args"), std::string("Unknown workspace 'Workspace 9'")));
    // A refused selector must leave the active workspace as it was.
    EXPECT_EQ(active(), "workspace-2");
}

// Window frames are turned over like screen frames: y 100 with height 400 on a screen 900 high
// becomes 900 - (100 + 400) = 400. The order is front to back, so the focused Mail window comes
// first although it was added last.
TEST_F(QueryTest, ListWindowsReportsEachVisibleWindowFrontToBack) {
    sim.addScreen();
    const auto editor = sim.addApp("Editor");
    const auto mail = sim.addApp("Mail");
    const auto back = window(editor, {100, 100, 600, 400}, "Notes.txt");
    const auto front = window(mail, {800, 100, 500, 400}, "Inbox");
    // One window gets a zone and the other floats, so the two rows cover both forms of zoneID: the
    // stored string as it was assigned, and JSON null for a window without a zone.
    WindowAssignmentStore::shared().assign(windowID(back), "zone-left", screenID());
    FloatStore::shared().setFloating(true, windowID(front), screenID());
    sim.desktop.focus(front);

    auto object = [&](WindowId w, int32_t pid, const std::string& app, const std::string& title,
                      JSONValue zone, JSONValue frame, bool floating, bool focused) {
        return JSONValue::object({{"id", JSONValue::string(id(w))},
                                  {"pid", JSONValue::integer(pid)},
                                  {"bundleID", JSONValue::string("com.example." + app)},
                                  {"app", JSONValue::string(app)},
                                  {"title", JSONValue::string(title)},
                                  {"screenID", JSONValue::string(key())},
                                  {"spaceID", JSONValue::string("default")},
                                  {"workspaceID", JSONValue::string("workspace-1")},
                                  {"zoneID", std::move(zone)},
                                  {"frame", std::move(frame)},
                                  {"isFloating", JSONValue::boolean(floating)},
                                  {"isFocused", JSONValue::boolean(focused)}});
    };
    const auto expected = JSONValue::array({
        object(front, mail, "Mail", "Inbox", JSONValue::null(), frameJSON(800, 400, 500, 400), true, true),
        object(back, editor, "Editor", "Notes.txt", JSONValue::string("zone-left"),
               frameJSON(100, 400, 600, 400), false, false),
    });
    EXPECT_EQ(text(result("list-windows")), text(expected));
}

// The first request is wrong in two ways, and the error must be the one about the workspace.
// Filtering is refused outright, so the answer must not depend on whether the screen exists. The
// second request drops the workspace and shows that the screen name would have failed too.
TEST_F(QueryTest, ListWindowsRefusesWorkspaceFilteringBeforeLookingAtTheScreen) {
    sim.addScreen();
    EXPECT_EQ(
        failure("list-windows", R"({"screen":"nowhere","workspace":"workspace-1"})"),
        std::make_pair(std::string("not_available"),
                       std::string("list-windows does not support workspace filtering; it lists the active "
                                   "workspace only")));
    EXPECT_EQ(failure("list-windows", R"({"screen":"nowhere"})").second, "Unknown screen 'nowhere'");
}

// Two windows that can't be told apart by their base identity still need distinct IDs in the
// listing. The commands accept the shared ID, which picks the front window, and refuse the listed
// fallback as unknown.
TEST_F(QueryTest, WindowsSharingABaseIdentityAreListedUnderFallbacksAndSelectedByTheSharedOne) {
    sim.addScreen();
    const auto app = sim.addApp("Editor");
    auto twin = [&](platform::Rect r) {
        platform::sim::SimDesktop::WindowSetup setup;
        setup.title = "Doc";
        setup.frame = sim.desktop.toAXRect(r);
        // Without a window number the identity has to rest on other attributes, and both twins are
        // given the same identifier, so their base IDs coincide.
        setup.hasWindowNumberAttribute = false;
        setup.identifier = "editor-document";
        const auto w = sim.desktop.addWindow(app, setup);
        sim.settle();
        return w;
    };
    const auto back = twin({100, 100, 500, 400});
    const auto front = twin({700, 100, 500, 400});
    const auto shared = id(front);
    // The rest of the test means nothing unless the twins really share an ID, hence the ASSERT.
    ASSERT_EQ(shared, id(back));

    const auto list = items("list-windows");
    ASSERT_EQ(list.size(), 2u);
    const auto frontListed = *list[0].member("id")->stringValue();
    const auto backListed = *list[1].member("id")->stringValue();
    EXPECT_NE(frontListed, shared);
    EXPECT_NE(frontListed, backListed);

    EXPECT_EQ(failure("float", R"({"window":")" + backListed + R"("})"),
              std::make_pair(std::string("invalid_args"), "Unknown window '" + backListed + "'"));
    // The command is given the shared ID, but get-state reports the floating window under the ID
    // it has in the listing. That it equals the front one shows which twin was chosen.
    result("float", R"({"window":")" + shared + R"("})");
    EXPECT_EQ(text(*result("get-state").member("floatingWindowIDs")),
              text(JSONValue::array({JSONValue::string(frontListed)})));
}

// Most keys describe the selected screen alone, while "screens" lists both. The settings are
// therefore made on the second screen, which is not the primary one, so values read from the wrong
// screen would show up.
TEST_F(QueryTest, GetStateReportsTheSelectedScreenAndEveryScreen) {
    sim.addScreen();
    sim.addScreen({1440, 0, 1920, 1080}, 0, "Studio");
    useZones(LayoutEngine::zones(LayoutEngine::LayoutPreset::grid2x2, screenAt(1)), 1);
    LayoutStorage::setAutoTilingEnabled(true, screenAt(1));
    LayoutStorage::setAutoTilingFrozen(true);
    // The numbers are out of order on purpose. The reply sorts the IDs as text, so "window-100"
    // comes before "window-9", because '1' is less than '9'.
    for (uint32_t n : {10u, 9u, 100u})
        FloatStore::shared().setFloating(true, WindowID::cgWindowID(n), screenID(1));
    // This window floats on the other screen and must not appear in the reply for "Studio"; the
    // last check finds it under screen 1.
    FloatStore::shared().setFloating(true, WindowID::cgWindowID(5), screenID(0));
    sim.desktop.setTrusted(false);
    collaborators.appInfo = platform::AppInfo{"3.0", "77", "com.vesk.quenvale", ""};

    const auto state = result("get-state", R"({"screen":"Studio"})");
    const auto expected = JSONValue::object({
        {"version", JSONValue::string("3.0")},
        {"build", JSONValue::integer(77)},
        {"accessibilityTrusted", JSONValue::boolean(false)},
        {"screens", result("list-screens")},
        {"activeWorkspaceID", JSONValue::string("workspace-1")},
        {"currentPreset", JSONValue::string("grid2x2")},
        {"autoTilingEnabled", JSONValue::boolean(true)},
        {"autoTilingFrozen", JSONValue::boolean(true)},
        {"isEditing", JSONValue::boolean(false)},
        {"floatingWindowIDs",
         JSONValue::array({JSONValue::string("window-10"), JSONValue::string("window-100"),
                           JSONValue::string("window-9")})},
    });
    EXPECT_EQ(text(state), text(expected));
    EXPECT_EQ(state.member("screens")->arrayValue()->size(), 2u);

    // A single zone of 300 by 300 fits none of the presets, and currentPreset is then null instead
    // of the nearest match or the one used before.
    useZones({{"solo", "Solo", {0, 0, 300, 300}}}, 0);
    const auto first = result("get-state", R"({"screen":"1"})");
    EXPECT_TRUE(first.member("currentPreset")->isNull()) << "a custom zone matches no preset";
    EXPECT_EQ(text(*first.member("floatingWindowIDs")), R"(["window-5"])");
}

// The state manager is put into editing directly, without a command, so the reply has to reflect
// its current state.
TEST_F(QueryTest, GetStateTellsWhetherTheGridEditorIsOpen) {
    sim.addScreen();
    router();
    stateManager->enterEditing(screenAt(0));
    ASSERT_TRUE(stateManager->isEditing());
    EXPECT_EQ(result("get-state").member("isEditing")->boolValue(), true);
}

// The backend may lose its last reference on any thread, but its destruction has to wait for the
// main queue. The test drops the reference on a second thread and looks at the state before and
// after the queue has run.
TEST_F(QueryTest, TheLastReleaseOnAnotherThreadHappensOnTheMainQueue) {
    sim.addScreen();
    router();
    std::weak_ptr<AppAutomationBackend> watched = backend;
    backend.reset();  // the router keeps the only reference
    // The router is moved into the thread, so that thread holds the last reference; the lambda is
    // mutable because reset() changes the captured pointer. Joining guarantees that the release
    // has happened before the next check.
    std::thread([held = releaseRouter()]() mutable { held.reset(); }).join();
    // The two owners are the fixture and the backend. A count of 1 here would mean the backend was
    // already destroyed on the other thread.
    EXPECT_EQ(stateManager.use_count(), 2) << "the backend still holds the state manager";
    // Settling lets the queued work run, and only then may the weak pointer expire and the count
    // fall to the fixture's own reference.
    sim.settle();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(stateManager.use_count(), 1);
}

}  // namespace
