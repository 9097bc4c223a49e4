#include "errors.hpp"

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace binding::errors {

void raise(brenvald::Error e, std::optional<std::string_view> owner) {
    // Set first, then carry it as the pending Python error: a wrapper that
    // maps unknown C++ exceptions to SystemError passes this one through.
    set_value_error(std::move(e), owner);
    throw nb::python_error();
}

std::nullptr_t set_value_error(brenvald::Error e, std::optional<std::string_view> owner) {
    PyErr_SetString(PyExc_ValueError, message(std::move(e), owner).c_str());
    return nullptr;
}

}  // namespace binding::errors
