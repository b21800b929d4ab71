// An X server that answers nothing (stopped, as a frozen or swamped one is): every wait for it is bounded,
// what the backend holds answers meanwhile, and everything goes on once the server runs again.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/X11/X11Connection.hpp"
#include "Platform/X11/X11ManagerSelection.hpp"
#include "X11/DesktopFixture.hpp"
#include "X11/Support/FreezingProxy.hpp"

namespace stopped_server_tests {

using namespace quenvale::platform;
using namespace quenvale::testing::x11;
using quenvale::platform::x11::X11Connection;

// A reply awaited from a stopped server comes back empty within the bound; the requests after it are not
// sent at all until the server has answered it, and then everything is asked and answered again.
TEST(X11StoppedServer, AReplyIsAwaitedWithinTheBoundAndNoneIsAskedForUntilTheServerAnswers) {
    auto session = XvfbSession::start(false);
    auto connection = X11Connection::open(session->display());
    ASSERT_NE(connection, nullptr);
    connection->setReplyTimeout(0.2);
    Display* d = connection->display();
    const Window root = connection->root();
    const Atom mark = XInternAtom(d, "QUENVALE_TEST_MARK", False);
    const long value = 42;
    XChangeProperty(d, root, mark, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    connection->sync();
    ASSERT_EQ(connection->cardinal(root, mark), 42);

    StoppedProcess server(session->serverPid());
    std::optional<long> read = 0;
    size_t synced = 1;
    ASSERT_TRUE(returnsWithin(
        10,
        [&] {
            read = connection->cardinal(root, mark);
            synced = connection->sync();
        },
        server))
        << "a read waited for the stopped server";
    EXPECT_EQ(read, std::nullopt);
    EXPECT_EQ(synced, 0u);
    EXPECT_FALSE(connection->isAnswering());
    const unsigned long next = connection->nextRequest();
    const uint64_t unanswered = connection->unansweredRequests();
    ASSERT_TRUE(returnsWithin(
        10, [&] { read = connection->cardinal(root, mark); }, server));
    EXPECT_EQ(read, std::nullopt);
    EXPECT_EQ(connection->nextRequest(), next) << "a request was sent to a server that owes an answer";
    EXPECT_GT(connection->unansweredRequests(), unanswered);

    server.resume();
    ASSERT_TRUE(pollUntil([&] { return connection->isAnswering(); }, 10));
    EXPECT_EQ(connection->cardinal(root, mark), 42);
}

// A connection closed while the server is stopped does not wait for it: the program that closes it is
// ending, and the server lets go of what the connection held once it runs again.
TEST(X11StoppedServer, AConnectionClosedWhileTheServerIsStoppedIsLetGoOfWithinTheBound) {
    auto session = XvfbSession::start(false);
    auto connection = X11Connection::open(session->display());
    ASSERT_NE(connection, nullptr);
    connection->setReplyTimeout(0.2);
    const Window window =
        XCreateSimpleWindow(connection->display(), connection->root(), 0, 0, 10, 10, 0, 0, 0);
    connection->sync();
    ServerProbe probe(session->display());
    {
        StoppedProcess server(session->serverPid());
        ASSERT_TRUE(returnsWithin(
            10, [&] { connection.reset(); }, server))
            << "the close waited for the server";
    }
    EXPECT_TRUE(pollUntil([&] { return !probe.clientBox(window); }, 10))
        << "the window outlived its connection";
}

using X11StoppedServerDesktop = DesktopFixture;

// While the server is stopped, the pointer, the screens, the windows and their frames come from what the
// desktop holds; once it runs again, a window that opens is seen as before.
TEST_F(X11StoppedServerDesktop, ReadsAnswerFromWhatTheDesktopHoldsAndNewWindowsAreSeenOnceItRunsAgain) {
    auto alpha = session->launch({.cls = "Alpha", .at = "100,100"});
    const AXElement element = windowElement(alpha);
    const auto frame = axFrame(element);
    ASSERT_TRUE(frame);
    const Point pointer = desktop->mouseLocation();
    const auto screens = desktop->screens();
    ASSERT_FALSE(screens.empty());
    const auto list = desktop->onScreenWindows(true);
    ASSERT_TRUE(list);

    std::optional<Point> pointerThen;
    std::vector<quenvale::platform::Screen> screensThen;
    std::optional<std::vector<WindowListEntry>> listThen;
    std::optional<ServerProbe::Box> frameThen;
    uint32_t buttonsThen = 1;
    {
        StoppedProcess server(session->serverPid());
        ASSERT_TRUE(returnsWithin(
            10,
            [&] {
                pointerThen = desktop->mouseLocation();
                buttonsThen = desktop->pressedMouseButtons();
                screensThen = desktop->screens();
                listThen = desktop->onScreenWindows(true);
                frameThen = axFrame(element);
            },
            server))
            << "a read waited for the stopped server";
    }
    EXPECT_EQ(pointerThen, pointer);
    EXPECT_EQ(buttonsThen, 0u);
    EXPECT_EQ(screensThen, screens);
    EXPECT_EQ(frameThen, frame);
    ASSERT_TRUE(listThen);
    ASSERT_EQ(listThen->size(), list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        EXPECT_EQ((*listThen)[i].windowNumber, (*list)[i].windowNumber);
        EXPECT_EQ((*listThen)[i].bounds, (*list)[i].bounds);
    }
    EXPECT_TRUE(std::any_of(listThen->begin(), listThen->end(), [&](const WindowListEntry& e) {
        return e.windowNumber == static_cast<int64_t>(alpha.windows[0]);
    }));

    auto beta = session->launch({.cls = "Beta", .at = "600,200"});
    ASSERT_TRUE(spin([&] { return desktop->runningApplication(beta.process.pid()).has_value(); }));
    const auto betaFrame = axFrame(windowElement(beta));
    ASSERT_TRUE(betaFrame);
    EXPECT_EQ(betaFrame, probe->frame(beta.windows[0]));
}

// The server stops answering right at the request the desktop makes for an event: the desktop's connection
// goes through a proxy that passes nothing on from that request on.
class X11ServerStoppedAtARequest : public DesktopFixture {
  protected:
    void beforeOpening(quenvale::platform::x11::X11Desktop::Options& options) override {
        proxy = std::make_unique<FreezingProxy>(session->display());
        options.displayName = proxy->display();
        options.replyTimeout = 0.2;
    }
    void TearDown() override {
        if (proxy) proxy->resume();
        DesktopFixture::TearDown();
        proxy.reset();
    }
    std::unique_ptr<FreezingProxy> proxy;
};

// Events that make the desktop ask the server something, each with the request it asks with. The main loop
// goes on within the reply bound, answers from what it holds, and once the server answers again, takes in
// the windows that opened meanwhile.
TEST_F(X11ServerStoppedAtARequest, AnEventWhoseQuestionTheServerNeverAnswersLeavesTheLoopFree) {
    struct Case {
        const char* name;
        const char* extension;
        std::function<void()> trigger;
    };
    std::vector<TestClient> clients;
    const Case cases[] = {
        // A window made on the root: whether it is one of the program's own, from its process.
        {"a new window's process", "X-Resource",
         [&] { clients.push_back(session->launch({.cls = "Taken", .at = "300,300"})); }},
        // The desktop's size announced anew: the monitors are read again.
        {"the monitors", "RANDR",
         [&] {
             Display* d = XOpenDisplay(session->display().c_str());
             const long size[] = {kLeftWidth + kRightWidth, kRightHeight};
             XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_DESKTOP_GEOMETRY", False),
                             XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(size),
                             2);
             XCloseDisplay(d);
         }},
    };
    // Following the pointer's crossings is what makes the desktop ask whose a new window is.
    desktop->addGlobalMonitor(quenvale::platform::eventMask(EventType::mouseMoved), [](const Event&) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opcode = FreezingProxy::extensionOpcode(session->display(), c.extension);
        ASSERT_TRUE(opcode);
        ASSERT_TRUE(spin([&] { return desktop->screens().size() == 2; }));
        const auto screens = desktop->screens();
        proxy->freezeAt(*opcode);
        c.trigger();
        bool reached = false;
        std::vector<quenvale::platform::Screen> screensThen;
        ASSERT_TRUE(returnsWithin(
            10,
            [&] {
                reached = spin([&] { return proxy->frozen(); }, 8);
                screensThen = desktop->screens();
            },
            [&] { proxy->resume(); }))
            << "the main loop waited for the server";
        EXPECT_TRUE(reached) << "the event asked nothing of the server";
        EXPECT_EQ(screensThen, screens);
        proxy->resume();
    }
    auto later = session->launch({.cls = "Later", .at = "700,300"});
    EXPECT_TRUE(spin([&] { return desktop->runningApplication(later.process.pid()).has_value(); }))
        << "a window that opened once the server answered again is not seen";
}

// The display's selection is taken within the reply bound: a server that stops at the look at its owner
// leaves the start with an error, not waiting.
TEST(X11StoppedServer, TheDisplaySelectionIsNotWaitedForWhenTheServerStopsAtItsOwner) {
    auto session = XvfbSession::start(false);
    FreezingProxy proxy(session->display());
    constexpr uint8_t kGetSelectionOwner = 23;
    proxy.freezeAt(kGetSelectionOwner);
    quenvale::platform::x11::X11ManagerSelection::Outcome outcome;
    ASSERT_TRUE(returnsWithin(
        10, [&] { outcome = quenvale::platform::x11::X11ManagerSelection::acquire(proxy.display(), false); },
        [&] { proxy.resume(); }))
        << "the start waited for the server";
    EXPECT_TRUE(proxy.frozen());
    EXPECT_EQ(outcome.selection, nullptr);
    EXPECT_FALSE(outcome.heldElsewhere);
    EXPECT_FALSE(outcome.error.empty());
}

}  // namespace stopped_server_tests
