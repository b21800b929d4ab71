// The Shortcuts tab: profile switch, confirmations, shortcut rows, drag-role choices and mouse bindings.
#include <gtest/gtest.h>

#include "Features/Settings/ShortcutsSettingsModel.hpp"
#include "Services/Input/MouseSettingsStore.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using SM = ShortcutManager;
using Role = SM::DragModifierRole;
using Key = SM::DragModifierKey;

namespace {

// Drives the Shortcuts tab model over a real shortcut manager and mouse store, with the system
// side replaced by closures. Those closures append a word or a URL to events, so the tests can
// check which outside calls were made and how often. Key presses are injected through the
// simulated desktop, and mouse presses by calling the handler that the model handed over when
// capture began. Expected texts are French, the language the fixture leaves in place.
constexpr uint64_t kControl = 0x40000, kOption = 0x80000;
const MouseTrigger kMiddle = MouseTrigger::button(2, {MouseModifiers::control | MouseModifiers::option});
const MouseTrigger kSide = MouseTrigger::button(3, {});
const MouseTrigger kSide4 = MouseTrigger::button(4, {});

class ShortcutsSettingsModelTest : public ::testing::Test {
  protected:
    // The tap does nothing except answer the permission question from granted, read at each call,
    // so a test can grant access midway. Bindings go to a file in the simulated home.
    std::shared_ptr<MouseSettingsStore> makeMouseStore() {
        MouseSettingsStore::EventTap tap;
        tap.update = [](bool, const std::vector<MouseBinding>&) {};
        tap.reevaluate = [] {};
        tap.isInputMonitoringGranted = [this] { return granted; };
        tap.requestInputMonitoring = [this] { events.push_back("request"); };
        return std::make_shared<MouseSettingsStore>(sim.home.file("mouse.json"), tap);
    }
    ShortcutsSettingsModel::Collaborators collaborators() {
        ShortcutsSettingsModel::Collaborators c;
        c.resetPresets = [this] { events.push_back("presets"); };
        c.startMouseCapture = [this](std::function<void(const MouseTrigger&)> handler) {
            events.push_back("capture");
            // Kept so that a test can play the part of the mouse: calling it delivers a trigger to
            // the model.
            captureHandler = std::move(handler);
        };
        c.cancelMouseCapture = [this] { events.push_back("cancel"); };
        c.events = &sim.desktop;
        // Records the address itself and reports success without opening anything.
        c.openURL = [this](const std::string& url) {
            events.push_back(url);
            return true;
        };
        return c;
    }
    std::vector<std::string> rowLabels() {
        std::vector<std::string> out;
        for (const auto& row : model.mouseRows()) out.push_back(row.label);
        return out;
    }

