// Scenarios that wait for work on another branch. Each reason names the branch and what the program
// lacks today. A test that needs it starts with QUENVALE_DESKTOP_PENDING(pending::kName) (several
// reasons joined with <<), which skips the test with the reason unless QUENVALE_DESKTOP_PENDING is set
// in the environment (to see how far it gets). Remove a reason and its uses once its branch is on main
// and the scenarios pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace quenvale::testing::desktop::pending {

inline constexpr const char* kSnapAssistClick =
    "no branch yet: a click on a snap assist tile places no window, x11input merged";
inline constexpr const char* kTrayViews =
    "views: the tray popover's preset cards, its settings and quit items, and the tray menu";

inline constexpr const char* kSnapAssistTitles =
    "views: snap assist draws its texts and the windows' titles dark on its dark panel";

inline constexpr const char* kPickerCards =
    "views: a click at the centre of a preset picker card sometimes closes the picker without applying "
    "the card";

}  // namespace quenvale::testing::desktop::pending

#define QUENVALE_DESKTOP_PENDING(reason)                          \
    do {                                                          \
        if (std::getenv("QUENVALE_DESKTOP_PENDING") == nullptr) { \
            GTEST_SKIP() << "pending: " << reason;                \
        }                                                         \
    } while (false)
