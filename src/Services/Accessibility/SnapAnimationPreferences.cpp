// Snap animation duration preference.
#include "Services/Accessibility/SnapAnimationPreferences.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/Platform.hpp"

namespace quenvale {

namespace {

// Reads and stores the duration in seconds through the same clamp both ways, so a number put into
// the defaults by other means is bounded too: 0.8 gives 0.5 and -1 gives 0. NaN is caught first,
// because std::clamp compares and would hand it back unchanged.
double clamped(double seconds) {
    if (std::isnan(seconds)) return 0;
    return std::clamp(seconds, 0.0, SnapAnimationPreferences::maximumDuration);
}

}  // namespace

double SnapAnimationPreferences::duration(const platform::UserDefaults& defaults) {
    const auto stored = defaults.object(defaultsKey);
    // Only a stored number counts; text is not read as one.
    const auto seconds =
        stored && (stored->isInteger() || stored->isDouble()) ? stored->numberValue() : std::nullopt;
    return clamped(seconds.value_or(defaultDuration));
}

void SnapAnimationPreferences::setDuration(double seconds, platform::UserDefaults& defaults) {
    defaults.set(defaultsKey, clamped(seconds));
}

double SnapAnimationPreferences::duration() {
    return duration(*platform::current().standardDefaults);
}

void SnapAnimationPreferences::setDuration(double seconds) {
    setDuration(seconds, *platform::current().standardDefaults);
}

}  // namespace quenvale
