#include "attach.hpp"
#include "interrupt.hpp"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace binding {

namespace {

// Set by the exit hook, which runs before the interpreter starts to finalise.
std::atomic<bool> leaving{false};
// Threads between their look at `leaving` and holding the lock: the hook
// lets them in before the interpreter goes on, so that none finds it
// finalising (which ends the thread from inside the wait).
std::atomic<int> entering{0};

bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing();
#else
    return _Py_IsFinalizing();
#endif
}

// The thread that finalises the interpreter, which it never ends.
unsigned long main_thread = 0;

// Marks this thread as entering, or parks it when the interpreter is leaving.
void enter_or_park() {
    entering.fetch_add(1);
    if ((leaving.load() || finalizing()) && PyThread_get_thread_ident() != main_thread) {
        entering.fetch_sub(1);
        park();
    }
}

std::mutex flags_mutex;
std::vector<std::atomic<bool>*> flags;

// Whether a thread state other than `mine` belongs to `mine`'s interpreter.
bool others(PyThreadState* mine) {
    PyThreadState* t = PyInterpreterState_ThreadHead(PyThreadState_GetInterpreter(mine));
    for (; t != nullptr; t = PyThreadState_Next(t))
        if (t != mine) return true;
    return false;
}

void before_exit() {
    leaving.store(true);
    // A thread still going now (a daemon thread, one parked) keeps what its frames hold
    // past the module's end, which nanobind would report as leaked by the binding.
    if (others(PyThreadState_Get())) nb::set_leak_warnings(false);
    {
        std::lock_guard lock(flags_mutex);
        for (std::atomic<bool>* f : flags) f->store(true);
    }
    if (entering.load() == 0) return;
    PyThreadState* state = PyEval_SaveThread();
    while (entering.load() != 0) std::this_thread::yield();
    PyEval_RestoreThread(state);
}

}  // namespace

void raise_on_exit(std::atomic<bool>* flag) {
    std::lock_guard lock(flags_mutex);
    flags.push_back(flag);
    if (leaving.load()) flag->store(true);
}

void forget_on_exit(std::atomic<bool>* flag) {
    std::lock_guard lock(flags_mutex);
    std::erase(flags, flag);
}

bool interpreter_leaving() { return leaving.load() || finalizing(); }

void park() {
    parked_for_good();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool attached_now() {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked() != nullptr;
#elif PY_VERSION_HEX >= 0x030C0000
    return _PyThreadState_UncheckedGet() != nullptr;
#else
    PyThreadState* mine = PyGILState_GetThisThreadState();
    return mine != nullptr && mine == _PyThreadState_UncheckedGet();
#endif
}

void guard_interpreter_exit() {
    static bool registered = false;
    if (registered) return;
    main_thread = nb::cast<unsigned long>(
        nb::module_::import_("threading").attr("main_thread")().attr("ident"));
    nb::module_::import_("atexit").attr("register")(nb::cpp_function(&before_exit));
    registered = true;
}

PyGILState_STATE ensure_or_park() {
    if (attached_now()) return PyGILState_Ensure();
    enter_or_park();
    const PyGILState_STATE state = PyGILState_Ensure();
    entering.fetch_sub(1);
    return state;
}

Attached::Attached() : state_(ensure_or_park()) {}

Attached::~Attached() { PyGILState_Release(state_); }

Detached::Detached() : state_(PyEval_SaveThread()) {}

Detached::~Detached() { restore_or_park(state_); }

namespace {

// Whether `mine` is the only thread state of `interpreter`. The list is read
// without its lock: a state added meanwhile is seen at the next look, and
// its thread waits for the lock until then, as for any call into Python.
bool alone(PyInterpreterState* interpreter, PyThreadState* mine) {
    PyThreadState* head = PyInterpreterState_ThreadHead(interpreter);
    return head == mine && PyThreadState_Next(head) == nullptr;
}

}  // namespace

RunAttachment::RunAttachment(bool may_stay)
    : state_(PyEval_SaveThread()),
      interpreter_(PyThreadState_GetInterpreter(state_)),
#ifdef Py_GIL_DISABLED
      // Without the lock, attaching costs little and an attached thread
      // holds up the others' pauses.
      may_stay_(false) {
    static_cast<void>(may_stay);
#else
      may_stay_(may_stay) {
#endif
}

RunAttachment::~RunAttachment() {
    if (!attached_) restore_or_park(state_);
}

void RunAttachment::enter() {
    if (!may_stay_ || attached_) return;
    restore_or_park(state_);
    attached_ = true;
}

void RunAttachment::leave() {
    if (!attached_ || alone(interpreter_, state_)) return;
    state_ = PyEval_SaveThread();
    attached_ = false;
}

void restore_or_park(PyThreadState* state) {
    enter_or_park();
    PyEval_RestoreThread(state);
    entering.fetch_sub(1);
}

}  // namespace binding
