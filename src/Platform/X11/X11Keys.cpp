// The key, button and modifier translation of the X11 backend.
#include "Platform/X11/X11Keys.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>

#include "Platform/Events.hpp"

namespace quenvale::platform::x11 {

// Translates keys, mouse buttons and modifier masks between X and the desktop's numbering. The key
// lookups share one constant table: names are found by binary search in a sorted index, keysyms
// and virtual codes by a linear scan. X11KeyMap applies that table to the server's actual
// keyboard. Its first lookup after construction or reload() fetches the XKB description and fills
// an array indexed by keycode; later lookups read these without asking the server again. The
// button, modifier and text functions work on their arguments alone.
const std::vector<KeyTableEntry>& keyTable() {
    static const std::vector<KeyTableEntry> table = {
        {0x00, "AC01", XK_a},
        {0x01, "AC02", XK_s},
        {0x02, "AC03", XK_d},
        {0x03, "AC04", XK_f},
        {0x04, "AC06", XK_h},
        {0x05, "AC05", XK_g},
        {0x06, "AB01", XK_z},
        {0x07, "AB02", XK_x},
        {0x08, "AB03", XK_c},
        {0x09, "AB04", XK_v},
        {0x0A, "LSGT", XK_less},
        {0x0B, "AB05", XK_b},
        {0x0C, "AD01", XK_q},
        {0x0D, "AD02", XK_w},
        {0x0E, "AD03", XK_e},
        {0x0F, "AD04", XK_r},
        {0x10, "AD06", XK_y},
        {0x11, "AD05", XK_t},
        {0x12, "AE01", XK_1},
        {0x13, "AE02", XK_2},
        {0x14, "AE03", XK_3},
        {0x15, "AE04", XK_4},
        {0x16, "AE06", XK_6},
        {0x17, "AE05", XK_5},
        {0x18, "AE12", XK_equal},
        {0x19, "AE09", XK_9},
        {0x1A, "AE07", XK_7},
        {0x1B, "AE11", XK_minus},
        {0x1C, "AE08", XK_8},
        {0x1D, "AE10", XK_0},
        {0x1E, "AD12", XK_bracketright},
        {0x1F, "AD09", XK_o},
        {0x20, "AD07", XK_u},
        {0x21, "AD11", XK_bracketleft},
        {0x22, "AD08", XK_i},
        {0x23, "AD10", XK_p},
        {0x24, "RTRN", XK_Return},
        {0x25, "AC09", XK_l},
        {0x26, "AC07", XK_j},
        {0x27, "AC11", XK_apostrophe},
        {0x28, "AC08", XK_k},
        {0x29, "AC10", XK_semicolon},
        {0x2A, "BKSL", XK_backslash},
        {0x2B, "AB08", XK_comma},
        {0x2C, "AB10", XK_slash},
        {0x2D, "AB06", XK_n},
        {0x2E, "AB07", XK_m},
        {0x2F, "AB09", XK_period},
        {0x30, "TAB", XK_Tab},
        {0x31, "SPCE", XK_space},
        {0x32, "TLDE", XK_grave},
        {0x33, "BKSP", XK_BackSpace},
        {0x35, "ESC", XK_Escape},
        {0x36, "RWIN", XK_Super_R},
        {0x37, "LWIN", XK_Super_L},
        {0x38, "LFSH", XK_Shift_L},
        {0x39, "CAPS", XK_Caps_Lock},
        {0x3A, "LALT", XK_Alt_L},
        {0x3B, "LCTL", XK_Control_L},
        {0x3C, "RTSH", XK_Shift_R},
        {0x3D, "RALT", XK_Alt_R},
        {0x3E, "RCTL", XK_Control_R},
        {0x40, "FK17", XK_F17},
        {0x41, "KPDL", XK_KP_Decimal},
        {0x43, "KPMU", XK_KP_Multiply},
        {0x45, "KPAD", XK_KP_Add},
        {0x47, "NMLK", XK_Num_Lock},
        {0x48, "VOL+", XF86XK_AudioRaiseVolume},
        {0x49, "VOL-", XF86XK_AudioLowerVolume},
        {0x4A, "MUTE", XF86XK_AudioMute},
        {0x4B, "KPDV", XK_KP_Divide},
        {0x4C, "KPEN", XK_KP_Enter},
        {0x4E, "KPSU", XK_KP_Subtract},
        {0x4F, "FK18", XK_F18},
        {0x50, "FK19", XK_F19},
        {0x51, "KPEQ", XK_KP_Equal},
        {0x52, "KP0", XK_KP_0},
        {0x53, "KP1", XK_KP_1},
        {0x54, "KP2", XK_KP_2},
        {0x55, "KP3", XK_KP_3},
        {0x56, "KP4", XK_KP_4},
        {0x57, "KP5", XK_KP_5},
        {0x58, "KP6", XK_KP_6},
        {0x59, "KP7", XK_KP_7},
        {0x5A, "FK20", XK_F20},
        {0x5B, "KP8", XK_KP_8},
        {0x5C, "KP9", XK_KP_9},
        {0x60, "FK05", XK_F5},
        {0x61, "FK06", XK_F6},
        {0x62, "FK07", XK_F7},
        {0x63, "FK03", XK_F3},
        {0x64, "FK08", XK_F8},
        {0x65, "FK09", XK_F9},
        {0x67, "FK11", XK_F11},
        {0x69, "FK13", XK_F13},
        {0x6A, "FK16", XK_F16},
        {0x6B, "FK14", XK_F14},
        {0x6D, "FK10", XK_F10},
        {0x6F, "FK12", XK_F12},
        {0x71, "FK15", XK_F15},
        {0x72, "INS", XK_Insert},  // the help key sits where PC keyboards have Insert
        {0x73, "HOME", XK_Home},
        {0x74, "PGUP", XK_Prior},
        {0x75, "DELE", XK_Delete},
        {0x76, "FK04", XK_F4},
        {0x77, "END", XK_End},
        {0x78, "FK02", XK_F2},
        {0x79, "PGDN", XK_Next},
        {0x7A, "FK01", XK_F1},
        {0x7B, "LEFT", XK_Left},
        {0x7C, "RGHT", XK_Right},
        {0x7D, "DOWN", XK_Down},
        {0x7E, "UP", XK_Up},
    };
    return table;
}

std::optional<uint16_t> virtualKeyCodeForKeyName(std::string_view keyName) {
    // Asked for every keycode of the server's keyboard when the map loads: by name, not table order.
    static const std::vector<const KeyTableEntry*> byName = [] {
        // Pointers into the table stay valid because it is a constant static that is never
        // resized.
        std::vector<const KeyTableEntry*> entries;
        for (const auto& e : keyTable()) entries.push_back(&e);
        std::sort(entries.begin(), entries.end(),
                  [](const KeyTableEntry* a, const KeyTableEntry* b) { return a->keyName < b->keyName; });
        return entries;
    }();
    const auto it =
        std::lower_bound(byName.begin(), byName.end(), keyName,
                         [](const KeyTableEntry* e, std::string_view name) { return e->keyName < name; });
    // The search stops at the first name not less than the one asked for, so an unknown name lands
    // on its neighbour or at the end. "AC12", for instance, lands on "AD01" and is refused here.
    if (it == byName.end() || (*it)->keyName != keyName) return std::nullopt;
    return (*it)->virtualKeyCode;
}

std::optional<uint16_t> virtualKeyCodeForKeysym(unsigned long keysym) {
    // Letters arrive in either case depending on the level read.
    if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
    // Only A to Z are folded to lower case. Any other shifted keysym is compared as it is, so
    // XK_exclam does not find the 1 key.
    for (const auto& e : keyTable()) {
        if (e.keysym == keysym) return e.virtualKeyCode;
    }
    return std::nullopt;
}

// The returned pointer stays valid until the program exits. Codes without a row, such as 0x34,
// give null, so callers must check.
const KeyTableEntry* keyTableEntry(uint16_t virtualKeyCode) {
    for (const auto& e : keyTable()) {
        if (e.virtualKeyCode == virtualKeyCode) return &e;
    }
    return nullptr;
}

std::optional<int64_t> desktopButtonNumber(int xButton) {
    switch (xButton) {
        case 1:
            return 0;
        case 3:
            return 1;
        case 2:
            return 2;
        case 8:
            return 3;
        case 9:
            return 4;
        default:
            // Continues after forward: X button 10 becomes 5, 11 becomes 6. The scroll buttons 4
            // to 7, zero and negative numbers fall through to none.
            if (xButton >= 10) return xButton - 5;
            return std::nullopt;
    }
}

std::optional<int> xButtonNumber(int64_t desktopButton) {
    switch (desktopButton) {
        case 0:
            return 1;
        case 1:
            return 3;
        case 2:
            return 2;
        case 3:
            return 8;
        case 4:
            return 9;
        default:
            // The upper limit keeps the result within the one byte that the X protocol has for a
            // button: 250 becomes 255. Negative numbers give none.
            if (desktopButton >= 5 && desktopButton <= 250) return static_cast<int>(desktopButton + 5);
            return std::nullopt;
    }
}

// Mod2, Mod3, Mod5 and the pointer button bits have no flag here, so states that differ only in
// those give equal flags.
uint64_t modifierFlagsFromState(unsigned int state) {
    uint64_t flags = 0;
    if (state & LockMask) flags |= modifiers::capsLock;
    if (state & ShiftMask) flags |= modifiers::shift;
    if (state & ControlMask) flags |= modifiers::control;
    if (state & Mod1Mask) flags |= modifiers::option;
    if (state & Mod4Mask) flags |= modifiers::command;
    return flags;
}

std::optional<std::string> printableText(unsigned long keysym) {
    if (keysym == NoSymbol) return std::nullopt;
    char buffer[16] = {};
    const int written = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), buffer, sizeof buffer);
    if (written <= 1) return std::nullopt;  // the count includes the terminating zero
    // Unsigned, because the lead byte of a multi-byte character is above 0x7F and would be
    // negative in a signed char, passing for a control character below.
    const auto first = static_cast<unsigned char>(buffer[0]);
    if (first < 0x20 || first == 0x7F) return std::nullopt;
    return std::string(buffer);
}

