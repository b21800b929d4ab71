// The application delegate on the simulated desktop with virtual time: launch, the permission gate,
// wiring and teardown, screen changes, sleep and wake, health incidents, automation events and menu actions.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "App/AppDelegate.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/State/StateManager.hpp"
#include "Features/HUD/HeadlessSnapHUDPanel.hpp"
#include "Features/HUD/SnapAssistPanel.hpp"
#include "Features/MenuBar/MenuManager.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Features/Shortcuts/ShortcutMonitor.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Services/Accessibility/AppObserver.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

// What the fakes saw, in order.
struct Journal {
    // Fakes append here as they are called, so comparing the whole vector checks order, repeats
    // and unexpected extras together, while `count` ignores order.
    std::vector<std::string> events;
    int count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
    void add(std::string event) { events.push_back(std::move(event)); }
};

// An owner whose release is written to the journal.
std::shared_ptr<void> tracked(Journal& journal, std::string name) {
    // The int only gives the pointer something to own; the deleter is the point. It runs when the
    // last shared copy goes, so a "released" entry proves that no holder is left, not merely that
    // a link was reset. The journal is captured by reference and must outlive all copies, and that
    // is why the fixture declares it first.
    return std::shared_ptr<void>(new int(0), [&journal, name](void* p) {
        delete static_cast<int*>(p);
        journal.add("released " + name);
    });
}

