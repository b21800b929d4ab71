// The window manager's frame writer on the simulated desktop: instant and animated snaps, windows that
// refuse, lag or clamp, the animation's steps and bookkeeping, and the duration preference.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Services/Accessibility/SnapAnimationPreferences.hpp"
#include "Services/Accessibility/TestPrinters.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using namespace quenvale::platform;
using namespace quenvale::testing;

namespace {

using Style = WindowManager::SnapAnimationStyle;
using Faults = SimDesktop::WindowFaults;

class WindowManagerFrames : public ::testing::Test {
  protected:
    WindowManagerFrames() {
        p.addScreen();
        pid = p.addApp("Editor");
        d.activate(pid);
    }
    WindowId window(Rect screenFrame, Faults faults = {}) {
        const WindowId w = p.addWindow(pid, screenFrame, "Doc");
        if (faults != Faults{}) d.setFaults(w, faults);
        p.settle();
        return w;
    }
    // The key of every runtime incident, in order, while the observation lives.
    ScopedObservation observeIncidents(std::vector<std::string>& keys) {
        return ScopedObservation(
            p.notifications, p.notifications.addObserver(
                                 NotificationName::runtimeIncidentDidChange, nullptr, Delivery::postingThread,
                                 [&keys](const Notification& n) {
                                     if (auto* s = n.value<RuntimeIncidentSnapshot>(NotificationName::valueKey))
                                         keys.push_back(s->incidentKey);
                                 }));
    }
    std::vector<Size> sizeWrites(WindowId w, size_t from = 0) const {
        std::vector<Size> sizes;
        const auto& all = d.writes(w);
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].attribute == ax::size) sizes.push_back(std::get<Size>(all[i].value));
        }
        return sizes;
    }

    std::vector<std::string> mismatchLines() const {
        std::vector<std::string> lines;
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        for (std::string line; std::getline(tail, line);) {
            // Incident blocks quote recent lines indented; only the lines themselves count.
            if (!line.starts_with(" ") && line.find("frame verification mismatch") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    // The lines that tell a window manager's frame was taken instead of the target.
    size_t acceptedLines() const {
        size_t count = 0;
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        for (std::string line; std::getline(tail, line);) {
            if (!line.starts_with(" ") &&
                line.find("frame accepted as the window manager gives it") != std::string::npos)
                ++count;
        }
        return count;
    }

    SimPlatform p;
    SimDesktop& d = p.desktop;
    WindowManager& wm = *WindowManager::shared();
    int32_t pid = 0;
};

TEST_F(WindowManagerFrames, InstantSnapMovesTheWindowToTheOutwardRoundedTarget) {
    const WindowId w = window(Rect(0, 0, 800, 600));
    EXPECT_TRUE(wm.snapWindow(d.element(w), Rect(100.4, 50.6, 699.2, 400.1), Style::instant));
    EXPECT_EQ(d.screenFrame(w), Rect(100, 50, 700, 401));
    // Size first, then position, and nothing more once the frame reads back right.
    ASSERT_EQ(d.writes(w).size(), 2u);
    EXPECT_EQ(d.writes(w)[0].attribute, ax::size);
    EXPECT_EQ(d.writes(w)[1].attribute, ax::position);
    EXPECT_EQ(p.queue.pendingCount(), 0u) << "an instant snap leaves no check behind";
}

TEST_F(WindowManagerFrames, FullScreenWindowsAreNeverWritten) {
    const WindowId w = window(Rect(0, 0, 1440, 900));
    d.edit(w, [](SimDesktop::WindowSetup& s) { s.fullScreen = true; });
    for (Style style : {Style::instant, Style::premium}) {
        EXPECT_TRUE(wm.snapWindow(d.element(w), Rect(0, 0, 720, 875), style));
    }
    p.queue.advance(1);
    EXPECT_EQ(d.writeCount(w), 0u);
}

TEST_F(WindowManagerFrames, InstantSnapResultAgainstWindowsThatRefuseLagOrClamp) {
    struct Case {
        const char* name;
        Faults faults;
        Rect target;
        bool result;
        Rect settled;  // where the window is once everything has applied
    } cases[] = {
        {"refuses moves",
         {.positionWriteError = AXError::cannotComplete},
         Rect(100, 100, 600, 400),
         false,
         Rect(0, 200, 600, 400)},
        {"fixed size, already the target size",
         {.sizeWriteError = AXError::attributeUnsupported},
         Rect(300, 100, 800, 600),
         true,
         Rect(300, 100, 800, 600)},
        {"fixed size, another target size",
         {.sizeWriteError = AXError::attributeUnsupported},
         Rect(300, 100, 600, 400),
         false,
         Rect(300, -100, 800, 600)},
        {"keeps a minimum size",
         {.minSize = Size{700, 500}},
         Rect(100, 100, 600, 400),
         true,
         Rect(100, 0, 700, 500)},
        {"applies writes late",
         {.writeDelay = 0.05},
         Rect(100, 100, 600, 400),
         true,
         Rect(100, 100, 600, 400)},
        {"shifts after each move",
         {.nudgeAfterMove = Point{0, 30}},
         Rect(100, 100, 600, 400),
         true,
         Rect(100, 70, 600, 400)},
    };
    // The same, whether the desktop writes position and size or whole frames.
    for (bool wholeFrames : {false, true}) {
        d.setWritesWholeFrames(wholeFrames);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wholeFrames ? ", whole frames" : ""));
            const WindowId w = window(Rect(0, 0, 800, 600), c.faults);
            EXPECT_EQ(wm.snapWindow(d.element(w), c.target, Style::instant), c.result);
            p.queue.advance(1);
            EXPECT_EQ(d.screenFrame(w), c.settled);
            d.close(w);
        }
    }
}

