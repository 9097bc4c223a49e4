// The Running class: a C API heap type, so that it carries the module name,
// refuses construction and keeps exact method signatures.
#include "control.hpp"

#include <algorithm>
#include <string>

#include "arguments.hpp"
#include "gaussian_process.hpp"

namespace binding::control {

namespace {

// The interpreter allocates this as raw memory and runs no C++ constructor, so it holds a plain
// pointer to a shared_ptr on the heap, not the shared_ptr itself.
struct Object {
    PyObject_HEAD
    std::shared_ptr<AnySlot>* slot;
};

// Follows the raw pointer and then the shared_ptr, without a check for null. running() sets the
// pointer before it gives the object out.
AnySlot& slot_of(PyObject* self) { return **reinterpret_cast<Object*>(self)->slot; }

// Raises a slot's refusal as its class.
[[noreturn]] void raise(const Refusal& r) {
    PyObject* type = r.kind == Refusal::Kind::runtime ? PyExc_RuntimeError : PyExc_ValueError;
    PyErr_SetString(type, r.message.c_str());
    throw nb::python_error();
}

// Only the error is read, so one template serves answers with a value and those without.
template <class T>
void raise_unless(const Answer<T>& a) {
    if (!a) raise(a.error());
}

// A str argument as UTF-8, else the conversion's TypeError naming it.
std::string text_argument(const char* argument, PyObject* value) {
    nb::str s = str_argument(value, argument);
    Py_ssize_t size = 0;
    // The buffer belongs to the str, so it is copied before `s` goes. The size is passed along to
    // keep embedded zeros: "a\0b" gives 3 bytes. A lone surrogate has no UTF-8 form and gives null
    // with the exception set.
    const char* data = PyUnicode_AsUTF8AndSize(s.ptr(), &size);
    if (data == nullptr) throw nb::python_error();
    return std::string(data, static_cast<std::size_t>(size));
}

PyObject* get_method(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"name", nullptr};
    PyObject* name = nullptr;
    // The text after the colon is the function's name for error messages. A failed parse has set
    // its exception already, so null is returned outside guarded.
    if (!parse_arguments(args, kwargs, "O:get", keywords, &name)) return nullptr;
    return guarded([&]() -> nb::object {
        const std::string n = text_argument("name", name);
        auto got = slot_of(self).get(n);
        raise_unless(got);
        return nb::str(got->data(), got->size());
    });
}

PyObject* set_method(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"name", "value", nullptr};
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    if (!parse_arguments(args, kwargs, "OO:set", keywords, &name, &value)) return nullptr;
    return guarded([&]() -> nb::object {
        // Both texts are converted before the slot is touched, so a value that is not a str
        // changes nothing.
        const std::string n = text_argument("name", name);
        const std::string v = text_argument("value", value);
        raise_unless(slot_of(self).set(n, v));
        return nb::none();
    });
}

PyObject* reevaluate_method(PyObject* self, PyObject*) {
    return guarded([&]() -> nb::object {
        raise_unless(slot_of(self).reevaluate());
        return nb::none();
    });
}

PyObject* model_method(PyObject* self, PyObject*) {
    return guarded([&]() -> nb::object {
        auto got = slot_of(self).model();
        raise_unless(got);
        // Two different outcomes: a refusal has raised above, while an empty answer means there is
        // no model and gives None.
        if (!*got) return nb::none();
        return gaussian_process::wrap(std::move((*got)->model), (*got)->genes);
    });
}

// Both model queries: the points converted first, then the slot answers row
// by row; algorithms without a model refuse.
PyObject* model_query(PyObject* self, PyObject* args, PyObject* kwargs, const char* format,
                      Query query) {
    static const char* const keywords[] = {"points", nullptr};
    PyObject* points = nullptr;
    if (!parse_arguments(args, kwargs, format, keywords, &points)) return nullptr;
    return guarded([&]() -> nb::object {
        const ArrayArgument argument = float64_array(points, "points", 2);
        const ArrayData data = read_array(argument);
        // Fills the whole width of `row` from array row i, so `row` must not be wider than the
        // array. It refers to `data` and is valid during this call only.
        auto read = [&data](std::size_t i, std::span<double> row) {
            for (std::size_t j = 0; j < row.size(); ++j) row[j] = data.at(i, j);
        };
        auto values = slot_of(self).query(query, Rows{data.rows(), data.cols(), read});
        raise_unless(values);
        // new_float64_vector points `out` at the new array's storage, which the copy then fills.
        double* out = nullptr;
        nb::object array = new_float64_vector(values->size(), out);
        std::copy(values->begin(), values->end(), out);
        return array;
    });
}

