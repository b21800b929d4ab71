// The automation socket of the running program: every command of its table once, each reply checked,
// and where a command changes the desktop, the change read back from the X server.
#include "Desktop/Support/DesktopScenario.hpp"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace automation_scenario_tests {

using namespace quenvale::testing::desktop;
using nlohmann::json;

// Runs the real program on a two-monitor desktop and talks to it over its automation socket, while
// a probe reads windows and focus from the X server and an input driver clicks and types. The
// scenarios start the desktop, open clients, send a command or an input, and then poll until the
// server shows the effect, since an answer can precede the change on screen. Event tests first
// open a stream and get past its handshake, then act and read lines until the expected one
// arrives. Zones are given as x, y, width and height in fractions of a monitor, which is what this
// constant is for.
constexpr double kThird = 1.0 / 3;

class AutomationScenario : public DesktopScenario {
  protected:
    json state(const char* screen) { return program->result("get-state", {{"screen", screen}}); }
    json workspace(const std::string& id) {
        for (const auto& w : program->result("list-workspaces", {{"screen", "RIGHT"}}))
            if (w.value("id", "") == id) return w;
        // An unknown id gives an empty object, so a caller's value() falls back to its default and
        // the expectation fails, instead of the lookup throwing.
        return json::object();
    }
    std::string errorCode(const json& reply) {
        // Gives an empty string for a successful reply, for one without an ok field and for
        // anything that is not an object, so comparing with an expected code also fails when a
        // command unexpectedly succeeds. A reply with ok false must carry an error object, because
        // indexing a const json does not add a missing key.
        return reply.is_object() && !reply.value("ok", true) ? reply["error"].value("code", "") : "";
    }
    static bool inOneOf(const Box& frame, const std::vector<Box>& cells) {
        return std::any_of(cells.begin(), cells.end(), [&](const Box& c) { return fillsCell(frame, c); });
    }
    // A subscriber to the event groups, past its acceptance and its "subscribed" line.
    std::unique_ptr<AutomationStream> subscribe(const json& events) {
        auto stream = std::make_unique<AutomationStream>(program->socketPath());
        // The checks here are EXPECT because ASSERT cannot be used in a function that returns a
        // value. The stream is returned even after a failure, so callers follow up with
        // ASSERT_FALSE(HasFailure()).
        EXPECT_TRUE(stream->connected());
        EXPECT_TRUE(
            stream->send(json{{"api", 1}, {"cmd", "subscribe"}, {"args", {{"events", events}}}}.dump()));
        const auto reply = stream->next(10);
        EXPECT_TRUE(reply && reply->value("ok", false)) << (reply ? reply->dump() : "no reply");
        const auto subscribed = stream->next(10);
        EXPECT_TRUE(subscribed && subscribed->value("event", "") == "subscribed");
        return stream;
    }
    // Waits for the event about the window; other lines (heartbeats, other windows) may come first.
    ::testing::AssertionResult hears(AutomationStream& stream, const std::string& event, unsigned long window,
                                     double timeoutSeconds = 10) {
        std::vector<std::string> heard;
        const bool found = pollUntil(
            [&] {
                // Each read waits up to 0.2 s, so the polling itself needs no pause. Lines that do
                // not match are used up: an event skipped here cannot be found by a later call, so
                // calls must follow the order in which the events are expected.
                const auto line = stream.next(0.2);
                if (!line) return false;
                heard.push_back(line->dump());
                return line->value("event", "") == event && line->value("windowID", "") == windowID(window);
            },
            timeoutSeconds, 0);
        if (found) return ::testing::AssertionSuccess();
        // The lines that did arrive go into the failure message, which tells a silent stream from
        // one that carried other events or other windows.
        std::string lines;
        for (const auto& h : heard) lines += "\n  " + h;
        return ::testing::AssertionFailure()
               << "no " << event << " for " << windowID(window) << "; heard:" << lines;
    }
    // Rules as the settings' rule editor stores them.
    static json storedRules(const json& rules) {
        // The rules are stored as the bytes of their JSON text, in base64 under a $data key, and
        // not as nested JSON. An empty list, for example, is the text [] and becomes W10=.
        const QByteArray text = QByteArray::fromStdString(rules.dump());
        return json{{"Quenvale.WindowRules.v1", {{"$data", text.toBase64().toStdString()}}}};
    }
    // Builds an enabled rule with one condition, that the bundle identifier equals the window
    // class given. The action is passed through as it is, so it must already have the stored form,
    // such as an object whose kind is float.
    static json rule(const char* id, const std::string& cls, const json& action) {
        return {{"id", id},
                {"name", cls},
                {"isEnabled", true},
                {"priority", 0},
                {"match", json::array({{{"kind", "bundleIdentifier"},
                                        {"stringMatch", {{"kind", "equals"}, {"value", cls}}}}})},
                {"action", action}};
    }
};

