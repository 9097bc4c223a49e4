/*
 * Connects a run to Python: it supplies the fitness functions, makes the generation, control and
 * stage callbacks, records history rows and converts the engine's end into a result dictionary or
 * an exception. `PyGenome` does the work that depends on the genome kind and reaches the run's
 * state through its `PythonHost`. `run_engine` must publish the attachment in `Shared` before the
 * engine starts, because the hooks attach through it. Callback failures are stored during the run,
 * stage failures in the host and the others in `Shared`. `result` raises them afterwards, a stage
 * failure first.
 */
#include "run_host.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "assemble/errors.hpp"
#include "attach.hpp"
#include "control.hpp"
#include "exceptions.hpp"
#include "genes.hpp"
#include "history.hpp"
#include "interrupt.hpp"
#include "overloaded.hpp"
#include "problems_multi.hpp"
#include "python_fitness.hpp"
#include "snapshot.hpp"
#include "text/fill.hpp"
#include "tree_run.hpp"
#include "watch.hpp"

namespace binding::host {

namespace engine = brenvald::engine;
namespace me = brenvald::multi::engine;
using assemble::Tree;

namespace {

// Selects the tree paths at compile time; trees need the run's shared state to become Python
// objects.
template <class G>
constexpr bool is_tree = std::is_same_v<G, Tree>;
// Networks run with one objective only.
template <class G>
constexpr bool has_multi = !std::is_same_v<G, assemble::Network>;

// The branch not taken is never instantiated, so `PyGenome` need not offer `object` for a tree.
template <class G>
nb::object genome_object(const fitness::Shared& shared, const G& g) {
    if constexpr (is_tree<G>) {
        return genes::tree_object(shared, g);
    } else {
        return genes::PyGenome<G>::object(g);
    }
}

// Trees are kept for the record through the shared state; for the other kinds the individuals
// alone are enough.
template <class G>
snapshot::Record population_record(const fitness::Shared& shared,
                                   std::span<const brenvald::individual::Individual<G>> inds) {
    if constexpr (is_tree<G>) {
        return snapshot::single_with<G>(inds, genes::keep_trees(shared, inds));
    } else {
        return snapshot::single<G>(inds);
    }
}

// A fitness as Python sees it: None when absent or NaN.
nb::object best_fitness(const std::optional<brenvald::fitness::Fitness>& f) {
    // NaN is the value unequal to itself, so the second test finds it. The test for an absent
    // fitness must come first, because reading the value of an empty optional is undefined.
    if (!f || f->value() != f->value()) return nb::none();
    return nb::float_(f->value());
}

// NumPy's boolean scalar, known by its type's name so that NumPy need not be
// imported here.
bool is_numpy_bool(PyObject* o) {
    // Both spellings are accepted because NumPy releases differ in the name of this type.
    const char* name = Py_TYPE(o)->tp_name;
    return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

// "'None' is not an instance of 'bool'" or "'int' object is not an instance of 'bool'".
nb::object not_a_bool(PyObject* result) {
    // None gets wording of its own, without the word "object"; an answer of 3 gives "'int' object
    // is not an instance of 'bool'".
    if (result == Py_None) {
        return exceptions::make(PyExc_TypeError, "'None' is not an instance of 'bool'");
    }
    nb::object name = nb::steal(PyType_GetQualName(Py_TYPE(result)));
    // The name lookup can itself fail; its pending exception is then fetched and takes the place
    // of the type message.
    if (!name.is_valid()) return exceptions::fetch();
    const std::string text = brenvald::text::fill("'{}' object is not an instance of 'bool'",
                                                  nb::borrow<nb::str>(name).c_str());
    return exceptions::make(PyExc_TypeError, text);
}

// Calls `on_generation` with `args` (attached) and reads its answer: True
// goes on, False (a bool or NumPy's bool) raises the abort flag; anything
// else, or an exception, is recorded as the run's error.
void call_on_generation(fitness::Shared& shared, nb::handle args) {
    PyObject* r = nullptr;
    {
        // The watch has a block of its own, so it covers the Python call and ends before the
        // answer is read.
        const watch::Watched watched(watch::Callable::on_generation, shared.time_stop,
                                     shared.caller);
        r = into_python(
            [&] { return PyObject_CallObject(shared.on_generation.ptr(), args.ptr()); });
    }
    if (r == nullptr) {
        shared.fail(exceptions::fetch());
        return;
    }
    // Owns the new reference from here on, so each return below releases it.
    nb::object result = nb::steal(r);
    bool go_on = true;
    if (PyBool_Check(r)) {
        // True is a single object in Python, so a pointer comparison settles a real bool.
        go_on = r == Py_True;
    } else if (is_numpy_bool(r)) {
        // The truth test runs Python code and reports failure as a negative number, which must not
        // be read as true.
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
    // Stopping by request records no error, so `finish` has no exception to raise for it.
    if (!go_on) shared.abort->store(true, std::memory_order_relaxed);
}

// Genomes as the result gives a batch of them: a 2-D array (a row each), or a
// tuple of trees or networks.
template <class G>
nb::object genomes_object(const fitness::Shared& shared, std::span<const G* const> genomes) {
    if constexpr (is_tree<G>) {
        return genes::tree_batch(shared, genomes);
    } else {
        return genes::PyGenome<G>::batch(genomes);
    }
}

// The population a run ended with: its genomes, in the form `initial_genomes`
// takes, with the scores (one objective; NaN and NaN for a member unevaluated
// or invalid) or the objective values (several; M NaN and NaN for one
// unscored or failed) and the violations.
template <class G, class E>
nb::object population_dict(const fitness::Shared& shared,
                           std::span<const brenvald::individual::Individual<G, E>> members,
                           std::size_t m) {
    // `m` matters in the branch for several objectives; the caller with one objective passes 0.
    const std::size_t n = members.size();
    std::vector<const G*> genomes;
    genomes.reserve(n);
    // Pointers to the members' genomes avoid copying them; `members` must stay alive until the
    // Python batch is made.
    for (const auto& ind : members) genomes.push_back(&ind.genome);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    nb::dict d;
    d["genomes"] = genomes_object<G>(shared, std::span<const G* const>(genomes));
    double* violations = nullptr;
    // The call returns the array and sets `violations` to its storage, which the loops below fill
    // in place.
    nb::object v = new_float64_vector(n, violations);
    // The type of the fitness, not the genome, decides which keys the dictionary gets.
    if constexpr (std::is_same_v<E, brenvald::fitness::Fitness>) {
        double* scores = nullptr;
        nb::object f = new_float64_vector(n, scores);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& fit = members[i].fitness;
            // A NaN score also hides its violation: a member with score NaN and violation 2.0 is
            // written as NaN and NaN, so the two arrays agree on which members are invalid.
            const bool valid = fit && fit->value() == fit->value();
            scores[i] = valid ? fit->value() : nan;
            violations[i] = valid ? fit->violation() : nan;
        }
        d["fitness"] = f;
    } else {
        snapshot::Record values = snapshot::multi<G>(members, m, false);
        for (std::size_t i = 0; i < n; ++i) violations[i] = values.violations[i];
        // The flat values become a matrix with a row for each member: 3 members with 2 objectives
        // give 3 rows of 2. Moving them out leaves `values.violations` untouched.
        d["objectives"] = owned_matrix(std::move(values.values), n, m);
    }
    d["violations"] = v;
    return d;
}

template <class G>
nb::object single_result(const fitness::Shared& shared, const engine::Outcome<G>& o) {
    nb::dict d;
    const auto& f = o.best.fitness;
    // Without a valid best, `best_fitness` is None and `violation` NaN, while the genome is still
    // reported.
    const bool valid = f && f->value() == f->value();
    d["best_genome"] = genome_object<G>(shared, o.best.genome);
    d["best_fitness"] = valid ? nb::object(nb::float_(f->value())) : nb::none();
    d["violation"] = nb::float_(valid ? f->violation() : std::numeric_limits<double>::quiet_NaN());
    d["generations"] = nb::int_(o.generations);
    d["evaluations"] = nb::int_(o.evaluations);
    d["seconds"] = nb::float_(o.elapsed.seconds());
    d["stop_reason"] = nb::str(engine::stop_reason_name(o.reason));
    return d;
}

// (places, kinds, genomes) of the evaluations whose score or gradient was not finite,
// the places counted as the run counts evaluations.
template <class G>
nb::object not_finite_tuple(const fitness::Shared& shared, const engine::NotFinite<G>& n) {
    nb::list at;
    nb::list what;
    nb::list genomes;
    // The engine counts an evaluation once where the run counts `calls_per_evaluation` calls. With
    // 2 calls per evaluation, place 5 is reported as 10.
    for (const std::uint64_t p : n.at) at.append(nb::int_(p * shared.calls_per_evaluation));
    for (const std::uint8_t w : n.what) what.append(nb::int_(w));
    for (const G& g : n.genomes) genomes.append(genome_object<G>(shared, g));
    return nb::make_tuple(at, what, genomes);
}

// The front's genomes, objective values as returned and violations; M NaN
// and NaN for a member unscored or failed.
template <class G>
nb::object multi_result(const fitness::Shared& shared, const me::MultiOutcome<G>& o,
                        std::size_t m) {
    const std::size_t n = o.front.size();
    std::vector<const G*> genomes;
    genomes.reserve(n);
    // Borrowed from the outcome, which outlives the conversion below.
    for (const auto& ind : o.front) genomes.push_back(&ind.genome);
    snapshot::Record values = snapshot::multi<G>(std::span(o.front), m, false);
    nb::dict d;
    // Trees have no fixed width to fill a matrix row, so they are returned as a batch of objects.
    if constexpr (is_tree<G>) {
        d["front_genomes"] = genes::tree_batch(shared, std::span<const G* const>(genomes));
    } else {
        d["front_genomes"] = genes::matrix<G>(std::span<const G* const>(genomes));
    }
    d["front_objectives"] = owned_matrix(std::move(values.values), n, m);
    double* violations = nullptr;
    nb::object v = new_float64_vector(n, violations);
    // Still valid after the move above, which took the values and left the violations in the
    // record.
    for (std::size_t i = 0; i < n; ++i) violations[i] = values.violations[i];
    d["front_violations"] = v;
    d["generations"] = nb::int_(o.generations);
    d["evaluations"] = nb::int_(o.evaluations);
    d["seconds"] = nb::float_(o.elapsed.seconds());
    d["stop_reason"] = nb::str(engine::stop_reason_name(o.reason));
    return d;
}

// How a run ends in Python: the recorded Python exception wins over an
// engine error; a checkpoint error is an OSError (carrying the finished
// result, made by `result_of`, as `result` when the run had one), any other
// engine error the message; else the result.
template <class O, class ResultOf>
std::expected<nb::object, std::string> finish(fitness::Shared& shared,
                                              const engine::RunEnd<O>& end,
                                              ResultOf&& result_of) {
    // `take_error` hands the recorded exception over, and it is dealt with before the engine's own
    // end is looked at. An engine error that merely reports a failed callback is therefore not
    // shown.
    if (nb::object error = shared.take_error(); error.is_valid()) {
        // An interrupted run keeps what it had found, as the interrupt's `result`; a
        // failure to make it leaves the interrupt as it is.
        // (One raised in a control ends the engine with an error that keeps the outcome.)
        const O* reached = end ? &*end : end.kept();
        // Applies to KeyboardInterrupt and its subclasses. Another exception is raised without a
        // result, even when an outcome exists.
        if (reached != nullptr &&
            PyErr_GivenExceptionMatches(error.ptr(), PyExc_KeyboardInterrupt) != 0) {
            // Nothing that goes wrong in here may replace the interrupt, so a Python error from
            // the conversion is caught and dropped.
            try {
                nb::object d = result_of(*reached);
                // The history is added here because this path throws, and so never gets to the
                // place in `PythonHost::result` that adds it to a finished run.
                if (shared.history) nb::borrow<nb::dict>(d)["history"] = shared.history->columns();
                // A failed attribute set leaves its exception pending; it is cleared so that the
                // interrupt can be restored cleanly.
                if (PyObject_SetAttrString(error.ptr(), "result", d.ptr()) != 0) PyErr_Clear();
            } catch (const nb::python_error&) {
            }
        }
        // `nb::python_error` picks up the exception that is pending in the interpreter, so the
        // restore has to come right before the throw.
        exceptions::restore(std::move(error));
        throw nb::python_error();
    }
    if (!end) {
        const brenvald::Error& e = end.error();
        if (e.is<brenvald::error::Checkpoint>()) {
            const auto& c = *e.get_if<brenvald::error::Checkpoint>();
            // An `errnum` of 0 means there is no system error code to pass on; the OSError then
            // carries the text alone, without a file name.
            nb::object error = c.errnum != 0 ? exceptions::os_error(c.errnum, e.text(), c.filename)
                                             : exceptions::make(PyExc_OSError, e.text());
            // A failed save keeps the run's answer.
            if (const O* kept = end.kept()) {
                // Unlike on the interrupt path, a failure here is raised in place of the
                // checkpoint error.
                if (PyObject_SetAttrString(error.ptr(), "result", result_of(*kept).ptr()) != 0) {
                    throw nb::python_error();
                }
            }
            exceptions::restore(std::move(error));
            throw nb::python_error();
        }
        // `end` is const, so the error is copied before it is turned into a message.
        return std::unexpected(errors::message(brenvald::Error(e)));
    }
    return result_of(*end);
}

// The values of the front's feasible members, m each, for a history row.
template <class G>
std::vector<double> feasible_front(const me::MultiSnapshot<G>& view, std::size_t m) {
    std::vector<double> feasible;
    // Room for the case that the whole front is feasible: 4 members with 2 objectives reserve 8
    // values.
    feasible.reserve(view.front.size() * m);
    for (const auto& ind : view.front) {
        // The tests run from left to right: a fitness must exist before it is read. A NaN
        // violation also differs from 0.0, so such a member is left out.
        if (!ind.fitness || ind.fitness->is_failed() || ind.fitness->violation() != 0.0) {
            continue;
        }
        // All `m` values are examined before one is appended, so the flat list holds whole
        // members. A front of (1, 2), (NaN, 3), (4, 5) gives 1, 2, 4, 5. Infinite values are kept.
        bool number = true;
        for (std::size_t j = 0; j < m; ++j) {
            number = number && (*ind.fitness)[j] == (*ind.fitness)[j];
        }
        if (!number) continue;
        for (std::size_t j = 0; j < m; ++j) feasible.push_back((*ind.fitness)[j]);
    }
    return feasible;
}

// The generation observer of several objectives, with the population and the front.
template <class G>
void observe_multi(fitness::Shared& shared, const me::MultiSnapshot<G>& view, std::size_t m) {
    // The feasible members' values, gathered before the thread attaches.
    std::vector<double> feasible;
    // Gathered only when there is a history to receive it.
    if (shared.history) feasible = feasible_front(view, m);
    EngineAttached attached(shared.attachment);
    // Done before the history and the callback, so that Ctrl-C is noticed in a run that has a
    // history but no `on_generation`.
    if (PyErr_CheckSignals() != 0) shared.fail(exceptions::fetch());
    if (shared.history && !shared.aborted()) {
        const engine::Progress& p = view.progress;
        try {
            // The row is written before `on_generation` is called, so a callback that ends the run
            // at this generation still finds it in the history.
            shared.history->multi(p.generations, p.evaluations, p.elapsed, view.front.size(),
                                  feasible);
        } catch (nb::python_error& e) {
            shared.fail(exceptions::of(e));  // Ctrl-C during a long hypervolume
            return;
        }
    }
    if (!shared.on_generation.is_valid() || shared.aborted()) return;
    try {
        const engine::Progress& p = view.progress;
        using Span = std::span<const me::ScoredIndividual<G>>;
        // For trees the last argument is false and the genomes are put into the record just below.
        snapshot::Record kept =
            snapshot::multi<G>(Span(view.population.individuals), m, !is_tree<G>);
        if constexpr (is_tree<G>) {
            // The trees are copied because the view belongs to the engine and is const, while the
            // record takes over the vector it is given.
            std::vector<G> trees;
            trees.reserve(view.population.individuals.size());
            for (const auto& ind : view.population.individuals) trees.push_back(ind.genome);
            kept.genomes = genes::keep_trees(shared, std::move(trees));
        }
        nb::object population = snapshot::wrap(std::move(kept));
        nb::object front = snapshot::wrap(snapshot::multi<G>(view.front, m, false));
        // The order is the positional signature of the callback with several objectives:
        // generations, evaluations, seconds, front size, population, front.
        nb::object args = nb::make_tuple(p.generations, p.evaluations, p.elapsed.seconds(),
                                         view.front.size(), population, front);
        call_on_generation(shared, args);
    } catch (nb::python_error& e) {
        // An exception from building the arguments is recorded here so that it does not travel
        // through the engine; `call_on_generation` records its own failures.
        shared.fail(exceptions::of(e));
    }
}

// The stage record as Python sees it, its evaluations counted as the run counts them.
nb::dict stage_dict(const brenvald::algorithm::continuation::Stage& s, std::uint64_t calls) {
    nb::dict d;
    d["index"] = nb::int_(s.index);
    d["generations"] = nb::int_(s.generations);
    // With 2 calls per evaluation, a stage of 50 evaluations is shown as 100, in line with the
    // totals of the run.
    d["evaluations"] = nb::int_(s.evaluations * calls);
    const double v = s.best_fitness.value();
    // NaN has no use as a best score in Python, so it becomes None.
    d["best_fitness"] = v != v ? nb::object(nb::none()) : nb::object(nb::float_(v));
    // Every end other than `Finished` is reported as "generations".
    d["end"] =
        nb::str(s.end == brenvald::algorithm::continuation::StageEnd::Finished ? "finished"
                                                                               : "generations");
    return d;
}

// Builds the engine's error, which stops the run. The exception the callback raised is stored
// apart and is what `raise_stage_error` shows the caller.
brenvald::Error callback_raised(std::string_view which) {
    return brenvald::error::invalid_setting(
        which, brenvald::text::fill("the {} callback raised an exception", which));
}

}  // namespace

// ---- genome kinds -----------------------------------------------------------------------

template <class G>
std::unique_ptr<engine::FitnessFunction<G>> PyGenome<G>::fitness() {
    // Scores genomes with the Python callable through the host's shared state.
    return std::make_unique<fitness::Single<G>>(host_.shared());
}

template <class G>
std::unique_ptr<me::MultiFitnessFunction<G>> PyGenome<G>::multi_fitness(std::size_t m) {
    // The class is instantiated for networks as well, so this body must compile for them; calling
    // it for a network is a programming error.
    if constexpr (has_multi<G>) {
        return std::make_unique<fitness::Multi<G>>(host_.shared(), m);
    } else {
        throw brenvald::Bug("networks run with a single objective");
    }
}

// The generation observer: lets pending signals interrupt the run, then
// hands the generation to `on_generation`. Attached only for its own call;
// every Python object it makes is released before it detaches.
template <class G>
void PyGenome<G>::observe(const engine::GenerationView<G>& view) {
    fitness::Shared& shared = host_.shared();
    // Uses the attachment that `run_engine` published, so an observer must run inside
    // `run_engine`. It is declared first so that the Python objects below are released before it
    // ends.
    EngineAttached attached(shared.attachment);
    if (PyErr_CheckSignals() != 0) shared.fail(exceptions::fetch());
    // Recorded before the test for a callback, because a history works without `on_generation`. A
    // run that is already aborted adds no row.
    if (shared.history && !shared.aborted()) {
        const engine::Progress& p = view.progress;
        shared.history->single(p.generations, p.evaluations, p.elapsed, p.best);
    }
    if (!shared.on_generation.is_valid() || shared.aborted()) return;
    try {
        const engine::Progress& p = view.progress;
        nb::object fit = best_fitness(p.best);
        nb::object genome = genome_object<G>(shared, view.best.genome);
        nb::object snap = snapshot::wrap(population_record<G>(
            shared,
            std::span<const brenvald::individual::Individual<G>>(view.population().individuals)));
        nb::object args;
        if (host_.best_violation) {
            // `fit` is None when there is no best or its value is NaN. `p.best` is read only in
            // the other case, where it is known to hold a fitness.
            nb::object violation = fit.is_none() ? nb::object(nb::none())
                                                 : nb::object(nb::float_(p.best->violation()));
            args = nb::make_tuple(p.generations, p.evaluations, p.elapsed.seconds(), fit, genome,
                                  snap, violation);
        } else {
            // Without `best_violation` the callback gets six arguments, with it seven, so the flag
            // must match what the callable accepts.
            args = nb::make_tuple(p.generations, p.evaluations, p.elapsed.seconds(), fit, genome,
                                  snap);
        }
        call_on_generation(shared, args);
    } catch (nb::python_error& e) {
        shared.fail(exceptions::of(e));
    }
}

template <class G>
void PyGenome<G>::observe(const me::MultiSnapshot<G>& view, std::size_t m) {
    // Networks have one objective, so the view of several never applies to them; the branch exists
    // to let the class compile.
    if constexpr (has_multi<G>) {
        observe_multi<G>(host_.shared(), view, m);
    } else {
        throw brenvald::Bug("networks run with a single objective");
    }
}

// A history row of several objectives on the engine's thread, detached: a row that
// can't take long needs no Python (the host's thread answers Ctrl-C meanwhile).
template <class G>
void PyGenome<G>::record(const me::MultiSnapshot<G>& view, std::size_t m) {
    if constexpr (has_multi<G>) {
        fitness::Shared& shared = host_.shared();
        // Does not attach, so it must not create Python objects. `records_apart` tells when a
        // run's rows qualify: a history alone, whose rows cannot take long.
        if (!shared.history || shared.aborted()) return;
        const engine::Progress& p = view.progress;
        shared.history->multi(p.generations, p.evaluations, p.elapsed, view.front.size(),
                              feasible_front(view, m));
    } else {
        throw brenvald::Bug("networks run with a single objective");
    }
}

// The control hook: lends the algorithm to `control` with the generation's
// state; an exception it raises is recorded and ends the run.
template <class G>
brenvald::Status PyGenome<G>::control(assemble::Lender<G>& lender,
                                      brenvald::algorithm::Algorithm<G>& algorithm,
                                      const engine::Progress& p) {
    fitness::Shared& shared = host_.shared();
    // A failure recorded earlier in this generation keeps the control from running; success is
    // returned because `finish` raises the recorded exception anyway.
    if (shared.has_error()) return {};
    // With `control_until_stop`, the control is left out at the generation where the run is
    // already stopping.
    if (p.stopping && host_.control_until_stop) return {};
    EngineAttached attached(shared.attachment);
    const auto* best = algorithm.best();
    // An algorithm that has been told scores must have a best individual; a null pointer is a
    // programming error, not a user's mistake.
    if (best == nullptr) throw brenvald::Bug("a best individual after a tell");
    // Records the Python exception for `finish` to raise and gives the engine an error that ends
    // the run. The text of that error stays hidden behind the recorded exception.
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
        // The object made by `attach_control` comes first, as the control's handle on the running
        // algorithm.
        nb::object args = nb::make_tuple(nb::handle(host_.running()), p.generations,
                                         p.evaluations, p.elapsed.seconds(), fit, genome, snap);
        PyObject* r = into_python([&] {
            PyObject* called = nullptr;
            // The algorithm is lent for the length of the inner function. Its result leaves
            // through `called`, because the function passed to `lend` returns nothing.
            lender.lend(algorithm, [&] {
                // An AskTell's control waits for the caller's next call: not watched.
                const watch::Watched watched(watch::Callable::control, shared.time_stop,
                                             shared.caller, !shared.told);
                called = PyObject_Call(host_.control(), args.ptr(), nullptr);
            });
            return called;
        });
        // The pending exception is fetched while the thread is still attached; `attached` lives
        // until the method returns.
        if (r == nullptr) return brenvald::Status(raised(exceptions::fetch()));
        // The control's return value is ignored, but its reference must still be released.
        Py_DECREF(r);
    } catch (nb::python_error& e) {
        return brenvald::Status(raised(exceptions::of(e)));
    }
    return {};
}

// The member functions are defined in this source file, so each genome kind is instantiated here;
// the list has to cover the kinds the host's constructor creates.
template class PyGenome<assemble::Reals>;
template class PyGenome<assemble::AdaptiveReals>;
template class PyGenome<assemble::Integers>;
template class PyGenome<assemble::Order>;
template class PyGenome<assemble::Bits>;
template class PyGenome<assemble::Network>;
template class PyGenome<assemble::Tree>;

// ---- the host ---------------------------------------------------------------------------

PythonHost::PythonHost(fitness::Shared& shared, nb::object control, nb::object on_stage,
                       nb::object on_stage_finished)
    : shared_(shared),
      control_(std::move(control)),
      on_stage_(std::move(on_stage)),
      on_stage_finished_(std::move(on_stage_finished)),
      genomes_(PyGenome<assemble::Reals>(*this), PyGenome<assemble::AdaptiveReals>(*this),
               PyGenome<assemble::Integers>(*this), PyGenome<assemble::Order>(*this),
               PyGenome<assemble::Bits>(*this), PyGenome<assemble::Network>(*this),
               PyGenome<assemble::Tree>(*this)) {}

// Must happen before the engine runs: `running_` is the first argument each control call receives.
void PythonHost::attach_control(std::shared_ptr<control::AnySlot> slot) {
    running_ = control::running(std::move(slot));
}

// A history is recorded by the observer too, on the host's thread.
bool PythonHost::calls_back() const {
    // One of the three is enough for the host to need a call at each generation.
    return shared_.on_generation.is_valid() || has_control() || shared_.history != nullptr;
}

// A history alone, of rows that can't take long.
bool PythonHost::records_apart() const {
    // A callback or a control needs Python, so either one rules this out. The null test stands
    // before `may_take_long` because the history is optional.
    return !shared_.on_generation.is_valid() && !has_control() && shared_.history != nullptr &&
           !shared_.history->may_take_long();
}

// Runs the engine on a worker thread while this one answers signals when `apart` is set, and on
// the calling thread otherwise.
void PythonHost::run_engine(brenvald::FnRef<void()> run, bool apart) {
    // Calls on the pool, and engines run on a worker while this thread
    // answers signals, keep it detached in between.
    RunAttachment attachment(!shared_.parallel && !apart);
    // `attachment` is a local, so the pointer in `shared_` would dangle after this method. The
    // guard clears it on an exception too, and is destroyed before `attachment` because it is
    // declared later.
    struct Lent {
        fitness::Shared& shared;
        ~Lent() { shared.attachment = nullptr; }
    } lent{shared_};
    shared_.attachment = &attachment;
    if (apart) {
        // Ctrl-C raises the abort flag at once, which ends the evaluations
        // or the step under way.
        run_polling_signals(
            [&] {
                // Created inside the worker's function, since it has to be on the thread that runs
                // the engine; the other branch creates it on the calling thread.
                EngineThread engine;
                run();
            },
            [this](nb::object e) { shared_.fail(std::move(e)); });
    } else {
        EngineThread engine;
        run();
    }
}

// An exception raised by a signal handler while a step runs is recorded like a callback's and
// raised by `finish`.
brenvald::engine::StepRunner PythonHost::step_runner() {
    return binding::step_runner([this](nb::object e) { shared_.fail(std::move(e)); });
}

// Runs the signal handlers that are due; an exception they raise is the
// run's error. Called detached.
void PythonHost::poll() {
    EngineAttached attached(shared_.attachment);
    if (PyErr_CheckSignals() != 0) shared_.fail(exceptions::fetch());
}

void PythonHost::unlocked(brenvald::FnRef<void()> work) {
    // The interpreter is taken back when the scope ends, also when `work` throws. `work` must not
    // touch Python objects.
    Detached detached;
    work();
}

void PythonHost::offload(assemble::Work work) {
    // The cancel handle is passed on so that long work can notice an interrupt and stop early.
    run_interruptible([&](const Cancel& cancel) { work(cancel); });
}

bool PythonHost::stage_failed() const {
    // `stage_error_` is read and written under this mutex in each method that touches it.
    std::lock_guard lock(stage_mutex_);
    return stage_error_.is_valid();
}

void PythonHost::store_stage_error(nb::object e) {
    std::lock_guard lock(stage_mutex_);
    // The first failure is kept, as it is the cause to show. A later one is released on return,
    // which needs the interpreter, so callers must be attached.
    if (!stage_error_.is_valid()) stage_error_ = std::move(e);
}

brenvald::Status PythonHost::on_stage(std::uint64_t index) {
    // `on_stage_finished` returns nothing and cannot stop the run itself. Its failure is turned
    // into an engine error here, when the next stage starts, and the callback for that stage is
    // not made.
    if (stage_failed()) return brenvald::fail(callback_raised("on_stage_finished"));
    EngineAttached attached(shared_.attachment);
    PyObject* r = into_python([&] {
        const watch::Watched watched(watch::Callable::on_stage, shared_.time_stop,
                                     shared_.caller);
        // "K" reads an unsigned long long from the variable arguments, so the cast must match it
        // exactly.
        return PyObject_CallFunction(on_stage_.ptr(), "K", static_cast<unsigned long long>(index));
    });
    if (r == nullptr) {
        // Stores the exception for `raise_stage_error`; the returned status is what ends the run.
        store_stage_error(exceptions::fetch());
        return brenvald::fail(callback_raised("on_stage"));
    }
    Py_DECREF(r);
    return {};
}

void PythonHost::on_stage_finished(const brenvald::algorithm::continuation::Stage& s,
                                   const assemble::Reals& point) {
    // After a failed stage callback no more are made, so the first exception is not followed by
    // others.
    if (stage_failed()) return;
    EngineAttached attached(shared_.attachment);
    try {
        nb::dict d = stage_dict(s, shared_.calls_per_evaluation);
        nb::object genes = genes::PyGenome<assemble::Reals>::object(point);
        PyObject* r = into_python([&] {
            const watch::Watched watched(watch::Callable::on_stage_finished,
                                         shared_.time_stop, shared_.caller);
            // The closing null pointer marks the end of the arguments. `d` and `genes` keep their
            // own references during the call.
            return PyObject_CallFunctionObjArgs(on_stage_finished_.ptr(), d.ptr(), genes.ptr(),
                                                nullptr);
        });
        if (r == nullptr) {
            // Only stored: the next `on_stage` reports it to the engine, and if there is no
            // further stage, `result` raises it.
            store_stage_error(exceptions::fetch());
            return;
        }
        Py_DECREF(r);
    } catch (nb::python_error& e) {
        store_stage_error(exceptions::of(e));
    }
}

void PythonHost::primitives(std::shared_ptr<const brenvald::assemble::trees::Set> set) {
    // Sharing ownership keeps the set alive for as long as the run's shared state refers to it,
    // including while results are converted.
    shared_.primitives = std::move(set);
}

void PythonHost::raise_stage_error() {
    // The exception is moved out under the lock and raised after it is released, so no Python work
    // happens while the mutex is held. The member is left empty, and a second call does nothing.
    nb::object stage;
    {
        std::lock_guard lock(stage_mutex_);
        stage = std::move(stage_error_);
    }
    if (!stage.is_valid()) return;
    exceptions::restore(std::move(stage));
    throw nb::python_error();
}

std::expected<nb::object, std::string> PythonHost::result(assemble::Ended ended) {
    // Comes before `finish`, which would otherwise return the engine's message that a stage
    // callback raised instead of the exception itself.
    raise_stage_error();
    using Made = std::expected<nb::object, std::string>;
    return std::visit(
        brenvald::overloaded{
            [&]<class G>(assemble::SingleEnd<G>& end) -> Made {
                // `finish` may call this function for a finished run, for the outcome kept after a
                // failed checkpoint, or for an interrupted run. What is added inside it appears in
                // all three, whereas the entries below are for a run that ended well.
                auto made = finish(shared_, end.end, [&](const engine::Outcome<G>& o) {
                    nb::object d = single_result<G>(shared_, o);
                    // Adds the underscore entries, which a caller gets only by setting
                    // `not_finite`.
                    if (not_finite) {
                        nb::borrow<nb::dict>(d)["_not_finite"] =
                            not_finite_tuple<G>(shared_, o.not_finite);
                        // Present only when a first score was recorded; it is paired with the
                        // `other` value of the same record.
                        if (const auto& first = o.not_finite.first) {
                            nb::borrow<nb::dict>(d)["_first_score"] =
                                nb::make_tuple(*first, o.not_finite.other);
                        }
                        if (const auto& m = end.method_end) {
                            nb::borrow<nb::dict>(d)["_method_end"] =
                                nb::make_tuple(nb::str(m->criterion.data(), m->criterion.size()),
                                               m->size, m->tolerance, m->restarts,
                                               m->surrendered, m->gradient_size);
                        }
                        // For a run in stages, a list of tuples, each led by its stage index,
                        // replaces a single tuple stored under the same key above.
                        if (!end.stage_ends.empty()) {
                            nb::list ends;
                            for (const auto& [index, m] : end.stage_ends) {
                                ends.append(nb::make_tuple(
                                    index, nb::str(m.criterion.data(), m.criterion.size()),
                                    m.size, m.tolerance, m.restarts, m.surrendered, m.end_score,
                                    m.end_violation, m.gradient_size));
                            }
                            nb::borrow<nb::dict>(d)["_method_end"] = ends;
                        }
                    }
                    // The final population is converted only on request, as it copies the scores
                    // and genomes of all members.
                    if (!shared_.population) return d;
                    nb::borrow<nb::dict>(d)["population"] = population_dict<G>(
                        shared_,
                        std::span<const brenvald::individual::Individual<G>>(end.population), 0);
                    return d;
                });
                // An engine error leaves as its message; there is no dictionary to extend.
                if (!made) return made;
                if (shared_.history) {
                    nb::borrow<nb::dict>(*made)["history"] = shared_.history->columns();
                }
                // Distinguishes a run without stages, which gets no key, from one whose list of
                // stages is empty.
                if (end.stages) {
                    nb::list list;
                    for (const auto& s : *end.stages) {
                        list.append(stage_dict(s, shared_.calls_per_evaluation));
                    }
                    nb::borrow<nb::dict>(*made)["stages"] = list;
                }
                // Some generations found no model and chose random points.
                if (end.fallbacks > 0) {
                    const std::string text = brenvald::text::fill(
                        "Bayesian optimization found no model in {} generations and chose "
                        "random points there",
                        end.fallbacks);
                    // Python's warning filters can turn a warning into an exception. `warn` then
                    // reports false, and the exception is raised in place of the finished result.
                    if (!exceptions::warn(PyExc_RuntimeWarning, text)) {
                        throw nb::python_error();
                    }
                }
                return made;
            },
            [&]<class G>(assemble::MultiEnd<G>& end) -> Made {
                // The number of objectives comes with the end and sets the width of the matrices
                // for front and population.
                const std::size_t m = end.objectives;
                auto made = finish(shared_, end.end, [&](const me::MultiOutcome<G>& o) {
                    nb::object d = multi_result<G>(shared_, o, m);
                    if (!shared_.population) return d;
                    nb::borrow<nb::dict>(d)["population"] = population_dict<G>(
                        shared_, std::span<const me::ScoredIndividual<G>>(end.population), m);
                    return d;
                });
                // Added after `finish`, so it covers a run that ended well; the interrupt path
                // adds its own.
                if (made && shared_.history) {
                    nb::borrow<nb::dict>(*made)["history"] = shared_.history->columns();
                }
                return made;
            }},
        ended);
}

// Defines an overload of `genome_host` for each kind, chosen by the type of its tag argument.
// `std::get` by type compiles only if that `PyGenome` occurs exactly once in the tuple.
#define BRENVALD_GENOME_HOST(G)                                                         \
    assemble::GenomeHost<G>& PythonHost::genome_host(std::type_identity<G>) {          \
        return std::get<PyGenome<G>>(genomes_);                                         \
    }
// A new genome kind needs an entry here, an instantiation above and a place in the constructor's
// tuple.
BRENVALD_GENOME_HOST(assemble::Reals)
BRENVALD_GENOME_HOST(assemble::AdaptiveReals)
BRENVALD_GENOME_HOST(assemble::Integers)
BRENVALD_GENOME_HOST(assemble::Order)
BRENVALD_GENOME_HOST(assemble::Bits)
BRENVALD_GENOME_HOST(assemble::Network)
BRENVALD_GENOME_HOST(assemble::Tree)
#undef BRENVALD_GENOME_HOST

}  // namespace binding::host
