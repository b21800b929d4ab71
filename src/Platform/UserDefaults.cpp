// User defaults domains and their JSON files.
#include "Platform/UserDefaults.hpp"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <ostream>

#include <nlohmann/json.hpp>

#include "Platform/Base64.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SerialQueue.hpp"

namespace quenvale::platform {

using nlohmann::json;

namespace {

// Data and dictionaries are wrapped so that every JSON object in the file has one meaning.
constexpr const char* kDataTag = "$data";
constexpr const char* kDictTag = "$dict";

// Recurses through arrays and dictionaries; booleans, integers and strings become plain JSON. A
// dictionary {"a": 1} turns into {"$dict": {"a": 1}}, so a user key that happens to be "$data"
// sits one level below the tag and is read back as an ordinary key.
json toJson(const PropertyValue& value) {
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Bytes>) {
                return json{{kDataTag, base64Encode(v)}};
            } else if constexpr (std::is_same_v<T, PropertyValue::Array>) {
                json a = json::array();
                for (const auto& e : v) a.push_back(toJson(e));
                return a;
            } else if constexpr (std::is_same_v<T, PropertyValue::Dictionary>) {
                json o = json::object();
                for (const auto& [k, e] : v) o[k] = toJson(e);
                return json{{kDictTag, o}};
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no infinities or NaN; store them as null-free finite stand-ins.
                if (!std::isfinite(v)) return json(0.0);
                // The library prints a whole double with its fraction, 1.0 and not 1, so it parses
                // as a float again and keeps its type across a save and a load.
                return json(v);
            } else {
                return json(v);
            }
        },
        value.storage());
}

