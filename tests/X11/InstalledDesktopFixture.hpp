// An X desktop per test installed as the platform, with its home, settings and session log in a temporary
// folder: for the managers that read the platform and log.
#pragma once

#include <memory>

#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/Platform.hpp"
#include "Platform/UserDefaults.hpp"
#include "Support/TempDir.hpp"
#include "X11/DesktopFixture.hpp"

namespace quenvale::testing::x11 {

class InstalledDesktopFixture : public DesktopFixture {
  protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        if (HasFatalFailure()) return;
        environment.set("HOME", home.path());
        environment.set("XDG_DATA_HOME", home.file("data"));
        environment.set("XDG_CONFIG_HOME", home.file("config"));
        platform.mainQueue = &queue;
        platform.notifications = &appNotifications;
        platform.environment = &environment;
        platform.files = files;
        platform.standardDefaults = &defaults;
        desktop->install(platform);
        installed = std::make_unique<platform::ScopedPlatform>(platform);
    }
    // Subclasses let go of what holds the platform first.
    void TearDown() override {
        installed.reset();
        platform.services->clear();
        DesktopFixture::TearDown();
    }

    quenvale::testing::TempDir home;
    platform::MapEnvironment environment;
    std::shared_ptr<platform::FileSystem> files = std::make_shared<platform::FileSystem>();
    platform::UserDefaults defaults;
    platform::Platform platform;
    std::unique_ptr<platform::ScopedPlatform> installed;
};

}  // namespace quenvale::testing::x11
