// User defaults: typed values per named domain, with the desktop's coercions, persisted as one file per
// domain.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/FileSystem.hpp"
#include "Platform/PropertyValue.hpp"

namespace quenvale::platform {

class MainQueue;
class NotificationCenter;
class SerialQueue;

class UserDefaults {
  public:
    static constexpr const char* didChangeNotification = "NSUserDefaultsDidChangeNotification";
    // A larger file is taken for a damaged one and never read whole.
    static constexpr size_t maximumFileSize = 16 << 20;

    // What went wrong with the domain's file. Save failures are reported once per error and run.
    struct Problem {
        enum class Kind { setAside, cannotSetAside, saveFailed };
        Kind kind;
        std::string path;     // the domain's file
        std::string reason;   // why the file could not be used, or the write's error
        std::string detail;   // where it was set aside, or why it could not be
        std::string message;  // one sentence for the user
    };
    using ProblemHandler = std::function<void(const Problem&)>;

    // A domain kept in memory only.
    explicit UserDefaults(std::string domainName = "memory");
    // A domain persisted in `filePath`. A file that cannot be read, is larger than maximumFileSize or
    // cannot be decoded is moved aside beside itself (stem + ".corrupt-" + time + ".json") and the domain
    // starts empty; when it cannot be moved, saves are skipped for this run rather than written over it.
    UserDefaults(std::string domainName, std::string filePath, std::shared_ptr<FileSystem> files,
                 ProblemHandler onProblem = {});
    // The same, with each problem's message written as a line to `warnings`.
    UserDefaults(std::string domainName, std::string filePath, std::shared_ptr<FileSystem> files,
                 std::ostream* warnings);
    // Writes what is still pending, after any write under way on the writer.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domainName() const { return domainName_; }
    const std::optional<std::string>& filePath() const { return filePath_; }
    // Posts didChangeNotification (object: this defaults) after every set or remove.
    void setNotificationCenter(NotificationCenter* center) { center_ = center; }
    // With a queue, the changes of one turn of it are written together, once, at the end of the turn;
    // without one every change is written at once. With a writer as well, that write and its syncs to
    // disk run on the writer's thread, so the queue goes on meanwhile; problems are still reported on
    // the queue. Both must outlive the domain.
    void setPersistenceQueue(MainQueue* queue, SerialQueue* writer = nullptr);
    // While held, changes wait to be written together when the hold ends: start-up stores its first
    // values over several turns. synchronize() and the domain's end still write at once.
    void holdWrites(bool held);

    std::optional<PropertyValue> object(const std::string& key) const;
    void set(const std::string& key, PropertyValue value);
    // The same for state that changes in bursts (the layouts each retile stores): with a queue, written
    // `deferredWriteDelay` seconds after the first change not yet written, with everything changed by
    // then, or earlier with an ordinary change; synchronize() and the domain's end still write at once.
    void setDeferred(const std::string& key, PropertyValue value);
    static constexpr double deferredWriteDelay = 1.0;
    // Makes a value when it is needed; none leaves the stored one as it is.
    using ValueMaker = std::function<std::optional<PropertyValue>()>;
    // The same for state whose value costs more to make than to change: `make` runs once, when the key
    // is next read or the domain next written, on the caller's thread (with a queue: the queue's, never
    // the writer's). A later set, remove or maker of the key drops it unmade.
    void setDeferred(const std::string& key, ValueMaker make);
    // Tells a cache whether the key still holds what it stored there: a number unique in the process,
    // new with every set, remove or maker of the key; 0 for a key not changed in this run.
    uint64_t changeStamp(const std::string& key) const;
    void remove(const std::string& key);
    PropertyValue::Dictionary dictionaryRepresentation() const;
    // Keys whose stored values stay as they are for the rest of the process: set and remove of them do
    // nothing. Replaces the keys pinned before.
    void setPinnedKeys(std::set<std::string> keys);

