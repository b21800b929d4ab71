// Which zones of a screen snap assist can fill, and which windows it offers for them.
#pragma once

#include <string>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Models/WindowID.hpp"
#include "Services/Persistence/WindowAssignment.hpp"

namespace quenvale {

// Pure planning: nothing is stored and nothing fails. Zones are free and windows placed by id
// alone, whatever screen key an assignment carries and whether its window is still visible.
class SnapAssistPlanner {
  public:
    // A free zone with the windows that could fill it.
    struct Slot {
        std::string zoneID;
        std::string zoneTitle;
        std::vector<WindowID> candidates;
        friend bool operator==(const Slot&, const Slot&) = default;
    };

    struct EmptyZone {
        std::string zoneID;
        std::string zoneTitle;
        friend bool operator==(const EmptyZone&, const EmptyZone&) = default;
    };

    // A free zone with the minimised windows that could fill it.
    struct DockedSlot {
        std::string zoneID;
        std::vector<WindowID> dockedWindowIDs;
        friend bool operator==(const DockedSlot&, const DockedSlot&) = default;
    };

    // Why a panel with free zones has nothing to offer.
    enum class EmptyReason { allVisibleWindowsPlaced, noWindowAvailable };

    // One slot per free zone, each offering every unplaced candidate in the candidates' order;
    // empty when either side is missing.
    static std::vector<Slot> plan(const std::vector<LayoutEngine::Zone>& zones,
                                  const std::vector<WindowAssignment>& assignments,
                                  const std::vector<WindowID>& candidates);
    static std::vector<EmptyZone> emptyZones(const std::vector<LayoutEngine::Zone>& zones,
                                             const std::vector<WindowAssignment>& assignments);
    static std::vector<DockedSlot> dockedSlots(const std::vector<std::string>& freeZoneIDs,
                                               const std::vector<WindowID>& dockedWindowIDs);
    static EmptyReason emptyReason(bool hasEligibleVisibleWindows);
};

}  // namespace quenvale
