// Zone geometry on a screen's visible frame: presets, lookups, window frames, previews, merging,
// resizing and automatic tiling, computed as data; plus the per-screen zone cache and the cached padding.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Models/ScreenID.hpp"
#include "Platform/Accessibility.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"
#include "Services/Persistence/WindowAssignment.hpp"

namespace quenvale {

using platform::Point;
using platform::Rect;
using platform::Size;

// The geometry is static and pure: every operation takes the frames, zones and padding it needs.
// An instance adds the two pieces of state (the zone cache and the window padding) over
// collaborators handed in, and answers the questions that read a screen's current zones.
class LayoutEngine {
  public:
    // One rectangle of a screen layout, in screen coordinates.
    struct Zone {
        std::string id;
        std::string title;
        Rect rect;
        friend bool operator==(const Zone&, const Zone&) = default;
    };

    enum class LayoutPreset {
        twoColumns,
        threeColumns,
        topBottom,
        mainStackRight,
        mainStackLeft,
        grid2x2,
        fourColumns,
        mainCenter
    };
    static constexpr std::array<LayoutPreset, 8> allPresets{
        LayoutPreset::twoColumns,     LayoutPreset::threeColumns,  LayoutPreset::topBottom,
        LayoutPreset::mainStackRight, LayoutPreset::mainStackLeft, LayoutPreset::grid2x2,
        LayoutPreset::fourColumns,    LayoutPreset::mainCenter};

    enum class Direction { left, right, top, bottom, center };
    static constexpr std::array<Direction, 5> allDirections{Direction::left, Direction::right, Direction::top,
                                                            Direction::bottom, Direction::center};

    enum class AutoTilingLayout { tiles, accordion };
    static constexpr std::array<AutoTilingLayout, 2> allAutoTilingLayouts{AutoTilingLayout::tiles,
                                                                          AutoTilingLayout::accordion};

    enum class DynamicSplitEdge { left, right, top, bottom };
    static constexpr std::array<DynamicSplitEdge, 4> allSplitEdges{
        DynamicSplitEdge::left, DynamicSplitEdge::right, DynamicSplitEdge::top, DynamicSplitEdge::bottom};

    // The grid editor's split: `vertical` gives two halves side by side, `horizontal` one above the other.
    enum class SplitDirection { vertical, horizontal };

    // Fixed layout constants.
    static constexpr double outerMargin = 5;
    static constexpr double zoneGap = 5;
    static constexpr double minimumZoneSide = 120;

    // Raw values (the case names) both ways; an unknown string gives none.
    static std::string_view rawValue(LayoutPreset preset);
    static std::optional<LayoutPreset> layoutPreset(std::string_view raw);
    static std::string_view rawValue(Direction direction);
    static std::optional<Direction> direction(std::string_view raw);
    static std::string_view rawValue(AutoTilingLayout layout);
    static std::optional<AutoTilingLayout> autoTilingLayout(std::string_view raw);
    static std::string_view rawValue(DynamicSplitEdge edge);
    static std::optional<DynamicSplitEdge> splitEdge(std::string_view raw);

    // English display name ("Main + Stack Left").
    static std::string_view title(LayoutPreset preset);
    // Short title ("Main left" / "Principal gauche").
    static std::string_view localizedTitle(LayoutPreset preset, bool isEnglish);
    // "Gauche", "Droite", "Haut", "Bas".
    static std::string_view title(DynamicSplitEdge edge);
    static DynamicSplitEdge opposite(DynamicSplitEdge edge);

    // ---- Stateful part ----------------------------------------------------------------------

    // What the cache and the padding are read from and written to. An empty function stands for
    // "nothing stored": no custom zones, nothing saved, the default padding of 8.
    struct Collaborators {
        // The screen's key, naming its display and current Space.
        std::function<std::string(const platform::Screen&)> screenID{};
        // The screen's stored custom zones placed on its visible frame, or none.
        std::function<std::optional<std::vector<Zone>>(const platform::Screen&)> loadZones{};
        // Keeps zones for a screen key, relative to the given visible frame.
        std::function<void(const std::vector<Zone>&, const std::string& screenID, const Rect& visibleFrame)>
            saveZones{};
        // The settings' window padding.
        std::function<double()> loadWindowPadding{};
        // The screen's visible windows with their frames, front to back, the given element left out.
        std::function<std::vector<std::pair<platform::AXElement, Rect>>(
            const platform::Screen&, const std::optional<platform::AXElement>&)>
            visibleWindows{};
        // Moves a window to a frame at once, without animation.
        std::function<void(const platform::AXElement&, const Rect&)> snapWindow{};
        // The live window assignments of a screen key.
        std::function<std::vector<WindowAssignment>(const ScreenID&)> assignments{};
        // Where window identities are read; the current platform's when absent.
        platform::Accessibility* accessibility = nullptr;
    };

