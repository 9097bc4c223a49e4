#include "errors.hpp"

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace binding {

void value_error(const std::string& message) {
    nb::object m = nb::steal(PyUnicode_DecodeUTF8(message.data(),
                                                  static_cast<Py_ssize_t>(message.size()),
                                                  "replace"));
    if (!m.is_valid()) throw nb::python_error();
    PyErr_SetObject(PyExc_ValueError, m.ptr());
    throw nb::python_error();
}

}  // namespace binding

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
