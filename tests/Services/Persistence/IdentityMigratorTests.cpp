// The one-time migration from the former product, on a fixture of its folder and defaults domains.
#include <gtest/gtest.h>

#include "Services/Persistence/IdentityMigrator.hpp"
#include "StoreFileFixture.hpp"

namespace quenvale::testing {
namespace {

using platform::PropertyValue;

// Runs the migration on two former defaults domains and a former folder of three files, all set up
// by the constructor, then checks the new defaults, the new folder and the returned outcome. Each
// test arranges its special case before the first call to migrateIfNeeded, because that call sets
// the marker even when the file step fails. Once the marker is set, a further call gives no
// outcome and copies nothing.
class IdentityMigratorTest : public StoreFileTest {
  protected:
    IdentityMigratorTest() {
        platform.defaultsDomains = &domains;
        auto& first = domains.domain("com.vesk.Corvastine");
        first.set("Corvastine.Language", "en");
        first.set("Corvastine.Settings.v2", platform::Bytes{'{', '}'});
        // The former marker is false, and the new one must still end up true, so it cannot simply
        // be carried over or counted as a copied key.
        first.set("Corvastine.IdentityMigration.v1", false);
        // This key lacks the product prefix and must stay behind.
        first.set("NSWindow Frame", "0 0 10 10");
        auto& second = domains.domain("com.tundex.Corvastine");
        second.set("Corvastine.Language", "de");
        // Only the second domain has this key, so its arrival proves that domain is read as well,
        // while the Language above it loses to the first.
        second.set("Corvastine.WindowRules.v1", platform::Bytes{'[', ']'});
        for (const char* name : {"shortcuts.json", "mouse.json", "presets.json"})
            writeText(former(name), std::string("former ") + name);
    }
    std::string former(const std::string& name = "") const {
        const std::string folder = ProductIdentity::previousApplicationSupportDirectory();
        return name.empty() ? folder : folder + "/" + name;
    }

    platform::UserDefaultsDomains domains{home.file("config/Quenvale"), files};
};

TEST_F(IdentityMigratorTest, CopiesKeysAndFilesOnceWithoutReplacingAnything) {
    defaults.set("Quenvale.Settings.v2", platform::Bytes{'x'});
    writeText(appFile("mouse.json"), "present");

    const auto outcome = IdentityMigrator::migrateIfNeeded();
    ASSERT_TRUE(outcome);
    // Two defaults are copied, Language and WindowRules, since Settings is already present. Two
    // files are copied, since mouse.json is already present.
    EXPECT_EQ(*outcome, (IdentityMigrator::Outcome{2, 2, {}}));
    EXPECT_EQ(defaults.object("Quenvale.Language"), PropertyValue("en"));  // the first domain wins
    EXPECT_EQ(defaults.object("Quenvale.WindowRules.v1"), PropertyValue(platform::Bytes{'[', ']'}));
    EXPECT_EQ(defaults.object("Quenvale.Settings.v2"), PropertyValue(platform::Bytes{'x'}));
    EXPECT_EQ(defaults.object("Quenvale.IdentityMigration.v1"), PropertyValue(true));
    EXPECT_FALSE(defaults.object("Quenvale.NSWindow Frame"));
    EXPECT_EQ(readText(appFile("shortcuts.json")), "former shortcuts.json");
    EXPECT_EQ(readText(appFile("presets.json")), "former presets.json");
    EXPECT_EQ(readText(appFile("mouse.json")), "present");

    // One copied file is deleted and one former key added, so a second run that did any work would
    // show in either place.
    ASSERT_FALSE(files->removeItem(appFile("presets.json")));
    domains.domain("com.vesk.Corvastine").set("Corvastine.DidShowOnboarding", true);
    EXPECT_FALSE(IdentityMigrator::migrateIfNeeded());
    EXPECT_FALSE(files->exists(appFile("presets.json")));
    EXPECT_FALSE(defaults.object("Quenvale.DidShowOnboarding"));
}

TEST_F(IdentityMigratorTest, WithoutAFormerFolderNoFileIsCopiedAndTheMarkerIsSetAnyway) {
    for (const char* name : {"shortcuts.json", "mouse.json", "presets.json"})
        ASSERT_FALSE(files->removeItem(former(name)));
    ASSERT_FALSE(files->removeItem(former()));
    const auto outcome = IdentityMigrator::migrateIfNeeded();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->migratedFilesCount, 0);
    EXPECT_TRUE(outcome->failures.empty());
    // With nothing to copy, the new folder is not created either.
    EXPECT_FALSE(files->exists(appFolder()));
    EXPECT_TRUE(defaults.boolValue(IdentityMigrator::markerKey));
}

TEST_F(IdentityMigratorTest, AFailedCopyEndsTheFileStepAndIsReportedAndLogged) {
    files->failCopies.insert(former("shortcuts.json"));
    const auto outcome = IdentityMigrator::migrateIfNeeded();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->migratedFilesCount, 0);
    ASSERT_EQ(outcome->failures.size(), 1u);
    EXPECT_NE(outcome->failures[0].find("file=shortcuts.json"), std::string::npos);
    // mouse.json could have been copied, but the step stops at the first failure, which is also
    // why only one failure is listed.
    EXPECT_FALSE(files->exists(appFile("mouse.json")));
    EXPECT_TRUE(defaults.boolValue(IdentityMigrator::markerKey));
    EXPECT_EQ(fileMode(appFolder()), 0700);

    IdentityMigrator::logOutcome(*outcome);
    // Three defaults here, because no Settings value was stored beforehand to block the copy.
    EXPECT_EQ(logLinesWith("identity.migrated defaults=3 files=0").size(), 1u);
    const auto warnings = logLinesWith("identity.migration_failed step=copy file=shortcuts.json");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("WARN"), std::string::npos);
}

TEST_F(IdentityMigratorTest, AFolderThatCannotBeCreatedIsReported) {
    files->failDirectories.insert(appFolder());
    const auto outcome = IdentityMigrator::migrateIfNeeded();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->migratedFilesCount, 0);
    ASSERT_EQ(outcome->failures.size(), 1u);
    // Finding the text at position 0 means the message starts with it; what follows the equals
    // sign is left open.
    EXPECT_EQ(outcome->failures[0].rfind("step=create_folder error=", 0), 0u);
    // The defaults are copied in full even though the file step could not begin.
    EXPECT_EQ(outcome->migratedDefaultsCount, 3);
}

}  // namespace
}  // namespace quenvale::testing
