// A small installed platform for store tests: in-memory standard defaults, a notification centre
// and a manual main queue.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/ManualMainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Platform.hpp"
#include "Platform/UserDefaults.hpp"

namespace quenvale::testing {

// Screens with display UUIDs by screen number; the first screen is the main one.
class FakeScreens final : public platform::Screens {
public:
    std::vector<platform::Screen> list;
    std::map<uint32_t, std::string> uuids;

    std::vector<platform::Screen> screens() const override { return list; }
    std::optional<platform::Screen> mainScreen() const override {
        return list.empty() ? std::nullopt : std::optional(list.front());
    }
    platform::Point mouseLocation() const override { return {}; }
    uint32_t pressedMouseButtons() const override { return 0; }
    std::optional<std::string> displayUUID(uint32_t screenNumber) const override {
        auto it = uuids.find(screenNumber);
        return it == uuids.end() ? std::nullopt : std::optional(it->second);
    }
};

// A Space service that is missing unless a test says otherwise: every screen is on "default".
class FakeSpaces final : public platform::SpaceService {
public:
    bool available = false;
    std::optional<platform::PropertyValue> managedDisplaySpaces;

    bool isAvailable() override { return available; }
    std::optional<platform::PropertyValue> copyManagedDisplaySpaces() override { return managedDisplaySpaces; }
};

class PersistenceTest : public ::testing::Test {
  protected:
    PersistenceTest() {
        platform_.mainQueue = &queue_;
        platform_.notifications = &notifications_;
        platform_.standardDefaults = &defaults_;
        platform_.environment = &environment_;
        platform_.screens = &screens_;
        platform_.spaces = &spaces_;
    }

    // Adds a screen whose display has the UUID (none for a screen known only by its frame).
    platform::Screen addScreen(uint32_t number, std::string name, platform::Rect frame,
                               std::optional<std::string> uuid, std::optional<platform::Rect> visibleFrame = {}) {
        platform::Screen screen{number, std::move(name), frame, visibleFrame.value_or(frame), 1};
        screens_.list.push_back(screen);
        if (uuid) screens_.uuids[number] = *uuid;
        return screen;
    }

    std::string storedText(const std::string& key) const {
        auto data = defaults_.data(key);
        return data ? std::string(data->begin(), data->end()) : std::string();
    }
    void storeText(const std::string& key, const std::string& text) {
        defaults_.set(key, platform::Bytes(text.begin(), text.end()));
    }

    platform::ManualMainQueue queue_;
    platform::NotificationCenter notifications_{&queue_};
    platform::UserDefaults defaults_{"standard"};
    platform::MapEnvironment environment_;
    FakeScreens screens_;
    FakeSpaces spaces_;
    platform::Platform platform_;
    platform::ScopedPlatform installed_{platform_};
};

}  // namespace quenvale::testing
