// Typed values, coercions, persistence, corruption handling and change notifications.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "Platform/ManualMainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SerialQueue.hpp"
#include "Platform/UserDefaults.hpp"
#include "Support/TempDir.hpp"

using namespace quenvale::platform;
using quenvale::testing::fileMode;
using quenvale::testing::TempDir;

namespace user_defaults_tests {

// Values are stored in one type and read back as another. A reader with no conversion for what it
// finds gives false, 0 or an empty optional instead of failing, and a missing key reads as false.
TEST(UserDefaults, CoercionsFollowTheDesktop) {
    UserDefaults d;
    d.set("int", int64_t{42});
    // Conversion to an integer cuts toward zero, so -3.9 gives -3; rounding down would give -4.
    d.set("neg", -3.9);
    d.set("yes", "YES");
    d.set("t", "  true");
    // Leading space is skipped and reading stops at the first character that is not part of a
    // number, so both integer and double readers get 12.
    d.set("numtext", " 12abc");
    d.set("zero", "0009");
    d.set("no", "no");
    d.set("flag", true);
    d.set("data", Bytes{1, 2});
    d.set("strings", PropertyValue::Array{"a", "b"});
    // One item that is not a string makes stringArray refuse the whole array, while array still
    // returns it.
    d.set("mixed", PropertyValue::Array{"a", int64_t{1}});

    EXPECT_TRUE(d.boolValue("int"));
    EXPECT_TRUE(d.boolValue("yes"));
    EXPECT_TRUE(d.boolValue("t"));
    EXPECT_TRUE(d.boolValue("zero"));  // leading zeros skipped, then 9
    EXPECT_FALSE(d.boolValue("no"));
    EXPECT_FALSE(d.boolValue("missing"));
    // Bytes have no truth value, even when they are not empty.
    EXPECT_FALSE(d.boolValue("data"));

    EXPECT_EQ(d.integer("neg"), -3);
    EXPECT_EQ(d.integer("numtext"), 12);
    EXPECT_EQ(d.integer("flag"), 1);
    EXPECT_EQ(d.integer("strings"), 0);
    EXPECT_DOUBLE_EQ(d.doubleValue("int"), 42);
    EXPECT_DOUBLE_EQ(d.doubleValue("numtext"), 12);

    EXPECT_EQ(d.string("int"), "42");
    EXPECT_EQ(d.string("yes"), "YES");
    // Numbers turn into text, but bytes do not turn into a string, nor a string into bytes.
    EXPECT_FALSE(d.string("data"));
    EXPECT_EQ(d.data("data"), (Bytes{1, 2}));
    EXPECT_FALSE(d.data("yes"));
    EXPECT_EQ(d.stringArray("strings"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(d.stringArray("mixed"));
    EXPECT_TRUE(d.array("mixed"));
    EXPECT_FALSE(d.dictionary("strings"));
}

TEST(UserDefaults, PersistsEveryTypeAcrossInstancesWithPrivateModes) {
    TempDir dir;
    auto files = std::make_shared<FileSystem>();
    // Neither folder in this path exists yet, so the first save has to create both; the mode of
    // the inner one is checked at the end.
    const std::string path = dir.file("config/Quenvale/com.vesk.quenvale.json");
    // Nesting mixes types within one array and includes empty bytes. The key "$data" with a text
    // value must come back as an ordinary entry, equal to what was stored.
    PropertyValue::Dictionary nested{{"k", PropertyValue::Array{int64_t{1}, 2.5, "x", Bytes{}}},
                                     {"$data", "plain"}};
    {
        UserDefaults d("com.vesk.quenvale", path, files);
        d.set("b", false);
        d.set("i", int64_t{-7});
        // A whole number stored as a double must stay a double in the file, which is why the
        // reading side checks the type and not the value.
        d.set("f", 1.0);
        d.set("s", "é\n\"quoted\"");
        // Bytes 0, 255 and 10 would not survive being written as plain text.
        d.set("d", Bytes{0, 255, 10});
        d.set("dict", nested);
        d.set("gone", "x");
        d.remove("gone");
    }
    UserDefaults again("com.vesk.quenvale", path, files);
    auto all = again.dictionaryRepresentation();
    // Seven keys were set and one was removed again before the first instance ended, so six
    // remain.
    EXPECT_EQ(all.size(), 6u);
    EXPECT_EQ(again.object("b"), PropertyValue(false));
    EXPECT_EQ(again.object("i"), PropertyValue(int64_t{-7}));
    EXPECT_TRUE(again.object("f")->isDouble());
    EXPECT_EQ(again.string("s"), "é\n\"quoted\"");
    EXPECT_EQ(again.data("d"), (Bytes{0, 255, 10}));
    EXPECT_EQ(again.dictionary("dict"), nested);
    EXPECT_EQ(quenvale::testing::fileMode(path), 0600);
    EXPECT_EQ(quenvale::testing::fileMode(dir.file("config/Quenvale")), 0700);
}

// Files whose reads or moves fail on chosen paths, and that count the writes.
class DefaultsFaultyFiles : public FileSystem {
  public:
    // Paths are matched as exact strings at each call, so a test can make a path fail or work
    // again while a domain is already using the files. A move is matched by its source, not by its
    // target.
    std::set<std::string> unreadable, immovable, unwritable;
    // Has no lock: a test whose writes run on another thread waits for that thread before it reads
    // the count.
    int writes = 0;

    using FileSystem::writeFileAtomically;

    std::error_code readFile(const std::string& path, Bytes& out, size_t maxBytes) const override {
        // The message of this error is the "Permission denied" that the tests look for in the
        // reported problem.
        if (unreadable.count(path)) return std::make_error_code(std::errc::permission_denied);
        return FileSystem::readFile(path, out, maxBytes);
    }
    std::error_code moveItem(const std::string& from, const std::string& to) override {
        if (immovable.count(from)) return std::make_error_code(std::errc::permission_denied);
        return FileSystem::moveItem(from, to);
    }
    std::error_code writeFileAtomically(const std::string& path, std::string_view data,
                                        mode_t mode = 0600) override {
        // Counted before the refusal, so a failed attempt counts as a write too; the tests of
        // failed saves rely on that.
        ++writes;
        if (unwritable.count(path)) return std::make_error_code(std::errc::no_space_on_device);
        return FileSystem::writeFileAtomically(path, data, mode);
    }
};

// Whole, also a file set aside for its size.
std::string fileText(const std::string& path) {
    // A plain FileSystem reads here, so paths marked unreadable in a test's own files object can
    // still be inspected.
    Bytes bytes;
    FileSystem().readFile(path, bytes, std::numeric_limits<size_t>::max());
    return std::string(bytes.begin(), bytes.end());
}

TEST(UserDefaults, AFileThatCannotBeUsedIsMovedAsideAndTheDomainStartsEmpty) {
    // Each reason is a part of the message expected for that content. The unreadable case holds a
    // well-formed object, so the refused read alone makes it unusable. In the size case the
    // padding has maximumFileSize characters by itself, and the 11 characters around it put the
    // file over the limit.
    struct Case {
        const char* name;
        std::string content;
        bool unreadable;
        const char* reason;
    } cases[] = {
        {"cut short", "{\"a\": 1", false, "not a defaults document"},
        {"not JSON", "not json", false, "not a defaults document"},
        {"not an object", "[1,2]", false, "not a defaults document"},
        {"unknown wrapper", "{\"a\": {\"unknown\": 1}}", false, "not a defaults document"},
        {"unreadable", "{\"custom\": 1}", true, "cannot be read (Permission denied)"},
        {"larger than 16 MiB", "{\"pad\": \"" + std::string(UserDefaults::maximumFileSize, 'p') + "\"}",
         false, "larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto files = std::make_shared<DefaultsFaultyFiles>();
        const std::string path = dir.file("d.json");
        // An error_code converts to true on failure, so ASSERT_FALSE means the write worked. It
        // comes before the path is marked unreadable and puts the damaged file in place before the
        // domain opens it.
        ASSERT_FALSE(files->writeFileAtomically(path, c.content));
        if (c.unreadable) files->unreadable.insert(path);
        std::vector<UserDefaults::Problem> problems;
        // The file is read and moved aside inside the constructor, so the handler has to be passed
        // here and the list it fills must exist beforehand.
        UserDefaults d("d", path, files, [&](const UserDefaults::Problem& p) { problems.push_back(p); });
        EXPECT_TRUE(d.dictionaryRepresentation().empty());
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].kind, UserDefaults::Problem::Kind::setAside);
        EXPECT_NE(problems[0].message.find(c.reason), std::string::npos) << problems[0].message;
        // The detail of this kind of problem is the new path of the file, and the message repeats
        // it so that a user can find the old settings.
        EXPECT_NE(problems[0].message.find("moved to " + problems[0].detail), std::string::npos);
        std::vector<std::string> names;
        files->listDirectory(dir.path(), names);
        // One name in the folder means the file was renamed and not copied, and that no empty
        // replacement was written at opening.
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].starts_with("d.corrupt-")) << names[0];
        // The set-aside file keeps its content to the last character, so settings can still be
        // recovered by hand.
        EXPECT_EQ(fileText(dir.file(names[0])), c.content);
        // The next instance reads the same path through the same files object, so the refusal must
        // be lifted first.
        files->unreadable.clear();
        d.set("fresh", true);  // the next write starts a clean file
        UserDefaults reread("d", path, files);
        EXPECT_TRUE(reread.boolValue("fresh"));
    }
}

