// The automation socket of the running program: every command of its table once, each reply checked,
// and where a command changes the desktop, the change read back from the X server.
#include "Desktop/Support/DesktopScenario.hpp"

#include <algorithm>

namespace automation_scenario_tests {

using namespace quenvale::testing::desktop;
using nlohmann::json;

constexpr double kThird = 1.0 / 3;

class AutomationScenario : public DesktopScenario {
  protected:
    json state(const char* screen) { return program->result("get-state", {{"screen", screen}}); }
    json workspace(const std::string& id) {
        for (const auto& w : program->result("list-workspaces", {{"screen", "RIGHT"}}))
            if (w.value("id", "") == id) return w;
        return json::object();
    }
    std::string errorCode(const json& reply) {
        return reply.is_object() && !reply.value("ok", true) ? reply["error"].value("code", "") : "";
    }
    static bool inOneOf(const Box& frame, const std::vector<Box>& cells) {
        return std::any_of(cells.begin(), cells.end(), [&](const Box& c) { return fillsCell(frame, c); });
    }
};

TEST_F(AutomationScenario, EveryCommandAnswersAsTheTableSaysAndActsOnTheDesktop) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    // P in RIGHT's left column, Q in its centre column, both snapped by keyboard.
    std::vector<TestClient> clients;
    std::vector<unsigned long> ids;
    for (const auto& [title, at] : {std::pair{"P", "1400,100"}, std::pair{"Q", "2000,100"}}) {
        clients.push_back(
            openClient({.cls = title, .title = title, .at = at, .extra = {"--color", "455a64"}}));
        ids.push_back(clients.back().windows.at(0));
        input->click(centreOf(*probe->frame(ids.back())));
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
        EXPECT_TRUE(std::any_of(screens.begin(), screens.end(), [&](const json& s) {
            return s["id"] == space["screenID"];
        })) << space.dump();
    }

    const auto presets = program->result("list-presets");
    std::vector<std::string> presetIDs;
    for (const auto& preset : presets) presetIDs.push_back(preset.value("id", ""));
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
    EXPECT_FALSE(right.value("autoTilingEnabled", true));

    // ---- Focus and window commands
    program->result("focus", {{"direction", "left"}});
    EXPECT_TRUE(pollUntil([&] { return probe->activeWindow() == p; }, 5)) << "focus left did not reach P";
    EXPECT_EQ(errorCode(program->request("focus", {{"direction", "left"}})), "blocked")
        << "nothing left of P";
    EXPECT_EQ(errorCode(program->request("move", {{"direction", "right"}})), "not_available");

    // Presets keep 5-point gaps, so a resize needs the zones rebalanced first (they then touch).
    program->result("rebalance");
    const long widthBefore = probe->frame(p)->width;
    program->result("resize", {{"action", "enlarge"}, {"step", 100}, {"window", windowID(p)}});
    EXPECT_TRUE(waitUntilFrame(
        p, [&](const Box& f) { return f.width >= widthBefore + 90; }, "100 points wider"));

    program->result("layout", {{"preset", "grid2x2"}, {"screen", "RIGHT"}});
    EXPECT_EQ(state("RIGHT").value("currentPreset", ""), "grid2x2");
    const std::vector<Box> grid = {
        cellBox(Monitor::right, {0, 0, 0.5, 0.5}), cellBox(Monitor::right, {0.5, 0, 0.5, 0.5}),
        cellBox(Monitor::right, {0, 0.5, 0.5, 0.5}), cellBox(Monitor::right, {0.5, 0.5, 0.5, 0.5})};
    for (unsigned long w : {p, q})
        EXPECT_TRUE(waitUntilFrame(
            w, [&](const Box& f) { return inOneOf(f, grid); }, "in a grid zone"));

    program->result("cycle-preset", {{"direction", "forward"}, {"screen", "RIGHT"}});
    EXPECT_EQ(state("RIGHT").value("currentPreset", ""), "fourColumns");

    // ---- Workspaces: away to the second and back restores the first one's layout
    const auto beforeAway = probe->frame(q);
    program->result("workspace", {{"workspace", "workspace-2"}, {"screen", "RIGHT"}});
    EXPECT_TRUE(workspace("workspace-2").value("isActive", false));
    program->result("layout", {{"preset", "topBottom"}, {"screen", "RIGHT"}});
    program->result("workspace", {{"workspace", "workspace-1"}, {"screen", "RIGHT"}});
    EXPECT_TRUE(workspace("workspace-1").value("isActive", false));
    EXPECT_EQ(state("RIGHT").value("currentPreset", ""), "fourColumns");
    EXPECT_TRUE(waitUntilFrame(
        q, [&](const Box& f) { return near(f, beforeAway); }, "back where it was"));

    program->result("move-node-to-workspace",
                    {{"workspace", "workspace-3"}, {"window", windowID(q)}, {"follow", false}});
    EXPECT_EQ(workspace("workspace-3").value("windowCount", -1), 1);
    EXPECT_EQ(workspace("workspace-1").value("windowCount", -1), 1)
        << program->request("list-workspaces", {{"screen", "RIGHT"}}).dump() << "\n"
        << program->request("list-windows", {{"screen", "RIGHT"}}).dump();

    // ---- Tiling switches
    program->result("toggle-auto-tiling", {{"enabled", true}, {"screen", "LEFT"}});
    EXPECT_TRUE(state("LEFT").value("autoTilingEnabled", false));
    program->result("toggle-auto-tiling", {{"enabled", false}, {"screen", "LEFT"}});
    EXPECT_FALSE(state("LEFT").value("autoTilingEnabled", true));
    program->result("layout-mode", {{"mode", "accordion"}, {"screen", "RIGHT"}});
    EXPECT_EQ(errorCode(program->request("layout-mode", {{"mode", "spiral"}})), "invalid_args");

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

TEST_F(AutomationScenario, ASubscriberHearsFocusChangesWithinAnApplication) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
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

}  // namespace automation_scenario_tests
