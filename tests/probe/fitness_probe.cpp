// A test-only module that drives the Python fitness bridge the way a run
// does: genomes in, the values (and their fitness) out, the recorded
// exception on request. Built with the tests and benchmarks, never installed.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/value.hpp"
#include "exceptions.hpp"
#include "genes.hpp"
#include "module_items.hpp"
#include "neat.hpp"
#include "python_fitness.hpp"
#include "text/number.hpp"
#include "tree_run.hpp"

namespace nb = nanobind;
namespace fit = binding::fitness;
namespace genes = binding::genes;
using brenvald::engine::Value;
using brenvald::multi::engine::MultiValue;

namespace binding {
// Defined in the binding's own sources; the module's start-up code below calls both to fill the
// probe's module.
void register_genes(Registry& reg);
void register_fitness(Registry& reg);

// The bridge hands tree and network genomes to Python as objects of the
// extension's own classes, which the probe lacks; it drives neither kind, but
// a build that keeps unused code (Debug) needs the symbols to load.
namespace {
// Sets the Python error first, because nb::python_error takes over whatever error is current when
// it is constructed. Being noreturn, it lets the stubs below have no return statement.
[[noreturn]] void not_in_the_probe() {
    PyErr_SetString(PyExc_TypeError, "the probe drives no tree or network genomes");
    throw nb::python_error();
}
}  // namespace
namespace genes {
nb::object tree_object(const fitness::Shared&, const Tree&) { not_in_the_probe(); }
nb::object tree_batch(const fitness::Shared&, std::span<const Tree* const>) { not_in_the_probe(); }
}  // namespace genes
namespace neat {
nb::object new_network(brenvald::neat::network::Network) { not_in_the_probe(); }
}  // namespace neat
}  // namespace binding

namespace {

// Turns a Python sequence into genomes of one kind. The primary template has no body, so a genome
// kind without its own specialization fails to link instead of converting wrongly. The
// specializations touch Python objects and so must run with the GIL held.
template <class G>
std::vector<G> genomes_of(nb::handle list);

template <>
std::vector<genes::Reals> genomes_of(nb::handle list) {
    std::vector<genes::Reals> out;
    for (auto g : nb::cast<std::vector<std::vector<double>>>(list)) out.emplace_back(g);
    return out;
}
template <>
std::vector<genes::AdaptiveReals> genomes_of(nb::handle list) {
    std::vector<genes::AdaptiveReals> out;
    // Python passes only the genes; the second constructor argument is fixed at 0.5 for all
    // genomes.
    for (auto g : nb::cast<std::vector<std::vector<double>>>(list)) out.emplace_back(g, 0.5);
    return out;
}
template <>
std::vector<genes::Integers> genomes_of(nb::handle list) {
    std::vector<genes::Integers> out;
    for (auto g : nb::cast<std::vector<std::vector<std::int64_t>>>(list)) out.emplace_back(g);
    return out;
}
template <>
std::vector<genes::Bits> genomes_of(nb::handle list) {
    std::vector<genes::Bits> out;
    for (auto g : nb::cast<std::vector<std::vector<bool>>>(list)) {
        out.push_back(genes::Bits::from_bools(g));
    }
    return out;
}
template <>
std::vector<genes::Order> genomes_of(nb::handle list) {
    std::vector<genes::Order> out;
    for (auto g : nb::cast<std::vector<std::vector<std::size_t>>>(list)) {
        auto o = genes::Order::make(g);
        // An order that make refuses becomes a ValueError with its text, raised before any
        // evaluation starts.
        if (!o) throw nb::value_error(o.error().text().c_str());
        out.push_back(std::move(*o));
    }
    return out;
}

// The result points into the given vector, so that vector must outlive it and must not grow
// meanwhile. Callers keep both as locals for the whole evaluation.
template <class G>
std::vector<const G*> pointers(const std::vector<G>& gs) {
    std::vector<const G*> out;
    for (const G& g : gs) out.push_back(&g);
    return out;
}

// ("score", s) / ("constrained", s, v) / ("invalid",) and then what the
// engine makes of it: (value, violation) or the error's text.
nb::object outcome(const Value& v) {
    auto e = brenvald::engine::into_evaluation(v);
    // The engine's refusal is returned as text and not raised, so a test can compare it together
    // with the raw value.
    if (!e.result) return nb::str(e.result.error().text().c_str());
    return nb::make_tuple(e.result->value(), e.result->violation());
}

nb::object python_value(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Score:
            return nb::make_tuple("score", v.score, outcome(v));
        case Value::Kind::Constrained:
            return nb::make_tuple("constrained", v.score, v.violation, outcome(v));
        case Value::Kind::Invalid:
            return nb::make_tuple("invalid", outcome(v));
        case Value::Kind::Ready:
            // A Ready value has no Python form here and falls through to the type error.
            break;
    }
    throw nb::type_error("unexpected value");
}

