// The Qt snap HUD: the overlay window, its two zone hosts, the instruction line and the grid editor's
// toolbar, kept in step with the panel core.
#include "Features/HUD/Views/QtSnapHUDPanel.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAction>
#include <QCursor>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "Features/HUD/DeferredSnapHUDPanel.hpp"
#include "Features/HUD/Views/OverlayShape.hpp"
#include "Features/HUD/Views/SnapZoneView.hpp"
#include "Platform/Platform.hpp"
#include "Platform/Qt/QtDarkAppearance.hpp"
#include "Platform/Workspace.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale::hud_views {

using platform::Point;
using platform::Rect;
using platform::qt::QtDarkAppearance;

namespace {
// How often and how many times the grid editor asks again for a keyboard another grab holds: two seconds.
constexpr int kKeyboardGrabRetryMs = 50;
// Failed calls of updateKeyboardGrab are counted whether the timer or a change of the editor made
// them. The count starts again when the editor closes or the presets menu has been open.
constexpr int kKeyboardGrabAttempts = 40;

// The accent, dark enough for a white title to read on it.
QColor snapHUDSaveFace() {
    // The factor of 160 divides the colour's brightness by 1.6. The hover face in the toolbar's
    // style sheet is lightened from this one.
    return QtDarkAppearance::accent().darker(160);
}
}  // namespace

// The views point to string literals, so they stay valid for callers that keep them. The empty
// result after the switch is for a value outside the enumeration.
std::string_view title(SnapHUDEditingToolbar button, bool isEnglish) {
    switch (button) {
        case SnapHUDEditingToolbar::presets:
            return isEnglish ? "Preset \u25BE" : "Disposition \u25BE";
        case SnapHUDEditingToolbar::merge:
            return isEnglish ? "Merge" : "Fusionner";
        case SnapHUDEditingToolbar::cancel:
            return isEnglish ? "Cancel" : "Annuler";
        case SnapHUDEditingToolbar::save:
            return isEnglish ? "Save" : "Enregistrer";
    }
    return {};
}

std::string_view toolbarTitle(LayoutEngine::LayoutPreset preset) {
    using P = LayoutEngine::LayoutPreset;
    // There is no default case, which lets compilers point out a preset added to the enumeration
    // but not here.
    switch (preset) {
        case P::twoColumns:
            return "2 colonnes";
        case P::threeColumns:
            return "3 colonnes";
        case P::topBottom:
            return "Haut / Bas";
        case P::mainStackRight:
            return "Principal droite";
        case P::mainStackLeft:
            return "Principal gauche";
        case P::grid2x2:
            return "Grille 2x2";
        case P::fourColumns:
            return "4 colonnes";
        case P::mainCenter:
            return "Principal centre";
    }
    return {};
}

// The overlay's content: keeps both zone hosts over its whole area and the controls in place.
class SnapHUDRootWidget : public QWidget {
  public:
    using QWidget::QWidget;
    // Called after each resize of the root. The panel's constructor sets it to stretch the hosts
    // and place the controls.
    std::function<void()> onResize;

    // A whole-screen window's backing store is megabytes; a hidden overlay gives it back, and the
    // next show makes a new native window.
    void releaseNativeWindow() {
        // Both conditions matter: destroying a visible window would take the overlay off the
        // screen, and without a native window there is nothing to give back. QWidget::destroy is
        // protected, so the panel has to go through this subclass.
        if (!isVisible() && testAttribute(Qt::WA_WState_Created)) destroy();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (onResize) onResize();
    }
};

