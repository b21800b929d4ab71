// A server that goes away is reported once to the connection's owner and ends nothing by itself, however
// much is asked of it afterwards.
#include <X11/Xlib-xcb.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "Platform/X11/X11Connection.hpp"
#include "X11/Support/XvfbSession.hpp"

namespace connection_loss_tests {

using quenvale::platform::x11::X11Connection;
using quenvale::testing::x11::XvfbSession;

TEST(X11ConnectionLoss, IsReportedOnceAndLaterCallsFailAtOnce) {
    auto session = XvfbSession::start(false);
    auto connection = X11Connection::open(session->display());
    ASSERT_NE(connection, nullptr);
    int losses = 0;
    connection->setConnectionLostHandler([&] { ++losses; });
    const auto root = connection->root();
    connection->sync();
    EXPECT_FALSE(connection->isConnectionLost());

    session.reset();  // the server and everything on it go away
    connection->sync();
    connection->drain();
    EXPECT_EQ(connection->property(root, connection->atoms().netClientList), std::nullopt);
    EXPECT_TRUE(connection->isConnectionLost());
    EXPECT_EQ(losses, 1);
}

// A program that ends at the same moment as the server still asks things of it on the way out (tiling,
// ungrabbing, hiding its windows): however many requests follow the loss, each one just fails.
TEST(X11ConnectionLoss, RequestsAfterTheLossFailWithoutEnd) {
    auto session = XvfbSession::start(false);
    auto connection = X11Connection::open(session->display());
    ASSERT_NE(connection, nullptr);
    const auto root = connection->root();
    connection->sync();
    session.reset();
    // A request through XCB on the same connection, as the toolkit's events are read: Xlib lends XCB its
    // buffer and takes it back at its next request, which it cannot now that the server is gone.
    xcb_connection_t* xcb = XGetXCBConnection(connection->display());
    free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
    connection->sync();
    ASSERT_TRUE(connection->isConnectionLost());

    // Far more than Xlib's output buffer holds, through the core protocol and an extension.
    for (int i = 0; i < 20000; ++i) {
        XMoveWindow(connection->display(), root, i % 7, i % 5);
        if (i % 100 == 0) {
            EXPECT_EQ(connection->resourcePid(root), std::nullopt);
        }
    }
    EXPECT_EQ(connection->property(root, connection->atoms().netClientList), std::nullopt);
    EXPECT_TRUE(connection->isConnectionLost());
}

}  // namespace connection_loss_tests
