// Folder and file modes, atomic replace, and moves and copies that refuse to overwrite.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "Platform/FileSystem.hpp"
#include "Support/TempDir.hpp"

using namespace quenvale::platform;
using quenvale::testing::FifoWithoutWriter;
using quenvale::testing::fileMode;
using quenvale::testing::TempDir;

namespace {
// The error code is dropped, and a failed read leaves the buffer empty, so a missing file shows up
// as "" and fails the comparison with the expected text.
std::string readText(FileSystem& fs, const std::string& path) {
    Bytes b;
    fs.readFile(path, b);
    return std::string(b.begin(), b.end());
}
}  // namespace

TEST(FileSystem, CreatesPrivateFoldersAndFilesEvenUnderAPermissiveUmask) {
    TempDir dir;
    FileSystem fs;
    // A umask of 0 takes no permission bits away, so the 0700 and 0600 below must come from the
    // modes FileSystem itself asks for. The umask belongs to the whole process and is restored
    // before the first ASSERT, which could leave the test early.
    const mode_t old = ::umask(0);
    // The calls return an error code, which is false on success, so EXPECT_FALSE here and below
    // means that the operation worked.
    EXPECT_FALSE(fs.createDirectories(dir.file("a/b/c")));
    EXPECT_FALSE(fs.writeFileAtomically(dir.file("a/b/c/f.json"), std::string_view("{}")));
    const int fd = fs.openForAppend(dir.file("a/log.txt"));
    ::umask(old);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Not only the last folder but also those created on the way to it must be private.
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
    // The listing would also show a temporary file left beside the target, so a single name proves
    // that both writes tidied up.
    EXPECT_EQ(names, std::vector<std::string>{"f"});
    // A missing parent folder is an error; an atomic write does not create it.
    EXPECT_TRUE(fs.writeFileAtomically(dir.file("missing/f"), std::string_view("x")));
}

