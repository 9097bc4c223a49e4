#pragma once
// The single-objective run driver: builds the engine around a built
// algorithm (stop condition, the Python fitness function, the generation
// observer), runs it detached from the interpreter and turns its end into
// the result dictionary or the exception `run` raises.
#include <nanobind/nanobind.h>

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/algorithm.hpp"
#include "config/run.hpp"
#include "assemble/binary_problem.hpp"
#include "assemble/checkpoints.hpp"
#include "assemble/integer_problem.hpp"
#include "assemble/tasks.hpp"
#include "problems/problem.hpp"
#include "control.hpp"
#include "assemble/run_settings.hpp"
#include "engine/run_end.hpp"
#include "exceptions.hpp"
#include "shared.hpp"

namespace binding::problems {
struct MultiConfig;
}  // namespace binding::problems
namespace binding::trees {
struct TreeFitness;
}  // namespace binding::trees

namespace binding::run {

namespace nb = nanobind;

// Everything a run needs besides its algorithm; filled once by `run` and
// borrowed by the builders and the driver.
struct Context {
    brenvald::config::Stop stop;
    fitness::Shared& shared;
    std::vector<Objective> objectives;
    // A built-in problem evaluates instead of the Python fitness; borrowed.
    const brenvald::problems::DynProblem* problem = nullptr;
    const problems::IntegerProblem* integer_problem = nullptr;
    const problems::BinaryProblem* binary_problem = nullptr;
    nb::object control;  // empty when absent
    nb::object on_stage;
    nb::object on_stage_finished;
    bool parallel = false;
    Checkpoints checkpoints;
    // A multi-objective problem's checked settings; the driver builds it.
    const problems::MultiConfig* multi_problem = nullptr;
    // A built-in fitness of trees, evaluated without Python; borrowed.
    const trees::TreeFitness* tree_fitness = nullptr;
    // A balance problem evaluates natively instead; borrowed.
    const tasks::Balance* balance = nullptr;
};

// What a builder or driver returns: the result object, or the message `run`
// raises as ValueError. A Python exception is thrown as nb::python_error.
using Returned = Checked<nb::object>;

// Calls `on_generation` with `args` (attached) and reads its answer: True
// goes on, False (a bool or NumPy's bool) raises the abort flag; anything
// else, or an exception, is recorded as the run's error.
void call_on_generation(fitness::Shared& shared, nb::handle args);

// How a run ends in Python: the recorded Python exception wins over an
// engine error; a checkpoint error is an OSError (carrying the finished
// result, made by `result_of`, as `result` when the run had one), any other
// engine error the message; else the result.
template <class O, class ResultOf>
Returned finish(fitness::Shared& shared, const brenvald::engine::RunEnd<O>& end,
                ResultOf&& result_of) {
    if (nb::object error = shared.take_error(); error.is_valid()) {
        exceptions::restore(std::move(error));
        throw nb::python_error();
    }
    if (!end) {
        const brenvald::Error& e = end.error();
        if (e.is<brenvald::error::Checkpoint>()) {
            const auto& c = *e.get_if<brenvald::error::Checkpoint>();
            nb::object error = c.errnum != 0 ? exceptions::os_error(c.errnum, e.text(), c.filename)
                                             : exceptions::make(PyExc_OSError, e.text());
            // A failed save keeps the run's answer.
            if (const O* kept = end.kept()) {
                if (PyObject_SetAttrString(error.ptr(), "result", result_of(*kept).ptr()) != 0) {
                    throw nb::python_error();
                }
            }
            exceptions::restore(std::move(error));
            throw nb::python_error();
        }
        return std::unexpected(errors::message(brenvald::Error(e)));
    }
    return result_of(*end);
}

template <class G>
using SaveHook = std::move_only_function<brenvald::Status(const brenvald::algorithm::Algorithm<G>&)>;
// Adds entries to a finished run's result dictionary from the algorithm as
// the engine left it; a Python error is thrown as nb::python_error.
template <class G>
using ExtraEntries =
    std::move_only_function<void(nb::dict&, const brenvald::algorithm::Algorithm<G>&)>;

// Runs `algorithm` to its stop and returns the result dictionary. The
// recorded Python exception of the run wins over an engine error; a
// checkpoint error is an OSError (carrying the finished result as `result`
// when the run had one), any other engine error the message.
// With a `control`, `lender` lends the algorithm to `running`'s slot for
// each control call. `save` (when given) writes the checkpoints at the
// run's interval. `extra` (when given) adds to the result dictionary. With
// `long_steps`, each ask and tell runs on a worker while this thread answers
// signals (the algorithm sees Ctrl-C through the abort flag).
template <class G>
Returned run_single(std::unique_ptr<brenvald::algorithm::Algorithm<G>> algorithm, Context& ctx,
                    std::unique_ptr<control::Lender<G>> lender = nullptr,
                    nb::handle running = nb::handle(), SaveHook<G> save = {},
                    ExtraEntries<G> extra = {}, bool long_steps = false);

// The generational driver for one algorithm type, whose settings a control
// reaches through `settings`: resumes first, then runs with the save hook
// when the run has a checkpoint path.
// `at_end` (when given) sees the algorithm of a run that ended well.
template <class A, class S>
Returned generational(A algorithm, Context& ctx, S settings,
                      std::type_identity_t<std::function<void(const A&)>> at_end = {}) {
    using G = typename A::Genome;
    static_assert(Saveable<A>, "every algorithm a run drives saves its state");
    SaveHook<G> save;
    if (auto r = resume<A>(ctx.checkpoints, algorithm); !r) {
        return std::unexpected(std::move(r.error()));
    }
    if (ctx.checkpoints.path) {
        save = [&ctx](const brenvald::algorithm::Algorithm<G>& a) -> brenvald::Status {
            // A run that failed in Python keeps its last good checkpoint.
            if (ctx.shared.has_error()) return {};
            return run::save<A>(ctx.checkpoints, static_cast<const A&>(a));
        };
    }
    // An algorithm that takes a cancel flag has steps that can run for
    // minutes: the run's abort flag ends them.
    constexpr bool long_steps = requires { algorithm.set_cancel(ctx.shared.abort.get()); };
    if constexpr (long_steps) algorithm.set_cancel(ctx.shared.abort.get());
    std::unique_ptr<control::Lender<G>> lender;
    nb::object running;
    if (ctx.control.is_valid()) {
        auto slot = std::make_shared<control::Slot<A, S>>(std::move(settings));
        running = control::running(slot);
        lender = std::make_unique<control::SlotLender<A, S>>(std::move(slot));
    }
    ExtraEntries<G> end;
    if (at_end) {
        end = [at_end = std::move(at_end)](nb::dict&, const brenvald::algorithm::Algorithm<G>& a) {
            at_end(static_cast<const A&>(a));
        };
    }
    return run_single<G>(std::make_unique<A>(std::move(algorithm)), ctx, std::move(lender),
                         running, std::move(save), std::move(end), long_steps);
}

// A run of trees: genome settings of type "gp" with a Ga, Islands of Ga or
// Nsga2; the native fitness of trees, when `fitness` is one, is checked first.
Returned run_trees(brenvald::config::Gp genome, brenvald::config::Algorithm algorithm,
                   Context& ctx);

}  // namespace binding::run
