// SPEA2 over integer vectors.
#include "multi/spea2_impl.hpp"

// Compiles the shared SPEA2 templates for integer vectors with uniform mutation.
BRENVALD_INSTANTIATE_SPEA2(brenvald::genome::integer::Integer,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::UniformMutation)
