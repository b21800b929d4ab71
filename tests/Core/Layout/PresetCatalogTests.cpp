// The preset list operations, its JSON form and preset cycling.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Core/Layout/PresetCatalog.hpp"

namespace quenvale {
namespace {

using P = LayoutEngine::LayoutPreset;

// Exercises presets as plain values: a list operation takes a list and returns the result, so the
// tests assign it back to chain steps. Entries are addressed by ID and not by position, and
// renaming or moving an unknown ID gives back an equal list. Since defaults() makes new IDs on
// each call, lists from two calls are compared by their kinds alone.
std::vector<P> kindsOf(const std::vector<PresetDescriptor>& list) {
    std::vector<P> out;
    for (const auto& d : list) out.push_back(d.kind);
    return out;
}

TEST(PresetCatalog, DefaultsListEveryPresetInDeclarationOrderWithFreshIds) {
    const auto a = PresetCatalog::defaults();
    const auto b = PresetCatalog::defaults();
    EXPECT_EQ(kindsOf(a), std::vector<P>(LayoutEngine::allPresets.begin(), LayoutEngine::allPresets.end()));
    EXPECT_EQ(kindsOf(a), kindsOf(b));
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NE(a[i].id, b[i].id);
        EXPECT_FALSE(a[i].customTitle);
    }
}

TEST(PresetCatalog, AppendingNormalisesTheTitleAndRefusesAListedKind) {
    std::vector<PresetDescriptor> list = PresetCatalog::defaults();
    // Makes room for the kind, as appending refuses one already listed. The refused call below
    // gives back an equal list and drops its title.
    list.erase(list.begin() + 1);  // threeColumns missing

    const auto same = PresetCatalog::appending(P::twoColumns, "Other", list);
    EXPECT_EQ(same, list);

    const auto added = PresetCatalog::appending(P::threeColumns, std::string("  Trois\n"), list);
    ASSERT_EQ(added.size(), list.size() + 1);
    EXPECT_EQ(added.back().kind, P::threeColumns);
    EXPECT_EQ(added.back().customTitle, "Trois");

    // Starts again from list, not from added, where the kind would now be refused. A title of
    // nothing but whitespace is stored as no title.
    const auto blank = PresetCatalog::appending(P::threeColumns, std::string(" \t "), list);
    EXPECT_FALSE(blank.back().customTitle);
}

TEST(PresetCatalog, RenamingWithABlankTitleFallsBackToThePresetTitle) {
    auto list = PresetCatalog::defaults();
    const auto id = list[2].id;
    list = PresetCatalog::renaming(id, std::string("  Écrans  "), list);
    EXPECT_EQ(list[2].title(false), "Écrans");
    list = PresetCatalog::renaming(id, std::string("   "), list);
    EXPECT_FALSE(list[2].customTitle);
    EXPECT_EQ(list[2].title(false), "Haut/Bas");
    EXPECT_EQ(list[2].title(true), "Top/Bottom");
    EXPECT_EQ(PresetCatalog::renaming(platform::Uuid::random(), std::string("x"), list), list);
}

TEST(PresetCatalog, MovingCountsTheIndexWithoutTheMovedEntryAndClampsIt) {
    const auto all = PresetCatalog::defaults();
    const std::vector<PresetDescriptor> xyz(all.begin(), all.begin() + 3);
    const auto x = xyz[0], y = xyz[1], z = xyz[2];
    struct Case {
        long long index;
        std::vector<PresetDescriptor> expected;
    };
    // The entry is taken out first and the index applies to what is left: without x there are y
    // and z, so index 2 puts it last and 1 between them. -4 is clamped to 0 and 99 to 2.
    const Case cases[] = {
        {2, {y, z, x}},
        {1, {y, x, z}},
        {-4, {x, y, z}},
        {99, {y, z, x}},
    };
    for (const auto& c : cases) EXPECT_EQ(PresetCatalog::moving(x.id, c.index, xyz), c.expected) << c.index;
    EXPECT_EQ(PresetCatalog::moving(z.id, 0, xyz), (std::vector{z, x, y}));
    EXPECT_EQ(PresetCatalog::moving(platform::Uuid::random(), 0, xyz), xyz);
}

TEST(PresetCatalog, RemovingTheLastEntryLeavesEveryPresetAvailable) {
    auto list = PresetCatalog::appending(P::grid2x2, std::nullopt, {});
    // Available kinds are those the list lacks: one of the eight presets is taken.
    EXPECT_EQ(PresetCatalog::availableKinds(list).size(), 7u);
    list = PresetCatalog::removing(list[0].id, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(PresetCatalog::availableKinds(list),
              std::vector<P>(LayoutEngine::allPresets.begin(), LayoutEngine::allPresets.end()));
}

TEST(PresetCycleStepper, StepsWithWrapAroundAndStartsAtAnEndOtherwise) {
    const std::vector<P> order{P::grid2x2, P::twoColumns, P::mainCenter};
    struct Case {
        std::optional<P> current;
        std::vector<P> order;
        bool forward;
        std::optional<P> expected;
    };
    // mainCenter is last, so forward wraps to grid2x2. A current preset that is not in the order,
    // such as topBottom, is treated like none: forward gives the first entry, backward the last.
    // An empty order gives nothing.
    const Case cases[] = {
        {P::mainCenter, order, true, P::grid2x2},    {P::grid2x2, order, false, P::mainCenter},
        {P::twoColumns, order, true, P::mainCenter}, {std::nullopt, order, true, P::grid2x2},
        {std::nullopt, order, false, P::mainCenter}, {P::topBottom, order, true, P::grid2x2},
        {P::topBottom, order, false, P::mainCenter}, {P::topBottom, {P::topBottom}, true, P::topBottom},
        {P::topBottom, {}, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PresetCycleStepper::next(c.current, c.order, c.forward), c.expected);
}

TEST(PresetDescriptor, JSONFormRoundTripsAndRefusesBadEntries) {
    PresetDescriptor d{platform::Uuid::random(), P::mainStackLeft, std::string("Code")};
    const auto j = d.toJSON();
    EXPECT_EQ(j.at("id"), d.id.uuidString());
    EXPECT_EQ(j.at("kind"), "mainStackLeft");
    EXPECT_EQ(PresetDescriptor::fromJSON(j), d);
    // An unset title is left out of the JSON rather than written as null, though null is accepted
    // on reading.
    d.customTitle.reset();
    EXPECT_FALSE(d.toJSON().contains("customTitle"));

    const std::string id = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_FALSE(
        PresetDescriptor::fromJSON({{"id", id}, {"kind", "grid2x2"}, {"customTitle", nullptr}}).customTitle);
    EXPECT_EQ(PresetDescriptor::fromJSON({{"id", id}, {"kind", "grid2x2"}, {"extra", 1}}).kind, P::grid2x2);
    // An extra key is ignored, but an unknown kind, a malformed or missing ID, a missing kind, a
    // title that is not text and a value that is not an object must each throw.
    const nlohmann::json bad[] = {
        {{"id", id}, {"kind", "grid3x3"}},
        {{"id", "not-a-uuid"}, {"kind", "grid2x2"}},
        {{"kind", "grid2x2"}},
        {{"id", id}},
        {{"id", id}, {"kind", "grid2x2"}, {"customTitle", 3}},
        nlohmann::json::array(),
    };
    for (const auto& b : bad) EXPECT_ANY_THROW(PresetDescriptor::fromJSON(b)) << b.dump();
}

}  // namespace
}  // namespace quenvale
