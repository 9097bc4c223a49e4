#pragma once
// The Python-call state of one run: the fitness callable and how it is
// called, the abort flag shared with the engine, the run's first Python
// exception, and the previous batch argument kept for reuse. Held by value
// by the run for its whole duration; everything else holds references.
#include <nanobind/nanobind.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace brenvald::gp {
struct Op;
namespace primitives {
template <class P>
class PrimitiveSet;
}
}  // namespace brenvald::gp

namespace binding {
class Exchange;
class RunAttachment;
}

namespace binding::history {
class Recorder;
}

namespace binding::fitness {

namespace nb = nanobind;

// How gradients come from Python.
enum class GradientMode : std::uint8_t {
    None = 0,      // not at all
    Callable = 1,  // from the separate `gradient` callable
    Combined = 2,  // with the value, from the fitness callable
};

struct Gradient {
    GradientMode mode = GradientMode::None;
    nb::object callable;  // set for Callable only
};

// The largest constraint count a run accepts: the system's size limit.
inline constexpr std::uint64_t max_constraints = std::uint64_t{1} << 24;

class Shared {
  public:
    Gradient gradient;
    nb::object fitness;  // called with one positional argument; never checked
    std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
    nb::object on_generation;  // empty when absent
    std::uint64_t constraints = 0;
    bool batch = false;
    // With batch and constraints: the batch answer is (scores, an n x m
    // matrix of constraint values), also where the algorithm wants them.
    bool batch_constraints = false;
    // The fitness calls one counted evaluation stands for.
    std::uint64_t calls_per_evaluation = 1;
    // With batch: asked before each batch, with its size and the seconds the
    // previous one took scored so, for a callable that scores this one a
    // genome a call as a run without batch does, or None for the batch
    // fitness; empty when not given.
    nb::object one_by_one;
    double one_by_one_seconds = 0.0;
    bool parallel = false;
    // The run's time stop in seconds (0: none; set by watch_calls), and the
    // thread ident of the run's caller: a call that runs longer than the stop
    // is warned of there.
    double time_stop = 0.0;
    unsigned long caller = 0;
    // Whether the batch fitness's calls are watched: bv.processes words its
    // own waits for its workers.
    bool watch_batch = true;
    // An AskTell's run: its fitness and its control wait for the caller's
    // calls by design, and are not watched (the calls inside them are).
    bool told = false;
    // The fitness when it is an AskTell's exchange: the batches go to it
    // without Python; null otherwise.
    Exchange* exchange = nullptr;
    // The attachment of the thread that runs the engine, while it runs;
    // read and set on that thread only.
    RunAttachment* attachment = nullptr;
    // The history the run records itself (history=True); null when not asked.
    std::shared_ptr<history::Recorder> history;
    // The result gets the population the run ended with (population=True).
    bool population = false;
    // The set every tree of a run of trees belongs to; null for other runs.
    std::shared_ptr<const brenvald::gp::primitives::PrimitiveSet<brenvald::gp::Op>> primitives;

    // The abort flag is raised when the interpreter starts to exit, so that
    // a run going on in another thread stops at its next look.
    Shared();
    ~Shared();
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // From run's arguments: a gradient callable (not None) wins over
    // `combined_gradient`. Raises ValueError for more than max_constraints
    // constraints, and for a gradient callable with constraints (the fitness
    // callable could not know which of its two answers is wanted).
    void configure(nb::handle fitness, nb::handle gradient, bool combined_gradient,
                   nb::handle on_generation, std::uint64_t constraints, bool batch, bool parallel);

    // The run's calls are watched from now until its end, with its time stop.
    void watch_calls(double stop_seconds);

    bool aborted() const { return abort->load(std::memory_order_relaxed); }

    // Keeps the exception if it is the run's first (a later one is released)
    // and raises the abort flag. Needs the thread attached.
    void fail(nb::object exception);
    // Moves the recorded exception out; empty when none.
    nb::object take_error();
    // Whether an exception is recorded, without taking it.
    bool has_error() const;

    // Takes the previous batch argument out of its slot and gives it back
    // when `reuse` rewrote it in place (it is then the only reference);
    // otherwise releases it and gives nothing. Needs the thread attached.
    template <class Reuse>
    nb::object take_spare(Reuse&& reuse) {
        std::lock_guard lock(spare_mutex_);
        nb::object spare = std::move(spare_);
        if (spare.is_valid() && reuse(nb::handle(spare))) return spare;
        return {};
    }
    // Keeps `argument` for the next batch, releasing what the slot held.
    void put_spare(nb::object argument);

  private:
    bool watched_ = false;
    mutable std::mutex error_mutex_;
    nb::object error_;
    std::mutex spare_mutex_;
    nb::object spare_;
};

}  // namespace binding::fitness
