// The frontmost-application observer on the simulated desktop: its callbacks, the debounced
// re-observation, the bounded recovery, registration failures and the permission checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "Services/Accessibility/AppObserver.hpp"
#include "Services/Accessibility/TestPrinters.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using namespace quenvale::platform;
using namespace quenvale::testing;

namespace {

// What the owner was told, in order.
struct Recorder {
    // Each counter goes up by one per callback, so a test can tell one report from two as well as
    // from none.
    int moved = 0;
    int focused = 0;
    int spaceChanged = 0;
    int activated = 0;
    std::vector<ObservedWindowLifecycleEvent> events;

    // The callbacks hold only a weak reference to `self`: they never keep the recorder alive, and
    // one that runs after it is gone does nothing. `self` is the recorder that counts, so tests
    // pass the same object they call this on.
    AppObserver::Callbacks callbacks(const std::shared_ptr<Recorder>& self) {
        std::weak_ptr<Recorder> weak = self;
        // Builds a callback that increments whichever counter the member pointer names, so the
        // four plain counters share one body.
        auto count = [weak](int Recorder::*field) {
            return [weak, field] {
                if (auto r = weak.lock()) ++((*r).*field);
            };
        };
        return {.onObservedWindowMoved = count(&Recorder::moved),
                .onFocusedWindowChanged = count(&Recorder::focused),
                .onObservedWindowsChanged =
                    [weak](const ObservedWindowLifecycleEvent& e) {
                        if (auto r = weak.lock()) r->events.push_back(e);
                    },
                .onActiveSpaceChanged = count(&Recorder::spaceChanged),
                .onApplicationActivated = count(&Recorder::activated)};
    }
};

// The simulated accessibility interface, with a way to hand the observer a notification the desktop
// never sends.
class RelayingAccessibility final : public Accessibility {
  public:
    // Holds a reference only, so the wrapped interface must outlive this object, and this object
    // must outlive any observer built on it.
    explicit RelayingAccessibility(Accessibility& inner) : inner_(inner) {}
    // Calls the observer's callback directly, within this call, instead of going through the
    // desktop's queue. A test can thus place a notification ahead of others that are still
    // pending. It does nothing until an observer has been created.
    void deliver(const AXElement& element, const std::string& notification) {
        if (callback_) callback_(element, notification);
    }

    bool isProcessTrusted(bool prompt) override { return inner_.isProcessTrusted(prompt); }
    AXElement applicationElement(int32_t pid) override { return inner_.applicationElement(pid); }
    AXElement systemWideElement() override { return inner_.systemWideElement(); }
    AXError copyAttributeValue(const AXElement& e, std::string_view a, AXValue& out) override {
        return inner_.copyAttributeValue(e, a, out);
    }
    AXError isAttributeSettable(const AXElement& e, std::string_view a, bool& settable) override {
        return inner_.isAttributeSettable(e, a, settable);
    }
    AXError setAttributeValue(const AXElement& e, std::string_view a, const AXValue& v) override {
        return inner_.setAttributeValue(e, a, v);
    }
    AXError performAction(const AXElement& e, std::string_view action) override {
        return inner_.performAction(e, action);
    }
    AXError getPid(const AXElement& e, int32_t& pid) override { return inner_.getPid(e, pid); }
    AXError setMessagingTimeout(const AXElement& e, float seconds) override {
        return inner_.setMessagingTimeout(e, seconds);
    }
    AXError createObserver(int32_t pid, AXObserver::Callback callback,
                           std::shared_ptr<AXObserver>& out) override {
        // The callback is copied before it is moved on, so both paths work: the desktop still
        // sends its own notifications through `inner_`, and deliver() can add others. A later
        // creation replaces the copy, so deliver() reaches the newest observer.
        callback_ = callback;
        return inner_.createObserver(pid, std::move(callback), out);
    }

  private:
    Accessibility& inner_;
    AXObserver::Callback callback_;
};

class AppObserverTest : public ::testing::Test {
  protected:
    // The editor is frontmost and the desktop settled before any observer exists, so the events of
    // this setup are not among those a test counts.
    AppObserverTest() {
        p.addScreen();
        editor = p.addApp("Editor");
        browser = p.addApp("Browser");
        editorWindow = p.addWindow(editor, Rect(0, 0, 800, 600), "Draft");
        browserWindow = p.addWindow(browser, Rect(100, 0, 800, 600), "Inbox");
        d.activate(editor);
        p.settle();
    }

    // Kept out of the constructor so that a test can first add windows, pick the focused one or
    // inject errors. Starting calls onApplicationActivated once when the observation succeeds,
    // which is why later counts of `activated` begin at 1.
    void start() {
        observer = AppObserver::create(recorder->callbacks(recorder));
        p.settle();
    }
    // Shifts the window ten units from where it stands, so each call is a real change of frame and
    // can be repeated on the same window.
    void nudge(WindowId w) {
        const Rect f = d.screenFrame(w);
        d.setScreenFrame(w, f.offsetBy(10, 0));
        p.settle();
    }
    // Lines of the session log holding `text`, indented incident context left out.
    std::vector<std::string> lines(const std::string& text) const {
        // Asks for the log's full capacity of recent lines, so a count covers the whole test
        // unless it writes more than that. Matches come back in log order, which lets the flood
        // test take the last one as the newest.
        std::vector<std::string> found;
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        for (std::string line; std::getline(tail, line);) {
            if (!line.starts_with(" ") && line.find(text) != std::string::npos) found.push_back(line);
        }
        return found;
    }
    // Posts the activation alone, without making the application frontmost, so a test can announce
    // one application while another stays in front. The pid must belong to a running application,
    // since the lookup is dereferenced unchecked.
    void postActivation(int32_t pid) {
        d.notificationCenter().post(Workspace::didActivateApplicationNotification, nullptr,
                                    {{Workspace::applicationKey, std::any(*d.runningApplication(pid))}});
    }

