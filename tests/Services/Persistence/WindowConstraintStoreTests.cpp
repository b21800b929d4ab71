// Minimum window sizes per application.
#include "Services/Persistence/WindowConstraintStore.hpp"

#include "PersistenceFixture.hpp"

using namespace quenvale;

namespace {

// Checks minimum sizes by planting a payload, building a store and looking up identifiers. A store
// answers from what it read when it was built, so the order of planting and building decides the
// result.
class WindowConstraintStoreTest : public quenvale::testing::PersistenceTest {};

TEST_F(WindowConstraintStoreTest, LooksUpStoredEntriesAndFallsBackTo120) {
    storeText(WindowConstraintStore::defaultsKey,
              R"({"byBundleIdentifier":{"unknown":{"minimumWidth":300,"minimumHeight":200},)"
              R"("com.example.editor":{"minimumWidth":640.5,"minimumHeight":480,"extra":1}},"other":true})");
    // The payload is planted before the shared store is fetched, because lookups do not pick up
    // later changes to the defaults.
    auto& store = WindowConstraintStore::shared();
    EXPECT_EQ(store.storageKey(), "Quenvale.WindowConstraints.v2");
    // An empty identifier uses the "unknown" entry, so it gives 300 by 200, not 120 by 120. The
    // surplus keys "extra" and "other" do not make the payload undecodable.
    struct Case {
        const char* bundleIdentifier;
        platform::Size expected;
    } cases[] = {
        {"", {300, 200}},
        {"unknown", {300, 200}},
        {"com.example.editor", {640.5, 480}},
        {"com.example.other", {120, 120}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.constraints(c.bundleIdentifier), c.expected) << c.bundleIdentifier;
}

TEST_F(WindowConstraintStoreTest, NothingStoredGives120Everywhere) {
    WindowConstraintStore store(defaults_);
    EXPECT_EQ(store.constraints(""), (platform::Size{120, 120}));
    EXPECT_EQ(store.constraints("com.example.editor"), (platform::Size{120, 120}));
    // Falling back must not write the default sizes to storage.
    EXPECT_FALSE(defaults_.object(WindowConstraintStore::defaultsKey));
}

TEST_F(WindowConstraintStoreTest, ResetWritesAnEmptyStoreAndLookupsNeverReload) {
    WindowConstraintStore store(defaults_);
    storeText(WindowConstraintStore::defaultsKey,
              R"({"byBundleIdentifier":{"a":{"minimumWidth":500,"minimumHeight":500}}})");
    // This store was built before the payload was planted, so it still answers 120.
    EXPECT_EQ(store.constraints("a"), (platform::Size{120, 120}));

    WindowConstraintStore loaded(defaults_);
    EXPECT_EQ(loaded.constraints("a"), (platform::Size{500, 500}));
    loaded.reset();
    EXPECT_EQ(loaded.constraints("a"), (platform::Size{120, 120}));
    // Reset stores an empty table rather than removing the key.
    EXPECT_EQ(storedText(WindowConstraintStore::defaultsKey), R"({"byBundleIdentifier":{}})");
}

}  // namespace
