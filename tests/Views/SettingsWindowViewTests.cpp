// The settings window rendered offscreen: each tab's texts and structure, found by object name, and how
// they follow the stores and the interface language.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Features/Settings/Views/SettingsWindow.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Services/Input/MouseSettingsStore.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using quenvale::settings_views::SettingsWindow;
using quenvale::settings_views::SettingsWindowServices;

namespace {

void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QStringList texts(const QWidget* root, const char* name) {
    QStringList out;
    for (const QObject* object : root->findChildren<QObject*>(name)) {
        if (auto* label = qobject_cast<const QLabel*>(object))
            out << label->text();
        else if (auto* button = qobject_cast<const QAbstractButton*>(object))
            out << button->text();
    }
    return out;
}

class SettingsWindowViewTest : public ::testing::Test {
  protected:
    SettingsWindowViewTest() {
        sim.addScreen();
        for (const char* seeded : BlacklistManager::defaultBundleIdentifiers) blacklist->remove(seeded);
    }

    SettingsWindowServices services() {
        SettingsWindowServices s;
        auto c = MenuBarSettingsStore::Collaborators::current();
        c.resnapOccupiedWindows = [](const platform::Screen&) {};
        c.resetAutoTiling = [](const platform::Screen&) {};
        c.presentAutoLayoutToast = [](bool) {};
        s.settingsStore = settingsStore = MenuBarSettingsStore::create(c);
        s.blacklistManager = blacklist;
        s.shortcutManager = std::make_shared<ShortcutManager>(sim.defaults);
        MouseSettingsStore::EventTap tap;
        tap.update = [](bool, const std::vector<MouseBinding>&) {};
        tap.reevaluate = [] {};
        tap.isInputMonitoringGranted = [] { return false; };
        tap.requestInputMonitoring = [] {};
        s.mouseStore = std::make_shared<MouseSettingsStore>(sim.home.file("mouse.json"), tap);
        s.languageStore = &language;
        s.userDefaults = &sim.defaults;
        s.general.isAccessibilityTrusted = [] { return false; };
        s.general.captureDiagnostics = [] { return DiagnosticsSnapshot{}; };
        s.general.files = sim.files;
        s.general.userDefaults = &sim.defaults;
        s.support.captureDiagnostics = [] { return DiagnosticsSnapshot{}; };
        s.exclusions.runningApplications = [] {
            return std::vector<platform::RunningApplication>{
                {1, "org.example.notes", "Notes", platform::ActivationPolicy::regular, {}}};
        };
        s.exclusions.unassignWindowsOnCommandTargetScreen = [](const std::string&) {};
        s.shortcuts.startMouseCapture = [this](std::function<void(const MouseTrigger&)> handler) {
            captureHandler = std::move(handler);
        };
        s.mouseStore->setEnabled(true);
        s.ruleTestTarget = [] { return std::optional<RulesSettingsModel::TestTarget>(); };
        return s;
    }
    SettingsWindow& window() {
        if (!window_) {
            window_ = std::make_unique<SettingsWindow>(services());
            window_->show();
            settle();
        }
        return *window_;
    }
    QWidget* tab(const char* name) { return window().findChild<QWidget*>(name); }
    template <typename T>
    T* find(const char* tabName, const char* name) {
        return tab(tabName)->findChild<T*>(name);
    }
    void showTab(int index) {
        window().tabs()->setCurrentIndex(index);
        settle();
    }