    // Declared first because `d` refers into it and because members are destroyed in reverse: the
    // observer goes first, while the desktop it is registered with still exists.
    SimPlatform p;
    SimDesktop& d = p.desktop;
    int32_t editor = 0;
    int32_t browser = 0;
    WindowId editorWindow;
    WindowId browserWindow;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<AppObserver> observer;
};

TEST_F(AppObserverTest, ObservesTheFrontmostApplicationAndItsFocusedWindowAtOnce) {
    // The second window makes the choice meaningful: the editor now has two, and raising the first
    // again makes it the focused one that the observer must pick.
    const WindowId background = p.addWindow(editor, Rect(0, 0, 600, 400), "Notes");
    d.raise(editorWindow);
    p.settle();
    start();
    EXPECT_EQ(recorder->activated, 1);
    EXPECT_EQ(lines("[INFO] [AppObserver]").size(), 2u);
    EXPECT_EQ(lines("Démarrage observation name=").size(), 1u);

    nudge(editorWindow);
    EXPECT_EQ(recorder->moved, 1);
    // Two different misses: `background` belongs to the observed application but is not its
    // focused window, while `browserWindow` belongs to another application. Neither may add to the
    // count.
    nudge(background);
    nudge(browserWindow);
    EXPECT_EQ(recorder->moved, 1) << "only the observed window's moves count";
    EXPECT_EQ(lines("Fenêtre observée déplacée").size(), 1u);
    EXPECT_EQ(recorder->focused, 0);
}

TEST_F(AppObserverTest, AFocusChangeMovesTheObservationToTheNewFocusedWindow) {
    const WindowId other = p.addWindow(editor, Rect(0, 0, 600, 400), "Notes");
    d.raise(editorWindow);
    p.settle();
    start();
    d.raise(other);
    p.settle();
    EXPECT_EQ(recorder->focused, 1);
    // The old window is moved first: had its registration survived the focus change, `moved` would
    // already be 1 here.
    nudge(editorWindow);
    EXPECT_EQ(recorder->moved, 0);
    nudge(other);
    EXPECT_EQ(recorder->moved, 1);
    EXPECT_EQ(lines("Fenêtre observée mise à jour previous=window-" + std::to_string(editorWindow.number) +
                    " next=window-" + std::to_string(other.number))
                  .size(),
              1u);
}

TEST_F(AppObserverTest, ReportsWindowsThatAppearAndDisappear) {
    const WindowId present = p.addWindow(editor, Rect(0, 0, 600, 400), "Present before");
    d.raise(editorWindow);
    p.settle();
    start();

    // Without a window number, this window has to be named by process and identifier, unlike the
    // others in this test, which are named by number.
    const WindowId created = d.addWindow(editor, {.title = "New",
                                                  .frame = d.toAXRect(Rect(0, 0, 500, 400)),
                                                  .hasWindowNumberAttribute = false,
                                                  .identifier = "doc-3"});
    p.settle();
    d.setMinimized(editorWindow, true);
    p.settle();
    d.setMinimized(editorWindow, false);
    p.settle();
    // Taken while the window is open, to compare with the first event after the window has closed.
    const AXElement createdElement = d.element(created);
    d.close(created);  // its element can no longer be read: named by what was seen
    p.settle();
    d.close(present);  // never appeared, moved or focused while observed
    p.settle();

    const auto& e = recorder->events;
    // In order: the new window appears, the editor's window disappears when minimized and appears
    // when restored, then the two closes. Minimizing therefore counts as a disappearance although
    // the window still exists.
    ASSERT_EQ(e.size(), 5u);
    ASSERT_TRUE(e[0].asAppeared());
    EXPECT_EQ(e[0].asAppeared()->element, createdElement);
    ASSERT_TRUE(e[1].asDisappeared());
    EXPECT_EQ(e[1].asDisappeared()->windowID, WindowID::cgWindowID(editorWindow.number));
    ASSERT_TRUE(e[2].asAppeared());
    EXPECT_EQ(e[2].asAppeared()->element, d.element(editorWindow));
    ASSERT_TRUE(e[3].asDisappeared());
    EXPECT_EQ(e[3].asDisappeared()->windowID, WindowID::processAndIdentifier(editor, "doc-3"));
    ASSERT_TRUE(e[4].asDisappeared());
    // The observer must have learnt this identity from its listing of the application's windows,
    // as no earlier notification concerned this window.
    EXPECT_EQ(e[4].asDisappeared()->windowID, WindowID::cgWindowID(present.number));
    EXPECT_EQ(e[0].logLabel(), "appeared");
    EXPECT_EQ(e[1].logLabel(), "disappeared");
}

TEST_F(AppObserverTest, WindowsSharingAnIdentityAreToldApartForTheSession) {
    // Both windows have the same process, identifier and frame and no window number, so process
    // and identifier alone would give them one identity.
    auto twin = [&](const char* title) {
        return d.addWindow(editor, {.title = title,
                                    .frame = d.toAXRect(Rect(0, 0, 500, 400)),
                                    .hasWindowNumberAttribute = false,
                                    .identifier = "editor-document"});
    };
    const WindowId first = twin("One");
    const WindowId second = twin("Two");
    p.settle();
    start();
    // Computed before the close, while the element can still be read. The expectation below pins
    // its form: process plus element hash, which differs between the twins where the identifier
    // does not.
    const WindowID firstFallback = WindowID::sessionFallback(d.element(first), d);
    EXPECT_EQ(firstFallback,
              WindowID::processAndElementHash(editor, WindowID::elementHashValue(d.element(first))));
    d.close(first);
    p.settle();
    ASSERT_EQ(recorder->events.size(), 1u);
    EXPECT_EQ(recorder->events[0].asDisappeared()->windowID, firstFallback);
    // The other twin keeps the identity it was seen with.
    d.setMinimized(second, true);
    p.settle();
    ASSERT_EQ(recorder->events.size(), 2u);
    // With the first twin closed, the identifier would be unique again. The identity must not fall
    // back to it, or an owner that knew this window by its session identity would no longer
    // recognise it.
    EXPECT_EQ(recorder->events[1].asDisappeared()->windowID, WindowID::sessionFallback(d.element(second), d));
}

TEST_F(AppObserverTest, DestroyedElementsThatWereNeverWindowsReportNothing) {
    start();
    const AXElement menu = d.addElement(editor, "AXMenu");
    // The second element is an AXSheet that carries AXStandardWindow, so that value alone must not
    // make it a window. Each of the two destructions leaves one line in the log and no event.
    const AXElement sheet = d.addElement(editor, "AXSheet", "AXStandardWindow");
    d.destroyElement(menu);
    d.destroyElement(sheet);
    p.settle();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(lines("Élément détruit ignoré").size(), 2u);
}

// A refresh can find a closed window already gone from the application's list while the notification
// of its destruction is still queued; the window must be reported all the same, under what was seen.
TEST_F(AppObserverTest, AWindowClosedWhileARefreshRunsIsStillReported) {
    const WindowId closing = p.addWindow(editor, Rect(0, 0, 600, 400), "Closing");
    d.raise(editorWindow);
    p.settle();
    RelayingAccessibility relay(d);
    // Built by hand instead of through start() because the observer needs the relay as its
    // accessibility interface; the other dependencies are the platform's own.
    const auto relayed =
        AppObserver::create(recorder->callbacks(recorder),
                            {&relay, p.platform.workspace, p.platform.mainQueue, WindowManager::shared()});
    p.settle();

    // Saved before the close so that its destruction can be delivered a second time at the end of
    // the test.
    const AXElement closed = d.element(closing);
    d.close(closing);
    // The direct call makes the refresh run after the close but before the queued destruction is
    // delivered. A refresh that simply replaced the known windows with the current list would lose
    // the name needed for the report.
    relay.deliver(d.element(editorWindow), ax::focusedWindowChangedNotification);  // refreshes now
    p.settle();
    ASSERT_EQ(recorder->events.size(), 1u);
    ASSERT_TRUE(recorder->events[0].asDisappeared());
    EXPECT_EQ(recorder->events[0].asDisappeared()->windowID, WindowID::cgWindowID(closing.number));

    // Reported once: its identity is spent.
    relay.deliver(closed, ax::uiElementDestroyedNotification);
    EXPECT_EQ(recorder->events.size(), 1u);
}

// The last activation comes 0.1 s after the first. The next steps reach 0.119 s and then 0.121 s
// after that last one, so the delay must count from the latest activation; counted from the first,
// it would have run out by the earlier check.
TEST_F(AppObserverTest, ActivationsAreDebouncedAndObserveWhatIsFrontmostThen) {
    start();
    d.activate(browser);
    p.queue.advance(0.05);
    d.activate(editor);
    p.queue.advance(0.05);
    d.activate(browser);
    p.queue.advance(0.119);
    EXPECT_EQ(recorder->activated, 1) << "not yet";
    p.queue.advance(0.002);
    // One for the start and one for the whole burst. All three activations are logged as they
    // come, but only the browser, frontmost when the delay ends, is observed.
    EXPECT_EQ(recorder->activated, 2);
    EXPECT_EQ(lines("Démarrage observation name=").size(), 2u);
    EXPECT_EQ(lines("Application activée name=").size(), 3u);
    nudge(browserWindow);
    nudge(editorWindow);
    EXPECT_EQ(recorder->moved, 1);
}

TEST_F(AppObserverTest, ReactivatingTheObservedApplicationOnlyRefreshes) {
    start();
    postActivation(editor);
    p.queue.advance(0.2);
    // Stays at the 1 from the start: announcing the application already observed refreshes it,
    // with no cleanup and no second report to the owner. The registrations survive, as the move
    // below shows.
    EXPECT_EQ(recorder->activated, 1);
    EXPECT_EQ(lines("Observation AX conservée pour la même app active pid=" + std::to_string(editor)).size(),
              1u);
    EXPECT_TRUE(lines("Nettoyage observation AX").empty());
    nudge(editorWindow);
    EXPECT_EQ(recorder->moved, 1);
}

TEST_F(AppObserverTest, AnApplicationWithoutAUsableWindowIsPassedOver) {
    start();
    const int32_t empty = p.addApp("Empty");
    const int32_t collapsed = p.addApp("Collapsed");
    p.addWindow(collapsed, Rect(0, 0, 0, 0), "Zero");
    // Two ways of having nothing to observe: no window at all, and one window of zero size. Each
    // is tried past the debounce, and each leaves the earlier observation in place.
    for (int32_t pid : {empty, collapsed}) {
        d.activate(pid);
        p.queue.advance(0.2);
    }
    EXPECT_EQ(lines("Observation AX ignorée (aucune fenêtre exploitable) name=").size(), 2u);
    EXPECT_EQ(recorder->activated, 1);
    nudge(editorWindow);
    EXPECT_EQ(recorder->moved, 1) << "the previous application is still observed";
}

TEST_F(AppObserverTest, ASpaceChangeIsReportedAtOnceAndReobservedAfterItSettles) {
    start();
    const ScreenId screen = d.screenIds()[0];
    const SpaceId first = d.currentSpace(screen);
    const SpaceId second = d.addSpace(screen);
    d.switchSpace(second);
    p.settle();
    EXPECT_EQ(recorder->spaceChanged, 1);
    p.queue.advance(0.15);
    d.switchSpace(first);
    p.settle();
    EXPECT_EQ(recorder->spaceChanged, 2);
    const std::string reobserved = "Observation AX conservée pour la même app active";
    // By now 0.34 s have passed since the first change but only 0.19 s since the second. The
    // re-observation is still due, and comes once for both changes, within the next 0.02 s.
    p.queue.advance(0.19);
    EXPECT_TRUE(lines(reobserved).empty()) << "the second change restarted the delay";
    p.queue.advance(0.02);
    EXPECT_EQ(lines(reobserved).size(), 1u);
}

TEST_F(AppObserverTest, WithoutPermissionTheObservationIsDroppedUntilObservedAgain) {
    start();
    d.setTrusted(false);
    // The missing permission is noticed when the next activation is handled, and that is what
    // triggers the cleanup. Its log line names the editor, the application being dropped, not the
    // browser coming forward.
    d.activate(browser);
    p.settle();
    EXPECT_EQ(lines("Activation ignorée, permissions d'accessibilité absentes.").size(), 1u);
    EXPECT_EQ(lines("Nettoyage observation AX reason=activation sans permissions AX appPID=" +
                    std::to_string(editor) + " observedWindowID=")
                  .size(),
              1u);
    // The observer is gone with the permission: removing its registrations fails, and says so.
    EXPECT_EQ(lines("AXObserverRemoveNotification(kAXWindowMovedNotification) échoué (-25211).").size(), 1u);
    // Permission coming back does not restart anything by itself: the move goes uncounted until
    // another change makes the observer look again.
    d.setTrusted(true);
    nudge(editorWindow);
    EXPECT_EQ(recorder->moved, 0);

    // With nothing held, a cleanup has nothing to say.
    d.setTrusted(false);
    d.switchSpace(d.addSpace(d.screenIds()[0]));
    p.settle();
    // The change is logged as ignored and not passed to the owner. The cleanup count below stays
    // at the one line from the activation.
    EXPECT_EQ(lines("Changement de Space ignoré, permissions d'accessibilité absentes.").size(), 1u);
    EXPECT_EQ(lines("Nettoyage observation AX").size(), 1u);
    EXPECT_EQ(recorder->spaceChanged, 0);
}

TEST_F(AppObserverTest, AReplacedObserverNeverRunsBesideItsSuccessor) {
    start();
    std::weak_ptr<AppObserver> first = observer;
    // The permission goes, the owner lets go, the permission comes back and a new observer starts.
    d.setTrusted(false);
    observer.reset();
    // Letting go must destroy the observer at once. A strong reference held by a registration or a
    // queued task would keep it running beside the next one.
    EXPECT_TRUE(first.expired());
    d.setTrusted(true);
    auto successor = std::make_shared<Recorder>();
    observer = AppObserver::create(successor->callbacks(successor));
    p.settle();

    // The first recorder is still alive in the fixture, so anything a surviving observer reported
    // would be counted there. All events must reach the successor, once each.
    nudge(editorWindow);
    d.raise(p.addWindow(editor, Rect(0, 0, 500, 400)));
    p.settle();
    EXPECT_EQ(successor->moved, 1);
    EXPECT_EQ(successor->focused, 1);
    EXPECT_EQ(recorder->moved, 0);
    EXPECT_EQ(recorder->focused, 0);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(lines("Deinit, nettoyage final de l'observation AX").size(), 1u);
}

TEST_F(AppObserverTest, AFocusNotificationWhoseElementCannotBeReadIsDropped) {
    const WindowId other = p.addWindow(editor, Rect(0, 0, 600, 400), "Notes");
    d.raise(editorWindow);
    p.settle();
    start();
    d.raise(other);
    d.close(other);  // gone before the notification is delivered; the focus returns to the first window
    p.settle();
    EXPECT_EQ(lines("Notification focus ignorée (PID incohérent) activePID=" + std::to_string(editor) +
                    " elementPID=nil")
                  .size(),
              1u);
    // Two focus changes were announced, to the closed window and back to the first. Only the
    // second has an element that can still be read, so the count is 1 and not 2.
    EXPECT_EQ(recorder->focused, 1);
}

TEST_F(AppObserverTest, RecoveryIsBoundedToThreeAttemptsPerProcess) {
    start();
    d.close(editorWindow);
    // One second leaves room for more retries than are allowed: exactly three attempts are logged,
    // then a single line saying that recovery is suspended.
    p.queue.advance(1);
    EXPECT_EQ(lines("Tentative recovery frontmost reason=frontmost nil, observed window cleared").size(), 3u);
    EXPECT_EQ(lines("Recovery frontmost suspendu reason=frontmost nil, observed window cleared appPID=" +
                    std::to_string(editor) + " attempts=3")
                  .size(),
              1u);

    // A window again: the observation follows it and the attempts start over.
    const WindowId next = p.addWindow(editor, Rect(0, 0, 500, 400));
    p.settle();
    nudge(next);
    EXPECT_EQ(recorder->moved, 1);
    d.close(next);
    p.queue.advance(1);
    // Three attempts from before and three new ones. Had the count not been reset when a window
    // was observed again, the total would have stayed at 3.
    EXPECT_EQ(lines("Tentative recovery frontmost").size(), 6u);
}

TEST_F(AppObserverTest, RegistrationFailuresAreReportedByKind) {
    // Three outcomes are set up: an unsupported notification gives a warning, a transient failure
    // for the focus gives a "transient error" line, and a transient failure for destruction leaves
    // no line. None of them stops the observation from starting.
    d.setNotificationError(editor, ax::windowCreatedNotification, AXError::attributeUnsupported);
    d.setNotificationError(editor, ax::uiElementDestroyedNotification, AXError::cannotComplete);
    d.setNotificationError(editor, ax::focusedWindowChangedNotification, AXError::cannotComplete);
    start();
    EXPECT_EQ(lines("[WARN] [AppObserver]").size(), 1u);
    EXPECT_EQ(lines("AXObserverAddNotification(kAXWindowCreatedNotification) échoué (-25205).").size(), 1u);
    EXPECT_EQ(
        lines("AXObserverAddNotification(kAXFocusedWindowChangedNotification) transient error (-25204).")
            .size(),
        1u);
    EXPECT_TRUE(lines("kAXUIElementDestroyedNotification").empty());
    EXPECT_EQ(recorder->activated, 1);

    // What could not be registered is not registered: removing it at cleanup is not worth a line.
    d.activate(browser);
    p.queue.advance(0.2);
    EXPECT_EQ(lines("Nettoyage observation AX reason=reconfiguration observation application").size(), 1u);
    // This application had registrations that failed, so a cleanup that tried to remove them all
    // would log errors for those never made.
    EXPECT_TRUE(lines("RemoveNotification").empty());
}

TEST_F(AppObserverTest, MovingTheWindowRegistrationsReportsEveryFailure) {
    d.setNotificationError(editor, ax::windowMovedNotification, AXError::cannotComplete);
    const WindowId other = p.addWindow(editor, Rect(0, 0, 600, 400), "Notes");
    d.raise(editorWindow);
    p.settle();
    start();
    d.raise(other);
    p.settle();
    // Taken once, after both registrations were tried. The lines are matched by their ending
    // because what is logged comes after a prefix.
    const auto debug = lines("[DEBUG] [AppObserver]");
    auto logged = [&](const std::string& text) {
        return std::count_if(debug.begin(), debug.end(),
                             [&](const std::string& line) { return line.ends_with(text); });
    };
    // The first failure comes from the start on the editor's first window, the second from the
    // move to `other`. In between, removing the registration that never succeeded fails as well
    // and, unlike at a cleanup, is reported.
    EXPECT_EQ(logged("AXObserverAddNotification(kAXWindowMovedNotification) transient error (-25204)."), 2);
    EXPECT_EQ(logged("AXObserverRemoveNotification(AXWindowMoved) transient error (-25210)."), 1);
    // Both codes, -25204 and -25210, fall in the ranges that isTransientAXNotificationError
    // accepts, so neither rises to a warning.
    EXPECT_TRUE(lines("[WARN] [AppObserver]").empty());
}

TEST_F(AppObserverTest, EveryListedWindowIsNamedWhenItClosesHoweverManyTheApplicationHas) {
    // Together with the editor's first window this makes identityCacheLimit + 1, one more than the
    // limit.
    std::vector<WindowId> windows{editorWindow};
    for (size_t i = 0; i < AppObserver::identityCacheLimit; ++i)
        windows.push_back(p.addWindow(editor, Rect(0, 0, 400, 300)));
    d.raise(editorWindow);
    p.settle();
    start();
    auto key = [&](WindowId w) { return WindowID::elementHashValue(d.element(w)); };
    // Sorted by the hash of their elements, so front() and back() are the extremes of the key
    // order. If the bound were applied to listed windows by key, one of these ends would be the
    // one forgotten.
    std::sort(windows.begin(), windows.end(), [&](WindowId a, WindowId b) { return key(a) < key(b); });

    // More windows than the bound on departed identities: the one with the smallest key is named too.
    for (const WindowId w : {windows.front(), windows.back()}) {
        d.close(w);
        p.settle();
    }
    ASSERT_EQ(recorder->events.size(), 2u);
    EXPECT_EQ(recorder->events[0].asDisappeared()->windowID, WindowID::cgWindowID(windows.front().number));
    EXPECT_EQ(recorder->events[1].asDisappeared()->windowID, WindowID::cgWindowID(windows.back().number));
    EXPECT_TRUE(lines("jamais vu comme fenêtre").empty());
}

// What other clients do as often as they like (move a window, flip the focus, the Space or the active
// application, close windows in the background) writes ten lines a second from each place at most: the
// rest of the second fold into one line with their count, and every event is still told.
TEST_F(AppObserverTest, AFloodOfWhatOtherClientsDoFoldsItsLinesPastTenASecond) {
    constexpr int flood = 100;
    const WindowId notes = p.addWindow(editor, Rect(0, 0, 600, 400), "Notes");
    std::vector<WindowId> tabs;
    for (int i = 0; i < flood; ++i) tabs.push_back(p.addWindow(browser, Rect(0, 0, 500, 400), "Tab"));
    d.raise(editorWindow);
    p.settle();
    start();
    const ScreenId screen = d.screenIds()[0];
    // The current Space comes first, so index (i + 1) % 2 begins with the other one and every
    // switch is a real change. The focus case likewise begins with `notes`, since the editor's
    // first window already has the focus.
    const SpaceId spaces[] = {d.currentSpace(screen), d.addSpace(screen)};
    const struct {
        std::vector<std::string> lines;
        // Called with the round number from 0 to 99. The two-line case checks both texts
        // separately, because each place that logs has its own budget.
        std::function<void(int)> event;
    } cases[] = {
        {{"Fenêtre observée déplacée windowID="}, [&](int) { nudge(editorWindow); }},
        {{"Fenêtre focalisée changée", "Fenêtre observée mise à jour previous=window-"},
         [&](int i) { d.raise(i % 2 ? editorWindow : notes); }},
        {{"Changement de Space détecté"}, [&](int i) { d.switchSpace(spaces[(i + 1) % 2]); }},
        {{"Application activée name="}, [&](int i) { postActivation(i % 2 ? editor : browser); }},
        {{"Fenêtre disparue hors observation windowID="},
         [&](int i) { d.close(tabs[static_cast<size_t>(i)]); }},
    };
    constexpr auto budget = static_cast<size_t>(SessionFileLogger::foldBudget);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        for (int i = 0; i < flood; ++i) {
            c.event(i);
            p.settle();
        }
        // Within the second, only the budget has been written. The fold line appears once the
        // second is over, which is why the clock advances before the next check.
        for (const auto& line : c.lines) EXPECT_EQ(lines(line).size(), budget) << line;
        p.queue.advance(1);
        for (const auto& line : c.lines) {
            const auto written = lines(line);
            ASSERT_EQ(written.size(), budget + 1) << line;
            // The marker " | folded=" is ten characters long, so the number starts at folded + 10.
            const size_t folded = written.back().find(" | folded=");
            ASSERT_NE(folded, std::string::npos) << written.back();
            // The line carrying the count is itself one of the events. With a budget of 10, 100
            // events give ten plain lines, one fold line and a count of 89: 10 + 1 + 89 = 100.
            EXPECT_EQ(budget + 1 + std::stoul(written.back().substr(folded + 10)), size_t{flood}) << line;
        }
        p.queue.advance(1);  // past any re-observation the events asked for
    }
}

