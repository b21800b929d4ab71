// When the allocator's free pages go back: once the loop is quiet after a burst of turns, never while
// work streams in, and never for a loop that only wakes for its timers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "Platform/ManualMainQueue.hpp"
#include "Platform/MemoryRelease.hpp"

using namespace quenvale::platform;

namespace {

class FakeLoop final : public EventSourceHost {
  public:
    Token addReadSource(int, std::function<void()>) override { return next_++; }
    Token addBeforeWaitHook(std::function<void()> hook) override {
        hooks_.emplace(next_, std::move(hook));
        return next_++;
    }
    void removeSource(Token token) override { hooks_.erase(token); }
    // One turn of the loop: it is about to wait again.
    void turn(int times = 1) {
        for (int i = 0; i < times; ++i)
            for (auto& [token, hook] : hooks_) hook();
    }
    size_t hookCount() const { return hooks_.size(); }

  private:
    std::map<Token, std::function<void()>> hooks_;
    Token next_ = 1;
};

struct Fixture {
    ManualMainQueue queue;
    FakeLoop loop;
    int releases = 0;
    std::unique_ptr<MemoryRelease> memory =
        std::make_unique<MemoryRelease>(queue, loop, [this] { ++releases; });
};

}  // namespace

TEST(MemoryRelease, ABurstOfTurnsReleasesOnceADelayLater) {
    Fixture f;
    f.loop.turn(static_cast<int>(MemoryRelease::turnsPerBurst));
    f.queue.advance(MemoryRelease::releaseDelay * 0.9);
    EXPECT_EQ(f.releases, 0);
    f.queue.advance(MemoryRelease::releaseDelay * 0.2);
    EXPECT_EQ(f.releases, 1);
    // The burst is over: the loop only waits now.
    f.loop.turn(3);
    f.queue.advance(10 * MemoryRelease::releaseDelay);
    EXPECT_EQ(f.releases, 1);
}

TEST(MemoryRelease, ALoopThatOnlyWakesForItsTimersNeverReleases) {
    Fixture f;
    // Four wake-ups a second for far longer than a burst takes to count.
    for (uint64_t i = 0; i + 1 < MemoryRelease::turnsPerBurst; ++i) {
        f.loop.turn();
        f.queue.advance(0.25);
    }
    EXPECT_EQ(f.releases, 0);
}

// Releasing while requests stream in would only give back what the next ones take again.
TEST(MemoryRelease, AnEndlessStreamReleasesNotAtAllUntilItStopsThenOnce) {
    Fixture f;
    for (int step = 0; step < 10 * 100; ++step) {
        f.loop.turn(static_cast<int>(MemoryRelease::turnsPerBurst));
        f.queue.advance(0.01);
    }
    EXPECT_EQ(f.releases, 0);
    f.queue.advance(2 * MemoryRelease::releaseDelay);
    EXPECT_EQ(f.releases, 1);
    f.queue.advance(10 * MemoryRelease::releaseDelay);
    EXPECT_EQ(f.releases, 1);
}

// However long it runs: a few wake-ups a second never add up to a burst.
TEST(MemoryRelease, ALoopWokenByItsTimersForLongNeverReleases) {
    for (const double perSecond : {4.0, static_cast<double>(MemoryRelease::quietTurns)}) {
        SCOPED_TRACE(perSecond);
        Fixture f;
        for (uint64_t i = 0; i < 10 * MemoryRelease::turnsPerBurst; ++i) {
            f.loop.turn();
            f.queue.advance(MemoryRelease::releaseDelay / perSecond);
        }
        EXPECT_EQ(f.releases, 0);
    }
}

// Work that comes in short bursts with quiet moments between them adds up to one release.
TEST(MemoryRelease, ShortBurstsApartAddUpToOneRelease) {
    Fixture f;
    const int turns = static_cast<int>(MemoryRelease::turnsPerBurst / 4 + 1);
    for (int burst = 0; burst < 3; ++burst) {
        f.loop.turn(turns);
        f.queue.advance(3 * MemoryRelease::releaseDelay);
    }
    EXPECT_EQ(f.releases, 0);
    f.loop.turn(turns);
    f.queue.advance(2 * MemoryRelease::releaseDelay);
    EXPECT_EQ(f.releases, 1);
}

TEST(MemoryRelease, GoneBeforeItsReleaseNeitherReleasesNorStaysOnTheLoop) {
    Fixture f;
    f.loop.turn(static_cast<int>(MemoryRelease::turnsPerBurst));
    f.memory.reset();
    EXPECT_EQ(f.loop.hookCount(), 0u);
    f.queue.advance(10 * MemoryRelease::releaseDelay);
    EXPECT_EQ(f.releases, 0);
}
