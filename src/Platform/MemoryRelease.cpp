// Gives the allocator's free pages back to the system once a burst of work has passed.
#include "Platform/MemoryRelease.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quenvale::platform {

MemoryRelease::MemoryRelease(MainQueue& queue, EventSourceHost& loop, std::function<void()> release)
    : queue_(queue), loop_(loop), release_(std::move(release)), momentStart_(queue.uptime()) {
    hook_ = loop_.addBeforeWaitHook([this] { loopTurned(); });
}

MemoryRelease::~MemoryRelease() {
    loop_.removeSource(hook_);
    check_.cancel();
}

void MemoryRelease::releaseFreePages() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void MemoryRelease::loopTurned() {
    if (check_.isValid()) {
        ++turnsSinceCheck_;
        return;
    }
    // Only the turns of busy moments count, so timers' wake-ups never add up to a burst, and short bursts
    // with quiet moments between them do.
    const double now = queue_.uptime();
    if (now - momentStart_ >= releaseDelay) {
        if (momentTurns_ > quietTurns) turns_ += momentTurns_;
        momentStart_ = now;
        momentTurns_ = 0;
    }
    ++momentTurns_;
    if (momentTurns_ > quietTurns && turns_ + momentTurns_ >= turnsPerBurst) scheduleCheck();
}

void MemoryRelease::scheduleCheck() {
    turnsSinceCheck_ = 0;
    // Cancelled when this goes.
    check_ = queue_.asyncAfter(releaseDelay, [this] { checkQuiet(); });
}

// The check's own wake-up is one of the turns a quiet moment allows.
void MemoryRelease::checkQuiet() {
    if (turnsSinceCheck_ > quietTurns) return scheduleCheck();
    check_ = WorkItem();
    turns_ = 0;
    momentStart_ = queue_.uptime();
    momentTurns_ = 0;
    release_();
}

}  // namespace quenvale::platform