nb::object python_value(const MultiValue& v) {
    auto s = brenvald::multi::engine::into_scores(v);
    // Both branches are wrapped in nb::object because a conditional expression needs one common
    // type for the tuple and the string.
    nb::object out = s ? nb::object(nb::make_tuple(
                             nb::cast(std::vector<double>(s->values().begin(), s->values().end())),
                             s->violation()))
                       : nb::object(nb::str(s.error().text().c_str()));
    std::vector<double> values(v.values().begin(), v.values().end());
    switch (v.kind()) {
        case MultiValue::Kind::Scores:
            return nb::make_tuple("scores", values, out);
        case MultiValue::Kind::Constrained:
            return nb::make_tuple("constrained", values, v.violation(), out);
        case MultiValue::Kind::Invalid:
            // An invalid value reports how many scores it stands for, not the scores themselves.
            return nb::make_tuple("invalid", v.size(), out);
        case MultiValue::Kind::Evaluated:
            break;
    }
    throw nb::type_error("unexpected value");
}

template <class V>
nb::list python_values(const std::vector<V>& vs) {
    nb::list out;
    for (const V& v : vs) out.append(python_value(v));
    return out;
}

// Picks the genome type from its name at run time and calls the lambda's template operator with
// it. The lambda is compiled for all five kinds, whichever is asked for, and the deduced return
// type means they must all return the same type.
template <class F>
auto by_kind(const std::string& kind, F&& f) {
    if (kind == "real") return f.template operator()<genes::Reals>();
    if (kind == "adaptive") return f.template operator()<genes::AdaptiveReals>();
    if (kind == "integer") return f.template operator()<genes::Integers>();
    if (kind == "binary") return f.template operator()<genes::Bits>();
    if (kind == "permutation") return f.template operator()<genes::Order>();
    throw nb::value_error("unknown genome kind");
}

// The Python-facing object. Its shared state holds the callables, the abort flag and the recorded
// error, and outlives the Single and Multi objects built for each call. An error recorded during
// an evaluation can therefore be fetched by a later call.
struct Bridge {
    fit::Shared shared;

    nb::list evaluate(const std::string& kind, nb::handle list) {
        return by_kind(kind, [&]<class G>() {
            auto gs = genomes_of<G>(list);
            auto ps = pointers(gs);
            fit::Single<G> single(shared);
            std::vector<Value> out;
            {
                // The evaluation runs without the GIL, so the bridge has to take it itself before
                // it calls Python. The braces end the release early, because building the result
                // list needs the GIL again.
                nb::gil_scoped_release detached;
                out = single.evaluate_batch(ps);
            }
            return python_values(out);
        });
    }

    // The best of `repeats` evaluations of the same genomes, in seconds:
    // the bridge alone, the genomes built once beforehand.
    double time_evaluate(const std::string& kind, nb::handle list, std::size_t repeats) {
        return by_kind(kind, [&]<class G>() {
            auto gs = genomes_of<G>(list);
            auto ps = pointers(gs);
            fit::Single<G> single(shared);
            // Starts above any real duration, so the first round replaces it; with zero repeats
            // 1e300 itself is returned.
            double best = 1e300;
            // Declared after the genomes and the bridge, so it is destroyed first and the GIL is
            // back before they are torn down. The loop makes no Python objects of its own, so the
            // release can span all of it.
            nb::gil_scoped_release detached;
            for (std::size_t r = 0; r < repeats; ++r) {
                const auto start = std::chrono::steady_clock::now();
                auto out = single.evaluate_batch(ps);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                // Takes the minimum because outside interruptions only make a round slower: 2.0,
                // 1.5 and 1.7 ms give 0.0015. The result vector is freed after the clock is read,
                // so its release is not counted.
                best = std::min(best, took.count());
            }
            return best;
        });
    }

    nb::object evaluate_one(const std::string& kind, nb::handle genome) {
        return by_kind(kind, [&]<class G>() {
            // Wraps the genome in a one-element tuple to reuse the list converter, which is why
            // index 0 is valid below.
            auto gs = genomes_of<G>(nb::make_tuple(genome));
            fit::Single<G> single(shared);
            Value out;
            {
                nb::gil_scoped_release detached;
                out = single.evaluate(gs[0]);
            }
            return python_value(out);
        });
    }

