// The stable ordering used with tolerant comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "Core/Layout/StableOrder.hpp"

using quenvale::stableOrder;
using quenvale::stableOrderByLevels;
using quenvale::toleranceLevels;

namespace {

// Checks two ways of ordering a list when the comparison treats nearly equal keys as tied, where
// being tied does not carry over from one pair to the next. Short fixed lists pin exact results,
// while seeded random lists check that nothing is lost and that no two neighbours stand the wrong
// way round. The ordering by levels is compared with stableOrder, which serves as its reference.
// Elements carry a tag, so those with equal keys can still be told apart in the result.
struct Item {
    double key;
    int tag;  // original position
};

// "Level within 8, then by tag": a ≈ b and b ≈ c do not make a ≈ c.
bool tolerantLess(const Item& a, const Item& b) {
    // A gap of exactly 8 still counts as level: {8, tag 1} does not go before {16, tag 0}, but {0,
    // tag 2} does.
    if (std::fabs(a.key - b.key) > 8) return a.key < b.key;
    return a.tag < b.tag;
}

bool noAdjacentInversion(const std::vector<Item>& items) {
    for (size_t i = 1; i < items.size(); ++i) {
        // Only neighbours are compared, because a chain can make it impossible to satisfy every
        // pair. With keys 16, 8, 0 and tags 0, 1, 2, the tags put 16 before 8 and 8 before 0, yet
        // the keys put 0 before 16.
        if (tolerantLess(items[i], items[i - 1])) return false;
    }
    return true;
}

}  // namespace

TEST(StableOrder, KeepsListOrderBetweenUnorderedElements) {
    std::vector<Item> items{{5, 0}, {1, 1}, {5, 2}, {1, 3}, {5, 4}};
    stableOrder(items, [](const Item& a, const Item& b) { return a.key < b.key; });
    std::vector<int> tags;
    for (const auto& i : items) tags.push_back(i.tag);
    EXPECT_EQ(tags, (std::vector<int>{1, 3, 0, 2, 4}));
}

TEST(StableOrder, NearEqualChainsHaveAWellDefinedResult) {
    // 16 ≈ 8 ≈ 0 within the tolerance, yet 16 and 0 are ordered by key.
    const auto tags = [](std::vector<Item> items) {
        stableOrder(items, tolerantLess);
        EXPECT_TRUE(noAdjacentInversion(items));
        std::vector<int> out;
        for (const auto& i : items) out.push_back(i.tag);
        return out;
    };
    EXPECT_EQ(tags({{16, 0}, {8, 1}, {0, 2}}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(tags({{16, 0}, {0, 1}, {8, 2}}), (std::vector<int>{1, 0, 2}));
    // Moving each element left past those it is less than gives this result: 0 passes 16 and stops
    // at 8, then 4 passes 16 and stops at 0, leaving 8, 0, 4, 16.
    EXPECT_EQ(tags({{8, 0}, {16, 1}, {0, 2}, {4, 3}}), (std::vector<int>{0, 2, 3, 1}));
}

TEST(StableOrder, LongNearEqualChainsStayAPermutationWithoutAdjacentInversions) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(0, 9);
    for (int round = 0; round < 200; ++round) {
        std::vector<Item> items;
        double key = 0;
        for (int i = 0; i < 40; ++i) {
            key += (rng() % 2 ? 1 : -1) * step(rng);
            items.push_back({key, i});
        }
        std::shuffle(items.begin(), items.end(), rng);
        auto sorted = items;
        stableOrder(sorted, tolerantLess);
        ASSERT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), items.begin(), items.end(),
                                        [](const Item& a, const Item& b) { return a.tag == b.tag; }));
        ASSERT_TRUE(noAdjacentInversion(sorted)) << "round " << round;
    }
}

TEST(StableOrder, ToleranceLevelsGroupValuesOnlyWhereTheToleranceIsTransitive) {
    using Levels = std::optional<std::vector<std::size_t>>;
    // Levels count up from 0 by value but are listed in input order: 5, 0, 1, 5, 6, 9 splits into
    // {0, 1}, {5, 5, 6} and {9}.
    const struct {
        std::vector<double> values;
        Levels levels;
    } cases[] = {
        {{}, std::vector<std::size_t>{}},
        {{5, 0, 1, 5, 6, 9}, std::vector<std::size_t>{1, 0, 0, 1, 1, 2}},
        {{-3, -2, 4}, std::vector<std::size_t>{0, 0, 1}},
        {{0, 1, 2}, std::nullopt},      // 0 ≈ 1 ≈ 2, yet 0 and 2 are apart
        {{2, 10, 1, 0}, std::nullopt},  // the same, out of order
        {{0, std::nan(""), 4}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(toleranceLevels(c.values, 1), c.levels);
}

TEST(StableOrder, OrderByLevelsGivesTheInsertionOrderOfItsComparison) {
    struct Frame {
        double top, left;
        int name, tag;
    };
    std::mt19937 rng(11);
    int grouped = 0, chained = 0;
    for (int round = 0; round < 400; ++round) {
        // Half the rounds only step by 0 or 1 within a row, so their rows are levels; the rest may chain.
        const int widest = round % 2 ? 2 : 1;
        // Rows start 4 apart. With offsets 0 and 1 a row spans no more than the tolerance of 1;
        // with 0, 1 and 2 present it forms a chain.
        const auto coordinate = [&] {
            return 4.0 * static_cast<double>(rng() % 6) + static_cast<double>(rng() % (widest + 1));
        };
        std::vector<Frame> frames;
        for (int i = 0; i < 30; ++i)
            frames.push_back({coordinate(), coordinate(), static_cast<int>(rng() % 4), i});
        std::vector<double> tops, lefts;
        for (const auto& f : frames) {
            // Negated because levels rise with the value, while the comparison below puts the
            // larger top first.
            tops.push_back(-f.top);
            lefts.push_back(f.left);
        }
        (toleranceLevels(tops, 1) && toleranceLevels(lefts, 1) ? grouped : chained)++;

        auto expected = frames;
        // Names take only four values and the tag is never compared, so ties are common and must
        // keep their input order.
        stableOrder(expected, [](const Frame& a, const Frame& b) {
            if (std::fabs(a.top - b.top) > 1) return a.top > b.top;
            if (std::fabs(a.left - b.left) > 1) return a.left < b.left;
            return a.name < b.name;
        });
        stableOrderByLevels(
            frames, 1, [](const Frame& f) { return -f.top; }, [](const Frame& f) { return f.left; },
            [](const Frame& a, const Frame& b) { return a.name < b.name; });
        std::vector<int> got, want;
        for (const auto& f : frames) got.push_back(f.tag);
        for (const auto& f : expected) want.push_back(f.tag);
        ASSERT_EQ(got, want) << "round " << round;
    }
    // Both ways of ordering were taken.
    EXPECT_GT(grouped, 50);
    EXPECT_GT(chained, 50);
}
