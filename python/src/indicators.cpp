// indicator(kind, front, reference, objectives): quality indicators of fronts.
#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "arguments.hpp"
#include "fitness.hpp"
#include "interrupt.hpp"
#include "module_items.hpp"
#include "multi/indicator.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace binding {

namespace {

namespace nb = nanobind;
namespace text = brenvald::text;
using brenvald::fitness::Objective;

// The indicators take at most this many objectives; a longer sequence is read
// one item further, no more, to tell.
constexpr std::size_t most_objectives = 6;

// The rows of an array as points, read bytewise through its strides.
std::vector<double> points(const ArrayData& a) {
    const std::size_t rows = a.rows(), cols = a.cols();
    // Row-major: value j of point i lands at i * cols + j, so with 2 columns the second value of
    // the third point is at 2 * 2 + 1 = 5. The indicators get this flat vector and the number of
    // objectives as the width.
    std::vector<double> out(rows * cols);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) out[i * cols + j] = a.at(i, j);
    }
    return out;
}

// The two fields can differ: a list of ten names gives seven words and a count of 10, so a refusal
// can state the real length without reading every item.
struct Words {
    std::vector<Word> words;  // at most most_objectives + 1
    std::size_t count = 0;    // the sequence's length, or the items read when it has none
};

// A sequence of str; a str itself is refused although it is a sequence.
Words texts(nb::handle value) {
    const char* argument = "objectives";
    if (PyUnicode_Check(value.ptr())) {
        raise_argument_error(PyExc_TypeError, argument, "Can't extract `str` to `Vec`");
    }
    if (!PySequence_Check(value.ptr())) {
        raise_argument_error(
            PyExc_TypeError, argument,
            text::fill("expected a sequence of str, got {}", python_type_name(value)));
    }
    nb::object iter = nb::steal(PyObject_GetIter(value.ptr()));
    if (!iter.is_valid()) throw nb::python_error();
    Words out;
    // The bound is tested before each read, so a seventh item is still taken and an eighth never
    // asked for; an endless iterator ends here too.
    while (out.words.size() <= most_objectives) {
        nb::object item = nb::steal(PyIter_Next(iter.ptr()));
        if (!item.is_valid()) {
            // PyIter_Next returns null both at the end and on an error; only the error indicator
            // tells them apart.
            if (PyErr_Occurred()) throw nb::python_error();
            break;
        }
        if (!PyUnicode_Check(item.ptr())) {
            raise_argument_error(
                PyExc_TypeError, argument,
                text::fill("expected a sequence of str, found {}", python_type_name(item)));
        }
        out.words.push_back(word(item));
    }
    out.count = out.words.size();
    if (out.count > most_objectives) {
        // More than can be valid: the count refuses the call, given as the
        // sequence's length where it has one.
        const PySequenceMethods* s = Py_TYPE(value.ptr())->tp_as_sequence;
        const PyMappingMethods* mp = Py_TYPE(value.ptr())->tp_as_mapping;
        // PyObject_Size raises TypeError on a type with neither slot, and PySequence_Check accepts
        // a class that has __getitem__ but no __len__. Such a value keeps the count of items read.
        if ((s != nullptr && s->sq_length != nullptr) || (mp != nullptr && mp->mp_length != nullptr)) {
            const Py_ssize_t n = PyObject_Size(value.ptr());
            if (n < 0) throw nb::python_error();
            // A __len__ may report fewer than the items it yielded: 3 after seven items leaves the
            // count at 7, still above the limit, so the call is refused all the same.
            out.count = std::max(out.count, static_cast<std::size_t>(n));
        }
    }
    return out;
}

// A refused value, as opposed to a wrong type: it is returned up to `indicator`, which raises it
// as a ValueError.
struct Refusal {
    std::string message;
};

// For a front of 3 columns and two objectives: "the front has 3 values per point, for 2
// objectives".
std::string width_message(const char* name, std::size_t columns, std::size_t m) {
    return text::fill("{} has {} values per point, for {} objectives", name, columns, m);
}

// Unknown is carried as a value instead of raised at once, so that `compute` can check the arrays'
// widths first.
enum class Kind { Hypervolume, Gd, Igd, IgdPlus, Spread, Unknown };

Kind kind_named(const Word& w) {
    if (!w.exact) return Kind::Unknown;
    if (w.text == "hypervolume") return Kind::Hypervolume;
    if (w.text == "gd") return Kind::Gd;
    if (w.text == "igd") return Kind::Igd;
    if (w.text == "igd_plus") return Kind::IgdPlus;
    if (w.text == "spread") return Kind::Spread;
    return Kind::Unknown;
}

// Points at or above this many rows x values are worth a worker thread (the
// hypervolume of four or more objectives from far fewer).
constexpr std::size_t detach_values = std::size_t{1} << 16;
// With four objectives, 64 rows are only 256 values, far below the other bound.
constexpr std::size_t detach_hypervolume_rows = 64;

// `cancel` is null when the call runs on the caller's own thread, where nothing could set it. The
// distances of gd and igd need only the width m; the others also take the senses. `compute`
// refuses Unknown beforehand, so reaching the throw means its checks were changed.
double value_of(Kind kind, const std::vector<double>& f, const std::vector<double>& r,
                const std::vector<Objective>& objectives, const Cancel* cancel) {
    namespace ind = brenvald::multi::indicator;
    const std::size_t m = objectives.size();
    switch (kind) {
        case Kind::Hypervolume:
            return ind::hypervolume(f, r, objectives, cancel);
        case Kind::Gd:
            return ind::gd(f, r, m, cancel);
        case Kind::Igd:
            return ind::igd(f, r, m, cancel);
        case Kind::IgdPlus:
            return ind::igd_plus(f, r, objectives, cancel);
        case Kind::Spread:
            return ind::spread(f, r, objectives, cancel);
        case Kind::Unknown:
            break;
    }
    throw brenvald::Bug("an indicator without a kind");
}

