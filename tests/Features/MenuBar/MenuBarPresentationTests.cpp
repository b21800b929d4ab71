// The automatic-layout toast's texts and the generation gate that lets only the newest toast hide.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Features/MenuBar/MenuBarPresentation.hpp"

using quenvale::MenuBarPresentation;

namespace {

// Four rows cover both states in both languages, so a mixed-up pair of arguments fails: enabled
// without English must give the French "activée", not "Automatic layout off".
TEST(MenuBarPresentation, TheAutoLayoutToastNamesTheStateInTheInterfaceLanguage) {
    struct Case {
        bool enabled;
        bool english;
        const char* text;
    } cases[] = {
        {true, false, "Disposition automatique activée"},
        {true, true, "Automatic layout on"},
        {false, false, "Disposition automatique désactivée"},
        {false, true, "Automatic layout off"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuBarPresentation::autoLayoutToast(c.enabled, c.english).text, c.text);
    }
    // The symbols are only required to differ between on and off. Either icon may be replaced
    // without touching this test as long as the two stay distinct.
    EXPECT_NE(MenuBarPresentation::autoLayoutToast(true, false).symbolName,
              MenuBarPresentation::autoLayoutToast(false, false).symbolName);
}

TEST(MenuBarPresentation, OnlyTheLatestGenerationIsCurrent) {
    MenuBarPresentation::ToastGenerationGate gate;
    // A gate that has issued nothing holds generation 0. next() moves on before it returns, so the
    // first toast gets 1 and can't be mistaken for that starting state.
    EXPECT_TRUE(gate.isCurrent(0));
    const auto first = gate.next();
    const auto second = gate.next();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // Issuing 2 makes 1 stale at once, with no explicit cancel. A delayed hide that still carries
    // 1 can therefore tell that a newer toast has replaced its own.
    EXPECT_FALSE(gate.isCurrent(first));
    EXPECT_TRUE(gate.isCurrent(second));
}

TEST(MenuBarPresentation, TheLayoutStateTakesTheFirstRuleThatApplies) {
    using S = MenuBarPresentation::LayoutState;
    // Each row leaves the lower-ranked flags set where it can, which proves order as well as
    // outcome. In the second row preset, preferred and snapshot are true, yet missing zones win;
    // customGrid is left when just screen and zones hold.
    struct Case {
        bool screen, preset, preferred, snapshot, zones;
        S state;
    } cases[] = {
        {false, true, true, true, true, S::noScreen},
        {true, true, true, true, false, S::noZones},
        {true, true, true, true, true, S::matchesPreset},
        {true, false, true, true, true, S::workspacePreferred},
        {true, false, false, true, true, S::memorizedLayout},
        {true, false, false, false, true, S::customGrid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuBarPresentation::layoutState(c.screen, c.preset, c.preferred, c.snapshot, c.zones),
                  c.state);
    }
}

TEST(MenuBarPresentation, TheUserStatusPutsThePermissionFirstThenAutomaticTilingThenTheLayout) {
    using S = MenuBarPresentation::LayoutState;
    // The rows pit the rules against each other: the first has automatic tiling on but no
    // permission, and the pause text wins. The second has noScreen, yet running tiling still
    // reports ready. The third has no workspace name, so the text falls back to "Espace 1".
    struct Case {
        bool trusted, autoTiling;
        std::optional<std::string> workspace;
        S state;
        bool english;
        MenuBarPresentation::UserStatus status;
    } cases[] = {
        {false,
         true,
         "Work",
         S::customGrid,
         false,
         {"Quenvale est en pause", "Autorisez l’accessibilité pour gérer les fenêtres.",
          "lock.trianglebadge.exclamationmark"}},
        {true,
         true,
         "Workspace 1",
         S::noScreen,
         true,
         {"Quenvale is ready", "Automatic layout active on Workspace 1", "checkmark.circle.fill"}},
        {true,
         true,
         std::nullopt,
         S::customGrid,
         false,
         {"Quenvale est prêt", "Disposition automatique active sur Espace 1", "checkmark.circle.fill"}},
        {true,
         false,
         "Work",
         S::memorizedLayout,
         true,
         {"Quenvale is ready", "Choose a layout or edit the current grid.", "checkmark.circle.fill"}},
        {true,
         false,
         "Work",
         S::noZones,
         false,
         {"Quenvale est prêt", "Sélectionnez une disposition pour commencer", "rectangle.3.group"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuBarPresentation::userStatus(c.trusted, c.autoTiling, c.workspace, c.state, c.english),
                  c.status);
    }
}

}  // namespace
