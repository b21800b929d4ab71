// Small builders and printers shared by the layout engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/Screens.hpp"
#include "Support/GeometryPrinters.hpp"


namespace quenvale {
inline void PrintTo(const LayoutEngine::Zone& z, std::ostream* os) {
    *os << z.id << " \"" << z.title << "\" " << platform::toString(z.rect);
}
inline void PrintTo(const LayoutEngine::OccupiedWindow& w, std::ostream* os) {
    *os << w.windowID << " (element " << w.windowElement.pid << "/" << w.windowElement.token << ") "
        << platform::toString(w.rect);
}
}  // namespace quenvale

namespace quenvale::layouttest {

// A screen whose frame is its visible frame unless given.
inline platform::Screen screen(Rect visibleFrame, std::optional<Rect> frame = std::nullopt) {
    platform::Screen s;
    s.localizedName = "Test";
    s.screenNumber = 1;
    s.visibleFrame = visibleFrame;
    s.frame = frame.value_or(visibleFrame);
    return s;
}

inline LayoutEngine::Zone zone(std::string id, Rect rect, std::string title = "") {
    return LayoutEngine::Zone{std::move(id), std::move(title), rect};
}

inline std::vector<Rect> rects(const std::vector<LayoutEngine::Zone>& zones) {
    std::vector<Rect> out;
    for (const auto& z : zones) out.push_back(z.rect);
    return out;
}

inline std::vector<std::string> ids(const std::vector<LayoutEngine::Zone>& zones) {
    std::vector<std::string> out;
    for (const auto& z : zones) out.push_back(z.id);
    return out;
}

// A laptop-sized desktop: a 1440 x 875 visible frame under a 25-point menu bar.
inline platform::Screen laptop() {
    return screen(Rect(0, 0, 1440, 875), Rect(0, 0, 1440, 900));
}

}  // namespace quenvale::layouttest
