/*
 * Holds what one run shares between the threads that call its fitness: the settings configure
 * stores, the abort flag and the first Python exception. fail records the exception and raises the
 * flag that callers poll through aborted, and take_error later hands the exception over. The error
 * and the spare batch argument have separate mutexes.
 */
#include "call_state.hpp"

#include "attach.hpp"
#include "exceptions.hpp"
#include "text/fill.hpp"
#include "watch.hpp"

namespace binding::fitness {

Shared::Shared() { raise_on_exit(abort.get()); }

Shared::~Shared() {
    if (watched_) watch::run_ended(time_stop);
    // The exit hook holds a raw pointer to the flag, so it is withdrawn here, before the members
    // are destroyed.
    forget_on_exit(abort.get());
}

void Shared::watch_calls(double stop_seconds) {
    if (watched_) return;
    time_stop = stop_seconds;
    watched_ = true;
    watch::run_began(time_stop);
}

void Shared::configure(nb::handle fitness_, nb::handle gradient_, bool combined_gradient,
                       nb::handle on_generation_, std::uint64_t constraints_, bool batch_,
                       bool parallel_) {
    // Both checks come before any assignment, so a refused call leaves the settings unchanged.
    // 16777216 passes, 16777217 raises.
    if (constraints_ > max_constraints) {
        exceptions::restore(exceptions::make(
            PyExc_ValueError,
            brenvald::text::fill("constraints can be at most 16777216 (2^24), got {}",
                                 constraints_)));
        throw nb::python_error();
    }
    const bool has_gradient = gradient_.is_valid() && !gradient_.is_none();
    if (has_gradient && constraints_ > 0) {
        exceptions::restore(exceptions::make(
            PyExc_ValueError,
            "a gradient callable can't be used with constraints: pass combined_gradient=True "
            "and return (value, gradient, constraint values, jacobian) from the fitness "
            "function"));
        throw nb::python_error();
    }
    fitness = nb::borrow(fitness_);
    if (has_gradient) {
        gradient = Gradient{GradientMode::Callable, nb::borrow(gradient_)};
    } else {
        gradient = Gradient{combined_gradient ? GradientMode::Combined : GradientMode::None, {}};
    }
    on_generation = on_generation_.is_valid() && !on_generation_.is_none()
                        ? nb::borrow(on_generation_)
                        : nb::object();
    constraints = constraints_;
    batch = batch_;
    parallel = parallel_;
    caller = PyThread_get_thread_ident();
}

void Shared::fail(nb::object exception) {
    {
        std::lock_guard lock(error_mutex_);
        if (!error_.is_valid()) error_ = std::move(exception);
        abort->store(true, std::memory_order_relaxed);
    }
    // A discarded exception is released here, after the unlock.
}

nb::object Shared::take_error() {
    std::lock_guard lock(error_mutex_);
    // The move empties the slot, so has_error then answers false, while the abort flag stays
    // raised.
    return std::move(error_);
}

bool Shared::has_error() const {
    std::lock_guard lock(error_mutex_);
    return error_.is_valid();
}

void Shared::put_spare(nb::object argument) {
    // Declared outside the locked block: releasing the old argument can run Python code, which
    // must not happen while the mutex is held.
    nb::object old;
    {
        std::lock_guard lock(spare_mutex_);
        old = std::move(spare_);
        spare_ = std::move(argument);
    }
}

}  // namespace binding::fitness
