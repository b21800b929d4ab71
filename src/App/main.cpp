// Process entry: picks the platform backend, runs the main loop until SIGINT or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "App/SignalWatcher.hpp"
#include "Platform/Platform.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Platform/X11/X11Desktop.hpp"

using namespace quenvale;

int main() {
    platform::RunLoopMainQueue mainQueue;
    SignalWatcher signals(mainQueue, [&](int) { mainQueue.stop(); });

    platform::ProcessEnvironment environment;
    auto files = std::make_shared<platform::FileSystem>();
    platform::NotificationCenter notifications(&mainQueue);
    const auto appInfo = platform::AppInfo::current();
    platform::UserDefaultsDomains domains(
        platform::paths::join(platform::paths::configDirectory(environment), "Quenvale"), files, &std::cerr);
    auto& standardDefaults = domains.domain(appInfo.bundleIdentifier);
    standardDefaults.setNotificationCenter(&notifications);

    std::unique_ptr<platform::x11::X11Desktop> x11;  // outlives the platform's shared services
    platform::Platform platform;
    platform.mainQueue = &mainQueue;
    platform.notifications = &notifications;
    platform.environment = &environment;
    platform.files = files;
    platform.standardDefaults = &standardDefaults;
    platform.defaultsDomains = &domains;
    platform.appInfo = appInfo;

    if (platform::x11::isSelected(environment)) {
        x11 = platform::x11::X11Desktop::open(mainQueue, &mainQueue, notifications, {});
        if (!x11) {
            std::fprintf(stderr, "quenvale: cannot open the X display %s\n",
                         environment.get("DISPLAY").value_or("(DISPLAY unset)").c_str());
            return 1;
        }
        x11->install(platform);
    }
    platform::ScopedPlatform installed(platform);

    std::fprintf(stderr, "quenvale %s (%s) started\n", appInfo.version.c_str(), appInfo.build.c_str());
    mainQueue.run();
    std::fprintf(stderr, "quenvale stopped\n");
    return 0;
}
