/*
 * Turns pending Python exceptions into owned objects and back, and builds new ones. A step that
 * fails while building gives the exception of its own failure, taken with fetch, so callers get an
 * exception object either way. os_error picks from a table of OSError subclasses that
 * prepare_os_errors fills, so that must have run first. warn works the other way round: it reports
 * failure by leaving the exception pending.
 */
#include "exceptions.hpp"

#include <array>
#include <cstring>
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
        // The value may still be null or a bare argument here; this makes it an instance of the
        // type.
        PyErr_NormalizeException(&type, &value, &traceback);
        if (traceback && value) PyException_SetTraceback(value, traceback);
        Py_XDECREF(type);
        Py_XDECREF(traceback);
        if (value) return nb::steal(value);
    }
#endif
    // make falls back to fetch when it fails, but an exception is then pending, so the two don't
    // call each other without end.
    return make(PyExc_SystemError, "attempted to fetch exception but none was set");
}

nb::object of(const nb::python_error& e) { return nb::borrow(e.value()); }

void restore(nb::object exception) {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception.release().ptr());
#else
    PyObject* value = exception.release().ptr();
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    // PyErr_Restore takes over all three references, and Py_TYPE only lends its own; the traceback
    // getter gives a new one or null.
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

namespace {

// Each built-in OSError class and the class os_error makes in its place.
struct Kept {
    PyObject* base;
    const char* name;
    // Null until prepare_os_errors sets it; the reference is held from then on.
    PyObject* kept = nullptr;
};
// OSError comes first because os_error starts from entry 0. The part before the last dot becomes
// `__module__`, so the made classes print under the built-in names.
std::array<Kept, 16> kept_classes = {{
    {PyExc_OSError, "builtins.OSError"},
    {PyExc_BlockingIOError, "builtins.BlockingIOError"},
    {PyExc_ChildProcessError, "builtins.ChildProcessError"},
    {PyExc_ConnectionError, "builtins.ConnectionError"},
    {PyExc_BrokenPipeError, "builtins.BrokenPipeError"},
    {PyExc_ConnectionAbortedError, "builtins.ConnectionAbortedError"},
    {PyExc_ConnectionRefusedError, "builtins.ConnectionRefusedError"},
    {PyExc_ConnectionResetError, "builtins.ConnectionResetError"},
    {PyExc_FileExistsError, "builtins.FileExistsError"},
    {PyExc_FileNotFoundError, "builtins.FileNotFoundError"},
    {PyExc_InterruptedError, "builtins.InterruptedError"},
    {PyExc_IsADirectoryError, "builtins.IsADirectoryError"},
    {PyExc_NotADirectoryError, "builtins.NotADirectoryError"},
    {PyExc_PermissionError, "builtins.PermissionError"},
    {PyExc_ProcessLookupError, "builtins.ProcessLookupError"},
    {PyExc_TimeoutError, "builtins.TimeoutError"},
}};

// The text it was made with, whatever errno and filename hold.
PyObject* kept_str(PyObject* self) {
    PyObject* args = PyObject_GetAttrString(self, "args");
    if (!args) return nullptr;
    PyObject* out = PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 1
                        ? PyObject_Str(PyTuple_GET_ITEM(args, 0))
                        : PyObject_Str(args);
    Py_DECREF(args);
    return out;
}

// Pickled as the built-in class with errno, strerror and filename.
PyObject* kept_reduce(PyObject* self, PyObject*) {
    // The made class bears the name of a built-in one without being it, which pickle refuses; its
    // base is the built-in itself.
    PyObject* base = reinterpret_cast<PyObject*>(Py_TYPE(self)->tp_base);
    PyObject* e = PyObject_GetAttrString(self, "errno");
    // Each step runs only if the one before succeeded, so the first failure stays pending and null
    // goes out.
    PyObject* s = e ? PyObject_GetAttrString(self, "strerror") : nullptr;
    PyObject* f = s ? PyObject_GetAttrString(self, "filename") : nullptr;
    PyObject* out = f ? Py_BuildValue("O(OOO)", base, e, s, f) : nullptr;
    Py_XDECREF(e);
    Py_XDECREF(s);
    Py_XDECREF(f);
    return out;
}

// Static, as the types made from it keep pointing at this table.
PyMethodDef kept_methods[] = {
    {"__reduce__", kept_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void prepare_os_errors() {
    for (Kept& k : kept_classes) {
        PyType_Slot slots[] = {
            {Py_tp_str, reinterpret_cast<void*>(kept_str)},
            {Py_tp_methods, kept_methods},
            {0, nullptr},
        };
        // A basic size of 0 takes the base's layout. Without Py_TPFLAGS_BASETYPE no class can
        // derive from it, so in kept_reduce tp_base is the built-in class.
        PyType_Spec shape = {k.name, 0, 0, Py_TPFLAGS_DEFAULT, slots};
        k.kept = PyType_FromSpecWithBases(&shape, k.base);
        if (!k.kept) throw nb::python_error();
    }
}

nb::object os_error(int errnum, std::string_view message, std::string_view filename) {
    // Python's own choice of class for the errno.
    nb::object probe = nb::steal(PyObject_CallFunction(PyExc_OSError, "is", errnum, ""));
    if (!probe.is_valid()) return fetch();
    // An errno without a subclass of its own stays with OSError. The types are compared exactly,
    // since every entry is also an OSError. ENOENT gives FileNotFoundError.
    PyObject* type = kept_classes[0].kept;
    for (const Kept& k : kept_classes) {
        if (reinterpret_cast<PyObject*>(Py_TYPE(probe.ptr())) == k.base) type = k.kept;
    }
    nb::object e = make(type, message);
    if (!PyErr_GivenExceptionMatches(e.ptr(), type)) return e;  // making it failed
    nb::object code = nb::steal(PyLong_FromLong(errnum));
    nb::object text = nb::steal(PyUnicode_DecodeLocale(std::strerror(errnum), "surrogateescape"));
    nb::object name = nb::steal(PyUnicode_DecodeFSDefaultAndSize(
        filename.data(), static_cast<Py_ssize_t>(filename.size())));
    if (!code.is_valid() || !text.is_valid() || !name.is_valid() ||
        PyObject_SetAttrString(e.ptr(), "errno", code.ptr()) != 0 ||
        PyObject_SetAttrString(e.ptr(), "strerror", text.ptr()) != 0 ||
        PyObject_SetAttrString(e.ptr(), "filename", name.ptr()) != 0) {
        return fetch();
    }
    return e;
}

bool is(nb::handle exception, PyObject* type) {
    return PyErr_GivenExceptionMatches(exception.ptr(), type) != 0;
}

bool warn(PyObject* category, std::string_view text) {
    // The package's helper points the warning past its own frames to the caller's line,
    // and holds it for the caller's thread on the thread of an AskTell's run.
    PyObject* helper = PyImport_ImportModule("brenvald._warn");
    if (helper == nullptr) {
        // The module loaded without its package: it warns from the frame that called it.
        if (!PyErr_ExceptionMatches(PyExc_ImportError)) return false;
        PyErr_Clear();
        // Copied because a string_view need not end in a null byte, which the C call needs.
        return PyErr_WarnEx(category, std::string(text).c_str(), 1) == 0;
    }
    PyObject* message = PyUnicode_FromStringAndSize(text.data(),
                                                    static_cast<Py_ssize_t>(text.size()));
    PyObject* done = message == nullptr ? nullptr
                     : PyObject_CallMethod(helper, "warn", "OO", message, category);
    Py_XDECREF(message);
    Py_DECREF(helper);
    Py_XDECREF(done);
    // Only tells null from not null; the object itself has been let go.
    return done != nullptr;
}

}  // namespace binding::exceptions
