#pragma once
// The `Running` handle a control receives.
#include <nanobind/nanobind.h>

#include <memory>

#include "assemble/control.hpp"
#include "error.hpp"
#include "module_items.hpp"

namespace binding::control {

// The binding's control builds on the library's.
using namespace brenvald::assemble::control;

namespace nb = nanobind;

// A new `Running` over the slot. Needs the thread attached.
nb::object running(std::shared_ptr<AnySlot> slot);

}  // namespace binding::control

namespace binding {
void register_running(Registry& reg);
}  // namespace binding