// A client of the automation socket with bounded reads.
class AutomationClient {
  public:
    // A failed connection is kept as a flag instead of thrown, so a test asserts `connected()`
    // before it relies on the client. The address is zeroed first and at most one byte less than
    // the field is copied, so the path ends in a zero byte whatever its length.
    explicit AutomationClient(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~AutomationClient() { ::close(fd_); }
    AutomationClient(const AutomationClient&) = delete;
    AutomationClient& operator=(const AutomationClient&) = delete;

    bool connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a connection the server has closed into an ignored error;
    // without it SIGPIPE would end the whole test program. Nothing is added to the text, so the
    // caller supplies the newline that ends a request.
    void send(const std::string& line) { (void)::send(fd_, line.data(), line.size(), MSG_NOSIGNAL); }
    // The next line, or nothing when none arrives within `waitMs`.
    std::optional<std::string> readLine(int waitMs = 5000) {
        // The wait is in real time, since the socket is a real one and virtual time does not move
        // it. One deadline covers all rounds of the loop, so data arriving in small pieces cannot
        // stretch the wait beyond `waitMs`.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            // The buffer is searched before the socket is read, because one `recv` may bring
            // several lines. After "a\nb\n" the first call returns "a" and leaves "b\n", and the
            // next call returns "b" without waiting. The newline is erased with its line and is
            // not part of the result.
            if (auto feed = buffer_.find('\n'); feed != std::string::npos) {
                auto line = buffer_.substr(0, feed);
                buffer_.erase(0, feed + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // A spent deadline has to return here: `poll` takes a negative timeout as a wait
            // without end, which would hang the test.
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // Zero means the server closed the connection and a negative value is an error; both
            // read as no line. Text without its newline stays in the buffer and is not returned.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// Fixture for the delegate tests. It owns a simulated platform, the fakes handed to the delegate
// and the records they write. A test usually calls `launch()`, then `sim.settle()` to run the
// queued work, then `sim.queue.advance()` to move virtual time, and reads the journal, the menu
// statuses, the published triggers or the session log.
class AppDelegateTest : public ::testing::Test {
  protected:
    // Outlives the platform, whose queue may still hold work that ends a fake's life.
    Journal journal;
    SimPlatform sim;
    AppDelegate::OnboardingMode lastMode = AppDelegate::OnboardingMode::initial;
    // Written by the fake window's `present` and `dismiss` and read back through its `isVisible`.
    // A test sets it to false to act as a user who closed the window, which the delegate learns
    // when it asks the link.
    bool onboardingVisible = false;
    std::function<void()> onboardingRetry;
    std::vector<std::pair<bool, bool>> menuStatuses;
    // Built from `sim.home`, so it must stay declared after `sim`.
    std::string socketPath = sim.home.file("ipc/quenvale.sock");

    // One screen exists before a test body runs, so a test that calls `addScreen` once more works
    // with two. The two observers are registered before a delegate is made, so the triggers of the
    // launch itself are recorded too.
    AppDelegateTest() {
        sim.addScreen();
        sim.notifications.addObserver(
            NotificationName::runtimeTriggerDidChange, nullptr, platform::Delivery::postingThread,
            [this](const platform::Notification& n) {
                if (auto* t = n.value<RuntimeTriggerSnapshot>(NotificationName::valueKey))
                    publishedTriggers.push_back(*t);
            });
        sim.notifications.addObserver(NotificationName::runtimeIncidentDidChange, nullptr,
                                      platform::Delivery::postingThread,
                                      [this](const platform::Notification&) { ++incidentNotifications; });
    }

    // Published triggers with this reason, as their retry attempts (0 for none).
    std::vector<int64_t> attemptsFor(const std::string& reason) const {
        // The order of publication is kept, so a retry series can be compared as a list such as 1,
        // 2, 3, 4, 5. A trigger without an attempt number adds 0 instead of being left out.
        std::vector<int64_t> out;
        for (const auto& t : publishedTriggers)
            if (t.reason == reason) out.push_back(t.retryAttempt.value_or(0));
        return out;
    }

    // Holds the triggers since the fixture was built. The delegate's own list is no substitute for
    // long runs: it keeps the last eight and is emptied by sleep and by termination.
    std::vector<RuntimeTriggerSnapshot> publishedTriggers;
    int incidentNotifications = 0;

    // Builds the fakes that `launch()` gives the delegate. The closures hold `this`, so neither
    // they nor a delegate made from them may be used after the fixture is gone. A test that wants
    // the program's own part sets that maker to null before creating the delegate, as the grid
    // editor and preset picker tests do.
    AppDelegate::Collaborators collaborators() {
        AppDelegate::Collaborators c;
        c.startMenu = [this] { journal.add("menu started"); };
        // One pair of trusted and revoked is added per status update. Tests use the number of
        // pairs as a sign that an action took effect, and the last pair as the state the menu
        // shows.
        c.updateAccessibilityStatus = [this](bool trusted, bool revoked) {
            menuStatuses.emplace_back(trusted, revoked);
        };
        c.refreshAutoTilingForCurrentSpace = [this] { journal.add("auto tiling refreshed"); };
        c.makeOnboardingWindow = [this](AppDelegate::OnboardingMode, std::function<void()> retry,
                                        std::function<void()>) {
            // The retry callback is kept so that a test can press the window's retry button by
            // calling it. The link records the mode and visibility in the fixture, so both can
            // still be read after the delegate has dropped the window.
            onboardingRetry = std::move(retry);
            auto link = std::make_shared<AppDelegate::OnboardingWindowLink>();
            link->update = [this](AppDelegate::OnboardingMode mode) { lastMode = mode; };
            link->isVisible = [this] { return onboardingVisible; };
            link->present = [this] {
                onboardingVisible = true;
                journal.add("onboarding presented");
            };
            link->dismiss = [this] {
                onboardingVisible = false;
                journal.add("onboarding dismissed");
            };
            return link;
        };
        c.makeDragMonitor = [this](const std::shared_ptr<StateManager>&) {
            auto link = std::make_shared<AppDelegate::DragMonitorLink>();
            // `instance` ties a tracked owner to the link. When the delegate lets go of the
            // monitor, the journal shows the release, which gives the teardown tests an order to
            // compare.
            link->instance = tracked(journal, "drag monitor");
            link->start = [this] { journal.add("drag monitor started"); };
            link->invalidateAllCaches = [this] { journal.add("drag caches invalidated"); };
            link->handleActiveSpaceChanged = [this] { journal.add("drag space changed"); };
            return link;
        };
        c.makeShortcutMonitor = [this](const std::shared_ptr<StateManager>&, std::function<void()>) {
            auto link = std::make_shared<AppDelegate::ShortcutMonitorLink>();
            link->instance = tracked(journal, "shortcut monitor");
            link->start = [this] { journal.add("shortcut monitor started"); };
            link->performSnap = [this](LayoutEngine::Direction d) {
                journal.add("snap " + std::string(LayoutEngine::rawValue(d)));
            };
            return link;
        };
        c.makeHUDController = [this](const std::shared_ptr<StateManager>&) {
            auto link = std::make_shared<AppDelegate::HUDControllerLink>();
            link->instance = tracked(journal, "HUD controller");
            link->start = [this] { journal.add("HUD controller started"); };
            return link;
        };
        c.makeMouseActionRouter = [this](std::function<void(LayoutEngine::Direction)> snap,
                                         std::function<void(ShortcutManager::GlobalAction)>) {
            auto link = std::make_shared<AppDelegate::MouseActionRouterLink>();
            link->instance = tracked(journal, "mouse router");
            // Any mouse action becomes a snap to the left. The entry "snap left" therefore shows
            // that an action passed from the tap's handler through this router into the snap
            // callback the delegate supplied, whichever action the test sent.
            link->perform = [snap](MouseAction) { snap(LayoutEngine::Direction::left); };
            return link;
        };
        c.setMouseActionHandler = [this](std::function<void(MouseAction)> handler) {
            // Kept instead of being attached to a mouse tap; a test calls it to act as the tap.
            mouseHandler = std::move(handler);
        };
        c.stopMouseEventTap = [this] { journal.add("mouse tap stopped"); };
        c.activateMouseSettings = [this] { journal.add("mouse settings applied"); };
        c.flushShortcuts = [this] { journal.add("shortcuts flushed"); };
        c.socketServerOptions.socketPath = [this] { return socketPath; };
        c.socketServerOptions.log = [](std::string, SessionLogLevel) {};
        // A fixed clock makes the event frames reproducible. `frameText` builds its expected
        // frames with the same number, so the two must change together.
        c.socketServerOptions.wallClock = [] { return 1800000000.0; };
        c.makeRoute = [this](std::shared_ptr<CommandRouter> router) -> SocketServer::Route {
            // The request is routed and answered inside the call, under a lock, without a turn of
            // the simulated main queue. A test can thus block on `readLine` for the reply without
            // having to run the queue meanwhile. The router is captured by shared pointer and
            // lives as long as the route.
            return [this, router](std::string line, SocketServer::Reply reply) {
                std::lock_guard lock(routing);
                reply(router->route(line));
            };
        };
        return c;
    }

    // Trust is set before the delegate exists, so the first evaluation sees the value asked for.
    // The function returns before that evaluation has run; a test that needs running managers must
    // call `sim.settle()` next.
    std::shared_ptr<AppDelegate> launch(bool trusted = true) {
        sim.desktop.setTrusted(trusted);
        delegate = AppDelegate::create(collaborators());
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    // This run's session file, once the logger has written everything handed to it.
    std::string logs() {
        auto logger = SessionFileLogger::shared();
        (void)logger->recentLogTail(1);
        const auto path = logger->currentLogURL();
        if (!path) return {};
        std::ifstream file(*path);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // Position of the first log line holding `text`, or npos.
    size_t logPosition(const std::string& text) { return logs().find(text); }
    // Counts the places where the text occurs, not lines. The texts searched for name the trigger
    // or reason, so a count of one or two says how often a step was logged in this session.
    int logCount(const std::string& text) {
        const auto all = logs();
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    // Joins each trigger and reason with a slash, oldest first, such as
    // "applicationDidFinishLaunching/launch". It reads the delegate's own short list, not the
    // fixture's full record.
    std::vector<std::string> reasons() const {
        std::vector<std::string> out;
        for (const auto& t : delegate->recentRuntimeTriggers()) out.push_back(t.trigger + "/" + t.reason);
        return out;
    }
    bool onboardingFlag() { return sim.defaults.boolValue(AppDelegate::DefaultsKey::didShowOnboarding); }

    std::shared_ptr<AppDelegate> delegate;
    std::function<void(MouseAction)> mouseHandler;
    // Held by the route while it calls the router, so requests from several connections are
    // handled one at a time.
    std::mutex routing;
};

// ---- Launch ----

TEST_F(AppDelegateTest, LaunchStartsTheMenuAndEvaluatesThePermissionOnlyOnTheNextTurn) {
    launch();
    EXPECT_EQ(journal.count("menu started"), 1);
    // Nothing has run the queue since `launch()`, so a started observer here would mean that the
    // evaluation happened inside the launch call.
    EXPECT_FALSE(delegate->observerStarted()) << "the evaluation must not run inside the launch";
    EXPECT_TRUE(menuStatuses.empty());
    ASSERT_FALSE(delegate->recentRuntimeTriggers().empty());
    EXPECT_EQ(reasons().front(), "applicationDidFinishLaunching/launch");

    sim.settle();
    EXPECT_TRUE(delegate->observerStarted());
    ASSERT_EQ(menuStatuses.size(), 1u);
    EXPECT_EQ(menuStatuses[0], std::make_pair(true, false));
    // All three positions come from the same session file, where a smaller position means an
    // earlier line. Each is checked against npos first: npos is the largest value, so a missing
    // bootstrap line would otherwise pass the comparison.
    const auto launched = logPosition("Application did finish launching");
    const auto managers = logPosition("Managers AX initialisés");
    const auto bootstrap = logPosition("Restoration summary trigger=initialBootstrap screens=1");
    ASSERT_NE(launched, std::string::npos);
    ASSERT_NE(managers, std::string::npos);
    ASSERT_NE(bootstrap, std::string::npos);
    EXPECT_LT(launched, managers);
    EXPECT_LT(managers, bootstrap) << "the bootstrap runs after the wiring returned";
    EXPECT_NE(logPosition("Restoration health "), std::string::npos);
}

TEST_F(AppDelegateTest, ManagersAreCreatedStartedAndWiredInOrder) {
    launch();
    sim.settle();
    const std::vector<std::string> expected{"menu started", "drag monitor started",
                                            "shortcut monitor started", "HUD controller started",
                                            "mouse settings applied"};
    // The full journal is compared, so a part started twice, started out of turn or added without
    // a change here fails the test. The mouse settings come last, once the monitors and the HUD
    // controller have started.
    EXPECT_EQ(journal.events, expected);
    EXPECT_TRUE(delegate->isAXManagerStateHealthy());
    EXPECT_TRUE(delegate->hasSocketServer());
    EXPECT_TRUE(delegate->hasScreenParametersObserver());
    // The mouse tap's handler reaches the shortcut monitor through the router.
    ASSERT_TRUE(mouseHandler);
    mouseHandler(MouseAction::snapLeft);
    EXPECT_EQ(journal.count("snap left"), 1);
}

// ---- Permission gate ----

TEST_F(AppDelegateTest, WithoutTrustTheOnboardingShowsOnceAndPollingStartsManagersWhenTrustComes) {
    launch(false);
    sim.settle();
    EXPECT_FALSE(delegate->observerStarted());
    EXPECT_EQ(journal.count("onboarding presented"), 1);
    EXPECT_EQ(lastMode, AppDelegate::OnboardingMode::initial);
    EXPECT_TRUE(onboardingFlag());
    EXPECT_TRUE(delegate->isPermissionPolling());
    EXPECT_EQ(menuStatuses.back(), std::make_pair(false, false));

    // Closed by the user: later ticks leave it closed, and repeated evaluations keep one timer.
    onboardingVisible = false;
    // The permission is polled every five seconds, so fifteen seconds bring ticks at 5, 10 and 15.
    // Together with the evaluation after the launch that makes four statuses; a second timer left
    // by a repeated evaluation would add more.
    sim.queue.advance(15);
    EXPECT_EQ(journal.count("onboarding presented"), 1);
    EXPECT_EQ(menuStatuses.size(), 4u) << "one status per evaluation: launch plus three ticks";

    sim.desktop.setTrusted(true);
    sim.queue.advance(5);
    EXPECT_TRUE(delegate->observerStarted());
    EXPECT_FALSE(delegate->isPermissionPolling());
    // The flag is cleared again once trust comes, so it does not record that the onboarding was
    // ever shown.
    EXPECT_FALSE(onboardingFlag());
    EXPECT_FALSE(delegate->hasOnboardingWindow());
    sim.queue.advance(30);
    EXPECT_EQ(journal.count("drag monitor started"), 1) << "trust seen again creates no second set";
}

TEST_F(AppDelegateTest, ADesktopWithoutThePermissionNeverShowsTheOnboarding) {
    // Whether the desktop needs the permission and whether it is trusted are separate settings.
    // Here it is untrusted but has no permission to ask for, so polling goes on and starts the
    // managers, while the launch, the settings action and the later loss of trust all leave the
    // onboarding closed.
    sim.desktop.setPermissionRequired(false);
    launch(false);
    sim.settle();
    sim.queue.advance(15);
    delegate->openAccessibilitySettings();
    sim.desktop.setTrusted(true);
    sim.queue.advance(5);
    EXPECT_TRUE(delegate->observerStarted());
    sim.desktop.setTrusted(false);  // the desktop went away under the running managers
    sim.queue.advance(5);
    EXPECT_EQ(journal.count("onboarding presented"), 0);
    EXPECT_FALSE(delegate->hasOnboardingWindow());
}

TEST_F(AppDelegateTest, ALaterRunWithoutTrustPresentsTheOnboardingAgainDespiteTheFlag) {
    // Sets the flag an earlier run would have left behind. It must not keep the window away: the
    // limit of one presentation applies within a run, not across runs.
    sim.defaults.set(AppDelegate::DefaultsKey::didShowOnboarding, true);
    launch(false);
    sim.settle();
    EXPECT_EQ(journal.count("onboarding presented"), 1);
}

TEST_F(AppDelegateTest, RetryWithTrustStartsTheManagersAtOnce) {
    launch(false);
    sim.settle();
    ASSERT_TRUE(onboardingRetry);
    sim.desktop.setTrusted(true);
    // The callback evaluates the permission inside the call, so the managers are up before the
    // queue turns and without waiting for the next five second tick. The `settle()` at the end
    // runs what that start left queued.
    onboardingRetry();
    EXPECT_TRUE(delegate->observerStarted());
    EXPECT_EQ(journal.count("onboarding dismissed"), 1);
    sim.settle();
}

TEST_F(AppDelegateTest, RevocationTearsDownInOrderShowsTheRevokedWindowAndResumesPolling) {
    launch();
    sim.settle();
    // Drops the launch entries, so the list compared below is the teardown alone. For the same
    // reason the later count of "drag monitor started" is one, though it is the second start in
    // this test.
    journal.events.clear();
    sim.desktop.setTrusted(false);
    delegate->refreshAccessibilityState();

    EXPECT_EQ(menuStatuses.back(), std::make_pair(false, true));
    EXPECT_EQ(lastMode, AppDelegate::OnboardingMode::revoked);
    EXPECT_NE(logPosition("Permissions AX révoquées, teardown des managers AX."), std::string::npos);
    EXPECT_FALSE(delegate->observerStarted());
    EXPECT_FALSE(delegate->hasSocketServer());
    EXPECT_FALSE(delegate->hasScreenParametersObserver());
    EXPECT_TRUE(delegate->isPermissionPolling());
    // With the managers gone the state still counts as healthy: the check is for a consistent set,
    // so all absent passes as all present does. A partly filled set fails it, as the test with the
    // HUD controller removed shows.
    EXPECT_TRUE(delegate->isAXManagerStateHealthy());
    // The revoked window is shown before anything is taken down, and the mouse tap stops before
    // the router it feeds is released. The "released" entries come from the deleters, so a
    // reference kept elsewhere would make an entry late or missing.
    const std::vector<std::string> expected{"onboarding presented",      "mouse tap stopped",
                                            "released mouse router",     "released drag monitor",
                                            "released shortcut monitor", "released HUD controller"};
    EXPECT_EQ(journal.events, expected);

    // The next tick no longer counts as a revocation; trust restored builds a new set.
    sim.queue.advance(5);
    EXPECT_EQ(menuStatuses.back(), std::make_pair(false, false));
    sim.desktop.setTrusted(true);
    sim.queue.advance(5);
    sim.settle();
    EXPECT_TRUE(delegate->observerStarted());
    EXPECT_EQ(journal.count("drag monitor started"), 1);
    // Each start of the managers runs its own bootstrap: one after the launch, one after trust
    // came back.
    EXPECT_EQ(logCount("Restoration summary trigger=initialBootstrap"), 2);
}

TEST_F(AppDelegateTest, LosingAccessWithTheGridEditorOpenEndsItAndTakesItsHUDAway) {
    auto hud = std::make_shared<HeadlessSnapHUDPanel>();
    // The headless panel is made the shared one before the delegate exists, so the program's own
    // HUD controller draws on it and the test can look at what is shown.
    SnapHUDPanel::installShared(hud);
    auto c = collaborators();
    c.makeHUDController = nullptr;  // the program's own controller, drawing on the headless panel
    delegate = AppDelegate::create(std::move(c));
    delegate->applicationDidFinishLaunching();
    sim.settle();
    ASSERT_TRUE(delegate->performAction("openLayoutEditor:", std::nullopt));
    sim.settle();
    // Confirms that the editor is on screen before access is lost. Without it the later check for
    // a hidden panel would also pass if the editor had never opened.
    ASSERT_TRUE(hud->core().isVisible());
    ASSERT_TRUE(hud->core().isPresentingEditing());

    sim.desktop.setTrusted(false);
    delegate->refreshAccessibilityState();
    sim.settle();
    EXPECT_FALSE(delegate->observerStarted());
    EXPECT_FALSE(hud->core().isVisible());
    EXPECT_EQ(logCount("Editing cancelled reason=accessibility-unavailable"), 1);
}

TEST_F(AppDelegateTest, QuittingWithTheGridEditorOpenEndsItAsAQuit) {
    launch();
    sim.settle();
    ASSERT_TRUE(delegate->performAction("openLayoutEditor:", std::nullopt));
    sim.settle();
    ASSERT_EQ(logCount("Ouverture éditeur layout"), 1);

    // Termination takes the managers down just as a loss of access does, yet the log must give the
    // quit as the editor's reason, once, and must not mention lost access as well.
    delegate->applicationWillTerminate();
    EXPECT_EQ(logCount("Editing cancelled reason=application-will-terminate"), 1);
    EXPECT_EQ(logCount("reason=accessibility-unavailable"), 0) << "access was never lost";
}

// ---- Screen configuration ----

TEST_F(AppDelegateTest, ScreenSignatureIgnoresOrderAndSeesEveryOnePointChange) {
    platform::Screen a{1, "Built-in", {0, 0, 2560, 1440}, {}, 2};
    platform::Screen b{std::nullopt, "Side", {2560.4, -10, 1920, 1080}, {}, 1};
    EXPECT_EQ(AppDelegate::screenConfigurationSignature({a}), "Built-in|1|0x0|2560x1440");
    EXPECT_EQ(AppDelegate::screenConfigurationSignature({a, b}),
              AppDelegate::screenConfigurationSignature({b, a}));
    // The format is name, display number, origin and size, with "unknown" for a missing number.
    // Fractions widen the frame to whole points: x runs from 2560.4 to 4480.4, the edges become
    // 2560 and 4481, and the width is therefore 1921 rather than 1920.
    EXPECT_EQ(AppDelegate::screenConfigurationSignature({b}), "Side|unknown|2560x-10|1921x1080");
    const auto base = AppDelegate::screenConfigurationSignature({a});
    // Each copy differs from the base in one part: the origin by a single point, the width, or the
    // name. The loop then shows that each part alone is enough to change the signature.
    auto moved = a;
    moved.frame.origin.x = 1;
    auto resized = a;
    resized.frame.size.width = 1920;
    auto renamed = a;
    renamed.localizedName = "Other";
    for (const auto& changed : {moved, resized, renamed})
        EXPECT_NE(AppDelegate::screenConfigurationSignature({changed}), base);
}

TEST_F(AppDelegateTest, BurstOfScreenChangesIsHandledOnce200msAfterTheLast) {
    launch();
    sim.settle();
    sim.addScreen({1440, 0, 1920, 1080}, 0, "Side");
    // The posts fall at 0, 0.05 and 0.10 s and the loop ends at 0.15 s. Handling is due 0.2 s
    // after the last post, at 0.30 s: the first advance below reaches 0.29 s and must find
    // nothing, the second reaches 0.31 s and must find one. Counting from the first post would
    // give 0.20 s and fail the first check.
    for (int i = 0; i < 3; ++i) {
        sim.notifications.post(platform::Screens::didChangeScreenParametersNotification);
        sim.queue.advance(0.05);
    }
    const auto handledCount = [&] {
        int n = 0;
        for (const auto& t : delegate->recentRuntimeTriggers())
            n += t.reason == "handleScreenConfigurationChanged" && t.trigger == "screenParametersChanged";
        return n;
    };
    sim.queue.advance(0.14);
    EXPECT_EQ(handledCount(), 0);
    sim.queue.advance(0.02);
    EXPECT_EQ(handledCount(), 1);
    EXPECT_NE(logPosition("Configuration écrans changée trigger=screenParametersChanged, caches invalidés"),
              std::string::npos);
    EXPECT_GE(journal.count("drag caches invalidated"), 1);
}

TEST_F(AppDelegateTest, TheSameScreensSoonAfterAreSkippedAndLaterHandledAgain) {
    launch();
    sim.settle();
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);
    // Half a second after a handled change the same screens are skipped, and the skip is itself
    // recorded as a trigger. The third call comes 1.3 s after the first and is handled again, so
    // the two logged changes are the first and third calls.
    sim.queue.advance(0.5);
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);
    EXPECT_EQ(reasons().back(), "screenParametersChanged/screenConfigurationSkippedDuplicate");
    EXPECT_NE(
        logPosition("Configuration écrans redondante ignorée trigger=screenParametersChanged signature="),
        std::string::npos);
    sim.queue.advance(0.8);
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);
    EXPECT_EQ(logCount("Configuration écrans changée trigger=screenParametersChanged"), 2);
}

TEST_F(AppDelegateTest, APanelThatComesAndGoesMovesAutomaticTilesWithTheVisibleFrame) {
    const auto screenId = sim.desktop.screenIds().front();
    const auto app = sim.addApp("Editor");
    const std::vector<WindowId> windows{sim.addWindow(app, {50, 50, 400, 300}, "One"),
                                        sim.addWindow(app, {500, 50, 400, 300}, "Two")};
    launch();
    sim.settle();
    auto orchestrator = LayoutTransactionOrchestrator::shared();
    // Puts window i into zone i of the given screen. The instant style leaves the frame final when
    // the call returns, so `frames()` can be read straight away without advancing the queue.
    const auto tile = [&](const platform::Screen& screen) {
        const auto zones = orchestrator->layoutEngine().zones(screen);
        for (size_t i = 0; i < windows.size(); ++i) {
            ASSERT_TRUE(orchestrator->snapWindow(sim.desktop.element(windows[i]), zones[i], screen,
                                                 WindowManager::SnapAnimationStyle::instant));
        }
    };
    // Computes where the windows belong on a given screen from the layout engine, so the test
    // compares the moved windows with the engine's own rectangles and needs no literal frames that
    // depend on gaps.
    const auto framesIn = [&](const platform::Screen& screen) {
        const auto zones = orchestrator->layoutEngine().zones(screen);
        std::vector<Rect> out;
        for (size_t i = 0; i < windows.size(); ++i)
            out.push_back(orchestrator->layoutEngine().snappedWindowRect(zones[i], zones, screen));
        return out;
    };
    const auto frames = [&] {
        std::vector<Rect> out;
        for (auto w : windows) out.push_back(sim.desktop.screenFrame(w));
        return out;
    };
    const platform::Screen whole = sim.desktop.screens().front();
    tile(whole);
    const auto tiled = frames();
    ASSERT_EQ(tiled, framesIn(whole));

    // Without automatic tiling, windows the user put in zones follow their zones as well.
    platform::Screen panel = whole;
    // The panel takes 60 points at the low edge of the screen: the visible frame starts at y 60
    // and ends at 875. The screen's own frame stays the same, so the change can be seen in the
    // visible frame alone.
    panel.visibleFrame = Rect(0, 60, 1440, 815);
    sim.desktop.updateScreen(screenId, panel);
    sim.queue.advance(1);
    EXPECT_EQ(frames(), framesIn(panel));

    LayoutStorage::setAutoTilingEnabled(true, panel);
    sim.desktop.updateScreen(screenId, whole);
    sim.queue.advance(1);
    tile(whole);
    ASSERT_EQ(frames(), framesIn(whole));
    // A panel appears, then goes again sooner than the same screens would be handled again.
    sim.desktop.updateScreen(screenId, panel);
    // 0.3 s is enough for the 0.2 s debounce but less than the time within which unchanged screens
    // are skipped. The panel's coming and going both fall inside that time and must still be
    // handled.
    sim.queue.advance(0.3);
    EXPECT_EQ(frames(), framesIn(panel));
    // Guards the check above it: if the panel made no difference to the zones, both comparisons
    // would hold even with windows that never moved.
    EXPECT_NE(frames(), tiled);
    sim.desktop.updateScreen(screenId, whole);
    sim.queue.advance(0.3);
    EXPECT_EQ(frames(), framesIn(whole));
}

// A panel that appears just after a screen change leaves the screens' frames as they were, not their
// visible frames: that is a change of its own, whatever came before.
TEST_F(AppDelegateTest, AVisibleFrameChangeSoonAfterAHandledChangeIsHandledToo) {
    launch();
    sim.settle();
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);
    sim.queue.advance(0.3);
    const auto id = sim.desktop.screenIds().front();
    platform::Screen panelled = sim.desktop.screens().front();
    panelled.visibleFrame.size.height -= 60;
    sim.desktop.updateScreen(id, panelled);

    // Called directly, with no virtual time passing since the update, so the debounced handling of
    // the desktop's own notice has not run. The two logged changes are thus the call before the
    // panel and this one.
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);

    EXPECT_EQ(logCount("Configuration écrans redondante ignorée"), 0);
    EXPECT_EQ(logCount("Configuration écrans changée trigger=screenParametersChanged"), 2);
}

TEST_F(AppDelegateTest, RetryDelaysGrowWithoutAWakeCountAndStayAtOneSecondWithIt) {
    launch();
    sim.settle();
    // The delay doubles from 0.3 s and is capped: 0.3, 0.6, 1.2, and then 1.5 where doubling would
    // give 2.4. The ninth attempt shows that the cap holds.
    const std::vector<std::pair<int64_t, double>> withoutWake{
        {1, 0.3}, {2, 0.6}, {3, 1.2}, {4, 1.5}, {9, 1.5}};
    for (auto [attempt, delay] : withoutWake)
        EXPECT_DOUBLE_EQ(delegate->screenRecoveryDelay(attempt), delay) << attempt;
    // Going to sleep records the number of screens to expect at wake. While that number is held,
    // the delay is one second whatever the attempt.
    delegate->handleSystemWillSleep();
    for (int64_t attempt : {1, 3, 12}) EXPECT_DOUBLE_EQ(delegate->screenRecoveryDelay(attempt), 1.0);
}

TEST_F(AppDelegateTest, AnUnpluggedScreenIsRetriedSixTimesThenAcceptedAndNamed) {
    auto side = sim.addScreen({1440, 0, 1920, 1080}, 0, "Side");
    launch();
    sim.settle();
    // Handles the present pair of screens first, so that the delegate has two to expect. The
    // removal that follows is then seen as a shortfall, "screens=1 expected=2".
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);
    // Read before the removal, since the second screen is no longer in the list afterwards and the
    // log is expected to name it by this key.
    const auto sideKey = LayoutStorage::screenID(sim.desktop.screens()[1]).rawValue;
    // The desktop reports the removal; the debounced handling runs at 0.2 s.
    sim.desktop.removeScreen(side);
    sim.queue.advance(0.25);
    EXPECT_NE(logPosition("screens=1 expected=2 attempt=1/6"), std::string::npos);
    // Then 300 ms, 600 ms, 1.2 s and 1.5 s three times: the sixth retry at 6.8 s accepts the list.
    sim.queue.advance(6.5);
    EXPECT_NE(logPosition("screens=1 expected=2 attempt=6/6"), std::string::npos);
    EXPECT_EQ(logPosition("écrans déconnectés="), std::string::npos);
    sim.queue.advance(0.1);
    EXPECT_NE(logPosition("Configuration écrans changée, écrans déconnectés=" + sideKey), std::string::npos);
}

TEST_F(AppDelegateTest, AScreenBackDuringItsRetriesGetsBackTheWindowsTheDesktopMovedAway) {
    auto side = sim.addScreen({1440, 0, 1920, 1080}, 0, "Side");
    const auto sideScreen = sim.desktop.screens()[1];
    const auto window = sim.addWindow(sim.addApp("Editor"), {1500, 100, 400, 400}, "Doc");
    launch();
    sim.settle();
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);
    auto orchestrator = LayoutTransactionOrchestrator::shared();
    const auto zones = orchestrator->layoutEngine().zones(sideScreen);
    ASSERT_TRUE(orchestrator->snapWindow(sim.desktop.element(window), zones.back(), sideScreen,
                                         WindowManager::SnapAnimationStyle::instant));
    // The frame the window held in its zone, taken from the desktop after the snap. The window
    // must be back at exactly this frame in the end, not merely somewhere on the side screen.
    const Rect inZone = sim.desktop.screenFrame(window);

    // The screen goes; the desktop puts its window on the main screen; the screen is back before the
    // shorter list is accepted.
    sim.desktop.removeScreen(side);
    sim.desktop.setScreenFrame(window, {900, 100, 400, 400});
    sim.queue.advance(0.25);
    ASSERT_NE(logPosition("screens=1 expected=2 attempt=1/6"), std::string::npos);
    // The first retry is due 0.5 s after the removal, and at 0.25 s the screen is already back.
    // The list of one screen is thus never accepted, which the missing disconnection line
    // confirms.
    sim.desktop.addScreen(sideScreen, "00000000-0000-0000-0000-000000000002");
    sim.queue.advance(1);

    EXPECT_EQ(logPosition("écrans déconnectés="), std::string::npos);
    EXPECT_EQ(sim.desktop.screenFrame(window), inZone);
}

TEST_F(AppDelegateTest, AScreenThatComesBackWithItsWindowsLeftInPlaceRaisesNoRestorationMismatch) {
    auto side = sim.addScreen({1440, 0, 1920, 1080}, 0, "Side");
    const auto sideScreen = sim.desktop.screens()[1];
    const auto editor = sim.addApp("Editor");
    const auto left = sim.addWindow(editor, {1500, 100, 400, 400}, "Left");
    const auto right = sim.addWindow(editor, {2500, 100, 400, 400}, "Right");
    launch();
    sim.settle();
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);
    auto orchestrator = LayoutTransactionOrchestrator::shared();
    const auto zones = orchestrator->layoutEngine().zones(sideScreen);
    ASSERT_TRUE(orchestrator->snapWindow(sim.desktop.element(left), zones.front(), sideScreen,
                                         WindowManager::SnapAnimationStyle::instant));
    ASSERT_TRUE(orchestrator->snapWindow(sim.desktop.element(right), zones.back(), sideScreen,
                                         WindowManager::SnapAnimationStyle::instant));
    sim.queue.advance(2);

