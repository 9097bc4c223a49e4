// The multi-objective engine over bit strings.
#include "genome/binary.hpp"
#include "multi/engine_impl.hpp"

BRENVALD_INSTANTIATE_MULTI_ENGINE(brenvald::genome::binary::Bits)
