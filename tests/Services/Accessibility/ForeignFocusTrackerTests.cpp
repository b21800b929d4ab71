// The last application other than this program that was in front, and its focused window.
#include <gtest/gtest.h>

#include "Services/Accessibility/ForeignFocusTracker.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Support/SimPlatform.hpp"

namespace foreign_focus_tracker_tests {

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

// Drives a tracker on a simulated desktop and reads back which foreign application and window it
// answers. The fixture launches two foreign applications and one standing for this program, whose
// process id the tracker receives so it can tell them apart. Each test moves the focus through
// bringToFront, which settles the desktop before noting the change, and then asks for the
// application and window. Closing or terminating skips that note, so those answers have to be
// checked when they are asked for.
class ForeignFocusTrackerTest : public ::testing::Test {
  protected:
    ForeignFocusTrackerTest() {
        sim.addScreen();
        editor = sim.addApp("Editor");
        mail = sim.addApp("Mail");
        draft = sim.addWindow(editor, Rect(0, 0, 700, 800), "Draft");
        notes = sim.addWindow(editor, Rect(700, 0, 700, 800), "Notes");
        inbox = sim.addWindow(mail, Rect(100, 100, 700, 800), "Inbox");
        SimDesktop::AppSetup own;
        own.pid = sim.desktop.ownPid();
        own.name = "Quenvale";
        own.bundleIdentifier = "com.vesk.quenvale";
        quenvale = sim.desktop.launch(own);
        settings = sim.addWindow(quenvale, Rect(300, 200, 600, 500), "Réglages");
        // Draft has focus before the tracker exists, so the tests start with Editor in front
        // without noting anything.
        sim.desktop.focus(draft);
        sim.settle();
        tracker = ForeignFocusTracker::create({&sim.desktop, WindowManager::shared(), quenvale});
    }
    // As the shell does: every activation and focus change is noted.
    void bringToFront(WindowId w) {
        sim.desktop.focus(w);
        sim.settle();
        tracker->noteFocusChange();
    }
    std::optional<std::string> applicationName() {
        const auto app = tracker->application();
        // An absent application and one without a name both come back as nullopt, so comparing
        // with a name fails for either.
        return app ? app->localizedName : std::nullopt;
    }

    SimPlatform sim;
    int32_t editor = 0, mail = 0, quenvale = 0;
    WindowId draft, notes, inbox, settings;
    std::shared_ptr<ForeignFocusTracker> tracker;
};

TEST_F(ForeignFocusTrackerTest, AnotherApplicationInFrontIsReadAsItIs) {
    EXPECT_EQ(applicationName(), "Editor");
    EXPECT_EQ(tracker->focusedWindow(), sim.desktop.element(draft));
    bringToFront(inbox);
    EXPECT_EQ(applicationName(), "Mail");
    EXPECT_EQ(tracker->focusedWindow(), sim.desktop.element(inbox));
}

TEST_F(ForeignFocusTrackerTest, WithThisProgramInFrontTheApplicationAndWindowLeftAreAnswered) {
    bringToFront(notes);
    bringToFront(settings);
    ASSERT_EQ(sim.desktop.frontmostApplication()->processIdentifier, quenvale);
    EXPECT_EQ(applicationName(), "Editor");
    EXPECT_EQ(tracker->focusedWindow(), sim.desktop.element(notes));

    // Mail comes and goes in front before the settings window is back.
    bringToFront(inbox);
    bringToFront(settings);
    EXPECT_EQ(applicationName(), "Mail");
    EXPECT_EQ(tracker->focusedWindow(), sim.desktop.element(inbox));
}

TEST_F(ForeignFocusTrackerTest, AnApplicationOrWindowGoneSinceIsNotAnswered) {
    // The one change noted here already has this program in front, so Editor and Draft can be
    // known only from the tracker's creation.
    bringToFront(settings);
    sim.desktop.close(draft);
    sim.settle();
    EXPECT_EQ(applicationName(), "Editor");
    // Notes is still open in Editor, yet it does not stand in for the closed Draft.
    EXPECT_FALSE(tracker->focusedWindow());

    sim.desktop.terminate(editor);
    sim.settle();
    EXPECT_FALSE(tracker->application());
    EXPECT_FALSE(tracker->focusedWindow());
}

}  // namespace foreign_focus_tracker_tests
