// The menu bar popover and the onboarding window rendered offscreen: their texts and structure by object
// name, what their controls call, and how they follow the interface language.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <memory>
#include <string>
#include <vector>

#include "Features/AccessibilityOnboarding/Views/AccessibilityOnboardingWindowController.hpp"
#include "Features/MenuBar/MenuBarViewModel.hpp"
#include "Features/MenuBar/Views/MenuBarView.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Support/SimPlatform.hpp"
#include "ViewInspection.hpp"

using namespace quenvale;
using Preset = LayoutEngine::LayoutPreset;

namespace {

// processEvents does not deliver deferred deletions outside a running event loop, so they are sent
// explicitly; otherwise widgets replaced by a refresh would linger and still be found by name.
// Several rounds are made because handling one event may post others.
void settleMenuBar() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Finds the first descendant with that name that is not hidden, where findChild could return a
// hidden one. Visibility is relative to root, so root itself need not be on screen. Returns null
// when there is none, which tests use to check that something is absent.
template <typename T = QWidget>
T* visibleChild(const QWidget* root, const QString& name) {
    for (T* child : root->findChildren<T*>(name)) {
        if (child->isVisibleTo(root)) return child;
    }
    return nullptr;
}

// A label that is not found gives a text naming it, such as "<missing productName>", so the
// comparison fails with a useful message instead of dereferencing null.
QString textOf(const QWidget* root, const QString& name) {
    auto* label = visibleChild<QLabel>(root, name);
    return label ? label->text() : QString("<missing %1>").arg(name);
}

// The constructor fills input with a menu in working order: permission granted, grid2x2 active,
// one workspace and one group. A test that needs another state changes input first and then calls
// render(), which builds the model from it. The callbacks only write to calls.
class MenuBarViewTest : public ::testing::Test {
  protected:
    MenuBarViewTest() {
        input.languageStore = &language;
        input.presetStore = std::make_shared<PresetStore>(sim.home.file("presets.json"));
        input.blacklistManager =
            std::make_shared<BlacklistManager>(&sim.defaults, nullptr, "com.vesk.quenvale");
        input.accessibilityStatus = MenuBarAccessibilityStatus::trusted;
        input.currentScreen = platform::Screen{1, "Built-in", {0, 0, 1440, 900}, {0, 0, 1440, 875}, 1};
        input.activePreset = Preset::grid2x2;
        Model::WorkspaceSummary ws;
        ws.id = WorkspaceID("workspace-1");
        ws.name = "Workspace 1";
        ws.isActive = true;
        ws.previewZones = {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}};
        input.workspaces = {ws};
        input.activeWorkspaceSummary = ws;
        input.snapGroups = {{"g1", "Code", 3, Preset::mainStackLeft, {}}};
        auto& cb = input.callbacks;
        cb.onActivateWorkspace = [this](const WorkspaceID& id) {
            calls.push_back("activate " + id.rawValue);
        };
        cb.onRenameWorkspace = [this](const WorkspaceID& id, const std::string& name) {
            calls.push_back("rename " + id.rawValue + " [" + name + "]");
        };
        cb.onCaptureSnapGroup = [this] { calls.push_back("capture"); };
        cb.onRestoreSnapGroup = [this](const std::string& id) { calls.push_back("restore " + id); };
        cb.onRemoveSnapGroup = [this](const std::string& id) { calls.push_back("remove " + id); };
        cb.onApplyPreset = [this](Preset p) {
            calls.push_back("apply " + std::string(LayoutEngine::rawValue(p)));
        };
        cb.onOpenSettings = [this] { calls.push_back("settings"); };
        cb.onQuit = [this] { calls.push_back("quit"); };
    }
    using Model = MenuBarViewModel;

