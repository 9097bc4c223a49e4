/*
 * Turns the Python arguments of a call into C++ values and wraps C++ results as NumPy arrays. A
 * call binds its arguments with parse_arguments, passes each to its converter, and only then
 * locates array data. Arrays therefore go through two steps: float64_array checks one and holds a
 * reference, read_array repeats the same check and hands out raw pointers. Converters report
 * failure by setting the Python error and throwing nb::python_error, which `guarded` turns back
 * into a null return; parse_arguments and read_exact_vector answer false instead. Results are
 * either fresh NumPy memory or an existing buffer whose release is tied to the array's life.
 */
#include "arguments.hpp"

// Has to stand before the NumPy header, which reads it to decide which deprecated names to hide.
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "text/fill.hpp"
#include "text/number.hpp"

namespace binding {

// Looks through the keywords first so that its own messages win, then leaves the binding to
// CPython's parser. The variable arguments are the output pointers `format` calls for; they stay
// untouched when the first pass refuses the call.
bool parse_arguments(PyObject* args, PyObject* kwargs, const char* format,
                     const char* const* keywords, ...) {
    Py_ssize_t parameters = 0;
    while (keywords[parameters] != nullptr) ++parameters;
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    // Too many positional arguments, or keys that are not str, are the parser's to report.
    if (kwargs != nullptr && given <= parameters) {
        // The function's name follows the colon in the format: "OO:solve" gives "solve".
        const char* name = std::strchr(format, ':');
        name = name != nullptr ? name + 1 : "function";
        Py_ssize_t at = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &at, &key, &value)) {
            // Passed over here, so the parser below meets the key and raises for it.
            if (!PyUnicode_Check(key)) continue;
            Py_ssize_t k = 0;
            while (k < parameters && PyUnicode_CompareWithASCIIString(key, keywords[k]) != 0) ++k;
            if (k == parameters) {
                PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", name,
                             key);
                return false;
            }
            // Positions fill the first `given` names. With keywords a, b, c and two positional
            // values, keyword b has k = 1 < 2 and is a duplicate, while c has k = 2 and passes.
            if (k < given) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", name,
                             keywords[k]);
                return false;
            }
        }
    }
    std::va_list out;
    va_start(out, keywords);
    const int bound = PyArg_VaParseTupleAndKeywords(args, kwargs, format,
                                                    const_cast<char**>(keywords), out);
    va_end(out);
    return bound != 0;
}

// The pointer belongs to the type object, so it is good only while that type lives.
const char* python_type_name(nb::handle value) { return Py_TYPE(value.ptr())->tp_name; }

void raise_argument_error(PyObject* type, const char* argument, const std::string& message,
                          Naming naming) {
    const std::string text = naming == Naming::message
                                 ? brenvald::text::fill("argument `{}`: {}", argument, message)
                                 : message;
    // The exception is built as an object, not set from a string, because the note has to be
    // attached before it is raised.
    nb::object error = nb::handle(type)(nb::str(text.data(), text.size()));
    const std::string note = brenvald::text::fill("while processing '{}'", argument);
    error.attr("add_note")(nb::str(note.data(), note.size()));
    PyErr_SetObject(type, error.ptr());
    // nb::python_error takes over the pending Python error, so the error must be set before this
    // is constructed.
    throw nb::python_error();
}

std::string cut(std::string text) {
    constexpr std::size_t keep = 200;
    if (text.size() <= keep) return text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut steps back to a
    // character's first byte. For a three-byte character at bytes 199 to 201, text[200] is a
    // continuation, `end` becomes 199 and the whole character is dropped.
    std::size_t end = keep;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text + "\u2026";
}

