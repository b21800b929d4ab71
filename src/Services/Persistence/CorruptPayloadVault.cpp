// Setting damaged stored values aside.
#include "Services/Persistence/CorruptPayloadVault.hpp"

#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

// Stores encoded payloads in the user defaults, and sets aside a stored one that could not be
// decoded by copying its bytes to a sibling key and removing the original. The store methods
// differ in when the encoding happens and what they return, but each reports a value that has no
// encoding. Both kinds of failure pass through PersistenceIncidentLog, which lets a short key
// through once.
std::string CorruptPayloadVault::backupKey(std::string_view key) {
    return std::string(key) + ".corrupt-backup";
}

void CorruptPayloadVault::preserve(const platform::Bytes& payload, const std::string& key,
                                   platform::UserDefaults& defaults) {
    // There is one backup slot per key, so a later damaged payload takes the place of an earlier
    // one.
    defaults.set(backupKey(key), payload);
}

void PersistenceIncidentLog::logOnce(const std::string& shortKey, std::string_view summary,
                                     const std::vector<std::string>& details) {
    // insert() reports whether the key was new, so a repeat ends here. An area "settings" yields
    // "settings.decode_failed", recorded as "fallback.persistence.settings.decode_failed".
    if (!loggedKeys_.insert(shortKey).second) return;
    const std::string incidentKey = "fallback.persistence." + shortKey;
    SnapIncident(category_, summary, incidentKey, std::span<const std::string>(details));
}

void StoredPayload::setAside(platform::UserDefaults& defaults, const platform::Bytes& payload,
                             const std::string& error) const {
    incidents.logOnce(area + ".decode_failed", decodeFailedSummary,
                      {"defaultsKey=" + defaultsKey, "error=" + error});
    // The copy is made before the removal, so the bytes are under at least one key throughout. It
    // is made even when the incident was already logged.
    CorruptPayloadVault::preserve(payload, defaultsKey, defaults);
    defaults.remove(defaultsKey);
}

void StoredPayload::reportEncodeFailure() const {
    incidents.logOnce(area + ".encode_failed", encodeFailedSummary, {"defaultsKey=" + defaultsKey});
}

namespace {

// Hands encoded bytes to the defaults, or reports a value that could not be encoded.
bool storeOrReport(const StoredPayload& payload, platform::UserDefaults& defaults,
                   std::optional<platform::Bytes> bytes) {
    // Without bytes the defaults are not touched, and the value stored before remains.
    if (!bytes) {
        payload.reportEncodeFailure();
        return false;
    }
    if (payload.changesInBursts) {
        defaults.setDeferred(payload.defaultsKey, std::move(*bytes));
    } else {
        defaults.set(payload.defaultsKey, std::move(*bytes));
    }
    return true;
}

}  // namespace

bool StoredPayload::store(platform::UserDefaults& defaults, const nlohmann::json& value) const {
    return storeOrReport(*this, defaults, storedjson::encode(value));
}

bool StoredPayload::storeEncoded(platform::UserDefaults& defaults,
                                 const std::optional<std::string>& text) const {
    // Only a missing text counts as an encoding failure; an empty one is stored as zero bytes.
    if (!text) return storeOrReport(*this, defaults, std::nullopt);
    return storeOrReport(*this, defaults, platform::Bytes(text->begin(), text->end()));
}

void StoredPayload::storeWhenNeeded(platform::UserDefaults& defaults,
                                    std::function<std::optional<std::string>()> encode) const {
    // Deferred whatever `changesInBursts` says. The function owns a copy of this payload and the
    // encoder because it can run after this call returns, so whatever `encode` refers to must live
    // until then.
    defaults.setDeferred(
        defaultsKey,
        [payload = *this, encode = std::move(encode)]() -> std::optional<platform::PropertyValue> {
            auto text = encode();
            if (!text) {
                payload.reportEncodeFailure();
                return std::nullopt;
            }
            return platform::PropertyValue(platform::Bytes(text->begin(), text->end()));
        });
}

std::optional<platform::Bytes> StoredPayload::storeBytes(platform::UserDefaults& defaults,
                                                         const nlohmann::json& value) const {
    auto bytes = storedjson::encode(value);
    // `bytes` is passed as a copy, since storeOrReport moves from its parameter and the caller is
    // given the same bytes back.
    if (!storeOrReport(*this, defaults, bytes)) return std::nullopt;
    return bytes;
}

}  // namespace quenvale