    // Builds the view's widget directly, without a tray item or popover around it. The caller owns
    // the widget and keeps it in a local variable, so it is destroyed before the fixture's stores
    // it depends on.
    std::unique_ptr<QWidget> render() {
        Model::System system;
        system.frontmostApplication = [] { return std::nullopt; };
        system.isAutoTilingEnabledOnScreen = [](const platform::Screen&) { return false; };
        system.isAutoTilingFrozen = [] { return false; };
        system.screenHasZones = [](const platform::Screen&) { return true; };
        system.appVersion = "0.1.0";
        model = std::make_shared<Model>(input, system);
        // The factory returns a general view, and only the Qt hosted view can make a widget, hence
        // the cast.
        auto hosted = std::dynamic_pointer_cast<platform::qt::QtHostedView>(MenuBarView::make(model));
        EXPECT_EQ(hosted->viewName(), "MenuBarView");
        auto widget = hosted->makeWidget();
        widget->resize(380, 1000);
        widget->show();
        // Lets the layout and any pending refresh finish before the test looks for children.
        settleMenuBar();
        return widget;
    }

    quenvale::testing::SimPlatform sim;
    // Built on fresh defaults and not given a language here; the tests find the interface in
    // French until they switch it.
    AppLanguageStore language{sim.defaults};
    Model::Input input;
    std::shared_ptr<Model> model;
    std::vector<std::string> calls;
};

TEST_F(MenuBarViewTest, ThePopoverShowsItsSectionsInTheInterfaceLanguage) {
    auto w = render();
    EXPECT_EQ(textOf(w.get(), "productName"), "Quenvale");
    EXPECT_EQ(textOf(w.get(), "appVersion"), "0.1.0");
    EXPECT_EQ(textOf(w.get(), "accessibilityStatusLabel"), "Accessibilité active");
    EXPECT_EQ(textOf(w.get(), "statusHeadline"), "Quenvale est prêt");
    // The expected text takes the layout's title from LayoutEngine instead of repeating it. The
    // false argument asks for the French title, to match the interface at this point.
    EXPECT_EQ(textOf(w.get(), "layoutSummary").toStdString(),
              std::string(LayoutEngine::localizedTitle(Preset::grid2x2, false)) + " · Espace 1");
    EXPECT_EQ(textOf(w.get(), "workspaceStatus"),
              QString::fromUtf8("Actif : Espace 1 · Aucune disposition mémorisée"));
    // The figure 3 is the third value of the group "g1" set in the constructor.
    EXPECT_EQ(textOf(w.get(), "snapGroupDetail").toStdString(),
              "3 fenêtres · " + std::string(LayoutEngine::localizedTitle(Preset::mainStackLeft, false)));
    EXPECT_EQ(visibleChild(w.get(), "accessibilityCallout"), nullptr);
    EXPECT_EQ(visibleChild(w.get(), "customLayoutCard"), nullptr);
    EXPECT_EQ(w->findChildren<QPushButton*>(QRegularExpression("^presetCell\\.")).size(), 8);
    auto* grid = visibleChild<QPushButton>(w.get(), "presetCell.grid2x2");
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->isChecked());
    EXPECT_TRUE(visibleChild(grid, "activeCheckmark"));
    auto* twoColumns = visibleChild<QPushButton>(w.get(), "presetCell.twoColumns");
    EXPECT_FALSE(twoColumns->isChecked());
    EXPECT_EQ(visibleChild(twoColumns, "activeCheckmark"), nullptr);
    // The tile shortens the workspace's name to its number with the initial of the translated
    // word: "Workspace 1" is "E1" for "Espace" in French and becomes "W1" in English below.
    EXPECT_EQ(textOf(visibleChild(w.get(), "workspaceTile.workspace-1"), "workspaceSlotLabel"), "E1");
    EXPECT_TRUE(visibleChild(visibleChild(w.get(), "workspaceTile.workspace-1"), "activeCheckmark"));
    auto* statusSymbol = visibleChild<QLabel>(w.get(), "statusSymbol");
    ASSERT_TRUE(statusSymbol);
    // The symbol's name is exposed as the accessible name, so the test can tell which picture is
    // shown without comparing pixels.
    EXPECT_EQ(statusSymbol->accessibleName(), "checkmark.circle.fill");
    EXPECT_FALSE(statusSymbol->pixmap().isNull());
    EXPECT_EQ(visibleChild<QPushButton>(w.get(), "action.quit")->text(), "Quitter Quenvale");

    // Changed on the store while the widget is already shown, with no new render(). The children
    // are looked up again afterwards, because a refresh may replace them and leave earlier
    // pointers dangling.
    language.setLanguage(AppLanguage::english);
    settleMenuBar();
    EXPECT_EQ(textOf(w.get(), "statusHeadline"), "Quenvale is ready");
    EXPECT_EQ(textOf(w.get(), "workspaceStatus"),
              QString::fromUtf8("Active: Workspace 1 · No memorized layout"));
    EXPECT_EQ(textOf(visibleChild(w.get(), "workspaceTile.workspace-1"), "workspaceSlotLabel"), "W1");
    EXPECT_EQ(visibleChild<QPushButton>(w.get(), "action.quit")->text(), "Quit Quenvale");
    EXPECT_EQ(visibleChild<QCheckBox>(w.get(), "autoLayoutSwitch")->text(), "Auto Layout");
    EXPECT_FALSE(w->grab().toImage().isNull());
}

