#pragma once
// Calls that can run for seconds: the work runs on a worker thread without the
// interpreter lock, while the calling thread polls for signals every 50 ms, so
// that Ctrl-C stops the call and other Python threads keep running.
#include <atomic>
#include <type_traits>

namespace binding {

// Set once a signal handler raised: the work should return soon; its result
// is dropped.
using Cancel = std::atomic<bool>;

inline bool cancelled(const Cancel& c) { return c.load(std::memory_order_relaxed); }

namespace detail {
void run_interruptible(void (*call)(void* work, const Cancel& cancel), void* work);
}  // namespace detail

// Runs work(cancel) to its end on a worker thread. The calling thread must be
// attached; it is detached while it waits and attached for each poll. The
// work must not touch Python. When a signal handler raises (KeyboardInterrupt
// for Ctrl-C), `cancel` is set, the worker is waited for and the handler's
// exception is raised as nb::python_error; otherwise an exception of the work
// is rethrown here.
template <class F>
void run_interruptible(F&& work) {
    using W = std::remove_reference_t<F>;
    detail::run_interruptible(
        [](void* w, const Cancel& cancel) { (*static_cast<W*>(w))(cancel); },
        const_cast<void*>(static_cast<const void*>(&work)));
}

}  // namespace binding
