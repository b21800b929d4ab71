// The settings window's tabs, dark appearance, Qt panels and opening.
#include "Features/Settings/Views/SettingsWindow.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QPalette>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Features/Settings/SettingsWindowModel.hpp"
#include "Features/Settings/Views/ExclusionsSettingsView.hpp"
#include "Features/Settings/Views/GeneralSettingsView.hpp"
#include "Features/Settings/Views/RulesSettingsView.hpp"
#include "Features/Settings/Views/ShortcutsSettingsView.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/Platform.hpp"
#include "Platform/Qt/QtDarkAppearance.hpp"
#include "Platform/Qt/QtSymbolImage.hpp"
#include "Services/Input/MouseSettingsStore.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale::settings_views {

using platform::qt::QtDarkAppearance;
using platform::qt::QtSymbolImage;

namespace {
// Builds the settings window, supplies its file panels and keeps it inside the visible part of a
// screen. The controller calls its services factory at the first show and hands the resulting
// bundle to the window, which makes the page models from it and gives them to the tab views.
// Panels are passed as callbacks, so the models open dialogs without knowing Qt. Each opening
// picks a screen area, fits the window into it and checks again once the window manager has added
// its frame. The tab labels follow the language signal until the window is destroyed.
constexpr int tabSymbolSize = 16;
}  // namespace

namespace {

// Any extension other than "json" gets the text filter, so a new file type needs its own branch
// here.
QString fileFilter(const std::string& extension) {
    return extension == "json" ? QString("JSON (*.json)") : QString("Text (*.txt)");
}

// The platform's environment decides the home folder when there is one; Qt's own answer is only
// the fallback.
QString homeFolder() {
    const auto* environment = platform::current().environment;
    return environment ? qs(platform::paths::homeDirectory(*environment)) : QDir::homePath();
}

// Every file panel opens in the user's home, whatever folder the program was started from.
QFileDialog* filePanel(QWidget* parent, QFileDialog::AcceptMode mode, const std::string& extension,
                       const std::string& suggestedFileName = {}) {
    auto* dialog = new QFileDialog(parent, QString(), homeFolder(), fileFilter(extension));
    dialog->setAcceptMode(mode);
    // Saving must accept a name that does not exist yet, while opening takes one existing file.
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!suggestedFileName.empty()) dialog->selectFile(qs(suggestedFileName));
    return dialog;
}

// Runs the panel modally: the chosen file, or none when cancelled.
std::optional<std::string> chosenFile(QFileDialog* panel) {
    // Takes ownership of the panel, so it is deleted on each way out. The caller must not use the
    // pointer afterwards.
    const std::unique_ptr<QFileDialog> dialog(panel);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    // An accepted dialog without a usable name counts as cancelled, so callers never receive an
    // empty path.
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return files.first().toStdString();
}

}  // namespace

// The run panels block in a nested event loop until the user answers, whereas beginSavePanel
// returns at once and answers through its callback. `parent` is captured as a plain pointer and
// has to outlive the returned callbacks; null gives dialogs without a parent.
SettingsPanels qtSettingsPanels(QWidget* parent) {
    SettingsPanels panels;
    panels.runSavePanel = [parent](const SettingsPanels::SaveRequest& request) {
        return chosenFile(
            filePanel(parent, QFileDialog::AcceptSave, request.fileExtension, request.suggestedFileName));
    };
    panels.runOpenPanel = [parent](const std::string& extension) {
        const auto path = chosenFile(filePanel(parent, QFileDialog::AcceptOpen, extension));
        SettingsPanels::OpenResult result;
        result.confirmed = path.has_value();
        result.path = path;
        return result;
    };
    panels.beginSavePanel = [parent](const SettingsPanels::SaveRequest& request,
                                     std::function<void(std::optional<std::string>)> done) {
        auto* dialog =
            filePanel(parent, QFileDialog::AcceptSave, request.fileExtension, request.suggestedFileName);
        // No owner waits for this dialog, so it deletes itself when it closes.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The finished signal comes for acceptance and cancelling alike, so `done` is called in
        // both cases, with no value for a cancel. The callback is copied into the connection
        // because this function has returned by then.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
            const auto files = dialog->selectedFiles();
            if (result == QDialog::Accepted && !files.isEmpty())
                done(files.first().toStdString());
            else
                done(std::nullopt);
        });
        dialog->open();
    };
    panels.setPasteboardText = [](const std::string& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(qs(text));
    };
    panels.openURL = [](const std::string& url) { return QDesktopServices::openUrl(QUrl(qs(url))); };
    return panels;
}

