// The panel that shows the top-edge chooser strip: what it shows, where, and whether it is up. The
// drawing is handed to a host (the view layer); without one the panel only keeps its model.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Features/Drag/DragChooserItem.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"

namespace quenvale {

// Main thread only. Hidden, never destroyed.
class DragLayoutChooserPanel {
  public:
    // What draws the strip; empty entries draw nothing.
    struct Host {
        std::function<void(const std::vector<DragChooserItem>&, std::optional<int> hoveredIndex,
                           const platform::Rect& frame)>
            show;
        std::function<void()> hide;
    };

    explicit DragLayoutChooserPanel(Host host = {});
    // The current platform's panel.
    static std::shared_ptr<DragLayoutChooserPanel> shared();
    // Hands the drawing to another host; the one before is dropped without being told to hide.
    void setHost(Host host) { host_ = std::move(host); }

    // No items hides the panel and keeps what it showed before.
    void present(const std::vector<DragChooserItem>& items, std::optional<int> hoveredIndex,
                 const platform::Screen& screen);
    void hide();
    bool isPresented() const { return isPresented_; }

    const std::vector<DragChooserItem>& items() const { return items_; }
    std::optional<int> hoveredIndex() const { return hoveredIndex_; }
    const platform::Rect& frame() const { return frame_; }

  private:
    Host host_;
    std::vector<DragChooserItem> items_;
    std::optional<int> hoveredIndex_;
    platform::Rect frame_{0, 0, 100, 70};
    bool isPresented_ = false;
};

}  // namespace quenvale
