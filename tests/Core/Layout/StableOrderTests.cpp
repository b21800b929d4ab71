// The stable ordering used with tolerant comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Core/Layout/StableOrder.hpp"

using quenvale::stableOrder;

namespace {

struct Item {
    double key;
    int tag;  // original position
};

// "Level within 8, then by tag": a ≈ b and b ≈ c do not make a ≈ c.
bool tolerantLess(const Item& a, const Item& b) {
    if (std::fabs(a.key - b.key) > 8) return a.key < b.key;
    return a.tag < b.tag;
}

bool noAdjacentInversion(const std::vector<Item>& items) {
    for (size_t i = 1; i < items.size(); ++i) {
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
