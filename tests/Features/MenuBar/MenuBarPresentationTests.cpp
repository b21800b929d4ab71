// The automatic-layout toast's texts and the generation gate that lets only the newest toast hide.
#include <gtest/gtest.h>

#include "Features/MenuBar/MenuBarPresentation.hpp"

using quenvale::MenuBarPresentation;

namespace {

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
    EXPECT_NE(MenuBarPresentation::autoLayoutToast(true, false).symbolName,
              MenuBarPresentation::autoLayoutToast(false, false).symbolName);
}

TEST(MenuBarPresentation, OnlyTheLatestGenerationIsCurrent) {
    MenuBarPresentation::ToastGenerationGate gate;
    EXPECT_TRUE(gate.isCurrent(0));
    const auto first = gate.next();
    const auto second = gate.next();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_FALSE(gate.isCurrent(first));
    EXPECT_TRUE(gate.isCurrent(second));
}

}  // namespace