// Inverse of toJson. One unusable value anywhere below makes the whole result none, so a caller
// never gets a partly read array or dictionary. JSON null is refused too, since toJson has no case
// that writes it.
std::optional<PropertyValue> fromJson(const json& j, int depth = 0) {
    // Bounds the recursion, so a deeply nested file is refused before it can exhaust the stack. A
    // domain's own values start at depth 0 and each array or dictionary adds one.
    if (depth > 256) return std::nullopt;
    switch (j.type()) {
        case json::value_t::boolean:
            return PropertyValue(j.get<bool>());
        case json::value_t::number_integer:
            return PropertyValue(j.get<int64_t>());
        // The parser gives every non-negative integer this type, so a plain 5 arrives here and
        // must become int64_t again. A number above the int64_t maximum, such as
        // 9223372036854775808, is kept as a double, with a double's precision.
        case json::value_t::number_unsigned: {
            auto u = j.get<uint64_t>();
            if (u > uint64_t(std::numeric_limits<int64_t>::max())) return PropertyValue(double(u));
            return PropertyValue(int64_t(u));
        }
        case json::value_t::number_float:
            return PropertyValue(j.get<double>());
        case json::value_t::string:
            return PropertyValue(j.get<std::string>());
        case json::value_t::array: {
            PropertyValue::Array a;
            for (const auto& e : j) {
                auto v = fromJson(e, depth + 1);
                if (!v) return std::nullopt;
                a.push_back(std::move(*v));
            }
            return PropertyValue(std::move(a));
        }
        case json::value_t::object: {
            // Below the top level an object is valid only as a single-member wrapper. An empty
            // dictionary is stored as {"$dict": {}}, so a bare {} is refused, as is a tag whose
            // value has the wrong type.
            if (j.size() != 1) return std::nullopt;
            if (auto it = j.find(kDataTag); it != j.end() && it->is_string()) {
                auto bytes = base64Decode(it->get_ref<const std::string&>());
                if (!bytes) return std::nullopt;
                return PropertyValue(std::move(*bytes));
            }
            if (auto it = j.find(kDictTag); it != j.end() && it->is_object()) {
                PropertyValue::Dictionary d;
                for (auto m = it->begin(); m != it->end(); ++m) {
                    auto v = fromJson(m.value(), depth + 1);
                    if (!v) return std::nullopt;
                    d.emplace(m.key(), std::move(*v));
                }
                return PropertyValue(std::move(d));
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// Stamps are unique across domains, so a cache that outlives one domain never takes another's for it.
uint64_t nextChangeStamp() {
    // Atomic because each domain changes its keys under its own mutex, while all of them draw from
    // this counter. The first stamp handed out is 1, which leaves 0 free to mean "not changed".
    static std::atomic<uint64_t> last{0};
    return ++last;
}

std::string timestampForFileName() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// The cast matters: std::isspace is undefined for a negative char, which a byte of non-ASCII text
// can be.
size_t skipSpace(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

}  // namespace

// One character decides, after spaces, one sign and leading zeros. "-07" skips to '7' and is true;
// "000" runs out and is false; "0.5" stops at '.' and is false.
bool textBoolValue(const std::string& text) {
    size_t i = skipSpace(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Reads the digits after optional spaces and one sign and stops at the first other character:
// "12px" gives 12, and text with no leading digits gives 0. Values out of range saturate.
int64_t textIntegerValue(const std::string& text) {
    size_t i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. With value
        // 922337203685477580, a digit of 7 still fits and gives the maximum exactly, while 8 is
        // caught here. For a negative text that same 8 gives the minimum, which is the right
        // value.
        if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<int64_t>::min() : kMax;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

double textDoubleValue(const std::string& text) {
    const size_t i = skipSpace(text);
    const char* start = text.c_str() + i;
    char* end = nullptr;
    double v = std::strtod(start, &end);
    // strtod leaves end at start when it finds no number, so "abc" gives 0, while "1.5x" gives 1.5
    // with the rest ignored.
    if (end == start) return 0;
    return v;
}

UserDefaults::UserDefaults(std::string domainName) : domainName_(std::move(domainName)) {}

// load() runs here, so the handler may be called before the constructor returns and must not use
// this domain from that call.
UserDefaults::UserDefaults(std::string domainName, std::string filePath, std::shared_ptr<FileSystem> files,
                           ProblemHandler onProblem)
    : domainName_(std::move(domainName)),
      filePath_(std::move(filePath)),
      files_(std::move(files)),
      onProblem_(std::move(onProblem)) {
    load();
}

// The handler keeps the bare stream pointer, so the stream must outlive the domain. A null stream
// gives an empty handler, and report() then drops each problem.
UserDefaults::UserDefaults(std::string domainName, std::string filePath, std::shared_ptr<FileSystem> files,
                           std::ostream* warnings)
    : UserDefaults(std::move(domainName), std::move(filePath), std::move(files),
                   warnings ? ProblemHandler([warnings](const Problem& p) { *warnings << p.message << "\n"; })
                            : ProblemHandler()) {}

UserDefaults::~UserDefaults() {
    // A write queued on the writer runs before this one and finds nothing left to write.
    if (writer_) writer_->sync([] {});
    // Makers still waiting run here, on the destroying thread, so whatever they captured must
    // still be alive at this point.
    writeNow();
    reportPending();
}

// The top level is a plain object without the dictionary tag; only values inside it are wrapped.
// dump() throws a json::exception for a string that is not valid UTF-8, which writePending()
// catches.
std::string UserDefaults::encodeDomain(const PropertyValue::Dictionary& values) {
    json o = json::object();
    for (const auto& [k, v] : values) o[k] = toJson(v);
    return o.dump(2) + "\n";
}

// All or nothing: one value that cannot be read rejects the whole text, and load() then sets the
// file aside. "{}" is a valid empty domain, but empty text is a parse error and gives none.
std::optional<PropertyValue::Dictionary> UserDefaults::decodeDomain(const std::string& text) {
    json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    PropertyValue::Dictionary values;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        auto v = fromJson(it.value());
        if (!v) return std::nullopt;
        values.emplace(it.key(), std::move(*v));
    }
    return values;
}

void UserDefaults::report(Problem problem) {
    if (onProblem_) onProblem_(problem);
}

// Outside the lock: a handler may well read the defaults.
void UserDefaults::reportPending() {
    std::vector<Problem> problems;
    {
        std::lock_guard lock(mutex_);
        // Swapping the list out under the lock gives each problem to one caller, even when two
        // threads report at the same time.
        problems.swap(unreported_);
    }
    for (auto& problem : problems) report(std::move(problem));
}

// A file that exists but cannot be used is never written over: it is set aside, or, when that is
// impossible, left alone and this run's changes stay in memory.
void UserDefaults::load() {
    if (!filePath_) return;
    Bytes bytes;
    std::string reason;
    if (const auto ec = files_->readFile(*filePath_, bytes, maximumFileSize)) {
        // A missing file is the normal state of a new domain and no problem: values_ stays empty
        // and the first save creates the file.
        if (ec == std::errc::no_such_file_or_directory) return;
        reason = ec == std::errc::file_too_large
                     ? "it is larger than " + std::to_string(maximumFileSize >> 20) + " MiB"
                     : "it cannot be read (" + ec.message() + ")";
    } else if (auto decoded = decodeDomain(std::string(bytes.begin(), bytes.end()))) {
        values_ = std::move(*decoded);
        return;
    } else {
        reason = "it is not a defaults document";
    }
    // "dir/app.json" is set aside as "dir/app.corrupt-<UTC time>.json". When that name is taken,
    // as by a second damaged file within the same second, the loop tries "-2", "-3" and so on
    // until one is free.
    std::string stem = *filePath_;
    if (stem.size() > 5 && stem.ends_with(".json")) stem.resize(stem.size() - 5);
    std::string aside = stem + ".corrupt-" + timestampForFileName() + ".json";
    for (int n = 2; files_->exists(aside); ++n)
        aside = stem + ".corrupt-" + timestampForFileName() + "-" + std::to_string(n) + ".json";
    if (const auto ec = files_->moveItem(*filePath_, aside)) {
        // From here on writePending() returns false and leaves dirty_ set, so synchronize() keeps
        // telling its caller that the changes are not on disk.
        savesBlocked_ = true;
        report({Problem::Kind::cannotSetAside, *filePath_, reason, ec.message(),
                "quenvale: defaults file " + *filePath_ + " is damaged: " + reason +
                    "; it could not be moved aside (" + ec.message() +
                    "), so settings changed in this run will not be saved"});
        return;
    }
    report({Problem::Kind::setAside, *filePath_, reason, aside,
            "quenvale: defaults file " + *filePath_ + " is damaged: " + reason + "; moved to " + aside +
                "; starting with empty defaults"});
}

void UserDefaults::setPersistenceQueue(MainQueue* queue, SerialQueue* writer) {
    std::lock_guard lock(mutex_);
    persistenceQueue_ = queue;
    // A writer without a queue is ignored, because endOfTurn(), which hands work to the writer, is
    // run by the queue.
    writer_ = queue ? writer : nullptr;
}

// Writes the values as they are now, if they changed since the last write. The file is written outside
// mutex_, so reads and changes go on during the syncs to disk.
bool UserDefaults::writePending() {
    std::lock_guard ordered(writeMutex_);
    std::string text, error;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return true;
        if (!filePath_) {
            // A domain in memory has nothing to write, so its changes count as saved and
            // synchronize() returns true.
            dirty_ = false;
            return true;
        }
        // What could not be written stays pending, for the next write or the one at exit.
        if (savesBlocked_) return false;
        try {
            text = encodeDomain(values_);
        } catch (const json::exception& e) {
            error = e.what();
        }
        // Cleared together with taking the snapshot, not after the write. A change made while the
        // file is being written sets it again and gets its own write; clearing it later would lose
        // that change.
        dirty_ = false;
    }
    if (error.empty()) {
        // Folder and file are created for the owner alone. The write is skipped when the folder
        // cannot be made, and the folder's error is then the one reported.
        std::error_code ec = files_->createDirectories(paths::parent(*filePath_), 0700);
        if (!ec) ec = files_->writeFileAtomically(*filePath_, text, 0600);
        if (!ec) return true;
        error = ec.message();
    }
    std::lock_guard lock(mutex_);
    dirty_ = true;
    // insert() succeeds only for an error text not seen before, so repeated retries that fail
    // alike stay quiet. The problem is queued, not reported, because this may be the writer's
    // thread and mutex_ is held.
    if (reportedSaveErrors_.insert(error).second) {
        unreported_.push_back({Problem::Kind::saveFailed,
                               *filePath_,
                               error,
                               {},
                               "quenvale: settings could not be saved to " + *filePath_ + ": " + error});
    }
    return false;
}

// Called with the lock held after a change: true when the change is to be written at once, else it is
// written once at the end of the queue's turn.
bool UserDefaults::changedLocked(bool deferred) {
    // A true result obliges the caller to call writeNow() after releasing mutex_, which is not
    // recursive. As an example with a queue: a deferred change at 0 s starts the timer, an
    // ordinary one at 0.3 s schedules an end-of-turn write that carries both, and the timer at 1 s
    // finds nothing left to write.
    dirty_ = true;
    if (writesHeld_) return false;
    if (!persistenceQueue_) return true;
    if (flushScheduled_) return false;
    if (deferred) {
        // The first deferred change sets the time; those after it go in the same write.
        if (deferredFlushScheduled_) return false;
        deferredFlushScheduled_ = true;
        persistenceQueue_->asyncAfter(deferredWriteDelay, [weak = std::weak_ptr<UserDefaults*>(self_)] {
            const auto alive = weak.lock();
            if (!alive) return;
            {
                // Reset before endOfTurn(), so a deferred change arriving from now on starts a new
                // timer. The scope ends first because endOfTurn() takes the same mutex.
                std::lock_guard lock((*alive)->mutex_);
                (*alive)->deferredFlushScheduled_ = false;
            }
            (*alive)->endOfTurn();
        });
        return false;
    }
    flushScheduled_ = true;
    persistenceQueue_->async([weak = std::weak_ptr<UserDefaults*>(self_)] {
        if (const auto alive = weak.lock()) (*alive)->endOfTurn();
    });
    return false;
}

void UserDefaults::holdWrites(bool held) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        writesHeld_ = held;
        // Waiting makers are checked as well as dirty_, because setDeferred() with a maker puts
        // dirty_ back. While writes are held, the entry in makers_ can be the only trace of such a
        // change.
        if (!held && (dirty_ || !makers_.empty())) now = changedLocked();
    }
    if (now) writeNow();
    reportPending();
}

void UserDefaults::endOfTurn() {
    // Made here, on the queue: a maker reads state the writer's thread must not touch.
    makePending(nullptr);
    {
        std::lock_guard lock(mutex_);
        // Cleared even when there is nothing to write; otherwise changedLocked() would believe a
        // write was still coming and schedule no more.
        flushScheduled_ = false;
        if (!dirty_) return;
        if (writer_) {
            // A job that has not started yet will take its snapshot when it runs and so includes
            // these changes; a second one would add nothing.
            if (writeQueued_) return;
            writeQueued_ = true;
            // The domain waits for its writer's work before it goes, so the job finds it alive.
            writer_->async([this] {
                {
                    std::lock_guard lock(mutex_);
                    // Must come before writePending() takes its snapshot. If it were cleared after
                    // the write, a change made during the write would find a job apparently queued
                    // and be left without one.
                    writeQueued_ = false;
                }
                if (writePending()) return;
                // Only a failed write needs this step. The handler is called back on the queue,
                // and not at all when the domain is gone by then.
                persistenceQueue_->async([weak = std::weak_ptr<UserDefaults*>(self_)] {
                    if (const auto alive = weak.lock()) (*alive)->reportPending();
                });
            });
            return;
        }
    }
    writePending();
    reportPending();
}

void UserDefaults::postChange() {
    // The setters call this after releasing mutex_, so an observer may read the defaults from its
    // callback.
    if (center_) center_->post(didChangeNotification, this);
}

std::optional<PropertyValue> UserDefaults::object(const std::string& key) const {
    {
        std::lock_guard lock(mutex_);
        // The common path needs one lock. With a maker waiting, the lock must be given up to run
        // it, and the key is then looked up afresh because values_ may have changed meanwhile.
        if (!makers_.contains(key)) {
            auto it = values_.find(key);
            if (it == values_.end()) return std::nullopt;
            return it->second;
        }
    }
    // A reader sees the latest value; the domain itself is never a const object.
    const_cast<UserDefaults*>(this)->makePending(&key);
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void UserDefaults::makePending(const std::string* onlyKey) {
    struct Taken {
        std::string key;
        ValueMaker make;
        uint64_t stamp;
    };
    std::vector<Taken> taken;
    {
        std::lock_guard lock(mutex_);
        for (auto it = makers_.begin(); it != makers_.end();) {
            if (onlyKey && it->first != *onlyKey) {
                ++it;
                continue;
            }
            // Moving the maker out and erasing its entry under the lock means no other thread can
            // run it again. The stamp taken with it identifies the change the maker belongs to.
            taken.push_back({it->first, std::move(it->second), stamps_[it->first]});
            it = makers_.erase(it);
        }
    }
    for (auto& [key, make, stamp] : taken) {
        // Outside the lock: a maker may read the defaults, or report through them.
        auto value = make();
        if (!value) continue;
        std::lock_guard lock(mutex_);
        // A change of the key made meanwhile stays.
        if (stamps_[key] != stamp) continue;
        const auto it = values_.find(key);
        if (it != values_.end() && it->second == *value) continue;
        values_.insert_or_assign(key, std::move(*value));
        // This schedules nothing itself. The write timed when the maker was stored, the end of a
        // hold, or the caller's own write picks the value up.
        dirty_ = true;
    }
}

bool UserDefaults::writeNow() {
    // Makers go first so that their values are in the snapshot. The caller must not hold mutex_,
    // which both steps take.
    makePending(nullptr);
    return writePending();
}

void UserDefaults::stampLocked(const std::string& key) {
    stamps_.insert_or_assign(key, nextChangeStamp());
}

uint64_t UserDefaults::changeStamp(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = stamps_.find(key);
    return it == stamps_.end() ? 0 : it->second;
}

void UserDefaults::set(const std::string& key, PropertyValue value) {
    setValue(key, std::move(value), false);
}

void UserDefaults::setDeferred(const std::string& key, PropertyValue value) {
    setValue(key, std::move(value), true);
}

void UserDefaults::setDeferred(const std::string& key, ValueMaker make) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        if (pinnedKeys_.contains(key)) return;
        // A maker already waiting for the key is replaced without being run.
        makers_.insert_or_assign(key, std::move(make));
        stampLocked(key);
        // Nothing is changed until the value is made: made equal to the stored one, it writes nothing.
        const bool wasDirty = dirty_;
        // Called here for its scheduling; the dirty_ it sets is undone on the next line. Without a
        // queue and with no hold it returns true, and writeNow() then runs the maker at once on
        // this thread.
        now = changedLocked(true);
        dirty_ = wasDirty;
    }
    if (now) writeNow();
    reportPending();
    postChange();
}

void UserDefaults::setValue(const std::string& key, PropertyValue value, bool deferred) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        if (pinnedKeys_.contains(key)) return;
        // Drops a waiting maker so it cannot overwrite this newer value later. One already taken
        // out by makePending() is not in the map any more; the new stamp stops that one.
        makers_.erase(key);
        stampLocked(key);
        // The same value again changes nothing in the file, and it is still told as a change; while an
        // earlier write has failed, it tries that write again (a write already timed carries it anyway).
        const auto it = values_.find(key);
        if (it == values_.end() || !(it->second == value)) {
            values_.insert_or_assign(key, std::move(value));
            now = changedLocked(deferred);
        } else if (dirty_ && !deferredFlushScheduled_) {
            now = changedLocked(deferred);
        }
    }
    if (now) writeNow();
    reportPending();
    postChange();
}

