// Routing of raw and toolkit input events to global and local monitors.
#include "Platform/X11/X11InputRouter.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Platform/X11/X11Connection.hpp"
#include "Platform/X11/X11Keys.hpp"

namespace quenvale::platform::x11 {

namespace {

// Pointer queries for raw motion at most about 125 times a second.
constexpr double kRawMotionInterval = 0.008;
// Own-window answers are cached per window; the cache is small and dropped when full.
constexpr size_t kWindowPidCacheSize = 256;
// Raw presses served for a drag whose grabbed press may still come: a few presses typed during a freeze.
constexpr size_t kRawServedPressesKept = 16;

EventType routerButtonType(int xButton, bool down) {
    if (xButton == 1) return down ? EventType::leftMouseDown : EventType::leftMouseUp;
    if (xButton == 3) return down ? EventType::rightMouseDown : EventType::rightMouseUp;
    return down ? EventType::otherMouseDown : EventType::otherMouseUp;
}

// The motion type for the buttons held (bit n: X button n) and the desktop number of the button it
// names: the left button first, then the right, then the lowest other.
std::pair<EventType, int64_t> routerMotionType(uint32_t held) {
    if (held & (1u << 1)) return {EventType::leftMouseDragged, 0};
    if (held & (1u << 3)) return {EventType::rightMouseDragged, 1};
    for (int b = 2; b < 32; ++b) {
        if ((held & (1u << b)) && (b < 4 || b > 7))
            return {EventType::otherMouseDragged, desktopButtonNumber(b).value_or(0)};
    }
    return {EventType::mouseMoved, 0};
}

// Buttons 1 to 5 from a core state mask, as bit n for button n.
uint32_t routerButtonsFromState(unsigned int state) {
    uint32_t held = 0;
    const unsigned int masks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
    for (int b = 1; b <= 5; ++b) {
        if (state & masks[b - 1]) held |= 1u << b;
    }
    return held;
}

constexpr uint64_t kShortcutFlags =
    modifiers::shift | modifiers::control | modifiers::option | modifiers::command;

bool routerIsScroll(int button) {
    return button >= 4 && button <= 7;
}

}  // namespace

X11InputRouter::X11InputRouter(MainQueue& queue, X11Connection& connection, X11KeyMap& keyMap, int32_t ownPid,
                               std::function<CoordinateSpace()> space)
    : queue_(queue), connection_(connection), keyMap_(keyMap), ownPid_(ownPid), space_(std::move(space)) {}

X11InputRouter::~X11InputRouter() {
    *alive_ = false;
    if (sampler_.isValid()) sampler_.cancel();
}

// ---- Monitors

EventMonitors::Token X11InputRouter::addGlobalMonitor(uint64_t mask,
                                                      std::function<void(const Event&)> handler) {
    if (!handler) return 0;
    selectInputEvents();
    const Token token = nextMonitor_++;
    globalMonitors_.emplace(token, GlobalMonitor{mask, std::move(handler)});
    return token;
}

EventMonitors::Token X11InputRouter::addLocalMonitor(
    uint64_t mask, std::function<std::optional<Event>(const Event&)> handler) {
    if (!handler) return 0;
    selectInputEvents();
    const Token token = nextMonitor_++;
    localMonitors_.emplace(token, LocalMonitor{mask, std::move(handler)});
    return token;
}

void X11InputRouter::removeMonitor(Token token) {
    globalMonitors_.erase(token);
    localMonitors_.erase(token);
    updateSampling();
}

uint64_t X11InputRouter::currentModifierFlags() const {
    return modifierFlagsFromState(samplePointer().mask);
}

bool X11InputRouter::wantsGlobal(EventType type) const {
    for (const auto& [token, monitor] : globalMonitors_) {
        if (monitor.mask & eventMask(type)) return true;
    }
    return false;
}

bool X11InputRouter::wantsLocal(EventType type) const {
    for (const auto& [token, monitor] : localMonitors_) {
        if (monitor.mask & eventMask(type)) return true;
    }
    return false;
}

// The core state the server reports with the pointer holds the keyboard's group as well (bits 13 and 14).
unsigned int X11InputRouter::keyboardGroup() {
    if (!groupFollowed_ && !inputSelected_ && connection_.xkbEventBase()) {
        Display* d = connection_.display();
        XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        // The state events tell the group from now on; a server that does not answer leaves it as known.
        if (connection_.mayAsk()) keyboardGroup_ = (samplePointer().mask >> 13) & 3;
    }
    groupFollowed_ = true;
    return keyboardGroup_;
}

void X11InputRouter::selectInputEvents() {
    if (inputSelected_) return;
    inputSelected_ = true;
    Display* d = connection_.display();
    if (connection_.xkbEventBase()) {
        const unsigned long details = XkbModifierStateMask | XkbGroupStateMask;
        XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, details, details);
    }
    if (connection_.hasXInput2()) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(d, connection_.root(), &mask, 1);
    }
    // Asked within the reply bound, as every wait here is; the events keep it all from now on.
    const bool answered = connection_.mayAsk();
    const unsigned int state = samplePointer().mask;
    if (answered && connection_.xkbEventBase()) {
        keyboardState_ = state & 0xFF;
        keyboardGroup_ = (state >> 13) & 3;
    }
    if (connection_.hasXInput2()) {
        // Buttons already held when the raw events begin send no press of their own.
        for (int button = 1; button <= 3; ++button) {
            if (state & (Button1Mask << (button - 1))) heldButtons_ |= 1u << button;
        }
        // XCB's request waits for the extension's opcode unless it is known already.
        if (connection_.hasExtension(xcb_input_id).value_or(false) && connection_.mayAsk()) {
            xcb_connection_t* c = XGetXCBConnection(d);
            if (const auto devices = connection_.roundTrip<xcb_input_xi_query_device_reply_t>(
                    xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL_MASTER))) {
                for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem;
                     xcb_input_xi_device_info_next(&it))
                    masterDevices_.insert(it.data->deviceid);
            }
        }
    }
    reportedFlags_ = modifierFlagsFromState(state);
    XFlush(d);
}

