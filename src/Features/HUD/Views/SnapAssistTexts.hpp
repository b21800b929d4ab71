// The snap assist panel's texts in both languages and its sizes from the tile counts; no widgets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Platform/Geometry.hpp"

namespace quenvale::hud_views {

struct SnapAssistTexts {
    using Slot = LayoutTransactionOrchestrator::SnapAssistDisplaySlot;
    using Candidate = LayoutTransactionOrchestrator::SnapAssistCandidate;
    using DockedCandidate = LayoutTransactionOrchestrator::SnapAssistDockedCandidate;

    // With exactly one slot, its trimmed zone title when that is not blank.
    static std::optional<std::string> singleZoneName(const std::vector<Slot>& slots);
    static bool usesSingleZoneName(const std::vector<Slot>& slots) {
        return singleZoneName(slots).has_value();
    }
    static std::string title(const std::vector<Slot>& slots, bool isEnglish);
    static std::string subtitle(const std::vector<Slot>& slots, bool isEnglish);
    static std::string dockedSectionTitle(bool isEnglish);
    static std::string closeTitle(bool isEnglish);

    static std::string openCaption(const Candidate& candidate);
    static std::string openTooltip(const Candidate& candidate);
    static std::string dockedPrimary(const DockedCandidate& candidate);
    static std::optional<std::string> dockedSecondary(const DockedCandidate& candidate);
    static std::string dockedAccessibilityLabel(const DockedCandidate& candidate, bool isEnglish);
    static std::string placeHint(const std::string& zoneTitle, bool isEnglish);
};

struct SnapAssistPanelGeometry {
    static constexpr double headerOnlyHeight = 88;
    static double panelWidth(int maxTiles);
    static double slotBlockHeight(int openCount, int dockedCount, bool hidesZoneLabel);
    static double panelHeight(const std::vector<int>& openCounts, const std::vector<int>& dockedCounts,
                              bool singleSlotUsesHeaderZoneName);
    // What the content needs: `panelHeight` leaves out the 10 points between the header and the first
    // block and the 4 points between the items of a block, which would cut the last row short.
    static double fittingPanelHeight(const std::vector<int>& openCounts, const std::vector<int>& dockedCounts,
                                     bool singleSlotUsesHeaderZoneName);
    // The size centred on the screen frame, unrounded.
    static platform::Rect centeredFrame(platform::Size size, const platform::Rect& screenFrame);
};

}  // namespace quenvale::hud_views
