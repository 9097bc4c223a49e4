// NSGA-II over permutations.
#include "multi/nsga2_impl.hpp"

// Instantiates the NSGA-II templates with order crossovers and order mutation as operators.
BRENVALD_INSTANTIATE_NSGA2(brenvald::genome::permutation::Permutation,
                           brenvald::op::OrderCrossovers,
                           brenvald::op::OrderMutation)
