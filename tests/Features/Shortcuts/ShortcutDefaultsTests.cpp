// The recommended defaults with their labels and texts in both keyboard profiles, the vocabularies' raw
// values, and the drag-role definitions.
#include <gtest/gtest.h>

#include <set>

#include "ShortcutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::testing;

namespace {

// One recommended key shortcut: what the settings window would show for it.
struct DefaultRow {
    // Must be unique across the four maps, because seenFor() looks an action up by this name
    // alone.
    std::string raw;
    std::string label;
    uint16_t keyCode;
    // Modifier bits as the rows use them: 0x20000 is ⇧, 0x40000 ⌃, 0x80000 ⌥ and 0x100000 ⌘. So
    // 0x1C0000 is ⌃⌥⌘.
    uint64_t flags;
    // Symbols come in the order ⌃ ⌥ ⇧ ⌘, followed by the key.
    std::string macText;
    // Uses another order, Shift, Ctrl, Win, Alt, with ⌘ shown as Win and ⌥ as Alt. 0x1E0000 with
    // the right arrow reads "Shift + Ctrl + Win + Alt + →".
    std::string pcText;
};

// Every recommended shortcut of the four key maps, in declaration order.
const std::vector<DefaultRow>& recommendedRows() {
    // Built on the first call and shared from then on, so the returned reference stays valid for
    // every test that loops over it.
    static const std::vector<DefaultRow> rows{
        // directions
        {"left", "Aimanter à gauche", 123, 0xC0000, "⌃ ⌥ ←", "Ctrl + Alt + ←"},
        {"right", "Aimanter à droite", 124, 0xC0000, "⌃ ⌥ →", "Ctrl + Alt + →"},
        {"top", "Aimanter en haut", 126, 0xC0000, "⌃ ⌥ ↑", "Ctrl + Alt + ↑"},
        {"bottom", "Aimanter en bas", 125, 0xC0000, "⌃ ⌥ ↓", "Ctrl + Alt + ↓"},
        {"center", "Plein écran / centre", 36, 0xC0000, "⌃ ⌥ ↩", "Ctrl + Alt + ↩"},
        // editing
        {"toggleEditor", "Ouvrir / fermer l'éditeur de grille", 1, 0xC0000, "⌃ ⌥ S", "Ctrl + Alt + S"},
        {"join", "Joindre les zones", 38, 0x180000, "⌥ ⌘ J", "Win + Alt + J"},
        // workspace
        {"activate1", "Activer espace 1", 18, 0x1C0000, "⌃ ⌥ ⌘ 1", "Ctrl + Win + Alt + 1"},
        {"activate2", "Activer espace 2", 19, 0x1C0000, "⌃ ⌥ ⌘ 2", "Ctrl + Win + Alt + 2"},
        {"activate3", "Activer espace 3", 20, 0x1C0000, "⌃ ⌥ ⌘ 3", "Ctrl + Win + Alt + 3"},
        {"sendTo1", "Envoyer vers espace 1", 18, 0xE0000, "⌃ ⌥ ⇧ 1", "Shift + Ctrl + Alt + 1"},
        {"sendTo2", "Envoyer vers espace 2", 19, 0xE0000, "⌃ ⌥ ⇧ 2", "Shift + Ctrl + Alt + 2"},
        {"sendTo3", "Envoyer vers espace 3", 20, 0xE0000, "⌃ ⌥ ⇧ 3", "Shift + Ctrl + Alt + 3"},
        {"sendToNext", "Envoyer vers espace suivant", 124, 0x1E0000, "⌃ ⌥ ⇧ ⌘ →",
         "Shift + Ctrl + Win + Alt + →"},
        {"sendToPrevious", "Envoyer vers espace précédent", 123, 0x1E0000, "⌃ ⌥ ⇧ ⌘ ←",
         "Shift + Ctrl + Win + Alt + ←"},
        {"previous", "Espace précédent", 123, 0x1C0000, "⌃ ⌥ ⌘ ←", "Ctrl + Win + Alt + ←"},
        {"next", "Espace suivant", 124, 0x1C0000, "⌃ ⌥ ⌘ →", "Ctrl + Win + Alt + →"},
        {"memorizeCurrent", "Mémoriser la disposition courante", 37, 0x1C0000, "⌃ ⌥ ⌘ L",
         "Ctrl + Win + Alt + L"},
        // global
        {"cyclePresetForward", "Disposition suivante", 35, 0x180000, "⌥ ⌘ P", "Win + Alt + P"},
        {"cyclePresetBackward", "Disposition précédente", 35, 0x1A0000, "⌥ ⇧ ⌘ P", "Shift + Win + Alt + P"},
        {"toggleAutoTiling", "Activer / désactiver la disposition automatique", 0, 0x180000, "⌥ ⌘ A",
         "Win + Alt + A"},
        {"openLayoutPicker", "Choisir une disposition", 35, 0xC0000, "⌃ ⌥ P", "Ctrl + Alt + P"},
        {"focusLeft", "Focus à gauche", 123, 0xE0000, "⌃ ⌥ ⇧ ←", "Shift + Ctrl + Alt + ←"},
        {"focusRight", "Focus à droite", 124, 0xE0000, "⌃ ⌥ ⇧ →", "Shift + Ctrl + Alt + →"},
        {"focusUp", "Focus en haut", 126, 0xE0000, "⌃ ⌥ ⇧ ↑", "Shift + Ctrl + Alt + ↑"},
        {"focusDown", "Focus en bas", 125, 0xE0000, "⌃ ⌥ ⇧ ↓", "Shift + Ctrl + Alt + ↓"},
        {"resizeEnlarge", "Agrandir la zone", 24, 0x180000, "⌥ ⌘ =", "Win + Alt + ="},
        {"resizeShrink", "Réduire la zone", 27, 0x180000, "⌥ ⌘ -", "Win + Alt + -"},
        {"rebalance", "Rééquilibrer les zones", 15, 0xC0000, "⌃ ⌥ R", "Ctrl + Alt + R"},
        {"toggleFloat", "Flotter / ancrer la fenêtre", 3, 0x180000, "⌥ ⌘ F", "Win + Alt + F"},
    };
    return rows;
}

// The manager's definition, label and text of the action named `raw`, whichever map holds it.
struct Seen {
    Def definition;
    std::string label;
    // Depends on the manager's keyboard profile at the time of the call, unlike the definition and
    // the label.
    std::string text;
};

// Tries the raw name against each vocabulary in turn and returns at the first that knows it. This
// works because no name occurs in two maps; with a shared name the later map would never be
// reached.
std::optional<Seen> seenFor(const ShortcutManager& m, const std::string& raw) {
    if (auto d = LayoutEngine::direction(raw))
        return Seen{m.shortcut(*d), std::string(SM::settingsLabel(*d)), m.displayString(*d)};
    if (auto a = SM::editingAction(raw))
        return Seen{m.editingShortcut(*a), std::string(SM::settingsLabel(*a)), m.displayString(*a)};
    if (auto a = SM::workspaceAction(raw))
        return Seen{m.workspaceShortcut(*a), std::string(SM::settingsLabel(*a)), m.displayString(*a)};
    if (auto a = SM::globalAction(raw))
        return Seen{m.globalShortcut(*a), std::string(SM::settingsLabel(*a)), m.displayString(*a)};
    // A name that no vocabulary knows ends here, and the caller's ASSERT_TRUE reports it with the
    // row's raw name.
    return std::nullopt;
}

// Holds no manager of its own: the tests that need one call makeManager(), while the others use
// the static tables and parsers of SM.
class ShortcutDefaults : public ShortcutTest {};

// Looks every row up in a live manager, once per profile. Definition and label must be the same in
// both passes, and just the text may change with the profile.
TEST_F(ShortcutDefaults, EveryRecommendedShortcutHasItsKeyLabelAndTextInBothProfiles) {
    auto manager = makeManager();
    const auto& rows = recommendedRows();
    // Guards against an action added without a row: the rows are 5 directions, 2 editing, 11
    // workspace and 12 global actions, 30 in all. The loop alone would check the listed rows and
    // miss a new one.
    ASSERT_EQ(rows.size(), SM::defaultShortcuts().size() + SM::defaultEditingShortcuts().size() +
                               SM::defaultWorkspaceShortcuts().size() + SM::defaultGlobalShortcuts().size());
    for (const auto profile : SM::allKeyboardProfiles) {
        manager->setKeyboardProfile(profile);
        for (const auto& row : rows) {
            const auto seen = seenFor(*manager, row.raw);
            // Stops the test on an unknown name, since the lines below dereference the result.
            ASSERT_TRUE(seen) << row.raw;
            EXPECT_EQ(seen->definition, Def(row.keyCode, row.flags)) << row.raw;
            EXPECT_EQ(seen->label, row.label) << row.raw;
            EXPECT_EQ(seen->text, profile == SM::KeyboardProfile::macNative ? row.macText : row.pcText)
                << row.raw;
        }
    }
}

TEST_F(ShortcutDefaults, RecommendedDefinitionsArePairwiseDifferent) {
    // A set drops duplicates, so an equal size proves that no pair repeats. The flags must be part
    // of the entry: key code 123 serves left, sendToPrevious, previous and focusLeft with
    // different modifiers.
    std::set<std::pair<uint16_t, uint64_t>> keys;
    for (const auto& row : recommendedRows()) keys.insert({row.keyCode, row.flags});
    EXPECT_EQ(keys.size(), recommendedRows().size());

    // Drag roles have no key code, so their modifiers alone must differ; two equal ones would
    // leave fewer than four entries.
    std::set<uint64_t> roles;
    for (const auto& [role, definition] : SM::defaultDragModifiers())
        roles.insert(definition.modifierFlags());
    EXPECT_EQ(roles.size(), 4u);
}

TEST_F(ShortcutDefaults, DragRolesHaveTheirLabelsModifiersAndTexts) {
    auto manager = makeManager();
    struct Row {
        SM::DragModifierRole role;
        std::string raw, label;
        uint64_t flags;
        std::string macText, pcText;
    };
    const Row rows[] = {
        {SM::DragModifierRole::revealHUD, "revealHUD", "HUD de déplacement", kOption, "⌥", "Alt"},
        {SM::DragModifierRole::cut, "cut", "Découper / Diviser", kCommand, "⌘", "Win"},
        {SM::DragModifierRole::swap, "swap", "Échanger", kShift, "⇧", "Shift"},
        {SM::DragModifierRole::merge, "merge", "Fusionner", kControl, "⌃", "Ctrl"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(SM::rawValue(r.role), r.raw);
        // Reads the raw name back, so the name and its parser are checked as a pair.
        EXPECT_EQ(SM::dragModifierRole(r.raw), r.role);
        EXPECT_EQ(SM::settingsLabel(r.role), r.label);
        EXPECT_EQ(manager->dragModifier(r.role), DragDef(r.flags)) << r.raw;
        // Expects the Mac symbols, so this loop has to run before the switch to the PC profile
        // below.
        EXPECT_EQ(manager->dragModifierDisplayString(r.role), r.macText) << r.raw;
    }
    manager->setKeyboardProfile(SM::KeyboardProfile::pcWindows);
    for (const auto& r : rows) EXPECT_EQ(manager->dragModifierInstructionLabel(r.role), r.pcText) << r.raw;
}

// Parsing is case-sensitive, and these names are also the members of the stored maps, so a changed
// spelling would no longer match what is already stored.
TEST_F(ShortcutDefaults, RawValuesAreExactCaseNames) {
    for (const auto& row : recommendedRows()) {
        // Turns "left" into "Left". This needs a non-empty raw name that starts with a lower-case
        // letter, as the rows' names do; otherwise the result would equal the valid name.
        const auto upper = std::string(1, char(std::toupper(row.raw[0]))) + row.raw.substr(1);
        EXPECT_FALSE(LayoutEngine::direction(upper) || SM::editingAction(upper) ||
                     SM::workspaceAction(upper) || SM::globalAction(upper))
            << upper;
    }
    // Here and in the next two loops rawValue() and the parser must undo each other for every
    // listed value, so a value missing from its parser shows up.
    for (const auto a : SM::allGlobalActions) EXPECT_EQ(SM::globalAction(SM::rawValue(a)), a);
    for (const auto a : SM::allWorkspaceActions) EXPECT_EQ(SM::workspaceAction(SM::rawValue(a)), a);
    for (const auto k : SM::allDragModifierKeys) EXPECT_EQ(SM::dragModifierKey(SM::rawValue(k)), k);
    EXPECT_EQ(SM::keyboardProfile("pcWindows"), SM::KeyboardProfile::pcWindows);
    // Differs from the valid name in a letter inside the word, so the case check is not limited to
    // the first letter.
    EXPECT_FALSE(SM::keyboardProfile("pcwindows"));
    EXPECT_FALSE(SM::dragModifierRole("RevealHUD"));
}

// The vectors are compared with their order, so moving an action within its category fails too.
// Four actions in each of three categories account for all 12 global actions.
TEST_F(ShortcutDefaults, GlobalActionsFallIntoTheirCategoriesAndFocusActionsNameADirection) {
    EXPECT_EQ(SM::actions(SM::GlobalActionCategory::layouts),
              (std::vector<GA>{GA::cyclePresetForward, GA::cyclePresetBackward, GA::toggleAutoTiling,
                               GA::openLayoutPicker}));
    EXPECT_EQ(SM::actions(SM::GlobalActionCategory::focus),
              (std::vector<GA>{GA::focusLeft, GA::focusRight, GA::focusUp, GA::focusDown}));
    EXPECT_EQ(SM::actions(SM::GlobalActionCategory::zones),
              (std::vector<GA>{GA::resizeEnlarge, GA::resizeShrink, GA::rebalance, GA::toggleFloat}));

    // Up and down map to the directions named top and bottom. Actions missing from this map are
    // expected to yield nullopt, which makes the loop below cover the non-focus actions as well.
    const std::map<GA, LayoutEngine::Direction> focus{{GA::focusLeft, LayoutEngine::Direction::left},
                                                      {GA::focusRight, LayoutEngine::Direction::right},
                                                      {GA::focusUp, LayoutEngine::Direction::top},
                                                      {GA::focusDown, LayoutEngine::Direction::bottom}};
    for (const auto a : SM::allGlobalActions) {
        const auto it = focus.find(a);
        EXPECT_EQ(SM::focusDirection(a), it == focus.end() ? std::nullopt : std::optional(it->second))
            << SM::rawValue(a);
    }
}

TEST_F(ShortcutDefaults, ModifierKeysHaveTheirBitsAndLabels) {
    struct Row {
        SM::DragModifierKey key;
        uint64_t flags;
        // The accessibility text adds the key's name to its symbol, as in "⌥ Option". For none
        // both texts are the same word, as there is no symbol.
        std::string label, accessibility;
    };
    const Row rows[] = {
        {SM::DragModifierKey::none, 0, "Aucun", "Aucun"},
        {SM::DragModifierKey::shift, kShift, "⇧", "⇧ Majuscule"},
        {SM::DragModifierKey::control, kControl, "⌃", "⌃ Contrôle"},
        {SM::DragModifierKey::option, kOption, "⌥", "⌥ Option"},
        {SM::DragModifierKey::command, kCommand, "⌘", "⌘ Commande"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(SM::modifierFlags(r.key), r.flags);
        EXPECT_EQ(SM::settingsLabel(r.key), r.label);
        EXPECT_EQ(SM::accessibilityLabel(r.key), r.accessibility);
    }
    EXPECT_EQ(SM::settingsLabel(SM::KeyboardProfile::macNative), "Mac natif");
    EXPECT_EQ(SM::settingsLabel(SM::KeyboardProfile::pcWindows), "Clavier PC (Win / Alt)");
}

// ---- Definitions ----

TEST(ShortcutDefinitions, ConstructionMasksButDecodedValuesKeepForeignBits) {
    // The constructor drops bits outside the four modifiers: 0xD0000 goes in and 0xC0000 is kept.
    const Def masked(123, kControl | kOption | 0x10000 /* caps lock */);
    EXPECT_EQ(masked.modifierFlagsRawValue, kControl | kOption);

    const auto decoded = Def::fromJSON({{"keyCode", 123}, {"modifierFlagsRawValue", 0x10000 | 0xC0000}});
    ASSERT_TRUE(decoded);
    // Decoding keeps 0xD0000 as it was stored, while modifierFlags() gives the masked 0xC0000.
    EXPECT_EQ(decoded->modifierFlagsRawValue, 0xD0000u);
    EXPECT_EQ(decoded->modifierFlags(), 0xC0000u);
    // Equality compares the raw values, so two definitions for the same key press can be unequal.
    // Code that looks for clashes has to compare modifierFlags() instead.
    EXPECT_NE(*decoded, Def(123, 0xC0000));
    // Encoding writes the raw value, so a foreign bit survives a load and a save.
    EXPECT_EQ(Def::fromJSON(decoded->toJSON()), decoded);
}

TEST(ShortcutDefinitions, DecodingRejectsMissingOrOutOfRangeMembers) {
    // Covers a missing member on either side, 65536 as the first value past the uint16_t range, a
    // negative, fractional or text key code, negative flags, and JSON that is not an object.
    const nlohmann::json rejected[] = {
        {{"keyCode", 1}},
        {{"modifierFlagsRawValue", 0}},
        {{"keyCode", 65536}, {"modifierFlagsRawValue", 0}},
        {{"keyCode", -1}, {"modifierFlagsRawValue", 0}},
        {{"keyCode", 1.5}, {"modifierFlagsRawValue", 0}},
        {{"keyCode", "1"}, {"modifierFlagsRawValue", 0}},
        {{"keyCode", 1}, {"modifierFlagsRawValue", -524288}},
        nlohmann::json::array({1, 2}),
    };
    for (const auto& j : rejected) EXPECT_FALSE(Def::fromJSON(j)) << j.dump();
    // A number written as 36.0 is accepted because it is whole, whereas 1.5 above is not. 786432
    // is 0xC0000.
    EXPECT_EQ(Def::fromJSON({{"keyCode", 36.0}, {"modifierFlagsRawValue", 786432}}), Def(36, 0xC0000));
}

// The event must hold all of the definition's bits and may hold more: ⌥ matches ⌥⇧, and an added
// caps lock bit does no harm.
TEST(DragModifierDefinitions, MatchWhenEveryBitIsHeldWhateverElseIs) {
    const DragDef option(kOption);
    struct Row {
        uint64_t event;
        bool matches;
    };
    const Row rows[] = {
        {kOption, true}, {kOption | kShift, true}, {kOption | kCommand, true}, {kCommand, false},
        {0, false},      {kOption | 0x10000, true}};
    for (const auto& r : rows) EXPECT_EQ(option.matches(r.event), r.matches) << std::hex << r.event;

    // Zero needs its own rule. Every event contains "no bits", so a plain bit test would make a
    // switched-off role match everything, even an event without modifiers.
    const DragDef empty(0);
    EXPECT_FALSE(empty.isEnabled());
    // The zero is spelled uint64_t{0} because a braced list in a range-for needs elements of one
    // type; a bare 0 would be an int.
    for (const auto flags : {uint64_t{0}, kOption, kShift | kControl | kOption | kCommand})
        EXPECT_FALSE(empty.matches(flags));
}

TEST(DragModifierDefinitions, KeysAndContainsFollowTheBits) {
    using K = SM::DragModifierKey;
    const DragDef optionCommand(kOption | kCommand);
    // The keys come out in the fixed order shift, control, option, command.
    EXPECT_EQ(optionCommand.keys(), (std::vector<K>{K::option, K::command}));
    EXPECT_TRUE(optionCommand.contains(K::option));
    EXPECT_FALSE(optionCommand.contains(K::shift));
    // none stands for the empty definition, so it is not contained once a modifier is set.
    EXPECT_FALSE(optionCommand.contains(K::none));
    EXPECT_EQ(DragDef(kShift | kControl | kOption | kCommand).keys(),
              (std::vector<K>{K::shift, K::control, K::option, K::command}));

    const DragDef empty;
    // An empty definition yields the single entry none rather than an empty vector.
    EXPECT_EQ(empty.keys(), std::vector<K>{K::none});
    EXPECT_TRUE(empty.contains(K::none));
    // Bits outside the mask do not switch a role on.
    EXPECT_TRUE(DragDef::withRawValue(0x10000).contains(K::none));
}

}  // namespace
