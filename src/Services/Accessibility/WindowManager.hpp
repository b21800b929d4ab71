// The one place that reads and moves other applications' windows: discovery of the visible windows of a
// screen, window identity, single-window reads and tests, focus and minimise, and the frame writer with
// its animation and final-frame checks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Accessibility.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Screens.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/WindowList.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale {

class ActiveSpaceResolver;

// Rectangles given and returned are in screen coordinates (origin at the bottom left of the primary
// screen, y up). Accessibility positions and window-list bounds are global and top-left based, measured
// from the primary screen's top edge; only this class converts between the two.
// Main thread only.
class WindowManager : public std::enable_shared_from_this<WindowManager> {
    struct Token {};

  public:
    // Bounds every call on an unresponsive application.
    static constexpr float messagingTimeout = 0.15f;
    static constexpr double minimumEligibleWidth = 180;
    static constexpr double minimumEligibleHeight = 120;
    // Window rectangles closer than this on every component count as the same.
    static constexpr double frameTolerance = 2;
    static constexpr size_t identityCacheLimit = 512;
    static constexpr double verificationDelay = 0.04;
    static constexpr int verificationAttempts = 3;
    // A batch of frames waits at most this long on the main thread; windows still on their way are
    // looked at again every check interval, without waiting, until the deadline.
    static constexpr double batchWait = 0.05;
    // Where whole frames are written, every wait of one action for windows to take their frames (its
    // single writes and batches) ends at most this long after the action's first, and the steps of an
    // animated snap wait at most its duration and this long in all; a window still on its way then is
    // looked at again later instead.
    static constexpr double actionFrameWait = 0.15;
    static constexpr double pendingFrameCheckInterval = 0.1;
    static constexpr double pendingFrameDeadline = 2.0;
    static constexpr int pendingFrameRetries = 3;
    // A write its window manager has not answered yet (stopped or busy) is no failure of the window: the
    // checks wait for the answer, and the pending-frame deadline counts from it. Not past this long, though.
    static constexpr double unansweredFrameDeadline = 60.0;
    // An animation this slow turns animated snaps off for a while.
    static constexpr double slowAnimationDuration = 1.0;
    static constexpr double premiumAnimationPause = 2.0;
    static constexpr double focusNavigationMaximumAge = 0.75;

    enum class SnapAnimationStyle { premium, instant };

    struct VisibleWindow {
        platform::AXElement windowElement;
        platform::Rect rect;  // the window-list rectangle, rounded outward
        friend bool operator==(const VisibleWindow&, const VisibleWindow&) = default;
    };
    struct MinimizedWindow {
        platform::AXElement windowElement;
        int32_t processIdentifier = 0;
        friend bool operator==(const MinimizedWindow&, const MinimizedWindow&) = default;
    };
    // One entry of the window server's list that lies on a screen.
    struct CGVisibleWindowInfo {
        uint32_t windowNumber = 0;
        int32_t processID = 0;
        platform::Rect rect;  // screen coordinates, rounded outward
        int order = 0;        // index in the full front-to-back list
    };
    struct VisibleWindowCacheEntry {
        std::vector<VisibleWindow> windows;
        double updatedAt = 0;  // uptime
    };

    struct Dependencies {
        platform::Accessibility* accessibility = nullptr;
        platform::WindowList* windowList = nullptr;
        platform::Screens* screens = nullptr;
        platform::Workspace* workspace = nullptr;
        platform::MainQueue* mainQueue = nullptr;
        platform::UserDefaults* userDefaults = nullptr;  // where the animation duration is kept
        ActiveSpaceResolver* spaceResolver = nullptr;    // for the per-screen cache keys
        platform::AppInfo appInfo;                       // named in the permission-request line
    };

    // Every dependency must be given.
    static std::shared_ptr<WindowManager> create(Dependencies dependencies);
    // The current platform's window manager.
    static std::shared_ptr<WindowManager> shared();

    WindowManager(Token, Dependencies dependencies);
    // Stops running animations; pending checks find the manager gone.
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // ---- Window lists and identity

