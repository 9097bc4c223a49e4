#pragma once
// The Python classes `Network` (a fixed-topology network) and `Policy` (a
// native controller of the pole tasks, over a driver).
#include <nanobind/nanobind.h>

#include <memory>

#include "assemble/network/networks.hpp"

namespace binding::networks {

// The binding's networks builds on the library's.
using namespace brenvald::assemble::networks;

namespace nb = nanobind;

// A new `Policy` that owns `driver`.
nb::object make_policy(std::unique_ptr<Driver> driver);

// The driver of a `Policy` (or subclass) object; nullptr for anything else.
const Driver* driver_of(nb::handle object);

}  // namespace binding::networks
