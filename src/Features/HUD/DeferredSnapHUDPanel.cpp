// The snap HUD panel made on first use.
#include "Features/HUD/DeferredSnapHUDPanel.hpp"

#include <utility>

#include "Platform/Platform.hpp"

namespace quenvale {

// Stands in for the drawn HUD panel, which panel() builds once and keeps. Calls travel down to the
// drawn panel, while its callbacks travel up through forwarders to the callbacks set on this
// object. Hiding, hit tests, hover and shared resizing do not build it; without a drawn panel they
// do nothing or answer false.
DeferredSnapHUDPanel::DeferredSnapHUDPanel(Factory make) : make_(std::move(make)) {}

// What the drawn panel reports reaches whoever set this panel's callbacks, whenever they set them.
SnapHUDPanel& DeferredSnapHUDPanel::panel() {
    if (panel_) return *panel_;
    panel_ = make_();
    auto& forward = panel_->callbacks;
    // Each forwarder looks up the outer callback when it fires, not now, so one set or replaced
    // after the panel was built still takes effect. The empty check matters because calling an
    // unset std::function throws. Capturing this relies on the drawn panel being owned by this
    // object.
    forward.onSaveLayout = [this] {
        if (callbacks.onSaveLayout) callbacks.onSaveLayout();
    };
    forward.onCancelEditing = [this] {
        if (callbacks.onCancelEditing) callbacks.onCancelEditing();
    };
    forward.onMergeSelectedZones = [this] {
        if (callbacks.onMergeSelectedZones) callbacks.onMergeSelectedZones();
    };
    forward.onApplyPreset = [this](LayoutEngine::LayoutPreset preset) {
        if (callbacks.onApplyPreset) callbacks.onApplyPreset(preset);
    };
    forward.onSharedResize = [this](const std::vector<Zone>& zones) {
        if (callbacks.onSharedResize) callbacks.onSharedResize(zones);
    };
    forward.onSharedResizeCommit = [this](const std::vector<Zone>& before, const std::vector<Zone>& after) {
        if (callbacks.onSharedResizeCommit) callbacks.onSharedResizeCommit(before, after);
    };
    return *panel_;
}

void DeferredSnapHUDPanel::show(const HUDRenderModel& renderModel) {
    // Checked before panel(), since building the widgets already involves the toolkit.
    if (!platform::desktopAnswersNow()) return;
    panel().show(renderModel);
}

void DeferredSnapHUDPanel::hide() {
    if (panel_) panel_->hide();
}

void DeferredSnapHUDPanel::setSelectedZoneIDs(const std::set<std::string>& zoneIDs) {
    panel().setSelectedZoneIDs(zoneIDs);
}

// Until a model is shown the panel is not editing: no toolbar, no edge to drag.
bool DeferredSnapHUDPanel::isToolbarHit(platform::Point screenPoint) const {
    return panel_ && panel_->isToolbarHit(screenPoint);
}

bool DeferredSnapHUDPanel::isPresentingEditing() const {
    return panel_ && panel_->isPresentingEditing();
}

void DeferredSnapHUDPanel::setEditingOperationStatusText(const std::optional<std::string>& text) {
    panel().setEditingOperationStatusText(text);
}

bool DeferredSnapHUDPanel::updateSharedResizeHover(platform::Point screenPoint) {
    return panel_ && panel_->updateSharedResizeHover(screenPoint);
}

bool DeferredSnapHUDPanel::beginSharedResize(platform::Point screenPoint) {
    // False without a drawn panel tells the caller that no edge was grabbed, so a click can go on
    // to zone selection.
    return panel_ && panel_->beginSharedResize(screenPoint);
}

bool DeferredSnapHUDPanel::performSharedResize(platform::Point screenPoint) {
    return panel_ && panel_->performSharedResize(screenPoint);
}

bool DeferredSnapHUDPanel::endSharedResize() {
    return panel_ && panel_->endSharedResize();
}

bool DeferredSnapHUDPanel::isSharedResizeActive() const {
    // Asked on each render before the model exists, so it must not build the panel.
    return panel_ && panel_->isSharedResizeActive();
}

}  // namespace quenvale