TEST_F(AppObserverTest, AnUnknownNotificationIsLoggedAndRecordedAsAnIncident) {
    RelayingAccessibility relay(d);
    // Gone before the relay it calls.
    const auto relayed =
        AppObserver::create(recorder->callbacks(recorder),
                            {&relay, p.platform.workspace, p.platform.mainQueue, WindowManager::shared()});
    p.settle();
    relay.deliver(d.element(editorWindow), "AXTitleChanged");
    EXPECT_EQ(lines("Notification AX non gérée name=").size(), 1u);
    const auto incident = SessionFileLogger::shared()->latestIncidentSnapshot();
    ASSERT_TRUE(incident);
    EXPECT_EQ(incident->category, "AppObserver");
    EXPECT_EQ(incident->summary, "Notification AX non gérée");
    // The details are compared whole, so an added, missing or reordered entry fails. The window is
    // named in the same "window-" form as in the log.
    EXPECT_EQ(incident->details,
              (std::vector<std::string>{"notification=AXTitleChanged",
                                        "windowID=window-" + std::to_string(editorWindow.number)}));
}

TEST_F(AppObserverTest, NotificationsAfterCleanupAreDropped) {
    RelayingAccessibility relay(d);
    // Gone before the relay it calls.
    const auto relayed =
        AppObserver::create(recorder->callbacks(recorder),
                            {&relay, p.platform.workspace, p.platform.mainQueue, WindowManager::shared()});
    p.settle();
    // The activation without permission makes the observer drop its observation, while the relay
    // keeps the callback it was given and can still call it.
    d.setTrusted(false);
    d.activate(browser);
    p.settle();
    // Restored before delivering, so that what stops the notifications is the ended observation
    // and not a failed permission check.
    d.setTrusted(true);
    const AXElement window = d.element(editorWindow);
    for (const char* name :
         {ax::focusedWindowChangedNotification, ax::windowMovedNotification, ax::windowCreatedNotification,
          ax::uiElementDestroyedNotification, "AXTitleChanged"})
        relay.deliver(window, name);
    // Even the unknown name leaves no trace: the test for an ended observation comes before the
    // one for the kind of notification.
    EXPECT_EQ(recorder->focused + recorder->moved, 0);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_TRUE(lines("Notification AX non gérée").empty());
}