TEST_F(MenuBarViewTest, WithoutThePermissionTheCalloutShowsAndWindowControlsAreOff) {
    input.accessibilityStatus = MenuBarAccessibilityStatus::revoked;
    // With no active preset, the card for a custom layout takes its place; the test above, where
    // grid2x2 is active, checks that the same card is absent.
    input.activePreset.reset();
    auto w = render();
    ASSERT_TRUE(visibleChild(w.get(), "accessibilityCallout"));
    EXPECT_EQ(textOf(w.get(), "calloutMessage").toStdString(), model->accessibilityCalloutMessage());
    EXPECT_TRUE(visibleChild(w.get(), "accessibilityDot.orange"));
    EXPECT_TRUE(visibleChild(w.get(), "customLayoutCard"));
    EXPECT_TRUE(visibleChild(visibleChild(w.get(), "customLayoutCard"), "customSymbol"));
    EXPECT_TRUE(visibleChild(visibleChild(w.get(), "customLayoutCard"), "customCheckmark"));
    EXPECT_EQ(visibleChild<QLabel>(w.get(), "statusSymbol")->accessibleName(),
              "lock.trianglebadge.exclamationmark");
    // These controls act on windows and need the permission. Settings, checked after the loop, has
    // to stay usable without it.
    for (const char* name : {"presetCell.grid2x2", "workspaceTile.workspace-1", "snapGroupRow.g1",
                             "captureSnapGroup", "autoLayoutSwitch", "action.editGrid"}) {
        auto* control = visibleChild<QAbstractButton>(w.get(), name);
        ASSERT_TRUE(control) << name;
        EXPECT_FALSE(control->isEnabled()) << name;
    }
    EXPECT_TRUE(visibleChild<QAbstractButton>(w.get(), "action.settings")->isEnabled());
}

TEST_F(MenuBarViewTest, ClicksReachTheCallbacks) {
    auto w = render();
    visibleChild<QAbstractButton>(w.get(), "presetCell.topBottom")->click();
    visibleChild<QAbstractButton>(w.get(), "workspaceTile.workspace-1")->click();
    visibleChild<QAbstractButton>(w.get(), "snapGroupRow.g1")->click();
    // Restoring and capturing may refresh the menu, so pending events are handled before the next
    // control is looked up, and the row is searched for again below.
    settleMenuBar();
    visibleChild<QAbstractButton>(w.get(), "captureSnapGroup")->click();
    settleMenuBar();
    auto* row = visibleChild<QAbstractButton>(w.get(), "snapGroupRow.g1");
    // Triggers the row's action directly, with no context menu to open.
    row->findChild<QAction*>("remove")->trigger();
    settleMenuBar();
    visibleChild<QAbstractButton>(w.get(), "action.quit")->click();
    // The order of the list is the order of the clicks, and its exact length shows that no control
    // called back twice.
    EXPECT_EQ(calls, (std::vector<std::string>{"apply topBottom", "activate workspace-1", "restore g1",
                                               "capture", "remove g1", "quit"}));
}

