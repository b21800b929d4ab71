// The switch's drawing.
#include "Platform/Qt/QtSwitch.hpp"

#include <algorithm>

#include <QPainter>
#include <QStyle>

#include "Platform/Qt/QtDarkAppearance.hpp"

namespace quenvale::platform::qt {

// Draws an on/off switch by hand while the check box base keeps the state, signals and keyboard
// handling. The size hint and the painting share the track and spacing constants, so the room
// asked for matches what is drawn.
QtSwitch::QtSwitch(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

QSize QtSwitch::sizeHint() const {
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : kSpacing + metrics.horizontalAdvance(text());
    // The 2 extra pixels include the 1 that the track is inset on the left. Text 40 wide gives 36
    // + 8 + 40 + 2 = 86.
    return {kTrackWidth + textWidth + 2, std::max(kTrackHeight, metrics.height()) + 4};
}

void QtSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const bool on = isChecked();
    QColor fill = on ? QtDarkAppearance::accent() : QColor(90, 90, 96);
    QColor knob(Qt::white);
    if (!isEnabled()) {
        fill = QtDarkAppearance::withAlpha(fill, 0.4);
        knob = QtDarkAppearance::withAlpha(knob, 0.5);
    }
    p.setPen(hasFocus() ? QPen(QtDarkAppearance::accentText(), 1.5) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const double diameter = kTrackHeight - 4;
    // The track spans 1 to 37 and the knob is 16 wide, so its left edge is at 3 when off and 19
    // when on.
    const double x = on ? track.right() - 2 - diameter : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(knob);
    p.drawEllipse(QRectF(x, track.top() + 2, diameter, diameter));
    if (text().isEmpty()) return;
    const QRect textArea = rect().adjusted(kTrackWidth + kSpacing + 1, 0, 0, 0);
    style()->drawItemText(&p, textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), text(), QPalette::WindowText);
}

bool QtSwitch::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

}  // namespace quenvale::platform::qt