    // Slots of the given lengths (None: absent), pre-filled with 0.0 as the
    // engine does; gives (value, gradient, constraint values, jacobian).
    nb::object evaluate_with(const std::string& kind, nb::handle genome,
                             std::optional<std::size_t> gradient,
                             std::optional<std::size_t> constraints,
                             std::optional<std::size_t> jacobian) {
        return by_kind(kind, [&]<class G>() {
            auto gs = genomes_of<G>(nb::make_tuple(genome));
            fit::Single<G> single(shared);
            // The buffers must live until the lists are built, since the slots are only views into
            // them. The lengths come straight from the caller and are not compared with the genome
            // here.
            std::vector<double> g(gradient.value_or(0)), c(constraints.value_or(0)),
                j(jacobian.value_or(0));
            brenvald::engine::extras::Extras slots;
            // None leaves a slot unset and comes back as None, while a length of 0 sets an empty
            // slot and comes back as an empty list. With gradient=3 alone the result is (value,
            // three numbers, None, None).
            if (gradient) slots.gradient = std::span<double>(g);
            if (constraints) slots.constraint_values = std::span<double>(c);
            if (jacobian) slots.jacobian = std::span<double>(j);
            Value out;
            {
                nb::gil_scoped_release detached;
                out = single.evaluate_with(gs[0], slots);
            }
            auto as_list = [](bool present, const std::vector<double>& v) {
                return present ? nb::object(nb::cast(v)) : nb::none();
            };
            return nb::object(nb::make_tuple(python_value(out), as_list(gradient.has_value(), g),
                                             as_list(constraints.has_value(), c),
                                             as_list(jacobian.has_value(), j)));
        });
    }

    // Batch buffers of n rows for d genes and m constraints, each present
    // when asked; gives (values, gradients, constraint values, jacobians).
    nb::object evaluate_batch_with(const std::string& kind, nb::handle list, std::size_t d,
                                   std::size_t m, bool gradients, bool constraint_values,
                                   bool jacobian) {
        return by_kind(kind, [&]<class G>() {
            auto gs = genomes_of<G>(list);
            auto ps = pointers(gs);
            const std::size_t n = gs.size();
            fit::Single<G> single(shared);
            // Flat buffers for the whole batch: 2 genomes with d = 3 and m = 2 need 6 gradient
            // entries, 4 constraint values and 2 * 2 * 3 = 12 jacobian entries. They are allocated
            // even when not asked for, but only the requested ones are attached to the batch.
            std::vector<double> g(n * d), c(n * m), j(n * m * d);
            brenvald::engine::extras::BatchExtras batch;
            batch.genes = d;
            batch.constraints = m;
            if (gradients) batch.gradients = std::span<double>(g);
            if (constraint_values) batch.constraint_values = std::span<double>(c);
            if (jacobian) batch.jacobian = std::span<double>(j);
            std::vector<Value> out;
            {
                nb::gil_scoped_release detached;
                out = single.evaluate_batch_with(ps, batch);
            }
            auto as_list = [](bool present, const std::vector<double>& v) {
                return present ? nb::object(nb::cast(v)) : nb::none();
            };
            // The lists go back flat, not nested by genome, so a test has to slice them by d, m or
            // m * d itself.
            return nb::object(nb::make_tuple(python_values(out), as_list(gradients, g),
                                             as_list(constraint_values, c), as_list(jacobian, j)));
        });
    }

    // The counterpart of evaluate for several objectives; m goes to the bridge unchanged, and the
    // GIL is handled in the same way.
    nb::list multi(const std::string& kind, nb::handle list, std::size_t m) {
        return by_kind(kind, [&]<class G>() {
            auto gs = genomes_of<G>(list);
            auto ps = pointers(gs);
            fit::Multi<G> f(shared, m);
            std::vector<MultiValue> out;
            {
                nb::gil_scoped_release detached;
                out = f.evaluate_batch(ps);
            }
            return python_values(out);
        });
    }

    nb::object multi_one(const std::string& kind, nb::handle genome, std::size_t m) {
        return by_kind(kind, [&]<class G>() {
            auto gs = genomes_of<G>(nb::make_tuple(genome));
            fit::Multi<G> f(shared, m);
            // The optional lets the result be declared outside the detached scope and filled
            // inside it. It is set whenever the code below is reached, as a throw would skip that
            // code too.
            std::optional<MultiValue> out;
            {
                nb::gil_scoped_release detached;
                out = f.evaluate(gs[0]);
            }
            return python_value(*out);
        });
    }

    // Asks what the configured callables can supply without evaluating anything. Reals merely
    // stands in as some genome type, since Single is a template.
    nb::object provides() {
        fit::Single<genes::Reals> single(shared);
        auto p = single.provides();
        return nb::make_tuple(p.constraints, p.gradient, p.jacobian);
    }

