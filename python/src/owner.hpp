#pragma once
// Instances of C API heap types that own one C++ value through a pointer:
// made with the value, which they delete when Python drops them.
#include <nanobind/nanobind.h>

#include <memory>

namespace binding {

namespace nb = nanobind;

template <class T>
struct Owner {
    PyObject_HEAD T* value;
};

template <class T>
T& owned(PyObject* self) {
    return *reinterpret_cast<Owner<T>*>(self)->value;
}

// A new instance of `type` (whose basic size is sizeof(Owner<T>)) that owns `value`.
template <class T>
nb::object make_owner(PyTypeObject* type, std::unique_ptr<T> value) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) throw nb::python_error();
    reinterpret_cast<Owner<T>*>(self)->value = value.release();
    return nb::steal(self);
}

template <class T>
void owner_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    delete reinterpret_cast<Owner<T>*>(self)->value;
    type->tp_free(self);
    Py_DECREF(type);
}

}  // namespace binding
