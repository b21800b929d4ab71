// Store tests run on the simulated desktop: in-memory standard defaults, a notification centre, a
// manual main queue and screens whose Space service is missing unless a test says otherwise.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/SimPlatform.hpp"

namespace quenvale::testing {

class PersistenceTest : public ::testing::Test {
  protected:
    PersistenceTest() {
        sim_.desktop.setSpaceServiceAvailable(false);
        incidentObservation_ = platform::ScopedObservation(
            notifications_,
            notifications_.addObserver(
                NotificationName::runtimeIncidentDidChange, nullptr, platform::Delivery::postingThread,
                [this](const platform::Notification& n) {
                    if (auto* s = n.value<RuntimeIncidentSnapshot>(NotificationName::valueKey)) {
                        incidents_.push_back(*s);
                    }
                }));
    }

    // The incidents recorded so far, in order.
    const std::vector<RuntimeIncidentSnapshot>& incidents() {
        sim_.settle();
        return incidents_;
    }
    std::vector<std::string> incidentKeys() {
        std::vector<std::string> keys;
        for (const auto& i : incidents()) keys.push_back(i.incidentKey);
        return keys;
    }
    // The lines handed to the session log so far.
    std::string logText() {
        return SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity);
    }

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
    std::vector<RuntimeIncidentSnapshot> incidents_;
    platform::ScopedObservation incidentObservation_;
    platform::UserDefaults& defaults_ = sim_.defaults;
    platform::NotificationCenter& notifications_ = sim_.notifications;
};

}  // namespace quenvale::testing