// ---- Where the pointer and the keyboard focus are

std::optional<unsigned int> X11InputRouter::heldButtons() const {
    if (!inputSelected_ || !connection_.hasXInput2()) return std::nullopt;
    return heldButtons_;
}

Point X11InputRouter::pointerLocation() const {
    return samplePointer().root;
}

// A server that does not answer leaves the pointer where it was last seen, with the modifiers the keyboard
// last reported and the buttons the raw events tell.
X11InputRouter::PointerSample X11InputRouter::samplePointer() const {
    if (connection_.mayAsk()) {
        xcb_connection_t* c = XGetXCBConnection(connection_.display());
        if (const auto reply = connection_.roundTrip<xcb_query_pointer_reply_t>(
                xcb_query_pointer(c, static_cast<xcb_window_t>(connection_.root())))) {
            lastSample_ = {Point{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)},
                           reply->mask, reply->child};
            return lastSample_;
        }
    }
    PointerSample last = lastSample_;
    last.mask = keyboardState_ & 0xFF;
    const unsigned int buttonMasks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
    for (int b = 1; b <= 5; ++b) {
        if (heldButtons_ & (1u << b)) last.mask |= buttonMasks[b - 1];
    }
    return last;
}

Event X11InputRouter::eventAt(EventType type, const PointerSample& sample) const {
    Event e;
    e.type = type;
    e.location = space_().rootToScreen(sample.root);
    e.modifierFlags = modifierFlagsFromState(sample.mask);
    e.timestamp = queue_.uptime();
    return e;
}

bool X11InputRouter::isOwnWindow(unsigned long window) {
    if (window == None || window == connection_.root()) return false;
    auto it = windowPids_.find(window);
    if (it == windowPids_.end()) {
        const uint64_t unanswered = connection_.unansweredRequests();
        const auto pid = connection_.resourcePid(window);
        // Unanswered: asked again next time.
        if (connection_.unansweredRequests() != unanswered) return false;
        if (windowPids_.size() >= kWindowPidCacheSize) windowPids_.clear();
        it = windowPids_.emplace(window, pid).first;
    }
    return it->second == ownPid_;
}

