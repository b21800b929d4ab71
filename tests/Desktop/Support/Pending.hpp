// Scenarios that wait for work on another branch. Each reason names the branch and what the program
// lacks today. A test that needs it starts with QUENVALE_DESKTOP_PENDING(pending::kName) (several
// reasons joined with <<), which skips the test with the reason unless QUENVALE_DESKTOP_PENDING is set
// in the environment (to see how far it gets). Remove a reason and its uses once its branch is on main
// and the scenarios pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

// No scenario waits on other work now.
namespace quenvale::testing::desktop::pending {}  // namespace quenvale::testing::desktop::pending

#define QUENVALE_DESKTOP_PENDING(reason)                          \
    do {                                                          \
        if (std::getenv("QUENVALE_DESKTOP_PENDING") == nullptr) { \
            GTEST_SKIP() << "pending: " << reason;                \
        }                                                         \
    } while (false)