void UserDefaults::remove(const std::string& key) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        if (pinnedKeys_.contains(key)) return;
        // A maker alone counts as something removed, so a key that had no stored value yet still
        // goes through the change path.
        const bool dropped = makers_.erase(key) > 0;
        stampLocked(key);
        // With nothing to remove, this still goes on when an earlier write is unsaved and no timed
        // write will carry it. Otherwise it returns without posting a notification, though the key
        // already has a new stamp.
        if (values_.erase(key) == 0 && !dropped && (!dirty_ || deferredFlushScheduled_)) return;
        now = changedLocked();
    }
    if (now) writeNow();
    reportPending();
    postChange();
}

void UserDefaults::setPinnedKeys(std::set<std::string> keys) {
    std::lock_guard lock(mutex_);
    pinnedKeys_ = std::move(keys);
}

PropertyValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    const_cast<UserDefaults*>(this)->makePending(nullptr);
    std::lock_guard lock(mutex_);
    return values_;
}

bool UserDefaults::synchronize() {
    // Runs waiting makers and writes on the calling thread even when a writer is set, so the
    // result is known on return.
    const bool written = writeNow();
    reportPending();
    return written;
}

bool UserDefaults::boolValue(const std::string& key) const {
    auto v = object(key);
    if (!v) return false;
    // Numbers are tested before text and by value: a stored number 0.5 is true, while the text
    // "0.5" is false by textBoolValue().
    if (auto n = v->numberValue()) return *n != 0;
    if (auto s = v->asString()) return textBoolValue(*s);
    return false;
}

