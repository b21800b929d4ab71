// What the program knows about itself: version, build, identifier and executable.
#pragma once

#include <string>

namespace quenvale::platform {

struct AppInfo {
    std::string version;           // from the build
    std::string build;             // build number from the build
    std::string bundleIdentifier;  // "com.vesk.quenvale"
    std::string executablePath;    // resolved from /proc/self/exe when available
    std::string operatingSystemVersion{};  // the kernel's name, release and version

    static AppInfo current();
};

}  // namespace quenvale::platform
