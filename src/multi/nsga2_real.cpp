// NSGA-II over real vectors.
#include "multi/nsga2_impl.hpp"

// Instantiates the NSGA-II templates with the real-vector crossover and mutation operators.
BRENVALD_INSTANTIATE_NSGA2(brenvald::genome::real::Real,
                           brenvald::op::RealCrossover,
                           brenvald::op::RealMutation)
