// The Task class (the pole-balancing tasks from Python), balance_evaluate and
// the task constants. A task method runs a native policy detached, on a
// worker that Ctrl-C stops, or a Python callable on the calling thread.
#include "assemble/network/tasks.hpp"

#include <limits>
#include <memory>

#include "arguments.hpp"
#include "attach.hpp"
#include "exceptions.hpp"
#include "interrupt.hpp"
#include "module_items.hpp"
#include "neat.hpp"
#include "networks.hpp"
#include "problems/control.hpp"
#include "text/fill.hpp"
#include "watch.hpp"

namespace binding::tasks {

// The binding's tasks builds on the library's.
using namespace brenvald::assemble::tasks;

namespace nb = nanobind;
using networks::Driver;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Whether a callable policy returned what looks like its action (a number or
// a sequence, not `action` itself) and left `action` at the zeros it was given.
bool returns_an_action(nb::handle returned, nb::handle action_array,
                       std::span<const double> action) {
    // None and `action` itself are the normal results of a policy that fills in place. Any nonzero
    // entry shows that `action` was written, so `[0.3]` passes whatever was returned, while
    // `[0.0]` with a returned 0.5 is taken for the mistake.
    if (returned.is_none() || returned.is(action_array)) return false;
    for (double a : action) {
        if (a != 0.0) return false;
    }
    PyObject* r = returned.ptr();
    // Strings and bytes pass the sequence check but are no action.
    if (PyUnicode_Check(r) || PyBytes_Check(r)) return false;
    return PyNumber_Check(r) || PySequence_Check(r);
}

// A Python callable as a policy for one method call. Its first exception is
// kept, and from then on every action is NaN, which ends every episode at
// its next step without calling Python again.
class CallablePolicy final : public control::Policy {
  public:
    explicit CallablePolicy(nb::handle callable) : callable_(callable) {}

    // Needs the thread attached, as it makes arrays and calls Python; `with_policy` runs it on the
    // calling thread. Exceptions are kept in `error_` rather than thrown through the native
    // episode loop, so the episode ends by its own rules and `raise_kept` reports afterwards.
    void act(std::span<const double> observation, std::span<double> action) override {
        // The count rises only while no error is kept, and signals are looked at on calls 1024,
        // 2048 and so on, so a quick policy doesn't pay for the check at each step.
        if (!error_.is_valid() && ++calls_ % 1024 == 0 && PyErr_CheckSignals() != 0) {
            // A Python callable answers signals itself; a native one may not.
            error_ = exceptions::fetch();
        }
        if (error_.is_valid()) {
            for (double& a : action) a = NaN;
            return;
        }
        try {
            double* out = nullptr;
            nb::object action_array = new_float64_vector(action.size(), out);
            // The zeros are what `returns_an_action` later compares with, so the array must be
            // cleared before the call.
            for (std::size_t i = 0; i < action.size(); ++i) out[i] = 0.0;
            double* in = nullptr;
            nb::object observation_array = new_float64_vector(observation.size(), in);
            for (std::size_t i = 0; i < observation.size(); ++i) in[i] = observation[i];
            PyObject* r = into_python([&] {
                return PyObject_CallFunctionObjArgs(callable_.ptr(), observation_array.ptr(),
                                                    action_array.ptr(), nullptr);
            });
            if (r == nullptr) {
                error_ = exceptions::fetch();
            } else {
                const nb::object returned = nb::steal(r);
                // The callable may have reshaped or retyped the array: read it
                // only as what it is now.
                if (!read_exact_vector(action_array, action)) {
                    error_ = exceptions::make(
                        PyExc_TypeError, "The given array is not contiguous or is misaligned.");
                } else if (returns_an_action(returned, action_array, action)) {
                    // gymnasium's action = policy(observation): the returned action
                    // would be dropped and the cart pushed by the untouched zeros.
                    error_ = exceptions::make(
                        PyExc_TypeError,
                        brenvald::text::fill(
                            "a policy(observation, action) fills `action` in place, as "
                            "action[:] = ...: it left `action` at 0 and returned {}, which "
                            "is not read",
                            python_type_name(returned)));
                }
            }
        } catch (nb::python_error& e) {
            error_ = exceptions::of(e);
        }
        // Covers the call that failed just now: whatever it had written to `action` is replaced,
        // so no half-filled action drives the cart.
        if (error_.is_valid()) {
            for (double& a : action) a = NaN;
        }
    }

    // Raises the kept exception, if any.
    void raise_kept() {
        if (!error_.is_valid()) return;
        // Puts the exception back as Python's current error, which the new `nb::python_error` then
        // picks up.
        exceptions::restore(std::move(error_));
        throw nb::python_error();
    }

  private:
    nb::handle callable_;
    // Invalid until the first failure; its validity is the flag that stops further calls into
    // Python.
    nb::object error_;
    std::uint64_t calls_ = 0;
};

// The native driver of `policy` (a copy), if it has one. Every kind of
// network with a driver of its own is resolved here, in the fixed order.
std::unique_ptr<Driver> native_driver(nb::handle policy) {
    // Networks are asked first, then NEAT evaluators. A null result means that neither knows the
    // object, and `with_policy` goes on to try it as a callable.
    if (const Driver* d = networks::driver_of(policy)) return d->clone();
    return neat::evaluator_driver(policy);
}

// Runs `op(policy, cancel)` with the policy `object` resolves to: a native
// driver on a worker (cancel raised by Ctrl-C), or a callable here (no cancel).
template <class Op>
void with_policy(const Task& task, nb::handle object, Op&& op) {
    // An object with a native driver takes this way even if it can also be called from Python. Its
    // input and output counts are checked against the task before a worker starts.
    if (auto driver = native_driver(object)) {
        if (auto m = shape_message(task, driver->inputs(), driver->outputs())) raise_value(*m);
        // Written on the worker and read after `run_interruptible` returns; the error is raised
        // there, back on the calling thread, since setting a Python error needs the thread
        // attached.
        std::optional<Message> failed;
        run_interruptible([&](const Cancel& cancel) {
            failed = driver->act([&](control::Policy& p) {
                // `op` sees the policy through `Cancellable`, so even an `op` that ignores its
                // second argument works with a policy that was given the cancel flag.
                Cancellable c(p, cancel);
                op(c, &cancel);
            });
        });
        if (failed) raise_value(*failed);
        return;
    }
    if (PyCallable_Check(object.ptr())) {
        CallablePolicy p(object);
        // Watched as a whole: a mark at each step cost 3% of a quick policy's episodes.
        const watch::Watched watched(watch::Callable::policy, watch::Inherit{});
        op(p, nullptr);
        // `op` has already stored its result by now, but a kept exception throws here, before the
        // caller can return a number made from NaN actions.
        p.raise_kept();
        return;
    }
    // The repr is for the message alone; if the object's own `__repr__` raises, that exception is
    // what the caller gets.
    nb::object shown = nb::steal(PyObject_Repr(object.ptr()));
    if (!shown.is_valid()) throw nb::python_error();
    PyErr_SetString(
        PyExc_TypeError,
        brenvald::text::fill("a policy is a network's policy, e.g. mlp.policy(weights), "
                             "a NEAT network's evaluator, e.g. network.feed_forward(), "
                             "or a callable policy(observation, action), not {}",
                             str_text(nb::borrow<nb::str>(shown)))
            .c_str());
    throw nb::python_error();
}

// ---- Task ----------------------------------------------------------------------

struct TaskObject {
    PyObject_HEAD Task task;
};

const Task& task_of(PyObject* self) { return reinterpret_cast<TaskObject*>(self)->task; }

// The description is parsed and the task built before the object is allocated, so a bad
// description leaves no object whose dealloc would destroy a `Task` that was never constructed.
PyObject* task_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"description", nullptr};
    PyObject* description = nullptr;
    if (!parse_arguments(args, kwargs, "O:Task", keywords, &description)) return nullptr;
    return guarded([&]() -> nb::object {
        const nb::str text = str_argument(description, "description");
        auto config = read_task(str_text(text));
        if (!config) raise_value(config.error());
        const Task task = Task::build(*config);
        PyObject* self = type->tp_alloc(type, 0);
        if (self == nullptr) throw nb::python_error();
        // `tp_alloc` gives zeroed memory, not a C++ object, so the member is constructed in place;
        // `task_dealloc` calls the matching destructor by hand.
        new (&reinterpret_cast<TaskObject*>(self)->task) Task(task);
        return nb::steal(self);
    });
}

