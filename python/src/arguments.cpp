#include "arguments.hpp"

#include "text/fill.hpp"

namespace binding {

namespace {

// Looked up once; numpy stays loaded for the process.
PyObject* numpy_attr(const char* name) {
    return nb::object(nb::module_::import_("numpy").attr(name)).release().ptr();
}

PyObject* ndarray_type() {
    static PyObject* type = numpy_attr("ndarray");
    return type;
}

}  // namespace

const char* python_type_name(nb::handle value) { return Py_TYPE(value.ptr())->tp_name; }

void raise_argument_error(PyObject* type, const char* argument, const std::string& message) {
    nb::object error = nb::handle(type)(nb::str(message.data(), message.size()));
    const std::string note = brenvald::text::fill("while processing '{}'", argument);
    error.attr("add_note")(nb::str(note.data(), note.size()));
    PyErr_SetObject(type, error.ptr());
    throw nb::python_error();
}

nb::str str_argument(nb::handle value, const char* argument) {
    if (!PyUnicode_Check(value.ptr())) {
        raise_argument_error(PyExc_TypeError, argument,
                             brenvald::text::fill("expected str, got {}", python_type_name(value)));
    }
    return nb::borrow<nb::str>(value);
}

namespace {

// A float64 NumPy array of `dimensions` dimensions, else TypeError with
// `expected` ("... got {}"): no list, other dtype or other number of
// dimensions is converted.
template <class Array>
Array float64_array(nb::handle value, const char* argument, long dimensions, const char* expected) {
    const int is_array = PyObject_IsInstance(value.ptr(), ndarray_type());
    if (is_array < 0) throw nb::python_error();
    if (is_array == 0) {
        raise_argument_error(PyExc_TypeError, argument,
                             brenvald::text::fill(expected, python_type_name(value)));
    }
    Array out;
    if (nb::try_cast(value, out, /*convert=*/false)) return out;

    const bool is_float64 = value.attr("dtype").equal(nb::str("float64"));
    const auto ndim = nb::cast<long>(value.attr("ndim"));
    if (!is_float64) {
        const nb::object dtype_object = value.attr("dtype");
        const nb::str dtype{nb::handle(dtype_object)};  // str() of the dtype
        raise_argument_error(
            PyExc_TypeError, argument,
            brenvald::text::fill(expected,
                                 brenvald::text::fill("an array of dtype {}", dtype.c_str())));
    }
    if (ndim != dimensions) {
        raise_argument_error(
            PyExc_TypeError, argument,
            brenvald::text::fill(expected,
                                 brenvald::text::fill("an array of {} dimensions", ndim)));
    }
    // A float64 view whose strides are not whole elements (a field of a packed
    // record array) cannot be read in place: read a copy, in index order.
    nb::object copy = nb::module_::import_("numpy").attr("ascontiguousarray")(value);
    if (nb::try_cast(copy, out, /*convert=*/false)) return out;
    raise_argument_error(PyExc_TypeError, argument,
                         brenvald::text::fill(expected, "an array that cannot be read"));
}

}  // namespace

ReadVector float64_vector(nb::handle value, const char* argument) {
    return float64_array<ReadVector>(value, argument, 1,
                                     "expected a one-dimensional float64 NumPy array, got {}");
}

ReadMatrix float64_matrix(nb::handle value, const char* argument) {
    return float64_array<ReadMatrix>(value, argument, 2,
                                     "expected a two-dimensional float64 NumPy array, got {}");
}

std::uint64_t count_argument(PyObject* value, const char* argument) {
    nb::object index = nb::steal(PyNumber_Index(value));
    if (!index.is_valid()) {
        // An exception of the value's own __index__ passes through unchanged.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
        raise_argument_error(
            PyExc_TypeError, argument,
            brenvald::text::fill("'{}' object cannot be interpreted as an integer", Py_TYPE(value)->tp_name));
    }
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        const bool negative = PyObject_RichCompareBool(index.ptr(), nb::int_(0).ptr(), Py_LT) == 1;
        raise_argument_error(
            PyExc_OverflowError, argument,
            negative ? "can't convert negative int to unsigned" : "int too big to convert");
    }
    return v;
}

nb::object new_float64_vector(std::size_t n, double*& data) {
    static PyObject* empty = numpy_attr("empty");
    nb::object array = nb::steal(PyObject_CallOneArg(empty, nb::int_(n).ptr()));
    if (!array.is_valid()) throw nb::python_error();
    Py_buffer view;
    if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
        throw nb::python_error();
    }
    // The array owns the memory; the view only lent the pointer.
    data = static_cast<double*>(view.buf);
    PyBuffer_Release(&view);
    return array;
}

}  // namespace binding
