// The rules the JSON configuration files in the application folder share: how they are read, written,
// and set aside when they cannot be used.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Platform/FileSystem.hpp"

namespace quenvale {

class ConfigurationFile {
  public:
    // What a store names in its backups and warnings.
    struct Rule {
        std::string_view backupPrefix;  // "presets.corrupt-"
        std::string_view logCategory;   // "PresetStore"
        std::string_view messageStem;   // "presets": lines read "presets.file_corrupt backedUp=..."
    };

    // Files and the wall clock; by default those of the current platform.
    struct Context {
        std::shared_ptr<platform::FileSystem> files;
        std::function<std::chrono::system_clock::time_point()> now;
        static Context current();
    };

    // A decoder that throws on a payload it cannot use.
    using Validator = std::function<void(const nlohmann::json&)>;

    // The settings file's bound: a larger file is set aside unread.
    static constexpr size_t maximumFileSize = 16 << 20;

    // The file's JSON, or none. A missing file gives none silently; a file that cannot be read, is larger
    // than maximumFileSize, is not a regular file (a FIFO or a device would block or never end), is not
    // JSON or fails `validate` is set aside first.
    static std::optional<nlohmann::json> read(const std::string& path, const Rule& rule,
                                              const Validator& validate,
                                              const Context& context = Context::current());
    // The same in two steps, for a caller that looks at the bytes first: the file's bytes (none when
    // missing, or set aside as above), then their JSON (set aside when they do not decode).
    static std::optional<platform::Bytes> readBytes(const std::string& path, const Rule& rule,
                                                    const Context& context = Context::current());
    static std::optional<nlohmann::json> decode(const std::string& path, const platform::Bytes& bytes,
                                                const Rule& rule, const Validator& validate,
                                                const Context& context = Context::current());

    // Pretty-printed with sorted keys, written atomically into a 0700 folder, then set to 0600; a file that
    // already holds exactly that text is not written again. A failed
    // write is reported (log and standard error, once per cause). A damaged file in the way (unreadable,
    // or failing `validate`) is set aside first, and when that is impossible it is left alone and the
    // write is skipped with a warning.
    static void write(const nlohmann::json& payload, const std::string& path, const Rule& rule,
                      const Validator& validate, const Context& context = Context::current());

    // Moves the file beside itself as the prefix, a UTC stamp ("2026-03-09T14-05-07Z") and ".json", and
    // logs a warning naming the backup, or the failure when the move was impossible. Returns the
    // backup's path when the move succeeded. `readError` is set when the file could not even be read.
    static std::optional<std::string> backupCorruptFile(
        const std::string& path, const Rule& rule, const Context& context = Context::current(),
        std::optional<std::error_code> readError = std::nullopt);

    static std::string backupStamp(std::chrono::system_clock::time_point time);
    static std::string encodedText(const nlohmann::json& payload);

  private:
    // Whether the file at `path`, read as `bytes` or failing with `readError`, may be replaced: absent, or
    // readable and valid, or set aside now.
    static bool clearDamagedFile(const std::string& path, const Rule& rule, const Validator& validate,
                                 const Context& context, const platform::Bytes& bytes,
                                 const std::error_code& readError);
};

}  // namespace quenvale
