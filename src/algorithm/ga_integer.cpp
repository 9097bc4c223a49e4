// The genetic algorithm over the integer genome kind.
#include "algorithm/ga_impl.hpp"

namespace brenvald {
BRENVALD_GA_INSTANTIATE(genome::integer::Integer, op::ListCrossover, op::mutate::UniformMutation)
}  // namespace brenvald
