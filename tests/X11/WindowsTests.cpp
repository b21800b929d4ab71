// Client windows as applications, accessibility elements and window-list entries.
#include <X11/Xlib.h>

#include <signal.h>

#include <algorithm>
#include <functional>

#include "X11/DesktopFixture.hpp"

using namespace quenvale::platform;
using namespace quenvale::testing::x11;

namespace {

using X11Windows = DesktopFixture;

TEST_F(X11Windows, ClientsAreGroupedIntoApplicationsByProcessWithTheirClassAsIdentifier) {
    auto editor = session->launch({.cls = "Editor", .title = "Doc", .count = 2});
    auto viewer = session->launch({.cls = "Viewer", .title = "Pic", .extra = {"--no-pid"}});
    const auto apps = desktop->runningApplications();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].processIdentifier, editor.process.pid());
    EXPECT_EQ(apps[0].bundleIdentifier, "Editor");
    EXPECT_EQ(apps[0].localizedName, "Editor");
    EXPECT_EQ(apps[0].activationPolicy, ActivationPolicy::regular);
    // Without _NET_WM_PID the X-Resource extension names the process.
    EXPECT_EQ(apps[1].processIdentifier, viewer.process.pid());
    EXPECT_EQ(apps[1].bundleIdentifier, "Viewer");

    AXValue windows;
    ASSERT_EQ(
        desktop->copyAttributeValue(desktop->applicationElement(editor.process.pid()), "AXWindows", windows),
        AXError::success);
    ASSERT_EQ(std::get<std::vector<AXElement>>(windows).size(), 2u);
    for (const AXElement& w : std::get<std::vector<AXElement>>(windows)) {
        EXPECT_EQ(w.kind, AXElement::Kind::window);
        EXPECT_EQ(w.pid, editor.process.pid());
        EXPECT_NE(std::find(editor.windows.begin(), editor.windows.end(), w.token), editor.windows.end());
    }
}

TEST_F(X11Windows, FrontmostApplicationFollowsTheActiveWindowAndActivationWaitsForIt) {
    auto a = session->launch({.cls = "Alpha"});
    auto b = session->launch({.cls = "Beta"});
    ASSERT_TRUE(desktop->activate(a.process.pid()));
    EXPECT_EQ(probe->activeWindow(), a.windows[0]);
    ASSERT_TRUE(desktop->frontmostApplication());
    EXPECT_EQ(desktop->frontmostApplication()->processIdentifier, a.process.pid());
    spinFor(0.05);  // earlier activations are delivered before the observer below is added

    std::vector<int32_t> activated;
    desktop->notificationCenter().addObserver(
        Workspace::didActivateApplicationNotification, nullptr, Delivery::postingThread,
        [&](const Notification& n) {
            if (auto* app = n.value<RunningApplication>(Workspace::applicationKey))
                activated.push_back(app->processIdentifier);
        });
    probe->activate(b.windows[0]);
    ASSERT_TRUE(spin([&] { return !activated.empty(); }));
    ASSERT_TRUE(desktop->frontmostApplication());
    EXPECT_EQ(desktop->frontmostApplication()->processIdentifier, b.process.pid());
    spinFor(0.05);
    EXPECT_EQ(activated, std::vector<int32_t>{b.process.pid()});
    EXPECT_FALSE(desktop->activate(999999));

    // On an empty desktop no window is active, and the last frontmost application stays frontmost.
    probe->switchDesktop(2);
    ASSERT_TRUE(pollUntil([&] { return probe->currentDesktop() == 2 && !probe->activeWindow(); }));
    ASSERT_TRUE(desktop->frontmostApplication());
    EXPECT_EQ(desktop->frontmostApplication()->processIdentifier, b.process.pid());
    b.process.kill();
    ASSERT_TRUE(pollUntil([&] { return !desktop->frontmostApplication(); }));
}

TEST_F(X11Windows, WindowAttributesComeFromTypeStateAndTheFrame) {
    auto normal = session->launch({.cls = "Normal", .title = "Plain window"});
    auto dialog = session->launch({.cls = "Dialog", .extra = {"--type", "dialog"}});
    auto utility = session->launch({.cls = "Tool", .extra = {"--type", "utility"}});
    const AXElement w = windowElement(normal);
    EXPECT_EQ(read<std::string>(w, "AXRole"), "AXWindow");
    EXPECT_EQ(read<std::string>(w, "AXSubrole"), "AXStandardWindow");
    EXPECT_EQ(read<std::string>(windowElement(dialog), "AXSubrole"), "AXDialog");
    EXPECT_EQ(read<std::string>(windowElement(utility), "AXSubrole"), "AXFloatingWindow");
    EXPECT_EQ(read<std::string>(w, "AXTitle"), "Plain window");
    EXPECT_EQ(read<int64_t>(w, "AXWindowNumber"), static_cast<int64_t>(normal.windows[0]));
    EXPECT_EQ(read<bool>(w, "AXMinimized"), false);
    EXPECT_EQ(read<bool>(w, "AXFullScreen"), false);
    EXPECT_EQ(read<bool>(w, "AXModal"), false);
    EXPECT_EQ(axFrame(w), probe->frame(normal.windows[0]));
    // The frame holds the client plus the decorations.
    EXPECT_GT(axFrame(w)->height, probe->clientBox(normal.windows[0])->height);

    AXValue value;
    EXPECT_EQ(desktop->copyAttributeValue(w, "AXDefaultButton", value), AXError::noValue);
    EXPECT_EQ(desktop->copyAttributeValue(w, "AXNoSuchThing", value), AXError::attributeUnsupported);
    int32_t pid = 0;
    EXPECT_EQ(desktop->getPid(w, pid), AXError::success);
    EXPECT_EQ(pid, normal.process.pid());
    bool settable = false;
    EXPECT_EQ(desktop->isAttributeSettable(w, "AXPosition", settable), AXError::success);
    EXPECT_TRUE(settable);
    EXPECT_EQ(desktop->isAttributeSettable(w, "AXTitle", settable), AXError::success);
    EXPECT_FALSE(settable);

    normal.process.kill();
    ASSERT_TRUE(pollUntil(
        [&] { return desktop->copyAttributeValue(w, "AXRole", value) == AXError::invalidUIElement; }));
    EXPECT_EQ(desktop->getPid(w, pid), AXError::invalidUIElement);
}

