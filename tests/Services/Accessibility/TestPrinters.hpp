// Readable failure messages for window identities, elements and rectangles.
#pragma once

#include <ostream>

#include "Models/WindowID.hpp"
#include "Platform/Accessibility.hpp"
#include "Support/GeometryPrinters.hpp"

namespace quenvale {
inline void PrintTo(const WindowID& id, std::ostream* os) {
    *os << id.canonicalValue();
}
namespace platform {
inline void PrintTo(const AXElement& e, std::ostream* os) {
    *os << "element(pid " << e.pid << ", token " << e.token << ")";
}
}  // namespace platform
}  // namespace quenvale
