// The session log: one plain-text file per run, written on a serial queue of its own, with incidents.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/AppInfo.hpp"
#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SerialQueue.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"

namespace quenvale {

// Printed only: every line is written whatever its level.
enum class SessionLogLevel { debug, info, warn, error };

std::string_view sessionLogLevelLabel(SessionLogLevel level);

class SessionFileLogger : public std::enable_shared_from_this<SessionFileLogger> {
    struct Token {};

  public:
    static constexpr const char* queueLabel = "Quenvale.SessionFileLogger";
    static constexpr int recentLineCapacity = 80;
    static constexpr int incidentContextLines = 12;

    struct Dependencies {
        // Wall clock, main-thread test, and where incident notifications are posted. Without one, the
        // system clock is used and nothing is posted.
        platform::MainQueue* mainQueue = nullptr;
        platform::NotificationCenter* notifications = nullptr;
        // The verbose switch and the home folder; the process environment when null.
        const platform::Environment* environment = nullptr;
        std::shared_ptr<platform::FileSystem> files;  // a plain FileSystem when null
        std::string applicationFolder;                // the session files go into its "Logs" folder
        platform::AppInfo appInfo;
        // Where the logger's own failures are reported; standard error when empty.
        std::function<void(std::string_view)> console;
    };

    static std::shared_ptr<SessionFileLogger> create(Dependencies dependencies);
    // The current platform's logger, writing into the application folder.
    static std::shared_ptr<SessionFileLogger> shared();

    SessionFileLogger(Token, Dependencies dependencies);
    // Finishes queued lines and closes an open file without a footer.
    ~SessionFileLogger();
    SessionFileLogger(const SessionFileLogger&) = delete;
    SessionFileLogger& operator=(const SessionFileLogger&) = delete;

    // Opens a new session file and writes its header; does nothing while one is open. Synchronous.
    void startSession();
    // Writes the footer and closes the file; does nothing without an open file. Synchronous.
    void stopSession();

    // Hands one line to the queue and returns at once; it is composed, filtered and written there.
    void log(std::string_view category, SessionLogLevel level, std::string message,
             std::source_location caller = std::source_location::current());
    // The same for a line that what other clients do may repeat without bound (their windows coming and
    // going): a call site writes its first `foldBudget` such lines of a second as they come; the rest of that
    // second are held back, and once it is over (on the main queue's clock) the last of them is written with
    // " | folded=N", N the lines held back before it. The stop writes what is held back before the footer.
    void logFolding(std::string_view category, SessionLogLevel level, std::string message,
                    std::source_location caller = std::source_location::current());
    static constexpr int foldBudget = 10;

    // A failure that leaves the user without a feature: a WARN line in the log and, the first time
    // `cause` is reported in this run, `consoleLine` on the console. A failure reported before the
    // session file opens is written right after its header.
    void reportFailure(std::string_view category, std::string_view cause, std::string message,
                       std::string_view consoleLine,
                       std::source_location caller = std::source_location::current());

    // Writes an incident block with recent context and keeps the incident as the latest snapshot, before
    // returning; the change notification follows on the main queue.
    void captureIncident(std::string_view category, std::string_view summary,
                         std::optional<std::string_view> incidentKey,
                         std::span<const std::string_view> details,
                         std::source_location caller = std::source_location::current());

    std::optional<RuntimeIncidentSnapshot> latestIncidentSnapshot();
    // The last `maxLines` lines handed to the log (a count below 1 gives none), oldest first, joined with
    // line feeds, without a final one.
    std::string recentLogTail(int maxLines);
    // This run's session file: set when a file opens, kept after the stop, cleared when opening fails.
    std::optional<std::string> currentLogURL();

    static std::string privacyFilteredMessage(std::string_view text, bool verboseWindowDiscovery,
                                              std::string_view homeFolder);
    // ISO 8601 in UTC with milliseconds: 2026-05-04T09:12:33.517Z.
    static std::string formatTimestamp(std::chrono::system_clock::time_point time);

  private:
    struct Entry {
        std::string category;
        std::string message;
        std::source_location caller;
        SessionLogLevel level;
    };
    // The lines of one call site that fold, in the second under way.
    struct Fold {
        double since = 0;  // when the second began, on foldClock()
        int written = 0;
        std::optional<Entry> held;  // the last line held back
        int holding = 0;
    };
    struct CallSite {
        const char* file;
        uint_least32_t line;
        uint_least32_t column;
        bool operator==(const CallSite&) const = default;
    };
    struct CallSiteHash {
        size_t operator()(const CallSite& site) const {
            return std::hash<const char*>()(site.file) ^ (size_t{site.line} << 12) ^ site.column;
        }
    };
    // A line of the ring, and whether it belongs to an incident block: no block quotes those, its own
    // included.
    struct RecentLine {
        std::string text;
        bool ofIncident = false;
    };

    std::chrono::system_clock::time_point now() const;
    std::string_view threadTag() const;
    std::string filtered(std::string_view text) const;
    std::string_view functionName(const std::source_location& caller);
    std::string composeLine(std::string_view timestamp, std::string_view level, std::string_view category,
                            std::string_view threadTag, const std::source_location& caller,
                            std::string_view message);
    void writeLogLine(const Entry& entry, std::string_view threadTag);
    // Hands a line to the queue, or writes it at once on the queue.
    void enqueue(Entry entry);
    // The line the fold holds back, standing for the others it held; none when it holds none.
    static std::optional<Entry> takeHeld(Fold& fold);
    void flushDueFolds();
    void scheduleFoldFlush(double delay);
    double foldClock() const;
    void writePendingLines();
    void appendLine(std::string line, bool ofIncident = false);
    void writeRawLine(std::string_view line);
    void writeConsoleLine(std::string_view text) const;
    void syncOnQueue(const std::function<void()>& work);

    platform::MainQueue* mainQueue_;
    platform::NotificationCenter* notifications_;
    std::unique_ptr<platform::Environment> ownEnvironment_;
    const platform::Environment* environment_;
    std::shared_ptr<platform::FileSystem> files_;
    std::string applicationFolder_;
    platform::AppInfo appInfo_;
    std::function<void(std::string_view)> console_;
    std::string homeFolder_;

    // Touched only on the queue.
    std::optional<int> fileHandle_;
    std::optional<std::string> currentLogURL_;
    bool hasStarted_ = false;
    std::deque<RecentLine> recentLogLines_;
    std::optional<RuntimeIncidentSnapshot> lastIncident_;
    std::unordered_map<const char*, std::string> functionNames_;
    std::optional<std::string_view> syncCallerThreadTag_;  // while synchronous work runs for a caller
    std::set<std::string, std::less<>> reportedFailureCauses_;
    std::vector<std::string> failuresBeforeSession_;  // written after the header

    // Folding happens on the caller's side: a line held back never reaches the queue.
    std::mutex foldMutex_;
    std::unordered_map<CallSite, Fold, CallSiteHash> folds_;
    bool foldFlushScheduled_ = false;

    // Lines handed over and not yet taken by the queue. One queued block takes them all, so a caller only
    // pays for a short lock while the queue is busy.
    std::mutex pendingMutex_;
    std::vector<Entry> pending_;

    // Last, so it is drained and joined before the state above goes away.
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace quenvale
