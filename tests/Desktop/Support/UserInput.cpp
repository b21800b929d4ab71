// XTest input for the desktop tests.
#include "Desktop/Support/UserInput.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <stdexcept>

namespace quenvale::testing::desktop {

namespace {
// The header keeps the connection as void* so that it needs no Xlib include; each Xlib call here
// casts it back through this.
Display* inputDisplay(void* p) {
    return static_cast<Display*>(p);
}
}  // namespace

UserInput::UserInput(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // Throwing here means the destructor never runs, so XCloseDisplay is never given a null
    // display.
    if (!display_) throw std::runtime_error("cannot open " + display);
}

UserInput::~UserInput() {
    XCloseDisplay(inputDisplay(display_));
}

// Flushes the queued request and waits until the server has processed it, so input reaches the
// server in call order; False keeps events already queued on this connection.
void UserInput::sync() const {
    XSync(inputDisplay(display_), False);
}

void UserInput::keyDown(Key key) {
    // XTest takes keycodes, so the keysym goes through the keyboard map first. The last argument
    // is a delay, and CurrentTime is 0: no wait.
    XTestFakeKeyEvent(inputDisplay(display_), XKeysymToKeycode(inputDisplay(display_), key), True,
                      CurrentTime);
    sync();
}

void UserInput::keyUp(Key key) {
    XTestFakeKeyEvent(inputDisplay(display_), XKeysymToKeycode(inputDisplay(display_), key), False,
                      CurrentTime);
    sync();
}

void UserInput::chord(const std::vector<Key>& modifiers, Key key) {
    for (Key m : modifiers) keyDown(m);
    keyDown(key);
    // The key goes up before the modifiers, so they are held for the whole tap.
    keyUp(key);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) keyUp(*it);
}

void UserInput::type(const std::string& text) {
    Display* d = inputDisplay(display_);
    for (const char c : text) {
        // Printable ASCII characters are their own keysyms.
        const Key key = static_cast<unsigned char>(c);
        const KeyCode code = XKeysymToKeycode(d, key);
        // Compares with the key's unshifted symbol: on a US map 'a' matches and is tapped, while
        // 'A' shares that keycode but differs, so it needs Shift.
        if (XkbKeycodeToKeysym(d, code, 0, 0) == key) {
            tap(key);
        } else {
            chord({keys::shift}, key);
        }
    }
}

// The button stays down until buttonUp, so motion sent in between is a drag.
void UserInput::buttonDown(unsigned button) {
    XTestFakeButtonEvent(inputDisplay(display_), button, True, CurrentTime);
    sync();
}

void UserInput::buttonUp(unsigned button) {
    XTestFakeButtonEvent(inputDisplay(display_), button, False, CurrentTime);
    sync();
}

void UserInput::jumpTo(ScreenPoint to) {
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(inputDisplay(display_), -1, to.x, to.y, CurrentTime);
    sync();
}

void UserInput::moveBy(int dx, int dy) {
    XTestFakeRelativeMotionEvent(inputDisplay(display_), dx, dy, CurrentTime);
    sync();
}

void UserInput::jumpAlong(ScreenPoint to, int steps) {
    // Read once, so rounding does not build up and the last step lands exactly on the target.
    const ScreenPoint from = pointer();
    for (int i = 1; i <= steps; ++i)
        jumpTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
}

void UserInput::glideTo(ScreenPoint to, int steps) {
    const ScreenPoint from = pointer();
    int doneX = 0, doneY = 0;
    for (int i = 1; i <= steps; ++i) {
        const int x = (to.x - from.x) * i / steps;
        const int y = (to.y - from.y) * i / steps;
        // Sends the difference between rounded running totals, so no pixels are lost: 10 pixels in
        // 4 steps give totals 2, 5, 7, 10 and moves 2, 3, 2, 3.
        moveBy(x - doneX, y - doneY);
        doneX = x;
        doneY = y;
    }
    // Pointer acceleration may have scaled the steps: finish on the spot.
    const ScreenPoint at = pointer();
    if (at.x != to.x || at.y != to.y) moveBy(to.x - at.x, to.y - at.y);
}

void UserInput::click(ScreenPoint at, unsigned button, const std::vector<Key>& modifiers) {
    jumpTo(at);
    for (Key m : modifiers) keyDown(m);
    buttonDown(button);
    buttonUp(button);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) keyUp(*it);
}

ScreenPoint UserInput::pointer() const {
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(inputDisplay(display_), DefaultRootWindow(inputDisplay(display_)), &root, &child, &rx, &ry,
                  &wx, &wy, &mask);
    return {rx, ry};
}

}  // namespace quenvale::testing::desktop
