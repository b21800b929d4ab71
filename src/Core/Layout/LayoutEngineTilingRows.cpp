// Automatic-tiling rows: choosing how many windows go in each row from their minimum widths, and
// sizing the rows and their zones.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <string>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutEngineDetail.hpp"

namespace quenvale {

namespace {

using layout_detail::kGap;
using layout_detail::kMin;
constexpr int kMaxRows = 6;
constexpr std::uint64_t kMaxCompositionsPerRowCount = 50'000;
constexpr std::uint64_t kMaxEvaluations = 200'000;
constexpr double kRowPenalty = 2;
constexpr double kScoreMargin = 0.001;
constexpr double kWorstScore = std::numeric_limits<double>::max();

// The prefix followed by the number in decimal.
std::string numbered(std::string_view prefix, size_t number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    std::string text;
    text.reserve(prefix.size() + static_cast<size_t>(end - digits));
    text.append(prefix);
    text.append(digits, end);
    return text;
}

// A minimum that is not a number reads as the smallest zone side.
double sane(double value) {
    return std::isfinite(value) ? value : kMin;
}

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

// The widths of one row's zones, written to `out`: each starts at its minimum (at least the smallest
// side, at most the room of the row) and the spare width raises the narrowest zones level by level.
void equalWidths(const double* mins, size_t m, double usableWidth, double padding, double* out) {
    if (m == 0) return;
    const double available = std::max(usableWidth - padding * static_cast<double>(m - 1), kMin);
    double givenSum = 0;
    for (size_t i = 0; i < m; ++i) {
        out[i] = std::min(available, std::max(mins[i], kMin));
        givenSum += mins[i];
    }
    double spare = std::max(available - givenSum, 0.0);
    for (size_t round = 0; spare > 0.5 && round < m; ++round) {
        double low = out[0];
        for (size_t i = 1; i < m; ++i) low = std::min(low, out[i]);
        // The level group: every zone within a thousandth of a point of the narrowest.
        const double level = low + 0.001;
        size_t count = 0;
        double next = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < m; ++i) {
            if (out[i] <= level) {
                ++count;
            } else {
                next = std::min(next, out[i]);
            }
        }
        const double step = count == m ? spare / static_cast<double>(m)
                                       : std::min(next - low, spare / static_cast<double>(count));
        if (!(step > 0.001)) break;
        for (size_t i = 0; i < m; ++i) {
            if (out[i] <= level) out[i] += step;
        }
        spare -= step * static_cast<double>(count);
    }
    double total = 0;
    for (size_t i = 0; i < m; ++i) total += out[i];
    if (std::fabs(available - total) > 0.5) out[m - 1] += available - total;
}

// Row sizes as window indices, the first row taking the first windows.
std::vector<std::vector<int>> planOf(const std::vector<int>& sizes) {
    std::vector<std::vector<int>> plan;
    int start = 0;
    for (const int size : sizes) {
        std::vector<int> row(static_cast<size_t>(size));
        std::iota(row.begin(), row.end(), start);
        plan.push_back(std::move(row));
        start += size;
    }
    return plan;
}

// The even split of `count` windows into `rows`, smaller rows first.
std::vector<int> balancedSizes(int count, int rows) {
    std::vector<int> sizes;
    for (int i = 0; i < rows; ++i) sizes.push_back(i < rows - count % rows ? count / rows : count / rows + 1);
    return sizes;
}

// Whether each row of consecutive windows fits the usable width at their minimums.
bool rowsFit(const std::vector<int>& sizes, const std::vector<double>& widths, double usableWidth,
             double padding) {
    size_t start = 0;
    for (const int size : sizes) {
        double sum = 0;
        for (size_t i = start; i < start + static_cast<size_t>(size); ++i) sum += widths[i];
        if (sum + (size - 1) * padding > usableWidth) return false;
        start += static_cast<size_t>(size);
    }
    return true;
}

// When no plan of the searched rows fits: as many rows as the height holds, the windows spread evenly
// over them; and when even those rows cannot hold every window at its minimum, only the first windows
// that fit, one row after another, spread evenly again where they still fit so. Never more rows than
// `rows`, never a zone below its window's minimum width.
std::vector<std::vector<int>> fittingRows(int count, const std::vector<double>& widths, double usableWidth,
                                          double padding, int rows) {
    auto sizes = balancedSizes(count, std::min(count, rows));
    if (rowsFit(sizes, widths, usableWidth, padding)) return planOf(sizes);
    std::vector<int> greedy;
    int next = 0;
    while (next < count && static_cast<int>(greedy.size()) < rows) {
        double sum = widths[static_cast<size_t>(next)];
        int length = 1;
        while (next + length < count &&
               sum + widths[static_cast<size_t>(next + length)] + length * padding <= usableWidth) {
            sum += widths[static_cast<size_t>(next + length)];
            ++length;
        }
        greedy.push_back(length);
        next += length;
    }
    sizes = balancedSizes(next, static_cast<int>(greedy.size()));
    return planOf(rowsFit(sizes, widths, usableWidth, padding) ? sizes : greedy);
}

// The row search. Compositions are scored in lexicographic order, as listing them all would, but
// whole subtrees are counted and skipped when no composition in them can become the best plan: a
// row that does not fit, windows left over that cannot fit the rows left, or a spread of widths
// already too wide, since a plan's largest width only grows and its smallest only shrinks.
class RowSearch {
  public:
    RowSearch(int count, const std::vector<double>& widths, double usableWidth, double padding,
              int maxRows = kMaxRows)
        : n_(count), widths_(widths), usableWidth_(usableWidth), padding_(padding), maxRows_(maxRows) {
        const auto n = static_cast<size_t>(n_);
        // The bounds below hold for widths of at least the smallest side and a gap that is not negative.
        regular_ = std::isfinite(usableWidth) && std::isfinite(padding) && padding >= 0 &&
                   std::all_of(widths.begin(), widths.begin() + n_,
                               [](double w) { return std::isfinite(w) && w >= kMin; });
        maxLength_.assign(n + 1, kUnknown);
        fewestRows_.assign(n + 1, kUnknown);
        maxLength_[n] = 0;
        fewestRows_[n] = 0;
        largestFrom_.assign(n + 1, -std::numeric_limits<double>::infinity());
        for (size_t s = n; s-- > 0;) largestFrom_[s] = std::max(widths_[s], largestFrom_[s + 1]);
        // No row is longer than the smallest side and the gaps allow; without the bounds keep at
        // most 64-window rows.
        const double fit = regular_ ? std::floor((usableWidth + padding) / (kMin + padding)) : 64;
        rowCap_ = std::isfinite(fit) ? static_cast<int>(std::clamp(fit, 1.0, static_cast<double>(count))) : 1;
        const size_t slots = n * static_cast<size_t>(rowCap_);
        rowState_.assign(slots, kRowUnknown);
        rowSmallest_ = std::make_unique_for_overwrite<double[]>(slots);
        rowLargest_ = std::make_unique_for_overwrite<double[]>(slots);
        scratch_.resize(n);
    }

