// The multi-objective engine over self-adaptive real vectors.
#include "genome/adaptive.hpp"
#include "multi/engine_impl.hpp"

BRENVALD_INSTANTIATE_MULTI_ENGINE(brenvald::genome::adaptive::AdaptiveReals)