std::vector<unsigned long> X11InputRouter::windowsUnderPointer(const PointerSample& sample) {
    std::vector<unsigned long> path;
    Window window = sample.topLevel;
    if (window == None) return path;
    path.push_back(window);
    xcb_connection_t* c = XGetXCBConnection(connection_.display());
    for (int depth = 0; depth < 8; ++depth) {
        if (!connection_.mayAsk()) break;
        const auto reply = connection_.roundTrip<xcb_query_pointer_reply_t>(
            xcb_query_pointer(c, static_cast<xcb_window_t>(window)));
        if (!reply || !reply->same_screen || reply->child == XCB_NONE) break;
        window = reply->child;
        path.push_back(window);
    }
    return path;
}

// The deepest window under the pointer decides: a window manager's frame belongs to the window manager,
// the client inside it to its application.
bool X11InputRouter::pointerIsOverOwnWindow(const PointerSample& sample) {
    const auto path = windowsUnderPointer(sample);
    return !path.empty() && isOwnWindow(path.back());
}

// Where the pointer is now says nothing of where it was when the button went down; the crossings read
// before the press do. A window of this program made before the monitors began is not followed: a press
// over it is judged by where the pointer is now.
bool X11InputRouter::pressIsOnOwnWindow(const PointerSample& sample) {
    if (toolkitGrabWindow_) return true;
    if (!pointerWithin_.empty() && sampledWithin_.empty()) return true;
    const auto path = windowsUnderPointer(sample);
    // Found under the pointer when first followed and no crossing since: another client's grab may have
    // held the pointer then and taken it away unseen. Where the pointer is now decides for those.
    for (auto it = sampledWithin_.begin(); it != sampledWithin_.end();) {
        if (std::find(path.begin(), path.end(), *it) != path.end()) {
            ++it;
            continue;
        }
        pointerWithin_.erase(*it);
        it = sampledWithin_.erase(it);
    }
    if (!pointerWithin_.empty()) return true;
    for (unsigned long window : path) {
        if (followed_.count(window)) return false;
    }
    return !path.empty() && isOwnWindow(path.back());
}

// Crossings come for this program's windows only: other clients' windows come and go by the hundred.
void X11InputRouter::handleWindowCreated(unsigned long window) {
    windowPids_.erase(window);  // an id the server gave out again
    if (!inputSelected_ || !connection_.hasXInput2()) return;
    created_.push_back(window);
}

void X11InputRouter::followCreatedWindows() {
    if (created_.empty()) return;
    const auto windows = std::exchange(created_, {});
    const uint64_t unanswered = connection_.unansweredRequests();
    const auto pids = connection_.resourcePids(windows);
    // Unanswered: asked again after the next drain, the newest kept should windows come by the thousand.
    if (connection_.unansweredRequests() != unanswered) {
        created_.assign(windows.end() - static_cast<long>(std::min(windows.size(), kWindowPidCacheSize)),
                        windows.end());
        return;
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        if (pids[i] != ownPid_) continue;
        if (windowPids_.size() >= kWindowPidCacheSize) windowPids_.clear();
        windowPids_[windows[i]] = pids[i];
        follow(windows[i]);
    }
}

void X11InputRouter::handleWindowDestroyed(unsigned long window) {
    std::erase(created_, window);
    windowPids_.erase(window);
    followed_.erase(window);
    pointerWithin_.erase(window);
    sampledWithin_.erase(window);
}

void X11InputRouter::follow(unsigned long window) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_Enter);
    XISetMask(bits, XI_Leave);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(connection_.display(), window, &mask, 1);
    followed_.insert(window);
    // It may have opened under the pointer before its crossings were selected. The crossings already on
    // their way correct what the pointer shows now.
    const auto path = windowsUnderPointer(samplePointer());
    if (std::find(path.begin(), path.end(), window) != path.end()) {
        pointerWithin_.insert(window);
        sampledWithin_.insert(window);
    }
}

// Every mode counts: a grab moves the pointer to the grab window and back, and while another client's
// grab holds it no other crossing may come.
void X11InputRouter::handleCrossing(bool enter, unsigned long window, int detail) {
    // Into or out of one of its children, the pointer stays within the window.
    if (detail == XINotifyInferior || !followed_.count(window)) return;
    sampledWithin_.erase(window);
    if (enter) {
        pointerWithin_.insert(window);
    } else {
        pointerWithin_.erase(window);
    }
}

