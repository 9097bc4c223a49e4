#pragma once
// A word for a call into Python that doesn't return: a call in this process
// can't be ended, so a run waits for it for ever. Each call is marked on its
// thread's slot (a few stores, the interpreter's lock held); a thread of the
// module's own, started at import, warns once of a call that has run
// longer than the run's time stop or the silence (10 minutes).
#include <atomic>
#include <cstdint>

namespace binding::watch {

// The callable a watched call calls, as the warning names it.
enum class Callable : std::uint8_t {
    fitness,
    gradient,
    on_generation,
    control,
    on_stage,
    on_stage_finished,
    primitives,      // tree.evaluate(x, functions), which calls the tree's own primitives
    policy,          // a task's method with a Python policy, which calls it each step
    constraint,      // a constraint function
    processes_here,  // a genome bv.processes scores in this process
};
inline constexpr std::uint8_t callables = 10;

namespace detail {

// The watcher's record of a call it saw in flight: since when, and whether
// the call, or one it made or was made in, was warned of.
struct Seen {
    std::uint64_t serial = 0;
    double at = 0.0;
    bool warned = false;
};

// The call in flight on one thread. Its thread writes it; the watcher reads
// it under the list's lock and keeps the rest. A call reads no clock: the
// watcher times it from when it first sees it, waking often enough for the
// shortest time stop of the runs going on. A call made inside another (a
// task's episodes in the fitness) keeps the outermost's serial beside its own,
// so that the outer one stays timed while short inner calls come and go.
struct Slot {
    std::atomic<std::uint64_t> serial{0};  // the call's, unique on the thread
    std::atomic<std::uint64_t> outer{0};   // the outermost call's when nested, else 0
    std::atomic<bool> busy{false};         // a call is in flight
    std::atomic<double> stop{0.0};
    std::atomic<unsigned long> caller{0};
    std::atomic<std::uint8_t> what{0};
    std::atomic<std::uint8_t> outer_what{0};
    std::uint64_t calls = 0;
    unsigned long ident = 0;  // its thread's, where a call outside every run points
    // The watcher's: the call and the outermost one as last seen.
    Seen seen[2];
};

// This thread's slot, null until its first call: a plain pointer, so that a
// call pays one thread-local read and no initialisation check.
extern constinit thread_local Slot* here;

// Lists this thread's slot, starting the watcher with the first.
Slot* list();

}  // namespace detail

// A call made inside a run's own (a constraint function, a task's episodes
// or a tree's evaluation in the fitness, a genome bv.processes scores here
// in its batch call) takes that run's time stop and caller.
struct Inherit {};

// While it lives, the call on this thread is watched. `stop_seconds` is the
// run's time stop (0: none); `caller` the thread ident of the run's caller,
// where the warning points. `on` false: not watched (a call that waits for
// what it is given by design, or whose waits are worded elsewhere), though
// the calls made inside it are, with its stop and caller. Needs the thread
// attached; nests.
class Watched {
  public:
    Watched(Callable what, double stop_seconds, unsigned long caller, bool on = true) {
        detail::Slot* s = detail::here;
        if (!s) s = detail::list();
        mark(s, what, stop_seconds, caller, on);
    }
    Watched(Callable what, Inherit) {
        detail::Slot* s = detail::here;
        if (!s) s = detail::list();
        unsigned long caller = s->caller.load(std::memory_order_relaxed);
        if (caller == 0) caller = s->ident;
        mark(s, what, s->stop.load(std::memory_order_relaxed), caller, true);
    }
    ~Watched() {
        detail::Slot* s = slot_;
        s->serial.store(serial_, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        s->outer.store(outer_, std::memory_order_relaxed);
        s->busy.store(busy_, std::memory_order_relaxed);
        s->stop.store(stop_, std::memory_order_relaxed);
        s->caller.store(caller_, std::memory_order_relaxed);
        s->what.store(what_, std::memory_order_relaxed);
        s->outer_what.store(outer_what_, std::memory_order_relaxed);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

  private:
    void mark(detail::Slot* s, Callable what, double stop_seconds, unsigned long caller,
              bool on) {
        slot_ = s;
        serial_ = s->serial.load(std::memory_order_relaxed);
        outer_ = s->outer.load(std::memory_order_relaxed);
        busy_ = s->busy.load(std::memory_order_relaxed);
        stop_ = s->stop.load(std::memory_order_relaxed);
        caller_ = s->caller.load(std::memory_order_relaxed);
        what_ = s->what.load(std::memory_order_relaxed);
        outer_what_ = s->outer_what.load(std::memory_order_relaxed);
        s->serial.store(++s->calls, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        s->what.store(static_cast<std::uint8_t>(what), std::memory_order_relaxed);
        // Nested: the outermost call in flight is the one before's, or the one before.
        const bool nested = on && busy_;
        s->outer.store(!nested ? 0 : outer_ != 0 ? outer_ : serial_, std::memory_order_relaxed);
        s->outer_what.store(!nested ? 0 : outer_ != 0 ? outer_what_ : what_,
                            std::memory_order_relaxed);
        s->stop.store(stop_seconds, std::memory_order_relaxed);
        s->caller.store(caller, std::memory_order_relaxed);
        s->busy.store(on, std::memory_order_release);
    }

    detail::Slot* slot_;
    std::uint64_t serial_, outer_;
    bool busy_;
    double stop_;
    unsigned long caller_;
    std::uint8_t what_, outer_what_;
};

// Starts the watcher, at the module's import: before the pool counts the
// threads there can be, so that under a limit of processes the thread it
// leaves for an AskTell stays free; and in a child Python forks. A child
// forked otherwise starts its own with its first call.
void start();

// Around each run, with its time stop (0: none): the watcher looks at the
// calls only while a run goes on.
void run_began(double stop_seconds);
void run_ended(double stop_seconds);

// The silence past which any call is warned of; gives the previous one. For tests.
double set_silence(double seconds);

}  // namespace binding::watch
