// The program's arguments: which ones print and exit, which are refused, and the paths the help shows.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "App/CommandLine.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/Environment.hpp"

namespace command_line_tests {

using quenvale::CommandLine;
using Action = CommandLine::Action;

// Takes the map by value and moves it on, so a test can write its variables in place as a braced
// list. The paths expected from the help are built from these values alone.
quenvale::platform::MapEnvironment environmentOf(std::map<std::string, std::string> values) {
    return quenvale::platform::MapEnvironment(std::move(values));
}

// These values show up in the expected texts: the version and build as "quenvale 3.4.5 (build
// 77)", the bundle identifier in the names of the settings file and the autostart entry. Change
// one and those strings must change with it.
quenvale::platform::AppInfo testApp() {
    quenvale::platform::AppInfo app;
    app.version = "3.4.5";
    app.build = "77";
    app.bundleIdentifier = "com.vesk.quenvale";
    return app;
}

// The rows also fix which request wins when several are given: help beats version in either order,
// and a refusal beats both, so "--help extra" refuses "extra" and prints no help.
TEST(CommandLine, ParsesOnlyItsOwnOptions) {
    const struct {
        std::vector<std::string> arguments;
        Action action;
        // The argument exactly as it was given, "--version=2" included. It is empty when nothing
        // is refused, but also in the row that refuses an empty argument, so only the action tells
        // those two apart.
        std::string refused;
    } cases[] = {
        {{}, Action::run, ""},
        {{"--version"}, Action::printVersion, ""},
        {{"--help"}, Action::printHelp, ""},
        {{"-h"}, Action::printHelp, ""},
        {{"--version", "--help"}, Action::printHelp, ""},
        {{"--help", "--version"}, Action::printHelp, ""},
        {{"--verbose"}, Action::refuse, "--verbose"},
        {{"-v"}, Action::refuse, "-v"},
        {{"--version=2"}, Action::refuse, "--version=2"},
        {{"--help", "extra"}, Action::refuse, "extra"},
        {{""}, Action::refuse, ""},
        // Qt's own options are left to Qt, with their values.
        {{"-display", ":1"}, Action::run, ""},
        {{"-platform", "xcb", "-style", "fusion", "-reverse"}, Action::run, ""},
        {{"--style", "fusion", "-style=fusion", "-stylesheet=a.qss", "-qwindowtitle", "Q"}, Action::run, ""},
        {{"-platform", "offscreen", "--version"}, Action::printVersion, ""},
        // A value is the option's, even one that looks like an option.
        {{"-name", "--help"}, Action::run, ""},
        // Still refused: a missing value, a form Qt does not read, and what follows a refusal.
        {{"-display"}, Action::refuse, "-display"},
        {{"-display=:1"}, Action::refuse, "-display=:1"},
        {{"-reverse=1"}, Action::refuse, "-reverse=1"},
        {{"---style", "fusion"}, Action::refuse, "---style"},
        {{"-styles", "fusion"}, Action::refuse, "-styles"},
        {{"style", "fusion"}, Action::refuse, "style"},
    };
    for (const auto& c : cases) {
        const auto line = CommandLine::parse(c.arguments);
        std::string joined;
        // The brackets keep an empty argument visible in a failure message: {""} shows as [] while
        // no arguments show as nothing.
        for (const auto& a : c.arguments) joined += "[" + a + "]";
        EXPECT_EQ(line.action, c.action) << joined;
        // Where two arguments could be refused, the first one is reported: "---style fusion" names
        // "---style", because an option that is not recognised does not take "fusion" as its
        // value.
        EXPECT_EQ(line.refusedArgument, c.refused) << joined;
    }
}

// Parsing leaves the display option to Qt but also keeps its value for the program. The last one
// given wins, so ":3" then ":4" yields ":4", and in "-name -display" the second word is only the
// value of "-name", so no display is set.
TEST(CommandLine, TheDisplayOptionNamesTheDisplayForTheProgramToo) {
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string> display;
    } cases[] = {
        {{}, std::nullopt},
        {{"-display", ":3"}, ":3"},
        {{"--display", "host:1.0"}, "host:1.0"},
        {{"-display", ":3", "-display", ":4"}, ":4"},
        {{"-name", "-display"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLine::parse(c.arguments).display, c.display);
}

// The replace flag is kept apart from the action: with "--version" the action is still to print,
// and the flag is set all the same. Giving it twice is no error, while a form with a value is
// refused and leaves the flag unset.
TEST(CommandLine, TheReplaceOptionRunsOrGoesWithWhatElseIsAsked) {
    const struct {
        std::vector<std::string> arguments;
        Action action;
        bool replace;
    } cases[] = {
        {{"--replace"}, Action::run, true},
        {{}, Action::run, false},
        {{"--replace", "--version"}, Action::printVersion, true},
        {{"--replace", "--replace"}, Action::run, true},
        {{"--replace=1"}, Action::refuse, false},
    };
    for (const auto& c : cases) {
        const auto line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.action, c.action) << c.arguments.size();
        EXPECT_EQ(line.replace, c.replace) << c.arguments.size();
    }
    // The two spaces before the option and the one after it match its own row in the option list.
    // The usage line writes it as "[--replace]", so that line alone would not satisfy this.
    EXPECT_NE(CommandLine::helpText(environmentOf({{"HOME", "/home/u"}}), testApp()).find("  --replace "),
              std::string::npos);
}

TEST(CommandLine, HandlePrintsOnStandardOutputOrRefusesWithUsageAndStatusTwo) {
    const auto environment = environmentOf({{"HOME", "/home/ann"}});
    // Built from the same environment and application as the calls to handle below, so the
    // "--help" row can compare the whole text.
    const std::string help = CommandLine::helpText(environment, testApp());
    const struct {
        std::vector<std::string> arguments;
        // No status means that nothing was printed and the program goes on to run. A number is the
        // status to exit with: 0 after printing what was asked, 2 after a refusal.
        std::optional<int> status;
        std::string out;
        std::string err;
    } cases[] = {
        {{}, std::nullopt, "", ""},
        {{"--version"}, 0, "quenvale 3.4.5 (build 77)\n", ""},
        {{"--help"}, 0, help, ""},
        {{"--bogus"},
         2,
         "",
         "quenvale: unknown argument '--bogus'\nUsage: quenvale [--replace] [--help | --version]\n"},
        {{"-style", "fusion"}, std::nullopt, "", ""},
        {{"-style"},
         2,
         "",
         "quenvale: option '-style' needs a value\nUsage: quenvale [--replace] [--help | --version]\n"},
    };
    for (const auto& c : cases) {
        // New streams for each row, so no text carries over. Both are compared below, which also
        // catches a message written to the wrong one.
        std::ostringstream out, err;
        EXPECT_EQ(CommandLine::handle(c.arguments, environment, testApp(), out, err), c.status);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
    // Searching backwards from position 0 can match only at the very start, so a usage line
    // further down in the help would not pass.
    EXPECT_EQ(help.rfind("Usage: quenvale [--replace] [--help | --version]\n", 0), 0u);
}

TEST(CommandLine, HelpNamesTheVariablesAndTheFilesOfThisEnvironment) {
    // Takes the variables by value so that it can move them on. Both environments below go through
    // it with the same application, so the two texts differ only by their variables.
    const auto help = [](std::map<std::string, std::string> values) {
        return CommandLine::helpText(environmentOf(std::move(values)), testApp());
    };
    const std::string byHome = help({{"HOME", "/home/ann"}});
    // Fragments that end in a line break also fix where the path ends; those without one only
    // require the variable's name to appear somewhere.
    for (const char* expected : {
             "QUENVALE_PLATFORM",
             "QUENVALE_SIM_SCENARIO",
             "QUENVALE_SOCKET",
             "CORVASTINE_SOCKET              the former name's variable, read when QUENVALE_SOCKET is "
             "unset\n",
             "DISPLAY",
             "XDG_CONFIG_HOME",
             "XDG_DATA_HOME",
             "SNAP_VERBOSE_WINDOW_DISCOVERY",
             "settings        /home/ann/.config/Quenvale/com.vesk.quenvale.json\n",
             "session logs    /home/ann/.local/share/Quenvale/Logs/session-*.log\n",
             "automation      /home/ann/.local/share/Quenvale/ipc/quenvale.sock\n",
             "start at login  /home/ann/.config/autostart/com.vesk.quenvale.desktop\n",
         }) {
        EXPECT_NE(byHome.find(expected), std::string::npos) << expected << "\n" << byHome;
    }

    // HOME stays set, which shows that the XDG folders win over it: settings move from
    // /home/ann/.config to /cfg. QUENVALE_SOCKET gives the whole socket path, so the automation
    // line does not follow XDG_DATA_HOME to /data.
    const std::string byXdg = help({{"HOME", "/home/ann"},
                                    {"XDG_CONFIG_HOME", "/cfg"},
                                    {"XDG_DATA_HOME", "/data"},
                                    {"QUENVALE_SOCKET", "/run/q.sock"}});
    // The data fragment ends in a space instead of a line break because more text follows the path
    // on that line.
    for (const char* expected : {
             "settings        /cfg/Quenvale/com.vesk.quenvale.json\n",
             "data            /data/Quenvale ",
             "automation      /run/q.sock\n",
             "start at login  /cfg/autostart/com.vesk.quenvale.desktop\n",
         }) {
        EXPECT_NE(byXdg.find(expected), std::string::npos) << expected << "\n" << byXdg;
    }
}

}  // namespace command_line_tests
