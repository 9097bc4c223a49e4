// The extension module: registers every item in its fixed order.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <iterator>

#include "attach.hpp"
#include "checkpoint/file.hpp"
#include "engine/hand_over.hpp"
#include "error.hpp"
#include "parallel.hpp"
#include "exceptions.hpp"
#include "module_items.hpp"
#include "watch.hpp"

namespace nb = nanobind;

namespace binding {

namespace {

// _watched_call(kind, f, *args): f(*args), watched as a call of `kind` made
// inside the run's own (its time stop and caller), for the package's calls
// of the user's functions: a constraint function, an AskTell's control, a
// genome bv.processes scores here. No keywords: one fast call.
PyObject* watched_call(PyObject*, PyObject* const* args, Py_ssize_t n) {
    if (n < 2) {
        PyErr_SetString(PyExc_TypeError, "_watched_call(kind, f, *args)");
        return nullptr;
    }
    const long kind = PyLong_AsLong(args[0]);
    if (kind < 0 || kind >= watch::callables) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "_watched_call: no such kind");
        return nullptr;
    }
    const watch::Watched watched(static_cast<watch::Callable>(kind), watch::Inherit{});
    return PyObject_Vectorcall(args[1], args + 2, static_cast<std::size_t>(n - 2), nullptr);
}

PyMethodDef watched_call_def = {
    "_watched_call", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(watched_call)),
    METH_FASTCALL,
    "_watched_call(kind, f, /, *args)\n--\n\n"
    "f(*args), watched as a call of `kind` (a value of _watched_kinds) made inside a run's\n"
    "own: a call that runs past the run's time stop, or 10 minutes, is warned of."};

}  // namespace

// Each area registers its own items; see the order below.
void register_run(Registry& reg);
void register_running(Registry& reg);
void register_snapshot(Registry& reg);
void register_gaussian_process(Registry& reg);
void register_das_dennis(Registry& reg);
void register_problems(Registry& reg);
void register_indicator(Registry& reg);
void register_networks(Registry& reg);
void register_neat(Registry& reg);
void register_tasks(Registry& reg);
void register_portable(Registry& reg);
void register_random_real(Registry& reg);
void register_genes(Registry& reg);
void register_fitness(Registry& reg);
void register_trees(Registry& reg);
void register_tree_problems(Registry& reg);
void register_answers(Registry& reg);
void register_methods(Registry& reg);
void register_relay(Registry& reg);
void register_exchange(Registry& reg);
}  // namespace binding

