// Key grabs on the root window, both core and XInput2, with refusals read back as conflicts.
#include "Platform/X11/X11KeyGrabber.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <optional>

#include "Platform/Events.hpp"
#include "Platform/X11/X11Connection.hpp"
#include "Platform/X11/X11Keys.hpp"

namespace quenvale::platform::x11 {

namespace {

// Collects the errors of one display while it is installed; errors of other displays (the event tap's
// connection on its own thread) go on to the handler that was there before.
struct KeyGrabErrorTrap {
    Display* display;
    std::set<unsigned long> failedSerials;
    XErrorHandler previous = nullptr;

    static KeyGrabErrorTrap*& current() {
        static KeyGrabErrorTrap* trap = nullptr;
        return trap;
    }
    static int handle(Display* d, XErrorEvent* e) {
        KeyGrabErrorTrap* trap = current();
        if (trap && d == trap->display) {
            if (e->error_code == BadAccess && e->request_code == X_GrabKey)
                trap->failedSerials.insert(e->serial);
            return 0;
        }
        return trap && trap->previous ? trap->previous(d, e) : 0;
    }

    explicit KeyGrabErrorTrap(Display* d) : display(d) {
        current() = this;
        previous = XSetErrorHandler(&KeyGrabErrorTrap::handle);
    }
    ~KeyGrabErrorTrap() {
        XSetErrorHandler(previous);
        current() = nullptr;
    }
    KeyGrabErrorTrap(const KeyGrabErrorTrap&) = delete;
    KeyGrabErrorTrap& operator=(const KeyGrabErrorTrap&) = delete;
};

constexpr uint64_t kGrabbableFlags =
    modifiers::shift | modifiers::control | modifiers::option | modifiers::command;

unsigned int grabModifiers(uint64_t flags) {
    unsigned int mods = 0;
    if (flags & modifiers::shift) mods |= ShiftMask;
    if (flags & modifiers::control) mods |= ControlMask;
    if (flags & modifiers::option) mods |= Mod1Mask;
    if (flags & modifiers::command) mods |= Mod4Mask;
    return mods;
}

KeyCombination grabbable(KeyCombination key) {
    key.modifierFlags &= kGrabbableFlags;
    return key;
}

std::vector<XIGrabModifiers> xiModifiers(const std::vector<unsigned int>& modifiers) {
    std::vector<XIGrabModifiers> out;
    for (const unsigned int m : modifiers) out.push_back({static_cast<int>(m), 0});
    return out;
}

// Caps Lock variants another client holds leave the combination usable while Caps Lock is off (GNOME's
// window manager holds some combinations only with Caps Lock on); any other refusal makes it a conflict.
bool refusesTheCombination(const std::set<unsigned int>& refused) {
    return std::any_of(refused.begin(), refused.end(), [](unsigned int m) { return (m & LockMask) == 0; });
}

std::vector<unsigned int> variantsExcept(const std::vector<unsigned int>& modifiers,
                                         const std::set<unsigned int>& excluded) {
    std::vector<unsigned int> out;
    for (const unsigned int m : modifiers) {
        if (!excluded.count(m)) out.push_back(m);
    }
    return out;
}

void xiUngrab(Display* d, Window root, unsigned int keycode, const std::vector<unsigned int>& modifiers) {
    if (modifiers.empty()) return;
    auto mods = xiModifiers(modifiers);
    XIUngrabKeycode(d, XIAllMasterDevices, static_cast<int>(keycode), root, static_cast<int>(mods.size()),
                    mods.data());
}

// An XInput2 passive grab of the variants for all master keyboards, which a window manager's XInput2 grab
// on any keyboard excludes. Returns the variants refused; the others are granted. Asked through XCB within
// the reply bound: a server that does not answer leaves none refused, as the core grabs are then.
std::set<unsigned int> xiGrab(X11Connection& connection, unsigned int keycode,
                              const std::vector<unsigned int>& modifiers) {
    std::set<unsigned int> refused;
    if (!connection.hasExtension(xcb_input_id).value_or(false) || !connection.mayAsk()) return refused;
    xcb_connection_t* c = XGetXCBConnection(connection.display());
    const uint32_t mask = (1u << XCB_INPUT_KEY_PRESS) | (1u << XCB_INPUT_KEY_RELEASE);
    const std::vector<uint32_t> mods(modifiers.begin(), modifiers.end());
    const auto reply =
        connection.roundTrip<xcb_input_xi_passive_grab_device_reply_t>(xcb_input_xi_passive_grab_device(
            c, XCB_CURRENT_TIME, static_cast<xcb_window_t>(connection.root()), XCB_NONE, keycode,
            XCB_INPUT_DEVICE_ALL_MASTER, static_cast<uint16_t>(mods.size()), 1, XCB_INPUT_GRAB_TYPE_KEYCODE,
            XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &mask, mods.data()));
    if (!reply) return refused;
    const xcb_input_grab_modifier_info_t* failed = xcb_input_xi_passive_grab_device_modifiers(reply.get());
    for (int i = 0; i < xcb_input_xi_passive_grab_device_modifiers_length(reply.get()); ++i)
        refused.insert(failed[i].modifiers);
    return refused;
}

}  // namespace

X11KeyGrabber::X11KeyGrabber(X11Connection& connection, X11KeyMap& keyMap)
    : connection_(connection),
      keyMap_(keyMap),
      reconfigureAtom_(XInternAtom(connection.display(), "_OB_CONTROL", False)) {}

X11KeyGrabber::~X11KeyGrabber() {
    for (auto& [key, grab] : held_) release(grab);
    XFlush(connection_.display());
}

bool X11KeyGrabber::wants(KeyCombination key) const {
    return wanted_.count(grabbable(key)) > 0;
}

bool X11KeyGrabber::endsDrag(KeyCombination key) const {
    return dragEnding_.count(grabbable(key)) > 0;
}

void X11KeyGrabber::setDragEndingKeys(const std::set<KeyCombination>& keys) {
    dragEnding_.clear();
    for (const auto& key : keys) dragEnding_.insert(grabbable(key));
}

void X11KeyGrabber::setGrabbedKeys(const std::set<KeyCombination>& keys) {
    wanted_.clear();
    for (const auto& key : keys) wanted_.insert(grabbable(key));
    apply(Attempt::missing);
}

void X11KeyGrabber::keyboardMappingChanged() {
    apply(Attempt::all);
}

void X11KeyGrabber::retryConflicts() {
    if (!conflicts_.empty()) apply(Attempt::conflicts);
}

void X11KeyGrabber::retryMissing() {
    apply(Attempt::missing);
}

bool X11KeyGrabber::isWindowManagerReconfiguration(const XEvent& event) const {
    return event.type == ClientMessage && event.xclient.window == connection_.root() &&
           event.xclient.message_type == reconfigureAtom_;
}

// Every variant is let go of: the server ungrabs only this client's grabs, so the variants another client
// holds stay with it.
void X11KeyGrabber::release(Grab& grab) {
    Display* d = connection_.display();
    if (grab.core) {
        for (const unsigned int mods : grab.modifiers)
            XUngrabKey(d, static_cast<int>(grab.keycode), mods, connection_.root());
    }
    if (grab.xi) xiUngrab(d, connection_.root(), grab.keycode, grab.modifiers);
    grab.core = grab.xi = false;
}

void X11KeyGrabber::apply(Attempt attempt) {
    Display* d = connection_.display();
    const Window root = connection_.root();
    // Num lock sits on whichever modifier the mapping gives it.
    unsigned int numLock = XkbKeysymToModifiers(d, XK_Num_Lock);
    if (numLock == 0) numLock = Mod2Mask;
    const unsigned int lockVariants[] = {0, LockMask, numLock, LockMask | numLock};
    // The grabs a combination needs under the current mapping; none when no key types it.
    auto grabFor = [&](const KeyCombination& key) -> std::optional<Grab> {
        const auto keycode = keyMap_.keycode(key.keyCode);
        if (!keycode) return std::nullopt;
        Grab grab;
        grab.keycode = *keycode;
        for (const unsigned int lock : lockVariants)
            grab.modifiers.push_back(grabModifiers(key.modifierFlags) | lock);
        return grab;
    };

    // A mapping change keeps every grab whose key and variants it left as they were: letting go and
    // taking the key again would hand a press made in between to the focused window. The server reports
    // a change each time another keyboard (or XTest) types, with the same keys.
    for (auto it = held_.begin(); it != held_.end();) {
        bool keep = wanted_.count(it->first) > 0;
        if (keep && attempt == Attempt::all) {
            const auto now = grabFor(it->first);
            keep = now && now->keycode == it->second.keycode && now->modifiers == it->second.modifiers;
        }
        if (keep) {
            ++it;
        } else {
            release(it->second);
            it = held_.erase(it);
        }
    }
    std::set<KeyCombination> toTry;
    for (const KeyCombination& key : wanted_) {
        if (held_.count(key)) continue;
        const bool conflict = conflicts_.count(key) > 0;
        if (attempt == Attempt::conflicts ? conflict : !conflict) toTry.insert(key);
    }
    // Keys are grabbed only from a server seen answering a moment ago, and the rest once it answers again
    // (retryMissing()).
    if (!toTry.empty() && !connection_.confirmAnswering()) toTry.clear();

    std::map<KeyCombination, Grab> attempted;
    std::set<KeyCombination> failed;
    // The XInput2 grabs come first, so that the core grab, the newer, is the one a press activates and
    // the key arrives as a core event.
    for (const KeyCombination& key : toTry) {
        auto grab = grabFor(key);
        if (!grab) continue;  // no key types it on this keyboard
        if (connection_.hasXInput2()) {
            grab->refused = xiGrab(connection_, grab->keycode, grab->modifiers);
            grab->xi = true;
            if (refusesTheCombination(grab->refused)) {
                release(*grab);
                failed.insert(key);
                continue;
            }
        }
        attempted.emplace(key, std::move(*grab));
    }
    {
        KeyGrabErrorTrap trap(d);
        std::map<unsigned long, std::pair<KeyCombination, unsigned int>> requests;
        for (auto& [key, grab] : attempted) {
            for (const unsigned int mods : variantsExcept(grab.modifiers, grab.refused)) {
                requests.emplace(NextRequest(d), std::make_pair(key, mods));
                XGrabKey(d, static_cast<int>(grab.keycode), mods, root, False, GrabModeAsync, GrabModeAsync);
            }
            grab.core = true;
        }
        // Within the reply bound: the grabs and releases are in force once it returns, unless the server did
        // not answer.
        connection_.awaitServer();
        std::map<KeyCombination, std::set<unsigned int>> coreRefused;
        for (const unsigned long serial : trap.failedSerials) {
            if (auto it = requests.find(serial); it != requests.end())
                coreRefused[it->second.first].insert(it->second.second);
        }
        for (auto& [key, refused] : coreRefused) {
            Grab& grab = attempted.at(key);
            if (refusesTheCombination(refused)) {
                failed.insert(key);
            } else if (grab.xi) {
                // A variant is this program's only when both grabs have it: the other client keeps it whole.
                xiUngrab(d, root, grab.keycode, {refused.begin(), refused.end()});
            }
            grab.refused.insert(refused.begin(), refused.end());
        }
    }
    for (auto& [key, grab] : attempted) {
        if (failed.count(key)) {
            // Only the variants this client got are released; the other client's grab stays.
            release(grab);
        } else {
            held_.emplace(key, std::move(grab));
        }
    }
    XFlush(d);

    std::set<KeyCombination> conflicts = failed;
    for (const KeyCombination& key : conflicts_) {
        if (wanted_.count(key) && !toTry.count(key)) conflicts.insert(key);
    }
    std::set<KeyCombination> withoutCapsLock;
    for (const auto& [key, grab] : held_) {
        if (!grab.refused.empty()) withoutCapsLock.insert(key);
    }
    if (conflicts != conflicts_ || withoutCapsLock != withoutCapsLock_) {
        conflicts_ = std::move(conflicts);
        withoutCapsLock_ = std::move(withoutCapsLock);
        conflictsChanged_.emit();
    }
}

}  // namespace quenvale::platform::x11
