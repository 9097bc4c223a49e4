#include "convert.hpp"

#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <atomic>
#include <cstring>

#include "arguments.hpp"
#include "exceptions.hpp"
#include "text/fill.hpp"

namespace binding {

double float_value(PyObject* value) {
    // A float (NumPy's float64 is one) or an int is never an array.
    if (PyFloat_Check(value) || PyLong_Check(value)) return PyFloat_AsDouble(value);
    if (PyArray_ImportNumPyAPI() < 0) return -1.0;
    if (PyArray_Check(value) && PyArray_NDIM(reinterpret_cast<PyArrayObject*>(value)) > 0) {
        PyErr_SetString(PyExc_TypeError,
                        "only 0-dimensional arrays can be converted to Python scalars");
        return -1.0;
    }
    return PyFloat_AsDouble(value);
}

namespace fitness {

namespace ex = exceptions;

// A sequence of objectives that never ends is read no further than this.
constexpr std::size_t max_items = std::size_t{1} << 24;

void prepare_arrays() {
    if (PyArray_ImportNumPyAPI() < 0) throw nb::python_error();
}

std::string type_name(nb::handle object) {
    PyObject* name = PyType_GetName(Py_TYPE(object.ptr()));
    if (!name) {
        PyErr_Clear();
        return "?";
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name, &size);
    std::string out = text ? std::string(text, static_cast<std::size_t>(size)) : "?";
    if (!text) PyErr_Clear();
    Py_DECREF(name);
    return out;
}

std::string item_types(nb::handle tuple) {
    std::string out = "(";
    const Py_ssize_t n = PyTuple_GET_SIZE(tuple.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += fitness::type_name(PyTuple_GET_ITEM(tuple.ptr(), i));
    }
    out += ")";
    return out;
}

namespace {

// The qualified name of the object's type, as the kind errors show it.
std::string qualified_name(nb::handle object) {
    PyObject* name = PyType_GetQualName(Py_TYPE(object.ptr()));
    if (!name) {
        PyErr_Clear();
        return "?";
    }
    const char* text = PyUnicode_AsUTF8(name);
    std::string out = text ? text : "?";
    if (!text) PyErr_Clear();
    Py_DECREF(name);
    return out;
}

nb::object kind_error(nb::handle object, const char* expected) {
    if (object.is_none()) {
        return ex::make(PyExc_TypeError,
                        brenvald::text::fill("'None' is not an instance of '{}'", expected));
    }
    return ex::make(PyExc_TypeError, brenvald::text::fill("'{}' object is not an instance of '{}'",
                                                          qualified_name(object), expected));
}

nb::object value_error(const std::string& message) { return ex::make(PyExc_ValueError, message); }

// Whether `o` is one of numpy's complex numbers (a scalar or a 0-d array) whose
// imaginary part is not 0: numpy's float conversion keeps the real part with no
// more than a warning, and that is a wrong number, not the value.
bool imaginary(nb::handle o) {
    const bool complex_scalar = PyArray_IsScalar(o.ptr(), ComplexFloating);
    const bool complex_array =
        PyArray_Check(o.ptr()) && PyArray_ISCOMPLEX(reinterpret_cast<PyArrayObject*>(o.ptr()));
    if (!complex_scalar && !complex_array) return false;
    PyObject* imag = PyObject_GetAttrString(o.ptr(), "imag");
    if (!imag) {
        PyErr_Clear();
        return false;
    }
    const double d = PyFloat_AsDouble(imag);
    Py_DECREF(imag);
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return d != 0.0;
}

// Whether `o` is a masked value (np.ma.masked, or a 0-d masked array whose value is
// masked): its float conversion gives NaN with no more than a warning, which would read
// as an invalid solution rather than as a value left out.
bool masked(nb::handle o) {
    if (!PyArray_Check(o.ptr()) || PyArray_CheckExact(o.ptr()) ||
        PyArray_NDIM(reinterpret_cast<PyArrayObject*>(o.ptr())) != 0) {
        return false;
    }
    // numpy imports numpy.ma itself, so this finds it loaded; held for the process. Not a
    // function-local static: its guard, held across Python code, could deadlock threads.
    static std::atomic<PyObject*> found{nullptr};
    PyObject* masked_array = found.load(std::memory_order_acquire);
    if (!masked_array) {
        PyObject* ma = PyImport_ImportModule("numpy.ma");
        masked_array = ma ? PyObject_GetAttrString(ma, "MaskedArray") : nullptr;
        Py_XDECREF(ma);
        if (!masked_array) {
            PyErr_Clear();
            return false;
        }
        PyObject* expected = nullptr;
        if (!found.compare_exchange_strong(expected, masked_array, std::memory_order_acq_rel)) {
            Py_DECREF(masked_array);
            masked_array = expected;
        }
    }
    if (!PyType_Check(masked_array) ||
        !PyObject_TypeCheck(o.ptr(), reinterpret_cast<PyTypeObject*>(masked_array))) {
        return false;
    }
    PyObject* mask = PyObject_GetAttrString(o.ptr(), "mask");
    const int truth = mask ? PyObject_IsTrue(mask) : -1;
    Py_XDECREF(mask);
    if (truth < 0) PyErr_Clear();
    return truth == 1;
}

// The text a 0-d array of strings holds (or an object one holding a str or bytes), which
// numpy's float conversion parses as a number, where a str answered is refused; a null
// object for any other value.
nb::object zero_d_text(nb::handle o) {
    if (!PyArray_Check(o.ptr())) return {};
    auto* a = reinterpret_cast<PyArrayObject*>(o.ptr());
    const int type = PyArray_TYPE(a);
    if (PyArray_NDIM(a) != 0 ||
        (type != NPY_UNICODE && type != NPY_STRING && type != NPY_OBJECT)) {
        return {};
    }
    PyObject* item = PyObject_CallMethod(o.ptr(), "item", nullptr);
    if (!item) {
        PyErr_Clear();
        return {};
    }
    nb::object held = nb::steal(item);
    if (!PyUnicode_Check(item) && !PyBytes_Check(item)) return {};
    return held;
}

// Another library's array (JAX's, an array-API one): what the package notes for a list or
// a NumPy array given for one objective's score holds for it too, though its type is its own.
bool array_like(nb::handle o) {
    // (NumPy's own numbers have __array__ too: a complex128 is a number refused, no array.)
    if (PyList_Check(o.ptr()) || PyTuple_Check(o.ptr()) || PyArray_Check(o.ptr()) ||
        PyArray_IsScalar(o.ptr(), Generic)) {
        return false;
    }
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(o.ptr()));
    for (const char* name : {"__array__", "__dlpack__", "__array_namespace__"}) {
        if (PyObject_HasAttrString(type, name)) return true;
    }
    return false;
}

// An exact float directly; anything else through float_value, where -1.0 is
// a failure only with an exception pending.
Converted<double> number(nb::handle o) {
    if (PyFloat_CheckExact(o.ptr())) return PyFloat_AS_DOUBLE(o.ptr());
    if (masked(o)) {
        return std::unexpected(
            ex::make(PyExc_TypeError,
                     "a masked value is no number: return None for an invalid solution, NaN "
                     "for a score unknown, or the value itself"));
    }
    if (imaginary(o)) {
        return std::unexpected(ex::make(
            PyExc_TypeError,
            brenvald::text::fill("a {} with an imaginary part other than 0 is not a real number: "
                                 "give its real part (.real) if that is the value",
                                 fitness::type_name(o))));
    }
    if (nb::object text = zero_d_text(o); text.is_valid()) {
        std::string shown = "?";
        if (PyObject* r = PyObject_Repr(text.ptr())) {
            if (const char* s = PyUnicode_AsUTF8(r)) shown = s;
            Py_DECREF(r);
        }
        PyErr_Clear();
        if (shown.size() > 200) {
            // Cut at a character's first byte, as the package's own echoes are cut.
            std::size_t cut = 200;
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
            shown = shown.substr(0, cut) + "\u2026";
        }
        return std::unexpected(ex::make(
            PyExc_TypeError,
            brenvald::text::fill("an array of text ({}) is no number, though NumPy would parse "
                                 "it as one: return the number itself, float(text) where the "
                                 "text spells it",
                                 shown)));
    }
    const double d = float_value(o.ptr());
    if (d == -1.0 && PyErr_Occurred()) return std::unexpected(ex::fetch());
    return d;
}

// A float64 array read in place through its strides; elements are read
// bytewise, so unaligned data is read correctly.
struct Vector {
    const char* data = nullptr;
    std::size_t n = 0;
    npy_intp stride = 0;
    double operator()(std::size_t i) const {
        double d;
        std::memcpy(&d, data + static_cast<npy_intp>(i) * stride, sizeof d);
        return d;
    }
    // Logical order into `out`, one block copy when the layout allows.
    void copy_to(double* out) const {
        if (stride == static_cast<npy_intp>(sizeof(double))) {
            if (n) std::memcpy(out, data, n * sizeof(double));
            return;
        }
        for (std::size_t i = 0; i < n; ++i) out[i] = (*this)(i);
    }
};

struct Matrix {
    const char* data = nullptr;
    std::size_t rows = 0;
    std::size_t cols = 0;
    npy_intp row_stride = 0;
    npy_intp col_stride = 0;
    double operator()(std::size_t i, std::size_t j) const {
        double d;
        std::memcpy(
            &d,
            data + static_cast<npy_intp>(i) * row_stride + static_cast<npy_intp>(j) * col_stride,
            sizeof d);
        return d;
    }
    // Row-major into `out`.
    void copy_to(double* out) const {
        const auto item = static_cast<npy_intp>(sizeof(double));
        if (col_stride == item && row_stride == static_cast<npy_intp>(cols) * item) {
            if (rows != 0 && cols != 0) std::memcpy(out, data, rows * cols * sizeof(double));
            return;
        }
        for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t j = 0; j < cols; ++j) out[i * cols + j] = (*this)(i, j);
        }
    }
};

