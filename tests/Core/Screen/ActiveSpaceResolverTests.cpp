// The Space each display shows and the screen keys built from it, against the simulated desktop's
// Space service, including the ways that service can fail.
#include <gtest/gtest.h>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using platform::PropertyValue;
using platform::sim::SimDesktop;

namespace {

// Must equal the identifier the simulation gives the first screen added without arguments, because
// the hand-built entries below are matched to that screen through it.
const std::string kUUID = "00000000-0000-0000-0000-000000000001";

class ActiveSpaceResolverTest : public ::testing::Test {
  protected:
    // Takes a new copy of the screen at each call, so a test must add a screen first: at() throws
    // when the index is out of range.
    platform::Screen screen(size_t index = 0) const { return sim.desktop.screens().at(index); }
    std::string spaceOfFirstScreen() { return ActiveSpaceResolver::shared().activeSpaceID(screen()); }

    quenvale::testing::SimPlatform sim;
};

TEST_F(ActiveSpaceResolverTest, ReadsTheCurrentSpaceIdentifierInOrderOfPreference) {
    struct Case {
        const char* name;
        // The three values are the uuid, the id64 and the managed number, in the order in which
        // they are tried. An empty uuid counts as missing, so {"", 41, 42} gives "41" and not an
        // empty identifier.
        SimDesktop::SpaceSetup setup;
        std::string expected;
    } cases[] = {
        {"uuid first", {"SPACE-UUID", 41, 42}, "SPACE-UUID"},
        {"empty uuid falls back to id64", {"", 41, 42}, "41"},
        {"id64 before the managed number", {std::nullopt, 41, 42}, "41"},
        {"managed number alone", {std::nullopt, std::nullopt, 42}, "42"},
    };
    for (const auto& c : cases) {
        // Each case builds its own platform, and the shared resolver then answers for that one
        // instead of the fixture's, so no answer carries over from the case before.
        quenvale::testing::SimPlatform local;
        platform::Screen s{1, "Studio", {0, 0, 1440, 900}, {0, 0, 1440, 875}, 1};
        local.desktop.addScreen(s, kUUID, c.setup);
        EXPECT_EQ(ActiveSpaceResolver::shared().activeSpaceID(local.desktop.screens().at(0)), c.expected)
            << c.name;
    }
}

TEST_F(ActiveSpaceResolverTest, FollowsSpaceSwitchesPerDisplay) {
    const auto first = sim.addScreen();
    sim.addScreen({1440, 0, 1920, 1080});
    const auto other = sim.desktop.addSpace(first, {"SECOND", std::nullopt, std::nullopt});
    // Taken before the switch, so the comparison below shows that a switch on the first display
    // leaves the second display's Space alone.
    const std::string secondScreenSpace = ActiveSpaceResolver::shared().activeSpaceID(screen(1));

    sim.desktop.switchSpace(other);
    EXPECT_EQ(spaceOfFirstScreen(), "SECOND");
    EXPECT_EQ(ActiveSpaceResolver::shared().activeSpaceID(screen(1)), secondScreenSpace);
    // The layout key ends with the active Space, so one display has a different key on each of its
    // Spaces.
    EXPECT_EQ(LayoutStorage::screenID(screen()).rawValue,
              "display:" + kUUID + "|Built-in Display|1|space:SECOND");
}

// Builds a list with one display's entry. Both parts are plain property values rather than strings
// or dictionaries, so that a case can put a wrong type in either place.
PropertyValue displayEntries(PropertyValue display, PropertyValue current) {
    PropertyValue::Dictionary entry{{"Display Identifier", std::move(display)},
                                    {"Current Space", std::move(current)}};
    return PropertyValue(PropertyValue::Array{PropertyValue(std::move(entry))});
}

PropertyValue spaceWithUUID(PropertyValue uuid) {
    return PropertyValue(PropertyValue::Dictionary{{"uuid", uuid}});
}

TEST_F(ActiveSpaceResolverTest, AnyFailureOfTheSpaceServiceGivesTheDefaultSpace) {
    // The stray integer comes before a valid entry for the display, and the expected answer is
    // still the default Space: one malformed entry discards the whole list instead of being
    // skipped.
    PropertyValue::Array withStrayEntry{PropertyValue(int64_t{3})};
    withStrayEntry.push_back(displayEntries(kUUID, spaceWithUUID("S")).asArray()->front());
    struct Case {
        const char* name;
        bool available = true;
        bool returnsNone = false;
        // Nullopt here or in the next field keeps what the simulation itself supplies, so a case
        // changes only the part it is about.
        std::optional<PropertyValue> spaces;
        std::optional<std::string> displayIdentifier;
    } cases[] = {
        {"service missing", false, false, std::nullopt, std::nullopt},
        {"call returns nothing", true, true, std::nullopt, std::nullopt},
        {"not an array", true, false, PropertyValue("spaces"), std::nullopt},
        {"an entry that is not a dictionary", true, false, PropertyValue(withStrayEntry), std::nullopt},
        {"no entry for the display", true, false, std::nullopt, "OTHER"},
        {"display identifier of another type", true, false, displayEntries(int64_t{1}, spaceWithUUID("S")),
         std::nullopt},
        {"current Space not a dictionary", true, false, displayEntries(kUUID, PropertyValue("S")),
         std::nullopt},
        {"uuid of another type", true, false, displayEntries(kUUID, spaceWithUUID(int64_t{5})), std::nullopt},
        {"current Space without identifiers", true, false,
         displayEntries(kUUID, PropertyValue(PropertyValue::Dictionary{{"type", int64_t{0}}})), std::nullopt},
        {"id64 without a text form", true, false,
         displayEntries(kUUID, PropertyValue(PropertyValue::Dictionary{{"id64", PropertyValue::Array{}}})),
         std::nullopt},
    };
    sim.addScreen();
    // A well-formed list of the same shape must give "S" first. Otherwise the cases below could
    // reach "default" merely because the identifier or the layout of the entries did not match.
    sim.desktop.setManagedDisplaySpacesOverride(displayEntries(kUUID, spaceWithUUID("S")));
    ASSERT_EQ(spaceOfFirstScreen(), "S");
    for (const auto& c : cases) {
        quenvale::testing::SimPlatform local;
        const auto screenId = local.addScreen();
        // Availability has to be set before the resolver's first question, since the resolver
        // keeps the result of its first probe.
        local.desktop.setSpaceServiceAvailable(c.available);
        local.desktop.setManagedDisplaySpacesReturnsNone(c.returnsNone);
        if (c.spaces) local.desktop.setManagedDisplaySpacesOverride(*c.spaces);
        if (c.displayIdentifier) local.desktop.setDisplayIdentifierOverride(screenId, *c.displayIdentifier);
        EXPECT_EQ(ActiveSpaceResolver::shared().activeSpaceID(local.desktop.screens().at(0)), "default")
            << c.name;
    }
}

// Counts its answers; tells its changes through a count that the test moves, or tells none.
class CountingSpaceService : public platform::SpaceService {
  public:
    bool isAvailable() override { return true; }
    std::optional<PropertyValue> copyManagedDisplaySpaces() override {
        // Counts each real read, so an answer the resolver has kept leaves the number unchanged.
        ++copies;
        return spaces;
    }
    std::optional<uint64_t> spacesChangeCount() override { return changeCount; }

