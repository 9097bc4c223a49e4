// MOEA/D over self-adaptive real vectors.
#include "multi/moead_impl.hpp"

BRENVALD_INSTANTIATE_MOEAD(brenvald::genome::adaptive::AdaptiveReal,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::SelfAdaptiveMutation)
