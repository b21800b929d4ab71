// Keys, buttons and modifiers of the X server in the program's terms: one table between the desktop's
// virtual key codes and XKB key names (positions on the keyboard) or, failing those, keysyms; mouse
// button numbers both ways; modifier masks as modifier flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;
struct _XkbDesc;

namespace quenvale::platform::x11 {

struct KeyTableEntry {
    uint16_t virtualKeyCode;
    std::string_view keyName;  // the XKB name of the key at that position
    unsigned long keysym;      // what the key types on a US layout without modifiers
};

// Every key the program can name, each virtual code, key name and keysym once.
const std::vector<KeyTableEntry>& keyTable();
std::optional<uint16_t> virtualKeyCodeForKeyName(std::string_view keyName);
std::optional<uint16_t> virtualKeyCodeForKeysym(unsigned long keysym);
const KeyTableEntry* keyTableEntry(uint16_t virtualKeyCode);

// X numbers buttons 1 left, 2 middle, 3 right, 4-7 scroll, 8 back, 9 forward, 10 and up further
// buttons; the desktop 0 left, 1 right, 2 middle, 3 back, 4 forward, 5 and up further buttons.
// Scroll buttons have no desktop number.
std::optional<int64_t> desktopButtonNumber(int xButton);
std::optional<int> xButtonNumber(int64_t desktopButton);

// Core modifier state (ShiftMask, LockMask, ControlMask, Mod1 = Alt, Mod4 = Super) as modifier flags.
uint64_t modifierFlagsFromState(unsigned int state);

// The UTF-8 text a keysym types; none for keys that type nothing or only a control character.
std::optional<std::string> printableText(unsigned long keysym);

// The server's keyboard as the program sees it: keycodes to virtual key codes and back, and the
// keysym of a key in the current group. Read once; reload() after the server reports a new keymap.
class X11KeyMap {
  public:
    explicit X11KeyMap(_XDisplay* display);
    ~X11KeyMap();
    X11KeyMap(const X11KeyMap&) = delete;
    X11KeyMap& operator=(const X11KeyMap&) = delete;

    void reload();
    std::optional<uint16_t> virtualKeyCode(unsigned int keycode);
    std::optional<unsigned int> keycode(uint16_t virtualKeyCode);
    // The keysym at the given shift level of the key in `group` (wrapped into the key's groups).
    unsigned long keysym(unsigned int keycode, unsigned int group, unsigned int level);
    // The keysym the key gives under a core modifier state and group, as the server would translate it.
    unsigned long keysymForState(unsigned int keycode, unsigned int group, unsigned int state);

  private:
    void ensureLoaded();

    _XDisplay* display_;
    _XkbDesc* xkb_ = nullptr;
    bool loaded_ = false;
    std::vector<std::optional<uint16_t>> virtualByKeycode_;
};

}  // namespace quenvale::platform::x11
