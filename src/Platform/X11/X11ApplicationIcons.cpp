// Reading _NET_WM_ICON and falling back on the icon theme.
#include "Platform/X11/X11ApplicationIcons.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "Platform/X11/X11Connection.hpp"

namespace quenvale::platform::x11 {

namespace {

// Headers read before giving up on a value: real icons hold a handful of sizes, and each header is
// a round trip.
constexpr int kMaxIconImages = 32;

}  // namespace

// Finds an application's icon while transferring little of what its windows publish.
// lookUpApplicationIcon() wraps each window's property in a reader, and the picking code walks the
// image headers through it before fetching the pixels of one image. The vector overload puts the
// same kind of reader over items already in memory. When no window yields an icon, the class names
// go to the theme and the result carries a file instead of pixels. Offsets and lengths count
// items, not bytes.
std::optional<ApplicationIcon> nearestNetWmIcon(const NetWmIconReader& read, int preferredSize) {
    struct Image {
        long at, width, height;
    };
    std::optional<Image> best;
    long offset = 0;
    for (int images = 0; images < kMaxIconImages; ++images) {
        const auto header = read(offset, 2);
        if (!header || header->items.size() < 2) break;
        const long width = header->items[0], height = header->items[1];
        // A forged size cannot be skipped over safely.
        if (width <= 0 || height <= 0 || width > (1L << 16) || height > (1L << 16)) break;
        const long count = width * height;
        // An image whose pixels are cut short ends the walk, but whole images found before it stay
        // candidates.
        if (header->itemsAfter < static_cast<unsigned long>(count)) break;
        if (width <= kMaxNetWmIconSide && height <= kMaxNetWmIconSide) {
            const long side = std::max(width, height),
                       bestSide = best ? std::max(best->width, best->height) : 0;
            // Distances compare the larger sides: with 48 preferred, sides 32 and 64 are both 16
            // away, so 64 wins.
            const long was = std::labs(bestSide - preferredSize), now = std::labs(side - preferredSize);
            if (!best || now < was || (now == was && side > bestSide)) best = Image{offset, width, height};
        }
        // Nothing follows this image, so stopping here saves a read that could only come back
        // empty.
        if (header->itemsAfter == static_cast<unsigned long>(count)) break;
        // Steps over the two header items and the pixels: after a 16 x 16 image at 0, the next
        // header is at 258.
        offset += 2 + count;
    }
    if (!best) return std::nullopt;
    const long count = best->width * best->height;
    const auto pixels = read(best->at + 2, count);
    // The value may have changed since its header was read.
    if (!pixels || pixels->items.size() != static_cast<size_t>(count)) return std::nullopt;
    ApplicationIcon icon;
    icon.width = static_cast<int>(best->width);
    icon.height = static_cast<int>(best->height);
    icon.argb.reserve(static_cast<size_t>(count));
    // Only the low 32 bits of each long carry the pixel.
    std::transform(pixels->items.begin(), pixels->items.end(), std::back_inserter(icon.argb),
                   [](long pixel) { return static_cast<uint32_t>(static_cast<unsigned long>(pixel)); });
    return icon;
}

std::optional<ApplicationIcon> nearestNetWmIcon(const std::vector<long>& items, int preferredSize) {
    return nearestNetWmIcon(
        [&](long offset, long length) -> std::optional<NetWmIconItems> {
            const auto size = static_cast<long>(items.size());
            if (offset < 0 || offset > size) return std::nullopt;
            // A read running past the end is shortened rather than refused, so the caller has to
            // check how many items it got.
            const long end = std::min(size, offset + length);
            return NetWmIconItems{{items.begin() + offset, items.begin() + end},
                                  static_cast<unsigned long>(size - end)};
        },
        preferredSize);
}

std::optional<ApplicationIcon> lookUpApplicationIcon(X11Connection& connection,
                                                     const std::vector<unsigned long>& windows,
                                                     const std::vector<std::string>& classNames,
                                                     int preferredSize, const IconTheme& theme) {
    const Atom netWmIcon = connection.atoms().netWmIcon;
    for (unsigned long window : windows) {
        const auto read = [&](long offset, long length) -> std::optional<NetWmIconItems> {
            auto p = connection.property(window, netWmIcon, XA_CARDINAL, length, offset);
            if (!p || p->format != 32) return std::nullopt;
            // bytesAfter counts the property's remaining bytes at four per 32-bit item, whatever
            // the size of a C long.
            return NetWmIconItems{std::move(p->items), p->bytesAfter / 4};
        };
        if (auto icon = nearestNetWmIcon(read, preferredSize)) return icon;
    }
    // Themes name their files in lower case ("XTerm" is "xterm").
    std::vector<std::string> names;
    // Each class name is tried as given and then in lower case, without repeats: "XTerm" followed
    // by "xterm" still gives two names.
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
