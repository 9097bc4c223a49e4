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
#include <utility>

#include "attach.hpp"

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

// Flags raised by the exit hook, kept from the first call to the second.
void raise_on_exit(std::atomic<bool>* flag);
void forget_on_exit(std::atomic<bool>* flag);

// Re-attaches with a thread state saved by PyEval_SaveThread, or parks.
void restore_or_park(PyThreadState* state);
// PyGILState_Ensure, or parks.
PyGILState_STATE ensure_or_park();

// Calls f, which runs Python code; a thread the interpreter ends in it
// parks here, before any frame of ours unwinds. A forced unwind carries no
// object, so its handler binds a null reference by design: the sanitizer's
// null check is off here alone.
template <class F>
__attribute__((no_sanitize("null"))) decltype(auto) into_python(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (abi::__forced_unwind&) {
        park();
    }
}

}  // namespace binding
