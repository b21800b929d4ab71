// The application folder follows the data-home convention and falls back to the home folder.
#include <gtest/gtest.h>

#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Services/Persistence/ProductIdentity.hpp"

using namespace quenvale;

// Checks, with made-up environments, how the application folder is derived from XDG_DATA_HOME or
// HOME and how a defaults key gets its prefix.
TEST(ProductIdentity, ApplicationFolderLivesInTheDataHome) {
    // With both variables set, XDG_DATA_HOME wins and HOME plays no part.
    const platform::MapEnvironment both({{"XDG_DATA_HOME", "/data/ada"}, {"HOME", "/home/ada"}});
    EXPECT_EQ(ProductIdentity::applicationSupportDirectory(both), "/data/ada/Quenvale");
    EXPECT_EQ(ProductIdentity::previousApplicationSupportDirectory(both), "/data/ada/Corvastine");

    // HOME alone gives the standard default data home, .local/share below it.
    const platform::MapEnvironment homeOnly(std::map<std::string, std::string>{{"HOME", "/home/ada"}});
    EXPECT_EQ(ProductIdentity::applicationSupportDirectory(homeOnly), "/home/ada/.local/share/Quenvale");
}

TEST(ProductIdentity, WithoutADataHomeTheHomeFoldersLibraryIsUsed) {
    const platform::MapEnvironment none;
    // The expected path is built on the same home lookup, so the test does not depend on the
    // account that runs it.
    const std::string home = platform::paths::homeDirectory(none);
    EXPECT_EQ(ProductIdentity::applicationSupportDirectory(none),
              platform::paths::join(home, "Library/Application Support/Quenvale"));
}

TEST(ProductIdentity, DefaultsKeysCarryTheProductWord) {
    EXPECT_EQ(ProductIdentity::defaultsKey("Language"), "Quenvale.Language");
    // A key that has dots itself is kept whole behind the prefix.
    EXPECT_EQ(ProductIdentity::defaultsKey("Settings.v2"), "Quenvale.Settings.v2");
}