void task_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<TaskObject*>(self)->task.~Task();
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* task_observations(PyObject* self, void*) {
    return guarded([&] { return nb::int_(task_of(self).observations()); });
}

std::uint32_t steps_argument(PyObject* value) {
    // bool is a subclass of int in Python, so it has to be turned away before the count is read.
    if (PyBool_Check(value)) {
        // True would be one step.
        raise_argument_error(PyExc_TypeError, "steps",
                             "`steps` is a whole number, not a bool");
    }
    return static_cast<std::uint32_t>(
        count_argument(value, "steps", Naming::note, std::numeric_limits<std::uint32_t>::max()));
}

// Binds (policy, steps) or (policy); false with the TypeError set.
bool policy_steps(PyObject* args, PyObject* kwargs, const char* format, PyObject*& policy,
                  PyObject** steps) {
    // A null `steps` selects the one-argument form. `format` has to match: two O for policy and
    // steps, as in "OO:run", and one for the policy alone, as in "O:solved".
    static const char* const both[] = {"policy", "steps", nullptr};
    static const char* const one[] = {"policy", nullptr};
    if (steps) return parse_arguments(args, kwargs, format, both, &policy, steps);
    return parse_arguments(args, kwargs, format, one, &policy);
}

PyObject* task_run(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject *policy = nullptr, *steps_obj = nullptr;
    if (!policy_steps(args, kwargs, "OO:run", policy, &steps_obj)) return nullptr;
    return guarded([&]() -> nb::object {
        const std::uint32_t steps = steps_argument(steps_obj);
        const Task& task = task_of(self);
        std::uint32_t out = 0;
        // The lambda drops the cancel pointer, so for a native policy Ctrl-C reaches `run` only
        // through the wrapped policy. If a callable policy raised, `with_policy` throws and `out`
        // is never returned.
        with_policy(task, policy,
                    [&](control::Policy& p, const Cancel*) { out = task.run(p, steps); });
        return nb::int_(out);
    });
}

