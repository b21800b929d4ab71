// The current platform.
#include "Platform/Platform.hpp"

#include <cstdio>
#include <cstdlib>

namespace quenvale::platform {

namespace {
// One process-wide pointer, borrowed and without a lock, names the platform in use; ScopedPlatform
// swaps it and puts the earlier one back.
Platform* gCurrent = nullptr;
}

Platform& current() {
    if (!gCurrent) {
        std::fputs("quenvale: no platform installed\n", stderr);
        std::abort();
    }
    return *gCurrent;
}

void setCurrent(Platform* platform) {
    gCurrent = platform;
}

bool hasCurrent() {
    return gCurrent != nullptr;
}

bool desktopAnswersNow() {
    return !gCurrent || !gCurrent->desktopAnswers || gCurrent->desktopAnswers();
}

// Nested scopes must end in reverse order, since each restores the pointer it found.
ScopedPlatform::ScopedPlatform(Platform& platform) : previous_(gCurrent) {
    gCurrent = &platform;
}

ScopedPlatform::~ScopedPlatform() {
    gCurrent = previous_;
}

}  // namespace quenvale::platform
