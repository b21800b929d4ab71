// A complete platform on the simulated desktop for one test, installed as the current platform
// while it lives: virtual-time main queue, notification centre, in-memory defaults, an environment
// rooted in a temporary home, files, the SimDesktop and a simulated tray icon.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/ManualMainQueue.hpp"
#include "Platform/Platform.hpp"
#include "Platform/Sim/SimDesktop.hpp"
#include "Platform/Sim/SimStatusItem.hpp"
#include "Support/TempDir.hpp"

namespace quenvale::testing {

using platform::sim::ScreenId;
using platform::sim::SimDesktop;
using platform::sim::SpaceId;
using platform::sim::WindowId;

class SimPlatform {
  public:
    SimPlatform();
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    platform::ManualMainQueue queue;
    platform::NotificationCenter notifications{&queue};
    TempDir home;  // HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point inside it
    platform::MapEnvironment environment;
    std::shared_ptr<platform::FileSystem> files = std::make_shared<platform::FileSystem>();
    platform::UserDefaults defaults{"standard"};
    platform::UserDefaultsDomains defaultsDomains;
    SimDesktop desktop{queue, notifications};
    platform::sim::SimStatusItem statusItem;
    platform::Platform platform;

    // A screen whose top `menuBar` points are left out of its visible frame. The defaults give the
    // usual test screen: frame (0, 0, 1440, 900), visible frame (0, 0, 1440, 875). Screens are
    // numbered 1, 2... and get the display UUID "00000000-0000-0000-0000-00000000000N".
    ScreenId addScreen(platform::Rect frame = {0, 0, 1440, 900}, double menuBar = 25,
                       std::string name = "Built-in Display");
    // A running application; the bundle identifier defaults to "com.example.<name>".
    int32_t addApp(const std::string& name, std::optional<std::string> bundleId = std::nullopt,
                   platform::ActivationPolicy policy = platform::ActivationPolicy::regular);
    // A standard window at a rectangle in screen coordinates (bottom-left origin, y up).
    WindowId addWindow(int32_t pid, platform::Rect screenFrame, std::string title = "");
    // Runs everything due now on the main queue: notifications and observer deliveries.
    size_t settle() { return queue.runUntilIdle(); }

  private:
    platform::ScopedPlatform scope_;
    uint32_t screensAdded_ = 0;
};

}  // namespace quenvale::testing
