/*
 * Ranks individuals by their fitness fields alone and returns positions, moving nothing; the
 * templates in population.hpp do the moves. In the scans a later individual displaces an earlier
 * one only when strictly better, so ties stay with the earlier. For a small cut, keep_best takes
 * chosen_best's set, brings it to the front and orders it with stable_order.
 */
#include "population.hpp"

#include <algorithm>
#include <numeric>

namespace brenvald::population::detail {

using fitness::better;

std::optional<std::size_t> best_index(FitnessView v, Objective o) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < v.size; ++i) {
        if (!v[i]) continue;
        if (!best || better(v[i], v[*best], o)) best = i;
    }
    return best;
}

std::size_t best_from_first(FitnessView v, Objective o) {
    // An empty view also gives 0, so the caller must make sure there is an individual.
    std::size_t best = 0;
    for (std::size_t i = 1; i < v.size; ++i) {
        if (better(v[i], v[best], o)) best = i;
    }
    return best;
}

std::vector<std::size_t> stable_order(FitnessView v, Objective o) {
    std::vector<std::size_t> order(v.size);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return better(v[a], v[b], o); });
    return order;
}

std::vector<std::size_t> chosen_best(FitnessView v, std::size_t n, Objective o) {
    std::vector<std::size_t> list;
    if (n <= 16) {
        // An insertion list in best-first order; room for n + 1 so that the
        // insertion happens before the drop.
        list.reserve(n + 1);
        auto insert = [&](std::size_t pos) {
            // Stops at the first entry the newcomer beats, so it lands behind its equals: with
            // larger better, a new 5 enters 5, 3 between them.
            auto at = std::find_if(list.begin(), list.end(),
                                   [&](std::size_t x) { return better(v[pos], v[x], o); });
            list.insert(at, pos);
        };
        for (std::size_t pos = 0; pos < v.size; ++pos) {
            if (list.size() < n) {
                insert(pos);
            } else if (better(v[pos], v[list.back()], o)) {
                insert(pos);
                list.pop_back();
            }
        }
    } else {
        // Better first, then the smaller index: a total order, so the chosen
        // set does not depend on the selection algorithm.
        list.resize(v.size);
        std::iota(list.begin(), list.end(), std::size_t{0});
        // Leaves the n best in front, in no particular order.
        std::nth_element(list.begin(), list.begin() + (n - 1), list.end(),
                         [&](std::size_t a, std::size_t b) {
                             if (better(v[a], v[b], o)) return true;
                             if (better(v[b], v[a], o)) return false;
                             return a < b;
                         });
        list.resize(n);
    }
    // keep_best swaps in this order: given 2, 0 instead, its first swap would move individual 0
    // away before its turn.
    std::sort(list.begin(), list.end());
    return list;
}

}  // namespace brenvald::population::detail
