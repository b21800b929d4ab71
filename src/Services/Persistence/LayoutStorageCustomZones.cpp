// Custom zones: a screen's own grid kept as fractions of its visible frame, per screen key.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Models/TextNormalization.hpp"
#include "Platform/Platform.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/StoredJSON.hpp"

namespace quenvale {

using LayoutZone = LayoutEngine::Zone;

namespace {

// Both views point at string literals, so an entry can be handed around by pointer for the whole
// life of the program.
struct DirectionalSuffix {
    std::string_view suffix;
    std::string_view title;
};

// In the order they are tested.
constexpr DirectionalSuffix directionalSuffixes[] = {
    {"-top", "Haut"},
    {"-bottom", "Bas"},
    {"-left", "Gauche"},
    {"-right", "Droite"},
};

// Returns the table entry itself, or null for an id without a direction. None of the four endings
// is the tail of another, so at most one can match: "a-left-top" gives "-top" and the "-left"
// inside it is ignored.
const DirectionalSuffix* suffixOf(const std::string& zoneID) {
    for (const auto& s : directionalSuffixes) {
        if (zoneID.ends_with(s.suffix)) return &s;
    }
    return nullptr;
}

bool endsWithEither(const std::string& id, std::string_view a, std::string_view b) {
    return id.ends_with(a) || id.ends_with(b);
}

// What JSON can hold, checked when a grid is saved since its bytes are made later.
bool isEncodable(const std::string& screenIdentifier, const LayoutStorage::SavedLayout& layout) {
    // The screen key becomes a member name in the JSON, so it needs valid UTF-8 as much as the ids
    // and titles do.
    if (!text::isValidUTF8(screenIdentifier)) return false;
    // A layout without zones passes, since all_of is true on an empty range.
    return std::all_of(layout.zones.begin(), layout.zones.end(), [](const LayoutStorage::SavedZone& z) {
        return text::isValidUTF8(z.id) && text::isValidUTF8(z.title) && std::isfinite(z.x) &&
               std::isfinite(z.y) && std::isfinite(z.width) && std::isfinite(z.height);
    });
}

// Negated comparisons so that a value that is not a number fails every test.
bool isValidFraction(const LayoutStorage::SavedZone& z) {
    // Each field is bounded alone and the sum x + width is not tested. A width or height of 0
    // fails while an x or y of 0 passes. Only reading applies this test, in decodedZones; saving
    // checks isEncodable instead.
    return z.x >= 0 && z.x <= 1 && z.y >= 0 && z.y <= 1 && z.width > 0 && z.width <= 1 && z.height > 0 &&
           z.height <= 1;
}

}  // namespace

// Gives {"layoutsByScreenIdentifier": {key: {"zones": [...]}}}. The member names must stay the
// same as those read by savedLayoutsFromJSON, or grids already stored can no longer be read back.
nlohmann::json LayoutStorage::savedLayoutsToJSON(const SavedLayouts& layouts) {
    // Made an object from the start, because a default json value would be written as null when
    // there are no layouts. The zones array below is made explicit for the same reason.
    nlohmann::json byScreen = nlohmann::json::object();
    for (const auto& [key, layout] : layouts) {
        nlohmann::json zones = nlohmann::json::array();
        for (const auto& z : layout.zones) {
            zones.push_back({{"id", z.id},
                             {"title", z.title},
                             {"x", z.x},
                             {"y", z.y},
                             {"width", z.width},
                             {"height", z.height}});
        }
        // The doubled braces matter: a list of one name and value pair becomes an object, where
        // single braces would make a two-element array.
        byScreen[key] = {{"zones", std::move(zones)}};
    }
    return {{"layoutsByScreenIdentifier", std::move(byScreen)}};
}

// Copies the fractions without testing their range. That is left to decodedZones, so a zone out of
// range costs only itself and not the layouts of every screen.
LayoutStorage::SavedLayouts LayoutStorage::savedLayoutsFromJSON(const nlohmann::json& json) {
    SavedLayouts layouts;
    const auto& byScreen = storedjson::objectMember(json, "layoutsByScreenIdentifier");
    for (auto it = byScreen.begin(); it != byScreen.end(); ++it) {
        SavedLayout layout;
        for (const auto& z : storedjson::arrayMember(it.value(), "zones")) {
            layout.zones.push_back(
                SavedZone{storedjson::stringMember(z, "id"), storedjson::stringMember(z, "title"),
                          storedjson::numberMember(z, "x"), storedjson::numberMember(z, "y"),
                          storedjson::numberMember(z, "width"), storedjson::numberMember(z, "height")});
        }
        layouts.emplace(it.key(), std::move(layout));
    }
    return layouts;
}

// Loading, storing and reporting a refused grid all go through this one description, which keeps
// the key and the messages the same for the three.
StoredPayload LayoutStorage::customZonesPayload() {
    return {runState().incidents,
            customZonesDefaultsKey,
            "layouts",
            "Saved layouts payload decode failed",
            "Saved layouts payload encode failed",
            true};
}

// Tries the cheapest proof first: the change stamp, then the bytes, and only then a parse. The
// caller gets its own copy in each case, so it can edit the map without touching the remembered
// one.
LayoutStorage::SavedLayouts LayoutStorage::loadSavedLayouts(platform::UserDefaults& defaults) {
    auto& run = runState();
    // What this run stored there is still there: neither the bytes nor the layouts are made again.
    const uint64_t stamp = defaults.changeStamp(customZonesDefaultsKey);
    // Zero means that no stamp is remembered. A stamp other than zero is set only in persist,
    // while savedLayouts holds that same write, so the pointer is not null here.
    if (stamp != 0 && stamp == run.savedLayoutsStamp) return *run.savedLayouts;
    const auto data = defaults.data(customZonesDefaultsKey);
    // Without the test on data, a missing value would equal the empty savedLayoutsData of a fresh
    // run and a null savedLayouts would be dereferenced.
    if (data && run.savedLayoutsData == data) return *run.savedLayouts;
    auto layouts = customZonesPayload().load<SavedLayouts>(defaults, savedLayoutsFromJSON);
    // Only what parsed is remembered; damaged data was set aside and is read again as nothing.
    if (layouts) {
        run.savedLayoutsData = data;
        // The layouts now come from bytes that were read and not from a write of this run, so
        // later calls recognise them by comparing the bytes.
        run.savedLayoutsStamp = 0;
        run.savedLayouts = std::make_shared<const SavedLayouts>(*layouts);
    }
    // A caller cannot tell absent data from damaged data: both arrive as an empty map.
    return layouts.value_or(SavedLayouts{});
}

// Remembers the layouts at once but leaves their encoding to a callback. The callback shares
// ownership of the layouts and of the run state, so both are still alive if it runs after this
// function has returned.
void LayoutStorage::persist(SavedLayouts layouts, platform::UserDefaults& defaults) {
    auto run = sharedRunState();
    auto stored = std::make_shared<const SavedLayouts>(std::move(layouts));
    // The run state is set up before the store call, because the callback compares against it and
    // would otherwise find the layouts of an earlier write.
    run->savedLayoutsData.reset();
    run->savedLayoutsStamp = 0;
    run->savedLayouts = stored;
    const uint64_t before = defaults.changeStamp(customZonesDefaultsKey);
    customZonesPayload().storeWhenNeeded(defaults, [stored, run]() -> std::optional<std::string> {
        auto text = storedjson::encodeText(savedLayoutsToJSON(*stored));
        // The key keeps the bytes before, which the next read parses.
        if (!text && run->savedLayouts == stored) {
            // With no stamp and no remembered bytes, loadSavedLayouts has to go back to what the
            // key really holds.
            run->savedLayoutsStamp = 0;
            run->savedLayouts = std::make_shared<const SavedLayouts>();
        }
        return text;
    });
    // A pinned key keeps other bytes, which are then parsed too.
    const uint64_t stamp = defaults.changeStamp(customZonesDefaultsKey);
    // An unchanged stamp means the write did not take, so the stamp stays 0 and the next load
    // reads the key. The pointer test covers an encoding that failed during the store call, which
    // has already swapped the layouts out.
    if (stamp != before && run->savedLayouts == stored) run->savedLayoutsStamp = stamp;
}

void LayoutStorage::save(const std::vector<LayoutZone>& zones, const platform::Screen& screen) {
    // Written as a negated "greater than" so that a size that is not a number is refused too.
    // Testing here as well avoids building a screen key for nothing.
    if (!(screen.visibleFrame.size.width > 0 && screen.visibleFrame.size.height > 0)) return;
    save(zones, screenIdentifier(screen, ActiveSpaceResolver::shared()), screen.visibleFrame,
         *platform::current().standardDefaults);
}

// Turns points into fractions of the visible frame. With a frame starting at x 100 and 1600 wide,
// a zone at x 900 and 800 wide is stored as x (900 - 100) / 1600 = 0.5 and width 800 / 1600 = 0.5.
void LayoutStorage::save(const std::vector<LayoutZone>& zones, const std::string& screenIdentifier,
                         const platform::Rect& visibleFrame, platform::UserDefaults& defaults) {
    const double width = visibleFrame.size.width;
    const double height = visibleFrame.size.height;
    if (!(width > 0 && height > 0)) return;
    SavedLayout layout;
    for (const auto& zone : zones) {
        layout.zones.push_back(SavedZone{zone.id, zone.title,
                                         (zone.rect.minX() - visibleFrame.minX()) / width,
                                         (zone.rect.minY() - visibleFrame.minY()) / height,
                                         zone.rect.width() / width, zone.rect.height() / height});
    }
    // Refused before anything is loaded or remembered, so the screen keeps the grid it had and the
    // other screens are not affected.
    if (!isEncodable(screenIdentifier, layout)) {
        customZonesPayload().reportEncodeFailure();
        return;
    }
    auto layouts = loadSavedLayouts(defaults);
    // The layout already stored is not written again.
    if (auto it = layouts.find(screenIdentifier); it != layouts.end() && it->second == layout) return;
    layouts.insert_or_assign(screenIdentifier, std::move(layout));
    persist(layouts, defaults);
}

std::optional<std::vector<LayoutZone>> LayoutStorage::loadZones(const platform::Screen& screen) {
    return loadZones(screen, ActiveSpaceResolver::shared(), *platform::current().standardDefaults);
}

// Looks for the exact key first, then for an older key of the same screen. A layout found under an
// older key is moved to the present one and written back, so the next call finds it directly.
std::optional<std::vector<LayoutZone>> LayoutStorage::loadZones(const platform::Screen& screen,
                                                                ActiveSpaceResolver& resolver,
                                                                platform::UserDefaults& defaults) {
    const std::string key = screenIdentifier(screen, resolver);
    auto layouts = loadSavedLayouts(defaults);
    // An exact key ends the search even when none of its zones is usable; no other key is tried in
    // that case.
    if (auto it = layouts.find(key); it != layouts.end())
        return decodedZones(it->second, screen.visibleFrame);

    const auto candidate = fuzzyMatchedScreenIdentifier(screen, resolver, layouts);
    if (!candidate) return std::nullopt;
    auto found = layouts.find(*candidate);
    if (found == layouts.end()) return std::nullopt;
    // Taken out before the erase, which destroys the element that found points to.
    SavedLayout moved = std::move(found->second);
    layouts.erase(found);
    // Copied rather than moved, since the same layout is decoded for the return value below.
    layouts.insert_or_assign(key, moved);
    persist(layouts, defaults);
    return decodedZones(moved, screen.visibleFrame);
}

std::optional<std::string> LayoutStorage::fuzzyMatchedScreenIdentifier(const platform::Screen& screen,
                                                                       ActiveSpaceResolver& resolver,
                                                                       const SavedLayouts& layouts) {
    // Stored keys are scanned in ascending order, so the choice among several candidates is stable.
    std::vector<std::string> stored;
    for (const auto& [key, _] : layouts) stored.push_back(key);
    // The size comes from the whole frame, not the visible one, and is made integral, because that
    // is how screenIdentifier writes sizes into the keys it is compared with.
    return migratableScreenIdentifier(screenIdentifier(screen, resolver), screen.localizedName,
                                      screen.frame.integral().size, stored);
}

// The reverse of save: fractions are scaled to the visible frame of the moment, so a grid follows
// a change of resolution. Zones that fail a test are dropped one by one, and the order of the
// others is kept.
std::optional<std::vector<LayoutZone>> LayoutStorage::decodedZones(const SavedLayout& layout,
                                                                   const platform::Rect& visibleFrame) {
    std::vector<LayoutZone> zones;
    std::set<std::string> seenIDs;
    for (const auto& saved : layout.zones) {
        if (!isValidFraction(saved)) continue;
        // Damaged data may repeat an id; the first zone keeps it.
        if (!seenIDs.insert(saved.id).second) continue;
        // With a visible frame starting at x 100 and 1600 wide, a stored x of 0.5 gives 100 + 0.5
        // * 1600 = 900.
        const platform::Rect rect(visibleFrame.minX() + saved.x * visibleFrame.size.width,
                                  visibleFrame.minY() + saved.y * visibleFrame.size.height,
                                  saved.width * visibleFrame.size.width,
                                  saved.height * visibleFrame.size.height);
        zones.push_back(LayoutZone{saved.id, normalizedTitle(saved.id, saved.title), rect.integral()});
    }
    // A layout without a usable zone counts as no layout, so callers never receive an empty list.
    if (zones.empty()) return std::nullopt;
    return repairedDirectionalZones(zones);
}

// The id decides, not the stored text: "a-left" is titled "Gauche" whatever was saved with it. Ids
// without a direction keep their own title.
std::string LayoutStorage::normalizedTitle(const std::string& zoneID, const std::string& original) {
    const auto* suffix = suffixOf(zoneID);
    return suffix ? std::string(suffix->title) : original;
}

// Removes one ending only: "a-left" gives "a", and "a-left-top" gives "a-left", the half that was
// split again. An id that is nothing but an ending gives an empty parent, not nullopt.
std::optional<std::string> LayoutStorage::directionalParentID(const std::string& zoneID) {
    const auto* suffix = suffixOf(zoneID);
    if (!suffix) return std::nullopt;
    return zoneID.substr(0, zoneID.size() - suffix->suffix.size());
}

// Makes the ids of two halves agree with where they lie. Count, order and rectangles stay as they
// came; only ids and titles can change.
std::vector<LayoutZone> LayoutStorage::repairedDirectionalZones(const std::vector<LayoutZone>& zones) {
    std::map<std::string, std::vector<const LayoutZone*>> groups;
    // Halves are grouped under their parent, other zones under their own id. The pointers refer to
    // the input, which is not altered, so each half is judged by the original ids whatever was
    // renamed before it.
    for (const auto& zone : zones) groups[directionalParentID(zone.id).value_or(zone.id)].push_back(&zone);

    std::vector<LayoutZone> repaired;
    repaired.reserve(zones.size());
    for (const auto& zone : zones) {
        const auto parent = directionalParentID(zone.id);
        const bool vertical = endsWithEither(zone.id, "-top", "-bottom");
        if (!parent || !groups.count(*parent)) {
            repaired.push_back(zone);
            continue;
        }
        std::vector<const LayoutZone*> pair;
        for (const auto* member : groups[*parent]) {
            // A group may hold the undivided parent and halves of both directions, so only members
            // split the same way as this zone are kept.
            if (vertical ? endsWithEither(member->id, "-top", "-bottom")
                         : endsWithEither(member->id, "-left", "-right")) {
                pair.push_back(member);
            }
        }
        // Two halves with the same rectangle come only from damaged data: neither can be told apart.
        if (pair.size() != 2 || pair[0]->rect == pair[1]->rect) {
            repaired.push_back(zone);
            continue;
        }
        // Upper half first (y grows upward), else left half first.
        std::stable_sort(pair.begin(), pair.end(), [vertical](const LayoutZone* a, const LayoutZone* b) {
            return vertical ? a->rect.midY() > b->rect.midY() : a->rect.midX() < b->rect.midX();
        });
        LayoutZone result = zone;
        // Matched by rectangle and not by id, since the id is what may be wrong. The two
        // rectangles are known to differ here.
        if (zone.rect == pair[0]->rect) {
            result.id = *parent + (vertical ? "-top" : "-left");
            result.title = vertical ? "Haut" : "Gauche";
        } else if (zone.rect == pair[1]->rect) {
            result.id = *parent + (vertical ? "-bottom" : "-right");
            result.title = vertical ? "Bas" : "Droite";
        }
        repaired.push_back(std::move(result));
    }
    return repaired;
}

}  // namespace quenvale
