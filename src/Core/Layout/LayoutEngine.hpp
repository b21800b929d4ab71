// Zone geometry on a screen's visible frame: the vocabulary of zones, presets, directions and tiling.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Geometry.hpp"

namespace quenvale {

using platform::Point;
using platform::Rect;
using platform::Size;

class LayoutEngine {
public:
    // One rectangle of a screen layout, in screen coordinates.
    struct Zone {
        std::string id;
        std::string title;
        Rect rect;
        friend bool operator==(const Zone&, const Zone&) = default;
    };

    enum class LayoutPreset { twoColumns, threeColumns, topBottom, mainStackRight, mainStackLeft, grid2x2, fourColumns, mainCenter };
    static constexpr std::array<LayoutPreset, 8> allPresets{
        LayoutPreset::twoColumns,     LayoutPreset::threeColumns, LayoutPreset::topBottom,
        LayoutPreset::mainStackRight, LayoutPreset::mainStackLeft, LayoutPreset::grid2x2,
        LayoutPreset::fourColumns,    LayoutPreset::mainCenter};

    enum class Direction { left, right, top, bottom, center };
    static constexpr std::array<Direction, 5> allDirections{Direction::left, Direction::right, Direction::top,
                                                            Direction::bottom, Direction::center};

    enum class AutoTilingLayout { tiles, accordion };
    static constexpr std::array<AutoTilingLayout, 2> allAutoTilingLayouts{AutoTilingLayout::tiles,
                                                                          AutoTilingLayout::accordion};

    enum class DynamicSplitEdge { left, right, top, bottom };
    static constexpr std::array<DynamicSplitEdge, 4> allSplitEdges{DynamicSplitEdge::left, DynamicSplitEdge::right,
                                                                   DynamicSplitEdge::top, DynamicSplitEdge::bottom};

    // Fixed layout constants.
    static constexpr double outerMargin = 5;
    static constexpr double zoneGap = 5;
    static constexpr double minimumZoneSide = 120;

    // Raw values (the case names) both ways; an unknown string gives none.
    static std::string_view rawValue(LayoutPreset preset);
    static std::optional<LayoutPreset> layoutPreset(std::string_view raw);
    static std::string_view rawValue(Direction direction);
    static std::optional<Direction> direction(std::string_view raw);
    static std::string_view rawValue(AutoTilingLayout layout);
    static std::optional<AutoTilingLayout> autoTilingLayout(std::string_view raw);
    static std::string_view rawValue(DynamicSplitEdge edge);
    static std::optional<DynamicSplitEdge> splitEdge(std::string_view raw);

    // English display name ("Main + Stack Left").
    static std::string_view title(LayoutPreset preset);
    // Short title ("Main left" / "Principal gauche").
    static std::string_view localizedTitle(LayoutPreset preset, bool isEnglish);
    // "Gauche", "Droite", "Haut", "Bas".
    static std::string_view title(DynamicSplitEdge edge);
    static DynamicSplitEdge opposite(DynamicSplitEdge edge);
};

}  // namespace quenvale
