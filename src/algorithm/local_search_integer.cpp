// Local search over the integer genome kind.
#include "algorithm/local_search_impl.hpp"

namespace brenvald {
BRENVALD_LOCAL_SEARCH_INSTANTIATE(genome::integer::Integer, op::mutate::UniformMutation)
}  // namespace brenvald
