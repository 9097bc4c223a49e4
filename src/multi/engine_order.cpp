// The multi-objective engine over permutations.
#include "genome/permutation.hpp"
#include "multi/engine_impl.hpp"

BRENVALD_INSTANTIATE_MULTI_ENGINE(brenvald::genome::permutation::Order)
