// NSGA-III over self-adaptive real vectors.
#include "multi/nsga3_impl.hpp"

BRENVALD_INSTANTIATE_NSGA3(brenvald::genome::adaptive::AdaptiveReal,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::SelfAdaptiveMutation)