TEST(UserDefaults, AnUnusableFileThatCannotBeMovedIsNeverWrittenOver) {
    TempDir dir;
    auto files = std::make_shared<DefaultsFaultyFiles>();
    const std::string path = dir.file("d.json");
    const std::string custom = "{\"Quenvale.CustomZones\": \"mine\"}";
    ASSERT_FALSE(files->writeFileAtomically(path, custom));
    files->unreadable.insert(path);
    // With reading refused the content is unknown, and with moving refused it cannot be kept
    // elsewhere. Writing to the path would then destroy the one copy, so the domain must live in
    // memory for this run.
    files->immovable.insert(path);
    std::ostringstream warnings;
    {
        // This constructor takes a stream for its warnings in place of a problem handler.
        UserDefaults d("d", path, files, &warnings);
        d.set("Quenvale.CustomZones", "defaults");
        d.remove("Quenvale.CustomZones");
        // The flush reports failure because nothing can reach the file, yet the set and remove
        // above still took effect in memory, as the next check shows.
        EXPECT_FALSE(d.synchronize());
        EXPECT_EQ(d.string("Quenvale.CustomZones"), std::nullopt);
    }
    // Checked after the scope ends, so it also covers the write a domain makes when it goes away.
    EXPECT_EQ(fileText(path), custom);
    EXPECT_EQ(files->writes, 1);  // the fixture's own
    // Comparing the whole text proves one warning for the run: the set, the remove, the flush and
    // the destruction add no second line.
    EXPECT_EQ(warnings.str(),
              "quenvale: defaults file " + path +
                  " is damaged: it cannot be read (Permission denied); it could not be moved aside "
                  "(Permission denied), so settings changed in this run will not be saved\n");
}

