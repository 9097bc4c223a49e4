/*
 * Joins Python stage callables to a run of stages over an inner gradient method. A stage start
 * calls on_stage, which can stop the run by returning an error; a stage end calls
 * on_stage_finished, which returns nothing and can only leave its exception behind. Both share one
 * StageErrors cell, which the driver empties after the run. The algorithm is built, resumed, given
 * its closures and then handed to run_single, in that order.
 */
#pragma once
// The continuation driver: wraps `on_stage` and `on_stage_finished` for the
// library's continuation, builds it over a built gradient method, resumes
// it (giving a restored one this run's callbacks), runs it through the
// single-objective tail and adds "stages" to the result. An exception of a
// stage callable is raised in preference to every other outcome.
#include <nanobind/nanobind.h>

#include <memory>
#include <mutex>
#include <utility>

#include "algorithm/continuation.hpp"
#include "attach.hpp"
#include "config/continuation.hpp"
#include "control.hpp"
#include "assemble/errors.hpp"
#include "assemble/gradient_control.hpp"
#include "exceptions.hpp"
#include "genes.hpp"
#include "run_driver.hpp"
#include "text/fill.hpp"

namespace binding::run {

namespace nb = nanobind;

// Where a stage callable's exception waits for the driver.
struct StageErrors {
    std::mutex mutex;
    nb::object error;

    // A look that leaves the exception in place, so callbacks can test it without being attached.
    bool holds() {
        std::lock_guard lock(mutex);
        return error.is_valid();
    }
    // The first exception is kept and a later one is dropped, so the error raised is the one that
    // started the trouble. Call it attached, as it handles Python references.
    void store(nb::object e) {
        std::lock_guard lock(mutex);
        if (!error.is_valid()) error = std::move(e);
    }
    // Moves the exception out and leaves the cell empty: a second take gives a null object.
    nb::object take() {
        std::lock_guard lock(mutex);
        return std::move(error);
    }
};

// A Python callable held by a callback that may be released detached.
class HeldCallable {
  public:
    explicit HeldCallable(nb::object f) : f_(std::move(f)) {}
    // Not copyable, so callbacks share it by shared_ptr: copying a callback then changes a C++
    // count and touches no Python reference count.
    HeldCallable(const HeldCallable&) = delete;
    HeldCallable& operator=(const HeldCallable&) = delete;
    // The reset must be explicit. Members are destroyed after the body, when `attached` is already
    // gone, so f_ has to be null by then.
    ~HeldCallable() {
        Attached attached;
        f_.reset();
    }
    PyObject* ptr() const { return f_.ptr(); }

