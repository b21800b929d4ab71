// Automatic-tiling rows: the row plan, row widths and heights, and the zones they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "LayoutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::layouttest;
using Plan = std::vector<std::vector<int>>;

namespace {

// Reduces a plan to its row lengths in row order, so a plan of 6 then 7 stays distinct from one of
// 7 then 6. That is enough where the minimums are equal and the window indexes carry no
// information.
std::vector<size_t> rowSizes(const Plan& plan) {
    std::vector<size_t> sizes;
    for (const auto& row : plan) sizes.push_back(row.size());
    return sizes;
}

// The default frame loses 5 points on each side, which is why tests that call the row functions
// directly pass a usable width of 1430. Heights may be left empty while widths are given.
std::vector<LayoutEngine::Zone> tiles(std::vector<double> widths, std::vector<double> heights = {},
                                      Rect frame = Rect(0, 0, 1440, 900)) {
    return LayoutEngine::autoTilingZones(widths, heights, frame);
}

// A plain transcription of the row search: list every composition, evaluate each in turn.
namespace reference {

// Appends to out the ways of cutting remaining windows into left non-empty rows, smallest first
// row first: 4 windows in 2 rows give 1+3, 2+2, 3+1. The order matters because ties between plans
// go to the earlier one.
void build(int remaining, int left, std::vector<int>& prefix, std::vector<std::vector<int>>& out,
           bool& truncated) {
    // The flag is raised only when a further composition is asked for after the list is full. Once
    // raised, it makes the pending recursive calls return at once.
    if (truncated || out.size() >= 50'000) {
        truncated = out.size() >= 50'000;
        return;
    }
    // The last row takes whatever is left, so the parts of a composition add up to the number of
    // windows.
    if (left == 1) {
        out.push_back(prefix);
        out.back().push_back(remaining);
        return;
    }
    // The upper bound keeps one window back for each later row: 5 windows with 3 rows to fill
    // allow a first row of 1 to 3.
    for (int i = 1; i <= remaining - (left - 1); ++i) {
        prefix.push_back(i);
        build(remaining - i, left - 1, prefix, out, truncated);
        // The prefix is shared by the whole recursion, so it must be restored before the next size
        // is tried.
        prefix.pop_back();
    }
}

// Tries plans of one to six rows, drops those that overflow or break the half-share rule, and
// keeps the lowest score. Result and tie-breaking must match the engine's exactly, since the
// random tests compare whole plans.
Plan rows(int n, const std::vector<double>& widths, double usable, double padding) {
    Plan best;
    double bestScore = std::numeric_limits<double>::max();
    int evaluations = 0;
    bool stopped = false;
    for (int t = 1; t <= std::min(n, 6) && !stopped; ++t) {
        std::vector<std::vector<int>> compositions;
        std::vector<int> prefix;
        bool truncated = false;
        build(n, t, prefix, compositions, truncated);
        if (truncated) {
            std::vector<int> balanced;
            // A cut-off list is replaced by a single even composition with the longer rows last:
            // 28 windows in 6 rows give 4, 4, 5, 5, 5, 5.
            for (int i = 0; i < t; ++i) balanced.push_back(i < t - n % t ? n / t : n / t + 1);
            compositions = {balanced};
        }
        for (const auto& composition : compositions) {
            if (evaluations + 1 > 200'000) {
                stopped = true;
                break;
            }
            ++evaluations;
            Plan plan;
            int start = 0;
            bool feasible = true;
            for (const int size : composition) {
                double sum = 0;
                std::vector<int> row;
                for (int i = start; i < start + size; ++i) {
                    sum += widths[static_cast<size_t>(i)];
                    row.push_back(i);
                }
                // Gaps count between windows only, and a row that fills the width exactly still
                // fits. Eleven windows of 120 need 1370 of 1430 points, twelve need 1495.
                if (sum + (size - 1) * padding > usable) feasible = false;
                plan.push_back(row);
                start += size;
            }
            if (!feasible) continue;
            std::vector<double> all;
            bool halfShare = true;
            for (const auto& row : plan) {
                std::vector<double> mins;
                for (const int i : row) mins.push_back(widths[static_cast<size_t>(i)]);
                // The widths come from the engine itself, so agreement between the two searches
                // says nothing about the width calculation, which has its own test.
                const auto w = LayoutEngine::redistributedEqualWidths(mins, usable, padding);
                const double share = (usable - (static_cast<double>(row.size()) - 1) * padding) / row.size();
                for (const double x : w) {
                    // The tolerance lets a window sitting exactly on half the equal share pass
                    // despite floating-point error.
                    if (x + 0.001 < share * 0.5) halfShare = false;
                    all.push_back(x);
                }
            }
            if (!halfShare) continue;
            const double smallest = *std::min_element(all.begin(), all.end());
            const double largest = *std::max_element(all.begin(), all.end());
            // The ratio is taken over the whole plan, not row by row, and each row costs 2.
            // Thirteen equal windows as 6 and 7 get widths of about 234.2 and 200, so they score
            // 1.17 + 4 = 5.17, while three rows cannot score below 7.
            const double score =
                (smallest > 0 ? largest / smallest : std::numeric_limits<double>::max()) + 2.0 * t;
            // A later plan must win by more than 0.001, so near-equal scores leave the earlier
            // plan in place: fewer rows first, then the smaller leading row.
            if (bestScore - 0.001 > score) {
                bestScore = score;
                best = plan;
            }
        }
    }
    // Reached when no plan passed both checks. With no windows the loop adds nothing and the plan
    // stays empty.
    if (best.empty()) {
        for (int i = 0; i < n; ++i) best.push_back({i});
    }
    return best;
}

}  // namespace reference

}  // namespace