// An ndarray (or subclass) of `ndim` dimensions with a dtype equivalent to
// float64; nothing is converted.
PyArrayObject* float64_array(nb::handle o, int ndim) {
    if (!PyArray_Check(o.ptr())) return nullptr;
    auto* a = reinterpret_cast<PyArrayObject*>(o.ptr());
    if (PyArray_NDIM(a) != ndim) return nullptr;
    static PyArray_Descr* const float64 = PyArray_DescrFromType(NPY_FLOAT64);
    if (!PyArray_EquivTypes(PyArray_DESCR(a), float64)) return nullptr;
    return a;
}

Converted<Vector> vector(nb::handle o) {
    PyArrayObject* a = float64_array(o, 1);
    if (!a) return std::unexpected(kind_error(o, "ndarray"));
    return Vector{static_cast<const char*>(PyArray_DATA(a)),
                  static_cast<std::size_t>(PyArray_DIM(a, 0)), PyArray_STRIDE(a, 0)};
}

Converted<Matrix> matrix(nb::handle o) {
    PyArrayObject* a = float64_array(o, 2);
    if (!a) return std::unexpected(kind_error(o, "ndarray"));
    return Matrix{
        static_cast<const char*>(PyArray_DATA(a)), static_cast<std::size_t>(PyArray_DIM(a, 0)),
        static_cast<std::size_t>(PyArray_DIM(a, 1)), PyArray_STRIDE(a, 0), PyArray_STRIDE(a, 1)};
}

