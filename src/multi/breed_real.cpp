// Breeding, the front copy and the saved variation settings of real vectors.
#include "multi/breed_impl.hpp"

BRENVALD_INSTANTIATE_BREED(brenvald::genome::real::Real,
                           brenvald::op::RealCrossover,
                           brenvald::op::RealMutation)
