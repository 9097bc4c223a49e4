#pragma once
// The five vector genome kinds with the crossover and mutation each is bred
// with, as X(representation, crossover, mutation): the algorithms generic
// over the genome are compiled once per entry.
#include "operator/choice.hpp"

#define BRENVALD_VECTOR_KINDS(X)                                                            \
    X(::brenvald::genome::real::Real, ::brenvald::op::RealCrossover,                        \
      ::brenvald::op::RealMutation)                                                         \
    X(::brenvald::genome::binary::Binary, ::brenvald::op::ListCrossover,                    \
      ::brenvald::op::mutate::BitFlip)                                                      \
    X(::brenvald::genome::integer::Integer, ::brenvald::op::ListCrossover,                  \
      ::brenvald::op::mutate::UniformMutation)                                              \
    X(::brenvald::genome::adaptive::AdaptiveReal, ::brenvald::op::ListCrossover,            \
      ::brenvald::op::mutate::SelfAdaptiveMutation)                                         \
    X(::brenvald::genome::permutation::Permutation, ::brenvald::op::OrderCrossovers,        \
      ::brenvald::op::OrderMutation)
