// The hypervolume of two coordinates.
#include "multi/indicator_parts.hpp"

#include "multi/key_sort.hpp"

namespace brenvald::multi::indicator {

// Two coordinates: sort by pair order, then sweep strips from the lowest y so far.
double volume_2(const double* points, std::size_t stride, std::size_t n, double rx, double ry) {
    struct Keys {
        std::uint64_t x, y;
    };
    std::vector<Keys> keyed(n), scratch;
    for (std::size_t i = 0; i < n; ++i) {
        keyed[i] = {total_key(points[i * stride]), total_key(points[i * stride + 1])};
    }
    stable_key_sort<Keys>(keyed, scratch, [](const Keys& k) { return k.x; });
    // Equal x: by y. Equal keys are equal bits, so stability cannot show.
    sort_ties<Keys>(
        keyed, [](const Keys& k) { return k.x; },
        [](const Keys& p, const Keys& q) { return p.y < q.y; });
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

}  // namespace brenvald::multi::indicator
