// A stable ordering that stays well defined for comparisons with a tolerance.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace quenvale {

// Orders `items` so that no element comes after one it is less than, keeping list order between
// elements the comparison does not order. `less` must only be irreflexive and asymmetric: orders
// that call values within a tolerance "level" are not transitive, which std::sort does not allow.
// Insertion sort: quadratic, meant for the short lists of zones and candidates.
template <typename T, typename Less>
void stableOrder(std::vector<T>& items, Less less) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        std::size_t j = i;
        while (j > 0 && less(items[i], items[j - 1])) --j;
        if (j == i) continue;
        T moving = std::move(items[i]);
        for (std::size_t k = i; k > j; --k) items[k] = std::move(items[k - 1]);
        items[j] = std::move(moving);
    }
}

// Each value's level, counted from the lowest, when "level unless more than `tolerance` apart" groups
// the values into levels: every run of values each within `tolerance` of the next spans no more than
// `tolerance`. None when such a run is wider, since its ends are apart while each is level with the middle.
inline std::optional<std::vector<std::size_t>> toleranceLevels(const std::vector<double>& values,
                                                               double tolerance) {
    std::vector<std::size_t> byValue(values.size());
    std::iota(byValue.begin(), byValue.end(), std::size_t{0});
    if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }))
        return std::nullopt;
    std::sort(byValue.begin(), byValue.end(),
              [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<std::size_t> levels(values.size());
    std::size_t level = 0;
    double levelStart = 0;
    for (std::size_t i = 0; i < byValue.size(); ++i) {
        const double value = values[byValue[i]];
        if (i == 0) {
            levelStart = value;
        } else if (value - values[byValue[i - 1]] > tolerance) {
            ++level;
            levelStart = value;
        } else if (value - levelStart > tolerance) {
            return std::nullopt;
        }
        levels[byValue[i]] = level;
    }
    return levels;
}

// stableOrder's order for "by `first`, then by `second`, each level within `tolerance`, then by `last`"
// (`last` a strict weak order), in n log n when both keys fall into levels: the frames of a screen's
// windows, hundreds of them, seldom chain within the tolerance.
template <typename T, typename First, typename Second, typename Last>
void stableOrderByLevels(std::vector<T>& items, double tolerance, First first, Second second, Last last) {
    std::vector<double> firsts, seconds;
    firsts.reserve(items.size());
    seconds.reserve(items.size());
    for (const auto& item : items) {
        firsts.push_back(first(item));
        seconds.push_back(second(item));
    }
    const auto firstLevels = toleranceLevels(firsts, tolerance);
    const auto secondLevels = firstLevels ? toleranceLevels(seconds, tolerance) : std::nullopt;
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (firstLevels && secondLevels) {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if ((*firstLevels)[a] != (*firstLevels)[b]) return (*firstLevels)[a] < (*firstLevels)[b];
            if ((*secondLevels)[a] != (*secondLevels)[b]) return (*secondLevels)[a] < (*secondLevels)[b];
            return last(items[a], items[b]);
        });
    } else {
        stableOrder(order, [&](std::size_t a, std::size_t b) {
            if (std::fabs(firsts[a] - firsts[b]) > tolerance) return firsts[a] < firsts[b];
            if (std::fabs(seconds[a] - seconds[b]) > tolerance) return seconds[a] < seconds[b];
            return last(items[a], items[b]);
        });
    }
    std::vector<T> ordered;
    ordered.reserve(items.size());
    for (std::size_t i : order) ordered.push_back(std::move(items[i]));
    items = std::move(ordered);
}

}  // namespace quenvale
