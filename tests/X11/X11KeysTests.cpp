// The key, button and modifier translation tables, without a server.
// Google Test before Xlib, whose None macro would clash with a name of its own.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include <set>

#include "Platform/Events.hpp"
#include "Platform/X11/X11Keys.hpp"

using namespace quenvale::platform;
using namespace quenvale::platform::x11;

// A duplicate in any column would make a reverse lookup ambiguous. The sets catch it because
// insert reports false for a value already present, and the lookups then confirm that each entry
// is found again from its name, keysym and code.
TEST(X11Keys, TheKeyTableNamesEachKeyOnceInEveryColumn) {
    std::set<uint16_t> codes;
    std::set<std::string_view> names;
    std::set<unsigned long> keysyms;
    for (const auto& e : keyTable()) {
        EXPECT_TRUE(codes.insert(e.virtualKeyCode).second) << e.virtualKeyCode;
        EXPECT_TRUE(names.insert(e.keyName).second) << e.keyName;
        EXPECT_TRUE(keysyms.insert(e.keysym).second) << e.keyName;
        EXPECT_EQ(virtualKeyCodeForKeyName(e.keyName), e.virtualKeyCode);
        EXPECT_EQ(virtualKeyCodeForKeysym(e.keysym), e.virtualKeyCode);
        // Asserted rather than expected, since the next check dereferences the pointer.
        ASSERT_NE(keyTableEntry(e.virtualKeyCode), nullptr);
        EXPECT_EQ(keyTableEntry(e.virtualKeyCode)->keyName, e.keyName);
    }
}

// Code 0x00 is a real key, the one for the letter A, so a missing key has to be reported as an
// empty optional and never as zero.
TEST(X11Keys, KnownKeysHaveTheDesktopsCodes) {
    const struct {
        std::string_view name;
        unsigned long keysym;
        uint16_t code;
    } cases[] = {
        {"AC01", XK_a, 0x00},      {"AD01", XK_q, 0x0C},      {"AE05", XK_5, 0x17},
        {"RTRN", XK_Return, 0x24}, {"ESC", XK_Escape, 0x35},  {"SPCE", XK_space, 0x31},
        {"LEFT", XK_Left, 0x7B},   {"UP", XK_Up, 0x7E},       {"FK01", XK_F1, 0x7A},
        {"FK12", XK_F12, 0x6F},    {"DELE", XK_Delete, 0x75}, {"KPEN", XK_KP_Enter, 0x4C},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(virtualKeyCodeForKeyName(c.name), c.code) << c.name;
        EXPECT_EQ(virtualKeyCodeForKeysym(c.keysym), c.code) << c.name;
    }
    EXPECT_EQ(virtualKeyCodeForKeysym(XK_A), 0x00);  // a shifted letter is the same key
    // Names match in full: "AC0" is a prefix of a known name and "AC011" extends one, and neither
    // may find it.
    for (const std::string_view unknown : {"I999", "", "AC0", "AC011", "ZZZZ", "0000"})
        EXPECT_EQ(virtualKeyCodeForKeyName(unknown), std::nullopt) << unknown;
    EXPECT_EQ(virtualKeyCodeForKeysym(XK_Hyper_L), std::nullopt);
    // Codes have gaps, and a code without an entry gives null, so callers have to test the result.
    EXPECT_EQ(keyTableEntry(0x34), nullptr);
}

// X numbers the middle button 2 and the right one 3, while the desktop counts right as 1 and
// middle as 2, so these two swap. X buttons 4 to 7 are scroll directions and have no desktop
// button. From 8 on the numbers shift by five, so 8 becomes 3 and 12 becomes 7.
TEST(X11Keys, MouseButtonsMapBothWays) {
    const struct {
        int x;
        std::optional<int64_t> desktop;
    } cases[] = {{1, 0},
                 {3, 1},
                 {2, 2},
                 {8, 3},
                 {9, 4},
                 {10, 5},
                 {12, 7},
                 {4, std::nullopt},
                 {5, std::nullopt},
                 {6, std::nullopt},
                 {7, std::nullopt},
                 {0, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(desktopButtonNumber(c.x), c.desktop) << "X button " << c.x;
        // The way back is checked only for buttons that have a desktop number; the scroll buttons
        // have nothing to convert.
        if (c.desktop) {
            EXPECT_EQ(xButtonNumber(*c.desktop), c.x) << "X button " << c.x;
        }
    }
    EXPECT_EQ(xButtonNumber(-1), std::nullopt);
}

// Each X mask bit is translated independently and the flags are combined, so Control with Mod1
// gives control and option together. Bits without a counterpart are dropped and do not spoil the
// rest.
TEST(X11Keys, ModifierStateBecomesTheDesktopsFlags) {
    const struct {
        unsigned int state;
        uint64_t flags;
    } cases[] = {
        {0, 0},
        {ShiftMask, modifiers::shift},
        {ControlMask | Mod1Mask, modifiers::control | modifiers::option},
        {Mod4Mask, modifiers::command},
        {LockMask, modifiers::capsLock},
        {Mod2Mask | Button1Mask, 0},  // num lock and buttons are no modifiers
    };
    for (const auto& c : cases) EXPECT_EQ(modifierFlagsFromState(c.state), c.flags) << c.state;
}

// The text is UTF-8. Latin-1 keysyms equal their code points, Cyrillic ones need a table, and
// Unicode keysyms carry the code point above 0x01000000, so 0x10020AC is U+20AC. Return and Escape
// yield no text, although they have control characters.
TEST(X11Keys, PrintableTextOfKeysyms) {
    const struct {
        unsigned long keysym;
        std::optional<std::string> text;
    } cases[] = {
        {XK_a, "a"},
        {XK_A, "A"},
        {XK_ssharp, "\xC3\x9F"},
        {XK_Cyrillic_ef, "\xD1\x84"},
        {0x10020AC, "\xE2\x82\xAC"},  // a Unicode keysym
        {XK_Return, std::nullopt},
        {XK_Escape, std::nullopt},
        {XK_Left, std::nullopt},
        {NoSymbol, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(printableText(c.keysym), c.text) << c.keysym;
}