TEST_F(WindowManagerFrames, WhereWholeFramesAreWrittenASnapIsOneWriteAndAWindowThatLagsIsCheckedLater) {
    d.setWritesWholeFrames(true);
    const WindowId plain = window(Rect(0, 0, 800, 600));
    EXPECT_TRUE(wm.snapWindow(d.element(plain), Rect(100, 100, 600, 400), Style::instant));
    ASSERT_EQ(d.writes(plain).size(), 1u);
    EXPECT_EQ(d.writes(plain)[0].attribute, "AXFrame");

    // Not showing the frame when asked: still on its way, looked at again later rather than written
    // again in parts, each of which a window manager would make the snap wait for.
    const WindowId late = window(Rect(0, 0, 800, 600), {.writeDelay = 0.05});
    EXPECT_TRUE(wm.snapWindow(d.element(late), Rect(100, 100, 600, 400), Style::instant));
    ASSERT_EQ(d.writes(late).size(), 1u);
    EXPECT_EQ(d.writes(late)[0].attribute, "AXFrame");
    EXPECT_TRUE(wm.isFrameOnItsWay(d.element(late)));
    p.queue.advance(1);
    EXPECT_EQ(d.screenFrame(late), Rect(100, 100, 600, 400));
    EXPECT_FALSE(wm.isFrameOnItsWay(d.element(late)));
    EXPECT_EQ(d.writes(late).size(), 1u);
}