TEST(UserDefaults, AFailedSaveIsReportedOncePerErrorAndTheNextChangeTriesAgain) {
    TempDir dir;
    auto files = std::make_shared<DefaultsFaultyFiles>();
    const std::string path = dir.file("d.json");
    files->unwritable.insert(path);
    std::vector<UserDefaults::Problem> problems;
    UserDefaults d("d", path, files, [&](const UserDefaults::Problem& p) { problems.push_back(p); });
    // Without a persistence queue a change is written as it is made, so both sets and the flush
    // below each meet the same full disk. The handler is told once and not for each attempt.
    d.set("a", 1);
    d.set("b", 2);
    EXPECT_FALSE(d.synchronize());
    EXPECT_FALSE(files->exists(path));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, UserDefaults::Problem::Kind::saveFailed);
    EXPECT_EQ(problems[0].message,
              "quenvale: settings could not be saved to " + path + ": No space left on device");
    files->unwritable.clear();
    d.set("c", 3);
    // A failed save keeps its changes pending: writing "c" also brings "a" and "b" into the file,
    // which makes three keys.
    EXPECT_EQ(UserDefaults("d", path, files).dictionaryRepresentation().size(), 3u);
    // The save that worked adds no report.
    EXPECT_EQ(problems.size(), 1u);
}

TEST(UserDefaults, ChangesOfOneTurnAreWrittenOnceAtItsEndAndNotifiedAtOnce) {
    TempDir dir;
    ManualMainQueue queue;
    NotificationCenter center;
    auto files = std::make_shared<DefaultsFaultyFiles>();
    const std::string path = dir.file("config/d.json");
    // Held by pointer so that the test can end the domain at a chosen moment, below, while the
    // queue still has its work.
    auto d = std::make_unique<UserDefaults>("d", path, files);
    d->setNotificationCenter(&center);
    d->setPersistenceQueue(&queue);
    int changes = 0;
    // The observer is called on the posting thread, inside the set or remove itself. The counter
    // is therefore already right before the queue has run.
    center.addObserver(UserDefaults::didChangeNotification, d.get(), Delivery::postingThread,
                       [&](const Notification&) { ++changes; });
    for (int i = 0; i < 50; ++i) d->set("k" + std::to_string(i), int64_t{i});
    d->remove("k0");
    // Fifty sets and one remove give 51 notifications, though nothing has been written so far. The
    // file later holds 49 keys, because "k0" was set and removed within the same turn.
    EXPECT_EQ(changes, 51);
    EXPECT_EQ(files->writes, 0);
    queue.runUntilIdle();
    EXPECT_EQ(files->writes, 1);
    EXPECT_EQ(UserDefaults("d", path, files).dictionaryRepresentation().size(), 49u);
    EXPECT_EQ(fileMode(path), 0600);

    // Pending changes are written before someone reads the file, and when the domain goes away.
    d->set("before-export", true);
    // A flush writes at once without waiting for the queue's turn, so a second instance can read
    // the file straight away.
    EXPECT_TRUE(d->synchronize());
    EXPECT_TRUE(UserDefaults("d", path, files).boolValue("before-export"));
    d->set("at-exit", true);
    d.reset();
    EXPECT_TRUE(UserDefaults("d", path, files).boolValue("at-exit"));
    const int writes = files->writes;
    queue.runUntilIdle();  // the write scheduled for the gone domain does nothing
    EXPECT_EQ(files->writes, writes);
}

