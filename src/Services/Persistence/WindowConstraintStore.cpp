// The minimum-size store.
#include "Services/Persistence/WindowConstraintStore.hpp"

#include "Platform/Platform.hpp"
#include "Services/Persistence/CorruptPayloadVault.hpp"
#include "Services/Persistence/StoredJSON.hpp"

namespace quenvale {

namespace {

using ByBundleIdentifier = std::map<std::string, WindowConstraint, std::less<>>;

// The typed reads throw on a missing member or one that is not a finite number, so a single bad
// entry abandons the whole map instead of yielding part of it.
ByBundleIdentifier decodeConstraints(const nlohmann::json& json) {
    ByBundleIdentifier loaded;
    const auto& entries = storedjson::objectMember(json, "byBundleIdentifier");
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        loaded.emplace(it.key(), WindowConstraint{storedjson::numberMember(it.value(), "minimumWidth"),
                                                  storedjson::numberMember(it.value(), "minimumHeight")});
    }
    return loaded;
}

}  // namespace

// The stored map is read once, here. Lookups are then served from memory, so a value written to
// the defaults by other code is not seen by this instance.
WindowConstraintStore::WindowConstraintStore(platform::UserDefaults& defaults)
    : defaults_(defaults), storageKey_(defaultsKey) {
    loadCache();
}

WindowConstraintStore& WindowConstraintStore::shared() {
    return *platform::sharedService<WindowConstraintStore>(
        [] { return std::make_shared<WindowConstraintStore>(*platform::current().standardDefaults); });
}

void WindowConstraintStore::loadCache() {
    const StoredPayload payload{incidents_, storageKey_, "window_constraints",
                                "Window constraints payload decode failed",
                                "Window constraints payload encode failed"};
    // When the load gives nothing, the cache starts empty and every lookup falls back to the
    // default size.
    byBundleIdentifier_ =
        payload.load<ByBundleIdentifier>(defaults_, decodeConstraints).value_or(ByBundleIdentifier{});
}

void WindowConstraintStore::persist() {
    // An explicit object makes an empty cache encode as {}, which decodeConstraints accepts; a
    // null would be refused there.
    nlohmann::json entries = nlohmann::json::object();
    for (const auto& [id, c] : byBundleIdentifier_) {
        entries[id] = {{"minimumWidth", c.minimumWidth}, {"minimumHeight", c.minimumHeight}};
    }
    // When encoding fails, as for an identifier that is not UTF-8, nothing is set and the value
    // stored before stays.
    if (auto bytes = storedjson::encode({{"byBundleIdentifier", entries}}))
        defaults_.set(storageKey_, std::move(*bytes));
}

platform::Size WindowConstraintStore::constraints(std::string_view bundleIdentifier) const {
    // Callers without an identifier share the entry named "unknown".
    const std::string_view key = bundleIdentifier.empty() ? std::string_view("unknown") : bundleIdentifier;
    if (auto it = byBundleIdentifier_.find(key); it != byBundleIdentifier_.end()) {
        return {it->second.minimumWidth, it->second.minimumHeight};
    }
    return {defaultMinimumSide, defaultMinimumSide};
}

void WindowConstraintStore::reset() {
    byBundleIdentifier_.clear();
    // Writes an empty map under the key instead of removing the key.
    persist();
}

}  // namespace quenvale