    // The window manager leaves the windows where they were while the screen is away.
    sim.desktop.removeScreen(side);
    // Ten seconds outlast the whole retry series of 6.8 s, so the removal is accepted. That is the
    // difference from the test above, where the screen returns during the retries.
    sim.queue.advance(10);
    ASSERT_NE(logPosition("écrans déconnectés="), std::string::npos);
    sim.desktop.addScreen(sideScreen, "00000000-0000-0000-0000-000000000002");
    sim.queue.advance(5);
    sim.settle();

    // The windows stayed at their zone frames throughout, so there is nothing for the restoration
    // to disagree with. The whole log is printed on failure, since the mismatch line alone would
    // not show what led to it.
    EXPECT_EQ(logPosition("restoration mismatch"), std::string::npos) << logs();
}

// Three windows in the zones of a side screen (three columns, or its automatic tiling) and one on the main
// screen. The side screen is unplugged and plugged back in many times at about one second a cycle,
// sometimes for less than the screen changes' debounce; at each unplug the window manager stacks the
// side screen's windows on one place of the main screen, as openbox does. The program's passes run as it
// runs them, every quarter of a second.
enum class QuickUnplugLayout { preset, automaticTiling };

// Runs one scenario in two ways: with preset zones filled by explicit snaps, and with automatic
// tiling placing the windows. The parameter decides both the set-up and which pass `run` makes.
class AppDelegateQuickUnplugs : public AppDelegateTest,
                                public ::testing::WithParamInterface<QuickUnplugLayout> {
  protected:
    // Two windows whose top-left corners lie closer than a title bar hide one another's; one set apart
    // from another lands within a cascade step of where it would have been.
    static constexpr double kTitleBar = 20, kCascade = 60;

    bool tiling() const { return GetParam() == QuickUnplugLayout::automaticTiling; }

    // Virtual time in steps of 50 ms, with the program's passes every fifth step.
    void run(double seconds) {
        auto orchestrator = LayoutTransactionOrchestrator::shared();
        // The step count is rounded because the quotient may fall just short of a whole number:
        // 0.15 / 0.05 gives slightly less than 3 in binary floating point, and plain truncation
        // would run two steps instead of three.
        for (int step = 0; step < static_cast<int>(std::lround(seconds / 0.05)); ++step) {
            sim.queue.advance(0.05);
            sim.settle();
            // The counter goes on from one call to the next, so passes keep a steady quarter
            // second rhythm over the whole test. Their place within a cycle shifts, and a stay of
            // 0.1 s, two steps long, may see no pass at all.
            if (++steps % 5 != 0) continue;
            for (const auto& s : sim.desktop.screens()) {
                if (tiling()) {
                    orchestrator->convergeTreeLayout(
                        s, {}, LayoutTransactionOrchestrator::TreeConvergenceScope::arrivalsAndDepartures);
                } else {
                    orchestrator->reconcileState(s);
                }
            }
            sim.settle();
        }
    }
    int steps = 0;
};

