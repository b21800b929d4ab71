// The chooser strip's widgets and overlay window.
#include "Features/Drag/Views/DragLayoutChooserView.hpp"

#include <cmath>
#include <utility>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "Features/Drag/DragLayoutChooserGeometry.hpp"
#include "Features/Drag/DragLayoutChooserPanel.hpp"
#include "Features/Drag/WorkspaceMiniatureLayout.hpp"
#include "Features/HUD/Views/OverlayShape.hpp"
#include "Features/HUD/Views/PresetPickerParts.hpp"
#include "Features/MenuBar/Views/WorkspaceMiniatureView.hpp"

namespace quenvale::drag_views {

namespace chooserview {

using Geometry = DragLayoutChooserGeometry;

// Draws the strip of layout choices offered during a drag and hosts it in a frameless overlay
// window. installChooserView registers show and hide callbacks with the shared
// DragLayoutChooserPanel, and the first show creates the QtDragLayoutChooserPanel. The window and
// its backdrop then live on, while each show replaces the DragLayoutChooserView and its tiles.
// This radius serves both the painted plate and the region the window is cut to, so the two
// outlines agree.
constexpr double backgroundCornerRadius = 14;

// The window's backdrop: a dark rounded plate standing in for the blurred HUD material.
class ChooserBackdrop : public QWidget {
  public:
    using QWidget::QWidget;
    // Where nothing shows through, the plate is opaque.
    bool opaque = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // An alpha of 220 out of 255 lets about 14% of the desktop through.
        painter.setBrush(QColor(30, 30, 32, opaque ? 255 : 220));
        painter.drawRoundedRect(QRectF(rect()), backgroundCornerRadius, backgroundCornerRadius);
    }
};

// The tile becomes the content's Qt parent and so deletes it. An item that is not a preset is
// taken to be a group, whose pointer is used without a test.
QWidget* makeTileContent(const DragChooserItem& item, bool isActive, QWidget* tile) {
    const platform::Size size = WorkspaceMiniatureLayout::chooserTileSize;
    if (const auto* preset = item.asPreset()) {
        auto* thumbnail = new hud_views::PresetPickerThumbnailView(preset->preset, isActive, tile);
        thumbnail->setFixedSize(static_cast<int>(size.width), static_cast<int>(size.height));
        return thumbnail;
    }
    // Only the zones are drawn: a group's name stays in the item.
    return new WorkspaceMiniatureView(item.asGroup()->previewZones, isActive, size, tile);
}

}  // namespace chooserview

