// Whether a burst of re-tile requests must also handle departures.
#pragma once

#include <string_view>

namespace quenvale {

class LifecycleRetileDecision {
  public:
    LifecycleRetileDecision() = delete;
    static constexpr std::string_view appActivatedTrigger = "app-activated";
    // Only an activation asks for arrivals alone; any other trigger, once seen, keeps the hard scope.
    static bool requiresHardScope(bool existing, std::string_view newTrigger) {
        return existing || newTrigger != appActivatedTrigger;
    }
};

}  // namespace quenvale
