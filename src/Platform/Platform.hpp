// The set of platform services a running program uses, and the one current set.
#pragma once

#include <memory>

#include "Platform/Accessibility.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/Environment.hpp"
#include "Platform/Events.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/KeyboardLayout.hpp"
#include "Platform/LoginItems.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Screens.hpp"
#include "Platform/Spaces.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/WindowList.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale::platform {

// Borrowed pointers: whoever builds a Platform owns the services and keeps them alive while it is current.
struct Platform {
    MainQueue* mainQueue = nullptr;
    NotificationCenter* notifications = nullptr;  // the application's default centre
    Environment* environment = nullptr;
    std::shared_ptr<FileSystem> files;
    UserDefaults* standardDefaults = nullptr;
    UserDefaultsDomains* defaultsDomains = nullptr;  // other named domains; may be null in tests
    AppInfo appInfo;

    Screens* screens = nullptr;
    SpaceService* spaces = nullptr;
    Workspace* workspace = nullptr;
    Accessibility* accessibility = nullptr;
    WindowList* windowList = nullptr;
    EventMonitors* events = nullptr;
    KeyboardLayout* keyboardLayout = nullptr;
    LoginItems* loginItems = nullptr;
};

// The platform the shared services are built on. Tests install their own and restore the previous one.
Platform& current();
void setCurrent(Platform* platform);
bool hasCurrent();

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
