#pragma once
// n points picked by arc length from a two-objective front made of pieces:
// shared by the fronts that are sampled densely and then thinned.
#include <cstddef>
#include <span>
#include <vector>

#include "multi/problems/fronts.hpp"

namespace brenvald::multi::problems::mw {

// n points of `front` (ordered along its course), spread over its segments
// (runs whose gaps stay within 1% of the end-to-end span) by their weights,
// then by arc length inside each; empty when the front is empty or n = 0.
std::vector<Point2> spread_by_length(std::span<const Point2> front, std::size_t n);

}  // namespace brenvald::multi::problems::mw
