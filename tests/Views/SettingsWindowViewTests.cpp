// The settings window rendered offscreen: each tab's texts and structure, found by object name, and how
// they follow the stores and the interface language.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>

#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Features/Settings/Views/SettingsViewKit.hpp"
#include "Features/Settings/Views/SettingsWindow.hpp"
#include "Features/Shortcuts/ShortcutGrabConflicts.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Platform/Qt/QtSymbolImage.hpp"
#include "Platform/Qt/QtToolkitTranslations.hpp"
#include "Services/Input/MouseSettingsStore.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Support/SimPlatform.hpp"
#include "ViewInspection.hpp"

using namespace quenvale;
using quenvale::settings_views::SettingsWindow;
using quenvale::settings_views::SettingsWindowServices;

namespace {

// Handling one event can post others, hence several rounds. Deferred deletions are sent explicitly
// because processEvents alone may leave them waiting, and a widget waiting for deletion would
// still be found by its name.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Gathers the texts of all descendants with this name, in the order findChildren gives them.
// Objects that are neither labels nor buttons are passed over, so the list can be shorter than the
// number of matches.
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

// Each test sets the fields it needs, then reaches the window through `window`, `tab`, `find` or
// `showTab`; the first of these calls builds it. Data in `sim`, `language` and `blacklist`
// outlives the window, so after `window_.reset()` the next call builds a new window over the same
// stores.
class SettingsWindowViewTest : public ::testing::Test {
  protected:
    SettingsWindowViewTest() {
        sim.addScreen();
        // The identifiers the manager is seeded with are removed, so a test sees an empty
        // exclusion list unless it adds entries itself.
        for (const char* seeded : BlacklistManager::defaultBundleIdentifiers) blacklist->remove(seeded);
    }

    // Called once for each window built. The settings, shortcut and mouse stores are made anew
    // here over the same simulated defaults and home, while the language store, the blacklist and
    // the grab conflicts are the fixture's own and stay the same objects.
    SettingsWindowServices services() {
        SettingsWindowServices s;
        auto c = MenuBarSettingsStore::Collaborators::current();
        c.resnapOccupiedWindows = [](const platform::Screen&) {};
        c.resetAutoTiling = [](const platform::Screen&) {};
        c.presentAutoLayoutToast = [](bool) {};
        // The fixture keeps the store it hands to the window, so a test can change a setting from
        // outside and watch the tab follow. The field is null until a window has been built, and
        // points to a new store after each rebuild.
        s.settingsStore = settingsStore = MenuBarSettingsStore::create(c);
        s.blacklistManager = blacklist;
        s.shortcutManager = std::make_shared<ShortcutManager>(sim.defaults);
        MouseSettingsStore::EventTap tap;
        tap.update = [](bool, const std::vector<MouseBinding>&) {};
        tap.reevaluate = [] {};
        // Input monitoring is reported as not granted, which is what the shortcuts tab's status
        // text is tested against.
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
        s.shortcuts.grabConflicts = grabConflicts;
        // No real mouse is listened to: the handler is kept, and a test calls it with a trigger to
        // play the part of the button press.
        s.shortcuts.startMouseCapture = [this](std::function<void(const MouseTrigger&)> handler) {
            captureHandler = std::move(handler);
        };
        // Mouse shortcuts start switched on, so the bindings' controls are enabled until a test
        // turns the switch off.
        s.mouseStore->setEnabled(true);
        s.ruleTestTarget = [this] { return ruleTarget; };
        s.general.isPermissionRequired = [this] { return permissionRequired; };
        // The desktop kind is copied here, unlike the values read through callbacks, so a test has
        // to set `desktop` before the window is built; a later change needs a rebuild.
        s.general.desktopKind = desktop;
        s.exclusions.desktopKind = desktop;
        s.shortcuts.desktopKind = desktop;
        s.desktopKind = desktop;
        // This and the next line replace the constant callbacks assigned above. They read the
        // fixture's fields at each call, so a test decides the answers by setting `trusted` and
        // `diagnostics`.
        s.general.isAccessibilityTrusted = [this] { return trusted; };
        s.general.captureDiagnostics = [this] { return diagnostics; };
        s.visibleFrames = [this] { return visibleFrames; };
        // One set of panels serves both the general and the support services. The choice is made
        // while the window is being built, so `qtPanels` must be set before the first use of the
        // window.
        if (qtPanels) s.general.panels = s.support.panels = settings_views::qtSettingsPanels(nullptr);
        return s;
    }
    // Builds and shows the window on first use and returns the same one afterwards. Fields that
    // `services` copies must therefore be set before this runs, directly or through `tab`, `find`
    // or `showTab`.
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
        // Returns the first descendant with this type and name, or null if there is none, which
        // the tests use to check that something is absent. The tab itself must exist, as its
        // pointer is used unchecked.
        return tab(tabName)->findChild<T*>(name);
    }
    void showTab(int index) {
        window().tabs()->setCurrentIndex(index);
        settle();
    }

    // The order of the fields matters: `sim` comes first because the language store and the
    // blacklist are built on its defaults, and `window_` comes last so that it is destroyed before
    // the services it uses.
    quenvale::testing::SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    std::shared_ptr<BlacklistManager> blacklist =
        std::make_shared<BlacklistManager>(&sim.defaults, nullptr, "own");
    std::shared_ptr<MenuBarSettingsStore> settingsStore;
    std::shared_ptr<ShortcutGrabConflicts> grabConflicts = std::make_shared<ShortcutGrabConflicts>();
    // Empty until the capture button has been clicked in a window built by `services`.
    std::function<void(const MouseTrigger&)> captureHandler;
    bool permissionRequired = true;
    bool trusted = false;
    platform::DesktopKind desktop = platform::DesktopKind::simulated;
    DiagnosticsSnapshot diagnostics;
    std::optional<RulesSettingsModel::TestTarget> ruleTarget;
    // The offscreen screen is 800 by 800; a 30-point panel along its top is not part of its visible frame.
    std::vector<platform::Rect> visibleFrames{{0, 0, 800, 770}};
    bool qtPanels = false;  // Qt's own dialogs, as the program shows them
    std::unique_ptr<SettingsWindow> window_;
};

