// The XDG autostart entry: status, register and unregister in a temporary config folder, and Exec
// lines that a desktop reads back as the executable's exact path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/XdgLoginItems.hpp"
#include "Support/TempDir.hpp"

using namespace quenvale::platform;
using quenvale::testing::fileMode;
using quenvale::testing::TempDir;

namespace {

// Reads an Exec value the way a desktop does: string escapes first, then quoting, then field codes.
std::vector<std::string> parseExec(const std::string& value) {
    // Backslashes are undone twice, once per pass: four in the file become two here, and inside
    // quotes the second pass makes them one.
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            unescaped += next == 'n'   ? '\n'
                         : next == 't' ? '\t'
                         : next == 'r' ? '\r'
                         : next == 's' ? ' '
                                       : next;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> args;
    std::string current;
    // inArgument tells an empty quoted argument from no argument at all: a pair of quotes with
    // nothing between them gives one empty string, while spaces alone give none.
    bool inArgument = false, quoted = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        // Tested before the quoting, so a doubled percent sign becomes one inside quotes as well
        // as outside. A single one is kept as an ordinary character.
        if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            current += '%';
            ++i;
            inArgument = true;
        } else if (quoted) {
            // Inside quotes a backslash makes the next character literal, so an escaped quote does
            // not end the quoted part.
            if (c == '\\' && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            // A quote may open in the middle of an argument; the quoted text then joins what came
            // before it.
            quoted = inArgument = true;
        } else if (c == ' ') {
            // Several spaces in a row end one argument and add no empty ones.
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no space after it to end it.
    if (inArgument) args.push_back(current);
    return args;
}

std::string execLine(const std::string& entry) {
    // The newline in the search text ties the key to the start of a line, so a key that merely
    // ends in "Exec" is not matched. The search text is 6 characters long, which is the 6 used
    // below.
    const auto start = entry.find("\nExec=");
    if (start == std::string::npos) return {};
    const auto end = entry.find('\n', start + 1);
    // If the entry ends without a newline, end is npos; the length is then far too large and
    // substr stops at the end of the text.
    return entry.substr(start + 6, end - start - 6);
}

std::string readText(const std::string& path) {
    FileSystem fs;
    Bytes b;
    fs.readFile(path, b);
    return std::string(b.begin(), b.end());
}

struct LoginItemsFixture {
    // Declared first because the other members and the constructor build their paths in it; it is
    // therefore also destroyed last.
    TempDir dir;
    MapEnvironment environment;
    std::shared_ptr<FileSystem> files = std::make_shared<FileSystem>();
    AppInfo app;

    explicit LoginItemsFixture(std::string executable = {}) {
        // Both variables point into the temporary folder, so no test reads or changes the
        // autostart entries of the account that runs it.
        environment.set("XDG_CONFIG_HOME", dir.file("config"));
        environment.set("HOME", dir.file("home"));
        app.bundleIdentifier = "com.vesk.quenvale";
        // An empty argument means the default place, bin/quenvale in the fixture's own folder.
        app.executablePath = executable.empty() ? dir.file("bin/quenvale") : executable;
        files->createDirectories(paths::parent(app.executablePath));
        // The executable bit in the mode matters: an entry counts as enabled when its program can
        // be started.
        files->writeFileAtomically(app.executablePath, std::string_view("#!/bin/sh\n"), 0700);
    }
    // Builds the object from the environment and app as they are now, so a test changes those
    // first and calls this afterwards.
    XdgLoginItems items() { return XdgLoginItems(environment, files, app); }
    // Spelled out here and not asked of the class, so that a wrong folder or file name shows up as
    // a difference.
    std::string entryPath() const { return dir.file("config/autostart/com.vesk.quenvale.desktop"); }
};

}  // namespace

TEST(XdgLoginItems, RegisterWritesAPrivateEntryAndUnregisterRemovesIt) {
    LoginItemsFixture f;
    auto items = f.items();
    EXPECT_EQ(items.entryPath(), f.entryPath());
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);

