// The genetic algorithm over self-adaptive real vectors.
#include "algorithm/ga_impl.hpp"

namespace brenvald {
BRENVALD_GA_INSTANTIATE(genome::adaptive::AdaptiveReal, op::ListCrossover,
                        op::mutate::SelfAdaptiveMutation)
}  // namespace brenvald
