#include "interrupt.hpp"

#include <nanobind/nanobind.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace binding {

namespace nb = nanobind;

namespace {
constexpr std::chrono::milliseconds poll_every{50};
}  // namespace

void detail::run_interruptible(void (*call)(void*, const Cancel&), void* work) {
    // Lives on this frame: the worker is joined before it ends.
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::exception_ptr error;
        Cancel cancel{false};
    } shared;
    std::thread worker([&shared, call, work] {
        try {
            call(work, shared.cancel);
        } catch (...) {
            shared.error = std::current_exception();
        }
        std::lock_guard lock(shared.mutex);
        shared.done = true;
        shared.finished.notify_one();
    });
    bool interrupted = false;
    for (;;) {
        bool done;
        {
            nb::gil_scoped_release detached;
            std::unique_lock lock(shared.mutex);
            done = interrupted ? (shared.finished.wait(lock, [&] { return shared.done; }), true)
                               : shared.finished.wait_for(lock, poll_every,
                                                          [&] { return shared.done; });
        }
        if (done) break;
        // Runs the Python signal handlers; one that raises ends the call.
        if (PyErr_CheckSignals() != 0) {
            interrupted = true;
            shared.cancel.store(true, std::memory_order_relaxed);
        }
    }
    worker.join();
    if (interrupted) throw nb::python_error();
    if (shared.error) std::rethrow_exception(shared.error);
}

}  // namespace binding
