// Catching up with the server: a round trip only while a request of ours is unanswered; otherwise what has
// arrived is handled without one.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <vector>

#include "Platform/X11/X11Connection.hpp"
#include "X11/Support/XvfbSession.hpp"

namespace connection_catch_up_tests {

using quenvale::platform::x11::X11Connection;
using quenvale::testing::x11::XvfbSession;

TEST(X11ConnectionCatchUp, TakesARoundTripOnlyForARequestTheServerHasNotAnswered) {
    auto session = XvfbSession::start(false);
    auto connection = X11Connection::open(session->display());
    ASSERT_NE(connection, nullptr);
    std::vector<XConfigureEvent> configures;
    connection->setEventHandler([&](const XEvent& e) {
        if (e.type == ConfigureNotify) configures.push_back(e.xconfigure);
    });
    Display* ours = connection->display();
    const Window w = XCreateSimpleWindow(ours, connection->root(), 10, 10, 100, 80, 0, 0, 0);
    XSelectInput(ours, w, StructureNotifyMask);
    connection->sync();
    configures.clear();

    // Our own move, not yet answered: only a round trip brings its event in.
    XMoveWindow(ours, w, 40, 30);
    const unsigned long beforeOwn = connection->nextRequest();
    connection->catchUp();
    EXPECT_GT(connection->nextRequest(), beforeOwn);
    ASSERT_EQ(configures.size(), 1u);
    EXPECT_EQ(configures.back().x, 40);

    // Another client's move, once its event waits on our socket: taken in, with no request of ours.
    Display* other = XOpenDisplay(session->display().c_str());
    ASSERT_NE(other, nullptr);
    XMoveWindow(other, w, 70, 50);
    XSync(other, False);
    pollfd p{connection->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    const unsigned long beforeOthers = connection->nextRequest();
    connection->catchUp();
    EXPECT_EQ(connection->nextRequest(), beforeOthers);
    ASSERT_EQ(configures.size(), 2u);
    EXPECT_EQ(configures.back().x, 70);

    // Nothing new: nothing handled, and still no request.
    EXPECT_EQ(connection->catchUp(), 0u);
    EXPECT_EQ(connection->nextRequest(), beforeOthers);
    XCloseDisplay(other);
}

}  // namespace connection_catch_up_tests
