// A workspace or snap group drawn small: its zones as rounded rectangles on a faint rounded background.
// The chooser strip, the preset picker and the menu bar use it.
#pragma once

#include <vector>

#include <QColor>
#include <QWidget>

#include "Features/Drag/WorkspaceMiniatureLayout.hpp"

namespace quenvale {

// Object name "workspaceMiniature"; its size is fixed to the layout's size.
class WorkspaceMiniatureView : public QWidget {
  public:
    explicit WorkspaceMiniatureView(std::vector<LayoutTransactionOrchestrator::PreviewZone> zones,
                                    bool isActive = false,
                                    platform::Size size = WorkspaceMiniatureLayout::defaultSize,
                                    QWidget* parent = nullptr);

    const WorkspaceMiniatureLayout& layout() const { return layout_; }
    bool isActive() const { return layout_.isActive; }

    // The opaque colours the drawing tints with its opacities.
    static QColor accentColour();
    static QColor secondaryColour();
    // A zone's fill: accent when active, else secondary, at the zone opacity.
    static QColor zoneFill(bool isActive);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    WorkspaceMiniatureLayout layout_;
};

}  // namespace quenvale
