#pragma once
// Every built-in multi-objective problem on real genomes for one objective
// count, with its default parameters, in the catalogue's order.
#include <cstddef>
#include <vector>

#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems {

// The problems for m objectives (2 to 6; a Bug otherwise).
std::vector<OwnedMulti> all(std::size_t m);

}  // namespace brenvald::multi::problems