PyObject* acquisition_method(PyObject* self, PyObject* args, PyObject* kwargs) {
    return model_query(self, args, kwargs, "O:acquisition", Query::acquisition);
}

PyObject* feasibility_method(PyObject* self, PyObject* args, PyObject* kwargs) {
    return model_query(self, args, kwargs, "O:feasibility", Query::feasibility);
}

// An instance of a heap type owns a reference to its type. The type is read first and released
// last, since tp_free is reached through it. Deleting the slot pointer gives up this handle's
// share only; the slot lives on while a lender holds it.
void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    delete reinterpret_cast<Object*>(self)->slot;
    type->tp_free(self);
    Py_DECREF(type);
}

// Functions with keywords take three arguments, not PyCFunction's two. METH_KEYWORDS in the table
// makes the interpreter call them with three, so the flag and this cast must go together.
#define BRENVALD_KW(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

// The null entry ends the table. The part of each docstring before the "--" line is the signature
// that Python's inspection shows; `$self` marks the bound argument.
PyMethodDef methods[] = {
    {"get", BRENVALD_KW(get_method), METH_VARARGS | METH_KEYWORDS,
     "get($self, name)\n--\n\nThe current value of a setting, as JSON."},
    {"set", BRENVALD_KW(set_method), METH_VARARGS | METH_KEYWORDS,
     "set($self, name, value)\n--\n\nChanges a setting to `value`, JSON, with the algorithm's "
     "validating setter."},
    {"reevaluate", reevaluate_method, METH_NOARGS,
     "reevaluate($self)\n--\n\nMarks what the algorithm keeps for evaluation by the next "
     "generation's ask."},
    {"model", model_method, METH_NOARGS,
     "model($self)\n--\n\nThe surrogate model that chose the last point, or None."},
    {"acquisition", BRENVALD_KW(acquisition_method), METH_VARARGS | METH_KEYWORDS,
     "acquisition($self, points)\n--\n\nThe acquisition function at `points`, a point per row."},
    {"feasibility", BRENVALD_KW(feasibility_method), METH_VARARGS | METH_KEYWORDS,
     "feasibility($self, points)\n--\n\nThe probability of feasibility at `points`, a point per "
     "row."},
    {nullptr, nullptr, 0, nullptr},
};

#undef BRENVALD_KW

const char DOC[] =
    "The running algorithm, for a control: valid during the control's call only. The Python\n"
    "package wraps it in a class per algorithm, e.g. `RunningGa`.";

PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_methods, methods},
    {Py_tp_doc, const_cast<char*>(DOC)},
    {0, nullptr},
};

// Calling the type from Python raises TypeError, so running() is the way to make one. There is no
// base type flag, so it cannot be subclassed, and no garbage collector flag, so cycles through it
// are not found.
PyType_Spec type_spec = {
    "brenvald._brenvald.Running",
    sizeof(Object),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    slots,
};

// Set once at import; the module keeps its own reference.
PyTypeObject* running_type = nullptr;

}  // namespace

// Needs register_running to have been called, since running_type is null until then.
nb::object running(std::shared_ptr<AnySlot> slot) {
    // Allocated before the Python object and held by a unique_ptr, so a failed tp_alloc frees it.
    // release() hands it to the object, whose dealloc deletes it.
    auto owned = std::make_unique<std::shared_ptr<AnySlot>>(std::move(slot));
    PyObject* self = running_type->tp_alloc(running_type, 0);
    if (self == nullptr) throw nb::python_error();
    reinterpret_cast<Object*>(self)->slot = owned.release();
    // tp_alloc gave a new reference, which is taken over without another increment.
    return nb::steal(self);
}

}  // namespace binding::control

namespace binding {

// Creates the type from its spec and keeps the pointer that running() allocates from.
void register_running(Registry& reg) {
    control::running_type = reg.heap_type(control::type_spec, "Running");
}

}  // namespace binding
