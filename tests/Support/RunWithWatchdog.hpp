// Runs a real main queue in a test with a bound: a queue that never stops fails the test, not hangs it.
#pragma once

namespace quenvale::testing {

// Runs the queue until it stops or `seconds` pass; true when the watchdog had to stop it.
template <typename Queue>
bool runWithWatchdog(Queue& q, double seconds = 5) {
    bool timedOut = false;
    auto watchdog = q.asyncAfter(seconds, [&] {
        timedOut = true;
        q.stop();
    });
    q.run();
    watchdog.cancel();
    return timedOut;
}

}  // namespace quenvale::testing