// The steps after the arguments are converted; a message on failure. No user
// code runs from here on, so the arrays are read here.
std::variant<double, Refusal> compute(const Word& kind_word, const ArrayArgument& front_arg,
                                      const ArrayArgument& reference_arg,
                                      const std::vector<Objective>& objectives) {
    const std::size_t m = objectives.size();
    // An empty sequence arrives here with m = 0. Longer sequences than six are refused in
    // `indicator`, so the upper bound must stay equal to most_objectives.
    if (m < 2 || m > 6)
        return Refusal{text::fill("the indicators take 2 to 6 objectives, not {}", m)};
    const ArrayData front = read_array(front_arg);
    const ArrayData reference = read_array(reference_arg);
    if (front.cols() != m) return Refusal{width_message("the front", front.cols(), m)};
    const Kind kind = kind_named(kind_word);
    if (kind == Kind::Hypervolume) {
        if (reference.cols() != m) {
            return Refusal{width_message("the reference point", reference.cols(), m)};
        }
        if (reference.rows() != 1) return Refusal{"the hypervolume takes one reference point"};
    } else {
        // An unknown kind comes this way too, so a reference of the wrong width is reported ahead
        // of the unknown name.
        if (reference.cols() != m) {
            return Refusal{width_message("the reference front", reference.cols(), m)};
        }
        if (kind == Kind::Unknown) {
            return Refusal{text::fill("no indicator {}", kind_word.quoted())};
        }
    }
    // Signal handlers can run Python code while a worker computes, so the work uses these copies
    // and not the caller's arrays.
    const auto f = points(front);
    const auto r = points(reference);
    // Two objectives with 30000 front points and 3000 reference points make 66000 values, past the
    // 65536 of the first test.
    const bool long_running =
        f.size() + r.size() >= detach_values ||
        (kind == Kind::Hypervolume && m >= 4 && front.rows() >= detach_hypervolume_rows);
    if (!long_running) return value_of(kind, f, r, objectives, nullptr);
    double value = 0.0;
    // The worker writes `value` through the reference, and this returns only after it has ended.
    // If a signal handler raised, or the work failed, this throws, so a value cut short by the
    // cancel flag is never returned.
    run_interruptible(
        [&](const Cancel& cancel) { value = value_of(kind, f, r, objectives, &cancel); });
    return value;
}

// All four arguments are converted before any value is judged, so a wrong type raises its
// TypeError even when another argument would be refused.
nb::object indicator(nb::handle kind_arg, nb::handle front_arg, nb::handle reference_arg,
                     nb::handle objectives_arg) {
    if (!PyUnicode_Check(kind_arg.ptr())) {
        raise_argument_error(PyExc_TypeError, "kind",
                             text::fill("expected str, got {}", python_type_name(kind_arg)));
    }
    const Word kind = word(kind_arg);
    const ArrayArgument front = float64_array(front_arg, "front", 2);
    const ArrayArgument reference = float64_array(reference_arg, "reference", 2);
    const Words words = texts(objectives_arg);
    // Starts as the number 0.0; each path below replaces it, with a refusal or with what `compute`
    // returns.
    std::variant<double, Refusal> result;
    std::vector<Objective> objectives;
    for (const Word& w : words.words) {
        const std::optional<Objective> o =
            w.exact ? brenvald::fitness::objective_named(w.text) : std::nullopt;
        if (!o) {
            result = Refusal{
                text::fill("each objective is \"maximize\" or \"minimize\", not {}", w.quoted())};
            break;
        }
        objectives.push_back(*o);
    }
    // Equal only if every word read named an objective, since the loop stops at the first that
    // doesn't. Of eight names with a wrong one among the first seven, the wrong name is reported
    // and not the count.
    if (objectives.size() == words.words.size()) {
        if (words.count > most_objectives) {
            result = Refusal{text::fill("the indicators take 2 to 6 objectives, not {}", words.count)};
        } else {
            result = compute(kind, front, reference, objectives);
        }
    }
    if (auto* refusal = std::get_if<Refusal>(&result)) {
        PyErr_SetString(PyExc_ValueError, refusal->message.c_str());
        throw nb::python_error();
    }
    return nb::float_(std::get<double>(result));
}

PyObject* indicator_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    // Same order as the four pointers passed below; the null ends the list.
    static const char* const keywords[] = {"kind", "front", "reference", "objectives", nullptr};
    PyObject *kind = nullptr, *front = nullptr, *reference = nullptr, *objectives = nullptr;
    if (!parse_arguments(args, kwargs, "OOOO:indicator", keywords, &kind, &front, &reference,
                         &objectives)) {
        return nullptr;
    }
    return guarded([&] { return indicator(kind, front, reference, objectives); });
}

// Python takes the first line, up to the "--" and the blank line, as the function's signature and
// the rest as its help text, so that separator must stay.
constexpr Function indicator_functions[] = {
    {"indicator", indicator_entry,
     "indicator(kind, front, reference, objectives)\n--\n\n"
     "The indicator `kind` (\"hypervolume\", \"igd\", \"gd\", \"igd_plus\" or \"spread\") of "
     "`front`, a point\n"
     "per row, against `reference`: the reference point (one row) for the hypervolume, the "
     "reference\n"
     "front for the others. `objectives` has \"minimize\" or \"maximize\" per column, 2 to 6 of "
     "them."},
};

}  // namespace

void register_indicator(Registry& reg) { reg.functions(indicator_functions); }

}  // namespace binding