    // The screen's layout-eligible windows, front to back, each matched to its window-list entry;
    // `excluding` is left out. A listing without exclusion that finds windows becomes the screen's cache.
    std::vector<VisibleWindow> visibleWindows(
        const platform::Screen& screen, const std::optional<platform::AXElement>& excluding = std::nullopt);
    // The screen's cached listing while it is at most `maximumAge` seconds old, else a fresh one.
    std::vector<VisibleWindow> visibleWindowsForFocusNavigation(
        const platform::Screen& screen, double maximumAge = focusNavigationMaximumAge);
    static bool shouldUseCachedVisibleWindows(size_t count, double updatedAt, double now, double maximumAge);
    // The window-number identity remembered for the element or for its process and frame, else the
    // element's base identity.
    WindowID stableWindowID(const platform::AXElement& window);
    // Minimised standard windows of regular applications, in the workspace's order.
    std::vector<MinimizedWindow> minimizedStandardWindows();
    // "pid:x:y:w:h" with each number rounded to the nearest integer.
    static std::string stableWindowFrameKey(int32_t processID, const platform::Rect& rect);

    // ---- Single windows

    void configureMessagingTimeout(const platform::AXElement& element);
    std::optional<platform::Point> copyCGPointAttribute(const char* attribute,
                                                        const platform::AXElement& element);
    std::optional<platform::Size> copyCGSizeAttribute(const char* attribute,
                                                      const platform::AXElement& element);
    std::optional<bool> boolAttribute(const char* attribute, const platform::AXElement& element);
    std::optional<std::string> stringAttribute(const char* attribute, const platform::AXElement& element);
    // None when the read fails; else whether the attribute holds a value.
    std::optional<bool> attributeExists(const char* attribute, const platform::AXElement& element);
    std::optional<uint32_t> windowNumber(const platform::AXElement& window);
    std::optional<std::string> title(const platform::AXElement& window);
    std::optional<std::string> bundleIdentifierForWindowElement(const platform::AXElement& window);
    std::optional<std::string> bundleIdentifier(const platform::AXElement& window) {
        return bundleIdentifierForWindowElement(window);
    }

    // A top-left position and size as a screen rectangle, rounded outward; none without screens.
    static std::optional<platform::Rect> appKitRect(platform::Point axPosition, platform::Size size,
                                                    const std::vector<platform::Screen>& screens);
    // A screen rectangle as the top-left position the accessibility interface takes.
    static platform::Point axPosition(const platform::Rect& rect,
                                      const std::vector<platform::Screen>& screens);
    // The window's frame in screen coordinates, rounded outward; none when it cannot be read.
    std::optional<platform::Rect> currentFrame(const platform::AXElement& window);
    std::optional<platform::Rect> frame(const platform::AXElement& window) { return currentFrame(window); }

    // 0 when the rectangles do not intersect or only touch.
    static double overlapArea(const platform::Rect& a, const platform::Rect& b);
    static double distanceBetween(const platform::Rect& a, const platform::Rect& b);

    // Not minimised, a window, a standard one when it says, and at least 180 by 120 when its frame reads.
    bool isEligiblePrimaryWindow(const platform::AXElement& window);
    bool isDialogWindowElement(const platform::AXElement& window);
    bool isDialogWindow(const platform::AXElement& window) { return isDialogWindowElement(window); }
    bool isFullscreenWindow(const platform::AXElement& window);
    bool isEligibleTilingWindow(const platform::AXElement& window);
    bool canMoveWindow(const platform::AXElement& window);

    // The frontmost application's focused window, else its first usable window.
    std::optional<platform::AXElement> getFrontmostWindow();
    std::optional<platform::AXElement> getFocusedWindow() { return getFrontmostWindow(); }
    // How a focus request ended: the window has the focus, the desktop kept it elsewhere, or the window
    // manager did not take the request within the messaging timeout (it may still move the focus later).
    enum class FocusOutcome { focused, refused, notAnswered };
    // Activates the window's application, raises the window and makes it the focused one; focused when the
    // application then reports it focused.
    FocusOutcome focus(const platform::AXElement& window);
    bool focusWindow(const platform::AXElement& window) { return focus(window) == FocusOutcome::focused; }
    // Whether the write was accepted.
    bool setWindowMinimized(const platform::AXElement& window, bool minimized);

    bool checkAccessibilityPermissions();
    // Lets the desktop ask the user; returns the trust state.
    bool requestAccessibilityPermissionsPrompt();

    // ---- Frame writing