// The focus may sit on a child of one of this program's windows.
bool X11InputRouter::ownWindowHasFocus() {
    if (!connection_.mayAsk()) return false;
    xcb_connection_t* c = XGetXCBConnection(connection_.display());
    const auto reply = connection_.roundTrip<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c));
    if (!reply) return false;
    const Window focus = reply->focus;
    if (focus == None || focus == PointerRoot) return false;
    return isOwnWindow(focus);
}

// ---- Raw events of the desktop's connection

void X11InputRouter::handleRawEvent(int type, int detail, unsigned long time) {
    switch (type) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
            rawKey(type == XI_RawKeyPress, static_cast<unsigned int>(detail), time);
            return;
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
            rawButton(type == XI_RawButtonPress, detail, time);
            return;
        case XI_RawMotion:
            rawMotion();
            return;
        default:
            return;
    }
}

void X11InputRouter::rawButton(bool down, int button, unsigned long time) {
    if (button < 1 || button > 31) return;
    if (routerIsScroll(button)) {
        if (!down || !wantsGlobal(EventType::scrollWheel)) return;  // a wheel step is a press and a release
        const PointerSample sample = samplePointer();
        if (heldButtons_ ? pressIsOwn_ : pressIsOnOwnWindow(sample)) return;
        Event e = eventAt(EventType::scrollWheel, sample);
        e.scrollingDeltaY = button == 4 ? 1 : button == 5 ? -1 : 0;
        e.scrollingDeltaX = button == 6 ? 1 : button == 7 ? -1 : 0;
        deliverGlobal(e);
        return;
    }
    const PointerSample sample = samplePointer();
    if (down) {
        if (heldButtons_ == 0) pressIsOwn_ = pressIsOnOwnWindow(sample);
        heldButtons_ |= 1u << button;
    } else {
        heldButtons_ &= ~(1u << button);
    }
    const bool own = pressIsOwn_;
    if (heldButtons_ == 0) pressIsOwn_ = false;
    lastPointer_ = sample.root;
    updateSampling();
    if (own) return;
    Event e = eventAt(routerButtonType(button, down), sample);
    e.buttonNumber = desktopButtonNumber(button).value_or(0);
    // A press tells where the button went down, which may be far from where the pointer is now.
    if (down) {
        if (const auto at = pointerAt(time)) e.location = space_().rootToScreen(*at);
    }
    deliverGlobal(e);
}

// The raw event carries a time and no position; the server's motion history tells where the pointer was
// then. The server records a move with the position the pointer left, and a button event with none (at
// 0,0, left out here): the first move recorded after the press left the place where the button went
// down. With none yet, the pointer is still there.
std::optional<Point> X11InputRouter::pointerAt(unsigned long time) const {
    if (time == CurrentTime || !connection_.mayAsk()) return std::nullopt;
    xcb_connection_t* c = XGetXCBConnection(connection_.display());
    const auto reply = connection_.roundTrip<xcb_get_motion_events_reply_t>(
        xcb_get_motion_events(c, static_cast<xcb_window_t>(connection_.root()),
                              static_cast<xcb_timestamp_t>(time), XCB_CURRENT_TIME));
    if (!reply) return std::nullopt;
    const xcb_timecoord_t* history = xcb_get_motion_events_events(reply.get());
    const int count = xcb_get_motion_events_events_length(reply.get());
    for (int i = 0; i < count; ++i) {
        if (history[i].time <= time || (history[i].x == 0 && history[i].y == 0)) continue;
        return Point{static_cast<double>(history[i].x), static_cast<double>(history[i].y)};
    }
    return std::nullopt;
}

void X11InputRouter::rawMotion() {
    const auto now = std::chrono::steady_clock::now();
    if (lastMotion_ && std::chrono::duration<double>(now - *lastMotion_).count() < kRawMotionInterval) return;
    lastMotion_ = now;
    deliverMotion(samplePointer());
}

void X11InputRouter::deliverMotion(const PointerSample& sample) {
    // The sampler may have told of this position before the raw event was read.
    if (heldButtons_ && lastPointer_ == sample.root) return;
    lastPointer_ = sample.root;
    const auto [type, button] = routerMotionType(heldButtons_);
    if (!wantsGlobal(type)) return;
    if (heldButtons_ ? pressIsOwn_ : pointerIsOverOwnWindow(sample)) return;
    Event e = eventAt(type, sample);
    e.buttonNumber = button;
    deliverGlobal(e);
}

