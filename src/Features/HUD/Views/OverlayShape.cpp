// Overlay shapes from drawn regions, switched with the desktop's compositing.
#include "Features/HUD/Views/OverlayShape.hpp"

#include <algorithm>
#include <utility>

#include <QPainterPath>
#include <QPolygon>
#include <QWidget>

#include "Platform/Compositing.hpp"
#include "Platform/Platform.hpp"

namespace quenvale::hud_views {

// Subscribes for as long as the object lives, so `window` and `compositing` must outlive it.
// Nothing is cut here: the owner calls apply() once the window has its size.
OverlayShape::OverlayShape(QWidget* window, platform::Compositing* compositing,
                           std::function<QRegion()> drawnRegion, std::function<void()> onModeChanged)
    : window_(window),
      compositing_(compositing),
      drawnRegion_(std::move(drawnRegion)),
      onModeChanged_(std::move(onModeChanged)) {
    if (compositing_) {
        token_ = compositing_->compositingChanged().subscribe([this] {
            // The mode callback comes first so that what it changes is already in place when
            // apply() asks for the drawn region; the repaint follows because opacity differs
            // between the modes.
            if (onModeChanged_) onModeChanged_();
            apply();
            window_->update();
        });
    }
}

OverlayShape::~OverlayShape() {
    if (compositing_ && token_) compositing_->compositingChanged().unsubscribe(*token_);
}

platform::Compositing* OverlayShape::current() {
    return platform::hasCurrent() ? platform::current().compositing : nullptr;
}

bool OverlayShape::isShaped() const {
    return compositing_ && !compositing_->isCompositing();
}

void OverlayShape::apply() {
    if (!isShaped()) {
        if (!window_->mask().isEmpty()) window_->clearMask();
        return;
    }
    QRegion region = drawnRegion_ ? drawnRegion_() : QRegion();
    // The toolkit takes an empty mask for no mask at all: one corner pixel stands for nothing drawn.
    if (region.isEmpty()) region = QRegion(0, 0, 1, 1);
    // An unchanged mask is not set again, so apply() can be called freely.
    if (window_->mask() != region) window_->setMask(region);
}

QRegion roundedRectRegion(const QRectF& rect, double radius) {
    if (rect.width() <= 0 || rect.height() <= 0) return {};
    QPainterPath path;
    // The radius is held to half the shorter side: a 100 by 20 rectangle asked for 18 gets 10.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
}

QRegion roundedRingRegion(const QRectF& outline, double radius, double width) {
    // With width 4 and radius 10, the outer shape grows by 2 with radius 12 and the inner one
    // shrinks by 2 with radius 8. An outline no wider or no taller than the band has an empty
    // inner shape, so the result is filled.
    const double half = width / 2;
    const QRegion outer = roundedRectRegion(outline.adjusted(-half, -half, half, half), radius + half);
    const QRegion inner = roundedRectRegion(outline.adjusted(half, half, -half, -half), radius - half);
    return outer.subtracted(inner);
}

}  // namespace quenvale::hud_views
