// Application icons on X11: a client window's _NET_WM_ICON, else the icon theme's image for its
// WM_CLASS.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/IconTheme.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale::platform::x11 {

class X11Connection;

// The image of a _NET_WM_ICON value (width, height, then width x height ARGB pixels, repeated per
// size; Xlib hands each item over as a C long) whose larger side is nearest `preferredSize`, the
// larger on a tie; none when the value holds no whole image.
std::optional<ApplicationIcon> nearestNetWmIcon(const std::vector<long>& items, int preferredSize);

// The first of `windows` that publishes an icon gives it; else the theme's image for the first of
// `classNames` that has one.
std::optional<ApplicationIcon> lookUpApplicationIcon(const X11Connection& connection,
                                                     const std::vector<unsigned long>& windows,
                                                     const std::vector<std::string>& classNames,
                                                     int preferredSize, const IconTheme& theme);

}  // namespace quenvale::platform::x11
