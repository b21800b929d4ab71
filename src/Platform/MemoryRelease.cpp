// Gives the allocator's free pages back to the system once a burst of work has passed.
#include "Platform/MemoryRelease.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quenvale::platform {

MemoryRelease::MemoryRelease(MainQueue& queue, EventSourceHost& loop, std::function<void()> release)
    : queue_(queue), loop_(loop), release_(std::move(release)) {
    hook_ = loop_.addBeforeWaitHook([this] { loopTurned(); });
}

MemoryRelease::~MemoryRelease() {
    loop_.removeSource(hook_);
    pending_.cancel();
}

void MemoryRelease::releaseFreePages() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void MemoryRelease::loopTurned() {
    if (++turns_ < turnsPerBurst || pending_.isValid()) return;
    // Cancelled when this goes.
    pending_ = queue_.asyncAfter(releaseDelay, [this] {
        pending_ = WorkItem();
        turns_ = 0;
        release_();
    });
}

}  // namespace quenvale::platform
