#include "exceptions.hpp"

#include <string>

namespace binding::exceptions {

nb::object fetch() {
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* e = PyErr_GetRaisedException();
    if (e) return nb::steal(e);
#else
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type) {
        PyErr_NormalizeException(&type, &value, &traceback);
        if (traceback && value) PyException_SetTraceback(value, traceback);
        Py_XDECREF(type);
        Py_XDECREF(traceback);
        if (value) return nb::steal(value);
    }
#endif
    return make(PyExc_SystemError, "attempted to fetch exception but none was set");
}

nb::object of(const nb::python_error& e) { return nb::borrow(e.value()); }

void restore(nb::object exception) {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception.release().ptr());
#else
    PyObject* value = exception.release().ptr();
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    Py_INCREF(type);
    PyErr_Restore(type, value, PyException_GetTraceback(value));
#endif
}

nb::object make(PyObject* type, std::string_view message) {
    PyObject* text =
        PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (!text) return fetch();
    PyObject* e = PyObject_CallOneArg(type, text);
    Py_DECREF(text);
    if (!e) return fetch();
    return nb::steal(e);
}

nb::object make_caused(PyObject* type, std::string_view message, nb::object cause) {
    nb::object e = make(type, message);
    // Steals the cause; also sets __suppress_context__.
    PyException_SetCause(e.ptr(), cause.release().ptr());
    return e;
}

bool is(nb::handle exception, PyObject* type) {
    return PyErr_GivenExceptionMatches(exception.ptr(), type) != 0;
}

}  // namespace binding::exceptions
