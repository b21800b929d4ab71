// A user's day on a real desktop: a seeded random run of what a user does all day (keyboard snaps,
// drags with and without role keys, top-edge drops, presets from the picker and the socket, workspace
// switches, window rules, clients started and closed, a monitor unplugged and plugged back, automatic
// tiling on and off), with the program's record checked against the screen after every action. A
// failure names the seed and every action up to it, so the same day can be run again:
//   QUENVALE_USERS_DAY_SEED=7 QUENVALE_USERS_DAY_ACTIONS=1000 quenvale_desktop_tests
//   --gtest_filter='UsersDay.*'
#include "Desktop/Support/DesktopScenario.hpp"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <sstream>

namespace users_day_tests {

using namespace quenvale::testing::desktop;
using nlohmann::json;

// CI's day; another by hand through the environment.
constexpr unsigned kDefaultSeed = 20261215;
constexpr int kDefaultActions = 200;

unsigned long fromEnvironment(const char* name, unsigned long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtoul(text, nullptr, 10);
}

// The failed expectations of the running test so far.
int failedParts() {
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        failed += result->GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
}

const std::vector<std::string> kPresets = {"twoColumns",    "threeColumns", "topBottom",   "mainStackRight",
                                           "mainStackLeft", "grid2x2",      "fourColumns", "mainCenter"};
const std::vector<const char*> kColours = {"1565c0", "ef6c00", "2e7d32", "ad1457", "6a1b9a", "00838f"};

class UsersDay : public DesktopScenario {
  protected:
    struct Client {
        TestClient client;
        unsigned long window = 0;
        std::string title;
    };

    std::mt19937 random_;
    std::vector<Client> clients_;
    int opened_ = 0;
    bool rightPlugged_ = true;
    // The rules written so far: the title each matches, and whether it floats the window.
    std::map<std::string, bool> ruleFloats_;

    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool coin() { return below(2) == 0; }

    std::vector<Monitor> plugged() const {
        if (rightPlugged_) return {Monitor::left, Monitor::right};
        return {Monitor::left};
    }
    static const char* nameOf(Monitor m) { return m == Monitor::left ? "LEFT" : "RIGHT"; }
    static std::string describe(const Box& b) {
        return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" +
               std::to_string(b.height);
    }
    ScreenPoint somewhereOn(Monitor m) {
        const Box v = visibleFrame(m);
        return {int(v.x + between(60, int(v.width) - 60)), int(v.y + between(60, int(v.height) - 60))};
    }

    Client& someClient() { return clients_[below(clients_.size())]; }
    // A window a rule floats is dragged without zones.
    bool floats(const Client& c) const {
        const auto rule = ruleFloats_.find(c.title);
        return rule != ruleFloats_.end() && rule->second;
    }
    std::string named(const Client& c) const { return "'" + c.title + "' (" + windowID(c.window) + ")"; }

    // The client's frame and window-manager states, for a failure's trace.
    std::string stateOf(const Client& c) const {
        const auto f = probe->frame(c.window);
        std::string out = named(c) + " at " + (f ? describe(*f) : "nowhere");
        for (const char* state :
             {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN",
              "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SHADED"}) {
            if (probe->hasState(c.window, state)) out += std::string(" ") + (state + 14);
        }
        return out;
    }

    // What a drag did not do, as the day's list notes it, with where the window was before.
    static std::string noted(const DragOutcome& outcome, const std::string& before) {
        std::string out;
        if (!outcome.watched) out += " (the program never watched its application)";
        if (!outcome.overlayShown) out += " (no zones came)";
        if (!outcome.backToIdle) out += " (the program never went back to idle)";
        return out.empty() ? out : out + " [before: " + before + "]";
    }

    // Brings the client to the front as a taskbar click does, and waits until the program watches it.
    bool bringToFront(const Client& c) {
        probe->activate(c.window);
        if (!pollUntil([&] { return probe->activeWindow() == c.window; }, 3, 0.01)) return false;
        return pollUntil([&] { return isWatched(c.client.process.pid()); }, 3, 0.01);
    }

    // Waits, as a user looks before the next step, until the screen and the program are still: no
    // window moves and the session log takes no line for a while (a shortcut's work may start after
    // the socket has answered).
    void settle() {
        std::vector<std::optional<Box>> last;
        size_t logSize = 0;
        int still = 0;
        pollUntil(
            [&] {
                std::vector<std::optional<Box>> frames;
                for (const auto& c : clients_) frames.push_back(probe->frame(c.window));
                const size_t size = program->sessionLog().size();
                still = frames == last && size == logSize ? still + 1 : 0;
                last = std::move(frames);
                logSize = size;
                return still >= 6;
            },
            10, 0.05);
    }

