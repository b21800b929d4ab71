// The snap assist panel's window and its content: a header, one block per free zone, rows of tiles.
#include "Features/HUD/Views/QtSnapAssistPanel.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Features/HUD/DeferredSnapAssistPanel.hpp"
#include "Features/HUD/Views/OverlayShape.hpp"
#include "Features/HUD/Views/SnapAssistIconCache.hpp"
#include "Features/HUD/Views/SnapAssistTexts.hpp"
#include "Platform/Platform.hpp"
#include "Platform/Qt/QtDarkAppearance.hpp"
#include "Platform/Qt/QtPlainText.hpp"
#include "Platform/Workspace.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale::hud_views {

using platform::qt::QtDarkAppearance;
using platform::qt::QtPlainText;

namespace {

// The style sheet in applyBackgroundAppearance writes the same radius by hand as "14px". The two
// have to change together, or the cut made from drawnRegion would no longer follow the painted
// corners.
constexpr double snapAssistCornerRadius = 14;
const QColor snapAssistAccent(10, 132, 255);

QString assistQString(const std::string& text) {
    return QString::fromStdString(text);
}

// Turns a rectangle whose y grows upwards into Qt's global coordinates, where y grows downwards,
// by measuring from the primary screen's bottom edge. On a primary screen 900 high at y 0, a
// rectangle with maxY 700 gets its top at 900 - 700 = 200. Without a primary screen the edge
// counts as 0.
QRect snapAssistQtGlobalRect(const platform::Rect& r) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double primaryBottom = primary ? primary->geometry().y() + primary->geometry().height() : 0;
    return QRect(static_cast<int>(std::lround(r.minX())),
                 static_cast<int>(std::lround(primaryBottom - r.maxY())),
                 static_cast<int>(std::lround(r.width())), static_cast<int>(std::lround(r.height())));
}

// Heights are fixed because present sizes the window from tile counts, not from what the layout
// asks for. The plain-text format is set before the text, so that a zone title is not read as
// markup.
QLabel* snapAssistLabel(const std::string& text, const char* name, int height, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(assistQString(text));
    label->setObjectName(QString::fromLatin1(name));
    label->setFixedHeight(height);
    return label;
}

// The check-mark badge of a targeted tile: white on the accent colour.
class SnapAssistBadge final : public QWidget {
  public:
    // SnapAssistTile::refresh also places the badge by this value, so a change of size moves it
    // too.
    static constexpr int side = 16;
    explicit SnapAssistBadge(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("tileBadge"));
        // The badge lies over the tile's corner. If it took pointer events, moving onto it would
        // leave the tile, end the hover and hide the badge again.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(side, side);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(snapAssistAccent);
        // The half-point inset keeps the smoothed edge inside the widget: at side 16 the disc runs
        // from 0.5 to 15.5.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        QPainterPath check;
        // The points are fractions of the side. At 16 the stroke starts at (4.48, 8.32), goes down
        // to (7.04, 10.88) and ends at (11.68, 5.6).
        check.moveTo(side * 0.28, side * 0.52);
        check.lineTo(side * 0.44, side * 0.68);
        check.lineTo(side * 0.73, side * 0.35);
        painter.strokePath(check, QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
};

// A 72 by 88 tile: icon, one or two captions. Hovered, focused or pressed, it takes the accent fill,
// outline and check-mark badge; pressed, it is drawn at 80 % opacity.
class SnapAssistTile final : public QPushButton {
  public:
    // The badge stands out over the tile's top-trailing corner, 4 points right and 4 up: Qt clips a
    // child to its parent, so it lies on `badgeLayer`, the panel's content, and follows the tile there.
    explicit SnapAssistTile(QWidget* badgeLayer) : QPushButton(nullptr), badgeLayer_(badgeLayer) {
        setFocusPolicy(Qt::StrongFocus);
        // Asks Qt for the HoverEnter and HoverLeave events that event() turns into hovered_.
        setAttribute(Qt::WA_Hover);
        // The layer owns the badge, so it is freed with the panel's content and not with the tile.
        badge_ = new SnapAssistBadge(badgeLayer);
        badge_->hide();
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.8);
        // The effect is attached once and then only switched: disabled, the tile is drawn at full
        // opacity; refresh enables it while the tile is down.
        fade->setEnabled(false);
        setGraphicsEffect(fade);
        // These signals also come from presses made with the keyboard, which mousePressEvent would
        // not see.
        QObject::connect(this, &QPushButton::pressed, this, [this] { refresh(); });
        QObject::connect(this, &QPushButton::released, this, [this] { refresh(); });
    }