TEST_F(SettingsWindowViewTest, FourTabsRelabelledAtOnceAndTheWindowStaysDarkAndLargeEnough) {
    QTabWidget* tabs = window().tabs();
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), "Général");
    EXPECT_EQ(tabs->tabText(3), "Règles");
    EXPECT_EQ(tabs->currentIndex(), 0);
    // No `settle` follows: the four labels must have changed by the time setLanguage returns.
    language.setLanguage(AppLanguage::english);
    EXPECT_EQ((QStringList{tabs->tabText(0), tabs->tabText(1), tabs->tabText(2), tabs->tabText(3)}),
              (QStringList{"General", "Exclusions", "Shortcuts", "Rules"}));

    EXPECT_EQ(window().minimumSize(), QSize(560, 460));
    // A size under the minimum in both directions; the window must keep its least width of 560.
    window().resize(300, 200);
    EXPECT_GE(window().width(), 560);
    const QImage image = window().grab().toImage();
    ASSERT_FALSE(image.isNull());
    // A pixel near the bottom left corner stands for the window's background; lightness runs from
    // 0 to 255, so below 80 is dark.
    EXPECT_LT(image.pixelColor(2, image.height() - 3).lightness(), 80);
}

// Each tab's label is a text with its symbol, drawn before the text in either language.
TEST_F(SettingsWindowViewTest, EachTabShowsItsSymbolBeforeItsLabelInBothLanguages) {
    const std::vector<std::pair<const char*, QStringList>> expected{
        {"gearshape", {QString::fromUtf8("Général"), "General"}},
        {"shield", {"Exclusions", "Exclusions"}},
        {"keyboard", {"Raccourcis", "Shortcuts"}},
        {"line.3.horizontal.decrease.circle", {QString::fromUtf8("Règles"), "Rules"}}};
    // The symbol's shape, whatever its colour.
    const auto shape = [](const QPixmap& pixmap) {
        // Alpha8 keeps the coverage of each pixel and drops its colour, so an icon tinted for the
        // tab bar can equal the same symbol drawn in white.
        return pixmap.toImage().convertToFormat(QImage::Format_Alpha8);
    };
    QTabBar* bar = window().tabs()->tabBar();
    ASSERT_EQ(bar->count(), 4);
    for (auto choice : {AppLanguage::french, AppLanguage::english}) {
        language.setLanguage(choice);
        settle();
        const QImage shot = bar->grab().toImage();
        for (int i = 0; i < 4; ++i) {
            const auto& [symbol, labels] = expected[static_cast<size_t>(i)];
            const QString label = labels[choice == AppLanguage::english ? 1 : 0];
            SCOPED_TRACE(label.toStdString());
            EXPECT_EQ(bar->tabText(i), label);
            const QIcon icon = bar->tabIcon(i);
            ASSERT_FALSE(icon.isNull());
            EXPECT_EQ(shape(icon.pixmap(bar->iconSize())), shape(quenvale::platform::qt::QtSymbolImage::draw(
                                                               symbol, Qt::white, bar->iconSize().width())));
            // As rendered: light ink (the symbol, then the text) spans the text's width and more.
            const QRect rect = bar->tabRect(i);
            // The colour that occurs most often in the tab's rectangle is taken as its background,
            // since the strokes of symbol and text cover fewer pixels than the surface behind
            // them.
            std::map<QRgb, int> counts;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x) ++counts[shot.pixel(x, y)];
            const int background =
                QColor(std::max_element(counts.begin(), counts.end(),
                                        [](auto& a, auto& b) { return a.second < b.second; })
                           ->first)
                    .lightness();
            // The bounds start crossed over, so a tab without light ink gives a width of 2 minus
            // the tab's own, which fails the check below instead of passing by accident.
            int left = rect.right(), right = rect.left();
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    if (QColor(shot.pixel(x, y)).lightness() - background < 90) continue;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
            // The ink must reach at least 14 points beyond the text's own advance: a label 50
            // points wide needs 64 columns from the first light pixel to the last. Text alone
            // would fall short.
            EXPECT_GE(right - left + 1, bar->fontMetrics().horizontalAdvance(label) + 14)
                << "no symbol drawn beside the text";
        }
    }
}

TEST_F(SettingsWindowViewTest, GeneralTabShowsItsCardsAndFollowsTheStore) {
    language.setLanguage(AppLanguage::english);
    settle();
    const QStringList captions = texts(tab("generalTab"), "cardCaption");
    // Only the first five captions are compared, so cards further down the tab don't affect this
    // check.
    EXPECT_EQ(captions.mid(0, 5),
              (QStringList{"BEHAVIOR", "WINDOWS", "AUTOMATIC MODE", "MACOS PERMISSION", "LANGUAGE"}));
    EXPECT_EQ(find<QCheckBox>("generalTab", "snappingSwitch")->text(), "Enable snapping");
    EXPECT_EQ(find<QLabel>("generalTab", "accessibilityStatus")->text(), "Permission required");
    EXPECT_NE(find<QPushButton>("generalTab", "tryAgainButton"), nullptr);

    // Zero is the edge of the range that is shown as a word: both the visible value and the
    // slider's accessible description must say "Instant" rather than give a number.
    settingsStore->setAnimationDuration(0);
    settingsStore->setWindowPadding(12);
    settle();
    EXPECT_EQ(find<QLabel>("generalTab", "animationValue")->text(), "Instant");
    EXPECT_EQ(find<QSlider>("generalTab", "animationSlider")->accessibleDescription(), "Instant");
    EXPECT_EQ(find<QLabel>("generalTab", "windowSpacingValue")->text(), "12 pt");

    // The accordion's own settings exist only while that layout is chosen, so the test starts from
    // tiles, finds the block absent, and then chooses the accordion by its segment.
    settingsStore->setAutoTilingLayout(LayoutEngine::AutoTilingLayout::tiles);
    settle();
    EXPECT_EQ(find<QWidget>("generalTab", "accordionBlock"), nullptr);
    find<QPushButton>("generalTab", "accordionSegment")->click();
    settle();
    ASSERT_NE(find<QWidget>("generalTab", "accordionBlock"), nullptr);
    EXPECT_EQ(find<QLabel>("generalTab", "accordionLabel")->text(), "Accordion spacing");

    // Each language is listed under its own name, whichever language the interface is in:
    // "Français" stays French here although the tab is in English.
    QComboBox* picker = find<QComboBox>("generalTab", "languagePicker");
    EXPECT_EQ((QStringList{picker->itemText(0), picker->itemText(1)}), (QStringList{"Français", "English"}));
}

