// SPEA2 over real vectors.
#include "multi/spea2_impl.hpp"

// Compiles the shared SPEA2 templates for real vectors with real-valued operators.
BRENVALD_INSTANTIATE_SPEA2(brenvald::genome::real::Real,
                           brenvald::op::RealCrossover,
                           brenvald::op::RealMutation)
