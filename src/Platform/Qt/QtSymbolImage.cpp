// Symbol drawings in a unit square, scaled to the pixels asked for.
#include "Platform/Qt/QtSymbolImage.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include <QPainter>
#include <QPainterPath>

namespace quenvale::platform::qt {

namespace symboldrawing {

// Draws named symbols as vectors and turns them into pixmaps and icons of a given colour. Each
// name maps to a function in one shared table; draw() looks it up, scales a painter so that the
// unit square fills the pixmap, and runs it. Coordinates and stroke widths in the drawings are
// therefore fractions of the symbol's side, with y growing downwards. The helpers set pen and
// brush for what follows, so their order within a drawing matters. The icon and the name queries
// rest on the same table.
constexpr double kStroke = 0.09;

using Drawing = std::function<void(QPainter&, const QColor&)>;

// The width scales with the symbol: 0.09 is about 2 pixels at 22 and 4 at 44. Clearing the brush
// keeps open paths such as the check mark from being filled.
void strokeOnly(QPainter& p, const QColor& c, double width = kStroke) {
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// Dropping the pen keeps a filled shape to its exact outline; a pen left from strokeOnly would
// widen it by half its width.
void fillOnly(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}

// Marks drawn inside a circle or a filled shape are punched out so that any background shows through.
void punch(QPainter& p) {
    // The mode stays on until the painter ends or is restored, so everything drawn afterwards
    // erases too. Call it after all visible parts are drawn.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
}

// Uses the pen already set. Points move away from the centre by the scale while the stroke width
// stays: at 1.25 the left end goes from x 0.28 to 0.5 - 0.22 * 1.25 = 0.225.
void checkmark(QPainter& p, double scale = 1.0) {
    const QPointF centre(0.5, 0.5);
    const auto at = [&](double x, double y) { return centre + QPointF(x - 0.5, y - 0.5) * scale; };
    QPainterPath path(at(0.28, 0.52));
    path.lineTo(at(0.44, 0.68));
    path.lineTo(at(0.73, 0.35));
    p.drawPath(path);
}

void xmark(QPainter& p, double scale = 1.0) {
    // The scale changes the reach of the arms, not their thickness: 1.4 gives 0.22 to 0.78, and
    // 0.9 gives 0.32 to 0.68, which stays inside the circle.
    const double a = 0.5 - 0.2 * scale, b = 0.5 + 0.2 * scale;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
}

void plus(QPainter& p, double scale = 1.0) {
    // A scale of 1.6 runs the arms from 0.148 to 0.852; the default of 0.28 to 0.72 leaves room
    // for a circle around them.
    const double a = 0.5 - 0.22 * scale, b = 0.5 + 0.22 * scale;
    p.drawLine(QPointF(0.5, a), QPointF(0.5, b));
    p.drawLine(QPointF(a, 0.5), QPointF(b, 0.5));
}

// The margin leaves room for the outline: half of a 0.09 stroke reaches out to 0.035, still inside
// the unit square, so it isn't cut off at the pixmap's edge.
const QRectF kCircle(0.08, 0.08, 0.84, 0.84);

void grid3x3(QPainter& p, const QColor& c, bool middleFilled) {
    // Three cells and two gaps take 0.88, so the grid starts at 0.06 and ends at 0.94, centred in
    // the square.
    const double cell = 0.24, gap = 0.08, start = 0.5 - (3 * cell + 2 * gap) / 2;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF r(start + column * (cell + gap), start + row * (cell + gap), cell, cell);
            if (middleFilled && row == 1 && column == 1) {
                fillOnly(p, c);
                p.drawRoundedRect(r, 0.04, 0.04);
            } else {
                strokeOnly(p, c, 0.06);
                // The inset is half the 0.06 pen, so an outlined cell's outer edge lines up with
                // that of a filled one.
                p.drawRoundedRect(r.adjusted(0.03, 0.03, -0.03, -0.03), 0.03, 0.03);
            }
        }
    }
}

// The shackle is sized from the body's width, so the same code serves a large lock and a small one
// inside another symbol. It leaves a fill brush and no pen behind, so a caller that strokes next
// must set its pen again.
void lockBody(QPainter& p, const QColor& c, const QRectF& body, bool open) {
    strokeOnly(p, c);
    const double w = body.width() * 0.62;
    const QRectF shackle(body.center().x() - w / 2, body.top() - w * 0.75, w, w * 1.2);
    QPainterPath arc;
    if (open) {
        arc.moveTo(shackle.left(), body.top());
        // Angles run anticlockwise from three o'clock, so 180 with a sweep of -180 goes from the
        // left over the top to the right. arcTo also draws the left leg, from the body's top up to
        // the arc's start.
        arc.arcTo(shackle, 180, -180);
        arc.lineTo(shackle.right(), body.top() - w * 0.2);
    } else {
        arc.moveTo(shackle.left(), body.top());
        arc.arcTo(shackle, 180, -180);
        arc.lineTo(shackle.right(), body.top());
    }
    p.drawPath(arc);
    // The body comes after the shackle and covers the leg ends that reach into it.
    fillOnly(p, c);
    p.drawRoundedRect(body, 0.05, 0.05);
}

// The table is built on the first call and kept until the program ends, so references to it stay
// valid. Being a map, it holds the names in sorted order. Each drawing sets its own pen and brush
// and can't count on any earlier state.
const std::map<std::string, Drawing>& drawings() {
    static const std::map<std::string, Drawing> table{
        {"checkmark",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c, 0.11);
             checkmark(p, 1.25);
         }},
        {"checkmark.circle",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c);
             p.drawEllipse(kCircle);
             checkmark(p);
         }},
        {"checkmark.circle.fill",
         [](QPainter& p, const QColor& c) {
             fillOnly(p, c);
             p.drawEllipse(kCircle);
             punch(p);
             // Black is only a placeholder: in clear mode the shape of the stroke counts and its
             // colour doesn't.
             strokeOnly(p, Qt::black, 0.11);
             checkmark(p);
         }},
        {"xmark",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c, 0.11);
             xmark(p, 1.4);
         }},
        {"xmark.circle",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c);
             p.drawEllipse(kCircle);
             xmark(p, 0.9);
         }},
        {"plus",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c, 0.11);
             plus(p, 1.6);
         }},
        {"plus.circle",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c);
             p.drawEllipse(kCircle);
             plus(p);
         }},
        {"trash",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c);
             p.drawLine(QPointF(0.16, 0.24), QPointF(0.84, 0.24));
             p.drawLine(QPointF(0.4, 0.12), QPointF(0.6, 0.12));
             QPainterPath can(QPointF(0.24, 0.24));
             can.lineTo(0.3, 0.88);
             can.lineTo(0.7, 0.88);
             can.lineTo(0.76, 0.24);
             p.drawPath(can);
             p.drawLine(QPointF(0.42, 0.38), QPointF(0.43, 0.74));
             p.drawLine(QPointF(0.58, 0.38), QPointF(0.57, 0.74));
         }},
        {"pencil",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c);
             QPainterPath body(QPointF(0.22, 0.78));
             body.lineTo(0.26, 0.6);
             body.lineTo(0.7, 0.16);
             body.lineTo(0.84, 0.3);
             body.lineTo(0.4, 0.74);
             body.closeSubpath();
             p.drawPath(body);
             p.drawLine(QPointF(0.6, 0.26), QPointF(0.74, 0.4));
         }},
        {"arrow.up",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c, 0.11);
             p.drawLine(QPointF(0.5, 0.84), QPointF(0.5, 0.18));
             p.drawLine(QPointF(0.24, 0.44), QPointF(0.5, 0.18));
             p.drawLine(QPointF(0.76, 0.44), QPointF(0.5, 0.18));
         }},
        {"arrow.down",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c, 0.11);
             p.drawLine(QPointF(0.5, 0.16), QPointF(0.5, 0.82));
             p.drawLine(QPointF(0.24, 0.56), QPointF(0.5, 0.82));
             p.drawLine(QPointF(0.76, 0.56), QPointF(0.5, 0.82));
         }},
        {"arrow.clockwise",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c);
             QPainterPath arc;
             // Starts the path on the curve; arcTo alone would first draw a line from the origin
             // to it. The 300 degrees from 60 end at three o'clock, leaving the gap at the upper
             // right.
             arc.arcMoveTo(QRectF(0.16, 0.16, 0.68, 0.68), 60);
             arc.arcTo(QRectF(0.16, 0.16, 0.68, 0.68), 60, 300);
             p.drawPath(arc);
             fillOnly(p, c);
             QPainterPath head(QPointF(0.5, 0.02));
             head.lineTo(0.74, 0.16);
             head.lineTo(0.5, 0.3);
             head.closeSubpath();
             p.drawPath(head);
         }},
        {"chevron.right",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c, 0.12);
             p.drawLine(QPointF(0.38, 0.18), QPointF(0.68, 0.5));
             p.drawLine(QPointF(0.68, 0.5), QPointF(0.38, 0.82));
         }},
        {"chevron.down",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c, 0.12);
             p.drawLine(QPointF(0.18, 0.38), QPointF(0.5, 0.68));
             p.drawLine(QPointF(0.5, 0.68), QPointF(0.82, 0.38));
         }},
        {"exclamationmark.triangle.fill",
         [](QPainter& p, const QColor& c) {
             fillOnly(p, c);
             QPainterPath triangle(QPointF(0.5, 0.08));
             triangle.lineTo(0.94, 0.88);
             triangle.lineTo(0.06, 0.88);
             triangle.closeSubpath();
             p.drawPath(triangle);
             punch(p);
             strokeOnly(p, Qt::black, 0.1);
             p.drawLine(QPointF(0.5, 0.36), QPointF(0.5, 0.6));
             // A point drawn with a round-capped pen is a dot as wide as the pen, here 0.1.
             p.drawPoint(QPointF(0.5, 0.75));
         }},
        {"lock.trianglebadge.exclamationmark",
         [](QPainter& p, const QColor& c) {
             lockBody(p, c, QRectF(0.14, 0.42, 0.5, 0.42), false);
             fillOnly(p, c);
             QPainterPath triangle(QPointF(0.76, 0.46));
             triangle.lineTo(0.98, 0.9);
             triangle.lineTo(0.54, 0.9);
             triangle.closeSubpath();
             p.drawPath(triangle);
             punch(p);
             // The pen is thinner than in the large triangle because the badge is only 0.14 wide
             // where the bar starts, at y 0.6.
             strokeOnly(p, Qt::black, 0.06);
             p.drawLine(QPointF(0.76, 0.6), QPointF(0.76, 0.74));
             p.drawPoint(QPointF(0.76, 0.83));
         }},
        {"lock.open.display",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c);
             p.drawRoundedRect(QRectF(0.08, 0.12, 0.84, 0.58), 0.06, 0.06);
             p.drawLine(QPointF(0.5, 0.7), QPointF(0.5, 0.84));
             p.drawLine(QPointF(0.3, 0.86), QPointF(0.7, 0.86));
             lockBody(p, c, QRectF(0.38, 0.38, 0.24, 0.2), true);
         }},
        {"rectangle.3.group",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c, 0.08);
             p.drawRoundedRect(QRectF(0.08, 0.18, 0.4, 0.64), 0.06, 0.06);
             p.drawRoundedRect(QRectF(0.56, 0.18, 0.36, 0.28), 0.06, 0.06);
             p.drawRoundedRect(QRectF(0.56, 0.54, 0.36, 0.28), 0.06, 0.06);
         }},
        {"square.grid.3x3", [](QPainter& p, const QColor& c) { grid3x3(p, c, false); }},
        {"square.grid.3x3.middle.filled", [](QPainter& p, const QColor& c) { grid3x3(p, c, true); }},
        {"pin",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c);
             p.drawLine(QPointF(0.5, 0.56), QPointF(0.5, 0.92));
             fillOnly(p, c);
             p.drawEllipse(QRectF(0.3, 0.08, 0.4, 0.4));
             p.drawRect(QRectF(0.44, 0.4, 0.12, 0.18));
         }},
        {"pin.slash",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c);
             p.drawLine(QPointF(0.5, 0.56), QPointF(0.5, 0.92));
             p.drawLine(QPointF(0.12, 0.12), QPointF(0.88, 0.88));
             fillOnly(p, c);
             p.drawEllipse(QRectF(0.3, 0.08, 0.4, 0.4));
         }},
        {"gearshape",
         [](QPainter& p, const QColor& c) {
             fillOnly(p, c);
             // The teeth are drawn in coordinates turned about the centre; restore() brings back
             // the unit square that the disc and the hole are placed in.
             p.save();
             p.translate(0.5, 0.5);
             for (int tooth = 0; tooth < 8; ++tooth) {
                 // Each tooth reaches from 0.46 to 0.26 from the centre. The disc's radius is
                 // 0.32, so they overlap by 0.06 and leave no seam. Eight turns of 45 degrees make
                 // the full circle.
                 p.drawRoundedRect(QRectF(-0.08, -0.46, 0.16, 0.2), 0.03, 0.03);
                 p.rotate(45);
             }
             p.restore();
             p.drawEllipse(QRectF(0.18, 0.18, 0.64, 0.64));
             punch(p);
             p.drawEllipse(QRectF(0.37, 0.37, 0.26, 0.26));
         }},
        {"shield",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c);
             QPainterPath shield(QPointF(0.5, 0.08));
             // The right half runs down to the bottom point, and the left half mirrors it with x
             // replaced by 1 - x, ending where the path began. Change both halves together to keep
             // it symmetric.
             shield.cubicTo(0.62, 0.16, 0.74, 0.19, 0.84, 0.2);
             shield.cubicTo(0.84, 0.56, 0.76, 0.78, 0.5, 0.92);
             shield.cubicTo(0.24, 0.78, 0.16, 0.56, 0.16, 0.2);
             shield.cubicTo(0.26, 0.19, 0.38, 0.16, 0.5, 0.08);
             p.drawPath(shield);
         }},
        {"keyboard",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c, 0.07);
             p.drawRoundedRect(QRectF(0.06, 0.24, 0.88, 0.52), 0.08, 0.08);
             fillOnly(p, c);
             // Keys 0.08 wide every 0.14 leave gaps of 0.06; the second row ends at 0.54, just
             // above the wide key at 0.6.
             for (int row = 0; row < 2; ++row)
                 for (int key = 0; key < 5; ++key)
                     p.drawRect(QRectF(0.17 + key * 0.14, 0.34 + row * 0.13, 0.08, 0.07));
             p.drawRect(QRectF(0.3, 0.6, 0.4, 0.06));
         }},
        {"line.3.horizontal.decrease.circle",
         [](QPainter& p, const QColor& c) {
             strokeOnly(p, c);
             p.drawEllipse(kCircle);
             // The bars shrink from 0.4 to 0.26 to 0.12, each centred on 0.5, and lie 0.13 apart.
             p.drawLine(QPointF(0.3, 0.37), QPointF(0.7, 0.37));
             p.drawLine(QPointF(0.37, 0.5), QPointF(0.63, 0.5));
             p.drawLine(QPointF(0.44, 0.63), QPointF(0.56, 0.63));
         }},
    };
    return table;
}

}  // namespace symboldrawing

