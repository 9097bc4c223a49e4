// Breeding, the front copy and the saved variation settings of bit strings.
#include "multi/breed_impl.hpp"

BRENVALD_INSTANTIATE_BREED(brenvald::genome::binary::Binary,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::BitFlip)
