#pragma once
// Python exceptions as owned objects: taken out of the interpreter, made with a
// cause, and put back. Python 3.11 has only the three-part error indicator, so
// the 3.12 single-object calls are reproduced here over it.
#include <nanobind/nanobind.h>

#include <string_view>

namespace binding::exceptions {

namespace nb = nanobind;

// Takes the pending exception (normalised, with its traceback) and clears the
// indicator. When nothing is pending, a SystemError "attempted to fetch
// exception but none was set" stands in. Needs the thread attached.
nb::object fetch();

// The exception of a caught nb::python_error, as an owned object.
nb::object of(const nb::python_error& e);

// Makes `exception` the pending exception.
void restore(nb::object exception);

// A new exception of `type` with `message` as its one argument; a failure to
// make it gives the exception of that failure.
nb::object make(PyObject* type, std::string_view message);

// The same with `cause` as its __cause__.
nb::object make_caused(PyObject* type, std::string_view message, nb::object cause);

// The OSError of the subclass Python gives `errnum` (FileNotFoundError,
// PermissionError, ...), with errno, strerror and filename (the file's name
// as the system's bytes) set and `message` as its text. Its class derives
// from that subclass only to keep the text: the built-in one would show
// "[Errno n] ..." once a filename is set. It pickles as the built-in class.
nb::object os_error(int errnum, std::string_view message, std::string_view filename);

// Makes the classes os_error needs; called once, when the module loads.
void prepare_os_errors();

// Whether `exception` is an instance of `type` or of a subclass.
bool is(nb::handle exception, PyObject* type);

// Warns with `text`, of `category`, from the caller's own line (the first frame outside
// the package). False, with the exception pending, where a filter made it an error.
bool warn(PyObject* category, std::string_view text);

}  // namespace binding::exceptions
