// Automatic-tiling rows: choosing how many windows go in each row from their minimum widths, and
// sizing the rows and their zones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>

#include "Core/Layout/LayoutEngine.hpp"

namespace quenvale {

namespace {

constexpr double kMin = LayoutEngine::minimumZoneSide;
constexpr double kGap = LayoutEngine::zoneGap;
constexpr int kMaxRows = 6;
constexpr std::uint64_t kMaxCompositionsPerRowCount = 50'000;
constexpr std::uint64_t kMaxEvaluations = 200'000;
constexpr double kRowPenalty = 2;
constexpr double kScoreMargin = 0.001;
constexpr double kWorstScore = std::numeric_limits<double>::max();

// A minimum that is not a number reads as the smallest zone side.
double sane(double value) { return std::isfinite(value) ? value : kMin; }

// The number of ways to cut `count` consecutive windows into `rows` non-empty rows, saturated
// well above every limit of the search.
std::uint64_t compositionCount(std::uint64_t count, std::uint64_t rows) {
    constexpr std::uint64_t kSaturated = 10'000'000;
    if (rows == 0 || rows > count) return 0;
    const std::uint64_t a = count - 1;
    const std::uint64_t k = rows - 1;
    std::uint64_t c = 1;
    for (std::uint64_t j = 1; j <= k; ++j) {
        c = c * (a - j + 1) / j;
        if (c > kSaturated) return kSaturated;
    }
    return c;
}

double ratioScore(double largest, double smallest) {
    if (!(smallest > 0)) return kWorstScore;
    return largest / smallest;
}

// The row search. Each composition is scored in lexicographic order as a plain enumeration would,
// but whole subtrees are skipped (and counted) when a row is infeasible or when their partial
// widths already rule out beating the best plan, since a plan's spread can only grow with more rows.
class RowSearch {
public:
    RowSearch(int count, const std::vector<double>& widths, double usableWidth, double padding)
        : n_(count), widths_(widths), usableWidth_(usableWidth), padding_(padding) {
        const double fit = std::floor((usableWidth + kGap) / (kMin + kGap)) + 1;
        rowCap_ = std::isfinite(fit) ? static_cast<int>(std::clamp(fit, 1.0, static_cast<double>(count))) : count;
        rows_.resize(static_cast<size_t>(n_) * static_cast<size_t>(rowCap_));
    }