// State stored again by every retile of a burst is written once, a delay after its first change: what
// a crash loses is at most that delay. An ordinary change still writes at the end of its turn, with it.
TEST(UserDefaults, DeferredChangesOfABurstAreWrittenOnceAfterTheDelay) {
    TempDir dir;
    ManualMainQueue queue;
    auto files = std::make_shared<DefaultsFaultyFiles>();
    const std::string path = dir.file("d.json");
    auto d = std::make_unique<UserDefaults>("d", path, files);
    d->setPersistenceQueue(&queue);
    // Nine steps of a tenth leave the clock at 0.9 of the delay, just before the write is due; the
    // tenth step reaches it.
    const double step = UserDefaults::deferredWriteDelay / 10;
    for (int retile = 0; retile < 9; ++retile) {
        d->setDeferred("layouts", int64_t{retile});
        queue.advance(step);
    }
    EXPECT_EQ(files->writes, 0);
    queue.advance(step);
    // The delay runs from the first change and later ones do not restart it. Counted from the last
    // change, made at 0.8 of the delay, the write would come at 1.8 and the count here would still
    // be 0.
    EXPECT_EQ(files->writes, 1);
    // The file holds the last value of the burst, 8, not the one that started the delay.
    EXPECT_EQ(UserDefaults("d", path, files).integer("layouts"), 8);
    queue.advance(10 * UserDefaults::deferredWriteDelay);
    EXPECT_EQ(files->writes, 1) << "nothing more to write";

    // An ordinary change takes the deferred one with it at the end of its turn.
    d->setDeferred("layouts", int64_t{9});
    d->set("language", "en");
    // Advancing by 0 ends the turn without letting time pass, so this write comes from the
    // ordinary change and not from the delay running out.
    queue.advance(0);
    EXPECT_EQ(files->writes, 2);
    EXPECT_EQ(UserDefaults("d", path, files).integer("layouts"), 9);
    // The delay of the deferred change runs out here and finds its value already written.
    queue.advance(UserDefaults::deferredWriteDelay);
    EXPECT_EQ(files->writes, 2);

    // Quitting, or a flush before anything reads the file, writes it at once.
    d->setDeferred("layouts", int64_t{10});
    EXPECT_TRUE(d->synchronize());
    EXPECT_EQ(UserDefaults("d", path, files).integer("layouts"), 10);
    d->setDeferred("layouts", int64_t{11});
    d.reset();
    EXPECT_EQ(UserDefaults("d", path, files).integer("layouts"), 11);
}