TEST_F(AppObserverTest, AnObserverThatCannotBeCreatedIsTriedAgainAtTheNextChange) {
    d.setObserverCreationError(editor, AXError::failure);
    start();
    EXPECT_EQ(lines("[ERROR] [AppObserver]").size(), 1u);
    EXPECT_EQ(lines("AXObserverCreate échoué (-25200).").size(), 1u);
    // The owner is told of an activation only when an observation has really started, so a failed
    // creation reports none.
    EXPECT_EQ(recorder->activated, 0);
    nudge(editorWindow);
    EXPECT_EQ(recorder->moved, 0);

    d.setObserverCreationError(editor, std::nullopt);
    d.switchSpace(d.addSpace(d.screenIds()[0]));
    // Long enough for the delayed re-observation that follows a Space change, which is what makes
    // the second attempt. The activation is then reported for the first time.
    p.queue.advance(0.25);
    EXPECT_EQ(recorder->activated, 1);
    nudge(editorWindow);
    EXPECT_EQ(recorder->moved, 1);
}

// A new program's first window is listed before the program comes to the front (on X11 with its
// launch): it appears all the same, once, whether or not the program is observed later.
TEST_F(AppObserverTest, ANewProgramsFirstWindowAppearsBeforeTheProgramIsFrontmost) {
    start();
    const int32_t terminal = p.addApp("Terminal");
    const WindowId first = p.addWindow(terminal, Rect(200, 0, 600, 400), "shell");
    p.settle();
    // The terminal has not been activated, so this report cannot come from observing it as the
    // frontmost application.
    ASSERT_EQ(recorder->events.size(), 1u);
    ASSERT_TRUE(recorder->events[0].asAppeared());
    EXPECT_EQ(recorder->events[0].asAppeared()->element, d.element(first));

    d.activate(terminal);
    // Past the debounce, so the terminal is now observed and its windows listed. The listing must
    // recognise the window already reported.
    p.queue.advance(0.2);
    EXPECT_EQ(recorder->activated, 2);
    EXPECT_EQ(recorder->events.size(), 1u) << "observing the program reports its window again";
}

