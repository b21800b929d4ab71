// The windows seen appearing that have not yet survived their confirmation delay.
#pragma once

#include <set>

#include "Models/WindowID.hpp"

namespace quenvale {

struct WindowLifecycleGate {
    std::set<WindowID> pendingAppearances;

    void noteAppeared(const WindowID& id) { pendingAppearances.insert(id); }
    // Whether the window was still pending.
    bool noteDisappeared(const WindowID& id) { return pendingAppearances.erase(id) > 0; }
    bool confirmAppearance(const WindowID& id) { return pendingAppearances.erase(id) > 0; }
};

}  // namespace quenvale
