// _fitness_answer(answer, objectives): one answer of a one-genome fitness, read
// by the converters a run applies, for a fitness scored elsewhere (worker
// processes) that must take and refuse the answers the run does.
#include <nanobind/nanobind.h>

#include <cmath>
#include <limits>

#include "arguments.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "exceptions.hpp"
#include "fitness.hpp"
#include "module_items.hpp"

namespace binding {

namespace {

namespace nb = nanobind;
namespace fit = binding::fitness;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// With `checked`, a negative violation raises here what the run raises as it takes the
// answer, so that a worker can name the answer's row.
void refuse_negative(double violation, bool checked) {
    // Written as a negated comparison so that NaN, like zero and positive values, returns here
    // without an error.
    if (!checked || !(violation < 0)) return;
    // Built only for its error, so the exception is the library's own; the score 0.0 plays no
    // part.
    auto refused = brenvald::fitness::Fitness::constrained(0.0, violation);
    if (!refused) errors::raise(std::move(refused.error()));
}

nb::object single(nb::handle answer, bool checked) {
    auto v = fit::value(answer);
    if (!v) {
        // The converter hands its failure back as a value. It has to be made Python's current
        // error first, because python_error picks up whatever is set when it is constructed.
        exceptions::restore(std::move(v.error()));
        throw nb::python_error();
    }
    using Kind = brenvald::engine::Value::Kind;
    // An invalid answer has no score to pass on: it becomes NaN with violation 0.0, and the
    // violation check is skipped.
    if (v->kind == Kind::Invalid) return nb::make_tuple(nan, 0.0);
    if (v->kind == Kind::Constrained) refuse_negative(v->violation, checked);
    return nb::make_tuple(v->score, v->kind == Kind::Constrained ? v->violation : 0.0);
}

nb::object several(nb::handle answer, std::size_t m, bool checked) {
    auto v = fit::multi_converter(m)(answer);
    if (!v) {
        exceptions::restore(std::move(v.error()));
        throw nb::python_error();
    }
    using Kind = brenvald::multi::engine::MultiValue::Kind;
    if (v->kind() == Kind::Constrained) refuse_negative(v->violation(), checked);
    // The new tuple's slots are null until filled. The owning object releases the tuple, with the
    // floats stored so far, if a later step throws.
    nb::object scores = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(m)));
    if (!scores.is_valid()) throw nb::python_error();
    const bool invalid = v->kind() == Kind::Invalid;
    for (std::size_t j = 0; j < m; ++j) {
        // The values are read only for an answer that isn't invalid; an invalid one gives m NaNs.
        PyObject* d = PyFloat_FromDouble(invalid ? nan : v->values()[j]);
        if (!d) throw nb::python_error();
        // Takes over the reference to d, so d must not be released here. It is meant for a fresh
        // tuple that no other code has seen.
        PyTuple_SET_ITEM(scores.ptr(), static_cast<Py_ssize_t>(j), d);
    }
    return nb::make_tuple(scores, v->kind() == Kind::Constrained ? v->violation() : 0.0);
}

PyObject* fitness_answer_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"answer", "objectives", "checked", nullptr};
    PyObject *answer = nullptr, *objectives = nullptr;
    // An int and not a bool, because the "p" format stores an int. It stays 0 when the argument is
    // left out.
    int checked = 0;
    if (!parse_arguments(args, kwargs, "OO|p:_fitness_answer", keywords, &answer, &objectives,
                         &checked)) {
        return nullptr;
    }
    return guarded([&] {
        const std::uint64_t m = count_argument(objectives, "objectives", Naming::note, 6);
        // The limit of 6 is passed to the count check, but zero is refused separately here.
        if (m == 0) raise_value("objectives is 1 to 6, not 0");
        // One objective returns a bare score and not a tuple of one.
        return m == 1 ? single(answer, checked != 0) : several(answer, m, checked != 0);
    });
}