namespace {

QString hudQString(std::string_view text) {
    // The length is passed along because a string view need not end with a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt's global coordinates are top-left based from the primary screen's top edge.
QRect snapHUDQtGlobalRect(const Rect& screenRect) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen's bottom edge is where the two coordinate systems meet. With a primary
    // screen 1080 high at y 0, a screen lying above it with maxY 1980 gets its top at 1080 - 1980
    // = -900.
    const double primaryBottom = primary ? primary->geometry().y() + primary->geometry().height() : 0;
    return QRect(static_cast<int>(std::lround(screenRect.minX())),
                 static_cast<int>(std::lround(primaryBottom - screenRect.maxY())),
                 static_cast<int>(std::lround(screenRect.width())),
                 static_cast<int>(std::lround(screenRect.height())));
}

// Text in the accent colour uses its lighter tone, which reads on the dark toolbar.
QColor snapHUDAccent(double alpha) {
    return QtDarkAppearance::withAlpha(QtDarkAppearance::accentText(), alpha);
}

QColor snapHUDSecondary(double alpha) {
    QColor c(200, 200, 205);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

void setSnapHUDTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    // Changes one role in a copy of the palette, so the widget's other colours stay as they are.
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

}  // namespace

QtSnapHUDPanel::Collaborators QtSnapHUDPanel::Collaborators::current() {
    // Padding and motion setting are passed as functions, so that a zone view can ask for the
    // present value instead of one frozen here. The order follows the struct's fields.
    return {&AppLanguageStore::shared(), [] { return LayoutEngine::shared().windowPadding(); },
            [] {
                const auto* workspace = platform::current().workspace;
                // Without a workspace, motion counts as not reduced.
                return workspace && workspace->reduceMotion();
            },
            OverlayShape::current()};
}

QtSnapHUDPanel::QtSnapHUDPanel(Collaborators collaborators) : collaborators_(std::move(collaborators)) {
    // Override-redirect keeps the overlay above fullscreen windows; it never takes focus.
    root_ = std::make_unique<SnapHUDRootWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                             Qt::Tool | Qt::WindowDoesNotAcceptFocus |
                                                             Qt::X11BypassWindowManagerHint);
    root_->setObjectName(QStringLiteral("snapHUDPanel"));
    root_->setAttribute(Qt::WA_TranslucentBackground);
    root_->setAttribute(Qt::WA_ShowWithoutActivating);
    // The overlay starts out letting the pointer through; show changes this according to the mode.
    root_->setAttribute(Qt::WA_TransparentForMouseEvents);
    root_->setMouseTracking(false);

    // Each mode has its own host, so switching between dragging and editing shows one and hides
    // the other without discarding zone views. The root owns both hosts.
    const auto makeHost = [this](const char* name) {
        auto* host = new QWidget(root_.get());
        host->setObjectName(QString::fromLatin1(name));
        host->setAttribute(Qt::WA_TranslucentBackground);
        return host;
    };
    dragHost_ = makeHost("dragZoneHost");
    editingHost_ = makeHost("editingZoneHost");
    editingHost_->hide();

    instructionView_ = new QFrame(root_.get());
    instructionView_->setObjectName(QStringLiteral("dragInstructionView"));
    // drawnRegion cuts the line with the same radius of 11. Change both together.
    instructionView_->setStyleSheet(
        QStringLiteral("#dragInstructionView { background: rgba(36, 36, 40, 240); border-radius: 11px; }"));
    auto* instructionLayout = new QHBoxLayout(instructionView_);
    instructionLayout->setContentsMargins(12, 8, 12, 8);
    instructionLabel_ = new QLabel(instructionView_);
    instructionLabel_->setObjectName(QStringLiteral("dragInstructionLabel"));
    // Lines may carry names the user gave (workspaces, layouts): never read as markup.
    instructionLabel_->setTextFormat(Qt::PlainText);
    QFont instructionFont = instructionLabel_->font();
    instructionFont.setPointSize(11);
    instructionFont.setWeight(QFont::Medium);
    instructionLabel_->setFont(instructionFont);
    setSnapHUDTextColour(instructionLabel_, QPalette::WindowText, Qt::white);
    instructionLayout->addWidget(instructionLabel_);
    instructionView_->hide();

