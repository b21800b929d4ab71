// The limit of the requests' lead over the program's own work.
#include "Platform/FirstLaneLead.hpp"

namespace quenvale::platform {

bool FirstLaneLead::ownWorkFirst(double due, uint64_t sequence, double now, uint64_t nextSequence) {
    if (catchingUp_ && sequence < catchUpBefore_ && due <= catchUpDue_) return true;
    catchingUp_ = false;
    if (ahead_ < limitSeconds) return false;
    // Only what is due now catches up: work queued meanwhile waits for the next request's turn.
    catchingUp_ = true;
    catchUpBefore_ = nextSequence;
    catchUpDue_ = now;
    ahead_ = 0;
    return true;
}

}  // namespace quenvale::platform
