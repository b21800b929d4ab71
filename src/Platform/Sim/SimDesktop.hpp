// An in-memory desktop behind every platform interface: screens, Spaces, running applications,
// windows with their accessibility attributes, the window list and input, plus the faults a test
// or a scenario file injects. Deterministic: time is the main queue's, nothing sleeps.
//
// Coordinates: screens use the desktop's bottom-left, y-up space. Window frames, AX positions and
// window-list bounds are top-left based, y down from the PRIMARY screen's top edge
// (axY = primary.frame.maxY - rect.maxY); toAXRect / toScreenRect convert.
//
// Notifications (screen parameters, workspace, AX observers) are posted on the next turn of the
// main queue; state changes are visible at once.
//
// Accessibility model: without trust every attribute, action and registration call answers
// apiDisabled. An absent attribute answers attributeUnsupported, an absent element value
// (buttons, focused or main window) noValue; faults choose other codes. Writes to attributes that
// are not settable answer attributeUnsupported. getPid and setMessagingTimeout do not reach the
// application, so latency does not apply to them; they fail only for unknown elements.
#pragma once

#include <any>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Accessibility.hpp"
#include "Platform/Compositing.hpp"
#include "Platform/Events.hpp"
#include "Platform/KeyGrabs.hpp"
#include "Platform/KeyboardLayout.hpp"
#include "Platform/LoginItems.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Screens.hpp"
#include "Platform/Spaces.hpp"
#include "Platform/WindowList.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale::platform {
struct Platform;
}

