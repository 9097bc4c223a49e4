// The genetic algorithm over the permutation genome kind.
#include "algorithm/ga_impl.hpp"

namespace brenvald {
BRENVALD_GA_INSTANTIATE(genome::permutation::Permutation, op::OrderCrossovers, op::OrderMutation)
}  // namespace brenvald
