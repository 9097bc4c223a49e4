// Islands of genetic algorithms over trees.
#include "algorithm/ga_tree.hpp"
#include "algorithm/islands_impl.hpp"

namespace brenvald::algorithm::islands {
BRENVALD_ISLANDS_INSTANTIATE(ga::TreeGa)
}  // namespace brenvald::algorithm::islands