    // Places the badge again, after the row scrolled.
    void refresh() {
        // A tile that is not on screen must not show a badge, because the badge is no child of it
        // and would not be hidden with it.
        const bool shown = (isTargeted() || isDown()) && isVisible();
        if (shown) {
            const QPoint corner(width() - SnapAssistBadge::side + 4, -4);
            // mapTo needs the layer to be an ancestor of the tile, so the tile has to be in its
            // row by now. For a 72-point tile the corner is x = 72 - 16 + 4 = 60, y = -4, and the
            // badge spans 60 to 76.
            badge_->move(mapTo(badgeLayer_, corner));
            // In a scrolling row, a tile scrolled out of sight takes its badge along.
            bool seen = true;
            // Looks for a scroll area between the tile and the layer. A row of one or two tiles
            // has none, and its badge counts as seen.
            for (QWidget* above = parentWidget(); above && above != badgeLayer_;
                 above = above->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(above)) {
                    const QWidget* viewport = scroll->viewport();
                    const QRect sight(viewport->mapTo(badgeLayer_, QPoint(0, 0)), viewport->size());
                    // Rows scroll sideways, so the badge's horizontal centre decides. With a
                    // viewport from x 12 to 235, a badge centred at 240 is hidden although its
                    // left part would still fall inside.
                    seen = sight.left() <= badge_->geometry().center().x() &&
                           badge_->geometry().center().x() <= sight.right();
                }
            badge_->setVisible(seen);
            // Blocks added to the content after this badge are stacked above it until it is
            // raised.
            badge_->raise();
        } else {
            badge_->hide();
        }
        graphicsEffect()->setEnabled(isDown());
        update();
    }

    // Hover and focus count alike, so two tiles can be highlighted at once: one under the pointer
    // and one holding the keyboard focus.
    bool isTargeted() const { return hovered_ || hasFocus(); }

  protected:
    void mousePressEvent(QMouseEvent* e) override {
        // A click makes the panel the keyboard's target (it never takes it by itself).
        window()->activateWindow();
        QPushButton::mousePressEvent(e);
    }

    // Hover events update the state first and still go on to QPushButton at the end. Focus events
    // are passed on inside their case and return there, so that the base class does not get them
    // twice.
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::HoverEnter:
                hovered_ = true;
                refresh();
                break;
            case QEvent::HoverLeave:
                hovered_ = false;
                refresh();
                break;
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                // Handled first, so that the tile's state is current when it repaints.
                QPushButton::event(e);
                refresh();
                return true;
            default:
                break;
        }
        return QPushButton::event(e);
    }

    // The base class is not called, so the style's own button face is not drawn. Icon and captions
    // are child labels, which Qt paints over this background.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool highlighted = isTargeted() || isDown();
        const double line = highlighted ? 1.5 : 1;
        QPainterPath shape;
        // A stroke is centred on its path. Moving the path in by half the line width, 0.75 for the
        // 1.5 line, keeps the whole outline within the tile.
        const QRectF inside = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        shape.addRoundedRect(inside, 8, 8);
        QColor fill = highlighted ? snapAssistAccent : QColor(128, 128, 128);
        // fill is a copy, so the transparency set here leaves the accent of the border below at
        // full strength.
        fill.setAlphaF(highlighted ? 0.16f : 0.10f);
        painter.fillPath(shape, fill);
        QColor border = highlighted ? snapAssistAccent : QColor(255, 255, 255, 20);
        painter.strokePath(shape, QPen(border, line));
    }

  private:
    QWidget* badgeLayer_ = nullptr;
    SnapAssistBadge* badge_ = nullptr;
    bool hovered_ = false;
};

// The panel's window: a click on its background makes it the keyboard's target.
class SnapAssistWindow final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void mousePressEvent(QMouseEvent* e) override {
        activateWindow();
        QWidget::mousePressEvent(e);
    }
};

