// A stable ordering that stays well defined for comparisons with a tolerance.
#pragma once

#include <cstddef>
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

}  // namespace quenvale
