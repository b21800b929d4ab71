// Where the top-edge chooser strip and its tiles lie on a screen; the drag monitor hit-tests with the
// same geometry the panel is drawn with.
#pragma once

#include <optional>
#include <vector>

#include "Platform/Geometry.hpp"

namespace quenvale {

class DragLayoutChooserGeometry {
  public:
    DragLayoutChooserGeometry() = delete;

    static constexpr double tileWidth = 82;
    static constexpr double tileHeight = 54;
    static constexpr double spacing = 10;
    static constexpr double padding = 8;
    static constexpr double panelHeight = 70;
    static constexpr double topInset = 8;
    // A tile counts as hovered up to this far outside its frame.
    static constexpr double hoverSlop = 3;

    static platform::Size panelSize(int count);
    // Centred at the top of the screen's whole frame; the zero rectangle for no items.
    static platform::Rect panelFrame(int count, const platform::Rect& screenFrame);
    static std::vector<platform::Rect> itemFrames(int count, const platform::Rect& screenFrame);
    static std::optional<int> hoveredIndex(platform::Point point, int count,
                                           const platform::Rect& screenFrame);
};

}  // namespace quenvale
