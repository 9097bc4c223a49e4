// The generalised spread.
#include "multi/indicator_parts.hpp"

#include "multi/dispatch.hpp"
#include "multi/nearest_tree.hpp"

namespace brenvald::multi::indicator {

namespace {

// Both lists are flat, M values to a point, and in minimization form. Points at 0, 1 and 5 on a
// line have nearest distances 1, 1 and 4: the mean is 2 and the deviation 4, so with extremes of 0
// the spread is 4 / 6.
template <std::size_t M>
double spread_m(std::span<const double> front, std::span<const double> reference,
                const Cancel* cancel) {
    const std::size_t n = front.size() / M, r = reference.size() / M;
    double extremes = 0.0;
    for (std::size_t m = 0; m < M; ++m) {
        // Finds the reference point with the largest value in objective m; the first wins a tie.
        std::size_t e = 0;
        for (std::size_t i = 1; i < r; ++i) {
            if (reference[i * M + m] > reference[e * M + m]) e = i;
        }
        const double de = nearest<M>(reference.data() + e * M, front, euclidean_m<M>);
        extremes = m == 0 ? de : extremes + de;
    }
    // Each point's distance to its nearest other point (a duplicate is at 0).
    std::vector<double> d(n);
    const NearestTree<M, false> tree(front);
    for_each_point(n, n * n, cancel, [&](std::size_t i) {
        d[i] = std::sqrt(tree.least_square(front.data() + i * M, i));
    });
    // After a cancel, d may be only partly filled, so it is not summed.
    if (stopped(cancel)) return 1.0;
    double sum = -0.0;
    for (double v : d) sum += v;
    const double mean = sum / static_cast<double>(n);
    double deviation = -0.0;
    for (double v : d) deviation += std::abs(v - mean);
    const double numerator = deviation + extremes;
    const double denominator = extremes + static_cast<double>(n) * mean;
    // The denominator is 0 when all points coincide and the extremes are met.
    return denominator > 0.0 ? numerator / denominator : 1.0;
}

}  // namespace

double spread(std::span<const double> front, std::span<const double> reference,
              std::span<const Objective> objectives, const Cancel* cancel) {
    const std::size_t m = objectives.size();
    check_lists(front, reference, m);
    // A nearest other point needs at least two points.
    if (reference.empty() || front.size() / m < 2) return 1.0;
    const auto f = minimization_form(front, objectives);
    const auto r = minimization_form(reference, objectives);
    return with_count(m, [&](auto c) { return spread_m<decltype(c)::value>(f, r, cancel); });
}

}  // namespace brenvald::multi::indicator
