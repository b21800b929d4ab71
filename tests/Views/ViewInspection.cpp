// Geometry, clicks and contrast read from rendered widgets.
#include "ViewInspection.hpp"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace quenvale::testing::views {

namespace {

// The base classes take in their subclasses, so check boxes count as buttons and scroll bars as
// sliders. Labels are not controls; callers test for them separately.
bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w);
}

// The walk starts at the parent and stops before `root`, so neither the widget itself nor a root
// that is a control counts. It keeps inner parts, such as the line edit of an editable combo box,
// from being listed beside their owner.
bool insideControl(const QWidget* w, const QWidget* root) {
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (isControl(p)) return true;
    return false;
}

// Strict: a widget is not its own ancestor.
bool isAncestor(const QWidget* a, const QWidget* b) {
    for (const QWidget* p = b->parentWidget(); p; p = p->parentWidget())
        if (p == a) return true;
    return false;
}

// Turns an sRGB channel from 0 to 255 into linear light from 0 to 1, with a straight piece near
// black and a power curve above it. Luminance has to be summed from linear values.
double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so white gives 1 and black 0.
double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Flattens a possibly translucent image onto a plain colour. The result has no alpha, so its
// pixels are the colours a user would see over such a desktop.
QImage over(const QImage& image, const QColor& desktop) {
    QImage base(image.size(), QImage::Format_RGB32);
    base.fill(desktop);
    QPainter painter(&base);
    painter.drawImage(0, 0, image);
    return base;
}

// The most common colour of `area` and the highest contrast any of its pixels has against it.
std::pair<QColor, double> backgroundAndRatio(const QImage& image, const QRect& area) {
    // Counts exact colours, with alpha forced to full so that it cannot split one colour into two
    // entries.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    // An empty area has no text to judge. It returns 21, the highest possible contrast, so it can
    // never count as hard to read.
    if (counts.empty()) return {QColor(), 21};
    const auto background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
    const QColor back = QColor::fromRgb(background->first);
    // The result starts at 1, the contrast of a colour with itself, so an area of one colour gives
    // 1. Taking the highest value picks the solid strokes, as smoothed edges lie between text and
    // background.
    double best = 1;
    for (const auto& [rgb, count] : counts) best = std::max(best, contrastRatio(QColor::fromRgb(rgb), back));
    return {back, best};
}

double textRatio(const QImage& image, const QRect& area) {
    return backgroundAndRatio(image, area).second;
}

// Maps a rectangle of `w` to the pixels of a grab of the window. Fractions are cut off: at a ratio
// of 1.5 a width of 25 becomes 37. The result may reach past the image, so callers clip it.
QRect pixelRect(QWidget* window, QWidget* w, const QRect& local) {
    const double ratio = window->devicePixelRatioF();
    const QRect inWindow(w->mapTo(window, local.topLeft()), local.size());
    return QRect(
        QPoint(static_cast<int>(inWindow.x() * ratio), static_cast<int>(inWindow.y() * ratio)),
        QSize(static_cast<int>(inWindow.width() * ratio), static_cast<int>(inWindow.height() * ratio)));
}

}  // namespace

// Deferred deletes are sent explicitly because `processEvents` outside a running event loop can
// leave them waiting. Several rounds are needed when handling one event posts another.
void settle(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Gives, for example, save "Enregistrer" at 10,20 80x24. Controls that are neither labels nor
// buttons get empty quotes. The widget is held by plain pointer and must still exist.
std::string Item::describe() const {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    return widget->objectName().toStdString() + " \"" + text.toStdString() + "\" at " +
           std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) +
           "x" + std::to_string(rect.height());
}

// Visibility is taken relative to `root`, so this also works when the root is not shown. Rects are
// in the root's coordinates and are not clipped to it.
std::vector<Item> visibleItems(QWidget* root) {
    std::vector<Item> items;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->width() <= 0 || w->height() <= 0) continue;
        const auto* label = qobject_cast<QLabel*>(w);
        const bool isText = label && !label->text().isEmpty();
        if (!(isControl(w) || isText) || insideControl(w, root)) continue;
        items.push_back({w, QRect(w->mapTo(root, QPoint(0, 0)), w->size())});
    }
    return items;
}

// Visits each pair once. A widget and its ancestor are skipped since a child normally lies inside
// its parent. Neighbours that just touch do not overlap: 10 wide at x 0 and the next at x 10 is
// fine.
std::vector<std::string> overlappingPairs(const std::vector<Item>& items) {
    std::vector<std::string> pairs;
    for (size_t i = 0; i < items.size(); ++i) {
        for (size_t j = i + 1; j < items.size(); ++j) {
            if (isAncestor(items[i].widget, items[j].widget) || isAncestor(items[j].widget, items[i].widget))
                continue;
            if (items[i].rect.intersects(items[j].rect))
                pairs.push_back(items[i].describe() + " overlaps " + items[j].describe());
        }
    }
    return pairs;
}