    toolbar_ = new QFrame(root_.get());
    toolbar_->setObjectName(QStringLiteral("snapHUDToolbar"));
    // The buttons have dark faces whatever the desktop's theme, and an inactive title stays legible
    // through the dimming of an inactive merge button.
    toolbar_->setStyleSheet(
        QStringLiteral(
            "#snapHUDToolbar { background: rgba(36, 36, 40, 245); border-radius: 18px; }"
            "#snapHUDToolbar QPushButton { background: %1; color: %2; border: 1px solid %3;"
            " border-radius: 6px; padding: 3px 10px; }"
            "#snapHUDToolbar QPushButton:hover { background: %4; }"
            "#snapHUDToolbar QPushButton:pressed { background: %5; }"
            "#snapHUDToolbar QPushButton:disabled { background: %6; color: white; }"
            "#snapHUDToolbar QPushButton#saveButton { background: %7; color: white; border: none; }"
            "#snapHUDToolbar QPushButton#saveButton:hover { background: %8; }")
            .arg(QtDarkAppearance::css(QtDarkAppearance::buttonBackground()),
                 QtDarkAppearance::css(QtDarkAppearance::text()),
                 QtDarkAppearance::css(QtDarkAppearance::withAlpha(Qt::white, 0.14)),
                 QtDarkAppearance::css(QColor(70, 70, 76)), QtDarkAppearance::css(QColor(46, 46, 50)),
                 QtDarkAppearance::css(QColor(36, 36, 40)), QtDarkAppearance::css(snapHUDSaveFace()),
                 QtDarkAppearance::css(snapHUDSaveFace().lighter(115))));
    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignVCenter);
    const bool isEnglish =
        collaborators_.languageStore && collaborators_.languageStore->language() == AppLanguage::english;
    statusLabel_ = new QLabel(toolbar_);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setText(
        hudQString(isEnglish ? "Select 2 adjacent zones" : "S\u00e9lectionne 2 zones adjacentes"));
    QFont statusFont = statusLabel_->font();
    statusFont.setPointSize(11);
    statusFont.setWeight(QFont::Medium);
    statusLabel_->setFont(statusFont);
    statusLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(statusLabel_);
    // Each call appends its button to the row, so the order of the calls below is the order on
    // screen.
    const auto makeButton = [&](SnapHUDEditingToolbar which, const char* name, std::function<void()> action) {
        auto* button = new QPushButton(hudQString(title(which, isEnglish)), toolbar_);
        button->setObjectName(QString::fromLatin1(name));
        // The window refuses focus, so its buttons do not ask for any.
        button->setFocusPolicy(Qt::NoFocus);
        QFont font = button->font();
        font.setPointSize(11);
        font.setWeight(QFont::DemiBold);
        button->setFont(font);
        QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
        row->addWidget(button);
        return button;
    };
    presetsButton_ =
        makeButton(SnapHUDEditingToolbar::presets, "presetsButton", [this] { handlePresetsButton(); });
    // The callback is looked up at the click, so it can be set or replaced after construction.
    // Without one the click does nothing.
    mergeButton_ = makeButton(SnapHUDEditingToolbar::merge, "mergeButton", [this] {
        if (callbacks.onMergeSelectedZones) callbacks.onMergeSelectedZones();
    });
    mergeButton_->setMinimumWidth(92);
    // mergeButtonAlpha and updateSelectionAffordances cast this button's effect to
    // QGraphicsOpacityEffect, so no other kind may be put here.
    mergeButton_->setGraphicsEffect(new QGraphicsOpacityEffect(mergeButton_));
    cancelButton_ = makeButton(SnapHUDEditingToolbar::cancel, "cancelButton", [this] {
        if (callbacks.onCancelEditing) callbacks.onCancelEditing();
    });
    saveButton_ = makeButton(SnapHUDEditingToolbar::save, "saveButton", [this] {
        if (callbacks.onSaveLayout) callbacks.onSaveLayout();
    });
    toolbar_->hide();

    // Owned by the panel, so no timeout can arrive once the panel and the timer are gone.
    keyboardGrabRetry_ = std::make_unique<QTimer>();
    keyboardGrabRetry_->setInterval(kKeyboardGrabRetryMs);
    QObject::connect(keyboardGrabRetry_.get(), &QTimer::timeout, [this] { updateKeyboardGrab(); });

    // Set after the hosts and controls exist, because it reaches into all of them.
    root_->onResize = [this] {
        dragHost_->setGeometry(root_->rect());
        editingHost_->setGeometry(root_->rect());
        layoutControls();
    };
    // A starting size only: show moves the root to the screen of its model. Without a screen a
    // rectangle of 1440 by 900 stands in.
    const QScreen* first =
        QGuiApplication::screens().isEmpty() ? nullptr : QGuiApplication::screens().first();
    root_->setGeometry(first ? first->geometry() : QRect(0, 0, 1440, 900));
    // Gives the status line, the merge button and the preset tooltip their first state, before any
    // model is shown.
    updateSelectionAffordances();
    shape_ = std::make_unique<OverlayShape>(
        root_.get(), collaborators_.compositing, [this] { return drawnRegion(); },
        [this] {
            // Both sets of views are told, including the hidden one, because views that are kept
            // do not get this state again when their mode returns.
            for (auto* views : {&dragZoneViews_, &editingZoneViews_}) {
                for (auto& [id, view] : *views) view->setOpaqueChrome(isShaped());
            }
            // Whether the pointer has to be taken depends on the cut, so a change of compositing
            // while the editor is open is followed here.
            updatePointerGrab();
        });
}

QtSnapHUDPanel::~QtSnapHUDPanel() {
    // The shape watches the desktop's compositing and reaches into the widgets: it goes first.
    shape_.reset();
}

bool QtSnapHUDPanel::isShaped() const {
    // Answers false while the shape does not exist, during construction and destruction.
    return shape_ && shape_->isShaped();
}

