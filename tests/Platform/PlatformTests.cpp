// Shared services belong to the installed platform.
#include <gtest/gtest.h>

#include "Platform/Platform.hpp"

using namespace quenvale::platform;

namespace {
// Checks that sharedService() makes a service once per installed platform, and that an inner
// platform hides the outer one's service only until its scope ends.
struct Counter {
    int value = 0;
};
}  // namespace

TEST(Platform, SharedServicesAreMadeOncePerPlatformAndReplacedWithIt) {
    int made = 0;
    auto make = [&] {
        ++made;
        return std::make_shared<Counter>();
    };
    Platform first;
    {
        ScopedPlatform installed(first);
        sharedService<Counter>(make)->value = 5;
        EXPECT_EQ(sharedService<Counter>(make)->value, 5);
        {
            Platform second;
            ScopedPlatform inner(second);
            EXPECT_EQ(sharedService<Counter>(make)->value, 0);
        }
        EXPECT_EQ(sharedService<Counter>(make)->value, 5);
    }
    // One made for each platform; returning to the first made no third.
    EXPECT_EQ(made, 2);
    EXPECT_FALSE(hasCurrent());
}