// Windows of applications in the background come and go as the frontmost one's do, each reported once.
TEST_F(AppObserverTest, BackgroundApplicationsWindowsAreReportedWhenTheyComeAndGo) {
    start();
    const WindowId opened = p.addWindow(browser, Rect(0, 0, 500, 400), "Tab");
    const WindowId own = p.addWindow(editor, Rect(0, 0, 500, 400), "Notes");
    p.settle();
    d.close(browserWindow);  // present before the start
    // A menu destroyed in a background application must add nothing, which the total of four
    // events confirms.
    d.destroyElement(d.addElement(browser, "AXMenu"));
    p.settle();
    d.terminate(browser);  // its last window goes with it
    p.settle();

    const auto& e = recorder->events;
    // Two appearances, then the browser's first window closed by hand, then its remaining tab when
    // the program ends. The editor's own window is visible both to the observation and to the
    // watch, yet counts once.
    ASSERT_EQ(e.size(), 4u);
    ASSERT_TRUE(e[0].asAppeared());
    EXPECT_EQ(e[0].asAppeared()->element.pid, browser);
    ASSERT_TRUE(e[1].asAppeared());
    EXPECT_EQ(e[1].asAppeared()->element, d.element(own)) << "the observed application's window, once";
    ASSERT_TRUE(e[2].asDisappeared());
    EXPECT_EQ(e[2].asDisappeared()->windowID, WindowID::cgWindowID(browserWindow.number));
    EXPECT_EQ(e[2].asDisappeared()->processID, browser);
    ASSERT_TRUE(e[3].asDisappeared());
    EXPECT_EQ(e[3].asDisappeared()->windowID, WindowID::cgWindowID(opened.number));
}

