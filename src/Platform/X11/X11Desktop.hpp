// The desktop of an X11 server with an EWMH window manager, behind the platform interfaces: RandR
// monitors as screens, each display's part of the current desktop as its Space, client windows as
// applications and accessibility elements, the stacking list as the window list.
//
// Element tokens: a window element is (kind window, pid from _NET_WM_PID or the X-Resource
// extension, token = the client window's XID); an application element is (kind application, pid,
// token = pid); the system-wide element is (kind systemWide, 0, 0); a window's close button is
// (kind other, the window's pid, token = closeButtonTag | the window's token). XIDs fit in 29 bits.
// A window whose XID a destroyed window had before (the server reuses the ids of a closed
// connection) gets a new generation above closeButtonTag in its token and window number, so that
// nothing known of the destroyed window carries over to it.
//
// State: what the program reads (the client list, the stacking order, the active window, the current
// desktop, each client's properties, place and visibility) is kept from the server's events and
// answered from memory; the server is asked only for what has not been seen yet (a new window, a
// property its PropertyNotify said changed), and its answer is awaited within a bound: a server that does
// not answer (stopped, or swamped by another client) leaves what is known, and is asked again once it does.
//
// Geometry: accessibility positions and sizes are the window manager's frame (client plus
// _NET_FRAME_EXTENTS), top-left from the primary monitor's corner; writes go through
// _NET_MOVERESIZE_WINDOW with the client size snapped to its size hints, one request per window for a
// whole frame, and are confirmed by the window's own ConfigureNotify, bounded by the element's
// messaging timeout.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/Accessibility.hpp"
#include "Platform/Compositing.hpp"
#include "Platform/EventSourceHost.hpp"
#include "Platform/Events.hpp"
#include "Platform/KeyGrabs.hpp"
#include "Platform/KeyboardLayout.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Screens.hpp"
#include "Platform/Spaces.hpp"
#include "Platform/WindowList.hpp"
#include "Platform/Workspace.hpp"
#include "Platform/X11/X11ClientPlacement.hpp"
#include "Platform/X11/X11Geometry.hpp"

union _XEvent;

namespace quenvale::platform {
struct Platform;
class Environment;
}  // namespace quenvale::platform

