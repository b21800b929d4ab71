// Screen keys: forms, parsing, physical keys, presence and migration.
#include <gtest/gtest.h>

#include "Platform/Spaces.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

using namespace quenvale;
using platform::Rect;

// Checks the text keys that identify a screen, from building them to finding an older key whose
// data a new one may take over. A key either starts with a display UUID or, in the legacy form,
// carries the screen's origin and size; both may end with a space. Parsing splits these fields,
// physical keys leave out the space, and presence and migration compare keys across both forms.
// Most tests are tables of literal keys, so a change to the format shows up in several of them.
TEST(ScreenKeys, BuildsBothFormsWithTheSpace) {
    EXPECT_EQ(LayoutStorage::screenIdentifier("Studio", "ABC-1", "2", std::string("S1")), "display:ABC-1|Studio|2|space:S1");
    EXPECT_EQ(LayoutStorage::screenIdentifier("Built-in", "1", Rect(-1440.5, 0, 1440.5, 900), std::string("default")),
              "Built-in|1|-1441x0|1441x900|space:default");
    EXPECT_EQ(LayoutStorage::screenIdentifier("Built-in", "1", Rect(0, 0, 1440, 900), std::string("")),
              "Built-in|1|0x0|1440x900");
    EXPECT_EQ(LayoutStorage::screenIdentifier("X", "1", Rect(0, 0, 1e300, NAN), std::nullopt), "X|1|0x0|0x0");
}

