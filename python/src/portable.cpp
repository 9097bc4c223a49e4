// portable_math: the library's own elementary functions over NumPy arrays.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "arguments.hpp"
#include "math.hpp"
#include "registry.hpp"

namespace binding {

namespace {

using Unary = void (*)(const double*, std::int64_t, std::size_t, double*);
using Binary = void (*)(const double*, std::int64_t, const double*, std::int64_t, std::size_t,
                        double*);

// One loop per function so the inner call is direct; the library's own exp
// and ln are inline, the rest go two values at a time (math::lanes).
template <auto F>
void map1(const double* a, std::int64_t sa, std::size_t n, double* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = F(a[static_cast<std::int64_t>(i) * sa]);
}

struct Function {
    std::string_view name;
    Unary unary;    // set for a function of one argument
    Binary binary;  // set for a function of two
};

namespace m = brenvald::math;
namespace lanes = brenvald::math::lanes;

constexpr Function functions[] = {
    {"sin", lanes::sin, nullptr},     {"cos", lanes::cos, nullptr},
    {"tan", lanes::tan, nullptr},     {"asin", lanes::asin, nullptr},
    {"acos", lanes::acos, nullptr},   {"atan", lanes::atan, nullptr},
    {"sinh", lanes::sinh, nullptr},   {"cosh", lanes::cosh, nullptr},
    {"tanh", lanes::tanh, nullptr},   {"exp", map1<m::exp>, nullptr},
    {"exp2", lanes::exp2, nullptr},   {"expm1", lanes::exp_m1, nullptr},
    {"log", map1<m::ln>, nullptr},    {"log2", lanes::log2, nullptr},
    {"log10", lanes::log10, nullptr}, {"log1p", lanes::ln_1p, nullptr},
    {"cbrt", lanes::cbrt, nullptr},   {"pow", nullptr, lanes::powf},
    {"atan2", nullptr, lanes::atan2}, {"hypot", nullptr, lanes::hypot},
};

const Function* find(nb::str name) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
    if (text == nullptr) {  // lone surrogates: not a name of the table
        PyErr_Clear();
        return nullptr;
    }
    const std::string_view wanted(text, static_cast<std::size_t>(size));
    for (const auto& f : functions) {
        if (f.name == wanted) return &f;
    }
    return nullptr;
}

[[noreturn]] void raise_value_error(nb::object message) {
    if (!message.is_valid()) throw nb::python_error();
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    throw nb::python_error();
}

// Short arrays are not worth detaching from the interpreter, nor splitting.
constexpr std::size_t detach_from = 1024;
constexpr std::size_t grain = 16384;

// Every value is computed on its own, so the bits do not depend on the split.
void compute(const Function& f, const ReadVector& a, const ReadVector& b, std::size_t n,
             double* out) {
    auto run = [&](std::size_t lo, std::size_t hi) {
        const auto at = static_cast<std::int64_t>(lo);
        if (f.unary != nullptr) {
            f.unary(a.data() + at * a.stride(0), a.stride(0), hi - lo, out + lo);
        } else {
            f.binary(a.data() + at * a.stride(0), a.stride(0), b.data() + at * b.stride(0),
                     b.stride(0), hi - lo, out + lo);
        }
    };
    if (n < 2 * grain) {
        run(0, n);
        return;
    }
    // Isolated, so a waiting thread never picks up outer work that may call Python.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, n, grain),
            [&](const tbb::blocked_range<std::size_t>& r) { run(r.begin(), r.end()); });
    });
}

nb::object portable_math(nb::handle function_arg, nb::handle a_arg, nb::handle b_arg) {
    const nb::str name = str_argument(function_arg, "function");
    const ReadVector a = float64_vector(a_arg, "a");
    ReadVector b;
    const bool has_b = !b_arg.is_none();
    if (has_b) b = float64_vector(b_arg, "b");

    const Function* f = find(name);
    if (f == nullptr) {
        raise_value_error(
            nb::steal(PyUnicode_FromFormat("brenvald.math has no function %U", name.ptr())));
    }
    const std::size_t n = a.shape(0);
    if (f->binary != nullptr) {
        if (!has_b) {
            raise_value_error(
                nb::steal(PyUnicode_FromFormat("%U takes two arguments", name.ptr())));
        }
        if (b.shape(0) != n) raise_value_error(nb::str("the arguments have different lengths"));
    }

    double* values = nullptr;
    nb::object result = new_float64_vector(n, values);
    {
        // The arrays stay referenced meanwhile; no Python object is made or dropped
        // while detached.
        std::optional<nb::gil_scoped_release> detached;
        if (n >= detach_from) detached.emplace();
        compute(*f, a, b, n, values);
    }
    return result;
}

PyObject* portable_math_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"function", "a", "b", nullptr};
    PyObject* function = nullptr;
    PyObject* a = nullptr;
    PyObject* b = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O:portable_math",
                                     const_cast<char**>(keywords), &function, &a, &b)) {
        return nullptr;
    }
    return guarded([&] { return portable_math(function, a, b); });
}

PyMethodDef methods[] = {
    {"portable_math",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(portable_math_entry)),
     METH_VARARGS | METH_KEYWORDS,
     "portable_math(function, a, b=None)\n--\n\n"
     "Computes the function of brenvald.math named by `function` of each value of `a`, "
     "or of each pair of values of `a` and `b` for the functions of two arguments, in "
     "their order.\n\n"
     "atan2(y, x) is obtained by passing the name \"atan2\", then y, then x."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void register_portable(Registry& reg) {
    if (PyModule_AddFunctions(reg.module.ptr(), methods) != 0) throw nb::python_error();
    reg.added("portable_math");
}

}  // namespace binding
