// This program's own toolkit windows on a real desktop: clicks, drags and keys aimed at them reach
// local monitors (which may consume them before the widget) and never global ones, while input aimed
// at other clients stays global. One display and one QApplication serve the whole program.
// Google Test before Xlib, whose None macro would clash with a name of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/NotificationCenter.hpp"
#include "Platform/Qt/QtMainQueue.hpp"
#include "Platform/X11/X11Desktop.hpp"
#include "X11/Support/XvfbSession.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace quenvale::platform;
using namespace quenvale::testing::x11;

namespace toolkit_input_tests {

// Borrowed from the session that main owns. main sets it before the tests run and the session
// outlives them, so SetUp may read the display name from it without a check.
XvfbSession* gSession = nullptr;

// A panel that records the presses its widget gets.
class RecordingPanel : public QWidget {
  public:
    // The stretch keeps the field at the top of the panel, so a click at the panel's middle lands
    // on the panel itself and not on the field, which would take the press.
    explicit RecordingPanel(Qt::WindowFlags flags) : QWidget(nullptr, flags) {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
        layout->addStretch();
    }
    int presses = 0;
    QLineEdit* edit = nullptr;

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        QWidget::mousePressEvent(event);
    }
};

struct Recorder {
    std::vector<Event> events;
    // Each comparison adds 0 or 1: for down, dragged, dragged, up, the count of leftMouseDragged
    // is 2.
    size_t count(EventType type) const {
        size_t n = 0;
        for (const auto& e : events) n += e.type == type;
        return n;
    }
};

// Input goes in through one X connection and is observed through another: the helpers inject with
// XTest on `input`, the server routes the events, and monitors and widgets see them only while
// spin runs the main queue. A test therefore injects first and then spins until the effect shows.
class ToolkitInput : public ::testing::Test {
  protected:
    void SetUp() override {
        x11::X11Desktop::Options options;
        options.displayName = gSession->display();
        desktop = x11::X11Desktop::open(queue, &queue, notifications, options);
        ASSERT_NE(desktop, nullptr);
        input = XOpenDisplay(gSession->display().c_str());
        ASSERT_NE(input, nullptr);
    }
    void TearDown() override {
        // Google Test calls TearDown even after a fatal failure in SetUp, so the connection may
        // still be null here.
        if (input) XCloseDisplay(input);
        panels.clear();
        desktop.reset();
    }

