// Screen keys: building, parsing, physical comparison, presence and migration.
#include <charconv>
#include <cmath>
#include <limits>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Platform/Spaces.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

namespace {

// With keepEmpty, "a||b" gives "a", "" and "b"; without it, "a" and "b". An empty text gives one
// empty piece or none. Screen keys need the empty pieces, because their fields are found by
// position.
std::vector<std::string> split(const std::string& s, char sep, bool keepEmpty) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        std::string piece = s.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
        if (keepEmpty || !piece.empty()) parts.push_back(std::move(piece));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    return parts;
}

// Joins the pieces from "from" up to but not including "to". Used with the separator of split, it
// restores a name that contained that separator; an empty range gives an empty text.
std::string join(const std::vector<std::string>& parts, size_t from, size_t to, char sep) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (i > from) out += sep;
        out += parts[i];
    }
    return out;
}

// Whole numbers as plain decimals; anything a key cannot hold prints as 0 rather than failing.
std::string wholeNumber(double v) {
    // The bound lies just under 2^63, about 9.223e18. Converting a larger double to int64_t is
    // undefined behaviour, so the test must come before the cast.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return "0";
    return std::to_string(static_cast<int64_t>(v));
}

// "Whole" refers to the text, which must be used up to its last character: "1.5" is accepted and
// "12a" is not. from_chars ignores the locale, so keys read the same under any language setting.
std::optional<double> wholeDouble(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

// "1920x1080" gives 1920 and 1080, and "-1920x0" gives -1920 and 0. One number alone or three in a
// row are refused.
std::optional<std::pair<double, double>> numberPair(const std::string& piece) {
    auto parts = split(piece, 'x', /*keepEmpty=*/false);
    if (parts.size() != 2) return std::nullopt;
    auto a = wholeDouble(parts[0]);
    auto b = wholeDouble(parts[1]);
    if (!a || !b) return std::nullopt;
    return std::make_pair(*a, *b);
}

// The Space has to be the last piece, the only place where parsedScreenIdentifier looks for it. An
// empty Space is left out, as if there were none.
std::string withSpace(std::string key, const std::optional<std::string>& space) {
    if (space && !space->empty()) key += "|space:" + *space;
    return key;
}

}  // namespace

ScreenID LayoutStorage::screenID(const platform::Screen& screen, ActiveSpaceResolver& resolver) {
    return ScreenID(screenIdentifier(screen, resolver));
}

ScreenID LayoutStorage::screenID(const platform::Screen& screen) {
    return screenID(screen, ActiveSpaceResolver::shared());
}

// Prefers the key built on the display's UUID, which does not depend on the frame. Without a UUID,
// the position and size of the frame go into the key to tell screens apart.
std::string LayoutStorage::screenIdentifier(const platform::Screen& screen, ActiveSpaceResolver& resolver) {
    // A placeholder keeps the number of pieces constant, which parsedScreenIdentifier relies on.
    const std::string number = screen.screenNumber ? std::to_string(*screen.screenNumber) : "unknown";
    const std::string space = resolver.activeSpaceID(screen);
    if (auto uuid = resolver.displayUUIDString(screen)) {
        return screenIdentifier(screen.localizedName, *uuid, number, space);
    }
    return screenIdentifier(screen.localizedName, number, screen.frame, space);
}

// With UUID "U1", name "Studio", number 3 and Space 7 the key is "display:U1|Studio|3|space:7".
std::string LayoutStorage::screenIdentifier(const std::string& localizedName, const std::string& displayUUID,
                                            const std::string& screenNumber,
                                            const std::optional<std::string>& activeSpaceID) {
    return withSpace("display:" + displayUUID + "|" + localizedName + "|" + screenNumber, activeSpaceID);
}

