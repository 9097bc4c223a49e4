// indicator(kind, front, reference, objectives): quality indicators of fronts.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fitness.hpp"
#include "multi/indicator.hpp"
#include "registry.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace binding {

namespace {

namespace nb = nanobind;
using brenvald::fitness::Objective;
namespace text = brenvald::text;
using brenvald::text::quoted;

// Any strides, so transposed and sliced arrays are read in place.
using Matrix = nb::ndarray<const double, nb::ndim<2>, nb::device::cpu>;

struct ValueError {
    std::string message;
};

[[noreturn]] void type_error(const std::string& message) { throw nb::type_error(message.c_str()); }

std::string python_type(nb::handle h) { return nb::type_name(h.type()).c_str(); }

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

Matrix matrix(nb::handle h, const char* name) {
    Matrix m;
    // No conversion: integer or float32 arrays are refused, not copied.
    if (!nb::try_cast(h, m, false)) {
        type_error(
            text::fill("argument '{}': expected a two-dimensional float64 NumPy array, got {}",
                       name, python_type(h)));
    }
    return m;
}

// The rows of a view as points, read through its strides.
std::vector<double> points(const Matrix& a) {
    const std::size_t rows = a.shape(0), cols = a.shape(1);
    const std::int64_t s0 = a.stride(0), s1 = a.stride(1);
    const double* base = a.data();
    std::vector<double> out(rows * cols);
    for (std::size_t i = 0; i < rows; ++i) {
        const double* row = base + static_cast<std::int64_t>(i) * s0;
        for (std::size_t j = 0; j < cols; ++j) {
            out[i * cols + j] = row[static_cast<std::int64_t>(j) * s1];
        }
    }
    return out;
}

std::vector<std::string> texts(nb::handle h) {
    if (PyUnicode_Check(h.ptr())) type_error("argument 'objectives': Can't extract `str` to `Vec`");
    if (!PySequence_Check(h.ptr())) {
        type_error(text::fill("argument 'objectives': expected a sequence of str, got {}",
                              python_type(h)));
    }
    nb::sequence seq = nb::borrow<nb::sequence>(h);
    std::vector<std::string> out;
    for (nb::handle item : seq) {
        std::optional<std::string> text;
        if (PyUnicode_Check(item.ptr())) text = utf8(item);
        if (!text) {
            type_error(text::fill("argument 'objectives': expected a sequence of str, found {}",
                                  python_type(item)));
        }
        out.push_back(std::move(*text));
    }
    return out;
}

std::string width_message(const char* name, std::size_t columns, std::size_t m) {
    return text::fill("{} has {} values per point, for {} objectives", name, columns, m);
}

// Steps after the arrays and directions are converted; a message on failure.
std::variant<double, ValueError> compute(std::string_view kind, const Matrix& front,
                                         const Matrix& reference,
                                         const std::vector<Objective>& objectives) {
    namespace ind = brenvald::multi::indicator;
    const std::size_t m = objectives.size();
    if (m < 2 || m > 6)
        return ValueError{text::fill("the indicators take 2 to 6 objectives, not {}", m)};
    if (front.shape(1) != m) return ValueError{width_message("the front", front.shape(1), m)};
    const auto f = points(front);
    if (kind == "hypervolume") {
        if (reference.shape(1) != m) {
            return ValueError{width_message("the reference point", reference.shape(1), m)};
        }
        if (reference.shape(0) != 1) return ValueError{"the hypervolume takes one reference point"};
        const auto r = points(reference);
        return ind::hypervolume(f, r, objectives);
    }
    if (reference.shape(1) != m) {
        return ValueError{width_message("the reference front", reference.shape(1), m)};
    }
    const auto r = points(reference);
    if (kind == "gd") return ind::gd(f, r, m);
    if (kind == "igd") return ind::igd(f, r, m);
    if (kind == "igd_plus") return ind::igd_plus(f, r, objectives);
    if (kind == "spread") return ind::spread(f, r, objectives);
    return ValueError{text::fill("no indicator {}", quoted(kind))};
}

double indicator(nb::handle kind_arg, nb::handle front_arg, nb::handle reference_arg,
                 nb::handle objectives_arg) {
    std::optional<std::string> kind;
    if (PyUnicode_Check(kind_arg.ptr())) kind = utf8(kind_arg);
    if (!kind)
        type_error(text::fill("argument 'kind': expected a str, got {}", python_type(kind_arg)));
    std::variant<double, ValueError> result;
    {
        const Matrix front = matrix(front_arg, "front");
        const Matrix reference = matrix(reference_arg, "reference");
        const auto words = texts(objectives_arg);
        std::vector<Objective> objectives;
        objectives.reserve(words.size());
        for (const std::string& w : words) {
            if (w == "minimize") {
                objectives.push_back(Objective::Minimize);
            } else if (w == "maximize") {
                objectives.push_back(Objective::Maximize);
            } else {
                result = ValueError{text::fill(
                    "each objective is \"maximize\" or \"minimize\", not {}", quoted(w))};
                break;
            }
        }
        if (objectives.size() == words.size()) {
            result = compute(*kind, front, reference, objectives);
        }
    }  // the array borrows end here, before anything is raised
    if (auto* e = std::get_if<ValueError>(&result)) throw nb::value_error(e->message.c_str());
    return std::get<double>(result);
}

}  // namespace

void register_indicator(Registry& reg) {
    reg.module.def("indicator", &indicator, nb::arg("kind").none(), nb::arg("front").none(),
                   nb::arg("reference").none(), nb::arg("objectives").none(),
                   nb::sig("def indicator(kind, front, reference, objectives)"),
                   "The indicator `kind` (\"hypervolume\", \"igd\", \"gd\", \"igd_plus\" or "
                   "\"spread\") of `front`, a point\n"
                   "per row, against `reference`: the reference point (one row) for the "
                   "hypervolume, the reference\n"
                   "front for the others. `objectives` has \"minimize\" or \"maximize\" per "
                   "column, 2 to 6 of them.");
    reg.added("indicator");
}

}  // namespace binding
