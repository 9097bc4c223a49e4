// The genetic algorithm over trees.
#include "algorithm/ga_impl.hpp"
#include "algorithm/ga_tree.hpp"

namespace brenvald {
BRENVALD_GA_INSTANTIATE(gp::OpGp, gp::TreeCrossover, gp::TreeMutate)
}  // namespace brenvald
