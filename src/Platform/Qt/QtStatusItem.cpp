// The tray icon, its drawn symbols and the popup panel that stands for the popover.
#include "Platform/Qt/QtStatusItem.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Qt/QtDarkAppearance.hpp"
#include "Platform/Qt/QtHostedView.hpp"

namespace quenvale::platform::qt {

namespace statusgeometry {

// Qt's global coordinates run down from the top of the primary screen; ours run up from its bottom.
double primaryBottom() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().y() + primary->geometry().height() : 0;
}

Rect toScreenRect(const QRect& r) {
    return Rect(r.x(), primaryBottom() - (r.y() + r.height()), r.width(), r.height());
}

QRect toQtRect(const Rect& r) {
    return QRect(static_cast<int>(std::lround(r.minX())),
                 static_cast<int>(std::lround(primaryBottom() - r.maxY())),
                 static_cast<int>(std::lround(r.width())), static_cast<int>(std::lround(r.height())));
}

}  // namespace statusgeometry

namespace statussymbols {

// A symbol is a rounded frame with some of its panes filled, in fractions of the frame.
struct SymbolShape {
    const char* name;
    std::vector<QRectF> filledPanes;
    bool gapsBetweenPanes;
};

const std::vector<SymbolShape>& shapes() {
    static const std::vector<SymbolShape> table{
        {"rectangle.split.2x1.fill", {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}, true},
        {"rectangle.split.1x2.fill", {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}}, true},
        {"rectangle.split.2x2.fill",
         {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}},
         true},
        {"rectangle.split.3x1.fill",
         {{0, 0, 1.0 / 3, 1}, {1.0 / 3, 0, 1.0 / 3, 1}, {2.0 / 3, 0, 1.0 / 3, 1}},
         true},
        {"rectangle.lefthalf.filled", {{0, 0, 0.5, 1}}, false},
        {"rectangle.righthalf.filled", {{0.5, 0, 0.5, 1}}, false},
    };
    return table;
}

const SymbolShape* shape(const std::string& symbolName) {
    const auto& table = shapes();
    const auto it =
        std::find_if(table.begin(), table.end(), [&](const auto& s) { return symbolName == s.name; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace statussymbols

// Tells the item when the popup hides, whoever hid it, and when its content asks for another size.
// Qt closes its popups whenever the application loses the focus, also when it learns of that late: on a
// busy desktop, the focus a closed window of ours lost a moment before the popover opened would close
// the popover as it opens. Besides the item itself, only a click (outside it) or a key (Escape) closes it.
class QtStatusItem::HideWatcher final : public QObject {
  public:
    explicit HideWatcher(QtStatusItem& item) : item_(item) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Close:
                if (!item_.closing_ && QGuiApplication::mouseButtons() == Qt::NoButton && !pressHeld_ &&
                    !keyHeld_) {
                    event->ignore();
                    return true;
                }
                break;
            case QEvent::MouseButtonPress:
                pressHeld_ = true;
                break;
            case QEvent::MouseButtonRelease:
                pressHeld_ = false;
                break;
            case QEvent::KeyPress:
                keyHeld_ = true;
                break;
            case QEvent::KeyRelease:
                keyHeld_ = false;
                break;
            case QEvent::Show:
                pressHeld_ = keyHeld_ = false;
                break;
            case QEvent::Hide:
                item_.popoverHidden();
                break;
            case QEvent::LayoutRequest:
                item_.refitPopover();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QtStatusItem& item_;
    // A button or a key went down in the popover and has not come up since.
    bool pressHeld_ = false;
    bool keyHeld_ = false;
};

// A compositing window manager (mutter, under load) may leave a tray's slot empty: the paint Qt makes
// when the tray maps the icon reaches the icon window but never the screen, and nothing paints the icon
// again. The tray sends no event of its own once it has placed the icon, so the icon window is painted
// again a few times after the tray last showed, moved or resized it; those later paints are shown.
class QtStatusItem::IconRepainter final : public QObject {
  public:
    IconRepainter() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] { repaint(); });
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) &&
            watched->isWidgetType() && isIconWindow(watched)) {
            icon_ = static_cast<QWidget*>(watched);
            step_ = 0;
            timer_.start(kDelaysMs[0]);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    // Qt's own widget for the icon in an XEmbed tray, which Qt names after its class.
    static bool isIconWindow(const QObject* object) { return object->objectName() == "QSystemTrayIconSys"; }
    void repaint() {
        if (!icon_ || !icon_->isVisible()) return;
        icon_->update();
        if (++step_ < std::size(kDelaysMs)) timer_.start(kDelaysMs[step_] - kDelaysMs[step_ - 1]);
    }
    static constexpr int kDelaysMs[] = {250, 1000, 3000};
    QTimer timer_;
    QPointer<QWidget> icon_;
    size_t step_ = 0;
};

