// NSGA-III over bit strings.
#include "multi/nsga3_impl.hpp"

// Emits the NSGA-III state, algorithm, builder and codecs with bit-flip mutation.
BRENVALD_INSTANTIATE_NSGA3(brenvald::genome::binary::Binary,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::BitFlip)
