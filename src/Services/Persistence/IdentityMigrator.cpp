// Migration of the former product's settings and files.
#include "Services/Persistence/IdentityMigrator.hpp"

#include <string_view>

#include "Platform/Platform.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/ProductIdentity.hpp"

namespace quenvale {

// Defaults are migrated before files, and a failure in the file step doesn't undo the keys already
// copied. Without `domains` there are no sources, but the files are still migrated.
std::optional<IdentityMigrator::Outcome> IdentityMigrator::migrateIfNeeded(
    platform::UserDefaults& defaults, const std::vector<std::string>& previousDomainNames,
    platform::UserDefaultsDomains* domains, platform::FileSystem& files, const std::string& sourceDirectory,
    const std::string& destinationDirectory) {
    if (defaults.boolValue(markerKey)) return std::nullopt;

    std::vector<const platform::UserDefaults*> sources;
    if (domains) {
        // The order of the names is their precedence, since migrateDefaults keeps the first value
        // found for a key.
        for (const auto& name : previousDomainNames) sources.push_back(&domains->domain(name));
    }
    Outcome outcome;
    outcome.migratedDefaultsCount = migrateDefaults(sources, defaults);
    auto filesResult = migrateApplicationSupportFiles(files, sourceDirectory, destinationDirectory);
    outcome.migratedFilesCount = filesResult.copied;
    outcome.failures = std::move(filesResult.failures);

    // Set last, so that a run cut short starts again next time and skips the keys and files that
    // already arrived.
    defaults.set(markerKey, true);
    return outcome;
}

std::optional<IdentityMigrator::Outcome> IdentityMigrator::migrateIfNeeded() {
    auto& p = platform::current();
    // The local shared pointer keeps a file system made here alive for the whole call, which takes
    // it by reference.
    auto files = p.files ? p.files : std::make_shared<platform::FileSystem>();
    return migrateIfNeeded(*p.standardDefaults,
                           {previousDefaultsDomains.begin(), previousDefaultsDomains.end()},
                           p.defaultsDomains, *files, ProductIdentity::previousApplicationSupportDirectory(),
                           ProductIdentity::applicationSupportDirectory());
}

int64_t IdentityMigrator::migrateDefaults(const std::vector<const platform::UserDefaults*>& sources,
                                          platform::UserDefaults& destination) {
    const std::string_view prefix = previousKeyPrefix;
    int64_t count = 0;
    for (const auto* source : sources) {
        if (!source) continue;
        for (const auto& [key, value] : source->dictionaryRepresentation()) {
            if (!key.starts_with(prefix)) continue;
            // Only the prefix is exchanged: "Settings.v2" behind the old prefix becomes
            // "Settings.v2" behind the new one.
            const std::string newKey = keyPrefix + key.substr(prefix.size());
            // A former key that renames to the marker is skipped, because copying it would make an
            // interrupted migration look finished. The lookup also sees keys copied from earlier
            // sources, so a duplicate is neither overwritten nor counted twice.
            if (newKey == markerKey || destination.object(newKey)) continue;
            destination.set(newKey, value);
            ++count;
        }
    }
    return count;
}

IdentityMigrator::FilesResult IdentityMigrator::migrateApplicationSupportFiles(
    platform::FileSystem& files, const std::string& source, const std::string& destination) {
    FilesResult result;
    // Without a former folder there is nothing to copy, and the destination folder isn't created
    // either.
    if (!files.exists(source)) return result;
    // Mode 0700 asks for a folder only its owner can enter. An error code converts to true on
    // failure.
    if (const auto ec = files.createDirectories(destination, 0700)) {
        result.failures.push_back("step=create_folder error=" + ec.message());
        return result;
    }
    for (const char* name : migratedFileNames) {
        const std::string from = platform::paths::join(source, name);
        const std::string to = platform::paths::join(destination, name);
        // A file missing at the source or already present at the destination is no failure and
        // isn't counted.
        if (!files.exists(from) || files.exists(to)) continue;
        if (const auto ec = files.copyItem(from, to)) {
            result.failures.push_back(std::string("step=copy file=") + name + " error=" + ec.message());
            // Earlier copies stay and remain counted: if the first file copies and the second
            // fails, the result is copied 1 with one failure, and the third isn't tried.
            return result;
        }
        ++result.copied;
    }
    return result;
}

// The counts are logged even when both are zero. Each failure is already "key=value" text, so it
// is appended unchanged.
void IdentityMigrator::logOutcome(const Outcome& outcome) {
    SnapLog("Identity",
            "identity.migrated defaults=" + std::to_string(outcome.migratedDefaultsCount) +
                " files=" + std::to_string(outcome.migratedFilesCount),
            SessionLogLevel::info);
    for (const auto& failure : outcome.failures) {
        SnapLog("Identity", "identity.migration_failed " + failure, SessionLogLevel::warn);
    }
}

}  // namespace quenvale
