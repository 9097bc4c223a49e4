#pragma once
// Registration of the module's items: each is added as an attribute and its
// name appended to __all__, in the order module.cpp calls the areas.
#include <nanobind/nanobind.h>

#include <span>

namespace binding {

namespace nb = nanobind;

// A module function written against the plain CPython calling convention, so
// that it carries an exact text signature: `doc` is "name(parameters)\n--\n\n"
// followed by the docstring.
struct Function {
    const char* name;
    PyObject* (*entry)(PyObject* self, PyObject* args, PyObject* kwargs);
    const char* doc;
    // False for a function of the package's own, left out of __all__.
    bool exported = true;
};

struct Registry {
    nb::module_ module;
    nb::list all;

    // Adds the functions of a table, in table order (those whose name starts
    // with an underscore stay out of __all__).
    void functions(std::span<const Function> table);
    // Adds a class made from `type_spec` (a C API heap type) under `name`; the
    // returned type is also held by the caller, for making instances.
    PyTypeObject* heap_type(PyType_Spec& type_spec, const char* name);
    // Adds an integer constant.
    void constant(const char* name, long long value);
    // Call after the item named `name` is on the module (a class made with
    // nb::class_<T>(reg.module, name), for one).
    void added(const char* name) { all.append(nb::str(name)); }
};

// An area of the module adds its items, in their order.
using Area = void (*)(Registry&);

}  // namespace binding