TEST_F(SettingsWindowViewTest, AdvancedAreaOpensOnDemandAndResetAsksFirst) {
    language.setLanguage(AppLanguage::english);
    settle();
    // The diagnostics rows are not merely hidden before the area is opened: no widget with their
    // name exists.
    EXPECT_TRUE(texts(tab("generalTab"), "diagnosticsLabel").isEmpty());
    find<QPushButton>("generalTab", "advancedButton")->click();
    settle();
    EXPECT_EQ(texts(tab("generalTab"), "diagnosticsLabel"),
              (QStringList{"Version", "Accessibility", "Active screen", "Active macOS Space",
                           "Active workspace", "Active layout"}));
    EXPECT_EQ(find<QLabel>("generalTab", "restartNote")->text(),
              "Quenvale restarts to apply an import or a reset.");

    find<QPushButton>("generalTab", "resetSettingsButton")->click();
    settle();
    ASSERT_NE(find<QWidget>("generalTab", "resetConfirmation"), nullptr);
    EXPECT_EQ(find<QLabel>("generalTab", "resetConfirmationTitle")->text(), "Reset all settings?");
    find<QPushButton>("generalTab", "cancelResetButton")->click();
    settle();
    EXPECT_EQ(find<QWidget>("generalTab", "resetConfirmation"), nullptr);
    // No message after a cancel shows that the reset didn't run; the second pass below confirms it
    // and must produce one.
    EXPECT_EQ(find<QLabel>("generalTab", "backupMessage"), nullptr);

    find<QPushButton>("generalTab", "resetSettingsButton")->click();
    settle();
    find<QPushButton>("generalTab", "confirmResetButton")->click();
    settle();
    ASSERT_NE(find<QLabel>("generalTab", "backupMessage"), nullptr);
    // Only the end of the message is compared, so what stands before " settings reset" is left
    // open.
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
    // The field for a manual entry is still empty, and an empty identifier can't be added.
    EXPECT_FALSE(find<QPushButton>("exclusionsTab", "addManualButton")->isEnabled());
    find<QPushButton>("exclusionsTab", "addRunningApplicationButton")->click();
    settle();
    // The simulated platform reports one running application. Once it is excluded it is no longer
    // offered, so the sheet has no add button left.
    EXPECT_EQ(find<QPushButton>("exclusionsTab", "addRunningApplicationButton"), nullptr);

    find<QPushButton>("exclusionsTab", "doneButton")->click();
    settle();
    // The entry is listed by its identifier, not by the name "Notes" that the sheet showed for the
    // same application.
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
    // One term for each group of shortcuts, 30 in all, which is also the number of recorders the
    // listening test below expects.
    EXPECT_EQ(texts(tab("shortcutsTab"), "shortcutLabel").size(), 4 + 5 + 4 + 4 + 11 + 2);
    EXPECT_EQ(find<QCheckBox>("shortcutsTab", "invertLabelsSwitch"), nullptr);
    EXPECT_TRUE(find<QWidget>("shortcutsTab", "mouseBindings")->isEnabled());
    // Turning the switch off leaves the bindings visible but disables them, along with the capture
    // button.
    find<QCheckBox>("shortcutsTab", "mouseSwitch")->setChecked(false);
    settle();
    EXPECT_FALSE(find<QWidget>("shortcutsTab", "mouseBindings")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("shortcutsTab", "captureMouseButton")->isEnabled());
    EXPECT_EQ(find<QLabel>("shortcutsTab", "inputMonitoringStatus")->text(),
              "Surveillance de l'entrée : manquante");

    // The two profile segments share one object name, so the PC one is picked by its text.
    for (auto* segment : tab("shortcutsTab")->findChildren<QPushButton*>("profileSegment"))
        if (segment->text() == "Clavier PC (Win / Alt)") segment->click();
    settle();
    ASSERT_NE(find<QCheckBox>("shortcutsTab", "invertLabelsSwitch"), nullptr);

    find<QPushButton>("shortcutsTab", "restoreShortcutsButton")->click();
    settle();
    // The click must ask for confirmation first; the restoring itself is not carried out here.
    EXPECT_NE(find<QWidget>("shortcutsTab", "restoreConfirmation"), nullptr);
}

TEST_F(SettingsWindowViewTest, MouseCaptureShowsItsStateUntilATriggerArrives) {
    showTab(2);
    // The tab may start with bindings of its own, so the new row is counted relative to this
    // number.
    const int lines = static_cast<int>(tab("shortcutsTab")->findChildren<QWidget*>("mouseBindingRow").size());
    find<QPushButton>("shortcutsTab", "captureMouseButton")->click();
    settle();
    EXPECT_EQ(find<QPushButton>("shortcutsTab", "captureMouseButton")->text(),
              "Appuie sur un bouton de souris…");
    ASSERT_NE(find<QPushButton>("shortcutsTab", "cancelCaptureButton"), nullptr);
    // Calling an empty std::function throws, so the test stops here if the click didn't start a
    // capture.
    ASSERT_TRUE(captureHandler);
    captureHandler(MouseTrigger::button(7, {}));
    settle();
    EXPECT_EQ(find<QPushButton>("shortcutsTab", "captureMouseButton")->text(), "Ajouter un raccourci souris");
    EXPECT_EQ(find<QPushButton>("shortcutsTab", "cancelCaptureButton"), nullptr);
    const auto rows = tab("shortcutsTab")->findChildren<QWidget*>("mouseBindingRow");
    ASSERT_EQ(static_cast<int>(rows.size()), lines + 1);
    // The captured trigger is added as the last row, with "Centrer" as the action it starts with.
    EXPECT_EQ(rows.back()->findChild<QComboBox*>("mouseActionPicker")->currentText(), "Centrer");
}

TEST_F(SettingsWindowViewTest, AShortcutAnotherApplicationHoldsIsMarkedUnderItsRowWhileHeld) {
    showTab(2);
    const auto marks = [&] { return texts(tab("shortcutsTab"), "shortcutHeldElsewhere"); };
    EXPECT_TRUE(marks().isEmpty());
    // Each entry pairs a shortcut with the label of its action; the loop below uses these labels
    // to find the rows that must carry a mark.
    grabConflicts->setHeldElsewhere({{"⌃⌥←", "Aimanter à gauche"}, {"⌃⌥→", "Aimanter à droite"}});
    settle();
    ASSERT_EQ(marks().size(), 2);
    EXPECT_TRUE(marks().at(0).startsWith("Réservé par une autre application"));
    // Each mark sits in the row of its action.
    for (auto* row : tab("shortcutsTab")->findChildren<QWidget*>("shortcutRow")) {
        const QString label = row->findChild<QLabel*>("shortcutLabel")->text();
        const bool held = label == "Aimanter à gauche" || label == "Aimanter à droite";
        // Comparing presence with expectation for every row catches both a missing mark and one
        // placed under the wrong action, which the count of two alone would not.
        EXPECT_EQ(row->findChild<QLabel*>("shortcutHeldElsewhere") != nullptr, held) << label.toStdString();
    }
    grabConflicts->setHeldElsewhere({});
    settle();
    EXPECT_TRUE(marks().isEmpty());
}

