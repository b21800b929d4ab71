// Input events routed by the window they are for, as the desktop the program was written for does:
// an event aimed at one of this program's windows (the window under the pointer, the focused window
// for keys) reaches local monitors only, which may consume it before the toolkit sees it; every other
// event reaches global monitors only, which watch.
//
// Global events come from XInput2 raw events on the desktop's connection, which arrive whatever client
// holds a grab but carry neither position nor modifiers (both are queried). A bound shortcut is the
// exception: its press counts only when this program's key grab delivered it, since the raw stream also
// shows the presses that another client took (a window manager's binding, an open menu's or a screen
// locker's keyboard grab). A key that ends a drag, pressed while a button is held, counts on its raw press:
// a window manager that moves a window itself holds the whole keyboard until the button goes up, and no grab
// of this program can deliver the press then; the grab's press of the same event, should it follow, is not
// served again. Local events come from the toolkit's own connection through its native event filter, in the
// toolkit's terms (xcb events). A press latches its target until every button is up, as the server's
// implicit grab does. While a button is held the pointer is also sampled, so that motion without raw events
// (absolute devices, XTest, warps) still reaches the drag monitors.
//
// A raw press may be read well after the button went down, the pointer elsewhere by then. Whose press it
// is follows the pointer's crossings into and out of this program's windows, which the server reports
// on the same connection in the same order as the raw events: the press belongs to the window the pointer
// was in (or the grab window the pointer was held by) when the button went down.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "Platform/Events.hpp"
#include "Platform/KeyGrabs.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/X11/X11Geometry.hpp"

union _XEvent;

namespace quenvale::platform::x11 {

class X11Connection;
class X11KeyMap;

// Main thread only.
class X11InputRouter {
  public:
    using Token = EventMonitors::Token;
    // Motion while a button is held is sampled this often when no raw motion arrives: twice the drag
    // pipeline's refresh rate (30 a second), so that each refresh sees where the pointer is.
    static constexpr double heldButtonSampleInterval = 1.0 / 60.0;

    // `space` converts root coordinates to screen coordinates as the screens stand now.
    X11InputRouter(MainQueue& queue, X11Connection& connection, X11KeyMap& keyMap, int32_t ownPid,
                   std::function<CoordinateSpace()> space);
    ~X11InputRouter();
    X11InputRouter(const X11InputRouter&) = delete;
    X11InputRouter& operator=(const X11InputRouter&) = delete;

    Token addGlobalMonitor(uint64_t mask, std::function<void(const Event&)> handler);
    Token addLocalMonitor(uint64_t mask, std::function<std::optional<Event>(const Event&)> handler);
    void removeMonitor(Token token);
    uint64_t currentModifierFlags() const;
    // The keyboard's current group: asked of the server once, then kept by its state events.
    unsigned int keyboardGroup();
    // The X buttons held (bit n: X button n) as the raw events told them since the monitors began; none
    // before, when only the server knows.
    std::optional<unsigned int> heldButtons() const;
    // Where the pointer is (root coordinates): asked of the server within its reply bound, else where it
    // was last seen.
    Point pointerLocation() const;

    // The combinations of the bound shortcuts, held or not: their raw presses reach no monitor.
    void setBoundKeys(std::function<bool(KeyCombination)> isBound) { isBound_ = std::move(isBound); }
    // Of those, the ones that end a drag: while a button is held, their raw press serves.
    void setDragEndingKeys(std::function<bool(KeyCombination)> endsDrag) { endsDrag_ = std::move(endsDrag); }

    // From the desktop's connection: an XInput2 raw event, the keyboard's state, and a key event that
    // reached it through one of this program's key grabs.
    void handleRawEvent(int type, int detail, unsigned long time);
    // A window made on the root (this program's are followed from then on), a window destroyed, and the
    // pointer crossing into or out of a followed window (with the XInput2 detail).
    void handleWindowCreated(unsigned long window);
    void handleWindowDestroyed(unsigned long window);
    // Follows this program's windows among those made since the last call, asking whose they are in one
    // round trip: a desktop that opens hundreds at once would otherwise hold the main loop for as many.
    // Called once a drain's events are all handled.
    void followCreatedWindows();
    void handleCrossing(bool enter, unsigned long window, int detail);
    void handleKeyboardState(unsigned int mods, unsigned int group);
    void handleGrabbedKey(const _XEvent& event);
    // The same from the XInput2 grab of the same keys, should the server activate that one.
    void handleGrabbedKey(bool down, unsigned int keycode, unsigned int state, unsigned long time);
    // An event of the toolkit's connection, an xcb event: always for one of this program's windows (or
    // for a grab it holds). True when a local monitor consumed it.
    bool handleToolkitEvent(const void* event);

