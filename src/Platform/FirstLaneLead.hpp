// How far the main queue's first lane (requests someone awaits, and the work they queue) may run ahead of
// the program's own due work. Requests go first, but not for good: once they have run for `limitSeconds`
// in a row while that work waited, the work due by then runs before the next of them. Requests sent
// without pause would otherwise hold it back for as long as they come, and what they leave for later
// would pile up behind them.
#pragma once

#include <cstdint>

namespace quenvale::platform {

class FirstLaneLead {
  public:
    // Far above a request's usual time, so that requests coming one at a time always go first.
    static constexpr double limitSeconds = 0.25;

    // Whether the program's own due work, whose next item was queued as `sequence` and is due at `due`,
    // runs before the request waiting beside it; `nextSequence` and `now` mark what is queued and due now.
    bool ownWorkFirst(double due, uint64_t sequence, double now, uint64_t nextSequence);
    // A block of the first lane ran for `seconds` while the program's own due work waited.
    void ranAhead(double seconds) { ahead_ += seconds; }
    // An item of the program's own work ran.
    void ranOwnWork() { ahead_ = 0; }

  private:
    double ahead_ = 0;
    // While set, the work queued before `catchUpBefore_` and due by `catchUpDue_` goes before requests.
    bool catchingUp_ = false;
    uint64_t catchUpBefore_ = 0;
    double catchUpDue_ = 0;
};

}  // namespace quenvale::platform
