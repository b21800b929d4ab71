// The applications the user excluded from window management, kept in the user defaults.
#pragma once

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/ChangeSignal.hpp"
#include "Platform/DesktopKind.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale {

// Bundle identifiers are compared exactly, without any normalisation. Main thread only.
class BlacklistManager {
  public:
    static constexpr const char* defaultsKey = "Quenvale.BlacklistedBundleIdentifiers";
    static constexpr const char* didSeedDefaultsKey = "Quenvale.BlacklistedBundleIdentifiersSeeded";
    // Excluded once per defaults domain, on the first run; the user may remove them for good. They name
    // applications of the design's desktop: X11 has none of them, and starts with an empty list.
    static constexpr std::array<const char*, 3> defaultBundleIdentifiers{
        "com.apple.calculator", "com.apple.systempreferences", "com.apple.weather"};
    static std::vector<std::string> defaultExclusions(platform::DesktopKind desktop);

    // On the current platform's standard defaults and workspace, with its desktop's default exclusions.
    static std::shared_ptr<BlacklistManager> shared();

    // A null `userDefaults` gives an in-memory domain; a null `workspace` leaves display names to the
    // identifiers. `ownBundleIdentifier` is the program's own, which is never excluded. `defaults` are
    // stored on the first run only: a list stored before is kept as it is.
    BlacklistManager(platform::UserDefaults* userDefaults, const platform::Workspace* workspace,
                     std::string ownBundleIdentifier,
                     std::vector<std::string> defaults = defaultExclusions(platform::DesktopKind::simulated));
    BlacklistManager(const BlacklistManager&) = delete;
    BlacklistManager& operator=(const BlacklistManager&) = delete;

    const std::set<std::string>& excludedBundleIdentifiers() const { return excluded_; }
    // Emitted after every change of excludedBundleIdentifiers.
    platform::ChangeSignal& excludedBundleIdentifiersDidChange() { return didChange_; }

    bool isBlacklisted(const std::string& bundleIdentifier) const;
    // Both write the whole list only when the set changed. The empty identifier and the program's own
    // are refused, so a caller that excludes "the active application" cannot exclude the program itself.
    void add(const std::string& bundleIdentifier);
    void remove(const std::string& bundleIdentifier);

    // The running application's name, else the installed application's bundle name, else the identifier.
    std::string displayName(const std::string& bundleIdentifier) const;

  private:
    bool isExcludable(const std::string& bundleIdentifier) const;
    void persist();

    std::unique_ptr<platform::UserDefaults> fallbackDefaults_;
    platform::UserDefaults* userDefaults_;
    const platform::Workspace* workspace_;
    std::string ownBundleIdentifier_;
    std::set<std::string> excluded_;
    platform::ChangeSignal didChange_;
};

}  // namespace quenvale