  private:
    nb::object f_;
};

// The stage record as Python sees it.
nb::dict stage_dict(const brenvald::algorithm::continuation::Stage& s);

// The library's error for a raised callable. It only stops the run; the Python exception itself
// waits in StageErrors.
inline brenvald::Error callback_raised(std::string_view which) {
    return brenvald::error::invalid_setting(
        which, brenvald::text::fill("the {} callback raised an exception", which));
}

// Failures of the setup come back as the message of a Returned, while Python exceptions are thrown
// as nb::python_error. `adapter` is used only when the run has a control.
template <class I, class S>
Returned continuation(I inner, const brenvald::config::algorithm::Continuation& settings,
                      Context& ctx, S adapter) {
    namespace cn = brenvald::algorithm::continuation;
    using Cont = cn::Continuation<I>;
    if (!ctx.on_stage.is_valid())
        return std::unexpected(std::string("a Continuation needs on_stage"));
    auto errors_cell = std::make_shared<StageErrors>();
    auto on_stage = std::make_shared<HeldCallable>(ctx.on_stage);
    cn::ContinuationBuilder<I> b(std::move(inner));
    std::move(b)
        .stages(settings.stages)
        .on_stage([errors_cell, on_stage](std::uint64_t index, I&) -> brenvald::Status {
            // on_stage_finished cannot stop the run, so its stored exception stops it here, before
            // the next stage's callable is called.
            if (errors_cell->holds()) return brenvald::fail(callback_raised("on_stage_finished"));
            Attached attached;
            PyObject* r = into_python([&] {
                // "K" reads an unsigned long long from the variable arguments, so the cast must
                // match it exactly.
                return PyObject_CallFunction(on_stage->ptr(), "K",
                                             static_cast<unsigned long long>(index));
            });
            if (r == nullptr) {
                errors_cell->store(exceptions::fetch());
                return brenvald::fail(callback_raised("on_stage"));
            }
            // The callable's answer is ignored; only its reference is released.
            Py_DECREF(r);
            return {};
        });
    // An absent setting is not passed on, which leaves the builder's own choice in force.
    if (settings.generations) std::move(b).generations(*settings.generations);
    if (settings.keep) {
        std::move(b).keep(*settings.keep == brenvald::config::Keep::point ? cn::Keep::Point
                                                                          : cn::Keep::State);
    }
    if (ctx.on_stage_finished.is_valid()) {
        auto finished = std::make_shared<HeldCallable>(ctx.on_stage_finished);
        std::move(b).on_stage_finished([errors_cell, finished](const cn::Stage& s, const I& a) {
            if (errors_cell->holds()) return;
            Attached attached;
            // Building the dict or the point can throw, and the library calls this function, so
            // the exception is stored here instead of passing through it. A failed call gives null
            // instead and is stored below.
            try {
                nb::dict d = stage_dict(s);
                // The point is the genome of the first individual, so the population must not be
                // empty here.
                nb::object point = genes::PyGenome<brenvald::genome::real::Reals>::object(
                    a.population().individuals.front().genome);
                PyObject* r = into_python([&] {
                    return PyObject_CallFunctionObjArgs(finished->ptr(), d.ptr(), point.ptr(),
                                                        nullptr);
                });
                if (r == nullptr) {
                    errors_cell->store(exceptions::fetch());
                    return;
                }
                Py_DECREF(r);
            } catch (nb::python_error& e) {
                errors_cell->store(exceptions::of(e));
            }
        });
    }
    auto built = std::move(b).build();
    if (!built) return std::unexpected(errors::message(std::move(built.error())));

    // The stage exception wins over whatever the run gave.
    auto outcome = [&]() -> Returned {
        // A copy, so that `built` still has this run's callbacks after resume has worked on
        // `algorithm`.
        Cont algorithm = *built;
        SaveHook<brenvald::genome::real::Reals> save;
        if (auto r = resume<Cont>(ctx.checkpoints, algorithm); !r) {
            return std::unexpected(std::move(r.error()));
        }
        algorithm.set_closures_of(*built);
        // Without a path `save` stays empty. The hook refers to ctx, which must outlive the run.
        if (ctx.checkpoints.path) {
            save = [&ctx](const brenvald::algorithm::Algorithm<brenvald::genome::real::Reals>& a)
                -> brenvald::Status {
                // Once the run has an error no further checkpoint is written, and the skipped save
                // counts as a success.
                if (ctx.shared.has_error()) return {};
                return run::save<Cont>(ctx.checkpoints, static_cast<const Cont&>(a));
            };
        }
        std::unique_ptr<control::Lender<brenvald::genome::real::Reals>> lender;
        nb::object running;
        using Adapter = control::ContinuationSettings<S>;
        if (ctx.control.is_valid()) {
            // The Python handle and the lender share this one slot, so what the lender does to it
            // is seen through `running`. Without a control both stay null.
            auto slot = std::make_shared<control::Slot<Cont, Adapter>>(Adapter{std::move(adapter)});
            running = control::running(slot);
            lender = std::make_unique<control::SlotLender<Cont, Adapter>>(std::move(slot));
        }
        auto stages = [](nb::dict& d,
                         const brenvald::algorithm::Algorithm<brenvald::genome::real::Reals>& a) {
            nb::list list;
            // The cast holds because the algorithm given to run_single below is a Cont.
            for (const cn::Stage& s : static_cast<const Cont&>(a).records())
                list.append(stage_dict(s));
            d["stages"] = list;
        };
        return run_single<brenvald::genome::real::Reals>(
            std::make_unique<Cont>(std::move(algorithm)), ctx, std::move(lender), running,
            std::move(save), stages);
    };
    Returned out;
    try {
        out = outcome();
    } catch (nb::python_error& e) {
        // With no stage exception waiting, the exception in flight goes on unchanged.
        if (nb::object stage = errors_cell->take(); stage.is_valid()) {
            exceptions::restore(std::move(stage));
            throw nb::python_error();
        }
        throw;
    }
    if (nb::object stage = errors_cell->take(); stage.is_valid()) {
        // The outcome is dropped before the exception is restored, so that destroying what it
        // holds cannot run while a Python exception is pending.
        out = Returned();
        exceptions::restore(std::move(stage));
        throw nb::python_error();
    }
    return out;
}

}  // namespace binding::run
