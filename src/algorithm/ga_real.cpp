// The genetic algorithm over the real genome kind.
#include "algorithm/ga_impl.hpp"

namespace brenvald {
BRENVALD_GA_INSTANTIATE(genome::real::Real, op::RealCrossover, op::RealMutation)
}  // namespace brenvald