    std::vector<std::vector<int>> run() {
        for (int t = 1; t <= std::min(n_, kMaxRows) && !stopped_; ++t) {
            rowCount_ = t;
            // A plan of t rows scores at least 1 + 2t; once that cannot win, no later row count can.
            if (!(bestScore_ - kScoreMargin > 1 + kRowPenalty * t)) break;
            const std::uint64_t total = compositionCount(static_cast<std::uint64_t>(n_), static_cast<std::uint64_t>(t));
            if (total > kMaxCompositionsPerRowCount) {
                evaluateBalanced();
            } else {
                prefix_.clear();
                visit(n_, t, 0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
            }
        }
        std::vector<std::vector<int>> plan;
        if (best_.empty()) {
            for (int i = 0; i < n_; ++i) plan.push_back({i});
            return plan;
        }
        int start = 0;
        for (const int size : best_) {
            std::vector<int> row(static_cast<size_t>(size));
            std::iota(row.begin(), row.end(), start);
            plan.push_back(std::move(row));
            start += size;
        }
        return plan;
    }

private:
    struct RowInfo {
        bool computed = false;
        bool usable = false;  // fits the width and passes the half-share test
        double smallest = 0;
        double largest = 0;
    };

    // Rows up to `rowCap_` windows long are kept; longer ones (which cannot fit when the widths are
    // at least the smallest zone side) are worked out each time they are asked for.
    RowInfo row(int start, int size) {
        if (size < 1 || start + size > n_) return RowInfo{true, false, 0, 0};
        if (size > rowCap_) return measure(start, size);
        RowInfo& info = rows_[static_cast<size_t>(start) * static_cast<size_t>(rowCap_) + static_cast<size_t>(size - 1)];
        if (!info.computed) info = measure(start, size);
        return info;
    }

    RowInfo measure(int start, int size) const {
        RowInfo info{true, false, 0, 0};
        double sum = 0;
        for (int i = start; i < start + size; ++i) sum += widths_[static_cast<size_t>(i)];
        if (sum + (size - 1) * padding_ > usableWidth_) return info;
        const std::vector<double> mins(widths_.begin() + start, widths_.begin() + start + size);
        const std::vector<double> widths = LayoutEngine::redistributedEqualWidths(mins, usableWidth_, padding_);
        const double share = (usableWidth_ - (size - 1) * padding_) / size;
        for (const double w : widths) {
            if (!(w + kScoreMargin >= share * 0.5)) return info;
        }
        info.usable = true;
        info.smallest = *std::min_element(widths.begin(), widths.end());
        info.largest = *std::max_element(widths.begin(), widths.end());
        return info;
    }

    // Counts `count` compositions as evaluated without a win; false when the budget runs out among them.
    bool skip(std::uint64_t count) {
        if (evaluations_ + count > kMaxEvaluations) {
            stopped_ = true;
            return false;
        }
        evaluations_ += count;
        return true;
    }

    void consider(double largest, double smallest) {
        const double score = ratioScore(largest, smallest) + kRowPenalty * rowCount_;
        if (bestScore_ - kScoreMargin > score) {
            bestScore_ = score;
            best_ = prefix_;
        }
    }

    void visit(int remaining, int left, int start, double largest, double smallest) {
        if (left == 1) {
            if (!skip(1)) return;
            const RowInfo info = row(start, remaining);
            if (!info.usable) return;
            prefix_.push_back(remaining);
            consider(std::max(largest, info.largest), std::min(smallest, info.smallest));
            prefix_.pop_back();
            return;
        }
        for (int size = 1; size <= remaining - (left - 1) && !stopped_; ++size) {
            const std::uint64_t below =
                compositionCount(static_cast<std::uint64_t>(remaining - size), static_cast<std::uint64_t>(left - 1));
            const RowInfo info = row(start, size);
            bool prune = !info.usable;
            double nextLargest = largest, nextSmallest = smallest;
            if (!prune) {
                nextLargest = std::max(largest, info.largest);
                nextSmallest = std::min(smallest, info.smallest);
                prune = !(bestScore_ - kScoreMargin > ratioScore(nextLargest, nextSmallest) + kRowPenalty * rowCount_);
            }
            if (prune) {
                if (!skip(below)) return;
                continue;
            }
            prefix_.push_back(size);
            visit(remaining - size, left - 1, start + size, nextLargest, nextSmallest);
            prefix_.pop_back();
        }
    }

    // Used when a row count has too many compositions to list: the one even split, smaller rows first.
    void evaluateBalanced() {
        if (!skip(1)) return;
        const int q = n_ / rowCount_;
        const int r = n_ % rowCount_;
        prefix_.clear();
        double largest = -std::numeric_limits<double>::infinity();
        double smallest = std::numeric_limits<double>::infinity();
        int start = 0;
        for (int i = 0; i < rowCount_; ++i) {
            const int size = i < rowCount_ - r ? q : q + 1;
            const RowInfo info = row(start, size);
            if (!info.usable) return;
            largest = std::max(largest, info.largest);
            smallest = std::min(smallest, info.smallest);
            prefix_.push_back(size);
            start += size;
        }
        consider(largest, smallest);
    }

    int n_;
    const std::vector<double>& widths_;
    double usableWidth_;
    double padding_;
    int rowCap_ = 1;
    std::vector<RowInfo> rows_;
    int rowCount_ = 1;
    std::vector<int> prefix_;
    std::vector<int> best_;
    double bestScore_ = kWorstScore;
    std::uint64_t evaluations_ = 0;
    bool stopped_ = false;
};

}  // namespace

std::vector<std::vector<int>> LayoutEngine::feasibleBalancedRows(int widthCount,
                                                                 const std::vector<double>& normalizedWidths,
                                                                 double usableWidth, double padding) {
    if (widthCount < 1 || normalizedWidths.size() < static_cast<size_t>(widthCount)) return {};
    return RowSearch(widthCount, normalizedWidths, usableWidth, padding).run();
}

std::vector<double> LayoutEngine::redistributedEqualWidths(const std::vector<double>& rowMins, double usableWidth,
                                                           double padding) {
    const size_t m = rowMins.size();
    if (m == 0) return {};
    const double available = std::max(usableWidth - padding * static_cast<double>(m - 1), kMin);
    std::vector<double> widths(m);
    double givenSum = 0;
    for (size_t i = 0; i < m; ++i) {
        widths[i] = std::min(available, std::max(rowMins[i], kMin));
        givenSum += rowMins[i];
    }
    // Spare width raises the narrowest zones level by level toward the wider ones.
    double spare = std::max(available - givenSum, 0.0);
    std::vector<size_t> order(m);
    for (size_t round = 0; spare > 0.5 && round < m; ++round) {
        std::iota(order.begin(), order.end(), size_t{0});
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (widths[a] != widths[b]) return widths[a] < widths[b];
            return a < b;
        });
        const double low = widths[order[0]];
        size_t level = 0;
        while (level < m && widths[order[level]] <= low + 0.001) ++level;
        const double step = level == m ? spare / static_cast<double>(m)
                                       : std::min(widths[order[level]] - low, spare / static_cast<double>(level));
        if (!(step > 0.001)) break;
        for (size_t j = 0; j < level; ++j) widths[order[j]] += step;
        spare -= step * static_cast<double>(level);
    }
    const double total = std::accumulate(widths.begin(), widths.end(), 0.0);
    if (std::fabs(available - total) > 0.5) widths.back() += available - total;
    return widths;
}

