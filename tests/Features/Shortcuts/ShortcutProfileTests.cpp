// Keyboard profiles: display texts, matching of key events and the storing of recorded keys.
#include <gtest/gtest.h>

#include "ShortcutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::testing;

namespace {

// Checks the keyboard profiles from three sides: the text shown for a shortcut, whether a key
// event triggers it, and what recording a key event stores. Tests switch the fixture's manager
// between profiles through use(). They rest on one rule of the PC profile: a stored Command
// without Option stands for Alt, so it is exchanged for Option when shown and when matched, while
// the stored flags stay as recorded. Label inversion is a separate setting that exchanges the
// words Ctrl and Win and leaves matching alone.
class ShortcutProfiles : public ShortcutTest {
  protected:
    // The initialiser needs the simulated defaults; they exist by then because the base fixture is
    // constructed before this member.
    std::unique_ptr<ShortcutManager> manager = makeManager();

    // Sets both settings each time, so leaving out the second argument clears an inversion left by
    // an earlier call.
    void use(SM::KeyboardProfile profile, bool inverted = false) {
        manager->setKeyboardProfile(profile);
        manager->setInvertControlCommandLabels(inverted);
    }
};

TEST_F(ShortcutProfiles, DisplayStringsFollowTheProfileAndTheLabelInversion) {
    struct Row {
        Def definition;
        std::string mac, pc, pcInverted;
    };
    // Control + Command on key 7 shows the exchange: Command has no Option beside it, so the PC
    // text is "Ctrl + Alt + X", and inversion then turns Ctrl into Win. With Option and Command
    // both held nothing is exchanged and both words appear. Key 200 has no name and falls back to
    // its decimal code.
    const Row rows[] = {
        {Def(123, kControl | kOption), "⌃ ⌥ ←", "Ctrl + Alt + ←", "Win + Alt + ←"},
        {Def(35, kOption | kCommand), "⌥ ⌘ P", "Win + Alt + P", "Ctrl + Alt + P"},
        {Def(35, kShift | kOption | kCommand), "⌥ ⇧ ⌘ P", "Shift + Win + Alt + P", "Shift + Ctrl + Alt + P"},
        {Def(0, kCommand), "⌘ A", "Alt + A", "Alt + A"},
        {Def(0, kOption), "⌥ A", "Alt + A", "Alt + A"},
        {Def(7, kControl | kCommand), "⌃ ⌘ X", "Ctrl + Alt + X", "Win + Alt + X"},
        {Def(36, 0), "↩", "↩", "↩"},
        {Def(53, kShift), "⇧ Esc", "Shift + Esc", "Shift + Esc"},
        {Def(76, 0), "⌤", "⌤", "⌤"},
        {Def(200, kControl), "⌃ Code 200", "Ctrl + Code 200", "Win + Code 200"},
    };
    for (const auto& r : rows) {
        use(SM::KeyboardProfile::macNative);
        EXPECT_EQ(manager->displayString(r.definition), r.mac);
        use(SM::KeyboardProfile::pcWindows);
        EXPECT_EQ(manager->displayString(r.definition), r.pc);
        use(SM::KeyboardProfile::pcWindows, true);
        EXPECT_EQ(manager->displayString(r.definition), r.pcInverted);
    }
}

// Unlike displayString, modifierDisplayString names each bit as it is: a lone Command reads "Win"
// here, where a shortcut with the same flags would read "Alt".
TEST_F(ShortcutProfiles, ModifierTextsShowTheBitsWithoutExchangingOptionAndCommand) {
    struct Row {
        uint64_t flags;
        std::string mac, pc, pcInverted;
    };
    // The order of the words follows the bits, not the labels. With all four bits set, inversion
    // puts Win in Control's place and Ctrl in Command's, giving "Shift + Win + Ctrl + Alt".
    const Row rows[] = {
        {kOption, "⌥", "Alt", "Alt"},
        {kCommand, "⌘", "Win", "Ctrl"},
        {kControl, "⌃", "Ctrl", "Win"},
        {kShift | kControl | kOption | kCommand, "⌃ ⌥ ⇧ ⌘", "Shift + Ctrl + Win + Alt",
         "Shift + Win + Ctrl + Alt"},
        {0, "", "", ""},
    };
    for (const auto& r : rows) {
        use(SM::KeyboardProfile::macNative, true);  // the inversion only touches words
        EXPECT_EQ(manager->modifierDisplayString(r.flags), r.mac);
        use(SM::KeyboardProfile::pcWindows);
        EXPECT_EQ(manager->modifierDisplayString(r.flags), r.pc);
        use(SM::KeyboardProfile::pcWindows, true);
        EXPECT_EQ(manager->modifierDisplayString(r.flags), r.pcInverted);
    }
}

TEST_F(ShortcutProfiles, ASwitchedOffRoleReadsAucunInEveryProfile) {
    // Flags of 0 mean that the role is switched off. The role's text is then a word, whereas
    // modifierDisplayString gives an empty string for 0.
    manager->setDragModifier(DragDef(0), SM::DragModifierRole::cut);
    for (const auto profile : SM::allKeyboardProfiles) {
        use(profile);
        EXPECT_EQ(manager->dragModifierDisplayString(SM::DragModifierRole::cut), "Aucun");
    }
}

// A key without a usable layout character falls back to "Code" and the decimal key code, so 0x14
// reads "Code 20". That covers a character too long for the translation, an empty one, an unknown
// key and a null layout.
TEST_F(ShortcutProfiles, KeyNamesComeFromTheLayoutUpperCased) {
    desktop().setCharacter(0x0C, "a");  // an AZERTY key
    desktop().setCharacter(0x13, "é");
    desktop().setCharacter(0x14, "abcde");  // more than the translation has room for
    desktop().setCharacter(0x15, "");
    const auto* layout = sim_.platform.keyboardLayout;
    EXPECT_EQ(SM::keyCodeDisplay(0x0C, layout), "A");
    // Upper-casing has to handle characters beyond ASCII, not just a to z.
    EXPECT_EQ(SM::keyCodeDisplay(0x13, layout), "É");
    EXPECT_EQ(SM::keyCodeDisplay(0x14, layout), "Code 20");
    EXPECT_EQ(SM::keyCodeDisplay(0x15, layout), "Code 21");
    EXPECT_EQ(SM::keyCodeDisplay(200, layout), "Code 200");
    EXPECT_EQ(SM::keyCodeDisplay(0x0C, nullptr), "Code 12");
    EXPECT_EQ(SM::keyCodeDisplay(0x13), "É");  // the current platform's layout
    // Fixed names win over the layout.
    desktop().setCharacter(123, "x");
    EXPECT_EQ(SM::keyDisplay(123, layout), "←");
    // No profile is chosen in this test, so the symbol form also shows that a new manager starts
    // with the Mac texts.
    EXPECT_EQ(manager->displayString(Def(0x0C, kCommand)), "⌘ A");
}

// These names have to come from the key code: keys 51 and 117 both answer "\x7f" but need
// different symbols, and a blank or a tab would be unreadable in a label.
TEST_F(ShortcutProfiles, KeysTheLayoutNamesWithABlankOrAControlCharacterHaveFixedNames) {
    struct Row {
        uint16_t key;
        const char* layoutCharacter;  // what a layout answers for the key; empty: nothing
        const char* name;
    };
    const Row rows[] = {
        {49, " ", "Espace"}, {48, "\t", "⇥"},  {51, "\x7f", "⌫"}, {117, "\x7f", "⌦"}, {36, "\r", "↩"},
        {115, "", "↖"},      {119, "", "↘"},   {116, "", "⇞"},    {121, "", "⇟"},     {122, "", "F1"},
        {120, "", "F2"},     {111, "", "F12"}, {90, "", "F20"},
    };
    const auto* layout = sim_.platform.keyboardLayout;
    for (const auto& r : rows) {
        desktop().setCharacter(r.key, r.layoutCharacter);
        EXPECT_EQ(SM::keyDisplay(r.key, layout), r.name) << r.key;
    }
    use(SM::KeyboardProfile::pcWindows);
    EXPECT_EQ(manager->displayString(Def(49, kControl)), "Ctrl + Espace");
}

// Both sides are compared on Shift, Control, Option and Command alone. Caps lock and the function
// bit are ignored, but an extra or a missing modifier among the four prevents a match.
TEST_F(ShortcutProfiles, MacProfileMatchesExactlyTheFourModifierBits) {
    const Def ctrlOptLeft(123, kControl | kOption);
    struct Row {
        uint16_t key;
        uint64_t flags;
        bool matches;
    };
    const Row rows[] = {
        {123, kControl | kOption, true},
        {123, kControl | kOption | 0x10000 /* caps lock */, true},
        {123, kControl | kOption | 0x800000 /* function */, true},
        {123, kControl | kOption | kShift, false},
        {123, kControl, false},
        {124, kControl | kOption, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(manager->matches(ctrlOptLeft, keyDown(r.key, r.flags)), r.matches) << std::hex << r.flags;
}

TEST_F(ShortcutProfiles, PcProfileIsTriggeredByTheModifiersItShows) {
    use(SM::KeyboardProfile::pcWindows);
    // The physical keys of a PC keyboard: Alt sends option, Windows sends command.
    struct Row {
        uint64_t stored;
        uint64_t pressed;
        bool matches;
    };
    // Each stored value is translated before it is compared. Control + Command is 0x140000;
    // without Option the Command bit becomes Option, giving 0xC0000, so Ctrl+Alt triggers it and
    // Ctrl+Windows does not. Option + Command stays 0x180000 and needs both keys.
    const Row rows[] = {
        {kControl | kOption, kControl | kOption, true},    // Ctrl+Alt
        {kControl | kOption, kControl | kCommand, false},  // Ctrl+Windows
        {kCommand, kOption, true},                         // stored ⌘ is Alt
        {kCommand, kCommand, false},
        {kOption, kOption, true},  // stored ⌥ is Alt too
        {kShift | kCommand, kShift | kOption, true},
        {kControl | kCommand, kControl | kOption, true},
        {kControl | kCommand, kControl | kCommand, false},
        {kOption | kCommand, kOption | kCommand, true},  // Alt+Windows
        {kOption | kCommand, kOption, false},
        {0, 0, true},
    };
    for (const auto& r : rows) {
        const Def stored(7, r.stored);
        EXPECT_EQ(manager->matches(stored, keyDown(7, r.pressed)), r.matches)
            << std::hex << r.stored << " pressed " << r.pressed;
        // The text shown is the combination to press.
        if (r.matches) {
            // Checked on matching rows alone, because in the other rows the pressed flags are
            // deliberately not the ones to show.
            EXPECT_EQ(manager->physicalDisplayFlags(r.stored), r.pressed) << std::hex << r.stored;
        }
    }
}

TEST_F(ShortcutProfiles, InvertingLabelsNeverChangesWhatMatches) {
    use(SM::KeyboardProfile::pcWindows);
    std::vector<bool> before;
    // Collects the result for each pair of stored and pressed flags. The second pass must nest its
    // loops in the same order, since before[i++] pairs the results by position alone.
    for (const auto stored : SM::allShortcutModifierCombinations())
        for (const auto pressed : SM::allShortcutModifierCombinations())
            before.push_back(manager->matches(Def(7, stored), keyDown(7, pressed)));
    // Changes the inversion directly rather than through use(), so the profile stays as it was and
    // the label setting is the one difference between the passes.
    manager->setInvertControlCommandLabels(true);
    size_t i = 0;
    for (const auto stored : SM::allShortcutModifierCombinations())
        for (const auto pressed : SM::allShortcutModifierCombinations())
            EXPECT_EQ(manager->matches(Def(7, stored), keyDown(7, pressed)), before[i++]);
}

TEST_F(ShortcutProfiles, RecordingStoresTheHeldModifiersAndTheStoredValueIsTriggeredByThem) {
    for (const auto profile : SM::allKeyboardProfiles) {
        use(profile);
        for (const auto held : SM::allShortcutModifierCombinations()) {
            // Caps lock is added to each press and must not reach the stored flags; otherwise the
            // recorded definition would differ from Def(7, held).
            const Def recorded = manager->shortcutDefinition(keyDown(7, held | 0x10000));
            EXPECT_EQ(recorded, Def(7, held)) << std::hex << held;
            // Under the PC profile a Windows-only combination is read back as the Alt one.
            const uint64_t pressed =
                profile == SM::KeyboardProfile::pcWindows && (held & kCommand) && !(held & kOption)
                    ? (held & ~kCommand) | kOption
                    : held;
            // Under the PC profile, recording Control + Command stores 0x140000, but the press
            // that triggers it is 0xC0000, Control + Option. Feeding the recorded event back
            // unchanged would not match there.
            EXPECT_TRUE(manager->matches(recorded, keyDown(7, pressed))) << std::hex << held;
        }
    }
}

// The two recordings stay distinct in storage although both read "Alt + X". Storing the held bits
// unchanged keeps them exact for the Mac profile, which does no exchange.
TEST_F(ShortcutProfiles, RecordingAltOrWindowsWithAKeyUnderThePcProfileShowsAlt) {
    use(SM::KeyboardProfile::pcWindows);
    const Def alt = manager->shortcutDefinition(keyDown(7, kOption));
    const Def windows = manager->shortcutDefinition(keyDown(7, kCommand));
    EXPECT_EQ(alt, Def(7, kOption));
    EXPECT_EQ(windows, Def(7, kCommand));
    EXPECT_EQ(manager->displayString(alt), "Alt + X");
    EXPECT_EQ(manager->displayString(windows), "Alt + X");
}

// The index of a combination is its mask shifted right by 17 bits: index 5 is binary 101, the
// Shift and Option bits, or 0xA0000. This keeps the list in ascending order.
TEST(ShortcutModifierFlags, CombinationsAndTheOptionCommandExchange) {
    const auto& all = SM::allShortcutModifierCombinations();
    EXPECT_EQ(all[0], 0u);
    EXPECT_EQ(all[5], kShift | kOption);
    EXPECT_EQ(all[8], kCommand);
    EXPECT_EQ(all[15], kShift | kControl | kOption | kCommand);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));

    EXPECT_EQ(SM::swappingCommandOption(kOption), kCommand);
    // The exchange touches two bits and keeps the rest, caps lock included: 0x130000 becomes
    // 0xB0000. With both Option and Command set it changes nothing.
    EXPECT_EQ(SM::swappingCommandOption(kCommand | kShift | 0x10000), kOption | kShift | 0x10000);
    EXPECT_EQ(SM::swappingCommandOption(kOption | kCommand), kOption | kCommand);
    // The symbols come in a fixed order whatever the order of the flags, and bits outside the four
    // modifiers add no text.
    EXPECT_EQ(SM::symbolString(kShift | kCommand | kControl), "⌃ ⇧ ⌘");
    EXPECT_EQ(SM::symbolString(0x10000), "");
}

}  // namespace