// A tuple (or subclass) of exactly `len` items, with the kind and length
// errors of batch answers.
Done tuple_of(nb::handle o, Py_ssize_t len) {
    if (!PyTuple_Check(o.ptr())) return std::unexpected(kind_error(o, "tuple"));
    const Py_ssize_t got = PyTuple_GET_SIZE(o.ptr());
    if (got != len) {
        return std::unexpected(value_error(brenvald::text::fill(
            "expected tuple of length {}, but got tuple of length {}", len, got)));
    }
    return {};
}

nb::handle item(nb::handle tuple, Py_ssize_t i) { return PyTuple_GET_ITEM(tuple.ptr(), i); }

bool is_tuple_of(nb::handle o, Py_ssize_t len) {
    return PyTuple_Check(o.ptr()) && PyTuple_GET_SIZE(o.ptr()) == len;
}

// What a fitness returned, as a shape message names it: a tuple by its length,
// since "not tuple" reads wrong when a tuple of another length came back.
nb::object shape_error(const char* form, nb::handle result) {
    std::string got = PyTuple_Check(result.ptr())
                          ? brenvald::text::fill("a tuple of {}", PyTuple_GET_SIZE(result.ptr()))
                          : fitness::type_name(result);
    return ex::make(PyExc_TypeError, brenvald::text::fill(form, got));
}

// "{} has {} values, for {}" unless the counts agree.
Done fits(const char* name, std::size_t count, std::span<double> slot) {
    if (count == slot.size()) return {};
    return std::unexpected(
        value_error(brenvald::text::fill("{} has {} values, for {}", name, count, slot.size())));
}

