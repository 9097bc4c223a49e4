// SPEA2 over bit strings.
#include "multi/spea2_impl.hpp"

// Compiles the shared SPEA2 templates for bit strings with bit-flip mutation.
BRENVALD_INSTANTIATE_SPEA2(brenvald::genome::binary::Binary,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::BitFlip)
