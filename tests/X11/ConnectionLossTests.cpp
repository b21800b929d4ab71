// A server that goes away is reported once to the connection's owner and ends nothing by itself.
#include <gtest/gtest.h>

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

}  // namespace connection_loss_tests