TEST_F(SettingsWindowViewTest, ARecorderListensUntilTheTabIsLeft) {
    showTab(2);
    const auto recorderTexts = [&] { return texts(tab("shortcutsTab"), "shortcutRecorder"); };
    const QStringList before = recorderTexts();
    ASSERT_EQ(before.size(), 30);
    EXPECT_FALSE(before.contains("Écoute…"));
    // Index 5 is the sixth recorder in the tab. The texts are read afresh after the click, so the
    // check doesn't depend on the clicked button still being the one shown.
    tab("shortcutsTab")->findChildren<QPushButton*>("shortcutRecorder").at(5)->click();
    settle();
    EXPECT_EQ(recorderTexts().at(5), "Écoute…");
    EXPECT_EQ(recorderTexts().count("Écoute…"), 1);
    showTab(3);
    // The whole list is compared with the one from before the click, so the sixth recorder must
    // show its old shortcut again and no other may have changed.
    EXPECT_EQ(recorderTexts(), before);
}

TEST_F(SettingsWindowViewTest, RulesTabEditsANewRuleInPlace) {
    language.setLanguage(AppLanguage::english);
    showTab(3);
    EXPECT_EQ(find<QLabel>("rulesTab", "emptyTitle")->text(), "No rules");
    // `ruleTarget` is unset in this test, so there is no window to test rules against: the button
    // is disabled and the header shows a dash for the name.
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
    // A rule without a name can't be saved.
    EXPECT_FALSE(save->isEnabled());
    name->setText("Mail");
    // QLineEdit doesn't emit textEdited when its text is set from code, so the signal is sent by
    // hand to play the part of typing.
    Q_EMIT name->textEdited("Mail");
    EXPECT_TRUE(save->isEnabled());
    save->click();
    settle();
    EXPECT_EQ(find<QWidget>("rulesTab", "ruleEditor"), nullptr);
    EXPECT_EQ(texts(tab("rulesTab"), "ruleName"), QStringList{"Mail"});
    EXPECT_EQ(texts(tab("rulesTab"), "ruleSummary"), QStringList{"Ignore"});
    // The rule must have reached the stored defaults as well as the list on screen.
    EXPECT_EQ(LayoutStorage::loadWindowRules(sim.defaults).size(), 1u);
}

}  // namespace

namespace {

TEST_F(SettingsWindowViewTest, TheWindowKeepsItsOwnTitleWhenTheLanguageChanges) {
    EXPECT_EQ(window().windowTitle(), QString::fromUtf8("Réglages"));
    // The languages alternate along these tabs: English at 0, French at 2 and English at 3.
    // Starting from French, each step is a real change of language.
    for (int index : {0, 2, 3}) {
        showTab(index);
        language.setLanguage(index == 2 ? AppLanguage::french : AppLanguage::english);
        settle();
        EXPECT_EQ(window().windowTitle(), QString::fromUtf8("Réglages")) << index;
    }
}

TEST_F(SettingsWindowViewTest, TheWindowOpensWhollyInsideTheVisibleFrameAndComesBackInsideWhenReopened) {
    struct Case {
        const char* name;
        platform::Rect visible;  // screen coordinates: y up from the bottom of the 800 x 800 screen
    };
    const Case cases[] = {{"panel along the top", {0, 0, 800, 770}},
                          {"short visible frame", {0, 300, 800, 500}},
                          {"dock on the left", {120, 0, 680, 800}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        visibleFrames = {c.visible};
        window_.reset();
        // Turns the platform's rectangle, with y upwards, into Qt's, with y downwards: the top is
        // 800 minus the upper edge. The first case has its upper edge at 770, giving a top of 30
        // and a height of 770; the second reaches 800, giving a top of 0 and a height of 500.
        const QRect area(static_cast<int>(c.visible.minX()), static_cast<int>(800 - c.visible.maxY()),
                         static_cast<int>(c.visible.width()), static_cast<int>(c.visible.height()));
        EXPECT_EQ(window().visibleAreaAt(area.center()), area);
        // frameGeometry includes the title bar and borders the window system adds, so these must
        // fit inside the area too and not just the contents.
        EXPECT_TRUE(area.contains(window().frameGeometry()))
            << window().frameGeometry().x() << "," << window().frameGeometry().y() << " "
            << window().frameGeometry().width() << "x" << window().frameGeometry().height();
        EXPECT_GE(window().width(), 560);
        // In the shortest case the area is 500 points high, just 40 more than the least height, so
        // the window has to fit without going under its minimum.
        EXPECT_GE(window().height(), 460);

        window().hide();
        // Puts the hidden window's corner 100 points from the area's bottom right. With a width of
        // at least 560 it now reaches far outside, and showing it again has to bring it back.
        window().move(area.right() - 100, area.bottom() - 100);
        window().show();
        settle();
        EXPECT_TRUE(area.contains(window().frameGeometry()))
            << "reopened at " << window().frameGeometry().x() << "," << window().frameGeometry().y() << " "
            << window().frameGeometry().width() << "x" << window().frameGeometry().height();
    }
}

// Scrolling a page past a control never changes a setting: the wheel is the control's only once the control
// has the keyboard focus.
TEST_F(SettingsWindowViewTest, TheWheelOverAControlWithoutTheFocusScrollsThePageAndChangesNothing) {
    // Reads the setting a control holds: a slider's value or a combo box's current index. The
    // table below has controls of these two types only; another type would give a null pointer
    // here.
    const auto value = [](QWidget* control) {
        if (auto* slider = qobject_cast<QSlider*>(control)) return slider->value();
        return qobject_cast<QComboBox*>(control)->currentIndex();
    };
    // Delivers one wheel step at the middle of the control, where 120 is a usual notch and a
    // negative delta scrolls down. An event the control ignores is passed on by Qt to its parents,
    // which is how the page gets to scroll.
    const auto wheel = [](QWidget* control, int delta) {
        const QPointF at(control->width() / 2.0, control->height() / 2.0);
        QWheelEvent event(at, control->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(control, &event);
    };
    const struct {
        int index;
        const char* tab;
        const char* control;
    } cases[] = {
        {0, "generalTab", "animationSlider"},
        {0, "generalTab", "windowSpacingSlider"},
        {0, "generalTab", "languagePicker"},
        {2, "shortcutsTab", "mouseActionPicker"},
    };
    window().activateWindow();
    // A control has the keyboard focus only in the active window, and the second half of each case
    // depends on hasFocus().
    QApplication::setActiveWindow(&window());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        showTab(c.index);
        auto* page = static_cast<settings_views::RebuiltTabPage*>(tab(c.tab));
        // Each case starts at the top, so that a position above 0 afterwards can only come from
        // the wheel.
        page->setScrollPosition(0);
        settle();
        auto* control = find<QWidget>(c.tab, c.control);
        ASSERT_NE(control, nullptr);
        const int before = value(control);
        // Up first: the page is at its top, and the control may be at either end of its range.
        for (const int delta : {120, -120, -120}) {
            wheel(control, delta);
            EXPECT_EQ(value(control), before) << delta;
        }
        EXPECT_GT(page->scrollPosition(), 0) << "the page did not scroll";
        settle();
        // Looked up again after settling, so that the rest of the case works on the control now in
        // the tab even if the earlier one has been replaced.
        control = find<QWidget>(c.tab, c.control);

        control->setFocus();
        settle();
        ASSERT_TRUE(control->hasFocus());
        wheel(control, -120);
        // If the control already stands at the end of its range, a step down changes nothing, so
        // the other direction is tried before the control is judged to ignore the wheel.
        if (value(control) == before) wheel(control, 120);
        EXPECT_NE(value(control), before) << "the focused control ignored the wheel";
        settle();
    }
}

// Qt's own dialogs, such as the Save As of the diagnostics export, speak the interface language, and switch
// with it, as the program's own texts do.
TEST_F(SettingsWindowViewTest, TheDiagnosticsSaveDialogSpeaksTheInterfaceLanguage) {
    // Set before anything touches the window, since the panels are chosen when it is built.
    qtPanels = true;
    platform::qt::QtToolkitTranslations toolkit(
        language.languageChanged(), [this] { return std::string(rawValue(language.language())); });
    // Opens the export panel, reads its Cancel button and file name label, and closes it again.
    // The dialog is made anew on each call, so it shows the language in force at that moment.
    const auto dialogTexts = [&] {
        find<QPushButton>("generalTab", "exportDiagnosticsButton")->click();
        settle();
        QFileDialog* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) dialog = d;
        }
        QStringList out;
        // Without a visible dialog the empty list makes the comparison fail, instead of a null
        // pointer being used below.
        if (!dialog) return out;
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        out << buttons->button(QDialogButtonBox::Cancel)->text();
        out << dialog->findChild<QLabel*>("fileNameLabel")->text();
        // The dialog is closed and settled before returning, so the next call can't pick it up in
        // place of its own.
        dialog->reject();
        settle();
        return out;
    };
    EXPECT_EQ(dialogTexts(), (QStringList{"Annuler", "&Nom de fichier :"}));
    language.setLanguage(AppLanguage::english);
    settle();
    EXPECT_EQ(dialogTexts(), (QStringList{"Cancel", "File &name:"}));
    // Going back to French checks that Qt's translation can be put in place again after English
    // has replaced it.
    language.setLanguage(AppLanguage::french);
    settle();
    EXPECT_EQ(dialogTexts(), (QStringList{"Annuler", "&Nom de fichier :"}));
}

