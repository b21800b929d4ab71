// Starting the program at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<id>.desktop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppInfo.hpp"
#include "Platform/LoginItems.hpp"

namespace quenvale::platform {

class Environment;
class FileSystem;

class XdgLoginItems final : public LoginItems {
  public:
    struct Options {
        // Searched for an installed copy after $PATH and ~/.local/bin.
        std::vector<std::string> systemFolders{"/usr/local/bin", "/usr/bin"};
        // Told which program the entry starts when the running one is a build folder's; may be empty.
        std::function<void(const std::string&)> notices;
    };

    // `environment` must outlive this object.
    XdgLoginItems(const Environment& environment, std::shared_ptr<FileSystem> files, AppInfo app);
    XdgLoginItems(const Environment& environment, std::shared_ptr<FileSystem> files, AppInfo app,
                  Options options);

    // notFound when the executable is unknown; enabled while an entry exists that is not hidden or
    // switched off and whose Exec program can be started.
    LoginItemStatus status() const override;
    std::optional<std::string> registerItem() override;
    // Removing an entry that is not there succeeds.
    std::optional<std::string> unregisterItem() override;

    std::string entryPath() const;
    // The entry's text for this program.
    std::string entryText() const;

    // The program the entry starts: the running executable, unless it runs from a build folder (one that
    // holds CMakeCache.txt) and an installed copy exists; then the first installed copy on $PATH, in
    // ~/.local/bin or in the system folders, so that cleaning or moving the checkout keeps login working.
    std::string launchExecutablePath() const;
    // True when `executable` lies in a build folder.
    bool isInBuildFolder(const std::string& executable) const;

  private:
    std::optional<std::string> installedCopy() const;
    // An absolute path to an executable file, or a bare name found on $PATH.
    bool isStartableProgram(const std::string& program) const;

    const Environment& environment_;
    std::shared_ptr<FileSystem> files_;
    AppInfo app_;
    Options options_;
};

// One program argument written into an Exec line: quoted when it holds a reserved character, with the
// quoting and string escapes of desktop entries, and field-code percents doubled.
std::string desktopEntryExecArgument(const std::string& argument);
// The program an Exec value starts (its first argument, escapes and quoting undone); none when the value
// names none or its quoting is unterminated.
std::optional<std::string> desktopEntryExecProgram(const std::string& execValue);

}  // namespace quenvale::platform
