// The settings' section card rendered offscreen: where its caption and items lie, the caption's size and
// the shadow the card casts on what lies under it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Features/Settings/Views/SettingsViewKit.hpp"
#include "Platform/Qt/QtDarkAppearance.hpp"
#include "ViewInspection.hpp"

namespace settings_section_card_tests {

using quenvale::platform::qt::QtDarkAppearance;
using quenvale::settings_views::SettingsSectionCard;

// A dark page holding cards one under the other, as a settings tab does.
struct Page {
    // The layout is built with this widget as its parent, and cards added to the layout become the
    // widget's children, so the pointers `add` returns hold for as long as the Page does.
    QWidget widget;
    QVBoxLayout* column = nullptr;
    Page() {
        QtDarkAppearance::apply(&widget);
        widget.setAutoFillBackground(true);
        column = new QVBoxLayout(&widget);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(0);
    }
    // Builds a card with `items` labels, all named "item" so that the tests can count and measure
    // them. The cards stack in the order of the calls, and the calls come before `show`.
    SettingsSectionCard* add(const SettingsSectionCard::Style& style, int items) {
        auto* card = new SettingsSectionCard(style);
        for (int i = 0; i < items; ++i) {
            auto* item = new QLabel(QString("Item %1").arg(i));
            item->setObjectName("item");
            card->addItem(item);
        }
        column->addWidget(card);
        return card;
    }
    void show() {
        // The stretch takes up the height the cards don't need. Without it the column could share
        // out the 400 points among the cards and move the edges that the tests measure.
        column->addStretch(1);
        widget.resize(320, 400);
        widget.show();
        quenvale::testing::views::settle();
    }
    QRect frameOf(SettingsSectionCard* card) {
        auto* frame = card->findChild<QFrame*>("sectionCardFrame");
        // The frame's own origin is translated into the page's coordinates, as `rectOf` does for
        // other widgets, so rectangles from different depths of nesting can be subtracted from
        // each other.
        return {frame->mapTo(&widget, QPoint(0, 0)), frame->size()};
    }
    QRect rectOf(QWidget* child) { return {child->mapTo(&widget, QPoint(0, 0)), child->size()}; }
};

// The rows of solid ink a text leaves when drawn in `font`.
int inkHeight(const QFont& font, const QString& text) {
    // On a transparent image the alpha alone tells ink from background, so the 128 threshold keeps
    // solid strokes and drops the faint edge of antialiasing.
    QImage image(400, 80, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    // These start values mark an image without ink: the result is then -1 - 80 + 1 = -80, which a
    // caller can tell from a real height.
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return bottom - top + 1;
}

TEST(SettingsSectionCard, CaptionItemsAndSpaceBeforeLieWhereTheStyleSays) {
    struct Case {
        const char* name;
        SettingsSectionCard::Style style;
        int frameTop;       // from the card's top
        int captionToItem;  // none when there is no caption
    };
    const std::vector<Case> cases{
        {"defaults", {.title = "Fenêtres"}, 14, 10},
        {"no space before", {.title = "Fenêtres", .spacingBefore = 0}, 0, 10},
        {"wider gaps",
         {.title = "Fenêtres", .titleSpacing = 16, .itemSpacing = 6, .spacingBefore = 20},
         20,
         16},
        {"no title", {}, 14, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        SettingsSectionCard* card = page.add(c.style, 3);
        page.show();
        const QRect cardRect = page.rectOf(card);
        const QRect frame = page.frameOf(card);
        EXPECT_EQ(frame.top() - cardRect.top(), c.frameTop);
        EXPECT_EQ(frame.left(), cardRect.left());
        EXPECT_EQ(frame.width(), cardRect.width()) << "the full width";

        const auto items = card->findChildren<QLabel*>("item");
        ASSERT_EQ(items.size(), 3);
        auto* caption = card->findChild<QLabel*>("cardCaption");
        const QRect first = page.rectOf(items[0]);
        if (c.captionToItem < 0) {
            EXPECT_EQ(caption, nullptr);
            EXPECT_EQ(first.top() - frame.top(), 10) << "the first item starts the card";
        } else {
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->text(), QString::fromUtf8("FENÊTRES"));
            const QRect captionRect = page.rectOf(caption);
            EXPECT_EQ(captionRect.top() - frame.top(), 10);
            // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a caption
            // on rows 24 to 35 with an item starting at 46 leaves 46 - 35 - 1 = 10 rows between
            // them.
            EXPECT_EQ(first.top() - captionRect.bottom() - 1, c.captionToItem);
        }
        EXPECT_EQ(first.left() - frame.left(), 10);
        for (int i = 1; i < 3; ++i)
            EXPECT_EQ(page.rectOf(items[i]).top() - page.rectOf(items[i - 1]).bottom() - 1,
                      static_cast<int>(c.style.itemSpacing));
        // Both bottoms are inclusive rows, so their plain difference is the padding, without the 1
        // taken off for the gaps between items.
        EXPECT_EQ(frame.bottom() - page.rectOf(items[2]).bottom(), 10);
    }
}

// The caption is in the smallest caption size: its capitals stand at most four fifths as tall as the same
// capitals in the body text beside it.
TEST(SettingsSectionCard, TheCaptionIsSmallerThanTheBodyText) {
    Page page;
    SettingsSectionCard* card = page.add({.title = "Windows"}, 1);
    page.show();
    const QLabel* caption = card->findChild<QLabel*>("cardCaption");
    const QLabel* body = card->findChild<QLabel*>("item");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "WINDOWS");
    const int captionCaps = inkHeight(caption->font(), caption->text());
    // The body font draws the caption's own text, so the two heights differ by the font and not by
    // the letters measured.
    const int bodyCaps = inkHeight(body->font(), caption->text());
    // Needed beside the ratio below: a caption without ink would measure -80 and pass that
    // comparison.
    EXPECT_GT(captionCaps, 0);
    // The four fifths are compared in whole numbers: 8 rows against 10 pass with 40 <= 40, while 9
    // against 10 fail with 45 > 40.
    EXPECT_LE(captionCaps * 5, bodyCaps * 4) << captionCaps << " rows against " << bodyCaps;
    EXPECT_GE(caption->font().weight(), QFont::DemiBold);
}

// The caption's accented capitals are drawn whole: the label shows every row of ink the text has.
TEST(SettingsSectionCard, TheCaptionShowsItsAccentsWhole) {
    Page page;
    SettingsSectionCard* card = page.add({.title = "Fenêtres, accès et réglages"}, 1);
    page.show();
    QLabel* caption = card->findChild<QLabel*>("cardCaption");
    ASSERT_NE(caption, nullptr);
    const QColor backdrop = QColor(caption->grab().toImage().pixel(0, 0));
    // Counts the rows holding at least one pixel more than 40 levels lighter than the backdrop.
    // The inner loop stops at the first such pixel, and the bool adds 0 or 1 to the total.
    const auto inkRows = [&](const QImage& image) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < image.width() && !ink; ++x)
                ink = QColor(image.pixel(x, y)).lightness() - backdrop.lightness() > 40;
            rows += ink;
        }
        return rows;
    };
    // The same text with room all around it.
    QImage free(caption->width() + 40, caption->height() + 40, QImage::Format_ARGB32);
    // The same backdrop as in the grabbed label, so that one lightness threshold serves both
    // images.
    free.fill(backdrop);
    QPainter painter(&free);
    painter.setFont(caption->font());
    painter.setPen(caption->palette().color(QPalette::WindowText));
    painter.drawText(free.rect(), Qt::AlignCenter, caption->text());
    painter.end();
    // A label that cut off the top of an accent would show fewer inked rows than the text drawn
    // with 20 spare points on every side.
    EXPECT_EQ(inkRows(caption->grab().toImage()), inkRows(free));
}

