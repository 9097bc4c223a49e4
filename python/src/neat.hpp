#pragma once
// The NEAT classes of `brenvald.neat`: the network (registered as
// NeatNetwork, named Network), its gene value classes and its two
// evaluators, and `neat_network`, the reader pickling calls back.
#include <nanobind/nanobind.h>

#include <memory>

#include "assemble/network/networks.hpp"
#include "neat/network.hpp"

namespace binding::neat {

namespace nb = nanobind;

// A driver over a copy of the evaluator of a FeedForward or Recurrent object
// (or subclass), scale 1 and offset 0; nullptr for anything else. RuntimeError
// "Already mutably borrowed" while the object is held exclusively.
std::unique_ptr<brenvald::assemble::networks::Driver> evaluator_driver(nb::handle object);

// A new NeatNetwork object holding `network`.
nb::object new_network(brenvald::neat::network::Network network);

}  // namespace binding::neat
