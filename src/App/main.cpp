// Process entry: picks the platform backend, runs the main loop until SIGINT or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "App/SignalWatcher.hpp"
#include "Platform/Platform.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Platform/Sim/SimDesktop.hpp"
#include "Platform/Sim/SimScenario.hpp"
#include "Platform/X11/X11Desktop.hpp"
#include "Platform/XdgLoginItems.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Persistence/IdentityMigrator.hpp"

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
    platform::XdgLoginItems loginItems(environment, files, appInfo);
    platform::Platform platform;
    platform.mainQueue = &mainQueue;
    platform.notifications = &notifications;
    platform.environment = &environment;
    platform.files = files;
    platform.standardDefaults = &standardDefaults;
    platform.defaultsDomains = &domains;
    platform.appInfo = appInfo;

    // The X11 desktop when asked for, or by default when there is a display; else the simulated one.
    const std::string backend =
        environment.get("QUENVALE_PLATFORM").value_or(platform::x11::isSelected(environment) ? "x11" : "sim");
    std::unique_ptr<platform::sim::SimDesktop> simDesktop;
    if (backend == "sim") {
        simDesktop = std::make_unique<platform::sim::SimDesktop>(mainQueue, notifications);
        if (auto scenario = environment.get("QUENVALE_SIM_SCENARIO"); scenario && !scenario->empty()) {
            if (auto error = platform::sim::SimScenario::loadInto(*scenario, *files, *simDesktop)) {
                std::fprintf(stderr, "quenvale: %s\n", error->message.c_str());
                return 2;
            }
        }
        simDesktop->install(platform);
    } else if (backend == "x11") {
        x11 = platform::x11::X11Desktop::open(mainQueue, &mainQueue, notifications, {});
        if (!x11) {
            std::fprintf(stderr, "quenvale: cannot open the X display \"%s\"\n",
                         environment.get("DISPLAY").value_or("").c_str());
            return 2;
        }
        x11->install(platform);
        platform.loginItems = &loginItems;
    } else {
        std::fprintf(stderr, "quenvale: unknown platform \"%s\" (expected sim or x11)\n", backend.c_str());
        return 2;
    }
    platform::ScopedPlatform installed(platform);
    // The former product's settings move over once, before anything reads them; the outcome is logged
    // once the session log runs.
    const auto migration = IdentityMigrator::migrateIfNeeded();
    const auto sessionLog = SessionFileLogger::shared();
    sessionLog->startSession();
    if (migration) IdentityMigrator::logOutcome(*migration);

    std::fprintf(stderr, "quenvale %s (%s) started on the %s desktop\n", appInfo.version.c_str(),
                 appInfo.build.c_str(), backend.c_str());
    mainQueue.run();
    std::fprintf(stderr, "quenvale stopped\n");
    sessionLog->stopSession();
    return 0;
}
