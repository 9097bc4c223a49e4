// The hypervolume of two coordinates.
#include "multi/indicator_parts.hpp"

#include "multi/key_sort.hpp"

namespace brenvald::multi::indicator {

namespace {

struct Keys {
    std::uint64_t x, y;
};

// Sorts by pair order, then sweeps strips from the lowest y so far.
double sweep(std::vector<Keys>& keyed, double rx, double ry) {
    auto x_of = [](const Keys& k) { return k.x; };
    if (keyed.size() < 256) {
        // Unstable: the ties are sorted by y next, and equal keys are equal bits, so
        // the order is the same in every sort. A comparison sort's own, no buffer.
        std::sort(keyed.begin(), keyed.end(),
                  [](const Keys& p, const Keys& q) { return p.x < q.x; });
    } else {
        std::vector<Keys> scratch;
        stable_key_sort<Keys>(keyed, scratch, x_of);
    }
    // Equal x: by y.
    sort_ties<Keys>(keyed, x_of, [](const Keys& p, const Keys& q) { return p.y < q.y; });
    double g = ry, area = 0.0;
    for (const Keys& k : keyed) {
        const double y = from_total_key(k.y);
        if (y < g) {
            area += (g - y) * (rx - from_total_key(k.x));
            g = y;
        }
    }
    return area;
}

}  // namespace

double volume_2(const double* points, std::size_t stride, std::size_t n, double rx, double ry) {
    std::vector<Keys> keyed(n);
    for (std::size_t i = 0; i < n; ++i) {
        keyed[i] = {total_key(points[i * stride]), total_key(points[i * stride + 1])};
    }
    return sweep(keyed, rx, ry);
}

// The points inside the reference go straight to their keys, in minimization
// form: no list of them between.
double hypervolume_2(std::span<const double> points, std::span<const double> reference,
                     std::span<const Objective> objectives) {
    const double rx = minimization(reference[0], objectives[0]);
    const double ry = minimization(reference[1], objectives[1]);
    const std::size_t n = points.size() / 2;
    std::vector<Keys> keyed;
    keyed.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = minimization(points[2 * i], objectives[0]);
        const double y = minimization(points[2 * i + 1], objectives[1]);
        // A NaN on either side fails the comparison and drops the point.
        if (rx > x && ry > y) keyed.push_back({total_key(x), total_key(y)});
    }
    return keyed.empty() ? 0.0 : sweep(keyed, rx, ry);
}

}  // namespace brenvald::multi::indicator
