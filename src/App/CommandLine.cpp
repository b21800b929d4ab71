// The program's own arguments and the texts it prints for them.
#include "App/CommandLine.hpp"

#include <memory>
#include <ostream>

#include "Platform/AppInfo.hpp"
#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/XdgLoginItems.hpp"
#include "Services/IPC/SocketServer.hpp"
#include "Services/Persistence/ProductIdentity.hpp"

namespace quenvale {

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (const auto& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            line.action = Action::printHelp;
        } else if (argument == "--version") {
            if (line.action != Action::printHelp) line.action = Action::printVersion;
        } else if (argument == "--replace") {
            line.replace = true;
        } else {
            return {Action::refuse, argument};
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
    const std::string dataFolder = ProductIdentity::applicationSupportDirectory(environment);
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
        "\n"
        "Environment:\n"
        "  DISPLAY                        the X display whose windows are managed\n"
        "  QUENVALE_PLATFORM              x11 or sim (default: x11 when DISPLAY is set, else sim)\n"
        "  QUENVALE_SIM_SCENARIO          the simulated desktop's scenario file (JSON)\n"
        "  QUENVALE_SOCKET                the automation socket's path (CORVASTINE_SOCKET when unset)\n"
        "  XDG_CONFIG_HOME, XDG_DATA_HOME where settings and data live (default: ~/.config, ~/.local/share)\n"
        "  HOME                           the home folder\n"
        "  SNAP_VERBOSE_WINDOW_DISCOVERY  1 keeps window titles and application names in the session log\n"
        "  QUENVALE_SUPPORT_URL           the page the settings' support link opens\n"
        "  QT_QPA_PLATFORM                Qt's platform plugin (default: xcb)\n"
        "\n"
        "Files:\n";
    text += "  settings        " + paths::join(configFolder, app.bundleIdentifier + ".json") + "\n";
    text += "  data            " + dataFolder + " (presets.json, shortcuts.json, mouse.json)\n";
    text += "  session logs    " + paths::join(paths::join(dataFolder, "Logs"), "session-*.log") + "\n";
    text += "  automation      " + SocketServer::socketPath(environment) + "\n";
    text += "  start at login  " + loginEntry + "\n";
    return text;
}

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
        case Action::refuse:
            err << "quenvale: unknown argument '" << line.refusedArgument << "'\n" << usageText();
            return 2;
    }
    return std::nullopt;
}

}  // namespace quenvale
