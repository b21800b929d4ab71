// One program per display: the manager selection is taken once, refused to a second taker with the
// owner's pid, and handed over on request, the former owner being told.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <future>

#include "Platform/RunLoopMainQueue.hpp"
#include "Platform/X11/X11ManagerSelection.hpp"
#include "Support/RunWithWatchdog.hpp"
#include "X11/Support/XvfbSession.hpp"

namespace manager_selection_tests {

using quenvale::platform::RunLoopMainQueue;
using quenvale::platform::x11::X11ManagerSelection;
using quenvale::testing::x11::XvfbSession;

// The selection's owner as the server tells it.
Window ownerOf(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return None;
    const Window owner = XGetSelectionOwner(
        d, XInternAtom(d, X11ManagerSelection::selectionName(DefaultScreen(d)).c_str(), False));
    XCloseDisplay(d);
    return owner;
}

TEST(X11ManagerSelection, ASecondTakerIsRefusedWithTheOwnersPidUntilTheOwnerGoes) {
    auto session = XvfbSession::start(false);
    auto first = X11ManagerSelection::acquire(session->display(), false);
    ASSERT_TRUE(first.selection) << first.error;
    EXPECT_EQ(X11ManagerSelection::selectionName(0), "_QUENVALE_S0");
    EXPECT_EQ(ownerOf(session->display()), first.selection->ownerWindow());

    const auto second = X11ManagerSelection::acquire(session->display(), false);
    EXPECT_FALSE(second.selection);
    EXPECT_TRUE(second.heldElsewhere);
    EXPECT_EQ(second.ownerPid, ::getpid());
    EXPECT_EQ(ownerOf(session->display()), first.selection->ownerWindow());

    first.selection.reset();  // the owner ends: its window and selection go with its connection
    const auto third = X11ManagerSelection::acquire(session->display(), false);
    ASSERT_TRUE(third.selection) << third.error;
    EXPECT_FALSE(third.heldElsewhere);
}

TEST(X11ManagerSelection, ATakeOverTellsTheOwnerAndWaitsUntilItHasGone) {
    auto session = XvfbSession::start(false);
    auto first = X11ManagerSelection::acquire(session->display(), false);
    ASSERT_TRUE(first.selection) << first.error;
    RunLoopMainQueue queue;
    int told = 0;
    first.selection->watch(queue, [&] {
        ++told;
        queue.stop();
    });
    auto taking = std::async(std::launch::async,
                             [&] { return X11ManagerSelection::acquire(session->display(), true, 30); });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(queue, 10));
    EXPECT_EQ(told, 1);
    // The taker waits for the former owner to end.
    EXPECT_EQ(taking.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    const auto formerWindow = first.selection->ownerWindow();
    first.selection.reset();
    auto second = taking.get();
    ASSERT_TRUE(second.selection) << second.error;
    EXPECT_NE(second.selection->ownerWindow(), formerWindow);
    EXPECT_EQ(ownerOf(session->display()), second.selection->ownerWindow());
}

}  // namespace manager_selection_tests
