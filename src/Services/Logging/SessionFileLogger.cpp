// Session file, line composition, the ring of recent lines and incident blocks.
#include "Services/Logging/SessionFileLogger.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "Models/TextNormalization.hpp"
#include "Platform/Platform.hpp"
#include "Platform/StandardError.hpp"
#include "Services/Logging/CallerFunctionName.hpp"
#include "Services/Logging/PrivacyFilter.hpp"
#include "Services/Persistence/ProductIdentity.hpp"

namespace quenvale {

namespace {

// A level without a row here is logged as INFO by sessionLogLevelLabel, so a new level needs its
// row, and the array size of 4 must grow with it.
constexpr std::array<std::pair<SessionLogLevel, std::string_view>, 4> levelLabels{{
    {SessionLogLevel::debug, "DEBUG"},
    {SessionLogLevel::info, "INFO"},
    {SessionLogLevel::warn, "WARN"},
    {SessionLogLevel::error, "ERROR"},
}};

// threadTag returns views of these two texts, and syncCallerThreadTag_ keeps such a view while a
// block runs on the queue, so they need static storage.
constexpr std::string_view mainTag = "main";
constexpr std::string_view backgroundTag = "background";

// Writes a value in decimal, padded with zeros on the left to the width: 7 at width 3 gives 007,
// while 2024 at width 2 keeps its four digits. The value must not be negative, since no sign is
// written.
void appendDigits(std::string& out, long long value, int width) {
    char digits[20];
    int count = 0;
    // The digits come out last first and are then emitted backwards. The body runs before its test
    // so that 0 still yields one digit, and 20 places hold the 19 digits of the largest long long.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 20);
    for (int pad = count; pad < width; ++pad) out.push_back('0');
    while (count > 0) out.push_back(digits[--count]);
}

// Gives the byte count of the well-formed multi-byte sequence at i, or 0 when there is none. The
// index must lie inside the text. Plain ASCII also gives 0, so loggableText copies those bytes
// before it asks.
size_t utf8SequenceLength(std::string_view s, size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only encode ASCII in two bytes. They fall to the
    // last branch, together with stray continuation bytes and leads above F4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A second byte below A0 after E0 would spell a character that fits in two bytes: E0 80 80
        // is refused because 80 is less than A0. The F0 bound below does the same for four bytes.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        // F4 90 would begin a code point above U+10FFFF, the last one Unicode has.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as ill-formed. This test must come before
    // the reads below, which rely on all its bytes being there.
    if (i + length > s.size()) return 0;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < low || second > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// A caller's text as one record of the file: line feeds and carriage returns are written as \n and \r, so a
// record stays one line and the filter still sees a value broken over lines; ill-formed UTF-8 becomes U+FFFD.
std::string loggableText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    size_t i = 0;
    while (i < text.size()) {
        size_t plain = i;
        // Runs of ordinary ASCII are found first and copied in one piece, so only line breaks and
        // bytes from 80 up go through the slower steps.
        while (plain < text.size()) {
            const auto c = static_cast<unsigned char>(text[plain]);
            if (c == '\n' || c == '\r' || c >= 0x80) break;
            ++plain;
        }
        out.append(text, i, plain - i);
        i = plain;
        if (i == text.size()) break;
        if (text[i] == '\n' || text[i] == '\r') {
            out += text[i] == '\n' ? "\\n" : "\\r";
            ++i;
            continue;
        }
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            // Only one byte is skipped, so decoding picks up again at the next one. The bytes E2
            // 82 41 give two replacement characters and then the letter A, which is not swallowed
            // by the broken sequence before it.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

// Keeps ASCII letters and digits and turns each run of other bytes into one dot, with none at
// either end: "Screen Lost (2)" becomes "screen.lost.2". Text with nothing to keep becomes
// "unknown", so a key never has an empty part.
std::string normalizeKeyComponent(std::string_view text) {
    const std::string lower = text::rootLowercased(text);
    std::string out;
    bool pendingDot = false;
    for (const char c : lower) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            // The dot is written only when a kept character follows, which is why separators at
            // the end leave no trace. The check for empty output drops those at the start.
            if (pendingDot && !out.empty()) out.push_back('.');
            pendingDot = false;
            out.push_back(c);
        } else {
            pendingDot = true;
        }
    }
    return out.empty() ? "unknown" : out;
}

// `filteredSummary` is the summary with the privacy filter applied, so a key made from it names no window.
std::string normalizedIncidentKey(std::optional<std::string_view> key, std::string_view category,
                                  std::string_view filteredSummary) {
    // A given key is used without the "incident." prefix, and an empty one counts as not given.
    // Without a key, category "Display" and summary "Screen lost" make
    // "incident.display.screen.lost".
    if (key && !key->empty()) return normalizeKeyComponent(*key);
    return "incident." + normalizeKeyComponent(category) + "." + normalizeKeyComponent(filteredSummary);
}

// Line breaks become blanks: the key reads the same, and a title broken over lines is still filtered.
std::string withBlanksForLineBreaks(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

void writeToStandardError(std::string_view text) {
    platform::StandardError::process().write(text);
}

}  // namespace

std::string_view sessionLogLevelLabel(SessionLogLevel level) {
    for (const auto& [value, label] : levelLabels) {
        if (value == level) return label;
    }
    return "INFO";
}

// The logger must be owned by a shared_ptr, because the blocks it posts to the main queue take
// weak_from_this and do nothing when that cannot be locked.
std::shared_ptr<SessionFileLogger> SessionFileLogger::create(Dependencies dependencies) {
    return std::make_shared<SessionFileLogger>(Token{}, std::move(dependencies));
}

std::shared_ptr<SessionFileLogger> SessionFileLogger::shared() {
    return platform::sharedService<SessionFileLogger>([] {
        const auto& p = platform::current();
        Dependencies dependencies;
        dependencies.mainQueue = p.mainQueue;
        dependencies.notifications = p.notifications;
        dependencies.environment = p.environment;
        dependencies.files = p.files;
        dependencies.applicationFolder = ProductIdentity::applicationSupportDirectory();
        dependencies.appInfo = p.appInfo;
        return create(std::move(dependencies));
    });
}

SessionFileLogger::SessionFileLogger(Token, Dependencies dependencies)
    : mainQueue_(dependencies.mainQueue),
      notifications_(dependencies.notifications),
      environment_(dependencies.environment),
      files_(std::move(dependencies.files)),
      applicationFolder_(std::move(dependencies.applicationFolder)),
      appInfo_(std::move(dependencies.appInfo)),
      console_(std::move(dependencies.console)) {
    // A missing environment, file system or console is replaced here. The main queue and the
    // notifications may stay null, and the code tests them before use. ownEnvironment_ keeps the
    // substitute alive, as environment_ is only a pointer to it.
    if (!environment_) {
        ownEnvironment_ = std::make_unique<platform::ProcessEnvironment>();
        environment_ = ownEnvironment_.get();
    }
    if (!files_) files_ = std::make_shared<platform::FileSystem>();
    if (!console_) console_ = writeToStandardError;
    // Without its trailing slashes, so "~" stands for the folder itself and a home at the root (where no
    // home was found) does not turn every slash of a line into "~".
    homeFolder_ = platform::paths::homeDirectory(*environment_);
    while (!homeFolder_.empty() && homeFolder_.back() == '/') homeFolder_.pop_back();
    // The queue is made last, when the fields its blocks read have been set.
    queue_ = std::make_unique<platform::SerialQueue>(queueLabel);
}

SessionFileLogger::~SessionFileLogger() {
    // The queue goes before the file is closed, because its blocks capture this and write through
    // fileHandle_. Held lines and the end marker are written by stopSession, not here.
    queue_.reset();
    if (fileHandle_) files_->closeFile(*fileHandle_);
}

// UTC in a fixed form of 24 characters for four-digit years, so such stamps sort as text in order
// of time. 1.2345 seconds after the epoch gives 1970-01-01T00:00:01.234Z.
std::string SessionFileLogger::formatTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Both steps round down, not towards zero, so the time of day is never negative: one
    // millisecond before the epoch is 23:59:59.999 on 1969-12-31.
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto day = floor<days>(milliseconds);
    const year_month_day date{day};
    const hh_mm_ss clock{milliseconds - day};
    std::string out;
    out.reserve(24);
    appendDigits(out, static_cast<int>(date.year()), 4);
    out.push_back('-');
    appendDigits(out, static_cast<unsigned>(date.month()), 2);
    out.push_back('-');
    appendDigits(out, static_cast<unsigned>(date.day()), 2);
    out.push_back('T');
    appendDigits(out, clock.hours().count(), 2);
    out.push_back(':');
    appendDigits(out, clock.minutes().count(), 2);
    out.push_back(':');
    appendDigits(out, clock.seconds().count(), 2);
    out.push_back('.');
    appendDigits(out, clock.subseconds().count(), 3);
    out.push_back('Z');
    return out;
}

std::string SessionFileLogger::privacyFilteredMessage(std::string_view text, bool verboseWindowDiscovery,
                                                      std::string_view homeFolder) {
    // Verbose mode skips the whole filter, so the home folder is left in as well as the names and
    // titles.
    if (verboseWindowDiscovery) return std::string(text);
    return PrivacyFilter::filtered(text, homeFolder);
}

std::chrono::system_clock::time_point SessionFileLogger::now() const {
    return mainQueue_ ? mainQueue_->wallClock() : std::chrono::system_clock::now();
}

std::string_view SessionFileLogger::threadTag() const {
    return mainQueue_ && mainQueue_->isMainThread() ? mainTag : backgroundTag;
}

// The variable is looked up for each text, so a change to it takes effect from the next line on.
std::string SessionFileLogger::filtered(std::string_view text) const {
    return privacyFilteredMessage(text, PrivacyFilter::verboseWindowDiscoveryEnabled(*environment_),
                                  homeFolder_);
}

// The cache has no lock. Its user is composeLine, which runs on the queue, and the returned view
// points into the cache.
std::string_view SessionFileLogger::functionName(const std::source_location& caller) {
    // Call sites are few and their signatures static, so each is reduced once.
    auto [it, inserted] = functionNames_.try_emplace(caller.function_name());
    if (inserted) it->second = callerFunctionName(caller.function_name());
    return it->second;
}

void SessionFileLogger::syncOnQueue(const std::function<void()>& work) {
    // A call made from the queue itself runs at once, since waiting there for its own queue would
    // never end. It leaves the tag of the outer call in place.
    if (queue_->isCurrent()) {
        work();
        return;
    }
    // The tag is taken before the hop, as the line should name the thread of the caller and not
    // the one that runs the block.
    const std::string_view tag = threadTag();
    queue_->sync([&] {
        syncCallerThreadTag_ = tag;
        work();
        syncCallerThreadTag_.reset();
    });
}

void SessionFileLogger::startSession() {
    syncOnQueue([this] {
        // A second start during a session does nothing. After a stop or a failed start the flag is
        // false, so another call tries again with a new file name.
        if (hasStarted_) return;
        const std::string logs = platform::paths::join(applicationFolder_, "Logs");
        if (const auto error = files_->createDirectories(logs, 0700)) {
            writeConsoleLine("SessionFileLogger: failed to create log directory: " + error.message());
            return;
        }
        files_->setPermissions(logs, 0700);  // also when it existed; a failure changes nothing

        const std::string timestamp = formatTimestamp(now());
        std::string name = "session-" + timestamp + ".log";
        // The colons of the time become hyphens in the file name only, as in
        // session-2024-05-01T10-20-30.123Z.log. The timestamp line below keeps them.
        for (auto& c : name) {
            if (c == ':') c = '-';
        }
        const std::string path = platform::paths::join(logs, name);
        // A file of the same name is replaced, so the new one is created with its private mode at open.
        if (files_->exists(path) && !files_->isDirectory(path)) files_->removeItem(path);
        const int fd = files_->openForAppend(path, 0600);
        if (fd < 0) {
            // errno is read first, because a later call could overwrite it.
            const std::error_code error(errno, std::generic_category());
            writeConsoleLine("SessionFileLogger: failed to open log file: " + error.message());
            fileHandle_.reset();
            currentLogURL_.reset();
            hasStarted_ = false;
            return;
        }
        // The handle must be set before the header lines, since writeRawLine drops a line when
        // there is none.
        fileHandle_ = fd;
        currentLogURL_ = path;
        hasStarted_ = true;

        // These lines bypass appendLine, so they appear in the file but not in the recent lines or
        // in the context of an incident.
        writeRawLine("==== Quenvale Session Started ====");
        writeRawLine("timestamp=" + timestamp);
        writeRawLine("log_path=" + path);
        writeRawLine("app_version=" + (appInfo_.version.empty() ? std::string("unknown") : appInfo_.version));
        writeRawLine("app_build=" + (appInfo_.build.empty() ? std::string("unknown") : appInfo_.build));
        writeRawLine("os=" + appInfo_.operatingSystemVersion);
        // Failures reported while no session ran are copied in with their original timestamps,
        // then cleared so that the next session does not repeat them.
        for (const auto& line : failuresBeforeSession_) writeRawLine(line);
        failuresBeforeSession_.clear();
    });
}

// Waits until the line is written. Each call logs a line, but the console hears of each cause
// once: three reports of one cause give three log lines and one console line.
void SessionFileLogger::reportFailure(std::string_view category, std::string_view cause, std::string message,
                                      std::string_view consoleLine, std::source_location caller) {
    Entry entry{std::string(category), std::move(message), caller, SessionLogLevel::warn};
    syncOnQueue([&] {
        writePendingLines();  // lines handed over earlier come first
        const std::string_view tag = syncCallerThreadTag_.value_or(threadTag());
        appendLine(composeLine(formatTimestamp(now()), sessionLogLevelLabel(entry.level), entry.category, tag,
                               entry.caller, filtered(loggableText(entry.message))));
        // The line just appended is the last of the ring, already composed and filtered.
        // startSession copies it to the file later.
        if (!hasStarted_) failuresBeforeSession_.push_back(recentLogLines_.back().text);
        if (reportedFailureCauses_.insert(std::string(cause)).second) writeConsoleLine(consoleLine);
    });
}

void SessionFileLogger::stopSession() {
    syncOnQueue([this] {
        if (!hasStarted_) return;
        // Held lines are collected under the fold lock and written after its release, so threads
        // in logFolding do not wait for the disk.
        std::vector<Entry> held;
        {
            std::lock_guard lock(foldMutex_);
            for (auto& [site, fold] : folds_) {
                if (auto entry = takeHeld(fold)) held.push_back(std::move(*entry));
            }
        }
        const std::string_view tag = syncCallerThreadTag_.value_or(threadTag());
        for (const auto& entry : held) writeLogLine(entry, tag);
        writeRawLine("timestamp=" + formatTimestamp(now()));
        writeRawLine("==== Quenvale Session Ended ====");
        if (fileHandle_) files_->closeFile(*fileHandle_);
        // From here on lines reach only the ring. currentLogURL_ stays, so the path of the
        // finished session can still be read.
        fileHandle_.reset();
        hasStarted_ = false;
    });
}

void SessionFileLogger::log(std::string_view category, SessionLogLevel level, std::string message,
                            std::source_location caller) {
    enqueue(Entry{std::string(category), std::move(message), caller, level});
}

void SessionFileLogger::enqueue(Entry entry) {
    // On the queue the line is written at once, after those still pending. Elsewhere the caller
    // only adds it to the list and does not wait for the file.
    if (queue_->isCurrent()) {
        writePendingLines();  // lines handed over earlier come first
        writeLogLine(entry, syncCallerThreadTag_.value_or(threadTag()));
        return;
    }
    bool wasEmpty = false;
    {
        std::lock_guard lock(pendingMutex_);
        wasEmpty = pending_.empty();
        pending_.push_back(std::move(entry));
    }
    // Only the entry that finds the list empty posts a block, and that block takes the whole list.
    // Three lines logged before it runs cost one block. If the list was emptied meanwhile, the
    // block writes nothing.
    if (wasEmpty) queue_->async([this] { writePendingLines(); });
}

// A line held back costs its caller a count: it is neither handed to the queue nor composed.
void SessionFileLogger::logFolding(std::string_view category, SessionLogLevel level, std::string message,
                                   std::source_location caller) {
    // Each call site may write foldBudget lines in a second. Later ones replace each other in
    // fold.held, so the newest survives with a count. What is to be written is noted here and
    // enqueued after the lock is released.
    std::optional<Entry> held;
    std::optional<double> flushIn;
    bool write = false;
    {
        std::lock_guard lock(foldMutex_);
        const double now = foldClock();
        // The column is part of the key so that two calls on one source line have separate
        // budgets.
        Fold& fold = folds_[CallSite{caller.file_name(), caller.line(), caller.column()}];
        if (now - fold.since >= 1) {
            held = takeHeld(fold);
            fold.since = now;
            fold.written = 0;
        }
        if (fold.written >= foldBudget) {
            fold.held = Entry{std::string(category), std::move(message), caller, level};
            ++fold.holding;
            // One timer serves all sites, so only the first held line asks for it; flushDueFolds
            // finds the others. With a second that began at 10.0 and a clock at 10.3, the delay is
            // 0.7.
            if (mainQueue_ && !std::exchange(foldFlushScheduled_, true)) flushIn = fold.since + 1 - now;
        } else {
            ++fold.written;
            write = true;
        }
    }
    // The held line is older than the new one and so goes first.
    if (held) enqueue(std::move(*held));
    if (write) enqueue(Entry{std::string(category), std::move(message), caller, level});
    if (flushIn) scheduleFoldFlush(*flushIn);
}

// The caller must hold foldMutex_. The count leaves out the line being written: after three held
// lines the third is returned with folded=2. The fold is then empty, so no line is returned twice.
std::optional<SessionFileLogger::Entry> SessionFileLogger::takeHeld(Fold& fold) {
    if (fold.holding == 0 || !fold.held) return std::nullopt;
    Entry entry = std::move(*fold.held);
    // After a bar, which ends any value the privacy filter redacts, so the count stays readable.
    entry.message += " | folded=" + std::to_string(fold.holding - 1);
    fold.held.reset();
    fold.holding = 0;
    return entry;
}

void SessionFileLogger::flushDueFolds() {
    std::vector<Entry> due;
    std::optional<double> next;
    {
        std::lock_guard lock(foldMutex_);
        foldFlushScheduled_ = false;
        const double now = foldClock();
        for (auto& [site, fold] : folds_) {
            if (fold.holding == 0) continue;
            if (now - fold.since >= 1) {
                // The dereference relies on holding and held being set together in logFolding and
                // cleared together in takeHeld; a nonzero count means an entry is there.
                due.push_back(*takeHeld(fold));
                // The line written counts in the second it opens.
                fold.since = now;
                fold.written = 1;
            } else {
                // Keeps the shortest wait among the sites not yet due. With waits of 0.8 and 0.5
                // the next flush comes after 0.5.
                next = std::min(next.value_or(1.0), fold.since + 1 - now);
            }
        }
        // Set under the same lock that cleared it, so no other thread can see it false and start a
        // second timer.
        if (next) foldFlushScheduled_ = true;
    }
    for (auto& entry : due) enqueue(std::move(entry));
    if (next) scheduleFoldFlush(*next);
}

// On the main queue, whose clock tests step through. Without one, a line held back waits for the next line
// of its place or the stop: a timer of the logger's own queue could outlive the logger.
void SessionFileLogger::scheduleFoldFlush(double delay) {
    if (!mainQueue_) return;
    mainQueue_->asyncAfter(std::max(delay, 0.0), [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->flushDueFolds();
    });
}

// A clock that changes of the system time do not move, used only for differences. Its seconds
// match the one-second window and the delay of the flush.
double SessionFileLogger::foldClock() const {
    if (mainQueue_) return mainQueue_->uptime();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SessionFileLogger::writePendingLines() {
    std::vector<Entry> entries;
    {
        // The list is swapped out whole, so the lock is held only for a moment and callers can go
        // on adding while these lines are written.
        std::lock_guard lock(pendingMutex_);
        entries.swap(pending_);
    }
    const std::string_view tag = threadTag();
    for (const auto& entry : entries) writeLogLine(entry, tag);
}

// Gives lines such as [2024-05-01T10:20:30.123Z] [WARN] [Display] [main] [Screen.cpp:42] update -
// text. The message is expected to be filtered already.
std::string SessionFileLogger::composeLine(std::string_view timestamp, std::string_view level,
                                           std::string_view category, std::string_view threadTag,
                                           const std::source_location& caller, std::string_view message) {
    const std::string_view file = callerFileName(caller.file_name());
    const std::string_view function = functionName(caller);
    std::string line;
    // The 48 covers the parts not summed: 19 characters of punctuation, up to 5 for the level, 10
    // for the tag and 10 for the line number, 44 in all.
    line.reserve(timestamp.size() + category.size() + file.size() + function.size() + message.size() + 48);
    line += '[';
    line += timestamp;
    line += "] [";
    line += level;
    line += "] [";
    line += category;
    line += "] [";
    line += threadTag;
    line += "] [";
    line += file;
    line += ':';
    appendDigits(line, caller.line(), 1);
    line += "] ";
    line += function;
    line += " - ";
    line += message;
    return line;
}

void SessionFileLogger::writeLogLine(const Entry& entry, std::string_view threadTag) {
    // This is the time of writing, not of the log call, so a line that was pending or folded
    // carries the later time.
    const std::string timestamp = formatTimestamp(now());
    const std::string message = filtered(loggableText(entry.message));
    appendLine(composeLine(timestamp, sessionLogLevelLabel(entry.level), entry.category, threadTag,
                           entry.caller, message));
}

void SessionFileLogger::appendLine(std::string line, bool ofIncident) {
    recentLogLines_.push_back({std::move(line), ofIncident});
    while (recentLogLines_.size() > static_cast<size_t>(recentLineCapacity)) recentLogLines_.pop_front();
    // The text was moved into the ring, so it is read back from there. The ring fills even when no
    // session is open.
    writeRawLine(recentLogLines_.back().text);
}

void SessionFileLogger::writeRawLine(std::string_view line) {
    if (!fileHandle_) return;
    // Composed lines may pass the filter a second time, which changes nothing. For the session
    // header this is the only pass.
    std::string text = filtered(line);
    text.push_back('\n');
    if (const auto error = files_->writeToFile(*fileHandle_, text)) {
        // A failed write is told to the console alone; logging it would lead straight back here.
        writeConsoleLine("SessionFileLogger: failed to write line: " + error.message());
    }
}

void SessionFileLogger::writeConsoleLine(std::string_view text) const {
    std::string line = filtered(text);
    line.push_back('\n');
    console_(line);
}

void SessionFileLogger::captureIncident(std::string_view category, std::string_view summary,
                                        std::optional<std::string_view> incidentKey,
                                        std::span<const std::string_view> details,
                                        std::source_location caller) {
    // Declared outside the block because the notification below needs it after the queue has
    // filled it.
    RuntimeIncidentSnapshot snapshot;
    syncOnQueue([&] {
        const auto capturedAt = now();
        const std::string_view tag = syncCallerThreadTag_.value_or(threadTag());
        snapshot.capturedAt = capturedAt;
        snapshot.category = std::string(category);
        // The summary is taken with blanks, not with the escapes of loggableText, whose letter
        // would enter the key: "a" and "b" on two lines give "a.b" here, but "a.nb" from the
        // escaped text.
        snapshot.incidentKey =
            normalizedIncidentKey(incidentKey, category, filtered(withBlanksForLineBreaks(summary)));
        snapshot.summary = filtered(loggableText(summary));
        snapshot.details.reserve(details.size());
        for (const auto detail : details) snapshot.details.push_back(filtered(loggableText(detail)));

        // The last lines before the block, less those of earlier blocks: quoting those would nest every block
        // in the next, and a run of incidents would grow without end. The block's own lines are written
        // once, above the context, never quoted in it.
        const size_t window = std::min(recentLogLines_.size(), static_cast<size_t>(incidentContextLines));
        std::vector<std::string> context;
        context.reserve(window);
        // Lines of earlier blocks still count towards the window and are not made up for: if 4 of
        // the last 10 lines belong to a block, 6 are quoted.
        for (size_t i = recentLogLines_.size() - window; i < recentLogLines_.size(); ++i) {
            if (!recentLogLines_[i].ofIncident) context.push_back(recentLogLines_[i].text);
        }
        // The flag true marks each line of the block in the ring, so a later incident leaves it
        // out of its context.
        appendLine(composeLine(formatTimestamp(capturedAt), sessionLogLevelLabel(SessionLogLevel::warn),
                               category, tag, caller, "Incident captured: " + snapshot.summary),
                   true);
        appendLine("  incident_key: " + snapshot.incidentKey, true);
        for (const auto& detail : snapshot.details) {
            // Empty details stay in the snapshot but get no line.
            if (!detail.empty()) appendLine("  detail: " + detail, true);
        }
        appendLine("  recent_context_begin", true);
        for (const auto& line : context) appendLine("    " + line, true);
        appendLine("  recent_context_end", true);
        // Copied here, before the snapshot is moved into the notification.
        lastIncident_ = snapshot;
    });

    // Without a main queue or notifications the incident is still logged and kept for
    // latestIncidentSnapshot.
    if (!mainQueue_ || !notifications_) return;
    // Posted after the logger's queue is done, so observers may call back into the logger. If the
    // logger is gone by then, nothing is posted.
    mainQueue_->async([weak = weak_from_this(), snapshot = std::move(snapshot)] {
        const auto self = weak.lock();
        if (!self) return;
        self->notifications_->post(NotificationName::runtimeIncidentDidChange, self.get(),
                                   {{NotificationName::valueKey, snapshot}});
    });
}

std::optional<RuntimeIncidentSnapshot> SessionFileLogger::latestIncidentSnapshot() {
    std::optional<RuntimeIncidentSnapshot> result;
    // lastIncident_ has no lock and is touched only on the queue, hence the hop for a plain read.
    // The result is empty until the first incident.
    syncOnQueue([&] { result = lastIncident_; });
    return result;
}

std::string SessionFileLogger::recentLogTail(int maxLines) {
    std::string result;
    syncOnQueue([&] {
        // A negative count gives an empty text, and one above the ring's size gives all its lines.
        const size_t count = std::min(recentLogLines_.size(), static_cast<size_t>(std::max(maxLines, 0)));
        for (size_t i = recentLogLines_.size() - count; i < recentLogLines_.size(); ++i) {
            // Line feeds go between lines and not after the last: of a, b and c, a count of 2
            // gives b, a line feed and c.
            if (i != recentLogLines_.size() - count) result += '\n';
            result += recentLogLines_[i].text;
        }
    });
    return result;
}

// Empty before the first successful start and after a failed open; otherwise the path of the
// current or last session, in full and unfiltered.
std::optional<std::string> SessionFileLogger::currentLogURL() {
    std::optional<std::string> result;
    syncOnQueue([&] { result = currentLogURL_; });
    return result;
}

}  // namespace quenvale