TEST_F(AutomationScenario, EveryCommandAnswersAsTheTableSaysAndActsOnTheDesktop) {
    startDesktop();
    // An ASSERT that fails inside startDesktop() only leaves that function, so the test has to
    // stop itself here before it uses the program, probe or input.
    ASSERT_FALSE(HasFatalFailure());
    // P in RIGHT's left column, Q in its centre column, both snapped by keyboard.
    std::vector<TestClient> clients;
    std::vector<unsigned long> ids;
    for (const auto& [title, at] : {std::pair{"P", "1400,100"}, std::pair{"Q", "2000,100"}}) {
        clients.push_back(
            openClient({.cls = title, .title = title, .at = at, .extra = {"--color", "455a64"}}));
        ids.push_back(clients.back().windows.at(0));
        input->click(centreOf(*probe->frame(ids.back())));
        // The shortcut acts on the focused window, so the chord must wait until the server reports
        // this one as active, or it could snap the window before it.
        ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == ids.back(); }, 5));
        input->chord({keys::control, keys::alt}, keys::enter);
    }
    const unsigned long p = ids[0], q = ids[1];
    ASSERT_TRUE(waitUntilIn(p, Monitor::right, {0, 0, kThird, 1}));
    ASSERT_TRUE(waitUntilIn(q, Monitor::right, {kThird, 0, kThird, 1}));

    // ---- Queries
    const auto ping = program->result("ping");
    EXPECT_EQ(ping.value("app", ""), "Quenvale");
    EXPECT_EQ(ping.value("api", 0), 1);

    const auto screens = program->result("list-screens");
    ASSERT_EQ(screens.size(), 2u);
    for (const auto& s : screens) {
        // Any name other than LEFT is compared with the right monitor, so a wrongly named screen
        // fails on its frame. The default of -1 makes a missing field fail as well.
        const Box frame = monitorFrame(s.value("name", "") == "LEFT" ? Monitor::left : Monitor::right);
        const Box visible = visibleFrame(s.value("name", "") == "LEFT" ? Monitor::left : Monitor::right);
        EXPECT_EQ(s["frame"].value("x", -1.0), frame.x) << s.dump();
        EXPECT_EQ(s["frame"].value("width", -1.0), frame.width) << s.dump();
        EXPECT_EQ(s["visibleFrame"].value("y", -1.0), visible.y)
            << "the tray's strip is left out: " << s.dump();
        EXPECT_EQ(s["visibleFrame"].value("height", -1.0), visible.height) << s.dump();
    }

    const auto spaces = program->result("list-spaces");
    ASSERT_EQ(spaces.size(), 2u);
    for (const auto& space : spaces) {
        // The space list refers to screens by id, so each entry must lead back to one of the
        // screens just listed.
        EXPECT_TRUE(std::any_of(screens.begin(), screens.end(), [&](const json& s) {
            return s["id"] == space["screenID"];
        })) << space.dump();
    }

    const auto presets = program->result("list-presets");
    std::vector<std::string> presetIDs;
    for (const auto& preset : presets) presetIDs.push_back(preset.value("id", ""));
    // The order counts as well as the names: the cycle-preset step further down relies on
    // fourColumns coming right after grid2x2.
    EXPECT_EQ(presetIDs,
              (std::vector<std::string>{"twoColumns", "threeColumns", "topBottom", "mainStackRight",
                                        "mainStackLeft", "grid2x2", "fourColumns", "mainCenter"}));

    const auto workspaces = program->result("list-workspaces", {{"screen", "RIGHT"}});
    ASSERT_EQ(workspaces.size(), 3u);
    EXPECT_TRUE(workspaces[0].value("isActive", false));
    EXPECT_EQ(workspaces[0].value("windowCount", -1), 2);

    // The program's frames are the server's.
    const auto windows = program->result("list-windows", {{"screen", "RIGHT"}});
    ASSERT_EQ(windows.size(), 2u);
    for (const auto& w : windows) {
        // Only P and Q are on this monitor, so an id that is not P's is taken to be Q's, and the
        // frame from the server shows a mismatch.
        const unsigned long id = w.value("id", "") == windowID(p) ? p : q;
        const auto frame = probe->frame(id);
        ASSERT_TRUE(frame);
        EXPECT_EQ(w["frame"].value("x", -1.0), frame->x) << w.dump();
        EXPECT_EQ(w["frame"].value("width", -1.0), frame->width) << w.dump();
        EXPECT_TRUE(w["zoneID"].is_string()) << w.dump();
    }
    EXPECT_NE(windows[0]["zoneID"], windows[1]["zoneID"]);

    const auto right = state("RIGHT");
    EXPECT_EQ(right.value("currentPreset", ""), "threeColumns");
    EXPECT_EQ(right.value("activeWorkspaceID", ""), "workspace-1");
    // The default is the opposite of the expected value, here and in the other flag checks, so a
    // reply without the field fails instead of passing by accident.
    EXPECT_FALSE(right.value("autoTilingEnabled", true));

    // ---- Focus and window commands
    program->result("focus", {{"direction", "left"}});
    EXPECT_TRUE(pollUntil([&] { return probe->activeWindow() == p; }, 5)) << "focus left did not reach P";
    // Expected refusals go through request(), which gives the whole reply with its ok flag and
    // error, where result() gives only the payload.
    EXPECT_EQ(errorCode(program->request("focus", {{"direction", "left"}})), "blocked")
        << "nothing left of P";
    EXPECT_EQ(errorCode(program->request("move", {{"direction", "right"}})), "not_available");

    // Presets keep 5-point gaps, so a resize needs the zones rebalanced first (they then touch).
    program->result("rebalance");
    const long widthBefore = probe->frame(p)->width;
    program->result("resize", {{"action", "enlarge"}, {"step", 100}, {"window", windowID(p)}});
    // The step is 100 points but 90 are enough, which leaves room for small differences in the
    // final size. A window 420 wide before must end at 510 or more.
    EXPECT_TRUE(waitUntilFrame(
        p, [&](const Box& f) { return f.width >= widthBefore + 90; }, "100 points wider"));

    program->result("layout", {{"preset", "grid2x2"}, {"screen", "RIGHT"}});
    EXPECT_EQ(state("RIGHT").value("currentPreset", ""), "grid2x2");
    // Top left, top right, bottom left, bottom right. The test does not fix which window takes
    // which cell, so each one only has to fill one of the four.
    const std::vector<Box> grid = {
        cellBox(Monitor::right, {0, 0, 0.5, 0.5}), cellBox(Monitor::right, {0.5, 0, 0.5, 0.5}),
        cellBox(Monitor::right, {0, 0.5, 0.5, 0.5}), cellBox(Monitor::right, {0.5, 0.5, 0.5, 0.5})};
    for (unsigned long w : {p, q})
        EXPECT_TRUE(waitUntilFrame(
            w, [&](const Box& f) { return inOneOf(f, grid); }, "in a grid zone"));

    // One step forward from grid2x2 in the order of list-presets is fourColumns.
    program->result("cycle-preset", {{"direction", "forward"}, {"screen", "RIGHT"}});
    EXPECT_EQ(state("RIGHT").value("currentPreset", ""), "fourColumns");
    // The answer can come before the window manager has moved the windows into the new columns.
    std::vector<Box> columns;
    for (double x : {0.0, 0.25, 0.5, 0.75}) columns.push_back(cellBox(Monitor::right, {x, 0, 0.25, 1}));
    for (unsigned long w : {p, q})
        EXPECT_TRUE(waitUntilFrame(
            w, [&](const Box& f) { return inOneOf(f, columns); }, "in a column"));

    // ---- Workspaces: away to the second and back restores the first one's layout
    const auto beforeAway = probe->frame(q);
    program->result("workspace", {{"workspace", "workspace-2"}, {"screen", "RIGHT"}});
    EXPECT_TRUE(workspace("workspace-2").value("isActive", false));
    // The second workspace gets a different preset on purpose. Without it, fourColumns would still
    // be current on the way back, and the check could not tell a restored layout from an untouched
    // one.
    program->result("layout", {{"preset", "topBottom"}, {"screen", "RIGHT"}});
    program->result("workspace", {{"workspace", "workspace-1"}, {"screen", "RIGHT"}});
    EXPECT_TRUE(workspace("workspace-1").value("isActive", false));
    EXPECT_EQ(state("RIGHT").value("currentPreset", ""), "fourColumns");
    EXPECT_TRUE(waitUntilFrame(
        q, [&](const Box& f) { return near(f, beforeAway); }, "back where it was"));

    // With follow false the monitor stays on workspace-1, so workspace-3 is still inactive when it
    // is asked about, and P is the one window left behind.
    program->result("move-node-to-workspace",
                    {{"workspace", "workspace-3"}, {"window", windowID(q)}, {"follow", false}});
    // An inactive workspace answers its snapshot's zone count for both.
    const auto away = workspace("workspace-3");
    EXPECT_TRUE(away.value("hasSnapshot", false)) << away.dump();
    EXPECT_GT(away.value("zoneCount", -1), 0) << away.dump();
    // The defaults differ, -1 against -2, so a reply without both fields does not count as equal.
    EXPECT_EQ(away.value("windowCount", -1), away.value("zoneCount", -2)) << away.dump();
    EXPECT_EQ(workspace("workspace-1").value("windowCount", -1), 1)
        << program->request("list-workspaces", {{"screen", "RIGHT"}}).dump() << "\n"
        << program->request("list-windows", {{"screen", "RIGHT"}}).dump();

    // ---- Tiling switches
    program->result("toggle-auto-tiling", {{"enabled", true}, {"screen", "LEFT"}});
    EXPECT_TRUE(state("LEFT").value("autoTilingEnabled", false));
    program->result("toggle-auto-tiling", {{"enabled", false}, {"screen", "LEFT"}});
    EXPECT_FALSE(state("LEFT").value("autoTilingEnabled", true));
    program->result("layout-mode", {{"mode", "accordion"}, {"screen", "RIGHT"}});
    // The mode is checked against the known ones: accordion has just been accepted, while an
    // unknown word is refused as a bad argument.
    EXPECT_EQ(errorCode(program->request("layout-mode", {{"mode", "spiral"}})), "invalid_args");

    // The window is named explicitly, so the command does not depend on the focus. Floating must
    // add its id to the state's list, and tiling must take it out again.
    program->result("float", {{"window", windowID(p)}});
    auto floating = state("RIGHT")["floatingWindowIDs"];
    EXPECT_NE(std::find(floating.begin(), floating.end(), windowID(p)), floating.end());
    program->result("tile", {{"window", windowID(p)}});
    floating = state("RIGHT")["floatingWindowIDs"];
    EXPECT_EQ(std::find(floating.begin(), floating.end(), windowID(p)), floating.end());

    // ---- Refusals
    EXPECT_EQ(errorCode(program->request("no-such-command")), "unknown_command");
    EXPECT_EQ(errorCode(program->request("layout", {{"preset", "spiral"}})), "invalid_args");
    EXPECT_EQ(errorCode(program->request("ping", {{"extra", 1}})), "invalid_args");
    EXPECT_TRUE(recordMatchesScreen());
}