// A list of answers as (scores, violations): n scores, or n x m row-major for m
// objectives, and n violations; the first answer refused raises.
nb::object many(nb::handle answers, std::size_t m, bool checked) {
    if (!PyList_Check(answers.ptr())) {
        raise_argument_error(PyExc_TypeError, "answers",
                             std::string("expected a list, got ") + python_type_name(answers));
    }
    // The count is fixed here and sizes both arrays; entries added to the list later are not read.
    const auto n = static_cast<std::size_t>(PyList_GET_SIZE(answers.ptr()));
    double* scores = nullptr;
    double* violations = nullptr;
    // The raw pointers lead into the arrays' own memory, so both array objects have to stay alive
    // while the loop writes.
    nb::object score_array = new_float64_vector(n * m, scores);
    nb::object violation_array = new_float64_vector(n, violations);
    using Kind = brenvald::engine::Value::Kind;
    using MultiKind = brenvald::multi::engine::MultiValue::Kind;
    // Made once for the whole list. With one objective it stays empty and is never called, since
    // the loop then uses the single-value converter.
    const fit::Converter<brenvald::multi::engine::MultiValue> several_of =
        m == 1 ? nullptr : fit::multi_converter(m);
    for (std::size_t i = 0; i < n; ++i) {
        // The list may change under a converter's user code: read each item afresh.
        if (i >= static_cast<std::size_t>(PyList_GET_SIZE(answers.ptr()))) {
            // PyList_GET_ITEM checks no bounds, so a list that has shrunk must be caught before
            // the item is fetched.
            raise_value("the list of answers changed while it was read");
        }
        // Holds a reference of its own: user code run by the converter may drop the item from the
        // list while it is still being read.
        nb::object answer = nb::borrow(PyList_GET_ITEM(answers.ptr(), static_cast<Py_ssize_t>(i)));
        if (m == 1) {
            auto v = fit::value(answer);
            if (!v) {
                exceptions::restore(std::move(v.error()));
                // Leaving here releases both arrays, so a refused answer never yields a partial
                // result.
                throw nb::python_error();
            }
            if (v->kind == Kind::Constrained) refuse_negative(v->violation, checked);
            scores[i] = v->kind == Kind::Invalid ? nan : v->score;
            violations[i] = v->kind == Kind::Constrained ? v->violation : 0.0;
        } else {
            auto v = several_of(answer);
            if (!v) {
                exceptions::restore(std::move(v.error()));
                throw nb::python_error();
            }
            if (v->kind() == MultiKind::Constrained) refuse_negative(v->violation(), checked);
            const bool invalid = v->kind() == MultiKind::Invalid;
            // Row-major: with three objectives, answer 2 fills slots 6, 7 and 8.
            for (std::size_t j = 0; j < m; ++j) scores[i * m + j] = invalid ? nan : v->values()[j];
            violations[i] = v->kind() == MultiKind::Constrained ? v->violation() : 0.0;
        }
    }
    return nb::make_tuple(score_array, violation_array);
}

PyObject* fitness_answers_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"answers", "objectives", "checked", nullptr};
    PyObject *answers = nullptr, *objectives = nullptr;
    int checked = 0;
    if (!parse_arguments(args, kwargs, "OO|p:_fitness_answers", keywords, &answers,
                         &objectives, &checked)) {
        return nullptr;
    }
    return guarded([&] {
        const std::uint64_t m = count_argument(objectives, "objectives", Naming::note, 6);
        if (m == 0) raise_value("objectives is 1 to 6, not 0");
        return many(answers, m, checked != 0);
    });
}

// Python takes the first line of each text, up to the "--" line, as the function's signature, so
// it has to agree with the keywords and defaults parsed in the entry functions.
constexpr Function answer_functions[] = {
    {"_fitness_answer", fitness_answer_entry,
     "_fitness_answer(answer, objectives, checked=False)\n--\n\n"
     "One answer of a one-genome fitness as a run reads it: (score, violation), for "
     "several\nobjectives (scores, violation); NaN scores for None. An answer the run "
     "refuses raises\nthe run's exception; a negative violation only when `checked`, "
     "as the run refuses it\nonce it takes the answer. For bv.processes; not in __all__.",
     false},
    {"_fitness_answers", fitness_answers_entry,
     "_fitness_answers(answers, objectives, checked=False)\n--\n\n"
     "A list of answers as _fitness_answer reads each: (scores, violations), the scores "
     "flat,\nrow by row. For bv.processes; not in __all__.",
     false},
};

}  // namespace

void register_answers(Registry& reg) { reg.functions(answer_functions); }

}  // namespace binding
