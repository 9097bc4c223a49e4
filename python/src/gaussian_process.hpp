#pragma once
// The GaussianProcess class, also handed out for a running optimiser's model.
#include <nanobind/nanobind.h>

#include <cstddef>

#include "model/gp.hpp"
#include "module_items.hpp"

namespace binding::gaussian_process {

namespace nb = nanobind;

// A new instance holding `model` of `genes` genes.
nb::object wrap(brenvald::model::gp::GaussianProcess model, std::size_t genes);

}  // namespace binding::gaussian_process