    // ---- Actions: each does one thing a user does and says what it did.

    std::string openOne() {
        const int n = ++opened_;
        std::string title = "Day " + std::to_string(n);
        const Monitor m = plugged()[below(plugged().size())];
        const ScreenPoint at = somewhereOn(m);
        const std::string size = std::to_string(between(300, 700)) + "x" + std::to_string(between(200, 500));
        Client c;
        c.title = title;
        c.client = openClient(
            {.cls = "Day",
             .title = title,
             .size = size,
             .at = std::to_string(std::max(0, at.x - 150)) + "," + std::to_string(std::max(0, at.y - 100)),
             .extra = {"--color", kColours[n % kColours.size()]}});
        c.window = c.client.windows.at(0);
        clients_.push_back(std::move(c));
        return "open " + named(clients_.back()) + " " + size + " on " + nameOf(m);
    }

    std::string closeOne() {
        const size_t i = below(clients_.size());
        const std::string what = "close " + named(clients_[i]);
        probe->closeWindow(clients_[i].window);
        EXPECT_TRUE(pollUntil([&] { return !probe->frame(clients_[i].window).has_value(); }, 10))
            << "the window manager did not close it";
        clients_[i].client.process.wait(5);
        clients_.erase(clients_.begin() + static_cast<long>(i));
        return what;
    }

    std::string keyboardSnap() {
        const Client& c = someClient();
        const std::vector<std::pair<Key, const char*>> arrows = {{keys::left, "left"},
                                                                 {keys::right, "right"},
                                                                 {keys::up, "up"},
                                                                 {keys::down, "down"},
                                                                 {keys::enter, "centre"}};
        const auto& [key, name] = arrows[below(arrows.size())];
        if (!bringToFront(c))
            return "keyboard snap " + std::string(name) + ": " + named(c) + " never came to the front";
        input->chord(key == keys::enter ? std::vector<Key>{keys::control, keys::alt} : snapModifiers(), key);
        return "keyboard snap " + std::string(name) + " of " + named(c);
    }

    std::string roleDrag() {
        const Client& c = someClient();
        const Monitor m = plugged()[below(plugged().size())];
        const ScreenPoint to = somewhereOn(m);
        const std::vector<std::pair<std::vector<Key>, const char*>> roles = {
            {{keys::alt}, "Alt"},
            {{keys::alt, keys::shift}, "Alt+Shift (swap)"},
            {{keys::alt, keys::super}, "Alt+Super (split)"},
            {{keys::alt, keys::control}, "Alt+Control (merge)"}};
        const auto& [held, name] = roles[below(roles.size())];
        const std::string what = std::string(name) + " drag of " + named(c) + " to " + std::to_string(to.x) +
                                 "," + std::to_string(to.y) + " on " + nameOf(m);
        if (!bringToFront(c)) return what + ": it never came to the front";
        const std::string before = stateOf(c);
        const auto outcome = drag({.from = titleBarOf(c.window),
                                   .to = to,
                                   .heldDuringDrag = held,
                                   .overlay = floats(c) ? std::nullopt : std::optional(m),
                                   .owner = c.client.process.pid(),
                                   .session = !floats(c),
                                   .strict = false});
        return what + (floats(c) ? " (a rule floats it)" : "") + noted(outcome, before);
    }

    std::string topEdgeDrop() {
        std::vector<const Client*> tiled;
        for (const auto& c : clients_)
            if (!floats(c)) tiled.push_back(&c);
        if (tiled.empty()) return socketPreset();
        const Client& c = *tiled[below(tiled.size())];
        const Monitor m = plugged()[below(plugged().size())];
        const size_t tile = below(kPresets.size());
        const std::string what =
            "top-edge drop of " + named(c) + " on " + kPresets[tile] + " on " + nameOf(m);
        if (!bringToFront(c)) return what + ": it never came to the front";
        const std::string before = stateOf(c);
        const Box frame = monitorFrame(m);
        bool stripShown = false;
        const auto outcome =
            drag({.from = titleBarOf(c.window),
                  .to = {int(frame.x + frame.width / 2), int(frame.y + 3)},
                  .via = ScreenPoint{int(frame.x + frame.width / 2), int(frame.y + frame.height / 3)},
                  .owner = c.client.process.pid(),
                  .strict = false},
                 [&] {
                     // A strip along the top edge, lower than any panel.
                     const auto strip = waitForProgramWindow(
                         [&](const ProgramWindow& p) {
                             return p.box.y < frame.y + 40 && p.box.x >= frame.x && p.box.width > 300 &&
                                    p.box.width < frame.width && p.box.height < 120;
                         },
                         5);
                     if (!strip || !waitUntilDrawn(strip->box)) return;
                     stripShown = true;
                     // Eight tiles of 82 pixels, 92 apart, the first one's centre 49 pixels in.
                     input->glideTo(
                         {int(strip->box.x + 49 + 92 * tile), int(strip->box.y + strip->box.height / 2)}, 8);
                 });
        return what + (stripShown ? "" : " (no chooser strip came)") + noted(outcome, before);
    }