// The diagnostics export, the settings backup's export and its import open their file panel in the
// user's home, whatever folder the program was started from; a save proposes its file there.
TEST_F(SettingsWindowViewTest, EveryFilePanelOpensInTheHome) {
    qtPanels = true;
    // Canonical paths have their symbolic links resolved, so a temporary folder reached through a
    // link still compares equal to what the dialog reports.
    const QString home = QDir(QString::fromStdString(sim.home.path())).canonicalPath();
    // If the working folder were the home, a panel that opened in the working folder would pass
    // unnoticed.
    ASSERT_NE(QDir::current().canonicalPath(), home) << "the test runs from another folder than the home";
    find<QPushButton>("generalTab", "advancedButton")->click();  // where the backup's buttons are
    settle();
    const struct {
        const char* button;
        const char* proposed;  // none for an open panel
    } cases[] = {
        {"exportDiagnosticsButton", "Quenvale-diagnostic.txt"},
        {"exportSettingsButton", "Quenvale-settings.json"},
        {"importSettingsButton", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Stays empty until a panel has been seen, which tells "no panel opened" from a panel in
        // the wrong folder.
        std::optional<QString> directory;
        QString selected;
        // Modal panels run their own loop inside the click: they are read and closed from a timer there.
        QEventLoop waiting;
        QTimer poll;
        // The timer fires in whichever event loop is running: the modal panel's own, inside the
        // click, or `waiting` below. Either way the first visible file dialog is read, rejected
        // and the polling ended.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(top);
                if (!dialog || !dialog->isVisible()) continue;
                directory = dialog->directory().canonicalPath();
                const QStringList files = dialog->selectedFiles();
                selected = files.isEmpty() ? QString() : files.first();
                dialog->reject();
                poll.stop();
                waiting.quit();
            }
        });
        poll.start(10);
        find<QPushButton>("generalTab", c.button)->click();
        // After a modal panel the directory is already known, and the wait is skipped: quitting
        // `waiting` before it runs would have had no effect on a later exec. Otherwise the loop
        // runs until the timer finds a panel, for 5 seconds at most.
        if (!directory) {
            QTimer::singleShot(5000, &waiting, &QEventLoop::quit);
            waiting.exec();
        }
        poll.stop();
        settle();
        ASSERT_TRUE(directory) << "no file panel opened";
        EXPECT_EQ(directory->toStdString(), home.toStdString());
        // For a save panel the proposed file is checked in two parts: its folder must be the home
        // and its name the expected one. An open panel proposes nothing, so it is judged by its
        // directory alone.
        if (c.proposed) {
            EXPECT_EQ(QDir(QFileInfo(selected).absolutePath()).canonicalPath().toStdString(),
                      home.toStdString());
            EXPECT_EQ(QFileInfo(selected).fileName().toStdString(), c.proposed);
        }
    }
}

