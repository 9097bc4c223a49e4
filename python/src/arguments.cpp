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

const char* python_type_name(nb::handle value) { return Py_TYPE(value.ptr())->tp_name; }

}  // namespace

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

ReadVector float64_vector(nb::handle value, const char* argument) {
    const char* expected = "expected a one-dimensional float64 NumPy array, got {}";
    const int is_array = PyObject_IsInstance(value.ptr(), ndarray_type());
    if (is_array < 0) throw nb::python_error();
    if (is_array == 0) {
        raise_argument_error(PyExc_TypeError, argument,
                             brenvald::text::fill(expected, python_type_name(value)));
    }
    ReadVector out;
    if (nb::try_cast(value, out, /*convert=*/false)) return out;

    nb::handle array = value;
    const bool is_float64 = array.attr("dtype").equal(nb::str("float64"));
    const auto ndim = nb::cast<long>(array.attr("ndim"));
    if (!is_float64) {
        const nb::object dtype_object = array.attr("dtype");
        const nb::str dtype{nb::handle(dtype_object)};
        raise_argument_error(
            PyExc_TypeError, argument,
            brenvald::text::fill(expected,
                                 brenvald::text::fill("an array of dtype {}", dtype.c_str())));
    }
    if (ndim != 1) {
        raise_argument_error(
            PyExc_TypeError, argument,
            brenvald::text::fill(expected,
                                 brenvald::text::fill("an array of {} dimensions", ndim)));
    }
    // A float64 view whose stride is not a whole number of elements (a field of a
    // packed record array) cannot be read in place: read a copy, in index order.
    nb::object copy = nb::module_::import_("numpy").attr("ascontiguousarray")(value);
    if (nb::try_cast(copy, out, /*convert=*/false)) return out;
    raise_argument_error(PyExc_TypeError, argument,
                         brenvald::text::fill(expected, "an array that cannot be read"));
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
