// The preset store: loading, publishing, saving, and damaged files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Services/Persistence/PresetStore.hpp"
#include "StoreFileFixture.hpp"

namespace quenvale::testing {
namespace {

using P = LayoutEngine::LayoutPreset;

// Drives a PresetStore on presets.json in the fixture's application folder and checks both sides
// of it: the entries and change signal in memory, and the bytes left on disk. A second store built
// on the same path reads the file afresh, so comparing its entries with the first store's shows
// what was really saved. The fixture's clock supplies the stamp in the backup name, so two damaged
// files in the same second compete for one name until the queue advances. Failing reads and moves
// are switched on in the fixture's file system by path.
class PresetStoreTest : public StoreFileTest {
  protected:
    std::string path() const { return appFile("presets.json"); }
    std::vector<P> allKinds() const {
        return {LayoutEngine::allPresets.begin(), LayoutEngine::allPresets.end()};
    }
    std::string backupName() const { return std::string("presets.corrupt-") + stamp + ".json"; }
};

TEST_F(PresetStoreTest, StartsFromTheDefaultsAndWritesNothingUntilAChange) {
    PresetStore store(path());
    int changes = 0;
    store.entriesChanged().subscribe([&] { ++changes; });
    EXPECT_EQ(store.orderedKinds(), allKinds());
    EXPECT_TRUE(store.availableKinds().empty());

    // grid2x2 is among the defaults, and a new title does not make it a second entry, so this
    // neither signals nor writes.
    store.add(P::grid2x2, std::string("Other title"));  // listed already
    store.move(store.entries()[0].id, 0);               // no effect
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(files->exists(path()));

    // The eight defaults have indexes 0 to 7, so this moves the first, twoColumns, to the very
    // end. It is the first call with an effect, and it creates the file.
    store.move(store.entries()[0].id, 7);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store.orderedKinds().back(), P::twoColumns);
    // Owner-only access: read and write for the file, plus search for the folder.
    EXPECT_EQ(fileMode(path()), 0600);
    EXPECT_EQ(fileMode(appFolder()), 0700);
    // A store that failed to read the file would have the default order with twoColumns first, so
    // equality shows that the move was saved.
    EXPECT_EQ(PresetStore(path()).entries(), store.entries());
}

TEST_F(PresetStoreTest, FileIsVersionedPrettyPrintedWithSortedKeys) {
    PresetStore store(path());
    // The blanks around the title are trimmed before it is stored.
    store.rename(store.entries()[1].id, std::string(" Trois "));
    const std::string text = readText(path());
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json.at("version"), 1);
    EXPECT_EQ(json.at("entries").size(), 8u);
    EXPECT_EQ(json.at("entries")[1].at("customTitle"), "Trois");
    // An entry without its own title leaves the key out instead of storing null.
    EXPECT_FALSE(json.at("entries")[0].contains("customTitle"));
    EXPECT_NE(text.find('\n'), std::string::npos);
    EXPECT_LT(text.find("\"entries\""), text.find("\"version\""));
    // The search starts at the one custom title, in the second entry. Searching from the start
    // would find the id of the first entry, which has no title to compare with.
    const size_t title = text.find("\"customTitle\"");
    EXPECT_LT(text.find("\"id\"", title), text.find("\"kind\"", title));
}

TEST_F(PresetStoreTest, ResetToDefaultsAlwaysPublishesAndWrites) {
    PresetStore store(path());
    int changes = 0;
    store.entriesChanged().subscribe([&] { ++changes; });
    const auto before = store.entries();
    // The store already holds the defaults, yet a reset counts as a change because it builds new
    // entries: the kinds stay the same while the ids differ.
    store.resetToDefaults();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store.orderedKinds(), allKinds());
    EXPECT_NE(store.entries()[0].id, before[0].id);
    EXPECT_TRUE(files->exists(path()));
}

TEST_F(PresetStoreTest, LoadsAnyVersionAndKeepsAnEmptyList) {
    const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    // Version 2 loads like version 1: the number has to be there, but its value does not decide
    // whether the file is accepted.
    writeText(path(), R"({"version": 2, "entries": [{"id": ")" + id + R"(", "kind": "mainCenter"}]})");
    PresetStore two(path());
    ASSERT_EQ(two.entries().size(), 1u);
    EXPECT_EQ(two.entries()[0].id.uuidString(), id);

    writeText(path(), R"({"version": 1, "entries": []})");
    PresetStore empty(path());
    // An empty list is a valid stored state, unlike a missing file, so the defaults are not put
    // back and all eight kinds can be added.
    EXPECT_TRUE(empty.entries().empty());
    EXPECT_TRUE(empty.orderedKinds().empty());
    EXPECT_EQ(empty.availableKinds().size(), 8u);
}

