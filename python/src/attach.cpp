#include "attach.hpp"
#include "interrupt.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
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

namespace {

// A forked child has the forking thread alone, its main one now: the threads
// that were entering are its parent's, and the exit hook would wait on them
// for ever.
void enter_as_forked() {
    entering.store(0);
    main_thread = PyThread_get_thread_ident();
}

}  // namespace

void guard_interpreter_exit() {
    static bool registered = false;
    if (registered) return;
    main_thread = nb::cast<unsigned long>(
        nb::module_::import_("threading").attr("main_thread")().attr("ident"));
    nb::module_::import_("atexit").attr("register")(nb::cpp_function(&before_exit));
    ::pthread_atfork(nullptr, nullptr, &enter_as_forked);
    registered = true;
}

namespace {

// The status SystemExit's code gives, as the interpreter's exit reads it.
int exit_status(PyObject* code) {
    if (code == Py_None) return 0;
    if (PyLong_Check(code)) {
        const long status = PyLong_AsLong(code);
        if (status == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return 1;
        }
        return static_cast<int>(status);
    }
    PyObject* text = PyObject_Str(code);
    if (text != nullptr) {
        PySys_FormatStderr("%U\n", text);
        Py_DECREF(text);
    }
    PyErr_Clear();
    return 1;
}

void call_quietly(const char* module, const char* name) {
    PyObject* m = PyImport_ImportModule(module);
    PyObject* r = m == nullptr ? nullptr : PyObject_CallMethod(m, name, nullptr);
    Py_XDECREF(r);
    Py_XDECREF(m);
    if (PyErr_Occurred()) PyErr_Print();
}

void flush(const char* stream) {
    PyObject* file = PySys_GetObject(stream);  // borrowed
    if (file == nullptr || file == Py_None) return;
    PyObject* r = PyObject_CallMethod(file, "flush", nullptr);
    Py_XDECREF(r);
    PyErr_Clear();
}

}  // namespace

void end_forked_task() {
    int status = 0;
    if (PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
#if PY_VERSION_HEX >= 0x030C0000
            PyObject* raised = PyErr_GetRaisedException();
#else
            PyObject* type = nullptr;
            PyObject* raised = nullptr;
            PyObject* trace = nullptr;
            PyErr_Fetch(&type, &raised, &trace);
            PyErr_NormalizeException(&type, &raised, &trace);
            Py_XDECREF(type);
            Py_XDECREF(trace);
#endif
            PyObject* code = raised == nullptr ? nullptr : PyObject_GetAttrString(raised, "code");
            PyErr_Clear();
            status = code == nullptr ? 1 : exit_status(code);
            Py_XDECREF(code);
            Py_XDECREF(raised);
        } else {
            PyErr_Print();
            status = 1;
        }
    }
    call_quietly("atexit", "_run_exitfuncs");
    flush("stdout");
    flush("stderr");
    // Never back in its engine: the exit waits for none of this thread's work.
    parked_for_good();
    std::fflush(nullptr);
    ::_exit(status);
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