// The icon of a tile, or the placeholder for an application without one: a dashed rounded square.
QPixmap snapAssistIconPixmap(const std::optional<QPixmap>& icon, int iconSize, qreal scale) {
    // Size in device pixels: 58 points at scale 1.5 give 87. The device pixel ratio set on the
    // result makes it cover 58 points again when drawn.
    const int pixels = static_cast<int>(std::lround(iconSize * scale));
    if (icon && !icon->isNull()) {
        // Both sides are forced to the same length, so an icon that is not square is stretched to
        // fill.
        QPixmap scaled = icon->scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(scale);
        return scaled;
    }
    QPixmap placeholder(pixels, pixels);
    // Has to be set before the painter is opened, so that the drawing below can be given in
    // points.
    placeholder.setDevicePixelRatio(scale);
    placeholder.fill(Qt::transparent);
    QPainter painter(&placeholder);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(235, 235, 245, 153), 2, Qt::DashLine);
    painter.setPen(pen);
    // For a 58-point icon the inset is 9.28, which leaves a square of 39.44 with a corner radius
    // of 10.44.
    const double inset = iconSize * 0.16;
    painter.drawRoundedRect(QRectF(inset, inset, iconSize - 2 * inset, iconSize - 2 * inset), iconSize * 0.18,
                            iconSize * 0.18);
    return placeholder;
}

// The returned tile has no parent yet; the layout in snapAssistRow takes it into the row. Its
// badge, by contrast, already belongs to the layer passed in.
QPushButton* snapAssistTile(QWidget* badgeLayer, const char* name, const std::optional<QPixmap>& icon,
                            int iconSize, const std::string& primary,
                            const std::optional<std::string>& secondary, const std::string& accessibleName,
                            const std::string& hint, std::function<void()> action) {
    auto* tile = new SnapAssistTile(badgeLayer);
    tile->setObjectName(QString::fromLatin1(name));
    tile->setFixedSize(72, 88);
    tile->setAccessibleName(assistQString(accessibleName));
    tile->setAccessibleDescription(assistQString(hint));
    // The tooltip carries the full name, since the captions below may be cut short.
    tile->setToolTip(QtPlainText::toolTip(accessibleName));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(3);
    column->setAlignment(Qt::AlignCenter);
    auto* iconLabel = new QLabel(tile);
    iconLabel->setObjectName(QStringLiteral("tileIcon"));
    iconLabel->setFixedSize(iconSize, iconSize);
    iconLabel->setPixmap(snapAssistIconPixmap(icon, iconSize, tile->devicePixelRatioF()));
    iconLabel->setAccessibleName(QString());
    column->addWidget(iconLabel, 0, Qt::AlignHCenter);
    // Names of other applications and their windows: one line, as written.
    auto* first = new QLabel(QtPlainText::singleLine(primary), tile);
    first->setTextFormat(Qt::PlainText);
    first->setObjectName(QStringLiteral("tileCaption"));
    // The tile's 72 points less its two side margins of 4.
    first->setFixedWidth(64);
    first->setAlignment(Qt::AlignHCenter);
    first->setText(first->fontMetrics().elidedText(first->text(), Qt::ElideRight, 64));
    column->addWidget(first);
    if (secondary) {
        auto* second = new QLabel(QtPlainText::singleLine(*secondary), tile);
        second->setTextFormat(Qt::PlainText);
        second->setObjectName(QStringLiteral("tileSecondaryCaption"));
        QtDarkAppearance::setTextColour(second, QtDarkAppearance::secondaryText());
        second->setFixedWidth(64);
        second->setAlignment(Qt::AlignHCenter);
        QFont font = second->font();
        font.setPointSize(9);
        second->setFont(font);
        // Shortened only after the smaller font is set, because the font metrics measure with the
        // label's current font.
        second->setText(second->fontMetrics().elidedText(second->text(), Qt::ElideRight, 64));
        column->addWidget(second);
    }
    // The labels cover much of the tile and would otherwise take the pointer from it. This has to
    // follow the creation of every label, because findChildren returns those that exist at the
    // call.
    for (auto* child : tile->findChildren<QLabel*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(tile, &QPushButton::clicked, tile, [action = std::move(action)] { action(); });
    return tile;
}

// One or two tiles are centred; three or more scroll from the leading edge.
QWidget* snapAssistRow(const char* name, const std::vector<QPushButton*>& tiles) {
    auto* inner = new QWidget();
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // With one or two tiles a stretch on each side centres them. With three or more only the
    // trailing stretch remains, so they start at the leading edge.
    if (tiles.size() <= 2) row->addStretch();
    for (auto* tile : tiles) row->addWidget(tile, 0, Qt::AlignVCenter);
    row->addStretch();
    QWidget* result = inner;
    if (tiles.size() >= 3) {
        auto* scroll = new QScrollArea();
        // Hidden bars take nothing from the row's 88 points. The horizontal bar still holds the
        // scroll position, which the connection below listens to.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(inner);
        // The inner widget grows with the viewport but does not shrink below its tiles. Three of
        // them need 3 x 72 + 2 x 8 = 232 points, and a narrower viewport scrolls.
        scroll->setWidgetResizable(true);
        // Keeps Tab going from tile to tile without a stop at the scroll area.
        scroll->setFocusPolicy(Qt::NoFocus);
        // The row lies on the panel's background, not on a field of its own.
        scroll->viewport()->setAutoFillBackground(false);
        // QScrollArea::setWidget switches background filling on for the widget it is given, so
        // this must come after it.
        inner->setAutoFillBackground(false);
        result = scroll;
        // Scrolling moves the tiles but not the badges, which lie on the content. The tiles are
        // children of this scroll area, so the captured pointers and the connection end together.
        QObject::connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, scroll, [tiles] {
            // The cast holds because present fills its rows with nothing but results of
            // snapAssistTile, which makes SnapAssistTile objects.
            for (auto* tile : tiles) static_cast<SnapAssistTile*>(tile)->refresh();
        });
    }
    result->setObjectName(QString::fromLatin1(name));
    result->setFixedHeight(88);
    return result;
}

}  // namespace

