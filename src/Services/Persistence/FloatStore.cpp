// The floating-window marks and the zones the floating windows left.
#include "Services/Persistence/FloatStore.hpp"

#include <algorithm>

#include "Platform/Platform.hpp"
#include "Services/Persistence/CorruptPayloadVault.hpp"
#include "Services/Persistence/StoredJSON.hpp"

namespace quenvale {

namespace {

using IdsByScreen = std::map<std::string, std::set<WindowID>>;

// Throws on any shape other than an object of arrays. StoredPayload::load catches the exception
// and sets the whole payload aside, so a single element that throws costs the marks of every
// screen, not just its own.
IdsByScreen decodeIdsByScreen(const nlohmann::json& json) {
    if (!json.is_object()) throw std::runtime_error("typeMismatch: expected object");
    IdsByScreen loaded;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it.value().is_array()) throw std::runtime_error("typeMismatch " + it.key() + ": expected array");
        std::set<WindowID> ids;
        for (const auto& element : it.value()) ids.insert(WindowID::fromJSON(element));
        // An empty array gets no entry, which keeps the rule that no screen maps to an empty set:
        // {"A": [], "B": [id]} loads B alone.
        if (!ids.empty()) loaded.emplace(it.key(), std::move(ids));
    }
    return loaded;
}

using ZonesLeft = std::vector<WindowAssignment>;

// Order and duplicates are kept as stored. When two entries name the same window and screen,
// load() lets the later one win.
ZonesLeft decodeZonesLeft(const nlohmann::json& json) {
    if (!json.is_array()) throw std::runtime_error("typeMismatch: expected array");
    ZonesLeft loaded;
    for (const auto& element : json) loaded.push_back(WindowAssignment::fromJSON(element));
    return loaded;
}

}  // namespace

FloatStore::FloatStore(platform::UserDefaults& defaults) : defaults_(defaults) {
    load();
}

FloatStore& FloatStore::shared() {
    return *platform::sharedService<FloatStore>(
        [] { return std::make_shared<FloatStore>(*platform::current().standardDefaults); });
}

// The marks must be loaded before the zones, because the zone loop filters through contains(),
// which reads idsByScreen_.
void FloatStore::load() {
    const StoredPayload payload{incidents_, defaultsKey, "floating_windows",
                                "Floating windows payload decode failed",
                                "Floating windows payload encode failed"};
    // Nothing stored and an undecodable payload both end here as an empty map.
    idsByScreen_ = payload.load<IdsByScreen>(defaults_, decodeIdsByScreen).value_or(IdsByScreen{});

    // The zones have an area of their own, so a damaged zones payload is reported under its own
    // incident key and leaves the marks loaded above untouched.
    const StoredPayload zones{incidents_, zonesLeftDefaultsKey, "floating_window_zones_left",
                              "Floating window zones payload decode failed",
                              "Floating window zones payload encode failed"};
    // A zone left by a window that no longer floats there (the marks were set aside, say) is dropped.
    for (auto& left : zones.load<ZonesLeft>(defaults_, decodeZonesLeft).value_or(ZonesLeft{})) {
        // Dropping happens in memory only; the stored list keeps the stale entry until the next
        // persistZonesLeft().
        if (contains(left.windowID, left.screenID))
            zoneLeftByScreen_[left.screenID.rawValue].insert_or_assign(left.windowID, std::move(left.zoneID));
    }
}

void FloatStore::persist() {
    // Starting from an object matters when no window floats: the store then holds {} rather than
    // null, which decodeIdsByScreen would reject.
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [screen, ids] : idsByScreen_) {
        auto& array = json[screen] = nlohmann::json::array();
        for (const auto& id : ids) array.push_back(id.toJSON());
    }
    // When encoding gives no bytes, the stored value stays as it was, although memory has already
    // changed.
    if (auto bytes = storedjson::encode(json)) defaults_.set(defaultsKey, std::move(*bytes));
}

// Flattens the nested maps into one list of window, screen and zone, the form decodeZonesLeft
// reads back. It starts from an array so that an empty store still decodes.
void FloatStore::persistZonesLeft() {
    nlohmann::json json = nlohmann::json::array();
    for (const auto& [screen, zones] : zoneLeftByScreen_) {
        for (const auto& [windowID, zoneID] : zones)
            json.push_back(WindowAssignment{windowID, ScreenID(screen), zoneID}.toJSON());
    }
    if (auto bytes = storedjson::encode(json)) defaults_.set(zonesLeftDefaultsKey, std::move(*bytes));
}

