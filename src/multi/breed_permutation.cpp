// Breeding, the front copy and the saved variation settings of permutations.
#include "multi/breed_impl.hpp"

BRENVALD_INSTANTIATE_BREED(brenvald::genome::permutation::Permutation,
                           brenvald::op::OrderCrossovers,
                           brenvald::op::OrderMutation)