// Clients asking for layouts on two monitors at once, as fast as the program answers: one applies presets to
// the left monitor while three cycle the right one's. A preset takes the windows of its own monitor only, so
// every window ends on the monitor it was on.
TEST_F(AutomationScenario, ClientsAskingForLayoutsOnTwoMonitorsLeaveEveryWindowOnItsMonitor) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<Terminal> terminals;
    std::map<unsigned long, Monitor> monitorOf;
    for (int i = 0; i < 3; ++i) {
        // The three left windows start at x 200, 350 and 500, the right ones at 2100, 2250 and
        // 2400. The map remembers where each belongs, whatever the layouts do to it later.
        terminals.push_back(openTerminal("Left " + std::to_string(i), {200 + 150 * i, 200 + 60 * i}));
        monitorOf[terminals.back().window] = Monitor::left;
        terminals.push_back(openTerminal("Right " + std::to_string(i), {2100 + 150 * i, 200 + 60 * i}));
        monitorOf[terminals.back().window] = Monitor::right;
    }
    // A window id of 0 means that the terminal never showed a window, so nothing further can be
    // said about it.
    for (const auto& t : terminals) ASSERT_NE(t.window, 0u);
    const auto onItsMonitor = [&](unsigned long window) {
        const auto frame = probe->frame(window);
        if (!frame) return false;
        const Box m = monitorFrame(monitorOf[window]);
        // The monitor is decided by the window's centre, so an edge may hang over. A frame at x
        // 200 with width 600 has its centre at 500. The right border is excluded, so a centre
        // exactly on the seam belongs to the next monitor only.
        const long centre = frame->x + frame->width / 2;
        return centre >= m.x && centre < m.x + m.width;
    };
    // Every window must start on its own monitor, or the check after the load would blame the
    // layouts for a wrong starting place.
    for (const auto& t : terminals) ASSERT_TRUE(pollUntil([&] { return onItsMonitor(t.window); }, 10, 0.05));

    std::atomic<bool> stop = false;
    std::atomic<int> answered = 0, refused = 0;
    std::mutex refusalMutex;
    std::string refusal;
    // Runs in four threads at once, so program->request must allow concurrent calls. The flag
    // picks the client's job: fixed presets on LEFT, or cycling on RIGHT.
    const auto client = [&](bool presets) {
        static constexpr std::array kPresets{"twoColumns", "threeColumns", "grid2x2", "mainStackLeft"};
        for (size_t i = 0; !stop; ++i) {
            // The remainder walks through the four presets again and again: i = 5 gives index 1,
            // threeColumns. Consecutive requests therefore always ask for a different layout.
            const auto reply = presets ? program->request("layout", {{"preset", kPresets[i % kPresets.size()]},
                                                                     {"screen", "LEFT"}})
                                       : program->request("cycle-preset", {{"direction", "forward"},
                                                                           {"screen", "RIGHT"}});
            const bool ok = reply.is_object() && reply.value("ok", false);
            // The conditional picks one of the two atomic counters itself, so the increment needs
            // no lock. The text of the first refusal is a plain string and does need one.
            ++(ok ? answered : refused);
            if (!ok) {
                const std::lock_guard lock(refusalMutex);
                if (refusal.empty()) refusal = reply.dump();
            }
        }
    };
    std::vector<std::thread> clients;
    clients.emplace_back(client, true);
    for (int i = 0; i < 3; ++i) clients.emplace_back(client, false);
    std::this_thread::sleep_for(std::chrono::seconds(6));  // how long the clients ask, not a wait for the program
    // Clients look at the flag only between requests, so each one finishes the request it is in
    // before join() returns. After that the refusal text can be read without the mutex.
    stop = true;
    for (auto& c : clients) c.join();
    // A low bar that keeps the test from passing when the clients hardly got any answers and the
    // layouts never really competed.
    EXPECT_GT(answered.load(), 20);
    EXPECT_EQ(refused.load(), 0) << "as " << refusal;

    for (const auto& t : terminals) {
        // Given up to 20 s because the last answers can arrive before the window manager has
        // finished moving the windows.
        EXPECT_TRUE(pollUntil([&] { return onItsMonitor(t.window); }, 20, 0.1))
            << windowID(t.window) << " left its monitor: " << listedWindow(t.window).dump();
    }
    shoot("two-monitors-after");
    EXPECT_TRUE(recordMatchesScreen(20));
}