    // The best plan of at most the given rows; empty when none fits.
    std::vector<std::vector<int>> run() {
        for (int t = 1; t <= std::min(n_, maxRows_) && !stopped_; ++t) {
            rowCount_ = t;
            // A plan of t rows scores at least 1 + 2t; once that cannot win, no later row count can.
            if (!(bestScore_ - kScoreMargin > 1 + kRowPenalty * t)) break;
            const std::uint64_t total =
                compositionCount(static_cast<std::uint64_t>(n_), static_cast<std::uint64_t>(t));
            if (total > kMaxCompositionsPerRowCount) {
                evaluateBalanced();
            } else {
                prefix_.clear();
                visit(n_, t, 0, -std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::infinity());
            }
        }
        return planOf(best_);
    }

  private:
    static constexpr int kNoFit = std::numeric_limits<int>::max() / 2;
    static constexpr int kUnknown = -1;

    struct RowInfo {
        bool computed = false;
        bool usable = false;  // fits the width and passes the half-share test
        double smallest = 0;
        double largest = 0;
    };

    // The longest row that fits from window `start` on, by the same sum, in the same order, as the
    // fit test of a row; worked out when first asked for.
    int maxLength(int start) {
        int& known = maxLength_[static_cast<size_t>(start)];
        if (known != kUnknown) return known;
        if (!regular_) return known = n_ - start;
        double sum = 0;
        int length = 0;
        for (int i = start; i < n_; ++i) {
            sum += widths_[static_cast<size_t>(i)];
            if (sum + length * padding_ > usableWidth_) break;
            ++length;
        }
        return known = length;
    }