// The watch keeps naming an application's windows while it is observed, for when it no longer is.
TEST_F(AppObserverTest, AWindowOpenedWhileObservedIsNamedWhenItClosesInTheBackground) {
    start();
    // Has no window number, so it can only be named from what was seen while it was open.
    const WindowId notes = d.addWindow(editor, {.title = "Notes",
                                                .frame = d.toAXRect(Rect(0, 0, 500, 400)),
                                                .hasWindowNumberAttribute = false,
                                                .identifier = "notes"});
    p.settle();
    d.activate(browser);
    p.queue.advance(0.2);
    d.close(notes);
    p.settle();
    ASSERT_EQ(recorder->events.size(), 2u);
    ASSERT_TRUE(recorder->events[1].asDisappeared());
    // The first event is its appearance. By the time it closes the browser is the observed
    // application, so the name comes from the watch and not from the editor's former observation.
    EXPECT_EQ(recorder->events[1].asDisappeared()->windowID, WindowID::processAndIdentifier(editor, "notes"));
}

// A program's windows and its coming to the front can reach the observer in any order: the observation
// may start after a window was created but before the watch heard of it, or before the program's launch
// is handled. Each window created appears once whatever the order.
struct AppearanceOrder {
    // Also becomes the suffix of the test's name, so it must be unique in the list and use only
    // characters that a test name allows.
    const char* name;
    bool launchedInThatTurn;         // the program starts with its window, its launch not yet handled
    bool anotherWindowOnceObserved;  // a second window opens once the observation has started
};