namespace {

// "`{argument}` is a whole number from {least} to {most}, not {value}".
std::string range_text(const char* argument, std::uint64_t least, std::uint64_t most,
                       nb::handle value) {
    std::string bound = std::to_string(most);
    if (most == std::numeric_limits<std::uint64_t>::max()) bound += " (2^64 - 1)";
    if (most == std::numeric_limits<std::uint32_t>::max()) bound += " (2^32 - 1)";
    // An int's decimal form runs no user code.
    nb::object shown = nb::steal(PyObject_Str(value.ptr()));
    // Stays when the int has no decimal form to show, as when it has more digits than Python's
    // limit for int to str conversion.
    std::string text = "?";
    if (shown.is_valid()) {
        Py_ssize_t size = 0;
        if (const char* data = PyUnicode_AsUTF8AndSize(shown.ptr(), &size)) {
            text.assign(data, static_cast<std::size_t>(size));
        }
    }
    // Drops an error left by the failed str(), which would otherwise be pending while the real
    // exception is built.
    PyErr_Clear();
    return brenvald::text::fill("`{}` is a whole number from {} to {}, not {}", argument, least,
                                bound, cut(std::move(text)));
}

}  // namespace

nb::str str_argument(nb::handle value, const char* argument, Naming naming) {
    if (!PyUnicode_Check(value.ptr())) {
        raise_argument_error(PyExc_TypeError, argument,
                             brenvald::text::fill("expected str, got {}", python_type_name(value)),
                             naming);
    }
    return nb::borrow<nb::str>(value);
}

// `shown` already carries its own quotes, so it is returned as it is.
std::string Word::quoted() const { return exact ? brenvald::text::quoted(text) : shown; }

// Tries the plain UTF-8 form first; only a str that cannot be encoded goes through the slower walk
// over its code points.
Word word(nb::handle str) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size)) {
        return Word{std::string(data, static_cast<std::size_t>(size)), true, {}};
    }
    PyErr_Clear();
    // Lone surrogates: the runs between them quoted as usual, each one escaped.
    Word w{{}, false, "\""};
    const Py_ssize_t n = PyUnicode_GetLength(str.ptr());
    Py_ssize_t from = 0;
    // Adds the code points from `from` up to `to` to both forms. It reads `from` by reference, so
    // the caller moves `from` on after each call. An empty run adds nothing.
    auto flush = [&](Py_ssize_t to) {
        nb::object run = nb::steal(PyUnicode_Substring(str.ptr(), from, to));
        if (!run.is_valid()) throw nb::python_error();
        Py_ssize_t run_size = 0;
        const char* run_data = PyUnicode_AsUTF8AndSize(run.ptr(), &run_size);
        if (run_data == nullptr) throw nb::python_error();
        const std::string text(run_data, static_cast<std::size_t>(run_size));
        const std::string q = brenvald::text::quoted(text);
        // Leaves out the quotes around the run, since `shown` has one pair for the whole text:
        // "ab" in quotes is 4 bytes, of which the 2 from position 1 are taken.
        w.shown.append(q, 1, q.size() - 2);
        w.text += text;
    };
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_ReadChar(str.ptr(), i);
        if (c >= 0xD800 && c <= 0xDFFF) {
            flush(i);
            from = i + 1;
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
            w.shown += buf;
        }
    }
    flush(n);
    w.shown += "\"";
    return w;
}