TEST_F(AutomationScenario, ASubscriberHearsFocusChangesWithinAnApplication) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    // One process with two windows, so the focus can change without the application in front
    // changing.
    auto two =
        openClient({.cls = "Pair", .title = "Pair", .at = "100,300", .count = 2, .extra = {"--spread"}});
    // The program watches the application in front once it has noticed that it came to the front.
    ASSERT_TRUE(
        program->waitForLog("Démarrage observation name=<redacted> pid=" + std::to_string(two.process.pid())))
        << "the program never watched the client";
    AutomationStream stream(program->socketPath());
    ASSERT_TRUE(stream.connected());
    ASSERT_TRUE(stream.send(R"({"api":1,"cmd":"subscribe","args":{"events":["focus"]}})"));
    const auto reply = stream.next(10);
    ASSERT_TRUE(reply && reply->value("ok", false)) << (reply ? reply->dump() : "no reply");
    const auto subscribed = stream.next(10);
    ASSERT_TRUE(subscribed && subscribed->value("event", "") == "subscribed");

    // The window without the focus, then the other one again.
    const unsigned long first = probe->activeWindow() == two.windows[0] ? two.windows[1] : two.windows[0];
    const unsigned long second = first == two.windows[0] ? two.windows[1] : two.windows[0];
    for (unsigned long w : {first, second}) {
        input->click(centreOf(*probe->frame(w)));
        ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == w; }, 5)) << "the click did not focus";
        // Lines other than this focus change (a heartbeat) may come first.
        std::optional<json> event;
        const bool heard = pollUntil(
            [&] {
                event = stream.next(0.2);
                return event && event->value("event", "") == "focus_changed" &&
                       event->value("windowID", "") == windowID(w);
            },
            10, 0);
        EXPECT_TRUE(heard) << "no focus_changed for " << windowID(w);
        if (heard) {
            EXPECT_EQ(event->value("workspaceID", ""), "workspace-1");
        }
    }
    EXPECT_TRUE(recordMatchesScreen());
}