// Joins the visible zones of the current mode with the instruction line and the toolbar.
// Everything is read from the widgets, so they need their final places before the shape is
// applied.
QRegion QtSnapHUDPanel::drawnRegion() const {
    QRegion region;
    const Mode mode = core_.presentationMode();
    const QWidget* host = zoneHost(mode);
    for (const auto& [id, view] : zoneViews(mode)) {
        // isHidden tells whether the view itself was hidden. isVisible would also be false while
        // the root is not shown yet, and show applies the shape before that, so the first cut
        // would be empty. The view's region is shifted from its own coordinates to the root's.
        if (!view->isHidden()) region += view->drawnRegion().translated(host->pos() + view->pos());
    }
    if (!instructionView_->isHidden()) region += roundedRectRegion(QRectF(instructionView_->geometry()), 11);
    if (!toolbar_->isHidden()) region += roundedRectRegion(QRectF(toolbar_->geometry()), 18);
    return region;
}

// Has to follow each change of zones, texts or control sizes; otherwise a shaped window keeps the
// earlier outline and clips what has moved.
void QtSnapHUDPanel::applyShape() {
    if (shape_) shape_->apply();
}

// Cut to its outlines, the grid editor would let clicks inside its zones reach the windows below: while
// it is shown it takes the pointer, as the whole-screen translucent overlay does by covering the screen.
// The window takes the pointer, not one widget: the toolbar's buttons still get their clicks.
void QtSnapHUDPanel::updatePointerGrab() {
    const bool wanted = root_->isVisible() && isShaped() && core_.presentationMode() == Mode::editing;
    QWindow* window = root_->windowHandle();
    // A grab ends with its native window, which hide destroys. The flag is cleared so that the
    // next window asks anew.
    if (!window) pointerGrabbed_ = false;
    if (!window || wanted == pointerGrabbed_) return;
    // A refused grab leaves the flag false, so wanted still differs from it and the next call
    // tries again.
    pointerGrabbed_ = wanted && window->setMouseGrabEnabled(true);
    if (!wanted) window->setMouseGrabEnabled(false);
}

// The grid editor takes the keyboard while it is shown, as a focused window would: what is typed then reaches
// no window behind it, and its own keys (Escape, the shortcuts) come to this program through the toolkit.
// The shortcut that opened it holds the keyboard until its key goes up, and another client (an open menu)
// may hold it: the keyboard is asked for again for a while, and at each change of the editor after that.
void QtSnapHUDPanel::updateKeyboardGrab() {
    // Only a display server has a keyboard to take; the offscreen platform draws for tests and pictures.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    // Unlike the pointer, the keyboard is wanted whether or not the window is cut to a shape.
    const bool wanted = root_->isVisible() && core_.presentationMode() == Mode::editing;
    QWindow* window = root_->windowHandle();
    if (!window) keyboardGrabbed_ = false;
    if (!wanted || !window) {
        keyboardGrabRetry_->stop();
        keyboardGrabAttempts_ = 0;
        // The window is not null here, because the flag was cleared above for a missing one.
        if (keyboardGrabbed_) window->setKeyboardGrabEnabled(false);
        keyboardGrabbed_ = false;
        return;
    }
    if (keyboardGrabbed_) return;
    keyboardGrabbed_ = window->setKeyboardGrabEnabled(true);
    // The timer calls back every 50 ms until the keyboard is granted or the 40th failure stops it.
    // The count then stays at its limit, so a later call from show tries once more without
    // starting a new series.
    if (keyboardGrabbed_ || ++keyboardGrabAttempts_ >= kKeyboardGrabAttempts) {
        keyboardGrabRetry_->stop();
    } else if (!keyboardGrabRetry_->isActive()) {
        // Started only when idle, because starting a running QTimer would begin its interval
        // afresh.
        keyboardGrabRetry_->start();
    }
}

QWidget* QtSnapHUDPanel::window() const {
    return root_.get();
}

QWidget* QtSnapHUDPanel::zoneHost(Mode mode) const {
    // Tests for drag, so any other mode counts as editing; zoneViews chooses in the same way and
    // the two must agree.
    return mode == Mode::drag ? dragHost_ : editingHost_;
}

const std::map<std::string, SnapZoneView*>& QtSnapHUDPanel::zoneViews(Mode mode) const {
    return mode == Mode::drag ? dragZoneViews_ : editingZoneViews_;
}

QPushButton* QtSnapHUDPanel::button(SnapHUDEditingToolbar which) const {
    switch (which) {
        case SnapHUDEditingToolbar::presets:
            return presetsButton_;
        case SnapHUDEditingToolbar::merge:
            return mergeButton_;
        case SnapHUDEditingToolbar::cancel:
            return cancelButton_;
        case SnapHUDEditingToolbar::save:
            return saveButton_;
    }
    return nullptr;
}

