// Readable failure messages for points and rectangles.
#pragma once

#include <ostream>

#include "Platform/Geometry.hpp"

namespace quenvale::platform {
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << toString(r);
}
inline void PrintTo(const Point& p, std::ostream* os) {
    *os << toString(p);
}
}  // namespace quenvale::platform
