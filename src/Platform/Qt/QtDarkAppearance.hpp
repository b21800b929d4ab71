// The dark appearance of the panels the program always shows dark (popover, preset picker, settings,
// snap assist, HUD labels), whatever the desktop's theme: one palette and the colours views draw with.
// Text colours read at 4.5:1 or more on the backgrounds below and on the faint cards drawn over them.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace quenvale::platform::qt {

struct QtDarkAppearance {
    // Backgrounds: the panels' own fill and the input fields and lists inside them.
    static QColor background() { return QColor(30, 30, 32); }
    static QColor fieldBackground() { return QColor(22, 22, 24); }
    static QColor buttonBackground() { return QColor(58, 58, 62); }

    // Text: primary, secondary (captions, details) and tertiary (section titles, scales).
    static QColor text() { return QColor(236, 236, 240); }
    static QColor secondaryText() { return QColor(178, 178, 186); }
    static QColor tertiaryText() { return QColor(156, 156, 164); }
    static QColor disabledText() { return QColor(112, 112, 118); }

    // The accent fills and outlines selections; text in the accent colour uses the lighter tone.
    static QColor accent() { return QColor(10, 132, 255); }
    static QColor accentText() { return QColor(110, 176, 255); }
    static QColor green() { return QColor(48, 209, 88); }
    static QColor orange() { return QColor(255, 159, 10); }
    static QColor red() { return QColor(255, 105, 97); }

    // `colour` at `alpha` (0 to 1), for translucent fills and borders.
    static QColor withAlpha(QColor colour, double alpha);
    // "rgba(r,g,b,a)" for style sheets.
    static QString css(const QColor& colour);

    static QPalette palette();
    // Makes the dark palette, in the Fusion style that draws it faithfully, the application's own: a
    // widget given a style sheet takes the application's palette instead of its parent's, so only a
    // dark application palette keeps every panel dark.
    static void installForApplication();
    // Gives the widget and its children the dark palette.
    static void apply(QWidget* widget);
    // The widget's text (labels, buttons, fields) in `colour` while enabled.
    static void setTextColour(QWidget* widget, const QColor& colour);
};

}  // namespace quenvale::platform::qt