// Sends the events straight to the deepest child at the point, or to the window if there is none,
// and both are handled before it returns. `point` is in window coordinates.
void clickAt(QWidget* window, QPoint point) {
    QWidget* target = window->childAt(point);
    if (!target) target = window;
    const QPointF local = target->mapFrom(window, point);
    const QPointF global = window->mapToGlobal(QPointF(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The last button argument is what is still held after the event: left during the press,
    // nothing at the release.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// The order of the colours does not matter. The result runs from 1 for equal luminance to 1.05 /
// 0.05 = 21 for black on white.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Measures each text over a black and a white desktop, because a translucent window lets either
// show through. The window must be shown: a hidden widget has an empty visible region and would be
// passed over.
std::vector<TextContrast> textContrasts(QWidget* window) {
    const QImage shot = window->grab().toImage();
    const double ratio = window->devicePixelRatioF();
    const QImage onBlack = over(shot, Qt::black);
    const QImage onWhite = over(shot, Qt::white);
    std::vector<TextContrast> results;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        QString text;
        int skipLeft = 0;
        // Inactive controls, and the texts inside them, are exempt.
        if (!w->isEnabled()) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label showing a picture is left out, since the picture's own colours would be
            // measured as text.
            if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty()) continue;
            text = button->text();
            // Leaves out the icon, whose colours would otherwise count as text. For a check box
            // the next line replaces this value.
            if (!button->icon().isNull()) skipLeft = button->iconSize().width() + 12;
            if (qobject_cast<QCheckBox*>(w)) skipLeft = 44;  // a box or a switch's track
        } else {
            continue;
        }
        // Only a text seen whole is measured: a scrolled page shows the rest at another position.
        if (w->visibleRegion().boundingRect() != w->rect()) continue;
        const QRect visible = w->rect().adjusted(skipLeft, 0, 0, 0);
        if (visible.isEmpty()) continue;
        const QRect inWindow(w->mapTo(window, visible.topLeft()), visible.size());
        const QRect pixels(
            QPoint(static_cast<int>(inWindow.x() * ratio), static_cast<int>(inWindow.y() * ratio)),
            QSize(static_cast<int>(inWindow.width() * ratio), static_cast<int>(inWindow.height() * ratio)));
        // Clipped to the image before any pixel is read, as reading outside it is not valid.
        const QRect area = pixels.intersected(shot.rect());
        if (area.isEmpty()) continue;
        // The worse of the two desktops counts.
        const double measured = std::min(textRatio(onBlack, area), textRatio(onWhite, area));
        results.push_back({w->objectName().toStdString(), text, measured});
    }
    return results;
}

namespace {

// What Qt shows for a text in the given format: markup is read for rich text, and for automatic
// detection when the text looks like markup (as for every tooltip).
QString shownText(const QString& text, Qt::TextFormat format) {
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

}  // namespace

// Finds labels and tooltips that render the markup instead of showing it literally. For <b>x</b>
// the inner text is x: a text with <b>x passes, one with x but no tag before it is reported. The
// inner text must occur in the markup as written and nowhere else in the view, or ordinary text is
// reported too.
std::vector<std::string> markupReadAsRichText(QWidget* root, const QString& markup) {
    QTextDocument document;
    document.setHtml(markup);
    const QString inner = document.toPlainText().split(QChar('\n')).first();
    std::vector<std::string> found;
    const auto check = [&](const QWidget* w, const char* what, const QString& text, Qt::TextFormat format) {
        const QString shown = shownText(text, format);
        if (shown.contains(inner) && !shown.contains(markup.left(markup.indexOf(inner) + inner.size())))
            found.push_back(w->objectName().toStdString() + " " + what + " shows \"" + shown.toStdString() +
                            "\"");
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) check(w, "label", label->text(), label->textFormat());
        if (!w->toolTip().isEmpty()) check(w, "tooltip", w->toolTip(), Qt::AutoText);
    }
    return found;
}

// Measures the ink an accent adds above its letter. Both characters are drawn in the same font and
// box, so they share a baseline and the bare letter's top row can be used as the limit in the
// accented picture.
AccentInk accentInk(const QFont& font, QChar accented, QChar bare) {
    const auto render = [&](QChar c) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QString(c));
        return image;
    };
    const QImage withAccent = render(accented);
    const QImage without = render(bare);
    // Pixels under half opacity are ignored, so faint smoothing does not count as ink.
    const auto solid = [](const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) >= 128; };
    // Stays at 64 if the bare character has no solid pixel, and then every row of the accented one
    // counts.
    int letterTop = 64;
    for (int y = 0; y < 64 && letterTop == 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (solid(without, x, y)) {
                letterTop = y;
                break;
            }
    AccentInk ink;
    int left = 64, right = -1;
    for (int y = 0; y < letterTop; ++y) {
        bool any = false;
        for (int x = 0; x < 64; ++x) {
            if (!solid(withAccent, x, y)) continue;
            any = true;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        // Adds one for each row with ink. The columns are a span, gaps included: dots at 28 to 30
        // and 34 to 36 give 9.
        ink.rows += any;
    }
    // Without any accent ink `right` is still below `left`, which gives 0 and not a negative
    // width.
    ink.columns = right >= left ? right - left + 1 : 0;
    return ink;
}

// Returns the control's commonest colour, that colour's luminance and the best contrast found on
// it, all taken over a black desktop.
ControlFace controlFace(QWidget* window, QWidget* control) {
    const QImage shot = over(window->grab().toImage(), Qt::black);
    // The face without the rounded corners and the frame around it.
    const QRect area =
        pixelRect(window, control, control->rect().adjusted(3, 3, -3, -3)).intersected(shot.rect());
    const auto [face, ratio] = backgroundAndRatio(shot, area);
    return {face, luminance(face), ratio};
}

Readability readability(QWidget* window) {
    Readability result;
    for (const auto& text : textContrasts(window)) {
        // Counts passing texts too, so a caller can tell a window where everything is readable
        // from one where nothing was measured.
        ++result.measured;
        // 4.5 is the WCAG AA minimum for normal text. The unrounded value is compared, so 4.497 is
        // listed although it prints as 4.50.
        if (text.ratio < 4.5) {
            char ratio[16];
            std::snprintf(ratio, sizeof ratio, "%.2f", text.ratio);
            result.hardToRead.push_back(text.name + " \"" + text.text.toStdString() + "\" " + ratio + ":1");
        }
    }
    return result;
}

}  // namespace quenvale::testing::views
