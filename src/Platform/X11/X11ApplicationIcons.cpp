// Reading _NET_WM_ICON and falling back on the icon theme.
#include "Platform/X11/X11ApplicationIcons.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "Platform/X11/X11Connection.hpp"

namespace quenvale::platform::x11 {

namespace {

// Far larger than any icon; keeps a forged size from asking for gigabytes.
constexpr long kMaxIconSide = 1024;

}  // namespace

std::optional<ApplicationIcon> nearestNetWmIcon(const std::vector<long>& items, int preferredSize) {
    std::optional<size_t> best;
    long bestSide = 0;
    for (size_t at = 0; at + 2 <= items.size();) {
        const long width = items[at], height = items[at + 1];
        if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide) break;
        const auto count = static_cast<size_t>(width * height);
        if (items.size() - at - 2 < count) break;
        const long side = std::max(width, height);
        const long was = std::labs(bestSide - preferredSize), now = std::labs(side - preferredSize);
        if (!best || now < was || (now == was && side > bestSide)) {
            best = at;
            bestSide = side;
        }
        at += 2 + count;
    }
    if (!best) return std::nullopt;
    ApplicationIcon icon;
    icon.width = static_cast<int>(items[*best]);
    icon.height = static_cast<int>(items[*best + 1]);
    const auto first = items.begin() + static_cast<std::ptrdiff_t>(*best + 2);
    icon.argb.reserve(static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height));
    // Only the low 32 bits of each long carry the pixel.
    std::transform(first, first + static_cast<std::ptrdiff_t>(icon.width) * icon.height,
                   std::back_inserter(icon.argb),
                   [](long pixel) { return static_cast<uint32_t>(static_cast<unsigned long>(pixel)); });
    return icon;
}

std::optional<ApplicationIcon> lookUpApplicationIcon(const X11Connection& connection,
                                                     const std::vector<unsigned long>& windows,
                                                     const std::vector<std::string>& classNames,
                                                     int preferredSize, const IconTheme& theme) {
    const Atom netWmIcon = XInternAtom(connection.display(), "_NET_WM_ICON", False);
    for (unsigned long window : windows) {
        if (auto items = connection.longs(window, netWmIcon, XA_CARDINAL)) {
            if (auto icon = nearestNetWmIcon(*items, preferredSize)) return icon;
        }
    }
    // Themes name their files in lower case ("XTerm" is "xterm").
    std::vector<std::string> names;
    for (const auto& name : classNames) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const auto& candidate : {name, lower}) {
            if (!candidate.empty() && std::find(names.begin(), names.end(), candidate) == names.end())
                names.push_back(candidate);
        }
    }
    if (auto file = theme.find(names, preferredSize)) {
        ApplicationIcon icon;
        icon.file = *file;
        return icon;
    }
    return std::nullopt;
}

}  // namespace quenvale::platform::x11
