// Local search over the real genome kind.
#include "algorithm/local_search_impl.hpp"

namespace brenvald {
BRENVALD_LOCAL_SEARCH_INSTANTIATE(genome::real::Real, op::RealMutation)
}  // namespace brenvald
