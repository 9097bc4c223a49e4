#pragma once
// Argument conversion for module functions written against the plain CPython
// calling convention (they need a real text signature). A failed conversion
// raises the conversion's own exception with the note "while processing '<name>'".
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "error.hpp"

namespace binding {

namespace nb = nanobind;

// Raises `type` with `message` and the argument's note.
[[noreturn]] void raise_argument_error(PyObject* type, const char* argument,
                                       const std::string& message);

// The name of the value's type, as messages show it.
const char* python_type_name(nb::handle value);

// A Python str (or subclass), else TypeError.
nb::str str_argument(nb::handle value, const char* argument);

// A non-negative int (anything with __index__) that fits 64 bits, else the
// conversion's TypeError or OverflowError.
std::uint64_t count_argument(PyObject* value, const char* argument);

// A one-dimensional float64 array read in place, strides in elements.
using ReadVector = nb::ndarray<const double, nb::ndim<1>, nb::device::cpu>;

// A one-dimensional float64 NumPy array, else TypeError: no list, other dtype or
// other number of dimensions is converted.
ReadVector float64_vector(nb::handle value, const char* argument);

// A two-dimensional float64 array read in place, any strides (transposed and
// sliced arrays too), in elements.
using ReadMatrix = nb::ndarray<const double, nb::ndim<2>, nb::device::cpu>;

// A two-dimensional float64 NumPy array, else TypeError, as float64_vector.
ReadMatrix float64_matrix(nb::handle value, const char* argument);

// A new NumPy float64 array of length n that owns its memory; `data` points to it.
nb::object new_float64_vector(std::size_t n, double*& data);

// Runs f and returns its new reference; a C++ exception becomes the pending
// Python error and nullptr, as the CPython calling convention wants.
template <class F>
PyObject* guarded(F&& f) noexcept {
    try {
        return f().release().ptr();
    } catch (nb::python_error& e) {
        e.restore();
    } catch (const brenvald::Bug& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    }
    return nullptr;
}

}  // namespace binding
