// An X server that answers nothing (stopped, as a frozen or swamped one is): every wait for it is bounded,
// what the backend holds answers meanwhile, and everything goes on once the server runs again.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <optional>

#include "Platform/X11/X11Connection.hpp"
#include "X11/DesktopFixture.hpp"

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

}  // namespace stopped_server_tests