    // Typed reads with the desktop's coercions.
    bool boolValue(const std::string& key) const;      // numbers: non-zero; strings: Y/y/T/t or 1-9 first
    int64_t integer(const std::string& key) const;     // numbers truncated; strings parsed from the start
    double doubleValue(const std::string& key) const;  // numbers; strings parsed from the start
    std::optional<std::string> string(const std::string& key) const;  // strings; numbers as text
    std::optional<Bytes> data(const std::string& key) const;
    std::optional<PropertyValue::Array> array(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArray(
        const std::string& key) const;  // only all-string arrays
    std::optional<PropertyValue::Dictionary> dictionary(const std::string& key) const;

    // Writes pending changes now, after any write under way (call before anything reads the file);
    // false when they could not be written, true when there were none.
    bool synchronize();

    // The JSON text a domain is stored as, and back (none when the text is not such a document).
    static std::string encodeDomain(const PropertyValue::Dictionary& values);
    static std::optional<PropertyValue::Dictionary> decodeDomain(const std::string& text);

  private:
    void load();
    bool changedLocked(bool deferred = false);
    void setValue(const std::string& key, PropertyValue value, bool deferred);
    void endOfTurn();
    bool writePending();
    // Makes the waiting values of `onlyKey`, or of every key, then writes.
    void makePending(const std::string* onlyKey);
    bool writeNow();
    void stampLocked(const std::string& key);
    void report(Problem problem);
    void reportPending();
    void postChange();

    std::string domainName_;
    std::optional<std::string> filePath_;
    std::shared_ptr<FileSystem> files_;
    ProblemHandler onProblem_;
    NotificationCenter* center_ = nullptr;
    MainQueue* persistenceQueue_ = nullptr;
    SerialQueue* writer_ = nullptr;
    // Held across a snapshot and its write, so that writes land in the order of their snapshots.
    // Taken before mutex_, never while holding it.
    std::mutex writeMutex_;
    mutable std::mutex mutex_;
    PropertyValue::Dictionary values_;
    bool dirty_ = false;
    bool flushScheduled_ = false;
    bool deferredFlushScheduled_ = false;
    bool writeQueued_ = false;
    bool writesHeld_ = false;
    bool savesBlocked_ = false;  // a damaged file that could not be moved aside stays in place
    std::set<std::string> reportedSaveErrors_;
    std::vector<Problem> unreported_;  // found under the lock, reported after it
    // Lets a scheduled write that runs after the domain went away do nothing.
    std::shared_ptr<UserDefaults*> self_ = std::make_shared<UserDefaults*>(this);
    std::set<std::string> pinnedKeys_;
    std::map<std::string, ValueMaker> makers_;
    std::map<std::string, uint64_t> stamps_;
};

// Opens persisted domains by name under one folder ("<folder>/<domain>.json"), each once.
class UserDefaultsDomains {
  public:
    UserDefaultsDomains(std::string folder, std::shared_ptr<FileSystem> files,
                        std::ostream* warnings = nullptr);
    UserDefaultsDomains(std::string folder, std::shared_ptr<FileSystem> files,
                        UserDefaults::ProblemHandler onProblem);
    UserDefaults& domain(const std::string& name);
    const std::string& folder() const { return folder_; }
    // Every domain opened from now on coalesces its writes on the queue, made on the writer when one
    // is given (see UserDefaults).
    void setPersistenceQueue(MainQueue* queue, SerialQueue* writer = nullptr);
    // Holds or releases the writes of every domain, those opened later included (see UserDefaults).
    void holdWrites(bool held);
    // Writes every domain's pending changes; false when one could not be written.
    bool synchronizeAll();

  private:
    std::string folder_;
    std::shared_ptr<FileSystem> files_;
    UserDefaults::ProblemHandler onProblem_;
    MainQueue* persistenceQueue_ = nullptr;
    SerialQueue* writer_ = nullptr;
    bool writesHeld_ = false;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<UserDefaults>> domains_;
};

// NSString-style leading parses.
bool textBoolValue(const std::string& text);
int64_t textIntegerValue(const std::string& text);
double textDoubleValue(const std::string& text);

}  // namespace quenvale::platform
