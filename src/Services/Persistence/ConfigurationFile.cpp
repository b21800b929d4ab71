// Reading, writing and setting aside the configuration files.
#include "Services/Persistence/ConfigurationFile.hpp"

#include <cerrno>
#include <ctime>

#include <nlohmann/json.hpp>

#include "Platform/Platform.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

namespace {

// Reads and writes JSON configuration files, and moves one that cannot be used to a stamped name
// beside it so its contents are kept. read() goes through readBytes and then decode, and both end
// in backupCorruptFile when the file is unusable. write() first compares its text with the file,
// then lets clearDamagedFile settle what is in the way, and only then replaces it. An absent file
// is kept apart from an unreadable one all along: the first has nothing to lose, the second may.
bool isMissing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Why a file that exists was not read, for the log ("reason=") and for the user.
struct ReadProblem {
    std::string reason;
    std::string words;
};

// `reason` follows "reason=" in the log line and `words` follows the path in the console line. The
// size comes from the limit itself: 16 << 20 bytes shifted back by 20 reads "is larger than 16
// MiB".
ReadProblem readProblem(const std::error_code& ec) {
    if (ec == std::errc::file_too_large)
        return {"too_large",
                "is larger than " + std::to_string(ConfigurationFile::maximumFileSize >> 20) + " MiB"};
    if (ec == platform::FileError::notRegularFile) return {"not_a_file", "is not a regular file"};
    return {"unreadable readError=" + ec.message(), "cannot be read (" + ec.message() + ")"};
}

// Why a file cannot be used: nothing when it decodes and validates.
std::optional<std::string> problem(const platform::Bytes& bytes,
                                   const ConfigurationFile::Validator& validate) {
    try {
        const auto json = nlohmann::json::parse(bytes.begin(), bytes.end());
        // An empty Validator accepts whatever parses. Called without this test it would throw
        // std::bad_function_call, and the catch below would take a good file for a damaged one.
        if (validate) validate(json);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace

ConfigurationFile::Context ConfigurationFile::Context::current() {
    Context c;
    if (platform::hasCurrent()) {
        auto& p = platform::current();
        c.files = p.files;
        if (p.mainQueue) {
            // The lambda keeps the bare queue pointer, so a Context must not be used once that
            // platform's queue is gone.
            auto* queue = p.mainQueue;
            c.now = [queue] { return queue->wallClock(); };
        }
    }
    // Each part falls back by itself: a platform without a main queue still lends its files, and
    // the clock is then the system's.
    if (!c.files) c.files = std::make_shared<platform::FileSystem>();
    if (!c.now) c.now = [] { return std::chrono::system_clock::now(); };
    return c;
}

std::string ConfigurationFile::backupStamp(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // gmtime_r fills the local struct, where gmtime would share a static one between threads. The
    // stamp takes 20 characters for a four-digit year, well within `buf`.
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return buf;
}

// write() depends on two things here: equal payloads give equal text, so its comparison with the
// file works, and dump() throws on a string that is not UTF-8.
std::string ConfigurationFile::encodedText(const nlohmann::json& payload) {
    // The default object type keeps its members sorted, which gives the sorted keys.
    return payload.dump(2);
}

std::optional<std::string> ConfigurationFile::backupCorruptFile(const std::string& path, const Rule& rule,
                                                                const Context& context,
                                                                std::optional<std::error_code> readError) {
    const std::string name = std::string(rule.backupPrefix) + backupStamp(context.now()) + ".json";
    // With the prefix "presets.corrupt-", a damaged presets.json becomes
    // presets.corrupt-2026-03-09T14-05-07Z.json in the same folder.
    const std::string target = platform::paths::join(platform::paths::parent(path), name);
    const std::error_code moveError = context.files->moveItem(path, target);

    std::string message = std::string(rule.messageStem) + ".file_corrupt ";
    message += moveError ? "backupFailed=" : "backedUp=";
    message += name;
    const auto problem = readError ? std::optional(readProblem(*readError)) : std::nullopt;
    if (problem) message += " reason=" + problem->reason;
    if (moveError) message += " error=" + moveError.message();
    const std::string why = problem ? problem->words : "is damaged";
    const std::string consoleLine = moveError ? "quenvale: " + path + " " + why +
                                                    " and could not be moved aside (" + moveError.message() +
                                                    "); it will not be written over"
                                              : "quenvale: " + path + " " + why + "; moved to " + target;
    // The cause holds the path but not the reason, so the console gets one line per file and run,
    // while the log gets a WARN line each time.
    SnapFailure(rule.logCategory, "file_set_aside " + path, std::move(message), consoleLine);

    // None tells clearDamagedFile that the damaged file is still in place and must not be written
    // over.
    if (moveError) return std::nullopt;
    return target;
}

std::optional<platform::Bytes> ConfigurationFile::readBytes(const std::string& path, const Rule& rule,
                                                            const Context& context) {
    platform::Bytes bytes;
    if (const auto ec = context.files->readFile(path, bytes, maximumFileSize)) {
        if (!isMissing(ec)) backupCorruptFile(path, rule, context, ec);
        return std::nullopt;
    }
    return bytes;
}

// The bytes are what is judged, but the file at `path` is what gets moved, so pass the bytes just
// read from that path.
std::optional<nlohmann::json> ConfigurationFile::decode(const std::string& path, const platform::Bytes& bytes,
                                                        const Rule& rule, const Validator& validate,
                                                        const Context& context) {
    try {
        auto json = nlohmann::json::parse(bytes.begin(), bytes.end());
        if (validate) validate(json);
        return json;
    } catch (const std::exception&) {
        // Reached for a parse error and for a std::exception out of `validate`. Another thrown
        // type goes on to the caller and the file stays where it is.
        backupCorruptFile(path, rule, context);
        return std::nullopt;
    }
}

std::optional<nlohmann::json> ConfigurationFile::read(const std::string& path, const Rule& rule,
                                                      const Validator& validate, const Context& context) {
    const auto bytes = readBytes(path, rule, context);
    if (!bytes) return std::nullopt;
    return decode(path, *bytes, rule, validate, context);
}

bool ConfigurationFile::clearDamagedFile(const std::string& path, const Rule& rule, const Validator& validate,
                                         const Context& context, const platform::Bytes& bytes,
                                         const std::error_code& readError) {
    if (readError && isMissing(readError)) return true;
    // The bytes are parsed only when the read succeeded; after a read error they say nothing about
    // the file.
    if (!readError && !problem(bytes, validate)) return true;
    if (backupCorruptFile(path, rule, context, readError ? std::optional(readError) : std::nullopt))
        return true;
    // backupCorruptFile has already reported the failed move; this line adds that a save was
    // dropped because of it.
    SnapLog(rule.logCategory,
            std::string(rule.messageStem) +
                ".save_skipped reason=damaged_file_in_place file=" + platform::paths::fileName(path),
            SessionLogLevel::warn);
    return false;
}

void ConfigurationFile::write(const nlohmann::json& payload, const std::string& path, const Rule& rule,
                              const Validator& validate, const Context& context) {
    std::string text;
    // Encoding comes before the disk is touched, so a payload without a JSON form leaves folder
    // and file as they were.
    try {
        text = encodedText(payload);
    } catch (const nlohmann::json::exception&) {
        return;  // text that is not UTF-8 has no JSON form
    }
    (void)context.files->createDirectories(platform::paths::parent(path), 0700);
    platform::Bytes current;
    // One read serves both the comparison and clearDamagedFile. It has the same limit as
    // readBytes, so an oversized file is set aside here too.
    const auto readError = context.files->readFile(path, current, maximumFileSize);
    // The same text again changes nothing on the disk: only the mode is made sure of.
    if (!readError &&
        std::string_view(reinterpret_cast<const char*>(current.data()), current.size()) == text) {
        (void)context.files->setPermissions(path, 0600);
        return;
    }
    // This has to precede the write, which would otherwise replace the only copy of a damaged
    // file.
    if (!clearDamagedFile(path, rule, validate, context, current, readError)) return;
    if (const auto error = context.files->writeFileAtomically(path, std::string_view(text), 0600)) {
        // The cause includes the error text: a full disk and then a refused permission on one path
        // give two console lines, while the same error again adds only a log line.
        SnapFailure(rule.logCategory, "save_failed " + path + " " + error.message(),
                    std::string(rule.messageStem) + ".save_failed file=" + platform::paths::fileName(path) +
                        " error=" + error.message(),
                    "quenvale: " + path + " could not be saved: " + error.message());
        return;
    }
    (void)context.files->setPermissions(path, 0600);
}

}  // namespace quenvale