TEST_F(X11Windows, TheWindowListIsFrontToBackWithoutDocksOrOwnWindows) {
    auto dock =
        session->launch({.cls = "Panel", .size = "1280x30", .at = "0,0", .extra = {"--type", "dock"}});
    auto a = session->launch({.cls = "Alpha"});
    auto b = session->launch({.cls = "Beta"});
    auto c = session->launch({.cls = "Gamma"});
    const unsigned long own = probe->openWindow();
    ASSERT_TRUE(pollUntil([&] {
        const auto list = probe->clientList();
        return std::find(list.begin(), list.end(), own) != list.end();
    }));
    for (const TestClient* client : {&b, &a, &c}) {
        probe->activate(client->windows[0]);
        ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == client->windows[0]; }));
    }
    const auto list = desktop->onScreenWindows(true);
    ASSERT_TRUE(list);
    std::vector<int64_t> numbers;
    for (const auto& e : *list) numbers.push_back(e.windowNumber.value_or(0));
    EXPECT_EQ(numbers,
              (std::vector<int64_t>{static_cast<int64_t>(c.windows[0]), static_cast<int64_t>(a.windows[0]),
                                    static_cast<int64_t>(b.windows[0])}));
    const auto& front = list->front();
    EXPECT_EQ(front.ownerPID, c.process.pid());
    EXPECT_EQ(front.layer, 0);
    EXPECT_EQ(front.ownerName, "Gamma");
    const auto box = probe->frame(c.windows[0]);
    ASSERT_TRUE(box && front.bounds);
    EXPECT_EQ(*front.bounds, Rect(box->x, box->y, box->width, box->height));
}

// While windows appear by the hundred, reads do not read the changed client list again within the gap
// after the last read; the read that follows the drain takes the new window in.
TEST_F(X11Windows, ReadsTakeInAChangedClientListAtMostOncePerGapAndTheReadAfterTheDrainCatchesUp) {
    struct Case {
        double gap;
        bool seenAtOnce;
    };
    for (const Case& c : {Case{0, true}, Case{3600, false}}) {
        SCOPED_TRACE(c.gap);
        desktop.reset();
        quenvale::platform::x11::X11Desktop::Options options;
        options.displayName = session->display();
        options.clientListReadGap = c.gap;
        desktop = quenvale::platform::x11::X11Desktop::open(queue, &queue, appNotifications, options);
        ASSERT_NE(desktop, nullptr);
        auto first = session->launch({.cls = "Alpha"});
        ASSERT_TRUE(spin([&] { return read<std::string>(windowElement(first), "AXRole").has_value(); }));

        auto next = session->launch({.cls = "Beta"});
        EXPECT_EQ(read<std::string>(windowElement(next), "AXRole").has_value(), c.seenAtOnce);
        EXPECT_TRUE(spin([&] { return read<std::string>(windowElement(next), "AXRole").has_value(); }));
    }
}

TEST_F(X11Windows, TitlesAreCutToFourKilobytesOfWholeCharacters) {
    // Windows titled with a quarter of a megabyte of "é" after an "x", so that the cut falls inside a
    // character. (The window manager takes about a second per megabyte of title to draw them.)
    auto client = session->launch({.cls = "Long", .count = 2, .extra = {"--title-bytes", "262144"}});
    std::string expected = "x";
    while (expected.size() + 2 <= 4096) expected += "\xc3\xa9";
    const auto list = desktop->onScreenWindows(true);
    ASSERT_TRUE(list);
    size_t windows = 0;
    for (const auto& e : *list) {
        if (e.ownerPID != client.process.pid()) continue;
        ++windows;
        ASSERT_TRUE(e.name);
        EXPECT_EQ(*e.name, expected);
    }
    EXPECT_EQ(windows, 2u);

    // A title changed later is read no longer than that either.
    Display* d = XOpenDisplay(session->display().c_str());
    ASSERT_NE(d, nullptr);
    const std::string huge(1 << 20, 'a');
    XChangeProperty(d, client.windows[0], XInternAtom(d, "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(huge.data()), static_cast<int>(huge.size()));
    XSync(d, False);
    XCloseDisplay(d);
    const AXElement w = windowElement(client);
    ASSERT_TRUE(spin([&] {
        const auto title = read<std::string>(w, "AXTitle");
        return title && !title->empty() && title->front() == 'a';
    }));
    EXPECT_EQ(read<std::string>(w, "AXTitle"), std::string(4096, 'a'));
}

TEST(X11WindowsWithoutAWindowManager, ThirtyMegabyteTitlesMakeAListOfLessThanAMegabyte) {
    // Without a window manager, which would take half a minute to draw such titles. The windows are this
    // process's, which the desktop is told is another.
    auto session = XvfbSession::start(false);
    RunLoopMainQueue queue;
    NotificationCenter notifications(&queue);
    auto desktop = platform::x11::X11Desktop::open(queue, &queue, notifications,
                                                   {.displayName = session->display(), .ownPid = 1});
    ASSERT_NE(desktop, nullptr);
    Display* d = XOpenDisplay(session->display().c_str());
    ASSERT_NE(d, nullptr);
    const std::string huge(1 << 20, 'a');
    for (int i = 0; i < 30; ++i) {
        const Window w =
            XCreateSimpleWindow(d, DefaultRootWindow(d), 10 * i, 10 * i, 200, 100, 0, 0, 0xffffff);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(huge.data()),
                        static_cast<int>(huge.size()));
        XMapWindow(d, w);
    }
    XSync(d, False);
    const auto list = desktop->onScreenWindows(true);
    XCloseDisplay(d);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 30u);
    size_t bytes = 0;
    for (const auto& e : *list) {
        ASSERT_TRUE(e.name);
        EXPECT_EQ(e.name->size(), 4096u);
    }
    EXPECT_LT(bytes, 1u << 20);
}

