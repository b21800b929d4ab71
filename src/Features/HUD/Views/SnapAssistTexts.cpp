// Snap assist texts and panel sizes.
#include "Features/HUD/Views/SnapAssistTexts.hpp"

#include <algorithm>

#include "Models/TextNormalization.hpp"

namespace quenvale::hud_views {

std::optional<std::string> SnapAssistTexts::singleZoneName(const std::vector<Slot>& slots) {
    if (slots.size() != 1) return std::nullopt;
    std::string name = text::trimmedWhitespaceAndNewlines(slots.front().zoneTitle);
    if (name.empty()) return std::nullopt;
    return name;
}

std::string SnapAssistTexts::title(const std::vector<Slot>& slots, bool isEnglish) {
    if (auto name = singleZoneName(slots))
        return isEnglish ? "Choose an app for \u201c" + *name + "\u201d"
                         : "Choisir une app pour \u00ab " + *name + " \u00bb";
    return isEnglish ? "Complete the layout" : "Compl\u00e9ter la disposition";
}

std::string SnapAssistTexts::subtitle(const std::vector<Slot>& slots, bool isEnglish) {
    if (slots.size() == 1)
        return isEnglish ? "Select the app to place in this zone."
                         : "S\u00e9lectionnez l\u2019application \u00e0 placer dans cette zone.";
    return isEnglish ? "Select an app for each free zone."
                     : "S\u00e9lectionnez une application pour chaque zone libre.";
}

std::string SnapAssistTexts::dockedSectionTitle(bool isEnglish) {
    return isEnglish ? "In the Dock" : "Dans le Dock";
}

std::string SnapAssistTexts::closeTitle(bool isEnglish) {
    return isEnglish ? "Close" : "Fermer";
}

std::string SnapAssistTexts::openCaption(const Candidate& c) {
    if (!c.title.empty()) return c.title;
    if (!c.appName.empty()) return c.appName;
    return c.windowID.canonicalValue();
}

std::string SnapAssistTexts::openTooltip(const Candidate& c) {
    if (!c.appName.empty() && !c.title.empty()) return c.appName + " \u2014 " + c.title;
    return openCaption(c);
}

std::string SnapAssistTexts::dockedPrimary(const DockedCandidate& c) {
    if (!c.appName.empty()) return c.appName;
    if (!c.title.empty()) return c.title;
    return c.windowID.canonicalValue();
}

std::optional<std::string> SnapAssistTexts::dockedSecondary(const DockedCandidate& c) {
    if (c.title.empty() || c.title == c.appName) return std::nullopt;
    return c.title;
}

std::string SnapAssistTexts::dockedAccessibilityLabel(const DockedCandidate& c, bool isEnglish) {
    const std::string base =
        !c.appName.empty() && !c.title.empty() ? c.appName + " \u2014 " + c.title : dockedPrimary(c);
    return base + ", " + dockedSectionTitle(isEnglish);
}

std::string SnapAssistTexts::placeHint(const std::string& zoneTitle, bool isEnglish) {
    const std::string name = text::trimmedWhitespaceAndNewlines(zoneTitle);
    if (name.empty()) return isEnglish ? "Place this window" : "Placer cette fen\u00eatre";
    return (isEnglish ? "Place this window in " : "Placer cette fen\u00eatre dans ") + name;
}

double SnapAssistPanelGeometry::panelWidth(int maxTiles) {
    if (maxTiles < 2) return 320;
    const double n = maxTiles;
    return std::clamp(72 * n + 8 * (n - 1) + 24, 320.0, 560.0);
}

double SnapAssistPanelGeometry::slotBlockHeight(int openCount, int dockedCount, bool hidesZoneLabel) {
    return (hidesZoneLabel ? 0 : 22) + (openCount > 0 ? 88 : 0) + (dockedCount > 0 ? 106 : 0);
}

double SnapAssistPanelGeometry::panelHeight(const std::vector<int>& openCounts,
                                            const std::vector<int>& dockedCounts,
                                            bool singleSlotUsesHeaderZoneName) {
    const bool hidesLabels = singleSlotUsesHeaderZoneName && openCounts.size() == 1;
    double height = headerOnlyHeight;
    for (size_t i = 0; i < openCounts.size(); ++i) {
        const int docked = i < dockedCounts.size() ? dockedCounts[i] : 0;
        height += slotBlockHeight(openCounts[i], docked, hidesLabels);
        if (i > 0) height += 10;
    }
    return height;
}

double SnapAssistPanelGeometry::fittingPanelHeight(const std::vector<int>& openCounts,
                                                   const std::vector<int>& dockedCounts,
                                                   bool singleSlotUsesHeaderZoneName) {
    const bool hidesLabels = singleSlotUsesHeaderZoneName && openCounts.size() == 1;
    double height = panelHeight(openCounts, dockedCounts, singleSlotUsesHeaderZoneName);
    if (!openCounts.empty()) height += 10;
    for (size_t i = 0; i < openCounts.size(); ++i) {
        const int docked = i < dockedCounts.size() ? dockedCounts[i] : 0;
        // The label, the open row, and the Dock section's title and row.
        const int items = (hidesLabels ? 0 : 1) + (openCounts[i] > 0 ? 1 : 0) + (docked > 0 ? 2 : 0);
        if (items > 1) height += 4 * (items - 1);
    }
    return height;
}

platform::Rect SnapAssistPanelGeometry::centeredFrame(platform::Size size,
                                                      const platform::Rect& screenFrame) {
    return platform::Rect(screenFrame.midX() - size.width / 2, screenFrame.midY() - size.height / 2,
                          size.width, size.height);
}

}  // namespace quenvale::hud_views