    static constexpr double defaultWindowPadding = 8;

    explicit LayoutEngine(Collaborators collaborators);
    // The program's engine, reading and writing through the layout storage.
    static LayoutEngine& shared();

    // The settings' padding, read once and kept until invalidated.
    double windowPadding();
    void invalidateWindowPaddingCache();

    // The screen's current zones: cached, else stored custom zones, else the default zones.
    std::vector<Zone> zones(const platform::Screen& screen);
    // Stores the zones (when the visible frame is not empty) and caches them as given.
    void save(const std::vector<Zone>& zones, const platform::Screen& screen);
    // Without a screen every entry goes; with one, only that screen's current key.
    void invalidateZonesCache(const std::optional<platform::Screen>& screen = std::nullopt);

    // The current zone furthest toward the direction, when it touches that side of the screen.
    std::optional<Zone> zone(Direction direction, const platform::Screen& screen);
    std::optional<Zone> snapTargetZone(const Rect& windowRect, const std::vector<Zone>& zones,
                                       Direction direction, const platform::Screen& screen);
    // Neighbours are looked for in `zones`, or in the screen's current zones when absent.
    Rect snappedWindowRect(const Zone& zone, const std::optional<std::vector<Zone>>& zones,
                           const platform::Screen& screen);
    Rect fallbackWindowRect(Direction direction, const platform::Screen& screen);

    // ---- Occupied windows ---------------------------------------------------------------------------

    struct OccupiedWindow;
    struct DynamicSplitPreview;

    // The screen's visible windows that hold a zone of it (by runtime or plain identity) and whose
    // centre lies on it, in the visible-window order; `excluding` (the dragged window) never appears.
    std::vector<OccupiedWindow> storeBackedOccupiedWindows(
        const platform::Screen& screen, const std::optional<platform::AXElement>& excluding);
    // The window's assigned zone on the screen: under its runtime identity, else under its plain one.
    std::optional<std::string> assignedZoneID(const platform::AXElement& windowElement,
                                              const platform::Screen& screen);
    // The smallest current zone that holds the window's centre (within the padding) or overlaps it.
    std::optional<Zone> sourceZone(const OccupiedWindow& window, const platform::Screen& screen);
    // Puts every occupied window back into its zone, without animation; assignments do not change.
    void resnapOccupiedWindows(const platform::Screen& screen);
    // What a drop at the pointer would do, from the screen's occupied windows and current zones.
    std::optional<DynamicSplitPreview> dynamicPreview(
        Point mouseLocation, const platform::Screen& screen,
        const std::optional<platform::AXElement>& currentDraggedWindow, bool isSwapMode);

    // ---- Presets and default zones --------------------------------------------------------------

    // The preset's zones on the screen's visible frame, rounded outward.
    static std::vector<Zone> zones(LayoutPreset preset, const platform::Screen& screen);
    // Three columns on the unrounded visible frame: "zone-left", "zone-center", "zone-right".
    static std::vector<Zone> defaultZonesForScreen(const platform::Screen& screen);
    // The first preset (in declaration order) whose rectangles equal the zones' rectangles.
    static std::optional<LayoutPreset> matchingPreset(const std::vector<Zone>& zones,
                                                      const platform::Screen& screen);

    // ---- Lookup and focus -----------------------------------------------------------------------

    static std::optional<Zone> zone(Direction direction, const std::vector<Zone>& screenZones,
                                    const platform::Screen& screen);
    // Preview zones first, then the smallest zone under the point.
    static std::optional<Zone> zone(Point point, const std::vector<Zone>& zones,
                                    const platform::Screen& screen);
    static std::optional<Zone> nearestZone(Point point, const std::vector<Zone>& zones,
                                           const platform::Screen& screen);
    // `screenZones` are the screen's current zones, asked when the window's centre is in no zone.
    static std::optional<Zone> snapTargetZone(const Rect& windowRect, const std::vector<Zone>& zones,
                                              Direction direction, const platform::Screen& screen,
                                              const std::vector<Zone>& screenZones);
    template <typename Id>
    static std::optional<Id> focusTarget(const Rect& source,
                                         const std::vector<std::pair<Id, Rect>>& candidates,
                                         Direction direction);
    template <typename Id>
    static std::optional<Id> accordionFocusTarget(const std::vector<Id>& orderedWindowIDs,
                                                  const Id& focusedID, Direction direction);
    // The first screen whose frame holds the point by the pointer rule.
    static std::optional<platform::Screen> screen(Point point, const std::vector<platform::Screen>& screens);
    // The visible frame relative to the screen frame's origin.
    static Rect localVisibleFrame(const platform::Screen& screen);