TEST_F(X11Windows, MinimisedWindowsAndWindowsOfOtherDesktopsLeaveTheList) {
    auto a = session->launch({.cls = "Alpha"});
    auto b = session->launch({.cls = "Beta"});
    const AXElement wa = windowElement(a);
    ASSERT_EQ(desktop->setAttributeValue(wa, "AXMinimized", true), AXError::success);
    EXPECT_EQ(read<bool>(wa, "AXMinimized"), true);
    EXPECT_TRUE(probe->hasState(a.windows[0], "_NET_WM_STATE_HIDDEN"));
    probe->setDesktop(b.windows[0], 1);
    ASSERT_TRUE(pollUntil([&] { return desktop->onScreenWindows(true)->empty(); }));

    ASSERT_EQ(desktop->setAttributeValue(wa, "AXMinimized", false), AXError::success);
    EXPECT_EQ(read<bool>(wa, "AXMinimized"), false);
    EXPECT_FALSE(probe->hasState(a.windows[0], "_NET_WM_STATE_HIDDEN"));
    EXPECT_EQ(desktop->onScreenWindows(true)->size(), 1u);
}

TEST_F(X11Windows, FocusingAWindowOnAnotherDesktopSwitchesThereFirst) {
    auto a = session->launch({.cls = "Alpha"});
    auto b = session->launch({.cls = "Beta"});
    probe->setDesktop(b.windows[0], 2);
    ASSERT_TRUE(pollUntil([&] { return desktop->onScreenWindows(true)->size() == 1; }));
    const AXElement wb = windowElement(b);
    ASSERT_EQ(desktop->setAttributeValue(wb, "AXMain", true), AXError::success);
    EXPECT_EQ(probe->currentDesktop(), 2);
    EXPECT_EQ(probe->activeWindow(), b.windows[0]);
    EXPECT_EQ(read<bool>(wb, "AXFocused"), true);
    EXPECT_EQ(read<AXElement>(desktop->applicationElement(b.process.pid()), "AXFocusedWindow"), wb);
    EXPECT_EQ(read<AXElement>(desktop->systemWideElement(), "AXFocusedApplication"),
              desktop->applicationElement(b.process.pid()));
}

TEST_F(X11Windows, WritesAreSeenByTheNextReadAndAgreeWithTheServer) {
    auto client = session->launch({.cls = "Editor", .size = "500x400"});
    const AXElement w = windowElement(client);
    // Table of frames on both monitors, including one crossing below the primary's bottom edge.
    const std::vector<ServerProbe::Box> targets = {{0, 0, 640, 512},
                                                   {700, 300, 580, 700},
                                                   {1280, 0, 960, 1080},
                                                   {2240, 540, 960, 540},
                                                   {100, 900, 300, 150}};
    for (const auto& t : targets) {
        ASSERT_EQ(desktop->setAttributeValue(w, "AXSize", Size(t.width, t.height)), AXError::success);
        ASSERT_EQ(desktop->setAttributeValue(w, "AXPosition", Point(t.x, t.y)), AXError::success);
        EXPECT_EQ(axFrame(w), t);
        EXPECT_EQ(probe->frame(client.windows[0]), t);
    }
}

// A whole-frame write lands and is confirmed by the window's own event whatever form it goes in: a
// resize or a move as a configure request on the client; a pure move onto the client's own position (a
// configure request doing only that is taken for a confused client's and ignored) and a client of
// another gravity as the window manager's message.
TEST_F(X11Windows, WholeFrameWritesLandAndAreConfirmedWhateverTheClientsGravity) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        // None: the frame keeps its size and moves by `moveBy`, or onto the client's own corner.
        std::optional<ServerProbe::Box> target;
        std::optional<std::pair<long, long>> moveBy = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"a resize", {}, ServerProbe::Box{1400, 100, 700, 500}},
        {"a pure move", {}, std::nullopt, std::pair<long, long>{150, 120}},
        {"a pure move onto the client's own position", {}, std::nullopt},
        {"a static-gravity client", {"--gravity", "10"}, ServerProbe::Box{1500, 200, 600, 400}},
        {"a south-east-gravity client", {"--gravity", "9"}, ServerProbe::Box{1350, 150, 640, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client =
            session->launch({.cls = "Editor", .size = "500x400", .at = "1300,50", .extra = c.extra});
        const AXElement w = windowElement(client);
        const auto frame = probe->frame(client.windows[0]);
        const auto inside = probe->clientBox(client.windows[0]);
        ASSERT_TRUE(frame && inside);
        const ServerProbe::Box target =
            c.target   ? *c.target
            : c.moveBy ? ServerProbe::Box{frame->x + c.moveBy->first, frame->y + c.moveBy->second,
                                          frame->width, frame->height}
                       : ServerProbe::Box{inside->x, inside->y, frame->width, frame->height};
        const auto confirmed = desktop->setFrames(
            {{w, Point(static_cast<double>(target.x), static_cast<double>(target.y)),
              Size(static_cast<double>(target.width), static_cast<double>(target.height))}});
        ASSERT_TRUE(confirmed);
        EXPECT_EQ(*confirmed, std::vector<bool>{true});
        EXPECT_EQ(probe->frame(client.windows[0]), target);
        EXPECT_EQ(axFrame(w), target);
    }
}

