// Chooser strip geometry.
#include "Features/Drag/DragLayoutChooserGeometry.hpp"

namespace quenvale {

// Computes where the chooser strip and its tiles lie from a tile count and a screen frame.
// panelSize() feeds panelFrame(), itemFrames() places tiles inside that frame, and hoveredIndex()
// tests a point against them. Counts below one give empty results throughout.
platform::Size DragLayoutChooserGeometry::panelSize(int count) {
    if (count < 1) return {};
    // Three tiles take 246 + 20 + 16 = 282 points.
    return {count * tileWidth + (count - 1) * spacing + 2 * padding, panelHeight};
}

platform::Rect DragLayoutChooserGeometry::panelFrame(int count, const platform::Rect& screenFrame) {
    if (count < 1) return {};
    const platform::Size size = panelSize(count);
    // y grows upwards, so the top edge is maxY(): with a top at 900 the strip runs from 822 to
    // 892.
    return {screenFrame.midX() - size.width / 2, screenFrame.maxY() - topInset - panelHeight, size.width,
            panelHeight};
}

std::vector<platform::Rect> DragLayoutChooserGeometry::itemFrames(int count,
                                                                  const platform::Rect& screenFrame) {
    std::vector<platform::Rect> frames;
    if (count < 1) return frames;
    const platform::Rect panel = panelFrame(count, screenFrame);
    for (int i = 0; i < count; ++i)
        frames.emplace_back(panel.minX() + padding + i * (tileWidth + spacing), panel.minY() + padding,
                            tileWidth, tileHeight);
    return frames;
}

std::optional<int> DragLayoutChooserGeometry::hoveredIndex(platform::Point point, int count,
                                                           const platform::Rect& screenFrame) {
    const auto frames = itemFrames(count, screenFrame);
    for (size_t i = 0; i < frames.size(); ++i) {
        // A negative inset grows the tile. Neighbours 10 apart each grow by 3, which leaves 4
        // points between them, so no point matches two tiles.
        if (frames[i].insetBy(-hoverSlop, -hoverSlop).contains(point)) return static_cast<int>(i);
    }
    return std::nullopt;
}

}  // namespace quenvale