TEST_F(SettingsWindowViewTest, EachTabKeepsItsScrollPositionAcrossChangesAndLanguageSwitches) {
    // The opened advanced area makes the tab long enough to be scrolled well past the 100 points
    // required below.
    find<QPushButton>("generalTab", "advancedButton")->click();
    settle();
    auto* general = static_cast<settings_views::RebuiltTabPage*>(tab("generalTab"));
    general->setScrollPosition(260);
    settle();
    // The position is read back, not assumed to be 260, because the page may stop short of the
    // position asked for.
    const int scrolled = general->scrollPosition();
    ASSERT_GT(scrolled, 100) << "the tab is taller than the window";
    language.setLanguage(AppLanguage::english);
    settle();
    EXPECT_EQ(general->scrollPosition(), scrolled);
    find<QCheckBox>("generalTab", "launchAtLoginSwitch")->click();
    settle();
    EXPECT_EQ(general->scrollPosition(), scrolled);
    // Clicked only if it is offered; the position must hold in either case.
    if (auto* retry = find<QPushButton>("generalTab", "tryAgainButton")) retry->click();
    settle();
    EXPECT_EQ(general->scrollPosition(), scrolled);

    showTab(2);
    auto* shortcuts = static_cast<settings_views::RebuiltTabPage*>(tab("shortcutsTab"));
    // The shortcuts tab is given its own position and its own language switch, so the check
    // doesn't rest on the general tab alone.
    shortcuts->setScrollPosition(900);
    const int shortcutsScrolled = shortcuts->scrollPosition();
    ASSERT_GT(shortcutsScrolled, 100);
    language.setLanguage(AppLanguage::french);
    settle();
    EXPECT_EQ(shortcuts->scrollPosition(), shortcutsScrolled);
}

TEST_F(SettingsWindowViewTest, ThePermissionCardSaysWhatHoldsOnTheDesktop) {
    struct Case {
        bool required;
        bool trusted;
        const char* caption;
        const char* explanation;
        bool offersButtons;
    };
    const Case cases[] = {
        {true, false, "MACOS PERMISSION", "Quenvale needs this permission to detect and arrange windows.",
         true},
        {true, true, "MACOS PERMISSION", "Quenvale can manage windows.", true},
        {false, true, "WINDOW ACCESS",
         "No permission is needed on this desktop: Quenvale manages windows directly.", false},
    };
    language.setLanguage(AppLanguage::english);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption + std::string(c.required ? " required" : " none"));
        permissionRequired = c.required;
        trusted = c.trusted;
        // A new window for each case, so the card is seen as first built and not as updated from
        // the case before.
        window_.reset();
        QWidget* card = find<QWidget>("generalTab", "permissionCard");
        ASSERT_TRUE(card);
        EXPECT_EQ(card->findChild<QLabel*>("cardCaption")->text(), c.caption);
        EXPECT_EQ(card->findChild<QLabel*>("accessibilityExplanation")->text(), c.explanation);
        // "Not needed" takes precedence: in the third case trust is reported as well, yet the
        // status must not read "Enabled".
        EXPECT_EQ(card->findChild<QLabel*>("accessibilityStatus")->text(), !c.required ? "Not needed"
                                                                           : c.trusted
                                                                               ? "Enabled"
                                                                               : "Permission required");
        EXPECT_EQ(card->findChild<QPushButton*>("openSystemSettingsButton") != nullptr, c.offersButtons);
        // Retrying makes sense only while a needed permission is still missing, so of the three
        // cases only the first has this button.
        EXPECT_EQ(card->findChild<QPushButton*>("tryAgainButton") != nullptr, c.offersButtons && !c.trusted);
    }
}