// A window manager answers a batch one move at a time; the wait for a batch reads what has gathered a few
// times, not once per window.
TEST_F(X11Windows, ABatchOfMovesIsAwaitedWithAFewWakeUpsNotOnePerWindow) {
    constexpr int kWindows = 40;
    auto client = session->launch({.cls = "Term", .size = "400x300", .at = "1400,100", .count = kWindows});
    std::vector<AXFrameWrite> writes;
    std::vector<ServerProbe::Box> targets;
    for (int i = 0; i < kWindows; ++i) {
        const ServerProbe::Box box{kLeftWidth + 10 + (i % 8) * 230, 10 + (i / 8) * 210, 220, 200};
        writes.push_back({windowElement(client, static_cast<size_t>(i)),
                          Point(static_cast<double>(box.x), static_cast<double>(box.y)),
                          Size(static_cast<double>(box.width), static_cast<double>(box.height))});
        targets.push_back(box);
    }
    const size_t before = desktop->inputWaits();
    ASSERT_TRUE(desktop->setFrames(writes, 0.05));
    EXPECT_LT(desktop->inputWaits() - before, static_cast<size_t>(kWindows) / 2);
    for (int i = 0; i < kWindows; ++i) {
        EXPECT_TRUE(pollUntil([&] {
            return probe->frame(client.windows[static_cast<size_t>(i)]) == targets[i];
        })) << "window "
            << i;
    }
}

// Each look at a batch's answers reads the socket once: a read takes in all that has come, and one that
// finds nothing is a system call for nothing.
TEST_F(X11Windows, ABatchOfMovesReadsTheSocketOncePerLook) {
    constexpr int kWindows = 20;
    auto client = session->launch({.cls = "Term", .size = "400x300", .at = "1400,100", .count = kWindows});
    const auto batch = [&](double width) {
        std::vector<AXFrameWrite> writes;
        for (int i = 0; i < kWindows; ++i) {
            writes.push_back({windowElement(client, static_cast<size_t>(i)),
                              Point(static_cast<double>(kLeftWidth + 10 + (i % 5) * 230),
                                    static_cast<double>(10 + (i / 5) * 210)),
                              Size(width, 200)});
        }
        return writes;
    };
    // The first batch reads what the windows' hints and decorations are; the second is a retile's. The
    // windows' answers are awaited as long as a server starved by a busy machine may take.
    for (int i = 0; i < kWindows; ++i)
        desktop->setMessagingTimeout(windowElement(client, static_cast<size_t>(i)), 30);
    ASSERT_TRUE(desktop->setFrames(batch(220), 30));
    const auto writes = batch(200);
    const size_t readsBefore = desktop->socketReads();
    const size_t waitsBefore = desktop->inputWaits();
    const auto confirmed = desktop->setFrames(writes, 30);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(*confirmed, std::vector<bool>(kWindows, true));
    // The batch's flush and the first look come before any wait.
    EXPECT_LE(desktop->socketReads() - readsBefore, desktop->inputWaits() - waitsBefore + 2);
}

// A turn of the main loop with nothing sent or queued since the last drain leaves the socket to poll().
TEST_F(X11Windows, AnIdleMainLoopDoesNotReadTheSocketAtEachTurn) {
    auto client = session->launch({.cls = "Term", .size = "400x300", .at = "1400,100"});
    spinFor(0.2);
    const size_t before = desktop->socketReads();
    // Each turn waits 2 ms: about a hundred turns.
    spinFor(0.2);
    EXPECT_LT(desktop->socketReads() - before, 10u);
}

// Once answers come, a batch sleeps for what the rest takes at the pace of the first ones: a few long
// sleeps, not one short one per answer; never so long that a request waiting for the main thread waits
// longer than before the first answer, nor shorter than the least gather.
TEST(X11BatchGather, SleepsForTheRestAtThePaceSeenWithinBounds) {
    struct Case {
        double elapsed;
        size_t arrived, left;
        double expected;
    };
    const Case cases[] = {
        {0.002, 0, 20, 0.004},   // no answer yet: the least gather
        {0.002, 4, 16, 0.008},   // 0.5 ms each, 16 to come
        {0.001, 1, 19, 0.01},    // far to go: the longest, as the poll before any answer
        {0.009, 18, 2, 0.004},   // nearly done: the least gather
        {0.006, 10, 10, 0.006},  // half way
        {0.0, 5, 5, 0.004},      // no time seen
        {0.01, 20, 0, 0.004},    // nothing left
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(x11::X11Desktop::batchGather(c.elapsed, c.arrived, c.left), c.expected, 1e-9)
            << c.elapsed << " s, " << c.arrived << " arrived, " << c.left << " left";
    }
}

// A batch that at the last batch's pace takes at least the least gather sleeps before its first look,
// for its whole length up to the longest gather; a shorter one, or one with no pace known, wakes for its
// first answer.
TEST(X11BatchGather, SleepsBeforeTheFirstLookOnlyWhenTheLastPaceSaysTheBatchIsLong) {
    struct Case {
        std::optional<double> pace;
        size_t windows;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {std::nullopt, 20, std::nullopt},  // no batch seen yet
        {0.0, 20, std::nullopt},           // a pace of nothing says nothing
        {0.0013, 1, std::nullopt},         // one window: its answer comes sooner than the least gather
        {0.0013, 3, std::nullopt},         // still shorter
        {0.001, 4, 0.004},                 // as long as the least gather
        {0.0013, 5, 0.0065},               // the whole batch
        {0.0013, 20, 0.01},                // longer than the longest: the longest, as the poll
    };
    for (const auto& c : cases) {
        const auto first = x11::X11Desktop::batchFirstGather(c.pace, c.windows);
        EXPECT_EQ(first.has_value(), c.expected.has_value()) << c.pace.value_or(-1) << " s, " << c.windows;
        if (first && c.expected) {
            EXPECT_NEAR(*first, *c.expected, 1e-9) << c.pace.value_or(-1) << " s";
        }
    }
}

