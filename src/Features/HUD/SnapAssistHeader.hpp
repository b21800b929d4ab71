// Texts of the snap assist panel that its owner chooses between: offers or an empty message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Layout/SnapAssistPlanner.hpp"

namespace quenvale {

struct SnapAssistHeader {
    // Some slot offers a visible or a minimised window.
    static bool hasContent(const std::vector<LayoutTransactionOrchestrator::SnapAssistDisplaySlot>& slots);
    // No reason gives no message.
    static std::optional<std::string> emptyMessage(
        const std::optional<SnapAssistPlanner::EmptyReason>& reason, bool isEnglish);
};

}  // namespace quenvale
