// Breeding, the front copy and the saved variation settings of trees.
#include "gp/saved.hpp"
#include "multi/breed_impl.hpp"

BRENVALD_INSTANTIATE_BREED(brenvald::gp::OpGp, brenvald::gp::TreeCrossover,
                           brenvald::gp::TreeMutate)