    EXPECT_EQ(items.registerItem(), std::nullopt);
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);
    EXPECT_EQ(fileMode(f.dir.file("config/autostart")), 0700);
    EXPECT_EQ(fileMode(f.entryPath()), 0600);
    const std::string text = readText(f.entryPath());
    // rfind with position 0 can match only at the start, so the group header must be the first
    // line of the entry.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    // The list must have one item: the path, with no further arguments and not split at any point.
    EXPECT_EQ(parseExec(execLine(text)), std::vector<std::string>{f.app.executablePath});

    EXPECT_EQ(items.registerItem(), std::nullopt);  // again: replaced, still one entry
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);

    EXPECT_EQ(items.unregisterItem(), std::nullopt);
    EXPECT_FALSE(f.files->exists(f.entryPath()));
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(items.unregisterItem(), std::nullopt);  // nothing left to remove is not an error
}

TEST(XdgLoginItems, LeavesTheModeOfAnExistingAutostartFolderAlone) {
    LoginItemsFixture f;
    // A folder that registerItem creates gets mode 0700, but one that was already there, perhaps
    // shared with other programs, must keep its own mode.
    ASSERT_FALSE(f.files->createDirectories(f.dir.file("config/autostart"), 0755));
    ASSERT_EQ(f.items().registerItem(), std::nullopt);
    EXPECT_EQ(fileMode(f.dir.file("config/autostart")), 0755);
    EXPECT_EQ(fileMode(f.entryPath()), 0600);
}

TEST(XdgLoginItems, FallsBackToTheHomeConfigFolderWithoutXdgConfigHome) {
    LoginItemsFixture f;
    // Removed before the object is built; the entry must then appear under .config in the folder
    // named by HOME.
    f.environment.unset("XDG_CONFIG_HOME");
    auto items = f.items();
    ASSERT_EQ(items.registerItem(), std::nullopt);
    EXPECT_TRUE(f.files->exists(f.dir.file("home/.config/autostart/com.vesk.quenvale.desktop")));
}

TEST(XdgLoginItems, AHiddenOrSwitchedOffEntryIsNotRegistered) {
    const struct {
        const char* extraLine;
        LoginItemStatus expected;
    } cases[] = {
        {"Hidden=true\n", LoginItemStatus::notRegistered},
        {"X-GNOME-Autostart-enabled=false\n", LoginItemStatus::notRegistered},
        {"Hidden=false\n", LoginItemStatus::enabled},
        {"[Other Group]\nHidden=true\n", LoginItemStatus::enabled},
    };
    for (const auto& c : cases) {
        LoginItemsFixture f;
        auto items = f.items();
        ASSERT_EQ(items.registerItem(), std::nullopt);
        std::string text = readText(f.entryPath());
        const std::string enabledLine = "X-GNOME-Autostart-enabled=true\n";
        // Takes out the line registerItem wrote, so the line of the case is the one that decides.
        // If that line were missing, find would give npos and replace would throw, failing the
        // test.
        text.replace(text.find(enabledLine), enabledLine.size(), "");
        // Appended text belongs to the last group, [Desktop Entry], unless it opens a group of its
        // own. That is why Hidden=true under [Other Group] does not switch the entry off.
        text += c.extraLine;
        ASSERT_FALSE(f.files->writeFileAtomically(f.entryPath(), std::string_view(text)));
        EXPECT_EQ(items.status(), c.expected) << c.extraLine;
    }
}

