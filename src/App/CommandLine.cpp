// The program's own arguments and the texts it prints for them.
#include "App/CommandLine.hpp"

#include <array>
#include <memory>
#include <ostream>
#include <string_view>

#include "Platform/AppInfo.hpp"
#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/XdgLoginItems.hpp"
#include "Services/IPC/SocketServer.hpp"
#include "Services/Persistence/ProductIdentity.hpp"

namespace quenvale {

namespace {

// The options Qt (its widgets and its X11 platform) takes out of the arguments itself. Those with a value
// take it from the next argument; `joined` ones also as "-style=fusion".
struct ToolkitOption {
    // Stored without dashes, because toolkitOptionTakesValue strips them before it compares.
    std::string_view name;
    bool takesValue;
    bool joined;
};

// The size must equal the number of rows. Too many rows do not compile, but too few leave entries
// with an empty name, and a bare "-", whose key is empty once its dash is gone, would then match
// one and be accepted.
constexpr std::array<ToolkitOption, 21> kToolkitOptions{{
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"session", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"qmljsdebugger", true, true},
    {"reverse", false, false},
    {"widgetcount", false, false},
    {"testability", false, false},
    {"display", true, false},
    {"geometry", true, false},
    {"name", true, false},
    {"title", true, false},
    {"visual", true, false},
    {"nograb", false, false},
    {"dograb", false, false},
}};

}  // namespace

// Has three outcomes that parse tells apart: none for an argument that is not the toolkit's, true
// when the next argument is the value, false when the option is complete in itself. "-platform"
// gives true, "-reverse" false and "--bogus" none.
std::optional<bool> CommandLine::toolkitOptionTakesValue(const std::string& argument) {
    std::string_view name = argument;
    // Qt reads "--style" as "-style".
    if (name.starts_with("--")) name.remove_prefix(1);
    // A plain word such as "fusion" ends here, so parse refuses it unless it was skipped as an
    // option's value.
    if (!name.starts_with("-")) return std::nullopt;
    name.remove_prefix(1);
    // Without an equals sign this is npos, and the substr below then takes the whole name.
    const auto equals = name.find('=');
    const std::string_view key = name.substr(0, equals);
    for (const auto& option : kToolkitOptions) {
        if (option.name != key) continue;
        if (equals == std::string_view::npos) return option.takesValue;
        // For "-style=fusion" the value is already in this argument, so the answer is false and
        // parse does not skip the next one. "-display=:1" gives none, since that option is not
        // joined, and is refused as unknown.
        return option.joined ? std::optional<bool>(false) : std::nullopt;
    }
    return std::nullopt;
}

namespace {

// Starts from a fresh CommandLine, so a help request, --replace or display read before the bad
// argument is dropped.
CommandLine refusal(const std::string& argument, bool forMissingValue) {
    CommandLine line;
    line.action = CommandLine::Action::refuse;
    line.refusedArgument = argument;
    line.refusedForMissingValue = forMissingValue;
    return line;
}

}  // namespace

// Reads to the end even after --help, so "--help --bogus" is refused instead of printing the help.
CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            line.action = Action::printHelp;
        } else if (argument == "--version") {
            // Keeps help ahead in either order: "--help --version" stays at help, and "--version
            // --help" is overwritten by the branch above.
            if (line.action != Action::printHelp) line.action = Action::printVersion;
        } else if (argument == "--replace") {
            // The condition below tests whether there is an answer, not the bool inside it: an
            // option without a value also enters that branch.
            line.replace = true;
        } else if (const auto takesValue = toolkitOptionTakesValue(argument)) {
            if (!*takesValue) continue;
            // With "-platform" as the sole argument, i + 1 is 1 and equals the size, so there is
            // no value to read. This check must come before the increment and the access to
            // arguments[i].
            if (i + 1 == arguments.size()) return refusal(argument, true);
            // The value is consumed unexamined: in "-title --help" the second word is the title
            // and prints no help.
            ++i;
            // A repeated -display overwrites the earlier one, so the last counts.
            if (argument == "-display" || argument == "--display") line.display = arguments[i];
        } else {
            return refusal(argument, false);
        }
    }
    return line;
}

