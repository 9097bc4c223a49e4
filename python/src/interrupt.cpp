#include "interrupt.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "exceptions.hpp"

namespace binding {

namespace {
constexpr std::chrono::milliseconds poll_every{50};
}  // namespace

void run_polling_signals(const std::function<void()>& work,
                         const std::function<void(nb::object)>& on_signal) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    // Declared after what it uses, so it is joined before they go.
    std::jthread worker;
    try {
        worker = std::jthread([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_one();
        });
    } catch (const std::system_error& e) {
        throw std::runtime_error(std::string("failed to spawn thread: ") + e.what());
    }
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, poll_every, [&] { return done; })) {
        lock.unlock();
        {
            nb::gil_scoped_acquire attached;
            if (PyErr_CheckSignals() < 0) on_signal(exceptions::fetch());
        }
        lock.lock();
    }
    lock.unlock();
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void detail::run_interruptible(void (*call)(void*, const Cancel&), void* work) {
    Cancel cancel{false};
    nb::object raised;
    std::exception_ptr failure;
    {
        nb::gil_scoped_release detached;
        try {
            run_polling_signals([&] { call(work, cancel); },
                                [&](nb::object e) {
                                    // Later signals during the wind-down are dropped.
                                    if (!raised.is_valid()) raised = std::move(e);
                                    cancel.store(true, std::memory_order_relaxed);
                                });
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (raised.is_valid()) {
        exceptions::restore(std::move(raised));
        throw nb::python_error();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace binding