Done copy(const char* name, std::span<double> slot, const Vector& v) {
    if (auto ok = fits(name, v.n, slot); !ok) return ok;
    v.copy_to(slot.data());
    return {};
}

Done copy(const char* name, std::span<double> slot, const Matrix& m) {
    if (auto ok = fits(name, m.rows * m.cols, slot); !ok) return ok;
    m.copy_to(slot.data());
    return {};
}

nb::object count_error(std::size_t got, std::size_t n) {
    return value_error(brenvald::text::fill(
        "the batch fitness function returned {} scores for {} genomes", got, n));
}

// (scores, second item): the tuple and the scores vector of a batch answer.
Converted<Vector> batch_scores(nb::handle result) {
    if (auto ok = tuple_of(result, 2); !ok) return std::unexpected(std::move(ok.error()));
    return vector(item(result, 0));
}

// (scores, violations or None): the tuple, then the scores as `read` takes
// them, then the violations; the first refusal is the answer's error.
template <class Scores>
Converted<std::pair<Scores, std::optional<Vector>>> batch_answer(
    nb::handle result, Converted<Scores> (*read)(nb::handle)) {
    if (auto ok = tuple_of(result, 2); !ok) return std::unexpected(std::move(ok.error()));
    auto scores = read(item(result, 0));
    if (!scores) return std::unexpected(std::move(scores.error()));
    std::optional<Vector> violations;
    if (nb::handle second = item(result, 1); !second.is_none()) {
        auto v = vector(second);
        if (!v) return std::unexpected(std::move(v.error()));
        violations = *v;
    }
    return std::pair{*scores, violations};
}

// A coroutine refused as an answer is closed: never started, it would only warn at its
// collection that it was never awaited, after the refusal that says what to do.
void close_unawaited(nb::handle result) {
    if (!PyCoro_CheckExact(result.ptr())) return;
    PyObject* closed = PyObject_CallMethod(result.ptr(), "close", nullptr);
    if (closed) {
        Py_DECREF(closed);
    } else {
        PyErr_Clear();
    }
}

}  // namespace

Converted<Value> value(nb::handle result) {
    if (result.is_none()) return Value::invalid();
    if (PyTuple_Check(result.ptr())) {
        const Py_ssize_t len = PyTuple_GET_SIZE(result.ptr());
        if (len != 2) {
            return std::unexpected(ex::make(
                PyExc_TypeError,
                brenvald::text::fill("a fitness function's tuple is (score, constraint violation), "
                                     "two numbers, not a tuple of length {}",
                                     len)));
        }
        auto score = number(item(result, 0));
        auto violation = score ? number(item(result, 1)) : score;
        if (!violation) {
            nb::object e = std::move(violation.error());
            if (!ex::is(e, PyExc_TypeError)) return std::unexpected(std::move(e));
            return std::unexpected(ex::make_caused(
                PyExc_TypeError,
                brenvald::text::fill("a fitness function's tuple is (score, constraint violation), "
                                     "two numbers, not {}",
                                     item_types(result)),
                std::move(e)));
        }
        return Value::of_constrained(*score, *violation);
    }
    auto score = number(result);
    if (!score) {
        nb::object e = std::move(score.error());
        // PyTorch's tensor of several values refuses float() with a ValueError of its own
        // words: refused as NumPy's array of them is, naming what a fitness returns.
        const bool tensor = ex::is(e, PyExc_ValueError) && array_like(result);
        if (!ex::is(e, PyExc_TypeError) && !tensor) return std::unexpected(std::move(e));
        close_unawaited(result);
        nb::object refused = ex::make_caused(
            PyExc_TypeError,
            brenvald::text::fill("a fitness function returns a number, None (an invalid solution) "
                                 "or a tuple (score, constraint violation), not {}",
                                 fitness::type_name(result)),
            std::move(e));
        if (array_like(result)) refused.attr("_array_answer") = true;
        return std::unexpected(std::move(refused));
    }
    return Value::of_score(*score);
}

Converted<std::vector<Value>> values(nb::handle result, std::size_t n) {
    auto answer = batch_answer(result, &vector);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto& [scores, violations] = *answer;
    if (scores.n != n) return std::unexpected(count_error(scores.n, n));
    if (violations && violations->n != n) return std::unexpected(count_error(violations->n, n));
    std::vector<Value> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        out.push_back(violations ? Value::of_constrained(scores(k), (*violations)(k))
                                 : Value::of_score(scores(k)));
    }
    return out;
}

