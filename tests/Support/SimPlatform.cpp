// The simulated test platform.
#include "Support/SimPlatform.hpp"

#include <fmt/format.h>

namespace quenvale::testing {

namespace {

// Fills the platform record before the scope installs it.
platform::Platform& filled(SimPlatform& p) {
    // All three paths lie inside the temporary home, and the config folder is the one under which
    // the constructor places the defaults domains.
    p.environment.set("HOME", p.home.path());
    p.environment.set("XDG_DATA_HOME", p.home.file("data"));
    p.environment.set("XDG_CONFIG_HOME", p.home.file("config"));
    auto& r = p.platform;
    r.mainQueue = &p.queue;
    r.notifications = &p.notifications;
    r.environment = &p.environment;
    r.files = p.files;
    r.standardDefaults = &p.defaults;
    r.defaultsDomains = &p.defaultsDomains;
    r.appInfo = platform::AppInfo{"0.1.0", "1", "com.vesk.quenvale", "/usr/bin/quenvale"};
    p.desktop.install(r);
    r.statusItem = &p.statusItem;
    return r;
}

}  // namespace

// Members are built in the order of their declaration, so scope_ comes after everything whose
// address filled() stores. It is also destroyed before them, while those pointers are still valid.
SimPlatform::SimPlatform() : defaultsDomains(home.file("config/Quenvale"), files), scope_(filled(*this)) {}

ScreenId SimPlatform::addScreen(platform::Rect frame, double menuBar, std::string name) {
    const uint32_t n = ++screensAdded_;
    platform::Screen screen;
    screen.screenNumber = n;
    screen.localizedName = std::move(name);
    screen.frame = frame;
    // With y pointing up, the menu bar is cut from the top by reducing the height alone: 900 less
    // 25 gives 875, and the origin stays.
    screen.visibleFrame = platform::Rect(frame.minX(), frame.minY(), frame.width(), frame.height() - menuBar);
    // The number is written as twelve hexadecimal digits, so screen 10 ends in A.
    return desktop.addScreen(screen, fmt::format("00000000-0000-0000-0000-{:012X}", n));
}

int32_t SimPlatform::addApp(const std::string& name, std::optional<std::string> bundleId,
                            platform::ActivationPolicy policy) {
    SimDesktop::AppSetup setup;
    setup.name = name;
    // Only an absent identifier gets the default; an empty string passed in is kept.
    setup.bundleIdentifier = bundleId ? std::move(bundleId) : "com.example." + name;
    setup.policy = policy;
    return desktop.launch(std::move(setup));
}

WindowId SimPlatform::addWindow(int32_t pid, platform::Rect screenFrame, std::string title) {
    SimDesktop::WindowSetup setup;
    setup.title = std::move(title);
    // Callers give a bottom-left origin, so the rectangle is converted before the desktop stores
    // it.
    setup.frame = desktop.toAXRect(screenFrame);
    return desktop.addWindow(pid, std::move(setup));
}

}  // namespace quenvale::testing