TEST(LayoutTilingRows, NoWindowsNoZones) {
    EXPECT_TRUE(tiles({}).empty());
}

// The lone zone takes the whole inset frame, 1440 - 10 by 900 - 10, however small the window's
// minimum is.
TEST(LayoutTilingRows, OneWindowFillsTheInsetFrame) {
    const auto zones = tiles({120}, {120});
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0], zone("auto-0", Rect(5, 5, 1430, 890), "Auto 1"));
}

// At 120 points each, a row of 1430 holds at most 11 windows. 25 windows therefore cannot fit two
// rows, and 8, 8, 9 is the most even three-row plan that comes first.
TEST(LayoutTilingRows, RowCountsForEqualMinimums) {
    struct Case {
        int windows;
        std::vector<size_t> rows;
    } cases[] = {
        {2, {2}},        {11, {11}},    // every window fits one row
        {12, {6, 6}},    {13, {6, 7}},  // [6,7] and [7,6] score alike: the earlier plan stays
        {25, {8, 8, 9}},
    };
    for (const auto& c : cases) {
        const std::vector<double> widths(static_cast<size_t>(c.windows), 120);
        EXPECT_EQ(rowSizes(LayoutEngine::feasibleBalancedRows(c.windows, widths, 1430, 5)), c.rows)
            << c.windows;
    }
}

TEST(LayoutTilingRows, ThirteenWindowsStackTheSmallerRowAtTheBottom) {
    const auto zones = tiles(std::vector<double>(13, 120));
    ASSERT_EQ(zones.size(), 13u);
    for (size_t i = 0; i < zones.size(); ++i) {
        EXPECT_EQ(zones[i].id, "auto-" + std::to_string(i));
        EXPECT_EQ(zones[i].title, "Auto " + std::to_string(i + 1));
        // Two rows of 442.5 points: the second starts at 452.5, rounded down.
        EXPECT_EQ(zones[i].rect.minY(), i < 6 ? 5 : 452) << zones[i].id;
    }
    // The exact zone is 234.17 by 442.5. Its right edge, 239.17, and top edge, 447.5, are rounded
    // up to 240 and 448, which gives 235 by 443.
    EXPECT_EQ(zones[0].rect, Rect(5, 5, 235, 443));
    EXPECT_EQ(zones[6].rect.minX(), 5);
}

// Of the two-row plans, the wide window alone wins: widths of 1430 and 712.5 give a ratio of about
// 2. Pairing it with one narrow window would give 1000, 425 and 1430, a ratio of about 3.4.
TEST(LayoutTilingRows, HalfShareRuleKeepsAWideWindowApart) {
    // 1000, 120, 120 in 1430: the narrow ones would get 210, under half of a 473-point share.
    EXPECT_EQ(LayoutEngine::feasibleBalancedRows(3, {1000, 120, 120}, 1430, 5), (Plan{{0}, {1, 2}}));
    // The wide window keeps its 1000 points, and the 420 left after two gaps are shared equally by
    // the others.
    const auto widths = LayoutEngine::redistributedEqualWidths({1000, 120, 120}, 1430, 5);
    EXPECT_EQ(widths, (std::vector<double>{1000, 210, 210}));
}

// Two windows of 800 need 1605 points, so each needs its own row. Seven rows lie beyond the six
// the search tries, so this plan comes from the fallback.
TEST(LayoutTilingRows, NoFeasiblePlanGivesOneRowPerWindow) {
    const std::vector<double> wide(7, 800);
    EXPECT_EQ(LayoutEngine::feasibleBalancedRows(7, wide, 1430, 5),
              (Plan{{0}, {1}, {2}, {3}, {4}, {5}, {6}}));
    EXPECT_TRUE(LayoutEngine::feasibleBalancedRows(0, {}, 1430, 5).empty());
}

