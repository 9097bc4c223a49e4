// The multi-objective engine over trees.
#include "gp/tree.hpp"
#include "multi/engine_impl.hpp"

BRENVALD_INSTANTIATE_MULTI_ENGINE(brenvald::gp::tree::Tree)