std::vector<double> LayoutEngine::sizedRowHeights(const std::vector<double>& baseHeights, double usableHeight,
                                                  double gapsTotal) {
    const size_t r = baseHeights.size();
    if (r == 0) return {};
    const double sum = std::accumulate(baseHeights.begin(), baseHeights.end(), 0.0);
    if (sum <= 0) return std::vector<double>(r, kMin);
    std::vector<double> heights(r);
    if (usableHeight >= gapsTotal + sum) {
        const double extra = (usableHeight - gapsTotal - sum) / static_cast<double>(r);
        for (size_t i = 0; i < r; ++i) heights[i] = baseHeights[i] + extra;
        return heights;
    }
    const double scale = std::max(usableHeight - gapsTotal, 0.0) / sum;
    for (size_t i = 0; i < r; ++i) heights[i] = std::max(baseHeights[i] * scale, kMin);
    double excess = gapsTotal + std::accumulate(heights.begin(), heights.end(), 0.0) - usableHeight;
    // Rows give back down to the minimum, in plan order; the rows may still overflow.
    for (size_t i = 0; i < r && excess > 0; ++i) {
        if (heights[i] <= kMin) continue;
        const double give = std::min(excess, heights[i] - kMin);
        heights[i] -= give;
        excess -= give;
    }
    return heights;
}

std::vector<LayoutEngine::Zone> LayoutEngine::autoTilingZones(const std::vector<double>& minimumWidths,
                                                              const std::vector<double>& minimumHeights,
                                                              const Rect& visibleFrame) {
    const size_t n = minimumWidths.size();
    if (n == 0) return {};
    const Rect f = visibleFrame.integral();
    const double usableWidth = std::max(f.width() - 10, kMin);
    const double usableHeight = std::max(f.height() - 10, kMin);

    std::vector<double> widths(n), heights(n);
    for (size_t i = 0; i < n; ++i) {
        widths[i] = std::min(usableWidth, std::max(sane(minimumWidths[i]), kMin));
        const double h = i < minimumHeights.size() ? sane(minimumHeights[i]) : kMin;
        heights[i] = std::min(usableHeight, std::max(h, kMin));
    }

    const auto rows = feasibleBalancedRows(static_cast<int>(n), widths, usableWidth, kGap);
    std::vector<double> bases;
    bases.reserve(rows.size());
    for (const auto& row : rows) {
        double base = kMin;
        if (!row.empty()) {
            base = heights[static_cast<size_t>(row.front())];
            for (const int i : row) base = std::max(base, heights[static_cast<size_t>(i)]);
        }
        bases.push_back(base);
    }
    const double gapsTotal = rows.empty() ? 0 : kGap * static_cast<double>(rows.size() - 1);
    const auto rowHeights = sizedRowHeights(bases, usableHeight, gapsTotal);

    std::vector<Zone> zones;
    zones.reserve(n);
    double y = f.minY() + 5;
    size_t k = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<double> mins;
        for (const int i : rows[r]) mins.push_back(widths[static_cast<size_t>(i)]);
        const auto rowWidths = redistributedEqualWidths(mins, usableWidth, kGap);
        double x = f.minX() + 5;
        for (const double w : rowWidths) {
            zones.push_back(Zone{"auto-" + std::to_string(k), "Auto " + std::to_string(k + 1),
                                 Rect(x, y, w, rowHeights[r]).integral()});
            x += w + 5;
            ++k;
        }
        y += rowHeights[r] + 5;
    }
    return zones;
}

}  // namespace quenvale
