// Where a screen's layout comes from, read from a real session store, and the decisions built on it.
#include "Core/Layout/EffectiveLayoutContext.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Support/SimPlatform.hpp"

namespace effective_layout_context_tests {

using namespace quenvale;
using Resolver = EffectiveLayoutContextResolver;
using Store = ScreenSessionStore;
using P = LayoutEngine::LayoutPreset;

namespace {

// Stored state and lookups share this one key. The tests treat it as opaque text.
const ScreenID kScreen("display:U1|Studio|1|space:A");
// Used both in the stored rule session and in the expected rule origin, so the two compare equal
// only if the id survives the trip through JSON.
const platform::Uuid kRuleID = *platform::Uuid::parse("6A1F0C8E-3B2D-4E5F-9A7B-1C2D3E4F5A6B");

// One zone is enough, since the expectations depend only on whether a workspace has a snapshot,
// not on what it holds.
Store::WorkspaceSnapshot someSnapshot() {
    Store::WorkspaceSnapshot snapshot;
    snapshot.zones.push_back({"zone-left", "Gauche", 0, 0, 0.5, 1});
    return snapshot;
}

// Preset and snapshot are chosen independently, which gives the four kinds of workspace the tests
// need. With neither, the workspace counts as empty and governs nothing.
Store::Workspace workspace(std::optional<P> preset, bool withSnapshot, std::string name = "Deep work") {
    return Store::Workspace{WorkspaceID("workspace-2"), std::move(name), preset,
                            withSnapshot ? std::optional(someSnapshot()) : std::nullopt};
}

// Differs from byRule only in its origin. With the same grid2x2 preset, that alone reverses both
// decisions tested below.
Store::SessionState manual(P preset) {
    return Store::SessionState{preset, Store::SessionState::Manual{}};
}
Store::SessionState byRule(P preset) {
    return Store::SessionState{preset, Store::SessionState::Rule{kRuleID, "Terminaux"}};
}

// Each call to storeWith replaces the store, so a reference from an earlier call must not be used
// after the next one.
class EffectiveLayoutContextTest : public ::testing::Test {
  protected:
    // A store loaded from a payload in which the screen's active workspace is the one given.
    Store& storeWith(std::optional<Store::Workspace> active, std::optional<Store::SessionState> session) {
        Store::PersistedState state;
        auto& list = state.workspacesByScreen[kScreen];
        // This first workspace is always present, empty and never active. A lookup that took the
        // first of the list instead of the active id would miss the workspace under test.
        list.push_back(
            Store::Workspace{WorkspaceID("workspace-1"), "Workspace 1", std::nullopt, std::nullopt});
        if (active) {
            list.push_back(*active);
            state.activeWorkspaceIDByScreen[kScreen] = active->id;
        } else {
            // An active id naming no workspace leaves the screen without an active workspace.
            state.activeWorkspaceIDByScreen[kScreen] = WorkspaceID("workspace-9");
        }
        if (session) state.sessionStateByScreen[kScreen] = *session;
        const std::string text = state.toJSON().dump();
        // Must come before the store is built, which loads its state from these defaults. It also
        // overwrites the payload of the previous row.
        sim_.defaults.set(Store::persistedStateDefaultsKey, platform::Bytes(text.begin(), text.end()));
        store_.emplace(sim_.defaults);
        return *store_;
    }

