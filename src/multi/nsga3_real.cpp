// NSGA-III over real vectors.
#include "multi/nsga3_impl.hpp"

// Emits the NSGA-III state, algorithm, builder and codecs with real-vector operators.
BRENVALD_INSTANTIATE_NSGA3(brenvald::genome::real::Real,
                           brenvald::op::RealCrossover,
                           brenvald::op::RealMutation)