namespace statusicon {

// Qt spreads a fill of 96 spans or more over its global thread pool, whose threads then idle in the
// program for half a minute; the 44-pixel icon's fills reach that. Painted in bands of 16 rows (twice as
// many as still stay below it) none does, and a clip leaves the coverage the rasterizer computes alone,
// so the pixels are the same. Each band rasterizes the whole shape again: few bands keep that cheap.
constexpr int kBandRows = 16;

template <typename Paint>
void paintInBands(QPainter& painter, int pixels, const Paint& paint) {
    for (int top = 0; top < pixels; top += kBandRows) {
        painter.save();
        painter.setClipRect(QRect(0, top, pixels, kBandRows));
        paint();
        painter.restore();
    }
}

}  // namespace statusicon

QPixmap QtStatusItem::drawSymbol(const std::string& symbolName, const QColor& color, int pixels) {
    const auto* shape = statussymbols::shape(symbolName);
    if (!shape || pixels <= 0) return QPixmap();
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = pixels / 22.0;
    const QRectF body(1.5 * unit, 4.5 * unit, 19 * unit, 13 * unit);
    const double stroke = 1.5 * unit;
    const QRectF inside = body.adjusted(2 * unit, 2 * unit, -2 * unit, -2 * unit);
    const double gap = shape->gapsBetweenPanes ? 0.75 * unit : 0;
    statusicon::paintInBands(painter, pixels, [&] {
        painter.setPen(QPen(color, stroke));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body, 2.5 * unit, 2.5 * unit);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const QRectF& pane : shape->filledPanes) {
            QRectF r(inside.x() + pane.x() * inside.width(), inside.y() + pane.y() * inside.height(),
                     pane.width() * inside.width(), pane.height() * inside.height());
            painter.drawRect(r.adjusted(pane.x() > 0 ? gap : 0, pane.y() > 0 ? gap : 0,
                                        pane.right() < 1 ? -gap : 0, pane.bottom() < 1 ? -gap : 0));
        }
    });
    return pixmap;
}

QtStatusItem::QtStatusItem(std::function<bool()> isCompositing, std::function<std::vector<Screen>()> screens)
    : tray_(std::make_unique<QSystemTrayIcon>()),
      isCompositing_(std::move(isCompositing)),
      screens_(std::move(screens)) {
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason != QSystemTrayIcon::Trigger || !onClick_) return;
                         auto onClick = onClick_;  // the handler may replace itself
                         onClick();
                     });
}

QtStatusItem::~QtStatusItem() {
    if (iconRepainter_ && qApp) qApp->removeEventFilter(iconRepainter_.get());
    if (popover_) popover_->removeEventFilter(hideWatcher_.get());
}

bool QtStatusItem::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtStatusItem::show() {
    if (shown_) return;
    shown_ = true;
    if (icon_.isNull()) {
        symbolName_ = fallbackSymbolName;
        redrawIcon();
    }
    // Qt makes its icon window when a tray appears, which may be later: every one it makes is watched.
    if (!iconRepainter_ && qApp) {
        iconRepainter_ = std::make_unique<IconRepainter>();
        qApp->installEventFilter(iconRepainter_.get());
    }
    // Qt embeds the icon as soon as a tray appears, so it is shown even while none runs.
    tray_->show();
}

bool QtStatusItem::setSymbol(const std::string& symbolName, const std::string& accessibilityDescription) {
    // The icon is refreshed on every preset and permission change, mostly to the same symbol.
    const bool drawn = symbolName == symbolName_ && !icon_.isNull();
    if (!drawn && !statussymbols::shape(symbolName)) return false;
    if (tray_->toolTip().isEmpty()) tray_->setToolTip(QString::fromStdString(accessibilityDescription));
    if (drawn) return true;
    symbolName_ = symbolName;
    redrawIcon();
    return true;
}

void QtStatusItem::setTint(StatusItemTint tint) {
    if (tint == tint_ && !icon_.isNull()) return;
    tint_ = tint;
    if (!symbolName_.empty()) redrawIcon();
}

// A light symbol on a dark rounded plate reads on light and dark panels alike.
void QtStatusItem::redrawIcon() {
    auto& icon = drawnIcons_[{symbolName_, tint_}];
    if (icon.isNull()) icon = drawIcon();
    icon_ = icon;
    tray_->setIcon(icon_);
}

