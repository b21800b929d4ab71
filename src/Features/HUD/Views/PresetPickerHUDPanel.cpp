// The preset picker panel: showing, sizing, centring, following the preset list and closing on clicks
// elsewhere.
#include "Features/HUD/Views/PresetPickerHUDPanel.hpp"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QSizeF>
#include <QVBoxLayout>
#include <QWidget>

#include "Features/HUD/AutoLayoutToastPresenter.hpp"
#include "Features/HUD/Views/OverlayShape.hpp"
#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Platform.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale::hud_views {

namespace {

constexpr std::string_view presetPickerLogCategory = "PresetPickerHUD";
constexpr int kPickerCornerRadius = 18;

// Trims the six decimals of std::to_string but keeps at least one: 480.000000 becomes 480.0 and
// 512.500000 becomes 512.5.
std::string presetPickerSizeText(const QSizeF& size) {
    const auto number = [](double v) {
        std::string text = std::to_string(v);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text += '0';
        return text;
    };
    return "(" + number(size.width()) + ", " + number(size.height()) + ")";
}

}  // namespace

PresetPickerHUDPanel::Collaborators PresetPickerHUDPanel::Collaborators::current() {
    Collaborators c;
    c.view = PresetPickerHUDView::Collaborators::current();
    c.isAutoLayoutOn = [](const platform::Screen& screen) {
        // A screen that is enabled while tiling is frozen reads as off.
        return LayoutStorage::isAutoTilingEnabled(screen) && !LayoutStorage::isAutoTilingFrozen();
    };
    c.setAutoLayoutOn = [](bool on, const platform::Screen& screen) {
        LayoutStorage::setAutoTilingEnabled(on, screen);
        AutoLayoutToastPresenter::shared()->present(on);
        // Switching on also lifts the freeze, since isAutoLayoutOn would otherwise still answer
        // false. Switching off leaves the freeze as it is.
        if (on) {
            LayoutStorage::setAutoTilingFrozen(false);
            LayoutTransactionOrchestrator::shared()->reactivateAutoTilingOnAllScreens();
        }
        MenuBarSettingsStore::shared()->refreshAutoTilingForCurrentSpace();
    };
    c.events = platform::current().events;
    c.mainQueue = platform::current().mainQueue;
    c.compositing = OverlayShape::current();
    return c;
}

std::shared_ptr<PresetPickerHUDPanel> PresetPickerHUDPanel::shared() {
    return platform::sharedService<PresetPickerHUDPanel>(
        [] { return std::make_shared<PresetPickerHUDPanel>(Collaborators::current()); });
}

// Builds the empty window; the view comes with the first show(). The panel must be owned by a
// shared_ptr, because its callbacks use weak_from_this() and would find no panel without one.
PresetPickerHUDPanel::PresetPickerHUDPanel(Collaborators collaborators)
    : collaborators_(std::move(collaborators)) {
    // The window takes no focus and bypasses the X11 window manager, so its position comes from
    // centerOnScreen() alone.
    window_ =
        std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                                               Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    window_->setObjectName(QStringLiteral("presetPickerPanel"));
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    // The background is a rounded rectangle; outside it the desktop shows through where it composites,
    // and the window is cut to it where it does not.
    window_->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Keeps the layout from imposing its own size limits on the window, which
    // applyFittingContentSize() sizes.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    background_ = new QFrame(window_.get());
    background_->setObjectName(QStringLiteral("presetPickerBackground"));
    background_->setStyleSheet(
        QStringLiteral("#presetPickerBackground { background: rgb(30, 30, 34); border-radius: %1px; }")
            .arg(kPickerCornerRadius));
    auto* backgroundLayout = new QVBoxLayout(background_);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(background_);
    window_->resize(480, 480);
    // The region is worked out at each apply(), so it follows the window's current size.
    shape_ = std::make_unique<OverlayShape>(window_.get(), collaborators_.compositing, [this] {
        return roundedRectRegion(QRectF(window_->rect()), kPickerCornerRadius);
    });
}

bool PresetPickerHUDPanel::isShaped() const {
    return shape_ && shape_->isShaped();
}

PresetPickerHUDPanel::~PresetPickerHUDPanel() {
    // Ends the compositing subscription while the window its handler uses still exists.
    shape_.reset();
    stopOutsideClickMonitor();
    if (storeToken_ && collaborators_.view.store)
        collaborators_.view.store->entriesChanged().unsubscribe(*storeToken_);
}

QWidget* PresetPickerHUDPanel::window() const {
    return window_.get();
}

bool PresetPickerHUDPanel::isVisible() const {
    return window_->isVisible();
}

