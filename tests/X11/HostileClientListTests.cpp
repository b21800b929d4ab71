// A client that writes a long forged _NET_CLIENT_LIST on the root window (ids that name no window, after
// what the window manager lists), or flips real windows of its own in and out of it, or empties it: the
// desktop keeps answering and the main loop keeps turning.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>

#include "X11/DesktopFixture.hpp"
#include "X11/Support/XProperties.hpp"

using namespace quenvale::platform;
using namespace quenvale::testing::x11;
using quenvale::platform::x11::X11Desktop;

namespace {

using X11HostileClientList = DesktopFixture;

// Runs in every turn of the main loop from its start on: the most ids of the client list the desktop asked
// the server about between two turns.
class EveryTurn {
  public:
    EveryTurn(RunLoopMainQueue& queue, const X11Desktop& desktop)
        : state_(std::make_shared<State>(State{queue, desktop, desktop.listedIdsChecked()})) {
        turn(state_);
    }
    ~EveryTurn() { state_->stopped = true; }
    EveryTurn(const EveryTurn&) = delete;
    EveryTurn& operator=(const EveryTurn&) = delete;

    size_t mostAskedInOneTurn() const { return state_->most; }
    size_t turns() const { return state_->turns; }

  private:
    struct State {
        RunLoopMainQueue& queue;
        const X11Desktop& desktop;
        size_t asked = 0;
        size_t most = 0;
        size_t turns = 0;
        bool stopped = false;
    };
    // Work queued while a turn runs waits for the next turn.
    static void turn(const std::shared_ptr<State>& state) {
        state->queue.async([state] {
            if (state->stopped) return;
            const size_t asked = state->desktop.listedIdsChecked();
            state->most = std::max(state->most, asked - state->asked);
            state->asked = asked;
            ++state->turns;
            turn(state);
        });
    }
    std::shared_ptr<State> state_;
};

size_t clientListWarnings(const std::vector<std::string>& warnings) {
    return static_cast<size_t>(std::count_if(warnings.begin(), warnings.end(), [](const std::string& line) {
        return line.find("_NET_CLIENT_LIST") != std::string::npos;
    }));
}

// At most a quarter of the longest list followed is asked about in one turn of the main loop.
constexpr size_t kMostPerTurn = X11Desktop::clientListLimit / 4;

TEST_F(X11HostileClientList, ThirtyThousandForgedIdsAreCutWithOneWarningAndAskedAboutAPartPerTurn) {
    EveryTurn turns(queue, *desktop);
    const size_t before = desktop->listedIdsChecked();
    auto forger = session->launch({.cls = "Forger", .extra = {"--forge", "30000"}});
    ASSERT_EQ(forger.process.readLine(30), "forged");
    ASSERT_TRUE(spin([&] { return desktop->listedIdsChecked() - before >= 1000; }, 20));

    // A window opened meanwhile is found: the window manager's list replaced the forged one.
    auto editor = session->launch({.cls = "Editor"});
    ASSERT_TRUE(spin([&] { return read<std::string>(windowElement(editor), "AXRole").has_value(); }, 20));
    EXPECT_TRUE(read<std::string>(windowElement(forger), "AXRole"));
    // The ids within the cut and the new window, each once at most.
    EXPECT_LE(desktop->listedIdsChecked() - before, X11Desktop::clientListLimit + 1);
    EXPECT_LE(turns.mostAskedInOneTurn(), kMostPerTurn);
    EXPECT_EQ(clientListWarnings(warnings), 1u);
}

TEST_F(X11HostileClientList, IdsFoundToBeNoWindowOrKnownAreNotAskedAboutAgain) {
    auto forger = session->launch({.cls = "Forger", .extra = {"--forge", "30000"}});
    ASSERT_EQ(forger.process.readLine(30), "forged");
    Display* d = XOpenDisplay(session->display().c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    std::vector<long> forged;
    for (long id : longsOf(d, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        if (std::find(forger.windows.begin(), forger.windows.end(), static_cast<unsigned long>(id)) ==
            forger.windows.end())
            forged.push_back(id);
    }
    ASSERT_EQ(forged.size(), 30000u);
    // Every id within the cut asked about: the forged ones and the forger's window.
    ASSERT_TRUE(spin([&] { return desktop->listedIdsChecked() >= X11Desktop::clientListLimit; }, 30));
    ASSERT_TRUE(read<std::string>(windowElement(forger), "AXRole"));

    // A new window: the window manager's list replaces the forged one.
    auto editor = session->launch({.cls = "Editor"});
    ASSERT_TRUE(spin([&] { return read<std::string>(windowElement(editor), "AXRole").has_value(); }, 20));
    // Another one, and the same forged ids listed after it again.
    auto viewer = session->launch({.cls = "Viewer"});
    auto list = longsOf(d, root, "_NET_CLIENT_LIST", XA_WINDOW);
    ASSERT_NE(std::find(list.begin(), list.end(), static_cast<long>(viewer.windows[0])), list.end());
    list.insert(list.end(), forged.begin(), forged.end());
    XChangeProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
    XSync(d, False);
    XCloseDisplay(d);
    const size_t asked = desktop->listedIdsChecked();
    ASSERT_TRUE(spin([&] { return read<std::string>(windowElement(viewer), "AXRole").has_value(); }, 20));
    spinFor(0.2);
    EXPECT_EQ(desktop->listedIdsChecked() - asked, 1u);
    EXPECT_EQ(clientListWarnings(warnings), 1u);
}

TEST_F(X11HostileClientList, AClientWritingTwoThousandNewIdsTenTimesASecondHoldsNeitherTheLoopNorANewWindow) {
    auto forger = session->launch({.cls = "Forger", .extra = {"--forge", "2000", "--forge-every", "100"}});
    ASSERT_EQ(forger.process.readLine(30), "forged");
    EveryTurn turns(queue, *desktop);
    const size_t before = desktop->listedIdsChecked();
    auto editor = session->launch({.cls = "Editor"});
    ASSERT_TRUE(spin([&] { return read<std::string>(windowElement(editor), "AXRole").has_value(); }, 20));
    // Several of the lists it wrote are followed, none of them in one go.
    ASSERT_TRUE(spin([&] { return desktop->listedIdsChecked() - before >= 3 * 2000; }, 20));
    EXPECT_LE(turns.mostAskedInOneTurn(), kMostPerTurn);
    EXPECT_EQ(clientListWarnings(warnings), 0u);
}

// The windows the desktop reports created for a process, each with when it was reported.
class Arrivals {
  public:
    Arrivals(X11Desktop& desktop, int32_t pid) {
        EXPECT_EQ(desktop.createObserver(
                      pid,
                      [this](const AXElement& element, const std::string&) {
                          times_[element.token].push_back(std::chrono::steady_clock::now());
                          ++count_;
                      },
                      observer_),
                  AXError::success);
        observer_->attachToMainLoop();
        EXPECT_EQ(observer_->addNotification(desktop.applicationElement(pid), "AXWindowCreated"),
                  AXError::success);
    }
    size_t count() const { return count_; }
    size_t windows() const { return times_.size(); }
    // The shortest time between two arrivals of one window.
    double shortestReturn() const {
        double shortest = 1e9;
        for (const auto& [window, times] : times_) {
            for (size_t i = 1; i < times.size(); ++i)
                shortest = std::min(shortest, std::chrono::duration<double>(times[i] - times[i - 1]).count());
        }
        return shortest;
    }

  private:
    std::shared_ptr<AXObserver> observer_;
    std::map<uint64_t, std::vector<std::chrono::steady_clock::time_point>> times_;
    size_t count_ = 0;
};

TEST_F(X11HostileClientList,
       FourThousandRealWindowsFlippedInAndOutOfTheListAreAskedAboutOnceAndArriveOnceASecond) {
    auto flipper = session->launch({.cls = "Flipper", .extra = {"--flip", "4000", "--flip-every", "100"}});
    Arrivals arrivals(*desktop, flipper.process.pid());
    const size_t before = desktop->listedIdsChecked();
    ASSERT_EQ(flipper.process.readLine(60), "flipped");
    ASSERT_TRUE(spin([&] { return arrivals.windows() >= 4000; }, 60));
    EveryTurn turns(queue, *desktop);
    spinFor(3);

    // Each window was asked about when it was first listed, not each time it came back.
    EXPECT_LE(desktop->listedIdsChecked() - before, 4000u + 1);
    // Windows come back as the list names them again, each once a second at most (the list flips them every
    // 0.1 s; the bound leaves room for notifications that a busy machine delivers late).
    EXPECT_GT(arrivals.count(), 4000u);
    EXPECT_GE(arrivals.shortestReturn(), 0.5);
    EXPECT_GT(turns.turns(), 10u);
    // A window opened meanwhile is found.
    auto editor = session->launch({.cls = "Editor"});
    EXPECT_TRUE(spin([&] { return read<std::string>(windowElement(editor), "AXRole").has_value(); }, 20));
    EXPECT_EQ(clientListWarnings(warnings), 0u);
}

// Another client empties the list while the windows show, or the windows' own client closes them.
TEST_F(X11HostileClientList, AListEmptiedWhileItsWindowsShowWarnsOnceAndTakesThemBackWithoutAskingAgain) {
    const struct {
        const char* name;
        bool emptied;
    } cases[] = {{"emptied by another client", true}, {"closed by their client", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        auto editor = session->launch({.cls = "Editor", .count = 3});
        ASSERT_TRUE(
            spin([&] { return read<std::string>(windowElement(editor, 2), "AXRole").has_value(); }, 20));
        const size_t asked = desktop->listedIdsChecked();
        if (c.emptied) {
            Display* d = XOpenDisplay(session->display().c_str());
            ASSERT_NE(d, nullptr);
            XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                            PropModeReplace, nullptr, 0);
            XCloseDisplay(d);
        } else {
            editor.process.kill();
        }
        ASSERT_TRUE(spin([&] { return !read<std::string>(windowElement(editor), "AXRole"); }, 20));
        spinFor(0.2);
        const auto dropped = std::count_if(warnings.begin(), warnings.end(), [](const std::string& line) {
            return line.starts_with("x11.client_list_dropped_shown_windows shown=3 dropped=3 listed=0");
        });
        EXPECT_EQ(dropped, c.emptied ? 1 : 0);
        EXPECT_EQ(warnings.size(), c.emptied ? 1u : 0u);
        if (!c.emptied) continue;

        // The window manager lists them again with its next window.
        auto viewer = session->launch({.cls = "Viewer"});
        ASSERT_TRUE(spin([&] { return read<std::string>(windowElement(editor), "AXRole").has_value(); }, 20));
        EXPECT_TRUE(read<std::string>(windowElement(viewer), "AXRole"));
        EXPECT_EQ(desktop->listedIdsChecked() - asked, 1u);
    }
}

}  // namespace
