// The choice between snap assist offers and its empty messages.
#include "Features/HUD/SnapAssistHeader.hpp"

#include <algorithm>

namespace quenvale {

// Answers two independent questions for the owner of the snap assist panel: whether a slot has
// something to offer, and which text explains an empty offer. Neither method consults the other,
// so the caller combines them.
bool SnapAssistHeader::hasContent(
    const std::vector<LayoutTransactionOrchestrator::SnapAssistDisplaySlot>& slots) {
    // An empty slot list gives false, as does a list whose slots have no candidate of either kind.
    return std::any_of(slots.begin(), slots.end(), [](const auto& slot) {
        return !slot.candidates.empty() || !slot.dockedCandidates.empty();
    });
}

std::optional<std::string> SnapAssistHeader::emptyMessage(
    const std::optional<SnapAssistPlanner::EmptyReason>& reason, bool isEnglish) {
    if (!reason) return std::nullopt;
    switch (*reason) {
        case SnapAssistPlanner::EmptyReason::allVisibleWindowsPlaced:
            return isEnglish ? "All visible windows are already placed."
                             : "Toutes les fenêtres visibles sont déjà placées.";
        case SnapAssistPlanner::EmptyReason::noWindowAvailable:
            return isEnglish ? "No window available for this zone."
                             : "Aucune fenêtre disponible pour cette zone.";
    }
    return std::nullopt;
}

}  // namespace quenvale
