// NSGA-II over self-adaptive real vectors.
#include "multi/nsga2_impl.hpp"

BRENVALD_INSTANTIATE_NSGA2(brenvald::genome::adaptive::AdaptiveReal,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::SelfAdaptiveMutation)
