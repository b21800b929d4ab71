// The shortcut recorder: which key presses become the target's shortcut, which end listening without a
// change, and that the recorded press reaches nothing else.
#include <gtest/gtest.h>

#include "Features/Shortcuts/ShortcutRecorder.hpp"
#include "Features/Shortcuts/ShortcutTestSupport.hpp"

namespace quenvale::testing {
namespace {

using RecorderTarget = ShortcutRecorder::Target;

// Drives a shortcut recorder with injected key presses and checks two results: what the manager
// holds afterwards and whether the press got past the recorder. While listening, a recorder takes
// the next press through a monitor, hands it to the manager for its target and stops. An empty
// result from press() therefore means swallowed, and a returned event means that no recorder took
// it.
constexpr uint16_t kRecorderKeyJ = 38;
constexpr uint16_t kRecorderKeyA = 0;

platform::Event recorderKeyDown(uint16_t keyCode, uint64_t flags = 0) {
    platform::Event e;
    e.type = platform::EventType::keyDown;
    e.keyCode = keyCode;
    e.modifierFlags = flags;
    return e;
}

class ShortcutRecorderTest : public ShortcutTest {
  protected:
    // The recorder takes shared ownership of its manager, so this fixture builds a shared_ptr
    // instead of using makeManager(), which returns a unique_ptr.
    ShortcutRecorderTest() : manager(std::make_shared<ShortcutManager>(defaults())) {}

    // What reaches the program's windows after the recorder's monitor.
    std::optional<platform::Event> press(uint16_t keyCode, uint64_t flags = 0) {
        // Aimed at this application, because the recorder's monitor sees the events on their way
        // to the program's own windows.
        return desktop().injectEvent(recorderKeyDown(keyCode, flags),
                                     SimDesktop::EventTarget::thisApplication);
    }

    std::shared_ptr<ShortcutManager> manager;
};

TEST_F(ShortcutRecorderTest, TheNextKeyPressBecomesTheShortcutOfEachKindOfTarget) {
    struct Case {
        RecorderTarget target;
        uint16_t keyCode;
        uint64_t flags;
    };
    // The manager outlives the loop, so shortcuts recorded by earlier cases are still set in later
    // ones. A new case needs a combination that is still free, or a conflict could keep the old
    // shortcut.
    const std::vector<Case> cases{
        {RecorderTarget::direction(Dir::left), kRecorderKeyJ, kControl | kOption | kShift},
        {RecorderTarget::editing(EA::join), kRecorderKeyJ, kCommand | kShift | kOption},
        {RecorderTarget::workspace(WA::sendToNext), kRecorderKeyA, kControl | kCommand},
        {RecorderTarget::global(GA::rebalance), kRecorderKeyA, 0},  // a plain letter is taken as it comes
    };
    for (const auto& c : cases) {
        ShortcutRecorder recorder(c.target, manager, &desktop());
        recorder.startRecording();
        EXPECT_EQ(recorder.label(), "Écoute…");
        EXPECT_FALSE(press(c.keyCode, c.flags)) << "the recorded press is swallowed";
        EXPECT_FALSE(recorder.isRecording());
        const Def expected(c.keyCode, c.flags);
        EXPECT_EQ(recorder.currentShortcut(), expected);
        EXPECT_EQ(recorder.label(), manager->displayString(expected));
    }
    // Read from the manager after the recorders are gone: the first and the last case both still
    // hold, so later recordings did not displace earlier ones.
    EXPECT_EQ(manager->globalShortcut(GA::rebalance), Def(kRecorderKeyA, 0));
    EXPECT_EQ(manager->shortcut(Dir::left), Def(kRecorderKeyJ, kControl | kOption | kShift));
}

TEST_F(ShortcutRecorderTest, EscapeEndsListeningWithoutAChange) {
    ShortcutRecorder recorder(RecorderTarget::direction(Dir::right), manager, &desktop());
    const Def before = manager->shortcut(Dir::right);
    recorder.startRecording();
    // Shift is held to show that Escape cancels with a modifier too, instead of being recorded as
    // Shift + Escape. The press is swallowed all the same.
    EXPECT_FALSE(press(ShortcutRecorder::escapeKeyCode, kShift));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(manager->shortcut(Dir::right), before);
    EXPECT_EQ(recorder.label(), manager->displayString(before));
}

// Covers three ways to stop listening: a second toggle, the view disappearing, and destruction.
// Each is followed by a press of A that must come through, and the final comparison shows that
// none of them was stored.
TEST_F(ShortcutRecorderTest, ClickingAgainOrLeavingTheScreenStopsListeningAndLetsKeysThrough) {
    const Def before = manager->shortcut(Dir::top);
    {
        ShortcutRecorder recorder(RecorderTarget::direction(Dir::top), manager, &desktop());
        recorder.toggleRecording();
        recorder.toggleRecording();
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_TRUE(press(kRecorderKeyA)) << "no monitor left after the second click";

        recorder.toggleRecording();
        recorder.viewDidDisappear();
        EXPECT_TRUE(press(kRecorderKeyA));

        // Left listening on purpose, so that the end of the block destroys a recorder whose
        // monitor is still installed.
        recorder.startRecording();
    }
    EXPECT_TRUE(press(kRecorderKeyA)) << "a recorder that goes away takes its monitor with it";
    EXPECT_EQ(manager->shortcut(Dir::top), before);
}

TEST_F(ShortcutRecorderTest, AConflictingShortcutLeavesTheLabelOnThePreviousOneAndIsReported) {
    // Borrows the shortcut that the left direction already has, so the press is a certain conflict
    // whatever the default happens to be.
    const Def taken = manager->shortcut(Dir::left);
    ShortcutRecorder recorder(RecorderTarget::direction(Dir::right), manager, &desktop());
    const std::string before = recorder.label();
    recorder.startRecording();
    // A refused shortcut is still swallowed; the refusal shows in the manager's conflict for the
    // target, not in the key passing through.
    EXPECT_FALSE(press(taken.keyCode, taken.modifierFlags()));
    EXPECT_EQ(recorder.label(), before);
    // Must be an ASSERT, because the next line dereferences the conflict and cannot run without
    // one.
    ASSERT_TRUE(manager->conflict(Dir::right));
    EXPECT_EQ(manager->conflict(Dir::right)->attemptedShortcut, taken);
}

TEST_F(ShortcutRecorderTest, StartingTwiceKeepsOneMonitor) {
    ShortcutRecorder recorder(RecorderTarget::global(GA::toggleFloat), manager, &desktop());
    recorder.startRecording();
    recorder.startRecording();
    // With a second monitor left behind, the following Control + A could be swallowed or replace
    // the J just recorded; the last two checks rule out both.
    EXPECT_FALSE(press(kRecorderKeyJ, kControl));
    EXPECT_TRUE(press(kRecorderKeyA, kControl))
        << "the first press ended listening and removed the only monitor";
    EXPECT_EQ(manager->globalShortcut(GA::toggleFloat), Def(kRecorderKeyJ, kControl));
}

}  // namespace
}  // namespace quenvale::testing