X11KeyMap::X11KeyMap(_XDisplay* display) : display_(display) {}

X11KeyMap::~X11KeyMap() {
    // Frees the description with all its parts. The display is only borrowed and stays open.
    if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
}

void X11KeyMap::reload() {
    // Only marks the map as stale. The next lookup does the reading, so several reloads in a row
    // cost one fetch.
    loaded_ = false;
}

void X11KeyMap::ensureLoaded() {
    if (loaded_) return;
    // Set before the filling, because the loop below may call keysym(), which calls this method
    // again and would otherwise recurse without end. It also means that a failed fetch is not
    // repeated until reload().
    loaded_ = true;
    if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
    xkb_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (xkb_) XkbGetNames(display_, XkbKeyNamesMask, xkb_);
    // Empties every slot, so a key that the new mapping dropped does not keep its former code.
    virtualByKeycode_.assign(256, std::nullopt);
    // X keycodes run from 8 to 255; the slots below 8 stay empty.
    for (unsigned int kc = 8; kc < 256; ++kc) {
        std::optional<uint16_t> code;
        if (xkb_ && xkb_->names && xkb_->names->keys && kc >= xkb_->min_key_code &&
            kc <= xkb_->max_key_code) {
            // One byte longer than an XKB name, which has no terminator when it fills all four
            // bytes, as "AC01" does. Shorter names such as "TAB" are padded with zeros, and the
            // lookup sees only the part before the first zero.
            char name[XkbKeyNameLength + 1] = {};
            std::memcpy(name, xkb_->names->keys[kc].name, XkbKeyNameLength);
            code = virtualKeyCodeForKeyName(name);
        }
        // Without key names, the key's unshifted keysym of the first group says which key it is.
        if (!code && !(xkb_ && xkb_->names && xkb_->names->keys))
            code = virtualKeyCodeForKeysym(keysym(kc, 0, 0));
        // When the server gave key names, a key whose name is not in the table stays empty rather
        // than being guessed from its keysym.
        virtualByKeycode_[kc] = code;
    }
}

