// The program's own arguments: --version and --help print and exit; the toolkit's own options (-display,
// -platform, -style, ...) are left to it; anything else is refused.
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
    // With `refuse`: the argument is a toolkit option whose value is missing, not an unknown one.
    bool refusedForMissingValue = false;
    // The display a -display option names: the program's own X connection opens it too.
    std::optional<std::string> display;
    // --replace: take over from the instance that runs on the same display.
    bool replace = false;

    // The arguments after the program's name. Help wins over version; one unknown argument refuses all.
    static CommandLine parse(const std::vector<std::string>& arguments);
    // Whether `argument` (with one or two leading dashes) is one of the toolkit's own options, and whether
    // the next argument is its value.
    static std::optional<bool> toolkitOptionTakesValue(const std::string& argument);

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