    // The fewest rows the windows from `start` on need. A row's fit depends on a sum that only grows,
    // so taking the longest row that fits each time gives the fewest.
    int fewestRows(int start) {
        std::vector<int> chain;
        int s = start;
        while (fewestRows_[static_cast<size_t>(s)] == kUnknown) {
            chain.push_back(s);
            const int length = maxLength(s);
            if (length == 0) {
                fewestRows_[static_cast<size_t>(s)] = kNoFit;
                chain.pop_back();
                break;
            }
            s += length;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const int after = fewestRows_[static_cast<size_t>(*it + maxLength(*it))];
            fewestRows_[static_cast<size_t>(*it)] = std::min(kNoFit, after + 1);
        }
        return fewestRows_[static_cast<size_t>(start)];
    }

    RowInfo row(int start, int size) {
        if (size < 1 || start + size > n_) return RowInfo{true, false, 0, 0};
        if (size > rowCap_) return measure(start, size);
        const size_t slot =
            static_cast<size_t>(start) * static_cast<size_t>(rowCap_) + static_cast<size_t>(size - 1);
        if (rowState_[slot] == kRowUnknown) {
            const RowInfo info = measure(start, size);
            rowState_[slot] = info.usable ? kRowUsable : kRowUnusable;
            rowSmallest_[slot] = info.smallest;
            rowLargest_[slot] = info.largest;
            return info;
        }
        return RowInfo{true, rowState_[slot] == kRowUsable, rowSmallest_[slot], rowLargest_[slot]};
    }

    RowInfo measure(int start, int size) {
        RowInfo info{true, false, 0, 0};
        double sum = 0;
        for (int i = start; i < start + size; ++i) sum += widths_[static_cast<size_t>(i)];
        if (sum + (size - 1) * padding_ > usableWidth_) return info;
        double* widths = scratch_.data();
        equalWidths(widths_.data() + start, static_cast<size_t>(size), usableWidth_, padding_, widths);
        const double share = (usableWidth_ - (size - 1) * padding_) / size;
        double smallest = widths[0], largest = widths[0];
        for (int i = 0; i < size; ++i) {
            if (!(widths[i] + kScoreMargin >= share * 0.5)) return info;
            smallest = std::min(smallest, widths[i]);
            largest = std::max(largest, widths[i]);
        }
        info.usable = true;
        info.smallest = smallest;
        info.largest = largest;
        return info;
    }

