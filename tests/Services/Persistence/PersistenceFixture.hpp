// A small installed platform for store tests: in-memory standard defaults, a notification centre
// and a manual main queue.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "Platform/ManualMainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Platform.hpp"
#include "Platform/UserDefaults.hpp"

namespace quenvale::testing {

class PersistenceTest : public ::testing::Test {
  protected:
    PersistenceTest() {
        platform_.mainQueue = &queue_;
        platform_.notifications = &notifications_;
        platform_.standardDefaults = &defaults_;
        platform_.environment = &environment_;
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
    platform::Platform platform_;
    platform::ScopedPlatform installed_{platform_};
};

}  // namespace quenvale::testing
