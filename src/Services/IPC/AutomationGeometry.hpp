// Frames in automation results: top-left based, y measured down from the primary screen's top edge.
#pragma once

#include "Platform/Geometry.hpp"
#include "Services/IPC/JSONValue.hpp"

namespace quenvale {

class AutomationGeometry {
  public:
    AutomationGeometry() = delete;

    // x = minimum x, y = primary height − maximum y; width and height unchanged.
    static platform::Rect topLeftRect(const platform::Rect& appKitRect, double primaryScreenHeight);
    // {"x","y","width","height"}, all doubles, not rounded. The primary height is 0 without screens.
    static JSONValue jsonFrame(const platform::Rect& rect, double primaryScreenHeight);
};

}  // namespace quenvale