    // Told once, on the main queue, when an animated snap has ended with its window away from the target:
    // a step was refused, the window went, or the final checks found it elsewhere. Not told when another
    // snap of the window or a cancel took over.
    using MissedSnapHandler = std::function<void()>;
    // Moves and resizes the window to the rectangle rounded outward. Full-screen windows are left alone
    // (true). An animated snap answers true once started, and tells `missed` should it end elsewhere; an
    // instant one answers whether the write went in.
    bool snapWindow(const platform::AXElement& window, const platform::Rect& rect, SnapAnimationStyle style,
                    MissedSnapHandler missed = {});
    // Whether the desktop can write the frames of several windows at once.
    bool canPrepareFrames() const { return ax().writesWholeFrames(); }
    // Sends the frames (screen rectangles, rounded outward) of several windows at once where the desktop
    // can: every request goes out before any is awaited, and the batch waits once, at most `batchWait`.
    // A window found in place afterwards is remembered, and the instant snap to that rectangle that
    // follows for it writes nothing; a window still on its way is checked later without blocking (one
    // retry when the window manager answered with another frame, then its frame is accepted). One flag
    // per target: whether its window arrived. Elsewhere none, and nothing is written.
    std::optional<std::vector<bool>> prepareFrames(
        const std::vector<std::pair<platform::AXElement, platform::Rect>>& targets);
    // Stops every running animation and makes pending final-frame checks stop.
    void cancelAllAnimations();
    // An animation started while an owner is set is filed under it, so that the owner can stop its own
    // animations and leave the others running.
    using AnimationOwner = uint64_t;
    AnimationOwner makeAnimationOwner();
    // Runs `body` with the animations it starts filed under `owner`.
    void withAnimationOwner(AnimationOwner owner, const std::function<void()>& body);
    // Stops the running animations filed under `owner` and makes their pending final-frame checks stop.
    void cancelAnimations(AnimationOwner owner);
    // Whether a window showing `frame` is where `target` puts it: within the tolerance, or off only as
    // its declared size constraints make it, its top-left corner in place.
    bool frameMeetsTarget(const platform::AXElement& window, const platform::Rect& frame,
                          const platform::Rect& target);
    // Whether a window showing `frame` is where it was sent when sent to `target`: the one judgement every
    // path makes of a window against its target. As frameMeetsTarget takes it, or off as its window manager
    // was found to keep it for that target, or by the same offset for another target of the same size (a
    // panel's strut applied to the whole screen moves every frame alike). Main queue only.
    bool isAt(const platform::AXElement& window, const platform::Rect& frame, const platform::Rect& target);
    // Whether the window can lie within `target` at all: no size it declares as its least is above it
    // (resize increments only leave it a little short). A window that cannot is no window of that zone,
    // however its write went.
    bool fitsWithin(const platform::AXElement& window, const platform::Rect& target);
    // Whether the window shows the target now (rounded outward), as frameMeetsTarget takes it, or the
    // frame its window manager was found to keep for that target.
    bool showsTarget(const platform::AXElement& window, const platform::Rect& target);
    // Each of minimum x, minimum y, width and height within the tolerance, inclusive.
    static bool rectsMatchApproximately(const platform::Rect& a, const platform::Rect& b, double tolerance);
    // 6 to 30 steps at about 60 a second.
    static int animationSteps(double duration);
    static double easeOutCubic(double progress);
    static platform::Rect interpolatedRect(const platform::Rect& from, const platform::Rect& to,
                                           double progress);
    // "x=… y=… w=… h=…": what is missing from `from` to reach `to`.
    static std::string frameDelta(const platform::Rect& from, const platform::Rect& to);
    // The key the animation of a window is filed under.
    static std::string windowIdentifier(const platform::AXElement& window);

    // Whether animated snaps are suspended now.
    bool isPremiumAnimationSuspended() const;
    // Whether an animated snap is moving the window now: its frame is on its way to the target.
    bool isAnimating(const platform::AXElement& window) const;
    // Whether the window is still on its way to a frame written for it: animated, awaited after a batch,
    // or sent and not yet answered by the window manager. Main queue only.
    bool isFrameOnItsWay(const platform::AXElement& window);
    // Whether the checks of the window's last write gave it up (it never stayed on its target, its
    // application or window manager taking it elsewhere each time) and it is still where they left it.
    // Main queue only.
    bool wasGivenUp(const platform::AXElement& window);
    // Whether the window manager has not answered the frame last written for the window yet (stopped or
    // busy): the window has neither taken it nor gone elsewhere, and where it is says nothing of the write.
    // Main queue only.
    bool isFrameUnanswered(const platform::AXElement& window);
    // Whether a window showing `frame` holds the frame its window manager was found to keep for `target`
    // (within what the window manager allows, as a panel or its borders make it). Main queue only.
    bool keepsFrameFor(const platform::AXElement& window, const platform::Rect& target,
                       const platform::Rect& frame) const {
        return holdsAcceptedFrame(window, target.integral(), frame);
    }
    // Whether the window has the frame this program last wrote for it: a move that brought it there was
    // the program's own. Main queue only.
    bool hasFrameWrittenForIt(const platform::AXElement& window);
    // Runs `then` on the main queue once none of the windows is on its way any more (its window manager
    // has answered what was written), or once the pending-frame deadline has passed since the window manager
    // answered them (at most the unanswered-frame deadline).
    void whenFramesAnswered(std::vector<platform::AXElement> windows, std::function<void()> then);