// A value that costs to make (the layouts each retile stores) is made once per write, from the latest
// state, and never stale for a reader: a read, an export's flush or the domain's end make it first.
TEST(UserDefaults, AValueMadeWhenNeededIsMadeOnceForABurstAndEveryReaderSeesTheLatest) {
    TempDir dir;
    ManualMainQueue queue;
    auto files = std::make_shared<DefaultsFaultyFiles>();
    const std::string path = dir.file("d.json");
    auto d = std::make_unique<UserDefaults>("d", path, files);
    d->setPersistenceQueue(&queue);
    // The maker refers to state and made instead of copying them, so it returns the state at the
    // time it runs. The last maker runs in d.reset() at the end, while both variables still exist.
    int64_t state = 0;
    int made = 0;
    auto change = [&](int64_t next) {
        state = next;
        d->setDeferred("layouts", [&]() -> std::optional<PropertyValue> {
            ++made;
            return PropertyValue(state);
        });
    };
    const double step = UserDefaults::deferredWriteDelay / 10;
    for (int retile = 1; retile <= 9; ++retile) {
        change(retile);
        queue.advance(step);
    }
    // At 0.9 of the delay nine makers have been handed over and none has run: a new one replaces
    // the one before it.
    EXPECT_EQ(made, 0);
    queue.advance(step);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(files->writes, 1);
    EXPECT_EQ(UserDefaults("d", path, files).integer("layouts"), 9);

    // Each entry is one way for a value to leave the domain. The flush entry reads through a
    // second instance, so it proves that the made value reached the file, and gives -1 if the
    // flush failed.
    const std::pair<const char*, std::function<int64_t()>> readers[] = {
        {"object", [&] { return d->integer("layouts"); }},
        {"dictionary", [&] { return *d->dictionaryRepresentation().at("layouts").asInteger(); }},
        {"flush", [&] { return d->synchronize() ? UserDefaults("d", path, files).integer("layouts") : -1; }},
    };
    int64_t next = 10;
    for (const auto& [name, read] : readers) {
        change(next);
        // Two changes before one read: the first maker must be dropped unrun. In the first round
        // 10 is replaced by 11, and 11 is what the reader must see, with one run counted.
        change(next + 1);
        made = 0;
        EXPECT_EQ(read(), next + 1) << name;
        EXPECT_EQ(made, 1) << name;
        // A second read takes the value already made, so the count stays at 1.
        EXPECT_EQ(d->integer("layouts"), next + 1) << name;
        EXPECT_EQ(made, 1) << name << ": made once until the next change";
        next += 2;
    }

    // A value set over a maker wins, and the maker never runs.
    change(50);
    d->set("layouts", int64_t{60});
    made = 0;
    queue.advance(10 * UserDefaults::deferredWriteDelay);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(UserDefaults("d", path, files).integer("layouts"), 60);

    // A value made equal to the stored one writes nothing; a maker left at the end is made then.
    const int writes = files->writes;
    // The maker now returns 60, which the file already holds. It has to run for that to be known,
    // but no write follows.
    change(60);
    queue.advance(10 * UserDefaults::deferredWriteDelay);
    EXPECT_EQ(files->writes, writes);
    change(70);
    d.reset();
    EXPECT_EQ(UserDefaults("d", path, files).integer("layouts"), 70);
}

// A cache of a stored value tells from the stamp whether the key still holds what it stored.
TEST(UserDefaults, AKeysChangeStampIsNewWithEveryChangeOfItInAnyDomain) {
    UserDefaults a("a"), b("b");
    // A key that was never changed in the domain has the stamp 0, so a cache can tell that case
    // apart.
    EXPECT_EQ(a.changeStamp("k"), 0u);
    // Shared by both domains on purpose: a stamp from one must not turn up in the other, or a
    // cache that is switched between domains could take an old value for a current one.
    std::set<uint64_t> seen;
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"set", [&] { a.set("k", 1); }},
        {"same value", [&] { a.set("k", 1); }},
        {"maker", [&] { a.setDeferred("k", [] { return std::optional<PropertyValue>(2); }); }},
        {"remove", [&] { a.remove("k"); }},
        {"other domain", [&] { b.set("k", 1); }},
    };
    for (const auto& [name, change] : changes) {
        change();
        // The name is compared as a std::string because comparing two character pointers would
        // compare addresses.
        const uint64_t stamp = name == std::string("other domain") ? b.changeStamp("k") : a.changeStamp("k");
        // Inserting fails when the stamp was seen before, so even storing the same value again
        // must bring a new one.
        EXPECT_TRUE(seen.insert(stamp).second) << name;
    }
    const uint64_t stamp = a.changeStamp("k");
    a.set("other", 1);
    a.setDeferred("k", [] { return std::optional<PropertyValue>(3); });
    // Taken before the maker has run: handing it over already counts as the change.
    const uint64_t made = a.changeStamp("k");
    EXPECT_NE(made, stamp);
    EXPECT_EQ(a.integer("k"), 3);
    EXPECT_EQ(a.changeStamp("k"), made) << "making the value is not a change of it";
}

// Files whose writes wait at a gate until the test opens it, so that a test acts while a write is under
// way, and that note the thread each write ran on.
class DefaultsGatedFiles : public FileSystem {
  public:
    using FileSystem::writeFileAtomically;

