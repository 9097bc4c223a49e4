// portable_math: the library's own elementary functions over NumPy arrays.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "attach.hpp"
#include "interrupt.hpp"
#include "math.hpp"
#include "module_items.hpp"
#include "parallel.hpp"

namespace binding {

namespace {

using Unary = void (*)(const double*, std::int64_t, std::size_t, double*);
using Binary = void (*)(const double*, std::int64_t, const double*, std::int64_t, std::size_t,
                        double*);

// Every function goes two values at a time (math::lanes), the same bits as
// one at a time.
struct MathFunction {
    std::string_view name;
    Unary unary;    // set for a function of one argument
    Binary binary;  // set for a function of two
};

namespace lanes = brenvald::math::lanes;

constexpr MathFunction math_functions[] = {
    {"sin", lanes::sin, nullptr},     {"cos", lanes::cos, nullptr},
    {"tan", lanes::tan, nullptr},     {"asin", lanes::asin, nullptr},
    {"acos", lanes::acos, nullptr},   {"atan", lanes::atan, nullptr},
    {"sinh", lanes::sinh, nullptr},   {"cosh", lanes::cosh, nullptr},
    {"tanh", lanes::tanh, nullptr},   {"exp", lanes::exp, nullptr},
    {"exp2", lanes::exp2, nullptr},   {"expm1", lanes::exp_m1, nullptr},
    {"log", lanes::ln, nullptr},      {"log2", lanes::log2, nullptr},
    {"log10", lanes::log10, nullptr}, {"log1p", lanes::ln_1p, nullptr},
    {"cbrt", lanes::cbrt, nullptr},   {"pow", nullptr, lanes::powf},
    {"atan2", nullptr, lanes::atan2}, {"hypot", nullptr, lanes::hypot},
};

const MathFunction* find(nb::str name) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
    if (text == nullptr) {  // lone surrogates: not a name of the table
        PyErr_Clear();
        return nullptr;
    }
    const std::string_view wanted(text, static_cast<std::size_t>(size));
    for (const auto& f : math_functions) {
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
constexpr std::size_t math_detach_from = 1024;
constexpr std::size_t grain = 16384;
// From this length on a call may take long: it runs on a worker that a signal
// can stop, over copies of the arrays (a signal handler may change them).
constexpr std::size_t interruptible_from = std::size_t{1} << 22;

// Every value is computed on its own, so the bits do not depend on the split.
// Strides are in elements; a set `cancel` skips the chunks not yet started.
void compute(const MathFunction& f, const double* a, std::int64_t sa, const double* b,
             std::int64_t sb, std::size_t n, double* out, const Cancel* cancel) {
    auto run = [&](std::size_t lo, std::size_t hi) {
        if (cancel != nullptr && cancelled(*cancel)) return;
        const auto at = static_cast<std::int64_t>(lo);
        if (f.unary != nullptr) {
            f.unary(a + at * sa, sa, hi - lo, out + lo);
        } else {
            f.binary(a + at * sa, sa, b + at * sb, sb, hi - lo, out + lo);
        }
    };
    if (n < 2 * grain) {
        run(0, n);
        return;
    }
    // Isolated, so a waiting thread never picks up outer work that may call Python.
    brenvald::parallel::for_each_range(n, grain, run);
}

// An argument's values as aligned doubles: in place where they are aligned
// (and `copy` is not asked), else copied bytewise into `store`.
struct Values {
    const double* data = nullptr;
    std::int64_t stride = 1;  // in elements
};

Values values_of(const ArrayData& a, std::size_t n, bool copy, std::vector<double>& store) {
    if (!copy && a.aligned) {
        return Values{reinterpret_cast<const double*>(a.data),
                      a.strides[0] / static_cast<std::int64_t>(sizeof(double))};
    }
    store.resize(n);
    for (std::size_t i = 0; i < n; ++i) store[i] = a.at(i);
    return Values{store.data(), 1};
}

nb::object portable_math(nb::handle function_arg, nb::handle a_arg, nb::handle b_arg) {
    const nb::str name = str_argument(function_arg, "function");
    const ArrayArgument a_array = float64_array(a_arg, "a", 1);
    std::optional<ArrayArgument> b_array;
    if (!b_arg.is_none()) b_array = float64_array(b_arg, "b", 1);

    const MathFunction* f = find(name);
    if (f == nullptr) {
        raise_value_error(
            nb::steal(PyUnicode_FromFormat("brenvald.math has no function %U", name.ptr())));
    }
    // No user code runs from here on: the arrays are read as they are now.
    const ArrayData a = read_array(a_array);
    ArrayData b;
    if (b_array) b = read_array(*b_array);
    const std::size_t n = a.rows();
    if (f->binary != nullptr) {
        if (!b_array) {
            raise_value_error(
                nb::steal(PyUnicode_FromFormat("%U takes two arguments", name.ptr())));
        }
        if (b.rows() != n) raise_value_error(nb::str("the arguments have different lengths"));
    }

    double* out = nullptr;
    nb::object result = new_float64_vector(n, out);
    const bool interruptible = n >= interruptible_from;
    std::vector<double> a_store, b_store;
    const Values av = values_of(a, n, interruptible, a_store);
    const Values bv = f->binary != nullptr ? values_of(b, n, interruptible, b_store) : Values{};
    if (interruptible) {
        run_interruptible([&](const Cancel& cancel) {
            compute(*f, av.data, av.stride, bv.data, bv.stride, n, out, &cancel);
        });
    } else {
        // The arrays stay referenced meanwhile; no Python object is made or dropped
        // while detached.
        std::optional<Detached> detached;
        if (n >= math_detach_from) detached.emplace();
        compute(*f, av.data, av.stride, bv.data, bv.stride, n, out, nullptr);
    }
    return result;
}

PyObject* portable_math_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"function", "a", "b", nullptr};
    PyObject* function = nullptr;
    PyObject* a = nullptr;
    PyObject* b = Py_None;
    if (!parse_arguments(args, kwargs, "OO|O:portable_math", keywords, &function, &a, &b)) {
        return nullptr;
    }
    return guarded([&] { return portable_math(function, a, b); });
}

constexpr Function portable_functions[] = {
    {"portable_math", portable_math_entry,
     "portable_math(function, a, b=None)\n--\n\n"
     "Computes the function of brenvald.math named by `function` of each value of `a`, "
     "or of each pair of values of `a` and `b` for the functions of two arguments, in "
     "their order.\n\n"
     "atan2(y, x) is obtained by passing the name \"atan2\", then y, then x."},
};

}  // namespace

void register_portable(Registry& reg) { reg.functions(portable_functions); }

}  // namespace binding
