// The Space a display shows and its UUID, read through the simulated Space service.
#include <gtest/gtest.h>

#include <sstream>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using namespace quenvale::platform;
using namespace quenvale::testing;

namespace {

TEST(ActiveSpaceResolverTests, SpaceIdentifierPrefersTheUuidThenTheNumbers) {
    struct Case {
        const char* name;
        SimDesktop::SpaceSpec space;
        std::string expected;
    } cases[] = {
        {"uuid", {.uuid = "5F3A-11", .id64 = 7}, "5F3A-11"},
        {"empty uuid, id64", {.uuid = "", .id64 = 42, .managedSpaceID = 3}, "42"},
        {"managed number only", {.managedSpaceID = 3}, "3"},
    };
    for (const auto& c : cases) {
        SimPlatform p;
        Screen screen{.screenNumber = 4, .frame = Rect(0, 0, 1440, 900)};
        p.desktop.addScreen(screen, "DISPLAY-4", c.space);
        EXPECT_EQ(ActiveSpaceResolver::shared().activeSpaceID(screen), c.expected) << c.name;
        EXPECT_EQ(ActiveSpaceResolver::shared().displayUUIDString(screen), "DISPLAY-4") << c.name;
    }
}

TEST(ActiveSpaceResolverTests, FallsBackToDefaultWhenAnythingIsMissing) {
    SimPlatform p;
    const ScreenId id = p.addScreen();
    const Screen screen = p.desktop.screens().front();
    ActiveSpaceResolver& resolver = ActiveSpaceResolver::shared();
    const std::string shown = resolver.activeSpaceID(screen);
    EXPECT_NE(shown, "default");

    p.desktop.setDisplayIdentifierOverride(id, "another-display");
    EXPECT_EQ(resolver.activeSpaceID(screen), "default");
    p.desktop.setDisplayIdentifierOverride(id, std::nullopt);

    p.desktop.setManagedDisplaySpacesOverride(PropertyValue::Array{PropertyValue::Dictionary{
        {"Display Identifier", *resolver.displayUUIDString(screen)}, {"Current Space", "not a dictionary"}}});
    EXPECT_EQ(resolver.activeSpaceID(screen), "default");
    p.desktop.setManagedDisplaySpacesOverride(std::nullopt);

    Screen unnumbered = screen;
    unnumbered.screenNumber.reset();
    EXPECT_EQ(resolver.displayUUIDString(unnumbered), std::nullopt);
    EXPECT_EQ(resolver.activeSpaceID(unnumbered), "default");
    EXPECT_EQ(resolver.activeSpaceID(screen), shown);
}

TEST(ActiveSpaceResolverTests, ASpaceSwitchShowsAtTheNextCall) {
    SimPlatform p;
    const ScreenId id = p.addScreen();
    const SpaceId other = p.desktop.addSpace(id, {.uuid = "SPACE-B"});
    const Screen screen = p.desktop.screens().front();
    EXPECT_NE(ActiveSpaceResolver::shared().activeSpaceID(screen), "SPACE-B");
    p.desktop.switchSpace(other);
    EXPECT_EQ(ActiveSpaceResolver::shared().activeSpaceID(screen), "SPACE-B");
}

TEST(ActiveSpaceResolverTests, AMissingSpaceServiceIsProbedOnceAndLoggedOnce) {
    SimPlatform p;
    p.addScreen();
    p.desktop.setSpaceServiceAvailable(false);
    ActiveSpaceResolver& resolver = ActiveSpaceResolver::shared();
    EXPECT_TRUE(resolver.isPrivateSpaceAPIUnavailable());
    EXPECT_TRUE(resolver.isPrivateSpaceAPIUnavailable());
    EXPECT_EQ(resolver.activeSpaceID(p.desktop.screens().front()), "default");
    p.desktop.setSpaceServiceAvailable(true);
    EXPECT_TRUE(resolver.isPrivateSpaceAPIUnavailable()) << "cached for the run";

    std::istringstream tail(
        SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
    int logged = 0;
    for (std::string line; std::getline(tail, line);) {
        if (line.find("[INFO] [ActiveSpaceResolver]") != std::string::npos) {
            EXPECT_TRUE(line.ends_with(" - layout.private_space_api_unavailable fallback=default")) << line;
            ++logged;
        }
    }
    EXPECT_EQ(logged, 1);
}

}  // namespace
