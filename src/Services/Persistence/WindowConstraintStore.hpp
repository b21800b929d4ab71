// Minimum window sizes per application, read by automatic tiling; 120 by 120 for an unknown one.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "Platform/Geometry.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Persistence/CorruptPayloadVault.hpp"

namespace quenvale {

struct WindowConstraint {
    double minimumWidth = 0;
    double minimumHeight = 0;
    friend bool operator==(const WindowConstraint&, const WindowConstraint&) = default;
};

// Read once when made; lookups never reload or write.
class WindowConstraintStore {
  public:
    static constexpr const char* defaultsKey = "Quenvale.WindowConstraints.v2";
    static constexpr double defaultMinimumSide = 120;

    explicit WindowConstraintStore(platform::UserDefaults& defaults);
    static WindowConstraintStore& shared();

    const std::string& storageKey() const { return storageKey_; }
    // The application's minimum width and height; an empty identifier is looked up as "unknown".
    platform::Size constraints(std::string_view bundleIdentifier) const;
    // Forgets every entry and writes the empty store.
    void reset();

  private:
    void loadCache();
    void persist();

    platform::UserDefaults& defaults_;
    std::string storageKey_;
    PersistenceIncidentLog incidents_{"WindowConstraintStore"};
    std::map<std::string, WindowConstraint, std::less<>> byBundleIdentifier_;
};

}  // namespace quenvale
