// Space and display identity of screens.
#include "Core/Screen/ActiveSpaceResolver.hpp"

#include "Platform/Platform.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

using platform::PropertyValue;

// Answers which Space a screen shows by joining two sources: the display UUID from screens_ and
// the list of Spaces from spaces_. activeSpaceID looks the UUID up in a map that spacesByDisplay
// builds from the checked list, with each entry reduced to one string. A missing piece on the way
// yields fallbackSpaceID instead of an error. The map, its change count and the availability flags
// are plain members written without a lock, so calls must not overlap.
ActiveSpaceResolver::ActiveSpaceResolver(platform::Screens& screens, platform::SpaceService& spaces)
    : screens_(screens), spaces_(spaces) {}

ActiveSpaceResolver& ActiveSpaceResolver::shared() {
    return *platform::sharedService<ActiveSpaceResolver>([] {
        auto& p = platform::current();
        return std::make_shared<ActiveSpaceResolver>(*p.screens, *p.spaces);
    });
}

bool ActiveSpaceResolver::isPrivateSpaceAPIUnavailable() {
    // The first answer, yes or no, is kept for the life of this object, while managedDisplaySpaces
    // asks the service afresh each time.
    if (!cachedPrivateSpaceAPIAvailable_) cachedPrivateSpaceAPIAvailable_ = spaces_.isAvailable();
    if (*cachedPrivateSpaceAPIAvailable_) return false;
    if (!didLogPrivateSpaceAPIUnavailable_) {
        didLogPrivateSpaceAPIUnavailable_ = true;
        SnapLog("ActiveSpaceResolver", "layout.private_space_api_unavailable fallback=default",
                SessionLogLevel::info);
    }
    return true;
}

PropertyValue::Array ActiveSpaceResolver::managedDisplaySpaces() {
    if (!spaces_.isAvailable()) return {};
    auto list = spaces_.copyManagedDisplaySpaces();
    if (!list || !list->isArray()) return {};
    for (const auto& entry : *list->asArray()) {
        // One malformed entry discards the whole list, so callers can treat every entry they
        // receive as a dictionary.
        if (!entry.isDictionary()) return {};
    }
    return *list->asArray();
}

namespace active_space_resolver {

std::string spaceIDOf(const PropertyValue& entry) {
    const PropertyValue* current = entry.member("Current Space");
    if (!current || !current->isDictionary()) return ActiveSpaceResolver::fallbackSpaceID;
    // An empty uuid counts as missing and leads on to the numeric keys.
    if (const PropertyValue* u = current->member("uuid"); u && u->isString() && !u->asString()->empty()) {
        return *u->asString();
    }
    for (const char* key : {"id64", "ManagedSpaceID"}) {
        if (const PropertyValue* v = current->member(key)) {
            // Any value counts; values without a plain text form fall back to the Space "default".
            auto text = v->descriptionText();
            // The first key present decides: an id64 without text gives the fallback, and
            // ManagedSpaceID is not consulted.
            return text && !text->empty() ? *text : ActiveSpaceResolver::fallbackSpaceID;
        }
    }
    return ActiveSpaceResolver::fallbackSpaceID;
}

}  // namespace active_space_resolver

std::map<std::string, std::string> ActiveSpaceResolver::spacesByDisplay() {
    std::map<std::string, std::string> out;
    for (const auto& entry : managedDisplaySpaces()) {
        const PropertyValue* display = entry.member("Display Identifier");
        if (!display || !display->isString()) continue;
        // The first entry of a display is the one that counts.
        if (!out.count(*display->asString()))
            out.emplace(*display->asString(), active_space_resolver::spaceIDOf(entry));
    }
    return out;
}

std::string ActiveSpaceResolver::activeSpaceID(const platform::Screen& screen) {
    const auto uuid = displayUUIDString(screen);
    if (!uuid) return fallbackSpaceID;
    // The count is read before the list, so a change that lands between the two reads is stored
    // under the older count and triggers another read on the next call.
    const auto count = spaces_.spacesChangeCount();
    // Counts of 7, 7 and 8 on successive first calls read the list at the first and third. The
    // separate test for a missing count is needed because two empty optionals compare equal, which
    // would keep the old map.
    if (!count || count != spacesChangeCount_) {
        spacesByDisplay_ = spacesByDisplay();
        spacesChangeCount_ = count;
    }
    const auto it = spacesByDisplay_.find(*uuid);
    return it != spacesByDisplay_.end() ? it->second : std::string(fallbackSpaceID);
}

std::optional<std::string> ActiveSpaceResolver::displayUUIDString(const platform::Screen& screen) const {
    if (!screen.screenNumber) return std::nullopt;
    return screens_.displayUUID(*screen.screenNumber);
}

}  // namespace quenvale