void X11InputRouter::updateSampling() {
    const bool wanted = heldButtons_ != 0 && !pressIsOwn_ && !globalMonitors_.empty();
    if (wanted == sampler_.isValid()) return;
    if (!wanted) {
        sampler_.cancel();
        sampler_ = {};
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    sampler_ = queue_.scheduleRepeating(heldButtonSampleInterval, heldButtonSampleInterval, [this, alive] {
        if (auto a = alive.lock(); a && *a) sampleHeldPointer();
    });
}

// Fills in where raw motion is missing: the pointer moved but no raw event told of it.
void X11InputRouter::sampleHeldPointer() {
    if (heldButtons_ == 0) return updateSampling();
    const auto now = std::chrono::steady_clock::now();
    if (lastMotion_ && std::chrono::duration<double>(now - *lastMotion_).count() < heldButtonSampleInterval)
        return;
    deliverMotion(samplePointer());
}

// Raw key events carry no modifiers: the keyboard's own state notifications, which the server sends
// before the next key's event, say which are held.
void X11InputRouter::rawKey(bool down, unsigned int keycode, unsigned long time) {
    const bool repeat = down && heldKeys_.count(keycode) > 0;
    if (down) {
        heldKeys_.insert(keycode);
    } else {
        heldKeys_.erase(keycode);
    }
    const EventType type = down ? EventType::keyDown : EventType::keyUp;
    if (!wantsGlobal(type)) return;
    // Keys for this program's focused window come through the toolkit, or through the grabs.
    if (ownWindowHasFocus()) return;
    auto e = keyEvent(down, keycode, keyboardState_, repeat);
    if (!e) return;
    // A bound shortcut's press comes through the grab when this program holds it; the raw one may have
    // gone to another client's grab. The drag's own keys are the exception while a button is held: a
    // window manager's move holds the keyboard then, and the raw press is the only one that comes.
    const KeyCombination combination{e->keyCode, e->modifierFlags & kShortcutFlags};
    if (down && isBound_ && isBound_(combination)) {
        if (!heldButtons_ || !endsDrag_ || !endsDrag_(combination)) return;
        rawServedPresses_.emplace_back(keycode, time);
        if (rawServedPresses_.size() > kRawServedPressesKept) rawServedPresses_.pop_front();
    }
    deliverGlobal(*e);
}

std::optional<Event> X11InputRouter::keyEvent(bool down, unsigned int keycode, unsigned int state,
                                              bool repeat) {
    const auto virtualKeyCode = keyMap_.virtualKeyCode(keycode);
    if (!virtualKeyCode) return std::nullopt;  // a key the program cannot name matches no shortcut
    // Modifier keys report themselves as flag changes, not as key presses.
    if (IsModifierKey(keyMap_.keysym(keycode, 0, 0))) return std::nullopt;
    Event e = eventAt(down ? EventType::keyDown : EventType::keyUp, samplePointer());
    e.modifierFlags = modifierFlagsFromState(state);
    e.keyCode = *virtualKeyCode;
    e.isARepeat = repeat;
    e.characters = printableText(keyMap_.keysymForState(keycode, keyboardGroup_, state)).value_or("");
    e.charactersIgnoringModifiers = printableText(keyMap_.keysym(keycode, keyboardGroup_, 0)).value_or("");
    return e;
}

void X11InputRouter::handleKeyboardState(unsigned int mods, unsigned int group) {
    keyboardState_ = mods;
    keyboardGroup_ = group;
    const uint64_t flags = modifierFlagsFromState(mods);
    if (flags == reportedFlags_) return;
    reportedFlags_ = flags;
    if (!wantsGlobal(EventType::flagsChanged) && !wantsLocal(EventType::flagsChanged)) return;
    Event e = eventAt(EventType::flagsChanged, samplePointer());
    e.modifierFlags = flags;  // the pointer's view of the modifiers may lag behind the keyboard's
    if (ownWindowHasFocus()) {
        deliverLocalLater(e);
    } else {
        deliverGlobal(e);
    }
}

// A grabbed key reaches no window: while this program's window has the focus it is that window's key;
// else its press goes to the global monitors (its release already went there raw).
void X11InputRouter::handleGrabbedKey(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return;
    handleGrabbedKey(event.type == KeyPress, event.xkey.keycode, event.xkey.state, event.xkey.time);
}

void X11InputRouter::handleGrabbedKey(bool down, unsigned int keycode, unsigned int state,
                                      unsigned long time) {
    // A grabbed key never reaches the toolkit, so its record serves both.
    const bool repeat = down && toolkitHeldKeys_.count(keycode) > 0;
    if (down) {
        toolkitHeldKeys_.insert(keycode);
    } else {
        toolkitHeldKeys_.erase(keycode);
    }
    // The raw event of this press came first and was served already.
    if (down) {
        const auto served =
            std::find(rawServedPresses_.begin(), rawServedPresses_.end(), std::pair{keycode, time});
        if (served != rawServedPresses_.end()) {
            rawServedPresses_.erase(served);
            return;
        }
    }
    const EventType type = down ? EventType::keyDown : EventType::keyUp;
    if (ownWindowHasFocus()) {
        if (!wantsLocal(type)) return;
        if (auto e = keyEvent(down, keycode, state, repeat)) deliverLocalLater(*e);
        return;
    }
    if (!down || !wantsGlobal(type)) return;
    if (auto e = keyEvent(down, keycode, state, repeat)) deliverGlobal(*e);
}

// ---- The toolkit's events

bool X11InputRouter::handleToolkitEvent(const void* raw) {
    if (!raw) return false;
    const auto* generic = static_cast<const xcb_generic_event_t*>(raw);
    switch (generic->response_type & 0x7F) {
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY: {
            const auto* c = static_cast<const xcb_enter_notify_event_t*>(raw);
            toolkitCrossing((generic->response_type & 0x7F) == XCB_ENTER_NOTIFY, c->event, c->mode);
            return false;
        }
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY: {
            // A grab ends with its window, whatever else told of it.
            const auto* u = static_cast<const xcb_unmap_notify_event_t*>(raw);
            if (u->window == toolkitGrabWindow_) toolkitGrabWindow_ = 0;
            return false;
        }
        case XCB_GE_GENERIC: {
            const auto* ge = static_cast<const xcb_ge_generic_event_t*>(raw);
            if (ge->extension == connection_.xInputOpcode() &&
                (ge->event_type == XCB_INPUT_ENTER || ge->event_type == XCB_INPUT_LEAVE)) {
                const auto* c = static_cast<const xcb_input_enter_event_t*>(raw);
                toolkitCrossing(ge->event_type == XCB_INPUT_ENTER, c->event, c->mode);
                return false;
            }
            break;
        }
        default:
            break;
    }
    if (localMonitors_.empty()) return false;
    switch (generic->response_type & 0x7F) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto* k = static_cast<const xcb_key_press_event_t*>(raw);
            return toolkitKey((generic->response_type & 0x7F) == XCB_KEY_PRESS, k->detail, k->state);
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto* b = static_cast<const xcb_button_press_event_t*>(raw);
            return toolkitButton((generic->response_type & 0x7F) == XCB_BUTTON_PRESS, b->detail,
                                 Point{static_cast<double>(b->root_x), static_cast<double>(b->root_y)},
                                 b->state);
        }
        case XCB_MOTION_NOTIFY: {
            const auto* m = static_cast<const xcb_motion_notify_event_t*>(raw);
            return toolkitMotion(Point{static_cast<double>(m->root_x), static_cast<double>(m->root_y)},
                                 m->state, routerButtonsFromState(m->state));
        }
        case XCB_GE_GENERIC: {
            const auto* ge = static_cast<const xcb_ge_generic_event_t*>(raw);
            if (ge->extension != connection_.xInputOpcode()) return false;
            if (ge->event_type != XCB_INPUT_BUTTON_PRESS && ge->event_type != XCB_INPUT_BUTTON_RELEASE &&
                ge->event_type != XCB_INPUT_MOTION) {
                return false;
            }
            const auto* d = static_cast<const xcb_input_button_press_event_t*>(raw);
            // The toolkit may also listen to slave devices: their events repeat the master's.
            if (!masterDevices_.count(d->deviceid)) return false;
            const Point root{d->root_x / 65536.0, d->root_y / 65536.0};
            const unsigned int state = d->mods.effective & 0xFF;
            if (ge->event_type == XCB_INPUT_MOTION) {
                uint32_t held = 0;
                if (d->buttons_len > 0) held = xcb_input_button_press_button_mask(d)[0];
                return toolkitMotion(root, state, held);
            }
            return toolkitButton(ge->event_type == XCB_INPUT_BUTTON_PRESS, static_cast<int>(d->detail), root,
                                 state);
        }
        default:
            return false;
    }
}