    quenvale::testing::SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    std::shared_ptr<BlacklistManager> blacklist =
        std::make_shared<BlacklistManager>(&sim.defaults, nullptr, "own");
    std::shared_ptr<MenuBarSettingsStore> settingsStore;
    std::function<void(const MouseTrigger&)> captureHandler;
    std::unique_ptr<SettingsWindow> window_;
};

TEST_F(SettingsWindowViewTest, FourTabsRelabelledAtOnceAndTheWindowStaysDarkAndLargeEnough) {
    QTabWidget* tabs = window().tabs();
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), "Général");
    EXPECT_EQ(tabs->tabText(3), "Règles");
    EXPECT_EQ(tabs->currentIndex(), 0);
    language.setLanguage(AppLanguage::english);
    EXPECT_EQ((QStringList{tabs->tabText(0), tabs->tabText(1), tabs->tabText(2), tabs->tabText(3)}),
              (QStringList{"General", "Exclusions", "Shortcuts", "Rules"}));

    EXPECT_EQ(window().minimumSize(), QSize(560, 460));
    window().resize(300, 200);
    EXPECT_GE(window().width(), 560);
    const QImage image = window().grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_LT(image.pixelColor(2, image.height() - 3).lightness(), 80);
}

TEST_F(SettingsWindowViewTest, GeneralTabShowsItsCardsAndFollowsTheStore) {
    language.setLanguage(AppLanguage::english);
    settle();
    const QStringList captions = texts(tab("generalTab"), "cardCaption");
    EXPECT_EQ(captions.mid(0, 5),
              (QStringList{"BEHAVIOR", "WINDOWS", "AUTOMATIC MODE", "MACOS PERMISSION", "LANGUAGE"}));
    EXPECT_EQ(find<QCheckBox>("generalTab", "snappingSwitch")->text(), "Enable snapping");
    EXPECT_EQ(find<QLabel>("generalTab", "accessibilityStatus")->text(), "Permission required");
    EXPECT_NE(find<QPushButton>("generalTab", "tryAgainButton"), nullptr);

    settingsStore->setAnimationDuration(0);
    settingsStore->setWindowPadding(12);
    settle();
    EXPECT_EQ(find<QLabel>("generalTab", "animationValue")->text(), "Instant");
    EXPECT_EQ(find<QSlider>("generalTab", "animationSlider")->accessibleDescription(), "Instant");
    EXPECT_EQ(find<QLabel>("generalTab", "windowSpacingValue")->text(), "12 pt");

    settingsStore->setAutoTilingLayout(LayoutEngine::AutoTilingLayout::tiles);
    settle();
    EXPECT_EQ(find<QWidget>("generalTab", "accordionBlock"), nullptr);
    find<QPushButton>("generalTab", "accordionSegment")->click();
    settle();
    ASSERT_NE(find<QWidget>("generalTab", "accordionBlock"), nullptr);
    EXPECT_EQ(find<QLabel>("generalTab", "accordionLabel")->text(), "Accordion spacing");

    QComboBox* picker = find<QComboBox>("generalTab", "languagePicker");
    EXPECT_EQ((QStringList{picker->itemText(0), picker->itemText(1)}), (QStringList{"Français", "English"}));
}

TEST_F(SettingsWindowViewTest, AdvancedAreaOpensOnDemandAndResetAsksFirst) {
    language.setLanguage(AppLanguage::english);
    settle();
    EXPECT_TRUE(texts(tab("generalTab"), "diagnosticsLabel").isEmpty());
    find<QPushButton>("generalTab", "advancedButton")->click();
    settle();
    EXPECT_EQ(texts(tab("generalTab"), "diagnosticsLabel"),
              (QStringList{"Version", "Accessibility", "Active screen", "Active macOS Space",
                           "Active workspace", "Active layout"}));
    EXPECT_EQ(find<QLabel>("generalTab", "restartNote")->text(), "Import and reset apply after restart.");

    find<QPushButton>("generalTab", "resetSettingsButton")->click();
    settle();
    ASSERT_NE(find<QWidget>("generalTab", "resetConfirmation"), nullptr);
    EXPECT_EQ(find<QLabel>("generalTab", "resetConfirmationTitle")->text(), "Reset all settings?");
    find<QPushButton>("generalTab", "cancelResetButton")->click();
    settle();
    EXPECT_EQ(find<QWidget>("generalTab", "resetConfirmation"), nullptr);
    EXPECT_EQ(find<QLabel>("generalTab", "backupMessage"), nullptr);

    find<QPushButton>("generalTab", "resetSettingsButton")->click();
    settle();
    find<QPushButton>("generalTab", "confirmResetButton")->click();
    settle();
    ASSERT_NE(find<QLabel>("generalTab", "backupMessage"), nullptr);
    EXPECT_TRUE(
        find<QLabel>("generalTab", "backupMessage")->text().endsWith(" settings reset. Restart Quenvale."));
    EXPECT_FALSE(find<QPushButton>("generalTab", "openSupportButton")->isEnabled());
}