double QtSnapHUDPanel::mergeButtonAlpha() const {
    auto* effect = static_cast<QGraphicsOpacityEffect*>(mergeButton_->graphicsEffect());
    return effect ? effect->opacity() : 1;
}

std::string QtSnapHUDPanel::text(std::string_view french, std::string_view english) const {
    // Without a language store the French text is used.
    return collaborators_.languageStore ? collaborators_.languageStore->text(french, english)
                                        : std::string(french);
}

QRect QtSnapHUDPanel::panelRect(const Rect& screenRect, const platform::Screen& screen) {
    // Makes the rectangle relative to the screen and flips it, so that y counts from the screen's
    // top. On a screen with minX 1920 and maxY 1080, a rectangle with minX 1930 and maxY 1060
    // starts at (10, 20).
    const Rect local(screenRect.minX() - screen.frame.minX(), screen.frame.maxY() - screenRect.maxY(),
                     screenRect.width(), screenRect.height());
    const Rect r = local.integral();
    return QRect(static_cast<int>(r.minX()), static_cast<int>(r.minY()), static_cast<int>(r.width()),
                 static_cast<int>(r.height()));
}

QPointF QtSnapHUDPanel::panelPoint(Point p) const {
    const auto& screen = core_.activeScreen();
    // Without an active screen there is nothing to measure from, and the panel's top-left corner
    // is given.
    if (!screen) return QPointF(0, 0);
    return QPointF(p.x - screen->frame.minX(), screen->frame.maxY() - p.y);
}

// ---- Showing and hiding ----

void QtSnapHUDPanel::show(const HUDRenderModel& model) {
    const QRect target = snapHUDQtGlobalRect(model.screen.frame);
    // The window's real geometry is compared as well, because the core reports only changes
    // between models. At the first show the window still has the place given by the constructor.
    const bool panelFrameDiffers = root_->geometry() != target;
    // The core takes the model first; the steps below read mode, zones and texts back from it.
    const auto changes = core_.show(model);
    const bool frameNeedsUpdate = changes.frameChanged || panelFrameDiffers;
    if (frameNeedsUpdate) root_->setGeometry(target);

    // This step judges the instruction line by the text of the previous show. The update that
    // follows sets the new text and corrects the line's visibility.
    syncPresentationVisibility();
    updateInstructionText();
    // Zone places are relative to the screen's frame, so a new frame calls for new geometry even
    // when the zones themselves are the same.
    if (frameNeedsUpdate || changes.modeChanged || changes.zoneItemsChanged)
        syncZoneViews(core_.presentationMode());
    updateSelectionAffordances();
    // Comes after the texts are set, because the sizes of the controls follow from them.
    layoutControls();
    applyCursor();
    // Comes after zones and controls have been placed, because the region is read from their
    // geometry.
    applyShape();

    if (!root_->isVisible() || frameNeedsUpdate) {
        // A visible window whose frame changes is taken down and shown anew. With the same frame
        // it is left alone, so repeated calls do not make it blink.
        root_->hide();
        root_->show();
        ++orderFrontCount_;
    }
    // Only the grid editor takes the pointer: a drag preview, a feedback line or a toast lets clicks
    // through to the windows under it.
    // The attribute is the widgets' view; the window's flag is what the display server sees.
    const bool editing = core_.presentationMode() == Mode::editing;
    root_->setAttribute(Qt::WA_TransparentForMouseEvents, !editing);
    // The handle exists once the window has been shown. hide gives the native window back, so the
    // flag has to be set again on each new one.
    if (QWindow* window = root_->windowHandle()) window->setFlag(Qt::WindowTransparentForInput, !editing);
    root_->setMouseTracking(editing);
    // Both grabs need a visible window and the current mode, so they come last.
    updatePointerGrab();
    updateKeyboardGrab();
}

void QtSnapHUDPanel::hide() {
    core_.hide();
    instructionLabel_->clear();
    instructionView_->hide();
    applyCursor();
    root_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    root_->setMouseTracking(false);
    // Hidden before the grabs are updated: they are released because the root is no longer
    // visible.
    root_->hide();
    updatePointerGrab();
    updateKeyboardGrab();
    // Comes last, because releasing the grabs still needs the native window. The zone views stay
    // in their maps for the next show.
    root_->releaseNativeWindow();
}

