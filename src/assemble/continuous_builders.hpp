#pragma once
// Every continuous population method's builder, control adapter and entry
// for `run` (assemble/continuous/<name>.hpp), gathered by the build from the
// rows of config/registry.hpp, so that a new method is found without an
// edit here.
#include "assemble/continuous/continuous.hpp"
#include "assemble/continuous/registered.hpp"