// An entry left by a build or copy that is gone starts nothing at login: it reads as off, and switching
// it on writes an entry for this program.
TEST(XdgLoginItems, AnEntryWhoseProgramCannotBeStartedIsNotRegistered) {
    // The cases cover a missing path, a missing quoted path, a file that is not executable, a
    // quote that never closes although the tool exists, an empty value, no Exec line, and a bare
    // name that is or is not on PATH. Arguments after the program do not affect the result.
    const struct {
        std::string exec;  // "$BIN" stands for a folder holding an executable "tool", "$DIR" for the test's
        LoginItemStatus expected;
    } cases[] = {
        {"Exec=$DIR/old-build/quenvale\n", LoginItemStatus::notRegistered},
        {"Exec=\"$DIR/My Apps/gone\" --flag\n", LoginItemStatus::notRegistered},
        {"Exec=$DIR/notes.txt\n", LoginItemStatus::notRegistered},
        {"Exec=\"$BIN/tool\n", LoginItemStatus::notRegistered},
        {"Exec=\n", LoginItemStatus::notRegistered},
        {"", LoginItemStatus::notRegistered},
        {"Exec=missing-tool\n", LoginItemStatus::notRegistered},
        {"Exec=tool --start\n", LoginItemStatus::enabled},
        {"Exec=  \"$BIN/tool\" %%u\n", LoginItemStatus::enabled},
        {"Exec=$BIN/tool\n", LoginItemStatus::enabled},
    };
    for (const auto& c : cases) {
        LoginItemsFixture f;
        const std::string bin = f.dir.file("tools");
        ASSERT_FALSE(f.files->createDirectories(bin));
        ASSERT_FALSE(f.files->writeFileAtomically(bin + "/tool", std::string_view("#!/bin/sh\n"), 0700));
        ASSERT_FALSE(f.files->writeFileAtomically(f.dir.file("notes.txt"), std::string_view("x"), 0600));
        // The first folder does not exist, so looking up the bare name "tool" has to go on to the
        // second.
        f.environment.set("PATH", "/nonexistent:" + bin);
        std::string exec = c.exec;
        const std::vector<std::pair<std::string, std::string>> places{{"$BIN", bin}, {"$DIR", f.dir.path()}};
        for (const auto& [name, value] : places) {
            // Searches again from the start after each replacement until the placeholder is gone.
            for (auto at = exec.find(name); at != std::string::npos; at = exec.find(name))
                exec.replace(at, name.size(), value);
        }
        auto items = f.items();
        ASSERT_FALSE(f.files->createDirectories(paths::parent(f.entryPath())));
        // This entry has no line that enables or disables it, so a startable program alone makes
        // it count as enabled.
        ASSERT_FALSE(f.files->writeFileAtomically(
            f.entryPath(), std::string_view("[Desktop Entry]\nType=Application\nName=Quenvale\n" + exec)));
        EXPECT_EQ(items.status(), c.expected) << exec;

        // Whatever stood there before, registering replaces it with an entry for the fixture's own
        // executable, which exists.
        ASSERT_EQ(items.registerItem(), std::nullopt);
        EXPECT_EQ(items.status(), LoginItemStatus::enabled) << "registered again: " << exec;
    }
}

TEST(XdgLoginItems, AMissingExecutableIsNotFoundAndCannotBeRegistered) {
    LoginItemsFixture f;
    // With no known path there is nothing an entry could start, so registering gives an error
    // message and writes no file.
    f.app.executablePath.clear();
    auto items = f.items();
    EXPECT_EQ(items.status(), LoginItemStatus::notFound);
    EXPECT_NE(items.registerItem(), std::nullopt);
    EXPECT_FALSE(f.files->exists(f.entryPath()));

    LoginItemsFixture moved;
    // Here a path is known but no file is there, which gives the same status as no path at all.
    moved.app.executablePath = moved.dir.file("bin/gone");
    EXPECT_EQ(moved.items().status(), LoginItemStatus::notFound);
}

TEST(XdgLoginItems, AFailedWriteIsReported) {
    LoginItemsFixture f;
    // A file where the autostart folder should be.
    ASSERT_FALSE(f.files->createDirectories(f.dir.file("config")));
    // With a plain file of that name in the way, the folder cannot be created and no entry can be
    // written into it.
    ASSERT_FALSE(f.files->writeFileAtomically(f.dir.file("config/autostart"), std::string_view("x")));
    auto items = f.items();
    EXPECT_NE(items.registerItem(), std::nullopt);
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
}

