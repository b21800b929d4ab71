// What the configuration files of the application folder have in common when they are read at start: a
// bound on their size, and nothing but a regular file is read.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Services/Persistence/ConfigurationFile.hpp"
#include "Services/Persistence/MouseBindingStore.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Services/Persistence/ShortcutConfigStore.hpp"
#include "StoreFileFixture.hpp"

namespace quenvale::testing {
namespace {

// Puts files of the wrong size or kind in the place of each store's configuration and checks that
// loading refuses them, moves them to a backup name and logs the reason. The stores have unrelated
// types, so a table of functions lets the same cases run over each of them. A file of exactly the
// allowed size must still load. A separate test counts how often the shortcut file is read while
// it is restored.
class ConfigurationFileTest : public StoreFileTest {
  protected:
    // Hides the types of the stores: saveValid writes a file the store accepts, and loads tells
    // whether it gave a value.
    struct Store {
        const char* fileName;
        const char* stem;
        std::function<void(const std::string&)> saveValid;
        std::function<bool(const std::string&)> loads;
    };
    const Store stores[3] = {
        {"presets.json", "presets", [](const std::string& p) { PresetStore::save({}, p); },
         [](const std::string& p) { return PresetStore::load(p).has_value(); }},
        {"mouse.json", "mouse",
         [](const std::string& p) {
             MouseBindingStore::save(MouseBindingStore::Configuration::defaultConfiguration(), p);
         },
         [](const std::string& p) { return MouseBindingStore::load(p).has_value(); }},
        {"shortcuts.json", "shortcuts", [](const std::string& p) { ShortcutConfigStore::save({}, p); },
         [](const std::string& p) { return ShortcutConfigStore::load(p).has_value(); }},
    };
    // The stamp is the same throughout a test, so successive cases of one store share this name
    // and must clear it.
    std::string backup(const Store& store) const {
        return appFile(std::string(store.stem) + ".corrupt-" + stamp + ".json");
    }
    // Uses lstat so that a link is reported as a link and not as its target. A missing path gives
    // 0, which equals none of the expected kinds.
    static mode_t kind(const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
    }
    // A missing path gives -1, which keeps it apart from an empty file.
    static off_t size(const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_size : -1;
    }
    // The store's own valid file, padded with blanks to `bytes`.
    void writePaddedValid(const Store& store, const std::string& path, size_t bytes) {
        // JSON allows blanks after the value, so the padded file still decodes. The size asked for
        // must not be below the store's own text, or resize would cut it.
        store.saveValid(path);
        std::string text = readText(path);
        text.resize(bytes, ' ');
        writeText(path, text);
    }
};

TEST_F(ConfigurationFileTest, AFileOverTheBoundOrNotARegularFileIsSetAsideUnreadWithItsReason) {
    const size_t bound = ConfigurationFile::maximumFileSize;
    for (const auto& store : stores) {
        const std::string path = appFile(store.fileName);
        struct Case {
            const char* name;
            std::function<void()> make;
            const char* reason;
            mode_t keptAs;
        } cases[] = {
            // Its content would decode: only its size is wrong.
            {"valid but one byte over the bound", [&] { writePaddedValid(store, path, bound + 1); },
             "reason=too_large", S_IFREG},
            {"a sparse gibibyte",
             [&] {
                 // The file must exist before truncate can extend it. It then reports 2^30 bytes
                 // without that much data being written.
                 writeText(path, "");
                 ASSERT_EQ(::truncate(path.c_str(), off_t(1) << 30), 0);
             },
             "reason=too_large", S_IFREG},
            {"a link to a device", [&] { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); },
             "reason=not_a_file", S_IFLNK},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(store.fileName) + ": " + c.name);
            c.make();
            // Taken before loading, because the path is gone afterwards; an equal size at the
            // backup shows the file was moved whole. For the link, both sizes are those of the
            // link itself.
            const off_t before = size(path);
            EXPECT_FALSE(store.loads(path));
            EXPECT_FALSE(files->exists(path));
            EXPECT_EQ(kind(backup(store)), c.keptAs);
            EXPECT_EQ(size(backup(store)), before);
            // The log keeps the lines of earlier cases and stores, so only the newest match
            // belongs to this one.
            const auto lines = logLinesWith(std::string(store.stem) + ".file_corrupt backedUp=");
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
            // removeItem returns an error code, which is false on success. The backup has to go so
            // that the next case finds the name free.
            ASSERT_FALSE(files->removeItem(backup(store)));
        }
        // A FIFO with no writer would hold the start forever.
        {
            SCOPED_TRACE(std::string(store.fileName) + ": a FIFO");
            const FifoWithoutWriter fifo(path);
            EXPECT_FALSE(store.loads(path));
            EXPECT_EQ(kind(backup(store)), S_IFIFO);
            const auto lines = logLinesWith(std::string(store.stem) + ".file_corrupt backedUp=");
            EXPECT_NE(lines.back().find("reason=not_a_file"), std::string::npos) << lines.back();
            ASSERT_FALSE(files->removeItem(backup(store)));
        }
        // The bound itself is fine.
        writePaddedValid(store, path, bound);
        EXPECT_TRUE(store.loads(path)) << store.fileName;
    }
}

TEST_F(ConfigurationFileTest, RestoringShortcutsReadsTheFileOnceWhetherOrNotItHoldsTheDefaults) {
    const std::string path = appFile("shortcuts.json");
    ShortcutConfigStore::save(
        {{"Quenvale.Shortcuts.v1", bytes(R"({"left":{"keyCode":0,"modifierFlagsRawValue":786432}})")}}, path);
    // Forgets any reads made while saving, so the count below belongs to the restore alone.
    files->reads.clear();
    EXPECT_EQ(ShortcutConfigStore::restoreIntoDefaults(defaults, path), 1);
    EXPECT_EQ(files->reads[path], 1);

    // Now in step with the defaults.
    files->reads.clear();
    // Starts false, so a true value must come from the call. The first restore brought the
    // defaults into step, yet the second still returns 1 and reads once.
    bool inStep = false;
    EXPECT_EQ(ShortcutConfigStore::restoreIntoDefaults(defaults, path, ConfigurationFile::Context::current(),
                                                       &inStep),
              1);
    EXPECT_TRUE(inStep);
    EXPECT_EQ(files->reads[path], 1);
}

}  // namespace
}  // namespace quenvale::testing
