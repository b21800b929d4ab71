// Application icons on X11: a client window's _NET_WM_ICON, else the icon theme's image for its
// WM_CLASS.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/IconTheme.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale::platform::x11 {

class X11Connection;

// A client may publish an icon of any size: larger images are passed over unread.
constexpr long kMaxNetWmIconSide = 512;

// Part of a _NET_WM_ICON value: the items read and how many items follow them.
struct NetWmIconItems {
    std::vector<long> items;
    unsigned long itemsAfter = 0;
};
// Reads `length` items of the value from the item at `offset`; none when it cannot.
using NetWmIconReader = std::function<std::optional<NetWmIconItems>(long offset, long length)>;

// The image of a _NET_WM_ICON value (width, height, then width x height ARGB pixels, repeated per
// size; Xlib hands each item over as a C long) whose larger side is nearest `preferredSize`, the
// larger on a tie, among those no larger than kMaxNetWmIconSide; none when the value holds no whole
// image of that size. Only the images' headers and the chosen image's pixels are read.
std::optional<ApplicationIcon> nearestNetWmIcon(const NetWmIconReader& read, int preferredSize);
std::optional<ApplicationIcon> nearestNetWmIcon(const std::vector<long>& items, int preferredSize);

// The first of `windows` that publishes an icon gives it; else the theme's image for the first of
// `classNames` that has one.
std::optional<ApplicationIcon> lookUpApplicationIcon(X11Connection& connection,
                                                     const std::vector<unsigned long>& windows,
                                                     const std::vector<std::string>& classNames,
                                                     int preferredSize, const IconTheme& theme);

}  // namespace quenvale::platform::x11
