// MOEA/D over permutations.
#include "multi/moead_impl.hpp"

// Instantiates the algorithm's templates for Permutation, bred with OrderCrossovers and
// OrderMutation.
BRENVALD_INSTANTIATE_MOEAD(brenvald::genome::permutation::Permutation,
                           brenvald::op::OrderCrossovers,
                           brenvald::op::OrderMutation)