// Gathers the shared stores and each model's live collaborators, then swaps in Qt's panels. The
// language store and the user defaults are held as plain pointers and must outlive the window.
SettingsWindowServices SettingsWindowServices::live() {
    SettingsWindowServices services;
    services.settingsStore = MenuBarSettingsStore::shared();
    services.blacklistManager = BlacklistManager::shared();
    services.shortcutManager = ShortcutManager::shared();
    services.mouseStore = MouseSettingsStore::shared();
    services.languageStore = &AppLanguageStore::shared();
    services.userDefaults = platform::current().standardDefaults;
    services.general = GeneralSettingsModel::Collaborators::live();
    services.support = SupportSectionModel::Collaborators::live();
    services.exclusions = ExclusionsSettingsModel::Collaborators::live();
    services.shortcuts = ShortcutsSettingsModel::Collaborators::live();
    services.desktopKind = platform::current().desktopKind;
    // The lambda captures this pointer rather than `services`, a local that is gone once the
    // function returns.
    AppLanguageStore* language = services.languageStore;
    services.ruleTestTarget = [language] {
        return RulesSettingsModel::liveFocusedWindowTestTarget(*language);
    };
    // Screens are read at each call, so a display added or rearranged later counts at the next
    // opening. Without a screen source the list is empty and visibleAreaAt falls back to Qt's
    // geometry.
    services.visibleFrames = [] {
        std::vector<platform::Rect> frames;
        if (const auto* screens = platform::current().screens)
            for (const auto& screen : screens->screens()) frames.push_back(screen.visibleFrame);
        return frames;
    };
    // Qt's dialogs stand for the desktop's panels; the URL opener of the platform is kept.
    const SettingsPanels qt = qtSettingsPanels(nullptr);
    for (SettingsPanels* panels : {&services.general.panels, &services.support.panels}) {
        // Copied before the assignment below, which replaces every callback including this one. An
        // opener that was unset leaves Qt's in place.
        auto openURL = panels->openURL;
        *panels = qt;
        if (openURL) panels->openURL = openURL;
    }
    return services;
}

// Reads everything from services_, since the parameter has been moved from. The settings store,
// blacklist manager, language store and user defaults are dereferenced here and must not be null.
SettingsWindow::SettingsWindow(SettingsWindowServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName("settingsWindow");
    setMinimumSize(SettingsWindowModel::minimumWidth, SettingsWindowModel::minimumHeight);
    resize(SettingsWindowModel::idealWidth, SettingsWindowModel::idealHeight);
    QtDarkAppearance::apply(this);
    setAutoFillBackground(true);

    auto& language = *services_.languageStore;
    setWindowTitle(qs(language.text("Réglages", "Settings")));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("settingsTabs");
    layout->addWidget(tabs_);

    auto general =
        std::make_unique<GeneralSettingsModel>(*services_.settingsStore, language, services_.general);
    auto support = std::make_unique<SupportSectionModel>(language, services_.support);
    auto* generalView = new GeneralSettingsView(std::move(general), std::move(support));
    generalView->setObjectName(SettingsWindowModel::identifier(SettingsWindowModel::Tab::general));
    auto* exclusionsView =
        new ExclusionsSettingsView(std::make_unique<ExclusionsSettingsModel>(*services_.blacklistManager,
                                                                             language, services_.exclusions),
                                   language);
    exclusionsView->setObjectName(SettingsWindowModel::identifier(SettingsWindowModel::Tab::exclusions));
    auto* shortcutsView = new ShortcutsSettingsView(std::make_unique<ShortcutsSettingsModel>(
        services_.shortcutManager, services_.mouseStore, services_.shortcuts));
    shortcutsView->setObjectName(SettingsWindowModel::identifier(SettingsWindowModel::Tab::shortcuts));
    auto* rulesView = new RulesSettingsView(
        std::make_unique<RulesSettingsModel>(*services_.userDefaults, language, services_.ruleTestTarget),
        language, services_.desktopKind);
    rulesView->setObjectName(SettingsWindowModel::identifier(SettingsWindowModel::Tab::rules));
    // The order of this list must match SettingsWindowModel::tabs, because icons and labels are
    // assigned by index. Pages start with an empty label, which relabelTabs fills in below.
    for (QWidget* page : {static_cast<QWidget*>(generalView), static_cast<QWidget*>(exclusionsView),
                          static_cast<QWidget*>(shortcutsView), static_cast<QWidget*>(rulesView)})
        tabs_->addTab(page, QString());
    // The symbols stay as they are whatever the language; only the labels follow it.
    const auto items = SettingsWindowModel::tabs(language);
    for (size_t i = 0; i < items.size(); ++i)
        tabs_->setTabIcon(static_cast<int>(i),
                          QtSymbolImage::icon(items[i].icon, QtDarkAppearance::text(), tabSymbolSize));
    tabs_->setIconSize(QSize(tabSymbolSize, tabSymbolSize));
    relabelTabs();
    languageToken_ = language.languageChanged().subscribe([this] { relabelTabs(); });
}

SettingsWindow::~SettingsWindow() {
    // The subscribed callback captures this window, so it has to go before the window does;
    // services_ is still alive in the destructor's body.
    services_.languageStore->languageChanged().unsubscribe(languageToken_);
}