// Focus moving from one program to another is an event as within one program is, and every new
// program's window is told as it comes and goes.
TEST_F(AutomationScenario, ASubscriberHearsFocusMoveBetweenProgramsAndNewWindowsComeAndGo) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto alpha = openClient({.cls = "Alpha", .title = "Alpha", .at = "100,300"});
    ASSERT_TRUE(waitUntilWatched(alpha.process.pid()));
    auto beta = openClient({.cls = "Beta", .title = "Beta", .at = "1500,300"});
    // Both programs are open and watched before the stream exists, so the clicks are made on
    // applications the program already observes.
    ASSERT_TRUE(waitUntilWatched(beta.process.pid()));
    auto stream = subscribe({"focus", "windows"});
    ASSERT_FALSE(HasFailure());

    // Two windows of two processes: the second click moves the focus from Alpha to Beta, across
    // programs.
    for (unsigned long w : {alpha.windows.at(0), beta.windows.at(0)}) {
        input->click(centreOf(*probe->frame(w)));
        ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == w; }, 5)) << "the click did not focus";
        EXPECT_TRUE(hears(*stream, "focus_changed", w));
    }

    auto gamma = openClient({.cls = "Gamma", .title = "Gamma", .at = "300,500"});
    const unsigned long g = gamma.windows.at(0);
    EXPECT_TRUE(hears(*stream, "window_created", g));
    // The creation has been read from the stream by now. The id is kept as a number, so the event
    // can still be matched once the window no longer exists.
    probe->closeWindow(g);
    EXPECT_TRUE(hears(*stream, "window_destroyed", g));
    EXPECT_TRUE(recordMatchesScreen());
}