TEST_F(SettingsWindowViewTest, ExclusionsTabListsEntriesAndAddsFromTheSheet) {
    showTab(1);
    ASSERT_NE(find<QWidget>("exclusionsTab", "exclusionsEmpty"), nullptr);
    EXPECT_EQ(find<QLabel>("exclusionsTab", "emptyTitle")->text(), "Aucune exclusion");

    find<QPushButton>("exclusionsTab", "addExclusionButton")->click();
    settle();
    EXPECT_EQ(texts(tab("exclusionsTab"), "runningApplicationName"), QStringList{"Notes"});
    EXPECT_FALSE(find<QPushButton>("exclusionsTab", "addManualButton")->isEnabled());
    find<QPushButton>("exclusionsTab", "addRunningApplicationButton")->click();
    settle();
    EXPECT_EQ(find<QPushButton>("exclusionsTab", "addRunningApplicationButton"), nullptr);

    find<QPushButton>("exclusionsTab", "doneButton")->click();
    settle();
    EXPECT_EQ(texts(tab("exclusionsTab"), "exclusionName"), QStringList{"org.example.notes"});
    language.setLanguage(AppLanguage::english);
    settle();
    EXPECT_EQ(find<QLabel>("exclusionsTab", "exclusionsTitle")->text(), "Ignored applications");
}

TEST_F(SettingsWindowViewTest, ShortcutsTabIsFrenchAndShowsTheInversionOnlyForThePCProfile) {
    language.setLanguage(AppLanguage::english);
    showTab(2);
    const QStringList captions = texts(tab("shortcutsTab"), "cardCaption");
    EXPECT_EQ(captions, (QStringList{"DISPOSITION DES TOUCHES", "RACCOURCIS RECOMMANDÉS", "DISPOSITIONS",
                                     "AIMANTATION", "FOCUS", "ZONES", "ESPACES",
                                     "MODIFICATEURS DE DÉPLACEMENT", "ÉDITEUR DE GRILLE", "SOURIS"}));
    EXPECT_EQ(texts(tab("shortcutsTab"), "shortcutLabel").size(), 4 + 5 + 4 + 4 + 11 + 2);
    EXPECT_EQ(find<QCheckBox>("shortcutsTab", "invertLabelsSwitch"), nullptr);
    EXPECT_TRUE(find<QWidget>("shortcutsTab", "mouseBindings")->isEnabled());
    find<QCheckBox>("shortcutsTab", "mouseSwitch")->setChecked(false);
    settle();
    EXPECT_FALSE(find<QWidget>("shortcutsTab", "mouseBindings")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("shortcutsTab", "captureMouseButton")->isEnabled());
    EXPECT_EQ(find<QLabel>("shortcutsTab", "inputMonitoringStatus")->text(),
              "Surveillance de l'entrée : manquante");

    for (auto* segment : tab("shortcutsTab")->findChildren<QPushButton*>("profileSegment"))
        if (segment->text() == "Clavier PC (Win / Alt)") segment->click();
    settle();
    ASSERT_NE(find<QCheckBox>("shortcutsTab", "invertLabelsSwitch"), nullptr);

    find<QPushButton>("shortcutsTab", "restoreShortcutsButton")->click();
    settle();
    EXPECT_NE(find<QWidget>("shortcutsTab", "restoreConfirmation"), nullptr);
}