TEST_P(AppDelegateQuickUnplugs, EveryWindowLandsApartAndGoesBackIntoItsZoneEveryTime) {
    auto side = sim.addScreen({1440, 0, 1920, 1080}, 0, "Side");
    const auto sideScreen = sim.desktop.screens()[1];
    const auto mainScreen = sim.desktop.screens()[0];
    for (const auto& s : sim.desktop.screens()) LayoutStorage::setAutoTilingEnabled(tiling(), s);
    const auto own = sim.addWindow(sim.addApp("Notes"), {100, 100, 500, 400}, "Own");
    const auto editor = sim.addApp("Editor");
    std::vector<WindowId> windows;
    // The windows start at x 1500, 2000 and 2500, all on the side screen, which spans 1440 to
    // 3360.
    for (int i = 0; i < 3; ++i)
        windows.push_back(sim.addWindow(editor, {1500.0 + 500 * i, 100, 400, 400}, "Doc"));
    launch();
    sim.settle();
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);
    auto orchestrator = LayoutTransactionOrchestrator::shared();
    if (tiling()) {
        // Automatic tiling gets four seconds of passes to place the windows itself. The preset
        // branch saves three columns for both screens and snaps each window into a zone of its
        // own.
        run(4);
    } else {
        const auto mainZones = LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, mainScreen);
        const auto sideZones = LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, sideScreen);
        orchestrator->layoutEngine().save(mainZones, mainScreen);
        orchestrator->layoutEngine().save(sideZones, sideScreen);
        ASSERT_TRUE(orchestrator->snapWindow(sim.desktop.element(own), mainZones[0], mainScreen,
                                             WindowManager::SnapAnimationStyle::instant));
        for (size_t i = 0; i < windows.size(); ++i)
            ASSERT_TRUE(orchestrator->snapWindow(sim.desktop.element(windows[i]), sideZones[i], sideScreen,
                                                 WindowManager::SnapAnimationStyle::instant));
        run(1);
    }
    const ScreenID sideKey = orchestrator->screenID(sideScreen);
    std::vector<Rect> home;
    std::vector<std::string> zones;
    for (const auto w : windows) {
        // Each window must hold a zone on the side screen before the unplugging starts. The zone
        // and frame recorded here are what `expectHome` compares against after the cycles, so a
        // window not placed yet would spoil those checks.
        const auto held = orchestrator->placements().assignment(WindowID::resolve(sim.desktop.element(w)));
        ASSERT_TRUE(held && held->screenID == sideKey) << "not in a zone of the side screen";
        zones.push_back(held->zoneID);
        home.push_back(sim.desktop.screenFrame(w));
    }
    std::vector<WindowId> all = windows;
    all.push_back(own);

    // Where a window was on the side screen, its top-left corner scaled to the main screen's visible frame.
    const auto scaledCorner = [&](const Rect& frame) {
        // The y axis points up, so the top-left corner is minX and maxY. The offset from the side
        // screen's edge is scaled by the ratio of the visible frames: with widths of 1920 and
        // 1440, a window 480 points in belongs 360 points in on the main screen.
        const Rect from = sideScreen.visibleFrame, to = mainScreen.visibleFrame;
        return platform::Point{to.minX() + (frame.minX() - from.minX()) * to.width() / from.width(),
                               to.minY() + (frame.maxY() - from.minY()) * to.height() / from.height()};
    };
    const auto expectApartOnMain = [&](const std::string& when) {
        const Rect visible = mainScreen.visibleFrame;
        // Landed from where it was, give or take the step that sets it apart (the main screen's tiling
        // takes them in, where it runs).
        for (size_t i = 0; i < windows.size() && !tiling(); ++i) {
            const Rect frame = sim.desktop.screenFrame(windows[i]);
            const auto corner = scaledCorner(home[i]);
            EXPECT_LE(std::hypot(frame.minX() - corner.x, frame.maxY() - corner.y), kCascade)
                << when << ": window " << i << " landed at " << platform::toString(frame);
        }
        for (size_t i = 0; i < all.size(); ++i) {
            const Rect a = sim.desktop.screenFrame(all[i]);
            // The intersection equals the window's own frame only when the window lies wholly
            // inside the visible frame, so a window sticking out by a point fails.
            EXPECT_EQ(a.intersection(visible), a)
                << when << ": off the main screen " << platform::toString(a);
            for (size_t j = 0; j < i; ++j) {
                const Rect b = sim.desktop.screenFrame(all[j]);
                // Two windows hide one another only if their corners are close in both directions.
                // Corners at (100, 800) and (110, 790) fail with differences of 10 and 10; (100,
                // 800) and (130, 790) pass, since 30 points across is more than a title bar.
                EXPECT_FALSE(std::fabs(a.minX() - b.minX()) < kTitleBar &&
                             std::fabs(a.maxY() - b.maxY()) < kTitleBar)
                    << when << ": " << platform::toString(a) << " hides " << platform::toString(b);
            }
        }
    };
    const auto expectHome = [&](const std::string& when) {
        for (size_t i = 0; i < windows.size(); ++i) {
            EXPECT_EQ(sim.desktop.screenFrame(windows[i]), home[i]) << when << ": window " << i;
            const auto held =
                orchestrator->placements().assignment(WindowID::resolve(sim.desktop.element(windows[i])));
            // The display comes back under a key of its own, with a Space of its own.
            EXPECT_TRUE(held && held->zoneID == zones[i] &&
                        LayoutStorage::physicalScreenIdentifier(held->screenID) ==
                            LayoutStorage::physicalScreenIdentifier(sideKey))
                << when << ": window " << i << " not in its zone: "
                << (held ? held->zoneID + " on " + held->screenID.rawValue : std::string("none"));
        }
    };

    // Seconds away, then back: a cycle a second, some shorter than the debounce either way. Now and then
    // the window manager moves the windows before the program sees the screen go, and a pass judges them
    // out of their zones first (as when the screens flicker while the program reads them).
    struct Cycle {
        // `away` and `back` are the seconds spent in `run` after the unplug and after the return.
        // `movedFirst` stacks the windows and runs a quarter of a second while the side screen is
        // still connected.
        double away, back;
        bool movedFirst = false;
    };
    const std::vector<Cycle> cycles{{0.5, 0.5},   {0.1, 0.5}, {0.5, 0.1},      {0.6, 0.4},
                                    {0.15, 0.15}, {0.4, 0.6}, {0.5, 0.5, true}};
    const auto stackTheSideScreensWindows = [&] {
        for (const auto w : windows) {
            const Rect frame = sim.desktop.screenFrame(w);
            // Moves a window only if more than half of its area lies on the side screen. Windows
            // that are already on the main screen are left alone, so calling this again after
            // `movedFirst` does not disturb them. Those that are moved all get the same frame,
            // flush with the main screen's right edge at 1440.
            if (frame.intersection(sideScreen.frame).area() * 2 > frame.area())
                sim.desktop.setScreenFrame(w, {1040, 100, 400, 600});
        }
    };
    const int incidentsBefore = incidentNotifications;
    // 42 rounds go six times through the seven cycles, so each one also runs on whatever state the
    // cycles before it left behind.
    for (int n = 0; n < 42; ++n) {
        const auto cycle = cycles[n % cycles.size()];
        const std::string when = "cycle " + std::to_string(n);
        if (cycle.movedFirst) {
            stackTheSideScreensWindows();
            run(0.25);
        }
        sim.desktop.removeScreen(side);
        stackTheSideScreensWindows();
        run(cycle.away);
        // Positions are judged only after a stay of at least 0.3 s, past the 0.2 s debounce. After
        // 0.1 or 0.15 s the change may not have been handled yet. The same limit applies to the
        // return below.
        if (cycle.away >= 0.3) expectApartOnMain(when + " unplugged");
        // The screen gets a new handle when it is added again, and the next round has to remove
        // that one, so `side` is replaced here.
        side = sim.desktop.addScreen(sideScreen, "00000000-0000-0000-0000-000000000002");
        run(cycle.back);
        if (cycle.back >= 0.3) expectHome(when + " plugged back");
        // Later cycles start from the state this one left, so after a failure they would mostly
        // repeat it; stopping keeps the first bad cycle easy to find.
        if (HasFailure()) break;
    }
    // Ten seconds are more than a full series of retries, so work left over from the last quick
    // cycles has run before the final check.
    run(10);
    expectHome("at the end");
    // A health check that comes while a screen is on its way finds nothing amiss.
    EXPECT_EQ(incidentNotifications, incidentsBefore);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AppDelegateQuickUnplugs,
                         ::testing::Values(QuickUnplugLayout::preset, QuickUnplugLayout::automaticTiling),
                         [](const auto& info) {
                             // GoogleTest appends this to the test's name and accepts letters,
                             // digits and underscores there, so the names hold no spaces.
                             return info.param == QuickUnplugLayout::preset ? "Preset" : "AutomaticTiling";
                         });

