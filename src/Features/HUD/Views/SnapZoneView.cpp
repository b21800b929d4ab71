// The zone view's chrome per state and its drawing.
#include "Features/HUD/Views/SnapZoneView.hpp"

#include <utility>

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVariantAnimation>

#include "Features/HUD/Views/OverlayShape.hpp"

namespace quenvale::hud_views {

using Chrome = SnapZoneView::ZoneChrome;
using Tint = Chrome::Tint;
using Shadow = Chrome::Shadow;

SnapZoneView::SnapZoneView(const LayoutEngine::Zone& zone, const QRect& frame, Environment environment,
                           QWidget* parent)
    : QWidget(parent), zoneID_(zone.id), zoneTitle_(zone.title), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("snapZoneView"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks and hovers belong to the HUD controller's monitors, not to the zone.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(frame);
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(stateChangeMilliseconds);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        update();
    });
    updateDecorationLayout();
    updateAppearance(false);
}

bool SnapZoneView::isAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

Chrome SnapZoneView::chrome(ZoneViewState state, bool editingChrome) {
    switch (state) {
        case ZoneViewState::passiveContext:
            return editingChrome ? Chrome{Tint::white, false, 1.5, 0.3, Tint::white, 0.05, Shadow::contrast}
                                 : Chrome{Tint::white, false, 1.0, 0.14, Tint::white, 0.035, Shadow::none};
        case ZoneViewState::selectedEditing:
            return editingChrome ? Chrome{Tint::accent, false, 2.0, 0.85, Tint::accent, 0.1, Shadow::contrast}
                                 : Chrome{Tint::accent, false, 1.5, 0.62, Tint::accent, 0.06, Shadow::none};
        case ZoneViewState::swapPreview:
            return Chrome{Tint::accent, false, 1.5, 0.75, Tint::accent, 0.08, Shadow::none};
        case ZoneViewState::activeTarget:
        case ZoneViewState::splitPreview:
        case ZoneViewState::mergePreview:
            return Chrome{std::nullopt, true, 0, 0, Tint::highlightBlue, 0.12, Shadow::glow};
    }
    return {};
}

QColor SnapZoneView::colour(Tint tint, double alpha) {
    QColor c;
    switch (tint) {
        case Tint::white:
            c = QColor(Qt::white);
            break;
        case Tint::accent:
            c = QPalette().color(QPalette::Highlight);
            break;
        case Tint::highlightBlue:
            c = QColor::fromRgbF(0.15f, 0.6f, 1.0f);
            break;
    }
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

void SnapZoneView::setZoneViewState(ZoneViewState state) {
    if (state == state_) return;
    state_ = state;
    updateAppearance(true);
}

void SnapZoneView::setUsesEditingChrome(bool editingChrome) {
    if (editingChrome == editingChrome_) return;
    editingChrome_ = editingChrome;
    updateAppearance(false);
}

void SnapZoneView::setOpaqueChrome(bool opaque) {
    if (opaque == opaque_) return;
    opaque_ = opaque;
    updateAppearance(false);
}

double SnapZoneView::opaqueLineWidth(ZoneViewState state) {
    switch (state) {
        case ZoneViewState::passiveContext:
            return 2;
        case ZoneViewState::selectedEditing:
        case ZoneViewState::swapPreview:
            return 3;
        case ZoneViewState::activeTarget:
        case ZoneViewState::splitPreview:
        case ZoneViewState::mergePreview:
            return 5;
    }
    return 2;
}

QRegion SnapZoneView::drawnRegion() const {
    const double band = opaqueLineWidth(state_) + 2 * opaqueEdgeWidth;
    return roundedRingRegion(outline_, cornerRadius, band).intersected(rect());
}

void SnapZoneView::updateAppearance(bool animated) {
    previous_ = applied_;
    applied_ = chrome(state_, editingChrome_);
    ++appearanceUpdates_;
    animation_->stop();
    const bool reduceMotion = environment_.reduceMotion && environment_.reduceMotion();
    // A fade needs translucency, which opaque chrome does not have.
    if (animated && !reduceMotion && !opaque_) {
        progress_ = 0;
        ++animationStarts_;
        animation_->start();
    } else {
        progress_ = 1;
    }
    update();
}

void SnapZoneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateDecorationLayout();
}

