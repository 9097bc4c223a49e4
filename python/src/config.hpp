#pragma once
// The run's settings records. They are read in the library (src/config), so
// the C++ tests reach them; the binding names them binding::config.
#include "config/run.hpp"

namespace binding {
namespace config = brenvald::config;
}  // namespace binding
