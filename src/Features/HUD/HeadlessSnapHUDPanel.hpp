// A snap HUD panel that draws nothing: the shared panel when no view layer installed one (sim mode,
// tests), and the base of panels that draw from its core.
#pragma once

#include "Features/HUD/SnapHUDPanel.hpp"
#include "Features/HUD/SnapHUDPanelCore.hpp"

namespace quenvale {

class HeadlessSnapHUDPanel : public SnapHUDPanel {
  public:
    void show(const HUDRenderModel& renderModel) override;
    void hide() override;
    void setSelectedZoneIDs(const std::set<std::string>& zoneIDs) override;
    bool isToolbarHit(platform::Point screenPoint) const override;
    bool isPresentingEditing() const override;
    void setEditingOperationStatusText(const std::optional<std::string>& text) override;

    bool updateSharedResizeHover(platform::Point screenPoint) override;
    bool beginSharedResize(platform::Point screenPoint) override;
    bool performSharedResize(platform::Point screenPoint) override;
    bool endSharedResize() override;
    bool isSharedResizeActive() const override;

    SnapHUDPanelCore& core() { return core_; }
    const SnapHUDPanelCore& core() const { return core_; }

  private:
    SnapHUDPanelCore core_;
};

}  // namespace quenvale