TEST(LayoutTilingRows, MinimumsAreClampedToTheUsableFrame) {
    // The minimums become 990 by 590 and 120 by 120. The row heights 590 and 120 must share 585
    // points, so scaling gives about 486.1 and 98.9 before the 120-point floor applies.
    const auto zones = tiles({5000, 60}, {5000, 10}, Rect(0, 0, 1000, 600));
    ASSERT_EQ(zones.size(), 2u);
    // 990 + 120 do not share a row. The rows scale to fit, the short one is raised to 120 and the
    // tall one gives back the excess: 465 points, 466 once rounded outward.
    EXPECT_EQ(zones[0].rect, Rect(5, 5, 990, 466));
    EXPECT_EQ(zones[1].rect, Rect(5, 475, 990, 120));
}

TEST(LayoutTilingRows, RowsNeverLeaveTheFrameAndTheWindowsThatDoNotFitGetNoZone) {
    // Two rows of 120 fit in 290 points, two 700-point windows to a row: four zones, the rows sharing
    // the height.
    const auto zones = tiles(std::vector<double>(12, 700), {}, Rect(0, 0, 1440, 300));
    // A third row would need 370 points of height and a third window in a row 2110 of width. The
    // remaining eight windows get no zone rather than one outside the frame.
    ASSERT_EQ(zones.size(), 4u);
    for (size_t i = 0; i < zones.size(); ++i) {
        EXPECT_EQ(zones[i].id, "auto-" + std::to_string(i));
        // Each row is (290 - 5) / 2 = 142.5 points high. The first covers 5 to 147.5 and the
        // second starts at 152.5; rounding outward makes both 143 high.
        EXPECT_EQ(zones[i].rect.minY(), i < 2 ? 5 : 152) << zones[i].id;
        EXPECT_EQ(zones[i].rect.height(), 143) << zones[i].id;
    }
}

// Windows of the smallest tilable size (and of the smallest zone side) on two common frames: every zone
// inside the frame, none below the windows' minimum, in window order (row after row, left to right),
// and every window a zone while the frame holds them (1920 x 1080: 8 rows of 10 or 15; 1280 x 800:
// 6 rows of 6 or 10).
TEST(LayoutTilingRows, ZonesForUpTo200WindowsStayInsideTheFrameAtTheirMinimum) {
    struct Case {
        Rect frame;
        double minWidth;
        // Windows per row times rows, with the 5-point inset and gaps counted. For 180 on 1920 x
        // 1080, ten windows need 1845 of 1910 points and eight rows need 995 of 1070, hence 80.
        size_t holds;
    } cases[] = {{Rect(0, 0, 1920, 1080), 180, 80},
                 {Rect(0, 0, 1920, 1080), 120, 120},
                 {Rect(1280, 24, 1280, 800), 180, 36},
                 {Rect(1280, 24, 1280, 800), 120, 60}};
    // The smaller frame starts at (1280, 24), so zones computed from a zero origin would fail the
    // bounds checks.
    for (const auto& c : cases) {
        for (size_t n = 1; n <= 200; ++n) {
            SCOPED_TRACE(::testing::Message() << "frame " << c.frame.width() << "x" << c.frame.height()
                                              << " minimum " << c.minWidth << " windows " << n);
            const auto zones =
                tiles(std::vector<double>(n, c.minWidth), std::vector<double>(n, 120), c.frame);
            // Past the frame's capacity the count stops growing: 81 windows of 180 on the larger
            // frame still give 80 zones.
            ASSERT_EQ(zones.size(), std::min(n, c.holds));
            const Rect& frame = c.frame;
            const double minWidth = c.minWidth;
            for (size_t k = 0; k < zones.size(); ++k) {
                const Rect& r = zones[k].rect;
                ASSERT_EQ(zones[k].id, "auto-" + std::to_string(k));
                ASSERT_GE(r.minX(), frame.minX());
                ASSERT_GE(r.minY(), frame.minY());
                ASSERT_LE(r.maxX(), frame.maxX());
                ASSERT_LE(r.maxY(), frame.maxY());
                ASSERT_GE(r.width(), minWidth);
                ASSERT_GE(r.height(), 120);
                if (k == 0) continue;
                const Rect& previous = zones[k - 1].rect;
                // The next zone of the same row, or the first of the row below.
                const bool sameRow = r.minY() == previous.minY() && r.minX() > previous.minX();
                // Zones of one row share the same rounded lower edge, so a change of it means a
                // new row. The row must then begin at or beyond the previous one's upper edge,
                // with less than a point of slack, and restart further left.
                const bool nextRow = r.minY() > previous.maxY() - 1 && r.minX() < previous.minX();
                ASSERT_TRUE(sameRow || nextRow) << zones[k].id;
            }
        }
    }
}