TEST_F(AppDelegateTest, NoScreensAreRetriedFiveTimesThenReportedAsOneIncident) {
    launch();
    sim.settle();
    for (auto id : sim.desktop.screenIds()) sim.desktop.removeScreen(id);
    // With no screen at all the series stops after five attempts, against six for a list that is
    // merely shorter. Thirty seconds go far beyond its end, so a second report or a restarted
    // series would show in the counts below.
    sim.queue.advance(30);
    EXPECT_NE(logPosition("attempt=5/5"), std::string::npos);
    // Read from the published notifications rather than from the delegate's list, which keeps
    // eight triggers and could have dropped early attempts.
    EXPECT_EQ(attemptsFor("screenConfigurationEmptyRetryScheduled"), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(incidentNotifications, 1);
    const auto incident = SessionFileLogger::shared()->latestIncidentSnapshot();
    ASSERT_TRUE(incident.has_value());
    EXPECT_EQ(incident->summary, "Screen configuration remained empty after retries");
    ASSERT_GE(incident->details.size(), 3u);
    EXPECT_EQ(incident->details[0], "trigger=screenParametersChanged");
    EXPECT_EQ(incident->details[1], "maxAttempts=5");
    EXPECT_EQ(incident->details[2], "observerStarted=true");
}

// ---- Sleep and wake ----

TEST_F(AppDelegateTest, WakeWithAScreenMissingRetriesEverySecondUntilItReturns) {
    auto side = sim.addScreen({1440, 0, 1920, 1080}, 0, "Side");
    launch();
    sim.settle();
    sim.desktop.postWillSleep();
    sim.settle();
    // Both screens are counted while they are still connected. The side screen goes during the
    // sleep, so only this stored number can tell the delegate after the wake that one is missing.
    EXPECT_EQ(delegate->expectedWakeScreenCount(), 2);
    EXPECT_TRUE(delegate->recentRuntimeTriggers().empty()) << "sleep forgets the triggers";
    const auto sideScreen = sim.desktop.screens()[1];
    sim.desktop.removeScreen(side);
    sim.desktop.postDidWake();
    sim.settle();
    sim.queue.advance(1.0);
    EXPECT_NE(logPosition("screens=1 expected=2 attempt=1/12"), std::string::npos);
    // Attempts follow one second apart, with up to twelve after a wake, so two more seconds lead
    // to the third. The screen then returns before the next one, which must find both screens,
    // clear the expected count and log the change instead of a fourth attempt.
    sim.queue.advance(2.0);
    EXPECT_NE(logPosition("attempt=3/12"), std::string::npos);
    sim.desktop.addScreen(sideScreen);
    sim.queue.advance(1.0);
    EXPECT_FALSE(delegate->expectedWakeScreenCount().has_value());
    EXPECT_EQ(logPosition("attempt=4/12"), std::string::npos);
    EXPECT_NE(logPosition("Configuration écrans changée trigger="), std::string::npos);
    EXPECT_EQ(SessionFileLogger::shared()->latestIncidentSnapshot(), std::nullopt);
}

TEST_F(AppDelegateTest, SleepClearsPendingWorkAndWakeReevaluatesThePermission) {
    launch();
    sim.settle();
    delegate->requestScreenConfigurationRefresh("screenParametersChanged", 0.2);
    delegate->handleSystemWillSleep();
    // The refresh was due after 0.2 s, so a full second would have run it had the sleep left it
    // pending.
    sim.queue.advance(1);
    EXPECT_EQ(logPosition("trigger=screenParametersChanged, caches invalidés"), std::string::npos)
        << "the pending refresh was cancelled";
    // Access is lost while the machine sleeps. The wake handler evaluates the permission inside
    // the call, so the managers are already down when it returns, with no poll or queue turn in
    // between.
    sim.desktop.setTrusted(false);
    delegate->handleSystemDidWake();
    EXPECT_FALSE(delegate->observerStarted());
    EXPECT_EQ(lastMode, AppDelegate::OnboardingMode::revoked);
    EXPECT_TRUE(delegate->isPermissionPolling());
    EXPECT_NEAR(delegate->runtimeHealthIncidentSuppressedUntilUptime(), sim.queue.uptime() + 2.0, 1e-6);
}

// ---- Runtime triggers and health ----

TEST_F(AppDelegateTest, ContextLinesListTheLastFourOfTheLastEightTriggers) {
    launch();
    // The launch and these nine make ten triggers. The list keeps the last eight, t2 to t9, and
    // the context takes the last four of those, t6 to t9. Only t9 carries an attempt number, so
    // only its line ends in "retry=3".
    for (int i = 1; i <= 9; ++i)
        delegate->publishRuntimeTrigger("t" + std::to_string(i), "r",
                                        i == 9 ? std::optional<int64_t>(3) : std::nullopt);
    ASSERT_EQ(delegate->recentRuntimeTriggers().size(), 8u);
    EXPECT_EQ(delegate->recentRuntimeTriggers().front().trigger, "t2");
    const auto lines = delegate->runtimeTriggerContextDetails();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "runtimeTriggerContext=2027-01-15T08:00:00Z trigger=t6 reason=r");
    EXPECT_EQ(lines[3], "runtimeTriggerContext=2027-01-15T08:00:00Z trigger=t9 reason=r retry=3");
}