DragLayoutChooserView::DragLayoutChooserView(std::vector<DragChooserItem> items,
                                             std::optional<int> hoveredIndex, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), hoveredIndex_(hoveredIndex) {
    using chooserview::Geometry;
    setObjectName(QStringLiteral("dragLayoutChooserView"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Mouse events pass through the strip, so hovering cannot be learnt from Qt here; the
    // highlighted index is handed in.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int count = static_cast<int>(items_.size());
    // An empty list gets zero width at the normal height, without asking panelSize for a count of
    // 0.
    const platform::Size panel =
        count > 0 ? Geometry::panelSize(count) : platform::Size{0, Geometry::panelHeight};
    resize(static_cast<int>(std::lround(panel.width)), static_cast<int>(std::lround(panel.height)));

    const int tileWidth = static_cast<int>(Geometry::tileWidth);
    const int tileHeight = static_cast<int>(Geometry::tileHeight);
    // Vertically centred in the strip: with the 70-point panel this is the 8-point padding.
    const int tileY = (height() - tileHeight) / 2;
    for (int i = 0; i < count; ++i) {
        auto* tile = new QWidget(this);
        tile->setObjectName(QStringLiteral("chooserTile.%1").arg(i));
        tile->setAttribute(Qt::WA_TranslucentBackground);
        // Tile 0 starts at the padding, and tile 2 lies two tile widths and two gaps further
        // right. Each measure is cut to whole pixels before the sum, so the steps between tiles
        // are equal.
        const int tileX =
            static_cast<int>(Geometry::padding) + i * (tileWidth + static_cast<int>(Geometry::spacing));
        tile->setGeometry(tileX, tileY, tileWidth, tileHeight);
        QWidget* content =
            chooserview::makeTileContent(items_[static_cast<std::size_t>(i)], isTileActive(i), tile);
        // With an 82 x 54 tile and 70 x 42 content this leaves a margin of 6 on each side.
        content->move((tileWidth - content->width()) / 2, (tileHeight - content->height()) / 2);
        // Plain pointers without ownership: the tiles are children of this view and die with it.
        tiles_.push_back(tile);
    }
}

QtDragLayoutChooserPanel::QtDragLayoutChooserPanel(platform::Compositing* compositing) {
    // The flags keep the overlay out of the drag's way: on top, without focus, transparent to
    // input and, on X11, not handled by the window manager.
    auto backdrop = std::make_unique<chooserview::ChooserBackdrop>(
        nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                     Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint |
                     Qt::WindowTransparentForInput);
    // Kept because window_ holds the backdrop as a plain QWidget, through which the opaque flag
    // cannot be reached.
    chooserview::ChooserBackdrop* plate = backdrop.get();
    window_ = std::move(backdrop);
    window_->setObjectName(QStringLiteral("dragLayoutChooserPanel"));
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setAttribute(Qt::WA_TransparentForMouseEvents);
    window_->setFocusPolicy(Qt::NoFocus);
    window_->resize(100, static_cast<int>(DragLayoutChooserGeometry::panelHeight));
    // An empty view from the start means view() is not null before the first show.
    view_ = new DragLayoutChooserView({}, std::nullopt, window_.get());
    // Evaluated when called, so the region follows whatever size show has given the window.
    const auto region = [this] {
        return hud_views::roundedRectRegion(QRectF(window_->rect()), chooserview::backgroundCornerRadius);
    };
    // The callback keeps the plate's opacity in step with the shape. While OverlayShape is being
    // constructed shape_ is still null and isShaped() answers false, so the flag is set once more
    // after the assignment.
    shape_ = std::make_unique<hud_views::OverlayShape>(window_.get(), compositing, region,
                                                       [this, plate] { plate->opaque = isShaped(); });
    plate->opaque = isShaped();
}

QtDragLayoutChooserPanel::~QtDragLayoutChooserPanel() {
    // The shape goes first, while the window it was given and the plate its callback writes to
    // still exist.
    shape_.reset();
}

bool QtDragLayoutChooserPanel::isShaped() const {
    return shape_ && shape_->isShaped();
}

// Only the y axis turns over: the frame's upper edge, maxY, becomes Qt's top. On a primary screen
// 1080 high starting at 0, a frame from y 900 to 970 gets top 1080 - 970 = 110 and height 70.
QRect QtDragLayoutChooserPanel::globalRect(const platform::Rect& frame) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double primaryBottom = primary ? primary->geometry().y() + primary->geometry().height() : 0;
    return QRect(static_cast<int>(std::lround(frame.minX())),
                 static_cast<int>(std::lround(primaryBottom - frame.maxY())),
                 static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height())));
}

void QtDragLayoutChooserPanel::show(const std::vector<DragChooserItem>& items,
                                    std::optional<int> hoveredIndex, const platform::Rect& frame) {
    // Each show draws a new view; nothing of the previous one is kept.
    delete view_;
    view_ = new DragLayoutChooserView(items, hoveredIndex, window_.get());
    const QRect target = globalRect(frame);
    window_->setGeometry(target);
    // Tiles keep the positions computed from the item count, so a frame of another size does not
    // move them.
    view_->setGeometry(0, 0, target.width(), target.height());
    // Qt does not show a child added to an already visible window by itself, which is the case
    // when one show follows another.
    view_->show();
    // Must follow setGeometry, because the region is computed from the window's current rectangle.
    shape_->apply();
    window_->show();
    window_->raise();
    window_->update();
}

void QtDragLayoutChooserPanel::hide() {
    // The window and its last view are kept for the next show.
    window_->hide();
}

// The panel's widgets are made the first time a drag shows the chooser.
void installChooserView() {
    // Both callbacks hold the same shared slot, so hide sees the panel that show created, and the
    // panel lives as long as one of them does.
    auto panel = std::make_shared<std::unique_ptr<QtDragLayoutChooserPanel>>();
    DragLayoutChooserPanel::shared()->setHost(
        {[panel](const std::vector<DragChooserItem>& items, std::optional<int> hoveredIndex,
                 const platform::Rect& frame) {
             // The compositing state is fetched at the first show, not at installation.
             if (!*panel)
                 *panel = std::make_unique<QtDragLayoutChooserPanel>(hud_views::OverlayShape::current());
             (*panel)->show(items, hoveredIndex, frame);
         },
         [panel] {
             // A hide that arrives before the first show does nothing and creates no window.
             if (*panel) (*panel)->hide();
         }});
}

}  // namespace quenvale::drag_views
