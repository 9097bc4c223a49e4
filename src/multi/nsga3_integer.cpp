// NSGA-III over integer vectors.
#include "multi/nsga3_impl.hpp"

// Emits the NSGA-III state, algorithm, builder and codecs with uniform mutation.
BRENVALD_INSTANTIATE_NSGA3(brenvald::genome::integer::Integer,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::UniformMutation)
