// The drag monitor's screen keys, cache invalidation, settings re-reads and the held-role test.
#include "DragMonitorFixture.hpp"

namespace quenvale::testing {
namespace {

// These tests drive the monitor through simulated drags or direct calls, then judge it by its
// state, its session, its cached keys and the number of matching log lines. Since log counts add
// up over a test, a later check can show that a second call logged nothing new.
class DragMonitorCacheTest : public DragMonitorTest {};

TEST(DragMonitorScreenKeyTest, KeysNameTheScreenNumberAndTheFrameRoundedOutward) {
    struct Case {
        platform::Screen screen;
        std::string key;
    };
    // Both edges are rounded outward and the size follows from them: y -200.2 goes down to -201,
    // the far edge 879.8 goes up to 880, so the height is 881 + 200 = 1081, not 1080.
    const Case cases[] = {
        {{1, "A", {0.5, 0, 1439.5, 900}, {}}, "A|1|0x0|1440x900"},
        {{std::nullopt, "Side", {1440, -200.2, 1920, 1080}, {}}, "Side|unknown|1440x-201|1920x1081"},
    };
    for (const auto& c : cases) EXPECT_EQ(DragMonitor::screenCacheKey(c.screen), c.key);
}

TEST_F(DragMonitorCacheTest, InvalidationListsTheCachedScreensInOrderOnceAndNeverForAnEmptyCache) {
    sim.addScreen({1440, 0, 1920, 1080}, 25, "Another Display");
    window({100, 100, 400, 300});
    // No drag has run yet, so there is no key to list and no line may be logged.
    monitor().invalidateAllCaches();
    EXPECT_EQ(countLines("Invalidation cache zones screens="), 0u);

    // A drag onto the second screen caches both screens' zones.
    dragThrough({{300, 250}, {600, 400}, {2000, 500}}, option);
    ASSERT_EQ(monitor().cachedZoneScreenKeys().size(), 2u);
    EXPECT_EQ(countLines("Transition écran Built-in Display -> Another Display windowID="), 1u);
    EXPECT_EQ(session()->screen.localizedName, "Another Display");
    monitor().invalidateAllCaches();
    // The second screen comes first although the drag began on the built-in one, so the list
    // doesn't follow the order of the visit.
    EXPECT_EQ(countLines("Invalidation cache zones screens=Another Display|2|1440x0|1920x1080;Built-in "
                         "Display|1|0x0|1440x900"),
              1u);
    // The call before emptied the cache, so the count has to stay at one.
    monitor().invalidateAllCaches();
    EXPECT_EQ(countLines("Invalidation cache zones screens="), 1u);
}

TEST_F(DragMonitorCacheTest, ADefaultsChangeMakesTheNextDragEventReadTheSettingsAgain) {
    window({100, 100, 400, 300});
    dragThrough({{300, 250}, {700, 400}}, option);
    ASSERT_TRUE(session());
    LayoutStorage::setSnappingEnabled(false);
    sim.settle();
    // Read after the change has settled, so that only the next drag event could alter it.
    const auto before = session()->hoveredZoneID;
    dragTo(zone("preset-right").rect.center(), option);  // ignored: snapping is now off
    // Without this wait, an unchanged zone could just mean that a throttled refresh was still
    // pending.
    pastThrottle();
    EXPECT_EQ(session()->hoveredZoneID, before);
    release(zone("preset-right").rect.center());
    EXPECT_EQ(state(), Case::idle);
    EXPECT_EQ(countLines("Commit screen="), 0u);
}

TEST_F(DragMonitorCacheTest, OnlyTheFourModifierBitsOfAnEnabledRoleCount) {
    monitor();
    struct FlagsCase {
        uint64_t flags;
        bool active;
    };
    // Caps Lock neither blocks a held role nor counts as one.
    const FlagsCase cases[] = {
        {command | platform::modifiers::capsLock, true},
        {platform::modifiers::capsLock, false},
        {platform::modifiers::function | platform::modifiers::numericPad, false},
        {option, true},
        {0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(monitor().isDragWorkflowModifierActive(c.flags), c.active) << c.flags;

    // A role set to no modifier never matches.
    for (const auto role : ShortcutManager::allDragModifierRoles)
        shortcuts->setDragModifier(ShortcutManager::DragModifierDefinition(0), role);
    // A plain mask test against 0 would match any flags, so all four modifiers are held here to
    // rule that out.
    EXPECT_FALSE(monitor().isDragWorkflowModifierActive(option | command | shift | control));
}

TEST_F(DragMonitorCacheTest, EscapeOutsideADragReturnsACommitToIdleAndLeavesEditingAlone) {
    window({100, 100, 400, 300});
    dragThrough({{300, 250}, zone("preset-right").rect.center()}, option);
    // Starts the commit without a button release, so the cancel meets a commit in progress.
    ASSERT_TRUE(stateManager->beginSnapCommit());
    monitor().cancelActiveDrag();
    EXPECT_EQ(state(), Case::idle);
    // A leftover cancelled mark would make the monitor ignore drag events.
    EXPECT_FALSE(monitor().isDragPreviewCancelled());

    stateManager->enterEditing(screen());
    sim.settle();
    ASSERT_EQ(state(), Case::editing);
    monitor().cancelActiveDrag();
    EXPECT_EQ(state(), Case::editing);
}

}  // namespace
}  // namespace quenvale::testing
