// Store tests run on the simulated desktop: in-memory standard defaults, a notification centre, a
// manual main queue and screens whose Space service is missing unless a test says otherwise.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Support/SimPlatform.hpp"

namespace quenvale::testing {

class PersistenceTest : public ::testing::Test {
  protected:
    PersistenceTest() { sim_.desktop.setSpaceServiceAvailable(false); }

    // Adds a screen whose display has the UUID (none for a screen known only by its frame).
    platform::Screen addScreen(uint32_t number, std::string name, platform::Rect frame,
                               std::optional<std::string> uuid,
                               std::optional<platform::Rect> visibleFrame = {}) {
        platform::Screen screen{number, std::move(name), frame, visibleFrame.value_or(frame), 1};
        sim_.desktop.addScreen(screen, std::move(uuid));
        return screen;
    }
    void removeScreens() {
        for (auto id : sim_.desktop.screenIds()) sim_.desktop.removeScreen(id);
    }

    std::string storedText(const std::string& key) const {
        auto data = defaults_.data(key);
        return data ? std::string(data->begin(), data->end()) : std::string();
    }
    void storeText(const std::string& key, const std::string& text) {
        defaults_.set(key, platform::Bytes(text.begin(), text.end()));
    }

    SimPlatform sim_;
    platform::UserDefaults& defaults_ = sim_.defaults;
    platform::NotificationCenter& notifications_ = sim_.notifications;
};

}  // namespace quenvale::testing