    std::error_code writeFileAtomically(const std::string& path, std::string_view data,
                                        mode_t mode = 0600) override {
        {
            // The lock is held for the count and the wait but not for the real write, so the test
            // can call the other methods while the file is being written.
            std::unique_lock lock(mutex_);
            // Counted on arrival at the gate, before the wait, so the count includes a write that
            // is still held.
            ++started_;
            threads_.insert(std::this_thread::get_id());
            // One condition variable serves both sides, the test waiting for a write to start and
            // writes waiting for the gate, so every waiter is woken and checks its own condition.
            changed_.notify_all();
            // The gate stays open once opened, so later writes pass without waiting.
            changed_.wait(lock, [&] { return open_; });
        }
        return FileSystem::writeFileAtomically(path, data, mode);
    }
    // Bounded only so that a fault fails the test instead of hanging it.
    bool waitUntilStarted(int writes) {
        std::unique_lock lock(mutex_);
        // Returns false when the time runs out. At least the given number is enough, so a write
        // that started before this call counts too.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_ >= writes; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // Returns a copy made under the lock, because a writer may add its thread at any moment.
    std::set<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    // Guards the three values below, which the test and the writer's thread both use.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int started_ = 0;
    std::set<std::thread::id> threads_;
};

TEST(UserDefaults, AWriterWritesEachTurnsChangesOnceWhileTheQueueGoesOnAndAFlushWaitsForIt) {
    TempDir dir;
    ManualMainQueue queue;
    SerialQueue writer("defaults-test");
    auto files = std::make_shared<DefaultsGatedFiles>();
    const std::string path = dir.file("config/d.json");
    UserDefaults d("d", path, files);
    // With a writer given, the queue's turn hands over the changes and the writer's thread does
    // the file work.
    d.setPersistenceQueue(&queue, &writer);
    for (int i = 0; i < 50; ++i) d.set("k" + std::to_string(i), int64_t{i});
    // The turn ends and the queue is free while the write is held at the gate.
    queue.runUntilIdle();
    // The writer's thread runs in its own time, so the test must wait until it has reached the
    // gate before it can claim that a write is under way.
    ASSERT_TRUE(files->waitUntilStarted(1));
    EXPECT_FALSE(files->threads().contains(std::this_thread::get_id()));
    // The held write carries the 50 values of the turn before, so this change needs a second
    // write.
    d.set("late", "after the snapshot");
    // A read is answered from memory and does not wait for the writer. If it did, the test would
    // hang here, with the gate still closed.
    EXPECT_EQ(d.integer("k49"), 49);
    queue.runUntilIdle();

    // The flush waits for the write under way, then writes what came after it.
    std::thread opener([&] { files->open(); });
    EXPECT_TRUE(d.synchronize());
    opener.join();
    writer.sync([] {});  // the write queued for "late" finds it written
    // One write for the 50 values and one for "late". The flush and the write queued for the same
    // change must not both write it.
    EXPECT_EQ(files->started(), 2);
    const UserDefaults reread("d", path, files);
    EXPECT_EQ(reread.dictionaryRepresentation().size(), 51u);
    EXPECT_EQ(reread.string("late"), "after the snapshot");
    EXPECT_EQ(fileMode(path), 0600);
    std::vector<std::string> names;
    ASSERT_FALSE(files->listDirectory(dir.file("config"), names));
    // An atomic write must leave no temporary file beside the finished one.
    EXPECT_EQ(names, std::vector<std::string>{"d.json"});
}

TEST(UserDefaults, ADomainGoingAwayWaitsForItsWriterAndWritesWhatIsLeft) {
    TempDir dir;
    ManualMainQueue queue;
    SerialQueue writer("defaults-test");
    auto files = std::make_shared<DefaultsGatedFiles>();
    const std::string path = dir.file("d.json");
    auto d = std::make_unique<UserDefaults>("d", path, files);
    d->setPersistenceQueue(&queue, &writer);
    d->set("a", 1);
    queue.runUntilIdle();
    ASSERT_TRUE(files->waitUntilStarted(1));
    d->set("b", 2);
    queue.runUntilIdle();  // a second write queued behind the one held
    d->set("c", 3);        // and a change whose turn has not ended
    // The gate has to open before the domain is destroyed: the destructor waits for the held write
    // and would otherwise never return.
    files->open();
    d.reset();
    const UserDefaults reread("d", path, files);
    // The values are 1, 2 and 3 and a missing key reads as 0, so a sum of 6 shows that the
    // written, the queued and the unfinished change all arrived.
    EXPECT_EQ(reread.integer("a") + reread.integer("b") + reread.integer("c"), 6);
    // The number itself is not checked, just that work left on the queue and the writer writes
    // nothing more after the domain is gone.
    const int writes = files->started();
    queue.runUntilIdle();
    writer.sync([] {});
    EXPECT_EQ(files->started(), writes);
}

TEST(UserDefaults, AWritersFailedSaveIsReportedOnTheQueueAndStaysPending) {
    TempDir dir;
    ManualMainQueue queue;
    SerialQueue writer("defaults-test");
    auto files = std::make_shared<DefaultsFaultyFiles>();
    const std::string path = dir.file("d.json");
    files->unwritable.insert(path);
    // Keeps the thread of each report. One comparison below then proves both that there was a
    // single report and that it came on the queue's thread.
    std::vector<std::thread::id> reportedOn;
    UserDefaults d("d", path, files,
                   [&](const UserDefaults::Problem&) { reportedOn.push_back(std::this_thread::get_id()); });
    d.setPersistenceQueue(&queue, &writer);
    d.set("a", 1);
    queue.runUntilIdle();
    // Waits until the writer has finished its attempt, which must be over before the plain counter
    // in files is read.
    writer.sync([] {});
    EXPECT_EQ(files->writes, 1);
    // The writer may post its report while the turn above still runs; either way it is told here.
    queue.runUntilIdle();
    EXPECT_EQ(reportedOn, std::vector<std::thread::id>{std::this_thread::get_id()});
    files->unwritable.clear();
    // The failed change was kept, so a flush can write it once the disk has room, with no new set.
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults("d", path, files).integer("a"), 1);
}

