// Shrink, then elide.
#include "Platform/Qt/QtShrinkingLabel.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

namespace quenvale::platform::qt {

QtShrinkingLabel::QtShrinkingLabel(const QString& text, double minimumScale, QWidget* parent)
    : QLabel(parent), minimumScale_(std::clamp(minimumScale, 0.1, 1.0)) {
    setTextFormat(Qt::PlainText);
    setText(text);
    // Ignored lets a layout make the label narrower than its size hint, without which the text
    // would seldom have to shrink.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QtShrinkingLabel::Fit QtShrinkingLabel::fit(int width) const {
    const QFont base = font();
    // A font set in pixels reports a point size of -1; its size is then converted at 96 dpi, so 16
    // pixels count as 12 points.
    const double baseSize = base.pointSizeF() > 0 ? base.pointSizeF() : base.pixelSize() * 0.75;
    const double natural = QFontMetricsF(base).horizontalAdvance(text());
    // Empty text also returns here, which keeps a zero width out of the division below.
    if (natural <= width || natural <= 0) return {baseSize, text()};
    // Font widths do not scale exactly with the size, so the size found is checked and lowered in steps.
    double size = std::max(baseSize * minimumScale_, baseSize * width / natural);
    QFont scaled = base;
    // With a 12-point font, a minimum scale of 0.5 and text 200 wide in 150 pixels, the search
    // starts at 9 points, then tries 8.75, 8.5 and so on, no lower than 6.
    for (;;) {
        scaled.setPointSizeF(size);
        if (QFontMetricsF(scaled).horizontalAdvance(text()) <= width) return {size, text()};
        const double smaller = size - 0.25;
        // The tiny tolerance keeps rounding error from skipping a step that lands on the minimum
        // itself.
        if (smaller < baseSize * minimumScale_ - 1e-9) break;
        size = smaller;
    }
    size = baseSize * minimumScale_;
    scaled.setPointSizeF(size);
    return {size, QFontMetricsF(scaled).elidedText(text(), Qt::ElideRight, width)};
}

QSize QtShrinkingLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    return {metrics.horizontalAdvance(text()) + m.left() + m.right(),
            metrics.height() + m.top() + m.bottom()};
}

QSize QtShrinkingLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    // The height comes from the unshrunk font, so it stays the same however small the text is
    // drawn.
    return {m.left() + m.right(), QFontMetrics(font()).height() + m.top() + m.bottom()};
}

void QtShrinkingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const Fit drawn = fit(area.width());
    QFont f = font();
    f.setPointSizeF(drawn.pointSize);
    painter.setFont(f);
    style()->drawItemText(&painter, area, static_cast<int>(alignment()) | Qt::TextSingleLine, palette(),
                          isEnabled(), drawn.text, foregroundRole());
}

}  // namespace quenvale::platform::qt
