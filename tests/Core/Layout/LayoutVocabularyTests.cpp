// Preset, direction, tiling-layout and split-edge raw values and titles.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutEngine.hpp"

using quenvale::LayoutEngine;

TEST(LayoutVocabulary, PresetRawValuesRoundTripAndRejectTitles) {
    // A parser that returns nothing for a listed preset also fails here, because an empty result
    // never equals a preset.
    for (auto preset : LayoutEngine::allPresets) {
        EXPECT_EQ(LayoutEngine::layoutPreset(LayoutEngine::rawValue(preset)), preset);
    }
    EXPECT_EQ(LayoutEngine::layoutPreset("grid2x2"), LayoutEngine::LayoutPreset::grid2x2);
    // Parsing is by exact raw value: "grid2x2" is accepted, but the capital and the space here
    // give an empty result.
    EXPECT_FALSE(LayoutEngine::layoutPreset("Grid 2x2"));
    EXPECT_FALSE(LayoutEngine::layoutPreset(""));
}

TEST(LayoutVocabulary, TitlesInBothLanguages) {
    using P = LayoutEngine::LayoutPreset;
    // The flag picks the language: true gives English, false French.
    EXPECT_EQ(LayoutEngine::localizedTitle(P::mainStackLeft, true), "Main left");
    EXPECT_EQ(LayoutEngine::localizedTitle(P::mainStackLeft, false), "Principal gauche");
    // Without the flag, presets have a separate, longer English wording, so the two title
    // functions are not interchangeable.
    EXPECT_EQ(LayoutEngine::title(P::mainStackLeft), "Main + Stack Left");
    EXPECT_EQ(LayoutEngine::title(P::topBottom), "Top + Bottom");
    EXPECT_EQ(LayoutEngine::localizedTitle(P::mainCenter, false), "Principal centre");
}

TEST(LayoutVocabulary, SplitEdgesAndOtherEnumerations) {
    for (auto edge : LayoutEngine::allSplitEdges) {
        EXPECT_EQ(LayoutEngine::opposite(LayoutEngine::opposite(edge)), edge);
        // Needed beside the round trip, which an opposite() returning its own argument would also
        // pass.
        EXPECT_NE(LayoutEngine::opposite(edge), edge);
        EXPECT_EQ(LayoutEngine::splitEdge(LayoutEngine::rawValue(edge)), edge);
    }
    // Unlike preset titles, the split-edge title is French when no language is passed.
    EXPECT_EQ(LayoutEngine::title(LayoutEngine::DynamicSplitEdge::top), "Haut");
    EXPECT_EQ(LayoutEngine::direction("center"), LayoutEngine::Direction::center);
    // An unknown word gives no direction instead of falling back to center.
    EXPECT_FALSE(LayoutEngine::direction("middle"));
    EXPECT_EQ(LayoutEngine::autoTilingLayout("accordion"), LayoutEngine::AutoTilingLayout::accordion);
    EXPECT_EQ(LayoutEngine::rawValue(LayoutEngine::AutoTilingLayout::tiles), "tiles");
}
