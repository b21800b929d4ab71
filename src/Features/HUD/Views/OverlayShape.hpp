// How an overlay window lets the desktop show through. Where the desktop composites, its transparent
// pixels do; without a compositing manager they would show black, so the window is cut (an X shape)
// to what it draws (zone outlines, labels, panels), and what it draws is painted opaque. Follows a
// compositing manager starting and stopping.
#pragma once

#include <functional>
#include <optional>

#include <QRectF>
#include <QRegion>

#include "Platform/ChangeSignal.hpp"

class QWidget;

namespace quenvale::platform {
class Compositing;
}

namespace quenvale::hud_views {

class OverlayShape {
  public:
    // `compositing` null: the desktop composites. `drawnRegion` gives what the window draws, in its
    // own coordinates; `onModeChanged` runs after a switch, before the shape is applied again.
    OverlayShape(QWidget* window, platform::Compositing* compositing, std::function<QRegion()> drawnRegion,
                 std::function<void()> onModeChanged = {});
    ~OverlayShape();
    OverlayShape(const OverlayShape&) = delete;
    OverlayShape& operator=(const OverlayShape&) = delete;

    // No compositing manager: the window is cut to its drawn region and paints opaque.
    bool isShaped() const;
    // Cuts the window to its drawn region again, or lifts the cut where the desktop composites.
    void apply();

    // The current platform's compositing (null when it gives none).
    static platform::Compositing* current();

  private:
    QWidget* window_;
    platform::Compositing* compositing_;
    std::function<QRegion()> drawnRegion_;
    std::function<void()> onModeChanged_;
    std::optional<platform::ChangeSignal::Token> token_;
};

// The pixels of a filled rounded rectangle, and of a band `width` wide centred on its outline.
QRegion roundedRectRegion(const QRectF& rect, double radius);
QRegion roundedRingRegion(const QRectF& outline, double radius, double width);

}  // namespace quenvale::hud_views