TEST_F(AppDelegateTest, HalfStartedManagersBecomeOneIncidentWithACooldown) {
    launch();
    sim.settle();
    // Removes one part of an otherwise running set, the state the health check reports as
    // inconsistent. The details then show the HUD controller as the one false entry.
    delegate->setHUDControllerForTesting(nullptr);
    delegate->captureRuntimeHealthIncidentIfNeeded("manual");
    const auto incident = SessionFileLogger::shared()->latestIncidentSnapshot();
    ASSERT_TRUE(incident.has_value());
    EXPECT_EQ(incident->summary, "Runtime health check failed: AX managers inconsistent");
    const std::vector<std::string> head(incident->details.begin(), incident->details.begin() + 7);
    const std::vector<std::string> expected{"trigger=manual",   "observerStarted=true", "stateManager=true",
                                            "dragMonitor=true", "shortcutMonitor=true", "hudController=false",
                                            "appObserver=true"};
    EXPECT_EQ(head, expected);
    EXPECT_EQ(incident->details.back().rfind("runtimeTriggerContext=", 0), 0u);

    // Ten seconds after the first report the same incident is held back and logged as suppressed;
    // at 21 seconds it is reported again. Three checks therefore give two notifications.
    sim.queue.advance(10);
    delegate->captureRuntimeHealthIncidentIfNeeded("manual");
    EXPECT_EQ(logCount("Runtime incident suppressed (cooldown) key=runtime.axManagersInconsistent"), 1);
    sim.queue.advance(11);
    delegate->captureRuntimeHealthIncidentIfNeeded("manual");
    sim.settle();
    EXPECT_EQ(incidentNotifications, 2);
}

TEST_F(AppDelegateTest, AHealthCheckInsideTheSuppressionWindowOnlyLogsTheRemainingTime) {
    launch();
    sim.settle();
    delegate->handleSystemDidWake();
    // The wake opens a window of 2 s, and half a second of it has passed, so the log must give
    // 1.50 s as the time left. The broken set is reported neither then nor as an incident.
    sim.queue.advance(0.5);
    delegate->setHUDControllerForTesting(nullptr);
    delegate->captureRuntimeHealthIncidentIfNeeded("manual");
    EXPECT_NE(logPosition("Runtime health check deferred trigger=manual remaining=1.50s"), std::string::npos);
    EXPECT_EQ(SessionFileLogger::shared()->latestIncidentSnapshot(), std::nullopt);
}

TEST_F(AppDelegateTest, AnAcceptedScreenChangeDefersItsHealthCheckByOnePointTwoSeconds) {
    launch();
    sim.settle();
    delegate->setHUDControllerForTesting(nullptr);
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);
    EXPECT_NE(logPosition("Runtime health check deferred trigger=screenParametersChanged remaining=1.20s"),
              std::string::npos);
    sim.settle();
    EXPECT_EQ(incidentNotifications, 0);
    // The check that was put off runs when the 1.2 s are over, without another call from the test.
    // Its trigger gets the prefix "deferred-", so the report can be told from one made at once.
    sim.queue.advance(1.2);
    sim.settle();
    EXPECT_EQ(incidentNotifications, 1);
    const auto incident = SessionFileLogger::shared()->latestIncidentSnapshot();
    ASSERT_TRUE(incident.has_value());
    ASSERT_FALSE(incident->details.empty());
    EXPECT_EQ(incident->details.front(), "trigger=deferred-screenParametersChanged");
}

TEST_F(AppDelegateTest, TheSuppressionWindowIsOnlyEverExtended) {
    launch();
    sim.settle();
    const double start = sim.queue.uptime();
    // Wake (2 s), then an accepted screen change (1.2 s) half a second later: the wake's end stays.
    delegate->handleSystemDidWake();
    // At 0.5 s the screen change asks for an end at 1.7 s, which is earlier than the wake's 2.0 s,
    // so the end must not move.
    sim.queue.advance(0.5);
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);
    EXPECT_NEAR(delegate->runtimeHealthIncidentSuppressedUntilUptime(), start + 2.0, 1e-6);
    // A screen change (1.2 s) then a wake (2 s) half a second later: the wake extends it.
    delegate->handleSystemWillSleep();
    const double second = sim.queue.uptime();
    // The sleep just before has cleared the window. Otherwise the wake's end, 1.5 s from here,
    // would still be later than this change's 1.2 s and would have stayed. The wake half a second
    // on then asks for 2.5 s, which is later and wins.
    delegate->handleScreenConfigurationChanged("screenParametersChanged", 0);
    EXPECT_NEAR(delegate->runtimeHealthIncidentSuppressedUntilUptime(), second + 1.2, 1e-6);
    sim.queue.advance(0.5);
    delegate->handleSystemDidWake();
    EXPECT_NEAR(delegate->runtimeHealthIncidentSuppressedUntilUptime(), second + 2.5, 1e-6);
}

// ---- Termination ----

