// The multi-objective engine over real vectors.
#include "genome/real.hpp"
#include "multi/engine_impl.hpp"

BRENVALD_INSTANTIATE_MULTI_ENGINE(brenvald::genome::real::Reals)
