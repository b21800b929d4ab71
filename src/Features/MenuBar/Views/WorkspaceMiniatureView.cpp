// Workspace miniature drawing.
#include "Features/MenuBar/Views/WorkspaceMiniatureView.hpp"

#include <cmath>
#include <utility>

#include <QPainter>
#include <QPainterPath>

namespace quenvale {

// Draws one fixed-size thumbnail from data captured at construction: zones, active flag and size
// go into layout_, which paintEvent reads on each repaint. The layout supplies the rectangles and
// opacities, and zoneFill picks the tint. Nothing changes layout_ afterwards, so showing another
// state takes a new widget.
WorkspaceMiniatureView::WorkspaceMiniatureView(std::vector<LayoutTransactionOrchestrator::PreviewZone> zones,
                                               bool isActive, platform::Size size, QWidget* parent)
    : QWidget(parent), layout_{std::move(zones), isActive, size} {
    setObjectName(QStringLiteral("workspaceMiniature"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Widget sizes are whole numbers, so a width of 47.5 gives a 48-wide widget, while paintEvent
    // still draws with the fractional size.
    setFixedSize(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
}

QColor WorkspaceMiniatureView::accentColour() {
    return QColor(10, 132, 255);
}

QColor WorkspaceMiniatureView::secondaryColour() {
    return QColor(235, 235, 245);
}

QColor WorkspaceMiniatureView::zoneFill(bool isActive) {
    QColor colour = isActive ? accentColour() : secondaryColour();
    // Alpha is set on a local copy, so the base colours stay opaque for other callers.
    colour.setAlphaF(static_cast<float>(WorkspaceMiniatureLayout::zoneOpacity));
    return colour;
}

void WorkspaceMiniatureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without this the painter's default pen would outline each rounded rectangle.
    painter.setPen(Qt::NoPen);

    QColor background = secondaryColour();
    background.setAlphaF(static_cast<float>(WorkspaceMiniatureLayout::backgroundOpacity));
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(0, 0, layout_.size.width, layout_.size.height),
                            WorkspaceMiniatureLayout::backgroundCornerRadius,
                            WorkspaceMiniatureLayout::backgroundCornerRadius);

    painter.setBrush(zoneFill(layout_.isActive));
    // Zones come after the background because later shapes blend over earlier ones.
    for (const platform::Rect& rect : layout_.zoneRects()) {
        painter.drawRoundedRect(QRectF(rect.minX(), rect.minY(), rect.width(), rect.height()),
                                WorkspaceMiniatureLayout::zoneCornerRadius,
                                WorkspaceMiniatureLayout::zoneCornerRadius);
    }
}

}  // namespace quenvale