TEST_F(WindowManagerFrames, PreparedFramesGoOutTogetherAndTheSnapsThatFollowWriteNothingMore) {
    const WindowId a = window(Rect(0, 0, 800, 600));
    const WindowId b = window(Rect(0, 0, 800, 600), {.positionWriteError = AXError::cannotComplete});
    const WindowId c = window(Rect(0, 0, 800, 600));
    const std::vector<std::pair<AXElement, Rect>> targets = {{d.element(a), Rect(0, 0, 720, 900)},
                                                             {d.element(b), Rect(720, 0, 720, 450)},
                                                             {d.element(c), Rect(720, 450, 720, 450)}};
    EXPECT_EQ(wm.prepareFrames(targets), std::nullopt) << "a desktop without whole frames writes nothing";
    EXPECT_EQ(d.writeCount(a), 0u);

    d.setWritesWholeFrames(true);
    EXPECT_EQ(wm.prepareFrames(targets), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(d.screenFrame(a), targets[0].second);
    EXPECT_EQ(d.screenFrame(c), targets[2].second);
    for (const auto& [element, rect] : targets) wm.snapWindow(element, rect, Style::instant);
    EXPECT_EQ(d.writeCount(a), 1u);
    EXPECT_EQ(d.writeCount(c), 1u);
    EXPECT_GT(d.writeCount(b, ax::position), 0u) << "the refused one goes through the ordered writes";
    // A snap elsewhere than prepared writes again.
    wm.snapWindow(d.element(a), Rect(0, 0, 700, 900), Style::instant);
    EXPECT_EQ(d.writeCount(a), 2u);
}

// A window manager that answers a write with a frame of its own (one that keeps windows off its panel,
// here 5 points lower) is asked once more; the same answer again is kept, with one incident, and a
// later snap to the same target neither writes nor reports again.
TEST_F(WindowManagerFrames, AFrameTheWindowManagerKeepsAdjustingIsAskedOnceMoreThenKept) {
    d.setWritesWholeFrames(true);
    const WindowId w = window(Rect(0, 0, 800, 600), {.nudgeAfterMove = Point{0, 5}});
    const Rect target(100, 100, 600, 400);
    EXPECT_TRUE(wm.snapWindow(d.element(w), target, Style::instant));
    EXPECT_EQ(d.writeCount(w), 2u) << "the write and one retry";
    EXPECT_EQ(d.screenFrame(w), Rect(100, 95, 600, 400));
    const auto incident = SessionFileLogger::shared()->latestIncidentSnapshot();
    ASSERT_TRUE(incident);
    EXPECT_EQ(incident->incidentKey, "fallback.window.frame.constrained");
    EXPECT_EQ(acceptedLines(), 1u);

    for (int again = 0; again < 3; ++again) EXPECT_TRUE(wm.snapWindow(d.element(w), target, Style::instant));
    p.queue.advance(1);
    EXPECT_EQ(d.writeCount(w), 2u);
    EXPECT_EQ(acceptedLines(), 1u);
    // Another target is asked for again.
    EXPECT_TRUE(wm.snapWindow(d.element(w), Rect(200, 100, 600, 400), Style::instant));
    EXPECT_EQ(d.writeCount(w), 4u);
}

// A window manager that keeps a window 20 points above every frame asked (as one that applies a panel's
// strut to every monitor does): ten retiles, each asking another frame, report it once in the run, also
// when it lands where asked in between and is kept off again; another window is reported for itself.
TEST_F(WindowManagerFrames, AWindowKeptOffItsFramesIsReportedOnceInARun) {
    std::vector<std::string> incidents;
    const ScopedObservation observation = observeIncidents(incidents);
    const Faults keptOff{.nudgeAfterMove = Point{0, -20}};
    const std::string constrained = "fallback.window.frame.constrained";
    d.setWritesWholeFrames(true);
    for (Style style : {Style::instant, Style::premium}) {
        SCOPED_TRACE(style == Style::instant ? "instant" : "animated");
        incidents.clear();
        const WindowId w = window(Rect(0, 0, 800, 600), keptOff);
        const auto retile = [&](int times) {
            for (int i = 0; i < times; ++i) {
                wm.snapWindow(d.element(w), Rect(0, 0, 400 + 40 * i, 600), style);
                p.queue.advance(1);
            }
        };
        retile(10);
        EXPECT_EQ(d.screenFrame(w), Rect(0, 20, 760, 600));
        EXPECT_EQ(incidents, std::vector<std::string>{constrained});

        // It lands where asked on the other monitor, then comes back and is kept off again.
        d.setFaults(w, {});
        wm.snapWindow(d.element(w), Rect(0, 0, 700, 600), style);
        p.queue.advance(1);
        ASSERT_EQ(d.screenFrame(w), Rect(0, 0, 700, 600));
        d.setFaults(w, keptOff);
        retile(3);
        EXPECT_EQ(incidents, std::vector<std::string>{constrained});

        const WindowId other = window(Rect(0, 0, 800, 600), keptOff);
        wm.snapWindow(d.element(other), Rect(0, 0, 600, 600), style);
        p.queue.advance(1);
        EXPECT_EQ(incidents, (std::vector<std::string>{constrained, constrained}));
        d.close(w);
        d.close(other);
    }
}

// A window that never stops moving is another cause: reported once in the run, whatever the incidents of
// the window for the other cause.
TEST_F(WindowManagerFrames, AWindowThatNeverSettlesIsReportedOnceBesideItsConstrainedIncident) {
    std::vector<std::string> incidents;
    const ScopedObservation observation = observeIncidents(incidents);
    const WindowId w = window(Rect(0, 0, 800, 600), {.minSize = Size{700, 100}});
    wm.snapWindow(d.element(w), Rect(0, 0, 600, 400), Style::premium);
    p.queue.advance(1);
    ASSERT_EQ(incidents, std::vector<std::string>{"fallback.window.frame.constrained"});

    d.setFaults(w, {.drift = SimDesktop::Drift{{15, 0}, 0.01}});
    for (int snap = 0; snap < 3; ++snap) {
        wm.snapWindow(d.element(w), Rect(0, 0, 600 + 20 * snap, 400), Style::premium);
        p.queue.advance(1);
    }
    EXPECT_EQ(incidents, (std::vector<std::string>{"fallback.window.frame.constrained",
                                                   "fallback.window.frame.not.settled"}));
}

// Asked directly as well: a frame far from the target that the window manager gives twice is not its
// adjustment of the target, and the next snap to that target asks for it again.
TEST_F(WindowManagerFrames, AFarOffFrameTheWindowManagerKeepsIsNeverTakenForTheTarget) {
    d.setWritesWholeFrames(true);
    const WindowId w = window(Rect(0, 0, 800, 600), {.nudgeAfterMove = Point{0, -200}});
    const Rect target(100, 100, 600, 400);
    wm.snapWindow(d.element(w), target, Style::instant);
    EXPECT_EQ(acceptedLines(), 0u);
    const size_t writes = d.writes(w).size();
    wm.snapWindow(d.element(w), target, Style::instant);
    EXPECT_GT(d.writes(w).size(), writes) << "the same target is asked for again";
    EXPECT_EQ(acceptedLines(), 0u);
}

// A window of a batch that has not arrived when the batch's one short wait ends is not waited for again
// by its snap: the snap answers at once and the window is looked at later on the main queue.
TEST_F(WindowManagerFrames, ABatchWindowStillOnItsWayIsCheckedLaterWithoutWaiting) {
    struct Case {
        const char* name;
        Faults faults;
        Rect target;
        bool snapped;
        size_t writes;  // whole frames, once everything has settled
        size_t acceptedLines;
        Rect settled;
    } cases[] = {
        {"arrives late", {.writeDelay = 0.3}, Rect(100, 100, 600, 400), true, 1, 0, Rect(100, 100, 600, 400)},
        {"the window manager answers with its own frame",
         {.writeDelay = 0.05, .nudgeAfterMove = Point{0, 5}},
         Rect(100, 100, 600, 400),
         true,
         2,
         1,
         Rect(100, 95, 600, 400)},
        // A place of its own (where its own move of the window ended), not an adjustment: asked for a
        // few times more, never taken for the target.
        {"the window manager keeps it far off",
         {.writeDelay = 0.05, .nudgeAfterMove = Point{0, -200}},
         Rect(100, 100, 600, 400),
         true,
         1 + WindowManager::pendingFrameRetries,
         0,
         Rect(100, 300, 600, 400)},
        {"outside every screen",
         {.writeDelay = 0.05},
         Rect(5000, 100, 600, 400),
         false,
         1,
         0,
         Rect(5000, 100, 600, 400)},
    };
    d.setWritesWholeFrames(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t acceptedBefore = acceptedLines();
        const WindowId w = window(Rect(0, 0, 800, 600), c.faults);
        EXPECT_EQ(wm.prepareFrames({{d.element(w), c.target}}), (std::vector<bool>{false}));
        EXPECT_EQ(wm.snapWindow(d.element(w), c.target, Style::instant), c.snapped);
        EXPECT_EQ(d.writeCount(w), 1u) << "the snap waits for nothing and writes nothing more";
        p.queue.advance(3);
        EXPECT_EQ(d.writeCount(w), c.writes);
        EXPECT_EQ(d.writeCount(w, ax::position), 0u) << "no ordered writes";
        EXPECT_EQ(acceptedLines() - acceptedBefore, c.acceptedLines);
        EXPECT_EQ(d.screenFrame(w), c.settled);
        EXPECT_EQ(p.queue.pendingCount(), 0u) << "the checks end";
        d.close(w);
    }
}

// A window that shows its target (or the frame its window manager keeps for it) while an earlier write
// is still on its way elsewhere is written again: skipped, it would end where that write takes it.
TEST_F(WindowManagerFrames, AWindowAtItsTargetIsWrittenAgainWhileAnEarlierWriteIsOnItsWay) {
    const Rect target(100, 100, 600, 400), elsewhere(700, 500, 600, 400);
    struct Case {
        const char* name;
        Faults faults;  // the first also when the target is first written
        std::function<void(WindowManager&, const AXElement&)> write;
        Rect settled;
    };
    const std::vector<Case> cases = {
        {"an instant snap to the kept frame",
         {.nudgeAfterMove = Point{0, 5}},
         [&](WindowManager& m, const AXElement& e) { m.snapWindow(e, target, Style::instant); },
         Rect(100, 95, 600, 400)},
        {"a batch with the kept frame",
         {.nudgeAfterMove = Point{0, 5}},
         [&](WindowManager& m, const AXElement& e) {
             m.prepareFrames({{e, target}});
         },
         Rect(100, 95, 600, 400)},
        {"an animated snap to the frame shown",
         {},
         [&](WindowManager& m, const AXElement& e) { m.snapWindow(e, target, Style::premium); },
         target},
    };
    d.setWritesWholeFrames(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowId w = window(Rect(0, 0, 800, 600), c.faults);
        ASSERT_TRUE(wm.snapWindow(d.element(w), target, Style::instant));
        ASSERT_EQ(d.screenFrame(w), c.settled);
        Faults late = c.faults;
        late.writeDelay = 0.05;
        d.setFaults(w, late);
        ASSERT_EQ(wm.prepareFrames({{d.element(w), elsewhere}}), (std::vector<bool>{false}));
        c.write(wm, d.element(w));
        p.queue.advance(3);
        EXPECT_EQ(d.screenFrame(w), c.settled);
        d.close(w);
    }
}

// Retiles in quick succession: the first batch's window lands only after its snap, and the next batch
// finds it in place at its new target, so nothing snaps it after that batch. The window stays at the
// new target; the first batch's target is never written back.
TEST_F(WindowManagerFrames, ANewBatchReplacesTheTargetAnEarlierBatchStillWatched) {
    d.setWritesWholeFrames(true);
    const WindowId w = window(Rect(0, 0, 800, 600), {.writeDelay = 0.05});
    const Rect first(100, 100, 600, 400), second(700, 500, 600, 400);
    EXPECT_EQ(wm.prepareFrames({{d.element(w), first}}), (std::vector<bool>{false}));
    EXPECT_TRUE(wm.snapWindow(d.element(w), first, Style::instant));
    p.queue.advance(0.06);
    ASSERT_EQ(d.screenFrame(w), first) << "landed before the first check of it";
    d.setFaults(w, {});
    EXPECT_EQ(wm.prepareFrames({{d.element(w), second}}), (std::vector<bool>{true}));
    p.queue.advance(3);
    EXPECT_EQ(d.screenFrame(w), second);
    EXPECT_EQ(d.writeCount(w), 2u);
    EXPECT_EQ(p.queue.pendingCount(), 0u) << "the checks end";
}

// Alone as well: a frame no screen holds is written once, and the window is not chased further.
TEST_F(WindowManagerFrames, AFrameNoScreenHoldsIsWrittenOnceAndReportedAsNotMet) {
    d.setWritesWholeFrames(true);
    const WindowId w = window(Rect(0, 0, 800, 600), {.writeDelay = 0.05});
    EXPECT_FALSE(wm.snapWindow(d.element(w), Rect(-3000, 100, 600, 400), Style::instant));
    EXPECT_EQ(d.writeCount(w), 1u);
}

TEST_F(WindowManagerFrames, AnUnwritableWindowReportsFailure) {
    const WindowId w = window(Rect(0, 0, 800, 600));
    const AXElement e = d.element(w);
    d.close(w);
    EXPECT_FALSE(wm.snapWindow(e, Rect(0, 0, 600, 400), Style::instant));
    EXPECT_FALSE(wm.snapWindow(e, Rect(0, 0, 600, 400), Style::premium));
}

TEST_F(WindowManagerFrames, AnimatedSnapStepsWithEaseOutToTheTarget) {
    const WindowId w = window(Rect(0, 0, 800, 600));
    EXPECT_TRUE(wm.snapWindow(d.element(w), Rect(600, 200, 800, 400), Style::premium));
    EXPECT_EQ(d.writeCount(w), 0u) << "answered before any write";

    p.settle();  // the first step runs at once
    EXPECT_EQ(d.screenFrame(w), Rect(252, 84, 801, 516));
    p.queue.advance(0.2);
    const auto sizes = sizeWrites(w);
    ASSERT_EQ(sizes.size(), 6u) << "6 steps at the default 0.1 s";
    EXPECT_EQ(sizes.back(), (Size{800, 400}));
    EXPECT_EQ(d.screenFrame(w), Rect(600, 200, 800, 400));
    // Each step is later on the uptime clock by a sixth of the duration.
    std::vector<double> times;
    for (const auto& write : d.writes(w)) {
        if (write.attribute == ax::size) times.push_back(write.uptime);
    }
    EXPECT_NEAR(times.back() - times.front(), 5 * 0.1 / 6, 1e-6);
}

TEST_F(WindowManagerFrames, AnimatedSnapFallsBackToAnInstantWrite) {
    struct Case {
        const char* name;
        Faults faults;
        double duration;
        bool result;
    } cases[] = {
        {"unreadable frame", {.readErrors = {{ax::position, AXError::cannotComplete}}}, 0.1, true},
        {"unreadable frame, refused move",
         {.positionWriteError = AXError::cannotComplete, .readErrors = {{ax::size, AXError::cannotComplete}}},
         0.1,
         false},
        {"duration 0", {}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SnapAnimationPreferences::setDuration(c.duration, p.defaults);
        const WindowId w = window(Rect(0, 0, 800, 600), c.faults);
        EXPECT_EQ(wm.snapWindow(d.element(w), Rect(100, 100, 600, 400), Style::premium), c.result);
        const size_t written = d.writeCount(w);
        EXPECT_GT(written, 0u) << "written before returning";
        p.queue.advance(1);
        EXPECT_EQ(d.writeCount(w), written) << "no steps and no checks follow";
        d.close(w);
    }
}

TEST_F(WindowManagerFrames, AnimatedSnapOfAWindowAlreadyThereWritesNothing) {
    const WindowId w = window(Rect(100, 100, 600, 400));
    EXPECT_TRUE(wm.snapWindow(d.element(w), Rect(100.2, 100, 599.8, 400), Style::premium));
    p.queue.advance(1);
    EXPECT_EQ(d.writeCount(w), 0u);
}

TEST_F(WindowManagerFrames, ANewSnapOfTheSameWindowReplacesItsAnimation) {
    const WindowId w = window(Rect(0, 0, 800, 600));
    wm.snapWindow(d.element(w), Rect(600, 200, 800, 400), Style::premium);
    p.settle();
    wm.snapWindow(d.element(w), Rect(0, 0, 700, 500), Style::premium);
    p.settle();  // the first animation's finish step runs here and must leave the second one filed
    const size_t writes = d.writeCount(w);
    wm.cancelAllAnimations();
    p.queue.advance(1);
    EXPECT_EQ(d.writeCount(w), writes) << "the second animation was still known and stopped";
    EXPECT_EQ(sizeWrites(w).size(), 2u);

    wm.snapWindow(d.element(w), Rect(600, 200, 800, 400), Style::premium);
    p.settle();
    wm.snapWindow(d.element(w), Rect(0, 0, 700, 500), Style::premium);
    p.queue.advance(1);
    EXPECT_EQ(d.screenFrame(w), Rect(0, 0, 700, 500));
    EXPECT_EQ(sizeWrites(w).size(), 2u + 1u + 6u);
}

TEST_F(WindowManagerFrames, PendingChecksStopWhenAnotherSnapOrACancelTakesOver) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "new snap");
        // Narrower than it allows: the check after the animation would write the target again.
        const WindowId w = window(Rect(0, 0, 800, 600), {.minSize = Size{700, 100}});
        wm.snapWindow(d.element(w), Rect(0, 0, 600, 400), Style::premium);
        p.queue.advance(0.09);  // all 6 steps done, the check due 0.04 s after the last
        if (cancel)
            wm.cancelAllAnimations();
        else
            wm.snapWindow(d.element(w), Rect(100, 100, 800, 500), Style::instant);
        const size_t before = d.writeCount(w);
        p.queue.advance(1);
        EXPECT_EQ(d.writeCount(w), before);
        d.close(w);
    }
}