    nb::object take_error() {
        nb::object e = shared.take_error();
        // An empty handle means that no error was recorded and becomes None, so a test can look
        // without risking a raise.
        return e.is_valid() ? e : nb::none();
    }

    // Raises the recorded exception as `run` will, unchanged.
    void raise_error() {
        nb::object e = shared.take_error();
        if (!e.is_valid()) return;
        // Makes the recorded exception Python's current error, which python_error then picks up
        // and throws. The order matters, as python_error needs an error to be set.
        binding::exceptions::restore(std::move(e));
        throw nb::python_error();
    }
};

// Tests build cycles through the callables (a closure that keeps the
// exception it raised, whose traceback holds the test's frame): let the
// collector see them.
int bridge_traverse(PyObject* self, visitproc visit, void* arg) {
    // An instance of a heap type holds a reference to its type, so the collector has to be told of
    // that one too.
    Py_VISIT(Py_TYPE(self));
    // The collector may run after the object is allocated but before __init__ has built the
    // Bridge, when its fields must not be read.
    if (!nb::inst_ready(self)) return 0;
    Bridge* b = nb::inst_ptr<Bridge>(self);
    // Py_VISIT skips null pointers, so callables that were not given need no test. A further
    // Python reference that can be part of a cycle belongs both here and in bridge_clear.
    Py_VISIT(b->shared.fitness.ptr());
    Py_VISIT(b->shared.gradient.callable.ptr());
    Py_VISIT(b->shared.on_generation.ptr());
    return 0;
}

// Breaks a cycle by dropping the same three references that traverse reports. Each handle is left
// empty, so later destruction does not release it a second time.
int bridge_clear(PyObject* self) {
    Bridge* b = nb::inst_ptr<Bridge>(self);
    b->shared.fitness.reset();
    b->shared.gradient.callable.reset();
    b->shared.on_generation.reset();
    return 0;
}

// The zero entry ends the table; without it the reader of the slots would run past the array.
PyType_Slot bridge_slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(bridge_traverse)},
                              {Py_tp_clear, reinterpret_cast<void*>(bridge_clear)},
                              {0, nullptr}};

}  // namespace

NB_MODULE(_fitness_probe, m) {
    nb::list all;
    binding::Registry reg{m, all};
    binding::register_genes(reg);
    binding::register_fitness(reg);

    // The slots are passed when the class is created because they are what makes its instances
    // visible to the garbage collector.
    nb::class_<Bridge>(m, "Bridge", nb::type_slots(bridge_slots))
        .def(
            "__init__",
            [](Bridge* b, nb::handle fitness, nb::handle gradient, bool combined_gradient,
               std::uint64_t constraints, bool batch, bool parallel, nb::handle on_generation) {
                // nanobind passes __init__ raw storage, so the Bridge has to be constructed in
                // place before its shared state is configured.
                new (b) Bridge();
                // The order differs from the Python signature: on_generation is the last argument
                // there but the fourth here.
                b->shared.configure(fitness, gradient, combined_gradient, on_generation,
                                    constraints, batch, parallel);
            },
            nb::arg("fitness"), nb::arg("gradient") = nb::none(),
            nb::arg("combined_gradient") = false, nb::arg("constraints") = 0,
            nb::arg("batch") = false, nb::arg("parallel") = false,
            nb::arg("on_generation") = nb::none())
        .def("evaluate", &Bridge::evaluate)
        .def("evaluate_one", &Bridge::evaluate_one)
        .def("time_evaluate", &Bridge::time_evaluate)
        .def("evaluate_with", &Bridge::evaluate_with, nb::arg("kind"), nb::arg("genome"),
             nb::arg("gradient") = nb::none(), nb::arg("constraints") = nb::none(),
             nb::arg("jacobian") = nb::none())
        .def("evaluate_batch_with", &Bridge::evaluate_batch_with, nb::arg("kind"),
             nb::arg("genomes"), nb::arg("genes"), nb::arg("constraints"),
             nb::arg("gradients") = false, nb::arg("constraint_values") = false,
             nb::arg("jacobian") = false)
        .def("multi", &Bridge::multi)
        .def("multi_one", &Bridge::multi_one)
        .def("provides", &Bridge::provides)
        .def("take_error", &Bridge::take_error)
        .def("raise_error", &Bridge::raise_error)
        .def("abort", [](Bridge& b) { b.shared.abort->store(true); })
        .def_prop_ro("aborted", [](Bridge& b) { return b.shared.aborted(); })
        .def_prop_ro("gradient_mode",
                     [](Bridge& b) { return static_cast<int>(b.shared.gradient.mode); });
}
