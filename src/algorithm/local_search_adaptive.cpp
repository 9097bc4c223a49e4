// Local search over the adaptive genome kind.
#include "algorithm/local_search_impl.hpp"

namespace brenvald {
BRENVALD_LOCAL_SEARCH_INSTANTIATE(genome::adaptive::AdaptiveReal, op::mutate::SelfAdaptiveMutation)
}  // namespace brenvald