    // Runs the main queue until `done` holds or the time is up, and tells which. The check posts
    // itself again from within the queue. Both branches that stop the queue post nothing more, so
    // no check is left behind to touch the locals of a call that has returned.
    bool spin(const std::function<bool()>& done, double timeoutSeconds = 5) {
        const auto start = std::chrono::steady_clock::now();
        bool held = false;
        std::function<void()> check = [&] {
            // The condition is tested before the clock, so it gets at least one test, and one that
            // comes true just as the time runs out still counts.
            if (done()) {
                held = true;
                queue.stop();
            } else if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
                       timeoutSeconds) {
                queue.stop();
            } else {
                // The short delay leaves the queue free for input and widget events between two
                // checks.
                queue.asyncAfter(0.002, check);
            }
        };
        queue.async(check);
        queue.run();
        return held;
    }
    void spinFor(double seconds) {
        // The condition never holds, so spin lasts the full time. Tests use this to give an
        // unwanted event time to turn up, since an absence cannot be waited for.
        spin([] { return false; }, seconds);
    }

    // A panel of this program at root (x, y): unmanaged like the overlays, or managed like the settings.
    RecordingPanel& openPanel(int x, int y, bool managed) {
        // Both arms of the conditional become Qt::WindowFlags, which picks the overload below. A
        // bare Qt::Window would convert to bool first and call this same function again.
        return openPanel(x, y,
                         managed ? Qt::Window
                                 : Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                                       Qt::X11BypassWindowManagerHint);
    }
    // Also a popup, which holds the pointer while it is open.
    RecordingPanel& openPanel(int x, int y, Qt::WindowFlags flags) {
        const bool managed = !(flags & (Qt::X11BypassWindowManagerHint | Qt::Popup));
        // The fixture owns the panel through a pointer, so the returned reference survives later
        // growth of the vector and ends with panels.clear().
        panels.push_back(std::make_unique<RecordingPanel>(flags));
        RecordingPanel& panel = *panels.back();
        panel.setGeometry(x, y, 200, 200);
        panel.show();
        // An EXPECT, because an ASSERT cannot return from a function that has a result: a panel
        // that is never exposed fails the test but is still handed back. The window handle is null
        // until the native window exists.
        EXPECT_TRUE(spin([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
        if (managed) spinFor(0.2);  // the window manager places its frame
        return panel;
    }
    // Where the panel's middle is on the root window.
    QPoint middle(const QWidget& panel) const { return panel.mapToGlobal(QPoint(100, 120)); }

    void moveTo(QPoint p) {
        XTestFakeMotionEvent(input, -1, p.x(), p.y(), 0);
        // XSync returns once the server has processed the motion, which keeps injections in order.
        // It does not run the main queue, so this program has not yet handled the event.
        XSync(input, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(input, 1, down ? True : False, 0);
        XSync(input, False);
    }
    void type(KeySym sym) {
        // Presses and releases the bare key with no modifier, so it suits only symbols that need
        // no Shift.
        XTestFakeKeyEvent(input, XKeysymToKeycode(input, sym), True, 0);
        XTestFakeKeyEvent(input, XKeysymToKeycode(input, sym), False, 0);
        XSync(input, False);
    }
    // Root y grows downwards from the top, screen y upwards from the bottom of the primary screen;
    // x is the same in both. With a height of 1024, root (1100, 900) would become (1100, 124).
    static Point screenPoint(QPoint root) { return Point(root.x(), kLeftHeight - root.y()); }

    // Declared first and so destroyed last: the notification center and the desktop below are both
    // given this queue.
    qt::QtMainQueue queue;
    NotificationCenter notifications{&queue};
    std::unique_ptr<x11::X11Desktop> desktop;
    Display* input = nullptr;
    std::vector<std::unique_ptr<RecordingPanel>> panels;
};

// Plain motion is left out, so moving the pointer onto a panel with no button down records
// nothing.
constexpr uint64_t kLeftMouse = eventMask(EventType::leftMouseDown) | eventMask(EventType::leftMouseUp) |
                                eventMask(EventType::leftMouseDragged);

TEST_F(ToolkitInput, AClickOnAPanelReachesItsLocalMonitorAndNoGlobalOne) {
    for (bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "managed window" : "unmanaged panel");
        Recorder local, global;
        const auto l = desktop->addLocalMonitor(kLeftMouse, [&](const Event& e) -> std::optional<Event> {
            local.events.push_back(e);
            return e;
        });
        const auto g =
            desktop->addGlobalMonitor(kLeftMouse, [&](const Event& e) { global.events.push_back(e); });
        RecordingPanel& panel = openPanel(300, 200, managed);
        const QPoint inside = middle(panel);
        moveTo(inside);
        button(true);
        button(false);
        // Waits for the monitor and the widget together, since the monitor sees an event before
        // the widget gets it.
        ASSERT_TRUE(spin([&] { return local.count(EventType::leftMouseUp) == 1 && panel.presses == 1; }));
        EXPECT_EQ(local.events.front().type, EventType::leftMouseDown);
        EXPECT_EQ(local.events.front().location, screenPoint(inside));

        // Elsewhere on the desktop (the root) a click is global.
        moveTo(QPoint(1100, 900));
        button(true);
        button(false);
        ASSERT_TRUE(spin([&] { return global.count(EventType::leftMouseUp) == 1; }));
        EXPECT_EQ(global.count(EventType::leftMouseDown), 1u);
        EXPECT_EQ(global.events.front().location, screenPoint(QPoint(1100, 900)));
        // Still the one press from the panel: the click on the root added none.
        EXPECT_EQ(local.count(EventType::leftMouseDown), 1u);
        // The monitors write to recorders that end with this pass of the loop, so they must go
        // before the next one.
        desktop->removeMonitor(l);
        desktop->removeMonitor(g);
        panels.clear();
        spinFor(0.1);
    }
}

TEST_F(ToolkitInput, ADragStartedOnAPanelStaysLocalWhereverItGoes) {
    Recorder local, global;
    desktop->addLocalMonitor(kLeftMouse, [&](const Event& e) -> std::optional<Event> {
        local.events.push_back(e);
        return e;
    });
    desktop->addGlobalMonitor(kLeftMouse, [&](const Event& e) { global.events.push_back(e); });
    RecordingPanel& panel = openPanel(300, 200, false);
    moveTo(middle(panel));
    button(true);
    // The press has to be read before the pointer leaves, or this would test a late press, which
    // the next test covers.
    ASSERT_TRUE(spin([&] { return local.count(EventType::leftMouseDown) == 1; }));
    const QPoint outside(900, 700);
    moveTo(outside);
    // Looks at the newest event only, because one move may be reported in several steps. The test
    // for an empty list guards back().
    ASSERT_TRUE(spin([&] {
        return !local.events.empty() && local.events.back().type == EventType::leftMouseDragged &&
               local.events.back().location == screenPoint(outside);
    }));
    button(false);
    ASSERT_TRUE(spin([&] { return local.count(EventType::leftMouseUp) == 1; }));
    spinFor(0.1);
    EXPECT_TRUE(global.events.empty());
}

// A busy main loop reads a press once the pointer has moved on: the press still belongs to where it went
// down, a popup that holds the pointer included.
TEST_F(ToolkitInput, APressReadLateBelongsToWhereItWentDown) {
    const Qt::WindowFlags panelFlags =
        Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::X11BypassWindowManagerHint;
    const QPoint desktopPoint(1100, 900);
    const std::vector<EventType> drag{EventType::leftMouseDown, EventType::leftMouseDragged,
                                      EventType::leftMouseUp};
    const struct {
        const char* name;
        Qt::WindowFlags flags;
        bool downOnPanel;  // else on the desktop; the press is read with the pointer on the panel
        std::vector<EventType> global, local;  // repeats left out
    } cases[] = {
        {"a drag on a popup that holds the pointer", Qt::Popup, true, {}, drag},
        // Once the popup has gone, the pointer is held no more.
        {"a drag from the desktop onto a panel", panelFlags, false, drag, {}},
    };
    // Drops repeats in a row, as the number of drag events varies: down, dragged, dragged, up
    // becomes down, dragged, up. A type that returns after another one is kept.
    auto types = [](const Recorder& r) {
        std::vector<EventType> seen;
        for (const Event& e : r.events) {
            if (seen.empty() || seen.back() != e.type) seen.push_back(e.type);
        }
        return seen;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder local, global;
        const auto l = desktop->addLocalMonitor(kLeftMouse, [&](const Event& e) -> std::optional<Event> {
            local.events.push_back(e);
            return e;
        });
        const auto g =
            desktop->addGlobalMonitor(kLeftMouse, [&](const Event& e) { global.events.push_back(e); });
        moveTo(desktopPoint);
        RecordingPanel& panel = openPanel(300, 200, c.flags);
        spinFor(0.1);
        const QPoint onPanel = middle(panel);
        // Nothing below runs the main loop until the pointer is on the panel.
        moveTo(c.downOnPanel ? onPanel : desktopPoint);
        // Press and move both reach the server before the queue runs again. In the desktop case
        // the press happens at (1100, 900) but is read when the pointer is already on the panel,
        // and it must still count as global.
        button(true);
        moveTo(onPanel);
        // The result is ignored here and at the release below: if nothing arrives, the comparisons
        // of the event types fail and show what is missing.
        spin([&] { return !global.events.empty() || !local.events.empty(); });
        // Gives the popup case its drag, since there the earlier move went to the point where the
        // pointer already was.
        moveTo(onPanel + QPoint(10, 0));
        spinFor(0.05);
        button(false);
        // Accepts the release on either side, so an event that went the wrong way ends the wait at
        // once instead of running into the timeout.
        spin([&] { return global.count(EventType::leftMouseUp) + local.count(EventType::leftMouseUp) > 0; });
        spinFor(0.1);
        EXPECT_EQ(types(global), c.global);
        EXPECT_EQ(types(local), c.local);
        desktop->removeMonitor(l);
        desktop->removeMonitor(g);
        panels.clear();
        spinFor(0.1);
    }
}

TEST_F(ToolkitInput, EveryButtonMotionAndScrollOnAPanelIsLocalInScreenCoordinates) {
    uint64_t everyMouseEvent = 0;
    for (EventType t : {EventType::leftMouseDown, EventType::leftMouseUp, EventType::rightMouseDown,
                        EventType::rightMouseUp, EventType::otherMouseDown, EventType::otherMouseUp,
                        EventType::mouseMoved, EventType::leftMouseDragged, EventType::rightMouseDragged,
                        EventType::otherMouseDragged, EventType::scrollWheel}) {
        everyMouseEvent |= eventMask(t);
    }
    Recorder local, global;
    desktop->addLocalMonitor(everyMouseEvent, [&](const Event& e) -> std::optional<Event> {
        local.events.push_back(e);
        return e;
    });
    desktop->addGlobalMonitor(everyMouseEvent, [&](const Event& e) { global.events.push_back(e); });
    RecordingPanel& panel = openPanel(300, 200, false);
    const QPoint a = middle(panel), b = a + QPoint(20, 10);
    moveTo(a);
    ASSERT_TRUE(spin([&] { return local.count(EventType::mouseMoved) > 0; }));

    // X numbers the middle button 2 and the right one 3, while events number right 1 and middle 2.
    // Middle and back share their event types, so only buttonNumber tells them apart.
    const struct {
        const char* name;
        unsigned int xButton;
        EventType down, dragged, up;
        int64_t buttonNumber;
    } buttons[] = {
        {"left", 1, EventType::leftMouseDown, EventType::leftMouseDragged, EventType::leftMouseUp, 0},
        {"right", 3, EventType::rightMouseDown, EventType::rightMouseDragged, EventType::rightMouseUp, 1},
        {"middle", 2, EventType::otherMouseDown, EventType::otherMouseDragged, EventType::otherMouseUp, 2},
        {"back", 8, EventType::otherMouseDown, EventType::otherMouseDragged, EventType::otherMouseUp, 3},
    };
    for (const auto& c : buttons) {
        SCOPED_TRACE(c.name);
        local.events.clear();
        moveTo(a);
        XTestFakeButtonEvent(input, c.xButton, True, 0);
        XSync(input, False);
        moveTo(b);
        XTestFakeButtonEvent(input, c.xButton, False, 0);
        XSync(input, False);
        ASSERT_TRUE(spin([&] { return local.count(c.up) == 1; })) << local.events.size();
        // The move back to `a` may still be arriving when the list is cleared: only moves come first.
        const auto press = std::find_if(local.events.begin(), local.events.end(),
                                        [](const Event& e) { return e.type != EventType::mouseMoved; });
        ASSERT_NE(press, local.events.end());
        // Refers into the list that the monitor appends to, which is sound because the queue does
        // not run again during this pass.
        const Event& down = *press;
        EXPECT_EQ(down.type, c.down);
        EXPECT_EQ(down.buttonNumber, c.buttonNumber);
        EXPECT_EQ(down.location, screenPoint(a));
        auto dragged = std::find_if(local.events.begin(), local.events.end(),
                                    [&](const Event& e) { return e.type == c.dragged; });
        ASSERT_NE(dragged, local.events.end());
        EXPECT_EQ(dragged->location, screenPoint(b));
        EXPECT_EQ(dragged->buttonNumber, c.buttonNumber);
        EXPECT_EQ(local.events.back().type, c.up);
        EXPECT_EQ(local.events.back().location, screenPoint(b));
        EXPECT_EQ(local.events.back().buttonNumber, c.buttonNumber);
    }

    // X reports the wheel as buttons: 4 up, 5 down, 6 left, 7 right. Up and left are the positive
    // deltas.
    const struct {
        unsigned int xButton;
        double deltaX, deltaY;
    } wheel[] = {{4, 0, 1}, {5, 0, -1}, {6, 1, 0}, {7, -1, 0}};
    for (const auto& w : wheel) {
        SCOPED_TRACE(w.xButton);
        local.events.clear();
        XTestFakeButtonEvent(input, w.xButton, True, 0);
        XTestFakeButtonEvent(input, w.xButton, False, 0);
        XSync(input, False);
        ASSERT_TRUE(spin([&] { return local.count(EventType::scrollWheel) == 1; }));
        // Time for a second event from the same step to arrive, which the size check would then
        // catch.
        spinFor(0.05);
        ASSERT_EQ(local.events.size(), 1u);  // a wheel step is one event, not a press and a release
        EXPECT_EQ(local.events[0].scrollingDeltaX, w.deltaX);
        EXPECT_EQ(local.events[0].scrollingDeltaY, w.deltaY);
        EXPECT_EQ(local.events[0].location, screenPoint(b));
    }
    spinFor(0.1);
    EXPECT_TRUE(global.events.empty());
}

TEST_F(ToolkitInput, AConsumedEventDoesNotReachTheWidget) {
    RecordingPanel& panel = openPanel(300, 200, false);
    // The monitor reads this by reference, so one monitor first swallows a click and later lets
    // one through.
    bool consume = true;
    int seen = 0;
    desktop->addLocalMonitor(eventMask(EventType::leftMouseDown),
                             [&](const Event& e) -> std::optional<Event> {
                                 ++seen;
                                 if (consume) return std::nullopt;
                                 return e;
                             });
    moveTo(middle(panel));
    button(true);
    button(false);
    // Waits on the monitor's count, as a consumed press leaves nothing to see in the widget.
    ASSERT_TRUE(spin([&] { return seen == 1; }));
    spinFor(0.1);
    EXPECT_EQ(panel.presses, 0);

    consume = false;
    button(true);
    button(false);
    ASSERT_TRUE(spin([&] { return panel.presses == 1; }));
    // Counts both clicks; their releases are not in the monitor's mask.
    EXPECT_EQ(seen, 2);
}

TEST_F(ToolkitInput, KeysForAFocusedPanelAreLocalAndAConsumedOneIsNotTyped) {
    Recorder global;
    desktop->addGlobalMonitor(eventMask(EventType::keyDown),
                              [&](const Event& e) { global.events.push_back(e); });
    std::vector<uint16_t> local;
    // "a" is taken by the monitor, "b" goes on to the field.
    desktop->addLocalMonitor(eventMask(EventType::keyDown), [&](const Event& e) -> std::optional<Event> {
        local.push_back(e.keyCode);
        if (e.keyCode == 0x00) return std::nullopt;
        return e;
    });
    // Managed, because the window manager has to make the window active before keys go to it.
    RecordingPanel& panel = openPanel(300, 200, true);
    panel.activateWindow();
    panel.edit->setFocus();
    ASSERT_TRUE(spin([&] { return panel.isActiveWindow(); }));
    type(XK_a);
    type(XK_b);
    // The keys arrive in order, so a field holding just "b" shows that "a" was dropped and is not
    // merely late.
    ASSERT_TRUE(spin([&] { return panel.edit->text() == "b"; }));
    EXPECT_EQ(local, (std::vector<uint16_t>{0x00, 0x0B}));
    spinFor(0.1);
    EXPECT_TRUE(global.events.empty());
}

}  // namespace toolkit_input_tests

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display, so it returns before a session is started.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
    // afterwards.
    std::string runtime = (std::filesystem::temp_directory_path() / "quenvale-toolkit-tests-XXXXXX").string();
    if (!::mkdtemp(runtime.data())) return 1;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int result = 1;
    {
        // The inner scope ends the application first, then the session, and only then is the
        // directory removed. The environment is set before QApplication is built, because that is
        // when Qt picks its platform and display.
        auto session = XvfbSession::start();
        toolkit_input_tests::gSession = session.get();
        ::setenv("DISPLAY", session->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        QApplication application(argc, argv);
        // Tests close their panels as they go, and closing the last window would otherwise make Qt
        // quit.
        QApplication::setQuitOnLastWindowClosed(false);
        result = RUN_ALL_TESTS();
    }
    std::filesystem::remove_all(runtime);
    return result;
}