int64_t UserDefaults::integer(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    // Integers are returned directly, because a double cannot hold every int64_t: 9007199254740993
    // would come back as 9007199254740992.
    if (auto i = v->asInteger()) return *i;
    if (auto n = v->numberValue()) {
        // Converting NaN or an out-of-range double to an integer is undefined, so those are
        // settled first. The upper limit is 2^63, one above the int64_t maximum. What remains is
        // cut toward zero: -2.9 gives -2.
        if (std::isnan(*n)) return 0;
        if (*n >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
        if (*n <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(*n);
    }
    if (auto s = v->asString()) return textIntegerValue(*s);
    return 0;
}

double UserDefaults::doubleValue(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto n = v->numberValue()) return *n;
    if (auto s = v->asString()) return textDoubleValue(*s);
    return 0;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    return v->descriptionText();
}

std::optional<Bytes> UserDefaults::data(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->isData()) return std::nullopt;
    return *v->asData();
}

std::optional<PropertyValue::Array> UserDefaults::array(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->isArray()) return std::nullopt;
    return *v->asArray();
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    auto a = array(key);
    if (!a) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *a) {
        // One element of another type rejects the whole list: ["a", 1] gives none, while an empty
        // array gives an empty list.
        if (!e.isString()) return std::nullopt;
        out.push_back(*e.asString());
    }
    return out;
}

