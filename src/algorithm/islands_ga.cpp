// The island model over genetic algorithms of every vector genome kind.
#include "algorithm/islands_impl.hpp"

namespace brenvald::algorithm::islands {
BRENVALD_ISLANDS_INSTANTIATE(ga::RealGa)
BRENVALD_ISLANDS_INSTANTIATE(ga::BinaryGa)
BRENVALD_ISLANDS_INSTANTIATE(ga::IntegerGa)
BRENVALD_ISLANDS_INSTANTIATE(ga::AdaptiveGa)
BRENVALD_ISLANDS_INSTANTIATE(ga::PermutationGa)
}  // namespace brenvald::algorithm::islands
