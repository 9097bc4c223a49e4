// NSGA-II over integer vectors.
#include "multi/nsga2_impl.hpp"

// Instantiates the NSGA-II templates with list crossover and uniform mutation as operators.
BRENVALD_INSTANTIATE_NSGA2(brenvald::genome::integer::Integer,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::UniformMutation)