QIcon QtStatusItem::drawIcon() const {
    const QColor color = tint_ == StatusItemTint::orange ? orangeTint() : QtDarkAppearance::text();
    QIcon icon;
    for (int pixels : {16, 22, 32, 44}) {
        QPixmap pixmap(pixels, pixels);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QtDarkAppearance::withAlpha(QtDarkAppearance::background(), 0.9));
        const double radius = pixels * 0.2;
        statusicon::paintInBands(painter, pixels, [&] {
            painter.drawRoundedRect(QRectF(0, pixels * 0.08, pixels, pixels * 0.84), radius, radius);
        });
        painter.drawPixmap(0, 0, drawSymbol(symbolName_, color, pixels));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void QtStatusItem::setToolTip(const std::string& toolTip) {
    tray_->setToolTip(QString::fromStdString(toolTip));
}

void QtStatusItem::setMenu(std::vector<StatusMenuEntry> entries) {
    entries_ = std::move(entries);
    if (entries_.empty()) {
        tray_->setContextMenu(nullptr);
        menu_.reset();
        return;
    }
    auto menu = std::make_unique<QMenu>();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const auto& entry = entries_[i];
        if (entry.isSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(entry.title));
        action->setEnabled(entry.isEnabled && entry.action);
        // Copy the action: it may replace the menu (and this entry) while it runs.
        QObject::connect(action, &QAction::triggered, [run = entry.action] {
            if (run) run();
        });
    }
    tray_->setContextMenu(menu.get());
    // The old menu may be the one whose action is running; Qt deletes it once that returns.
    if (menu_) menu_.release()->deleteLater();
    menu_ = std::move(menu);
}

// A see-through window only where a compositor blends it: elsewhere its transparent pixels show black,
// so the content paints the whole square.
void QtStatusItem::ensurePopover() {
    const bool translucent = isCompositing_ && isCompositing_();
    if (popover_ && popover_->testAttribute(Qt::WA_TranslucentBackground) == translucent) return;
    if (popover_ && popover_->isVisible()) return;  // switched on the next opening
    auto popover = std::make_unique<QFrame>(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    popover->setObjectName("statusItemPopover");
    QtDarkAppearance::apply(popover.get());
    popover->setAttribute(Qt::WA_TranslucentBackground, translucent);
    popover->setAutoFillBackground(!translucent);
    auto* layout = new QVBoxLayout(popover.get());  // owned by the panel
    layout->setContentsMargins(0, 0, 0, 0);
    if (!hideWatcher_) hideWatcher_ = std::make_unique<HideWatcher>(*this);
    if (popover_) {
        popover_->removeEventFilter(hideWatcher_.get());
        if (contentWidget_) {
            popover_->layout()->removeWidget(contentWidget_);
            contentWidget_->setParent(popover.get());
            layout->addWidget(contentWidget_);
        }
    }
    popover_ = std::move(popover);
    popover_->installEventFilter(hideWatcher_.get());
}

QSize QtStatusItem::fittedPopoverSize(Size requested) const {
    const int width = static_cast<int>(std::lround(requested.width));
    int height = static_cast<int>(std::lround(requested.height));
    if (contentWidget_) {
        const QSize hint = contentWidget_->sizeHint();
        if (hint.isValid() && hint.height() > 0) height = hint.height();
    }
    if (const auto visible = anchorVisibleFrame()) {
        // The popover opens on the icon's side of the screen and never covers the icon.
        double room = visible->height();
        if (const auto anchor = anchorFrame()) {
            room = anchor->midY() >= visible->midY()
                       ? std::min(anchor->minY(), visible->maxY()) - visible->minY()
                       : visible->maxY() - std::max(anchor->maxY(), visible->minY());
        }
        const int available = static_cast<int>(std::floor(room)) - popoverVerticalMargin;
        height = std::min(height, std::max(available, 1));
    }
    return {width, std::max(height, 1)};
}

void QtStatusItem::refitPopover() {
    if (!popover_ || !popover_->isVisible() || requestedSize_.width <= 0) return;
    const QSize fitted = fittedPopoverSize(requestedSize_);
    if (fitted == popover_->size()) return;
    QRect geometry = popover_->geometry();
    const auto anchor = anchorFrame();
    // Below the icon the top edge stays where it is; above it, the bottom edge does.
    const bool belowIcon = !anchor || statusgeometry::toQtRect(*anchor).center().y() <= geometry.center().y();
    const int top = belowIcon ? geometry.top() : geometry.bottom() + 1 - fitted.height();
    geometry = QRect(QPoint(geometry.left(), top), fitted);
    if (const auto visible = anchorVisibleFrame()) {
        const QRect area = statusgeometry::toQtRect(*visible);
        if (geometry.bottom() > area.bottom()) geometry.moveBottom(area.bottom());
        if (geometry.top() < area.top()) geometry.moveTop(area.top());
    }
    popover_->setFixedSize(geometry.size());
    popover_->move(geometry.topLeft());
}

QWidget* QtStatusItem::popoverWidget() const {
    return popover_.get();
}

// The widgets are made when the popover is on screen: contents replaced while it is closed (and all of
// them where no tray ever opens it) cost nothing.
void QtStatusItem::setPopoverContent(std::shared_ptr<HostedView> content) {
    content_ = std::move(content);
    contentInstalled_ = false;
    if (popover_ && popover_->isVisible()) installContent();
}

void QtStatusItem::installContent() {
    ensurePopover();
    contentInstalled_ = true;
    std::unique_ptr<QWidget> widget;
    if (auto* view = dynamic_cast<const QtHostedView*>(content_.get())) widget = view->makeWidget();
    if (!widget) widget = std::make_unique<QWidget>();
    // Content refreshed while the popover is open (after a click in it) stays where the user scrolled.
    std::optional<int> scrolled;
    if (contentWidget_) {
        if (const auto* area = contentWidget_->findChild<QScrollArea*>(); area && popover_->isVisible())
            scrolled = area->verticalScrollBar()->value();
        // The old content may be running the code that replaces it; Qt deletes it once that returns.
        popover_->layout()->removeWidget(contentWidget_);
        contentWidget_->hide();
        contentWidget_->deleteLater();
    }
    contentWidget_ = widget.release();  // the panel's layout owns it from here
    popover_->layout()->addWidget(contentWidget_);
    // A child added to a visible panel stays hidden and unplaced until told otherwise.
    if (popover_->isVisible()) {
        popover_->layout()->activate();
        contentWidget_->show();
    }
    if (scrolled && *scrolled > 0) restoreScrollPosition(*scrolled);
}

// The new content's scroll range is known once its layout has run, which may be a turn of the loop later.
void QtStatusItem::restoreScrollPosition(int scrolled) {
    auto* area = contentWidget_->findChild<QScrollArea*>();
    if (!area) return;
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(scrolled);
    if (bar->value() == scrolled) return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar, scrolled, connection] {
        bar->setValue(scrolled);
        if (bar->value() == scrolled) QObject::disconnect(*connection);
    });
    // A shorter content never reaches the old position: it keeps its end in view, and stops following.
    QTimer::singleShot(0, bar, [connection] { QObject::disconnect(*connection); });
}