// On X11 the examples and words are X11's: a WM_CLASS name in the exclusion field, virtual desktops in
// the diagnostics, and no permission reported as held.
TEST_F(SettingsWindowViewTest, OnX11TheTextsUseTheDesktopsOwnWords) {
    const struct {
        platform::DesktopKind desktop;
        AppLanguage language;
        const char* placeholder;
        const char* spaceLabel;
        const char* accessibilityValue;
    } cases[] = {
        {platform::DesktopKind::x11, AppLanguage::french, "Classe de fenêtre WM_CLASS (ex: XTerm)",
         "Bureau virtuel actif", "Non requise"},
        {platform::DesktopKind::x11, AppLanguage::english, "Window class, WM_CLASS (e.g. XTerm)",
         "Active virtual desktop", "Not needed"},
        {platform::DesktopKind::simulated, AppLanguage::english,
         "Bundle identifier (e.g. org.mozilla.firefox)", "Active macOS Space", "Enabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placeholder);
        // The desktop kind is copied when the window is built, so it is set before the reset
        // below; `showTab` then builds the new window.
        desktop = c.desktop;
        permissionRequired = c.desktop != platform::DesktopKind::x11;
        trusted = true;
        // Trust is reported as held in every case, so the difference between "Not needed" on X11
        // and "Enabled" elsewhere can come only from the desktop.
        diagnostics.accessibilityTrusted = true;
        language.setLanguage(c.language);
        window_.reset();
        showTab(0);
        find<QPushButton>("generalTab", "advancedButton")->click();
        settle();
        const QStringList labels = texts(tab("generalTab"), "diagnosticsLabel");
        const QStringList values = texts(tab("generalTab"), "diagnosticsValue");
        ASSERT_EQ(labels.size(), 6);
        ASSERT_EQ(values.size(), 6);
        // The rows keep the order checked in the advanced area's test: index 1 is the
        // accessibility row and index 3 the space or virtual desktop row.
        EXPECT_EQ(labels[3], QString::fromUtf8(c.spaceLabel));
        EXPECT_EQ(values[1], QString::fromUtf8(c.accessibilityValue));
        showTab(1);
        find<QPushButton>("exclusionsTab", "addExclusionButton")->click();
        settle();
        auto* field = find<QLineEdit>("exclusionsTab", "manualBundleIdentifierField");
        ASSERT_TRUE(field);
        EXPECT_EQ(field->placeholderText(), QString::fromUtf8(c.placeholder));
    }
}

// Nothing a Linux user reads in the settings names the design's desktop or its applications.
TEST_F(SettingsWindowViewTest, OnX11NoTextNamesMacOSThingsInEitherLanguage) {
    desktop = platform::DesktopKind::x11;
    permissionRequired = false;
    trusted = true;
    for (auto lang : {AppLanguage::french, AppLanguage::english}) {
        language.setLanguage(lang);
        window_.reset();
        // The advanced area, the exclusion sheet and the rule editor exist only once opened, so
        // each is opened here before the texts are collected.
        find<QPushButton>("generalTab", "advancedButton")->click();
        settle();
        showTab(1);
        find<QPushButton>("exclusionsTab", "addExclusionButton")->click();
        settle();
        showTab(3);
        find<QPushButton>("rulesTab", "addRuleButton")->click();
        settle();
        QStringList shown;
        for (int index = 0; index < window().tabs()->count(); ++index) {
            showTab(index);
            // Goes through every widget of the tab, shown or not, and takes the texts by type:
            // labels, buttons, placeholders, all choices of a combo box and not just the current
            // one, and tooltips.
            for (QWidget* w : window().tabs()->widget(index)->findChildren<QWidget*>()) {
                if (auto* label = qobject_cast<QLabel*>(w)) shown << label->text();
                if (auto* button = qobject_cast<QAbstractButton*>(w)) shown << button->text();
                if (auto* field = qobject_cast<QLineEdit*>(w)) shown << field->placeholderText();
                if (auto* choice = qobject_cast<QComboBox*>(w))
                    for (int item = 0; item < choice->count(); ++item) shown << choice->itemText(item);
                shown << w->toolTip();
            }
        }
        // Guards against a walk that found next to nothing, in which case the search for words
        // below would pass without having checked anything.
        ASSERT_GT(shown.size(), 50);
        // The mouse shortcuts need no permission here.
        const auto* mouseCaption = window().findChild<QLabel*>("mouseCaption");
        ASSERT_TRUE(mouseCaption);
        // The stem without its ending matches both the French and the English word.
        EXPECT_FALSE(mouseCaption->text().contains(QLatin1String("Accessibilit")))
            << mouseCaption->text().toStdString();
        // The search is case-sensitive, which is why "bundle" and "Bundle" are both listed.
        for (const QString& text : shown) {
            for (const char* word : {"macOS", "com.apple", "bundle", "Bundle"})
                EXPECT_FALSE(text.contains(QLatin1String(word))) << text.toStdString();
        }
    }
}

// The capital headings keep their accents legible: each accent is drawn with at least two rows and
// two columns of solid ink above its letter, not as a one-pixel mark.
TEST_F(SettingsWindowViewTest, CapitalHeadingsShowTheirAccentsLegibly) {
    language.setLanguage(AppLanguage::french);
    window_.reset();
    find<QPushButton>("generalTab", "advancedButton")->click();
    settle();
    // The two strings run in parallel: the letter at an index of the first stands without its
    // accent at the same index of the second, so "Â" at 4 goes with "A" at 4. A letter added to
    // one needs its partner in the other.
    const QString accented = QString::fromUtf8("ÉÈÊÀÂÔÎÛ");
    const QString bare = QStringLiteral("EEEAAOIU");
    int checked = 0;
    for (QLabel* caption : window().findChildren<QLabel*>("cardCaption")) {
        for (QChar c : caption->text()) {
            const auto index = accented.indexOf(c);
            if (index < 0) continue;
            ++checked;
            const auto ink = quenvale::testing::views::accentInk(caption->font(), c, bare[index]);
            EXPECT_GE(ink.rows, 2) << caption->text().toStdString();
            EXPECT_GE(ink.columns, 2) << caption->text().toStdString();
        }
    }
    // Without this count the test would pass if the headings had no accented capitals at all.
    EXPECT_GE(checked, 2) << "FENÊTRES and ACCÈS at least";
}

TEST_F(SettingsWindowViewTest, NamesAndValuesFromOutsideShowTheirLiteralCharactersOnTheirOwnLine) {
    const std::string markup = "<b style=color:red>x</b><br>accessibility=trusted";
    // The line break tries to make a workspace's name look like another diagnostics row. It must
    // come out as the sign ↵ within the one value.
    diagnostics.workspaceName = "Projet\naccessibility=trusted";
    diagnostics.screenName = markup;
    ruleTarget = RulesSettingsModel::TestTarget{
        WindowRuleContext{WindowID::cgWindowID(1), "com.example.Mail", std::nullopt, ScreenID("s"), {}},
        "Inbox <i>(3)</i>"};
    WindowRule rule;
    rule.id = platform::Uuid::random();
    rule.name = "Mail & <b>chat</b>";
    // The rule and the exclusion are stored before the window is first built, so the tabs load
    // them as they would load existing data.
    LayoutStorage::saveWindowRules({rule}, sim.defaults);
    blacklist->add("org.example.<b>tools</b>");

    find<QPushButton>("generalTab", "advancedButton")->click();
    settle();
    const QStringList values = texts(tab("generalTab"), "diagnosticsValue");
    EXPECT_TRUE(values.contains(QString::fromStdString(markup))) << values.join(" | ").toStdString();
    EXPECT_TRUE(values.contains(QString::fromUtf8("Projet\u21B5accessibility=trusted")))
        << values.join(" | ").toStdString();
    // A name that broke into a second row would leave more values than labels.
    EXPECT_EQ(values.size(), texts(tab("generalTab"), "diagnosticsLabel").size()) << "one value per row";

    showTab(1);
    EXPECT_EQ(texts(tab("exclusionsTab"), "exclusionName"), QStringList{"org.example.<b>tools</b>"});
    showTab(3);
    find<QPushButton>("rulesTab", "testButton")->click();
    settle();
    EXPECT_EQ(texts(tab("rulesTab"), "ruleName"), QStringList{"Mail & <b>chat</b>"});
    EXPECT_EQ(find<QLabel>("rulesTab", "testHeader")->text(),
              QString::fromUtf8("Fenêtre active : Inbox <i>(3)</i>"));

    // With Qt's default format a label decides from its text whether to render it as markup.
    // Requiring PlainText on every label with text also covers those whose present text has no
    // tags.
    for (QWidget* page : {tab("generalTab"), tab("exclusionsTab"), tab("rulesTab")}) {
        for (auto* label : page->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
            }
        }
    }
}

TEST_F(SettingsWindowViewTest, AListeningRecorderIsTintedAndNoRecorderIsNarrowerThan132Points) {
    showTab(2);
    const auto recorders = tab("shortcutsTab")->findChildren<QPushButton*>("shortcutRecorder");
    ASSERT_FALSE(recorders.isEmpty());
    for (auto* recorder : recorders) EXPECT_GE(recorder->width(), 132) << recorder->text().toStdString();
    recorders.at(3)->click();
    settle();
    // Looked up again after the click, so that the buttons examined are the ones now in the tab.
    const auto after = tab("shortcutsTab")->findChildren<QPushButton*>("shortcutRecorder");
    int tinted = 0;
    for (auto* recorder : after) {
        if (recorder->property("tint").toString() != "orange") continue;
        ++tinted;
        EXPECT_EQ(recorder->text(), QString::fromUtf8("Écoute…"));
        const QImage image = recorder->grab().toImage();
        // Sampled a quarter of the way along at half height, away from the middle, where a push
        // button centres its text.
        const QColor middle = image.pixelColor(image.width() / 4, image.height() / 2);
        // Orange has far more red than blue, while a grey button would have them nearly equal and
        // fail the margin of 30.
        EXPECT_GT(middle.red(), middle.blue() + 30) << "an orange button";
    }
    EXPECT_EQ(tinted, 1);
}

