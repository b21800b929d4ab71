// The program's own arguments: --version and --help print and exit; anything else is refused.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quenvale {

namespace platform {
class Environment;
struct AppInfo;
}  // namespace platform

struct CommandLine {
    enum class Action { run, printVersion, printHelp, refuse };

    Action action = Action::run;
    // The first argument that was not understood, with `refuse`.
    std::string refusedArgument;
    // --replace: take over from the instance that runs on the same display.
    bool replace = false;

    // The arguments after the program's name. Help wins over version; one unknown argument refuses all.
    static CommandLine parse(const std::vector<std::string>& arguments);

    static std::string versionText(const platform::AppInfo& app);
    static std::string usageText();
    // The options, the environment variables read and the files used, as this environment places them.
    static std::string helpText(const platform::Environment& environment, const platform::AppInfo& app);

    // Prints what the arguments ask for and returns the exit status (0, or 2 for a refused argument);
    // none when the program should run.
    static std::optional<int> handle(const std::vector<std::string>& arguments,
                                     const platform::Environment& environment, const platform::AppInfo& app,
                                     std::ostream& out, std::ostream& err);
};

}  // namespace quenvale