    // ---- Window rectangles ----------------------------------------------------------------------

    static Rect snappedWindowRect(const Zone& zone, const std::vector<Zone>& zones,
                                  const platform::Screen& screen, double windowPadding);
    static Rect fallbackWindowRect(Direction direction, const platform::Screen& screen, double windowPadding);

    // ---- Split and swap previews ----------------------------------------------------------------

    // A window holding a zone, as a drag sees it.
    struct OccupiedWindow {
        std::string windowID;
        platform::AXElement windowElement;
        Rect rect;
        friend bool operator==(const OccupiedWindow&, const OccupiedWindow&) = default;
    };

    struct DynamicSplitPreview {
        std::string sourceZoneID;
        DynamicSplitEdge splitEdge = DynamicSplitEdge::left;
        bool isSwapMode = false;
        std::optional<OccupiedWindow> occupiedWindow;
        Zone incomingZone;
        Zone displacedZone;

        // The zones a drop on `hoveredZoneID` commits: the part the dragged window takes first.
        std::optional<std::pair<Zone, Zone>> committedAssignment(std::string_view hoveredZoneID) const;
    };

    using SourceZoneLookup = std::function<std::optional<Zone>(const OccupiedWindow&)>;

    // What a drop at the pointer would do. `occupiedWindows` are the screen's windows holding a
    // zone (the dragged one left out), `sourceZone` finds an occupied window's zone, and
    // `screenZones` are the screen's current zones.
    static std::optional<DynamicSplitPreview> dynamicPreview(
        Point mouseLocation, const platform::Screen& screen,
        const std::vector<OccupiedWindow>& occupiedWindows, const SourceZoneLookup& sourceZone,
        const std::vector<Zone>& screenZones, double windowPadding, bool isSwapMode);
    // The preview over one zone; none when the pointer is beyond the zone grown by padding + 8.
    static std::optional<DynamicSplitPreview> dynamicPreview(
        const std::optional<OccupiedWindow>& occupiedWindow, const Zone& sourceZone, Point mouseLocation,
        bool isSwapMode, double windowPadding);

    struct SplitParts {
        Rect incoming;
        Rect displaced;
    };
    // Cuts the rectangle in two with the zone gap; the part on the edge's side is incoming.
    static SplitParts partition(const Rect& rect, DynamicSplitEdge edge);

    // ---- Merging --------------------------------------------------------------------------------

    struct MergePreview {
        std::string sourceZoneID;
        std::string targetZoneID;
        Zone mergedZone;
        friend bool operator==(const MergePreview&, const MergePreview&) = default;
    };

    struct MergeResult {
        std::vector<Zone> zones;
        std::string mergedZoneID;
    };

    static bool areZonesMergeable(std::string_view firstID, std::string_view secondID,
                                  const std::vector<Zone>& zones);
    static std::optional<MergeResult> mergeSelectedZones(const std::vector<Zone>& zones,
                                                         const std::set<std::string>& selectedZoneIDs);
    // Why the selection cannot merge (French, for the session log).
    static std::string mergeSelectedZonesFailureReason(const std::vector<Zone>& zones,
                                                       const std::set<std::string>& selectedZoneIDs);
    static std::optional<MergePreview> mergePreview(std::string_view sourceZoneID,
                                                    std::string_view targetZoneID,
                                                    const std::vector<Zone>& zones);
    // A thin strip across the shared border of the two selected zones.
    static std::optional<Rect> mergeSelectedZonesAnchorRect(const std::vector<Zone>& zones,
                                                            const std::set<std::string>& selectedZoneIDs);

    // ---- Resizing -------------------------------------------------------------------------------

    // Moves the longest border the zone shares (within 1 point) with a neighbour; none when no
    // border can move. A positive delta grows the zone. Results are not rounded.
    static std::optional<std::vector<Zone>> nudgedZones(const std::vector<Zone>& zones,
                                                        std::string_view growingZoneID, double delta);
    // Equal widths within each row, then equal heights within each column.
    static std::vector<Zone> rebalancedZones(const std::vector<Zone>& zones);

    // ---- Grid editor ----------------------------------------------------------------------------

    // Snaps an edited zone's proposed frame to the visible frame and the other zones' edges.
    static Rect adjustedFrame(const Rect& proposed, std::string_view zoneID, const std::vector<Zone>& zones,
                              const platform::Screen& screen);

    // ---- Automatic tiling -----------------------------------------------------------------------

