#pragma once
// Calls that can run for seconds: the work runs on a worker thread while the
// calling thread, detached, wakes every 50 ms to run the interpreter's signal
// handlers, so that Ctrl-C reaches a long call and other Python threads keep
// running. Two entries over the one wait:
// - run_interruptible, entered attached, for work that never touches Python
//   (a long computation): a signal that raises cancels the work and ends the
//   call with that exception.
// - run_polling_signals, entered detached, for work that attaches itself
//   (fitness calls on the pool): a signal that raises is handed over and the
//   wait goes on until the work ends, so that every call gets its answer.
#include <nanobind/nanobind.h>

#include <atomic>
#include <functional>
#include <type_traits>

#include "engine/step.hpp"

namespace binding {

namespace nb = nanobind;

// Runs `work` on a new thread and waits for it, attached only to run the
// signal handlers; an exception they raise goes to `on_signal` (attached),
// and the wait goes on until `work` ends. The thread is joined on every path;
// what ended `work` is rethrown unchanged.
void run_polling_signals(const std::function<void()>& work,
                         const std::function<void(nb::object)>& on_signal);

// The step runner of a run's engine, called detached on the calling thread:
// each step runs on one worker kept for the run while this thread answers
// signals, as in run_polling_signals. The worker is joined when the runner
// goes.
brenvald::engine::StepRunner step_runner(std::function<void(nb::object)> on_signal);

// Set once a signal handler raised: the work should return soon; its result
// is dropped.
using Cancel = std::atomic<bool>;

inline bool cancelled(const Cancel& c) { return c.load(std::memory_order_relaxed); }

namespace detail {
void run_interruptible(void (*call)(void* work, const Cancel& cancel), void* work);
}  // namespace detail

// Runs work(cancel) to its end on a worker thread. The work must not touch
// Python. When a signal handler raises (KeyboardInterrupt for Ctrl-C),
// `cancel` is set, the worker is waited for and the first such exception is
// raised as nb::python_error; otherwise an exception of the work is rethrown
// here.
template <class F>
void run_interruptible(F&& work) {
    using W = std::remove_reference_t<F>;
    detail::run_interruptible([](void* w, const Cancel& cancel) { (*static_cast<W*>(w))(cancel); },
                              const_cast<void*>(static_cast<const void*>(&work)));
}

// Native work of a run that may go on while the interpreter exits in another
// thread. The process's static destructors (the pool library's among them)
// must not run under it: a loop that reads a destroyed static there ends
// the process. The exit hook raises every run's abort flag, which ends such
// work soon; the process's last exit handler waits for that, bounded,
// before the destructors go.

// Counts the calling thread as running a run's engine while it lives.
class EngineThread {
  public:
    EngineThread();
    ~EngineThread();
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;
};

// A step handed to another thread: counted from before it is posted, so
// that no gap opens between its poster and its worker, to its end.
void step_posted();
void step_ended();

// The calling thread parks for good: it runs no native work again.
void parked_for_good();

}  // namespace binding
