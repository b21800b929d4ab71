// What a user sees of a widget tree, measured the way a user meets it: which controls and texts are on
// screen and where, what a click at a point reaches, and how well each text stands out from the pixels
// behind it.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

namespace quenvale::testing::views {

// Lets the event loop run layouts, deferred deletions and single-shot rebuilds.
void settle(int rounds = 3);

// Visible controls (buttons, switches, fields, pickers, sliders) and visible texts that are not part of
// a control, each with its rectangle in `root`'s coordinates.
struct Item {
    QWidget* widget = nullptr;
    QRect rect;
    std::string describe() const;
};
std::vector<Item> visibleItems(QWidget* root);

// Pairs of items whose rectangles overlap, described for a failure message; empty when none do.
std::vector<std::string> overlappingPairs(const std::vector<Item>& items);

// A left click at `point` of `window` delivered to whatever widget lies there, as the pointer would.
void clickAt(QWidget* window, QPoint point);

// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// One text on screen: the colour most of its area has (its background) and the ratio of the pixel that
// stands out most from it, over both a black and a white desktop behind see-through windows (the lower).
struct TextContrast {
    std::string name;
    QString text;
    double ratio = 0;
};
// Every label and button or switch with a text seen whole inside `window` as rendered, except those of
// inactive controls.
std::vector<TextContrast> textContrasts(QWidget* window);
// The texts of `window` reading under 4.5:1 (body text and captions, WCAG AA), described; and how many
// texts were measured, so that a check over nothing does not pass unnoticed.
struct Readability {
    std::vector<std::string> hardToRead;
    size_t measured = 0;
};
Readability readability(QWidget* window);

// The labels and tooltips of `root` that show the text inside `markup` with the markup read (in bold, on
// a forged line) instead of as written, described; empty when each shows it literally or not at all.
std::vector<std::string> markupReadAsRichText(QWidget* root, const QString& markup);

// How an accented capital of `font` is drawn, at one device pixel per pixel: the accent's solid ink above
// the bare letter, in rows and columns (what ÊÉÈÀ keep of their accents at that size).
struct AccentInk {
    int rows = 0;
    int columns = 0;
};
AccentInk accentInk(const QFont& font, QChar accented, QChar bare);

// A control of `window` as rendered over a dark desktop: the colour most of its area has (its face), its
// relative luminance, and how far its title's most distinct pixel stands out from that face. Inactive
// controls are measured too.
struct ControlFace {
    QColor face;
    double faceLuminance = 0;
    double titleContrast = 0;
};
ControlFace controlFace(QWidget* window, QWidget* control);

}  // namespace quenvale::testing::views