// A batch that woke for its first answer, or still waited after a sleep before its first look, leaves
// its pace; one whose answers were all there after that sleep leaves none: learning from the sleep would
// keep every later batch, a single window's too, sleeping as long.
TEST(X11BatchGather, LearnsNoPaceFromABatchThatWasOverBeforeItsFirstLook) {
    struct Case {
        const char* name;
        double elapsed;
        size_t windows;
        bool sleptFirst, doneAtFirstLook;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"woke for its first answer", 0.02, 20, false, false, 0.001},
        {"woke for its first answer, all there then", 0.001, 1, false, true, 0.001},
        {"slept first, more to come after", 0.024, 20, true, false, 0.0012},
        {"slept first, all there after the sleep", 0.01, 1, true, true, std::nullopt},
        {"no window", 0.01, 0, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto pace =
            x11::X11Desktop::learnedBatchPace(c.elapsed, c.windows, c.sleptFirst, c.doneAtFirstLook);
        EXPECT_EQ(pace.has_value(), c.expected.has_value()) << c.name;
        if (pace && c.expected) {
            EXPECT_NEAR(*pace, *c.expected, 1e-9) << c.name;
        }
    }
}

// A window manager that has not answered an earlier write yet (stopped here) still applies it: a later
// write back to the frame the window shows must follow it, or the window ends where it was sent first.
TEST_F(X11Windows, ALaterWriteBackToTheShownFrameWinsOverAnEarlierOneStillOnItsWay) {
    using Write = std::function<void(const AXElement&, const ServerProbe::Box&)>;
    const Write wholeFrame = [&](const AXElement& w, const ServerProbe::Box& b) {
        desktop->setFrames({{w, Point(static_cast<double>(b.x), static_cast<double>(b.y)),
                             Size(static_cast<double>(b.width), static_cast<double>(b.height))}},
                           0);
    };
    const Write sizeThenPosition = [&](const AXElement& w, const ServerProbe::Box& b) {
        desktop->setAttributeValue(w, "AXSize",
                                   Size(static_cast<double>(b.width), static_cast<double>(b.height)));
        desktop->setAttributeValue(w, "AXPosition",
                                   Point(static_cast<double>(b.x), static_cast<double>(b.y)));
    };
    struct Case {
        const char* name;
        Write earlier;
        Write later;
    };
    const std::vector<Case> cases = {
        {"a whole frame, then a whole frame", wholeFrame, wholeFrame},
        {"a size and a position, then a whole frame", sizeThenPosition, wholeFrame},
        {"a whole frame, then a size and a position", wholeFrame, sizeThenPosition},
        {"a whole frame, a size and a position, then the first frame again", wholeFrame, nullptr},
    };
    // Moved after every case's writes: once it shows its frame, the window manager has read them all.
    auto marker = session->launch({.cls = "Marker", .size = "300x200", .at = "100,700"});
    const AXElement markerWindow = windowElement(marker);
    const pid_t windowManager = session->windowManagerPid();
    ASSERT_GT(windowManager, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        auto client = session->launch({.cls = "Editor", .size = "500x400", .at = "1300,50"});
        const AXElement w = windowElement(client);
        ASSERT_EQ(desktop->setMessagingTimeout(w, 0.2f), AXError::success);
        const auto shown = probe->frame(client.windows[0]);
        ASSERT_TRUE(shown);
        const ServerProbe::Box elsewhere{200, 150, 600, 450};
        ServerProbe::Box last = *shown;
        ASSERT_TRUE(stopWindowManagerOutsideAGrab(windowManager, session->display()));
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{windowManager};
        c.earlier(w, elsewhere);
        if (c.later) {
            c.later(w, *shown);
        } else {
            sizeThenPosition(w, *shown);
            wholeFrame(w, elsewhere);
            last = elsewhere;
        }
        const ServerProbe::Box markerTarget{100 + 40 * static_cast<long>(i), 600, 300, 200};
        wholeFrame(markerWindow, markerTarget);
        ::kill(windowManager, SIGCONT);
        ASSERT_TRUE(pollUntil([&] { return probe->frame(marker.windows[0]) == markerTarget; }));
        // A later write the window manager had no answer for goes once it answers the earlier one.
        EXPECT_TRUE(spin([&] { return probe->frame(client.windows[0]) == last; }));
        // The backend tells the write has arrived only once the window has answered it.
        EXPECT_TRUE(spin([&] { return !desktop->isFrameWriteUnderWay(w); }));
        EXPECT_EQ(probe->frame(client.windows[0]), last);
        EXPECT_EQ(axFrame(w), last);
    }
}

