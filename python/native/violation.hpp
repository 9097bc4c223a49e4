#pragma once
// The constraint violation of one genome, folded from its constraint values
// g_i(x) <= 0.
#include <cstddef>

namespace brenvald::assemble::fitness {

// Sum over the values in index order, from -0.0: g > 0 adds g, g <= 0 adds 0,
// NaN adds NaN. So no values give -0.0 (feasible), feasible values +0.0, and
// one NaN makes it NaN; never below zero. `at(i)` reads value i.
template <class At>
double violation_sum(std::size_t n, const At& at) {
    double sum = -0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double g = at(i);
        sum += g > 0.0 ? g : (g != g ? g : 0.0);
    }
    return sum;
}

}  // namespace brenvald::assemble::fitness