namespace {

// Loads NumPy's function table, through which the PyArray_ calls go, so it comes first in each
// function here that may be the first to use NumPy. Once loaded, it costs only a test.
void import_numpy() {
    if (PyArray_ImportNumPyAPI() < 0) throw nb::python_error();
}

// The result is a format with one place, for what was got instead. Any number but 1 gives the
// two-dimensional text, so callers pass 1 or 2.
const char* expected_array(int dimensions) {
    return dimensions == 1 ? "expected a one-dimensional float64 NumPy array, got {}"
                           : "expected a two-dimensional float64 NumPy array, got {}";
}

// The conversion's check, on the array as it is now; runs no user code
// unless it fails.
void check_array(nb::handle value, const char* argument, int dimensions, Naming naming) {
    import_numpy();
    const char* expected = expected_array(dimensions);
    // A method passed without its call (`snapshot.values`), or an array made
    // of one, is named as such.
    constexpr const char* call_it = ": call it for the array, as in `snapshot.values()`";
    if (!PyArray_Check(value.ptr())) {
        std::string message = brenvald::text::fill(expected, python_type_name(value));
        if (PyCallable_Check(value.ptr())) message += call_it;
        raise_argument_error(PyExc_TypeError, argument, message, naming);
    }
    auto* a = reinterpret_cast<PyArrayObject*>(value.ptr());
    PyArray_Descr* dtype = PyArray_DESCR(a);
    // The type number is the same for either byte order, so the order is tested too: a '>f8' array
    // on a little-endian machine is NPY_DOUBLE, but its bytes would read as wrong values.
    if (dtype->type_num != NPY_DOUBLE || !PyArray_ISNBO(dtype->byteorder)) {
        // NumPy wraps an object it cannot convert, such as a bound method, in a zero-dimensional
        // object array; the callable inside is looked up to give the same hint as above.
        if (dtype->type_num == NPY_OBJECT && PyArray_NDIM(a) == 0) {
            PyObject* item = nullptr;
            // Copies the pointer without taking a reference: the array keeps the item alive. The
            // slot may be null.
            std::memcpy(&item, PyArray_DATA(a), sizeof item);
            if (item != nullptr && PyCallable_Check(item)) {
                raise_argument_error(
                    PyExc_TypeError, argument,
                    brenvald::text::fill(expected, brenvald::text::fill("an array holding a {}",
                                                                        python_type_name(item))) +
                        call_it,
                    naming);
            }
        }
        const nb::str shown{nb::handle(reinterpret_cast<PyObject*>(dtype))};  // str() of the dtype
        raise_argument_error(
            PyExc_TypeError, argument,
            brenvald::text::fill(expected,
                                 brenvald::text::fill("an array of dtype {}", shown.c_str())),
            naming);
    }
    // Tested after the dtype, so a two-dimensional int array given for a vector is reported for
    // its dtype.
    if (PyArray_NDIM(a) != dimensions) {
        raise_argument_error(
            PyExc_TypeError, argument,
            brenvald::text::fill(expected,
                                 brenvald::text::fill("an array of {} dimensions", PyArray_NDIM(a))),
            naming);
    }
}

}  // namespace

// The result holds a reference to the array but only the pointer of `argument`, whose text must
// outlive it.
ArrayArgument float64_array(nb::handle value, const char* argument, int dimensions,
                            Naming naming) {
    check_array(value, argument, dimensions, naming);
    return ArrayArgument{nb::borrow(value), argument, dimensions, naming};
}

// The result holds no reference: its pointer is good only while `arg` keeps the array alive and no
// user code runs.
ArrayData read_array(const ArrayArgument& arg) {
    check_array(arg.array, arg.argument, arg.dimensions, arg.naming);
    auto* a = reinterpret_cast<PyArrayObject*>(arg.array.ptr());
    ArrayData out;
    out.data = static_cast<const unsigned char*>(PyArray_DATA(a));
    // The start and each stride must be multiples of a double's alignment. With 8, strides of 8 or
    // -8 keep it true and a stride of 12 makes it false.
    bool aligned = reinterpret_cast<std::uintptr_t>(out.data) % alignof(double) == 0;
    for (int d = 0; d < arg.dimensions; ++d) {
        out.shape[d] = static_cast<std::size_t>(PyArray_DIM(a, d));
        out.strides[d] = static_cast<std::int64_t>(PyArray_STRIDE(a, d));
        aligned = aligned && out.strides[d] % static_cast<std::int64_t>(alignof(double)) == 0;
    }
    // A vector is treated as n rows of one column; its second stride stays 0, so at(i) needs no
    // special case.
    if (arg.dimensions == 1) out.shape[1] = 1;
    out.aligned = aligned;
    return out;
}