void QtSnapHUDPanel::syncPresentationVisibility() {
    const bool editing = core_.presentationMode() == Mode::editing;
    editingHost_->setVisible(editing);
    toolbar_->setVisible(editing);
    dragHost_->setVisible(!editing);
    // In drag mode the line appears only when it has text, so that no empty rounded box is left on
    // screen.
    instructionView_->setVisible(!editing && !instructionLabel_->text().isEmpty());
}

void QtSnapHUDPanel::updateInstructionText() {
    const std::string& line = core_.instructionText();
    // The line belongs to drag mode; in the editor the toolbar's status label speaks instead.
    if (core_.presentationMode() == Mode::drag && !line.empty()) {
        instructionLabel_->setText(hudQString(line));
        instructionView_->show();
    } else {
        instructionLabel_->clear();
        instructionView_->hide();
    }
}

void QtSnapHUDPanel::layoutControls() {
    const QRect bounds = root_->rect();
    // The size hint follows the label texts, so this method has to run again after each text
    // change. It is limited to the root's size, so that a long text does not push the toolbar over
    // the edge.
    const QSize toolbarSize = toolbar_->sizeHint().boundedTo(QSize(bounds.width(), bounds.height()));
    // Centred, 18 points above the bottom edge. On a root of 1440 by 900, a toolbar of 500 by 50
    // is placed at x 470, y 832.
    toolbar_->setGeometry((bounds.width() - toolbarSize.width()) / 2,
                          bounds.height() - 18 - toolbarSize.height(), toolbarSize.width(),
                          toolbarSize.height());
    const QSize lineSize = instructionView_->sizeHint().boundedTo(QSize(bounds.width(), bounds.height()));
    instructionView_->setGeometry((bounds.width() - lineSize.width()) / 2, 22, lineSize.width(),
                                  lineSize.height());
    // The controls stay above every zone.
    toolbar_->raise();
    instructionView_->raise();
}

// ---- Zone views ----

void QtSnapHUDPanel::syncZoneViews(Mode mode) {
    const auto& screen = core_.activeScreen();
    // Without a screen the zones' rectangles cannot be turned into panel coordinates, so the views
    // stay as they are.
    if (!screen) return;
    const auto& model = core_.renderModel(mode);
    const std::vector<HUDRenderModel::ZoneItem> noItems;
    const auto& items = model ? model->zoneItems : noItems;
    auto& views = mode == Mode::drag ? dragZoneViews_ : editingZoneViews_;

    std::set<std::string> ids;
    for (const auto& item : items) ids.insert(item.zone.id);
    // The views are reused when the zone IDs are the same as before. The number of items is
    // compared too, to catch duplicates: items a, a, b against views a, b give two IDs on both
    // sides, but three items.
    bool sameIDs = ids.size() == views.size() && items.size() == views.size();
    for (const auto& [id, view] : views) sameIDs = sameIDs && ids.count(id) == 1;
    if (!sameIDs) {
        rebuildZones(mode);
        return;
    }
    for (const auto& item : items) {
        auto it = views.find(item.zone.id);
        if (it == views.end()) {
            rebuildZones(mode);
            return;
        }
        // Only state and place are renewed, so the widgets themselves live on through a resize of
        // the zones.
        it->second->setZoneViewState(item.viewState);
        it->second->setGeometry(panelRect(item.zone.rect, *screen));
    }
    updateSelectionAffordances();
}

void QtSnapHUDPanel::rebuildZones(Mode mode) {
    auto& views = mode == Mode::drag ? dragZoneViews_ : editingZoneViews_;
    // Deleting a view also removes it from its host. Pointers taken from zoneViews earlier are no
    // longer valid after this.
    for (auto& [id, view] : views) delete view;
    views.clear();
    const auto& screen = core_.activeScreen();
    // Returns with the map already emptied, so no deleted view is left in it.
    if (!screen) return;
    const auto& model = core_.renderModel(mode);
    if (model) {
        for (const auto& item : model->zoneItems) {
            auto* view =
                new SnapZoneView(item.zone, panelRect(item.zone.rect, *screen),
                                 {collaborators_.windowPadding, collaborators_.reduceMotion}, zoneHost(mode));
            view->setZoneViewState(item.viewState);
            // Chrome and shape are settled before the view lays out its decorations and is shown.
            view->setUsesEditingChrome(mode == Mode::editing);
            view->setOpaqueChrome(isShaped());
            view->updateDecorationLayout();
            view->show();
            // Later items end up above earlier ones, so the model's order is also the stacking
            // order.
            view->raise();
            views[item.zone.id] = view;
        }
    }
    updateSelectionAffordances();
    layoutControls();
}

