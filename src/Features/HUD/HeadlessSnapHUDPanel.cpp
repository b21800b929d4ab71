// The snap HUD panel without a view: its core alone, and the callbacks it reports.
#include "Features/HUD/HeadlessSnapHUDPanel.hpp"

namespace quenvale {

// Forwards the panel's calls to the core, which holds the state, and turns the core's resize
// results into callbacks. The core changes first and the callback follows, so a handler that
// queries the panel sees the new state.
void HeadlessSnapHUDPanel::show(const HUDRenderModel& renderModel) {
    core_.show(renderModel);
}

void HeadlessSnapHUDPanel::hide() {
    core_.hide();
}

void HeadlessSnapHUDPanel::setSelectedZoneIDs(const std::set<std::string>& zoneIDs) {
    core_.setSelectedZoneIDs(zoneIDs);
}

bool HeadlessSnapHUDPanel::isToolbarHit(platform::Point screenPoint) const {
    return core_.isToolbarHit(screenPoint);
}

bool HeadlessSnapHUDPanel::isPresentingEditing() const {
    return core_.isPresentingEditing();
}

void HeadlessSnapHUDPanel::setEditingOperationStatusText(const std::optional<std::string>& text) {
    core_.setEditingOperationStatusText(text);
}

bool HeadlessSnapHUDPanel::updateSharedResizeHover(platform::Point screenPoint) {
    return core_.updateSharedResizeHover(screenPoint);
}

bool HeadlessSnapHUDPanel::beginSharedResize(platform::Point screenPoint) {
    return core_.beginSharedResize(screenPoint);
}

bool HeadlessSnapHUDPanel::performSharedResize(platform::Point screenPoint) {
    auto zones = core_.performSharedResize(screenPoint);
    if (!zones) return false;
    // The step counts as performed even when no callback is set, because the core has already
    // taken the moved zones.
    if (callbacks.onSharedResize) callbacks.onSharedResize(*zones);
    return true;
}

bool HeadlessSnapHUDPanel::endSharedResize() {
    auto ended = core_.endSharedResize();
    if (!ended) return false;
    // The core has dropped its session by now, so a second end reports nothing. A press released
    // without a move still commits, with equal zones before and after.
    if (callbacks.onSharedResizeCommit) callbacks.onSharedResizeCommit(ended->first, ended->second);
    return true;
}

bool HeadlessSnapHUDPanel::isSharedResizeActive() const {
    return core_.isSharedResizeActive();
}

}  // namespace quenvale
