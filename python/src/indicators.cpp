// indicator(kind, front, reference, objectives): quality indicators of fronts.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arguments.hpp"
#include "fitness.hpp"
#include "multi/indicator.hpp"
#include "registry.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace binding {

namespace {

namespace nb = nanobind;
namespace text = brenvald::text;
using brenvald::fitness::Objective;

using Matrix = ReadMatrix;

// UTF-8 text of a str, or nothing when it cannot be encoded.
std::optional<std::string> utf8(nb::handle h) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(h.ptr(), &size);
    if (!data) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string(data, static_cast<std::size_t>(size));
}

// The rows of a view as points, read through its strides. The values are
// copied bytewise: an array made over a buffer need not be aligned.
std::vector<double> points(const Matrix& a) {
    const std::size_t rows = a.shape(0), cols = a.shape(1);
    const std::int64_t s0 = a.stride(0), s1 = a.stride(1);
    const auto* base = reinterpret_cast<const unsigned char*>(a.data());
    std::vector<double> out(rows * cols);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) {
            const std::int64_t at =
                static_cast<std::int64_t>(i) * s0 + static_cast<std::int64_t>(j) * s1;
            std::memcpy(&out[i * cols + j], base + at * std::int64_t{sizeof(double)},
                        sizeof(double));
        }
    }
    return out;
}

// A sequence of str; a str itself is refused although it is a sequence.
std::vector<std::string> texts(nb::handle value) {
    const char* argument = "objectives";
    if (PyUnicode_Check(value.ptr())) {
        raise_argument_error(PyExc_TypeError, argument, "Can't extract `str` to `Vec`");
    }
    if (!PySequence_Check(value.ptr())) {
        raise_argument_error(
            PyExc_TypeError, argument,
            text::fill("expected a sequence of str, got {}", python_type_name(value)));
    }
    std::vector<std::string> out;
    for (nb::handle item : nb::borrow<nb::sequence>(value)) {
        std::optional<std::string> word;
        if (PyUnicode_Check(item.ptr())) word = utf8(item);
        if (!word) {
            raise_argument_error(
                PyExc_TypeError, argument,
                text::fill("expected a sequence of str, found {}", python_type_name(item)));
        }
        out.push_back(std::move(*word));
    }
    return out;
}

struct Refusal {
    std::string message;
};

std::string width_message(const char* name, std::size_t columns, std::size_t m) {
    return text::fill("{} has {} values per point, for {} objectives", name, columns, m);
}

// The steps after the arguments are converted; a message on failure.
std::variant<double, Refusal> compute(std::string_view kind, const Matrix& front,
                                      const Matrix& reference,
                                      const std::vector<Objective>& objectives) {
    namespace ind = brenvald::multi::indicator;
    const std::size_t m = objectives.size();
    if (m < 2 || m > 6)
        return Refusal{text::fill("the indicators take 2 to 6 objectives, not {}", m)};
    if (front.shape(1) != m) return Refusal{width_message("the front", front.shape(1), m)};
    const auto f = points(front);
    if (kind == "hypervolume") {
        if (reference.shape(1) != m) {
            return Refusal{width_message("the reference point", reference.shape(1), m)};
        }
        if (reference.shape(0) != 1) return Refusal{"the hypervolume takes one reference point"};
        return ind::hypervolume(f, points(reference), objectives);
    }
    if (reference.shape(1) != m) {
        return Refusal{width_message("the reference front", reference.shape(1), m)};
    }
    const auto r = points(reference);
    if (kind == "gd") return ind::gd(f, r, m);
    if (kind == "igd") return ind::igd(f, r, m);
    if (kind == "igd_plus") return ind::igd_plus(f, r, objectives);
    if (kind == "spread") return ind::spread(f, r, objectives);
    return Refusal{text::fill("no indicator {}", text::quoted(kind))};
}

nb::object indicator(nb::handle kind_arg, nb::handle front_arg, nb::handle reference_arg,
                     nb::handle objectives_arg) {
    std::optional<std::string> kind;
    if (PyUnicode_Check(kind_arg.ptr())) kind = utf8(kind_arg);
    if (!kind) {
        raise_argument_error(PyExc_TypeError, "kind",
                             text::fill("expected str, got {}", python_type_name(kind_arg)));
    }
    std::variant<double, Refusal> result;
    {
        const Matrix front = float64_matrix(front_arg, "front");
        const Matrix reference = float64_matrix(reference_arg, "reference");
        const auto words = texts(objectives_arg);
        std::vector<Objective> objectives;
        objectives.reserve(words.size());
        for (const std::string& w : words) {
            const std::optional<Objective> o = brenvald::fitness::objective_named(w);
            if (!o) {
                result = Refusal{text::fill(
                    "each objective is \"maximize\" or \"minimize\", not {}", text::quoted(w))};
                break;
            }
            objectives.push_back(*o);
        }
        if (objectives.size() == words.size()) {
            result = compute(*kind, front, reference, objectives);
        }
    }  // the array borrows end here, before anything is raised
    if (auto* refusal = std::get_if<Refusal>(&result)) {
        PyErr_SetString(PyExc_ValueError, refusal->message.c_str());
        throw nb::python_error();
    }
    return nb::float_(std::get<double>(result));
}

PyObject* indicator_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"kind", "front", "reference", "objectives", nullptr};
    PyObject *kind = nullptr, *front = nullptr, *reference = nullptr, *objectives = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO:indicator", const_cast<char**>(keywords),
                                     &kind, &front, &reference, &objectives)) {
        return nullptr;
    }
    return guarded([&] { return indicator(kind, front, reference, objectives); });
}

PyMethodDef methods[] = {
    {"indicator", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(indicator_entry)),
     METH_VARARGS | METH_KEYWORDS,
     "indicator(kind, front, reference, objectives)\n--\n\n"
     "The indicator `kind` (\"hypervolume\", \"igd\", \"gd\", \"igd_plus\" or \"spread\") of "
     "`front`, a point\n"
     "per row, against `reference`: the reference point (one row) for the hypervolume, the "
     "reference\n"
     "front for the others. `objectives` has \"minimize\" or \"maximize\" per column, 2 to 6 of "
     "them."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void register_indicator(Registry& reg) {
    if (PyModule_AddFunctions(reg.module.ptr(), methods) != 0) throw nb::python_error();
    reg.added("indicator");
}

}  // namespace binding