TEST_F(PresetStoreTest, DamagedFilesAreSetAsideAndTheDefaultsApply) {
    // In order: not JSON, no version, no entries, a version that is text, an id that is no UUID,
    // and an unknown kind. One bad entry condemns the whole file.
    const std::string damaged[] = {
        "plain text",
        R"({"entries": []})",
        R"({"version": 1})",
        R"({"version": "1", "entries": []})",
        R"({"version": 1, "entries": [{"id": "nope", "kind": "grid2x2"}]})",
        R"({"version": 1, "entries": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "kind": "grid9x9"}]})",
    };
    for (const auto& text : damaged) {
        writeText(path(), text);
        PresetStore store(path());
        EXPECT_EQ(store.orderedKinds(), allKinds()) << text;
        // Loading moves the damaged file away and does not write the defaults in its place, so
        // nothing is left at the path.
        EXPECT_FALSE(files->exists(path())) << text;
        EXPECT_EQ(readText(appFile(backupName())), text);
        // The clock stands still in this loop, so every round uses the same backup name. A backup
        // left here would block the next round's move.
        ASSERT_FALSE(files->removeItem(appFile(backupName())));
    }
    const auto warnings = logLinesWith("presets.file_corrupt backedUp=" + backupName());
    EXPECT_EQ(warnings.size(), std::size(damaged));
    EXPECT_NE(warnings[0].find("WARN"), std::string::npos);
    EXPECT_NE(warnings[0].find("PresetStore"), std::string::npos);
}

TEST_F(PresetStoreTest, ADamagedFileThatCannotBeMovedIsNamedAndNeverOverwritten) {
    // The backup name for this second is taken, so the damaged file cannot be moved and stays
    // where it is.
    writeText(appFile(backupName()), "an earlier backup");
    writeText(path(), "second damaged file in the same second");
    PresetStore store(path());
    EXPECT_EQ(store.orderedKinds(), allKinds());
    EXPECT_EQ(logLinesWith("backedUp=").size(), 0u);
    EXPECT_EQ(logLinesWith("presets.file_corrupt backupFailed=" + backupName()).size(), 1u);

    // The entry goes in memory, but the save is skipped while the damaged file still holds the
    // path.
    store.remove(store.entries()[0].id);
    EXPECT_EQ(readText(path()), "second damaged file in the same second");
    EXPECT_EQ(logLinesWith("presets.save_skipped").size(), 1u);

    queue.advance(1);  // a new stamp: the file can be set aside now, and the change is written
    store.remove(store.entries()[0].id);
    EXPECT_EQ(readText(appFile("presets.corrupt-2027-01-15T08-00-01Z.json")),
              "second damaged file in the same second");
    // The write carries the whole list, so the removal whose save was skipped reaches the file
    // together with the second one.
    EXPECT_EQ(PresetStore(path()).entries(), store.entries());
}

TEST_F(PresetStoreTest, AnUnreadableFileIsTreatedAsDamaged) {
    writeText(path(), R"({"version": 1, "entries": []})");
    // The content is valid JSON; only the failing read makes it count as damaged, and the failing
    // move keeps it in place.
    files->failReads.insert(path());
    files->failMoves.insert(path());
    PresetStore store(path());
    EXPECT_EQ(store.orderedKinds(), allKinds());
    ASSERT_EQ(logLinesWith("presets.file_corrupt backupFailed=").size(), 1u);
    EXPECT_NE(logLinesWith("backupFailed=")[0].find("reason=unreadable"), std::string::npos);

    // Even a reset, which otherwise writes every time, leaves a file alone that could not be set
    // aside.
    store.resetToDefaults();
    EXPECT_EQ(readText(path()), R"({"version": 1, "entries": []})");

    // The next save tries the move again. It works although reads still fail, and the backup holds
    // the original bytes.
    files->failMoves.clear();
    store.resetToDefaults();
    EXPECT_EQ(logLinesWith("presets.file_corrupt backedUp=" + backupName()).size(), 1u);
    EXPECT_EQ(readText(appFile(backupName())), R"({"version": 1, "entries": []})");
    // Reads must work again before a second store can load what was saved.
    files->failReads.clear();
    EXPECT_EQ(PresetStore(path()).entries(), store.entries());
}

}  // namespace
}  // namespace quenvale::testing
