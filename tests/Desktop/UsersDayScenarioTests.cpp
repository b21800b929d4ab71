// A user's day on a real desktop: a seeded random run of what a user does all day (keyboard snaps,
// drags with and without role keys, top-edge drops, presets from the picker and the socket, workspace
// switches, window rules written before a start or saved in the settings window while their window is
// open, an application excluded from the tray, windows floated and tiled again, splits of zones too
// small to halve, clients started and closed, a monitor unplugged and plugged back, quick round trips to
// another desktop, automatic tiling on and off), with the program's record checked against the screen after
// every action, the excluded applications' windows against where they were, and the windows that floated on
// the unplugged monitor against where they landed. A failure names the seed and every action up to it, so
// the same day can be run again:
//   QUENVALE_USERS_DAY_SEED=7 QUENVALE_USERS_DAY_ACTIONS=1000 quenvale_desktop_tests
//   --gtest_filter='UsersDay.*'
#include "Desktop/Support/DesktopScenario.hpp"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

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
// The smallest window the program lays out: a zone whose halves would be smaller is not split.
constexpr long kSmallestWidth = 180, kSmallestHeight = 120;

// The rules the settings file holds, as the rules tab stores them.
json storedRules(const json& settings) {
    if (!settings.is_object()) return json::array();
    const auto stored = settings.value("Quenvale.WindowRules.v1", json());
    if (!stored.is_object()) return json::array();
    const std::string encoded = stored.value("$data", "");
    const auto decoded =
        json::parse(QByteArray::fromBase64(QByteArray::fromStdString(encoded)).toStdString(), nullptr, false);
    return decoded.is_array() ? decoded : json::array();
}

// The pixels the settings window draws: its raised buttons and the dark fields it edits in.
bool isRaised(uint32_t rgb) {
    return ((rgb >> 16) & 0xff) >= 0x40 && ((rgb >> 8) & 0xff) >= 0x40 && (rgb & 0xff) >= 0x40;
}
bool isField(uint32_t rgb) {
    for (const int shift : {16, 8, 0}) {
        const uint32_t channel = (rgb >> shift) & 0xff;
        if (channel < 0x10 || channel > 0x1a) return false;
    }
    return true;
}
// The frame Qt draws around the field that has the keyboard focus.
bool isFocusFrame(uint32_t rgb) {
    return (rgb & 0xff) >= 0xc0 && ((rgb >> 16) & 0xff) <= 0x80;
}
// The runs of at least 14 rows in one column of the screen whose pixels pass `test`, top to bottom.
std::vector<Box> runsInColumn(const Screenshot& shot, int x, int top, int bottom, bool (*test)(uint32_t)) {
    std::vector<Box> runs;
    int start = -1;
    for (int y = top; y <= bottom; ++y) {
        const bool in =
            y < bottom && y >= 0 && y < shot.height && x >= 0 && x < shot.width && test(shot.at(x, y));
        if (in && start < 0) start = y;
        if (!in && start >= 0) {
            if (y - start >= 14) runs.push_back(Box{x, start, 1, y - start});
            start = -1;
        }
    }
    return runs;
}

class UsersDay : public DesktopScenario {
  protected:
    struct Client {
        TestClient client;
        unsigned long window = 0;
        std::string title;
        // An application excluded from the tray's panel, and where its window rests: only the user (a
        // drag) and the window manager (a monitor change) move it.
        bool excluded = false;
        std::optional<Box> restingFrame;
        // The zone it held when it was floated, on that screen: tiling it again puts it back there.
        std::optional<std::pair<std::string, std::string>> floatedFrom;
        // A window floating on RIGHT when RIGHT was unplugged: its frame there, where it comes home floating
        // when RIGHT returns, and where it landed meanwhile, where it floats in no zone until the user moves
        // it.
        std::optional<Box> floatingHome;
        std::optional<Box> floatingLanding;
    };