TEST_F(SettingsWindowViewTest, EveryTextOfEveryTabReadsInBothLanguages) {
    // A rule, two exclusions and a test target fill the tabs, so that their rows are measured and
    // not just the texts of empty lists.
    WindowRule rule;
    rule.id = platform::Uuid::random();
    rule.name = "Mail";
    rule.match = {WindowRuleCondition::bundleIdentifier(StringMatch::contains("mail"))};
    LayoutStorage::saveWindowRules({rule}, sim.defaults);
    blacklist->add("org.example.notes");
    blacklist->add("com.example.unknown");
    ruleTarget = RulesSettingsModel::TestTarget{
        WindowRuleContext{WindowID::cgWindowID(1), "com.example.Mail", std::nullopt, ScreenID("s"), {}},
        "Inbox"};
    find<QPushButton>("generalTab", "advancedButton")->click();
    settle();
    // The confirmation is left open, so its texts are among those measured in both languages.
    find<QPushButton>("generalTab", "resetSettingsButton")->click();
    settle();
    for (auto choice : {AppLanguage::french, AppLanguage::english}) {
        language.setLanguage(choice);
        settle();
        for (int index = 0; index < 4; ++index) {
            SCOPED_TRACE(std::to_string(index) + (choice == AppLanguage::english ? " en" : " fr"));
            showTab(index);
            // The test is run again after each language switch, so that its result is on screen in
            // that language when the tab is measured.
            if (index == 3) {
                find<QPushButton>("rulesTab", "testButton")->click();
                settle();
            }
            auto* page = static_cast<settings_views::RebuiltTabPage*>(window().tabs()->currentWidget());
            // The whole page, scrolled into view in turn.
            size_t measured = 0;
            // Moves down in steps of 300 until the page can't reach the position asked for. With a
            // furthest position of 700 it measures at 0, 300, 600 and then 700, where 700 < 900
            // ends the loop; the check comes after the measuring, so the bottom is included.
            for (int position = 0;; position += 300) {
                page->setScrollPosition(position);
                settle();
                const auto result = quenvale::testing::views::readability(&window());
                measured += result.measured;
                EXPECT_EQ(result.hardToRead, std::vector<std::string>{});
                if (page->scrollPosition() < position) break;
            }
            // An empty list of faults means little unless texts were in fact measured, so each tab
            // must yield at least six.
            EXPECT_GE(measured, 6u);
        }
    }
    showTab(1);
    find<QPushButton>("exclusionsTab", "addExclusionButton")->click();
    settle();
    const auto sheet = quenvale::testing::views::readability(&window());
    EXPECT_GT(sheet.measured, 4u);
    EXPECT_EQ(sheet.hardToRead, std::vector<std::string>{});
}

TEST_F(SettingsWindowViewTest, EveryTabFitsTheWindowsWidthAndNoTwoOfItsControlsOverlap) {
    WindowRule rule;
    rule.id = platform::Uuid::random();
    rule.name = "Mail";
    rule.match = {WindowRuleCondition::bundleIdentifier(StringMatch::contains("mail"))};
    LayoutStorage::saveWindowRules({rule}, sim.defaults);
    blacklist->add("org.example.notes");
    find<QPushButton>("generalTab", "advancedButton")->click();
    settle();
    // Examines whichever tab is current, so the caller has to show it first. The assertion inside
    // leaves just this lambda on failure, and the remaining tabs are still checked.
    const auto check = [this](const std::string& what) {
        SCOPED_TRACE(what);
        auto* scroll = window().tabs()->currentWidget()->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // A scroll range of 0 means the contents are no wider than the view.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the page scrolls sideways";
        // The items are taken from the scrolled contents and not from the tab page around them.
        const auto items = quenvale::testing::views::visibleItems(scroll->widget());
        EXPECT_GE(items.size(), 3u);
        EXPECT_EQ(quenvale::testing::views::overlappingPairs(items), std::vector<std::string>{});
    };
    for (auto choice : {AppLanguage::french, AppLanguage::english}) {
        language.setLanguage(choice);
        settle();
        const std::string in = choice == AppLanguage::english ? " in English" : " in French";
        for (int index = 0; index < 4; ++index) {
            showTab(index);
            check("tab " + std::to_string(index) + in);
        }
        // The loop above ends on tab 3, the rules, so the editor opens in the current tab and
        // `check` examines it there.
        find<QPushButton>("rulesTab", "addRuleButton")->click();
        settle();
        ASSERT_NE(find<QWidget>("rulesTab", "ruleEditor"), nullptr);
        check("the rule editor" + in);
        // Closes the editor again, so the tabs are checked without it in the next language.
        find<QPushButton>("rulesTab", "cancelRuleButton")->click();
        settle();
    }
}

TEST_F(SettingsWindowViewTest, TheChosenSegmentIsFilledWithTheAccentAndFollowsTheChoice) {
    // The colour most of a rendered button's pixels have.
    const auto fill = [](QWidget* button) {
        // Counts the pixels of each colour in the grabbed button and returns the most frequent
        // one, which is the fill as long as the text covers less than the surface.
        const QImage image = button->grab().toImage();
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
        return QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                   return a.second < b.second;
                               })->first);
    };
    const auto accented = [&](QWidget* button) {
        const QColor c = fill(button);
        // The accent is recognised as clearly blue: its blue must exceed its red by more than 60,
        // which a grey fill can't do as its channels are about equal.
        return c.blue() > c.red() + 60;
    };
    // Called for its effect: `settingsStore` is null until the window has been built.
    window();
    ASSERT_EQ(settingsStore->autoTilingLayout(), LayoutEngine::AutoTilingLayout::tiles);
    EXPECT_TRUE(accented(find<QPushButton>("generalTab", "tilesSegment")));
    EXPECT_FALSE(accented(find<QPushButton>("generalTab", "accordionSegment")));

    find<QPushButton>("generalTab", "accordionSegment")->click();
    settle();
    EXPECT_EQ(settingsStore->autoTilingLayout(), LayoutEngine::AutoTilingLayout::accordion);
    // Both segments are checked again, and looked up afresh, since the accent must leave the old
    // choice as well as reach the new one.
    EXPECT_FALSE(accented(find<QPushButton>("generalTab", "tilesSegment")));
    EXPECT_TRUE(accented(find<QPushButton>("generalTab", "accordionSegment")));

    showTab(2);
    const auto profiles = tab("shortcutsTab")->findChildren<QPushButton*>("profileSegment");
    ASSERT_EQ(profiles.size(), 2);
    // Of the two profiles exactly one may be filled with the accent; which one is left open.
    EXPECT_NE(accented(profiles[0]), accented(profiles[1]));
}

}  // namespace
