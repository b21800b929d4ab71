// Setters: refused duplicates with their messages, accepted changes that are stored, and restoring the
// recommended defaults.
#include <gtest/gtest.h>

#include <functional>

#include "ShortcutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::testing;

namespace {

// Drives a ShortcutManager through its setters and checks the outcome when a key press or drag
// modifier is free or already held. The four kinds of key shortcut have differently named methods,
// so small factory functions wrap them as Attempt values, which lets table-driven tests run the
// same steps on each kind. After a call the tests read back the current definition, the recorded
// refusal and, where it matters, the stored JSON or the log. Changes pile up on the manager within
// one test, so the order of rows and calls matters.
class ShortcutConflicts : public ShortcutTest {
  protected:
    // GoogleTest builds a new fixture object for every TEST_F, so this initializer runs again for
    // each test. The ShortcutTest base is constructed first, which is why makeManager() can be
    // called here.
    std::unique_ptr<ShortcutManager> manager = makeManager();
};

// One attempt to set a key through its setter, and how the manager reports it.
struct Attempt {
    std::string name;
    std::function<void(ShortcutManager&, const Def&)> set;
    // Returns the definition by value, so one read before an attempt can still be compared after
    // the setter has run.
    std::function<Def(const ShortcutManager&)> current;
    // Empty when no refusal is recorded for the key. set yields no result, so a test learns the
    // outcome from this and from conflict.
    std::function<std::optional<std::string>(const ShortcutManager&)> message;
    std::function<std::optional<SM::ShortcutConflict>(const ShortcutManager&)> conflict;
    // Selects the stored map, while raw selects the member inside it: Dir::left is found under
    // SM::shortcutsDefaultsKey, then "left".
    const char* defaultsKey;
    std::string raw;
};

// The lambdas capture d by value, so the Attempt stays usable after this function returns. The
// manager is an argument of each call, so a table of attempts is not tied to one manager.
Attempt direction(Dir d) {
    return {std::string(LayoutEngine::rawValue(d)),
            [d](ShortcutManager& m, const Def& def) { m.setShortcut(def, d); },
            [d](const ShortcutManager& m) { return m.shortcut(d); },
            [d](const ShortcutManager& m) { return m.conflictMessage(d); },
            [d](const ShortcutManager& m) { return m.conflict(d); },
            SM::shortcutsDefaultsKey,
            std::string(LayoutEngine::rawValue(d))};
}
Attempt editing(EA a) {
    return {std::string(SM::rawValue(a)),
            [a](ShortcutManager& m, const Def& def) { m.setEditingShortcut(def, a); },
            [a](const ShortcutManager& m) { return m.editingShortcut(a); },
            [a](const ShortcutManager& m) { return m.editingConflictMessage(a); },
            [a](const ShortcutManager& m) { return m.editingConflict(a); },
            SM::editingShortcutsDefaultsKey,
            std::string(SM::rawValue(a))};
}
Attempt workspace(WA a) {
    return {std::string(SM::rawValue(a)),
            [a](ShortcutManager& m, const Def& def) { m.setWorkspaceShortcut(def, a); },
            [a](const ShortcutManager& m) { return m.workspaceShortcut(a); },
            [a](const ShortcutManager& m) { return m.workspaceConflictMessage(a); },
            [a](const ShortcutManager& m) { return m.workspaceConflict(a); },
            SM::workspaceShortcutsDefaultsKey,
            std::string(SM::rawValue(a))};
}
Attempt global(GA a) {
    return {std::string(SM::rawValue(a)),
            [a](ShortcutManager& m, const Def& def) { m.setGlobalShortcut(def, a); },
            [a](const ShortcutManager& m) { return m.globalShortcut(a); },
            [a](const ShortcutManager& m) { return m.globalConflictMessage(a); },
            [a](const ShortcutManager& m) { return m.globalConflict(a); },
            SM::globalShortcutsDefaultsKey,
            std::string(SM::rawValue(a))};
}

// Every row must be refused, so the maps keep their recommended values and the rows don't
// influence each other. The first four holders are a direction, an editing action and two global
// actions; the focusUp row shows that a clash inside one map counts as much as one between maps.
// The message carries the holder's settings label in lower case: "Aimanter à gauche" becomes
// "aimanter à gauche".
TEST_F(ShortcutConflicts, ADefinitionHeldElsewhereIsRefusedWithTheHoldersLabel) {
    struct Row {
        Attempt attempt;
        Def definition;
        std::string message;
    };
    const Row rows[] = {
        {editing(EA::toggleEditor), Def(123, kControl | kOption),
         "Ce raccourci est déjà utilisé par aimanter à gauche."},
        {direction(Dir::center), Def(1, kControl | kOption),
         "Ce raccourci est déjà utilisé par ouvrir / fermer l'éditeur de grille."},
        {global(GA::openLayoutPicker), Def(35, kOption | kCommand),
         "Ce raccourci est déjà utilisé par disposition suivante."},
        {global(GA::focusUp), Def(125, kControl | kOption | kShift),
         "Ce raccourci est déjà utilisé par focus en bas."},
        {workspace(WA::next), Def(3, kOption | kCommand),
         "Ce raccourci est déjà utilisé par flotter / ancrer la fenêtre."},
        {global(GA::rebalance), Def(37, kControl | kOption | kCommand),
         "Ce raccourci est déjà utilisé par mémoriser la disposition courante."},
    };
    for (const auto& r : rows) {
        const Def before = r.attempt.current(*manager);
        // Taken as text before the attempt, so the comparison after it shows that a refusal writes
        // nothing to the store.
        const std::string storedBefore = storedText(defaults(), r.attempt.defaultsKey);
        r.attempt.set(*manager, r.definition);
        EXPECT_EQ(r.attempt.current(*manager), before) << r.attempt.name;
        EXPECT_EQ(r.attempt.message(*manager), r.message) << r.attempt.name;
        // Has to stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(r.attempt.conflict(*manager)) << r.attempt.name;
        EXPECT_EQ(r.attempt.conflict(*manager)->attemptedShortcut, r.definition) << r.attempt.name;
        EXPECT_EQ(storedText(defaults(), r.attempt.defaultsKey), storedBefore) << r.attempt.name;
    }
}

// Takes one action from each of the four key maps through a refusal and then an accepted change,
// since each map has its own setter and its own stored key.
TEST_F(ShortcutConflicts, AnAcceptedChangeIsStoredAndClearsItsRefusal) {
    const Attempt attempts[] = {direction(Dir::left), editing(EA::join), workspace(WA::sendTo2),
                                global(GA::focusLeft)};
    // Grows by one per attempt, giving key codes 90 to 93. With a shared number the second attempt
    // would clash with the first one's accepted shortcut.
    uint16_t freeKey = 90;
    for (const auto& attempt : attempts) {
        attempt.set(*manager, Def(35, kControl | kOption));  // openLayoutPicker's
        // The refusal must exist first; otherwise the check below that the message is gone would
        // pass without the setter having cleared anything.
        ASSERT_TRUE(attempt.message(*manager)) << attempt.name;

        const Def fresh(freeKey++, kControl | kShift);
        attempt.set(*manager, fresh);
        EXPECT_EQ(attempt.current(*manager), fresh) << attempt.name;
        EXPECT_FALSE(attempt.message(*manager)) << attempt.name;
        EXPECT_EQ(storedJSON(defaults(), attempt.defaultsKey).at(attempt.raw), fresh.toJSON())
            << attempt.name;
        // The same entry is looked up through fileKeys() as well, so a value that reached
        // defaults() alone would not be enough.
        EXPECT_EQ(fileKeys().at(attempt.defaultsKey).at(attempt.raw), fresh.toJSON()) << attempt.name;
    }
}

// The clash check has to leave out the key being set: left already holds key 123 with ⌃⌥, and
// comparing it with itself would refuse the call.
TEST_F(ShortcutConflicts, SettingAKeyToItsOwnDefinitionSucceedsAndClearsItsRefusal) {
    manager->setShortcut(Def(124, kControl | kOption), Dir::left);
    ASSERT_TRUE(manager->conflictMessage(Dir::left));
    // Removes the stored map so that the entry read at the end can only come from the second
    // setter call. This shows that setting an unchanged definition still writes it.
    defaults().remove(SM::shortcutsDefaultsKey);

    manager->setShortcut(Def(123, kControl | kOption), Dir::left);
    EXPECT_FALSE(manager->conflictMessage(Dir::left));
    EXPECT_EQ(storedJSON(defaults(), SM::shortcutsDefaultsKey).at("left"),
              Def(123, kControl | kOption).toJSON());
}

// A setter's refusal is a record of that attempt and is not worked out again when other keys
// change. Here right gives up key 124, yet the message on left still names right.
TEST_F(ShortcutConflicts, ARefusalStaysUntilItsKeyIsSetEvenWhenTheClashIsGone) {
    manager->setShortcut(Def(124, kControl | kOption), Dir::left);
    manager->setShortcut(Def(50, kControl), Dir::right);  // the holder moves away
    EXPECT_EQ(manager->conflictMessage(Dir::left), "Ce raccourci est déjà utilisé par aimanter à droite.");

    // A second refusal replaces the first.
    manager->setShortcut(Def(50, kControl), Dir::left);
    // Key 50 with ⌃ now belongs to right, so this attempt is refused too, and the record shows the
    // newer definition in place of key 124.
    EXPECT_EQ(manager->conflict(Dir::left)->attemptedShortcut, Def(50, kControl));
    // The very definition refused at the start is accepted now, because right moved off it; this
    // success is what removes the record.
    manager->setShortcut(Def(124, kControl | kOption), Dir::left);
    EXPECT_FALSE(manager->conflict(Dir::left));
    EXPECT_EQ(manager->shortcut(Dir::left), Def(124, kControl | kOption));
}

TEST_F(ShortcutConflicts, OneKeyPressTriggeringTwoDefinitionsIsAConflict) {
    // A stored value with a foreign bit (caps lock) is compared by its masked flags.
    platform::UserDefaults store("memory");
    // 851968 is 0xD0000, that is ⌃⌥ (0xC0000) plus the foreign bit 0x10000. It is stored before
    // the manager is built, since the setters take definitions whose constructor would mask that
    // bit away.
    storeText(store, SM::shortcutsDefaultsKey, R"({"left":{"keyCode":123,"modifierFlagsRawValue":851968}})");
    ShortcutManager m(store);
    // The manager keeps the raw value with its extra bit. withRawValue is needed for the
    // comparison, because Def(123, 0xD0000) would be masked to 0xC0000 and differ.
    ASSERT_EQ(m.shortcut(Dir::left), Def::withRawValue(123, 0xD0000));
    const Def focusLeft = m.globalShortcut(GA::focusLeft);
    // 0xD0000 masked gives 0xC0000, equal to ⌃⌥, so this clashes with left although the two Def
    // values are not equal.
    m.setGlobalShortcut(Def(123, kControl | kOption), GA::focusLeft);
    ASSERT_TRUE(m.globalConflict(GA::focusLeft));
    EXPECT_EQ(m.globalConflict(GA::focusLeft)->attemptedShortcut, Def(123, kControl | kOption));
    EXPECT_EQ(m.globalShortcut(GA::focusLeft), focusLeft);

    // ⌥X and ⌘X are two key presses under the Mac profile; under the PC profile one Alt+X fires both.
    for (const auto profile : SM::allKeyboardProfiles) {
        // A store and a manager for each profile, so the shortcuts set in one pass cannot cause or
        // hide a clash in the other.
        platform::UserDefaults fresh("memory");
        ShortcutManager p(fresh);
        p.setKeyboardProfile(profile);
        const bool pc = profile == SM::KeyboardProfile::pcWindows;
        // Kept for the PC pass, where the refusal must leave this definition in place.
        const Def toggleFloat = p.globalShortcut(GA::toggleFloat);
        // Goes first and is accepted under both profiles; it is the holder that the ⌘X attempt
        // below meets.
        p.setGlobalShortcut(Def(7, kOption), GA::rebalance);
        p.setGlobalShortcut(Def(7, kCommand), GA::toggleFloat);
        EXPECT_EQ(p.globalConflict(GA::toggleFloat).has_value(), pc);
        EXPECT_EQ(p.globalShortcut(GA::toggleFloat), pc ? toggleFloat : Def(7, kCommand));
    }
}

TEST_F(ShortcutConflicts, KeyShortcutsAndDragRolesNeverConflictWithEachOther) {
    // ⌥ alone is revealHUD's modifier; a key shortcut of ⌥ with any key is free.
    manager->setWorkspaceShortcut(Def(0, kOption), WA::activate1);
    EXPECT_EQ(manager->workspaceShortcut(WA::activate1), Def(0, kOption));
    // ⌃⌥ is the modifier part of many key shortcuts, such as the one for left, and still a drag
    // role may take it. Together with the lines above this covers both directions of the rule.
    manager->setDragModifier(DragDef(kControl | kOption), Role::merge);
    EXPECT_EQ(manager->dragModifier(Role::merge), DragDef(kControl | kOption));
}

// Roles clash when their modifiers are equal, not when they overlap: ⌥⇧ for swap is fine beside ⌥
// for revealHUD. Zero is exempt, so several roles can be switched off at once. The rows share one
// manager, and the last three change it, so the refused rows have to come first while the defaults
// are still in place.
TEST_F(ShortcutConflicts, DragRolesRefuseExactlyTheSameModifiersOfAnotherRole) {
    struct Row {
        Role role;
        DragDef definition;
        // nullopt means that the change must be accepted. It also checks clearing: swap is refused
        // in the first row and has no message after its later ones.
        std::optional<std::string> message;
    };
    const Row rows[] = {
        {Role::swap, DragDef(kOption), "Ce modificateur est déjà utilisé par hud de déplacement."},
        {Role::merge, DragDef(kShift), "Ce modificateur est déjà utilisé par échanger."},
        {Role::revealHUD, DragDef(kCommand), "Ce modificateur est déjà utilisé par découper / diviser."},
        {Role::cut, DragDef(kControl), "Ce modificateur est déjà utilisé par fusionner."},
        {Role::swap, DragDef(kOption | kShift), std::nullopt},  // overlapping is allowed
        {Role::swap, DragDef(0), std::nullopt},
        {Role::merge, DragDef(0), std::nullopt},  // a second role switched off
    };
    for (const auto& r : rows) {
        const DragDef before = manager->dragModifier(r.role);
        manager->setDragModifier(r.definition, r.role);
        EXPECT_EQ(manager->dragModifierConflictMessage(r.role), r.message) << SM::rawValue(r.role);
        EXPECT_EQ(manager->dragModifier(r.role), r.message ? before : r.definition) << SM::rawValue(r.role);
    }
    EXPECT_FALSE(manager->dragModifier(Role::swap).isEnabled());
    EXPECT_FALSE(manager->dragModifier(Role::merge).isEnabled());
    // The whole map is stored, including the untouched revealHUD (524288, ⌥) and cut (1048576, ⌘).
    // A role that is off is written as 0 rather than left out.
    EXPECT_EQ(storedJSON(defaults(), SM::dragModifiersDefaultsKey),
              nlohmann::json::parse(R"({"revealHUD":{"modifierFlagsRawValue":524288},
                                        "cut":{"modifierFlagsRawValue":1048576},
                                        "swap":{"modifierFlagsRawValue":0},
                                        "merge":{"modifierFlagsRawValue":0}})"));
}

// Mixes accepted and refused changes so that there are both altered values and recorded refusals
// to undo. The profile and the label inversion are set to non-default values to show that
// restoring leaves them alone.
TEST_F(ShortcutConflicts, RestoringPutsEveryMapBackClearsRefusalsAndKeepsTheProfile) {
    manager->setKeyboardProfile(SM::KeyboardProfile::pcWindows);
    manager->setInvertControlCommandLabels(true);
    manager->setShortcut(Def(124, kControl | kOption), Dir::left);  // refused
    // Must come before the workspace attempt below, which is refused because rebalance now holds ⌃
    // with key 9.
    manager->setGlobalShortcut(Def(9, kControl), GA::rebalance);
    manager->setDragModifier(DragDef(kOption), Role::cut);  // refused
    manager->setDragModifier(DragDef(0), Role::merge);
    manager->setWorkspaceShortcut(Def(9, kControl), WA::next);  // refused
    // Makes sure there is a refusal to clear; without one the empty() checks further down would
    // prove nothing.
    ASSERT_TRUE(manager->conflictMessage(Dir::left));

    manager->restoreRecommendedDefaults();

    EXPECT_EQ(manager->shortcuts(), SM::defaultShortcuts());
    EXPECT_EQ(manager->dragModifiers(), SM::defaultDragModifiers());
    EXPECT_EQ(manager->editingShortcuts(), SM::defaultEditingShortcuts());
    EXPECT_EQ(manager->workspaceShortcuts(), SM::defaultWorkspaceShortcuts());
    EXPECT_EQ(manager->globalShortcuts(), SM::defaultGlobalShortcuts());
    EXPECT_TRUE(manager->conflicts().empty());
    EXPECT_TRUE(manager->workspaceConflicts().empty());
    EXPECT_TRUE(manager->dragModifierConflicts().empty());
    EXPECT_EQ(manager->keyboardProfile(), SM::KeyboardProfile::pcWindows);
    EXPECT_TRUE(manager->invertControlCommandLabels());
    // Restoring also rewrites the store: rebalance returns from ⌃ with key 9 to ⌃⌥ with key 15,
    // and merge from 0 to ⌃.
    EXPECT_EQ(storedJSON(defaults(), SM::globalShortcutsDefaultsKey).at("rebalance"),
              Def(15, kControl | kOption).toJSON());
    EXPECT_EQ(fileKeys().at(SM::dragModifiersDefaultsKey).at("merge"), DragDef(kControl).toJSON());
    EXPECT_EQ(logLinesWith("shortcuts.restored_recommended_defaults directions=5 global=12").size(), 1u);
}

// The count is 1 for the refusal, 2 after the accepted key and 3 after the switch to the PC
// profile. Setting the profile already in use adds nothing.
TEST_F(ShortcutConflicts, ObserversHearAcceptedAndRefusedChanges) {
    int changes = 0;
    manager->changed().subscribe([&] { ++changes; });
    manager->setShortcut(Def(124, kControl | kOption), Dir::left);  // refused: a conflict appears
    manager->setShortcut(Def(60, kControl), Dir::left);
    manager->setKeyboardProfile(SM::KeyboardProfile::macNative);  // unchanged
    manager->setKeyboardProfile(SM::KeyboardProfile::pcWindows);
    EXPECT_EQ(changes, 3);
}

TEST_F(ShortcutConflicts, AProfileSwitchThatMakesTwoShortcutsOneKeyPressNamesTheActionThatKeepsIt) {
    // Recommended shortcuts never meet, under either profile.
    for (const auto profile : SM::allKeyboardProfiles) {
        manager->setKeyboardProfile(profile);
        for (const auto d : LayoutEngine::allDirections) EXPECT_FALSE(manager->conflictMessage(d));
        for (const auto a : SM::allEditingActions) EXPECT_FALSE(manager->editingConflictMessage(a));
        for (const auto a : SM::allWorkspaceActions) EXPECT_FALSE(manager->workspaceConflictMessage(a));
        for (const auto a : SM::allGlobalActions) EXPECT_FALSE(manager->globalConflictMessage(a));
    }
    // The loop ends in whichever profile is listed last. The Mac profile must be active here, or
    // ⌘X would be refused by the setter and the clash could not arise from a switch.
    manager->setKeyboardProfile(SM::KeyboardProfile::macNative);
    // ⌥X for a workspace action and ⌘X for a global one: two key presses on a Mac keyboard.
    manager->setWorkspaceShortcut(Def(7, kOption), WA::memorizeCurrent);
    manager->setGlobalShortcut(Def(7, kCommand), GA::toggleFloat);
    ASSERT_EQ(manager->globalShortcut(GA::toggleFloat), Def(7, kCommand));
    EXPECT_FALSE(manager->globalConflictMessage(GA::toggleFloat));

    // Under the PC profile one Alt+X triggers both: the key monitor reaches the workspace action first,
    // so the global one is named as taken, and logged.
    manager->setKeyboardProfile(SM::KeyboardProfile::pcWindows);
    EXPECT_EQ(manager->globalConflictMessage(GA::toggleFloat),
              "Ce raccourci est déjà utilisé par mémoriser la disposition courante.");
    // Just one side of the clash carries a message, so the user sees which action has lost its
    // key.
    EXPECT_FALSE(manager->workspaceConflictMessage(WA::memorizeCurrent));
    const auto warnings = logLinesWith("Raccourci sans effet avec cette disposition des touches");
    // One warning also means that the earlier switches, made with the recommended shortcuts,
    // logged none. The check must stop the test before warnings[0] is read.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(std::string(SM::settingsLabel(GA::toggleFloat))), std::string::npos)
        << warnings[0];

    // Either way out of the clash gives the key back: the Mac profile, or a new key for the first action.
    manager->setKeyboardProfile(SM::KeyboardProfile::macNative);
    // Unlike a setter's refusal, which stays until its own key is set, this message follows the
    // current state and goes once the two shortcuts are separate key presses again.
    EXPECT_FALSE(manager->globalConflictMessage(GA::toggleFloat));
    EXPECT_EQ(manager->globalShortcut(GA::toggleFloat), Def(7, kCommand)) << "the stored shortcut is kept";
    manager->setKeyboardProfile(SM::KeyboardProfile::pcWindows);
    ASSERT_TRUE(manager->globalConflictMessage(GA::toggleFloat));
    // Moves the other action to key 8 and leaves toggleFloat untouched; its message has to
    // disappear without a call to its own setter.
    manager->setWorkspaceShortcut(Def(8, kOption), WA::memorizeCurrent);
    EXPECT_FALSE(manager->globalConflictMessage(GA::toggleFloat));
}

}  // namespace
