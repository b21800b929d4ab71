// The icon theme lookup over a folder tree made by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Environment.hpp"
#include "Platform/IconTheme.hpp"
#include "Support/TempDir.hpp"

namespace icon_theme_tests {

using quenvale::platform::IconTheme;
using quenvale::platform::MapEnvironment;
using quenvale::testing::TempDir;

// Runs the icon lookup over real files in two temporary data folders, one for the user and one for
// the system. The lookup tests write their files first, build a theme over the folders, and
// compare what find() returns with the path write() gave back. The last test touches no files: it
// feeds variables through a MapEnvironment and checks the folder list made from them.
class IconThemeTest : public ::testing::Test {
  protected:
    std::string write(const std::string& base, const std::string& relative) {
        const auto path = std::filesystem::path(base) / relative;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the file is closed before the path is returned. The bytes
        // are no real image; the lookup has to go by path.
        std::ofstream(path) << "image";
        return path.string();
    }
    TempDir user;
    TempDir system;
};

TEST_F(IconThemeTest, SizedImageNearestTheRequestIsChosenTheLargerOnATie) {
    const std::string small = write(system.path(), "icons/hicolor/16x16/apps/editor.png");
    const std::string medium = write(system.path(), "icons/hicolor/32x32/apps/editor.png");
    const std::string large = write(system.path(), "icons/hicolor/48x48/apps/editor.png");
    write(system.path(), "icons/hicolor/scalable/apps/editor.svg");
    write(system.path(), "icons/hicolor/64x32/apps/editor.png");
    const IconTheme theme({system.path()});
    // 24 is 8 away from both 16 and 32, and 40 is 8 away from both 32 and 48, so the larger wins
    // twice. At 512 the answer is still 48: neither the scalable folder nor the 64x32 one is
    // taken.
    const std::pair<int, std::string> cases[] = {
        {1, small}, {20, small}, {24, medium}, {40, large}, {512, large}};
    for (const auto& [asked, file] : cases) EXPECT_EQ(theme.find({"editor"}, asked), file) << asked;
}

TEST_F(IconThemeTest, NamesAreTriedInOrderAcrossFoldersThenPixmaps) {
    const std::string userImage = write(user.path(), "icons/hicolor/24x24/apps/viewer.png");
    write(system.path(), "icons/hicolor/48x48/apps/viewer.png");
    const std::string png = write(system.path(), "pixmaps/notes.png");
    write(system.path(), "pixmaps/notes.xpm");
    const std::string xpm = write(system.path(), "pixmaps/clock.xpm");
    const IconTheme theme({user.path(), system.path()});
    // Both folders' sizes compete: 24 is nearer 24 than 48.
    EXPECT_EQ(theme.find({"Viewer", "viewer"}, 24), userImage);
    // Both a .png and an .xpm exist for this name, and the .png is preferred.
    EXPECT_EQ(theme.find({"notes"}, 48), png);
    EXPECT_EQ(theme.find({"missing", "clock"}, 48), xpm);
    EXPECT_EQ(theme.find({"missing"}, 48), std::nullopt);
}

TEST_F(IconThemeTest, NamesThatWouldLeaveTheThemeFindNothing) {
    write(system.path(), "secret.png");
    write(system.path(), "pixmaps/.hidden.png");
    write(system.path(), "pixmaps/a/b.png");
    const IconTheme theme({system.path()});
    // Three of these names match files written above, "../secret" by stepping out of pixmaps, so
    // finding nothing shows that the name itself was turned down.
    for (const std::string name : {"../secret", "", ".hidden", "a/b"})
        EXPECT_EQ(theme.find({name}, 48), std::nullopt) << name;
}

TEST(IconThemeFolders, UserFolderFirstThenTheSystemsOrTheirDefaults) {
    MapEnvironment environment;
    environment.set("HOME", "/home/ada");
    EXPECT_EQ(IconTheme::dataDirectories(environment),
              (std::vector<std::string>{"/home/ada/.local/share", "/usr/local/share", "/usr/share"}));
    environment.set("XDG_DATA_HOME", "/data");
    // The empty and the relative entry are dropped, and /usr/local/share is gone because the
    // defaults apply only while the variable is unset.
    environment.set("XDG_DATA_DIRS", "/opt/share::relative:/usr/share");
    EXPECT_EQ(IconTheme::dataDirectories(environment),
              (std::vector<std::string>{"/data", "/opt/share", "/usr/share"}));
}

}  // namespace icon_theme_tests