// Each side is raised separately: content of 520 by 300 gives 520 by 380.
QSizeF PresetPickerHUDPanel::appliedSize(const QSizeF& fitting) {
    return QSizeF(std::max(480.0, fitting.width()), std::max(380.0, fitting.height()));
}

// A 480 by 380 panel on a 1920 by 1040 frame at (0, 0) gets the origin (720, 330). A panel larger
// than the frame sticks out equally on both sides.
platform::Point PresetPickerHUDPanel::centeredOrigin(platform::Size size, const platform::Rect& visible) {
    return {visible.midX() - size.width / 2, visible.midY() - size.height / 2};
}

// The order matters: the view is built from the stored request, its content gives the size, and
// the size gives the centre. Calling it while the panel is visible replaces the request and the
// view.
void PresetPickerHUDPanel::show(Request request) {
    request_ = std::move(request);
    rebuildRootView(request_->screen);
    applyFittingContentSize();
    centerOnScreen(request_->screen);
    // This hides only the window; the panel's own hide() would drop the request just stored.
    window_->hide();
    window_->show();

    // Follow the preset list while shown: the view redraws itself, the panel resizes and recentres.
    if (storeToken_ && collaborators_.view.store)
        collaborators_.view.store->entriesChanged().unsubscribe(*storeToken_);
    // Each show() starts from no subscription, so repeated calls never stack handlers.
    storeToken_.reset();
    if (collaborators_.view.store) {
        std::weak_ptr<PresetPickerHUDPanel> weak = weak_from_this();
        storeToken_ = collaborators_.view.store->entriesChanged().subscribe([this, weak] {
            if (!collaborators_.mainQueue) return;
            // Measuring is put off through the queue, so the view can take in the same change
            // first. By then the panel may be hidden or gone, hence the check inside.
            collaborators_.mainQueue->async([weak] {
                auto panel = weak.lock();
                if (!panel || !panel->isVisible()) return;
                panel->applyFittingContentSize();
                if (panel->request_) panel->centerOnScreen(panel->request_->screen);
            });
        });
    }

    // The earlier monitor goes first; its token would otherwise be overwritten and could no longer
    // be used to remove it.
    stopOutsideClickMonitor();
    if (collaborators_.events) {
        std::weak_ptr<PresetPickerHUDPanel> weak = weak_from_this();
        platform::MainQueue* queue = collaborators_.mainQueue;
        // The mask has one bit per event type, at the position of the type's numeric value.
        const uint64_t mask = (uint64_t{1} << static_cast<int>(platform::EventType::leftMouseDown)) |
                              (uint64_t{1} << static_cast<int>(platform::EventType::rightMouseDown));
        outsideClickMonitor_ =
            collaborators_.events->addGlobalMonitor(mask, [weak, queue](const platform::Event&) {
                // hide() removes the very monitor that is calling, so where there is a queue the
                // closing waits until the callback has returned.
                const auto close = [weak] {
                    if (auto panel = weak.lock()) panel->hide();
                };
                if (queue)
                    queue->async(close);
                else
                    close();
            });
    }
    SnapLog(presetPickerLogCategory, "show screen=" + request_->screen.localizedName, SessionLogLevel::debug);
    // Emitted on every show(), even if the panel was already visible, whereas hide() emits only on
    // a real change.
    visibilityChanged_.emit();
}

// Makes a new view from the stored request. The selection and group callbacks look the request up
// when they run, so after hide() they do nothing.
void PresetPickerHUDPanel::rebuildRootView(const platform::Screen& screen) {
    PresetPickerHUDView::Inputs inputs;
    std::weak_ptr<PresetPickerHUDPanel> weak = weak_from_this();
    inputs.activePreset = request_ ? request_->activePreset : std::nullopt;
    inputs.onSelect = [weak](LayoutPreset preset) {
        auto panel = weak.lock();
        if (!panel || !panel->request_ || !panel->request_->onSelect) return;
        // The handler hides the panel, which drops the request holding it.
        auto handler = panel->request_->onSelect;
        handler(preset);
    };
    // The groups are read once per build; a later change appears only when the view is built
    // again.
    inputs.snapGroups = request_ && request_->snapGroupsProvider ? request_->snapGroupsProvider()
                                                                 : std::vector<GroupSummary>();
    inputs.onSelectGroup = [weak](const std::string& id) {
        auto panel = weak.lock();
        if (!panel || !panel->request_) return;
        // The handler is copied before hide() clears the request that holds it. Here the panel
        // closes before the handler runs, while onSelect leaves the closing to its handler.
        auto handler = panel->request_->onSelectGroup;
        panel->hide();
        if (handler) handler(id);
    };
    inputs.onRenameGroup = [weak](const std::string& id, const std::string& name) {
        auto panel = weak.lock();
        if (!panel || !panel->request_) return;
        if (panel->request_->onRenameGroup) panel->request_->onRenameGroup(id, name);
        // The panel stays open, and the rebuild asks the provider again so that the list reflects
        // what the handler did.
        panel->refreshGroupsInPlace();
    };
    inputs.onRemoveGroup = [weak](const std::string& id) {
        auto panel = weak.lock();
        if (!panel || !panel->request_) return;
        if (panel->request_->onRemoveGroup) panel->request_->onRemoveGroup(id);
        panel->refreshGroupsInPlace();
    };
    // The screen is captured by value, so the switch stays tied to the screen this view was built
    // for. Without a collaborator it reads as off.
    inputs.isAutoLayoutOn = [this, screen] {
        return collaborators_.isAutoLayoutOn && collaborators_.isAutoLayoutOn(screen);
    };
    inputs.setAutoLayoutOn = [this, screen](bool on) {
        if (collaborators_.setAutoLayoutOn) collaborators_.setAutoLayoutOn(on, screen);
    };
    // The old view may be the sender of the change that rebuilds it.
    if (view_) {
        // Deletion is deferred, so until then the old view must stop reacting to changes, and
        // losing its parent takes it out of the background's layout.
        view_->stopObserving();
        view_->hide();
        view_->setParent(nullptr);
        view_->deleteLater();
    }
    // The background owns the view as its Qt parent; view_ only points to it.
    view_ = new PresetPickerHUDView(std::move(inputs), collaborators_.view, background_);
    background_->layout()->addWidget(view_);
}

