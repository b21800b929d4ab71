// Folder and file modes, atomic replace, and moves and copies that refuse to overwrite.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/FileSystem.hpp"
#include "Support/TempDir.hpp"

using namespace quenvale::platform;
using quenvale::testing::fileMode;
using quenvale::testing::TempDir;

namespace {
std::string readText(FileSystem& fs, const std::string& path) {
    Bytes b;
    fs.readFile(path, b);
    return std::string(b.begin(), b.end());
}
}  // namespace

TEST(FileSystem, CreatesPrivateFoldersAndFilesEvenUnderAPermissiveUmask) {
    TempDir dir;
    FileSystem fs;
    const mode_t old = ::umask(0);
    EXPECT_FALSE(fs.createDirectories(dir.file("a/b/c")));
    EXPECT_FALSE(fs.writeFileAtomically(dir.file("a/b/c/f.json"), std::string_view("{}")));
    const int fd = fs.openForAppend(dir.file("a/log.txt"));
    ::umask(old);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(fileMode(dir.file("a")), 0700);
    EXPECT_EQ(fileMode(dir.file("a/b/c")), 0700);
    EXPECT_EQ(fileMode(dir.file("a/b/c/f.json")), 0600);
    EXPECT_EQ(fileMode(dir.file("a/log.txt")), 0600);
    EXPECT_FALSE(fs.createDirectories(dir.file("a/b")));  // existing folder is fine
}

TEST(FileSystem, AtomicWriteReplacesWithoutLeavingTemporaries) {
    TempDir dir;
    FileSystem fs;
    EXPECT_FALSE(fs.writeFileAtomically(dir.file("f"), std::string_view("one")));
    EXPECT_FALSE(fs.writeFileAtomically(dir.file("f"), std::string_view("two")));
    EXPECT_EQ(readText(fs, dir.file("f")), "two");
    std::vector<std::string> names;
    fs.listDirectory(dir.path(), names);
    EXPECT_EQ(names, std::vector<std::string>{"f"});
    EXPECT_TRUE(fs.writeFileAtomically(dir.file("missing/f"), std::string_view("x")));
}

TEST(FileSystem, MoveAndCopyFailWhenTheTargetExists) {
    TempDir dir;
    FileSystem fs;
    fs.writeFileAtomically(dir.file("a"), std::string_view("A"));
    fs.writeFileAtomically(dir.file("b"), std::string_view("B"));
    EXPECT_EQ(fs.moveItem(dir.file("a"), dir.file("b")), std::errc::file_exists);
    EXPECT_EQ(fs.copyItem(dir.file("a"), dir.file("b")), std::errc::file_exists);
    EXPECT_EQ(readText(fs, dir.file("b")), "B");
    EXPECT_FALSE(fs.copyItem(dir.file("a"), dir.file("c")));
    EXPECT_EQ(readText(fs, dir.file("c")), "A");
    EXPECT_EQ(fileMode(dir.file("c")), 0600);
    EXPECT_FALSE(fs.moveItem(dir.file("a"), dir.file("d")));
    EXPECT_FALSE(fs.exists(dir.file("a")));
    fs.createDirectories(dir.file("tree/sub"));
    fs.writeFileAtomically(dir.file("tree/sub/x"), std::string_view("X"));
    EXPECT_FALSE(fs.copyItem(dir.file("tree"), dir.file("tree2")));
    EXPECT_EQ(readText(fs, dir.file("tree2/sub/x")), "X");
    EXPECT_FALSE(fs.removeItem(dir.file("tree2")));
    EXPECT_FALSE(fs.exists(dir.file("tree2")));
}

TEST(Paths, ApplicationSupportAndConfigFollowTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> support;
        std::string config;
    } cases[] = {
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, {"/data"}, "/home/u/.config"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}},
         {"/home/u/.local/share"},
         "/cfg"},
        {{{"HOME", "/home/u/"}}, {"/home/u/.local/share"}, "/home/u/.config"},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        MapEnvironment env(c.env);
        EXPECT_EQ(paths::applicationSupportDirectories(env), c.support);
        if (!c.config.empty()) {
            EXPECT_EQ(paths::configDirectory(env), c.config);
        }
    }
    EXPECT_EQ(paths::parent("/a/b/"), "/a");
    EXPECT_EQ(paths::fileName("/a/b.json"), "b.json");
}
