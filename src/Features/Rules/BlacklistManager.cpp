// Loading, first-run seeding and persistence of the exclusion list.
#include "Features/Rules/BlacklistManager.hpp"

#include "Platform/Platform.hpp"

namespace quenvale {

// Keeps a set of excluded bundle identifiers in excluded_ and mirrors it to user defaults. The
// constructor loads the stored list and, until the seeded flag is set, merges in the defaults,
// which are empty under X11. Later edits through add and remove save first and then emit
// didChange_. Each insertion passes isExcludable, so neither an empty identifier nor the app's own
// gets into the set.
std::vector<std::string> BlacklistManager::defaultExclusions(platform::DesktopKind desktop) {
    if (desktop == platform::DesktopKind::x11) return {};
    return {defaultBundleIdentifiers.begin(), defaultBundleIdentifiers.end()};
}

std::shared_ptr<BlacklistManager> BlacklistManager::shared() {
    return platform::sharedService<BlacklistManager>([] {
        auto& p = platform::current();
        return std::make_shared<BlacklistManager>(p.standardDefaults, p.workspace, p.appInfo.bundleIdentifier,
                                                  defaultExclusions(p.desktopKind));
    });
}

BlacklistManager::BlacklistManager(platform::UserDefaults* userDefaults, const platform::Workspace* workspace,
                                   std::string ownBundleIdentifier, std::vector<std::string> defaults)
    : userDefaults_(userDefaults),
      workspace_(workspace),
      ownBundleIdentifier_(std::move(ownBundleIdentifier)) {
    // A null store is replaced by one this object owns, so later code can dereference
    // userDefaults_ unchecked.
    if (!userDefaults_) {
        fallbackDefaults_ = std::make_unique<platform::UserDefaults>();
        userDefaults_ = fallbackDefaults_.get();
    }
    const bool seeded = userDefaults_->boolValue(didSeedDefaultsKey);
    // A value that is not an array of strings counts as missing.
    for (const auto& id : userDefaults_->stringArray(defaultsKey).value_or(std::vector<std::string>{})) {
        if (isExcludable(id)) excluded_.insert(id);
    }
    // A separate flag marks the first run, so a user who removes every default does not get them
    // back. Stored "a" with defaults "a" and "b" yields both, once each.
    if (!seeded) {
        for (const auto& id : defaults) {
            if (isExcludable(id)) excluded_.insert(id);
        }
        // Written before the flag: if only this write takes effect, the next start just seeds
        // again.
        persist();
        userDefaults_->set(didSeedDefaultsKey, true);
    }
}

bool BlacklistManager::isExcludable(const std::string& bundleIdentifier) const {
    return !bundleIdentifier.empty() && bundleIdentifier != ownBundleIdentifier_;
}

bool BlacklistManager::isBlacklisted(const std::string& bundleIdentifier) const {
    return excluded_.count(bundleIdentifier) > 0;
}

void BlacklistManager::add(const std::string& bundleIdentifier) {
    if (!isExcludable(bundleIdentifier)) return;
    // A duplicate insert reports false, which avoids a needless write and signal.
    if (!excluded_.insert(bundleIdentifier).second) return;
    persist();
    didChange_.emit();
}

void BlacklistManager::remove(const std::string& bundleIdentifier) {
    if (excluded_.erase(bundleIdentifier) == 0) return;
    persist();
    didChange_.emit();
}

std::string BlacklistManager::displayName(const std::string& bundleIdentifier) const {
    if (workspace_) {
        for (const auto& app : workspace_->runningApplications()) {
            if (app.bundleIdentifier != bundleIdentifier) continue;
            if (app.localizedName && !app.localizedName->empty()) return *app.localizedName;
            // The first match settles the search; if it has no usable name, the installed bundle's
            // name is tried next.
            break;
        }
        if (auto name = workspace_->applicationBundleName(bundleIdentifier); name && !name->empty())
            return *name;
    }
    return bundleIdentifier;
}

void BlacklistManager::persist() {
    // std::set keeps the identifiers sorted by code point, the order the stored array uses.
    platform::PropertyValue::Array array(excluded_.begin(), excluded_.end());
    userDefaults_->set(defaultsKey, std::move(array));
}

}  // namespace quenvale