namespace quenvale::platform::x11 {

class X11Connection;
class X11AXObserver;
class X11CompositorWatch;
class X11KeyMap;
class X11InputRouter;
class X11KeyGrabber;

using XID = unsigned long;

class X11Desktop final : public Screens,
                         public SpaceService,
                         public Workspace,
                         public Accessibility,
                         public WindowList,
                         public EventMonitors,
                         public KeyboardLayout {
  public:
    static constexpr uint64_t closeButtonTag = uint64_t{1} << 32;
    static constexpr int generationShift = 33;
    // Window managers often announce a desktop before they map its windows: measured on Xvfb over 16 to 20
    // switches each, with 3 and 10 windows on the desktop, metacity mapped the last one 10-50 ms after the
    // announcement as a rule and 314 ms after it at worst (174 ms on two cores each busy with a CPU burner),
    // openbox 17 ms at worst (72 ms so loaded). Past this wait, a window that never maps no longer holds
    // the change back.
    static constexpr double defaultDesktopShownWait = 0.5;

    struct Options {
        std::optional<std::string> displayName;  // none: $DISPLAY
        // How long a write waits for the server to show its result when the element has no
        // messaging timeout of its own.
        double writeTimeout = 0.25;
        // How long a request waits for the server's reply at most: a server that lets it pass (stopped, or
        // swamped by another client) is not asked again until it answers, and reads answer from what the
        // desktop holds meanwhile.
        double replyTimeout = 0.5;
        // Reads take in the events that already arrived, looking at the socket at most this often.
        double syncInterval = 0.001;
        // Reads read a changed client list at most this often: while windows appear by the hundred, each
        // read would otherwise wait on the busy server mid-computation. The read that follows every drain
        // takes in what they left.
        double clientListReadGap = 0.05;
        // The process whose windows are this program's own (left out of the window list).
        int32_t ownPid = 0;  // 0: this process
        // Where the icon theme is looked for; none: the process environment's data folders.
        std::optional<std::vector<std::string>> iconDataDirectories{};
        // Called once when the connection to the server is lost (the server went away).
        std::function<void()> onConnectionLost{};
        // Told what other clients do wrong that the desktop ignores (one line each, for the log).
        std::function<void(const std::string&)> onWarning{};
        // Whether a request someone awaits is waiting for the main thread: a wait for windows to take their
        // frames then stops, and the caller checks the rest later.
        std::function<bool()> requestWaiting{};
        // How long a change of the current desktop waits for the window manager to show the new desktop's
        // windows before it is posted anyway.
        double desktopShownWait = defaultDesktopShownWait;
    };

    // The most ids of a root list of windows (_NET_CLIENT_LIST, _NET_CLIENT_LIST_STACKING) that are
    // followed; the rest is cut, with one warning. Any client may write these lists, of any length. A
    // busy desktop lists a few hundred windows and the server admits a few hundred clients: ten times
    // that is room for any real one, and checking that many ids that name no window takes a few
    // milliseconds a batch, one batch per turn of the main loop.
    static constexpr size_t clientListLimit = 4096;

    // None when the server cannot be reached. With a host, the connection is drained on its loop.
    static std::unique_ptr<X11Desktop> open(MainQueue& queue, EventSourceHost* host,
                                            NotificationCenter& appNotifications, Options options);
    // How many times a write has waited for the server so far (each wait a wake-up of the main thread).
    size_t inputWaits() const;
    // How many times the backend has read the server's socket so far (each a system call).
    size_t socketReads() const;
    // How many ids of the client list the backend has asked the server about so far (whether each is a
    // window), one request each.
    size_t listedIdsChecked() const { return listedIdsChecked_; }
    // How long a batch of `arrived + left` frame writes sent `elapsed` seconds ago lets its answers
    // gather before the next read: the time the rest takes at the pace seen so far, within bounds.
    static double batchGather(double elapsed, size_t arrived, size_t left);
    // How long a batch of `windows` frame writes sleeps before its first look, at the pace (seconds per
    // window) the last batch's answers came: none, unless it takes at least the least gather, when its
    // first answer is not worth a wake-up of its own.
    static std::optional<double> batchFirstGather(std::optional<double> pace, size_t windows);
    // The pace a wholly confirmed batch of `windows` leaves for the next one, from its `elapsed` seconds.
    // A batch that slept before its first look and found every answer there at that look learns
    // nothing but that it slept too long: none, so that the next batch wakes for its first answer again.
    static std::optional<double> learnedBatchPace(double elapsed, size_t windows, bool sleptFirst,
                                                  bool doneAtFirstLookAfterSleep);
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // Installs this desktop's services into a platform.
    void install(Platform& platform);
    // Handles everything the server has sent so far.
    void processEvents();
    bool hasWindowManager();
    // Whether a compositing manager runs, followed from the server's events.
    Compositing& compositing();

    // ---- Screens
    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    Point mouseLocation() const override;
    uint32_t pressedMouseButtons() const override;
    std::optional<std::string> displayUUID(uint32_t screenNumber) const override;

    // ---- SpaceService
    bool isAvailable() override;
    std::optional<PropertyValue> copyManagedDisplaySpaces() override;
    std::optional<uint64_t> spacesChangeCount() override;

    // ---- Workspace
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(int32_t pid) const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    // From the application's windows (_NET_WM_ICON), else the icon theme by WM_CLASS.
    std::optional<ApplicationIcon> applicationIcon(int32_t pid, int preferredSize) const override;
    bool activate(int32_t pid) override;
    NotificationCenter& notificationCenter() override { return workspaceCenter_; }
    bool openURL(const std::string& url) override;
    bool reduceMotion() const override { return false; }
    bool reduceTransparency() const override { return false; }
    bool increaseContrast() const override { return false; }
    void beep() override;

    // ---- Accessibility
    bool isProcessTrusted(bool prompt) override;
    // Any client may read and move other clients' windows: there is no permission to grant.
    bool isPermissionRequired() const override { return false; }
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
    bool writesWholeFrames() const override { return true; }
    std::optional<std::vector<bool>> setFrames(const std::vector<AXFrameWrite>& writes,
                                               double maximumWait = kUnboundedWait) override;
    bool isFrameWriteUnderWay(const AXElement& window) override;
    // No event of the window has come since its request was sent, or they still come.
    bool isFrameWriteUnanswered(const AXElement& window) override;
    std::optional<Size> declaredFrameSize(const AXElement& window, Size requested) override;

    // ---- WindowList
    std::optional<std::vector<WindowListEntry>> onScreenWindows(bool excludeDesktopElements) override;

    // ---- EventMonitors: events for this program's windows reach local monitors, which may consume them,
    // every other event global monitors (X11InputRouter). Event taps grab buttons on a connection and
    // thread of their own (X11EventTap).
    Token addGlobalMonitor(uint64_t mask, std::function<void(const Event&)> handler) override;
    Token addLocalMonitor(uint64_t mask, std::function<std::optional<Event>(const Event&)> handler) override;
    void removeMonitor(Token token) override;
    uint64_t currentModifierFlags() const override;
    // Listening needs no permission on X11: granted while the connection is up.
    bool isInputMonitoringGranted() override { return true; }
    bool requestInputMonitoring() override { return true; }
    std::shared_ptr<EventTap> createEventTap(uint64_t mask, const std::string& threadName,
                                             EventTap::Callback callback) override;
    // Shortcuts taken from other clients by key grabs (X11KeyGrabber).
    KeyGrabs& keyGrabs();

    // ---- KeyboardLayout: the key's unshifted character in the keyboard's current group.
    std::optional<std::string> character(uint16_t keyCode) const override;

  private:
    friend class X11AXObserver;

    template <typename T>
    struct Lazy {
        bool loaded = false;
        T value{};
        void reset() { loaded = false; }
    };

    // What is derived from several records (the applications, each one's windows) is computed once
    // per change of them: an event that may change one bumps the generation.
    template <typename T>
    struct Derived {
        std::optional<uint64_t> generation;
        T value{};
    };

    struct Extents {
        long left = 0, right = 0, top = 0, bottom = 0;
    };
    struct Client {
        XID id = 0;
        uint32_t generation = 0;     // how many destroyed windows had this XID before, as far as seen
        uint64_t order = 0;          // when it was first listed
        unsigned long listedAt = 0;  // the serial of the client-list read that found it
        Lazy<std::optional<int32_t>> pid;
        Lazy<std::pair<std::string, std::string>> wmClass;
        Lazy<std::vector<unsigned long>> types;
        Lazy<std::vector<unsigned long>> states;
        Lazy<std::optional<long>> desktop;
        Lazy<std::optional<std::string>> title;
        Lazy<Extents> extents;
        Lazy<SizeHints> hints;
        Lazy<std::vector<Strut>> struts;
        Lazy<bool> transient;
        XID frame = 0;                   // the window manager's frame around it (a child of the root)
        XID parent = 0;                  // the window it sits in: the frame, or a window inside the frame
        X11ClientPlacement placement;    // kept by ConfigureNotify, MapNotify and UnmapNotify
        unsigned long configuredAt = 0;  // the serial of its frame's or its own last ConfigureNotify
        std::chrono::steady_clock::time_point configuredTime{};  // when that event came
        // The serial of the last ConfigureNotify of the window or its frame, the window manager's synthetic
        // ones included (its answer to a request it took without moving the window), and when it came.
        unsigned long answeredAt = 0;
        std::chrono::steady_clock::time_point answeredTime{};
        // What observers were last told.
        std::optional<Rect> reportedFrame;
        bool reportedHidden = false;
        std::optional<std::string> reportedTitle;
        bool titleStale = false;   // a PropertyNotify named the title since it was read
        bool titleQueued = false;  // in changedTitles_
        uint64_t titleReadTurn = 0;
        bool strutWarned = false;
        double admittedAt = 0;  // when it was last taken in (coarse monotonic seconds)
        double delistedAt = 0;  // when the client list dropped it, while it was kept aside
    };
    // What was seen of an XID: the generation its next window takes and whether the last one is gone.
    struct IdHistory {
        uint32_t generation = 0;
        bool destroyed = false;
    };
    struct TopLevel {
        XID id = 0;
        Rect box;  // root coordinates, borders included
    };
    std::optional<std::vector<TopLevel>> topLevelWindows() const;
    struct Monitor {
        std::string name;
        Rect rect;  // root coordinates
        bool primary = false;
        std::vector<uint8_t> edid;
        std::string uuid;       // from the EDID or the name, worked out once per load
        bool hasOutput = true;  // false for one made with none (xrandr --setmonitor NAME ... none)
    };
    struct ScreenCache {
        bool loaded = false;
        // Struts change the visible frames often (a tray that grows); the monitors stay until the server
        // says they changed.
        bool monitorsLoaded = false;
        std::vector<Monitor> monitors;  // primary first
        std::vector<Screen> screens;
        CoordinateSpace space;
    };

    X11Desktop(MainQueue& queue, NotificationCenter& appNotifications,
               std::unique_ptr<X11Connection> connection, Options options);
    void start(EventSourceHost* host);

    // Event pump.
    void handleEvent(const _XEvent& event);
    void handleConfigure(const _XEvent& event);
    void noteAnswer(Client& client, unsigned long serial);
    void handleMapping(unsigned long window, bool mapped, unsigned long serial);
    // The window named `id` was destroyed (or a new one now has its id) when the server sent the event
    // with `serial`: a window listed later under that id is another one.
    void idReleased(XID id, unsigned long serial);
    // Re-reads, once, each title that PropertyNotify events named in this turn.
    void readChangedTitles();
    void beforeWait();
    void readWhatWentUnanswered();
    void refresh() const;
    void rootPropertyChanged(unsigned long atom);
    // Once the events of a drain are handled: reads the root's client list and active window a moment
    // later if they changed.
    void afterDrain();
    void readChangedClientList();
    // What is derived from the active window (each application's last one, the frontmost application) is
    // brought up to date before it is answered from.
    void readChangedActive();
    void clientPropertyChanged(Client& client, unsigned long atom);
    // Reads the client list: drops the windows it no longer names and checks one batch of the ids it
    // names that are neither known nor known to be no window; the rest follows a batch per turn.
    void reloadClientList(bool notify);
    void checkListedIds(bool notify);
    // Records the listed ids found to be windows, checked at the request serial `checkedAt`.
    void addClients(const std::vector<XID>& ids, unsigned long checkedAt, bool notify);
    // The ids of a root list of windows, at most clientListLimit of them.
    std::vector<XID> rootWindowList(unsigned long atom) const;
    void rememberNoWindow(XID id);
    // Everything read of clients seen for the first time, asked for all of them together: their frames
    // and every attribute the reads below would ask for one by one.
    void readNewClients(const std::vector<Client*>& clients);
    void clientGone(XID id);
    // With `keepAside`, the records of the windows that still exist are kept aside (delisted_).
    void clientsGone(const std::vector<XID>& ids, bool keepAside);
    std::unordered_set<int32_t> processesWithWindows() const;
    // Records clients as listed and tells observers of them; `launched`: the processes that had windows.
    void admitClients(const std::vector<Client*>& clients, std::unordered_set<int32_t> launched, bool notify);
    // Takes back the windows kept aside that the list names again.
    void takeBackDelisted(const std::vector<XID>& list, bool notify);
    void keepDelisted(std::unique_ptr<Client> c);
    // Drops the record kept aside of the window, or of the window whose frame it is.
    void dropDelisted(XID window);
    void forgetChangedDelisted(const _XEvent& event);
    void checkGeometry(Client& client);
    void checkScreens();
    void checkActiveWindow(bool notify);
    void checkCurrentDesktop(bool notify);
    // Posts the held change of the current desktop once the window manager shows the desktop's windows.
    void postDesktopChangeOnceShown();
    void postHeldDesktopChange();
    // Whether every window of the current desktop that the window manager is to show is mapped.
    bool isCurrentDesktopShown() const;

    // What the cached reads make of the server's values.
    std::optional<int32_t> pidFrom(XID id, std::optional<long> netWmPid) const;
    static std::vector<unsigned long> atomsFrom(const std::optional<std::vector<long>>& values);
    static Extents extentsFrom(const std::optional<std::vector<long>>& values);
    std::vector<Strut> strutsFrom(const std::optional<std::vector<long>>& values) const;
    // The window's element token and window number: its XID and generation.
    static uint64_t tokenOf(const Client& c) {
        return static_cast<uint64_t>(c.id) | (static_cast<uint64_t>(c.generation) << generationShift);
    }

    // Cached reads. A read the server left unanswered keeps what was known before, and is made again.
    template <typename T, typename Read>
    const T& load(Lazy<T>& lazy, Read&& read) const;
    Client* client(XID id) const;
    std::optional<int32_t> pidOf(Client& c) const;
    const std::pair<std::string, std::string>& classOf(Client& c) const;
    const std::vector<unsigned long>& typesOf(Client& c) const;
    const std::vector<unsigned long>& statesOf(Client& c) const;
    bool hasState(Client& c, unsigned long atom) const;
    std::optional<long> desktopOf(Client& c) const;
    const std::optional<std::string>& titleOf(Client& c) const;
    const Extents& extentsOf(Client& c) const;
    void loadPlacement(Client& c) const;
    std::optional<ClientGeometry> geometryOf(Client& c) const;
    const SizeHints& hintsOf(Client& c) const;
    bool isViewable(Client& c) const;
    const std::vector<Strut>& strutsOf(Client& c) const;
    std::string subroleOf(Client& c) const;
    std::optional<Rect> frameOf(Client& c) const;  // root coordinates
    // The client's ancestor that is a child of the root (the client itself when it is one), and its parent.
    XID findFrame(XID id, XID* parent = nullptr) const;
    bool isDockOrDesktop(Client& c) const;
    bool isOnCurrentDesktop(Client& c) const;
    const std::vector<XID>& stackingFrontToBack() const;
    const ScreenCache& screenCache() const;
    ScreenCache loadScreens() const;
    // False when the server did not answer: the monitors known before are kept.
    bool loadMonitors(ScreenCache& cache) const;
    void warnAboutMonitorsOutsideDesktop(const std::vector<Monitor>& monitors) const;
    std::optional<XID> activeWindow() const;
    std::optional<long> currentDesktop() const;
    std::optional<Rect> workArea() const;
    std::vector<Client*> clientsOf(int32_t pid) const;
    const std::vector<RunningApplication>& applications() const;
    std::optional<RunningApplication> applicationFor(int32_t pid) const;
    // The application's windows of the current desktop, front first, docks and desktops left out.
    const std::vector<XID>& windowsOf(int32_t pid) const;

    // Element plumbing.
    Client* windowFor(const AXElement& element) const;
    AXElement elementFor(Client& c) const;
    double timeoutFor(const AXElement& element) const;
    AXError copyWindowAttribute(Client& c, std::string_view attribute, AXValue& out);
    AXError copyApplicationAttribute(int32_t pid, std::string_view attribute, AXValue& out);

    // Writes, each waiting (bounded) for the server to show the result. With `gather`, events that
    // arrive one by one are let gather as long as it says before they are read and `done` is asked again;
    // with `firstGather`, that long before the first look as well. A wait that `givesWay` ends (false)
    // as soon as a request waits for the main thread.
    bool waitUntil(double timeout, const std::function<bool()>& done,
                   const std::function<double()>& gather = nullptr,
                   std::optional<double> firstGather = std::nullopt, bool givesWay = false);
    // Whether a request someone awaits is waiting for the main thread.
    bool requestWaits() const;
    // With a window whose decorations agreed with its frame before the change, also until they agree again.
    void settle(double timeout, std::optional<XID> window = std::nullopt, bool givesWay = false);
    bool decorationsAgree(Client& c) const;
    // Part of a frame write: gives way to a waiting request like the write's own wait.
    void leaveMaximized(Client& c, double timeout);
    // What a whole-frame write asks of the server: the frame's corner (root) and the client's size.
    struct FrameRequest {
        XID id = 0;
        long x = 0, y = 0, clientWidth = 0, clientHeight = 0;
        // Sent behind another request of the window: only an event the server sent after this serial
        // confirms it, since the frame may show it before the earlier request takes the window away.
        std::optional<unsigned long> behind;
        // The serial it was sent with, and when.
        std::optional<unsigned long> sentAt;
        std::chrono::steady_clock::time_point sentTime{};
        bool sameTarget(const FrameRequest& other) const {
            return x == other.x && y == other.y && clientWidth == other.clientWidth &&
                   clientHeight == other.clientHeight;
        }
    };
    FrameRequest frameRequest(Client& c, Point topLeft, Size size) const;
    bool shows(Client& c, const FrameRequest& request) const;
    // Whether the window shows the request and has answered every earlier one.
    bool hasArrived(Client& c, const FrameRequest& request) const;
    // The request still on its way to the window, if any.
    const FrameRequest* underWay(Client& c) const;
    // Whether the window manager has answered the request: the window shows it, or the window manager handled
    // it and has been quiet on the window since. Until then the window's next frame is held, the latest only.
    bool isAnswered(Client& c, const FrameRequest& request) const;
    bool isHandled(unsigned long sentAt) const { return sentAt < handledBefore_; }
    // Sends a whole-frame request (marking when it went); behind an earlier request of the window still on
    // its way, only the window's answer to both confirms it.
    void sendFrameRequest(Client& c, FrameRequest& request, bool behindEarlier);
    // Sends each held frame whose window's request before it the window manager has answered.
    void sendHeldFrames();
    // Sends the held frames whose windows have answered by then, a moment from now.
    void checkHeldFramesLater();
    // Requests just sent await the window manager's answer.
    void awaitWindowManager();
    // Makes sure an answer comes for the requests sent so far, whatever the window manager makes of them.
    void askForAnswer();
    void sendProbe();
    void probeAnswered();
    // With `held`: the part goes with the latest frame held for the window, unsent, as its request before it
    // has no answer yet.
    std::optional<FrameRequest> partOfFrame(Client& c, const std::function<void(FrameRequest&)>& part,
                                            bool& held);
    void awaitPart(XID id, const std::optional<FrameRequest>& request, double timeout,
                   const std::function<bool(Client&)>& shown);
    void moveFrame(Client& c, Point topLeft, double timeout);
    void resizeFrame(Client& c, Size size, double timeout);
    void setHidden(Client& c, bool hidden, double timeout);
    void setFullScreen(Client& c, bool fullScreen, double timeout);
    // Success once the window is the active one; cannotComplete while the window manager has not taken the
    // request (stopped or busy: it may still do so later); failure when it took it and kept the focus
    // elsewhere.
    AXError activateWindow(Client& c, double timeout);

    void keyboardMappingChanged();
    void retryKeyGrabConflictsLater();

    // Observers.
    void emit(int32_t pid, const AXElement& element, const std::string& notification);
    void post(std::string name, NotificationCenter& center, std::map<std::string, std::any> userInfo = {});
    void warn(std::string line) const;

    MainQueue& queue_;
    NotificationCenter& appNotifications_;
    NotificationCenter workspaceCenter_;
    std::unique_ptr<X11Connection> connection_;
    Options options_;
    EventSourceHost* host_ = nullptr;
    std::vector<EventSourceHost::Token> hostTokens_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    mutable std::unordered_map<XID, std::unique_ptr<Client>> clients_;
    mutable std::unordered_map<XID, XID> clientByFrame_;
    mutable uint64_t nextOrder_ = 0;
    mutable Lazy<std::vector<XID>> stacking_;  // front to back
    uint64_t generation_ = 0;
    mutable Derived<std::vector<RunningApplication>> applications_;
    mutable Derived<std::unordered_map<int32_t, std::vector<XID>>> windowsByPid_;
    mutable Lazy<std::optional<XID>> active_;
    mutable Lazy<std::optional<long>> currentDesktop_;
    mutable Lazy<std::optional<std::vector<long>>> workArea_;
    std::unordered_map<XID, IdHistory> idHistory_;
    std::deque<XID> idHistoryOrder_;  // oldest first, to bound what is kept
    std::vector<XID> changedTitles_;
    std::deque<XID> unchecked_;  // listed ids still to ask about, in the list's order
    bool listCheckScheduled_ = false;
    size_t listedIdsChecked_ = 0;
    // Listed ids found to be no window, oldest first, bounded: not asked about again while they stay so.
    std::unordered_set<XID> noWindow_;
    std::deque<XID> noWindowOrder_;
    // Windows the client list dropped while they still exist, as their events left them: a list that names
    // them again takes them back without asking the server, as a client may flip thousands of its windows in
    // and out of the list many times a second. Dropped on any event of the window (it changed) and, as
    // others leave the list after them, once they have been aside a moment or past clientListLimit of them.
    std::unordered_map<XID, std::unique_ptr<Client>> delisted_;
    std::unordered_map<XID, XID> delistedByFrame_;
    std::deque<std::pair<XID, double>> delistedOrder_;  // oldest first: the window, when it left
    bool listRereadScheduled_ = false;
    mutable bool listCutWarned_ = false;
    bool clientListChanged_ = false;
    bool activeChanged_ = false;
    bool rootReadScheduled_ = false;
    bool drainScheduled_ = false;
    uint64_t turn_ = 1;            // processEvents() calls: the main loop's turns
    uint64_t unansweredSeen_ = 0;  // the connection's unanswered requests when the desktop last caught up
    mutable ScreenCache screens_;
    mutable std::set<std::string> outsideMonitorsWarned_;  // name and place of each monitor warned about
    mutable std::optional<int> clientPointer_;             // XInput2 master pointer, asked once
    std::optional<double> clientListReadAt_;               // seconds on the coarse monotonic clock
    mutable std::optional<double> lastSync_;               // seconds on the coarse monotonic clock
    mutable Lazy<bool> wmPresent_;
    // Reloads of the current desktop and the screens, each a possible change of the Spaces.
    mutable uint64_t spacesReloads_ = 0;
    std::vector<Screen> reportedScreens_;
    std::optional<XID> reportedActive_;
    std::optional<int32_t> reportedFrontPid_;
    std::optional<long> reportedDesktop_;
    // A change of the current desktop announced before the window manager showed that desktop's windows:
    // posted once they show, or when the wait ends. A further change replaces it, so that one notification
    // tells the latest desktop.
    struct HeldDesktopChange {
        std::optional<long> desktop;
        WorkItem waitEnd;
    };
    std::optional<HeldDesktopChange> heldDesktopChange_;
    std::map<int32_t, XID> lastActiveByPid_;
    std::unordered_map<uint64_t, double> timeouts_;  // messaging timeouts by element hash
    // The frame requests not shown when their write returned, by window.
    std::unordered_map<XID, FrameRequest> framesUnderWay_;
    // The latest frame asked for each window while the window manager had not answered its request before
    // (stopped or busy), unsent: sent once it answers, so that a stalled window manager catches up with one
    // request per window rather than every frame asked meanwhile.
    std::unordered_map<XID, FrameRequest> framesHeld_;
    bool sendingHeld_ = false;
    bool heldCheckScheduled_ = false;
    // A window of our own that is never shown: the window manager answers a request for its frame extents
    // whatever it makes of the requests before it, which it has then handled, answered or not.
    XID probe_ = 0;
    std::optional<unsigned long> probeSentAt_;
    unsigned long handledBefore_ = 0;  // the window manager has handled every request sent before this serial
    unsigned long lastAwaitedAt_ = 0;  // the last request sent that awaits the window manager's answer
    // The activation asked last, until the window manager answers it: asked again meanwhile, it would only
    // be waited for as long again.
    struct Activation {
        XID id = 0;
        unsigned long sentAt = 0;
    };
    std::optional<Activation> activationAsked_;
    unsigned long activeChangedAt_ = 0;  // the serial of the last change of the active window
    size_t gatherWaits_ = 0;             // sleeps while a batch's answers gathered
    std::optional<double> batchPace_;    // seconds per window the last wholly confirmed batch took
    // By process: every move and resize of a window is offered to its own application's observers only.
    std::unordered_map<int32_t, std::vector<std::weak_ptr<X11AXObserver>>> observers_;
    std::unique_ptr<X11KeyMap> keyMap_;
    std::unique_ptr<X11InputRouter> input_;
    std::unique_ptr<X11KeyGrabber> keyGrabber_;
    WorkItem keyGrabRetry_;
    std::unique_ptr<X11CompositorWatch> compositorWatch_;
};

// Whether the program should run on the X11 desktop: QUENVALE_PLATFORM=x11, or no QUENVALE_PLATFORM
// and a DISPLAY.
bool isSelected(const Environment& environment);

}  // namespace quenvale::platform::x11