NB_MODULE(_brenvald, m) {
    m.doc() = "";
    // A breached precondition is a programming error: raise, never abort.
    nb::register_exception_translator([](const std::exception_ptr& p, void*) {
        try {
            std::rethrow_exception(p);
        } catch (const brenvald::Bug& e) {
            PyErr_SetString(PyExc_SystemError, e.what());
        }
    });

    binding::exceptions::prepare_os_errors();

    nb::list all;
    m.attr("__all__") = all;
    binding::Registry reg{m, all};
    // Loads NumPy's C API for the genome arrays before anything converts; adds no items.
    binding::register_genes(reg);

    // Order of __all__: run, Running, Snapshot, GaussianProcess, das_dennis,
    // the problem functions, indicator, networks and NEAT, tasks, constants,
    // portable_math, random_real, the GP classes and functions, __version__.
    constexpr binding::Area areas[] = {
        binding::register_fitness,  // adds no items
        binding::register_run,
        binding::register_running,
        binding::register_snapshot,
        binding::register_gaussian_process,
        binding::register_das_dennis,
        binding::register_problems,
        binding::register_indicator,
        binding::register_networks,
        binding::register_neat,
        binding::register_tasks,
        binding::register_portable,
        binding::register_random_real,
        binding::register_trees,
        binding::register_tree_problems,
        binding::register_answers,
        binding::register_methods,  // adds no items
        binding::register_relay,    // adds no items
        binding::register_exchange,  // adds no items
    };
    for (binding::Area area : areas) area(reg);

    // A container's or job's CPU quota below the CPUs the process may run on
    // sizes the pool, before any loop; bv.processes sizes its workers by it too.
    brenvald::parallel::honour_quota();
    m.def("_quota_cpus", [] { return brenvald::parallel::quota_cpus(); });
    // A cap of the pool's threads for the process (0: none), and what a run
    // would use now under it.
    m.def("_cap_threads", [](std::size_t threads) { brenvald::parallel::cap_threads(threads); },
          nb::arg("threads"));
    m.def("_thread_cap", [] { return brenvald::parallel::thread_cap(); });
    m.def("_run_threads", [] { return brenvald::parallel::run_threads(); });
    // The memory check reads its limits from the same folders the quota is read from.
    m.def(
        "_group_folders",
        [](std::string_view controller, const std::string& root) {
            std::vector<std::pair<std::string, bool>> folders;
            for (const auto& [folder, v2] : brenvald::parallel::group_folders(controller, root))
                folders.emplace_back(folder.string(), v2);
            return folders;
        },
        nb::arg("controller"), nb::arg("root") = "/");

    // Where the library's shared loops ran and why, for benchmarks and tests:
    // counts by reason since the process began. Not part of the API.
    m.def("_shared_loop_decisions", [] {
        static constexpr const char* names[] = {
            "alone",   "short_lately", "done_timing", "short_rest", "turn_here",   "too_little",
            "stalled", "kept_here",    "costly",      "shared",     "slower_after"};
        static_assert(std::size(names) == brenvald::parallel::decision_kinds);
        const brenvald::parallel::Decisions counts = brenvald::parallel::decisions();
        nb::dict out;
        for (std::size_t i = 0; i < counts.size(); ++i) out[names[i]] = counts[i];
        return out;
    });

    // The choices of the step runner's hand-overs (run here, spin or sleep, and
    // what the timings said of the cores), counted by reason likewise.
    m.def("_step_hand_over_decisions", [] {
        namespace hand_over = brenvald::engine::hand_over;
        const hand_over::Decisions counts = hand_over::decisions();
        nb::dict out;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const std::string_view name = hand_over::decision_names[i];
            out[nb::str(name.data(), name.size())] = counts[i];
        }
        return out;
    });

    // A Python thread of a run that the exit left nothing to go on with (its workers
    // gone): it sleeps for good without the interpreter, as the module's own threads
    // park, and the process's exit doesn't wait for the run it holds.
    m.def("_park", [] {
        nb::gil_scoped_release released;
        binding::park();
    });

    // The silence past which a call into Python is warned of (600 s), for tests;
    // gives the one before.
    m.def("_watch_silence", &binding::watch::set_silence, nb::arg("seconds"));
    {
        nb::object name = m.attr("__name__");
        nb::object f =
            nb::steal(PyCFunction_NewEx(&binding::watched_call_def, m.ptr(), name.ptr()));
        if (!f.is_valid()) throw nb::python_error();
        m.attr("_watched_call") = f;
        using binding::watch::Callable;
        nb::dict kinds;
        kinds["fitness"] = static_cast<int>(Callable::fitness);
        kinds["control"] = static_cast<int>(Callable::control);
        kinds["constraint"] = static_cast<int>(Callable::constraint);
        kinds["processes_here"] = static_cast<int>(Callable::processes_here);
        m.attr("_watched_kinds") = kinds;
    }
    binding::watch::start();
    // A child forked by Python gets its own at once, as its parent had it at import.
    nb::module_::import_("os").attr("register_at_fork")(
        nb::arg("after_in_child") = nb::cpp_function([] { binding::watch::start(); }));

    m.attr("__version__") =
        nb::str(brenvald::checkpoint::version.data(), brenvald::checkpoint::version.size());
    reg.added("__version__");
}