TEST_F(AppDelegateTest, TerminationFlushesCancelsPendingWorkTearsDownAndEndsTheLogLast) {
    launch();
    sim.settle();
    delegate->requestScreenConfigurationRefresh("screenParametersChanged", 0.2);
    auto& settings = sim.defaultsDomains.domain("com.example.settings");
    // With a queue set, writing the file is left to a later turn, which a quitting program does
    // not get. Termination must write the value itself; the test proves it by reading the file
    // through a separate defaults object before the queue has run again.
    settings.setPersistenceQueue(&sim.queue);
    settings.set("changedInTheLastTurn", true);
    delegate->applicationWillTerminate();
    EXPECT_EQ(journal.count("shortcuts flushed"), 1);
    EXPECT_TRUE(
        platform::UserDefaults("written", *settings.filePath(), sim.files).boolValue("changedInTheLastTurn"));
    EXPECT_FALSE(delegate->observerStarted());
    EXPECT_FALSE(delegate->hasSocketServer());
    EXPECT_TRUE(delegate->recentRuntimeTriggers().empty());
    const auto path = SessionFileLogger::shared()->currentLogURL();
    ASSERT_TRUE(path.has_value());
    // Passes the 0.2 s at which the pending refresh would have run, and gives anything else still
    // queued a chance to write after the closing line.
    sim.queue.advance(2);
    std::ifstream file(*path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto terminate = text.find("Application will terminate");
    ASSERT_NE(terminate, std::string::npos);
    EXPECT_EQ(text.find("caches invalidés", terminate), std::string::npos) << "the pending refresh never ran";
    // The last occurrence of the closing line has to start exactly its own length, newline
    // included, before the end of the file. Any text logged after it moves the end and fails the
    // comparison.
    EXPECT_EQ(text.rfind("==== Quenvale Session Ended ===="),
              text.size() - std::string("==== Quenvale Session Ended ====\n").size());
}

// ---- Menu actions ----

TEST_F(AppDelegateTest, PresetActionNeedsAStringNamingAPresetAndRunningManagers) {
    launch(false);
    sim.settle();
    // An applied preset refreshes the menu, so the number of statuses tells whether a call was
    // accepted. The first two calls must leave it unchanged, and after the managers start only the
    // known preset name raises it, by one.
    const auto before = menuStatuses.size();
    delegate->applyLayoutPreset(std::string("twoColumns"));
    delegate->applyLayoutPreset(42);
    EXPECT_EQ(menuStatuses.size(), before) << "refused without managers or with a wrong sender";
    sim.desktop.setTrusted(true);
    delegate->refreshAccessibilityState();
    const auto running = menuStatuses.size();
    delegate->applyLayoutPreset(std::string("noSuchPreset"));
    EXPECT_EQ(menuStatuses.size(), running);
    delegate->applyLayoutPreset(std::string("twoColumns"));
    EXPECT_EQ(menuStatuses.size(), running + 1);
}

TEST_F(AppDelegateTest, TheEditorCannotOpenWithoutManagersAndWorkspaceActionsWorkWithout) {
    launch(false);
    sim.settle();
    delegate->openLayoutEditor();
    EXPECT_NE(logPosition("Impossible d'ouvrir l'éditeur: écran cible indisponible"), std::string::npos);
    const auto screen = sim.desktop.screens().front();
    auto orchestrator = LayoutTransactionOrchestrator::shared();
    (void)orchestrator->activeWorkspace(screen);  // the screen's default workspaces
    // Taken after the default workspaces exist, so that the difference of one is the workspace
    // added below and not the defaults being created.
    const auto before = orchestrator->workspaces(LayoutStorage::screenID(screen)).size();
    const auto statuses = menuStatuses.size();
    delegate->addWorkspace(screen);
    EXPECT_EQ(orchestrator->workspaces(LayoutStorage::screenID(screen)).size(), before + 1);
    EXPECT_EQ(menuStatuses.size(), statuses + 1);
    EXPECT_EQ(menuStatuses.back(), std::make_pair(false, false));
}

TEST_F(AppDelegateTest, OpeningAccessibilitySettingsAlwaysPresentsTheOnboarding) {
    launch(false);
    sim.settle();
    // Acts as the user closing the window. Polling would leave it closed, but asking for the
    // settings must bring it back, which makes two presentations.
    onboardingVisible = false;
    delegate->openAccessibilitySettings();
    EXPECT_EQ(journal.count("onboarding presented"), 2);
    ASSERT_FALSE(sim.desktop.openedURLs().empty());
    EXPECT_EQ(sim.desktop.openedURLs().back(), AppDelegate::accessibilitySettingsURL);
}

TEST_F(AppDelegateTest, MenuActionMessagesReachTheirMethods) {
    int settingsOpened = 0;
    auto c = collaborators();
    c.openSettings = [&] { ++settingsOpened; };
    delegate = AppDelegate::create(c);
    // The launch is skipped here; evaluating the permission directly is enough to start the
    // managers the preset and editor actions need.
    delegate->refreshAccessibilityState();
    sim.settle();

    EXPECT_TRUE(delegate->performAction("showSettingsWindow:", std::nullopt));
    EXPECT_EQ(settingsOpened, 1);
    const auto statuses = menuStatuses.size();
    EXPECT_TRUE(delegate->performAction("applyLayoutPreset:", std::string("twoColumns")));
    EXPECT_EQ(menuStatuses.size(), statuses + 1) << "the preset was applied and the menu refreshed";
    EXPECT_TRUE(delegate->performAction("openLayoutEditor:", std::nullopt));
    sim.settle();
    EXPECT_TRUE(delegate->stateManager()->isEditing());
    // False means that the delegate does not take this message, in contrast to the three above.
    EXPECT_FALSE(delegate->performAction("terminate:", std::nullopt));
}

TEST_F(AppDelegateTest, QuitInTheTrayMenuOrThePopoverEndsTheProgramsMainLoop) {
    const std::vector<std::pair<std::string, std::function<void()>>> quits = {
        {"tray menu", [this] { EXPECT_TRUE(sim.statusItem.chooseMenuEntry("Quitter Quenvale")); }},
        {"popover",
         [] { MenuManager::shared()->makeMenuBarView()->perform(MenuBarViewModel::QuickAction::quit); }},
    };
    // Points at the loop of the current round. The terminate callback reads it when it is called,
    // so one installed delegate serves both rounds, and a quit while no loop runs does nothing.
    platform::RunLoopMainQueue* running = nullptr;
    auto c = collaborators();
    c.terminate = [&running] {
        if (running) running->stop();
    };
    auto shared = AppDelegate::install(c);
    MenuManager::shared()->start();
    for (const auto& [where, quit] : quits) {
        SCOPED_TRACE(where);
        platform::RunLoopMainQueue loop;
        running = &loop;
        bool timedOut = false;
        loop.async(quit);
        // If the quit fails to stop the loop, this ends it after ten seconds and sets the flag, so
        // the test fails instead of hanging. It is cancelled after the run because it refers to
        // variables of this round.
        auto guard = loop.asyncAfter(10, [&] {
            timedOut = true;
            loop.stop();
        });
        loop.run();
        guard.cancel();
        running = nullptr;
        EXPECT_FALSE(timedOut) << "Quit left the loop running";
    }
    shared->applicationWillTerminate();
}

TEST_F(AppDelegateTest, TheProgramsDelegateShowsThePermissionStateInTheSharedMenu) {
    auto shared = AppDelegate::shared();
    shared->refreshAccessibilityState();
    EXPECT_EQ(MenuManager::shared()->accessibilityStatus(), MenuManager::AccessibilityStatus::trusted);
    sim.desktop.setTrusted(false);
    shared->refreshAccessibilityState();
    EXPECT_EQ(MenuManager::shared()->accessibilityStatus(), MenuManager::AccessibilityStatus::revoked);
    // Revoked describes the moment of the loss. The next poll, five seconds later, finds no change
    // and reports the permission as merely missing.
    sim.queue.advance(5);
    EXPECT_EQ(MenuManager::shared()->accessibilityStatus(), MenuManager::AccessibilityStatus::missing);
    shared->applicationWillTerminate();
}

TEST_F(AppDelegateTest, ASpaceChangeRefreshesAutoTilingEvenWithoutTheDragMonitor) {
    launch();
    sim.settle();
    auto space = sim.desktop.addSpace(sim.desktop.screenIds().front());
    sim.desktop.switchSpace(space);
    sim.queue.advance(1);
    EXPECT_GE(journal.count("drag space changed"), 1);
    EXPECT_GE(journal.count("auto tiling refreshed"), 1);
}

// ---- Automation ----

// The frame as the server writes it, stamped with the manual queue's start time.
std::string frameText(std::string event, JSONValue::Object payload) {
    // Expected frames are encoded by the same type the server uses, so the tests compare whole
    // lines without spelling out field order or number format.
    return AutomationEventFrame{std::move(event), 1800000000.0, std::move(payload)}.encodedOrFallback();
}

std::string nextFrame(AutomationClient& client) {
    // The placeholder text turns a missing frame into a readable mismatch in the failure message,
    // where an empty optional could not be dereferenced.
    return client.readLine().value_or("<no frame>");
}

TEST_F(AppDelegateTest, SubscribersGetWindowPresetAndAutoTilingFramesOnlyWhileManagersRun) {
    launch();
    sim.settle();
    AutomationClient client(socketPath);
    ASSERT_TRUE(client.connected());
    client.send(R"({"api":1,"cmd":"subscribe","args":{"events":["windows","preset","auto_tiling"]}})"
                "\n");
    // The server sends two lines before the first event. Both have to be read here, or the first
    // `nextFrame` would return one of them and all later comparisons would be one line off.
    ASSERT_TRUE(client.readLine().has_value());  // the acceptance
    ASSERT_TRUE(client.readLine().has_value());  // "subscribed"

    const WindowID gone = WindowID::processAndIdentifier(7, "editor");
    const auto screenID = LayoutStorage::screenID(sim.desktop.screens().front());
    FloatStore::shared().setFloating(true, gone, screenID);
    // Minimised: it floats on when shown again, and the record knows it hidden.
    delegate->publishWindowEvent(ObservedWindowLifecycleEvent::disappeared(gone, std::nullopt, true));
    EXPECT_EQ(nextFrame(client),
              frameText("window_destroyed", {{"windowID", JSONValue::string(gone.canonicalValue())}}));
    EXPECT_TRUE(FloatStore::shared().contains(gone, screenID));
    EXPECT_TRUE(LayoutTransactionOrchestrator::shared()->placements().isHidden(gone));
    // Closed: nothing is kept of it.
    delegate->publishWindowEvent(ObservedWindowLifecycleEvent::disappeared(gone));
    EXPECT_EQ(nextFrame(client),
              frameText("window_destroyed", {{"windowID", JSONValue::string(gone.canonicalValue())}}));
    EXPECT_FALSE(FloatStore::shared().contains(gone, screenID));
    EXPECT_FALSE(LayoutTransactionOrchestrator::shared()->placements().isHidden(gone));

    sim.notifications.post(NotificationName::quenvaleActivePresetDidChange, nullptr,
                           {{NotificationName::valueKey, std::string("twoColumns")}});
    sim.notifications.post(NotificationName::quenvaleAutoTilingDidChange, nullptr, {{"enabled", true}});
    sim.settle();
    // The notification named no screen; the frame carries the identifier of the one screen there
    // is.
    EXPECT_EQ(nextFrame(client),
              frameText("preset_changed", {{"screenID", JSONValue::string(screenID.rawValue)},
                                           {"preset", JSONValue::string("twoColumns")}}));
    EXPECT_EQ(nextFrame(client), frameText("auto_tiling_changed", {{"spaceID", JSONValue::string("")},
                                                                   {"enabled", JSONValue::boolean(true)}}));

    // After the teardown the subscriber is closed and nothing more is written.
    sim.desktop.setTrusted(false);
    delegate->refreshAccessibilityState();
    sim.notifications.post(NotificationName::quenvaleAutoTilingDidChange, nullptr, {{"enabled", false}});
    sim.settle();
    // Nothing arrives either because the connection is closed or because half a second passes in
    // silence. The short limit keeps the test from waiting the full five seconds in the second
    // case.
    EXPECT_EQ(client.readLine(500), std::nullopt);
}

// A program's first window, listed before the program came to the front, is told as created, and the
// focus moving to that program is told as a move within one program is.
TEST_F(AppDelegateTest, SubscribersHearANewProgramsWindowAndTheFocusMovingToIt) {
    const int32_t editor = sim.addApp("Editor");
    sim.addWindow(editor, Rect(0, 0, 800, 600), "Draft");
    sim.desktop.activate(editor);
    launch();
    sim.settle();
    AutomationClient client(socketPath);
    ASSERT_TRUE(client.connected());
    client.send(R"({"api":1,"cmd":"subscribe","args":{"events":["focus","windows"]}})"
                "\n");
    ASSERT_TRUE(client.readLine().has_value());  // the acceptance
    ASSERT_TRUE(client.readLine().has_value());  // "subscribed"

    const int32_t terminal = sim.addApp("Terminal");
    const WindowId shell = sim.addWindow(terminal, Rect(100, 0, 600, 400), "shell");
    sim.settle();
    const std::string id = WindowID::resolve(sim.desktop.element(shell), sim.desktop).canonicalValue();
    // The window is announced before its program is brought to the front, so the creation frame
    // has to come on its own and ahead of the focus frame read below.
    EXPECT_EQ(nextFrame(client), frameText("window_created", {{"windowID", JSONValue::string(id)}}));

    sim.desktop.activate(terminal);
    sim.queue.advance(0.2);
    const std::string focus = nextFrame(client);
    // Looks for the event name and the window identifier only, so the frame may hold further
    // fields.
    EXPECT_NE(focus.find(R"("event":"focus_changed")"), std::string::npos) << focus;
    EXPECT_NE(focus.find(R"("windowID":")" + id + "\""), std::string::npos) << focus;
}

