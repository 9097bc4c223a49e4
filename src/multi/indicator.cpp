// The checks every indicator shares, the hypervolume by dimension and its entries.
#include "multi/indicator_parts.hpp"

#include <algorithm>
#include <utility>

#include "error.hpp"

namespace brenvald::multi::indicator {

namespace {

// An empty list passes and counts zero points; a length such as 7 with m = 3 fails, since 7 % 3
// leaves 1.
std::size_t point_count(std::span<const double> points, std::size_t m) {
    expect(m >= 2 && m <= 6, "points have 2 to 6 coordinates");
    expect(points.size() % m == 0, "a point list holds whole points");
    return points.size() / m;
}

// Rows stay m values wide while only their first d coordinates are measured, so d may be below m.
// The reference is read by index further down, hence the length check before its bare pointer is
// passed on.
double checked_volume(std::span<double> points, std::size_t m, std::size_t d,
                      std::span<const double> reference, const Cancel* cancel) {
    point_count(points, m);
    expect(d >= 2 && d <= m && reference.size() >= d, "2 <= d <= m coordinates in play");
    return volume(points, m, d, reference.data(), cancel);
}

}  // namespace

// Positions 0..n-1 sorted stably by coordinate k of rows of `stride` values,
// in the total order.
std::vector<std::size_t> order_by(const double* points, std::size_t stride, std::size_t n,
                                  std::size_t k) {
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed(n);
    // The position is the second half of the pair and breaks ties, so the plain sort acts as a
    // stable one: values 2, 1, 2 give the order 1, 0, 2.
    for (std::size_t i = 0; i < n; ++i) keyed[i] = {total_key(points[i * stride + k]), i};
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = keyed[i].second;
    return order;
}

// The two lists may differ in length; each must only hold whole points of m coordinates.
void check_lists(std::span<const double> a, std::span<const double> b, std::size_t m) {
    point_count(a, m);
    point_count(b, m);
}

// Row j of the result's points is input point kept[j], while n still counts the dropped ones. The
// comparison is strict, so a point level with the reference in one coordinate is dropped.
Inside inside(std::span<const double> points, std::span<const double> reference,
              std::span<const Objective> objectives) {
    const std::size_t m = objectives.size();
    expect(reference.size() == m, "the reference has one value per objective");
    Inside in;
    in.n = point_count(points, m);
    in.reference.resize(m);
    for (std::size_t k = 0; k < m; ++k) in.reference[k] = minimization(reference[k], objectives[k]);
    in.points.reserve(points.size());
    for (std::size_t i = 0; i < in.n; ++i) {
        const double* p = points.data() + i * m;
        bool counted = true;
        for (std::size_t k = 0; k < m; ++k) {
            // A NaN on either side fails the comparison and drops the point.
            counted = counted && in.reference[k] > minimization(p[k], objectives[k]);
        }
        if (!counted) continue;
        in.kept.push_back(i);
        for (std::size_t k = 0; k < m; ++k) in.points.push_back(minimization(p[k], objectives[k]));
    }
    return in;
}

// With d = 6 volume_slabs sorts the rows in place and calls back here with d = 5 on copied
// prefixes, the stride still m. A d below 2 would also reach the default branch, so callers check
// it first.
double volume(std::span<double> points, std::size_t m, std::size_t d, const double* r,
              const Cancel* cancel) {
    const std::size_t n = points.size() / m;
    switch (d) {
        case 2:
            return volume_2(points.data(), m, n, r[0], r[1]);
        case 3:
            return volume_3(points.data(), m, n, r, cancel);
        case 4:
            return volume_4(points.data(), m, n, r, cancel);
        case 5:
            return volume_5(points.data(), m, n, r, cancel);
        default:
            return volume_slabs(points, m, d, r, cancel);
    }
}

double hypervolume(std::span<const double> points, std::span<const double> reference,
                   std::span<const Objective> objectives, const Cancel* cancel) {
    const std::size_t m = objectives.size();
    // Two objectives skip inside(), so its length checks are repeated here.
    if (m == 2) {
        expect(reference.size() == m, "the reference has one value per objective");
        point_count(points, m);
        return hypervolume_2(points, reference, objectives);
    }
    Inside in = inside(points, reference, objectives);
    if (in.kept.empty()) return 0.0;
    return checked_volume(in.points, m, m, in.reference, cancel);
}

// Coordinates are taken as they stand: nothing is converted by objective or dropped against the
// reference, and the caller's rows may come back reordered.
double hypervolume_of(std::span<double> points, std::size_t m, std::size_t d,
                      std::span<const double> reference) {
    return checked_volume(points, m, d, reference, nullptr);
}

}  // namespace brenvald::multi::indicator