// The preset key acts on the monitor under the pointer; the event names that monitor, not the one that
// holds the focused window.
TEST_F(AutomationScenario, ThePresetKeysEventNamesTheMonitorUnderThePointer) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto left = openClient({.cls = "Focused", .title = "Focused", .at = "200,300"});
    const unsigned long w = left.windows.at(0);
    ASSERT_TRUE(waitUntilWatched(left.process.pid()));
    input->click(centreOf(*probe->frame(w)));
    ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == w; }, 5)) << "the click did not focus";
    // Events name a monitor by its id, not its name, so the id of RIGHT is looked up first. An
    // empty string would match an event without a screenID, hence the check that follows.
    std::string rightID;
    for (const auto& screen : program->result("list-screens"))
        if (screen.value("name", "") == "RIGHT") rightID = screen.value("id", "");
    ASSERT_FALSE(rightID.empty());
    auto stream = subscribe({"preset"});
    ASSERT_FALSE(HasFailure());

    // The pointer moves to the middle of the right monitor without a click, so the focus stays
    // with the window on the left. Only then do the two candidates for the event's monitor differ.
    input->jumpTo(centreOf(cellBox(Monitor::right, {0, 0, 1, 1})));
    input->chord({keys::alt, keys::super}, keys::letter('p'));
    std::optional<json> event;
    // hears() does not fit here because it also compares a windowID, and this event is recognised
    // by its name and then checked for its screen.
    ASSERT_TRUE(pollUntil(
        [&] {
            event = stream->next(0.2);
            return event && event->value("event", "") == "preset_changed";
        },
        10, 0))
        << "no preset_changed";
    EXPECT_EQ(event->value("screenID", ""), rightID) << event->dump();
    // The key changed the preset of the other monitor and must not have taken the focus with it.
    EXPECT_EQ(probe->activeWindow(), w);
}

