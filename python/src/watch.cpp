#include "watch.hpp"

#include <nanobind/nanobind.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "attach.hpp"

namespace binding::watch {

namespace detail {

namespace {

std::atomic<double> silence{600.0};

// Seconds of a coarse monotonic clock.
double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct State;

// A warning handed to the speaker; the watcher writes it on stderr itself
// when the speaker can't take the interpreter soon (a call holding it).
struct Word {
    std::string text;
    unsigned long caller;
    int state = 0;  // 0 waiting, 1 spoken, 2 written; under State::words_mutex
};

// Everything the module's two threads share; never freed (they outlive the
// interpreter), and made anew in a forked child, where neither thread is.
struct State {
    std::mutex mutex;
    std::vector<Slot*> slots;
    std::condition_variable wake;
    bool watching = false;
    // The time stops of the runs going on (0: none); with no run the watcher
    // sleeps till one begins.
    std::vector<double> runs;
    std::mutex words_mutex;
    std::condition_variable words_ready;
    std::condition_variable word_taken;
    std::deque<std::shared_ptr<Word>> words;
    bool speaking = false;
};

std::atomic<State*> current{new State};

// The name of both threads, which a count of the pool's threads leaves out.
constexpr const char* thread_name = "brenvald watch";

// Takes this thread's slot off the list it is on when the thread ends.
struct Listed {
    Slot* slot = nullptr;
    State* in = nullptr;
    ~Listed() {
        if (!in) return;
        {
            std::lock_guard lock(in->mutex);
            std::erase(in->slots, slot);
        }
        here = nullptr;
        delete slot;
    }
};
thread_local Listed listed;

std::string format(const char* form, double x) {
    char out[64];
    std::snprintf(out, sizeof out, form, x);
    return out;
}

// How the warning names the callable, and when the run looks at its time stop.
struct Named {
    const char* call;
    const char* looks;
};

Named named(Callable what) {
    constexpr const char* scored = "once the generation is scored";
    switch (what) {
        case Callable::fitness: return {"a call of the fitness in this process", scored};
        case Callable::gradient: return {"a call of the gradient in this process", scored};
        case Callable::on_generation:
            return {"a call of on_generation in this process", "once on_generation returns"};
        case Callable::control:
            return {"a call of control in this process", "once control returns"};
        case Callable::on_stage:
            return {"a call of on_stage in this process", "once on_stage returns"};
        case Callable::on_stage_finished:
            return {"a call of on_stage_finished in this process",
                    "once on_stage_finished returns"};
        case Callable::primitives:
            return {"a call of tree.evaluate(x, functions) in this process (of a tree of "
                    "your own primitives, each a call of its function)",
                    scored};
        case Callable::policy:
            return {"a call of a task's method with a Python policy in this process (a call "
                    "of the policy each step)",
                    scored};
        case Callable::constraint:
            return {"a call of a constraint function in this process", scored};
        case Callable::processes_here:
            return {"a call of the fitness that bv.processes scores in this process (while "
                    "its workers start, or beside them)",
                    scored};
    }
    return {"a call in this process", scored};
}

std::string text_of(Callable what, double ran, double stop, bool past_stop) {
    const Named name = named(what);
    std::string text = std::string(name.call) + " hasn't returned in " + format("%.3g", ran) + " s";
    if (past_stop) {
        text += ", past the run's time stop of " + format("%.3g", stop) + " s, which it looks at ";
        text += name.looks;
    }
    text += what == Callable::processes_here
                ? "; the run waits for it (a call in this process can't be ended: with "
                  "timeout=... bv.processes scores every genome in its worker processes and "
                  "ends a run whose genome takes longer than timeout= seconds)"
                : "; the run waits for it (a call in this process can't be ended: "
                  "bv.processes(f, timeout=...) scores in worker processes and ends a run whose "
                  "genome takes longer than timeout= seconds)";
    return text;
}

void write_stderr(const std::string& text) {
    std::fprintf(stderr, "RuntimeWarning: %s\n", text.c_str());
    std::fflush(stderr);
}

// Gives the words through the package's warnings, the interpreter taken.
void speak(State* st) {
    pthread_setname_np(pthread_self(), thread_name);
    for (;;) {
        std::shared_ptr<Word> word;
        {
            std::unique_lock lock(st->words_mutex);
            st->words_ready.wait(lock, [&] { return !st->words.empty(); });
            word = std::move(st->words.front());
            st->words.pop_front();
        }
        if (interpreter_leaving()) continue;
        const PyGILState_STATE gil = ensure_or_park();
        bool mine = false;
        {
            std::lock_guard lock(st->words_mutex);
            if (word->state == 0) {
                word->state = 1;
                mine = true;
            }
        }
        st->word_taken.notify_all();
        if (mine) {
            bool given = false;
            if (PyObject* module = PyImport_ImportModule("brenvald._warn")) {
                PyObject* r = PyObject_CallMethod(module, "warn_on", "ks", word->caller,
                                                  word->text.c_str());
                given = r != nullptr;
                Py_XDECREF(r);
                Py_DECREF(module);
            }
            // A filter that makes it an error has no caller to raise to.
            if (!given) {
                PyErr_Clear();
                write_stderr(word->text);
            }
        }
        PyGILState_Release(gil);
    }
}

void say(State* st, std::string text, unsigned long caller) {
    auto word = std::make_shared<Word>(std::move(text), caller);
    {
        std::unique_lock lock(st->words_mutex);
        if (!st->speaking) {
            // Without a thread (a limit of processes), the text goes on stderr.
            try {
                std::thread(speak, st).detach();
                st->speaking = true;
            } catch (const std::system_error&) {
            }
        }
        st->words.push_back(word);
        st->words_ready.notify_one();
        st->word_taken.wait_for(lock, std::chrono::seconds(2), [&] { return word->state != 0; });
        if (word->state != 0) return;
        word->state = 2;
    }
    write_stderr(word->text);
}

struct Due {
    std::string text;
    unsigned long caller;
};

// How often the watcher looks while runs go on: a call is timed from the
// look that first sees it, so an eighth of the shortest limit at most.
double look_every(const State& st, double quiet) {
    double shortest = quiet;
    for (double stop : st.runs) {
        if (stop > 0.0) shortest = std::min(shortest, stop);
    }
    return std::clamp(shortest / 8.0, 0.005, 1.0);
}

void watch_loop(State* st) {
    pthread_setname_np(pthread_self(), thread_name);
    std::unique_lock lock(st->mutex);
    for (;;) {
        if (st->runs.empty()) {
            st->wake.wait(lock);
            continue;
        }
        const double now = now_seconds();
        const double quiet = silence.load(std::memory_order_relaxed);
        double next = look_every(*st, quiet);
        std::vector<Due> due;
        for (Slot* s : st->slots) {
            if (!s->busy.load(std::memory_order_acquire)) {
                s->seen[0] = s->seen[1] = Seen{};
                continue;
            }
            const std::uint64_t serial = s->serial.load(std::memory_order_relaxed);
            const std::uint64_t outer = s->outer.load(std::memory_order_relaxed);
            const double stop = s->stop.load(std::memory_order_relaxed);
            const unsigned long caller = s->caller.load(std::memory_order_relaxed);
            const std::uint8_t what = s->what.load(std::memory_order_relaxed);
            const std::uint8_t outer_what = s->outer_what.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (s->serial.load(std::memory_order_relaxed) != serial) continue;
            // The call and the outermost one, timed from the look that first saw each.
            Seen now_seen[2];
            const std::uint64_t serials[2] = {serial, outer};
            for (int k = 0; k < 2; ++k) {
                if (serials[k] == 0) continue;
                now_seen[k] = Seen{serials[k], now, false};
                for (const Seen& before : s->seen) {
                    if (before.serial == serials[k]) now_seen[k] = before;
                }
            }
            s->seen[0] = now_seen[0];
            s->seen[1] = now_seen[1];
            // A word for the outermost call at most: the inner one that holds it, or it.
            if (s->seen[0].warned || s->seen[1].warned) continue;
            const bool past_stop = stop > 0.0 && stop < quiet;
            const double limit = past_stop ? stop : quiet;
            int late = -1;
            for (int k = 0; k < 2 && late < 0; ++k) {
                if (s->seen[k].serial == 0) continue;
                const double ran = now - s->seen[k].at;
                if (ran > limit) {
                    late = k;
                } else {
                    next = std::min(next, limit - ran);
                }
            }
            if (late < 0) continue;
            s->seen[0].warned = s->seen[1].warned = true;
            const std::uint8_t named_what = late == 0 ? what : outer_what;
            const auto callable = static_cast<Callable>(named_what < callables ? named_what : 0);
            due.push_back({text_of(callable, now - s->seen[late].at, stop, past_stop), caller});
        }
        if (!due.empty() && !interpreter_leaving()) {
            lock.unlock();
            for (Due& d : due) say(st, std::move(d.text), d.caller);
            lock.lock();
            continue;
        }
        // The coarse clock lags a tick behind.
        st->wake.wait_for(lock, std::chrono::duration<double>(next + 0.005));
    }
}

void forked_child() {
    current.store(new State);
    // The slot stays this thread's, off every list until its next call lists it.
    listed.in = nullptr;
    here = nullptr;
}

// Starts the watcher unless it runs. Without a thread (a limit of processes)
// nothing is watched; the next try starts it. Under the list's lock.
void start_watcher(State* st) {
    if (st->watching) return;
    try {
        std::thread(watch_loop, st).detach();
        st->watching = true;
    } catch (const std::system_error&) {
    }
}

void register_fork_handler() {
    static const bool registered = pthread_atfork(nullptr, nullptr, &forked_child) == 0;
    static_cast<void>(registered);
}

}  // namespace

constinit thread_local Slot* here = nullptr;

Slot* list() {
    register_fork_handler();
    guard_interpreter_exit();
    if (!listed.slot) {
        listed.slot = new Slot;
        listed.slot->ident = PyThread_get_thread_ident();
    }
    Slot* s = listed.slot;
    State* st = current.load();
    std::lock_guard lock(st->mutex);
    st->slots.push_back(s);
    listed.in = st;
    here = s;
    start_watcher(st);  // a forked child's first
    return s;
}

}  // namespace detail

void start() {
    detail::register_fork_handler();
    detail::State* st = detail::current.load();
    std::lock_guard lock(st->mutex);
    detail::start_watcher(st);
}

void run_began(double stop_seconds) {
    detail::State* st = detail::current.load();
    bool wake = false;
    {
        std::lock_guard lock(st->mutex);
        // The watcher sleeps without runs and looks more often for a short stop.
        wake = st->runs.empty() || stop_seconds > 0.0;
        st->runs.push_back(stop_seconds);
    }
    if (wake) st->wake.notify_all();
}

void run_ended(double stop_seconds) {
    detail::State* st = detail::current.load();
    std::lock_guard lock(st->mutex);
    // A run a forked child was in began in its parent's list.
    if (auto at = std::ranges::find(st->runs, stop_seconds); at != st->runs.end()) {
        st->runs.erase(at);
    }
}

double set_silence(double seconds) {
    const double before = detail::silence.exchange(seconds);
    // A shorter silence is looked at now, not at the watcher's next wake.
    detail::State* st = detail::current.load();
    {
        std::lock_guard lock(st->mutex);
    }
    st->wake.notify_all();
    return before;
}

}  // namespace binding::watch
