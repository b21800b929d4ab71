// The zone vocabulary (raw values and titles) and the engine's state: the zone cache and the padding.
#include "Core/Layout/LayoutEngine.hpp"

namespace quenvale {

namespace {

// Turns the layout enums into strings and back through constant tables, and keeps the engine's
// zones and padding cached in front of optional collaborators. The tables are indexed by enum
// value, so their order is part of the contract. The instance methods at the end fetch the cached
// zones and padding, then hand them to the static geometry overloads. Values changed in storage by
// other means show up only after the matching invalidate call.
struct PresetNames {
    LayoutEngine::LayoutPreset preset;
    std::string_view raw, title, english, french;
};

// Rows must stay in the order of the LayoutPreset declaration, because names() uses the enum value
// as the index: grid2x2 has value 5 and so reads the sixth row. A misplaced row would compile and
// return another preset's strings.
constexpr PresetNames kPresets[] = {
    {LayoutEngine::LayoutPreset::twoColumns, "twoColumns", "Two Columns", "2 columns", "2 colonnes"},
    {LayoutEngine::LayoutPreset::threeColumns, "threeColumns", "Three Columns", "3 columns", "3 colonnes"},
    {LayoutEngine::LayoutPreset::topBottom, "topBottom", "Top + Bottom", "Top/Bottom", "Haut/Bas"},
    {LayoutEngine::LayoutPreset::mainStackRight, "mainStackRight", "Main + Stack Right", "Main right",
     "Principal droite"},
    {LayoutEngine::LayoutPreset::mainStackLeft, "mainStackLeft", "Main + Stack Left", "Main left",
     "Principal gauche"},
    {LayoutEngine::LayoutPreset::grid2x2, "grid2x2", "Grid 2x2", "2x2 grid", "Grille 2x2"},
    {LayoutEngine::LayoutPreset::fourColumns, "fourColumns", "Four Columns", "4 columns", "4 colonnes"},
    {LayoutEngine::LayoutPreset::mainCenter, "mainCenter", "Main Center", "Main center", "Principal centre"},
};

const PresetNames& names(LayoutEngine::LayoutPreset p) {
    return kPresets[static_cast<size_t>(p)];
}

// These tables are positional too, and lookup() casts the index back to the enum. Direction::top
// has value 2 and reads "top"; finding "top" at index 2 gives Direction::top again.
constexpr std::string_view kDirections[] = {"left", "right", "top", "bottom", "center"};
constexpr std::string_view kTilingLayouts[] = {"tiles", "accordion"};
constexpr std::string_view kEdges[] = {"left", "right", "top", "bottom"};
// Runs parallel to kEdges: index 2 is "top" there and "Haut" here.
constexpr std::string_view kEdgeTitles[] = {"Gauche", "Droite", "Haut", "Bas"};

// The inverse of indexing a table by enum value. The match is exact and case-sensitive, and N
// comes from the array itself, so an added entry is searched without further change.
template <typename Enum, size_t N>
std::optional<Enum> lookup(const std::string_view (&table)[N], std::string_view raw) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == raw) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

}  // namespace

std::string_view LayoutEngine::rawValue(LayoutPreset preset) {
    return names(preset).raw;
}

std::optional<LayoutEngine::LayoutPreset> LayoutEngine::layoutPreset(std::string_view raw) {
    for (const auto& n : kPresets) {
        // Returns the preset stored in the row, so this direction does not depend on row order,
        // unlike names().
        if (n.raw == raw) return n.preset;
    }
    return std::nullopt;
}

std::string_view LayoutEngine::rawValue(Direction d) {
    return kDirections[static_cast<size_t>(d)];
}
std::optional<LayoutEngine::Direction> LayoutEngine::direction(std::string_view raw) {
    return lookup<Direction>(kDirections, raw);
}

std::string_view LayoutEngine::rawValue(AutoTilingLayout l) {
    return kTilingLayouts[static_cast<size_t>(l)];
}
std::optional<LayoutEngine::AutoTilingLayout> LayoutEngine::autoTilingLayout(std::string_view raw) {
    return lookup<AutoTilingLayout>(kTilingLayouts, raw);
}

std::string_view LayoutEngine::rawValue(DynamicSplitEdge e) {
    return kEdges[static_cast<size_t>(e)];
}
std::optional<LayoutEngine::DynamicSplitEdge> LayoutEngine::splitEdge(std::string_view raw) {
    return lookup<DynamicSplitEdge>(kEdges, raw);
}

std::string_view LayoutEngine::title(LayoutPreset preset) {
    return names(preset).title;
}

std::string_view LayoutEngine::localizedTitle(LayoutPreset preset, bool isEnglish) {
    return isEnglish ? names(preset).english : names(preset).french;
}

std::string_view LayoutEngine::title(DynamicSplitEdge edge) {
    return kEdgeTitles[static_cast<size_t>(edge)];
}

