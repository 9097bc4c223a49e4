// MOEA/D over real vectors with the differential-evolution child, and the
// saved form of its variation settings.
#include "multi/breed_impl.hpp"
#include "methods/moead/algorithm_impl.hpp"

template struct brenvald::serial::Codec<brenvald::multi::breed::Variation<
    brenvald::genome::real::Real, brenvald::multi::moead::DifferentialEvolutionCrossover,
    brenvald::op::RealMutation>>;

BRENVALD_INSTANTIATE_MOEAD(brenvald::genome::real::Real,
                           brenvald::multi::moead::DifferentialEvolutionCrossover,
                           brenvald::op::RealMutation)
