#include "interrupt.hpp"
#include "attach.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "arguments.hpp"
#include "backoff.hpp"
#include "engine/hand_over.hpp"
#include "exceptions.hpp"
#include "parallel.hpp"
#include "spin.hpp"

namespace binding {

namespace {

constexpr std::chrono::milliseconds poll_every{50};

// The forks this process came through since its first run: a thread started
// before one is its parent's alone.
unsigned forks_seen();

// Waits, detached, until `done` holds, waking every 50 ms to run the signal
// handlers attached; an exception they raise goes to `on_signal`.
void wait_answering_signals(std::unique_lock<std::mutex>& lock, std::condition_variable& ended,
                            const std::function<bool()>& done,
                            const std::function<void(nb::object)>& on_signal) {
    while (!ended.wait_for(lock, poll_every, done)) {
        lock.unlock();
        {
            Attached attached;
            if (PyErr_CheckSignals() < 0) on_signal(exceptions::fetch());
        }
        lock.lock();
    }
}

std::jthread spawn(std::function<void()> body) {
    try {
        return std::jthread([body = std::move(body)] {
            brenvald::parallel::ready_thread();
            body();
        });
    } catch (const std::system_error& e) {
        std::string text = std::string("failed to spawn thread: ") + e.what();
        // The system has no memory left for the thread's stack (or no thread left).
        if (e.code() == std::errc::resource_unavailable_try_again ||
            e.code() == std::errc::not_enough_memory) {
            throw OutOfMemory(std::move(text));
        }
        throw std::runtime_error(std::move(text));
    }
}

// A thread for `body`, or none (not joinable) where no more threads can be
// started (a limit of processes, which counts threads): the caller then does
// the work itself, answering signals only between its pieces.
std::jthread spawn_if_can(std::function<void()> body) {
    try {
        return spawn(std::move(body));
    } catch (const OutOfMemory&) {
        return {};
    }
}

namespace hand_over = brenvald::engine::hand_over;

// The one worker of a run's steps, started by the first step and joined with
// the runner: a step handed over costs far less than a thread per step, and
// every step goes over, since one cheap step tells nothing of the next (a
// thinning can take microseconds in one generation and minutes in the next).
// With two cores or more each side spins briefly before it sleeps, so that
// short steps pass without waking a sleeping thread; on one core it would
// only hold up the other side.
class StepWorker {
  public:
    explicit StepWorker(std::function<void(nb::object)> on_signal)
        : on_signal_(std::move(on_signal)),
          policy_(brenvald::parallel::max_threads() > 1, hand_over_gate()) {}
    ~StepWorker() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            quit_.store(true);
        }
        wake_.notify_one();
        thread_.join();
    }
    StepWorker(const StepWorker&) = delete;
    StepWorker& operator=(const StepWorker&) = delete;

    // A fork's copy (a callback forked): the worker, and what waits on its
    // mutex and conditions, are the parent's; the copy neither posts to it
    // nor joins it.
    bool forked() const { return thread_.joinable() && forks_ != forks_seen(); }

    void run(brenvald::FnRef<void()> work) {
        if (policy_.run_here()) {
            const auto start = std::chrono::steady_clock::now();
            work();
            policy_.note_step(std::chrono::steady_clock::now() - start);
            return;
        }
        if (forked()) {
            run_polling_signals([&] { work(); }, on_signal_);
            return;
        }
        if (!thread_.joinable()) {
            forks_ = forks_seen();
            thread_ = spawn_if_can([this] { serve(); });
            if (!thread_.joinable()) {
                work();
                return;
            }
        }
        std::unique_lock lock(mutex_);
        done_.store(false);
        step_posted();
        work_.store(&work);
        wake_.notify_one();
        const auto posted = std::chrono::steady_clock::now();
        if (const auto spin = policy_.caller_spin(); spin > spin.zero()) {
            lock.unlock();
            spin_until([this] { return done_.load(); }, policy_, spin);
            lock.lock();
        }
        wait_answering_signals(lock, ended_, [this] { return done_.load(); }, on_signal_);
        policy_.after_hand_over(std::chrono::steady_clock::now() - posted, worked_);
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

  private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            auto posted = [this] { return quit_.load() || work_.load() != nullptr; };
            if (policy_.spins() && !posted()) {
                lock.unlock();
                spin_until(posted, policy_);
                lock.lock();
            }
            wake_.wait(lock, posted);
            if (quit_.load()) return;
            brenvald::FnRef<void()>* work = work_.exchange(nullptr);
            lock.unlock();
            std::exception_ptr failure;
            const auto start = std::chrono::steady_clock::now();
            try {
                (*work)();
            } catch (...) {
                failure = std::current_exception();
            }
            const auto worked = std::chrono::steady_clock::now() - start;
            step_ended();
            lock.lock();
            worked_ = worked;
            failure_ = failure;
            done_.store(true);
            ended_.notify_one();
        }
    }

    std::function<void(nb::object)> on_signal_;
    hand_over::Policy policy_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    // Set under the mutex; read without it only while spinning.
    std::atomic<brenvald::FnRef<void()>*> work_{nullptr};
    std::atomic<bool> done_{false};
    std::atomic<bool> quit_{false};
    std::exception_ptr failure_;
    std::chrono::steady_clock::duration worked_{};
    unsigned forks_ = 0;  // as the worker started
    // Last, so that it is joined before the rest goes.
    std::jthread thread_;
};

