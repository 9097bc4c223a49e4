/*
 * Runs the given work on a worker thread while the calling thread waits in short timed steps,
 * taking the interpreter lock between them to answer signals. The worker reports its end through a
 * flag under a mutex, and its exception crosses back after the join.
 */
#include "signal_wait.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "exceptions.hpp"

namespace binding {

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
    while (!ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
        // The mutex is free while handlers run, so the worker can set `done` even if a handler
        // takes long.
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

}  // namespace binding
