// Preset rectangles, the default zones of a screen without a stored layout, and preset recognition.
#include <algorithm>
#include <cmath>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutEngineDetail.hpp"
#include "Core/Layout/StableOrder.hpp"

namespace quenvale {

namespace {

using Zone = LayoutEngine::Zone;
using Preset = LayoutEngine::LayoutPreset;

using layout_detail::kMin;

// Every preset zone passes through here and is rounded, which the comparison in matchingPreset
// relies on.
Zone made(const char* id, const char* title, double x, double y, double w, double h) {
    return Zone{id, title, Rect(x, y, w, h).integral()};
}

// Bottom row first, left to right.
bool rectSort(const Rect& lhs, const Rect& rhs) {
    if (lhs.minY() != rhs.minY()) return lhs.minY() < rhs.minY();
    if (lhs.minX() != rhs.minX()) return lhs.minX() < rhs.minX();
    if (lhs.width() != rhs.width()) return lhs.width() < rhs.width();
    return lhs.height() < rhs.height();
}

// Rounding and ordering remove differences in list order and in fractions, so two layouts can be
// compared element by element.
std::vector<Rect> sortedIntegralRects(const std::vector<Zone>& zones) {
    std::vector<Rect> rects;
    rects.reserve(zones.size());
    for (const auto& z : zones) rects.push_back(z.rect.integral());
    stableOrder(rects, rectSort);
    return rects;
}

}  // namespace

// Presets leave 5 points at the frame's edges and between neighbours. Sizes are rounded down, and
// one zone runs to the far margin to take up the remainder. Y grows upward, so a "bottom" zone
// starts at y0 + 5.
std::vector<LayoutEngine::Zone> LayoutEngine::zones(LayoutPreset preset, const platform::Screen& screen) {
    const Rect f = screen.visibleFrame.integral();
    const double x0 = f.minX(), y0 = f.minY(), x1 = f.maxX(), y1 = f.maxY();
    const double W = f.width(), H = f.height();
    const double fullHeight = H - 10;

    switch (preset) {
        case Preset::twoColumns: {
            // The 15 is two margins and one gap. With W = 1000, c is floor(492.5) = 492, the right
            // column starts at 502 and is 995 - 502 = 493 wide.
            const double c = std::floor((W - 15) * 0.5);
            const double x = x0 + 10 + c;
            return {made("preset-left", "Gauche", x0 + 5, y0 + 5, c, fullHeight),
                    made("preset-right", "Droite", x, y0 + 5, std::max(x1 - 5 - x, kMin), fullHeight)};
        }
        case Preset::threeColumns: {
            // The 20 is two margins and two gaps. With W = 1000, c is 326, the last column starts
            // at 667 and is 328 wide.
            const double c = std::floor((W - 20) / 3);
            const double x = x0 + 15 + 2 * c;
            return {made("preset-left", "Gauche", x0 + 5, y0 + 5, c, fullHeight),
                    made("preset-center", "Centre", x0 + 10 + c, y0 + 5, c, fullHeight),
                    made("preset-right", "Droite", x, y0 + 5, std::max(x1 - 5 - x, kMin), fullHeight)};
        }
        case Preset::topBottom: {
            // With H = 800 the bottom zone is 392 high; the top one starts at 402 and takes the
            // remaining 393.
            const double h = std::floor((H - 15) * 0.5);
            const double ty = y0 + 10 + h;
            return {made("preset-top", "Haut", x0 + 5, ty, W - 10, std::max(y1 - 5 - ty, kMin)),
                    made("preset-bottom", "Bas", x0 + 5, y0 + 5, W - 10, h)};
        }
        case Preset::mainStackRight: {
            // The main width is raised to the minimum before the stack's start is derived from it,
            // so the stack moves along and the gap of 5 remains.
            const double m = std::max(std::floor((W - 15) * 0.62), kMin);
            const double sx = x0 + 10 + m;
            const double sw = std::max(x1 - 5 - sx, kMin);
            const double h = std::floor((H - 15) * 0.5);
            const double ty = y0 + 10 + h;
            return {made("preset-main", "Principal", x0 + 5, y0 + 5, m, fullHeight),
                    made("preset-top", "Haut", sx, ty, sw, std::max(y1 - 5 - ty, kMin)),
                    made("preset-bottom", "Bas", sx, y0 + 5, sw, h)};
        }
        case Preset::mainStackLeft: {
            // Not an exact mirror of mainStackRight, as the rounding falls on the other part: with
            // W = 1000 the stack is 374 and the main zone 611, against 375 and 610 there.
            const double s = std::floor((W - 15) * 0.38);
            const double sw = std::max(s, kMin);
            const double h = std::floor((H - 15) * 0.5);
            const double ty = y0 + 10 + h;
            // The main zone starts from the unraised stack width, so on narrow frames it overlaps the stack.
            const double mx = x0 + 10 + s;
            return {made("preset-top", "Haut", x0 + 5, ty, sw, std::max(y1 - 5 - ty, kMin)),
                    made("preset-bottom", "Bas", x0 + 5, y0 + 5, sw, h),
                    made("preset-main", "Principal", mx, y0 + 5, std::max(x1 - 5 - mx, kMin), fullHeight)};
        }
        case Preset::grid2x2: {
            // Columns and rows are split independently. The right column and the top row take the
            // remainders, so the top right zone can be larger both ways.
            const double c = std::floor((W - 15) * 0.5);
            const double h = std::floor((H - 15) * 0.5);
            const double rx = x0 + 10 + c;
            const double ty = y0 + 10 + h;
            const double rw = std::max(x1 - 5 - rx, kMin);
            const double th = std::max(y1 - 5 - ty, kMin);
            return {made("preset-top-left", "Top Left", x0 + 5, ty, c, th),
                    made("preset-top-right", "Top Right", rx, ty, rw, th),
                    made("preset-bottom-left", "Bottom Left", x0 + 5, y0 + 5, c, h),
                    made("preset-bottom-right", "Bottom Right", rx, y0 + 5, rw, h)};
        }
        case Preset::fourColumns: {
            // With W = 1000, c is floor(243.75) = 243 and the last column starts at 749, which
            // leaves it 246 wide.
            const double c = std::floor((W - 25) * 0.25);
            const double x = x0 + 20 + 3 * c;
            return {made("preset-column-1", "Colonne 1", x0 + 5, y0 + 5, c, fullHeight),
                    made("preset-column-2", "Colonne 2", x0 + 10 + c, y0 + 5, c, fullHeight),
                    made("preset-column-3", "Colonne 3", x0 + 15 + 2 * c, y0 + 5, c, fullHeight),
                    made("preset-column-4", "Colonne 4", x, y0 + 5, std::max(x1 - 5 - x, kMin), fullHeight)};
        }
        case Preset::mainCenter: {
            // Both sides keep the same width and the centre takes the remainder, so the right side
            // is placed from the far edge. With W = 1000 the sides are 245 and the centre runs
            // from 255 to 745.
            const double s = std::floor((W - 20) * 0.25);
            const double rx = x1 - 5 - s;
            const double cx = x0 + 10 + s;
            return {made("preset-side-left", "Latéral gauche", x0 + 5, y0 + 5, s, fullHeight),
                    made("preset-main-center", "Principal centre", cx, y0 + 5, std::max(rx - 5 - cx, kMin),
                         fullHeight),
                    made("preset-side-right", "Latéral droit", rx, y0 + 5, s, fullHeight)};
        }
    }
    // A value that matches no case gives an empty list.
    return {};
}

std::vector<LayoutEngine::Zone> LayoutEngine::defaultZonesForScreen(const platform::Screen& screen) {
    // The unrounded frame, and unrounded zones.
    const Rect& f = screen.visibleFrame;
    const double x0 = f.minX(), y0 = f.minY(), x1 = f.maxX(), W = f.width(), H = f.height();
    // The same arithmetic as threeColumns but without the kMin floor, so on a narrow frame the
    // columns simply get narrower.
    const double c = std::floor((W - 20) / 3);
    const double x = x0 + 15 + 2 * c;
    const double r = x1 - 5 - x;
    // Because c is rounded down, r exceeds it by less than 3 points, as with 328 against 326 at W
    // = 1000. The comparison keeps the last column from ending up narrower than the others through
    // floating-point error.
    return {Zone{"zone-left", "Gauche", Rect(x0 + 5, y0 + 5, c, H - 10)},
            Zone{"zone-center", "Centre", Rect(x0 + 10 + c, y0 + 5, c, H - 10)},
            Zone{"zone-right", "Droite", Rect(x, y0 + 5, r < c ? c : r, H - 10)}};
}

// Recognises a preset by its rectangles alone; ids and titles play no part. One extra zone, or an
// edge that differs after rounding, prevents the match.
std::optional<LayoutEngine::LayoutPreset> LayoutEngine::matchingPreset(const std::vector<Zone>& zones,
                                                                       const platform::Screen& screen) {
    const std::vector<Rect> given = sortedIntegralRects(zones);
    for (const auto preset : allPresets) {
        // The qualified name is needed because the parameter zones hides the method. Presets are
        // rebuilt for this screen each time, so a layout made for another frame size generally
        // won't match. If two presets gave equal rectangles, the one earlier in allPresets would
        // win.
        if (sortedIntegralRects(LayoutEngine::zones(preset, screen)) == given) return preset;
    }
    return std::nullopt;
}

}  // namespace quenvale
