// What a workspace or snap-group miniature draws: a rounded background and one rounded rectangle per
// zone, placed from the zones' screen fractions. Views (chooser tiles, preset picker, menu bar) render it.
#pragma once

#include <vector>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Platform/Geometry.hpp"

namespace quenvale {

struct WorkspaceMiniatureLayout {
    static constexpr platform::Size defaultSize{46, 30};
    static constexpr platform::Size chooserTileSize{70, 42};
    static constexpr double backgroundCornerRadius = 3;
    static constexpr double backgroundOpacity = 0.1;  // of the secondary colour
    static constexpr double zoneCornerRadius = 2;
    static constexpr double zoneOpacity = 0.45;  // of the accent colour when active, else the secondary
    static constexpr double gutter = 1;
    static constexpr double minimumZoneSide = 2;

    std::vector<LayoutTransactionOrchestrator::PreviewZone> zones;
    bool isActive = false;
    platform::Size size = defaultSize;

    // In the view's top-left coordinates, in zone order: each zone inset by the gutter, never smaller
    // than 2 x 2 points, centred where the inset rectangle's centre lies.
    std::vector<platform::Rect> zoneRects() const;
};

}  // namespace quenvale
