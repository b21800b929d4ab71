// The running program's identity.
#include "Platform/AppInfo.hpp"

#include <unistd.h>

#include <climits>

#include "BuildInfo.hpp"

namespace quenvale::platform {

AppInfo AppInfo::current() {
    AppInfo info;
    info.version = build::version;
    info.build = build::buildNumber;
    info.bundleIdentifier = "com.vesk.quenvale";
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) info.executablePath.assign(buf, static_cast<size_t>(n));
    return info;
}

}  // namespace quenvale::platform
