// The running program's identity.
#include "Platform/AppInfo.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "BuildInfo.hpp"

namespace quenvale::platform {

// Fills an AppInfo from build constants and two system calls; when either call fails, its field
// stays empty and the rest is still returned.
AppInfo AppInfo::current() {
    AppInfo info;
    info.version = build::version;
    info.build = build::buildNumber;
    info.bundleIdentifier = "com.vesk.quenvale";
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminating null, so the returned length marks where the path ends.
    if (n > 0) info.executablePath.assign(buf, static_cast<size_t>(n));
    struct utsname system {};
    if (::uname(&system) == 0) {
        info.operatingSystemVersion = std::string(system.sysname) + " " + system.release + " " + system.version;
    }
    return info;
}

}  // namespace quenvale::platform
