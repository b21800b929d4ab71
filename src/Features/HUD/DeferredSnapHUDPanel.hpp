// A snap HUD panel whose drawn panel is made the first time something is to be shown: a program that
// never drags, edits or toggles tiling builds no overlay widgets. While the desktop's display server does
// not answer, it shows nothing: the toolkit would wait for the server.
#pragma once

#include <functional>
#include <memory>

#include "Features/HUD/SnapHUDPanel.hpp"

namespace quenvale {

class DeferredSnapHUDPanel final : public SnapHUDPanel {
  public:
    using Factory = std::function<std::unique_ptr<SnapHUDPanel>()>;
    explicit DeferredSnapHUDPanel(Factory make);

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

    // The drawn panel, or null while nothing was shown.
    SnapHUDPanel* made() const { return panel_.get(); }

  private:
    SnapHUDPanel& panel();

    Factory make_;
    std::unique_ptr<SnapHUDPanel> panel_;
};

}  // namespace quenvale
