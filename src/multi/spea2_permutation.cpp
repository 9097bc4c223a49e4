// SPEA2 over permutations.
#include "multi/spea2_impl.hpp"

// Compiles the shared SPEA2 templates for permutations with order-based crossover and mutation.
BRENVALD_INSTANTIATE_SPEA2(brenvald::genome::permutation::Permutation,
                           brenvald::op::OrderCrossovers,
                           brenvald::op::OrderMutation)
