// The engine over real vectors.
#include "engine/engine_impl.hpp"
#include "genome/real.hpp"

BRENVALD_INSTANTIATE_ENGINE(brenvald::genome::real::Reals)