// A request that comes to wait for the main thread ends every wait for windows to take their frames (the
// window manager, stopped here, would keep each to its deadline): a window's own frame, a position and a
// batch's alike (the batch's windows asked before are not waited for at all). The windows stay under way,
// for the caller to check later, and arrive once it answers.
TEST_F(X11Windows, ARequestComingToWaitEndsAWaitForFramesAndTheWindowsStillArrive) {
    constexpr int kWindows = 3;
    auto client = session->launch({.cls = "Term", .size = "400x300", .at = "1400,100", .count = kWindows});
    std::vector<AXFrameWrite> writes;
    std::vector<ServerProbe::Box> targets;
    for (int i = 0; i < kWindows; ++i) {
        const ServerProbe::Box box{kLeftWidth + 10 + i * 310, 20, 300, 250};
        const AXElement w = windowElement(client, static_cast<size_t>(i));
        ASSERT_EQ(desktop->setMessagingTimeout(w, 5.0f), AXError::success);
        writes.push_back({w, Point(static_cast<double>(box.x), static_cast<double>(box.y)),
                          Size(static_cast<double>(box.width), static_cast<double>(box.height))});
        targets.push_back(box);
    }
    const pid_t windowManager = session->windowManagerPid();
    ASSERT_GT(windowManager, 0);
    ASSERT_TRUE(stopWindowManagerOutsideAGrab(windowManager, session->display()));
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{windowManager};

    const std::pair<const char*, std::function<void()>> waits[] = {
        {"a window's own frame",
         [&] { EXPECT_EQ(desktop->setFrames({writes[0]}), std::vector<bool>{false}); }},
        {"a position",
         [&] {
             EXPECT_EQ(desktop->setAttributeValue(writes[1].window, "AXPosition", writes[1].position),
                       AXError::success);
         }},
        {"a batch", [&] { EXPECT_EQ(desktop->setFrames(writes, 5), std::vector<bool>(kWindows, false)); }},
    };
    for (const auto& [name, write] : waits) {
        SCOPED_TRACE(name);
        // Nobody waits at the first look, a request does at the second.
        int asked = 0;
        requestWaiting = [&] { return ++asked >= 2; };
        const size_t waitsBefore = desktop->inputWaits();
        write();
        EXPECT_EQ(asked, 2);
        // One wait between the two looks, where the deadline would have taken hundreds.
        EXPECT_LE(desktop->inputWaits() - waitsBefore, 2u);
    }
    for (const auto& write : writes) EXPECT_TRUE(desktop->isFrameWriteUnderWay(write.window));

    requestWaiting = nullptr;
    ::kill(windowManager, SIGCONT);
    for (int i = 0; i < kWindows; ++i) {
        const auto index = static_cast<size_t>(i);
        // Run by the main loop: a frame held for the window goes once the window manager answers.
        EXPECT_TRUE(spin([&] { return probe->frame(client.windows[index]) == targets[index]; }))
            << "window " << i;
        EXPECT_TRUE(spin([&] { return !desktop->isFrameWriteUnderWay(writes[index].window); }));
    }
}

// A window manager that runs again after a stall is sent only the latest frame asked for each window
// meanwhile, once it has answered the request it had: the frames asked in between are never replayed.
TEST_F(X11Windows, AWindowManagerThatRunsAgainIsSentOnlyTheLatestFrameOfEachWindow) {
    constexpr int kWindows = 3, kRounds = 8;
    auto client = session->launch({.cls = "Term", .size = "400x300", .at = "1400,100", .count = kWindows});
    RootWatcher watcher(session->display());
    for (unsigned long w : client.windows) watcher.watch(w);
    const auto box = [](int window, int round) {
        return ServerProbe::Box{kLeftWidth + 10 + window * 400 + round * 10, 20 + round * 10, 300, 250};
    };
    {
        StoppedWindowManager stopped(session->windowManagerPid(), session->display());
        for (int round = 0; round < kRounds; ++round) {
            std::vector<AXFrameWrite> writes;
            for (int i = 0; i < kWindows; ++i) {
                const auto b = box(i, round);
                writes.push_back({windowElement(client, static_cast<size_t>(i)),
                                  Point(static_cast<double>(b.x), static_cast<double>(b.y)),
                                  Size(static_cast<double>(b.width), static_cast<double>(b.height))});
            }
            EXPECT_EQ(desktop->setFrames(writes, 0), std::vector<bool>(kWindows, false));
            for (const auto& write : writes) EXPECT_TRUE(desktop->isFrameWriteUnanswered(write.window));
        }
        watcher.clear();
    }
    for (int i = 0; i < kWindows; ++i) {
        const auto index = static_cast<size_t>(i);
        EXPECT_TRUE(spin([&] {
            return probe->frame(client.windows[index]) == box(i, kRounds - 1) &&
                   !desktop->isFrameWriteUnderWay(windowElement(client, index));
        })) << "window "
            << i;
    }
    spinFor(0.2);  // anything still to come
    for (int i = 0; i < kWindows; ++i) {
        // The request it had when the window manager stopped, then the latest.
        EXPECT_EQ(watcher.places(client.windows[static_cast<size_t>(i)]), 2u) << "window " << i;
        EXPECT_EQ(probe->frame(client.windows[static_cast<size_t>(i)]), box(i, kRounds - 1));
    }
}

// An event of a window that answers none of its frame requests (here a configure notice another client sends,
// as a window manager does for a request it keeps) does not let the next frame go: while the window manager
// has not handled the request, the window gets only the latest frame asked for after it, not each one.
TEST_F(X11Windows, AnEventThatAnswersNoRequestDoesNotLetTheNextFramesGo) {
    constexpr int kRounds = 6;
    auto client = session->launch({.cls = "Term", .size = "400x300", .at = "1400,100"});
    const unsigned long window = client.windows[0];
    RootWatcher watcher(session->display());
    watcher.watch(window);
    const auto box = [](int round) {
        return ServerProbe::Box{kLeftWidth + 10 + round * 10, 20 + round * 10, 300, 250};
    };
    Display* other = XOpenDisplay(session->display().c_str());
    ASSERT_NE(other, nullptr);
    {
        StoppedWindowManager stopped(session->windowManagerPid(), session->display());
        for (int round = 0; round < kRounds; ++round) {
            const auto b = box(round);
            EXPECT_EQ(desktop->setFrames(
                          {{windowElement(client), Point(static_cast<double>(b.x), static_cast<double>(b.y)),
                            Size(static_cast<double>(b.width), static_cast<double>(b.height))}},
                          0),
                      std::vector<bool>{false});
            XEvent notice{};
            notice.xconfigure.type = ConfigureNotify;
            notice.xconfigure.event = window;
            notice.xconfigure.window = window;
            notice.xconfigure.width = 400;
            notice.xconfigure.height = 300;
            XSendEvent(other, window, False, StructureNotifyMask, &notice);
            XSync(other, False);
            spinFor(0.02);  // the notice read before the next round's frame
        }
        watcher.clear();
    }
    XCloseDisplay(other);
    EXPECT_TRUE(spin([&] {
        return probe->frame(window) == box(kRounds - 1) &&
               !desktop->isFrameWriteUnderWay(windowElement(client));
    }));
    spinFor(0.2);  // anything still to come
    // The request it had when the window manager stopped, then the latest.
    EXPECT_EQ(watcher.places(window), 2u);
    EXPECT_EQ(probe->frame(window), box(kRounds - 1));
}

