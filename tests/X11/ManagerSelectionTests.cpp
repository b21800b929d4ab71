// One program per display: the manager selection is taken once, refused to a second taker with the
// owner's pid as the server knows it, and handed over on request, the former owner being told. A client
// that holds the selection without being an instance is named as such and taken over all the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xatom.h>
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

// A client that took the selection for itself, with a pid of its choosing on its window.
class Squatter {
  public:
    Squatter(const std::string& display, long claimedPid) : display_(XOpenDisplay(display.c_str())) {
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&claimedPid), 1);
        XSetSelectionOwner(
            display_,
            XInternAtom(display_, X11ManagerSelection::selectionName(DefaultScreen(display_)).c_str(), False),
            window_, CurrentTime);
        XSync(display_, False);
    }
    ~Squatter() {
        if (display_) XCloseDisplay(display_);
    }
    Squatter(const Squatter&) = delete;
    Squatter& operator=(const Squatter&) = delete;
    Window window() const { return window_; }

  private:
    Display* display_;
    Window window_ = None;
};

TEST(X11ManagerSelection, ASquatterIsNamedByItsRealPidAsNoInstanceAndTakenOverAfterTheWait) {
    auto session = XvfbSession::start(false);
    // Its connection is this process's: the server knows it by this pid, not by the one it claims.
    Squatter squatter(session->display(), 1);
    ASSERT_EQ(ownerOf(session->display()), squatter.window());

    const auto refused = X11ManagerSelection::acquire(session->display(), false, 10, 0.5);
    EXPECT_FALSE(refused.selection);
    EXPECT_TRUE(refused.heldElsewhere);
    EXPECT_EQ(refused.ownerPid, ::getpid());
    EXPECT_FALSE(refused.ownerIsInstance);
    EXPECT_EQ(ownerOf(session->display()), squatter.window());

    // It never lets go of its window; a take-over goes on once its wait is over.
    auto taken = X11ManagerSelection::acquire(session->display(), true, 0.5);
    ASSERT_TRUE(taken.selection) << taken.error;
    EXPECT_EQ(ownerOf(session->display()), taken.selection->ownerWindow());
}

TEST(X11ManagerSelection, AWatchedOwnerAnswersAsAnInstance) {
    auto session = XvfbSession::start(false);
    auto first = X11ManagerSelection::acquire(session->display(), false);
    ASSERT_TRUE(first.selection) << first.error;
    RunLoopMainQueue queue;
    first.selection->watch(queue, [] {});
    auto asking = std::async(std::launch::async, [&] {
        auto outcome = X11ManagerSelection::acquire(session->display(), false, 10, 10);
        queue.async([&] { queue.stop(); });
        return outcome;
    });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(queue, 15));
    const auto second = asking.get();
    EXPECT_TRUE(second.heldElsewhere);
    EXPECT_EQ(second.ownerPid, ::getpid());
    EXPECT_TRUE(second.ownerIsInstance);
    first.selection->stopWatching();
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