// A change that could not be written stays pending: storing the same value again, or removing a key that
// is already gone, tries the write again, on the queue's turn as any change.
TEST(UserDefaults, AfterAFailedWriteTheSameChangeAgainWritesWhatIsPending) {
    // Neither repeat alters the domain, so in normal times neither would cause a write; here they
    // must still retry what failed before.
    const std::vector<std::pair<const char*, std::function<void(UserDefaults&)>>> repeats = {
        {"same value", [](UserDefaults& d) { d.set("language", "en"); }},
        {"key already gone", [](UserDefaults& d) { d.remove("never-stored"); }},
    };
    for (const auto& [name, repeat] : repeats) {
        SCOPED_TRACE(name);
        TempDir dir;
        ManualMainQueue queue;
        auto files = std::make_shared<DefaultsFaultyFiles>();
        const std::string path = dir.file("d.json");
        UserDefaults d("d", path, files);
        d.setPersistenceQueue(&queue);
        files->unwritable.insert(path);
        d.set("language", "en");
        queue.runUntilIdle();
        // The refused attempt is counted, so the successful one below brings the count to 2.
        ASSERT_EQ(files->writes, 1);
        ASSERT_FALSE(files->exists(path));

        files->unwritable.clear();
        repeat(d);
        queue.runUntilIdle();
        EXPECT_EQ(files->writes, 2);
        EXPECT_EQ(UserDefaults("d", path, files).string("language"), "en");
        // The same repeat after a success must stay without effect on the file, which separates
        // retrying from writing each time.
        repeat(d);
        queue.runUntilIdle();
        EXPECT_EQ(files->writes, 2) << "written once it succeeded: nothing is pending any more";
    }
}

TEST(UserDefaults, EachWriteHoldsTheWholeDomainAndTheSameValueAgainIsNotifiedButNotWritten) {
    TempDir dir;
    ManualMainQueue queue;
    NotificationCenter center;
    auto files = std::make_shared<DefaultsFaultyFiles>();
    const std::string path = dir.file("d.json");
    UserDefaults d("d", path, files);
    d.setNotificationCenter(&center);
    d.setPersistenceQueue(&queue);
    int changes = 0;
    center.addObserver(UserDefaults::didChangeNotification, &d, Delivery::postingThread,
                       [&](const Notification&) { ++changes; });
    const PropertyValue::Dictionary nested{
        {"rows", PropertyValue::Array{int64_t{1}, 2.5, PropertyValue::Dictionary{{"deep", "x"}}}},
        {"empty", PropertyValue::Array{}}};
    d.set("b", true);
    d.set("s", "é\n\"quoted\"");
    // The quote sits in the key here, so keys need the same escaping as values.
    d.set("k\"ey", Bytes{0, 255, 10});
    d.set("nested", nested);
    d.set("gone", int64_t{1});
    // Each step changes the domain in another way; the file is then the whole domain encoded anew.
    const std::vector<std::function<void()>> steps = {
        [] {},
        [&] { d.set("b", false); },
        [&] { d.remove("gone"); },
        [&] {
            auto changed = nested;
            changed["rows"] = PropertyValue::Array{};
            d.set("nested", changed);
        },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i]();
        queue.runUntilIdle();
        // Compared with the whole domain encoded from scratch, a file that kept an old value or
        // left out a key would differ in its text.
        EXPECT_EQ(fileText(path), UserDefaults::encodeDomain(d.dictionaryRepresentation()));
        EXPECT_EQ(UserDefaults("d", path, files).dictionaryRepresentation(), d.dictionaryRepresentation());
    }
    const int writes = files->writes;
    // Taken just before the same value is stored again, so the last two checks can tell a spared
    // write from a spared notification.
    const int told = changes;
    d.set("b", false);
    queue.runUntilIdle();
    EXPECT_EQ(files->writes, writes);
    EXPECT_EQ(changes, told + 1);
}