void SnapZoneView::updateDecorationLayout() {
    // A drop target is inset by the window padding; the inset follows the state at the last layout.
    const bool plain = state_ == ZoneViewState::passiveContext || state_ == ZoneViewState::selectedEditing;
    const double inset = plain ? plainInset : (environment_.windowPadding ? environment_.windowPadding() : 0);
    outline_ = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (outline_.width() < 0 || outline_.height() < 0)
        outline_ = QRectF(QRectF(rect()).center(), QSizeF(0, 0));
}

void SnapZoneView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (opaque_) {
        paintOpaqueChrome(painter);
        return;
    }
    // A state change cross-fades the two chromes.
    if (progress_ < 1) {
        painter.setOpacity(1 - progress_);
        paintChrome(painter, previous_);
    }
    painter.setOpacity(progress_);
    paintChrome(painter, applied_);
}

// Only the band along the outline is on screen (the window's shape): a dark edge keeps it visible on
// light windows, the line's colour says the state as the translucent chrome does.
void SnapZoneView::paintOpaqueChrome(QPainter& painter) const {
    QPainterPath outline;
    outline.addRoundedRect(outline_, cornerRadius, cornerRadius);
    const double line = opaqueLineWidth(state_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.strokePath(outline, QPen(QColor(18, 18, 22), line + 2 * opaqueEdgeWidth + 1));
    QBrush brush;
    switch (state_) {
        case ZoneViewState::passiveContext:
            brush = QColor(196, 196, 204);
            break;
        case ZoneViewState::selectedEditing:
        case ZoneViewState::swapPreview:
            brush = colour(Tint::accent, 1);
            break;
        case ZoneViewState::activeTarget:
        case ZoneViewState::splitPreview:
        case ZoneViewState::mergePreview: {
            QLinearGradient gradient(outline_.topLeft(), outline_.bottomRight());
            gradient.setColorAt(0.0, QColor::fromRgbF(0.16f, 0.95f, 1.0f));
            gradient.setColorAt(0.5, QColor::fromRgbF(0.09f, 0.67f, 1.0f));
            gradient.setColorAt(1.0, QColor::fromRgbF(0.12f, 0.82f, 0.98f));
            brush = QBrush(gradient);
            break;
        }
    }
    painter.strokePath(outline, QPen(brush, line));
}

void SnapZoneView::paintChrome(QPainter& painter, const ZoneChrome& c) const {
    QPainterPath outline;
    outline.addRoundedRect(outline_, cornerRadius, cornerRadius);

    switch (c.shadow) {
        case Shadow::none:
            break;
        case Shadow::glow: {
            // A soft blue halo below the outline, fading outward.
            for (int ring = 1; ring <= 6; ++ring) {
                QPainterPath halo;
                halo.addRoundedRect(
                    outline_.translated(0, 6).adjusted(-3.0 * ring, -3.0 * ring, 3.0 * ring, 3.0 * ring),
                    cornerRadius + 3.0 * ring, cornerRadius + 3.0 * ring);
                QColor glow = QColor::fromRgbF(0.1f, 0.58f, 1.0f);
                glow.setAlphaF(0.18f / static_cast<float>(ring + 1));
                painter.strokePath(halo, QPen(glow, 3));
            }
            break;
        }
        case Shadow::contrast: {
            QColor dark(Qt::black);
            dark.setAlphaF(0.45f);
            painter.strokePath(outline, QPen(dark, c.borderWidth + 4));
            break;
        }
    }

    painter.fillPath(outline, colour(c.fillTint, c.fillAlpha));
    if (c.borderTint && c.borderWidth > 0)
        painter.strokePath(outline, QPen(colour(*c.borderTint, c.borderAlpha), c.borderWidth));

    if (c.showsGradientBorder) {
        QLinearGradient gradient(outline_.topLeft(), outline_.bottomRight());
        gradient.setColorAt(0.0, QColor::fromRgbF(0.16f, 0.95f, 1.0f));
        gradient.setColorAt(0.5, QColor::fromRgbF(0.09f, 0.67f, 1.0f));
        gradient.setColorAt(1.0, QColor::fromRgbF(0.12f, 0.82f, 0.98f));
        const double half = gradientLineWidth / 2;
        QPainterPath line;
        line.addRoundedRect(outline_.adjusted(half, half, -half, -half), cornerRadius, cornerRadius);
        painter.strokePath(line, QPen(QBrush(gradient), gradientLineWidth));
    }
}

}  // namespace quenvale::hud_views