PyObject* task_episode(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject *policy = nullptr, *steps_obj = nullptr;
    if (!policy_steps(args, kwargs, "OO:episode", policy, &steps_obj)) return nullptr;
    return guarded([&]() -> nb::object {
        const std::uint32_t steps = steps_argument(steps_obj);
        const Task& task = task_of(self);
        std::vector<double> rows;
        Task::EpisodeEnd end = Task::EpisodeEnd::done;
        // Unlike the other methods that take a policy, this one passes the cancel flag on to the
        // task; it is null for a callable. The rows collect in a plain vector, because a worker is
        // detached and the number of steps isn't known yet.
        with_policy(task, policy, [&](control::Policy& p, const Cancel* cancel) {
            end = task.episode(p, steps, rows, cancel);
        });
        // Looked at after `with_policy`, so an exception from a callable policy wins over this
        // one.
        if (end == Task::EpisodeEnd::too_long) {
            rows = {};
            raise_value(EPISODE_TOO_LONG);
        }
        const std::size_t width = task.row_size();
        double* out = nullptr;
        // `rows` holds the states end to end, so with a width of 6, 30 values become a (5, 6)
        // matrix.
        nb::object result = new_float64_matrix(rows.size() / width, width, out);
        if (!rows.empty()) std::memcpy(out, rows.data(), rows.size() * sizeof(double));
        return result;
    });
}

PyObject* task_solved(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* policy = nullptr;
    if (!policy_steps(args, kwargs, "O:solved", policy, nullptr)) return nullptr;
    return guarded([&]() -> nb::object {
        const Task& task = task_of(self);
        bool out = false;
        with_policy(task, policy, [&](control::Policy& p, const Cancel*) { out = task.solved(p); });
        return nb::bool_(out);
    });
}

// Called before the policy is resolved, so a CartPole task is refused without an episode, whatever
// the policy is.
void require_double_pole(const Task& task, const char* method) {
    if (!task.double_pole())
        raise_value(brenvald::text::fill("{} is DoublePole's, not CartPole's", method));
}

PyObject* task_damping_fitness(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* policy = nullptr;
    if (!policy_steps(args, kwargs, "O:damping_fitness", policy, nullptr)) return nullptr;
    return guarded([&]() -> nb::object {
        const Task& task = task_of(self);
        require_double_pole(task, "damping_fitness");
        double out = NaN;
        with_policy(task, policy,
                    [&](control::Policy& p, const Cancel*) { out = task.damping_fitness(p); });
        return nb::float_(out);
    });
}

PyObject* task_generalization(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* policy = nullptr;
    if (!policy_steps(args, kwargs, "O:generalization", policy, nullptr)) return nullptr;
    return guarded([&]() -> nb::object {
        const Task& task = task_of(self);
        require_double_pole(task, "generalization");
        std::uint32_t out = 0;
        with_policy(task, policy,
                    [&](control::Policy& p, const Cancel*) { out = task.generalization(p); });
        return nb::int_(out);
    });
}

// Stores a three-argument function in the two-argument type that `PyMethodDef` has room for, by
// way of `void (*)()`. The interpreter passes the keywords only because of METH_KEYWORDS, so an
// entry made with this needs that flag.
template <auto F>
PyCFunction method() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

