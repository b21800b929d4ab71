// Starting the program at login (an XDG autostart entry on Linux).
#pragma once

#include <optional>
#include <string>

namespace quenvale::platform {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

class LoginItems {
public:
    virtual ~LoginItems() = default;
    virtual LoginItemStatus status() const = 0;
    // None on success, else the error's description.
    virtual std::optional<std::string> registerItem() = 0;
    virtual std::optional<std::string> unregisterItem() = 0;
};

}  // namespace quenvale::platform