TEST(XdgLoginItems, ExecLinesReadBackAsTheExactPath) {
    // A path with special characters is quoted first, and then its backslashes are doubled for the
    // file. A quote in the path becomes backslash and quote, then two backslashes and a quote. One
    // backslash becomes two by quoting and four in the file. A percent sign is doubled but needs
    // no quotes by itself.
    const struct {
        std::string path;
        std::string written;  // empty: only the round trip is checked
    } cases[] = {
        {"/usr/bin/quenvale", "/usr/bin/quenvale"},
        {"/opt/My Apps/quenvale", "\"/opt/My Apps/quenvale\""},
        {"/opt/say \"hi\"/q", "\"/opt/say \\\\\"hi\\\\\"/q\""},
        {"/opt/back\\slash/q", "\"/opt/back\\\\\\\\slash/q\""},
        {"/opt/100%/q", "/opt/100%%/q"},
        {"/opt/$HOME/`x`/q", ""},
        {"/opt/it's (new)/a;b&c|d*e?f#g~h<i>j/q", ""},
        {"/opt/tab\there/q", ""},
        {"/opt/50% off/q", ""},
    };
    for (const auto& c : cases) {
        const std::string written = desktopEntryExecArgument(c.path);
        if (!c.written.empty()) {
            EXPECT_EQ(written, c.written) << c.path;
        }
        // One argument equal to the path shows that spaces, semicolons, dollar signs and the like
        // neither split it nor change it.
        EXPECT_EQ(parseExec(written), std::vector<std::string>{c.path}) << c.path << " -> " << written;
    }
}

TEST(XdgLoginItems, AnExecutableInAFolderWithSpacesStartsFromItsEntry) {
    TempDir dir;
    // The folder name has both a space and quotes, and here the path goes through a real entry
    // file, not just through the function that quotes it.
    LoginItemsFixture f(dir.file("My \"Apps\"/quenvale"));
    auto items = f.items();
    ASSERT_EQ(items.registerItem(), std::nullopt);
    EXPECT_EQ(parseExec(execLine(readText(f.entryPath()))), std::vector<std::string>{f.app.executablePath});
}

