#pragma once
// Helpers that the optimal fronts of the test problems share: the Das-Dennis
// lattice, the two-objective non-dominated filter, fronts made of curve
// pieces, and evenly spread picks. Their points and order are part of the
// problems' results.
#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace brenvald::multi::problems {

// A two-objective point (f1, f2).
using Point2 = std::array<double, 2>;

// Appends every composition of `remaining` into the parts counts[depth..M-1],
// divided by h, as points of M = counts.size() values (row-major) to `out`.
// Start with counts all 0, depth 0 and remaining = h = H >= 1: that appends
// C(H + M - 1, M - 1) points, the first coordinate varying slowest.
void fill(std::span<std::size_t> counts, std::size_t depth, std::size_t remaining, std::size_t h,
          std::vector<double>& out);

// The points that no other dominates (both objectives minimized), in
// ascending order of f1; duplicates keep one copy.
std::vector<Point2> non_dominated(std::vector<Point2> points);

// One piece of a two-objective front, traced from t = 0 to t = 1.
struct Piece {
    std::function<Point2(double)> curve;
    bool closed;  // whether the samples include t = 1
};

// n points shared among the pieces in proportion to their lengths.
std::vector<Point2> pieces_front(std::span<const Piece> pieces, std::size_t n);

// n points at evenly spaced positions of a sorted list (repeating when n
// exceeds its length); the list must not be empty when n > 0.
std::vector<Point2> spread_over(std::span<const Point2> points, std::size_t n);

}  // namespace brenvald::multi::problems
