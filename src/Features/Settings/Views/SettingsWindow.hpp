// The settings window: four tabs over the shared stores, kept dark, and the way the application opens it.
#pragma once

#include <memory>

#include <QWidget>

#include "Features/Settings/ExclusionsSettingsModel.hpp"
#include "Features/Settings/GeneralSettingsModel.hpp"
#include "Features/Settings/RulesSettingsModel.hpp"
#include "Features/Settings/SettingsPanels.hpp"
#include "Features/Settings/ShortcutsSettingsModel.hpp"
#include "Features/Settings/SupportSectionModel.hpp"

class QTabWidget;

namespace quenvale {
class AppLanguageStore;
class BlacklistManager;
class MenuBarSettingsStore;
class MouseSettingsStore;
class ShortcutManager;
}  // namespace quenvale

namespace quenvale::settings_views {

// Everything the window shows and acts on; `live()` takes the program's shared services.
struct SettingsWindowServices {
    std::shared_ptr<MenuBarSettingsStore> settingsStore;
    std::shared_ptr<BlacklistManager> blacklistManager;
    std::shared_ptr<ShortcutManager> shortcutManager;
    std::shared_ptr<MouseSettingsStore> mouseStore;
    AppLanguageStore* languageStore = nullptr;
    platform::UserDefaults* userDefaults = nullptr;
    GeneralSettingsModel::Collaborators general;
    SupportSectionModel::Collaborators support;
    ExclusionsSettingsModel::Collaborators exclusions;
    ShortcutsSettingsModel::Collaborators shortcuts;
    RulesSettingsModel::TestTargetSource ruleTestTarget;

    // The shared services, with Qt's file dialogs, clipboard and URL opening as panels.
    static SettingsWindowServices live();
};

// File dialogs, clipboard and browser through Qt.
SettingsPanels qtSettingsPanels(QWidget* parent);

class SettingsWindow : public QWidget {
  public:
    explicit SettingsWindow(SettingsWindowServices services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    QTabWidget* tabs() const { return tabs_; }

  private:
    void relabelTabs();

    SettingsWindowServices services_;
    QTabWidget* tabs_ = nullptr;
    uint64_t languageToken_ = 0;
};

// What the application shell holds: makes the window on first use, then shows and raises the same one.
class SettingsWindowController {
  public:
    explicit SettingsWindowController(
        std::function<SettingsWindowServices()> services = &SettingsWindowServices::live);
    ~SettingsWindowController();
    void show();
    SettingsWindow* window() const { return window_.get(); }

  private:
    std::function<SettingsWindowServices()> services_;
    std::unique_ptr<SettingsWindow> window_;
};

// Opens the settings window of the current platform's program, made once and kept afterwards; what the
// application shell calls for "showSettingsWindow:".
void showSettingsWindow();

}  // namespace quenvale::settings_views