void QtSnapHUDPanel::replaceZones(const std::vector<Zone>& zones) {
    // The core is changed first, because syncZoneViews takes the zones from its model; the shape
    // follows once the views are in place.
    core_.replaceZones(zones);
    syncZoneViews(core_.presentationMode());
    applyShape();
}

// ---- Toolbar ----

void QtSnapHUDPanel::setSelectedZoneIDs(const std::set<std::string>& zoneIDs) {
    core_.setSelectedZoneIDs(zoneIDs);
    updateSelectionAffordances();
    // Another selection brings another status text and so another toolbar width. The toolbar is
    // placed anew, and only then can the shape be cut to it.
    layoutControls();
    applyShape();
}

void QtSnapHUDPanel::setEditingOperationStatusText(const std::optional<std::string>& text) {
    // The core keeps the text in either mode, but the toolbar is refreshed only in the editor.
    // Otherwise the text appears with the next show, which updates the toolbar as well.
    core_.setEditingOperationStatusText(text);
    if (core_.presentationMode() == Mode::editing) {
        updateSelectionAffordances();
        layoutControls();
        applyShape();
    }
}

void QtSnapHUDPanel::updateSelectionAffordances() {
    auto* opacity = static_cast<QGraphicsOpacityEffect*>(mergeButton_->graphicsEffect());
    // A running operation goes before the selection: its text fills the status line, merging is
    // switched off, and nothing further is worked out until the text is cleared.
    if (const auto& operation = core_.editingOperationStatusText()) {
        statusLabel_->setText(hudQString(*operation));
        setSnapHUDTextColour(statusLabel_, QPalette::WindowText, snapHUDAccent(0.95));
        statusLabel_->show();
        mergeButton_->setEnabled(false);
        opacity->setOpacity(0.4);
        return;
    }

    const auto& selected = core_.selectedZoneIDs();
    const std::vector<Zone> zones = core_.editingZones();
    // Merging takes the editing mode, exactly two selected zones, and a layout engine that finds a
    // joined rectangle for them.
    const bool mergeable = core_.presentationMode() == Mode::editing && selected.size() == 2 &&
                           LayoutEngine::mergeSelectedZonesAnchorRect(zones, selected).has_value();
    mergeButton_->setEnabled(mergeable);
    // The opacity follows the enabled state, so the button looks inactive whenever it is.
    opacity->setOpacity(mergeable ? 1 : 0.4);
    // A mergeable pair's button reads in the accent; otherwise the style sheet's colours hold.
    mergeButton_->setStyleSheet(
        mergeable ? QStringLiteral("color: %1;").arg(QtDarkAppearance::css(QtDarkAppearance::accentText()))
                  : QString());

    std::optional<LayoutEngine::LayoutPreset> current;
    // Derived from the zones as they stand now, so the tooltip stops naming a preset once they no
    // longer match it on this screen.
    if (const auto& screen = core_.activeScreen()) current = LayoutEngine::matchingPreset(zones, *screen);
    if (current) {
        const std::string presetTitle(LayoutEngine::title(*current));
        presetsButton_->setToolTip(
            hudQString(text("Disposition courante: " + presetTitle + ". Choisir une autre disposition.",
                            "Current preset: " + presetTitle + ". Choose another preset.")));
    } else {
        presetsButton_->setToolTip(hudQString(
            text("Aucune disposition reconnue. Choisir une disposition remplace la disposition courante.",
                 "No preset detected. Choosing a preset replaces the current layout.")));
    }

    std::string status;
    // The order of the tests gives the last text its meaning: it is reached with two zones that
    // cannot be joined, or with more than two selected.
    if (mergeable)
        status = text("2 zones pr\u00eates \u00e0 fusionner", "2 zones ready to merge");
    else if (selected.empty())
        status = text("S\u00e9lectionne 2 zones adjacentes", "Select 2 adjacent zones");
    else if (selected.size() == 1)
        status = text("Choisis une zone voisine", "Choose a neighboring zone");
    else
        status = text("Ces zones ne peuvent pas \u00eatre jointes", "These zones cannot be merged");
    statusLabel_->setText(hudQString(status));
    setSnapHUDTextColour(statusLabel_, QPalette::WindowText,
                         mergeable ? snapHUDAccent(0.95) : snapHUDSecondary(0.9));
    statusLabel_->show();
}

