// Local search over the permutation genome kind.
#include "algorithm/local_search_impl.hpp"

namespace brenvald {
BRENVALD_LOCAL_SEARCH_INSTANTIATE(genome::permutation::Permutation, op::OrderMutation)
}  // namespace brenvald