QtSnapAssistPanel::Collaborators QtSnapAssistPanel::Collaborators::current() {
    // The values are matched to the struct's fields by position, so their order must follow the
    // declaration.
    return {&AppLanguageStore::shared(),
            [] {
                const auto* workspace = platform::current().workspace;
                // Without a workspace, transparency counts as not reduced. The setting is read at
                // each call, so a change shows at the next restyling.
                return workspace && workspace->reduceTransparency();
            },
            OverlayShape::current(), SnapAssistIconCache::shared()};
}

QtSnapAssistPanel::QtSnapAssistPanel(Collaborators collaborators) : collaborators_(std::move(collaborators)) {
    // Not activated when shown: only a click into it makes it the keyboard's target.
    window_ = std::make_unique<SnapAssistWindow>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                              Qt::Tool | Qt::X11BypassWindowManagerHint);
    window_->setObjectName(QStringLiteral("snapAssistPanel"));
    QtDarkAppearance::apply(window_.get());
    // Without it the corners outside the scrim's rounding would be filled instead of showing what
    // lies behind the window.
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    // A provisional size; present fixes the real one.
    window_->resize(320, 200);
    auto* stack = new QVBoxLayout(window_.get());
    stack->setContentsMargins(0, 0, 0, 0);
    scrim_ = new QFrame(window_.get());
    scrim_->setObjectName(QStringLiteral("snapAssistScrim"));
    stack->addWidget(scrim_);
    auto* scrimLayout = new QVBoxLayout(scrim_);
    scrimLayout->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(scrim_);
    scrimLayout->addWidget(content_);
    // Created after the window and the scrim, because its callbacks measure the one and style the
    // other.
    shape_ = std::make_unique<OverlayShape>(
        window_.get(), collaborators_.compositing, [this] { return drawnRegion(); },
        [this] { applyBackgroundAppearance(); });
    // The first styling has to wait for shape_, since isShaped answers false while it is null.
    applyBackgroundAppearance();
}

QtSnapAssistPanel::~QtSnapAssistPanel() {
    // The shape's callbacks use the window and the scrim, so it is dropped before them explicitly
    // instead of relying on the order in which the members are declared.
    shape_.reset();
}

QWidget* QtSnapAssistPanel::window() const {
    return window_.get();
}

bool QtSnapAssistPanel::isVisible() const {
    return window_->isVisible();
}

bool QtSnapAssistPanel::isShaped() const {
    return shape_ && shape_->isShaped();
}

// Read from the window's current size, so a resize has to come before the shape is applied.
QRegion QtSnapAssistPanel::drawnRegion() const {
    return roundedRectRegion(QRectF(window_->rect()), snapAssistCornerRadius);
}

// Content and handlers stay in place until the next presentation with slots replaces them.
void QtSnapAssistPanel::hide() {
    window_->hide();
}

