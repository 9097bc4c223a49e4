#pragma once
// Argument conversion for module functions written against the plain CPython
// calling convention (they need a real text signature). A failed conversion
// raises the conversion's own exception with the note "while processing '<name>'".
//
// Converting an argument can run user code (__iter__, __index__, __dlpack__,
// __float__, ...) that replaces or frees an array converted before, so an
// array argument is only checked when converted; its data is located by
// `read_array` after the call's last conversion, and read before any Python
// object is made or dropped again.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace binding {

namespace nb = nanobind;

// Binds a call's arguments as PyArg_ParseTupleAndKeywords does with `format`
// and the null-terminated `keywords`, and false with the TypeError set when
// they do not bind. A keyword the function does not have, or one naming an
// argument also given by position, is named as Python functions name it.
bool parse_arguments(PyObject* args, PyObject* kwargs, const char* format,
                     const char* const* keywords, ...);

// How a failed conversion names its argument: in the note alone, or also at
// the head of its message ("argument `problem`: expected str, got int"), as
// the problem functions do.
enum class Naming { note, message };

// Raises `type` with `message` and the argument's note.
[[noreturn]] void raise_argument_error(PyObject* type, const char* argument,
                                       const std::string& message,
                                       Naming naming = Naming::note);

// A number as float() reads it: -1.0 with the exception set when it can't
// (PyFloat_AsDouble's convention). An array of one or more dimensions is
// refused with the TypeError NumPy 2.4 raises, which NumPy before it read as
// its one item (with a DeprecationWarning from 1.25): the same answer is then
// taken or refused whichever NumPy is installed. Defined with the fitness
// answers' converters (convert.cpp), which the probe module shares.
double float_value(PyObject* value);

// The name of the value's type, as messages show it.
const char* python_type_name(nb::handle value);

// Raises ValueError with `message`.
[[noreturn]] void raise_value(const std::string& message);

// The UTF-8 text of a str, valid while the str lives; a lone surrogate raises.
std::string_view str_text(const nb::str& s);

// A Python str (or subclass), else TypeError.
nb::str str_argument(nb::handle value, const char* argument, Naming naming = Naming::note);

// A non-negative int (anything with __index__) up to `most`, else the
// conversion's TypeError, or OverflowError naming the argument and its range,
// from `least` (the caller refuses what lies below it, with its own text).
std::uint64_t count_argument(PyObject* value, const char* argument,
                             Naming naming = Naming::note,
                             std::uint64_t most = std::numeric_limits<std::uint64_t>::max(),
                             std::uint64_t least = 0);

// A text echoed in a message: its first 200 bytes (whole characters) and
// "…" when it is longer.
std::string cut(std::string text);

// A str as UTF-8 text; `shown` is its form in messages when it has none (lone
// surrogates, shown escaped as \u{d800}), and such a text matches no name.
struct Word {
    std::string text;
    bool exact = true;
    std::string shown;

    // In double quotes, with quotes, backslashes and control characters escaped.
    std::string quoted() const;
};
Word word(nb::handle str);

// A float64 NumPy array (or subclass) of `dimensions` dimensions, else
// TypeError with "expected a one-dimensional float64 NumPy array, got {}" (or
// two-dimensional): no list, other dtype or other number of dimensions is
// converted. Its data is not looked at yet.
struct ArrayArgument {
    nb::object array;
    const char* argument = nullptr;
    int dimensions = 0;
    Naming naming = Naming::note;
};
ArrayArgument float64_array(nb::handle value, const char* argument, int dimensions,
                            Naming naming = Naming::note);

// Where an array's values are, read from the array itself without running
// user code. Strides are in bytes and need not be whole elements, and the
// data need not be aligned: values are read bytewise.
struct ArrayData {
    const unsigned char* data = nullptr;
    std::size_t shape[2] = {0, 0};
    std::int64_t strides[2] = {0, 0};
    // Every value sits at a multiple of 8 bytes, so it may be read as a double.
    bool aligned = false;

    std::size_t rows() const { return shape[0]; }
    std::size_t cols() const { return shape[1]; }
    double at(std::size_t i, std::size_t j = 0) const {
        double v;
        std::memcpy(&v,
                    data + static_cast<std::int64_t>(i) * strides[0] +
                        static_cast<std::int64_t>(j) * strides[1],
                    sizeof v);
        return v;
    }
};
// Checks again that the array is one of float64 with its dimensions (user
// code may have changed it since), raising the conversion's TypeError if not.
ArrayData read_array(const ArrayArgument& a);

// A new NumPy float64 array of length n that owns its memory; `data` points to it.
nb::object new_float64_vector(std::size_t n, double*& data);
// A NumPy float64 array of the n values at `data`, a buffer of PyMem_RawMalloc's
// (which tracemalloc counts) that the array takes over uncopied, freeing it with
// PyMem_RawFree; freed here when no array can be made.
nb::object float64_vector_of(double* data, std::size_t n);
// The same over n values of 64 bits at `data` (int64 for `counts`, else
// float64), which `release` gives back when the array is freed, with the
// thread attached (also when no array can be made).
nb::object vector_over(void* data, std::size_t n, bool counts, void (*release)(void*));
// The same of shape (rows, cols), C-ordered; MemoryError when the product overflows.
nb::object new_float64_matrix(std::size_t rows, std::size_t cols, double*& data);

// The array's values in row order, copied; MemoryError when they cannot be
// held. Sized by the shape (a stride-0 array of many rows is as large).
std::vector<double> copy_values(const ArrayData& a);

// Reads a one-dimensional float64 array of exactly out.size() values, as it
// is now (user code may have changed its header), into `out`; false when it
// is no longer one, or not C-contiguous and aligned.
bool read_exact_vector(nb::handle array, std::span<double> out);

// Memory that ran out where the text says why (a thread that could not
// start): MemoryError with that text.
class OutOfMemory : public std::bad_alloc {
  public:
    explicit OutOfMemory(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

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
    } catch (const OutOfMemory& e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    }
    return nullptr;
}

}  // namespace binding
