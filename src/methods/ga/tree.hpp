#pragma once
// The genetic algorithm and islands of it over trees, instantiated once in
// ga_tree.cpp and islands_tree.cpp.
#include "methods/ga/algorithm.hpp"
#include "methods/islands/algorithm.hpp"
#include "gp/op.hpp"
#include "gp/operators.hpp"
#include "gp/saved.hpp"

namespace brenvald::algorithm::ga {
using TreeGa = Ga<gp::OpGp, gp::TreeCrossover, gp::TreeMutate>;
extern template class Ga<gp::OpGp, gp::TreeCrossover, gp::TreeMutate>;
extern template class GaBuilder<gp::OpGp, gp::TreeCrossover, gp::TreeMutate>;
extern template struct Breeding<gp::OpGp, gp::TreeCrossover, gp::TreeMutate>;
}  // namespace brenvald::algorithm::ga

namespace brenvald::algorithm::islands {
using TreeGaIslands = Islands<ga::TreeGa>;
extern template class Islands<ga::TreeGa>;
extern template class IslandsBuilder<ga::TreeGa>;
}  // namespace brenvald::algorithm::islands