std::optional<PropertyValue::Dictionary> UserDefaults::dictionary(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->isDictionary()) return std::nullopt;
    return *v->asDictionary();
}

UserDefaultsDomains::UserDefaultsDomains(std::string folder, std::shared_ptr<FileSystem> files,
                                         std::ostream* warnings)
    : folder_(std::move(folder)), files_(std::move(files)) {
    if (warnings) onProblem_ = [warnings](const UserDefaults::Problem& p) { *warnings << p.message << "\n"; };
}

UserDefaultsDomains::UserDefaultsDomains(std::string folder, std::shared_ptr<FileSystem> files,
                                         UserDefaults::ProblemHandler onProblem)
    : folder_(std::move(folder)), files_(std::move(files)), onProblem_(std::move(onProblem)) {}

void UserDefaultsDomains::setPersistenceQueue(MainQueue* queue, SerialQueue* writer) {
    // Only remembered for domain() to pass on; domains already open keep the queue and writer they
    // have.
    std::lock_guard lock(mutex_);
    persistenceQueue_ = queue;
    writer_ = writer;
}

void UserDefaultsDomains::holdWrites(bool held) {
    std::lock_guard lock(mutex_);
    writesHeld_ = held;
    // Ending a hold without a queue writes the files right here and may call the problem handler
    // with mutex_ held, so a handler must not call back into this object.
    for (auto& [name, defaults] : domains_) defaults->holdWrites(held);
}

