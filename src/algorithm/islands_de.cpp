// The island model over differential evolution.
#include "algorithm/islands_impl.hpp"

namespace brenvald::algorithm::islands {
BRENVALD_ISLANDS_INSTANTIATE(de::De)
}  // namespace brenvald::algorithm::islands
