// Breeding, the front copy and the saved variation settings of integer vectors.
#include "multi/breed_impl.hpp"

BRENVALD_INSTANTIATE_BREED(brenvald::genome::integer::Integer,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::UniformMutation)