TEST(ScreenKeys, ParsesNamesWithBarsAndSpaces) {
    // Names may contain bars, so the fixed fields have to be found from the end:
    // "display:U|A|B|3|space:S" gives the name "A|B" and number 3. "display:U|3|space:S" has one
    // field where name and number are both needed, so it is refused. Legacy keys need a full
    // origin: "-1920" and "1 x0" fail, while the fractional "0.5x0" is accepted. An empty space
    // after "space:" is kept apart from no space at all.
    struct Case {
        std::string key;
        std::optional<LayoutStorage::ParsedScreenIdentifier> parsed;
    } cases[] = {
        {"display:U|A|B|3|space:S", LayoutStorage::ParsedScreenIdentifier{"A|B", "3", Rect(), std::string("S")}},
        {"display:U|Name|3|space:", LayoutStorage::ParsedScreenIdentifier{"Name", "3", Rect(), std::string("")}},
        {"display:U|Name|3", LayoutStorage::ParsedScreenIdentifier{"Name", "3", Rect(), std::nullopt}},
        {"display:U|3|space:S", std::nullopt},
        {"Dell|U|2|-1920x0|1920x1080|space:7",
         LayoutStorage::ParsedScreenIdentifier{"Dell|U", "2", Rect(-1920, 0, 1920, 1080), std::string("7")}},
        {"Dell|2|-1920|1920x1080", std::nullopt},
        {"Dell|2|1 x0|1920x1080", std::nullopt},
        {"Dell|2|0.5x0|1920x1080", LayoutStorage::ParsedScreenIdentifier{"Dell", "2", Rect(0.5, 0, 1920, 1080), std::nullopt}},
        {"x|y", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LayoutStorage::parsedScreenIdentifier(c.key), c.parsed) << c.key;
    EXPECT_EQ(LayoutStorage::displayUUID("display:U|A|1"), "U");
    // An empty UUID counts as none.
    EXPECT_FALSE(LayoutStorage::displayUUID("display:|A|1"));
    EXPECT_FALSE(LayoutStorage::displayUUID("A|1|0x0|1x1"));
}

TEST(ScreenKeys, PhysicalKeysDropTheSpace) {
    EXPECT_EQ(LayoutStorage::physicalScreenIdentifier(ScreenID("display:U|A|3|space:S")), "display:U|A|3");
    EXPECT_EQ(LayoutStorage::physicalScreenIdentifier(ScreenID("L|1|-1440x0|1440x900|space:S")), "L|1|-1440x0|1440x900");
    // The origin "-1440" lacks its second coordinate, so this is not a valid key; it comes back
    // unchanged.
    EXPECT_EQ(LayoutStorage::physicalScreenIdentifier(ScreenID("L|1|-1440|1440x900")), "L|1|-1440|1440x900");
}

TEST(ScreenKeys, PresenceMatchesPhysicalKeysUuidsAndLegacyNames) {
    const std::set<ScreenID> active{ScreenID("display:U1|Studio|2|space:A"), ScreenID("Built-in|1|0x0|1440x900|space:A")};
    // A UUID decides by itself: U1 matches under a new name and number, while U9 does not match
    // despite the same name and number. A legacy "Studio|2" key matches the active U1 display by
    // name and number, whatever its size. The active "Built-in" screen has no UUID, so there the
    // size counts and 1280x800 is absent.
    struct Case {
        const char* key;
        bool present;
    } cases[] = {
        {"display:U1|Studio|2|space:B", true},
        {"display:U1|Studio (renamed)|5|space:B", true},  // same display, new name and number
        {"display:U9|Studio|2", false},
        {"Studio|2|0x0|2560x1440|space:A", true},  // legacy key of a display now known by UUID
        {"Built-in|1|0x0|1440x900|space:Z", true},
        {"Built-in|1|0x0|1280x800", false},
        {"|1|0x0|1280x800", false},
        {"garbage", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LayoutStorage::isScreenIdentifierPresent(ScreenID(c.key), active), c.present) << c.key;
}

TEST(ScreenKeys, MigrationPrefersUuidOnTheSameSpaceThenUniqueLegacyNames) {
    const std::vector<std::string> byUuid{"display:U|A|1|space:other", "display:U|A|1|space:S", "display:U|A|1"};
    // The key on the requested space is chosen although another key of the same display comes
    // before it.
    EXPECT_EQ(LayoutStorage::migratableScreenIdentifier("display:U|A|1|space:S", "A", platform::Size{1, 1}, byUuid),
              "display:U|A|1|space:S");
    // Nothing is stored for space T, so the key without a space is used; data belonging to
    // "space:other" is not borrowed.
    EXPECT_EQ(LayoutStorage::migratableScreenIdentifier("display:U|A|1|space:T", std::nullopt, std::nullopt, byUuid),
              "display:U|A|1");

    const std::vector<std::string> legacy{"A|1|0x0|1440x900|space:S", "A|2|0x0|1920x1080|space:S"};
    // Both legacy keys have the right name and space, so size decides. 1919 by 1081 is one off
    // 1920 by 1080 in each direction and still matches, and the result has number 2 although 1 was
    // requested.
    EXPECT_EQ(LayoutStorage::migratableScreenIdentifier("display:V|A|1|space:S", "A", platform::Size{1919, 1081}, legacy),
              "A|2|0x0|1920x1080|space:S");
    // 800 by 600 fits neither candidate, and with two of them left there is no unique choice.
    EXPECT_FALSE(LayoutStorage::migratableScreenIdentifier("display:V|A|1|space:S", "A", platform::Size{800, 600}, legacy));
    EXPECT_FALSE(LayoutStorage::migratableScreenIdentifier("display:V|A|1|space:S", std::nullopt, std::nullopt, legacy));
    // No size is given, but the key on another space does not count, which leaves a single
    // candidate.
    EXPECT_EQ(LayoutStorage::migratableScreenIdentifier("display:V|A|1|space:S", "A", std::nullopt,
                                                        {"A|1|0x0|1440x900|space:other", "A|1|0x0|1440x900"}),
              "A|1|0x0|1440x900");
}

// A display's Space on a desktop that spans every display takes over what the desktop's one Space kept
// for that display, and nothing of another desktop's or another display's.
TEST(ScreenKeys, ADisplaysSpaceTakesOverTheKeyItsDesktopHadOnThatDisplay) {
    const std::string left = "6B2F1E51-0C7A-4E3D-9A41-530F2C8817E4";
    const std::string right = "3C905D72-881B-4F06-B26E-11A47D39C50B";
    // The wanted keys are mixed with one for the other display and one for another desktop, so
    // matching on display or desktop alone would find the wrong entry.
    const std::vector<std::string> stored{"display:" + right + "|RIGHT|2|space:0",
                                          "display:" + left + "|LEFT|1|space:1",
                                          "display:" + left + "|LEFT|1|space:0"};
    // Builds the key a display has when its space identifier combines desktop and display. No
    // stored key has that form, so an exact comparison cannot find a match.
    auto requested = [](const std::string& display, const char* name, const char* number,
                        const char* desktop) {
        return LayoutStorage::screenIdentifier(name, display, number,
                                               platform::perDisplaySpaceIdentifier(desktop, display));
    };
    EXPECT_EQ(LayoutStorage::migratableScreenIdentifier(requested(left, "LEFT", "1", "0"), "LEFT",
                                                        std::nullopt, stored),
              "display:" + left + "|LEFT|1|space:0");
    EXPECT_EQ(LayoutStorage::migratableScreenIdentifier(requested(right, "RIGHT", "2", "0"), "RIGHT",
                                                        std::nullopt, stored),
              "display:" + right + "|RIGHT|2|space:0");
    // Desktop 1 is stored for the left display alone, so the right display gets nothing, not even
    // its own entry for desktop 0.
    EXPECT_FALSE(LayoutStorage::migratableScreenIdentifier(requested(right, "RIGHT", "2", "1"), "RIGHT",
                                                           std::nullopt, stored));
}

TEST(ScreenKeys, OnlyADesktopAtADisplaysUUIDNamesADesktopWideSpace) {
    const std::string display = "6B2F1E51-0C7A-4E3D-9A41-530F2C8817E4";
    // The combined form is a desktop, "@" and a display UUID. The refused cases are a UUID one
    // character short, an empty desktop, 36 characters that are not hexadecimal, and identifiers
    // with no "@" at all.
    const struct {
        std::string spaceID;
        std::optional<std::string> desktopWide;
    } cases[] = {
        {platform::perDisplaySpaceIdentifier("2", display), "2"},
        {"2@" + display.substr(1), std::nullopt},
        {"@" + display, std::nullopt},
        {"2@" + std::string(36, 'z'), std::nullopt},
        {"8E7B1C52-0A4F-4E0B-9E62-3B5F2A7D9C11", std::nullopt},
        {"default", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::desktopWideSpaceIdentifier(c.spaceID), c.desktopWide) << c.spaceID;
}