  private:
    struct PointerSample {
        Point root;                  // root coordinates
        unsigned int mask = 0;       // core modifier and button state
        unsigned long topLevel = 0;  // the root's child under the pointer, 0 for none
    };
    struct GlobalMonitor {
        uint64_t mask = 0;
        std::function<void(const Event&)> handler;
    };
    struct LocalMonitor {
        uint64_t mask = 0;
        std::function<std::optional<Event>(const Event&)> handler;
    };

    void selectInputEvents();
    PointerSample samplePointer() const;
    Event eventAt(EventType type, const PointerSample& sample) const;
    // The windows under the pointer, from the root's child down to the deepest.
    std::vector<unsigned long> windowsUnderPointer(const PointerSample& sample);
    bool pointerIsOverOwnWindow(const PointerSample& sample);
    bool pressIsOnOwnWindow(const PointerSample& sample);
    void follow(unsigned long window);
    bool isOwnWindow(unsigned long window);
    bool ownWindowHasFocus();
    bool wantsGlobal(EventType type) const;
    bool wantsLocal(EventType type) const;

    void rawButton(bool down, int button, unsigned long time);
    // Where the pointer was at `time` by the server's history, none when it has not moved since.
    std::optional<Point> pointerAt(unsigned long time) const;
    void rawMotion();
    void rawKey(bool down, unsigned int keycode, unsigned long time);
    void deliverMotion(const PointerSample& sample);
    void updateSampling();
    void sampleHeldPointer();

    bool toolkitKey(bool down, unsigned int keycode, unsigned int state);
    bool toolkitButton(bool down, int button, Point root, unsigned int state);
    bool toolkitMotion(Point root, unsigned int state, uint32_t heldButtons);
    void toolkitCrossing(bool enter, unsigned long window, int mode);
    std::optional<Event> keyEvent(bool down, unsigned int keycode, unsigned int state, bool repeat);

    // Global monitors run on a later turn of the main queue (events are read in the middle of other
    // calls); local ones at once, since their answer decides whether the toolkit gets the event.
    void deliverGlobal(const Event& event);
    void deliverLocalLater(const Event& event);
    bool deliverLocal(const Event& event);

    MainQueue& queue_;
    X11Connection& connection_;
    X11KeyMap& keyMap_;
    int32_t ownPid_;
    std::function<CoordinateSpace()> space_;
    std::function<bool(KeyCombination)> isBound_;
    std::function<bool(KeyCombination)> endsDrag_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::map<Token, GlobalMonitor> globalMonitors_;
    std::map<Token, LocalMonitor> localMonitors_;
    Token nextMonitor_ = 1;
    bool inputSelected_ = false;
    bool groupFollowed_ = false;
    std::set<int> masterDevices_;  // XInput2 master pointers and keyboards

    unsigned int keyboardState_ = 0;  // the core modifier state the keyboard last reported
    unsigned int keyboardGroup_ = 0;
    uint64_t reportedFlags_ = 0;
    std::set<unsigned int> heldKeys_;         // from raw events, to tell auto-repeat from a new press
    std::set<unsigned int> toolkitHeldKeys_;  // the same for the toolkit's key events
    // The last raw presses served in place of a grab's, as key and server time: a grabbed press of the same
    // key and time is the same press. The grab's press may never come, or come late (after a freeze by
    // another client's synchronous grab), so a few are kept.
    std::deque<std::pair<unsigned int, unsigned long>> rawServedPresses_;
    std::unordered_map<unsigned long, std::optional<int32_t>> windowPids_;
    std::vector<unsigned long> created_;  // made on the root since the last followCreatedWindows

    unsigned int heldButtons_ = 0;  // X button n held: bit n
    bool pressIsOwn_ = false;       // where the first held button went
    // This program's windows whose crossings the server reports here, and those the pointer is in (or
    // held by, while one of them is a grab window) as the crossings read so far tell.
    std::set<unsigned long> followed_;
    std::set<unsigned long> pointerWithin_;
    std::set<unsigned long> sampledWithin_;  // of those, the ones a sample put there, no crossing since
    // The toolkit's window that holds the pointer (a popup's grab), none for none: every press goes there.
    // Its crossings tell when a grab begins; those of this connection may have come too late to tell.
    unsigned long toolkitGrabWindow_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastMotion_;
    std::optional<Point> lastPointer_;  // root position of the last pointer event delivered
    mutable PointerSample lastSample_;  // what the server answered last
    RepeatingTimer sampler_;
};

}  // namespace quenvale::platform::x11