LayoutEngine::DynamicSplitEdge LayoutEngine::opposite(DynamicSplitEdge edge) {
    switch (edge) {
        case DynamicSplitEdge::left:
            return DynamicSplitEdge::right;
        case DynamicSplitEdge::right:
            return DynamicSplitEdge::left;
        case DynamicSplitEdge::top:
            return DynamicSplitEdge::bottom;
        case DynamicSplitEdge::bottom:
            return DynamicSplitEdge::top;
    }
    // Reached only by a value outside the four enumerators, which comes back unchanged. The switch
    // has no default, so compilers that warn about unhandled cases can point out a new edge.
    return edge;
}

// ---- State ------------------------------------------------------------------------------------

LayoutEngine::LayoutEngine(Collaborators collaborators) : collaborators_(std::move(collaborators)) {}

// Identifies the screen in the zone cache and, through save(), in storage. In the fallback a
// missing screen number leaves an empty field, as in "name||frame", and a changed frame gives a
// new key and so a fresh cache entry.
std::string LayoutEngine::screenKey(const platform::Screen& screen) const {
    if (collaborators_.screenID) return collaborators_.screenID(screen);
    // Without a key function screens are told apart by what they show of themselves.
    return screen.localizedName + "|" + (screen.screenNumber ? std::to_string(*screen.screenNumber) : "") +
           "|" + platform::toString(screen.frame);
}

double LayoutEngine::windowPadding() {
    // The optional tells "not read yet" from a padding of 0, so a stored 0 is cached like any
    // other value.
    if (!cachedWindowPadding_) {
        cachedWindowPadding_ =
            collaborators_.loadWindowPadding ? collaborators_.loadWindowPadding() : defaultWindowPadding;
    }
    return *cachedWindowPadding_;
}

void LayoutEngine::invalidateWindowPaddingCache() {
    cachedWindowPadding_.reset();
}

// Returns a copy, so a caller that edits the list must pass it to save() for the change to reach
// the cache.
std::vector<LayoutEngine::Zone> LayoutEngine::zones(const platform::Screen& screen) {
    const std::string key = screenKey(screen);
    if (auto it = cachedZonesByScreenID_.find(key); it != cachedZonesByScreenID_.end()) return it->second;
    std::optional<std::vector<Zone>> stored;
    if (collaborators_.loadZones) stored = collaborators_.loadZones(screen);
    // Defaults step in only when nothing is stored; a stored but empty list is kept as it is.
    // Either result is cached, so the next call skips loadZones.
    std::vector<Zone> result = stored ? std::move(*stored) : defaultZonesForScreen(screen);
    cachedZonesByScreenID_[key] = result;
    return result;
}

void LayoutEngine::save(const std::vector<Zone>& zones, const platform::Screen& screen) {
    const std::string key = screenKey(screen);
    const Rect& visible = screen.visibleFrame;
    // Stored zones are fractions of the visible frame, which an empty frame cannot give.
    if (visible.width() > 0 && visible.height() > 0 && collaborators_.saveZones) {
        collaborators_.saveZones(zones, key, visible);
    }
    // Runs even when the store was skipped. The zones then live only in this cache, and
    // invalidating it loses them.
    cachedZonesByScreenID_[key] = zones;
}

void LayoutEngine::invalidateZonesCache(const std::optional<platform::Screen>& screen) {
    if (screen) {
        // The key is computed now, so an entry cached under an earlier key of the same screen
        // stays until the whole cache is cleared.
        cachedZonesByScreenID_.erase(screenKey(*screen));
    } else {
        cachedZonesByScreenID_.clear();
    }
}

std::optional<LayoutEngine::Zone> LayoutEngine::zone(Direction direction, const platform::Screen& screen) {
    return zone(direction, zones(screen), screen);
}

std::optional<LayoutEngine::Zone> LayoutEngine::snapTargetZone(const Rect& windowRect,
                                                               const std::vector<Zone>& zones,
                                                               Direction direction,
                                                               const platform::Screen& screen) {
    // Tested before the screen's current zones are fetched, so an empty list neither loads nor
    // caches anything.
    if (zones.empty()) return std::nullopt;
    // The parameter hides the member function of the same name, hence this->. The fifth argument
    // selects the static overload, which falls back on the current zones when the window's centre
    // lies in no zone.
    return snapTargetZone(windowRect, zones, direction, screen, this->zones(screen));
}

Rect LayoutEngine::snappedWindowRect(const Zone& zone, const std::optional<std::vector<Zone>>& zones,
                                     const platform::Screen& screen) {
    const double padding = windowPadding();
    // Only an absent list falls back to the current zones; an empty one is passed on, leaving no
    // neighbours to find.
    if (zones) return snappedWindowRect(zone, *zones, screen, padding);
    return snappedWindowRect(zone, this->zones(screen), screen, padding);
}

Rect LayoutEngine::fallbackWindowRect(Direction direction, const platform::Screen& screen) {
    return fallbackWindowRect(direction, screen, windowPadding());
}

}  // namespace quenvale
