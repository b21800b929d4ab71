// Whether the pointer is in the band at the top of a screen that reveals the HUD and the chooser.
#pragma once

namespace quenvale {

class DragEdgeReveal {
  public:
    DragEdgeReveal() = delete;
    static constexpr double topBand = 14;
    // At most `band` points below the top, or above it.
    static bool isInTopBand(double mouseY, double screenTopY, double band) {
        return screenTopY - mouseY <= band;
    }
};

}  // namespace quenvale
