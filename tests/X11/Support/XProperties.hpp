// A window property of 32-bit items as longs, as Xlib hands them; empty when missing or of another format.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace quenvale::testing::x11 {

std::vector<long> longsOf(Display* d, Window w, const char* name, Atom type);

}  // namespace quenvale::testing::x11