    PropertyValue spaces;
    std::optional<uint64_t> changeCount = 0;
    int copies = 0;
};

TEST_F(ActiveSpaceResolverTest, AnswersAreKeptOnlyWhileTheServicesChangeCountStaysTheSame) {
    sim.addScreen();
    CountingSpaceService spaces;
    // Built directly on the counting service instead of fetched as the shared one. The service is
    // declared first and so outlives the resolver, which keeps asking it.
    ActiveSpaceResolver resolver(sim.desktop, spaces);
    // Dereferenced unchecked, which relies on the simulated screen having a UUID. The entries need
    // this same value to be found.
    const std::string uuid = *resolver.displayUUIDString(screen());
    spaces.spaces = displayEntries(uuid, spaceWithUUID("A"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(resolver.activeSpaceID(screen()), "A");
    // The first question reads the service although its change count is still 0, and the next two
    // reuse that answer.
    EXPECT_EQ(spaces.copies, 1);

    spaces.spaces = displayEntries(uuid, spaceWithUUID("B"));
    // Moving the count from 0 to 1 makes the kept "A" stale. The first question below reads again
    // and the second reuses "B", which brings the copies to 2.
    spaces.changeCount = 1;
    EXPECT_EQ(resolver.activeSpaceID(screen()), "B");
    EXPECT_EQ(resolver.activeSpaceID(screen()), "B");
    EXPECT_EQ(spaces.copies, 2);

    // A service that cannot tell its changes is asked every time.
    spaces.changeCount.reset();
    // Without a count the kept "B" is not trusted, so this question and the one after the change
    // to "C" each read the service, taking the copies from 2 to 4.
    EXPECT_EQ(resolver.activeSpaceID(screen()), "B");
    spaces.spaces = displayEntries(uuid, spaceWithUUID("C"));
    EXPECT_EQ(resolver.activeSpaceID(screen()), "C");
    EXPECT_EQ(spaces.copies, 4);
}

TEST_F(ActiveSpaceResolverTest, AScreenWithoutDisplayUUIDGetsTheLegacyKeyOnTheDefaultSpace) {
    // The halves show the rounding in the key: -1024.5 becomes -1025 and 1024.5 becomes 1025, away
    // from zero in both directions. The height in the key is 768 from the full frame, not 743 from
    // the visible one.
    platform::Screen s{7, "Projector", {-1024.5, 0, 1024.5, 768}, {-1024.5, 0, 1024.5, 743}, 1};
    sim.desktop.addScreen(s, std::nullopt);
    EXPECT_FALSE(ActiveSpaceResolver::shared().displayUUIDString(screen()));
    EXPECT_EQ(LayoutStorage::screenID(screen()).rawValue, "Projector|7|-1025x0|1025x768|space:default");

    // Only the number is removed from this copy, so the key differs from the one above in a single
    // part, where "unknown" replaces 7.
    platform::Screen unnumbered = screen();
    unnumbered.screenNumber.reset();
    EXPECT_FALSE(ActiveSpaceResolver::shared().displayUUIDString(unnumbered));
    EXPECT_EQ(LayoutStorage::screenID(unnumbered).rawValue,
              "Projector|unknown|-1025x0|1025x768|space:default");
}

TEST_F(ActiveSpaceResolverTest, TheServiceIsProbedOnce) {
    sim.addScreen();
    auto& resolver = ActiveSpaceResolver::shared();
    EXPECT_FALSE(resolver.isPrivateSpaceAPIUnavailable());
    // The first answer stands even after the service goes away.
    sim.desktop.setSpaceServiceAvailable(false);
    EXPECT_FALSE(resolver.isPrivateSpaceAPIUnavailable());

    // A new platform brings a resolver that has not probed yet, so the opposite case can be shown:
    // a service missing at the first question stays unavailable after it returns.
    quenvale::testing::SimPlatform missing;
    missing.desktop.setSpaceServiceAvailable(false);
    EXPECT_TRUE(ActiveSpaceResolver::shared().isPrivateSpaceAPIUnavailable());
    missing.desktop.setSpaceServiceAvailable(true);
    EXPECT_TRUE(ActiveSpaceResolver::shared().isPrivateSpaceAPIUnavailable());
}

TEST_F(ActiveSpaceResolverTest, AMissingServiceIsLoggedOnceAsInfo) {
    sim.desktop.setSpaceServiceAvailable(false);
    // Asks three times so that a line written per question, rather than per probe, would appear
    // more than once.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ActiveSpaceResolver::shared().isPrivateSpaceAPIUnavailable());
    // Requests the logger's full line capacity, so that a repeated line is not cut off from the
    // searched text.
    const std::string log = SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity);
    const std::string line = "layout.private_space_api_unavailable fallback=default";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // The second search starts one character past the first match and must find nothing, which
    // proves the line was written exactly once.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    const auto lineStart = log.rfind('\n', first);
    const std::string prefix = log.substr(lineStart == std::string::npos ? 0 : lineStart + 1, first);
    EXPECT_NE(prefix.find("[INFO]"), std::string::npos) << prefix;
    EXPECT_NE(prefix.find("ActiveSpaceResolver"), std::string::npos) << prefix;
}

}  // namespace