  private:
    struct Animation;
    enum class FrameWriteOrder { sizeFirst, positionFirst };

    platform::Accessibility& ax() const { return *deps_.accessibility; }
    std::vector<platform::Screen> screens() const { return deps_.screens->screens(); }
    std::optional<std::vector<platform::AXElement>> applicationWindows(int32_t pid);
    std::optional<int32_t> processIdentifier(const platform::AXElement& element);

    // Discovery.
    // The system list restricted to the screen; `ownerByNumber` receives the owner of every listed window.
    std::vector<CGVisibleWindowInfo> cgVisibleWindows(const platform::Screen& screen,
                                                      std::unordered_map<uint32_t, int32_t>* ownerByNumber);
    void cacheStableWindowIdentity(const platform::AXElement& window, int32_t processID,
                                   const platform::Rect& rect, uint32_t windowNumber);
    std::optional<platform::AXElement> firstUsableWindow(const platform::AXElement& application);

    // Frame writing.
    // Who looks again at a window still on its way when its write returns: the writer, every check
    // interval until the deadline, or the caller (an animation's steps and its final checks).
    enum class LateFrame { watched, leftToCaller };
    // `waitDeadline` (uptime) ends the write's waits sooner than its action's deadline.
    bool applyFrame(const platform::AXElement& window, const platform::Rect& rect,
                    std::optional<double> waitDeadline = std::nullopt, LateFrame late = LateFrame::watched);
    // How long the current action's frame writes may still wait, within `deadline` when given: the
    // action's deadline is set by its first wait and ends once the main queue gets back to queued work.
    double frameWaitLeft(std::optional<double> deadline = std::nullopt);
    // Whether the window manager can give the window this frame at all: inside a screen, and not below the
    // size the window declares as its least.
    bool isReachable(const platform::AXElement& window, const platform::Rect& rect,
                     const std::vector<platform::Screen>& screens);
    void noteFrameWritten(const platform::AXElement& window, const platform::Rect& rect);
    // Whether the window shows the frame its window manager gave instead of `target` before; with
    // `offsetAlike`, or kept off by the same offset as it was for another target of the same size (what a
    // write would give: for its own writes the window manager asks again instead).
    bool holdsAcceptedFrame(const platform::AXElement& window, const platform::Rect& target,
                            const std::optional<platform::Rect>& frame, bool offsetAlike = false) const;
    // Whether a frame the window manager keeps giving instead of `target` is its adjustment of it (a few
    // pixels off, as a panel or a border allows) rather than a place of its own (the end of its move).
    static bool isAdjustmentOf(const platform::Rect& given, const platform::Rect& target);
    // Takes the window manager's frame for `target` from now on, with the window's incident for it.
    void acceptFrame(const platform::AXElement& window, const platform::Rect& target,
                     const platform::Rect& given, int attempts);
    // Whether the window shows `target`.
    bool hasLanded(const platform::AXElement& window, const std::optional<platform::Rect>& frame,
                   const platform::Rect& target);
    // Why a window is not where it was sent, as its incident says.
    enum class FrameIncident { constrained, notSettled };
    // Captures the incident the first time in this run that the window is off its frame for this cause, and
    // tells whether it did: a window manager that keeps a window off every frame asked (a panel's strut on
    // every monitor) would otherwise report it at each write.
    bool reportFrameIncident(const platform::AXElement& window, FrameIncident cause,
                             std::span<const std::string> details);
    bool hasFrameIncident(const platform::AXElement& window, FrameIncident cause) const;
    void watchPendingFrame(const platform::AXElement& window, const platform::Rect& target,
                           const std::optional<platform::Rect>& before);
    void checkFramesAnswered(std::vector<platform::AXElement> windows, double deadline, double answerDeadline,
                             std::function<void()> then);
    void checkPendingFrames();
    bool orderedWrite(const platform::AXElement& window, FrameWriteOrder order, platform::Point position,
                      platform::Size size);
    void tick(const std::shared_ptr<Animation>& animation);
    void finishAnimation(const std::shared_ptr<Animation>& animation);
    // `answerDeadline`: the uptime until which a window whose write has had no answer yet is waited
    // for, set by the first check that finds it so.
    void scheduleFinalFrameVerification(const platform::AXElement& window, const std::string& animationKey,
                                        uint64_t animationGeneration, const platform::Rect& targetRect,
                                        int attempt, std::optional<platform::Rect> previousResultingRect,
                                        MissedSnapHandler missed,
                                        std::optional<double> answerDeadline = std::nullopt);
    void verifyFinalFrame(const platform::AXElement& window, const std::string& animationKey,
                          uint64_t animationGeneration, const platform::Rect& targetRect, int attempt,
                          std::optional<platform::Rect> previousResultingRect,
                          const MissedSnapHandler& missed, std::optional<double> answerDeadline);

