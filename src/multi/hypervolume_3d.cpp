// The hypervolume of three coordinates.
#include "multi/indicator_parts.hpp"


namespace brenvald::multi::indicator {

namespace {

struct Point3 {
    double x, y, z;
};

// Three coordinates over points already in slab order (coordinate 2, stable).
template <class At>
double volume_3_ordered(std::size_t n, At at, const double* r, const Cancel* cancel = nullptr) {
    Staircase stairs(r[0], r[1]);
    stairs.clear(n);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Polled at the first point and then every 4096; a stopped walk returns the partial sum.
        if (i % 4096 == 0 && stopped(cancel)) return total;
        const Point3& p = at(i);
        stairs.insert({p.x, p.y});
        // A slab reaches up to the next point's z, the last one to r[2]. With z = 1, 1, 4 and r[2]
        // = 6 the gaps are 0, 3 and 2: the first adds nothing, yet its point already counts in the
        // slabs above.
        const double next = i + 1 < n ? at(i + 1).z : r[2];
        const double gap = next - p.z;
        if (gap > 0.0) total += gap * stairs.area();
    }
    return total;
}

}  // namespace

double volume_3(const double* points, std::size_t stride, std::size_t n, const double* r,
                const Cancel* cancel) {
    auto order = order_by(points, stride, n, 2);
    std::vector<Point3> sorted(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double* p = points + order[i] * stride;
        sorted[i] = {p[0], p[1], p[2]};
    }
    return volume_3_ordered(
        n, [&](std::size_t i) -> const Point3& { return sorted[i]; }, r, cancel);
}

}  // namespace brenvald::multi::indicator