TEST(FileSystem, AFileOverTheReadLimitIsRefusedWithoutBeingRead) {
    TempDir dir;
    FileSystem fs;
    ASSERT_FALSE(fs.writeFileAtomically(dir.file("f"), std::string(1000, 'x')));
    struct Case {
        // The file has 1000 bytes and the limit is inclusive, so 999 refuses and 1000 reads. A
        // limit of 0 is a real limit, not a way to ask for none.
        size_t limit;
        bool refused;
    } cases[] = {{999, true}, {1000, false}, {1001, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // Filled beforehand so that a refused read must be seen to empty the buffer, and a good
        // one to replace its contents instead of adding to them.
        Bytes out{1, 2, 3};
        const auto error = fs.readFile(dir.file("f"), out, c.limit);
        EXPECT_EQ(error == std::errc::file_too_large, c.refused);
        EXPECT_EQ(out.size(), c.refused ? 0u : 1000u);
    }
    // Without a limit of its own a read takes the default one; a sparse file costs nothing to make.
    ASSERT_EQ(::truncate(dir.file("f").c_str(), FileSystem::defaultReadLimit + 1), 0);
    Bytes out;
    EXPECT_EQ(fs.readFile(dir.file("f"), out), std::errc::file_too_large);
    // Shrinks the file by one byte to exactly the default limit, which must still be readable.
    ASSERT_EQ(::truncate(dir.file("f").c_str(), FileSystem::defaultReadLimit), 0);
    EXPECT_FALSE(fs.readFile(dir.file("f"), out));
    EXPECT_EQ(out.size(), FileSystem::defaultReadLimit);
}

TEST(FileSystem, OnlyRegularFilesAreReadAndNothingWaitsForAWriter) {
    TempDir dir;
    FileSystem fs;
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
    // plain blocking open would hang the test instead of failing it.
    const FifoWithoutWriter fifo(dir.file("fifo"));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and one byte is held back, so the copied path stays terminated.
    std::strncpy(address.sun_path, dir.file("socket").c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The link is followed and its target judged: a link to a character device is refused like the
    // device itself.
    ASSERT_EQ(::symlink("/dev/null", dir.file("device").c_str()), 0);
    ASSERT_FALSE(fs.createDirectories(dir.file("folder")));
    ASSERT_FALSE(fs.writeFileAtomically(dir.file("file"), std::string_view("text")));
    struct Case {
        const char* name;
        // A folder has its own error, is_a_directory, apart from the notRegularFile shared by the
        // other refused kinds. The empty code in the last row stands for success.
        std::error_code error;
    } cases[] = {
        {"fifo", FileError::notRegularFile},
        {"socket", FileError::notRegularFile},
        {"device", FileError::notRegularFile},
        {"folder", std::make_error_code(std::errc::is_a_directory)},
        {"file", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out{1, 2, 3};
        EXPECT_EQ(fs.readFile(dir.file(c.name), out), c.error);
        EXPECT_EQ(out.size(), c.error ? 0u : 4u);
    }
    EXPECT_EQ(make_error_code(FileError::notRegularFile).message(), "not a regular file");
    ::close(listening);
}

TEST(FileSystem, AnAtomicWriteThroughASymbolicLinkReplacesTheLinksTarget) {
    TempDir dir;
    FileSystem fs;
    ASSERT_FALSE(fs.createDirectories(dir.file("real")));
    ASSERT_FALSE(fs.writeFileAtomically(dir.file("real/settings.json"), std::string_view("old")));
    // A relative target counts from the folder that holds the link, not from the working directory
    // of the process.
    ASSERT_EQ(::symlink("real/settings.json", dir.file("relative-link").c_str()), 0);
    // Two hops, absolute and then relative, so resolving a single level would not reach
    // settings.json.
    ASSERT_EQ(::symlink(dir.file("relative-link").c_str(), dir.file("chained-link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("real/absent.json").c_str(), dir.file("dangling-link").c_str()), 0);
    for (const char* link : {"relative-link", "chained-link"}) {
        SCOPED_TRACE(link);
        EXPECT_FALSE(fs.writeFileAtomically(dir.file(link), std::string_view(link)));
        struct stat info {};
        // lstat looks at the link itself. Had the new file been renamed over the link's own path,
        // a regular file would be found here.
        ASSERT_EQ(::lstat(dir.file(link).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_EQ(readText(fs, dir.file("real/settings.json")), link);
        EXPECT_EQ(fileMode(dir.file("real/settings.json")), 0600);
    }
    // The target does not exist yet, so writing through the link has to create it.
    EXPECT_FALSE(fs.writeFileAtomically(dir.file("dangling-link"), std::string_view("new")));
    EXPECT_EQ(readText(fs, dir.file("real/absent.json")), "new");
    std::vector<std::string> names;
    fs.listDirectory(dir.file("real"), names);
    // The temporary file must be gone from the target's folder as well, leaving just the two real
    // files.
    EXPECT_EQ(names, (std::vector<std::string>{"absent.json", "settings.json"}));
}

TEST(FileSystem, LeftoversOfInterruptedAtomicWritesAreFoundAndRemoved) {
    struct Case {
        // A leftover is a non-empty name, then ".tmp-" and exactly three decimal numbers joined by
        // dashes. Two or four numbers, an empty one or a letter among them make it an ordinary
        // file that must be kept.
        const char* name;
        bool leftover;
    } cases[] = {
        {"com.vesk.quenvale.json.tmp-4121-0-3735928559", true},
        {"presets.json.tmp-1-22-333", true},
        {"presets.json", false},
        {".tmp-1-2-3", false},
        {"presets.json.tmp-1-2", false},
        {"presets.json.tmp-1-2-3-4", false},
        {"presets.json.tmp-1-2-x", false},
        {"presets.json.tmp--2-3", false},
        {"notes.tmp-draft", false},
    };
    TempDir dir;
    FileSystem fs;
    for (const auto& c : cases) {
        EXPECT_EQ(FileSystem::isAtomicWriteLeftover(c.name), c.leftover) << c.name;
        ASSERT_FALSE(fs.writeFileAtomically(dir.file(c.name), std::string_view("x")));
    }
    // Only regular files go: a folder or a link of that form is not ours.
    ASSERT_FALSE(fs.createDirectories(dir.file("folder.tmp-1-2-3")));
    ASSERT_EQ(::symlink("presets.json", dir.file("link.tmp-1-2-3").c_str()), 0);
    EXPECT_EQ(fs.removeAtomicWriteLeftovers(dir.path()),
              (std::vector<std::string>{"com.vesk.quenvale.json.tmp-4121-0-3735928559",
                                        "presets.json.tmp-1-22-333"}));
    std::vector<std::string> names;
    fs.listDirectory(dir.path(), names);
    // Nine files were written and two removed, which leaves seven; the folder and the link bring
    // the count back to nine, the size of the table.
    EXPECT_EQ(names.size(), std::size(cases));  // the seven others, the folder and the link
    EXPECT_TRUE(fs.removeAtomicWriteLeftovers(dir.file("missing")).empty());
}

TEST(FileSystem, MoveAndCopyFailWhenTheTargetExists) {
    TempDir dir;
    FileSystem fs;
    fs.writeFileAtomically(dir.file("a"), std::string_view("A"));
    fs.writeFileAtomically(dir.file("b"), std::string_view("B"));
    // Both refusals must leave the two files alone: b still reads "B", and a is still there for
    // the copy that follows.
    EXPECT_EQ(fs.moveItem(dir.file("a"), dir.file("b")), std::errc::file_exists);
    EXPECT_EQ(fs.copyItem(dir.file("a"), dir.file("b")), std::errc::file_exists);
    EXPECT_EQ(readText(fs, dir.file("b")), "B");
    EXPECT_FALSE(fs.copyItem(dir.file("a"), dir.file("c")));
    EXPECT_EQ(readText(fs, dir.file("c")), "A");
    EXPECT_EQ(fileMode(dir.file("c")), 0600);
    EXPECT_FALSE(fs.moveItem(dir.file("a"), dir.file("d")));
    EXPECT_FALSE(fs.exists(dir.file("a")));
    // Copying and removing must work on a whole tree, so the file sits two levels down and the
    // removed folder is not empty.
    fs.createDirectories(dir.file("tree/sub"));
    fs.writeFileAtomically(dir.file("tree/sub/x"), std::string_view("X"));
    EXPECT_FALSE(fs.copyItem(dir.file("tree"), dir.file("tree2")));
    EXPECT_EQ(readText(fs, dir.file("tree2/sub/x")), "X");
    EXPECT_FALSE(fs.removeItem(dir.file("tree2")));
    EXPECT_FALSE(fs.exists(dir.file("tree2")));
}

TEST(Paths, ApplicationSupportAndConfigFollowTheEnvironment) {
    // A relative XDG_DATA_HOME is ignored in favour of the folder under HOME, and a trailing slash
    // on HOME must not be doubled in the result. With neither variable set there is no support
    // folder at all.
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
        // An empty config marks a row whose configuration folder is not checked; it is not an
        // expected answer.
        if (!c.config.empty()) {
            EXPECT_EQ(paths::configDirectory(env), c.config);
        }
    }
    // The trailing slash does not count as a further level, so the parent is "/a" and not "/a/b".
    EXPECT_EQ(paths::parent("/a/b/"), "/a");
    EXPECT_EQ(paths::fileName("/a/b.json"), "b.json");
}