    std::mt19937 random_;
    std::vector<Client> clients_;
    int opened_ = 0;
    int asides_ = 0;
    bool rightPlugged_ = true;
    // The rules written or saved so far: the title each matches, and whether it floats the window.
    std::map<std::string, bool> ruleFloats_;
    // The titles whose rule applies a preset: at a pass after the rules change, it lays the screen out again.
    std::set<std::string> presetRuleTitles_;
    // The tab the settings window shows (it keeps it while the program runs): 0 for the first.
    int settingsTab_ = 0;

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
    // One of the clients that pass `test`, or none.
    Client* someClient(const std::function<bool(const Client&)>& test) {
        std::vector<Client*> passing;
        for (auto& c : clients_)
            if (test(c)) passing.push_back(&c);
        return passing.empty() ? nullptr : passing[below(passing.size())];
    }
    size_t excludedCount() const {
        return static_cast<size_t>(
            std::count_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.excluded; }));
    }
    // A window a rule floats is dragged without zones.
    bool floats(const Client& c) const {
        const auto rule = ruleFloats_.find(c.title);
        return rule != ruleFloats_.end() && rule->second;
    }
    // A floating window, and an excluded application's window, is dragged without zones.
    bool draggedWithoutZones(const Client& c) const {
        if (c.excluded) return true;
        const auto listed = listing(c);
        return listed ? listed->second.value("isFloating", false) : floats(c);
    }

    // Where list-windows lists a client: its screen's name and its entry; none when it is not listed.
    std::optional<std::pair<std::string, json>> listing(const Client& c) const {
        for (const char* screen : {"LEFT", "RIGHT"}) {
            const auto windows = program->request("list-windows", {{"screen", screen}});
            if (!windows.is_object() || !windows["result"].is_array()) continue;
            for (const auto& w : windows["result"])
                if (w.value("id", "") == windowID(c.window)) return std::pair{std::string(screen), w};
        }
        return std::nullopt;
    }
    // The zone each window listed on a screen holds (none for a window in no zone).
    std::map<std::string, std::string> zonesHeldOn(const std::string& screen) const {
        std::map<std::string, std::string> held;
        const auto windows = program->request("list-windows", {{"screen", screen}});
        if (!windows.is_object() || !windows["result"].is_array()) return held;
        for (const auto& w : windows["result"]) {
            const auto zone = w.value("zoneID", json());
            held[w.value("id", "")] = zone.is_string() ? zone.get<std::string>() : "";
        }
        return held;
    }
    // Whether a screen's windows are tiled automatically now: on, and not frozen by a preset chosen by hand.
    bool tiledAutomatically(const std::string& screen) const {
        const auto state = program->request("get-state", {{"screen", screen}});
        const auto& result = state.is_object() ? state["result"] : json();
        return result.value("autoTilingEnabled", false) && !result.value("autoTilingFrozen", false);
    }
    static std::string describe(const std::optional<Box>& b) { return b ? describe(*b) : "nowhere"; }
    static std::string describe(const std::vector<SavedZone>& zones) {
        std::string out;
        for (const auto& z : zones) out += " " + z.id + "=" + describe(z.box);
        return out.empty() ? " none" : out;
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

    // Waits until `test` has held for `stillSeconds` in a row: a later pass of the program would undo an
    // early look.
    bool holdsFor(const std::function<bool()>& test, double stillSeconds, double timeoutSeconds) {
        using Clock = std::chrono::steady_clock;
        std::optional<Clock::time_point> since;
        return pollUntil(
            [&] {
                if (!test()) {
                    since.reset();
                    return false;
                }
                if (!since) since = Clock::now();
                return std::chrono::duration<double>(Clock::now() - *since).count() >= stillSeconds;
            },
            timeoutSeconds, 0.1);
    }

    // The user takes the window in hand (a drag, a snap, tiling it): where it floated is no longer the
    // program's to keep.
    static void takenInHand(Client& c) {
        c.floatingHome.reset();
        c.floatingLanding.reset();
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
        Client& c = someClient();
        takenInHand(c);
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
        Client& c = someClient();
        takenInHand(c);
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
        const bool zoneless = draggedWithoutZones(c);
        const auto outcome = drag({.from = titleBarOf(c.window),
                                   .to = to,
                                   .heldDuringDrag = held,
                                   .overlay = zoneless ? std::nullopt : std::optional(m),
                                   .owner = c.client.process.pid(),
                                   .session = !zoneless,
                                   .strict = false});
        // An excluded window rests where the hand left it, as the window manager placed it (its edge
        // resistance included): the program has no part in that drag, and the window holds no zone.
        if (c.excluded) {
            std::optional<Box> last;
            int still = 0;
            pollUntil(
                [&] {
                    const auto now = probe->frame(c.window);
                    still = now && now == last ? still + 1 : 0;
                    last = now;
                    return still >= 4;
                },
                3, 0.05);
            c.restingFrame = last;
        }
        return what +
               (c.excluded ? " (its application is excluded)"
                : zoneless ? " (it floats)"
                           : "") +
               noted(outcome, before);
    }

    std::string topEdgeDrop() {
        std::vector<const Client*> tiled;
        for (const auto& c : clients_)
            if (!draggedWithoutZones(c)) tiled.push_back(&c);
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

    // A workspace switch: the windows that float stay floating where they are, in no zone, whatever the
    // workspace's layout held for them.
    std::string workspaceSwitch() {
        const int target = between(1, 3);
        const std::string workspace = "workspace-" + std::to_string(target);
        std::vector<std::pair<const Client*, Box>> floating;
        for (const auto& c : clients_) {
            const auto frame = probe->frame(c.window);
            const auto listed = listing(c);
            if (frame && listed && listed->second.value("isFloating", false))
                floating.emplace_back(&c, *frame);
        }
        std::string what;
        if (coin()) {
            const Monitor m = plugged()[below(plugged().size())];
            program->result("workspace", {{"workspace", workspace}, {"screen", nameOf(m)}});
            what = "workspace " + std::to_string(target) + " on " + nameOf(m) + " from the socket";
        } else {
            const Client& c = someClient();
            if (!bringToFront(c)) return "workspace shortcut: " + named(c) + " never came to the front";
            input->chord({keys::control, keys::alt, keys::super}, keys::letter(char('0' + target)));
            what = "workspace " + std::to_string(target) + " by shortcut with " + named(c) + " in front";
            // Switched once the window in front is listed in it.
            EXPECT_TRUE(pollUntil(
                [&] {
                    const auto listed = listing(c);
                    return listed && listed->second.value("workspaceID", json()) == workspace;
                },
                5, 0.05))
                << "the shortcut did not switch " << named(c) << "'s screen to " << workspace;
        }
        for (const auto& [c, frame] : floating) {
            const auto listed = listing(*c);
            EXPECT_TRUE(listed && listed->second.value("isFloating", false) &&
                        listed->second.value("zoneID", json()).is_null())
                << named(*c) << " floated before the switch, listed as "
                << (listed ? listed->second.dump() : std::string("nothing"));
            EXPECT_TRUE(near(probe->frame(c->window), frame, 2))
                << "the switch moved the floating " << named(*c) << " from " << describe(frame) << " to "
                << describe(probe->frame(c->window));
        }
        return what;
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

    // RIGHT unplugged (for a moment, or until a later action), mostly with one of its windows floated first,
    // or plugged back. A window floating on RIGHT when it goes floats where it lands, in no zone, and comes
    // home floating, at its frame, when RIGHT returns.
    std::string monitorPlug() {
        // The window manager, and the program's rescue of windows left off every monitor, may move an
        // excluded window: it rests where the change leaves it.
        for (auto& c : clients_) c.restingFrame.reset();
        const Box right = monitorFrame(Monitor::right);
        const auto onRight = [&](const std::optional<Box>& f) {
            return f && f->x >= right.x && f->y >= right.y && f->x + f->width <= right.x + right.width &&
                   f->y + f->height <= right.y + right.height;
        };
        // What list-windows says of a window on RIGHT (null when RIGHT does not list it).
        const auto onRightListed = [&](const Client& c) {
            const auto listed = program->request("list-windows", {{"screen", "RIGHT"}});
            if (listed.is_object() && listed["result"].is_array())
                for (const auto& w : listed["result"])
                    if (w.value("id", "") == windowID(c.window)) return w;
            return json();
        };
        const auto floatingOnRight = [&](const Client& c) {
            const auto w = onRightListed(c);
            return w.is_object() && w.value("isFloating", false) && w.value("zoneID", json()).is_null();
        };
        // RIGHT back: each window that floated on it when it went comes home floating at its frame there.
        const auto plugBack = [&] {
            addMonitor(Monitor::right);
            rightPlugged_ = true;
            std::string what = "RIGHT plugged back";
            for (auto& c : clients_) {
                if (!c.floatingHome) continue;
                const Box home = *c.floatingHome;
                takenInHand(c);
                what += ", " + named(c) + " home floating at " + describe(home);
                // The program takes a returned monitor's windows home over up to 15 seconds.
                std::string last;
                EXPECT_TRUE(holdsFor(
                    [&] {
                        const auto frame = probe->frame(c.window);
                        const auto listed = listing(c);
                        last = "at " + describe(frame) + ", listed " +
                               (listed ? "on " + listed->first + " as " + listed->second.dump() : "nowhere");
                        return near(frame, home, 2) && floatingOnRight(c);
                    },
                    1, 20))
                    << named(c) << " did not come home floating at " << describe(home) << ": it is " << last;
            }
            return what;
        };
        if (!rightPlugged_) return plugBack();
        std::string what;
        // Mostly one of RIGHT's windows floated first: the day then sees one go and come home floating.
        if (below(4) != 0) {
            Client* c = someClient([&](const Client& c) {
                const auto w = onRightListed(c);
                return !c.excluded && onRight(probe->frame(c.window)) && w.is_object() &&
                       !w.value("isFloating", false);
            });
            what = c ? floatOrTile(c) + ", then " : "no window wholly on RIGHT to float, ";
            if (c) settle();
        }
        std::vector<Client*> going;
        for (auto& c : clients_) {
            takenInHand(c);
            const auto frame = probe->frame(c.window);
            if (c.excluded || !onRight(frame) || !floatingOnRight(c)) continue;
            c.floatingHome = frame;
            going.push_back(&c);
        }
        const auto removals = [&] { return countOf(program->sessionLog(), "écrans déconnectés="); };
        const size_t before = removals();
        removeMonitor(Monitor::right);
        rightPlugged_ = false;
        what += "RIGHT unplugged";
        // Where the floating ones land once the program has let RIGHT go and set its windows apart.
        EXPECT_TRUE(pollUntil([&] { return removals() > before; }, 15, 0.05))
            << "the program never let RIGHT go";
        settle();
        for (Client* c : going) {
            c->floatingLanding = probe->frame(c->window);
            what += ", " + named(*c) + " floating from " + describe(c->floatingHome) + " landed at " +
                    describe(c->floatingLanding);
        }
        // Half the time only for a moment: the windows that went float where they landed meanwhile.
        if (going.empty() || coin()) return what;
        std::string moved;
        EXPECT_TRUE(holdsFor(
            [&] {
                const auto stayed = departedFloatingWindowsStayPut();
                moved = stayed ? "" : stayed.message();
                return bool(stayed);
            },
            2, 5))
            << moved;
        return what + ", " + plugBack() + " a moment later";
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
        json rules = storedRules(readSettings());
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
        // A start knows no monitor unplugged before it: the windows that went with RIGHT stay where they are.
        for (auto& c : clients_) takenInHand(c);
        program->stop();
        const std::string text = rules.dump();
        mergeSettings({{"Quenvale.WindowRules.v1",
                        {{"$data", QByteArray::fromStdString(text).toBase64().toStdString()}}}});
        restartProgram();
        settingsTab_ = 0;
        ruleFloats_[title] = action["kind"] == "float";
        if (action["kind"] == "applyPreset") presetRuleTitles_.insert(title);
        return "rule '" + title + "': " + said + " (settings written, program started again)";
    }

    // A rule saved the way a user saves one, in the settings window's rules tab, for a window already
    // open in no zone: it sends the window to a zone of its screen or floats it, at the program's next
    // pass over the screen's windows (closing the settings window gives the focus back to a window, and
    // the program then passes over every screen), without a start. Only a screen with a window in a
    // zone: on one without, a pass puts back the stored layout of its workspace instead.
    std::string ruleInSettings() {
        Client* found = someClient([&](const Client& c) {
            if (c.excluded || ruleFloats_.contains(c.title)) return false;
            const auto listed = listing(c);
            if (!listed || !listed->second.value("zoneID", json()).is_null() ||
                listed->second.value("isFloating", false))
                return false;
            // Automatic tiling may still place a window that came a moment ago: it would not be in no zone.
            if (tiledAutomatically(listed->first)) return false;
            const auto held = zonesHeldOn(listed->first);
            return std::any_of(held.begin(), held.end(), [](const auto& h) { return !h.second.empty(); });
        });
        if (!found) return keyboardSnap();
        Client& c = *found;
        const auto where = listing(c);
        if (!where) return "rule in the settings: " + named(c) + " is no longer listed";
        const std::string screen = where->first;
        std::vector<std::string> presetZones;
        for (const auto& z : savedZonesOn(screen))
            if (z.id.rfind("preset-", 0) == 0) presetZones.push_back(z.id);
        const bool floating = presetZones.empty() || below(3) == 0;
        const std::string zone = floating ? "" : presetZones[below(presetZones.size())];
        const std::string what = "rule saved in the settings for " + named(c) + " on " + screen + ": " +
                                 (floating ? std::string("float") : "assign to " + zone);

        const auto settings = openSettingsFromTray();
        if (!settings) return what + ": no settings window";
        const auto window = probe->clientBox(settings->id);
        if (!window) return what + ": the settings window has no frame";
        const auto closeSettings = [&] {
            probe->closeWindow(settings->id);
            EXPECT_TRUE(waitUntilNoProgramWindow([&](const ProgramWindow& w) {
                return w.id == settings->id;
            })) << "the settings window did not close";
        };
        // Keys go to the window in front.
        if (!pollUntil([&] { return probe->activeWindow() == settings->id; }, 3, 0.02)) {
            probe->activate(settings->id);
            EXPECT_TRUE(pollUntil([&] { return probe->activeWindow() == settings->id; }, 3, 0.02))
                << "the settings window never came to the front";
        }
        // The rules tab is the fourth.
        for (; settingsTab_ != 3; settingsTab_ = (settingsTab_ + 1) % 4)
            input->chord({keys::control}, keys::tab);
        // What the window shows once it holds still.
        const auto page = [&] {
            static_cast<void>(waitUntilDrawn(*window));
            return reader->screenshot();
        };
        // The test panel's button and, below it, "+": the first two raised buttons near the right edge.
        // A column of the window that no panel of the program (snap assist, say) covers.
        const auto column = [&](long from, long to) {
            const auto others = programWindows();
            for (long x = from; x <= to; x += 4) {
                const bool covered = std::any_of(others.begin(), others.end(), [&](const ProgramWindow& w) {
                    return w.id != settings->id && w.box.x <= x && x < w.box.x + w.box.width &&
                           w.box.y < window->y + window->height && window->y < w.box.y + w.box.height;
                });
                if (!covered) return int(x);
            }
            return int(from);
        };
        const int buttonColumn = column(window->x + window->width - 66, window->x + window->width - 50);
        const int top = int(window->y + 20), bottom = int(window->y + window->height - 10);
        const auto buttons = runsInColumn(page(), buttonColumn, top, bottom, isRaised);
        if (buttons.size() < 2) {
            ADD_FAILURE() << "the rules tab shows no + below its test panel";
            closeSettings();
            return what;
        }
        input->click({buttonColumn, int(buttons[1].y + buttons[1].height / 2)});
        // The editor: its first field is the rule's name, the rest is reached with Tab from there.
        const int fieldColumn = column(window->x + 300, window->x + window->width - 80);
        std::optional<Box> nameField;
        pollUntil(
            [&] {
                const auto fields = runsInColumn(page(), fieldColumn, top, bottom, isField);
                if (!fields.empty()) nameField = fields[0];
                return nameField.has_value();
            },
            5, 0.1);
        if (!nameField) {
            ADD_FAILURE() << "+ opened no rule editor";
            closeSettings();
            return what;
        }
        // The click reaches the field once the window manager lets it through: the keys wait until the
        // field shows the focus.
        const auto focusName = [&] {
            input->click(centreOf(*nameField));
            const bool focused = pollUntil(
                [&] {
                    const auto shot = reader->screenshot();
                    for (long y = nameField->y - 3; y <= nameField->y + nameField->height + 3; ++y)
                        if (isFocusFrame(shot.at(fieldColumn, int(y)))) return true;
                    return false;
                },
                3, 0.02);
            EXPECT_TRUE(focused) << "the rule's name field never took the focus";
            return focused;
        };
        const auto tabs = [&](int n) {
            for (int i = 0; i < n; ++i) input->tap(keys::tab);
        };
        if (!focusName()) {
            closeSettings();
            return what;
        }
        // The condition: the window's title, equal to it.
        tabs(3);
        input->tap(keys::down);
        tabs(1);
        input->tap(keys::up);
        tabs(1);
        input->type(c.title);
        // The action ("Ignorer" at first): "Flotter" above it, "Assigner à une zone" the first; the editor
        // is built again for it.
        tabs(2);
        const auto before = page().cropped(*window).pixels;
        input->tap(floating ? keys::up : keys::home);
        EXPECT_TRUE(pollUntil([&] { return page().cropped(*window).pixels != before; }, 5, 0.05))
            << "the action did not change";
        if (!focusName()) {
            closeSettings();
            return what;
        }
        if (floating) {
            tabs(9);
        } else {
            tabs(8);
            input->chord({keys::control}, keys::letter('a'));
            input->type(zone);
            tabs(2);
        }
        input->tap(keys::space);
        // Saved: the settings hold the rule.
        const auto saved = [&] {
            for (const auto& rule : storedRules(readSettings())) {
                const auto& match = rule.value("match", json::array());
                if (match.size() != 1 || match[0].value("kind", "") != "windowTitle") continue;
                const auto& text = match[0].value("stringMatch", json::object());
                if (text.value("kind", "") != "equals" || text.value("value", "") != c.title) continue;
                const auto& action = rule.value("action", json::object());
                return floating
                           ? action.value("kind", "") == "float"
                           : action.value("kind", "") == "assignToZone" && action.value("zoneID", "") == zone;
            }
            return false;
        };
        if (!pollUntil(saved, 5, 0.05)) {
            ADD_FAILURE() << "the rule editor did not save the rule; the settings hold "
                          << storedRules(readSettings()).dump();
            closeSettings();
            return what;
        }
        ruleFloats_[c.title] = floating;
        closeSettings();
        json last;
        const bool acted = pollUntil(
            [&] {
                const auto listed = listing(c);
                last = listed ? listed->second : json();
                if (!listed) return false;
                return floating ? listed->second.value("isFloating", false) &&
                                      listed->second.value("zoneID", json()).is_null()
                                : listed->second.value("zoneID", json()) == zone;
            },
            8, 0.1);
        EXPECT_TRUE(acted) << "the rule did not act on its open window, listed as " << last.dump();
        return what;
    }

    // An application excluded from the tray's panel ("Ignorer <app>" for the application in front): a
    // window of its own, snapped into a zone first now and then; it loses the zone and stays where it is.
    std::string excludeAnApplication() {
        const int n = ++asides_;
        const std::string cls = "Aside" + std::to_string(n);
        const Monitor m = plugged()[below(plugged().size())];
        const ScreenPoint at = somewhereOn(m);
        const std::string size = std::to_string(between(300, 700)) + "x" + std::to_string(between(200, 500));
        Client c;
        c.title = "Aside " + std::to_string(n);
        c.client = openClient(
            {.cls = cls,
             .title = c.title,
             .size = size,
             .at = std::to_string(std::max(0, at.x - 150)) + "," + std::to_string(std::max(0, at.y - 100)),
             .extra = {"--color", kColours[(n + 3) % kColours.size()]}});
        c.window = c.client.windows.at(0);
        clients_.push_back(std::move(c));
        Client& aside = clients_.back();
        std::string what = "exclude " + cls + " with " + named(aside) + " " + size + " on " + nameOf(m);
        if (!bringToFront(aside)) return what + ": it never came to the front";
        if (coin()) {
            input->chord(snapModifiers(), coin() ? keys::left : keys::right);
            settle();
            const auto listed = listing(aside);
            what += ", snapped into " + (listed ? listed->second.value("zoneID", json()).dump() : "nothing");
        }
        // On a screen tiled automatically the program places a new window at its next pass over the
        // screen (about every two seconds): the user waits for it.
        if (const auto listed = listing(aside)) {
            if (tiledAutomatically(listed->first))
                pollUntil(
                    [&] {
                        const auto now = listing(aside);
                        return now && now->second.value("zoneID", json()).is_string();
                    },
                    5, 0.1);
        }
        settle();
        const auto panel = openFromTray(1);
        if (!panel) return what;
        scrollToEnd(panel->box);
        // The panel's action rows end with "Ignorer <app>", "Modifier la grille", "Verrouiller", "Libérer",
        // "Réglages…" and "Quitter": the sixth from the end.
        std::vector<Box> rows;
        for (const auto& r : reader->screenshot().regions(panel->box, 0x222223, 1000))
            if (r.width > panel->box.width / 2) rows.push_back(r);
        if (rows.size() < 6) {
            ADD_FAILURE() << "the tray panel shows " << rows.size() << " action rows";
            input->tap(keys::escape);
            return what;
        }
        const auto frame = probe->frame(aside.window);
        input->click(centreOf(rows[rows.size() - 6]));
        const auto excluded = [&] {
            const auto list = readSettings().value("Quenvale.BlacklistedBundleIdentifiers", json::array());
            return list.is_array() && std::find(list.begin(), list.end(), json(cls)) != list.end();
        };
        EXPECT_TRUE(pollUntil(excluded, 5, 0.05))
            << "\"Ignorer " << cls << "\" did not exclude it; the settings hold "
            << readSettings().value("Quenvale.BlacklistedBundleIdentifiers", json()).dump();
        // Escape closes the panel; while snap assist shows, the first one closes snap assist instead.
        bool closed = false;
        for (int i = 0; i < 3 && !closed; ++i) {
            input->tap(keys::escape);
            closed = waitUntilNoProgramWindow([&](const ProgramWindow& w) { return w.id == panel->id; }, 2);
        }
        EXPECT_TRUE(closed) << "the tray panel stayed open";
        aside.excluded = true;
        json last;
        EXPECT_TRUE(pollUntil(
            [&] {
                const auto listed = listing(aside);
                last = listed ? listed->second : json();
                return !listed || listed->second.value("zoneID", json()).is_null();
            },
            8, 0.1))
            << "the excluded window kept its zone, listed as " << last.dump();
        EXPECT_TRUE(near(probe->frame(aside.window), frame, 2))
            << "the excluded window moved from " << describe(frame) << " to "
            << describe(probe->frame(aside.window));
        aside.restingFrame = probe->frame(aside.window);
        return what;
    }

    // A window floated and tiled again, by ⌥⌘F (the window in front) or the socket's float and tile: a
    // floating window holds no zone and keeps its frame; tiled again, it goes back into the zone it left
    // while that zone is free.
    std::string floatOrTile(Client* given = nullptr) {
        const bool byShortcut = coin();
        Client* found = given ? given : someClient([&](const Client& c) { return !c.excluded; });
        if (!found) return keyboardSnap();
        Client& c = *found;
        takenInHand(c);
        const auto listed = listing(c);
        if (!listed) return "float or tile: " + named(c) + " is not listed";
        const std::string screen = listed->first;
        const bool floating = listed->second.value("isFloating", false);
        const auto zone = listed->second.value("zoneID", json());
        if (!floating) c.floatedFrom.reset();
        std::string what = std::string(floating ? "tile " : "float ") + named(c) + " on " + screen +
                           (byShortcut ? " by ⌥⌘F" : " from the socket");
        const auto frame = probe->frame(c.window);
        if (byShortcut) {
            if (!bringToFront(c)) return what + ": it never came to the front";
            input->chord({keys::alt, keys::super}, keys::letter('f'));
        } else {
            program->result(floating ? "tile" : "float", {{"window", windowID(c.window)}});
        }
        json last;
        const auto expect = [&](const std::function<bool(const json&)>& test, const std::string& expected) {
            EXPECT_TRUE(pollUntil(
                [&] {
                    const auto now = listing(c);
                    last = now ? now->second : json();
                    return now && test(now->second);
                },
                5, 0.05))
                << named(c) << " expected " << expected << ", listed as " << last.dump();
        };
        if (!floating) {
            expect(
                [](const json& w) {
                    return w.value("isFloating", false) && w.value("zoneID", json()).is_null();
                },
                "floating in no zone");
            EXPECT_TRUE(near(probe->frame(c.window), frame, 2))
                << "floating moved " << named(c) << " from " << describe(frame) << " to "
                << describe(probe->frame(c.window));
            if (zone.is_string()) c.floatedFrom = std::pair{screen, zone.get<std::string>()};
            return what + (zone.is_string() ? " out of " + zone.get<std::string>() : "");
        }
        // Back into the zone it left, when its screen still has that zone and no other window holds it.
        std::optional<std::string> back;
        if (c.floatedFrom && c.floatedFrom->first == screen) {
            const auto zones = savedZonesOn(screen);
            const auto held = zonesHeldOn(screen);
            const bool exists = std::any_of(zones.begin(), zones.end(), [&](const SavedZone& z) {
                return z.id == c.floatedFrom->second;
            });
            const bool free = std::none_of(held.begin(), held.end(), [&](const auto& h) {
                return h.first != windowID(c.window) && h.second == c.floatedFrom->second;
            });
            if (exists && free) back = c.floatedFrom->second;
        }
        c.floatedFrom.reset();
        if (back) {
            expect(
                [&](const json& w) {
                    return !w.value("isFloating", false) && w.value("zoneID", json()) == *back;
                },
                "tiled in " + *back);
            return what + " back into " + *back;
        }
        expect([](const json& w) { return !w.value("isFloating", false); }, "tiled");
        return what;
    }

    // A drag with the split role onto a zone too narrow or too low to halve into two windows the program
    // lays out (a screen after the four-column preset, or after splits): the program does not split it, the
    // window drops into it, and every window stays listed.
    std::string smallSplit() {
        // The zones must hold still around the drop: not while a window a preset rule names is open.
        if (std::any_of(clients_.begin(), clients_.end(),
                        [&](const Client& c) { return presetRuleTitles_.contains(c.title); }))
            return floatOrTile();
        struct Target {
            Monitor monitor;
            SavedZone zone;
            bool sideBySide;
        };
        const auto small = [&]() -> std::optional<Target> {
            std::vector<Target> found;
            for (Monitor m : plugged()) {
                if (tiledAutomatically(nameOf(m))) continue;
                for (const auto& z : savedZonesOn(nameOf(m))) {
                    if (z.box.width < kSmallestWidth || z.box.height < kSmallestHeight) continue;
                    if (z.box.width <= 2 * kSmallestWidth)
                        found.push_back({m, z, true});
                    else if (z.box.height <= 2 * kSmallestHeight)
                        found.push_back({m, z, false});
                }
            }
            if (found.empty()) return std::nullopt;
            return found[below(found.size())];
        };
        std::string what;
        auto target = small();
        if (!target) {
            program->result("layout", {{"preset", "fourColumns"}, {"screen", "LEFT"}});
            settle();
            what = "layout fourColumns on LEFT from the socket, then ";
            target = small();
            if (!target) return what + "no zone too small to halve";
        }
        const std::string screen = nameOf(target->monitor);
        // A window of the same screen: one dragged in from another lands on the screen that holds most of
        // it, which for a window wider than the gap it crosses is not the one under the pointer.
        Client* found = someClient([&](const Client& c) {
            if (draggedWithoutZones(c)) return false;
            const auto listed = listing(c);
            return listed && listed->first == nameOf(target->monitor) &&
                   listed->second.value("zoneID", json()) != target->zone.id;
        });
        if (!found) return what + "no window to drag";
        Client& c = *found;
        const Box& z = target->zone.box;
        // Near the edge the window comes in by: the left or right half of a narrow zone, the top or bottom
        // half of a low one.
        const double along = coin() ? 0.15 : 0.85;
        ScreenPoint to = target->sideBySide
                             ? ScreenPoint{int(z.x + z.width * along), int(z.y + z.height / 2)}
                             : ScreenPoint{int(z.x + z.width / 2), int(z.y + z.height * along)};
        // Held a third of the way along its title bar, the window's middle is a sixth of its width right of
        // the hand: it stays on the zone's screen, which may end where the next one starts.
        if (const auto frame = probe->frame(c.window)) {
            const Box m = monitorFrame(target->monitor);
            to.x = int(std::max(z.x + 8, std::min<long>(to.x, m.x + m.width - frame->width / 6 - 24)));
        }
        what += "Alt+Super (split) drag of " + named(c) + " onto " + target->zone.id + " " + describe(z) +
                " on " + screen;
        if (!bringToFront(c)) return what + ": it never came to the front";
        const std::string before = stateOf(c);
        const auto zones = savedZonesOn(screen);
        const auto held = zonesHeldOn(screen);
        const auto outcome = drag({.from = titleBarOf(c.window),
                                   .to = to,
                                   .heldDuringDrag = {keys::alt, keys::super},
                                   .overlay = target->monitor,
                                   .owner = c.client.process.pid(),
                                   .strict = false});
        const std::string notes = noted(outcome, before);
        if (!notes.empty()) return what + notes;
        settle();
        EXPECT_EQ(savedZonesOn(screen), zones) << "the zones of " << screen << " changed from"
                                               << describe(zones) << " to" << describe(savedZonesOn(screen));
        EXPECT_TRUE(waitUntilFrame(
            c.window, [&](const Box& frame) { return fillsCell(frame, z); },
            "to drop into " + target->zone.id + " " + describe(z), 3));
        const auto after = zonesHeldOn(screen);
        // No window leaves the list.
        for (const auto& [id, zone] : held) {
            EXPECT_TRUE(id == windowID(c.window) || after.contains(id))
                << id << " was listed on " << screen << " before the drop, no longer";
        }
        EXPECT_TRUE(listing(c).has_value()) << named(c) << " is no longer listed";
        return what;
    }

    // The excluded applications' windows hold no zone and are where they rested.
    ::testing::AssertionResult excludedWindowsStayPut() {
        for (auto& c : clients_) {
            if (!c.excluded) continue;
            const auto listed = listing(c);
            if (listed && !listed->second.value("zoneID", json()).is_null())
                return ::testing::AssertionFailure()
                       << "the excluded window " << named(c) << " holds a zone: " << listed->second.dump();
            const auto frame = probe->frame(c.window);
            if (!c.restingFrame) {
                c.restingFrame = frame;
                continue;
            }
            if (!near(frame, c.restingFrame, 2))
                return ::testing::AssertionFailure() << "the excluded window " << named(c) << " moved from "
                                                     << describe(c.restingFrame) << " to " << describe(frame);
        }
        return ::testing::AssertionSuccess();
    }

    // A quick round trip to another desktop of the window manager and back, as its keys or `wmctrl -s` make
    // it: the floating windows float where they were, in no zone.
    std::string desktopRoundTrip() {
        // The minimal configuration gives openbox three desktops.
        const long away = between(1, 2);
        const int glance = between(0, 400);
        std::vector<std::pair<const Client*, Box>> floating;
        for (const auto& c : clients_) {
            const auto frame = probe->frame(c.window);
            const auto listed = listing(c);
            if (frame && listed && listed->second.value("isFloating", false))
                floating.emplace_back(&c, *frame);
        }
        std::string what =
            "to desktop " + std::to_string(away + 1) + " and back after " + std::to_string(glance) + " ms";
        for (const auto& [c, frame] : floating) what += ", " + named(*c) + " floating at " + describe(frame);
        probe->switchDesktop(away);
        if (!pollUntil([&] { return probe->currentDesktop() == away; }, 5, 0.005)) {
            ADD_FAILURE() << "the window manager did not show desktop " << away + 1;
            return what;
        }
        // The user's glance at the other desktop.
        std::this_thread::sleep_for(std::chrono::milliseconds(glance));
        probe->switchDesktop(0);
        EXPECT_TRUE(pollUntil([&] { return probe->currentDesktop() == 0; }, 5, 0.005))
            << "the window manager did not show the first desktop again";
        // Still for longer than the program's wait for a shown desktop and its grace for windows not shown
        // yet.
        std::vector<std::optional<Box>> last;
        std::string wrong;
        const bool held = holdsFor(
            [&] {
                std::vector<std::optional<Box>> frames;
                for (const auto& c : clients_) frames.push_back(probe->frame(c.window));
                const bool still = frames == last;
                last = std::move(frames);
                wrong.clear();
                for (const auto& [c, frame] : floating) {
                    const auto listed = listing(*c);
                    const bool floats = listed && listed->second.value("isFloating", false) &&
                                        listed->second.value("zoneID", json()).is_null();
                    if (!floats || !near(probe->frame(c->window), frame, 2))
                        wrong += " " + named(*c) + " floated at " + describe(frame) + ", is at " +
                                 describe(probe->frame(c->window)) + ", listed as " +
                                 (listed ? listed->second.dump() : std::string("nothing")) + ";";
                }
                return still && wrong.empty();
            },
            2.5, 10);
        EXPECT_TRUE(held) << "after the round trip"
                          << (wrong.empty() ? " the windows never held still" : ":" + wrong);
        return what;
    }

    // While RIGHT is away, the windows that floated on it when it went float where they landed, in no zone.
    ::testing::AssertionResult departedFloatingWindowsStayPut() {
        for (const auto& c : clients_) {
            if (!c.floatingLanding) continue;
            const auto listed = listing(c);
            if (!listed || !listed->second.value("isFloating", false) ||
                !listed->second.value("zoneID", json()).is_null())
                return ::testing::AssertionFailure()
                       << named(c) << " floated on RIGHT when it was unplugged, and is listed "
                       << (listed ? "on " + listed->first + " as " + listed->second.dump() : "nowhere");
            if (!near(probe->frame(c.window), c.floatingLanding, 2))
                return ::testing::AssertionFailure()
                       << named(c) << " floated on RIGHT when it was unplugged and landed at "
                       << describe(c.floatingLanding) << ", it moved to " << describe(probe->frame(c.window));
        }
        return ::testing::AssertionSuccess();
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
            {"open", 12, [this] { return openOne(); }, [this] { return clients_.size() < 6; }},
            {"close", 6, [this] { return closeOne(); }, [this] { return clients_.size() > 1; }},
            {"keyboard snap", 20, [this] { return keyboardSnap(); }, anyClient},
            {"drag", 18, [this] { return roleDrag(); }, anyClient},
            {"top-edge drop", 6, [this] { return topEdgeDrop(); }, anyClient},
            {"picker", 6, [this] { return pickerPreset(); }, anyClient},
            {"socket preset", 8, [this] { return socketPreset(); }, [] { return true; }},
            {"workspace", 8, [this] { return workspaceSwitch(); }, anyClient},
            {"automatic tiling", 6, [this] { return autoTiling(); }, anyClient},
            {"monitor", 4, [this] { return monitorPlug(); }, [] { return true; }},
            {"desktop round trip", 6, [this] { return desktopRoundTrip(); }, anyClient},
            {"rule", 2, [this] { return windowRule(); }, [] { return true; }},
            // While the rules tab's test panel, which reports on every rule, leaves its + on the page.
            {"rule in the settings", 6, [this] { return ruleInSettings(); },
             [this] { return !clients_.empty() && storedRules(readSettings()).size() < 8; }},
            {"exclusion", 4, [this] { return excludeAnApplication(); },
             [this] { return clients_.size() < 6 && excludedCount() < 2; }},
            {"float or tile", 10, [this] { return floatOrTile(); }, anyClient},
            {"small split", 8, [this] { return smallSplit(); }, anyClient},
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
        auto agree = recordMatchesScreen();
        if (agree) agree = excludedWindowsStayPut();
        if (agree) agree = departedFloatingWindowsStayPut();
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