// An unknown name or a size of zero or less gives a null pixmap, which icon() relies on to detect
// failure.
QPixmap QtSymbolImage::draw(const std::string& name, const QColor& colour, int pixels) {
    const auto& table = symboldrawing::drawings();
    const auto found = table.find(name);
    if (found == table.end() || pixels <= 0) return QPixmap();
    QPixmap pixmap(pixels, pixels);
    // A new pixmap's content is undefined. Filling it with transparency clears it and gives it the
    // alpha channel that the punched-out marks need.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here the unit square covers the whole pixmap: at 22 pixels, x 0.5 lands on 11.
    painter.scale(pixels, pixels);
    found->second(painter, colour);
    return pixmap;
}

// Renders the symbol twice, for normal and double-density screens: 22 gives pixmaps of 22 and 44
// pixels. Each is drawn from the vectors, so the larger one is not an enlarged copy.
QIcon QtSymbolImage::icon(const std::string& name, const QColor& colour, int pixels) {
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap = draw(name, colour, pixels * scale);
        if (pixmap.isNull()) return QIcon();
        // With ratio 2 the 44-pixel pixmap counts as 22 wide, so both have the same logical size
        // and Qt can choose by the screen's density.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

bool QtSymbolImage::has(const std::string& name) {
    return symboldrawing::drawings().count(name) > 0;
}

// Collected from the table once, on the first call, so the list is in sorted order and matches
// what has() accepts. The reference stays valid until the program ends.
const std::vector<std::string>& QtSymbolImage::names() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> names;
        for (const auto& [name, drawing] : symboldrawing::drawings()) names.push_back(name);
        return names;
    }();
    return all;
}

}  // namespace quenvale::platform::qt
