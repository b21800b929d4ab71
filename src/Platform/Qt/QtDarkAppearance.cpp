// The dark palette and its colours.
#include "Platform/Qt/QtDarkAppearance.hpp"

#include <algorithm>

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace quenvale::platform::qt {

// The colour comes by value, so the caller's own is left as it was. An alpha outside the range is
// pulled to its nearer end: 1.5 gives a fully opaque colour.
QColor QtDarkAppearance::withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// The alpha goes out as an integer from 0 to 255, not as a fraction: withAlpha(accent(), 0.5)
// becomes "rgba(10,132,255,128)".
QString QtDarkAppearance::css(const QColor& colour) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QPalette QtDarkAppearance::palette() {
    QPalette p;
    // Each role is set for all three groups. Active and Inactive get the same colours, so a panel
    // looks no different when it loses the focus; only Disabled departs from them.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor foreground = disabled ? disabledText() : text();
        p.setColor(group, QPalette::Window, background());
        p.setColor(group, QPalette::WindowText, foreground);
        p.setColor(group, QPalette::Base, fieldBackground());
        p.setColor(group, QPalette::AlternateBase, background());
        p.setColor(group, QPalette::Text, foreground);
        p.setColor(group, QPalette::Button, buttonBackground());
        p.setColor(group, QPalette::ButtonText, foreground);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, disabled ? disabledText() : tertiaryText());
        // A selection in a disabled view drops the accent for the plain button fill, with dimmed
        // text on it.
        p.setColor(group, QPalette::Highlight, disabled ? buttonBackground() : accent());
        p.setColor(group, QPalette::HighlightedText, disabled ? disabledText() : QColor(Qt::white));
        p.setColor(group, QPalette::Link, accentText());
        p.setColor(group, QPalette::LinkVisited, accentText());
        p.setColor(group, QPalette::ToolTipBase, QColor(44, 44, 48));
        p.setColor(group, QPalette::ToolTipText, text());
        // The frames and bevels the style draws from these.
        p.setColor(group, QPalette::Light, QColor(86, 86, 92));
        p.setColor(group, QPalette::Midlight, QColor(70, 70, 76));
        p.setColor(group, QPalette::Mid, QColor(48, 48, 52));
        p.setColor(group, QPalette::Dark, QColor(18, 18, 20));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    return p;
}

void QtDarkAppearance::installForApplication() {
    // create() gives null where the style is not available; the current style then stays, and the
    // palette below is installed all the same. The application takes ownership of the style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(palette());
}

void QtDarkAppearance::apply(QWidget* widget) {
    if (widget) widget->setPalette(palette());
}

void QtDarkAppearance::setTextColour(QWidget* widget, const QColor& colour) {
    if (!widget) return;
    // Starts from the widget's current palette, so the roles not named below keep their colours.
    // Disabled is left out of the loop, which keeps the dimmed text of a disabled widget.
    QPalette p = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, colour);
        p.setColor(group, QPalette::Text, colour);
        p.setColor(group, QPalette::ButtonText, colour);
    }
    widget->setPalette(p);
}

}  // namespace quenvale::platform::qt
