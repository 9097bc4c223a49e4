// The NumPy side of the genome arrays: array creation, ownership of batch
// buffers, per-thread conversion buffers and the refill checks.
#include "genes.hpp"

#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "error.hpp"

namespace binding::genes {

[[noreturn]] static void raise_current() { throw nb::python_error(); }

namespace {

template <class T>
constexpr int type_number() {
    if constexpr (std::is_same_v<T, double>) {
        return NPY_FLOAT64;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return NPY_INT64;
    } else {
        static_assert(std::is_same_v<T, std::uint8_t>);
        static_assert(sizeof(npy_bool) == 1);
        return NPY_BOOL;
    }
}

// The capsule that owns a batch buffer: the array's base object.
constexpr const char* OWNER = "brenvald.genes.buffer";

template <class T>
void free_buffer(PyObject* capsule) {
    delete[] static_cast<T*>(PyCapsule_GetPointer(capsule, OWNER));
}

template <class T>
nb::object new_vector(std::size_t n, const T* values) {
    npy_intp dims[1] = {static_cast<npy_intp>(n)};
    PyObject* a = PyArray_SimpleNew(1, dims, type_number<T>());
    if (!a) raise_current();
    if (n) std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(a)), values, n * sizeof(T));
    return nb::steal(a);
}

// The reference count as the interpreter holds it. A free-threaded build
// keeps a thread-local and a shared count (the shared one shifted by two
// flag bits); the count reads as their sum.
Py_ssize_t reference_count(PyObject* o) {
#ifdef Py_GIL_DISABLED
    std::uint32_t local = _Py_atomic_load_uint32_relaxed(&o->ob_ref_local);
    if (local == _Py_IMMORTAL_REFCNT_LOCAL) return PY_SSIZE_T_MAX;
    Py_ssize_t shared = _Py_atomic_load_ssize_relaxed(&o->ob_ref_shared);
    return static_cast<Py_ssize_t>(local) + (shared >> _Py_REF_SHARED_SHIFT);
#else
    return Py_REFCNT(o);
#endif
}

// Per-thread buffers of the 1-D conversions. `gone` is trivially destructible,
// so it still reads true while the thread tears its buffers down.
struct Buffers {
    std::vector<std::int64_t> integers;
    std::vector<std::uint8_t> bools;
    bool busy = false;
    ~Buffers();
};
thread_local bool gone = false;
thread_local Buffers buffers;
Buffers::~Buffers() { gone = true; }

// Borrows this thread's buffers for one conversion.
class Borrow {
  public:
    Borrow() {
        if (gone) throw brenvald::Bug("genome conversion after its thread's buffers were freed");
        if (buffers.busy) throw brenvald::Bug("genome conversion buffer borrowed twice");
        buffers.busy = true;
    }
    ~Borrow() { buffers.busy = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    Buffers& operator*() const { return buffers; }
};

}  // namespace

nb::object copy_genes(std::span<const double> genes) {
    return new_vector(genes.size(), genes.data());
}

nb::object copy_genes(std::span<const std::int64_t> genes) {
    return new_vector(genes.size(), genes.data());
}

template <class G>
nb::object through_buffer(const G& genome) {
    Borrow borrow;
    if constexpr (std::is_same_v<G, Order>) {
        auto& v = (*borrow).integers;
        v.clear();
        v.resize(genome.len());
        Flat<G>::write(genome, v.data());
        return new_vector(v.size(), v.data());
    } else {
        auto& v = (*borrow).bools;
        v.clear();
        v.resize(genome.len());
        Flat<G>::write(genome, v.data());
        return new_vector(v.size(), v.data());
    }
}