TEST_F(WindowManagerFrames, AFinalCheckWritesAgainWhileTheWindowKeepsChangingThenReports) {
    struct Case {
        const char* name;
        Faults faults;
        size_t rewrites;
        size_t mismatchLines;
        std::optional<std::string> incidentKey;
        std::string summary;
    } cases[] = {
        {"settles", {}, 0, 0, std::nullopt, ""},
        {"applies writes late", {.writeDelay = 0.1}, 2, 2, std::nullopt, ""},
        {"keeps a minimum size",
         {.minSize = Size{700, 100}},
         1,
         2,
         "fallback.window.frame.constrained",
         "Window frame is constrained by the target application"},
        {"never stops moving",
         {.drift = SimDesktop::Drift{{15, 0}, 0.01}},
         2,
         3,
         "fallback.window.frame.not.settled",
         "Window frame did not settle on target"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t linesBefore = mismatchLines().size();
        const WindowId w = window(Rect(0, 0, 800, 600), c.faults);
        wm.snapWindow(d.element(w), Rect(0, 0, 600, 400), Style::premium);
        p.queue.advance(0.084);  // the last step
        const size_t afterAnimation = d.writeCount(w);
        p.queue.advance(1);
        // Each re-write is one full frame write at the time of its check.
        std::set<double> rewriteTimes;
        for (size_t i = afterAnimation; i < d.writeCount(w); ++i) rewriteTimes.insert(d.writes(w)[i].uptime);
        EXPECT_EQ(rewriteTimes.size(), c.rewrites);
        EXPECT_EQ(mismatchLines().size() - linesBefore, c.mismatchLines);
        const auto incident = SessionFileLogger::shared()->latestIncidentSnapshot();
        if (c.incidentKey) {
            ASSERT_TRUE(incident);
            EXPECT_EQ(incident->incidentKey, *c.incidentKey);
            EXPECT_EQ(incident->summary, c.summary);
            EXPECT_EQ(incident->category, "WindowManager");
            ASSERT_EQ(incident->details.size(), 4u);
            EXPECT_EQ(incident->details[0], "attempts=" + std::to_string(c.mismatchLines));
            EXPECT_EQ(incident->details[1], "target={{0, 0}, {600, 400}}");
        } else {
            EXPECT_FALSE(incident);
        }
        d.close(w);
    }
    // The late window's first check sees an earlier step of the animation.
    EXPECT_TRUE(mismatchLines().front().ends_with(
        " - frame verification mismatch attempt=1 target={{0, 0}, {600, 400}} resulting={{0, 0}, {660, 460}} "
        "delta=x=0.0 y=0.0 w=-60.0 h=-60.0"))
        << mismatchLines().front();
    EXPECT_NE(mismatchLines().front().find("[WARN] [WindowManager]"), std::string::npos);
}

// Where whole frames are written, a window whose writes have had no answer yet (its window manager stopped
// or busy) has neither refused nor kept another frame: the final check looks again later instead of counting
// a mismatch, also past the time a batch's window that answered elsewhere would be given up. A window that
// answered with another frame is checked as before.
TEST_F(WindowManagerFrames, AFinalCheckWaitsForAWindowWhoseWritesHaveNoAnswerYet) {
    d.setWritesWholeFrames(true);
    const Rect target(0, 0, 600, 400);
    struct Case {
        const char* name;
        Faults faults;
        Rect settled;
        size_t mismatchLines;
        std::optional<std::string> summary;  // of the incident
        int told;
    } cases[] = {
        {"answers after a while", {.writeDelay = 0.3}, target, 0, std::nullopt, 0},
        {"answers after a batch's window would be given up", {.writeDelay = 3}, target, 0, std::nullopt, 0},
        {"answers with another size",
         {.minSize = Size{700, 100}},
         Rect(0, 0, 700, 400),
         2,
         "Window frame is constrained by the target application",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t linesBefore = mismatchLines().size();
        const WindowId w = window(Rect(0, 0, 800, 600), c.faults);
        int told = 0;
        EXPECT_TRUE(wm.snapWindow(d.element(w), target, Style::premium, [&] { ++told; }));
        p.queue.advance(4);
        EXPECT_EQ(d.screenFrame(w), c.settled);
        EXPECT_EQ(mismatchLines().size() - linesBefore, c.mismatchLines);
        EXPECT_EQ(told, c.told);
        const auto incident = SessionFileLogger::shared()->latestIncidentSnapshot();
        if (c.summary) {
            ASSERT_TRUE(incident);
            EXPECT_EQ(incident->summary, *c.summary);
        } else {
            EXPECT_FALSE(incident);
        }
        d.close(w);
    }
}

// A window of a batch whose window manager answers nothing for longer than a window that answered elsewhere
// is watched (stopped, say) is not given up: no incident, no verdict for those waiting for the answers, and
// the window lands once the window manager answers.
TEST_F(WindowManagerFrames, ABatchWindowWhoseWindowManagerDoesNotAnswerIsNotGivenUp) {
    d.setWritesWholeFrames(true);
    const WindowId w = window(Rect(0, 0, 800, 600), {.writeDelay = 5});
    const AXElement element = d.element(w);
    const Rect target(0, 0, 600, 400);
    ASSERT_EQ(wm.prepareFrames({{element, target}}), std::vector<bool>{false});
    EXPECT_TRUE(wm.snapWindow(element, target, Style::instant));
    bool answered = false;
    wm.whenFramesAnswered({element}, [&] { answered = true; });

    p.queue.advance(4);
    EXPECT_TRUE(wm.isFrameUnanswered(element));
    EXPECT_TRUE(wm.isFrameOnItsWay(element));
    EXPECT_FALSE(wm.wasGivenUp(element));
    EXPECT_FALSE(answered);
    EXPECT_FALSE(SessionFileLogger::shared()->latestIncidentSnapshot());

    p.queue.advance(2);
    EXPECT_EQ(d.screenFrame(w), target);
    EXPECT_FALSE(wm.isFrameUnanswered(element));
    EXPECT_TRUE(answered);
    EXPECT_FALSE(SessionFileLogger::shared()->latestIncidentSnapshot());
}

// The steps of a snap to another screen lie across both screens, on neither: a step still on its way is no
// frame the window manager cannot give, and the animation goes on to its target.
TEST_F(WindowManagerFrames, AnAnimatedSnapToAnotherScreenGoesOnWhileItsStepsAreOnTheirWay) {
    d.setWritesWholeFrames(true);
    p.addScreen(Rect(1440, 0, 1920, 1080), 0, "Second");
    const WindowId w = window(Rect(0, 0, 800, 600), {.writeDelay = 0.05});
    const Rect target(1600, 100, 800, 600);
    int told = 0;
    EXPECT_TRUE(wm.snapWindow(d.element(w), target, Style::premium, [&] { ++told; }));
    p.queue.advance(1);
    EXPECT_EQ(d.screenFrame(w), target);
    EXPECT_EQ(told, 0);
}

TEST_F(WindowManagerFrames, AFrameRoundedByTheWindowsDeclaredSizesIsWhatWasAskedFor) {
    struct Case {
        const char* name;
        Faults faults;
        Rect settled;
        bool met;  // no re-writes, no check left to complain
    } cases[] = {
        {"declared increments",
         {.sizeIncrement = Size{7, 13}, .declaresSizeConstraints = true},
         Rect(0, 10, 595, 390),
         true},
        {"declared minimum",
         {.minSize = Size{700, 100}, .declaresSizeConstraints = true},
         Rect(0, 0, 700, 400),
         true},
        {"the same increments, undeclared", {.sizeIncrement = Size{7, 13}}, Rect(0, 10, 595, 390), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t linesBefore = mismatchLines().size();
        const WindowId w = window(Rect(0, 0, 800, 600), c.faults);
        EXPECT_TRUE(wm.snapWindow(d.element(w), Rect(0, 0, 600, 400), Style::instant));
        EXPECT_EQ(d.screenFrame(w), c.settled);
        if (c.met) {
            EXPECT_EQ(d.writeCount(w), 2u);
        } else {
            EXPECT_GT(d.writeCount(w), 2u);
        }

        // The animated snap's final checks agree.
        wm.snapWindow(d.element(w), Rect(0, 0, 600, 400), Style::premium);
        p.queue.advance(1);
        EXPECT_EQ(mismatchLines().size() == linesBefore, c.met);
        const auto incident = SessionFileLogger::shared()->latestIncidentSnapshot();
        EXPECT_EQ(!incident, c.met);
        if (incident) {
            EXPECT_EQ(incident->summary, "Window frame is constrained by the target application");
        }
        d.close(w);
    }
}

TEST_F(WindowManagerFrames, AFinalCheckStopsQuietlyWhenTheFrameCannotBeRead) {
    // Narrower than it allows, so a check that read it would write again and report.
    const Faults constrained{.minSize = Size{700, 100}};
    const WindowId w = window(Rect(0, 0, 800, 600), constrained);
    const size_t linesBefore = mismatchLines().size();
    wm.snapWindow(d.element(w), Rect(0, 0, 600, 400), Style::premium);
    p.queue.advance(0.084);  // the last step; the check is 0.04 s away
    Faults unreadable = constrained;
    unreadable.readErrors[ax::size] = AXError::cannotComplete;
    d.setFaults(w, unreadable);
    const size_t written = d.writeCount(w);
    p.queue.advance(1);
    EXPECT_EQ(d.writeCount(w), written);
    EXPECT_EQ(mismatchLines().size(), linesBefore);
    EXPECT_FALSE(SessionFileLogger::shared()->latestIncidentSnapshot());
}

TEST_F(WindowManagerFrames, AnAnimatedSnapThatEndsAwayFromItsTargetTellsItsCallerOnce) {
    const Rect target(0, 0, 600, 400);
    struct Case {
        const char* name;
        Faults faults;
        // Done to the window once the first step has run.
        std::function<void(WindowManager&, WindowId)> midway;
        int told;
    } cases[] = {
        {"settles", {}, nullptr, 0},
        {"applies writes late", {.writeDelay = 0.1}, nullptr, 0},
        {"declares the size it keeps",
         {.minSize = Size{700, 100}, .declaresSizeConstraints = true},
         nullptr,
         0},
        {"refuses every write",
         {.positionWriteError = AXError::cannotComplete, .sizeWriteError = AXError::cannotComplete},
         nullptr,
         1},
        {"closes after its first step", {}, [this](WindowManager&, WindowId w) { d.close(w); }, 1},
        {"refuses the writes after its first step",
         {},
         [this](WindowManager&, WindowId w) {
             d.setFaults(w, {.positionWriteError = AXError::cannotComplete,
                             .sizeWriteError = AXError::cannotComplete});
         },
         1},
        {"keeps another size", {.minSize = Size{700, 100}}, nullptr, 1},
        {"never stops moving", {.drift = SimDesktop::Drift{{15, 0}, 0.01}}, nullptr, 1},
        {"snapped again on its way",
         {},
         [this](WindowManager& m, WindowId w) {
             m.snapWindow(d.element(w), Rect(0, 0, 700, 500), Style::instant);
         },
         0},
        {"its animations cancelled", {}, [](WindowManager& m, WindowId) { m.cancelAllAnimations(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowId w = window(Rect(0, 0, 800, 600), c.faults);
        const AXElement e = d.element(w);
        int told = 0;
        bool animatingWhenTold = false;
        EXPECT_TRUE(wm.snapWindow(e, target, Style::premium, [&] {
            ++told;
            animatingWhenTold = wm.isAnimating(e);
        }));
        p.settle();  // the first step
        if (c.midway) c.midway(wm, w);
        p.queue.advance(2);
        EXPECT_EQ(told, c.told);
        EXPECT_FALSE(animatingWhenTold) << "told once the window is no longer on its way";
        if (d.exists(w)) d.close(w);
    }
}

// A batch sent while a snap still animates, or once its last step is written but before its final check,
// replaces the snap's target: neither its steps nor its check write the old target back.
TEST_F(WindowManagerFrames, ABatchReplacesTheTargetOfASnapStillAnimatingOrAwaitingItsCheck) {
    d.setWritesWholeFrames(true);
    const Rect snapped(0, 0, 600, 400), batched(700, 500, 600, 400);
    for (const double after : {0.0, 0.084}) {
        SCOPED_TRACE(after);
        const WindowId w = window(Rect(0, 0, 800, 600));
        const AXElement e = d.element(w);
        int told = 0;
        EXPECT_TRUE(wm.snapWindow(e, snapped, Style::premium, [&] { ++told; }));
        p.settle();  // the first step
        p.queue.advance(after);
        EXPECT_EQ(wm.prepareFrames({{e, batched}}), (std::vector<bool>{true}));
        p.queue.advance(2);
        EXPECT_EQ(d.screenFrame(w), batched);
        EXPECT_EQ(told, 0) << "a snap replaced by a newer write has not missed";
        d.close(w);
    }
}

TEST(WindowManagerWithoutScreens, AWriteFailsWithoutTouchingTheWindow) {
    SimPlatform p;
    const int32_t pid = p.addApp("Editor");
    const WindowId w = p.addWindow(pid, Rect(0, 0, 800, 600));
    WindowManager& wm = *WindowManager::shared();
    for (Style style : {Style::instant, Style::premium}) {
        EXPECT_FALSE(wm.snapWindow(p.desktop.element(w), Rect(0, 0, 600, 400), style));
    }
    p.queue.advance(1);
    EXPECT_EQ(p.desktop.writeCount(w), 0u);
}

// A main thread too busy to keep the animation's pace: every delayed block runs `lag` seconds late.
class LaggingQueue final : public MainQueue {
  public:
    LaggingQueue(ManualMainQueue& inner, double lag) : inner_(inner), lag_(lag) {}
    bool isMainThread() const override { return inner_.isMainThread(); }
    void async(std::function<void()> block) override { inner_.async(std::move(block)); }
    void asyncFirst(std::function<void()> block) override { inner_.asyncFirst(std::move(block)); }
    WorkItem asyncAfter(double seconds, std::function<void()> block) override {
        return inner_.asyncAfter(seconds + lag_, std::move(block));
    }
    double uptime() const override { return inner_.uptime(); }
    std::chrono::system_clock::time_point wallClock() const override { return inner_.wallClock(); }

  private:
    ManualMainQueue& inner_;
    double lag_;
};

TEST_F(WindowManagerFrames, ASlowAnimationSuspendsAnimatedSnapsForTwoSeconds) {
    struct Case {
        double interruptedAfter;
        bool suspended;
    } cases[] = {{1.2, true}, {0.9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interruptedAfter);
        LaggingQueue lagging(p.queue, 0.2);
        auto slow = WindowManager::create(
            {&d, &d, &d, &d, &lagging, &p.defaults, &ActiveSpaceResolver::shared(), p.platform.appInfo});
        const WindowId w = window(Rect(0, 0, 800, 600));
        slow->snapWindow(d.element(w), Rect(600, 200, 800, 400), Style::premium);
        p.queue.advance(c.interruptedAfter);
        ASSERT_LT(sizeWrites(w).size(), 6u) << "still running";
        slow->cancelAllAnimations();
        p.settle();
        EXPECT_EQ(slow->isPremiumAnimationSuspended(), c.suspended);

        // A premium snap that is turned instant writes before it returns.
        p.queue.advance(1.99);
        const size_t before = d.writeCount(w);
        slow->snapWindow(d.element(w), Rect(0, 0, 700, 500), Style::premium);
        EXPECT_EQ(d.writeCount(w) > before, c.suspended);
        p.queue.advance(0.01);
        EXPECT_FALSE(slow->isPremiumAnimationSuspended());
        slow->cancelAllAnimations();
        p.queue.advance(3);
        d.close(w);
    }
}

TEST(WindowManagerRects, MatchWithinTheToleranceInclusive) {
    const Rect base(10, 20, 300, 200);
    struct Case {
        Rect other;
        bool matches;
    } cases[] = {
        {Rect(12, 20, 300, 200), true},     {Rect(10, 18, 300, 200), true},
        {Rect(10, 20, 302, 198), true},     {Rect(12.01, 20, 300, 200), false},
        {Rect(10, 20, 300, 202.01), false}, {Rect(10, 17.99, 300, 200), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowManager::rectsMatchApproximately(base, c.other, 2), c.matches) << toString(c.other);
    }
}

TEST(WindowManagerAnimation, StepsFollowTheDuration) {
    struct Case {
        double duration;
        int steps;
    } cases[] = {{0.1, 6}, {0.25, 15}, {0.5, 30}, {0.05, 6}, {0.0917, 6}, {0.125, 8}, {2, 30}};
    for (const auto& c : cases) EXPECT_EQ(WindowManager::animationSteps(c.duration), c.steps) << c.duration;
}

TEST(WindowManagerAnimation, FrameDeltaIsWhatIsMissingToReachTheTarget) {
    EXPECT_EQ(WindowManager::frameDelta(Rect(0, 10, 700, 500), Rect(0, 0, 600, 400.25)),
              "x=0.0 y=-10.0 w=-100.0 h=-99.8");
}

TEST(SnapAnimationPreferencesTests, DurationIsClampedAndDefaultsWhenNotANumber) {
    UserDefaults defaults;
    EXPECT_DOUBLE_EQ(SnapAnimationPreferences::duration(defaults), 0.1);
    struct Case {
        PropertyValue stored;
        double duration;
    } cases[] = {{"0.3", 0.1}, {true, 0.1}, {-1.0, 0}, {2.0, 0.5}, {int64_t{0}, 0}, {0.25, 0.25}};
    for (const auto& c : cases) {
        defaults.set(SnapAnimationPreferences::defaultsKey, c.stored);
        EXPECT_DOUBLE_EQ(SnapAnimationPreferences::duration(defaults), c.duration);
    }
    SnapAnimationPreferences::setDuration(2, defaults);
    EXPECT_EQ(defaults.object(SnapAnimationPreferences::defaultsKey), PropertyValue(0.5));
    SnapAnimationPreferences::setDuration(-1, defaults);
    EXPECT_EQ(defaults.object(SnapAnimationPreferences::defaultsKey), PropertyValue(0.0));
}

}  // namespace
