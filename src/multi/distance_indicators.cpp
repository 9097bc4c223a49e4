// GD, IGD and IGD+.
#include "multi/indicator_parts.hpp"

#include "multi/dispatch.hpp"
#include "multi/nearest_tree.hpp"

namespace brenvald::multi::indicator {

double mean_nearest(std::span<const double> a, std::span<const double> b, std::size_t m,
                    Distance distance) {
    check_lists(a, b, m);
    const std::size_t n = a.size() / m;
    double sum = -0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double best = inf;
        for (std::size_t j = 0; j < b.size(); j += m) {
            const double d = distance(a.data() + i * m, b.data() + j, m);
            if (d < best) best = d;
        }
        sum += best;
    }
    return sum / static_cast<double>(n);
}

namespace {

// The mean over `from` of the least distance to a point of `to`, added in
// `from`'s order; `from` may be written (the squares go there).
template <std::size_t M, bool Worse>
double mean_least(std::vector<double>& from, std::span<const double> to, const Cancel* cancel) {
    const std::size_t n = from.size() / M;
    const NearestTree<M, Worse> tree(to);
    // Each point's least square goes into its first coordinate, which nothing
    // reads again; the roots are added in order.
    for_each_point(n, n * (to.size() / M), cancel, [&](std::size_t i) {
        double* z = from.data() + i * M;
        z[0] = tree.least_square(z);
    });
    double sum = -0.0;
    for (std::size_t i = 0; i < n; ++i) sum += std::sqrt(from[i * M]);
    return sum / static_cast<double>(n);
}

double nearest_euclidean(std::span<const double> from, std::span<const double> to,
                         std::size_t m, const Cancel* cancel) {
    std::vector<double> points(from.begin(), from.end());
    return with_count(m, [&](auto c) {
        return mean_least<decltype(c)::value, false>(points, to, cancel);
    });
}

}  // namespace

double gd(std::span<const double> front, std::span<const double> reference, std::size_t m,
          const Cancel* cancel) {
    check_lists(front, reference, m);
    return nearest_euclidean(front, reference, m, cancel);
}

double igd(std::span<const double> front, std::span<const double> reference, std::size_t m,
           const Cancel* cancel) {
    check_lists(front, reference, m);
    return nearest_euclidean(reference, front, m, cancel);
}

double igd_plus(std::span<const double> front, std::span<const double> reference,
                std::span<const Objective> objectives, const Cancel* cancel) {
    const std::size_t m = objectives.size();
    check_lists(front, reference, m);
    const auto f = minimization_form(front, objectives);
    auto r = minimization_form(reference, objectives);
    // The distance runs from each front point a to the fixed reference point z.
    return with_count(m, [&](auto c) {
        return mean_least<decltype(c)::value, true>(r, f, cancel);
    });
}

}  // namespace brenvald::multi::indicator