void SettingsWindow::relabelTabs() {
    const auto items = SettingsWindowModel::tabs(*services_.languageStore);
    for (size_t i = 0; i < items.size(); ++i) tabs_->setTabText(static_cast<int>(i), qs(items[i].label));
}

QRect SettingsWindow::visibleAreaAt(const QPoint& point) const {
    std::vector<QRect> areas;
    if (services_.visibleFrames) {
        // Screen coordinates run up from the primary screen's bottom; Qt's run down from its top.
        const QScreen* primary = QGuiApplication::primaryScreen();
        // Serves to turn the vertical axis over. With a primary screen 1080 high at y 0, a frame
        // whose maxY is 1055 gets its top at 1080 - 1055 = 25.
        const double bottom = primary ? primary->geometry().y() + primary->geometry().height() : 0;
        for (const auto& frame : services_.visibleFrames()) {
            areas.emplace_back(
                static_cast<int>(std::ceil(frame.minX())), static_cast<int>(std::ceil(bottom - frame.maxY())),
                static_cast<int>(std::floor(frame.width())), static_cast<int>(std::floor(frame.height())));
        }
    }
    // Reached when no frame source is set and also when it returned nothing.
    if (areas.empty())
        for (const QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
    for (const QRect& area : areas)
        if (area.contains(point)) return area;
    // A point outside all the areas, such as one under a dock, gets the first area. With no screen
    // at all the window's own size at the origin stands in.
    return areas.empty() ? QRect(0, 0, width(), height()) : areas.front();
}

void SettingsWindow::placeInside(const QRect& area, bool centre) {
    // Until the window manager framed the window its frame is unknown: the last one seen, else a title
    // bar, is allowed for.
    const QMargins current(
        geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
        frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    // Four zero margins mean that no frame has been seen, so the remembered value stays. At first
    // that is 2 left, 30 top, 2 right and 2 bottom.
    if (!current.isNull()) frameMargins_ = current;
    const QMargins frame = frameMargins_;
    // What is left for the content once the frame is taken off: an area of 800 x 600 with the
    // initial margins leaves 796 x 568.
    const QSize room(area.width() - frame.left() - frame.right(),
                     area.height() - frame.top() - frame.bottom());
    // The minimum size is applied last and wins, so on a very small screen the window may stay
    // larger than the room.
    const QSize fitted = size().boundedTo(room).expandedTo(minimumSize());
    if (fitted != size()) resize(fitted);
    const QSize outer(fitted.width() + frame.left() + frame.right(),
                      fitted.height() + frame.top() + frame.bottom());
    QPoint topLeft =
        centre ? area.center() - QPoint(outer.width() / 2, outer.height() / 2) : frameGeometry().topLeft();
    // QRect's right() is left plus width minus 1, hence the + 1. In an area from 0 to 1000, a
    // window 900 wide at x 300 moves to 1000 - 900 = 100. When it is wider than the area, the
    // outer max keeps its left edge visible; the next line does the same for the top.
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - outer.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - outer.height())));
    // For a top-level window move() positions the frame, not the content, so the two corners can
    // be compared directly.
    if (topLeft != frameGeometry().topLeft()) move(topLeft);
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first opening goes to the screen under the pointer; later ones stay on the screen that
    // holds the window's centre.
    const QRect area = visibleAreaAt(placedOnce_ ? frameGeometry().center() : QCursor::pos());
    placeInside(area, !placedOnce_);
    placedOnce_ = true;
    placingIn_ = area;
    // Once on screen, with its frame known, it is checked again.
    QTimer::singleShot(0, this, [this] { keepInside(); });
}

void SettingsWindow::keepInside() {
    // Does nothing before the first opening has chosen an area or while the window is hidden.
    if (!placingIn_ || !isVisible()) return;
    const QRect area = *placingIn_;
    if (area.contains(frameGeometry())) return;
    // Cleared before placing, because the move made there comes back through moveEvent. It also
    // limits the correction to one for each opening, so the user can then drag the window partly
    // off screen.
    placingIn_.reset();
    placeInside(area, false);
}

void SettingsWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager frames the window after it appears; the frame must fit as well.
    keepInside();
}

SettingsWindowController::SettingsWindowController(std::function<SettingsWindowServices()> services)
    : services_(std::move(services)) {}

SettingsWindowController::~SettingsWindowController() = default;

// The factory runs only for the first call, so later openings keep the same services, tab and
// position. Raising and activating also bring forward a window that is already open behind others.
void SettingsWindowController::show() {
    if (!window_) window_ = std::make_unique<SettingsWindow>(services_());
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// The controller is made with its default factory, so the live services are gathered when the
// window is first shown.
void showSettingsWindow() {
    platform::sharedService<SettingsWindowController>([] {
        return std::make_shared<SettingsWindowController>();
    })->show();
}

}  // namespace quenvale::settings_views
