// Key grabs on the root window, with BadAccess read back as conflicts.
#include "Platform/X11/X11KeyGrabber.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>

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

unsigned int grabModifiers(uint64_t flags) {
    unsigned int mods = 0;
    if (flags & modifiers::shift) mods |= ShiftMask;
    if (flags & modifiers::control) mods |= ControlMask;
    if (flags & modifiers::option) mods |= Mod1Mask;
    if (flags & modifiers::command) mods |= Mod4Mask;
    return mods;
}

KeyCombination grabbable(KeyCombination key) {
    key.modifierFlags &= modifiers::shift | modifiers::control | modifiers::option | modifiers::command;
    return key;
}

}  // namespace

X11KeyGrabber::X11KeyGrabber(X11Connection& connection, X11KeyMap& keyMap)
    : connection_(connection), keyMap_(keyMap) {}

X11KeyGrabber::~X11KeyGrabber() {
    for (auto& [key, grabs] : held_) release(grabs);
    XFlush(connection_.display());
}

void X11KeyGrabber::setGrabbedKeys(const std::set<KeyCombination>& keys) {
    wanted_.clear();
    for (const auto& key : keys) wanted_.insert(grabbable(key));
    apply(false);
}

void X11KeyGrabber::keyboardMappingChanged() {
    apply(true);
}

void X11KeyGrabber::keyPressed(unsigned int keycode) {
    for (const KeyCombination& key : conflicts_) {
        if (keyMap_.keycode(key.keyCode) == keycode) return apply(false);
    }
}

void X11KeyGrabber::release(std::vector<Grab>& grabs) {
    for (const auto& [keycode, mods] : grabs)
        XUngrabKey(connection_.display(), static_cast<int>(keycode), mods, connection_.root());
    grabs.clear();
}

void X11KeyGrabber::apply(bool anew) {
    Display* d = connection_.display();
    for (auto it = held_.begin(); it != held_.end();) {
        if (anew || !wanted_.count(it->first)) {
            release(it->second);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    // Num lock sits on whichever modifier the mapping gives it.
    unsigned int numLock = XkbKeysymToModifiers(d, XK_Num_Lock);
    if (numLock == 0) numLock = Mod2Mask;
    const unsigned int lockVariants[] = {0, LockMask, numLock, LockMask | numLock};

    std::map<KeyCombination, std::vector<Grab>> attempted;
    std::map<unsigned long, KeyCombination> requests;
    std::set<KeyCombination> failed;
    {
        KeyGrabErrorTrap trap(d);
        for (const KeyCombination& key : wanted_) {
            if (held_.count(key)) continue;
            const auto keycode = keyMap_.keycode(key.keyCode);
            if (!keycode) continue;  // no key types it on this keyboard
            const unsigned int mods = grabModifiers(key.modifierFlags);
            for (const unsigned int lock : lockVariants) {
                requests.emplace(NextRequest(d), key);
                XGrabKey(d, static_cast<int>(*keycode), mods | lock, connection_.root(), False, GrabModeAsync,
                         GrabModeAsync);
                attempted[key].push_back({*keycode, mods | lock});
            }
        }
        XSync(d, False);
        for (const unsigned long serial : trap.failedSerials) {
            if (auto it = requests.find(serial); it != requests.end()) failed.insert(it->second);
        }
    }
    for (auto& [key, grabs] : attempted) {
        if (failed.count(key)) {
            // Only the variants this client got are released; the other client's grab stays.
            release(grabs);
        } else {
            held_.emplace(key, std::move(grabs));
        }
    }
    XFlush(d);
    if (failed != conflicts_) {
        conflicts_ = std::move(failed);
        conflictsChanged_.emit();
    }
}

}  // namespace quenvale::platform::x11