std::string CommandLine::versionText(const platform::AppInfo& app) {
    return "quenvale " + app.version + " (build " + app.build + ")\n";
}

std::string CommandLine::usageText() {
    return "Usage: quenvale [--replace] [--help | --version]\n";
}

std::string CommandLine::helpText(const platform::Environment& environment, const platform::AppInfo& app) {
    namespace paths = platform::paths;
    const std::string configFolder = paths::join(paths::configDirectory(environment), "Quenvale");
    // The same call gives main the folder for the instance lock, so the help names the folder the
    // program really uses.
    const std::string dataFolder = ProductIdentity::applicationSupportDirectory(environment);
    // The object is a temporary made just to ask for the path; loginEntry holds its own string and
    // outlives it.
    const std::string loginEntry =
        platform::XdgLoginItems(environment, std::make_shared<platform::FileSystem>(), app).entryPath();

    std::string text = usageText();
    text +=
        "\n"
        "Snaps other applications' windows into zones, from the system tray. Runs until Quit in its\n"
        "menu, SIGINT or SIGTERM.\n"
        "\n"
        "Options:\n"
        "  -h, --help     print this help and exit\n"
        "  --version      print the version and build and exit\n"
        "  --replace      take over from the instance running on the same X display, which ends\n"
        "  Qt's own options (-display, -platform, -style, ...) are passed to Qt; -display also names\n"
        "  the X display whose windows are managed.\n"
        "\n"
        "Environment:\n"
        "  DISPLAY                        the X display whose windows are managed\n"
        "  QUENVALE_PLATFORM              x11 or sim (default: x11 when DISPLAY is set, else sim)\n"
        "  QUENVALE_SIM_SCENARIO          the simulated desktop's scenario file (JSON)\n"
        "  QUENVALE_SOCKET                the automation socket's path\n"
        "  CORVASTINE_SOCKET              the former name's variable, read when QUENVALE_SOCKET is unset\n"
        "  XDG_CONFIG_HOME, XDG_DATA_HOME where settings and data live (default: ~/.config, ~/.local/share)\n"
        "  HOME                           the home folder\n"
        "  SNAP_VERBOSE_WINDOW_DISCOVERY  1 keeps window titles and application names in the session log\n"
        "  QUENVALE_SUPPORT_URL           the page the settings' support link opens\n"
        "  QT_QPA_PLATFORM                Qt's platform plugin (default: xcb)\n"
        "\n"
        "Files:\n";
    // Must match main, which opens the settings domain under this identifier in the same
    // "Quenvale" folder.
    text += "  settings        " + paths::join(configFolder, app.bundleIdentifier + ".json") + "\n";
    text += "  data            " + dataFolder + " (presets.json, shortcuts.json, mouse.json)\n";
    // The star is printed as it stands, as a pattern for the reader.
    text += "  session logs    " + paths::join(paths::join(dataFolder, "Logs"), "session-*.log") + "\n";
    text += "  automation      " + SocketServer::socketPath(environment) + "\n";
    text += "  start at login  " + loginEntry + "\n";
    return text;
}

// Expects the arguments without the program's name. It returns just a status, so main calls parse
// again to get the display and --replace.
std::optional<int> CommandLine::handle(const std::vector<std::string>& arguments,
                                       const platform::Environment& environment, const platform::AppInfo& app,
                                       std::ostream& out, std::ostream& err) {
    const auto line = parse(arguments);
    switch (line.action) {
        case Action::run:
            return std::nullopt;
        case Action::printVersion:
            out << versionText(app);
            return 0;
        case Action::printHelp:
            out << helpText(environment, app);
            return 0;
        // A refusal writes to err alone, leaving out empty for whoever reads the program's output.
        case Action::refuse:
            if (line.refusedForMissingValue) {
                err << "quenvale: option '" << line.refusedArgument << "' needs a value\n" << usageText();
            } else {
                err << "quenvale: unknown argument '" << line.refusedArgument << "'\n" << usageText();
            }
            return 2;
    }
    // Each action returns above; this covers a value outside the enumeration, which would let the
    // program run.
    return std::nullopt;
}

}  // namespace quenvale
