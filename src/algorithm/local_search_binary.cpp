// Local search over the binary genome kind.
#include "algorithm/local_search_impl.hpp"

namespace brenvald {
BRENVALD_LOCAL_SEARCH_INSTANTIATE(genome::binary::Binary, op::mutate::BitFlip)
}  // namespace brenvald