PyMethodDef task_methods[] = {
    {"run", method<task_run>(), METH_VARARGS | METH_KEYWORDS,
     "run($self, policy, steps)\n--\n\n"
     "The steps balanced in an episode of at most `steps` steps."},
    {"episode", method<task_episode>(), METH_VARARGS | METH_KEYWORDS,
     "episode($self, policy, steps)\n--\n\n"
     "The state after each step of an episode of at most `steps` steps, a row each, until the\n"
     "step that failed, included."},
    {"solved", method<task_solved>(), METH_VARARGS | METH_KEYWORDS,
     "solved($self, policy)\n--\n\nWhether `policy` solves the task."},
    {"damping_fitness", method<task_damping_fitness>(), METH_VARARGS | METH_KEYWORDS,
     "damping_fitness($self, policy)\n--\n\nThe damping fitness of `policy`."},
    {"generalization", method<task_generalization>(), METH_VARARGS | METH_KEYWORDS,
     "generalization($self, policy)\n--\n\n"
     "The starts of the generalization test that `policy` balances for 1000 steps."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef task_getset[] = {
    {"observations", task_observations, nullptr, "The number of variables a policy observes.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char TASK_DOC[] =
    "Task(description)\n--\n\n"
    "A pole-balancing control task, from its description: {\"type\": \"cart_pole\"} or\n"
    "{\"type\": \"double_pole\", \"velocities\": ...}. Its methods take a policy: a network's\n"
    "`policy(weights)`, a NEAT evaluator or its `policy(scale=..., offset=...)`, or a callable\n"
    "`policy(observation, action)` that fills `action`. Each step the action is clamped to\n"
    "[-1, 1] and pushes the cart with that share of the full force, so a NEAT network's\n"
    "default (steep sigmoid) outputs in [0, 1] need `policy(scale=2.0, offset=-1.0)`.";

// No `tp_init` is given: the one of `object` tolerates the description argument because `tp_new`
// is overridden.
PyType_Slot task_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(task_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(task_dealloc)},
    {Py_tp_getset, task_getset},
    {Py_tp_methods, task_methods},
    {Py_tp_doc, const_cast<char*>(TASK_DOC)},
    {0, nullptr},
};

// Without the base-type flag Python can't subclass Task, so `task_new` gets this very type and
// `sizeof(TaskObject)` is the whole instance.
PyType_Spec task_spec = {
    "brenvald._brenvald.Task",
    sizeof(TaskObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    task_slots,
};

// ---- balance_evaluate ---------------------------------------------------------------

PyObject* balance_evaluate(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"description", "genomes", nullptr};
    PyObject* a[2] = {};
    if (!parse_arguments(args, kwargs, "OO:balance_evaluate", keywords, &a[0], &a[1])) {
        return nullptr;
    }
    return guarded([&]() -> nb::object {
        const nb::str description = str_argument(a[0], "description");
        const ArrayArgument genomes_arg = float64_array(a[1], "genomes", 2);
        auto balance = Balance::parse(str_text(description));
        if (!balance) raise_value(balance.error());
        const ArrayData data = read_array(genomes_arg);
        const std::size_t genes = balance->network().parameters();
        // A genome is the network's weights, one gene each, so another width is refused before a
        // row is evaluated.
        if (data.cols() != genes) {
            raise_value(brenvald::text::fill(
                "the network has {} weights, but the genomes have {} genes", genes, data.cols()));
        }
        // A copy made while attached: other Python threads may change the caller's array once the
        // worker runs without the GIL.
        const std::vector<double> rows = copy_values(data);
        const std::size_t n = data.rows();
        double* out = nullptr;
        nb::object result = new_float64_vector(n, out);
        run_interruptible([&](const Cancel& cancel) {
            // Row r is the slice that starts at r * genes: with 5 weights, row 2 covers values 10
            // to 14. The flag is looked at before each row and also handed to `value` for use
            // within one. The worker writes through `out`, whose memory `result` keeps alive on
            // the calling thread.
            for (std::size_t r = 0; r < n && !cancelled(cancel); ++r) {
                out[r] = balance->value(std::span<const double>(rows).subspan(r * genes, genes),
                                        &cancel);
            }
        });
        return result;
    });
}

constexpr Function functions[] = {
    {"balance_evaluate", balance_evaluate,
     "balance_evaluate(description, genomes)\n--\n\n"
     "The fitness of each row of `genomes` for the `Balance` that `description` (JSON) describes,\n"
     "evaluated without the GIL."},
};

}  // namespace

}  // namespace binding::tasks

namespace binding {

// The constants are taken from the library's control problems, so Python reads the same numbers as
// the native code.
void register_tasks(Registry& reg) {
    namespace control = brenvald::problems::control;
    reg.heap_type(tasks::task_spec, "Task");
    reg.functions(tasks::functions);
    reg.constant("SUCCESS_STEPS", control::SUCCESS_STEPS);
    reg.constant("DAMPING_STEPS", control::DAMPING_STEPS);
    reg.constant("GENERALIZATION_THRESHOLD", control::GENERALIZATION_THRESHOLD);
}

}  // namespace binding
