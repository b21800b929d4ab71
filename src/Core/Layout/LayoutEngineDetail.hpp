// Constants and small helpers that several of the layout engine's source files share.
#pragma once

#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/Geometry.hpp"

namespace quenvale::layout_detail {

inline constexpr double kMin = LayoutEngine::minimumZoneSide;
inline constexpr double kGap = LayoutEngine::zoneGap;

// Grown on every side; unlike insetBy it keeps a reversed rectangle as it is.
inline platform::Rect grown(const platform::Rect& r, double by) {
    return platform::Rect(r.minX() - by, r.minY() - by, r.width() + 2 * by, r.height() + 2 * by);
}

}  // namespace quenvale::layout_detail
