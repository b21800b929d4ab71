// The set of platform services a running program uses, and the one current set.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

#include "Platform/Accessibility.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/Compositing.hpp"
#include "Platform/DesktopKind.hpp"
#include "Platform/Environment.hpp"
#include "Platform/Events.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/KeyGrabs.hpp"
#include "Platform/KeyboardLayout.hpp"
#include "Platform/LoginItems.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Screens.hpp"
#include "Platform/Spaces.hpp"
#include "Platform/StatusItem.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/WindowList.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale::platform {

// The shared instances of long-lived services, owned by one Platform: a test that installs its own
// platform gets fresh services, and they go away with it (last created, first destroyed).
class ServiceRegistry {
  public:
    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;
    ~ServiceRegistry() { clear(); }

    template <typename T, typename Make>
    std::shared_ptr<T> get(Make&& make) {
        auto it = services_.find(std::type_index(typeid(T)));
        if (it != services_.end()) return std::static_pointer_cast<T>(it->second);
        std::shared_ptr<T> made = make();
        services_.emplace(std::type_index(typeid(T)), made);
        order_.push_back(std::type_index(typeid(T)));
        return made;
    }
    void clear() {
        while (!order_.empty()) {
            services_.erase(order_.back());
            order_.pop_back();
        }
    }

  private:
    std::map<std::type_index, std::shared_ptr<void>> services_;
    std::vector<std::type_index> order_;
};

// Borrowed pointers: whoever builds a Platform owns the services and keeps them alive while it is current.
struct Platform {
    MainQueue* mainQueue = nullptr;
    NotificationCenter* notifications = nullptr;  // the application's default centre
    Environment* environment = nullptr;
    std::shared_ptr<FileSystem> files;
    UserDefaults* standardDefaults = nullptr;
    UserDefaultsDomains* defaultsDomains = nullptr;  // other named domains; may be null in tests
    AppInfo appInfo;
    DesktopKind desktopKind = DesktopKind::simulated;

    Screens* screens = nullptr;
    SpaceService* spaces = nullptr;
    Workspace* workspace = nullptr;
    Accessibility* accessibility = nullptr;
    WindowList* windowList = nullptr;
    EventMonitors* events = nullptr;
    KeyGrabs* keyGrabs = nullptr;  // may be null: shortcuts are then only observed
    KeyboardLayout* keyboardLayout = nullptr;
    LoginItems* loginItems = nullptr;
    StatusItem* statusItem = nullptr;    // the tray icon; may be null in tests
    Compositing* compositing = nullptr;  // null: the desktop composites
    // Whether the desktop's display server answers now, asked within a bound. The toolkit waits for the
    // server without one when it makes, shows or draws a window: the program shows none while this says
    // no. Unset: the desktop always answers.
    std::function<bool()> desktopAnswers;
    // Ends this run (settings written as at any quit) and starts the program again; unset where the
    // program cannot start itself again (tests).
    std::function<void()> relaunch;

    std::shared_ptr<ServiceRegistry> services = std::make_shared<ServiceRegistry>();
};

// The platform the shared services are built on. Tests install their own and restore the previous one.
Platform& current();
void setCurrent(Platform* platform);
bool hasCurrent();

// The current platform's desktopAnswers, true where it has none.
bool desktopAnswersNow();

// The current platform's shared instance of T, made by `make` (returning std::shared_ptr<T>) on first use.
template <typename T, typename Make>
std::shared_ptr<T> sharedService(Make&& make) {
    return current().services->get<T>(std::forward<Make>(make));
}

// Installs a platform for a scope and puts the previous one back afterwards.
class ScopedPlatform {
  public:
    explicit ScopedPlatform(Platform& platform);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

  private:
    Platform* previous_;
};

}  // namespace quenvale::platform
