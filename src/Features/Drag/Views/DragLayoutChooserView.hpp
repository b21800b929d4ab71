// The top-edge chooser strip in Qt: a row of preset thumbnails and snap-group miniatures in a small
// overlay that never takes focus or the pointer, so the drag goes on underneath it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QRect>
#include <QWidget>

#include "Features/Drag/DragChooserItem.hpp"
#include "Platform/Geometry.hpp"

namespace quenvale::platform {
class Compositing;
}

namespace quenvale::hud_views {
class OverlayShape;
}

namespace quenvale::drag_views {

// The strip's content. Object name "dragLayoutChooserView"; tile i is a child "chooserTile.<i>", 82 x 54,
// holding a "presetThumbnail" or a "workspaceMiniature" of 70 x 42 centred in it.
class DragLayoutChooserView : public QWidget {
  public:
    DragLayoutChooserView(std::vector<DragChooserItem> items, std::optional<int> hoveredIndex,
                          QWidget* parent = nullptr);

    const std::vector<DragChooserItem>& items() const { return items_; }
    std::optional<int> hoveredIndex() const { return hoveredIndex_; }
    bool isTileActive(int index) const { return hoveredIndex_ == index; }
    const std::vector<QWidget*>& tiles() const { return tiles_; }

  private:
    std::vector<DragChooserItem> items_;
    std::optional<int> hoveredIndex_;
    std::vector<QWidget*> tiles_;
};

// The overlay window holding one DragLayoutChooserView, replaced on every show. Without a compositing
// manager its plate is opaque and the window is cut to the plate's rounded rectangle.
class QtDragLayoutChooserPanel {
  public:
    // `compositing` null: the desktop composites.
    explicit QtDragLayoutChooserPanel(platform::Compositing* compositing);
    ~QtDragLayoutChooserPanel();
    QtDragLayoutChooserPanel(const QtDragLayoutChooserPanel&) = delete;
    QtDragLayoutChooserPanel& operator=(const QtDragLayoutChooserPanel&) = delete;

    // `frame` is in screen coordinates, y up from the bottom of the primary screen.
    void show(const std::vector<DragChooserItem>& items, std::optional<int> hoveredIndex,
              const platform::Rect& frame);
    void hide();

    // A y-up screen rectangle in Qt's global coordinates (y down from the primary screen's top).
    static QRect globalRect(const platform::Rect& frame);

    // Object name "dragLayoutChooserPanel".
    QWidget* window() const { return window_.get(); }
    DragLayoutChooserView* view() const { return view_; }
    bool isShaped() const;

  private:
    std::unique_ptr<QWidget> window_;
    DragLayoutChooserView* view_ = nullptr;
    std::unique_ptr<hud_views::OverlayShape> shape_;
};

// Makes the current platform's DragLayoutChooserPanel draw with a QtDragLayoutChooserPanel; whoever
// starts the UI calls it once.
void installChooserView();

}  // namespace quenvale::drag_views
