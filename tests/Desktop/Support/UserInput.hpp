// A user's keyboard and mouse through XTest, on a connection of its own: keys and chords, buttons, and
// pointer motion both absolute (as tablets, remote desktops and warps move it) and relative (as a mouse).
#pragma once

#include <string>
#include <vector>

namespace quenvale::testing::desktop {

// Keysyms, as in <X11/keysym.h>, without including Xlib here.
using Key = unsigned long;
namespace keys {
inline constexpr Key shift = 0xffe1, control = 0xffe3, alt = 0xffe9, super = 0xffeb;
inline constexpr Key left = 0xff51, up = 0xff52, right = 0xff53, down = 0xff54;
inline constexpr Key enter = 0xff0d, escape = 0xff1b, tab = 0xff09, space = 0x20;
inline constexpr Key home = 0xff50;
inline Key letter(char c) {
    return static_cast<Key>(c);  // lower-case Latin letters and digits are their own keysyms
}
}  // namespace keys

struct ScreenPoint {
    int x = 0, y = 0;
};

class UserInput {
  public:
    explicit UserInput(const std::string& display);
    ~UserInput();
    UserInput(const UserInput&) = delete;
    UserInput& operator=(const UserInput&) = delete;

    void keyDown(Key key);
    void keyUp(Key key);
    // Holds the modifiers, taps the key, lets go in reverse order.
    void chord(const std::vector<Key>& modifiers, Key key);
    void tap(Key key) { chord({}, key); }
    // Types printable ASCII text key by key, with Shift where the keyboard map needs it.
    void type(const std::string& text);

    void buttonDown(unsigned button = 1);
    void buttonUp(unsigned button = 1);
    // Absolute motion: the pointer jumps there.
    void jumpTo(ScreenPoint to);
    // Relative motion, the way a mouse reports it.
    void moveBy(int dx, int dy);
    // Relative motion in `steps` equal parts from where the pointer is to `to`.
    void glideTo(ScreenPoint to, int steps = 16);
    // Absolute motion in `steps` equal parts, as a tablet or a remote desktop moves the pointer.
    void jumpAlong(ScreenPoint to, int steps = 16);
    void click(ScreenPoint at, unsigned button = 1, const std::vector<Key>& modifiers = {});
    ScreenPoint pointer() const;

  private:
    void sync() const;
    void* display_ = nullptr;
};

}  // namespace quenvale::testing::desktop
