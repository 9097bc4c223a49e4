#pragma once
// Taking and giving back the interpreter so that no thread of the binding
// re-takes it once the interpreter finalises. A thread that asks for it
// after the exit hook ran, or that the interpreter ends inside a call into
// Python (it unwinds such a thread from its own frames), sleeps for ever
// instead: the process ends around it, with the interpreter's own status.
// Unwinding our frames then would run destructors that touch Python without
// the lock, or cross frames that may not throw.
#include <nanobind/nanobind.h>

#include <cxxabi.h>

#include <atomic>
#include <optional>
#include <utility>

#include "parallel.hpp"

namespace binding {

namespace nb = nanobind;

// Whether the exit hook ran or the interpreter finalises.
bool interpreter_leaving();

// Sleeps for ever.
[[noreturn]] void park();

// Whether this thread is attached to the interpreter now.
bool attached_now();

// Registers, once, the exit hook that stops every later attachment. Needs
// the thread attached.
void guard_interpreter_exit();

// Attaches this thread, as Attached does, or parks it for good
// when the interpreter is leaving.
class Attached {
  public:
    Attached();
    ~Attached();
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

  private:
    PyGILState_STATE state_;
};

// Detaches this thread, as Detached does; re-attaching parks
// it for good when the interpreter is leaving.
class Detached {
  public:
    Detached();
    ~Detached();
    Detached(const Detached&) = delete;
    Detached& operator=(const Detached&) = delete;

  private:
    PyThreadState* state_;
};

// The attachment of the thread that runs a run's engine: detached for the
// run, attached for each call into Python. While that thread's state is the
// interpreter's only one, nobody else can want the lock, so it stays
// attached from one call to the next instead of paying a detach and an
// attach for each: the short native work between the calls of a cheap
// fitness costs about as much as one of them. Another thread state (a
// thread started meanwhile, the pool's for parallel calls) ends that at the
// next call's end. Only that thread uses it.
class RunAttachment {
  public:
    // Needs the thread attached; detaches it. `may_stay` false: every call
    // attaches and detaches as Attached does.
    explicit RunAttachment(bool may_stay);
    // Attached again.
    ~RunAttachment();
    RunAttachment(const RunAttachment&) = delete;
    RunAttachment& operator=(const RunAttachment&) = delete;

    // Before and after a call into Python.
    void enter();
    void leave();
    bool attached() const { return attached_; }

  private:
    PyThreadState* state_;
    PyInterpreterState* interpreter_;
    bool attached_ = false;
    const bool may_stay_;
};

// Attached for a call into Python from the thread of `run` (null when there
// is none), which may leave the thread attached after it.
class EngineAttached {
  public:
    explicit EngineAttached(RunAttachment* run) : entered_(run) {
        // Kept attached by the run: nothing more to take.
        if (!run || !run->attached()) attached_.emplace();
    }

  private:
    struct Entered {
        explicit Entered(RunAttachment* run) : run(run) {
            if (run) run->enter();
        }
        ~Entered() {
            if (run) run->leave();
        }
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;
        RunAttachment* run;
    };
    // Entered first, left last.
    Entered entered_;
    std::optional<Attached> attached_;
};

// Flags raised by the exit hook, kept from the first call to the second.
void raise_on_exit(std::atomic<bool>* flag);
void forget_on_exit(std::atomic<bool>* flag);

// Re-attaches with a thread state saved by PyEval_SaveThread, or parks.
void restore_or_park(PyThreadState* state);
// PyGILState_Ensure, or parks.
PyGILState_STATE ensure_or_park();

// Ends a process forked by Python code that a task of a shared loop called,
// once that code returns there: the loop's other tasks were its parent's
// threads', and the loop can never end here. It ends as the interpreter's own
// exit would: the status of the SystemExit raised (0 for a return, 1 after
// the traceback of another exception), the exit handlers run and the output
// flushed. Needs the thread attached.
[[noreturn]] void end_forked_task();

// Calls f, which runs Python code; a thread the interpreter ends in it
// parks here, before any frame of ours unwinds. A forced unwind carries no
// object, so its handler binds a null reference by design: the sanitizer's
// null check is off here alone.
template <class F>
__attribute__((no_sanitize("null"))) decltype(auto) into_python(F&& f) {
    const unsigned forks = brenvald::parallel::forks_seen();
    try {
        decltype(auto) r = std::forward<F>(f)();
        if (brenvald::parallel::forks_seen() != forks && brenvald::parallel::in_shared_task()) {
            end_forked_task();
        }
        return r;
    } catch (abi::__forced_unwind&) {
        park();
    }
}

}  // namespace binding
