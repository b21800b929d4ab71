// An installed platform for the file-backed stores: a temporary home, a file system that can be told
// to fail, in-memory defaults, a manual clock and the session log whose lines the tests read.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/FileSystem.hpp"
#include "Platform/ManualMainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Platform.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Persistence/ProductIdentity.hpp"
#include "Support/TempDir.hpp"

namespace quenvale::testing {

// Sets up a platform for one test whose folders, queue, defaults and file system all belong to the
// fixture. Code under test works through the installed platform, while the test reaches the same
// objects as members. Adding a path to a failure set makes the matching operation on that path
// return an error; everything else goes on to the real file system inside the temporary home. Seed
// files are written through the faulty file system, but results are read back through a plain one,
// so injected faults do not disturb the checks.
inline platform::Bytes bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Fails chosen operations on chosen paths, the way a damaged disk or a foreign owner would.
class FaultyFileSystem : public platform::FileSystem {
  public:
    // Paths are compared as exact strings, and moves and copies are matched on their source. With
    // "/a" in failMoves, moving "/a" to "/b" fails, while moving "/b" to "/a" goes through. An
    // entry stays in force until the test erases it.
    std::set<std::string> failReads, failMoves, failCopies, failDirectories, failRemovals;
    // Mutable because readFile is const. The count goes up before the failure check, so refused
    // reads are included.
    mutable std::map<std::string, int> reads;  // by path

    // C++ takes default arguments from the static type of the call, so the limit is repeated here
    // for callers that hold a FaultyFileSystem.
    std::error_code readFile(const std::string& path, platform::Bytes& out,
                             size_t maxBytes = platform::FileSystem::defaultReadLimit) const override {
        ++reads[path];
        // Returns before the base class is reached, so `out` keeps whatever the caller had in it.
        if (failReads.count(path)) return std::make_error_code(std::errc::io_error);
        return FileSystem::readFile(path, out, maxBytes);
    }
    std::error_code moveItem(const std::string& from, const std::string& to) override {
        if (failMoves.count(from)) return std::make_error_code(std::errc::permission_denied);
        return FileSystem::moveItem(from, to);
    }
    std::error_code copyItem(const std::string& from, const std::string& to) override {
        if (failCopies.count(from)) return std::make_error_code(std::errc::no_space_on_device);
        return FileSystem::copyItem(from, to);
    }
    std::error_code createDirectories(const std::string& path, mode_t mode) override {
        if (failDirectories.count(path)) return std::make_error_code(std::errc::read_only_file_system);
        return FileSystem::createDirectories(path, mode);
    }
    std::error_code removeItem(const std::string& path) override {
        if (failRemovals.count(path)) return std::make_error_code(std::errc::permission_denied);
        return FileSystem::removeItem(path);
    }
};

class StoreFileTest : public ::testing::Test {
  protected:
    // Members are constructed before this body runs, so the platform is already installed while
    // its fields are being filled in.
    StoreFileTest() {
        environment.set("HOME", home.path());
        environment.set("XDG_DATA_HOME", home.file("data"));
        platform.mainQueue = &queue;
        platform.notifications = &notifications;
        platform.environment = &environment;
        // The test and the platform refer to the same object, so a path added to a failure set in
        // mid-test counts from the next call.
        platform.files = files;
        platform.standardDefaults = &defaults;
    }

    std::string appFolder() const { return ProductIdentity::applicationSupportDirectory(); }
    std::string appFile(const std::string& name) const { return appFolder() + "/" + name; }

    // ASSERT_FALSE passes on an empty error code. On failure it leaves this helper, not the
    // calling test. A parent folder listed in failDirectories makes the helper fail too, so seed
    // files before adding that fault.
    void writeText(const std::string& path, const std::string& text) {
        ASSERT_FALSE(files->createDirectories(platform::paths::parent(path), 0700));
        ASSERT_FALSE(files->writeFileAtomically(path, std::string_view(text), 0600));
    }
    // A fresh FileSystem ignores failReads and leaves the counts in `reads` alone. Any read error
    // gives "<missing>", not just an absent file.
    std::string readText(const std::string& path) const {
        platform::Bytes bytes;
        if (platform::FileSystem().readFile(path, bytes)) return "<missing>";
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<std::string> folderNames(const std::string& folder) const {
        std::vector<std::string> names;
        (void)platform::FileSystem().listDirectory(folder, names);
        // Directory order is unspecified, so names are sorted to let tests compare against a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every line handed to the session log so far, in order.
    std::vector<std::string> logLines() const {
        const std::string tail =
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity);
        std::vector<std::string> lines;
        size_t start = 0;
        // A final newline adds no empty line: "a\nb\n" gives "a" and "b". An empty line in the
        // middle is kept.
        while (start < tail.size()) {
            const size_t end = tail.find('\n', start);
            lines.push_back(tail.substr(start, end == std::string::npos ? std::string::npos : end - start));
            // Without this break, npos + 1 would wrap to 0 and the scan would start again from the
            // top.
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }
    // The log lines that contain `needle`.
    std::vector<std::string> logLinesWith(const std::string& needle) const {
        std::vector<std::string> out;
        for (const auto& l : logLines()) {
            if (l.find(needle) != std::string::npos) out.push_back(l);
        }
        return out;
    }

    // The log entries (not the context lines an incident block repeats) that contain `needle`.
    std::vector<std::string> logEntriesWith(const std::string& needle) const {
        std::vector<std::string> out;
        for (const auto& l : logLinesWith(needle)) {
            if (l.starts_with("[")) out.push_back(l);
        }
        return out;
    }

    TempDir home;
    platform::MapEnvironment environment;
    platform::ManualMainQueue queue;  // wall clock 2027-01-15T08:00:00Z
    // Takes the queue's address, so the queue has to be declared first.
    platform::NotificationCenter notifications{&queue};
    platform::UserDefaults defaults{"standard"};
    std::shared_ptr<FaultyFileSystem> files = std::make_shared<FaultyFileSystem>();
    platform::Platform platform;
    // Declared after everything the platform points to, so it is destroyed before any of those
    // objects.
    platform::ScopedPlatform installed{platform};

    // The queue's starting wall clock with hyphens for the colons in the time; the two have to
    // change together.
    static constexpr const char* stamp = "2027-01-15T08-00-00Z";
};

}  // namespace quenvale::testing