// With name "Studio", number 2, a 1920 by 1080 frame at the origin and Space 7 the key is
// "Studio|2|0x0|1920x1080|space:7".
std::string LayoutStorage::screenIdentifier(const std::string& localizedName, const std::string& screenNumber,
                                            const platform::Rect& frame,
                                            const std::optional<std::string>& activeSpaceID) {
    const platform::Rect r = frame.integral();
    return withSpace(localizedName + "|" + screenNumber + "|" + wholeNumber(r.origin.x) + "x" +
                         wholeNumber(r.origin.y) + "|" + wholeNumber(r.size.width) + "x" +
                         wholeNumber(r.size.height),
                     activeSpaceID);
}

// Looks only at the piece before the first "|", so a name containing "display:" is not mistaken
// for one. A prefix with nothing after it counts as no UUID.
std::optional<std::string> LayoutStorage::displayUUID(const std::string& key) {
    const std::string first = key.substr(0, key.find('|'));
    static const std::string prefix = "display:";
    if (first.size() > prefix.size() && first.starts_with(prefix)) return first.substr(prefix.size());
    return std::nullopt;
}

// Reads the fixed pieces from the ends and gives the name whatever is left, as a name may itself
// contain "|". In "A|B|2|0x0|1920x1080" the last three pieces are number, origin and size, which
// leaves "A|B".
std::optional<LayoutStorage::ParsedScreenIdentifier> LayoutStorage::parsedScreenIdentifier(
    const std::string& key) {
    auto parts = split(key, '|', /*keepEmpty=*/true);
    ParsedScreenIdentifier parsed;
    // The optional Space is taken off first, so that the positions below can be counted from the
    // end whether there was one or not.
    if (!parts.empty() && parts.back().starts_with("space:")) {
        parsed.activeSpaceID = parts.back().substr(6);
        parts.pop_back();
    }
    if (!parts.empty() && parts.front().starts_with("display:")) {
        if (parts.size() < 3) return std::nullopt;
        parsed.localizedName = join(parts, 1, parts.size() - 1, '|');
        parsed.screenNumber = parts.back();
        // This form of key holds no frame, so the rectangle is empty and says nothing about the
        // display.
        parsed.frame = platform::Rect();
        return parsed;
    }
    if (parts.size() < 4) return std::nullopt;
    const size_t n = parts.size();
    auto size = numberPair(parts[n - 1]);
    auto origin = numberPair(parts[n - 2]);
    if (!size || !origin) return std::nullopt;
    parsed.screenNumber = parts[n - 3];
    parsed.localizedName = join(parts, 0, n - 3, '|');
    parsed.frame = platform::Rect(origin->first, origin->second, size->first, size->second);
    return parsed;
}

// The key without its Space, so that two keys of one screen compare equal whichever Space was
// active. A key that cannot be parsed is returned unchanged and equals only itself.
std::string LayoutStorage::physicalScreenIdentifier(const ScreenID& id) {
    auto parsed = parsedScreenIdentifier(id.rawValue);
    if (!parsed) return id.rawValue;
    if (auto uuid = displayUUID(id.rawValue)) {
        return "display:" + *uuid + "|" + parsed->localizedName + "|" + parsed->screenNumber;
    }
    return screenIdentifier(parsed->localizedName, parsed->screenNumber, parsed->frame, std::nullopt);
}

// Tries the physical key, then the UUID, then the name. The name step works one way: an id without
// a UUID may match an active screen that has one, not the reverse.
bool LayoutStorage::isScreenIdentifierPresent(const ScreenID& id, const std::set<ScreenID>& active) {
    const std::string physical = physicalScreenIdentifier(id);
    for (const auto& a : active) {
        if (physicalScreenIdentifier(a) == physical) return true;
    }
    if (auto uuid = displayUUID(id.rawValue)) {
        // The same display, renamed or renumbered, is still connected.
        for (const auto& a : active) {
            if (displayUUID(a.rawValue) == uuid) return true;
        }
        // Once a UUID is known it decides: the search does not fall back on the name, which two
        // displays can share.
        return false;
    }
    auto parsed = parsedScreenIdentifier(id.rawValue);
    // An empty name is no evidence, since it would match any other screen without a name.
    if (!parsed || parsed->localizedName.empty()) return false;
    for (const auto& a : active) {
        // Two keys that both lack a UUID have to agree on the whole physical key, which was
        // compared above.
        if (!displayUUID(a.rawValue)) continue;
        auto other = parsedScreenIdentifier(a.rawValue);
        if (other && other->localizedName == parsed->localizedName) return true;
    }
    return false;
}

