#pragma once
// Registration of the module's items: each is added as an attribute and its
// name appended to __all__, in the order module.cpp calls the areas.
#include <nanobind/nanobind.h>

namespace binding {

namespace nb = nanobind;

struct Registry {
    nb::module_ module;
    nb::list all;

    // Call after the item named `name` is on the module.
    void added(const char* name) { all.append(nb::str(name)); }
};

}  // namespace binding