namespace quenvale::platform::sim {

struct ScreenId {
    uint32_t value = 0;
    friend auto operator<=>(const ScreenId&, const ScreenId&) = default;
};

struct SpaceId {
    uint32_t value = 0;
    friend auto operator<=>(const SpaceId&, const SpaceId&) = default;
};

// A window's number in the window list; also the default "AXWindowNumber".
struct WindowId {
    uint32_t number = 0;
    friend auto operator<=>(const WindowId&, const WindowId&) = default;
};

class SimDesktop final : public Screens,
                         public SpaceService,
                         public Workspace,
                         public Accessibility,
                         public WindowList,
                         public EventMonitors,
                         public KeyGrabs,
                         public KeyboardLayout,
                         public LoginItems {
  public:
    static constexpr double defaultMessagingTimeout = 6.0;
    // The layer desktop elements (wallpaper, icons) sit on.
    static constexpr int64_t desktopLayer = -2147483623;

    // The identifiers a Space shows in the Space service's dictionaries; absent ones are left out.
    // A Space given none at all shows its internal number as "id64" and "ManagedSpaceID".
    struct SpaceSetup {
        std::optional<std::string> uuid{};
        std::optional<int64_t> id64{};
        std::optional<int64_t> managedSpaceID{};
    };

    struct AppSetup {
        int32_t pid = 0;  // 0: the desktop picks one
        std::optional<std::string> bundleIdentifier{};
        std::optional<std::string> name{};
        ActivationPolicy policy = ActivationPolicy::regular;
        std::optional<std::string> executablePath{};
    };

    struct Drift {
        Point step{};           // added to the position ...
        double interval = 0.1;  // ... every this many seconds of main-queue time
        friend bool operator==(const Drift&, const Drift&) = default;
    };

    // Misbehaviours of a window's application.
    struct WindowFaults {
        std::optional<AXError> positionWriteError{};  // refuses moves with this code
        std::optional<AXError> sizeWriteError{};      // refuses resizes with this code
        std::optional<Size> minSize{};
        std::optional<Size> maxSize{};
        std::optional<Size> sizeIncrement{};  // sizes snap down to minSize (or 0) plus whole increments
        // Whether the application publishes the three above (as X11 size hints do), or only obeys them.
        bool declaresSizeConstraints = false;
        double writeDelay = 0;  // frame writes succeed at once but apply this much later
        std::map<std::string, AXError> readErrors{};      // reading the attribute fails with the code
        std::map<std::string, AXValue> valueOverrides{};  // reading the attribute gives this value instead
        std::optional<int> vanishAfterCalls{};            // destroyed right after this many more AX calls
        std::optional<Point> nudgeAfterMove{};  // the app shifts the window after each position write
        // The app puts the window back where it was this long after a frame write moved it.
        std::optional<double> putBackAfter{};
        std::optional<Drift> drift{};  // the window never stops moving
        bool positionSettable = true;  // when false, position writes fail as unsupported
        bool sizeSettable = true;
        friend bool operator==(const WindowFaults&, const WindowFaults&) = default;
    };

    struct WindowSetup {
        std::string title{};
        Rect frame{};                      // top-left global coordinates
        std::optional<uint32_t> number{};  // the window-list number; picked by the desktop when absent
        std::optional<std::string> role = "AXWindow";
        std::optional<std::string> subrole = "AXStandardWindow";
        bool minimized = false;
        std::optional<bool> fullScreen = false;
        bool modal = false;
        bool defaultButton = false;
        bool cancelButton = false;
        bool hasWindowNumberAttribute = true;
        std::optional<std::string> identifier{};
        int64_t layer = 0;
        bool desktopElement = false;     // left out of the window list when desktop elements are excluded
        bool inAXWindows = true;         // false: known to the window list only (docks, overlays)
        std::optional<SpaceId> space{};  // absent: the current Space of the screen the window opens on
        bool onAllSpaces = false;
        std::optional<Rect> listBounds{};  // the window list reports this instead of the frame
        WindowFaults faults{};
    };

    // Misbehaviours of the window manager, for every window.
    struct WindowManagerFaults {
        // A Space switch is posted before the new Space's windows show: until showSpaceWindows(), or this
        // long after the switch when set, they stay out of the window list and their applications'
        // "AXWindows".
        bool showsSpaceWindowsLate = false;
        std::optional<double> spaceWindowsShowDelay{};
        // While a screen is added, removed or changed, until the screen-parameters notification has been
        // delivered and `screenChangeSettle` seconds have passed, frame writes are not honoured: refused with
        // `screenChangeWriteError` when set, else answered success and left undone.
        bool refusesWritesDuringScreenChange = false;
        double screenChangeSettle = 0;
        std::optional<AXError> screenChangeWriteError{};
        // Every window moved is kept this far off the position asked (a panel's strut applied to the
        // whole screen keeps frames low), in top-left coordinates.
        std::optional<Point> keepsFramesOffBy{};
        friend bool operator==(const WindowManagerFaults&, const WindowManagerFaults&) = default;
    };

    // One attribute write that reached a window, with what the caller was told.
    struct Write {
        std::string attribute{};
        AXValue value{};
        AXError result = AXError::success;
        double uptime = 0;
        bool leftUndone = false;  // answered success, but the window manager did not honour it
    };

    // Whom an injected event is for: global monitors see events of other applications, local
    // monitors this program's own.
    enum class EventTarget { otherApplication, thisApplication };

    // `ownPid` is the program's own process (0: this one), as it knows itself: launched with that pid, an
    // application is the program itself, and the desktop never picks it for another one.
    SimDesktop(MainQueue& queue, NotificationCenter& appNotifications, int32_t ownPid = 0);
    ~SimDesktop() override;
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    // Points every desktop service of `platform` at this desktop.
    void install(Platform& platform);

    // ---- Screens
    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    Point mouseLocation() const override { return mouseLocation_; }
    uint32_t pressedMouseButtons() const override { return pressedButtons_; }
    std::optional<std::string> displayUUID(uint32_t screenNumber) const override;

    // ---- SpaceService
    bool isAvailable() override { return spaceServiceAvailable_; }
    std::optional<PropertyValue> copyManagedDisplaySpaces() override;

    // ---- Workspace
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    // An installed application's name (setInstalledApplication), else a running one's.
    std::optional<std::string> applicationBundleName(const std::string& bundleIdentifier) const override;
    // The icon set with setApplicationIcon, whatever the size asked.
    std::optional<ApplicationIcon> applicationIcon(int32_t pid, int preferredSize) const override;
    bool activate(int32_t pid) override;
    NotificationCenter& notificationCenter() override { return workspaceCenter_; }
    bool openURL(const std::string& url) override;
    bool reduceMotion() const override { return reduceMotion_; }
    bool reduceTransparency() const override { return reduceTransparency_; }
    bool increaseContrast() const override { return increaseContrast_; }
    void beep() override { ++beeps_; }

    // ---- Accessibility (every call checks trust, the element, its app's latency and faults)
    bool isProcessTrusted(bool prompt) override;
    bool isPermissionRequired() const override { return permissionRequired_; }
    AXElement applicationElement(int32_t pid) override;
    AXElement systemWideElement() override;
    AXError copyAttributeValue(const AXElement& element, std::string_view attribute, AXValue& out) override;
    AXError isAttributeSettable(const AXElement& element, std::string_view attribute,
                                bool& settable) override;
    AXError setAttributeValue(const AXElement& element, std::string_view attribute,
                              const AXValue& value) override;
    AXError performAction(const AXElement& element, std::string_view action) override;
    AXError getPid(const AXElement& element, int32_t& pid) override;
    AXError setMessagingTimeout(const AXElement& element, float seconds) override;
    AXError createObserver(int32_t pid, AXObserver::Callback callback,
                           std::shared_ptr<AXObserver>& out) override;
    // Only after setWritesWholeFrames(true); a whole frame is recorded as one "AXFrame" write.
    bool writesWholeFrames() const override { return writesWholeFrames_; }
    std::optional<std::vector<bool>> setFrames(const std::vector<AXFrameWrite>& writes,
                                               double maximumWait = kUnboundedWait) override;
    bool isFrameWriteUnderWay(const AXElement& window) override;
    std::optional<Size> declaredFrameSize(const AXElement& window, Size requested) override;

    // ---- WindowList
    std::optional<std::vector<WindowListEntry>> onScreenWindows(bool excludeDesktopElements) override;

    // ---- EventMonitors
    Token addGlobalMonitor(uint64_t mask, std::function<void(const Event&)> handler) override;
    Token addLocalMonitor(uint64_t mask, std::function<std::optional<Event>(const Event&)> handler) override;
    void removeMonitor(Token token) override;
    uint64_t currentModifierFlags() const override { return modifierFlags_; }
    bool isInputMonitoringGranted() override { return inputMonitoringGranted_; }
    bool requestInputMonitoring() override;
    // The tap's callback runs synchronously on the thread that calls injectTapEvent.
    std::shared_ptr<EventTap> createEventTap(uint64_t mask, const std::string& threadName,
                                             EventTap::Callback callback) override;

    // ---- KeyGrabs: combinations another client holds (setKeyHeldByAnotherClient) conflict, unless it
    // holds them only with Caps Lock on.
    void setGrabbedKeys(const std::set<KeyCombination>& keys) override;
    std::set<KeyCombination> grabbedKeys() const override { return grabbedKeys_; }
    void setDragEndingKeys(const std::set<KeyCombination>& keys) override;
    std::set<KeyCombination> conflictingKeys() const override;
    std::set<KeyCombination> keysHeldWithoutCapsLock() const override;
    ChangeSignal& conflictsChanged() override { return grabConflictsChanged_; }

    // ---- KeyboardLayout
    std::optional<std::string> character(uint16_t keyCode) const override;

    // ---- LoginItems
    LoginItemStatus status() const override { return loginStatus_; }
    std::optional<std::string> registerItem() override;
    std::optional<std::string> unregisterItem() override;

    // ==== Test and scenario controls ====

    // Screens, primary first in the order added. Each new screen gets one Space, described by `firstSpace`.
    ScreenId addScreen(const Screen& screen, std::optional<std::string> displayUUID, SpaceSetup firstSpace);
    ScreenId addScreen(const Screen& screen, std::optional<std::string> displayUUID = std::nullopt);
    void updateScreen(ScreenId id, const Screen& screen);
    // Windows on the screen's Spaces move to the current Space of the (new) primary screen.
    void removeScreen(ScreenId id);
    std::vector<ScreenId> screenIds() const;
    // Absent: the screen holding the focused window, else the primary.
    void setMainScreen(std::optional<ScreenId> id) { mainScreenOverride_ = id; }
    void setMouseLocation(Point p) { mouseLocation_ = p; }
    void setPressedMouseButtons(uint32_t buttons) { pressedButtons_ = buttons; }
    Rect toAXRect(const Rect& screenRect) const;
    Rect toScreenRect(const Rect& axRect) const;

    // Spaces.
    SpaceId addSpace(ScreenId screen, SpaceSetup setup);
    SpaceId addSpace(ScreenId screen);
    SpaceId currentSpace(ScreenId screen) const;
    void switchSpace(SpaceId space);
    void moveWindowToSpace(WindowId window, SpaceId space);
    void setSpaceServiceAvailable(bool available) { spaceServiceAvailable_ = available; }
    void setManagedDisplaySpacesReturnsNone(bool none) { spacesReturnNone_ = none; }
    // Returned verbatim instead of the generated list (wrong types, missing keys...).
    void setManagedDisplaySpacesOverride(std::optional<PropertyValue> value) {
        spacesOverride_ = std::move(value);
    }
    // Lists the screen's entry under this "Display Identifier" instead of its UUID.
    void setDisplayIdentifierOverride(ScreenId screen, std::optional<std::string> identifier);

    // Applications. launch() posts the launch notification and returns the pid.
    int32_t launch(AppSetup setup);
    int32_t ownPid() const { return ownPid_; }
    // Closes the app's windows (destroyed notifications), then posts the termination notification.
    void terminate(int32_t pid);
    void setAppLatency(int32_t pid, double seconds);
    void setAppReadError(int32_t pid, const std::string& attribute, std::optional<AXError> error);
    // Writing the application's attribute fails with the code and changes nothing (cannotComplete plays a
    // window manager that does not take the request in time).
    void setAppWriteError(int32_t pid, const std::string& attribute, std::optional<AXError> error);
    void setAppValueOverride(int32_t pid, const std::string& attribute, std::optional<AXValue> value);
    // Registering this notification for the app's elements fails with the code.
    void setNotificationError(int32_t pid, const std::string& notification, std::optional<AXError> error);
    void setObserverCreationError(int32_t pid, std::optional<AXError> error);
    void setInstalledApplication(const std::string& bundleIdentifier, std::optional<std::string> bundleName);
    void postWillSleep();
    void postDidWake();
    void setApplicationIcon(int32_t pid, std::optional<ApplicationIcon> icon);
    // How many icons were asked for.
    int applicationIconRequests() const { return iconRequests_; }
    // Compositing unless switched off; installed as the platform's compositing.
    ManualCompositing& compositing() { return compositing_; }
    void setReduceMotion(bool on) { reduceMotion_ = on; }
    void setReduceTransparency(bool on) { reduceTransparency_ = on; }
    void setIncreaseContrast(bool on) { increaseContrast_ = on; }
    void setOpenURLSucceeds(bool succeeds) { openURLSucceeds_ = succeeds; }
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    int beepCount() const { return beeps_; }

    // Windows. A new window opens in front, becomes its app's focused and main window and posts
    // "AXWindowCreated".
    WindowId addWindow(int32_t pid, WindowSetup setup);
    // Destroys the window ("AXUIElementDestroyed").
    void close(WindowId window);
    bool exists(WindowId window) const;
    const WindowSetup& setup(WindowId window) const;
    int32_t owner(WindowId window) const;
    std::vector<WindowId> windows(int32_t pid) const;
    // Changes the window as the user or its app would; moves, resizes, title and minimised changes
    // post their notifications. Faults replaced here restart their counters and drift.
    void edit(WindowId window, const std::function<void(WindowSetup&)>& change);
    void setFrame(WindowId window, const Rect& axFrame);
    void setScreenFrame(WindowId window, const Rect& screenFrame) { setFrame(window, toAXRect(screenFrame)); }
    void setFaults(WindowId window, WindowFaults faults);
    void setMinimized(WindowId window, bool minimized);
    // Activates the app, brings the window to the front and focuses it.
    void focus(WindowId window);
    // What "AXRaise" does: brings the window to the front and focuses it within its app.
    void raise(WindowId window);
    // The frame an observer would see now (drift included), top-left global.
    Rect frame(WindowId window) const;
    Rect screenFrame(WindowId window) const { return toScreenRect(frame(window)); }
    AXElement element(WindowId window) const;
    // Gives the window a new element (the old one keeps working): identity caches see a new hash.
    AXElement renewElement(WindowId window);
    std::optional<WindowId> focusedWindow(int32_t pid) const;
    // A window keeps its last writes only, at least writeHistoryLimit and at most twice as many, so a long
    // run stays the size it started.
    static constexpr size_t writeHistoryLimit = 1024;
    // The writes kept, oldest first.
    const std::vector<Write>& writes(WindowId window) const;
    size_t writeCount(WindowId window, std::string_view attribute = {}) const;

    // Elements that are not windows (sheets, menus); destroying one posts "AXUIElementDestroyed".
    AXElement addElement(int32_t pid, std::string role, std::optional<std::string> subrole = std::nullopt);
    void destroyElement(const AXElement& element);

    // Accessibility trust and timing.
    void setTrusted(bool trusted) { trusted_ = trusted; }
    // Like the desktops that have the permission by default; false plays one that has none.
    void setPermissionRequired(bool required) { permissionRequired_ = required; }
    // Whether frames can be written whole, several at once, as on desktops with such a request.
    void setWritesWholeFrames(bool on) { writesWholeFrames_ = on; }
    int trustPromptCount() const { return trustPrompts_; }
    // The timeout in force for the element (its own, else the global one, else 6 s).
    double messagingTimeout(const AXElement& element) const;
    // The time calls would have spent waiting on slow applications.
    double totalSimulatedWait() const { return simulatedWait_; }
    // Delivers "AXFocusedWindowChanged" twice per change.
    void setRepeatsFocusNotifications(bool repeats) { repeatFocusNotifications_ = repeats; }

    // The window manager's misbehaviours (none by default).
    void setWindowManagerFaults(WindowManagerFaults faults) { windowManagerFaults_ = std::move(faults); }
    const WindowManagerFaults& windowManagerFaults() const { return windowManagerFaults_; }
    // Runs once, right after the next window move is applied: what the desktop does meanwhile (a monitor
    // that leaves again while its return is handled).
    void atNextMove(std::function<void()> then) { atNextMove_ = std::move(then); }
    // Shows the windows Space switches held back (showsSpaceWindowsLate); whether there were any.
    bool showSpaceWindows();
    // Whether a screen change is under way: added, removed or changed, its notification not delivered or
    // its settle time not passed.
    bool isScreenChangeUnderWay() const { return screenChangesUnderWay_ > 0; }

    // Window list.
    void setWindowListAvailable(bool available) { windowListAvailable_ = available; }
    // Fields ("number", "pid", "layer", "bounds", "ownerName", "name") left out of the window's entry.
    void setWindowListOmissions(WindowId window, std::set<std::string> fields);

    // Input.
    // Updates the pointer (mouse events), pressed buttons (downs and ups) and modifier flags (flag
    // changes); returns what reaches this program, none when a local monitor swallowed it or it
    // went to another application.
    std::optional<Event> injectEvent(Event event, EventTarget target);
    // Runs the enabled taps whose mask matches, in creation order, until one consumes the event.
    TapDecision injectTapEvent(const Event& event);
    // Another client takes a key combination, or lets it go, as a window manager's binding would; with
    // `onlyWithCapsLock`, it takes only the presses made while Caps Lock is on.
    void setKeyHeldByAnotherClient(KeyCombination key, bool held, bool onlyWithCapsLock = false);
    void setCurrentModifierFlags(uint64_t flags) { modifierFlags_ = flags; }
    void setInputMonitoringGranted(bool granted) { inputMonitoringGranted_ = granted; }
    int inputMonitoringRequestCount() const { return inputMonitoringRequests_; }
    size_t activeTapCount() const;

    // Keyboard layout (US by default); none removes the key.
    void setCharacter(uint16_t keyCode, std::optional<std::string> character);

    // Login items.
    void setLoginItemStatus(LoginItemStatus status) { loginStatus_ = status; }
    // Register and unregister fail with this description while set.
    void setLoginItemFailure(std::optional<std::string> failure) { loginFailure_ = std::move(failure); }

  private:
    class Observer;
    class Tap;

    struct ScreenState {
        ScreenId id;
        Screen screen;
        std::optional<std::string> uuid;
        std::optional<std::string> identifierOverride;
        std::vector<SpaceId> spaces;
        SpaceId current;
    };
    struct SpaceState {
        ScreenId screen;
        SpaceSetup setup;
    };
    struct AppState {
        RunningApplication info;
        std::optional<WindowId> focused;
        std::optional<WindowId> main;
        double latency = 0;
        std::map<std::string, AXError> readErrors;
        std::map<std::string, AXError> writeErrors;
        std::map<std::string, AXValue> valueOverrides;
        std::map<std::string, AXError> notificationErrors;
        std::optional<AXError> observerError;
    };
    struct WindowState {
        WindowId id;
        int32_t pid = 0;
        uint64_t token = 0;
        uint64_t defaultButtonToken = 0;
        uint64_t cancelButtonToken = 0;
        WindowSetup setup;
        double driftStart = 0;
        std::optional<int> remainingCalls;
        std::vector<Write> writes;
        std::set<std::string> listOmissions;
        std::optional<Rect> putBackTo;  // where its app puts it back, while that is to come
    };
    struct OtherElement {
        int32_t pid = 0;
        std::string role;
        std::optional<std::string> subrole;
    };
    // What an element names, once trust, validity and latency have been checked.
    struct Target {
        bool systemWide = false;
        AppState* app = nullptr;
        std::optional<WindowId> window;
        const OtherElement* other = nullptr;
    };
    struct Monitor {
        Token token = 0;
        uint64_t mask = 0;
        std::function<void(const Event&)> global;
        std::function<std::optional<Event>(const Event&)> local;
    };

    std::weak_ptr<SimDesktop> weakSelf() const;
    void postLater(NotificationCenter& center, std::string name,
                   std::map<std::string, std::any> userInfo = {});
    void postScreensChanged();
    void postWorkspace(const char* name, const RunningApplication& app);

    ScreenState* screenState(ScreenId id);
    const ScreenState* screenState(ScreenId id) const;
    std::optional<ScreenId> screenOf(const Rect& axFrame) const;
    SpaceId openingSpace(const Rect& axFrame) const;
    bool isShown(const WindowState& w) const;
    // Holds back the windows of the Space just switched to, replacing what an earlier switch on its screen
    // held.
    void holdSpaceWindows(SpaceId space);
    // Whether the window manager leaves frame writes undone or refuses them now.
    bool refusesFrameWrites() const;
    std::optional<WindowId> focusedWindowOfFrontmost() const;

    AppState* app(int32_t pid);
    const AppState* app(int32_t pid) const;
    WindowState& window(WindowId id);
    const WindowState& window(WindowId id) const;
    WindowState* findWindow(WindowId id);
    WindowState* windowForToken(uint64_t token);
    std::vector<WindowId> appWindowOrder(int32_t pid) const;
    void bringToFront(WindowId id);
    void setFocusedWithinApp(AppState& app, std::optional<WindowId> id);
    void refocusAfterLoss(AppState& app, WindowId lost);
    void destroyWindow(WindowId id);
    Rect effectiveFrame(const WindowState& w) const;
    void applyFrameChange(WindowState& w, const Rect& before);
    // Where the window's app puts it back after a write, the first write of a burst sets the time.
    void schedulePutBack(WindowState& w);

    // Accessibility internals (SimDesktopAccessibility.cpp).
    AXError beginCall(const AXElement& element, Target& target, bool messagesApp = true);
    void finishCall(const Target& target);
    AXError readWindow(WindowState& w, std::string_view attribute, AXValue& out);
    AXError readApp(const AppState& a, std::string_view attribute, AXValue& out) const;
    AXError readOther(const OtherElement& e, std::string_view attribute, AXValue& out) const;
    AXError writeWindow(WindowState& w, std::string_view attribute, const AXValue& value);
    bool writeFrame(WindowState& w, Point position, Size size);
    AXError writeApp(AppState& a, std::string_view attribute, const AXValue& value);
    void applyPosition(WindowId id, Point p);
    void applySize(WindowId id, Size s);
    Size constrainedSize(const WindowFaults& faults, Size s) const;
    AXElement appElementFor(int32_t pid) const { return AXElement{AXElement::Kind::application, pid, 0}; }
    // Queues `notification` about `subject` to every attached observer of its process registered
    // for it on the subject (or the same window) or on the application element.
    void emit(int32_t pid, const AXElement& subject, std::optional<WindowId> window,
              const std::string& notification);
    void emitFocusChanged(const AppState& app);

    MainQueue& queue_;
    NotificationCenter& appNotifications_;
    NotificationCenter workspaceCenter_;
    std::shared_ptr<int> lifetime_;

    std::vector<ScreenState> screens_;
    std::map<SpaceId, SpaceState> spaces_;
    std::optional<ScreenId> mainScreenOverride_;
    Point mouseLocation_;
    uint32_t pressedButtons_ = 0;
    uint32_t nextScreenId_ = 1;
    uint32_t nextSpaceId_ = 1;
    bool spaceServiceAvailable_ = true;
    bool spacesReturnNone_ = false;
    std::optional<PropertyValue> spacesOverride_;
    WindowManagerFaults windowManagerFaults_;
    std::function<void()> atNextMove_;
    // Windows of a Space just switched to that the window manager has not shown yet, by the switch that held
    // them.
    std::map<WindowId, uint64_t> windowsToShow_;
    uint64_t spaceSwitches_ = 0;
    int screenChangesUnderWay_ = 0;

    std::vector<AppState> apps_;                                // launch order
    std::map<std::string, std::string> installedApplications_;  // bundle identifier to bundle name
    std::vector<int32_t> activationHistory_;                    // most recent last
    std::optional<int32_t> frontmost_;
    int32_t nextPid_ = 500;
    int32_t ownPid_ = 0;
    bool reduceMotion_ = false;
    bool reduceTransparency_ = false;
    std::map<int32_t, ApplicationIcon> icons_;
    mutable int iconRequests_ = 0;
    ManualCompositing compositing_;
    bool increaseContrast_ = false;
    bool openURLSucceeds_ = true;
    std::vector<std::string> openedURLs_;
    int beeps_ = 0;

    std::map<WindowId, WindowState> windows_;
    std::vector<WindowId> stack_;                          // front to back
    std::unordered_map<uint64_t, WindowId> windowTokens_;  // current and renewed-away tokens
    std::map<uint64_t, OtherElement> others_;
    uint64_t nextToken_ = 1;
    uint32_t nextWindowNumber_ = 100;
    bool windowListAvailable_ = true;

    bool trusted_ = true;
    bool permissionRequired_ = true;
    bool writesWholeFrames_ = false;
    std::multiset<WindowId> framesUnderWay_;  // frame writes sent, applied after the window's delay
    int trustPrompts_ = 0;
    std::unordered_map<AXElement, double, AXElementHasher> timeouts_;
    std::optional<double> globalTimeout_;
    double simulatedWait_ = 0;
    bool repeatFocusNotifications_ = false;
    std::vector<std::weak_ptr<Observer>> observers_;

    std::vector<Monitor> monitors_;
    std::set<KeyCombination> grabbedKeys_;
    std::set<KeyCombination> dragEndingKeys_;
    std::map<KeyCombination, bool> keysHeldElsewhere_;  // whether only with Caps Lock on
    std::set<KeyCombination> reportedGrabConflicts_;
    std::set<KeyCombination> reportedWithoutCapsLock_;
    ChangeSignal grabConflictsChanged_;
    Token nextMonitorToken_ = 1;
    uint64_t modifierFlags_ = 0;
    bool inputMonitoringGranted_ = true;
    int inputMonitoringRequests_ = 0;
    mutable std::mutex tapsMutex_;
    std::vector<std::weak_ptr<Tap>> taps_;

    std::map<uint16_t, std::string> keyboard_;
    LoginItemStatus loginStatus_ = LoginItemStatus::notRegistered;
    std::optional<std::string> loginFailure_;
};

}  // namespace quenvale::platform::sim