std::optional<uint16_t> X11KeyMap::virtualKeyCode(unsigned int keycode) {
    ensureLoaded();
    return keycode < virtualByKeycode_.size() ? virtualByKeycode_[keycode] : std::nullopt;
}

std::optional<unsigned int> X11KeyMap::keycode(uint16_t virtualKeyCode) {
    ensureLoaded();
    for (unsigned int kc = 8; kc < virtualByKeycode_.size(); ++kc) {
        // The lowest keycode wins when several carry the same virtual code. An empty slot never
        // equals a code, not even 0x00, which is a real key.
        if (virtualByKeycode_[kc] == virtualKeyCode) return kc;
    }
    return std::nullopt;
}

unsigned long X11KeyMap::keysym(unsigned int keycode, unsigned int group, unsigned int level) {
    ensureLoaded();
    // The XKB macros below index their arrays unchecked, so the keycode must be in the
    // description's range first.
    if (!xkb_ || !xkb_->map || keycode < xkb_->min_key_code || keycode > xkb_->max_key_code) return NoSymbol;
    const auto kc = static_cast<KeyCode>(keycode);
    const int groups = XkbKeyNumGroups(xkb_, kc);
    // A key without groups would make the modulo below divide by zero.
    if (groups == 0) return NoSymbol;
    // Wraps the group: on a key with two groups, group 2 reads group 0 and group 3 reads group 1.
    const int g = static_cast<int>(group) % groups;
    if (static_cast<int>(level) >= XkbKeyGroupWidth(xkb_, kc, g)) return NoSymbol;
    return XkbKeySymEntry(xkb_, kc, static_cast<int>(level), g);
}

unsigned long X11KeyMap::keysymForState(unsigned int keycode, unsigned int group, unsigned int state) {
    ensureLoaded();
    if (!xkb_) return NoSymbol;
    KeySym out = NoSymbol;
    unsigned int consumed = 0;
    // Translates from the fetched description, without a round trip. The group travels in bits 13
    // and 14 of the state: Shift in group 1 gives 0x2001.
    XkbTranslateKeyCode(xkb_, static_cast<KeyCode>(keycode), XkbBuildCoreState(state, group), &consumed,
                        &out);
    return out;
}

}  // namespace quenvale::platform::x11
