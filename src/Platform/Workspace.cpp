// Workspace helpers shared by every backend.
#include "Platform/Workspace.hpp"

namespace quenvale::platform {

// Describes an application for logs, with placeholders for a missing name or bundle identifier,
// and finds one by pid with a linear search that returns a copy.
std::string RunningApplication::description() const {
    return "<" + localizedName.value_or("<unknown>") + " pid=" + std::to_string(processIdentifier) +
           " bundle=" + bundleIdentifier.value_or("<nil>") + ">";
}

std::optional<RunningApplication> Workspace::runningApplication(int32_t pid) const {
    for (auto& app : runningApplications()) {
        if (app.processIdentifier == pid) return app;
    }
    return std::nullopt;
}

}  // namespace quenvale::platform
