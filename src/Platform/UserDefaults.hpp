// User defaults: typed values per named domain, with the desktop's coercions, persisted as one file per
// domain.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/FileSystem.hpp"
#include "Platform/PropertyValue.hpp"

namespace quenvale::platform {

class NotificationCenter;

class UserDefaults {
  public:
    static constexpr const char* didChangeNotification = "NSUserDefaultsDidChangeNotification";

    // A domain kept in memory only.
    explicit UserDefaults(std::string domainName = "memory");
    // A domain persisted in `filePath`. A file that cannot be parsed is moved aside beside itself
    // (stem + ".corrupt-" + time + ".json"), a warning goes to `warnings`, and the domain starts empty.
    UserDefaults(std::string domainName, std::string filePath, std::shared_ptr<FileSystem> files,
                 std::ostream* warnings = nullptr);

    const std::string& domainName() const { return domainName_; }
    const std::optional<std::string>& filePath() const { return filePath_; }
    // Posts didChangeNotification (object: this defaults) after every set or remove.
    void setNotificationCenter(NotificationCenter* center) { center_ = center; }

    std::optional<PropertyValue> object(const std::string& key) const;
    void set(const std::string& key, PropertyValue value);
    void remove(const std::string& key);
    PropertyValue::Dictionary dictionaryRepresentation() const;
    // Keys whose stored values stay as they are for the rest of the process: set and remove of them do
    // nothing. Replaces the keys pinned before.
    void setPinnedKeys(std::set<std::string> keys);

    // Typed reads with the desktop's coercions.
    bool boolValue(const std::string& key) const;      // numbers: non-zero; strings: Y/y/T/t or 1-9 first
    int64_t integer(const std::string& key) const;     // numbers truncated; strings parsed from the start
    double doubleValue(const std::string& key) const;  // numbers; strings parsed from the start
    std::optional<std::string> string(const std::string& key) const;  // strings; numbers as text
    std::optional<Bytes> data(const std::string& key) const;
    std::optional<PropertyValue::Array> array(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArray(
        const std::string& key) const;  // only all-string arrays
    std::optional<PropertyValue::Dictionary> dictionary(const std::string& key) const;

    // Writes the domain now; returns false when the file could not be written. Writes also happen on every
    // change.
    bool synchronize();

    // The JSON text a domain is stored as, and back (none when the text is not such a document).
    static std::string encodeDomain(const PropertyValue::Dictionary& values);
    static std::optional<PropertyValue::Dictionary> decodeDomain(const std::string& text);

  private:
    void load(std::ostream* warnings);
    bool persistLocked();
    void postChange();

    std::string domainName_;
    std::optional<std::string> filePath_;
    std::shared_ptr<FileSystem> files_;
    NotificationCenter* center_ = nullptr;
    mutable std::mutex mutex_;
    PropertyValue::Dictionary values_;
    std::set<std::string> pinnedKeys_;
};

// Opens persisted domains by name under one folder ("<folder>/<domain>.json"), each once.
class UserDefaultsDomains {
  public:
    UserDefaultsDomains(std::string folder, std::shared_ptr<FileSystem> files,
                        std::ostream* warnings = nullptr);
    UserDefaults& domain(const std::string& name);
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    std::shared_ptr<FileSystem> files_;
    std::ostream* warnings_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<UserDefaults>> domains_;
};

// NSString-style leading parses.
bool textBoolValue(const std::string& text);
int64_t textIntegerValue(const std::string& text);
double textDoubleValue(const std::string& text);

}  // namespace quenvale::platform
