#pragma once
// The catalogue of the library's continuous single-objective problems.
#include <vector>

#include "problems/problem.hpp"

namespace brenvald::problems {

// The 88 problems in their fixed order, built afresh on every call with the
// default sizes: 30 genes for the scalable ones (10 for Michalewicz and Trid,
// 24 for Powell) and the equality tolerance 1e-4.
std::vector<Owned> all();

}  // namespace brenvald::problems