TEST_F(MenuBarViewTest, TheRenameSheetOpensWithTheNameAndHandsOverWhatWasTyped) {
    auto w = render();
    visibleChild(w.get(), "workspaceTile.workspace-1")->findChild<QAction*>("rename")->trigger();
    settleMenuBar();
    auto* field = visibleChild<QLineEdit>(w.get(), "renameField");
    ASSERT_TRUE(field);
    // The field offers the stored name, "Workspace 1", although the interface shows the same
    // workspace as "Espace 1".
    EXPECT_EQ(field->text(), "Workspace 1");
    EXPECT_EQ(textOf(w.get(), "renameTitle"), QString::fromUtf8("Renommer l’espace"));
    field->setText("Deep work");
    visibleChild<QPushButton>(w.get(), "renameConfirm")->click();
    settleMenuBar();
    // The edited text reaches the callback with the workspace's identifier. The callback here only
    // records it, so the workspace in the model keeps its name.
    EXPECT_EQ(calls, std::vector<std::string>{"rename workspace-1 [Deep work]"});
    EXPECT_EQ(visibleChild(w.get(), "renameSheet"), nullptr);
}

TEST(AccessibilityOnboardingWindow, ModeAndLanguageChangeTheTextsButNotTheTitleOrSize) {
    quenvale::testing::SimPlatform sim;
    AppLanguageStore language(sim.defaults);
    std::vector<std::string> calls;
    // The store and the log are declared first because the controller holds a pointer to one and
    // callbacks referring to the other, and must be destroyed before them.
    AccessibilityOnboardingWindowController controller(
        AccessibilityOnboardingWindowController::Mode::initial, [&] { calls.push_back("retry"); },
        [&] { calls.push_back("open"); }, &language);
    QWidget* window = controller.window();
    controller.present();
    settleMenuBar();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Autoriser l’accessibilité"));
    EXPECT_EQ(window->size(), QSize(420, 280));
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(textOf(window, "title"), QString::fromUtf8("Autorise Quenvale à gérer les fenêtres"));

    // Taken before the mode changes, to show that the update rewrites the texts in place and
    // neither moves nor hides a window the user may have dragged.
    const QPoint place = window->pos();
    controller.update(AccessibilityOnboardingWindowController::Mode::revoked);
    EXPECT_EQ(textOf(window, "title"), QString::fromUtf8("Réactive l’accès pour reprendre Quenvale"));
    EXPECT_EQ(window->pos(), place);
    EXPECT_TRUE(window->isVisible());

    const auto readable = quenvale::testing::views::readability(window);
    EXPECT_GE(readable.measured, 5u);
    EXPECT_EQ(readable.hardToRead, std::vector<std::string>{});

    language.setLanguage(AppLanguage::english);
    // No events are processed after the switch, so the texts must have changed by the time
    // setLanguage returns. The window title, checked below, keeps the French text it was created
    // with.
    EXPECT_EQ(textOf(window, "title"), "Re-enable access to resume Quenvale");
    EXPECT_EQ(window->findChild<QPushButton*>("retry")->text(), "I enabled it, try again");
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Autoriser l’accessibilité"));

    window->findChild<QPushButton*>("openSettings")->click();
    window->findChild<QPushButton*>("retry")->click();
    // The buttons are clicked in the opposite order to the constructor's callbacks, so a swapped
    // pair would show up as "retry" before "open".
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "retry"}));

    window->close();  // the close button only hides it
    settleMenuBar();
    EXPECT_FALSE(window->isVisible());
    controller.present();
    // Presenting again after a close must bring back the same window, so a pointer obtained
    // earlier stays usable.
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    controller.dismiss();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