void QtSnapAssistPanel::applyBackgroundAppearance() {
    // An empty function counts as no reduction.
    const bool reduced = collaborators_.reduceTransparency && collaborators_.reduceTransparency();
    // With nothing composited behind it, the panel is opaque. Otherwise no desktop blur lies behind the
    // scrim: a dark material stands in for it, so that the texts read on whatever the panel covers, and the
    // scrim tints it as it would tint the blur.
    scrimAlpha_ = isShaped() ? 1.0 : reduced ? 0.92 : 0.45;
    QString background = QStringLiteral("rgb(28,28,30)");
    if (!isShaped()) {
        const double material = 0.85;
        // Opacity of the scrim laid over the material: what shines through both is the product of
        // their gaps. A scrim of 0.45 gives 1 - 0.15 x 0.55 = 0.9175, and one of 0.92 gives 0.988.
        const double alpha = 1 - (1 - material) * (1 - scrimAlpha_);
        const QColor base = QtDarkAppearance::background();
        const auto tinted = [&](int channel) {
            // The scrim is black and adds no colour, so the channel keeps only the material's
            // share. Dividing by the combined opacity undoes the weighting that blending applies
            // again. With a scrim of 0.45, a channel of 100 becomes 46.75 / 0.9175, rounded to 51.
            return static_cast<int>(std::lround(channel * material * (1 - scrimAlpha_) / alpha));
        };
        // The style sheet gets the opacity on a scale of 0 to 255: 0.9175 is written as 234.
        background = QStringLiteral("rgba(%1,%2,%3,%4)")
                         .arg(tinted(base.red()))
                         .arg(tinted(base.green()))
                         .arg(tinted(base.blue()))
                         .arg(static_cast<int>(std::lround(alpha * 255)));
    }
    // The selector names the scrim, so its border and background are not passed on to the widgets
    // inside it.
    scrim_->setStyleSheet(QStringLiteral("#snapAssistScrim { background: %1; border: 1px solid "
                                         "rgba(255,255,255,31); border-radius: 14px; }")
                              .arg(background));
}

