// MOEA/D over real vectors.
#include "multi/moead_impl.hpp"

// Instantiates the algorithm's templates for Real, bred with RealCrossover and RealMutation.
BRENVALD_INSTANTIATE_MOEAD(brenvald::genome::real::Real,
                           brenvald::op::RealCrossover,
                           brenvald::op::RealMutation)
