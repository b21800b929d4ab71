// The settings window's tabs, dark appearance, Qt panels and opening.
#include "Features/Settings/Views/SettingsWindow.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPalette>
#include <QTabWidget>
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
#include "Platform/Platform.hpp"
#include "Services/Input/MouseSettingsStore.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale::settings_views {

namespace {

QPalette darkSettingsPalette() {
    QPalette palette;
    const QColor window(30, 30, 32), base(22, 22, 24), text(235, 235, 240), dim(150, 150, 158);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(48, 48, 52));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::PlaceholderText, dim);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Text, dim);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    return palette;
}

}  // namespace

SettingsPanels qtSettingsPanels(QWidget* parent) {
    SettingsPanels panels;
    const auto filter = [](const std::string& extension) {
        return extension == "json" ? QString("JSON (*.json)") : QString("Text (*.txt)");
    };
    panels.runSavePanel = [parent,
                           filter](const SettingsPanels::SaveRequest& request) -> std::optional<std::string> {
        const QString path = QFileDialog::getSaveFileName(parent, QString(), qs(request.suggestedFileName),
                                                          filter(request.fileExtension));
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
    panels.runOpenPanel = [parent, filter](const std::string& extension) {
        const QString path = QFileDialog::getOpenFileName(parent, QString(), QString(), filter(extension));
        SettingsPanels::OpenResult result;
        result.confirmed = !path.isEmpty();
        if (result.confirmed) result.path = path.toStdString();
        return result;
    };
    panels.beginSavePanel = [parent, filter](const SettingsPanels::SaveRequest& request,
                                             std::function<void(std::optional<std::string>)> done) {
        auto* dialog =
            new QFileDialog(parent, QString(), qs(request.suggestedFileName), filter(request.fileExtension));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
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
    AppLanguageStore* language = services.languageStore;
    services.ruleTestTarget = [language] {
        return RulesSettingsModel::liveFocusedWindowTestTarget(*language);
    };
    // Qt's dialogs stand for the desktop's panels; the URL opener of the platform is kept.
    const SettingsPanels qt = qtSettingsPanels(nullptr);
    for (SettingsPanels* panels : {&services.general.panels, &services.support.panels}) {
        auto openURL = panels->openURL;
        *panels = qt;
        if (openURL) panels->openURL = openURL;
    }
    return services;
}

SettingsWindow::SettingsWindow(SettingsWindowServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName("settingsWindow");
    setMinimumSize(SettingsWindowModel::minimumWidth, SettingsWindowModel::minimumHeight);
    resize(SettingsWindowModel::idealWidth, SettingsWindowModel::idealHeight);
    setPalette(darkSettingsPalette());
    setAutoFillBackground(true);

    auto& language = *services_.languageStore;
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
        language);
    rulesView->setObjectName(SettingsWindowModel::identifier(SettingsWindowModel::Tab::rules));
    for (QWidget* page : {static_cast<QWidget*>(generalView), static_cast<QWidget*>(exclusionsView),
                          static_cast<QWidget*>(shortcutsView), static_cast<QWidget*>(rulesView)})
        tabs_->addTab(page, QString());
    relabelTabs();
    languageToken_ = language.languageChanged().subscribe([this] { relabelTabs(); });
}

SettingsWindow::~SettingsWindow() {
    services_.languageStore->languageChanged().unsubscribe(languageToken_);
}

void SettingsWindow::relabelTabs() {
    const auto items = SettingsWindowModel::tabs(*services_.languageStore);
    for (size_t i = 0; i < items.size(); ++i) tabs_->setTabText(static_cast<int>(i), qs(items[i].label));
    setWindowTitle(tabs_->tabText(tabs_->currentIndex()));
}

SettingsWindowController::SettingsWindowController(std::function<SettingsWindowServices()> services)
    : services_(std::move(services)) {}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::show() {
    if (!window_) window_ = std::make_unique<SettingsWindow>(services_());
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void showSettingsWindow() {
    platform::sharedService<SettingsWindowController>([] {
        return std::make_shared<SettingsWindowController>();
    })->show();
}

}  // namespace quenvale::settings_views
