#include "registry.hpp"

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
        added(f.name);
    }
}

void Registry::constant(const char* name, long long value) {
    module.attr(name) = nb::int_(value);
    added(name);
}

}  // namespace binding
