// The menu bar popover's widgets: a dark panel whose sections scroll when they are taller than the screen
// lets the popover be, above its actions, which stay in view.
#include "Features/MenuBar/Views/MenuBarView.hpp"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/MenuBar/Views/WorkspaceMiniatureView.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Platform/Qt/QtDarkAppearance.hpp"
#include "Platform/Qt/QtPlainText.hpp"
#include "Platform/Qt/QtShrinkingLabel.hpp"
#include "Platform/Qt/QtSwitch.hpp"
#include "Platform/Qt/QtSymbolImage.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale {

namespace menubarview {

using platform::qt::QtDarkAppearance;
using platform::qt::QtPlainText;
using platform::qt::QtShrinkingLabel;
using platform::qt::QtSymbolImage;

// Reads the standard string as UTF-8 and changes nothing in it, line breaks and ampersands
// included. Stored names that must stay on one line go through QtPlainText instead.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The heights the rows keep whatever the popover's size.
constexpr int kPresetCellHeight = 84;
// Shared by the workspace tiles and the add tile, so that the whole row lines up.
constexpr int kWorkspaceTileHeight = 66;
constexpr int kCaptureHeight = 34;
// Fits the preset cell's 84: less the margins of 6 above and below, 72 remain, and the drawing's
// 52 with a spacing of 2 leave 18 for the title.
constexpr int kPreviewHeight = 52;
// Passed for preset titles; the other one-line labels keep lineLabel's default of 1.0.
constexpr double kPresetTitleMinimumScale = 0.72;

// A preset's zones in unit coordinates of the drawing, y down; the same drawing on every screen.
std::vector<QRectF> presetUnitRects(LayoutEngine::LayoutPreset preset) {
    using P = LayoutEngine::LayoutPreset;
    // Zones that meet leave a gap of 0.02, and the outer edges reach 0 and 1. Two columns add up
    // as 0.49 + 0.02 + 0.49 = 1, the main and stack layouts as 0.62 + 0.02 + 0.36 = 1. A new
    // preset needs a case here to get a drawing.
    switch (preset) {
        case P::twoColumns:
            return {{0, 0, 0.49, 1}, {0.51, 0, 0.49, 1}};
        case P::threeColumns:
            return {{0, 0, 0.32, 1}, {0.34, 0, 0.32, 1}, {0.68, 0, 0.32, 1}};
        case P::topBottom:
            return {{0, 0, 1, 0.49}, {0, 0.51, 1, 0.49}};
        case P::mainStackRight:
            return {{0, 0, 0.62, 1}, {0.64, 0, 0.36, 0.49}, {0.64, 0.51, 0.36, 0.49}};
        case P::mainStackLeft:
            return {{0, 0, 0.36, 0.49}, {0, 0.51, 0.36, 0.49}, {0.38, 0, 0.62, 1}};
        case P::grid2x2:
            return {
                {0, 0, 0.49, 0.49}, {0.51, 0, 0.49, 0.49}, {0, 0.51, 0.49, 0.49}, {0.51, 0.51, 0.49, 0.49}};
        case P::fourColumns:
            // Four widths of 0.235 and three gaps of 0.02 make 1, so the columns start 0.255
            // apart.
            return {{0, 0, 0.235, 1}, {0.255, 0, 0.235, 1}, {0.51, 0, 0.235, 1}, {0.765, 0, 0.235, 1}};
        case P::mainCenter:
            return {{0, 0, 0.24, 1}, {0.26, 0, 0.48, 1}, {0.76, 0, 0.24, 1}};
    }
    // Reached for a value that none of the cases names; the preview then draws no zones.
    return {};
}

// The preset's schematic across the cell's width: its zones inset by 6 points left and right and 4 above
// and below.
class PresetPreview final : public QWidget {
  public:
    // The preset and its active state are fixed for the widget's life. A change of the active
    // preset shows because the whole body is rebuilt with new previews.
    PresetPreview(LayoutEngine::LayoutPreset preset, bool isActive, QWidget* parent)
        : QWidget(parent), preset_(preset), isActive_(isActive) {
        setObjectName("presetPreview");
        setFixedHeight(kPreviewHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The preview covers most of its button, so without this a click on the drawing would not
        // reach the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Takes both side insets off at once: a preview 112 wide and 52 high leaves 100 by 44 to
        // draw in.
        const double w = width() - 12;
        const double h = height() - 8;
        const QColor accent = QtDarkAppearance::accent();
        for (const QRectF& unit : presetUnitRects(preset_)) {
            // Scales the unit zone, shifts it by the inset and then pulls it in by 1 on all sides,
            // which keeps the outline within the zone. In a 112 by 52 preview the right one of two
            // columns starts at 0.51 * 100 + 6 = 57 and is 49 wide; after the pull it runs from 58
            // and is 47 wide, 42 high.
            const QRectF frame =
                QRectF(unit.x() * w + 6, unit.y() * h + 4, unit.width() * w, unit.height() * h)
                    .adjusted(1, 1, -1, -1);
            // The active preset is told apart by colour and strength together: accent at 0.2 under
            // an outline at 0.9, against white at 0.12 under an outline at 0.5.
            p.setBrush(
                QtDarkAppearance::withAlpha(isActive_ ? accent : QColor(Qt::white), isActive_ ? 0.2 : 0.12));
            p.setPen(QPen(
                QtDarkAppearance::withAlpha(isActive_ ? accent : QColor(Qt::white), isActive_ ? 0.9 : 0.5),
                1));
            p.drawRoundedRect(frame, 2, 2);
        }
    }

  private:
    LayoutEngine::LayoutPreset preset_;
    bool isActive_;
};

// Makes a wrapping text label. A point size of 0 keeps the font size the label already has, and
// the object name serves lookups and style rules.
QLabel* label(const std::string& text, const char* name, QWidget* parent, int pointSize = 0,
              bool bold = false, QColor colour = QtDarkAppearance::text()) {
    auto* l = new QLabel(parent);
    // Qt's default format guesses whether a text is rich text; with plain text, markup in a name
    // or message is shown as typed.
    l->setTextFormat(Qt::PlainText);
    l->setText(qs(text));
    l->setObjectName(name);
    // Wrapping makes the height depend on the width, which is why the popover's sizeHint asks the
    // layouts for their height at the fixed width.
    l->setWordWrap(true);
    QFont f = l->font();
    if (pointSize > 0) f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    QtDarkAppearance::setTextColour(l, colour);
    return l;
}

// One line: a name from storage keeps its line breaks as marks and is elided when too long.
QtShrinkingLabel* lineLabel(const std::string& text, const char* name, QWidget* parent, int pointSize,
                            bool bold, QColor colour, double minimumScale = 1.0) {
    // The text is brought to one line before the label sees it, so a stored name with line breaks
    // cannot make a row taller than its fixed height.
    auto* l = new QtShrinkingLabel(QtPlainText::singleLine(text), minimumScale, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    QtDarkAppearance::setTextColour(l, colour);
    // Most of these labels lie inside a button, which must get the click. A caller that uses one
    // outside a button turns this off again.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Draws the named symbol as a square picture. The label is fixed to the picture's size, so a
// layout cannot stretch it, and the symbol's name doubles as its accessible name.
QLabel* symbol(const std::string& name, const QColor& colour, int pixels, const char* objectName,
               QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setPixmap(QtSymbolImage::draw(name, colour, pixels));
    l->setFixedSize(pixels, pixels);
    l->setAccessibleName(qs(name));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Returns the card for the caller to place and hands back, through the last parameter, the layout
// under the heading that the caller fills. Widgets added to that layout become children of the
// card, whichever parent they were created with.
QFrame* sectionCard(const std::string& title, const char* name, QWidget* parent, QVBoxLayout*& content) {
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    card->setProperty("role", "sectionCard");
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* heading = label(title, "sectionTitle", card, 9, true, QtDarkAppearance::tertiaryText());
    // Upper case is applied to the label's text after the label is made, so the title passed in
    // may keep its usual spelling.
    heading->setText(heading->text().toUpper());
    QFont f = heading->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    heading->setFont(f);
    layout->addWidget(heading);
    // Made without a parent; adding it to the card's layout below gives it its owner and lets it
    // reparent what is put in it.
    content = new QVBoxLayout();
    content->setSpacing(7);
    layout->addLayout(content);
    return card;
}

// Backgrounds and borders; text colours come from the palette.
QString bodyStyleSheet() {
    // Builds one sheet that both the sections and the pinned actions use. Its rules select on
    // object names and on the dynamic properties "role" and "active". Qt does not restyle a widget
    // by itself when such a property changes later, so the properties are set while the widgets
    // are being built, and a new state comes with new widgets.
    const QString accent = QtDarkAppearance::css(QtDarkAppearance::accent());
    const auto tint = [](const QColor& c, double alpha) {
        return QtDarkAppearance::css(QtDarkAppearance::withAlpha(c, alpha));
    };
    const QColor white(Qt::white);
    const QColor secondary(235, 235, 245);
    const QColor accentColour = QtDarkAppearance::accent();
    const QColor orange = QtDarkAppearance::orange();
    // One call of arg takes at most nine strings here, so the colours go in two rounds: the first
    // fills %1 to %9, the second the markers left over, %10 to %15. Thus %8 is the plain accent
    // and %12, third in the second round, the accent at 0.60. A marker added or dropped shifts
    // what the later arguments fill, so text and argument lists must change together.
    return QStringLiteral(
               "QFrame[role=\"sectionCard\"], QFrame#statusCard { background: %1; border: 1px solid %2; "
               "border-radius: 10px; }"
               "QFrame#accessibilityCallout { background: %3; border: 1px solid %4; border-radius: 10px; }"
               "QPushButton[role=\"presetCell\"] { background: %5; border: 1px solid %6; border-radius: "
               "10px; }"
               "QPushButton[role=\"presetCell\"][active=\"true\"] { background: %7; border: 2px solid %8; }"
               "QFrame#customLayoutCard { background: %9; border: 2px solid %8; border-radius: 10px; }"
               "QPushButton[role=\"workspaceTile\"], QPushButton[role=\"groupRow\"] { background: %10; "
               "border: 1px solid %11; border-radius: 8px; }"
               "QPushButton[role=\"workspaceTile\"][active=\"true\"] { background: %9; border: 1px solid "
               "%12; }"
               "QPushButton[role=\"addTile\"], QPushButton#captureSnapGroup { background: %13; border: 1px "
               "solid %2; border-radius: 8px; }"
               "QPushButton[role=\"action\"] { background: %14; border: none; border-radius: 8px; padding: "
               "8px "
               "12px; text-align: left; }"
               "QPushButton[role]:hover:enabled, QPushButton#captureSnapGroup:hover:enabled { border-color: "
               "%8; }"
               "QPushButton[role=\"action\"]:hover:enabled { background: %15; }"
               "QFrame#renameSheet { background: %1; border: 1px solid %2; border-radius: 10px; }")
        .arg(tint(white, 0.05), tint(white, 0.08), tint(orange, 0.10), tint(orange, 0.25), tint(white, 0.075),
             tint(white, 0.08), tint(accentColour, 0.20), accent, tint(accentColour, 0.18))
        .arg(tint(secondary, 0.10), tint(secondary, 0.18), tint(accentColour, 0.60), tint(white, 0.04),
             tint(secondary, 0.08), tint(secondary, 0.14));
}

// A button whose label is made of child widgets that let the clicks through to it.
QPushButton* compositeButton(const QString& objectName, const char* role, QWidget* parent) {
    // The button gets no text of its own; the caller installs a layout or an icon in it. The role
    // picks the style rule, so it must be one the style sheet names for the button to get a card
    // look.
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setProperty("role", role);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The popover's body, rebuilt from the model after every change it observes or causes. It paints the
// dark panel itself, rounded where its window is see-through and square where it is not.
class MenuBarWidget final : public QWidget {
  public:
    // The scroll area has to exist before the first rebuild, which takes the old body out of it
    // and reads its scroll bar. The outer layout must stay a QVBoxLayout, since rebuild casts to
    // it. The model must not be null: subscribing already reads its input.
    explicit MenuBarWidget(std::shared_ptr<MenuBarViewModel> model) : model_(std::move(model)) {
        setObjectName("MenuBarView");
        QtDarkAppearance::apply(this);
        setFixedWidth(static_cast<int>(MenuBarViewModel::width));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName("menuScroll");
        scroll_->setFrameShape(QFrame::NoFrame);
        // The body is resized to the viewport's width, so long texts wrap there; with the
        // horizontal bar switched off, nothing can be scrolled sideways.
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Scroll area and viewport stay unfilled so that the panel painted by this widget shows
        // through between the cards.
        scroll_->setAutoFillBackground(false);
        scroll_->viewport()->setAutoFillBackground(false);
        // A slim bar over the dark panel, as an overlay scroller looks.
        scroll_->verticalScrollBar()->setStyleSheet(
            QStringLiteral(
                "QScrollBar:vertical { background: transparent; width: 8px; margin: 12px 2px 12px 0; }"
                "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }"
                "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                .arg(QtDarkAppearance::css(QtDarkAppearance::withAlpha(Qt::white, 0.35))));
        outer->addWidget(scroll_, 1);
        // Lets this widget hear when the bar appears or goes, which changes the width left for the
        // cards.
        scroll_->verticalScrollBar()->installEventFilter(this);
        subscribe();
        rebuild();
    }
    // The stores' signals hold callbacks with a plain pointer to this widget, so they must be
    // dropped before it goes. The model is still held at this point and gives access to the
    // stores.
    ~MenuBarWidget() override { unsubscribe(); }

    // As tall as everything it shows; the host decides how much of it fits on the screen.
    QSize sizeHint() const override {
        const int width = static_cast<int>(MenuBarViewModel::width);
        // Before the first rebuild there are no parts to measure.
        if (!body_ || !actions_) return {width, 0};
        // A layout with wrapping labels is asked for its height at the popover's width, as its
        // plain hint could assume other line breaks. Both calls count the layout's margins in.
        const auto heightOf = [w = width](const QWidget* part) {
            const QLayout* layout = part->layout();
            return layout->hasHeightForWidth() ? layout->totalHeightForWidth(w)
                                               : layout->totalSizeHint().height();
        };
        // Adds the outer layout's spacing between the two parts: a body of 500, a spacing of 6 and
        // actions of 240 give 746.
        return {width, heightOf(body_) + layout()->spacing() + heightOf(actions_)};
    }

  protected:
    // Realigns the pinned card when the scroll bar shows or hides, and still passes the event on,
    // so the bar handles it as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == scroll_->verticalScrollBar() &&
            (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            alignActions();
        return QWidget::eventFilter(watched, event);
    }

    // Reads the content afresh at each paint, so fill and border follow the model's state at that
    // moment; rebuild asks for a repaint at its end.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto c = model_->content();
        // Rounded corners need a surrounding window that is see-through. When this widget is
        // itself the window, or the window is opaque, the square branch is taken.
        const bool rounded = window() != this && window()->testAttribute(Qt::WA_TranslucentBackground);
        QColor fill = QtDarkAppearance::background();
        if (c.panelFill != MenuBarViewModel::PanelFill::windowBackground) {
            // The alpha is out of 255: 240 is about 0.94 and 224 about 0.88.
            fill = QColor(0, 0, 0, c.panelFill == MenuBarViewModel::PanelFill::black94 ? 240 : 224);
        }
        // A pen 1 wide is centred on its line, so half a point inwards puts the border on whole
        // pixels: for a width of 380 the line runs from 0.5 to 379.5 and covers the outermost
        // pixel on both sides.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor border = QtDarkAppearance::withAlpha(Qt::white, c.highContrastBorder ? 0.22 : 0.12);
        if (!rounded) {
            // An opaque window shows whatever is painted: the panel colour first, then its fill.
            p.fillRect(rect(), QtDarkAppearance::background());
            p.fillRect(rect(), fill);
            p.setPen(QPen(border, 1));
            p.drawRect(area);
            return;
        }
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(area, 18, 18);
    }

  private:
    // Each store is optional, and a missing one leaves its token at 0. All signals lead to
    // scheduleRebuild and not to rebuild, since a signal can arrive while a control of the present
    // body is still handling its click.
    void subscribe() {
        const auto& in = model_->input();
        const auto later = [this] { scheduleRebuild(); };
        if (in.languageStore) {
            languageToken_ = in.languageStore->languageChanged().subscribe(later);
        }
        if (in.settingsStore) settingsToken_ = in.settingsStore->didChange().subscribe(later);
        if (in.blacklistManager)
            blacklistToken_ = in.blacklistManager->excludedBundleIdentifiersDidChange().subscribe(later);
        if (in.presetStore) presetToken_ = in.presetStore->entriesChanged().subscribe(later);
    }
    // Mirrors subscribe and asks for both the store and a token other than 0. It relies on the
    // model's input still naming the stores that were subscribed to.
    void unsubscribe() {
        const auto& in = model_->input();
        if (in.languageStore && languageToken_)
            in.languageStore->languageChanged().unsubscribe(languageToken_);
        if (in.settingsStore && settingsToken_) in.settingsStore->didChange().unsubscribe(settingsToken_);
        if (in.blacklistManager && blacklistToken_) {
            in.blacklistManager->excludedBundleIdentifiersDidChange().unsubscribe(blacklistToken_);
        }
        if (in.presetStore && presetToken_) in.presetStore->entriesChanged().unsubscribe(presetToken_);
    }
    // A control may be the sender of the change, so its widget goes on the next turn of the loop.
    void scheduleRebuild() {
        // Merges requests: a click that changes a store asks once through the signal and once
        // through act, and gets a single rebuild.
        if (rebuildPending_) return;
        rebuildPending_ = true;
        // With this widget as the timer's context, the call is dropped if the widget is destroyed
        // first. The flag is cleared before rebuilding, so a change that arrives during the
        // rebuild queues another one.
        QTimer::singleShot(0, this, [this] {
            rebuildPending_ = false;
            rebuild();
        });
    }
    // The way the buttons, menu entries and the switch reach the model. The local copy holds the
    // model for the length of the action. A rebuild is asked for whether or not a store signals,
    // so a change in the model alone, such as a rename being opened or cancelled, shows too.
    void act(std::function<void(MenuBarViewModel&)> action) {
        auto model = model_;
        action(*model);
        scheduleRebuild();
    }

    // The sections scroll; the actions below them (the last of which quits) stay in view however short
    // the screen.
    void rebuild() {
        // Remembered because the new body starts at the top; without it the list would jump on
        // every click.
        const int scrolled = scroll_->verticalScrollBar()->value();
        // Taking the widget out hands its ownership to this method, which therefore has to delete
        // it. Deletion waits for the event loop, so handlers still running in the old widgets can
        // finish. On the first run there is nothing to take.
        if (QWidget* old = scroll_->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        // The old actions leave the layout at once, as their deletion comes later and they would
        // otherwise share the height with the new ones.
        if (actions_) {
            layout()->removeWidget(actions_);
            actions_->hide();
            actions_->deleteLater();
        }
        // Has no parent until the scroll area takes it over below. The sections are created as its
        // children in the meantime.
        body_ = new QWidget();
        body_->setObjectName("menuBody");
        QtDarkAppearance::apply(body_);
        body_->setStyleSheet(bodyStyleSheet());
        // One snapshot serves all sections, so they agree with each other. It ends with this
        // method, which is why the click handlers copy the ids and kinds they need.
        const auto c = model_->content();
        auto* v = new QVBoxLayout(body_);
        // No margin below: the gap to the actions comes from the outer layout's spacing.
        v->setContentsMargins(14, 14, 14, 0);
        v->setSpacing(10);

        // The order of these calls is the order on screen. Callout, workspace, groups and rename
        // sheet are left out when the model has no value for them.
        addHeader(v, c);
        addStatusCard(v, c);
        if (c.accessibilityCallout) addCallout(v, *c.accessibilityCallout);
        addLayouts(v, c.layouts);
        if (c.workspace) addWorkspace(v, *c.workspace);
        if (c.groups) addGroups(v, *c.groups);
        QWidget* renameSheet = c.renameSheet ? addRenameSheet(v, *c.renameSheet) : nullptr;
        // Takes up spare height when the sections are shorter than the viewport, so the cards keep
        // their own height at the top.
        v->addStretch(1);
        // Handed over only now that the layout is installed, as a scroll area expects of its
        // widget; from here on it owns the body.
        scroll_->setWidget(body_);
        // The scroll area makes its widget fill its background; the panel under it is painted here.
        body_->setAutoFillBackground(false);
        // Applies the style sheet now, so that its borders and paddings count in the sizes read
        // below.
        body_->ensurePolished();

        actions_ = new QWidget(this);
        actions_->setObjectName("menuActions");
        actions_->setStyleSheet(bodyStyleSheet());
        // Must be in place before alignActions, which sets its margins.
        auto* pinned = new QVBoxLayout(actions_);
        addActions(pinned, c.actions);
        alignActions();
        static_cast<QVBoxLayout*>(layout())->addWidget(actions_);
        // Shown and laid out now, so that the scroll area has its height when the position comes back.
        if (isVisible()) actions_->show();
        layout()->activate();

        // Qt limits the value to the new range: a position of 300 in a body that can now scroll by
        // 120 ends at 120.
        scroll_->verticalScrollBar()->setValue(scrolled);
        // The timer belongs to the sheet, so if another rebuild removes the sheet first, the call
        // goes with it. Running later than the line above, it wins over the restored position.
        if (renameSheet) {
            // The sheet comes last among the sections: scrolled to once the new body has placed it.
            QTimer::singleShot(0, renameSheet, [this, renameSheet] {
                body_->layout()->activate();
                scroll_->ensureWidgetVisible(renameSheet);
            });
        }
        // Tells the host that the size hint may have changed, then repaints the panel, whose fill
        // and border also come from the content.
        updateGeometry();
        update();
    }

    // The product name has the stretch and may wrap, while the version keeps to one line at the
    // trailing edge.
    void addHeader(QVBoxLayout* v, const MenuBarViewModel::Content& c) {
        auto* top = new QHBoxLayout();
        top->addWidget(label(c.header.productName, "productName", body_, 16, true), 1);
        auto* version =
            label(c.header.version, "appVersion", body_, 9, false, QtDarkAppearance::secondaryText());
        version->setWordWrap(false);
        top->addWidget(version, 0, Qt::AlignRight | Qt::AlignVCenter);
        v->addLayout(top);
        auto* status = new QHBoxLayout();
        status->setSpacing(6);
        auto* dot = new QLabel(body_);
        // The object name carries the state, so the trust shown can be told without looking at the
        // colour.
        dot->setObjectName(c.header.isTrusted ? "accessibilityDot.green" : "accessibilityDot.orange");
        // A square of 6 with a corner radius of 3 comes out as a round dot.
        dot->setFixedSize(6, 6);
        dot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 3px;")
                .arg((c.header.isTrusted ? QtDarkAppearance::green() : QtDarkAppearance::orange()).name()));
        status->addWidget(dot, 0, Qt::AlignVCenter);
        status->addWidget(label(c.header.accessibilityStatusLabel, "accessibilityStatusLabel", body_, 9,
                                false, QtDarkAppearance::secondaryText()),
                          1);
        v->addLayout(status);
    }

    void addStatusCard(QVBoxLayout* v, const MenuBarViewModel::Content& c) {
        auto* card = new QFrame(body_);
        card->setObjectName("statusCard");
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(10);
        const QColor tint = c.statusCard.isTrusted ? QtDarkAppearance::green() : QtDarkAppearance::orange();
        // Aligned to the top so that the symbol stays beside the headline when the detail wraps
        // over several lines.
        h->addWidget(symbol(c.statusCard.status.symbolName, tint, 20, "statusSymbol", card), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(label(c.statusCard.status.headline, "statusHeadline", card, 0, true));
        texts->addWidget(label(c.statusCard.status.detail, "statusDetail", card, 9, false,
                               QtDarkAppearance::secondaryText()));
        h->addLayout(texts, 1);
        // Gives assistive tools headline and detail as one phrase on the card.
        card->setAccessibleName(qs(c.statusCard.status.headline + " " + c.statusCard.status.detail));
        v->addWidget(card);
    }

    void addCallout(QVBoxLayout* v, const MenuBarViewModel::Callout& callout) {
        auto* card = new QFrame(body_);
        card->setObjectName("accessibilityCallout");
        auto* l = new QVBoxLayout(card);
        l->setContentsMargins(12, 10, 12, 10);
        l->addWidget(
            label(callout.message, "calloutMessage", card, 9, false, QtDarkAppearance::secondaryText()));
        auto* button = new QPushButton(qs(callout.buttonTitle), card);
        button->setObjectName("calloutAllow");
        button->setIcon(QtSymbolImage::icon(callout.buttonSymbolName, QtDarkAppearance::text(), 16));
        button->setEnabled(callout.isButtonEnabled);
        // The click goes through act, so the callout is rebuilt from the model afterwards and
        // disappears once the model stops supplying it.
        QObject::connect(button, &QPushButton::clicked, this,
                         [this] { act([](MenuBarViewModel& m) { m.openAccessibilitySettings(); }); });
        l->addWidget(button, 0, Qt::AlignLeft);
        v->addWidget(card);
    }

    // Builds one preset button for addLayouts to place in its grid: the drawing on top, the title
    // under it and, on the active preset, a badge in the corner.
    QWidget* presetCell(const MenuBarViewModel::PresetCell& cell) {
        auto* button = compositeButton(qs("presetCell." + std::string(LayoutEngine::rawValue(cell.kind))),
                                       "presetCell", body_);
        // The style rule compares this property with "true" to draw the thicker accent border.
        button->setProperty("active", cell.isActive);
        // Being checkable, the button flips its own mark at the click. The rebuild that follows
        // sets it from the model again, so a choice the model did not take up does not stay
        // marked.
        button->setCheckable(true);
        button->setChecked(cell.isActive);
        button->setEnabled(cell.isEnabled);
        button->setAccessibleName(QtPlainText::singleLine(cell.title));
        button->setFixedHeight(kPresetCellHeight);
        // An explicit minimum replaces the one the button works out for itself, so a long title
        // cannot widen its column at the cost of the others.
        button->setMinimumWidth(10);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* column = new QVBoxLayout(button);
        column->setContentsMargins(4, 6, 4, 6);
        column->setSpacing(2);
        column->addWidget(new PresetPreview(cell.kind, cell.isActive, button));
        auto* title =
            lineLabel(cell.title, "presetTitle", button, 9, false,
                      cell.isActive ? QtDarkAppearance::accentText() : QtDarkAppearance::secondaryText(),
                      kPresetTitleMinimumScale);
        // lineLabel knows just bold or not, so the medium weight is set on the finished label.
        QFont f = title->font();
        f.setWeight(QFont::Medium);
        title->setFont(f);
        title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        column->addWidget(title);
        if (cell.isActive) {
            // The check mark sits in the top trailing corner, 5 points from the edges, over the drawing.
            auto* check =
                symbol("checkmark.circle.fill", QtDarkAppearance::accent(), 14, "activeCheckmark", button);
            // The badge is in no layout: it has to be raised over the drawing and placed by hand.
            check->raise();
            // The placer is a child of the button, as the badge is, so neither outlives the
            // other's use.
            button->installEventFilter(new CornerPlacer(check, button));
        }
        // Copied by value, since the cell belongs to the snapshot that is gone when the click
        // comes.
        const auto kind = cell.kind;
        QObject::connect(button, &QPushButton::clicked, this,
                         [this, kind] { act([kind](MenuBarViewModel& m) { m.applyPreset(kind); }); });
        return button;
    }

    // Keeps a badge 5 points inside its button's top trailing corner.
    class CornerPlacer final : public QObject {
      public:
        CornerPlacer(QWidget* badge, QObject* parent) : QObject(parent), badge_(badge) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            // The button's width is known once the layout has sized it, hence the resize; the show
            // covers a button that appears without a further change of size.
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
                auto* owner = static_cast<QWidget*>(watched);
                // In a button 110 wide a badge of 14 goes to x = 110 - 14 - 5 = 91.
                badge_->move(owner->width() - badge_->width() - 5, 5);
            }
            return QObject::eventFilter(watched, event);
        }

      private:
        QWidget* badge_;
    };

    void addLayouts(QVBoxLayout* v, const MenuBarViewModel::LayoutsSection& section) {
        QVBoxLayout* content = nullptr;
        v->addWidget(sectionCard(section.title, "section.layouts", body_, content));
        auto* grid = new QGridLayout();
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(10);
        // Equal stretch keeps the three columns alike, also in a row that is not full.
        for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
        int index = 0;
        for (const auto& cell : section.cells) {
            // Fills row by row: index 4 lands in row 1, column 1, counted from 0.
            grid->addWidget(presetCell(cell), index / 3, index % 3);
            ++index;
        }
        if (section.customLayoutCardTitle) {
            // Stands for a layout that is no preset. It is a plain frame without a click handler
            // and has the height of a preset cell, so it fits the grid.
            auto* card = new QFrame(body_);
            card->setObjectName("customLayoutCard");
            card->setFixedHeight(kPresetCellHeight);
            card->setMinimumWidth(10);
            card->setAccessibleName(QtPlainText::singleLine(*section.customLayoutCardTitle));
            auto* column = new QVBoxLayout(card);
            column->setContentsMargins(4, 6, 4, 6);
            column->setSpacing(5);
            column->addWidget(symbol("square.grid.3x3.middle.filled", QtDarkAppearance::accentText(), 20,
                                     "customSymbol", card),
                              0, Qt::AlignHCenter);
            auto* title = label(*section.customLayoutCardTitle, "customLayoutTitle", card, 8, true,
                                QtDarkAppearance::accentText());
            title->setAlignment(Qt::AlignHCenter);
            column->addWidget(title);
            column->addWidget(
                symbol("checkmark.circle.fill", QtDarkAppearance::accentText(), 10, "customCheckmark", card),
                0, Qt::AlignHCenter);
            // The index still points at the first free place: after eight cells it is 8, which
            // gives row 2, column 2.
            grid->addWidget(card, index / 3, index % 3);
        }
        content->addLayout(grid);
        auto* summary = new QHBoxLayout();
        summary->setSpacing(6);
        summary->addWidget(
            symbol("rectangle.3.group", QtDarkAppearance::accentText(), 14, "summarySymbol", body_));
        auto* text =
            lineLabel(section.summaryText, "layoutSummary", body_, 10, true, QtDarkAppearance::text());
        // This line lies in no button, so it takes mouse events itself again.
        text->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        summary->addWidget(text, 1);
        content->addLayout(summary);
    }

    void addWorkspace(QVBoxLayout* v, const MenuBarViewModel::WorkspaceSection& section) {
        QVBoxLayout* content = nullptr;
        v->addWidget(sectionCard(section.title, "section.workspace", body_, content));
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        // All tiles share one row with equal stretch, so more workspaces make narrower tiles and
        // not a second row.
        for (const auto& tile : section.tiles) {
            auto* button = compositeButton(qs("workspaceTile." + tile.id.rawValue), "workspaceTile", body_);
            button->setProperty("active", tile.isActive);
            button->setCheckable(true);
            button->setChecked(tile.isActive);
            button->setEnabled(tile.isEnabled);
            button->setAccessibleName(QtPlainText::singleLine(tile.label));
            button->setFixedHeight(kWorkspaceTileHeight);
            button->setMinimumWidth(10);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            auto* column = new QVBoxLayout(button);
            column->setContentsMargins(3, 4, 3, 4);
            column->setSpacing(3);
            // Created without a parent; adding it to the button's layout makes it the button's
            // child.
            auto* miniature = new WorkspaceMiniatureView(tile.previewZones, tile.isActive);
            miniature->setAttribute(Qt::WA_TransparentForMouseEvents);
            column->addWidget(miniature, 0, Qt::AlignHCenter);
            auto* name =
                lineLabel(tile.label, "workspaceSlotLabel", button, 8, true, QtDarkAppearance::text());
            name->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            column->addWidget(name);
            // Here the check mark has its own place in the column and needs no corner placing as
            // on a preset cell.
            if (tile.isActive) {
                column->addWidget(symbol("checkmark.circle.fill", QtDarkAppearance::accentText(), 10,
                                         "activeCheckmark", button),
                                  0, Qt::AlignHCenter);
            }
            const WorkspaceID id = tile.id;
            QObject::connect(button, &QPushButton::clicked, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.activateWorkspace(id); }); });
            // With this policy Qt builds the context menu from the actions added to the button, in
            // the order they were added.
            button->setContextMenuPolicy(Qt::ActionsContextMenu);
            auto* rename = new QAction(QtPlainText::label(section.renameMenuTitle), button);
            rename->setObjectName("rename");
            rename->setEnabled(tile.canRename);
            // Opens the rename and changes no name yet: the model notes which workspace is meant,
            // and the rebuild brings up the sheet.
            QObject::connect(rename, &QAction::triggered, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.beginWorkspaceRename(id); }); });
            auto* duplicate = new QAction(QtPlainText::label(section.duplicateMenuTitle), button);
            duplicate->setObjectName("duplicate");
            duplicate->setEnabled(tile.canDuplicate);
            QObject::connect(duplicate, &QAction::triggered, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.duplicateWorkspace(id); }); });
            button->addAction(rename);
            button->addAction(duplicate);
            row->addWidget(button, 1);
        }
        if (section.addTile) {
            // Has an icon in place of child widgets, so its meaning is given through the tool tip
            // and the accessible name.
            auto* add = compositeButton("addWorkspaceTile", "addTile", body_);
            add->setIcon(QtSymbolImage::icon("plus.circle", QtDarkAppearance::secondaryText(), 20));
            add->setIconSize(QSize(20, 20));
            add->setToolTip(QtPlainText::toolTip(section.addTile->toolTip));
            add->setAccessibleName(qs(section.addTile->toolTip));
            add->setEnabled(section.addTile->isEnabled);
            add->setFixedHeight(kWorkspaceTileHeight);
            add->setMinimumWidth(10);
            add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            QObject::connect(add, &QPushButton::clicked, this,
                             [this] { act([](MenuBarViewModel& m) { m.addWorkspace(); }); });
            row->addWidget(add, 1);
        }
        content->addLayout(row);
        // Sits under the tiles inside the same card and takes no room when the model has no status
        // to tell.
        if (section.statusLine) {
            content->addWidget(label(*section.statusLine, "workspaceStatus", body_, 8, false,
                                     QtDarkAppearance::secondaryText()));
        }
    }

    void addGroups(QVBoxLayout* v, const MenuBarViewModel::GroupsSection& section) {
        QVBoxLayout* content = nullptr;
        v->addWidget(sectionCard(section.title, "section.groups", body_, content));
        for (const auto& group : section.rows) {
            auto* button = compositeButton(qs("snapGroupRow." + group.id), "groupRow", body_);
            button->setEnabled(group.isEnabled);
            button->setAccessibleName(QtPlainText::singleLine(group.name));
            auto* h = new QHBoxLayout(button);
            h->setContentsMargins(8, 8, 8, 8);
            h->setSpacing(10);
            // A snap group has no active state, so its miniature is drawn as inactive.
            auto* miniature = new WorkspaceMiniatureView(group.previewZones, false);
            miniature->setObjectName("snapGroupMiniature");
            miniature->setAttribute(Qt::WA_TransparentForMouseEvents);
            h->addWidget(miniature);
            auto* texts = new QVBoxLayout();
            texts->setSpacing(2);
            texts->addWidget(
                lineLabel(group.name, "snapGroupName", button, 10, true, QtDarkAppearance::text()));
            texts->addWidget(lineLabel(group.detail, "snapGroupDetail", button, 8, false,
                                       QtDarkAppearance::secondaryText()));
            h->addLayout(texts, 1);
            // A push button works out its height from its own text and icon and ignores a layout
            // inside it. The minimum is therefore taken from the layout, after miniature and texts
            // have been added; otherwise the row would be too low for them.
            button->setMinimumHeight(button->layout()->minimumSize().height());
            // A copy for the three handlers, which run long after the section's data is gone.
            const std::string id = group.id;
            QObject::connect(button, &QPushButton::clicked, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.restoreSnapGroup(id); }); });
            button->setContextMenuPolicy(Qt::ActionsContextMenu);
            auto* rename = new QAction(QtPlainText::label(section.renameMenuTitle), button);
            rename->setObjectName("rename");
            rename->setEnabled(group.canRename);
            QObject::connect(rename, &QAction::triggered, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.beginSnapGroupRename(id); }); });
            auto* remove = new QAction(QtPlainText::label(section.removeMenuTitle), button);
            remove->setObjectName("remove");
            remove->setEnabled(group.canRemove);
            QObject::connect(remove, &QAction::triggered, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.removeSnapGroup(id); }); });
            button->addAction(rename);
            button->addAction(remove);
            content->addWidget(button);
        }
        // Stands below the rows and is present with no groups as well. It has no role, so the
        // style sheet addresses it by its object name.
        auto* capture = new QPushButton(QtPlainText::label(section.captureTitle), body_);
        capture->setObjectName("captureSnapGroup");
        capture->setIcon(QtSymbolImage::icon("plus.circle", QtDarkAppearance::secondaryText(), 16));
        QtDarkAppearance::setTextColour(capture, QtDarkAppearance::secondaryText());
        QFont f = capture->font();
        f.setBold(true);
        capture->setFont(f);
        capture->setToolTip(QtPlainText::toolTip(section.captureToolTip));
        capture->setEnabled(section.isCaptureEnabled);
        capture->setFixedHeight(kCaptureHeight);
        QObject::connect(capture, &QPushButton::clicked, this,
                         [this] { act([](MenuBarViewModel& m) { m.captureSnapGroup(); }); });
        content->addWidget(capture);
    }

    // Gives each row a fixed object name that does not depend on the interface language.
    static const char* actionName(MenuBarViewModel::QuickAction action) {
        using A = MenuBarViewModel::QuickAction;
        switch (action) {
            case A::reactivateAutoLayout:
                return "action.reactivateAutoLayout";
            case A::ignoreActiveApplication:
                return "action.ignoreActiveApplication";
            case A::editGrid:
                return "action.editGrid";
            case A::lockPreset:
                return "action.lockPreset";
            case A::releasePreset:
                return "action.releasePreset";
            case A::settings:
                return "action.settings";
            // Quit leaves the switch for the return below, which also gives the function a result
            // for a value outside the enumeration.
            case A::quit:
                break;
        }
        return "action.quit";
    }

    void addActions(QVBoxLayout* v, const MenuBarViewModel::ActionsSection& section) {
        QVBoxLayout* content = nullptr;
        // The parent is the pinned panel and not the body, so this card stays out of the scrolling
        // part.
        v->addWidget(sectionCard(section.title, "section.actions", actions_, content));
        auto* toggle = new platform::qt::QtSwitch(QtPlainText::label(section.autoLayout.title), actions_);
        toggle->setObjectName("autoLayoutSwitch");
        toggle->setToolTip(QtPlainText::toolTip(section.autoLayout.subtitle));
        toggle->setChecked(section.autoLayout.isOn);
        toggle->setEnabled(section.autoLayout.isEnabled);
        QFont f = toggle->font();
        f.setBold(true);
        toggle->setFont(f);
        // Listens to clicked and not toggled: clicked comes from the user's operation, while
        // toggled would also report a setChecked from code.
        QObject::connect(toggle, &QCheckBox::clicked, this,
                         [this](bool on) { act([on](MenuBarViewModel& m) { m.setAutoLayout(on); }); });
        content->addWidget(toggle);
        content->addWidget(label(section.autoLayout.subtitle, "autoLayoutSubtitle", actions_, 8, false,
                                 QtDarkAppearance::secondaryText()));
        for (const auto& row : section.rows) {
            auto* button = new QPushButton(QtPlainText::label(row.title), actions_);
            button->setObjectName(actionName(row.action));
            button->setProperty("role", "action");
            button->setIcon(QtSymbolImage::icon(row.symbolName, QtDarkAppearance::text(), 16));
            // The icon's 16 is also the least line height counted for the row below: text 13 high
            // gives 16 + 16 = 32, text 20 high gives 20 + 16 = 36.
            button->setIconSize(QSize(16, 16));
            button->setEnabled(row.isEnabled);
            // 8 points above and below the text: the whole row is the target.
            button->setMinimumHeight(std::max(button->fontMetrics().height(), 16) + 16);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            const auto action = row.action;
            QObject::connect(button, &QPushButton::clicked, this,
                             [this, action] { act([action](MenuBarViewModel& m) { m.perform(action); }); });
            content->addWidget(button);
            // The note follows directly under the row it belongs to, outside the button, so it is
            // no part of the click target.
            if (row.note) {
                content->addWidget(label(*row.note, "reactivateNote", actions_, 8, false,
                                         QtDarkAppearance::secondaryText()));
            }
        }
    }

    // The actions' card keeps the width of the cards above it, which a shown scroll bar narrows.
    void alignActions() {
        // The scroll bar can show or hide before the first rebuild has made the actions.
        if (!actions_) return;
        const QScrollBar* bar = scroll_->verticalScrollBar();
        // Asks whether the bar would show if the scroll area did, so the answer also holds while
        // the popover is still hidden.
        const int barWidth = bar->isVisibleTo(scroll_) ? bar->sizeHint().width() : 0;
        // The side margins of 14 match the body's. A bar 8 wide takes that much from the viewport,
        // so the right margin becomes 22 and the card edges stay in line.
        actions_->layout()->setContentsMargins(14, 0, 14 + barWidth, 14);
    }

    // Builds the sheet for either kind of rename and returns it, so that rebuild can scroll to it.
    QWidget* addRenameSheet(QVBoxLayout* v, const MenuBarViewModel::RenameSheet& sheet) {
        auto* frame = new QFrame(body_);
        frame->setObjectName("renameSheet");
        frame->setFixedWidth(260);
        auto* l = new QVBoxLayout(frame);
        l->setSpacing(12);
        l->addWidget(label(sheet.title, "renameTitle", frame, 0, true));
        // Starts with the text kept in the model, so a rebuild in the middle of typing brings back
        // what was entered.
        auto* field = new QLineEdit(qs(sheet.text), frame);
        field->setObjectName("renameField");
        field->setPlaceholderText(qs(sheet.placeholder));
        const bool isWorkspace = sheet.kind == MenuBarViewModel::RenameKind::workspace;
        // Connected after the first text is set, so filling the field does not write back. It goes
        // to the model directly and not through act: a rebuild at each keystroke would replace the
        // field and lose the cursor position.
        QObject::connect(field, &QLineEdit::textChanged, this,
                         [this](const QString& text) { model_->setRenamingText(text.toStdString()); });
        // Shared by the Return key and the confirm button. The kind is captured by value, as the
        // sheet's data does not last until the save.
        const auto save = [this, isWorkspace] {
            act([isWorkspace](MenuBarViewModel& m) {
                if (isWorkspace) {
                    m.saveWorkspaceRename();
                } else {
                    m.saveSnapGroupRename();
                }
            });
        };
        QObject::connect(field, &QLineEdit::returnPressed, this, save);
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto* cancel = new QPushButton(qs(sheet.cancelTitle), frame);
        cancel->setObjectName("renameCancel");
        // While the sheet is there, Escape does what the cancel button does.
        cancel->setShortcut(QKeySequence(Qt::Key_Escape));
        QObject::connect(cancel, &QPushButton::clicked, this,
                         [this] { act([](MenuBarViewModel& m) { m.cancelRename(); }); });
        auto* confirm = new QPushButton(qs(sheet.confirmTitle), frame);
        confirm->setObjectName("renameConfirm");
        confirm->setDefault(true);
        confirm->setEnabled(sheet.isConfirmEnabled);
        QObject::connect(confirm, &QPushButton::clicked, this, save);
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
        l->addLayout(buttons);
        v->addWidget(frame, 0, Qt::AlignHCenter);
        field->setFocus();
        return frame;
    }

    // Shared with whoever else holds the model, which keeps it alive for the handlers as long as
    // the widget exists.
    std::shared_ptr<MenuBarViewModel> model_;
    // Lives as long as the widget, unlike the two parts below, which are replaced at each rebuild.
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;     // the sections, in the scroll area
    QWidget* actions_ = nullptr;  // the actions, below it
    // True from a request until its timer runs.
    bool rebuildPending_ = false;
    // For all four tokens, 0 means that there is no subscription to undo.
    platform::ChangeSignal::Token languageToken_ = 0;
    platform::ChangeSignal::Token settingsToken_ = 0;
    platform::ChangeSignal::Token blacklistToken_ = 0;
    platform::ChangeSignal::Token presetToken_ = 0;
};

}  // namespace menubarview

// Each call makes a separate widget with its own subscriptions on the same model, and the caller
// owns it. Destroying the widget ends those subscriptions.
std::unique_ptr<QWidget> MenuBarView::makeWidget() const {
    return std::make_unique<menubarview::MenuBarWidget>(model_);
}

}  // namespace quenvale