// A rule acts on the window of a program started while Quenvale runs: a float rule keeps it out of the
// automatic tiling, an assign rule gives it its zone.
TEST_F(AutomationScenario, RulesActOnTheFirstWindowOfANewProgram) {
    // The rules are in the settings before the program starts, so they are in place when the first
    // windows of Floaty and Placed appear.
    startDesktop({.settings = storedRules(json::array(
                      {rule("7D1E2A60-3B4C-4D5E-8F90-A1B2C3D4E5F6", "Floaty", {{"kind", "float"}}),
                       rule("0C1D2E3F-4A5B-4C6D-8E7F-9A0B1C2D3E4F", "Placed",
                            {{"kind", "assignToZone"}, {"zoneID", "zone-right"}})}))});
    ASSERT_FALSE(HasFatalFailure());
    // Automatic tiling is switched on where Floaty will open. Without it a window left untiled
    // would say nothing about the float rule.
    program->result("toggle-auto-tiling", {{"enabled", true}, {"screen", "LEFT"}});
    auto stream = subscribe({"windows"});
    ASSERT_FALSE(HasFailure());

    auto floaty = openClient({.cls = "Floaty", .title = "Floaty", .at = "150,300"});
    const unsigned long f = floaty.windows.at(0);
    EXPECT_TRUE(hears(*stream, "window_created", f));
    EXPECT_TRUE(program->waitForLog("layout.float_rule_applied windowID=" + windowID(f)))
        << "the float rule never saw the new window";
    const auto floating = program->result("get-state", {{"screen", "LEFT"}})["floatingWindowIDs"];
    EXPECT_NE(std::find(floating.begin(), floating.end(), windowID(f)), floating.end()) << floating.dump();

    // Opened on RIGHT's left half: only the rule can give it RIGHT's right-hand zone.
    auto placed = openClient({.cls = "Placed", .title = "Placed", .at = "1400,300"});
    const unsigned long p = placed.windows.at(0);
    EXPECT_TRUE(hears(*stream, "window_created", p));
    auto zoneOf = [&] {
        // A window that is not listed or has no zone gives an empty string, so the polling goes on
        // until the rule has placed it.
        const json zone = listedWindow(p).value("zoneID", json());
        return zone.is_string() ? zone.get<std::string>() : std::string();
    };
    // The right-hand column, under the preset's id once a pass has given the first columns those.
    EXPECT_TRUE(pollUntil([&] { return zoneOf() == "zone-right" || zoneOf() == "preset-right"; }, 10))
        << "the assign rule never placed the new window: " << listedWindow(p).dump();
    EXPECT_TRUE(recordMatchesScreen());
}