// Found by GoogleTest through argument-dependent lookup, so that a failure shows the case's name
// instead of the bytes of the struct.
void PrintTo(const AppearanceOrder& order, std::ostream* out) {
    *out << order.name;
}

class AppObserverAppearanceOrderTest : public AppObserverTest,
                                       public ::testing::WithParamInterface<AppearanceOrder> {};

TEST_P(AppObserverAppearanceOrderTest, EachNewWindowAppearsOnceWhenTheObservationStartsInBetween) {
    const AppearanceOrder order = GetParam();
    start();
    // Stays 0 for a new program until the queued task below launches it. The tasks capture it by
    // reference and so see the value at the time they run.
    int32_t terminal = order.launchedInThatTurn ? 0 : p.addApp("Terminal");
    p.settle();

    // Queued ahead of the activation's debounce, due at the same time: the window is created and its
    // program made frontmost in the turn that starts the observation, just before it, so that the
    // observation lists the window while its creation is still on its way.
    std::vector<WindowId> created;
    // Tasks due at the same moment run in the order they were queued, so this must be queued
    // before the activation that arms the debounce.
    p.queue.asyncAfter(AppObserver::activationDelay, [&] {
        if (order.launchedInThatTurn) terminal = p.addApp("Terminal");
        created.push_back(p.addWindow(terminal, Rect(200, 0, 600, 400), "shell"));
        d.activate(terminal);
    });
    // The browser serves only to arm the debounce. When it ends, the observer looks at what is
    // frontmost then, which the task above has just made the terminal.
    d.activate(browser);
    p.settle();  // arms the debounce
    if (order.anotherWindowOnceObserved) {
        // Runs right after the observation starts, before anything queued by the first window.
        p.queue.asyncAfter(AppObserver::activationDelay, [&] {
            created.push_back(p.addWindow(terminal, Rect(300, 0, 600, 400), "second"));
        });
    }
    p.queue.advance(1.0);

    // One for the start and one for the terminal. A 3 would mean that the browser had been
    // observed as well, and the order under test would not have occurred.
    ASSERT_EQ(recorder->activated, 2) << "the observation moved to the new program";
    const auto started = lines("Démarrage observation");
    EXPECT_EQ(std::count_if(started.begin(), started.end(),
                            [&](const std::string& line) {
                                // The spaces on both sides make the match exact: without the last
                                // one, pid 12 would also match a line for pid 123.
                                return line.find(" pid=" + std::to_string(terminal) + " ") !=
                                       std::string::npos;
                            }),
              1);
    std::vector<AXElement> appeared;
    for (const auto& e : recorder->events) {
        if (const auto* a = e.asAppeared()) appeared.push_back(a->element);
    }
    std::vector<AXElement> expected;
    for (const WindowId w : created) expected.push_back(d.element(w));
    // Equal sizes together with a count of one for each expected element rule out a missing
    // window, a repeated one and one that was not created here, without fixing the order of
    // arrival.
    EXPECT_EQ(appeared.size(), expected.size());
    for (const auto& element : expected)
        EXPECT_EQ(std::count(appeared.begin(), appeared.end(), element), 1) << "token " << element.token;

    // Observing it again later reports nothing more.
    d.activate(editor);
    p.queue.advance(0.2);
    d.activate(terminal);
    p.queue.advance(0.2);
    // Compared with all events, not only appearances, so it also shows that no disappearance was
    // reported at any point in the test.
    EXPECT_EQ(recorder->events.size(), appeared.size());
}

// Covers all four combinations of the two flags.
INSTANTIATE_TEST_SUITE_P(Orders, AppObserverAppearanceOrderTest,
                         ::testing::Values(AppearanceOrder{"RunningProgram", false, false},
                                           AppearanceOrder{"RunningProgramThenASecondWindow", false, true},
                                           AppearanceOrder{"NewProgram", true, false},
                                           AppearanceOrder{"NewProgramThenASecondWindow", true, true}),
                         [](const ::testing::TestParamInfo<AppearanceOrder>& info) {
                             return std::string(info.param.name);
                         });

TEST(AppObserverErrors, TransientCodes) {
    // Goes through every code from -25215 up to 0, so the edges of both ranges are tested: -25206
    // and -25205 lie between them and are not transient, nor are -25211, -25199 or 0.
    for (int32_t code = -25215; code <= 0; ++code) {
        const bool expected = (code >= -25210 && code <= -25207) || (code >= -25204 && code <= -25200);
        EXPECT_EQ(AppObserver::isTransientAXNotificationError(static_cast<AXError>(code)), expected) << code;
    }
}

}  // namespace
