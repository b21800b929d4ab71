// The snap HUD's models from the interaction state.
#include "Features/HUD/HUDRenderBuilder.hpp"

#include <utility>

#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale {

// Maps a drag or editing session to the value the panel draws. renderModel picks the branch from
// the state's case. The drag branch derives both the zone's look and the instruction line from one
// presentation style, while the editing branch derives looks from the hovered and selected ids.
// The shortcut manager is dereferenced without a test when a drag line is built, so it must not be
// null by then; editing does not use it.
HUDRenderBuilder::HUDRenderBuilder(std::shared_ptr<ShortcutManager> shortcutManager,
                                   AppLanguageStore* languageStore)
    : shortcutManager_(std::move(shortcutManager)), languageStore_(languageStore) {}

std::optional<HUDRenderModel> HUDRenderBuilder::renderModel(const SnapState& state, bool isSharedResizeActive,
                                                            uint64_t modifierFlags) const {
    // Both tests must hold: a drag session found in a state whose case is not dragging gives no
    // drag model. A hidden HUD during a drag also ends here with nullopt.
    if (const DragSession* drag = state.dragSession(); drag && state.is(SnapState::Case::dragging))
        return dragRenderModel(*drag);
    if (const EditSession* edit = state.editSession(); edit && state.is(SnapState::Case::editing))
        return editingRenderModel(*edit, isSharedResizeActive, modifierFlags);
    return std::nullopt;
}

std::optional<HUDRenderModel> HUDRenderBuilder::dragRenderModel(const DragSession& session) const {
    // Only the zone the drop would affect is drawn, which keeps a render cheap at pointer rate.
    if (!session.isHUDVisible || !session.hudPresentation) return std::nullopt;
    const DragHUDPresentation& presentation = *session.hudPresentation;
    HUDRenderModel model;
    model.screen = session.screen;
    model.presentationMode = HUDRenderModel::PresentationMode::drag;
    // The style feeds this view state and the text below, so a new style needs an entry in both
    // switches.
    model.zoneItems.push_back({presentation.targetZone, zoneViewState(presentation.style)});
    model.instructionText = dragInstructionText(presentation.style);
    return model;
}

HUDRenderModel HUDRenderBuilder::editingRenderModel(const EditSession& session, bool, uint64_t) const {
    HUDRenderModel model;
    model.screen = session.screen;
    model.presentationMode = HUDRenderModel::PresentationMode::editing;
    model.zoneItems.reserve(session.zones.size());
    for (const auto& zone : session.zones) {
        // Zones keep the session's order. With zones A, B and C, A hovered and both A and B
        // selected, the result is activeTarget, selectedEditing and passiveContext.
        ZoneViewState viewState = ZoneViewState::passiveContext;
        // Hovering wins over selection.
        if (session.hoveredZoneID && *session.hoveredZoneID == zone.id) {
            viewState = ZoneViewState::activeTarget;
        } else if (session.selectedZoneIDs.contains(zone.id)) {
            viewState = ZoneViewState::selectedEditing;
        }
        model.zoneItems.push_back({zone, viewState});
    }
    return model;
}

ZoneViewState HUDRenderBuilder::zoneViewState(DragHUDPresentationStyle style) {
    switch (style) {
        case DragHUDPresentationStyle::singleTarget:
            return ZoneViewState::activeTarget;
        case DragHUDPresentationStyle::splitPreview:
            return ZoneViewState::splitPreview;
        case DragHUDPresentationStyle::swapPreview:
            return ZoneViewState::swapPreview;
        case DragHUDPresentationStyle::mergePreview:
            return ZoneViewState::mergePreview;
    }
    // Reached only with a value outside the four enumerators; it then looks like a plain drop
    // target.
    return ZoneViewState::activeTarget;
}

std::string HUDRenderBuilder::dragInstructionText(DragHUDPresentationStyle style) const {
    // Asked for on each call, so the line follows the modifier the manager reports at that moment.
    const std::string label =
        shortcutManager_->dragModifierDisplayString(ShortcutManager::DragModifierRole::revealHUD);
    const AppLanguageStore& language = languageStore_ ? *languageStore_ : AppLanguageStore::shared();
    switch (style) {
        case DragHUDPresentationStyle::singleTarget:
            // The suffixes start with their own space, so nothing is inserted after the label: a
            // label "Ctrl" gives "Ctrl active · drop into cell" in English.
            return label + language.text(" actif · deposer dans la cellule", " active · drop into cell");
        case DragHUDPresentationStyle::splitPreview:
            return label + language.text(" actif · decouper la cellule", " active · split cell");
        case DragHUDPresentationStyle::swapPreview:
            return label + language.text(" actif · echanger les fenetres", " active · swap windows");
        case DragHUDPresentationStyle::mergePreview:
            return label + language.text(" actif · fusionner les cellules", " active · merge cells");
    }
    return label;
}

}  // namespace quenvale
