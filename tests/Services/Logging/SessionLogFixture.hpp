// A session logger on a temporary folder, a virtual clock and a captured console, for the logging tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/ManualMainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/TempDir.hpp"

namespace quenvale::testing {

// Runs a session logger on a real temporary folder while time, environment and console stay under
// the test's control, then reads back what was written. The fixture builds the logger as its last
// member through make, which hands it pointers to the queue, notifications and environment
// declared before it. Tests call the logger, move the queue's clock and compare the log file or
// the captured console with what they expect. The file system the logger gets passes calls on to
// the real one, noting modes and failing a write on request.
inline std::vector<std::string> linesOf(const std::string& path) {
    platform::FileSystem fs;
    platform::Bytes bytes;
    // A file that cannot be read gives an empty list, just as an empty file does.
    if (fs.readFile(path, bytes)) return {};
    std::vector<std::string> lines;
    std::string line;
    for (const auto b : bytes) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(b));
        }
    }
    // A rest without its line feed fails the test and is left out of the result: "a\nb" returns
    // only "a".
    EXPECT_TRUE(line.empty()) << "last line without a line feed";
    return lines;
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Empty text gives no lines, but a closing line feed gives an empty last one: "a\n" becomes
    // "a" and "".
    while (start <= text.size() && !text.empty()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Records the modes things are created with and can fail one write.
class RecordingFileSystem : public platform::FileSystem {
  public:
    std::error_code createDirectories(const std::string& path, mode_t mode) override {
        directoryModes.push_back(mode);
        return FileSystem::createDirectories(path, mode);
    }
    int openForAppend(const std::string& path, mode_t mode) override {
        // Asked before the base call, since opening may create the file and the answer would then
        // be true for a new one too.
        openedExisting = exists(path);
        fileMode = mode;
        return FileSystem::openForAppend(path, mode);
    }
    std::error_code writeToFile(int fd, std::string_view data) override {
        if (failNextWrite) {
            // Cleared before returning, so one failure is used up by one write and the next goes
            // through.
            failNextWrite = false;
            return std::make_error_code(std::errc::no_space_on_device);
        }
        return FileSystem::writeToFile(fd, data);
    }

    std::vector<mode_t> directoryModes;
    mode_t fileMode = 0;
    bool openedExisting = false;
    bool failNextWrite = false;
};

class SessionLog : public ::testing::Test {
  protected:
    SessionLog() : environment(std::map<std::string, std::string>{{"HOME", dir.path()}}) {}

    std::shared_ptr<SessionFileLogger> make(platform::AppInfo appInfo) {
        SessionFileLogger::Dependencies d;
        d.mainQueue = &mainQueue;
        d.notifications = &notifications;
        d.environment = &environment;
        d.files = files;
        d.applicationFolder = dir.file("data/Quenvale");
        d.appInfo = std::move(appInfo);
        d.console = [this](std::string_view line) {
            // Pairs with the lock in consoleLines, as the logger may deliver lines from another
            // thread while a test reads.
            std::lock_guard lock(consoleMutex);
            console.emplace_back(line);
        };
        return SessionFileLogger::create(std::move(d));
    }

    static platform::AppInfo info() {
        platform::AppInfo appInfo;
        appInfo.version = "1.4.0";
        appInfo.build = "812";
        appInfo.operatingSystemVersion = "Linux 6.1.0 #1 SMP";
        return appInfo;
    }

    std::string logsFolder() const { return dir.file("data/Quenvale/Logs"); }
    // The log path is dereferenced unchecked, so a session must have been started.
    std::vector<std::string> fileLines() { return linesOf(*logger->currentLogURL()); }
    std::vector<std::string> consoleLines() {
        std::lock_guard lock(consoleMutex);
        return console;
    }

    TempDir dir;
    platform::ManualMainQueue mainQueue;  // wall clock 2027-01-15T08:00:00.000Z
    platform::NotificationCenter notifications{&mainQueue};
    platform::MapEnvironment environment;
    // Shared with the logger, so a test can set failNextWrite or read the recorded modes while the
    // logger uses the same object.
    std::shared_ptr<RecordingFileSystem> files = std::make_shared<RecordingFileSystem>();
    std::mutex consoleMutex;
    std::vector<std::string> console;
    // Declared last because make uses the members above: they are initialised in declaration
    // order, and this reference is released before they are destroyed.
    std::shared_ptr<SessionFileLogger> logger = make(info());
};

}  // namespace quenvale::testing
