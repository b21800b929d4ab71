// A change of the current desktop reaches the program once the window manager shows the desktop's windows,
// however soon it announced the desktop, and no later than the wait when a window never shows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "X11/DesktopFixture.hpp"

using namespace quenvale::platform;
using namespace quenvale::testing::x11;
using quenvale::platform::x11::X11Desktop;

namespace desktop_change_tests {

// The value EWMH gives _NET_WM_DESKTOP for a window on every desktop. Where long has 64 bits this
// is 4294967295, not -1, so it must be compared with values kept in the same form, as showsOn
// does.
constexpr long kAllDesktops = 0xFFFFFFFF;

// A window manager the test plays on a bare server: it announces a desktop (_NET_CURRENT_DESKTOP) and hides
// the other desktops' windows at once, but shows the new desktop's windows only when the test says, as
// metacity and openbox often do a moment after the announcement.
class AnnouncingWindowManager {
  public:
    // Plays just enough of an EWMH window manager for one to be detected: the check window, three
    // desktops, and desktop 0 as current. The initialisers run in member order, so d_ must stay
    // declared before root_, which is read from it.
    explicit AnnouncingWindowManager(const std::string& display)
        : d_(XOpenDisplay(display.c_str())), root_(DefaultRootWindow(d_)) {
        const Window check = XCreateSimpleWindow(d_, root_, -10, -10, 1, 1, 0, 0, 0);
        // EWMH clients accept a window manager only if the root names a check window and that
        // window names itself, so the same id goes on both. The window is never mapped.
        setWindows(check, "_NET_SUPPORTING_WM_CHECK", {static_cast<long>(check)});
        setWindows(root_, "_NET_SUPPORTING_WM_CHECK", {static_cast<long>(check)});
        setCardinals(root_, "_NET_NUMBER_OF_DESKTOPS", {3});
        setCardinals(root_, "_NET_CURRENT_DESKTOP", {0});
        // The server has handled every request when this returns, so a client connecting
        // afterwards on its own connection finds the properties in place.
        XSync(d_, False);
    }
    // Closing the connection also destroys the windows made on it, so none needs destroying by
    // hand.
    ~AnnouncingWindowManager() { XCloseDisplay(d_); }
    AnnouncingWindowManager(const AnnouncingWindowManager&) = delete;
    AnnouncingWindowManager& operator=(const AnnouncingWindowManager&) = delete;

