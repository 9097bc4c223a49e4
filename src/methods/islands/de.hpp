#pragma once
// Islands of differential evolution, instantiated once in islands_de.cpp; apart
// from the model's header, so that the files that know islands of the genetic
// algorithm only are not rebuilt by a change to differential evolution.
#include "methods/de/algorithm.hpp"
#include "methods/islands/algorithm.hpp"

namespace brenvald::algorithm::islands {
using DeIslands = Islands<de::De>;
extern template class Islands<de::De>;
extern template class IslandsBuilder<de::De>;
}  // namespace brenvald::algorithm::islands
