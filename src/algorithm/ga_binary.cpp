// The genetic algorithm over the binary genome kind.
#include "algorithm/ga_impl.hpp"

namespace brenvald {
BRENVALD_GA_INSTANTIATE(genome::binary::Binary, op::ListCrossover, op::mutate::BitFlip)
}  // namespace brenvald
