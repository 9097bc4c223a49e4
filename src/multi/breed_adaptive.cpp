// Breeding, the front copy and the saved variation settings of self-adaptive real vectors.
#include "multi/breed_impl.hpp"

BRENVALD_INSTANTIATE_BREED(brenvald::genome::adaptive::AdaptiveReal,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::SelfAdaptiveMutation)