// Changes memory only; the caller must call persistZonesLeft() when this returns true. `which`
// receives the raw screen key.
bool FloatStore::forgetZonesLeft(const WindowID& windowID,
                                 const std::function<bool(const std::string&)>& which) {
    bool changed = false;
    for (auto it = zoneLeftByScreen_.begin(); it != zoneLeftByScreen_.end();) {
        if (which(it->first) && it->second.erase(windowID)) changed = true;
        // Erasing gives the next valid iterator, whereas advancing an erased one would be
        // undefined. Screens left without zones go as well.
        it = it->second.empty() ? zoneLeftByScreen_.erase(it) : std::next(it);
    }
    return changed;
}

std::set<WindowID> FloatStore::floatingWindowIDs(const ScreenID& screenID) const {
    // Uses find rather than operator[], which would add an empty set for each unknown screen asked
    // about.
    auto it = idsByScreen_.find(screenID.rawValue);
    return it == idsByScreen_.end() ? std::set<WindowID>{} : it->second;
}

bool FloatStore::contains(const WindowID& windowID, const ScreenID& screenID) const {
    auto it = idsByScreen_.find(screenID.rawValue);
    return it != idsByScreen_.end() && it->second.count(windowID) > 0;
}

std::vector<std::string> FloatStore::floatingCanonicalIDs(const ScreenID& screenID) const {
    std::vector<std::string> ids;
    for (const auto& id : floatingWindowIDs(screenID)) ids.push_back(id.canonicalValue());
    // The set is ordered by WindowID's own comparison, which need not match the order of the
    // canonical texts.
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool FloatStore::setFloating(bool floating, const WindowID& windowID, const ScreenID& screenID) {
    if (floating) {
        idsByScreen_[screenID.rawValue].insert(windowID);
    } else if (auto it = idsByScreen_.find(screenID.rawValue); it != idsByScreen_.end()) {
        it->second.erase(windowID);
        if (it->second.empty()) idsByScreen_.erase(it);
    }
    // The marks are written before the zones. If only this write lands, load() finds a zone
    // without a mark and drops it.
    persist();
    if (!floating &&
        forgetZonesLeft(windowID, [&](const std::string& screen) { return screen == screenID.rawValue; }))
        persistZonesLeft();
    return floating;
}

bool FloatStore::toggle(const WindowID& windowID, const ScreenID& screenID) {
    return setFloating(!contains(windowID, screenID), windowID, screenID);
}

// Walks every screen, dropping sets that run empty. Marks and zones are written separately, so a
// window that floated without a remembered zone causes just the first write.
void FloatStore::remove(const WindowID& windowID) {
    bool changed = false;
    for (auto it = idsByScreen_.begin(); it != idsByScreen_.end();) {
        if (it->second.erase(windowID)) changed = true;
        it = it->second.empty() ? idsByScreen_.erase(it) : std::next(it);
    }
    if (changed) persist();
    if (forgetZonesLeft(windowID, [](const std::string&) { return true; })) persistZonesLeft();
}

std::optional<std::string> FloatStore::zoneLeft(const WindowID& windowID, const ScreenID& screenID) const {
    const auto screen = zoneLeftByScreen_.find(screenID.rawValue);
    if (screen == zoneLeftByScreen_.end()) return std::nullopt;
    const auto left = screen->second.find(windowID);
    return left == screen->second.end() ? std::nullopt : std::optional(left->second);
}

void FloatStore::setZoneLeft(const WindowID& windowID, const ScreenID& screenID,
                             const std::optional<std::string>& zoneID) {
    // Two absent values compare equal, so clearing a zone that was never kept writes nothing. Past
    // this line, a missing zoneID means that one is stored, so the forgetting below always changes
    // something.
    if (zoneID == this->zoneLeft(windowID, screenID)) return;
    if (!zoneID) {
        forgetZonesLeft(windowID, [&](const std::string& screen) { return screen == screenID.rawValue; });
    } else if (contains(windowID, screenID)) {
        zoneLeftByScreen_[screenID.rawValue].insert_or_assign(windowID, *zoneID);
    } else {
        // Nothing changed for a window that doesn't float here, so the write below is skipped.
        return;
    }
    persistZonesLeft();
}

}  // namespace quenvale