// Each card casts a soft dark shadow below it onto the page, and leaves the page further away untouched.
TEST(SettingsSectionCard, EachCardCastsASoftShadowDownwardOntoThePage) {
    Page page;
    std::vector<SettingsSectionCard*> cards{page.add({.title = "One"}, 2), page.add({.title = "Two"}, 2)};
    page.show();
    const QImage shot = page.widget.grab().toImage();
    // This pixel lies in the page's 14-point left margin near the bottom, beside the stretch, so
    // it gives the page's colour without card or shadow.
    const int backdrop = QColor(shot.pixel(4, shot.height() - 4)).lightness();
    for (size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(i);
        const QRect frame = page.frameOf(cards[i]);
        const int x = frame.center().x();
        const auto at = [&](int y) { return QColor(shot.pixel(x, y)).lightness(); };
        // The frame's bottom is its last own row, so one more is the first row of page under the
        // card.
        const int below = at(frame.bottom() + 1);
        const int above = at(frame.top() - 1);
        EXPECT_LE(below, backdrop - 4) << "no shadow under the card";
        EXPECT_LT(below, above) << "the shadow falls downward";
        EXPECT_LE(at(frame.bottom() + 1), at(frame.bottom() + 2)) << "softer away from the card";
        EXPECT_EQ(at(frame.bottom() + 6), backdrop);
        // The frame starts at the 14-point margin, so six points further left is still on the
        // page, at x = 8.
        EXPECT_EQ(QColor(shot.pixel(frame.left() - 6, frame.center().y())).lightness(), backdrop);
    }
}

}  // namespace settings_section_card_tests