    // The animation tables, each operation one guarded step.
    void cancelAnimation(const std::string& key);
    void supersedeAnimation(const std::string& key);
    uint64_t beginAnimationGeneration(const std::string& key);
    bool isCurrentAnimationGeneration(const std::string& key, uint64_t generation);
    void storeAnimation(const platform::RepeatingTimer& timer, const std::string& key);
    void clearAnimation(const std::string& key, const platform::RepeatingTimer& timer);
    bool shouldAnimatePremium(SnapAnimationStyle style);
    void disablePremiumAnimationIfNeeded(double elapsed);

    Dependencies deps_;

    // The animation tables. Every access is one short critical section taken on the main thread, which
    // is what a serial queue entered only synchronously would give.
    mutable std::mutex animationStateMutex_;
    std::map<std::string, platform::RepeatingTimer> activeAnimations_;
    std::map<std::string, uint64_t> animationGenerations_;
    std::map<std::string, AnimationOwner> animationOwners_;  // running animations that have an owner
    AnimationOwner currentAnimationOwner_ = 0;               // none
    AnimationOwner lastAnimationOwner_ = 0;
    double premiumAnimationDisabledUntil_ = 0;

    std::map<ScreenID, VisibleWindowCacheEntry> visibleWindowsByScreenID_;
    // What prepareFrames sent, by element hash, until the window's snap comes.
    struct PreparedFrame {
        platform::Rect target;
        bool arrived = false;
        bool underWay = false;                 // not arrived, and neither refused nor answered yet
        std::optional<platform::Rect> before;  // the frame before the write
    };
    std::unordered_map<uint64_t, PreparedFrame> preparedFrames_;
    // The frame the window manager gave instead of a target once its answer stopped changing.
    struct AcceptedFrame {
        platform::Rect target;
        platform::Rect given;
    };
    // The last few of each window, newest last: a window landed elsewhere and sent home again finds the
    // frame it had there still known.
    static constexpr size_t acceptedFramesPerWindow = 4;
    std::unordered_map<uint64_t, std::vector<AcceptedFrame>> acceptedFrames_;
    // The frame incidents each window has had in this run, one bit per cause, by element hash.
    std::unordered_map<uint64_t, uint8_t> frameIncidentsReported_;
    // The frame last written for each window, by its element's hash.
    std::unordered_map<uint64_t, platform::Rect> writtenFrames_;
    // Windows of a batch still on their way, checked without blocking.
    struct PendingFrame {
        platform::AXElement window;
        platform::Rect target;
        std::optional<platform::Rect> before;    // the frame before the write
        std::optional<platform::Rect> lastSeen;  // at the previous check
        int retries = 0;
        double deadline = 0;
        double answerDeadline = 0;  // the longest the window manager's answer is waited for
    };
    std::unordered_map<uint64_t, PendingFrame> pendingFrames_;
    // Where the checks left each window they gave up, by element hash, until it is written again.
    std::unordered_map<uint64_t, platform::Rect> givenUpFrames_;
    bool pendingCheckScheduled_ = false;
    // The uptime at which the current action's frame waits end; none between actions.
    std::optional<double> actionFrameWaitDeadline_;
    std::unordered_map<uint64_t, uint32_t> stableWindowNumberByElementHash_;
    std::unordered_map<std::string, uint32_t> stableWindowNumberByFrameKey_;
};

}  // namespace quenvale
