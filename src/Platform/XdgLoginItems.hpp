// Starting the program at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<id>.desktop.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/AppInfo.hpp"
#include "Platform/LoginItems.hpp"

namespace quenvale::platform {

class Environment;
class FileSystem;

class XdgLoginItems final : public LoginItems {
  public:
    // `environment` must outlive this object.
    XdgLoginItems(const Environment& environment, std::shared_ptr<FileSystem> files, AppInfo app);

    // notFound when the executable is unknown; enabled while an entry exists that is not hidden or
    // switched off.
    LoginItemStatus status() const override;
    std::optional<std::string> registerItem() override;
    // Removing an entry that is not there succeeds.
    std::optional<std::string> unregisterItem() override;

    std::string entryPath() const;
    // The entry's text for this program.
    std::string entryText() const;

  private:
    const Environment& environment_;
    std::shared_ptr<FileSystem> files_;
    AppInfo app_;
};

// One program argument written into an Exec line: quoted when it holds a reserved character, with the
// quoting and string escapes of desktop entries, and field-code percents doubled.
std::string desktopEntryExecArgument(const std::string& argument);

}  // namespace quenvale::platform