    // Declared before the store, which is built on its defaults, so it is also destroyed after it.
    quenvale::testing::SimPlatform sim_;
    // Optional because the payload has to be written before a store can be constructed from it.
    std::optional<Store> store_;
    Resolver resolver_;
    WorkspaceRestorationPlanner restoration_;
};

}  // namespace

// The active workspace governs if it has a preset or a snapshot. Otherwise the session does, and
// with neither there is no context at all.
TEST_F(EffectiveLayoutContextTest, ResolvesTheGoverningSource) {
    using Source = Resolver::Source;
    const Source workspaceWithPreset =
        Resolver::WorkspaceSource{WorkspaceID("workspace-2"), "Deep work", P::grid2x2, false};
    struct Case {
        const char* name;
        std::optional<Store::Workspace> active;
        std::optional<Store::SessionState> session;
        // The last value of a context is false only for the rule session. Those are the contexts
        // that still let rule presets be evaluated in the next test.
        std::optional<Resolver::Context> context;
    } cases[] = {
        {"a workspace with a preset, over any session", workspace(P::grid2x2, false), byRule(P::topBottom),
         Resolver::Context{workspaceWithPreset, "Grid 2x2", "Workspace: Deep work", P::grid2x2, true}},
        {"a workspace with a snapshot and no preset", workspace(std::nullopt, true), manual(P::twoColumns),
         Resolver::Context{
             Resolver::WorkspaceSource{WorkspaceID("workspace-2"), "Deep work", std::nullopt, true},
             "Custom Layout", "Workspace: Deep work", std::nullopt, true}},
        {"a preset wins the title over a snapshot", workspace(P::mainCenter, true), std::nullopt,
         Resolver::Context{
             Resolver::WorkspaceSource{WorkspaceID("workspace-2"), "Deep work", P::mainCenter, true},
             "Main Center", "Workspace: Deep work", P::mainCenter, true}},
        {"an empty workspace leaves a manual session to govern", workspace(std::nullopt, false),
         manual(P::grid2x2),
         Resolver::Context{Resolver::SessionSource{P::grid2x2, Resolver::ManualOrigin{}}, "Grid 2x2",
                           "Manuel", P::grid2x2, true}},
        {"no active workspace and a rule session", std::nullopt, byRule(P::mainStackLeft),
         Resolver::Context{
             Resolver::SessionSource{P::mainStackLeft, Resolver::RuleOrigin{kRuleID, "Terminaux"}},
             "Main + Stack Left", "Règle : Terminaux", P::mainStackLeft, false}},
        {"an empty workspace and no session", workspace(std::nullopt, false), std::nullopt, std::nullopt},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The store is rebuilt for each row, so a session from one row cannot govern the next.
        EXPECT_EQ(resolver_.resolve(kScreen, storeWith(c.active, c.session)), c.context) << c.name;
    }
}

// Rule presets are evaluated when nothing governs or when a rule already does. The restoration
// path needs a preset from a workspace or a manual session, so a workspace with only a snapshot
// gets neither.
TEST_F(EffectiveLayoutContextTest, RulePresetsAndTheRestorationPathFollowTheContext) {
    struct Case {
        const char* name;
        std::optional<Store::Workspace> active;
        std::optional<Store::SessionState> session;
        bool evaluatesRulePresets;
        bool restores;  // without a restored snapshot
    } cases[] = {
        {"no context", workspace(std::nullopt, false), std::nullopt, true, false},
        {"a workspace with a snapshot only", workspace(std::nullopt, true), std::nullopt, false, false},
        {"a workspace with a preset", workspace(P::threeColumns, false), std::nullopt, false, true},
        {"a manual session", std::nullopt, manual(P::grid2x2), false, true},
        {"a rule session", std::nullopt, byRule(P::grid2x2), true, false},
    };
    for (const auto& c : cases) {
        auto& store = storeWith(c.active, c.session);
        EXPECT_EQ(resolver_.shouldEvaluateRulePreset(kScreen, store), c.evaluatesRulePresets) << c.name;
        // May be empty, as in the first row; the planner must accept that and answer no unless a
        // snapshot was just restored.
        const auto context = resolver_.resolve(kScreen, store);
        EXPECT_EQ(restoration_.shouldUseRestorationPath(false, context), c.restores) << c.name;
        // A snapshot just restored always takes the restoration path.
        EXPECT_TRUE(restoration_.shouldUseRestorationPath(true, context)) << c.name;
    }
}

TEST_F(EffectiveLayoutContextTest, ResolvingChangesNoSessionState) {
    // The two presets differ on purpose: the workspace's grid2x2 governs, and writing it back over
    // the session's topBottom would show below.
    auto& store = storeWith(workspace(P::grid2x2, false), byRule(P::topBottom));
    // The results are dropped here; only what the calls might do to the store matters.
    resolver_.resolve(kScreen, store);
    resolver_.shouldEvaluateRulePreset(kScreen, store);
    EXPECT_EQ(store.sessionState(kScreen), byRule(P::topBottom));
    EXPECT_EQ(store.activeWorkspace(kScreen), workspace(P::grid2x2, false));
}

// The policy looks at one flag and no store, so this needs no fixture. Without visible windows the
// rule session is kept.
TEST(EffectiveLayoutPolicy, ClearsTheSessionOnlyWithVisibleWindows) {
    EXPECT_TRUE(EffectiveLayoutPolicy().shouldClearRuleSession(true));
    EXPECT_FALSE(EffectiveLayoutPolicy().shouldClearRuleSession(false));
}

}  // namespace effective_layout_context_tests
