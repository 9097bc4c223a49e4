// NSGA-II over trees.
#include "gp/saved.hpp"
#include "multi/nsga2_impl.hpp"

// Instantiates the NSGA-II templates with tree crossover and tree mutation as operators.
BRENVALD_INSTANTIATE_NSGA2(brenvald::gp::OpGp, brenvald::gp::TreeCrossover,
                           brenvald::gp::TreeMutate)
