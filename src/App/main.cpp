// Process entry: picks the platform backend, runs the main loop until SIGINT or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "App/SignalWatcher.hpp"
#include "Platform/Platform.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Services/Logging/SessionFileLogger.hpp"

using namespace quenvale;

int main() {
    platform::RunLoopMainQueue mainQueue;
    SignalWatcher signals(mainQueue, [&](int) { mainQueue.stop(); });

    platform::ProcessEnvironment environment;
    auto files = std::make_shared<platform::FileSystem>();
    platform::NotificationCenter notifications(&mainQueue);
    const auto appInfo = platform::AppInfo::current();
    platform::UserDefaultsDomains domains(platform::paths::join(platform::paths::configDirectory(environment), "Quenvale"),
                                          files, &std::cerr);
    auto& standardDefaults = domains.domain(appInfo.bundleIdentifier);
    standardDefaults.setNotificationCenter(&notifications);

    platform::Platform platform;
    platform.mainQueue = &mainQueue;
    platform.notifications = &notifications;
    platform.environment = &environment;
    platform.files = files;
    platform.standardDefaults = &standardDefaults;
    platform.defaultsDomains = &domains;
    platform.appInfo = appInfo;
    platform::ScopedPlatform installed(platform);
    const auto sessionLog = SessionFileLogger::shared();
    sessionLog->startSession();

    std::fprintf(stderr, "quenvale %s (%s) started\n", appInfo.version.c_str(), appInfo.build.c_str());
    mainQueue.run();
    std::fprintf(stderr, "quenvale stopped\n");
    sessionLog->stopSession();
    return 0;
}