    // Rows of "auto-<k>" zones, one per window in window order, from each window's minimum size, all
    // within the frame. When the frame cannot hold every window at its minimum, only the first windows
    // get a zone: fewer zones than windows.
    static std::vector<Zone> autoTilingZones(const std::vector<double>& minimumWidths,
                                             const std::vector<double>& minimumHeights,
                                             const Rect& visibleFrame);

    struct SplitLengths {
        double first = 0;
        double second = 0;
        bool horizontal = false;  // halves side by side
    };

    static Zone autoTilingRootZone(const platform::Screen& screen);
    static std::vector<Zone> autoTilingZones(AutoTilingLayout layout, int windowCount, const Zone& rootZone,
                                             double accordionPadding);
    static std::vector<Zone> autoTilingTreeZones(int windowCount, const Zone& rootZone);
    static std::vector<Zone> accordionZones(int windowCount, const Zone& rootZone, double accordionPadding);
    static std::optional<SplitLengths> splitLengths(const Zone& zone);
    static bool canSplitZone(const Zone& zone);
    // Whether the half kept by the zone's window still holds its minimum along the split axis.
    static bool canSplitZone(const Zone& zone, Size matchingMinimum);
    static std::optional<Zone> largestSplittableZone(const std::vector<Zone>& zones);
    static std::string dottedChildZoneID(std::string_view zoneID, const std::vector<Zone>& zones);
    static std::optional<std::pair<Zone, Zone>> splitAutoTilingZone(const Zone& zone,
                                                                    const std::string& newZoneID);
    static std::optional<Zone> masterZone(const std::vector<Zone>& zones);

    // The row plan the tiling rows use: window indices per row. Exposed for tests.
    static std::vector<std::vector<int>> feasibleBalancedRows(int widthCount,
                                                              const std::vector<double>& normalizedWidths,
                                                              double usableWidth, double padding);
    static std::vector<double> redistributedEqualWidths(const std::vector<double>& rowMins,
                                                        double usableWidth, double padding);
    static std::vector<double> sizedRowHeights(const std::vector<double>& baseHeights, double usableHeight,
                                               double gapsTotal);

  private:
    std::string screenKey(const platform::Screen& screen) const;
    platform::Accessibility& accessibility() const;

    Collaborators collaborators_;
    std::unordered_map<std::string, std::vector<Zone>> cachedZonesByScreenID_;
    std::optional<double> cachedWindowPadding_;
};

template <typename Id>
std::optional<Id> LayoutEngine::focusTarget(const Rect& source,
                                            const std::vector<std::pair<Id, Rect>>& candidates,
                                            Direction direction) {
    if (direction == Direction::center) return std::nullopt;
    const Point s = source.center();
    double bestPrimary = std::numeric_limits<double>::infinity();
    double bestSecondary = std::numeric_limits<double>::infinity();
    const std::pair<Id, Rect>* best = nullptr;
    for (const auto& candidate : candidates) {
        const Point c = candidate.second.center();
        const double dx = c.x - s.x;
        const double dy = c.y - s.y;
        double primary = 0;
        double secondary = 0;
        switch (direction) {
            case Direction::left:
                if (!(dx < -1)) continue;
                primary = -dx, secondary = std::fabs(dy);
                break;
            case Direction::right:
                if (!(dx > 1)) continue;
                primary = dx, secondary = std::fabs(dy);
                break;
            case Direction::top:
                if (!(dy > 1)) continue;
                primary = dy, secondary = std::fabs(dx);
                break;
            case Direction::bottom:
                if (!(dy < -1)) continue;
                primary = -dy, secondary = std::fabs(dx);
                break;
            case Direction::center:
                continue;
        }
        // Primaries within a point count as level; the smaller secondary then decides.
        if (primary < bestPrimary - 1 ||
            (std::fabs(primary - bestPrimary) <= 1 && secondary < bestSecondary)) {
            bestPrimary = primary;
            bestSecondary = secondary;
            best = &candidate;
        }
    }
    if (!best) return std::nullopt;
    return best->first;
}

template <typename Id>
std::optional<Id> LayoutEngine::accordionFocusTarget(const std::vector<Id>& orderedWindowIDs,
                                                     const Id& focusedID, Direction direction) {
    const auto count = static_cast<long>(orderedWindowIDs.size());
    if (count < 2 || direction == Direction::center) return std::nullopt;
    long position = -1;
    for (long i = 0; i < count; ++i) {
        if (orderedWindowIDs[static_cast<size_t>(i)] == focusedID) {
            position = i;
            break;
        }
    }
    if (position < 0) return std::nullopt;
    const long step = (direction == Direction::left || direction == Direction::top) ? -1 : 1;
    return orderedWindowIDs[static_cast<size_t>((position + step + count) % count)];
}

}  // namespace quenvale