// A grab moves the pointer into its grab window, and out again when it ends, in name only: an entry so
// moved into one of the toolkit's windows makes it the grab window.
void X11InputRouter::toolkitCrossing(bool enter, unsigned long window, int mode) {
    switch (mode) {
        case XINotifyGrab:
        case XINotifyPassiveGrab:
            if (enter) {
                toolkitGrabWindow_ = window;
            } else if (window == toolkitGrabWindow_) {
                toolkitGrabWindow_ = 0;
            }
            return;
        case XINotifyUngrab:
        case XINotifyPassiveUngrab:
            toolkitGrabWindow_ = 0;
            return;
        default:
            return;
    }
}

bool X11InputRouter::toolkitKey(bool down, unsigned int keycode, unsigned int state) {
    const bool repeat = down && toolkitHeldKeys_.count(keycode) > 0;
    if (down) {
        toolkitHeldKeys_.insert(keycode);
    } else {
        toolkitHeldKeys_.erase(keycode);
    }
    if (!wantsLocal(down ? EventType::keyDown : EventType::keyUp)) return false;
    const auto e = keyEvent(down, keycode, state, repeat);
    return e && deliverLocal(*e);
}

bool X11InputRouter::toolkitButton(bool down, int button, Point root, unsigned int state) {
    if (button < 1 || button > 31) return false;
    EventType type = routerButtonType(button, down);
    if (routerIsScroll(button)) {
        if (!down) return false;
        type = EventType::scrollWheel;
    }
    if (!wantsLocal(type)) return false;
    PointerSample sample{root, state, 0};
    Event e = eventAt(type, sample);
    if (type == EventType::scrollWheel) {
        e.scrollingDeltaY = button == 4 ? 1 : button == 5 ? -1 : 0;
        e.scrollingDeltaX = button == 6 ? 1 : button == 7 ? -1 : 0;
    } else {
        e.buttonNumber = desktopButtonNumber(button).value_or(0);
    }
    return deliverLocal(e);
}