// A start stores many values the file already holds: those writes are spared, the notifications are not.
TEST(UserDefaults, StoringWhatTheFileAlreadyHoldsWritesNothing) {
    TempDir dir;
    const std::string path = dir.file("config/d.json");
    const PropertyValue::Dictionary stored = {
        {"int", int64_t{7}},
        {"real", 0.25},
        {"text", "three columns"},
        {"flag", true},
        {"data", Bytes{1, 2, 3}},
        {"list", PropertyValue::Array{"a", int64_t{2}}},
        {"dict", PropertyValue::Dictionary{{"x", int64_t{1}}, {"y", "z"}}},
    };
    {
        // Ends before the second domain opens, so that one starts from a file which already holds
        // all the values.
        UserDefaults first("d", path, std::make_shared<FileSystem>());
        for (const auto& [k, v] : stored) first.set(k, v);
    }
    ManualMainQueue queue;
    NotificationCenter center;
    auto files = std::make_shared<DefaultsFaultyFiles>();
    UserDefaults d("d", path, files);
    d.setNotificationCenter(&center);
    d.setPersistenceQueue(&queue);
    int changes = 0;
    center.addObserver(UserDefaults::didChangeNotification, &d, Delivery::postingThread,
                       [&](const Notification&) { ++changes; });
    for (const auto& [k, v] : stored) d.set(k, v);
    queue.runUntilIdle();
    EXPECT_EQ(files->writes, 0);
    EXPECT_EQ(changes, static_cast<int>(stored.size()));

    // A value that differs in one nested item, or a new key, is written.
    d.set("dict", PropertyValue::Dictionary{{"x", int64_t{1}}, {"y", "w"}});
    queue.runUntilIdle();
    EXPECT_EQ(files->writes, 1);
    // A missing key also reads as 0, but storing 0 under a new key is still a change and has to be
    // written.
    d.set("new", int64_t{0});
    queue.runUntilIdle();
    EXPECT_EQ(files->writes, 2);
    EXPECT_EQ(UserDefaults("d", path, files).dictionary("dict")->at("y"), PropertyValue("w"));
}

// Start-up stores values over several turns; they are written once, when the hold ends.
TEST(UserDefaults, HeldWritesAreWrittenTogetherWhenReleased) {
    TempDir dir;
    ManualMainQueue queue;
    auto files = std::make_shared<DefaultsFaultyFiles>();
    UserDefaultsDomains domains(dir.file("config"), files);
    domains.setPersistenceQueue(&queue);
    domains.holdWrites(true);
    // The domain is first opened after the hold began, and the hold applies to it.
    UserDefaults& d = domains.domain("d");
    for (int turn = 0; turn < 4; ++turn) {
        d.set("turn" + std::to_string(turn), int64_t{turn});
        // Each pass ends a turn, which would write without the hold; four turns pass with no
        // write.
        queue.runUntilIdle();
    }
    EXPECT_EQ(files->writes, 0);
    domains.holdWrites(false);
    queue.runUntilIdle();
    EXPECT_EQ(files->writes, 1);
    EXPECT_EQ(UserDefaults("d", dir.file("config/d.json"), files).dictionaryRepresentation().size(), 4u);

    // A domain opened during the hold is held too; reading the file first still writes it at once.
    domains.holdWrites(true);
    UserDefaults& later = domains.domain("later");
    later.set("k", true);
    queue.runUntilIdle();
    EXPECT_EQ(files->writes, 1);
    // An explicit flush goes ahead in spite of the hold, since someone is about to read the file.
    EXPECT_TRUE(later.synchronize());
    EXPECT_EQ(files->writes, 2);
    domains.holdWrites(false);
    queue.runUntilIdle();
    EXPECT_EQ(files->writes, 2);  // nothing left to write
}

TEST(UserDefaults, PostsAChangeNotificationForSetAndRemove) {
    NotificationCenter center;
    UserDefaults d;
    d.setNotificationCenter(&center);
    int changes = 0;
    center.addObserver(UserDefaults::didChangeNotification, &d, Delivery::postingThread,
                       [&](const Notification&) { ++changes; });
    d.set("a", 1);
    // The key exists, so removing it is a change; the set and this remove make the two that are
    // counted.
    d.remove("a");
    d.remove("a");  // nothing to remove: no change
    EXPECT_EQ(changes, 2);
}

TEST(UserDefaultsDomains, OpensEachDomainOnceAndKeepsNamesOutOfThePath) {
    TempDir dir;
    UserDefaultsDomains domains(dir.path(), std::make_shared<FileSystem>());
    auto& a = domains.domain("com.example.one");
    // Both calls must give the same object, or two copies of one domain could overwrite each
    // other's changes in the file.
    EXPECT_EQ(&a, &domains.domain("com.example.one"));
    auto& evil = domains.domain("../escape");
    evil.set("k", 1);
    // Joined to the folder as it stands, the name "../escape" would lead one level up. The file
    // must lie directly in the domains folder whatever the name holds.
    EXPECT_EQ(quenvale::platform::paths::parent(*evil.filePath()), dir.path());
}

}  // namespace user_defaults_tests
