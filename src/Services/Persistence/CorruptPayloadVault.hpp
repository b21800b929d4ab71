// What happens to a stored value that cannot be decoded or encoded: it is set aside and reported once
// per run, and the store carries on with its defaults. A damaged value is never fatal.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/PropertyValue.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Persistence/StoredJSON.hpp"

namespace quenvale {

class CorruptPayloadVault {
  public:
    CorruptPayloadVault() = delete;

    // The key followed by ".corrupt-backup".
    static std::string backupKey(std::string_view key);
    // Keeps the payload under the backup key of `key`, replacing an earlier backup.
    static void preserve(const platform::Bytes& payload, const std::string& key,
                         platform::UserDefaults& defaults);
};

// The persistence incidents of one storage area: each short key is reported at most once per run.
class PersistenceIncidentLog {
  public:
    explicit PersistenceIncidentLog(std::string category) : category_(std::move(category)) {}

    // Records the incident "fallback.persistence.<shortKey>" unless that short key was reported already.
    void logOnce(const std::string& shortKey, std::string_view summary,
                 const std::vector<std::string>& details);
    const std::set<std::string>& loggedKeys() const { return loggedKeys_; }

  private:
    std::string category_;
    std::set<std::string> loggedKeys_;
};

// One payload kept as JSON data under a defaults key. The area's name gives the short incident keys
// "<area>.decode_failed" and "<area>.encode_failed".
struct StoredPayload {
    PersistenceIncidentLog& incidents;
    std::string defaultsKey;
    std::string area;
    std::string decodeFailedSummary;
    std::string encodeFailedSummary;
    // State each retile stores again: written once per burst (UserDefaults::setDeferred).
    bool changesInBursts = false;

    // The decoded value, or none when no data is stored. A payload that does not parse, or that `decode`
    // rejects by throwing, is reported, backed up and removed, and gives none.
    template <typename T>
    std::optional<T> load(platform::UserDefaults& defaults,
                          const std::function<T(const nlohmann::json&)>& decode) const {
        const auto data = defaults.data(defaultsKey);
        if (!data) return std::nullopt;
        try {
            return decode(storedjson::parse(*data));
        } catch (const std::exception& e) {
            setAside(defaults, *data, e.what());
            return std::nullopt;
        }
    }

    // Writes the value as compact JSON. A value that cannot be encoded is reported, nothing is written
    // and false is returned.
    bool store(platform::UserDefaults& defaults, const nlohmann::json& value) const;
    // The same, giving the bytes handed to the defaults, or none when nothing was written.
    std::optional<platform::Bytes> storeBytes(platform::UserDefaults& defaults,
                                              const nlohmann::json& value) const;
    // The same with the text already encoded; none stands for a value that could not be.
    bool storeEncoded(platform::UserDefaults& defaults, const std::optional<std::string>& text) const;
    // The same with the text made only when the defaults need it (read, written or flushed), so that a
    // burst of changes encodes once. `encode` must stay valid, and keep what it reads alive, until then.
    void storeWhenNeeded(platform::UserDefaults& defaults,
                         std::function<std::optional<std::string>()> encode) const;

    void setAside(platform::UserDefaults& defaults, const platform::Bytes& payload,
                  const std::string& error) const;
    // Reports, once per run, a value that could not be encoded.
    void reportEncodeFailure() const;
};

}  // namespace quenvale