    std::string pickerPreset() {
        const Client& c = someClient();
        const size_t card = below(kPresets.size());
        const std::string what = "picker card " + kPresets[card] + " with " + named(c) + " in front";
        if (!bringToFront(c)) return what + ": it never came to the front";
        const auto frame = probe->frame(c.window);
        if (!frame) return what + ": it has no frame";
        // The hand goes to the window it looks at; the picker opens on the screen under the pointer.
        input->glideTo(centreOf(*frame), 8);
        std::vector<unsigned long> before;
        for (const auto& w : programWindows()) before.push_back(w.id);
        input->chord({keys::control, keys::alt}, keys::letter('p'));
        const auto picker = waitForProgramWindow([&](const ProgramWindow& w) {
            return std::find(before.begin(), before.end(), w.id) == before.end() && w.box.width < 900 &&
                   w.box.height > 200;
        });
        if (!picker || !waitUntilDrawn(picker->box)) {
            return what + " (no picker came; the program shows " + describeProgramWindows() + ")";
        }
        // Three cards a row, below the title, rows 146 pixels apart from 132 down.
        const int column = static_cast<int>(card % 3), row = static_cast<int>(card / 3);
        const ScreenPoint at{int(picker->box.x + picker->box.width * (1 + 2 * column) / 6),
                             int(picker->box.y + 132 + 146 * row)};
        input->glideTo(at);
        input->click(at);
        const bool closed =
            waitUntilNoProgramWindow([&](const ProgramWindow& w) { return w.id == picker->id; });
        return what + ", picker at " + describe(picker->box) + (closed ? "" : " (the picker stayed open)");
    }

    std::string socketPreset() {
        const Monitor m = plugged()[below(plugged().size())];
        const std::string preset = kPresets[below(kPresets.size())];
        program->result("layout", {{"preset", preset}, {"screen", nameOf(m)}});
        return "layout " + preset + " on " + nameOf(m) + " from the socket";
    }

    std::string workspaceSwitch() {
        const int target = between(1, 3);
        if (coin()) {
            const Monitor m = plugged()[below(plugged().size())];
            program->result("workspace",
                            {{"workspace", "workspace-" + std::to_string(target)}, {"screen", nameOf(m)}});
            return "workspace " + std::to_string(target) + " on " + nameOf(m) + " from the socket";
        }
        const Client& c = someClient();
        if (!bringToFront(c)) return "workspace shortcut: " + named(c) + " never came to the front";
        input->chord({keys::control, keys::alt, keys::super}, keys::letter(char('0' + target)));
        return "workspace " + std::to_string(target) + " by shortcut with " + named(c) + " in front";
    }

    std::string autoTiling() {
        if (coin()) {
            const Monitor m = plugged()[below(plugged().size())];
            program->result("toggle-auto-tiling", {{"screen", nameOf(m)}});
            return "automatic tiling toggled on " + std::string(nameOf(m)) + " from the socket";
        }
        const Client& c = someClient();
        if (!bringToFront(c)) return "automatic tiling shortcut: " + named(c) + " never came to the front";
        input->chord({keys::alt, keys::super}, keys::letter('a'));
        return "automatic tiling toggled by shortcut with " + named(c) + " in front";
    }

    std::string monitorPlug() {
        if (rightPlugged_) {
            removeMonitor(Monitor::right);
            rightPlugged_ = false;
            return "RIGHT unplugged";
        }
        addMonitor(Monitor::right);
        rightPlugged_ = true;
        return "RIGHT plugged back";
    }

