// The one-time migration from the former product: its defaults keys and configuration files are copied
// into the present places, never over anything already there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileSystem.hpp"
#include "Platform/UserDefaults.hpp"

namespace quenvale {

class IdentityMigrator {
  public:
    IdentityMigrator() = delete;

    static constexpr const char* markerKey = "Quenvale.IdentityMigration.v1";
    static constexpr std::array<const char*, 3> migratedFileNames{"shortcuts.json", "mouse.json",
                                                                  "presets.json"};
    static constexpr std::array<const char*, 2> previousDefaultsDomains{"com.vesk.Corvastine",
                                                                        "com.tundex.Corvastine"};
    static constexpr const char* previousKeyPrefix = "Corvastine.";
    static constexpr const char* keyPrefix = "Quenvale.";

    struct Outcome {
        int64_t migratedDefaultsCount = 0;
        int64_t migratedFilesCount = 0;
        // What went wrong, one "key=value" line each; the migration runs before the session log, so the
        // application shell logs these once the log has started.
        std::vector<std::string> failures;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    struct FilesResult {
        int64_t copied = 0;
        std::vector<std::string> failures;
    };

    // None when the marker says the migration ran already; then nothing is read or written. Otherwise the
    // marker is set, whatever was copied or failed.
    static std::optional<Outcome> migrateIfNeeded(platform::UserDefaults& defaults,
                                                  const std::vector<std::string>& previousDomainNames,
                                                  platform::UserDefaultsDomains* domains,
                                                  platform::FileSystem& files,
                                                  const std::string& sourceDirectory,
                                                  const std::string& destinationDirectory);
    // The same with the current platform's defaults, domains and files and the two application folders.
    static std::optional<Outcome> migrateIfNeeded();

    // Keys of the former product, renamed, that the destination does not hold yet. Returns the count.
    static int64_t migrateDefaults(const std::vector<const platform::UserDefaults*>& sources,
                                   platform::UserDefaults& destination);
    // The former configuration files the destination lacks; the first failed copy ends the step.
    static FilesResult migrateApplicationSupportFiles(platform::FileSystem& files, const std::string& source,
                                                      const std::string& destination);

    // For the application shell, once the session log runs: the counts at info, each failure as a warning.
    static void logOutcome(const Outcome& outcome);
};

}  // namespace quenvale