// Looser than presence: presence is asked both ways because it is not symmetric, and after that an
// equal name is enough, even when the UUIDs differ.
bool LayoutStorage::isSameDisplay(const ScreenID& a, const ScreenID& b) {
    if (a == b || isScreenIdentifierPresent(a, {b}) || isScreenIdentifierPresent(b, {a})) return true;
    const auto first = parsedScreenIdentifier(a.rawValue), second = parsedScreenIdentifier(b.rawValue);
    return first && second && !first->localizedName.empty() && first->localizedName == second->localizedName;
}

// Finds the stored key whose layout the requested screen may take over, from the strongest
// evidence to the weakest: same UUID, then same name and nearly the same size, then a name that
// fits one stored key only. The first two passes return the first match in the order of "stored".
std::optional<std::string> LayoutStorage::migratableScreenIdentifier(
    const std::string& requested, const std::optional<std::string>& requestedName,
    const std::optional<platform::Size>& requestedSize, const std::vector<std::string>& stored) {
    std::optional<std::string> requestedSpace;
    if (auto parsed = parsedScreenIdentifier(requested)) requestedSpace = parsed->activeSpaceID;
    // A key stored when the desktop was one Space for every display belongs to each display's Space.
    const auto requestedSharedSpace =
        requestedSpace ? platform::desktopWideSpaceIdentifier(*requestedSpace) : std::nullopt;
    auto spaceCompatible = [&](const std::string& key) {
        auto parsed = parsedScreenIdentifier(key);
        // A missing Space on either side rules nothing out; only two known Spaces can conflict.
        if (!parsed || !parsed->activeSpaceID || !requestedSpace) return true;
        // The stored Space is known to be set here, so an empty requestedSharedSpace cannot equal
        // it by accident.
        return *parsed->activeSpaceID == *requestedSpace || parsed->activeSpaceID == requestedSharedSpace;
    };
    if (auto uuid = displayUUID(requested)) {
        for (const auto& key : stored) {
            if (displayUUID(key) == uuid && spaceCompatible(key)) return key;
        }
    }
    if (!requestedName) return std::nullopt;
    auto legacyNameMatch = [&](const std::string& key) -> std::optional<ParsedScreenIdentifier> {
        // Keys with a UUID were settled by the pass above, so a shared name must not bring them
        // back.
        if (displayUUID(key)) return std::nullopt;
        auto parsed = parsedScreenIdentifier(key);
        if (!parsed || parsed->localizedName != *requestedName) return std::nullopt;
        return parsed;
    };
    if (requestedSize) {
        for (const auto& key : stored) {
            auto parsed = legacyNameMatch(key);
            if (!parsed || !spaceCompatible(key)) continue;
            // A difference of exactly 2 still passes: a stored width of 1918 fits a request for
            // 1920, 1917 does not. The position is not compared, so a screen that was moved on the
            // desktop is still found.
            if (std::fabs(parsed->frame.size.width - requestedSize->width) <= 2 &&
                std::fabs(parsed->frame.size.height - requestedSize->height) <= 2) {
                return key;
            }
        }
    }
    std::optional<std::string> only;
    int count = 0;
    for (const auto& key : stored) {
        if (legacyNameMatch(key) && spaceCompatible(key)) {
            ++count;
            only = key;
        }
    }
    // Two or more keys with this name leave no ground for choosing, so none is taken.
    if (count == 1) return only;
    return std::nullopt;
}

}  // namespace quenvale