TEST(XdgLoginItems, ABuildFolderRunStartsAnInstalledCopyAtLoginWhenThereIsOne) {
    // Folders below the test's own: "build" holds CMakeCache.txt and the running program.
    const struct {
        const char* name;
        std::vector<const char*> installed;  // copies of the program, relative to the test folder
        std::vector<const char*> path;       // $PATH, relative folders made absolute
        const char* expected;                // relative; the running program when null
        const char* notice;                  // a part of the notice, or null for none
    } cases[] = {
        {"no copy: the build's own, said so", {}, {}, nullptr, "in a build folder; install"},
        {"a copy in ~/.local/bin", {"home/.local/bin/quenvale"}, {}, "home/.local/bin/quenvale", "installed"},
        {"$PATH comes before ~/.local/bin",
         {"home/.local/bin/quenvale", "opt/bin/quenvale"},
         {"opt/bin"},
         "opt/bin/quenvale",
         "installed"},
        {"a system folder last", {"usr/bin/quenvale"}, {}, "usr/bin/quenvale", "installed"},
        {"another build folder on $PATH is no installed copy",
         {"other/quenvale", "other/CMakeCache.txt"},
         {"other"},
         nullptr,
         "in a build folder"},
        {"the build folder itself on $PATH", {}, {"build"}, nullptr, "in a build folder"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        LoginItemsFixture f(dir.file("build/quenvale"));
        // This file next to the program is what marks the folder as a build folder.
        f.files->writeFileAtomically(dir.file("build/CMakeCache.txt"), std::string_view("# cache\n"));
        // The list also creates the CMakeCache.txt of the other build folder; its presence counts,
        // not its content.
        for (const char* copy : c.installed) {
            f.files->createDirectories(paths::parent(dir.file(copy)));
            f.files->writeFileAtomically(dir.file(copy), std::string_view("#!/bin/sh\n"), 0755);
        }
        std::string path;
        // The separator goes in front of each folder but the first, so PATH gets no empty part.
        for (const char* folder : c.path) path += (path.empty() ? "" : ":") + dir.file(folder);
        if (!path.empty()) f.environment.set("PATH", path);
        // The fixture set HOME inside its own temporary folder, but the copies of this test lie in
        // another one, so HOME has to point there.
        f.environment.set("HOME", dir.file("home"));
        std::ostringstream notices;
        // The system folders are replaced by one in the test folder, so a copy really installed on
        // the machine cannot change the result. The second option receives the notice text.
        XdgLoginItems items(f.environment, f.files, f.app,
                            {{dir.file("usr/bin")}, [&](const std::string& text) { notices << text; }});

        const std::string expected = c.expected ? dir.file(c.expected) : f.app.executablePath;
        ASSERT_EQ(items.registerItem(), std::nullopt) << c.name;
        EXPECT_EQ(parseExec(execLine(readText(f.entryPath()))), std::vector<std::string>{expected}) << c.name;
        EXPECT_EQ(items.status(), LoginItemStatus::enabled) << c.name;
        EXPECT_NE(notices.str().find(c.notice), std::string::npos) << c.name << ": " << notices.str();
        // The notice must name the program that will start at login, so the user can see which
        // copy was chosen.
        EXPECT_NE(notices.str().find(expected), std::string::npos) << c.name << ": " << notices.str();
    }
}

TEST(XdgLoginItems, AnInstalledRunStartsItselfAndIgnoresCopiesThatAreNotPrograms) {
    TempDir dir;
    // Not a build folder, though another copy sits on $PATH: the running program is the one to start.
    LoginItemsFixture installed(dir.file("prefix/bin/quenvale"));
    installed.files->createDirectories(dir.file("opt/bin"));
    installed.files->writeFileAtomically(dir.file("opt/bin/quenvale"), std::string_view("#!/bin/sh\n"), 0755);
    // The copy on PATH is executable and would be chosen from a build folder, so this shows that
    // the search is not made for an installed program.
    installed.environment.set("PATH", dir.file("opt/bin"));
    std::ostringstream notices;
    XdgLoginItems items(installed.environment, installed.files, installed.app,
                        {{}, [&](const std::string& text) { notices << text; }});
    ASSERT_EQ(items.registerItem(), std::nullopt);
    EXPECT_EQ(parseExec(execLine(readText(installed.entryPath()))),
              std::vector<std::string>{installed.app.executablePath});
    // Nothing was replaced or missing, so the user is told nothing.
    EXPECT_EQ(notices.str(), "");

    // From a build folder, a copy that cannot be run and a folder of the program's name are passed over.
    LoginItemsFixture build(dir.file("build/quenvale"));
    build.files->writeFileAtomically(dir.file("build/CMakeCache.txt"), std::string_view("# cache\n"));
    build.files->createDirectories(dir.file("plain"));
    // Has the right name but no executable bit.
    build.files->writeFileAtomically(dir.file("plain/quenvale"), std::string_view("data"), 0644);
    // A folder usually carries executable bits too, so a check of the mode alone would take this
    // one for a program.
    build.files->createDirectories(dir.file("folder/quenvale"));
    // The two unusable candidates come first, so the search must pass over both to reach the copy
    // in opt/bin, which was written earlier in this test.
    build.environment.set("PATH", dir.file("plain") + ":" + dir.file("folder") + ":" + dir.file("opt/bin"));
    // Asks for the choice without registering anything. The list of system folders is empty and no
    // notice receiver is given.
    EXPECT_EQ(XdgLoginItems(build.environment, build.files, build.app, {{}, nullptr}).launchExecutablePath(),
              dir.file("opt/bin/quenvale"));
}