    // An upper bound on the smallest width of any plan putting `remaining` windows in `rows` rows:
    // one row holds at least the average count, and its narrowest zone is at most its mean width.
    double smallestWidthBound(int remaining, int rows) const {
        const int k = (remaining + rows - 1) / rows;
        const double available = std::max(usableWidth_ - padding_ * (k - 1), kMin);
        return (available + 1) / k;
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
            if (!skip(1) || remaining > maxLength(start)) return;
            const RowInfo info = row(start, remaining);
            if (!info.usable) return;
            prefix_.push_back(remaining);
            consider(std::max(largest, info.largest), std::min(smallest, info.smallest));
            prefix_.pop_back();
            return;
        }
        const int maxSize = remaining - (left - 1);
        for (int size = 1; size <= maxSize && !stopped_; ++size) {
            if (size > maxLength(start)) {
                // This row and every longer one overflow: all the compositions left here.
                skip(compositionCount(static_cast<std::uint64_t>(remaining - size + 1),
                                      static_cast<std::uint64_t>(left)));
                return;
            }
            const int next = start + size;
            const int rest = remaining - size;
            const std::uint64_t below =
                compositionCount(static_cast<std::uint64_t>(rest), static_cast<std::uint64_t>(left - 1));
            // Rows hold at most rowCap_ windows; only when that leaves room is the exact count worked out.
            bool prune =
                regular_ && ((rest + rowCap_ - 1) / rowCap_ > left - 1 || fewestRows(next) > left - 1);
            double nextLargest = largest, nextSmallest = smallest;
            if (!prune) {
                const RowInfo info = row(start, size);
                prune = !info.usable;
                if (!prune) {
                    nextLargest = std::max(largest, info.largest);
                    nextSmallest = std::min(smallest, info.smallest);
                    double boundLargest = nextLargest, boundSmallest = nextSmallest;
                    if (regular_) {
                        boundLargest = std::max(boundLargest, largestFrom_[static_cast<size_t>(next)]);
                        boundSmallest = std::min(boundSmallest, smallestWidthBound(rest, left - 1));
                    }
                    prune = !(bestScore_ - kScoreMargin >
                              ratioScore(boundLargest, boundSmallest) + kRowPenalty * rowCount_);
                }
            }
            if (prune) {
                if (!skip(below)) return;
                continue;
            }
            prefix_.push_back(size);
            visit(rest, left - 1, next, nextLargest, nextSmallest);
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
    int maxRows_;
    bool regular_ = false;
    std::vector<int> maxLength_;       // the longest row that fits from each window on
    std::vector<int> fewestRows_;      // the fewest rows the windows from each one on need
    std::vector<double> largestFrom_;  // the widest minimum from each window on
    int rowCap_ = 1;
    // Rows already measured, by start and length.
    static constexpr std::uint8_t kRowUnknown = 0, kRowUnusable = 1, kRowUsable = 2;
    std::vector<std::uint8_t> rowState_;
    std::unique_ptr<double[]> rowSmallest_;
    std::unique_ptr<double[]> rowLargest_;
    std::vector<double> scratch_;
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
    auto plan = RowSearch(widthCount, normalizedWidths, usableWidth, padding).run();
    if (plan.empty()) {
        for (int i = 0; i < widthCount; ++i) plan.push_back({i});
    }
    return plan;
}

std::vector<double> LayoutEngine::redistributedEqualWidths(const std::vector<double>& rowMins,
                                                           double usableWidth, double padding) {
    std::vector<double> widths(rowMins.size());
    equalWidths(rowMins.data(), rowMins.size(), usableWidth, padding, widths.data());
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

    // Never more rows than the height holds at the smallest zone side, so no zone leaves the frame.
    const int rowsThatFit =
        static_cast<int>(std::max(std::floor((usableHeight + kGap) / (kMin + kGap)), 1.0));
    auto rows =
        RowSearch(static_cast<int>(n), widths, usableWidth, kGap, std::min(kMaxRows, rowsThatFit)).run();
    if (rows.empty()) rows = fittingRows(static_cast<int>(n), widths, usableWidth, kGap, rowsThatFit);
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
        mins.reserve(rows[r].size());
        for (const int i : rows[r]) mins.push_back(widths[static_cast<size_t>(i)]);
        const auto rowWidths = redistributedEqualWidths(mins, usableWidth, kGap);
        double x = f.minX() + 5;
        for (const double w : rowWidths) {
            zones.push_back(Zone{numbered("auto-", k), numbered("Auto ", k + 1),
                                 Rect(x, y, w, rowHeights[r]).integral()});
            x += w + 5;
            ++k;
        }
        y += rowHeights[r] + 5;
    }
    return zones;
}

}  // namespace quenvale
