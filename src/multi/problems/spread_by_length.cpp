/*
 * Cuts an ordered point list wherever neighbours lie too far apart, gives each run a share of the
 * n points, and picks points at even arc lengths inside each run. The stages feed one another in a
 * single function: segments give counts, counts give picks. Output points are copies of input
 * points, not interpolated ones.
 */
#include "multi/problems/spread_by_length.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "math.hpp"
#include "total_order.hpp"

namespace brenvald::multi::problems::mw {

namespace {

double gap(const Point2& a, const Point2& b) { return math::hypot(b[0] - a[0], b[1] - a[1]); }

struct Segment {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive
    double length = 0.0;
    double weight = 0.0;
};

}  // namespace

std::vector<Point2> spread_by_length(std::span<const Point2> front, std::size_t n) {
    std::vector<Point2> out;
    const std::size_t count = front.size();
    if (count == 0 || n == 0) return out;
    const double threshold = gap(front.front(), front.back()) * 0.01;
    std::vector<Segment> segments;
    std::size_t start = 0;
    double length = 0.0;
    double previous = 0.0;
    // The round at m == count sees an infinite gap, which closes the last segment and counts as 0
    // in its weight.
    for (std::size_t m = 1; m <= count; ++m) {
        const double g = m < count ? gap(front[m - 1], front[m]) : HUGE_VAL;
        if (g > threshold) {
            const double closing = g == HUGE_VAL ? 0.0 : g;
            // Half of each bordering gap joins the weight, so a lone point between gaps of 0.2 and
            // 0.4 still weighs 0.3.
            segments.push_back(Segment{start, m, length, length + (previous + closing) * 0.5});
            previous = closing;
            start = m;
            length = 0.0;
        } else {
            length += g;
        }
    }
    const std::size_t k = segments.size();
    std::vector<std::size_t> counts(k, 0);
    if (n < k) {
        for (std::size_t b = 0; b < n; ++b) {
            const double fraction =
                n == 1 ? 0.0 : static_cast<double>(b) / static_cast<double>(n - 1);
            // For n = 3 and k = 4 this picks segments 0, round(1.5) = 2 and 3; segment 1 gets
            // nothing.
            counts[static_cast<std::size_t>(std::round(fraction * static_cast<double>(k - 1)))] += 1;
        }
    } else {
        // One point each, then largest remainders: n = 6 with weights 2 and 1 gives shares 2.67
        // and 1.33, counts 3 and 2, and the sixth point goes to the first segment.
        std::fill(counts.begin(), counts.end(), 1);
        double total = 0.0;
        for (const Segment& s : segments) total += s.weight;
        const double rest = static_cast<double>(n - k);
        std::vector<double> fractions(k, 0.0);
        std::size_t given = k;
        for (std::size_t i = 0; i < k; ++i) {
            const double share = (segments[i].weight * rest) / total;
            const double whole = std::floor(share);
            // A total weight of 0 makes the share NaN, which must not be cast to an integer.
            if (whole == whole) {
                counts[i] += static_cast<std::size_t>(whole);
                given += static_cast<std::size_t>(whole);
            }
            fractions[i] = share - whole;
        }
        std::vector<std::size_t> order(k);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return total_key(fractions[a]) > total_key(fractions[b]);
        });
        for (std::size_t i = 0; given < n; ++given, i = (i + 1) % k) counts[order[i]] += 1;
    }
    out.reserve(n);
    std::vector<double> cum;
    for (std::size_t s = 0; s < k; ++s) {
        const std::size_t c = counts[s];
        if (c == 0) continue;
        const Segment& seg = segments[s];
        const std::size_t size = seg.end - seg.start;
        cum.assign(1, 0.0);
        for (std::size_t j = 1; j < size; ++j) {
            cum.push_back(cum.back() + gap(front[seg.start + j - 1], front[seg.start + j]));
        }
        const double len = cum.back();
        for (std::size_t l = 0; l < c; ++l) {
            // A segment's only point is its start in the first segment, its end in the last and
            // its middle elsewhere.
            double fraction = 0.0;
            if (c > 1) {
                fraction = static_cast<double>(l) / static_cast<double>(c - 1);
            } else if (s + 1 == k && s != 0) {
                fraction = 1.0;
            } else if (s != 0) {
                fraction = 0.5;
            }
            const double target = fraction * len;
            const std::size_t j = static_cast<std::size_t>(
                std::lower_bound(cum.begin(), cum.end(), target) - cum.begin());
            std::size_t g = std::min(j, size - 1);
            // Steps back when the earlier point is nearer; a tie keeps the later one.
            if (g > 0 && cum[g] - target > target - cum[g - 1]) --g;
            out.push_back(front[seg.start + g]);
        }
    }
    return out;
}

}  // namespace brenvald::multi::problems::mw
