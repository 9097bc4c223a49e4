#include "errors.hpp"

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace binding::errors {

void raise(brenvald::Error e, std::optional<std::string_view> owner) {
    throw nb::value_error(message(std::move(e), owner).c_str());
}

std::nullptr_t set_value_error(brenvald::Error e, std::optional<std::string_view> owner) {
    PyErr_SetString(PyExc_ValueError, message(std::move(e), owner).c_str());
    return nullptr;
}

}  // namespace binding::errors