void PresetPickerHUDPanel::applyFittingContentSize() {
    if (!view_) return;
    view_->adjustSize();
    // The view's width is fixed; its height is what its content asks for.
    const QSizeF fitting(view_->sizeHint().expandedTo(view_->minimumSize()).boundedTo(view_->maximumSize()));
    const QSizeF applied = appliedSize(fitting);
    // Only the size changes here and the old origin stays, so centerOnScreen() has to follow.
    frame_ = platform::Rect(frame_.minX(), frame_.minY(), applied.width(), applied.height());
    // Rounded up so that the content is not clipped: 480.5 becomes 481. frame_ keeps the exact
    // size.
    window_->resize(static_cast<int>(std::ceil(applied.width())),
                    static_cast<int>(std::ceil(applied.height())));
    // Must come after the resize, because the region is taken from the window's rectangle.
    shape_->apply();
    SnapLog(presetPickerLogCategory,
            "applyFittingContentSize measured=" + presetPickerSizeText(fitting) +
                " applied=" + presetPickerSizeText(applied),
            SessionLogLevel::debug);
}

void PresetPickerHUDPanel::centerOnScreen(const platform::Screen& screen) {
    const auto origin = centeredOrigin({frame_.width(), frame_.height()}, screen.visibleFrame);
    frame_ = platform::Rect(origin.x, origin.y, frame_.width(), frame_.height());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double primaryBottom = primary ? primary->geometry().y() + primary->geometry().height() : 0;
    // frame_ counts y upwards and Qt downwards, so the top edge is measured from the bottom of the
    // primary screen: with that at 1080 and a frame reaching up to 710, the window's top is at
    // 370.
    window_->move(static_cast<int>(std::lround(frame_.minX())),
                  static_cast<int>(std::lround(primaryBottom - frame_.maxY())));
}

// Repeats the build, size and centre steps of show() while leaving the window up, the
// subscriptions in place and visibilityChanged silent. It does nothing once a handler has closed
// the panel.
void PresetPickerHUDPanel::refreshGroupsInPlace() {
    if (!request_ || !isVisible()) return;
    rebuildRootView(request_->screen);
    applyFittingContentSize();
    centerOnScreen(request_->screen);
}

// Can be called with no monitor installed; clearing the token keeps a second call from removing it
// twice.
void PresetPickerHUDPanel::stopOutsideClickMonitor() {
    if (outsideClickMonitor_ && collaborators_.events)
        collaborators_.events->removeMonitor(*outsideClickMonitor_);
    outsideClickMonitor_.reset();
}

// Dropping the request releases its handlers and disables the view's callbacks that depend on it.
// The view itself stays until the next build. Calling it on a hidden panel repeats the cleanup
// without a signal.
void PresetPickerHUDPanel::hide() {
    request_.reset();
    if (storeToken_ && collaborators_.view.store)
        collaborators_.view.store->entriesChanged().unsubscribe(*storeToken_);
    storeToken_.reset();
    stopOutsideClickMonitor();
    // Read before the window is hidden, since afterwards the answer would be false every time.
    const bool wasVisible = window_->isVisible();
    window_->hide();
    SnapLog(presetPickerLogCategory, "hide", SessionLogLevel::debug);
    if (wasVisible) visibilityChanged_.emit();
}

}  // namespace quenvale::hud_views
