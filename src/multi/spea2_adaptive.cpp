// SPEA2 over self-adaptive real vectors.
#include "multi/spea2_impl.hpp"

BRENVALD_INSTANTIATE_SPEA2(brenvald::genome::adaptive::AdaptiveReal,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::SelfAdaptiveMutation)
