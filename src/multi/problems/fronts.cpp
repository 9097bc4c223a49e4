/*
 * Builds, filters and samples point lists for optimal fronts. The lattice recursion works in a
 * scratch array of the caller, the filter is one sort and one sweep, and the two samplers turn a
 * requested n into curve parameters or list indices. No state outlives a call, and ties are
 * settled by total-order keys or by index.
 */
#include "multi/problems/fronts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "error.hpp"
#include "math.hpp"
#include "total_order.hpp"

namespace brenvald::multi::problems {

// Each level fixes one part and passes the rest down; the last part takes what is left, so the
// parts sum to h. Two parts with h = 2 give (0, 1), (0.5, 0.5), (1, 0).
void fill(std::span<std::size_t> counts, std::size_t depth, std::size_t remaining, std::size_t h,
          std::vector<double>& out) {
    const std::size_t m = counts.size();
    expect(m >= 2 && m <= 6 && depth < m && h >= 1, "a lattice of 2 to 6 coordinates");
    if (depth == m - 1) {
        counts[m - 1] = remaining;
        const double hd = static_cast<double>(h);
        for (std::size_t j = 0; j < m; ++j) out.push_back(static_cast<double>(counts[j]) / hd);
        return;
    }
    for (std::size_t c = 0; c <= remaining; ++c) {
        counts[depth] = c;
        fill(counts, depth + 1, remaining - c, h, out);
    }
}

std::vector<Point2> non_dominated(std::vector<Point2> points) {
    std::sort(points.begin(), points.end(), [](const Point2& a, const Point2& b) {
        const auto a0 = total_key(a[0]), b0 = total_key(b[0]);
        if (a0 != b0) return a0 < b0;
        return total_key(a[1]) < total_key(b[1]);
    });
    std::vector<Point2> kept;
    for (const Point2& p : points) {
        // With f1 ascending, a point survives only if its f2 is strictly below the last kept one.
        // Of (0, 1), (0, 2), (1, 1), (2, 0) the first and last stay.
        if (kept.empty() || p[1] < kept.back()[1]) kept.push_back(p);
    }
    return kept;
}

std::vector<Point2> pieces_front(std::span<const Piece> pieces, std::size_t n) {
    const std::size_t count = pieces.size();
    std::vector<double> lengths(count);
    for (std::size_t i = 0; i < count; ++i) {
        double length = -0.0;
        for (std::size_t k = 0; k < 1000; ++k) {
            const Point2 a = pieces[i].curve(static_cast<double>(k) / 1000.0);
            const Point2 b = pieces[i].curve(static_cast<double>(k + 1) / 1000.0);
            const double d1 = b[0] - a[0], d2 = b[1] - a[1];
            length += std::sqrt(d1 * d1 + d2 * d2);
        }
        lengths[i] = length;
    }
    double total = -0.0;
    for (double l : lengths) total += l;
    const double nd = static_cast<double>(n);
    std::vector<double> shares(count);
    std::vector<std::uint64_t> counts(count);
    std::uint64_t assigned = 0;
    for (std::size_t i = 0; i < count; ++i) {
        shares[i] = (lengths[i] * nd) / total;
        counts[i] = math::saturating_u64(std::floor(shares[i]));
        assigned += counts[i];
    }
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double fa = shares[a] - std::floor(shares[a]);
        const double fb = shares[b] - std::floor(shares[b]);
        return total_less(fb, fa);
    });
    // The remainder goes one point each to the largest fractional parts.
    std::uint64_t d = assigned - static_cast<std::uint64_t>(n);
    // d is the shortage as a wrapped negative, so counting up ends at 0. For n = 10 and lengths 1
    // and 2, the shares 3.33 and 6.67 floor to 3 and 6, and the second piece gets the missing
    // point.
    for (std::size_t i : order) {
        if (d == 0) break;
        ++counts[i];
        ++d;
    }
    std::vector<Point2> front;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t k = counts[i];
        for (std::uint64_t j = 0; j < k; ++j) {
            double t;
            // A closed piece divides by k - 1 to reach t = 1, hence the special case for k = 1. An
            // open one stops a step short.
            if (pieces[i].closed) {
                t = k == 1 ? 0.0 : static_cast<double>(j) / static_cast<double>(k - 1);
            } else {
                t = static_cast<double>(j) / static_cast<double>(k);
            }
            front.push_back(pieces[i].curve(t));
        }
    }
    return front;
}

std::vector<Point2> spread_over(std::span<const Point2> points, std::size_t n) {
    const std::size_t m = points.size();
    std::vector<Point2> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = n >= 2 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
        // Five points and n = 3 give indices 0, 2, 4. For an empty list m - 1 wraps, and the check
        // below stops the read.
        const std::uint64_t index = math::saturating_u64(std::round(t * static_cast<double>(m - 1)));
        expect(index < m, "index out of range: spread_over needs at least one point");
        out.push_back(points[index]);
    }
    return out;
}

}  // namespace brenvald::multi::problems
