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
enum class Callable : std::uint8_t { fitness, gradient, on_generation };

namespace detail {

// The call in flight on one thread. Its thread writes it; the watcher reads
// it under the list's lock and writes the rest. A call reads no clock: the
// watcher times it from when it first sees it, waking often enough for the
// shortest time stop of the runs going on.
struct Slot {
    std::atomic<std::uint64_t> serial{0};  // the call's, unique on the thread
    std::atomic<bool> busy{false};         // a call is in flight
    std::atomic<std::uint64_t> warned{0};  // the serial of the call warned of
    std::atomic<double> stop{0.0};
    std::atomic<unsigned long> caller{0};
    std::atomic<std::uint8_t> what{0};
    std::uint64_t calls = 0;
    // The watcher's: the serial it last saw in flight, and since when.
    std::uint64_t seen = 0;
    double seen_at = 0.0;
};

// This thread's slot, null until its first call: a plain pointer, so that a
// call pays one thread-local read and no initialisation check.
extern constinit thread_local Slot* here;

// Lists this thread's slot, starting the watcher with the first.
Slot* list();

}  // namespace detail

// While it lives, the call on this thread is watched. `stop_seconds` is the
// run's time stop (0: none); `caller` the thread ident of the run's caller,
// where the warning points. `on` false: not watched (a fitness whose waits
// are worded elsewhere). Needs the thread attached; nests.
class Watched {
  public:
    Watched(Callable what, double stop_seconds, unsigned long caller, bool on = true) {
        if (!on) {
            slot_ = nullptr;
            return;
        }
        detail::Slot* s = detail::here;
        if (!s) s = detail::list();
        slot_ = s;
        serial_ = s->serial.load(std::memory_order_relaxed);
        busy_ = s->busy.load(std::memory_order_relaxed);
        warned_ = s->warned.load(std::memory_order_relaxed);
        stop_ = s->stop.load(std::memory_order_relaxed);
        caller_ = s->caller.load(std::memory_order_relaxed);
        what_ = s->what.load(std::memory_order_relaxed);
        s->serial.store(++s->calls, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        s->what.store(static_cast<std::uint8_t>(what), std::memory_order_relaxed);
        s->stop.store(stop_seconds, std::memory_order_relaxed);
        s->caller.store(caller, std::memory_order_relaxed);
        s->busy.store(true, std::memory_order_release);
    }
    ~Watched() {
        detail::Slot* s = slot_;
        if (!s) return;
        s->serial.store(serial_, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        s->busy.store(busy_, std::memory_order_relaxed);
        s->warned.store(warned_, std::memory_order_relaxed);
        s->stop.store(stop_, std::memory_order_relaxed);
        s->caller.store(caller_, std::memory_order_relaxed);
        s->what.store(what_, std::memory_order_relaxed);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

  private:
    detail::Slot* slot_;
    std::uint64_t serial_, warned_;
    bool busy_;
    double stop_;
    unsigned long caller_;
    std::uint8_t what_;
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
