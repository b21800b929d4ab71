// The snap animation duration the user chose, kept in the user defaults.
#pragma once

#include "Platform/UserDefaults.hpp"

namespace quenvale {

struct SnapAnimationPreferences {
    static constexpr const char* defaultsKey = "Quenvale.WindowAnimationDuration";
    static constexpr double defaultDuration = 0.1;
    static constexpr double maximumDuration = 0.5;

    // Seconds, 0 to 0.5; 0.1 when nothing or something other than a number is stored.
    static double duration(const platform::UserDefaults& defaults);
    // Stores the value clamped to 0 to 0.5.
    static void setDuration(double seconds, platform::UserDefaults& defaults);
    // The same on the current platform's standard defaults.
    static double duration();
    static void setDuration(double seconds);
};

}  // namespace quenvale