    // Initialisers run in this order and depend on it: the mouse store needs sim and granted, and
    // the model needs the manager, the store and the closures, which write to events and
    // captureHandler.
    quenvale::testing::SimPlatform sim;
    std::shared_ptr<SM> manager = std::make_shared<SM>(sim.defaults);
    bool granted = false;
    std::vector<std::string> events;
    std::shared_ptr<MouseSettingsStore> mouse = makeMouseStore();
    std::function<void(const MouseTrigger&)> captureHandler;
    ShortcutsSettingsModel model{manager, mouse, collaborators()};
};

TEST_F(ShortcutsSettingsModelTest, LabelInversionShowsOnlyForThePCProfile) {
    // The setting is stored even while its row is hidden. Changing the profile reveals it with its
    // value intact.
    manager->setInvertControlCommandLabels(true);
    EXPECT_FALSE(model.showsLabelInversion());
    manager->setKeyboardProfile(SM::KeyboardProfile::pcWindows);
    EXPECT_TRUE(model.showsLabelInversion());
    EXPECT_TRUE(manager->invertControlCommandLabels());
}

TEST_F(ShortcutsSettingsModelTest, RestoreConfirmationResetsShortcutsAndRolesButNotTheProfile) {
    manager->setKeyboardProfile(SM::KeyboardProfile::pcWindows);
    manager->setDragModifier(SM::DragModifierDefinition(kControl | kOption), Role::merge);
    const auto taken = manager->globalShortcut(SM::GlobalAction::focusLeft);
    // Giving rebalance the keys of focusLeft creates a conflict, whose message then shows whether
    // a reset took place.
    manager->setGlobalShortcut(taken, SM::GlobalAction::rebalance);
    ASSERT_TRUE(manager->globalConflictMessage(SM::GlobalAction::rebalance));

    model.requestRestore();
    // Answering no closes the dialog and must leave the conflict in place.
    model.dismissRestore(false);
    EXPECT_FALSE(model.showingRestoreConfirmation());
    EXPECT_TRUE(manager->globalConflictMessage(SM::GlobalAction::rebalance));

    model.requestRestore();
    model.dismissRestore(true);
    EXPECT_FALSE(manager->globalConflictMessage(SM::GlobalAction::rebalance));
    EXPECT_EQ(manager->dragModifiers(), SM::defaultDragModifiers());
    EXPECT_EQ(manager->keyboardProfile(), SM::KeyboardProfile::pcWindows);

    // Two requests but only one yes, so exactly one reset is recorded.
    model.requestPresetReset();
    model.dismissPresetReset(false);
    model.requestPresetReset();
    model.dismissPresetReset(true);
    EXPECT_EQ(events, std::vector<std::string>{"presets"});
}

TEST_F(ShortcutsSettingsModelTest, RowsShowTheirActionsAndConflictsAndRecordingGoesToTheSetter) {
    const auto rows = model.shortcutRows(ShortcutsSettingsModel::Card::snapping);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4].label, "Plein écran / centre");
    EXPECT_EQ(model.shortcutRows(ShortcutsSettingsModel::Card::workspaces).size(), 11u);
    EXPECT_EQ(model.shortcutRows(ShortcutsSettingsModel::Card::layouts)[3].label, "Choisir une disposition");

    const auto taken = manager->globalShortcut(SM::GlobalAction::focusUp);
    int redraws = 0;
    model.recordingChanged().subscribe([&] { ++redraws; });
    // Starting a second row ends the first. Otherwise a single press could be taken by both.
    model.toggleRecording(SM::GlobalAction::resizeShrink);
    model.toggleRecording(SM::GlobalAction::toggleFloat);
    EXPECT_FALSE(model.isRecording(SM::GlobalAction::resizeShrink)) << "one row listens at a time";
    EXPECT_EQ(model.shortcutRows(ShortcutsSettingsModel::Card::zones)[3].shortcut, "Écoute…");
    platform::Event press;
    // Uses the keys that focusUp already holds. The press is still recorded for toggleFloat, and
    // the row reports the clash instead of refusing it.
    press.type = platform::EventType::keyDown;
    press.keyCode = taken.keyCode;
    press.modifierFlags = taken.modifierFlags();
    sim.desktop.injectEvent(press, platform::sim::SimDesktop::EventTarget::thisApplication);
    EXPECT_FALSE(model.isRecording(SM::GlobalAction::toggleFloat));
    const auto zones = model.shortcutRows(ShortcutsSettingsModel::Card::zones);
    EXPECT_EQ(zones[3].conflictMessage, "Ce raccourci est déjà utilisé par focus en haut.");
    EXPECT_EQ(zones[3].shortcut, manager->displayString(SM::GlobalAction::toggleFloat));
    // One signal for each start and one for the captured press make three. More are allowed, since
    // extra redraws do no harm.
    EXPECT_GE(redraws, 3);

    const SM::ShortcutDefinition fresh(40, kControl | kOption);
    model.setShortcut(LayoutEngine::Direction::top, fresh);
    EXPECT_EQ(manager->shortcut(LayoutEngine::Direction::top), fresh);
}

TEST_F(ShortcutsSettingsModelTest, DragRolesShowTheFirstKeyAndRefuseAKeyAnotherRoleHolds) {
    // Clears the other roles first, so that neither Control nor Option is held elsewhere when
    // merge is tested.
    for (auto role : {Role::revealHUD, Role::cut, Role::swap}) model.selectKey(Key::none, role);
    manager->setDragModifier(SM::DragModifierDefinition(kControl | kOption), Role::merge);
    // The role holds Control and Option, but the picker has room for one key and shows the first.
    EXPECT_EQ(model.selectedKey(Role::merge), Key::control);
    EXPECT_EQ(model.roleRows()[3].accessibilityValue, "⌃ Contrôle");

    // Picking a key replaces the whole combination: only Option is left, and Control is not kept
    // beside it.
    model.selectKey(Key::option, Role::merge);
    EXPECT_EQ(manager->dragModifier(Role::merge).modifierFlags(), kOption);

    model.selectKey(Key::command, Role::swap);
    model.selectKey(Key::shift, Role::cut);
    // Swap already holds Command, so cut keeps Shift. The message appears on the row that was
    // refused and not on the one that owns the key.
    model.selectKey(Key::command, Role::cut);
    EXPECT_EQ(model.selectedKey(Role::cut), Key::shift);
    EXPECT_EQ(model.roleRows()[1].conflictMessage, "Ce modificateur est déjà utilisé par échanger.");
    EXPECT_EQ(model.roleRows()[2].conflictMessage, std::nullopt);
}