    // A listed window of another process on `desktop`, shown while its desktop is, unless minimised.
    Window open(long desktop, bool minimised = false) {
        const Window w = XCreateSimpleWindow(d_, root_, 100 + 40 * static_cast<int>(windows_.size()), 100,
                                             300, 200, 0, 0, 0);
        // The parent's pid is that of a process other than the test. X11DesktopChange::known
        // builds its element with the same pid, so the two must change together.
        setCardinals(w, "_NET_WM_PID", {static_cast<long>(::getppid())});
        setCardinals(w, "_NET_WM_DESKTOP", {desktop});
        if (minimised) {
            const long hidden = static_cast<long>(XInternAtom(d_, "_NET_WM_STATE_HIDDEN", False));
            XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&hidden), 1);
        }
        windows_.push_back(Managed{w, desktop});
        // With desktop 0 current, open(0) and open(kAllDesktops) map their window at once, while
        // open(1) leaves it unmapped until show is called.
        if (!minimised && showsOn(desktop, current_)) XMapWindow(d_, w);
        // Both lists are replaced whole on each call, in order of creation, so the newest window
        // counts as topmost in the stacking list. They are written after the window's own
        // properties, so whoever reacts to the list finds the pid, desktop and state already set.
        std::vector<long> ids;
        for (const Managed& m : windows_) ids.push_back(static_cast<long>(m.id));
        setWindows(root_, "_NET_CLIENT_LIST", ids);
        setWindows(root_, "_NET_CLIENT_LIST_STACKING", ids);
        XSync(d_, False);
        return w;
    }
    // Maps nothing: windows of the new desktop that were unmapped stay so until show. Going from 0
    // to 1 unmaps the windows of desktop 0 and leaves the sticky ones alone.
    void announce(long desktop) {
        current_ = desktop;
        setCardinals(root_, "_NET_CURRENT_DESKTOP", {desktop});
        for (const Managed& m : windows_) {
            if (!showsOn(m.desktop, desktop)) XUnmapWindow(d_, m.id);
        }
        XSync(d_, False);
    }
    // Maps the window whatever its desktop, so the caller must pick one that belongs to the
    // desktop announced.
    void show(Window w) {
        XMapWindow(d_, w);
        XSync(d_, False);
    }

  private:
    struct Managed {
        Window id;
        long desktop;
    };
    static bool showsOn(long windowDesktop, long desktop) {
        return windowDesktop == kAllDesktops || windowDesktop == desktop;
    }
    // For format 32, Xlib reads an array of long even where long has 64 bits, and sends the low 32
    // bits of each. The values must therefore stay long and not become int32_t.
    void setCardinals(Window w, const char* name, const std::vector<long>& values) {
        XChangeProperty(d_, w, XInternAtom(d_, name, False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
    }
    void setWindows(Window w, const char* name, const std::vector<long>& values) {
        XChangeProperty(d_, w, XInternAtom(d_, name, False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
    }

    Display* d_;
    Window root_;
    long current_ = 0;
    std::vector<Managed> windows_;
};

// Records each posted change and the windows the window list showed when it came.
class ChangeWatch {
  public:
    // The callback captures this, so the object can be neither copied nor moved, and its
    // destructor removes the observer. It must end before the desktop does; as a local of the test
    // body it is gone before TearDown runs.
    explicit ChangeWatch(X11Desktop& desktop) : desktop_(desktop) {
        token_ = desktop.notificationCenter().addObserver(
            Workspace::activeSpaceDidChangeNotification, nullptr, Delivery::postingThread,
            [this](const Notification&) {
                std::set<unsigned long> listed;
                // A list that cannot be read counts as empty, so the change is still recorded and
                // the test fails on the comparison. Only the low 32 bits of a window number are
                // kept, to match X window ids; an entry without a number becomes 0.
                for (const auto& entry :
                     desktop_.onScreenWindows(true).value_or(std::vector<WindowListEntry>{}))
                    listed.insert(static_cast<unsigned long>(entry.windowNumber.value_or(0) & 0xFFFFFFFF));
                shown.push_back(std::move(listed));
            });
    }
    ~ChangeWatch() { desktop_.notificationCenter().removeObserver(token_); }
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    std::vector<std::set<unsigned long>> shown;  // one per change posted

  private:
    X11Desktop& desktop_;
    NotificationCenter::Token token_{};
};

// Runs the desktop against AnnouncingWindowManager instead of a real window manager. The manager
// is created in beforeOpening, when the session has a display but the desktop is not yet open, so
// the desktop meets a window manager from the start.
class X11DesktopChange : public DesktopFixture {
  protected:
    X11DesktopChange() { sessionOptions.windowManager = false; }
    void beforeOpening(X11Desktop::Options& options) override {
        manager = std::make_unique<AnnouncingWindowManager>(session->display());
        // Read here and not in the constructor, so a derived fixture can still set its own wait in
        // its constructor.
        options.desktopShownWait = wait;
    }
    // XCloseDisplay talks to the server, and Xlib's default handler for a lost connection ends the
    // process, so the manager has to go before the base class tears the session down.
    void TearDown() override {
        manager.reset();  // while its server runs
        DesktopFixture::TearDown();
    }
    // Whether the backend knows the window (its pid is another process's, as the manager claims).
    bool known(Window w) {
        return read<std::string>(AXElement{AXElement::Kind::window, static_cast<int32_t>(::getppid()), w},
                                 "AXRole")
            .has_value();
    }
    // Reads the first display only. Anything missing or of another type gives nullopt, which
    // equals no desktop number, so a comparison fails instead of dereferencing null.
    std::optional<int64_t> spacesDesktop() {
        const auto list = desktop->copyManagedDisplaySpaces();
        if (!list || !list->isArray() || list->asArray()->empty()) return std::nullopt;
        const auto* current = list->asArray()->front().member("Current Space");
        const auto* managed = current ? current->member("ManagedSpaceID") : nullptr;
        return managed && managed->isInteger() ? std::optional(*managed->asInteger()) : std::nullopt;
    }

    double wait = 30;  // longer than any test: only the windows showing ends a hold
    std::unique_ptr<AnnouncingWindowManager> manager;
};

TEST_F(X11DesktopChange, IsPostedOnceTheWindowManagerShowsTheDesktopsWindows) {
    const Window here = manager->open(0);
    const Window sticky = manager->open(kAllDesktops);
    const Window first = manager->open(1), second = manager->open(1);
    const Window minimised = manager->open(1, true);
    // All five windows must be known before the announcement, as a window the backend has not met
    // could not hold the change back.
    ASSERT_TRUE(spin(
        [&] { return known(here) && known(sticky) && known(first) && known(second) && known(minimised); }));
    ChangeWatch changes(*desktop);

    manager->announce(1);
    // Gives a premature post time to arrive, and stays far below the 30 second wait, so the wait
    // cannot be what ends the hold.
    spinFor(0.2);
    EXPECT_TRUE(changes.shown.empty()) << "posted before the desktop's windows showed";
    manager->show(first);
    spinFor(0.1);
    EXPECT_TRUE(changes.shown.empty()) << "posted while a window of the desktop was still to show";

    manager->show(second);
    // The minimised window never shows, and holds nothing.
    ASSERT_TRUE(spin([&] { return !changes.shown.empty(); }));
    // The window of desktop 0 was unmapped by announce and the minimised one was never mapped,
    // which leaves the sticky window and the two of desktop 1.
    EXPECT_EQ(changes.shown.front(), (std::set<unsigned long>{sticky, first, second}));
    EXPECT_EQ(spacesDesktop(), 1);
    spinFor(0.1);
    EXPECT_EQ(changes.shown.size(), 1u);
}

class X11DesktopChangeWithShortWait : public X11DesktopChange {
  protected:
    X11DesktopChangeWithShortWait() { wait = 0.3; }
};

TEST_F(X11DesktopChangeWithShortWait, IsPostedWhenTheWaitEndsThoughAWindowOfTheDesktopNeverShows) {
    const Window shows = manager->open(1), never = manager->open(1);
    ASSERT_TRUE(spin([&] { return known(shows) && known(never); }));
    ChangeWatch changes(*desktop);

    // Taken before the announcement, so the measured time covers the whole hold. Started after
    // announce returned, it would miss the round trip to the server and could come out just under
    // 0.3 seconds.
    const auto announced = std::chrono::steady_clock::now();
    manager->announce(1);
    manager->show(shows);
    ASSERT_TRUE(spin([&] { return !changes.shown.empty(); }));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - announced).count();
    EXPECT_GE(took, wait);
    EXPECT_EQ(changes.shown.front(), std::set<unsigned long>{shows});
    EXPECT_EQ(spacesDesktop(), 1);
    spinFor(0.1);
    EXPECT_EQ(changes.shown.size(), 1u);
}

// Desktops announced one after the other, faster than the window manager shows them.
struct Replacement {
    const char* name;
    std::vector<long> announced;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Replacement.
void PrintTo(const Replacement& replacement, std::ostream* out) {
    *out << replacement.name;
}

class X11DesktopChangeReplaced : public X11DesktopChange,
                                 public ::testing::WithParamInterface<Replacement> {};

// With {1, 2}, the hold for window 1 gives way to one for window 2, and showing window 2 brings a
// single change for desktop 2. With {1, 0}, window 0 is unmapped by the first announcement and
// stays so after the second, so returning has to wait for it as well.
TEST_P(X11DesktopChangeReplaced, AChangeHeldIsReplacedByTheNextAndPostedOnceForTheLatest) {
    std::vector<Window> windows;
    for (long d = 0; d < 3; ++d) windows.push_back(manager->open(d));
    ASSERT_TRUE(spin([&] { return known(windows[0]) && known(windows[1]) && known(windows[2]); }));
    ChangeWatch changes(*desktop);

    for (long d : GetParam().announced) {
        manager->announce(d);
        // Lets the desktop take in each announcement separately instead of finding only the last
        // one.
        spinFor(0.1);
    }
    EXPECT_TRUE(changes.shown.empty()) << "posted before the latest desktop's windows showed";
    const long latest = GetParam().announced.back();
    // Windows were opened in desktop order, so the desktop number is also the index; the announced
    // values must stay within 0 to 2.
    manager->show(windows[static_cast<size_t>(latest)]);
    ASSERT_TRUE(spin([&] { return !changes.shown.empty(); }));
    spinFor(0.1);
    EXPECT_EQ(changes.shown.size(), 1u);
    EXPECT_EQ(changes.shown.front(), std::set<unsigned long>{windows[static_cast<size_t>(latest)]});
    EXPECT_EQ(spacesDesktop(), latest);
}

// Back on the desktop last posted: the Spaces answered the other one meanwhile, so the return is told too.
INSTANTIATE_TEST_SUITE_P(Desktops, X11DesktopChangeReplaced,
                         ::testing::Values(Replacement{"ToAThirdDesktop", {1, 2}},
                                           Replacement{"BackToTheFirst", {1, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

class X11DesktopChangeUnderMetacity : public DesktopFixture {
  protected:
    X11DesktopChangeUnderMetacity() { sessionOptions.windowManagerKind = WindowManagerKind::metacity; }
};

// Metacity mostly announces a desktop some milliseconds before it maps the desktop's windows.
TEST_F(X11DesktopChangeUnderMetacity, TheNewDesktopsWindowsAreListedWhenItsChangeIsPosted) {
    auto tiles = session->launch({.cls = "Tiles", .count = 3});
    for (unsigned long w : tiles.windows) probe->setDesktop(w, 1);
    // Keeps only the launched windows, so anything else on screen does not disturb the comparison.
    auto listedTiles = [&](const std::set<unsigned long>& listed) {
        std::set<unsigned long> out;
        for (unsigned long w : tiles.windows) {
            if (listed.count(w)) out.insert(w);
        }
        return out;
    };
    auto listedNow = [&] {
        std::set<unsigned long> listed;
        for (const auto& entry : desktop->onScreenWindows(true).value_or(std::vector<WindowListEntry>{}))
            listed.insert(static_cast<unsigned long>(entry.windowNumber.value_or(0) & 0xFFFFFFFF));
        return listedTiles(listed);
    };
    // The tiles must have left the screen first; otherwise finding them listed after the switch
    // would prove nothing.
    ASSERT_TRUE(spin([&] { return listedNow().empty(); })) << "metacity did not move the windows away";
    ChangeWatch changes(*desktop);
    const std::set<unsigned long> all(tiles.windows.begin(), tiles.windows.end());

    for (size_t round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        probe->switchDesktop(1);
        // Each round posts two changes, so round 0 waits for 1 and then 2, and round 4 for 9 and
        // then 10. Waiting for each change before switching again keeps one from replacing
        // another, and the exact count also catches a change posted twice.
        ASSERT_TRUE(spin([&] { return changes.shown.size() == 2 * round + 1; }));
        EXPECT_EQ(listedTiles(changes.shown.back()), all);
        probe->switchDesktop(0);
        ASSERT_TRUE(spin([&] { return changes.shown.size() == 2 * round + 2; }));
    }
}

}  // namespace desktop_change_tests
