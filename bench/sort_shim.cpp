// A C entry point to the library's non-dominated sort, loaded by
// bench/indicators.py with ctypes (the sort has no Python function of its own).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fitness.hpp"
#include "multi/pareto.hpp"
#include "multi/scores.hpp"

extern "C" std::size_t brenvald_rank(const double* points, std::size_t n, std::size_t m,
                                     std::int64_t* ranks) {
    using namespace brenvald;
    // The population's scores, as an algorithm holds them; the buffer is kept
    // between calls, as an algorithm keeps its population.
    static std::vector<multi::scores::Scores> scores;
    scores.clear();
    for (std::size_t i = 0; i < n; ++i) {
        scores.push_back(multi::scores::Scores::constrained({points + i * m, m}, 0.0));
    }
    const std::vector<fitness::Objective> senses(m, fitness::Objective::Minimize);
    const auto fronts = multi::pareto::non_dominated_sort(scores, senses);
    for (std::size_t f = 0; f < fronts.size(); ++f) {
        for (std::size_t i : fronts[f]) ranks[i] = static_cast<std::int64_t>(f);
    }
    return fronts.size();
}