TEST_F(ShortcutsSettingsModelTest, AHUDRoleWithoutModifierWarnsAndNamesAucun) {
    EXPECT_FALSE(model.isDragHUDDisabled());
    model.selectKey(Key::none, Role::revealHUD);
    EXPECT_TRUE(model.isDragHUDDisabled());
    EXPECT_EQ(model.roleRows()[0].accessibilityValue, "Aucun");
    // The instruction inserts the role's current text, so with no modifier it reads "Aucun" where
    // a key would stand.
    EXPECT_NE(model.dragInstruction().find("Maintenez Aucun pour activer"), std::string::npos);
}

TEST_F(ShortcutsSettingsModelTest, MouseTriggerLabelsFollowTheProfile) {
    EXPECT_EQ(model.mouseTriggerLabel(kSide), kSide.baseLabel());
    // Modifiers come before the button, joined by a plus sign. A trigger without modifiers, like
    // the one above, is just its base label.
    EXPECT_EQ(model.mouseTriggerLabel(kMiddle), "⌃ ⌥ + bouton du milieu");
    manager->setKeyboardProfile(SM::KeyboardProfile::pcWindows);
    // The expected text is built with the manager, so the label must use the same key names as the
    // keyboard shortcuts under this profile.
    EXPECT_EQ(model.mouseTriggerLabel(kMiddle),
              manager->modifierDisplayString(kControl | kOption) + " + bouton du milieu");
    // The flags are combined bit by bit: 0x20000 for Shift and 0x100000 for Command give 0x120000.
    EXPECT_EQ(ShortcutsSettingsModel::modifierFlags({MouseModifiers::shift | MouseModifiers::command}),
              0x120000u);
}

TEST_F(ShortcutsSettingsModelTest, ChangingAnActionMovesItsLineLastAndAucunRemovesIt) {
    mouse->setBindings(
        {{kMiddle, MouseAction::center}, {kSide, MouseAction::snapLeft}, {kSide4, MouseAction::snapRight}});
    // The line is taken out and added again at the end, so kMiddle goes from index 0 to index 2
    // with its new action, and the count stays at 3.
    model.setMouseAction(MouseAction::toggleFloat, kMiddle);
    auto rows = model.mouseRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].trigger, kMiddle);
    EXPECT_EQ(rows[2].action, MouseAction::toggleFloat);
    // No action means no binding: the line disappears instead of staying with an empty choice.
    model.setMouseAction(std::nullopt, kSide);
    EXPECT_EQ(model.mouseRows().size(), 2u);
}

TEST_F(ShortcutsSettingsModelTest, CaptureStartsOnceAddsTheTriggerAtTheEndAndEnds) {
    mouse->setBindings({{kSide, MouseAction::snapLeft}});
    EXPECT_FALSE(model.canStartMouseCapture()) << "mouse input is off";
    mouse->setEnabled(true);
    model.startMouseCapture();
    // A second start while one is running is ignored, which is why events holds a single
    // "capture".
    model.startMouseCapture();
    EXPECT_EQ(events, std::vector<std::string>{"capture"});
    EXPECT_EQ(model.captureButtonTitle(), "Appuie sur un bouton de souris…");

    // Delivering a trigger ends the capture by itself. A new trigger is added last and starts with
    // the center action.
    captureHandler(kMiddle);
    EXPECT_FALSE(model.isCapturingMouse());
    ASSERT_EQ(model.mouseRows().size(), 2u);
    EXPECT_EQ(model.mouseRows()[1].action, MouseAction::center);

    model.startMouseCapture();
    // kSide is bound already, so its line keeps snapLeft and is not reset to the default action.
    captureHandler(kSide);
    EXPECT_EQ(model.mouseRows().size(), 2u) << "a bound trigger adds no line";
    EXPECT_EQ(model.mouseRows()[0].action, MouseAction::snapLeft);

    model.startMouseCapture();
    model.cancelMouseCapture();
    EXPECT_FALSE(model.isCapturingMouse());
    EXPECT_EQ(events.back(), "cancel");
}

TEST_F(ShortcutsSettingsModelTest, InputMonitoringLineFollowsTheRefresh) {
    model.appear();
    EXPECT_EQ(model.inputMonitoringText(), "Surveillance de l'entrée : manquante");
    granted = true;
    // The permission is asked for again here, so the text follows the change made to granted just
    // before.
    model.retryInputMonitoring();
    EXPECT_EQ(model.inputMonitoringText(), "Surveillance de l'entrée : accordée");
    model.authorizeInputMonitoring();
    // Only the last event is checked: whatever else the call does, opening the settings page comes
    // at the end.
    EXPECT_EQ(events.back(), ShortcutsSettingsModel::inputMonitoringSettingsURL);
}

}  // namespace
