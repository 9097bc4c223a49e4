// MOEA/D over bit strings.
#include "multi/moead_impl.hpp"

// Emits the algorithm, builder and codecs for bit strings with bit-flip mutation.
BRENVALD_INSTANTIATE_MOEAD(brenvald::genome::binary::Binary,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::BitFlip)