std::uint64_t count_argument(PyObject* value, const char* argument, Naming naming,
                             std::uint64_t most, std::uint64_t least) {
    // Only a value without __index__ is the argument's TypeError: whatever
    // __index__ itself raises passes through unchanged.
    const PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
    // A float has no __index__, so 3.0 is refused here, while True passes as an int.
    if (!PyLong_Check(value) && (number == nullptr || number->nb_index == nullptr)) {
        raise_argument_error(
            PyExc_TypeError, argument,
            brenvald::text::fill("'{}' object cannot be interpreted as an integer", Py_TYPE(value)->tp_name),
            naming);
    }
    // May run a user's __index__, so array data must not have been located yet.
    nb::object index = nb::steal(PyNumber_Index(value));
    if (!index.is_valid()) throw nb::python_error();
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
    // The all-ones value is both the error mark and the valid 2^64 - 1, so the pending error
    // decides. Negative ints and those from 2^64 up end here.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        raise_argument_error(PyExc_OverflowError, argument,
                             range_text(argument, least, most, index), naming);
    }
    // Only `most` is enforced; `least` serves the message alone.
    if (v > most) {
        raise_argument_error(PyExc_OverflowError, argument,
                             range_text(argument, least, most, index), naming);
    }
    return v;
}

// The values are uninitialised, so the caller fills all n before Python sees the array. `data` is
// good while the returned object lives.
nb::object new_float64_vector(std::size_t n, double*& data) {
    // Made through the C API, which runs no user code (no collection either:
    // arrays are not tracked by the collector), so arrays located before stay put.
    import_numpy();
    npy_intp dims[1] = {static_cast<npy_intp>(n)};
    PyObject* array = PyArray_SimpleNew(1, dims, NPY_DOUBLE);
    if (array == nullptr) throw nb::python_error();
    data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    return nb::steal(array);
}

namespace {

// The capsule keeps this pointer rather than a copy and checks the name when its pointer is
// fetched, so the text needs static life.
constexpr const char* BUFFER_OWNER = "brenvald.vector_buffer";

// Runs when the capsule's last reference goes. A capsule's destructor is given only the capsule,
// so the function that frees the buffer travels in its context.
void release_buffer(PyObject* capsule) {
    auto release = reinterpret_cast<void (*)(void*)>(PyCapsule_GetContext(capsule));
    release(PyCapsule_GetPointer(capsule, BUFFER_OWNER));
}

// Ownership runs from array to capsule to buffer. Each way out gives the buffer to one owner, so
// `release` runs once, on failure or when the array is freed.
nb::object vector_of(void* data, std::size_t n, int type, void (*release)(void*)) {
    import_numpy();
    // Refuses a null pointer, so even an empty vector needs a real buffer.
    PyObject* owner = PyCapsule_New(data, BUFFER_OWNER, &release_buffer);
    if (owner == nullptr) {
        // No capsule exists yet to do it.
        release(data);
        throw nb::python_error();
    }
    // Cannot fail on a capsule just made.
    static_cast<void>(PyCapsule_SetContext(owner, reinterpret_cast<void*>(release)));
    npy_intp dims[1] = {static_cast<npy_intp>(n)};
    PyObject* array = PyArray_SimpleNewFromData(1, dims, type, data);
    if (array == nullptr) {
        // Dropping the capsule frees the buffer through release_buffer, so `release` is not called
        // here as well.
        Py_DECREF(owner);
        throw nb::python_error();
    }
    // Steals the owner, also when it fails.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array), owner) < 0) {
        // The array does not own its data, so dropping it does not free the buffer a second time.
        Py_DECREF(array);
        throw nb::python_error();
    }
    return nb::steal(array);
}

}  // namespace

nb::object float64_vector_of(double* data, std::size_t n) {
    return vector_of(data, n, NPY_DOUBLE, &PyMem_RawFree);
}

nb::object vector_over(void* data, std::size_t n, bool counts, void (*release)(void*)) {
    return vector_of(data, n, counts ? NPY_INT64 : NPY_DOUBLE, release);
}

