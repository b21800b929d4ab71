// The settings window: four tabs over the shared stores, kept dark, and the way the application opens it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMargins>
#include <QRect>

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
    // Which desktop the texts name things for.
    platform::DesktopKind desktopKind = platform::DesktopKind::simulated;
    // The visible frames of the screens (without docks and panels), in screen coordinates; the window
    // opens wholly inside the one under the pointer. Qt's own available geometry when unset.
    std::function<std::vector<platform::Rect>()> visibleFrames;

    // The shared services, with Qt's file dialogs, clipboard and URL opening as panels.
    static SettingsWindowServices live();
};

// File dialogs, clipboard and browser through Qt.
SettingsPanels qtSettingsPanels(QWidget* parent);

// Titled "Réglages" or "Settings" in the language it was made in; a later language change relabels the
// tabs, not the window. It opens centred on the screen under the pointer and wholly inside that screen's
// visible frame, and a later opening brings it back inside its screen when it lies partly outside.
class SettingsWindow : public QWidget {
  public:
    explicit SettingsWindow(SettingsWindowServices services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    QTabWidget* tabs() const { return tabs_; }
    // The visible area (Qt coordinates) of the screen that holds `point`, else of the first screen.
    QRect visibleAreaAt(const QPoint& point) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void relabelTabs();
    // Fits the window, frame included, into `area`: centred when `centre`, else moved just inside.
    void placeInside(const QRect& area, bool centre);
    // After an opening: when the framed window reaches outside the area it opened in, it is moved inside.
    void keepInside();

    SettingsWindowServices services_;
    QTabWidget* tabs_ = nullptr;
    uint64_t languageToken_ = 0;
    bool placedOnce_ = false;
    QMargins frameMargins_{2, 30, 2, 2};
    // Set while the window manager may still add its frame after an opening.
    std::optional<QRect> placingIn_;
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