void QtSnapAssistPanel::present(const std::vector<Slot>& slots,
                                const std::optional<std::string>& emptyMessage,
                                const platform::Screen& screen, SelectHandler onSelect,
                                SelectHandler onSelectDocked, std::function<void()> onClose) {
    // Nothing is rebuilt here: the earlier content and handlers stay as they were, only out of
    // sight.
    if (slots.empty()) {
        window_->hide();
        return;
    }
    const bool isEnglish =
        collaborators_.languageStore && collaborators_.languageStore->language() == AppLanguage::english;
    // Each button holds its own share of its handler, so replacing these members does not take the
    // function away from a connection made for the earlier content.
    onSelect_ = std::make_shared<SelectHandler>(std::move(onSelect));
    onSelectDocked_ = std::make_shared<SelectHandler>(std::move(onSelectDocked));
    onClose_ = std::make_shared<std::function<void()>>(std::move(onClose));
    // Without a cache the answer is empty, and the tile draws its placeholder.
    const auto iconFor = [this](const std::optional<std::string>& bundleIdentifier) {
        return collaborators_.icons ? collaborators_.icons->icon(bundleIdentifier) : std::nullopt;
    };

    // Takes the header, the tiles and their badges along, and leaves the scrim's layout empty for
    // the new content. Pointers to earlier tiles end here.
    delete content_;
    content_ = new QWidget(scrim_);
    content_->setObjectName(QStringLiteral("snapAssistContent"));
    scrim_->layout()->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QWidget(content_);
    // The sum of the title's 24, the spacing of 4 and the subtitle's 36.
    header->setFixedHeight(64);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(
        snapAssistLabel(SnapAssistTexts::title(slots, isEnglish), "snapAssistTitle", 24, header));
    // An empty message takes the subtitle's place, and no zone blocks are built below it.
    auto* subtitle =
        snapAssistLabel(emptyMessage ? *emptyMessage : SnapAssistTexts::subtitle(slots, isEnglish),
                        "snapAssistSubtitle", 36, header);
    subtitle->setWordWrap(true);
    QtDarkAppearance::setTextColour(subtitle, QtDarkAppearance::secondaryText());
    subtitle->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    texts->addWidget(subtitle);
    headerRow->addLayout(texts, 1);
    auto* close = new QPushButton(QStringLiteral("\u2715"), header);
    close->setObjectName(QStringLiteral("snapAssistClose"));
    close->setFixedSize(28, 28);
    close->setToolTip(assistQString(SnapAssistTexts::closeTitle(isEnglish)));
    close->setAccessibleName(close->toolTip());
    QObject::connect(close, &QPushButton::clicked, close, [handler = onClose_] {
        if (*handler) (*handler)();
    });
    headerRow->addWidget(close, 0, Qt::AlignTop);
    column->addWidget(header);

    std::vector<int> openCounts;
    std::vector<int> dockedCounts;
    int maxTiles = 0;
    // The counts keep one entry per slot, zeros included, and give the height. The longest single
    // row gives the width: 3 open and 5 docked tiles count as 5, not 8. They are also gathered
    // when there is an empty message, because the width still depends on them.
    for (const auto& slot : slots) {
        openCounts.push_back(static_cast<int>(slot.candidates.size()));
        dockedCounts.push_back(static_cast<int>(slot.dockedCandidates.size()));
        maxTiles = std::max({maxTiles, openCounts.back(), dockedCounts.back()});
    }

    if (!emptyMessage) {
        // The same question is put to the height calculation below, so that hidden labels are not
        // given room.
        const bool hidesZoneLabel = SnapAssistTexts::usesSingleZoneName(slots);
        for (const auto& slot : slots) {
            auto* block = new QWidget(content_);
            block->setObjectName(QStringLiteral("slotBlock"));
            block->setProperty("zoneID", assistQString(slot.zoneID));
            auto* blockColumn = new QVBoxLayout(block);
            blockColumn->setContentsMargins(0, 0, 0, 0);
            blockColumn->setSpacing(4);
            if (!hidesZoneLabel)
                blockColumn->addWidget(snapAssistLabel(slot.zoneTitle, "zoneLabel", 22, block));
            const std::string hint = SnapAssistTexts::placeHint(slot.zoneTitle, isEnglish);
            if (!slot.candidates.empty()) {
                std::vector<QPushButton*> tiles;
                for (const auto& candidate : slot.candidates)
                    tiles.push_back(snapAssistTile(
                        content_, "openTile", iconFor(candidate.bundleIdentifier), 58,
                        SnapAssistTexts::openCaption(candidate), std::nullopt,
                        SnapAssistTexts::openTooltip(candidate), hint,
                        [handler = onSelect_, zoneID = slot.zoneID, windowID = candidate.windowID] {
                            // Zone and window are captured by value, because the tile outlives
                            // this call and the slots belong to the caller.
                            if (*handler) (*handler)(zoneID, windowID);
                        }));
                blockColumn->addWidget(snapAssistRow("openRow", tiles));
            }
            if (!slot.dockedCandidates.empty()) {
                blockColumn->addWidget(snapAssistLabel(SnapAssistTexts::dockedSectionTitle(isEnglish),
                                                       "dockedSectionTitle", 18, block));
                // Docked tiles may carry a second caption; their icon is 52 points instead of 58,
                // which leaves more room for text in a tile of the same size.
                std::vector<QPushButton*> tiles;
                for (const auto& candidate : slot.dockedCandidates)
                    tiles.push_back(snapAssistTile(
                        content_, "dockedTile", iconFor(candidate.bundleIdentifier), 52,
                        SnapAssistTexts::dockedPrimary(candidate),
                        SnapAssistTexts::dockedSecondary(candidate),
                        SnapAssistTexts::dockedAccessibilityLabel(candidate, isEnglish), hint,
                        [handler = onSelectDocked_, zoneID = slot.zoneID, windowID = candidate.windowID] {
                            if (*handler) (*handler)(zoneID, windowID);
                        }));
                blockColumn->addWidget(snapAssistRow("dockedRow", tiles));
            }
            column->addWidget(block);
        }
    }
    // Takes up any height left over, so that the blocks stay together at the top.
    column->addStretch();

    // Asked again at each presentation, so that a changed transparency setting takes effect.
    applyBackgroundAppearance();
    const double width = SnapAssistPanelGeometry::panelWidth(maxTiles);
    const double height = emptyMessage
                              ? SnapAssistPanelGeometry::headerOnlyHeight
                              : SnapAssistPanelGeometry::fittingPanelHeight(
                                    openCounts, dockedCounts, SnapAssistTexts::usesSingleZoneName(slots));
    // Centred in the platform's coordinates first and turned into Qt's afterwards, so the flip is
    // made with the final height.
    const QRect frame =
        snapAssistQtGlobalRect(SnapAssistPanelGeometry::centeredFrame({width, height}, screen.frame));
    // Fixed at every presentation, both ways, to the height the content needs.
    window_->setFixedSize(frame.size());
    window_->move(frame.topLeft());
    // Comes after the resize, because drawnRegion reads the window's size, and before show, so
    // that the window appears already cut.
    shape_->apply();
    window_->show();
}

// Registers a function that makes the panel; no QtSnapAssistPanel is built in this body.
void installSnapAssistPanel() {
    SnapAssistPanel::installShared(
        std::make_shared<DeferredSnapAssistPanel>([] { return std::make_unique<QtSnapAssistPanel>(); }));
}

}  // namespace quenvale::hud_views