// An excluded program's window, even the one in front, stays where it is when a client applies a preset;
// the other window takes a zone.
TEST_F(AutomationScenario, APresetLeavesTheWindowOfAnExcludedProgramWhereItIs) {
    // Excludes Sums by its window class through the settings, while Notes stays an ordinary window
    // on the same monitor.
    startDesktop({.settings = json{{"Quenvale.BlacklistedBundleIdentifiers", json::array({"Sums"})},
                                   {"Quenvale.BlacklistedBundleIdentifiersSeeded", true}}});
    ASSERT_FALSE(HasFatalFailure());
    auto notes = openClient({.cls = "Notes", .title = "Notes", .at = "2300,300"});
    auto sums = openClient({.cls = "Sums", .title = "Sums", .at = "1500,200"});
    const unsigned long n = notes.windows.at(0), s = sums.windows.at(0);
    input->click(centreOf(*probe->frame(s)));
    ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == s; }, 5));
    // Both windows must be known before the preset is applied. An excluded window is listed too,
    // so its missing zone can be checked at the end.
    ASSERT_TRUE(pollUntil([&] { return !listedWindow(s).empty() && !listedWindow(n).empty(); }, 10))
        << program->request("list-windows", {{"screen", "RIGHT"}}).dump();
    const auto before = probe->frame(s);
    ASSERT_TRUE(before);

    program->result("layout", {{"preset", "twoColumns"}, {"screen", "RIGHT"}});
    const std::vector<Box> columns = {cellBox(Monitor::right, {0, 0, 0.5, 1}),
                                      cellBox(Monitor::right, {0.5, 0, 0.5, 1})};
    // Waiting for Notes to land in a column comes first: it shows that the preset has taken
    // effect, so the check that Sums has not moved is not made too early.
    EXPECT_TRUE(waitUntilFrame(
        n, [&](const Box& f) { return inOneOf(f, columns); }, "in a column"));
    EXPECT_TRUE(near(probe->frame(s), before)) << "the excluded window was moved";
    // The excluded window has no zone, either as a null or as a missing field, while Notes must
    // carry the id of the zone it took.
    EXPECT_TRUE(listedWindow(s).value("zoneID", json()).is_null()) << listedWindow(s).dump();
    EXPECT_TRUE(listedWindow(n).value("zoneID", json()).is_string()) << listedWindow(n).dump();
    EXPECT_TRUE(recordMatchesScreen());
}

}  // namespace automation_scenario_tests