// Lets a fork's copy of the worker go undestroyed: its destructor would join
// a thread this process lacks, and destroying a condition the parent's
// worker waits on waits for that worker.
struct HeldWorker {
    std::unique_ptr<StepWorker> worker;
    ~HeldWorker() {
        if (worker != nullptr && worker->forked()) static_cast<void>(worker.release());
    }
    explicit HeldWorker(std::unique_ptr<StepWorker> w) : worker(std::move(w)) {}
    HeldWorker(HeldWorker&&) = default;
    HeldWorker& operator=(HeldWorker&&) = delete;
};

}  // namespace

void run_polling_signals(const std::function<void()>& work,
                         const std::function<void(nb::object)>& on_signal) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    // Declared after what it uses, so it is joined before they go.
    std::jthread worker = spawn_if_can([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_one();
    });
    if (!worker.joinable()) return work();
    std::unique_lock lock(mutex);
    wait_answering_signals(lock, ended, [&] { return done; }, on_signal);
    lock.unlock();
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

brenvald::engine::StepRunner step_runner(std::function<void(nb::object)> on_signal) {
    // The steps' loops start on the worker, which ends with the run; the
    // caller holds the pool, so that its threads serve the next run too.
    brenvald::parallel::hold_pool();
    return [held = HeldWorker(std::make_unique<StepWorker>(std::move(on_signal)))](
               brenvald::FnRef<void()> work) { held.worker->run(work); };
}

void detail::run_interruptible(void (*call)(void*, const Cancel&), void* work) {
    Cancel cancel{false};
    nb::object raised;
    std::exception_ptr failure;
    {
        Detached detached;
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

namespace {

// Trivially destructible, so it outlives the exit handler that reads it.
std::atomic<int> native_busy{0};
// The engines this thread runs (a run may start one inside a callback).
thread_local int engines_here = 0;

// A step that never looks at the abort flag would hold the exit up for its
// whole length; past this the process ends as it did before.
constexpr std::chrono::seconds longest_native_wait{5};

void wait_for_native_work() {
    const auto until = std::chrono::steady_clock::now() + longest_native_wait;
    while (native_busy.load() != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A forked child has only the forking thread: the work of the others is not
// its own to wait for at its exit, and what their frames held is never freed
// there, which nanobind would report at the child's exit as leaked by the binding.
std::atomic<unsigned> forks{0};

void forked_child() {
    if (native_busy.load() != engines_here) nb::set_leak_warnings(false);
    native_busy.store(engines_here);
    forks.fetch_add(1);
}

unsigned forks_seen() { return forks.load(); }

void count_native_work() {
    // Registered once the pool library is loaded and in use, so that this
    // handler runs before its destructors (exit runs handlers last first).
    static const bool registered = std::atexit(&wait_for_native_work) == 0 &&
                                   pthread_atfork(nullptr, nullptr, &forked_child) == 0;
    static_cast<void>(registered);
    native_busy.fetch_add(1);
}

}  // namespace

EngineThread::EngineThread() {
    count_native_work();
    ++engines_here;
}

EngineThread::~EngineThread() {
    --engines_here;
    native_busy.fetch_sub(1);
}

void step_posted() { count_native_work(); }

void step_ended() { native_busy.fetch_sub(1); }

void parked_for_good() { native_busy.fetch_sub(std::exchange(engines_here, 0)); }

}  // namespace binding