TEST_F(SettingsWindowViewTest, MouseCaptureShowsItsStateUntilATriggerArrives) {
    showTab(2);
    const int lines = static_cast<int>(tab("shortcutsTab")->findChildren<QWidget*>("mouseBindingRow").size());
    find<QPushButton>("shortcutsTab", "captureMouseButton")->click();
    settle();
    EXPECT_EQ(find<QPushButton>("shortcutsTab", "captureMouseButton")->text(),
              "Appuie sur un bouton de souris…");
    ASSERT_NE(find<QPushButton>("shortcutsTab", "cancelCaptureButton"), nullptr);
    ASSERT_TRUE(captureHandler);
    captureHandler(MouseTrigger::button(7, {}));
    settle();
    EXPECT_EQ(find<QPushButton>("shortcutsTab", "captureMouseButton")->text(), "Ajouter un raccourci souris");
    EXPECT_EQ(find<QPushButton>("shortcutsTab", "cancelCaptureButton"), nullptr);
    const auto rows = tab("shortcutsTab")->findChildren<QWidget*>("mouseBindingRow");
    ASSERT_EQ(static_cast<int>(rows.size()), lines + 1);
    EXPECT_EQ(rows.back()->findChild<QComboBox*>("mouseActionPicker")->currentText(), "Centrer");
}

TEST_F(SettingsWindowViewTest, ARecorderListensUntilTheTabIsLeft) {
    showTab(2);
    const auto recorderTexts = [&] { return texts(tab("shortcutsTab"), "shortcutRecorder"); };
    const QStringList before = recorderTexts();
    ASSERT_EQ(before.size(), 30);
    EXPECT_FALSE(before.contains("Écoute…"));
    tab("shortcutsTab")->findChildren<QPushButton*>("shortcutRecorder").at(5)->click();
    settle();
    EXPECT_EQ(recorderTexts().at(5), "Écoute…");
    EXPECT_EQ(recorderTexts().count("Écoute…"), 1);
    showTab(3);
    EXPECT_EQ(recorderTexts(), before);
}

TEST_F(SettingsWindowViewTest, RulesTabEditsANewRuleInPlace) {
    language.setLanguage(AppLanguage::english);
    showTab(3);
    EXPECT_EQ(find<QLabel>("rulesTab", "emptyTitle")->text(), "No rules");
    EXPECT_FALSE(find<QPushButton>("rulesTab", "testButton")->isEnabled());
    EXPECT_EQ(find<QLabel>("rulesTab", "testHeader")->text(), "Active window: —");

    find<QPushButton>("rulesTab", "addRuleButton")->click();
    settle();
    ASSERT_NE(find<QWidget>("rulesTab", "ruleEditor"), nullptr);
    QLineEdit* name = find<QLineEdit>("rulesTab", "ruleNameField");
    EXPECT_EQ(name->text(), "New rule");
    EXPECT_EQ(tab("rulesTab")->findChildren<QWidget*>("conditionRow").size(), 1);
    QPushButton* save = find<QPushButton>("rulesTab", "saveRuleButton");
    name->selectAll();
    name->del();
    Q_EMIT name->textEdited(name->text());
    EXPECT_FALSE(save->isEnabled());
    name->setText("Mail");
    Q_EMIT name->textEdited("Mail");
    EXPECT_TRUE(save->isEnabled());
    save->click();
    settle();
    EXPECT_EQ(find<QWidget>("rulesTab", "ruleEditor"), nullptr);
    EXPECT_EQ(texts(tab("rulesTab"), "editRuleButton"), QStringList{"Mail\nIgnore"});
    EXPECT_EQ(LayoutStorage::loadWindowRules(sim.defaults).size(), 1u);
}

}  // namespace