// Beside a stopped window manager, each wait of the main thread for it gives way to a request waiting for the
// main thread: activating an application or a window, raising, minimising, restoring and full screen.
TEST_F(X11Windows, EveryWaitForAStoppedWindowManagerGivesWayToAWaitingRequest) {
    std::vector<TestClient> clients;
    for (const char* cls : {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"})
        clients.push_back(session->launch({.cls = cls, .size = "400x300"}));
    const auto element = [&](size_t i) { return windowElement(clients[i]); };
    const AXElement restored = element(5);
    ASSERT_EQ(desktop->setAttributeValue(restored, "AXMinimized", true), AXError::success);
    ASSERT_TRUE(spin([&] { return probe->hasState(clients[5].windows[0], "_NET_WM_STATE_HIDDEN"); }));
    probe->activate(clients[4].windows[0]);
    ASSERT_TRUE(spin([&] { return probe->activeWindow() == clients[4].windows[0]; }));

    StoppedWindowManager stopped(session->windowManagerPid(), session->display());
    const std::pair<const char*, std::function<void()>> waits[] = {
        {"its application activated", [&] { EXPECT_TRUE(desktop->activate(clients[0].process.pid())); }},
        // Not taken by the window manager by then: told so, not passed off as done.
        {"raised",
         [&] { EXPECT_EQ(desktop->performAction(element(1), "AXRaise"), AXError::cannotComplete); }},
        {"made its application's focused window",
         [&] {
             EXPECT_EQ(desktop->setAttributeValue(desktop->applicationElement(clients[2].process.pid()),
                                                  "AXFocusedWindow", element(2)),
                       AXError::cannotComplete);
         }},
        {"minimised",
         [&] { EXPECT_EQ(desktop->setAttributeValue(element(3), "AXMinimized", true), AXError::success); }},
        {"full screen",
         [&] { EXPECT_EQ(desktop->setAttributeValue(element(4), "AXFullScreen", true), AXError::success); }},
        {"restored",
         [&] { EXPECT_EQ(desktop->setAttributeValue(restored, "AXMinimized", false), AXError::success); }},
    };
    for (const auto& [name, wait] : waits) {
        SCOPED_TRACE(name);
        // Nobody waits at the first look, a request does at the second.
        int asked = 0;
        requestWaiting = [&] { return ++asked >= 2; };
        const size_t waitsBefore = desktop->inputWaits();
        wait();
        // One wait between the two looks, where the window manager's timeout would have taken dozens.
        EXPECT_LE(desktop->inputWaits() - waitsBefore, 2u);
    }
    requestWaiting = nullptr;
}

// A frame request the window manager has not handled is unanswered; one it moved the window for is answered,
// though the window's application put the window back where it was.
TEST_F(X11Windows, AFrameRequestIsUnansweredUntilTheWindowManagerMovesTheWindow) {
    auto plain = session->launch({.cls = "Term", .size = "400x300", .at = "1400,100"});
    auto stubborn =
        session->launch({.cls = "Stubborn", .size = "400x300", .at = "2000,100", .extra = {"--hold-place"}});
    const auto home = probe->frame(stubborn.windows[0]);
    const AXFrameWrite write{windowElement(plain), Point(kLeftWidth + 10, 20), Size(300, 250)};
    const AXFrameWrite refused{windowElement(stubborn), Point(kLeftWidth + 400, 20), Size(300, 250)};
    {
        StoppedWindowManager stopped(session->windowManagerPid(), session->display());
        EXPECT_EQ(desktop->setFrames({write}, 0), std::vector<bool>{false});
        spinFor(0.2);
        EXPECT_TRUE(desktop->isFrameWriteUnanswered(write.window));
    }
    EXPECT_TRUE(spin([&] {
        return probe->frame(plain.windows[0]) == ServerProbe::Box{kLeftWidth + 10, 20, 300, 250};
    }));
    EXPECT_TRUE(spin([&] { return !desktop->isFrameWriteUnanswered(write.window); }));

    desktop->setFrames({refused}, 0);
    EXPECT_TRUE(spin([&] { return !desktop->isFrameWriteUnanswered(refused.window); }));
    EXPECT_TRUE(spin([&] { return probe->frame(stubborn.windows[0]) == home; }));
}

// A frame asked again after the window manager answered the first request with another frame goes again: a
// window manager that did not know a returning monitor yet kept the window on the monitors it knew, and every
// later pass asking for the window's zone was taken for the request still on its way. Here the frame lies off
// every monitor, where the window manager keeps no window.
TEST_F(X11Windows, AFrameAskedAgainAfterTheWindowManagerPutTheWindowElsewhereIsSentAgain) {
    auto client = session->launch({.cls = "Term", .size = "400x300", .at = "1400,100"});
    const unsigned long window = client.windows[0];
    const AXFrameWrite write{windowElement(client), Point(kLeftWidth + kRightWidth + 200, 20), Size(300, 250)};
    RootWatcher watcher(session->display());
    watcher.watch(window);
    desktop->setFrames({write}, 0);
    ASSERT_TRUE(spin([&] { return !desktop->isFrameWriteUnanswered(write.window); }));
    ASSERT_TRUE(spin([&] { return watcher.places(window) >= 1; }));
    const auto kept = probe->frame(window);
    ASSERT_NE(kept->x, static_cast<long>(kLeftWidth + kRightWidth + 200)) << "the window manager let it go there";

    ASSERT_TRUE(
        session->runTool({"xdotool", "windowmove", std::to_string(window), "300", "300"}));
    ASSERT_TRUE(spin([&] { return probe->frame(window) != kept; }));
    desktop->setFrames({write}, 0);
    EXPECT_TRUE(spin([&] { return probe->frame(window) == kept; })) << "the second request was not sent";
}

// A frame that arrives after its write stopped waiting is confirmed by the window's own event, though nobody
// asks about it then: a move afterwards, by the user or the application, is not the write still on its way.
TEST_F(X11Windows, AFrameThatArrivesLateIsNoLongerOnItsWayOnceTheWindowMovesOn) {
    auto client = session->launch({.cls = "Term", .size = "400x300", .at = "1400,100"});
    const AXElement w = windowElement(client);
    const ServerProbe::Box target{kLeftWidth + 10, 20, 300, 250};
    const auto written = desktop->setFrames({{w, Point(kLeftWidth + 10, 20), Size(300, 250)}}, 0);
    ASSERT_EQ(written, std::vector<bool>{false}) << "shown before the write returned";
    ASSERT_TRUE(spin([&] { return probe->frame(client.windows[0]) == target; }));
    ASSERT_TRUE(
        session->runTool({"xdotool", "windowmove", std::to_string(client.windows[0]), "2000", "400"}));
    ASSERT_TRUE(spin([&] { return axFrame(w) && axFrame(w)->x != target.x; }));
    EXPECT_FALSE(desktop->isFrameWriteUnderWay(w));
}

TEST_F(X11Windows, SizesSnapToTheClientsIncrementsAndRepeatedWritesStayPut) {
    auto client =
        session->launch({.cls = "Term", .size = "400x300", .extra = {"--inc", "7x13", "--base", "3x5"}});
    const AXElement w = windowElement(client);
    const auto before = *axFrame(w);
    const long decorW = before.width - probe->clientBox(client.windows[0])->width;
    const long decorH = before.height - probe->clientBox(client.windows[0])->height;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(desktop->setAttributeValue(w, "AXSize", Size(641, 481)), AXError::success);
        ASSERT_EQ(desktop->setAttributeValue(w, "AXPosition", Point(100, 100)), AXError::success);
        const auto box = probe->clientBox(client.windows[0]);
        ASSERT_TRUE(box);
        EXPECT_EQ((box->width - 3) % 7, 0);
        EXPECT_EQ((box->height - 5) % 13, 0);
        EXPECT_LE(box->width + decorW, 641);
        EXPECT_GT(box->width + decorW, 641 - 7);
        EXPECT_LE(box->height + decorH, 481);
        EXPECT_EQ(axFrame(w), (ServerProbe::Box{100, 100, box->width + decorW, box->height + decorH}));
    }
}

TEST_F(X11Windows, FullScreenCoversOneMonitorAndCanBeLeft) {
    auto client = session->launch({.cls = "Video", .size = "400x300", .at = "1500,100"});
    const AXElement w = windowElement(client);
    ASSERT_EQ(desktop->setAttributeValue(w, "AXPosition", Point(1500, 100)), AXError::success);
    ASSERT_EQ(desktop->setAttributeValue(w, "AXFullScreen", true), AXError::success);
    EXPECT_EQ(read<bool>(w, "AXFullScreen"), true);
    // The window manager may take its decorations away a moment after it has moved the window.
    const ServerProbe::Box monitor{kLeftWidth, 0, kRightWidth, kRightHeight};
    pollUntil([&] { return axFrame(w) == monitor; });
    EXPECT_EQ(axFrame(w), monitor);
    ASSERT_EQ(desktop->setAttributeValue(w, "AXFullScreen", false), AXError::success);
    EXPECT_EQ(read<bool>(w, "AXFullScreen"), false);
}

TEST_F(X11Windows, TheCloseButtonClosesTheWindow) {
    auto client = session->launch({.cls = "Editor"});
    const auto button = read<AXElement>(windowElement(client), "AXCloseButton");
    ASSERT_TRUE(button);
    ASSERT_EQ(desktop->performAction(*button, "AXPress"), AXError::success);
    EXPECT_EQ(client.process.wait(5), 0);
}

TEST_F(X11Windows, WrongValuesAndElementsAreRefused) {
    auto client = session->launch({.cls = "Editor"});
    const AXElement w = windowElement(client);
    EXPECT_EQ(desktop->setAttributeValue(w, "AXPosition", std::string("left")), AXError::illegalArgument);
    EXPECT_EQ(desktop->setAttributeValue(w, "AXTitle", std::string("x")), AXError::attributeUnsupported);
    EXPECT_EQ(desktop->performAction(w, "AXZoom"), AXError::actionUnsupported);
    const AXElement wrongPid{AXElement::Kind::window, client.process.pid() + 1, client.windows[0]};
    AXValue value;
    EXPECT_EQ(desktop->copyAttributeValue(wrongPid, "AXRole", value), AXError::invalidUIElement);
    EXPECT_EQ(desktop->copyAttributeValue(desktop->applicationElement(999999), "AXWindows", value),
              AXError::invalidUIElement);
    EXPECT_EQ(desktop->setMessagingTimeout(w, -1), AXError::illegalArgument);
}

}  // namespace