namespace {

// Cells of doubles that cannot be held: more bytes than the machine's memory
// (or than a word counts) are refused before asking for them.
std::size_t checked_cells(std::size_t rows, std::size_t cols) {
    // Worked out once, at the first call. When the system does not tell, or the product overflows,
    // the limit is the largest signed size.
    static const std::size_t memory = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || size <= 0) return static_cast<std::size_t>(PTRDIFF_MAX);
        std::size_t bytes = 0;
        if (__builtin_mul_overflow(static_cast<std::size_t>(pages), static_cast<std::size_t>(size),
                                   &bytes)) {
            return static_cast<std::size_t>(PTRDIFF_MAX);
        }
        return bytes;
    }();
    std::size_t cells = 0;
    // Dividing the limit, rather than multiplying the cells by 8, cannot overflow. With 8 GiB of
    // memory at most 2^30 cells pass.
    if (__builtin_mul_overflow(rows, cols, &cells) || cells > memory / sizeof(double)) {
        throw std::bad_alloc();
    }
    return cells;
}

}  // namespace

nb::object new_float64_matrix(std::size_t rows, std::size_t cols, double*& data) {
    import_numpy();
    // Called for its throw alone, before NumPy is asked for the memory.
    checked_cells(rows, cols);
    npy_intp dims[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(cols)};
    PyObject* array = PyArray_SimpleNew(2, dims, NPY_DOUBLE);
    if (array == nullptr) throw nb::python_error();
    data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    return nb::steal(array);
}

std::vector<double> copy_values(const ArrayData& a) {
    const std::size_t cells = checked_cells(a.rows(), a.cols());
    std::vector<double> out(cells);
    const auto row_bytes = static_cast<std::int64_t>(a.cols() * sizeof(double));
    // A stride along an axis of length 0 or 1 is never stepped, so it does not count. A 3 by 4
    // array is contiguous with strides 32 and 8; taking every second row makes the first 64 and
    // sends it to the loop below.
    const bool contiguous =
        (a.cols() <= 1 || a.strides[1] == static_cast<std::int64_t>(sizeof(double))) &&
        (a.rows() <= 1 || a.strides[0] == row_bytes);
    // An empty vector's data() may be null, which memcpy must not be given.
    if (contiguous && cells != 0) {
        std::memcpy(out.data(), a.data, cells * sizeof(double));
        return out;
    }
    std::size_t k = 0;
    for (std::size_t i = 0; i < a.rows(); ++i) {
        for (std::size_t j = 0; j < a.cols(); ++j) out[k++] = a.at(i, j);
    }
    return out;
}

// Answers false where read_array would raise, so the caller can choose another way. `out` is
// written only after every check has passed.
bool read_exact_vector(nb::handle array, std::span<double> out) {
    import_numpy();
    if (!PyArray_Check(array.ptr())) return false;
    auto* a = reinterpret_cast<PyArrayObject*>(array.ptr());
    const PyArray_Descr* dtype = PyArray_DESCR(a);
    if (dtype->type_num != NPY_DOUBLE || !PyArray_ISNBO(dtype->byteorder)) return false;
    if (PyArray_NDIM(a) != 1 || static_cast<std::size_t>(PyArray_DIM(a, 0)) != out.size()) {
        return false;
    }
    // One memcpy below takes the values, so they must lie side by side; a reversed or stepped view
    // is refused.
    if (!PyArray_IS_C_CONTIGUOUS(a) || !PyArray_ISALIGNED(a)) return false;
    if (!out.empty()) std::memcpy(out.data(), PyArray_DATA(a), out.size() * sizeof(double));
    return true;
}

void raise_value(const std::string& message) {
    // Reads the message as a C string, so it ends at the first NUL.
    PyErr_SetString(PyExc_ValueError, message.c_str());
    throw nb::python_error();
}

// CPython keeps the encoded bytes inside the str object, which is why a view is enough; its size
// counts bytes, not characters.
std::string_view str_text(const nb::str& s) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(s.ptr(), &size);
    if (text == nullptr) throw nb::python_error();
    return std::string_view(text, static_cast<std::size_t>(size));
}

}  // namespace binding
