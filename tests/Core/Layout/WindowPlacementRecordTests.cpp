// The record on its own: what it lists of a window, a flood of windows past its bound, and a window
// minimised rather than closed.
#include <gtest/gtest.h>

#include <string>

#include "Core/Layout/WindowPlacementRecord.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace window_placement_record_tests {

using namespace quenvale;
using platform::Rect;
using Placer = WindowPlacementRecord::Placer;

class Record : public ::testing::Test {
  protected:
    static WindowID window(int n) { return WindowID::cgWindowID(static_cast<uint32_t>(n + 1)); }

    platform::UserDefaults defaults{"record-tests"};
    WindowAssignmentStore assignments;
    FloatStore floats{defaults};
    double clock = 10;  // every entry below is made at one clock reading
    WindowPlacementRecord record{assignments, floats, [this] { return clock; }};
    const ScreenID screen{"screen-a"};
};

// A window a pass tries again is listed in the zone of its live assignment, as the socket's clients expect
// of `list-windows`; once given up it is in none.
TEST_F(Record, AWindowIsListedInItsLiveZoneWhileAPassTriesItAgain) {
    record.place({window(1), screen, "left"}, Placer::program);
    record.passFailed(window(1), Rect(10, 10, 300, 200));
    record.passFailed(window(1), Rect(10, 10, 300, 200));
    EXPECT_EQ(record.placement(window(1), screen).zoneID, std::optional<std::string>("left"));
    EXPECT_EQ(record.placement(window(1), screen).failures, 2);

    record.gaveUp(window(1), screen, "left", {300, 200}, {});
    record.release(window(1), screen, WindowPlacementRecord::Release::givenUp);
    EXPECT_EQ(record.placement(window(1), screen).zoneID, std::nullopt);
}

// A client that floods the desktop with windows all seen at one clock reading: past its bound the record
// lets the earliest go, never the one it has just made, and never fails.
TEST_F(Record, AFloodOfWindowsAtOneClockReadingEvictsTheEarliestAndKeepsTheNewest) {
    const size_t flood = WindowPlacementRecord::maximumWindows + 10;
    for (size_t i = 0; i < flood; ++i) {
        ASSERT_NO_THROW(record.passFailed(window(static_cast<int>(i)), Rect(0, 0, 200, 200)))
            << "entry " << i;
        EXPECT_EQ(record.failures(window(static_cast<int>(i))), 1) << "the entry just made is kept";
    }
    EXPECT_EQ(record.failures(window(0)), 0) << "the earliest went";
    EXPECT_EQ(record.failures(window(static_cast<int>(flood - 1))), 1);
}

// Minimised, a window is hidden, not gone: its float, the zones it gave up and its failures stay for when
// it is shown again; closed, everything kept of it goes.
TEST_F(Record, AMinimisedWindowKeepsItsFloatAndItsZonesGivenUpAndAClosedOneKeepsNothing) {
    record.place({window(1), screen, "left"}, Placer::program);
    record.floated(window(1), screen);
    record.gaveUp(window(1), screen, "right", {300, 200}, {});

    record.hidden(window(1));
    EXPECT_TRUE(record.isHidden(window(1)));
    EXPECT_TRUE(record.isFloating(window(1), screen));
    EXPECT_TRUE(record.hasGivenUp(window(1), screen));
    record.shown(window(1));
    EXPECT_FALSE(record.isHidden(window(1)));
    EXPECT_TRUE(record.isFloating(window(1), screen));
    EXPECT_EQ(record.zoneLeft(window(1), screen), std::optional<std::string>("left"));

    record.closed(window(1));
    EXPECT_FALSE(record.isFloating(window(1), screen));
    EXPECT_FALSE(record.hasGivenUp(window(1), screen));
}

}  // namespace window_placement_record_tests