bool X11InputRouter::toolkitMotion(Point root, unsigned int state, uint32_t heldButtons) {
    const auto [type, button] = routerMotionType(heldButtons);
    if (!wantsLocal(type)) return false;
    Event e = eventAt(type, PointerSample{root, state, 0});
    e.buttonNumber = button;
    return deliverLocal(e);
}

// ---- Delivery

void X11InputRouter::deliverGlobal(const Event& event) {
    std::weak_ptr<bool> alive = alive_;
    for (const auto& [token, monitor] : globalMonitors_) {
        if (!(monitor.mask & eventMask(event.type))) continue;
        queue_.async([this, alive, token = token, event] {
            auto a = alive.lock();
            if (!a || !*a) return;
            auto it = globalMonitors_.find(token);
            if (it != globalMonitors_.end()) it->second.handler(event);
        });
    }
}

void X11InputRouter::deliverLocalLater(const Event& event) {
    std::weak_ptr<bool> alive = alive_;
    queue_.async([this, alive, event] {
        if (auto a = alive.lock(); a && *a) (void)deliverLocal(event);
    });
}

// In the order the monitors were added; the first that answers none consumes the event. Handlers may
// add or remove monitors, themselves included.
bool X11InputRouter::deliverLocal(const Event& event) {
    std::vector<Token> tokens;
    for (const auto& [token, monitor] : localMonitors_) {
        if (monitor.mask & eventMask(event.type)) tokens.push_back(token);
    }
    std::optional<Event> current = event;
    for (Token token : tokens) {
        auto it = localMonitors_.find(token);
        if (it == localMonitors_.end()) continue;
        auto handler = it->second.handler;
        current = handler(*current);
        if (!current) return true;
    }
    return false;
}

}  // namespace quenvale::platform::x11
