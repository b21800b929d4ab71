// The key monitor's dispatch: what Escape closes and in which order, the editor toggle, exact modifier
// matching, the join, global and local monitors, the monitors' release, and no action while a shortcut
// recorder listens.
#include <gtest/gtest.h>

#include "Features/Shortcuts/ShortcutMonitorFixture.hpp"
#include "Features/Shortcuts/ShortcutRecorder.hpp"

namespace quenvale::testing {
namespace {

namespace mods = platform::modifiers;
using EscapeTarget = ShortcutMonitor::EscapeTarget;

// resolveEscapeTarget takes the four states as plain flags, so the order is checked without a
// monitor or a desktop. The first row sets all four; each of the next three clears the flag that
// won before it, so two swapped priorities fail on the row where they meet.
TEST(ShortcutMonitorEscapeTarget, TheFirstOpenThingWinsInTheOrderPickerSnapAssistEditorDrag) {
    struct Case {
        bool picker, snapAssist, editing, dragging;
        std::optional<EscapeTarget> expected;
    };
    const std::vector<Case> cases{
        {true, true, true, true, EscapeTarget::presetPicker},
        {false, true, true, true, EscapeTarget::snapAssist},
        {false, false, true, true, EscapeTarget::editor},
        {false, false, false, true, EscapeTarget::drag},
        {false, false, false, false, std::nullopt},
        {true, false, false, false, EscapeTarget::presetPicker},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortcutMonitor::resolveEscapeTarget(c.picker, c.snapAssist, c.editing, c.dragging),
                  c.expected);
}

TEST_F(ShortcutMonitorTest, EscapeClosesThePickerFirstAndTheEditorWithTheNextPress) {
    monitor();
    state().enterEditing(screen());
    ASSERT_TRUE(state().isEditing());
    // The flag is set without telling the picker's observers. The monitor still finds the picker
    // open, so it has to ask isPresetPickerVisible when the key arrives.
    record.pickerVisible = true;

    EXPECT_TRUE(press(escape()));
    EXPECT_EQ(record.pickerHides, 1);
    EXPECT_TRUE(state().isEditing());

    // The first press cleared pickerVisible through hidePresetPicker, so the same event now finds
    // the editor as the first open thing.
    EXPECT_TRUE(press(escape()));
    EXPECT_FALSE(state().isEditing());
    EXPECT_EQ(logLines("INFO"), (std::vector<std::string>{"Fermeture sélecteur preset par Escape",
                                                          "Fermeture éditeur layout par Escape"}));
}

TEST_F(ShortcutMonitorTest, EscapeWithAnyModifiersClosesThePicker) {
    // The picker is opened again on each pass because the press before it hid the picker; three
    // passes therefore give three hides.
    for (uint64_t flags : {mods::shift, mods::command, mods::control | mods::option}) {
        record.pickerVisible = true;
        EXPECT_TRUE(press(escape(flags)));
        EXPECT_FALSE(record.pickerVisible);
    }
    EXPECT_EQ(record.pickerHides, 3);
}

TEST_F(ShortcutMonitorTest, EscapeDuringADragClosesSnapAssistThenCancelsTheDrag) {
    const auto w = window({300, 200, 600, 400});
    // The session is begun on the state manager itself and no mouse button is pressed on the
    // simulated desktop: a press on this application's windows ends the drag without one.
    state().beginDragging(sim.desktop.element(w), frame(w), screen(), LayoutEngine::shared().zones(screen()));
    record.snapAssistVisible = true;

    EXPECT_TRUE(press(escape()));
    EXPECT_EQ(record.snapAssistHides, 1);
    // dragCancels counts calls of the cancel closure, so zero shows that the first press stopped
    // at the snap assist and did not go on to the drag below it.
    EXPECT_EQ(dragCancels, 0);

    EXPECT_TRUE(press(escape()));
    // The fixture's closure only counts. It does not end the session, so this checks that the
    // monitor asks for the cancel, not what the cancel does.
    EXPECT_EQ(dragCancels, 1);
    EXPECT_EQ(logLines("INFO").back(), "Annulation du drag en cours par Escape");
}

TEST_F(ShortcutMonitorTest, EscapeDuringADragWithoutACancelClosureIsUsedAndChangesNothing) {
    // This must come before the first press, which builds the monitor from the fixture's settings
    // as they are at that moment.
    withCancelClosure = false;
    const auto w = window({300, 200, 600, 400});
    state().beginDragging(sim.desktop.element(w), frame(w), screen(), LayoutEngine::shared().zones(screen()));
    EXPECT_TRUE(press(escape()));
    EXPECT_TRUE(state().dragSession().has_value());
    EXPECT_EQ(logLines("INFO").back(), "Annulation du drag en cours par Escape");
}

TEST_F(ShortcutMonitorTest, EscapeWithNothingOpenIsAnOrdinaryKey) {
    EXPECT_FALSE(press(escape())) << "unbound: the local monitor passes it on";
    // With nothing open Escape has no target and goes through ordinary shortcut matching. The
    // monitor is already running here, so the new binding has to reach it without a restart.
    shortcuts->setEditingShortcut(Def(ShortcutMonitor::escapeKeyCode, 0), EA::toggleEditor);
    EXPECT_TRUE(press(escape()));
    EXPECT_TRUE(state().isEditing()) << "bound to the editor toggle, it opens the editor";
}

TEST_F(ShortcutMonitorTest, TheEditorShortcutOpensTheEditorOnTheTargetScreenAndClosesIt) {
    const Def toggle = shortcuts->editingShortcut(EA::toggleEditor);
    EXPECT_TRUE(press(toggle));
    ASSERT_TRUE(state().isEditing());
    EXPECT_EQ(state().editSession()->screen.screenNumber, screen().screenNumber);
    EXPECT_TRUE(press(toggle));
    EXPECT_FALSE(state().isEditing());
    EXPECT_EQ(logLines("INFO"),
              (std::vector<std::string>{"Ouverture éditeur layout par raccourci screen=Built-in Display",
                                        "Fermeture éditeur layout par raccourci"}));
}

TEST_F(ShortcutMonitorTest, TheEditorShortcutWithoutAnyScreenWarnsAndIsStillUsed) {
    // From here the test must not call screen(), which takes the front of a list that is now
    // empty.
    sim.desktop.removeScreen(screenId);
    // A bound shortcut is swallowed even when its action cannot run; the warning is the only trace
    // of it.
    EXPECT_TRUE(press(shortcuts->editingShortcut(EA::toggleEditor)));
    EXPECT_FALSE(state().isEditing());
    EXPECT_EQ(logLines("WARN"),
              std::vector<std::string>{"Raccourci éditeur ignoré: écran cible indisponible"});
}

TEST_F(ShortcutMonitorTest, AnExtraModifierKeepsAShortcutFromFiring) {
    const auto w = window({300, 200, 600, 400});
    const platform::Rect before = frame(w);
    const Def left(38, mods::control | mods::option);  // J: no other action is near it
    shortcuts->setShortcut(left, Direction::left);
    // If the new binding were refused, the press below would go unswallowed for the wrong reason,
    // so the test stops here in that case.
    ASSERT_EQ(shortcuts->shortcut(Direction::left), left);
    EXPECT_FALSE(press(left, mods::shift));
    EXPECT_EQ(frame(w), before);
    EXPECT_TRUE(record.feedbacks.empty());
    // Caps lock and the function key never matter.
    EXPECT_TRUE(press(left, mods::capsLock | mods::function));
    EXPECT_EQ(record.feedbackTexts(), std::vector<std::string>{"Snap gauche appliqué"});
}

TEST_F(ShortcutMonitorTest, TheJoinShortcutMergesTheSelectedZonesOnlyWhileEditing) {
    const Def join = shortcuts->editingShortcut(EA::join);
    // Outside editing the join's keys are passed on to the application.
    EXPECT_FALSE(press(join));
    state().enterEditing(screen());
    state().selectZone("zone-left", true);
    state().selectZone("zone-center", true);
    // Both zones must be selected before the join. Merging two of the three columns leaves one
    // merged zone and the untouched one, hence two zones at the end.
    ASSERT_EQ(state().editSession()->selectedZoneIDs.size(), 2u);
    EXPECT_TRUE(press(join));
    sim.queue.advance(1);
    EXPECT_EQ(state().editSession()->zones.size(), 2u);
}

TEST_F(ShortcutMonitorTest, AGlobalKeyEventIsHandledLaterOnTheMainQueue) {
    const auto w = window({300, 200, 600, 400});
    monitor();
    EXPECT_FALSE(
        sim.desktop.injectEvent(key(shortcuts->shortcut(Direction::right)), EventTarget::otherApplication));
    // Nothing has happened yet because the global monitor only queues the work; settle() runs the
    // queue, and the feedback appears after it.
    EXPECT_TRUE(record.feedbacks.empty());
    sim.settle();
    EXPECT_EQ(record.feedbackTexts(), std::vector<std::string>{"Snap droite appliqué"});
    settleAnimations();
    // The window started with its edges at 300 and 900, so a left edge beyond 900 means that it
    // has moved completely off its old place.
    EXPECT_GT(frame(w).minX(), 900);
}

TEST_F(ShortcutMonitorTest, StartingAgainInstallsNoSecondMonitor) {
    window({300, 200, 600, 400});
    // monitor() has already started the monitor once when it built it, so this is the second
    // start. Event monitors installed twice would give two feedbacks for the single press below.
    monitor().start();
    sim.desktop.injectEvent(key(shortcuts->shortcut(Direction::left)), EventTarget::otherApplication);
    sim.settle();
    EXPECT_EQ(record.feedbacks.size(), 1u);
}

TEST_F(ShortcutMonitorTest, AReleasedMonitorRemovesItsMonitors) {
    window({300, 200, 600, 400});
    monitor();
    releaseMonitor();
    // The event is injected directly instead of through press(), which would call monitor() and
    // build a new one. An event that comes back was not swallowed.
    const auto passed =
        sim.desktop.injectEvent(key(shortcuts->shortcut(Direction::left)), EventTarget::thisApplication);
    sim.desktop.injectEvent(key(shortcuts->shortcut(Direction::left)), EventTarget::otherApplication);
    sim.settle();
    EXPECT_TRUE(passed.has_value());
    EXPECT_TRUE(record.feedbacks.empty());
}

TEST_F(ShortcutMonitorTest, ABoundShortcutPressedWhileARecorderListensIsRecordedAndRunsNoAction) {
    const auto w = window({300, 200, 600, 400});
    const platform::Rect before = frame(w);
    monitor();
    const Def left = shortcuts->shortcut(Direction::left);
    // The recorder is made for the right snap while the key pressed belongs to the left one, so
    // recording it ends in a conflict message and not in a new binding.
    ShortcutRecorder recorder(ShortcutRecorder::Target::direction(Direction::right), shortcuts, &sim.desktop);

    recorder.startRecording();
    // The monitor would swallow this press as well, so the result alone proves little; the
    // unchanged frame and the missing feedback below show that the recorder got it first.
    EXPECT_TRUE(press(left)) << "the recorder swallows the press";
    settleAnimations();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(shortcuts->conflictMessage(Direction::right),
              "Ce raccourci est déjà utilisé par aimanter à gauche.");
    EXPECT_EQ(frame(w), before);
    EXPECT_EQ(snappedNotifications, 0);
    EXPECT_TRUE(record.feedbackTexts().empty());

    // Pressed elsewhere while listening, it acts no more.
    recorder.startRecording();
    sim.desktop.injectEvent(key(left), EventTarget::otherApplication);
    settleAnimations();
    EXPECT_EQ(frame(w), before);
    // Recording is stopped by hand so that the next press reaches the monitor and not the
    // recorder.
    recorder.stopRecording();

    // Listening over, the shortcut snaps again.
    EXPECT_TRUE(press(left));
    settleAnimations();
    // The count is exactly one: the two presses made while the recorder listened added nothing to
    // it.
    EXPECT_EQ(snappedNotifications, 1);
    EXPECT_FALSE(frame(w) == before);
}

}  // namespace
}  // namespace quenvale::testing