// Keyboard and picker act on the screen under the pointer, the socket on the screen it names: on every path
// the event names the screen whose preset changed, not the one holding the frontmost window.
TEST_F(AppDelegateTest, PresetChangedNamesTheScreenThePresetWasAppliedTo) {
    sim.addScreen(Rect(1440, 0, 1440, 900), 25, "Studio");
    const int32_t editor = sim.addApp("Editor");
    sim.addWindow(editor, Rect(100, 100, 600, 400), "Draft");
    sim.desktop.activate(editor);
    // The frontmost window is on the first screen and the pointer is on the second. The two rules
    // for choosing a screen thus give different answers, and a path that used the wrong one would
    // show it.
    sim.desktop.setMouseLocation({2100, 450});  // over the second screen
    std::vector<ShortcutMonitor::PresetPickerRequest> pickers;
    auto c = collaborators();
    c.makeShortcutMonitor = nullptr;  // the program's own, on the keys
    c.configureShortcutOverlays = [&pickers](ShortcutMonitor::Overlays& overlays) {
        overlays.isPresetPickerVisible = [] { return false; };
        // Requests to show the picker are collected instead of drawn, and the test chooses a
        // preset by calling the request's `onSelect`. The picker is reported as not visible
        // throughout, so the key asks for a new one.
        overlays.showPresetPicker = [&pickers](const ShortcutMonitor::PresetPickerRequest& request) {
            pickers.push_back(request);
        };
    };
    sim.desktop.setTrusted(true);
    delegate = AppDelegate::create(c);
    delegate->applicationDidFinishLaunching();
    sim.settle();
    AutomationClient subscriber(socketPath);
    subscriber.send(R"({"api":1,"cmd":"subscribe","args":{"events":["preset"]}})"
                    "\n");
    ASSERT_TRUE(subscriber.readLine().has_value());  // the acceptance
    ASSERT_TRUE(subscriber.readLine().has_value());  // "subscribed"

    const auto screens = sim.desktop.screens();
    const std::string front = LayoutStorage::screenID(screens[0]).rawValue;
    const std::string pointed = LayoutStorage::screenID(screens[1]).rawValue;
    const auto request = [this](const std::string& line) {
        // Each request has a connection of its own, so its reply cannot mix with the event frames
        // that the subscriber reads.
        AutomationClient client(socketPath);
        client.send(line + "\n");
        EXPECT_NE(client.readLine().value_or("").find(R"("ok":true)"), std::string::npos) << line;
    };
    const auto press = [this](ShortcutManager::GlobalAction action) {
        // The key is looked up from the shortcut now assigned to the action, so the test does not
        // depend on particular default keys.
        const auto shortcut = ShortcutManager::shared()->globalShortcut(action);
        platform::Event key;
        key.type = platform::EventType::keyDown;
        key.keyCode = shortcut.keyCode;
        key.modifierFlags = shortcut.modifierFlags();
        (void)sim.desktop.injectEvent(key, SimDesktop::EventTarget::otherApplication);
        sim.settle();
    };
    const struct {
        const char* path;
        std::function<void()> apply;
        std::string screenID;
    } cases[] = {
        {"socket layout",
         [&] {
             request(R"({"api":1,"cmd":"layout","args":{"preset":"grid2x2","screen":")" + pointed + R"("}})");
         },
         pointed},
        {"socket cycle-preset",
         [&] {
             request(R"({"api":1,"cmd":"cycle-preset","args":{"direction":"forward","screen":")" + pointed +
                     R"("}})");
         },
         pointed},
        {"cycle key", [&] { press(ShortcutManager::GlobalAction::cyclePresetForward); }, pointed},
        {"picker",
         [&] {
             press(ShortcutManager::GlobalAction::openLayoutPicker);
             ASSERT_FALSE(pickers.empty());
             pickers.back().onSelect(LayoutEngine::LayoutPreset::threeColumns);
         },
         pointed},
        {"tray", [&] { delegate->applyLayoutPreset(std::string("twoColumns")); }, front},
    };
    // One frame is read per path. A path that sent a second frame would leave it for the next
    // round, where a different expected screen could expose it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        c.apply();
        sim.settle();
        const std::string frame = nextFrame(subscriber);
        EXPECT_NE(frame.find(R"("event":"preset_changed")"), std::string::npos) << frame;
        EXPECT_NE(frame.find(R"("screenID":")" + c.screenID + "\""), std::string::npos) << frame;
    }
}

TEST_F(AppDelegateTest, TheServerAnswersARequestLineOverTheSocket) {
    launch();
    sim.settle();
    AutomationClient client(socketPath);
    ASSERT_TRUE(client.connected());
    client.send(R"({"api":1,"cmd":"ping"})"
                "\n");
    const auto reply = client.readLine();
    ASSERT_TRUE(reply.has_value());
    // Finding the text at position 0 makes this a prefix check: the reply must start this way,
    // while the content of the result is left open.
    EXPECT_EQ(reply->rfind(R"({"ok":true,"api":1,"cmd":"ping","result":)", 0), 0u) << *reply;
}

}  // namespace

TEST(AppDelegateOverlays, KeyboardFeedbackAndSnapAssistReachTheSharedPanels) {
    SimPlatform sim;
    sim.addScreen();
    auto hud = std::make_shared<HeadlessSnapHUDPanel>();
    auto assist = std::make_shared<HeadlessSnapAssistPanel>();
    SnapHUDPanel::installShared(hud);
    SnapAssistPanel::installShared(assist);

    ShortcutMonitor::Overlays overlays;
    AppDelegate::connectHUDPanels(overlays);
    const auto screen = sim.platform.screens->screens().front();
    // The zones lie side by side with a gap of 5 points: the left one ends at 700, the right one
    // runs from 705 to 1440.
    const LayoutEngine::Zone left{"left", "", Rect(0, 0, 700, 900)};
    const LayoutEngine::Zone right{"right", "", Rect(705, 0, 735, 900)};
    // The returned number identifies this feedback and has to be handed back to `hideFeedback`.
    const uint64_t shown = overlays.showFeedback({screen, {left, right}, "Fenêtre placée à gauche"});

    ASSERT_TRUE(hud->core().isVisible());
    const auto& model = hud->core().renderModel(SnapHUDPanelCore::Mode::drag);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->instructionText, std::optional<std::string>("Fenêtre placée à gauche"));
    ASSERT_EQ(model->zoneItems.size(), 2u);
    EXPECT_EQ(model->zoneItems[1].zone.id, "right");
    EXPECT_EQ(model->zoneItems[1].viewState, ZoneViewState::passiveContext);
    overlays.hideFeedback(shown);
    EXPECT_FALSE(hud->core().isVisible());

    EXPECT_FALSE(overlays.isSnapAssistVisible());
    SnapAssistPanel::Slot slot;
    slot.zoneID = "right";
    // The panel is shown directly, not through the overlays. This checks that the overlays ask the
    // shared panel itself whether it is visible and can hide it however it was opened.
    assist->present({slot}, std::nullopt, screen, {}, {}, {});
    EXPECT_TRUE(overlays.isSnapAssistVisible());
    overlays.hideSnapAssist();
    EXPECT_FALSE(assist->isVisible());
}

TEST(AppDelegateOverlays, AKeyboardFeedbackTakesAwayOnlyWhatItShowed) {
    SimPlatform sim;
    sim.addScreen();
    auto hud = std::make_shared<HeadlessSnapHUDPanel>();
    SnapHUDPanel::installShared(hud);
    ShortcutMonitor::Overlays overlays;
    AppDelegate::connectHUDPanels(overlays);
    const auto screen = sim.platform.screens->screens().front();
    const LayoutEngine::Zone left{"left", "", Rect(0, 0, 700, 900)};
    HUDRenderModel editor;
    editor.screen = screen;
    editor.presentationMode = HUDRenderModel::PresentationMode::editing;
    editor.zoneItems.push_back({left, ZoneViewState::passiveContext});
    const ShortcutMonitor::Feedback feedback{screen, {left}, "Grille 2 × 2"};

    // The grid editor opens while the feedback shows: the feedback's end leaves the editor on screen.
    uint64_t shown = overlays.showFeedback(feedback);
    // Presents the editor over the feedback directly on the panel, so what is on screen no longer
    // belongs to the number in `shown`.
    hud->present(editor);
    overlays.hideFeedback(shown);
    EXPECT_TRUE(hud->core().isVisible());
    EXPECT_TRUE(hud->core().isPresentingEditing());

    // A feedback shown over the open editor gives the editor back when it ends.
    shown = overlays.showFeedback(feedback);
    EXPECT_FALSE(hud->core().isPresentingEditing());
    overlays.hideFeedback(shown);
    EXPECT_TRUE(hud->core().isVisible());
    EXPECT_TRUE(hud->core().isPresentingEditing());

    // Over a hidden panel, an earlier feedback's end leaves the later one, whose end hides the panel.
    hud->withdraw();
    const uint64_t first = overlays.showFeedback(feedback);
    const uint64_t second = overlays.showFeedback({screen, {left}, "Fenêtre placée à gauche"});
    // The number is out of date, since the second feedback has replaced the first, so the call
    // must leave the panel and its text as they are.
    overlays.hideFeedback(first);
    EXPECT_EQ(hud->core().instructionText(), "Fenêtre placée à gauche");
    overlays.hideFeedback(second);
    EXPECT_FALSE(hud->core().isVisible());
}
