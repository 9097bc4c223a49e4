// The multi-objective engine over integer vectors.
#include "genome/integer.hpp"
#include "multi/engine_impl.hpp"

BRENVALD_INSTANTIATE_MULTI_ENGINE(brenvald::genome::integer::Integers)