void QtStatusItem::showPopover(std::shared_ptr<HostedView> content, Size size) {
    // A desktop that started or stopped compositing gets a popover window of the matching kind.
    if (!popover_ || !popover_->isVisible()) ensurePopover();
    if (content != content_ || !contentInstalled_) {
        content_ = std::move(content);
        installContent();
    }
    requestedSize_ = size;
    const QSize pixels = fittedPopoverSize(size);
    popover_->setFixedSize(pixels);
    if (popover_->isVisible()) return;
    const auto anchor = anchorFrame();
    const auto visible = anchorVisibleFrame();
    if (anchor && visible) {
        const Rect frame =
            popoverFrameFor(*anchor, Size{double(pixels.width()), double(pixels.height())}, *visible);
        popover_->move(statusgeometry::toQtRect(frame).topLeft());
    }
    popover_->show();
}

void QtStatusItem::closePopover() {
    if (!popover_ || !popover_->isVisible()) return;
    closing_ = true;
    popover_->hide();
    closing_ = false;
}

void QtStatusItem::popoverHidden() {
    if (closing_ || !onClosed_) return;
    auto onClosed = onClosed_;
    onClosed();
}

bool QtStatusItem::isPopoverShown() const {
    return popover_ && popover_->isVisible();
}

std::optional<Rect> QtStatusItem::popoverFrame() const {
    if (!isPopoverShown()) return std::nullopt;
    return statusgeometry::toScreenRect(popover_->geometry());
}

void QtStatusItem::setPopoverFrame(const Rect& frame) {
    if (!isPopoverShown()) return;
    const QRect r = statusgeometry::toQtRect(frame);
    popover_->setFixedSize(r.size());
    popover_->move(r.topLeft());
}

std::optional<Rect> QtStatusItem::anchorFrame() const {
    // Trays that speak StatusNotifierItem give no geometry: the pointer is where the click was.
    QRect anchor = tray_->geometry();
    if (!anchor.isValid() || anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(0, 0));
    if (!QGuiApplication::primaryScreen()) return std::nullopt;
    return statusgeometry::toScreenRect(anchor);
}

std::optional<Rect> QtStatusItem::anchorVisibleFrame() const {
    if (screens_) {
        if (const auto anchor = anchorFrame()) {
            if (auto visible = popoverVisibleFrame(*anchor, screens_())) return visible;
        }
    }
    QRect anchor = tray_->geometry();
    const QPoint point = anchor.isValid() && !anchor.isEmpty() ? anchor.center() : QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return statusgeometry::toScreenRect(screen->availableGeometry());
}

}  // namespace quenvale::platform::qt
