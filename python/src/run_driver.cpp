/*
 * Drives a single-objective run from a built algorithm to the Python result dictionary.
 * `run_single` checks the stop condition, wraps the algorithm and a fitness function in an engine,
 * adds the hooks the run asks for and runs it with the interpreter released. The observer and the
 * control hook attach to Python for their own work and record a Python exception in
 * `fitness::Shared`, so that `finish` can raise it once the engine is done. An `on_generation`
 * that answers False sets the shared abort flag and records no error.
 */
#include "run_driver.hpp"
#include "attach.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "engine/observer.hpp"
#include "assemble/problem_fitness.hpp"
#include "exceptions.hpp"
#include "genes.hpp"
#include "interrupt.hpp"
#include "python_fitness.hpp"
#include "snapshot.hpp"
#include "text/fill.hpp"
#include "tree_run.hpp"
#include "assemble/tree_fitness.hpp"

namespace binding::run {

namespace engine = brenvald::engine;
using brenvald::genome::adaptive::AdaptiveReals;
using brenvald::genome::binary::Bits;
using brenvald::genome::integer::Integers;
using brenvald::genome::permutation::Order;
using brenvald::genome::real::Reals;
using brenvald::neat::network::Network;

namespace {

using brenvald::gp::tree::Tree;

// Trees are converted with the run's shared state, the other kinds from the genome alone. The
// branch not taken is discarded at compile time, so `PyGenome` need not offer `object` for a tree.
template <class G>
nb::object genome_object(const fitness::Shared& shared, const G& g) {
    if constexpr (std::is_same_v<G, Tree>) {
        return genes::tree_object(shared, g);
    } else {
        return genes::PyGenome<G>::object(g);
    }
}

// A record of trees is given kept trees besides the individuals; for the other kinds the
// individuals are enough.
template <class G>
snapshot::Record population_record(const fitness::Shared& shared,
                                   std::span<const brenvald::individual::Individual<G>> inds) {
    if constexpr (std::is_same_v<G, Tree>) {
        return snapshot::single_with<G>(inds, genes::keep_trees(shared, inds));
    } else {
        return snapshot::single<G>(inds);
    }
}

// A fitness as Python sees it: None when absent or NaN.
nb::object best_fitness(const std::optional<brenvald::fitness::Fitness>& f) {
    // NaN is unequal to itself, which is what the second test detects; 0.0 and infinity still come
    // out as floats. The test for an absent fitness has to come first, because `f->value()` reads
    // the optional.
    if (!f || f->value() != f->value()) return nb::none();
    return nb::float_(f->value());
}

// NumPy's boolean scalar, known by its type's name so that NumPy need not be
// imported here.
bool is_numpy_bool(PyObject* o) {
    // NumPy releases differ in the scalar's name, so both spellings count.
    const char* name = Py_TYPE(o)->tp_name;
    return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

// "'None' is not an instance of 'bool'" or "'int' object is not an instance of 'bool'".
nb::object not_a_bool(PyObject* result) {
    if (result == Py_None) {
        return exceptions::make(PyExc_TypeError, "'None' is not an instance of 'bool'");
    }
    // `PyType_GetQualName` returns a new reference, hence the steal. If it fails, the exception it
    // left pending becomes the run's error in place of the type message.
    nb::object name = nb::steal(PyType_GetQualName(Py_TYPE(result)));
    if (!name.is_valid()) return exceptions::fetch();
    const std::string text = brenvald::text::fill("'{}' object is not an instance of 'bool'",
                                                  nb::borrow<nb::str>(name).c_str());
    return exceptions::make(PyExc_TypeError, text);
}

// The generation observer: lets pending signals interrupt the run, then
// hands the generation to `on_generation`. Attached only for its own call;
// every Python object it makes is released before it detaches.
template <class G>
void observe(fitness::Shared& shared, const engine::GenerationView<G>& view) {
    // Declared first so that it is destroyed last: the objects made below are released while the
    // thread is still attached.
    Attached attached;
    // Checked before the test for a callback, so Ctrl-C is noticed in a run without
    // `on_generation` too.
    if (PyErr_CheckSignals() != 0) shared.fail(exceptions::fetch());
    if (!shared.on_generation.is_valid() || shared.aborted()) return;
    try {
        const engine::Progress& p = view.progress;
        nb::object fit = best_fitness(p.best);
        nb::object genome = genome_object<G>(shared, view.best.genome);
        nb::object snap = snapshot::wrap(population_record<G>(
            shared,
            std::span<const brenvald::individual::Individual<G>>(view.population().individuals)));
        // The order here is the positional signature of `on_generation`: generations, evaluations,
        // seconds, best fitness, best genome, population.
        nb::object args = nb::make_tuple(p.generations, p.evaluations, p.elapsed.seconds(), fit,
                                         genome, snap);
        call_on_generation(shared, args);
    } catch (nb::python_error& e) {
        shared.fail(exceptions::of(e));
    }
}

// The control hook: lends the algorithm to `control` with the generation's
// state; an exception it raises is recorded and ends the run.
template <class G>
brenvald::Status control_step(fitness::Shared& shared, control::Lender<G>& lender,
                              PyObject* control, PyObject* running,
                              brenvald::algorithm::Algorithm<G>& algorithm,
                              const engine::Progress& p) {
    // An error recorded earlier in the generation, for instance by the observer, keeps the control
    // from being called; `finish` raises that error later.
    if (shared.has_error()) return {};
    Attached attached;
    const auto* best = algorithm.best();
    if (best == nullptr) throw brenvald::Bug("a best individual after a tell");
    // Failure is told twice: the Python exception goes to `shared`, and the engine gets an error
    // that ends the run. `finish` looks at `shared` first, so the caller sees the control's own
    // exception and not this text.
    auto raised = [&](nb::object exception) {
        shared.fail(std::move(exception));
        return std::unexpected(
            brenvald::error::invalid_setting("control", "the control raised an exception"));
    };
    try {
        nb::object fit = best_fitness(p.best);
        nb::object genome = genome_object<G>(shared, best->genome);
        nb::object snap = snapshot::wrap(population_record<G>(
            shared, std::span<const brenvald::individual::Individual<G>>(
                        algorithm.population().individuals)));
        nb::object args = nb::make_tuple(nb::handle(running), p.generations, p.evaluations,
                                         p.elapsed.seconds(), fit, genome, snap);
        // A null pointer means a Python exception is pending. Otherwise the control's return value
        // is dropped, since a control acts through the lent algorithm and not through its answer.
        PyObject* r = into_python([&] { return lender.call(algorithm, control, args.ptr()); });
        if (r == nullptr) return brenvald::Status(raised(exceptions::fetch()));
        Py_DECREF(r);
    } catch (nb::python_error& e) {
        return brenvald::Status(raised(exceptions::of(e)));
    }
    return {};
}

// The problem's evaluation when the run has one, else the Python callable.
template <class G>
std::unique_ptr<engine::FitnessFunction<G>> fitness_of(const Context& ctx) {
    if constexpr (std::is_same_v<G, Tree>) {
        if (ctx.tree_fitness) return trees::native_fitness(*ctx.tree_fitness);
    }
    // With no native problem set, the Python callable scores the genomes. Permutations and
    // networks have no native branch below, so this is their one way through.
    if (ctx.problem == nullptr && ctx.integer_problem == nullptr &&
        ctx.binary_problem == nullptr && ctx.balance == nullptr) {
        return std::make_unique<fitness::Single<G>>(ctx.shared);
    }
    if constexpr (std::is_same_v<G, Reals> || std::is_same_v<G, AdaptiveReals>) {
        // A function problem is tried before a balance problem, so it wins if both are set.
        if (ctx.problem) return std::make_unique<problems::ProblemFitness<G>>(*ctx.problem);
        if (ctx.balance) {
            return std::make_unique<tasks::BalanceProblemFitness<G>>(*ctx.balance,
                                                                    ctx.shared.abort.get());
        }
    } else if constexpr (std::is_same_v<G, Integers>) {
        if (ctx.integer_problem) {
            return std::make_unique<problems::IntegerProblemFitness>(*ctx.integer_problem);
        }
    } else if constexpr (std::is_same_v<G, Bits>) {
        if (ctx.binary_problem) {
            return std::make_unique<problems::BitsProblemFitness>(*ctx.binary_problem);
        }
    }
    // Reached when a problem is set that does not fit the genome kind, such as a real-valued
    // problem with bit strings.
    throw brenvald::Bug("a problem runs on the genome kind `run` checked it against");
}

template <class G>
nb::object result_of(const fitness::Shared& shared, const engine::Outcome<G>& o) {
    nb::dict d;
    const auto& f = o.best.fitness;
    const bool valid = f && f->value() == f->value();
    d["best_genome"] = genome_object<G>(shared, o.best.genome);
    d["best_fitness"] = valid ? nb::object(nb::float_(f->value())) : nb::none();
    // An invalid best keeps its genome but shows None as fitness and NaN as violation, so
    // `violation` is a float either way.
    d["violation"] = nb::float_(valid ? f->violation() : std::numeric_limits<double>::quiet_NaN());
    d["generations"] = nb::int_(o.generations);
    d["evaluations"] = nb::int_(o.evaluations);
    d["seconds"] = nb::float_(o.elapsed.seconds());
    d["stop_reason"] = nb::str(engine::stop_reason_name(o.reason));
    return d;
}

}  // namespace

void call_on_generation(fitness::Shared& shared, nb::handle args) {
    PyObject* r =
        into_python([&] { return PyObject_CallObject(shared.on_generation.ptr(), args.ptr()); });
    if (r == nullptr) {
        shared.fail(exceptions::fetch());
        return;
    }
    // Takes over the reference, so the early returns below release the answer too.
    nb::object result = nb::steal(r);
    bool go_on = true;
    if (PyBool_Check(r)) {
        // Python has a single True object, so comparing pointers is enough for a real bool.
        go_on = r == Py_True;
    } else if (is_numpy_bool(r)) {
        const int truth = PyObject_IsTrue(r);
        if (truth < 0) {
            shared.fail(exceptions::fetch());
            return;
        }
        go_on = truth != 0;
    } else {
        shared.fail(not_a_bool(r));
        return;
    }
    if (!go_on) shared.abort->store(true, std::memory_order_relaxed);
}

template <class G>
Returned run_single(std::unique_ptr<brenvald::algorithm::Algorithm<G>> algorithm, Context& ctx,
                    std::unique_ptr<control::Lender<G>> lender, nb::handle running,
                    SaveHook<G> save, ExtraEntries<G> extra, bool long_steps) {
    // A bad stop setting returns its message here, before an engine is built or the interpreter
    // released.
    auto condition = stop_condition(ctx.stop, true);
    if (!condition) return std::unexpected(std::move(condition.error()));

    fitness::Shared& shared = ctx.shared;
    auto observer = std::make_unique<engine::FnObserver<G>>(
        [&shared](const engine::GenerationView<G>& view) { observe<G>(shared, view); });
    auto eng = engine::Engine<G>(std::move(algorithm), fitness_of<G>(ctx))
                   .stop_when(std::move(*condition))
                   .observe(std::move(observer));
    if (lender) {
        // The driver's frame owns `control` and `running`; the hook borrows them.
        eng = std::move(eng).control(
            [&shared, lender = std::move(lender), control = ctx.control.ptr(),
             running = running.ptr()](std::unique_ptr<brenvald::algorithm::Algorithm<G>>& a,
                                      const engine::Progress& p) {
                return control_step<G>(shared, *lender, control, running, *a, p);
            });
    }
    if (save) eng = std::move(eng).checkpoint_every(ctx.checkpoints.every, std::move(save));
    // This is the flag `call_on_generation` raises on False and the one a balance evaluation is
    // given.
    eng.set_abort(shared.abort);
    eng.set_parallel(ctx.parallel);
    if (long_steps) {
        eng.set_step_runner(step_runner([&shared](nb::object e) { shared.fail(std::move(e)); }));
    }

    // Declared outside the block because the end is made while detached but read after the thread
    // has attached again; `finish` creates Python objects and needs that.
    std::optional<engine::RunEnd<engine::Outcome<G>>> end;
    {
        Detached detached;
        if (ctx.balance) {
            // One balance evaluation can run for minutes: Ctrl-C raises the
            // abort flag at once, which ends the episodes under way.
            run_polling_signals([&] { end.emplace(eng.run()); },
                                [&shared](nb::object e) { shared.fail(std::move(e)); });
        } else {
            end.emplace(eng.run());
        }
    }
    Returned r =
        finish(shared, *end,
               [&shared](const engine::Outcome<G>& o) { return result_of<G>(shared, o); });
    // `d` refers to the same dictionary as `r`, so entries added through it appear in the result.
    // The algorithm was moved into the engine and is read back from there.
    if (r && extra) {
        nb::dict d = nb::borrow<nb::dict>(*r);
        extra(d, eng.algorithm());
    }
    return r;
}

// The template's body is in this source file, so each genome kind used elsewhere must be
// instantiated below; a kind left out fails at link time.
#define BRENVALD_RUN_SINGLE(G)                                                               \
    template Returned run_single<G>(std::unique_ptr<brenvald::algorithm::Algorithm<G>>, Context&, \
                                    std::unique_ptr<control::Lender<G>>, nb::handle, SaveHook<G>, \
                                    ExtraEntries<G>, bool);
BRENVALD_RUN_SINGLE(Reals)
BRENVALD_RUN_SINGLE(AdaptiveReals)
BRENVALD_RUN_SINGLE(Integers)
BRENVALD_RUN_SINGLE(Order)
BRENVALD_RUN_SINGLE(Bits)
BRENVALD_RUN_SINGLE(Network)
BRENVALD_RUN_SINGLE(Tree)
#undef BRENVALD_RUN_SINGLE

}  // namespace binding::run
