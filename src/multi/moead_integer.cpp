// MOEA/D over integer vectors.
#include "multi/moead_impl.hpp"

// Instantiates the algorithm's templates for Integer, bred with ListCrossover and UniformMutation.
BRENVALD_INSTANTIATE_MOEAD(brenvald::genome::integer::Integer,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::UniformMutation)