// Minimums act as floors, not weights. As long as the equal share covers the largest minimum, the
// windows end up equally wide.
TEST(LayoutTilingRows, RowWidthsRaiseTheNarrowestFirst) {
    const auto widths = LayoutEngine::redistributedEqualWidths({300, 120, 120}, 1430, 5);
    ASSERT_EQ(widths.size(), 3u);
    for (const double w : widths) EXPECT_NEAR(w, 1420.0 / 3, 1e-9);
    EXPECT_EQ(LayoutEngine::redistributedEqualWidths({600, 200}, 1430, 5),
              (std::vector<double>{712.5, 712.5}));
    // The equal share of 712.5 is below 900, so the wide window keeps its minimum and the other
    // receives 1425 - 900 = 525.
    EXPECT_EQ(LayoutEngine::redistributedEqualWidths({900, 200}, 1430, 5), (std::vector<double>{900, 525}));
    EXPECT_TRUE(LayoutEngine::redistributedEqualWidths({}, 1430, 5).empty());
}

TEST(LayoutTilingRows, RowHeights) {
    EXPECT_TRUE(LayoutEngine::sizedRowHeights({}, 500, 0).empty());
    // Rows without any height get the 120-point floor and are not stretched, although 495 points
    // are available.
    EXPECT_EQ(LayoutEngine::sizedRowHeights({0, 0}, 500, 5), (std::vector<double>{120, 120}));
    // Spare height is shared equally, not in proportion: 600 points for 500 leaves 100, so each
    // row gains 50.
    EXPECT_EQ(LayoutEngine::sizedRowHeights({200, 300}, 605, 5), (std::vector<double>{250, 350}));
    // Too little height shrinks the rows in proportion: 495 / 600 = 0.825, giving 165 and 330.
    EXPECT_EQ(LayoutEngine::sizedRowHeights({200, 400}, 500, 5), (std::vector<double>{165, 330}));
    // The 120-point floor makes the rows too tall; the excess comes from the rows above the floor.
    const auto heights = LayoutEngine::sizedRowHeights({130, 600}, 400, 5);
    EXPECT_EQ(heights[0], 120);
    EXPECT_NEAR(heights[1], 275, 1e-9);
}

// A fixed seed repeats the draws on each run, and the failure message names the round, the count
// and the usable width so the case can be found again.
TEST(LayoutTilingRows, PlanMatchesAPlainEnumerationOfEveryComposition) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        // The last twenty rounds allow up to 28 windows. From 26 on, six rows have more than
        // 50,000 compositions (53,130 for 26), so these rounds also compare the even replacement
        // plan.
        const int n = 1 + static_cast<int>(rng() % (round < 280 ? 14 : 28));
        const double usable = 600 + static_cast<double>(rng() % 3200);
        std::vector<double> widths(static_cast<size_t>(n));
        for (auto& w : widths) {
            const double raw =
                rng() % 3 == 0 ? 120 : 120 + static_cast<double>(rng() % 900) + (rng() % 2) * 0.25;
            // Capping at the usable width means each window fits a row alone. The many widths of
            // exactly 120 produce tied scores, which exercise the tie rule.
            w = std::min(usable, raw);
        }
        ASSERT_EQ(LayoutEngine::feasibleBalancedRows(n, widths, usable, 5),
                  reference::rows(n, widths, usable, 5))
            << "round " << round << " n " << n << " usable " << usable;
    }
}

TEST(LayoutTilingRows, PlanMatchesAPlainEnumerationForUnnormalisedWidths) {
    // Widths below the smallest side, as a direct caller might pass them.
    std::mt19937 rng(99);
    for (int round = 0; round < 100; ++round) {
        const int n = 1 + static_cast<int>(rng() % 12);
        const double usable = 300 + static_cast<double>(rng() % 1500);
        std::vector<double> widths(static_cast<size_t>(n));
        // Widths are not capped here, so one may exceed the usable width. Both searches must then
        // give one row per window.
        for (auto& w : widths) w = 20 + static_cast<double>(rng() % 400);
        // Gaps of 0, 5 or 10 points show that the padding argument is honoured rather than a
        // built-in 5.
        const double padding = static_cast<double>(rng() % 3) * 5;
        ASSERT_EQ(LayoutEngine::feasibleBalancedRows(n, widths, usable, padding),
                  reference::rows(n, widths, usable, padding))
            << "round " << round;
    }
}
