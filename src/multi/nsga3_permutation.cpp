// NSGA-III over permutations.
#include "multi/nsga3_impl.hpp"

// Emits the NSGA-III state, algorithm, builder and codecs with order-based operators.
BRENVALD_INSTANTIATE_NSGA3(brenvald::genome::permutation::Permutation,
                           brenvald::op::OrderCrossovers,
                           brenvald::op::OrderMutation)
