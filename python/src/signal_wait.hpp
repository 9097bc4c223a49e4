#pragma once
// Long work off the calling thread while the calling thread answers Python
// signals: Ctrl-C during minutes of parallel fitness calls still stops a run.
#include <nanobind/nanobind.h>

#include <functional>

namespace binding {

namespace nb = nanobind;

// Runs `work` on a new thread and waits for it, waking every 50 ms to run the
// interpreter's signal handlers (attached only for that); an exception they
// raise goes to `on_signal`, and the wait goes on until `work` ends. The
// thread is joined on every path; what ended `work` is rethrown unchanged.
// Call detached, so that `work` can attach.
void run_polling_signals(const std::function<void()>& work,
                         const std::function<void(nb::object)>& on_signal);

}  // namespace binding