    // A rule for the next client to come, written into the settings as the rules tab stores it; the
    // program reads its rules at start, so it starts again.
    std::string windowRule() {
        const std::string title = "Day " + std::to_string(opened_ + 1);
        json action;
        std::string said;
        switch (below(3)) {
            case 0:
                action = {{"kind", "float"}};
                said = "float";
                break;
            case 1: {
                const std::vector<std::string> zones = {"preset-left", "preset-right", "zone-left",
                                                        "zone-center", "zone-right"};
                const std::string zone = zones[below(zones.size())];
                action = {{"kind", "assignToZone"}, {"zoneID", zone}};
                said = "assign to " + zone;
                break;
            }
            default: {
                const std::string preset = kPresets[below(kPresets.size())];
                action = {{"kind", "applyPreset"}, {"preset", preset}};
                said = "apply " + preset;
                break;
            }
        }
        json rules = json::array();
        if (const auto stored = readSettings().value("Quenvale.WindowRules.v1", json()); stored.is_object()) {
            const std::string encoded = stored.value("$data", "");
            const auto decoded = json::parse(
                QByteArray::fromBase64(QByteArray::fromStdString(encoded)).toStdString(), nullptr, false);
            if (decoded.is_array()) rules = decoded;
        }
        char id[37];
        std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012X", static_cast<unsigned>(random_()),
                      static_cast<unsigned>(rules.size() + 1));
        rules.push_back({{"id", id},
                         {"name", "Rule for " + title},
                         {"isEnabled", true},
                         {"priority", static_cast<int>(rules.size())},
                         {"match", json::array({{{"kind", "windowTitle"},
                                                 {"stringMatch", {{"kind", "equals"}, {"value", title}}}}})},
                         {"action", action}});
        program->stop();
        const std::string text = rules.dump();
        mergeSettings({{"Quenvale.WindowRules.v1",
                        {{"$data", QByteArray::fromStdString(text).toBase64().toStdString()}}}});
        restartProgram();
        ruleFloats_[title] = action["kind"] == "float";
        return "rule '" + title + "': " + said + " (settings written, program started again)";
    }

    struct Action {
        const char* name;
        int weight;
        std::function<std::string()> act;
        // Whether it can be done now.
        std::function<bool()> possible;
    };

    std::vector<Action> actions() {
        const auto anyClient = [this] { return !clients_.empty(); };
        return {
            {"open", 10, [this] { return openOne(); }, [this] { return clients_.size() < 6; }},
            {"close", 6, [this] { return closeOne(); }, [this] { return clients_.size() > 1; }},
            {"keyboard snap", 20, [this] { return keyboardSnap(); }, anyClient},
            {"drag", 18, [this] { return roleDrag(); }, anyClient},
            {"top-edge drop", 6, [this] { return topEdgeDrop(); }, anyClient},
            {"picker", 6, [this] { return pickerPreset(); }, anyClient},
            {"socket preset", 8, [this] { return socketPreset(); }, [] { return true; }},
            {"workspace", 8, [this] { return workspaceSwitch(); }, anyClient},
            {"automatic tiling", 6, [this] { return autoTiling(); }, anyClient},
            {"monitor", 3, [this] { return monitorPlug(); }, [] { return true; }},
            {"rule", 2, [this] { return windowRule(); }, [] { return true; }},
        };
    }
};

TEST_F(UsersDay, EveryActionLeavesEachRecordedWindowInItsZoneAndEachListedWindowOnScreen) {
    const auto seed = static_cast<unsigned>(fromEnvironment("QUENVALE_USERS_DAY_SEED", kDefaultSeed));
    const auto count = static_cast<int>(fromEnvironment("QUENVALE_USERS_DAY_ACTIONS", kDefaultActions));
    const bool keepGoing = fromEnvironment("QUENVALE_USERS_DAY_KEEP_GOING", 0) != 0;
    random_.seed(seed);
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());

    const auto table = actions();
    int total = 0;
    for (const auto& a : table) total += a.weight;
    std::vector<std::string> done;
    const auto history = [&] {
        std::ostringstream out;
        out << "seed " << seed << " (QUENVALE_USERS_DAY_SEED=" << seed << "), " << done.size()
            << " actions:\n";
        for (size_t i = 0; i < done.size(); ++i) out << "  " << i + 1 << ". " << done[i] << "\n";
        return out.str();
    };
    openOne();
    done.push_back("open " + named(clients_.back()));
    for (int step = 0; step < count; ++step) {
        // A weighted draw among the actions that can be done now.
        const Action* chosen = nullptr;
        while (!chosen) {
            int pick = between(0, total - 1);
            for (const auto& a : table) {
                if ((pick -= a.weight) < 0) {
                    if (a.possible()) chosen = &a;
                    break;
                }
            }
        }
        const int failedBefore = failedParts();
        done.push_back(chosen->act());
        settle();
        if (failedParts() > failedBefore) {
            ADD_FAILURE() << "the last action failed\n" << history();
            return;
        }
        const auto agree = recordMatchesScreen();
        if (!agree) {
            ADD_FAILURE() << agree.message() << "\nafter the last of these actions\n" << history();
            // By hand, the rest of the day can still be run to see what else goes wrong.
            if (!keepGoing) return;
        }
    }
    // The day as it went, notes included, for a run by hand.
    std::printf("users day: %s", history().c_str());
}

}  // namespace users_day_tests