Converted<std::vector<Value>> values_with_gradients(nb::handle result, std::size_t n,
                                                    Slot gradients) {
    auto scores = batch_scores(result);
    if (!scores) return std::unexpected(std::move(scores.error()));
    if (scores->n != n) return std::unexpected(count_error(scores->n, n));
    if (gradients) {
        if (auto ok = gradient_rows(item(result, 1), *gradients, n); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    }
    std::vector<Value> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) out.push_back(Value::of_score((*scores)(k)));
    return out;
}

Done gradient_rows(nb::handle array, std::span<double> gradients, std::size_t n) {
    auto m = matrix(array);
    if (!m) return std::unexpected(std::move(m.error()));
    const std::size_t d = n == 0 ? 0 : gradients.size() / n;
    if (m->rows != n || m->cols != d) {
        return std::unexpected(value_error(
            brenvald::text::fill("the gradients have shape ({}, {}), for {} genomes of {} genes",
                                 m->rows, m->cols, n, d)));
    }
    m->copy_to(gradients.data());
    return {};
}

Converted<Value> value_with_gradient(nb::handle result, Slot gradient) {
    if (!is_tuple_of(result, 2)) {
        return std::unexpected(shape_error(
            "with combined_gradient=True, the fitness function returns a tuple (value, "
            "gradient), not {}",
            result));
    }
    auto v = value(item(result, 0));
    if (!v) return v;
    if (gradient) {
        if (auto ok = gradient_into(item(result, 1), *gradient); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    }
    return v;
}

Done gradient_into(nb::handle array, std::span<double> gradient) {
    auto v = vector(array);
    if (!v) return std::unexpected(std::move(v.error()));
    if (v->n != gradient.size()) {
        return std::unexpected(value_error(brenvald::text::fill(
            "the gradient has {} values, for {} genes", v->n, gradient.size())));
    }
    v->copy_to(gradient.data());
    return {};
}

namespace {

nb::object constraint_count_error(std::size_t got, std::uint64_t expected) {
    return value_error(brenvald::text::fill(
        "the fitness function returns {} constraint values, for {} constraints", got, expected));
}

}  // namespace

Converted<Value> with_values(nb::handle result, std::optional<std::uint64_t> expected,
                             Slot constraint_values) {
    if (!is_tuple_of(result, 2)) {
        return std::unexpected(
            shape_error("with constraints, the fitness function returns a tuple "
                        "(value, constraint values), not {}",
                        result));
    }
    auto v = number(item(result, 0));
    if (!v) return std::unexpected(std::move(v.error()));
    auto g = vector(item(result, 1));
    if (!g) return std::unexpected(std::move(g.error()));
    if (expected && g->n != *expected) {
        return std::unexpected(constraint_count_error(g->n, *expected));
    }
    if (constraint_values) {
        if (auto ok = copy("the constraint values", *constraint_values, *g); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    }
    return Value::of_constrained(*v, violation_sum(g->n, *g));
}

Converted<Value> with_constraints(nb::handle result, std::optional<std::uint64_t> expected,
                                  const Extras* extras) {
    if (!is_tuple_of(result, 4)) {
        return std::unexpected(shape_error(
            "with combined_gradient=True and constraints, the fitness function returns a tuple "
            "(value, gradient, constraint values, jacobian), not {}",
            result));
    }
    auto v = number(item(result, 0));
    if (!v) return std::unexpected(std::move(v.error()));
    auto g = vector(item(result, 2));
    if (!g) return std::unexpected(std::move(g.error()));
    const std::size_t m = g->n;
    if (expected && m != *expected) return std::unexpected(constraint_count_error(m, *expected));
    if (extras) {
        if (extras->gradient) {
            auto grad = vector(item(result, 1));
            if (!grad) return std::unexpected(std::move(grad.error()));
            if (auto ok = copy("the gradient", *extras->gradient, *grad); !ok) {
                return std::unexpected(std::move(ok.error()));
            }
        }
        if (extras->constraint_values) {
            if (auto ok = copy("the constraint values", *extras->constraint_values, *g); !ok) {
                return std::unexpected(std::move(ok.error()));
            }
        }
        if (extras->jacobian) {
            auto jac = matrix(item(result, 3));
            if (!jac) return std::unexpected(std::move(jac.error()));
            const std::size_t d = extras->jacobian->size() / (m > 1 ? m : 1);
            if (jac->rows != m || jac->cols != d) {
                return std::unexpected(value_error(brenvald::text::fill(
                    "the jacobian has shape ({}, {}), for {} constraints of {} genes", jac->rows,
                    jac->cols, m, d)));
            }
            if (auto ok = copy("the jacobian", *extras->jacobian, *jac); !ok) {
                return std::unexpected(std::move(ok.error()));
            }
        }
    }
    return Value::of_constrained(*v, violation_sum(m, *g));
}

Converted<std::vector<Value>> values_with_constraint_rows(nb::handle result, std::size_t n,
                                                          std::uint64_t m, Slot constraint_values) {
    auto scores = batch_scores(result);
    if (!scores) return std::unexpected(std::move(scores.error()));
    if (scores->n != n) return std::unexpected(count_error(scores->n, n));
    auto g = matrix(item(result, 1));
    if (!g) return std::unexpected(std::move(g.error()));
    if (g->rows != n || g->cols != m) {
        return std::unexpected(value_error(brenvald::text::fill(
            "the constraint values have shape ({}, {}), for {} genomes of {} constraints",
            g->rows, g->cols, n, m)));
    }
    if (constraint_values) {
        if (auto ok = copy("the constraint values", *constraint_values, *g); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    }
    std::vector<Value> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Matrix& rows = *g;
        out.push_back(Value::of_constrained(
            (*scores)(k), violation_sum(g->cols, [&](std::size_t j) { return rows(k, j); })));
    }
    return out;
}

Converted<Value> value_without_values(nb::handle result) {
    return with_values(result, std::nullopt, std::nullopt);
}

Converted<Value> value_without_gradient(nb::handle result) {
    return value_with_gradient(result, std::nullopt);
}

Converted<Value> value_without_derivatives(nb::handle result) {
    return with_constraints(result, std::nullopt, nullptr);
}

namespace {

// The `ndim` another library's array or table tells (a pandas DataFrame's is 2); 0 for a
// list, a tuple, a NumPy array (whose rows are refused as items) and what tells none.
Converted<long> table_dimensions(nb::handle o) {
    if (PyList_Check(o.ptr()) || PyTuple_Check(o.ptr()) || PyArray_Check(o.ptr())) return 0;
    PyObject* ndim = PyObject_GetAttrString(o.ptr(), "ndim");
    if (!ndim) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return std::unexpected(ex::fetch());
        PyErr_Clear();
        return 0;
    }
    long dims = PyLong_CheckExact(ndim) ? PyLong_AsLong(ndim) : 0;
    Py_DECREF(ndim);
    if (dims == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        dims = 0;
    }
    return dims;
}

}  // namespace

Converted<std::array<double, 6>> objectives(nb::handle sequence, std::size_t m) {
    std::array<double, 6> out{};
    std::size_t count = 0;
    // The reading's failure, before the count is looked at.
    nb::object failure;
    if (PyUnicode_Check(sequence.ptr())) {
        failure = ex::make(PyExc_TypeError, "a string is not a sequence of numbers");
    } else if (auto dims = table_dimensions(sequence); !dims) {
        failure = std::move(dims.error());
    } else if (*dims > 1) {
        // A one-row DataFrame iterates over its column names, which would read as scores.
        failure = ex::make(PyExc_TypeError,
                           brenvald::text::fill("an answer of {} dimensions ({}) is no sequence "
                                                "of scores, and a table iterates over its column "
                                                "names: return its one row of scores, such as "
                                                "table.to_numpy()[0]",
                                                *dims, fitness::type_name(sequence)));
    } else if (!PySequence_Check(sequence.ptr())) {
        failure = kind_error(sequence, "Sequence");
    } else {
        PyObject* it = PyObject_GetIter(sequence.ptr());
        if (!it) {
            failure = ex::fetch();
        } else {
            // Every item is read before the count is judged, but a sequence
            // that never ends stops at the size limit.
            while (count <= max_items) {
                PyObject* x = PyIter_Next(it);
                if (!x) {
                    if (PyErr_Occurred()) failure = ex::fetch();
                    break;
                }
                auto d = number(x);
                Py_DECREF(x);
                if (!d) {
                    failure = std::move(d.error());
                    break;
                }
                if (count < out.size()) out[count] = *d;
                ++count;
            }
            Py_DECREF(it);
        }
    }
    if (failure.is_valid()) {
        if (!ex::is(failure, PyExc_TypeError)) return std::unexpected(std::move(failure));
        close_unawaited(sequence);
        return std::unexpected(ex::make_caused(
            PyExc_TypeError,
            brenvald::text::fill("a multi-objective fitness function returns a sequence of {} "
                                 "numbers, None (an invalid solution) or a tuple (scores, "
                                 "constraint violation), not {}",
                                 m, fitness::type_name(sequence)),
            std::move(failure)));
    }
    if (count != m) {
        return std::unexpected(value_error(brenvald::text::fill(
            "the fitness function returned {} scores, for {} objectives", count, m)));
    }
    return out;
}

namespace {

// The violation of a (scores, violation) tuple that is not a number.
nb::object not_numbers(nb::object e, nb::handle tuple) {
    if (!ex::is(e, PyExc_TypeError)) return e;
    return ex::make_caused(
        PyExc_TypeError,
        brenvald::text::fill("a multi-objective fitness function's tuple is (scores, constraint "
                             "violation), the violation a number, not {}",
                             item_types(tuple)),
        std::move(e));
}

}  // namespace

Converted<MultiValue> multi_value(nb::handle result, std::size_t m) {
    if (result.is_none()) return MultiValue::invalid(m);
    if (is_tuple_of(result, 2)) {
        nb::handle first = item(result, 0);
        bool first_is_number = PyFloat_CheckExact(first.ptr());
        if (!first_is_number) {
            const double d = float_value(first.ptr());
            if (d == -1.0 && PyErr_Occurred()) {
                nb::object e = ex::fetch();
                // PyTorch's tensor of several values refuses float() with a ValueError, not
                // NumPy's TypeError: it is the scores of a (scores, violation) all the same.
                const bool several = ex::is(e, PyExc_ValueError) &&
                                     (PySequence_Check(first.ptr()) || array_like(first));
                if (!ex::is(e, PyExc_TypeError) && !several) return std::unexpected(std::move(e));
            } else {
                first_is_number = true;
            }
        }
        if (!first_is_number) {
            auto violation = number(item(result, 1));
            if (!violation)
                return std::unexpected(not_numbers(std::move(violation.error()), result));
            auto scores = objectives(first, m);
            if (!scores) return std::unexpected(std::move(scores.error()));
            return MultiValue::of_constrained(std::span<const double>(scores->data(), m),
                                              *violation);
        }
    }
    auto scores = objectives(result, m);
    if (!scores) return std::unexpected(std::move(scores.error()));
    return MultiValue::of_scores(std::span<const double>(scores->data(), m));
}

Converted<std::vector<MultiValue>> multi_values(nb::handle result, std::size_t n, std::size_t m) {
    auto answer = batch_answer(result, &matrix);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto& [scores, violations] = *answer;
    if (scores.rows != n) return std::unexpected(count_error(scores.rows, n));
    if (scores.cols != m) {
        return std::unexpected(value_error(brenvald::text::fill(
            "the batch fitness function returned {} scores per genome, for {} objectives",
            scores.cols, m)));
    }
    if (violations && violations->n != n) return std::unexpected(count_error(violations->n, n));
    std::vector<MultiValue> out;
    out.reserve(n);
    std::array<double, 6> row{};
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < m; ++j) row[j] = scores(i, j);
        const std::span<const double> r(row.data(), m);
        out.push_back(violations ? MultiValue::of_constrained(r, (*violations)(i))
                                 : MultiValue::of_scores(r));
    }
    return out;
}

namespace {

template <std::size_t M>
Converted<MultiValue> multi_value_of(nb::handle result) {
    return multi_value(result, M);
}

}  // namespace

Converter<MultiValue> multi_converter(std::size_t m) {
    switch (m) {
        case 2:
            return &multi_value_of<2>;
        case 3:
            return &multi_value_of<3>;
        case 4:
            return &multi_value_of<4>;
        case 5:
            return &multi_value_of<5>;
        case 6:
            return &multi_value_of<6>;
        default:
            break;
    }
    throw brenvald::Bug("a multi-objective run has 2 to 6 objectives");
}

}  // namespace fitness

}  // namespace binding