bool UserDefaultsDomains::synchronizeAll() {
    std::lock_guard lock(mutex_);
    bool ok = true;
    // synchronize() stands on the left of && so that it runs for every domain, even after one has
    // failed.
    for (auto& [name, defaults] : domains_) ok = defaults->synchronize() && ok;
    return ok;
}

// The reference stays valid as long as this object: each domain is held by its own pointer and
// none is erased, so opening more does not move it.
UserDefaults& UserDefaultsDomains::domain(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = domains_.find(name);
    if (it != domains_.end()) return *it->second;
    // A domain name never reaches the path as a path: slashes and dot-only names are replaced.
    std::string safe = name;
    for (char& c : safe) {
        if (c == '/' || c == '\0') c = '_';
    }
    // "a/b" has become "a_b" by now; an empty name becomes "_" and ".." becomes "_..". The map and
    // the domain itself keep the name as given.
    if (safe.empty() || safe == "." || safe == "..") safe = "_" + safe;
    auto defaults =
        std::make_unique<UserDefaults>(name, paths::join(folder_, safe + ".json"), files_, onProblem_);
    defaults->setPersistenceQueue(persistenceQueue_, writer_);
    // The hold is set before the caller gets the domain, so its first change already waits.
    if (writesHeld_) defaults->holdWrites(true);
    auto& ref = *defaults;
    domains_.emplace(name, std::move(defaults));
    return ref;
}

}  // namespace quenvale::platform