// Built anew for each opening, so that the check mark shows the zones as they are then. The caller
// owns the menu and, through it, the actions.
std::unique_ptr<QMenu> QtSnapHUDPanel::makePresetsMenu() const {
    std::optional<LayoutEngine::LayoutPreset> current;
    if (const auto& screen = core_.activeScreen())
        current = LayoutEngine::matchingPreset(core_.editingZones(), *screen);
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("presetsMenu"));
    for (const auto preset : LayoutEngine::allPresets) {
        QAction* item = menu->addAction(hudQString(toolbarTitle(preset)));
        // The raw value is what handlePresetMenuItem reads back. The title is for display, so it
        // can be reworded without breaking the choice.
        item->setData(hudQString(LayoutEngine::rawValue(preset)));
        item->setCheckable(true);
        // An empty optional equals no preset, so no entry is checked when the zones match none.
        item->setChecked(current == preset);
    }
    return menu;
}

void QtSnapHUDPanel::handlePresetMenuItem(const QAction* item) {
    // The menu returns null when it is closed without a choice.
    if (!item) return;
    const QVariant data = item->data();
    if (data.typeId() != QMetaType::QString) return;
    const auto preset = LayoutEngine::layoutPreset(data.toString().toStdString());
    // A raw value the layout engine does not know gives no preset, and nothing is applied.
    if (preset && callbacks.onApplyPreset) callbacks.onApplyPreset(*preset);
}

void QtSnapHUDPanel::handlePresetsButton() {
    auto menu = makePresetsMenu();
    // Waits here until the menu closes, while timers and other events go on running. The menu
    // opens 4 points below the button.
    const QAction* chosen = menu->exec(presetsButton_->mapToGlobal(QPoint(0, presetsButton_->height() + 4)));
    // The menu took the pointer and the keyboard while it was open and let go of both as it closed.
    pointerGrabbed_ = keyboardGrabbed_ = false;
    // Gives the keyboard a full new series of 40 attempts.
    keyboardGrabAttempts_ = 0;
    updatePointerGrab();
    updateKeyboardGrab();
    // Applied last, with the menu closed and the grabs asked for again. The chosen action belongs
    // to the menu, which therefore has to live until here.
    handlePresetMenuItem(chosen);
}

bool QtSnapHUDPanel::isToolbarHit(Point screenPoint) const {
    // Tests the toolbar's whole rectangle, so a point just outside one of its rounded corners
    // still counts as a hit.
    return core_.presentationMode() == Mode::editing && !toolbar_->isHidden() &&
           QRectF(toolbar_->geometry()).contains(panelPoint(screenPoint));
}

// ---- Shared-edge resize ----

void QtSnapHUDPanel::applyCursor() {
    // The core decides on the cursor, so this has to follow each call that may change its resize
    // state. Set on the root, it also holds for child widgets without a cursor of their own.
    switch (core_.cursor()) {
        case Cursor::arrow:
            root_->setCursor(Qt::ArrowCursor);
            break;
        case Cursor::resizeLeftRight:
            root_->setCursor(Qt::SizeHorCursor);
            break;
        case Cursor::resizeUpDown:
            root_->setCursor(Qt::SizeVerCursor);
            break;
    }
}

bool QtSnapHUDPanel::updateSharedResizeHover(Point screenPoint) {
    const bool caught = core_.updateSharedResizeHover(screenPoint);
    // Applied whether or not an edge was caught, so that leaving an edge brings the arrow back.
    applyCursor();
    return caught;
}

bool QtSnapHUDPanel::beginSharedResize(Point screenPoint) {
    const bool began = core_.beginSharedResize(screenPoint);
    applyCursor();
    return began;
}

bool QtSnapHUDPanel::performSharedResize(Point screenPoint) {
    auto zones = core_.performSharedResize(screenPoint);
    // No zones means the core made no change for this point, so views, shape and callback are left
    // alone.
    if (!zones) return false;
    syncZoneViews(core_.presentationMode());
    applyShape();
    // Called after the views and the shape have followed the zones, so the receiver finds the
    // panel already in step with what it is told.
    if (callbacks.onSharedResize) callbacks.onSharedResize(*zones);
    applyCursor();
    return true;
}

bool QtSnapHUDPanel::endSharedResize() {
    auto ended = core_.endSharedResize();
    // Done before the early return, so that the cursor is renewed even when there was no resize to
    // end.
    applyCursor();
    if (!ended) return false;
    // Reported only when the core had a resize to end, while onSharedResize runs at each
    // successful step in between.
    if (callbacks.onSharedResizeCommit) callbacks.onSharedResizeCommit(ended->first, ended->second);
    return true;
}

// Registers a function that makes the panel; no overlay window is built in this body.
void installSnapHUDPanel() {
    SnapHUDPanel::installShared(
        std::make_shared<DeferredSnapHUDPanel>([] { return std::make_unique<QtSnapHUDPanel>(); }));
}

}  // namespace quenvale::hud_views
