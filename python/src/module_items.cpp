#include "module_items.hpp"

#include <deque>

namespace binding {

void Registry::functions(std::span<const Function> table) {
    // The interpreter keeps pointers to the definitions for the module's life;
    // a deque never moves what it holds.
    static std::deque<PyMethodDef> definitions;
    for (const Function& f : table) {
        PyMethodDef& def = definitions.emplace_back(PyMethodDef{
            f.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f.entry)),
            METH_VARARGS | METH_KEYWORDS, f.doc});
        nb::object name = module.attr("__name__");
        nb::object function = nb::steal(PyCFunction_NewEx(&def, module.ptr(), name.ptr()));
        if (!function.is_valid()) throw nb::python_error();
        module.attr(f.name) = function;
        // A name with a leading underscore is the package's helper, not an item.
        if (f.exported && f.name[0] != '_') added(f.name);
    }
}

PyTypeObject* Registry::heap_type(PyType_Spec& type_spec, const char* name) {
    PyObject* type = PyType_FromModuleAndSpec(module.ptr(), &type_spec, nullptr);
    if (type == nullptr) throw nb::python_error();
    // The module's attribute keeps the type alive; the extra reference is the caller's.
    Py_INCREF(type);
    module.attr(name) = nb::steal(type);
    added(name);
    return reinterpret_cast<PyTypeObject*>(type);
}

void Registry::constant(const char* name, long long value) {
    module.attr(name) = nb::int_(value);
    added(name);
}

}  // namespace binding