template <class E>
nb::object matrix_of(std::span<const E> genomes) {
    using G = GenomeOf<E>;
    using T = typename Flat<G>::Element;
    Shape shape = shape_of(genomes);
    if (shape != Shape::Ok) {
        std::string text = "genomes of different lengths: " + std::string(shape_text(shape));
        PyErr_SetString(PyExc_ValueError, text.c_str());
        raise_current();
    }
    const std::size_t rows = genomes.size();
    const std::size_t cols = rows ? Flat<G>::len(Row<E>::of(genomes[0])) : 0;
    npy_intp dims[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(cols)};
    if (rows * cols == 0) {
        PyObject* a = PyArray_SimpleNew(2, dims, type_number<T>());
        if (!a) raise_current();
        return nb::steal(a);
    }
    // One allocation, handed to the array without a copy; the capsule frees it
    // when NumPy frees the array.
    std::unique_ptr<T[]> buffer = std::make_unique_for_overwrite<T[]>(rows * cols);
    write_rows(genomes, buffer.get(), cols);
    PyObject* owner = PyCapsule_New(buffer.get(), OWNER, &free_buffer<T>);
    if (!owner) raise_current();
    T* data = buffer.release();
    npy_intp strides[2] = {static_cast<npy_intp>(cols * sizeof(T)),
                           static_cast<npy_intp>(sizeof(T))};
    PyObject* a = PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(type_number<T>()), 2,
                                       dims, strides, data, NPY_ARRAY_CARRAY, nullptr);
    if (!a) {
        Py_DECREF(owner);
        raise_current();
    }
    // Steals the owner, also when it fails.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(a), owner) < 0) {
        Py_DECREF(a);
        raise_current();
    }
    return nb::steal(a);
}

template <class E>
bool refill_matrix_of(nb::handle array, std::span<const E> genomes) {
    using T = typename Flat<GenomeOf<E>>::Element;
    PyObject* o = array.ptr();
    ArrayFacts f;
    f.is_array = o && PyArray_Check(o);
    if (!f.is_array) return false;
    auto* a = reinterpret_cast<PyArrayObject*>(o);
    f.ndim = PyArray_NDIM(a);
    if (f.ndim != 2) return false;
    PyArray_Descr* want = PyArray_DescrFromType(type_number<T>());
    f.element_matches = want && PyArray_EquivTypes(PyArray_DESCR(a), want);
    Py_XDECREF(want);
    f.rows = static_cast<std::size_t>(PyArray_DIM(a, 0));
    f.cols = static_cast<std::size_t>(PyArray_DIM(a, 1));
    // The caller's reference is the only one: no view of this array exists,
    // and no weak reference would see the data change.
    f.only_reference = reference_count(o) == 1 &&
                       reinterpret_cast<PyArrayObject_fields*>(a)->weakreflist == nullptr;
    // Nor does the array view data that others hold.
    PyObject* base = PyArray_BASE(a);
    f.data_unshared = PyArray_CHKFLAGS(a, NPY_ARRAY_OWNDATA) ||
                      (base && PyCapsule_CheckExact(base) && PyCapsule_IsValid(base, OWNER));
    f.c_contiguous = PyArray_IS_C_CONTIGUOUS(a);
    f.aligned = PyArray_ISALIGNED(a);
    f.writeable = PyArray_ISWRITEABLE(a);
    f.has_data = PyArray_DATA(a) != nullptr;
    if (!refillable(f, genomes)) return false;
    write_rows(genomes, static_cast<T*>(PyArray_DATA(a)), f.cols);
    return true;
}

template <class G>
nb::object matrix(std::span<const G> genomes) {
    return matrix_of(genomes);
}
template <class G>
nb::object matrix(std::span<const G* const> genomes) {
    return matrix_of(genomes);
}
template <class G>
bool refill_matrix(nb::handle array, std::span<const G> genomes) {
    return refill_matrix_of(array, genomes);
}
template <class G>
bool refill_matrix(nb::handle array, std::span<const G* const> genomes) {
    return refill_matrix_of(array, genomes);
}

#define BRENVALD_GENES_KIND(G)                                      \
    template nb::object matrix<G>(std::span<const G>);              \
    template nb::object matrix<G>(std::span<const G* const>);       \
    template bool refill_matrix<G>(nb::handle, std::span<const G>); \
    template bool refill_matrix<G>(nb::handle, std::span<const G* const>);
BRENVALD_GENES_KIND(Reals)
BRENVALD_GENES_KIND(AdaptiveReals)
BRENVALD_GENES_KIND(Integers)
BRENVALD_GENES_KIND(Order)
BRENVALD_GENES_KIND(Bits)
#undef BRENVALD_GENES_KIND
template nb::object through_buffer<Order>(const Order&);
template nb::object through_buffer<Bits>(const Bits&);

}  // namespace binding::genes

namespace binding {
void register_genes(Registry&) {
    if (PyArray_ImportNumPyAPI() < 0) genes::raise_current();
}
}  // namespace binding
