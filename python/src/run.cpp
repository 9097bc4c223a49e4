// The `run` entry: converts the arguments, reads the settings and the
// resume file, builds the Python-call state and the host hooks, and hands
// the run to the library (assemble/run/host.hpp), which picks the builder
// and driver of the algorithm; its end becomes the result or the exception.
#include <Python.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "arguments.hpp"
#include "attach.hpp"
#include "assemble/run/host.hpp"
#include "assemble/stop_and_objectives.hpp"
#include "call_state.hpp"
#include "assemble/checkpoints.hpp"
#include "checkpoint/file.hpp"
#include "checkpoint/saved.hpp"
#include "config/registry.hpp"
#include "exceptions.hpp"
#include "exchange.hpp"
#include "history.hpp"
#include "interrupt.hpp"
#include "module_items.hpp"
#include "parallel.hpp"
#include "run_host.hpp"
#include "text/fill.hpp"
#include "text/lossy.hpp"
#include "tree_types.hpp"

namespace binding {

namespace {

namespace assemble = brenvald::assemble;
namespace cfg = brenvald::config;

// Sets the ValueError first and throws second: nb::python_error takes over the exception pending
// in the interpreter, so throwing it with none set would be an error of its own. The callers use
// this for settings and combinations of arguments that can't run, and rely on it not returning.
[[noreturn]] void raise_value_error(const std::string& text) {
    PyErr_SetString(PyExc_ValueError, text.c_str());
    throw nb::python_error();
}

// Only True or False.
bool bool_argument(PyObject* value, const char* argument) {
    // No truth value is taken: 1, 0, None or a NumPy bool raises TypeError here. An argument that
    // was left out must be handled by the caller, as a null pointer can't be checked.
    if (!PyBool_Check(value)) {
        raise_argument_error(PyExc_TypeError, argument,
                             brenvald::text::fill("expected bool, got {}", python_type_name(value)));
    }
    // True is a single object in the interpreter, so once the type is known comparing addresses is
    // enough.
    return value == Py_True;
}

// None and absence are the same: an empty object.
nb::object optional_argument(PyObject* value) {
    // A null pointer is an argument the call left out, since the entry's array starts as nulls.
    // Folding None into it lets the callers ask is_valid() alone. The borrow takes a reference of
    // its own, so the object can be moved into the host later.
    if (value == nullptr || value == Py_None) return {};
    return nb::borrow(value);
}

// The reference point of the history's hypervolume: a sequence of floats.
std::vector<double> reference_argument(PyObject* value) {
    // PySequence_Fast gives back a list or tuple as it is and copies another iterable into a list;
    // for what can't be iterated it raises TypeError with this text. The items read below are
    // borrowed from `items`, which must stay alive through the loop.
    nb::object items = nb::steal(PySequence_Fast(value, "reference is a sequence of floats"));
    if (!items.is_valid()) throw nb::python_error();
    std::vector<double> out;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.ptr());
    // Stops after seven values, one more than the 6 objectives a run can have. A sequence of a
    // million numbers then costs seven conversions and still fails the size check in `run`: 7
    // equals no allowed count, whereas stopping at 6 would let a longer sequence pass for a run of
    // 6 objectives.
    for (Py_ssize_t i = 0; i < n && i <= 6; ++i) {
        const double v = float_value(PySequence_Fast_GET_ITEM(items.ptr(), i));
        // -1.0 is both the mark of a failed conversion and a valid coordinate, so the pending
        // exception decides: a reference of (-1.0, 2.0) passes.
        if (v == -1.0 && PyErr_Occurred()) throw nb::python_error();
        out.push_back(v);
    }
    return out;
}

// A str or path-like (os.fspath's TypeError otherwise), or None.
// A path argument as the bytes that name the file: a str, or a path-like
// whose path is a str, in the file system's encoding (surrogates escaped).
std::optional<std::string> path_argument(PyObject* value, const char* name) {
    // The empty optional stands for "no file" and keeps None apart from an empty str, which goes
    // on as a path of zero bytes.
    if (value == nullptr || value == Py_None) return std::nullopt;
    nb::object path = nb::steal(PyOS_FSPath(value));
    if (!path.is_valid()) throw nb::python_error();
    // os.fspath may also return bytes, for a bytes argument or a path-like that wraps them; those
    // are refused here, so that the encoding below starts from a str.
    if (!PyUnicode_Check(path.ptr())) {
        PyErr_Format(PyExc_TypeError, "%s: expected str or os.PathLike, not %s", name,
                     Py_TYPE(path.ptr())->tp_name);
        throw nb::python_error();
    }
    nb::object encoded = nb::steal(PyUnicode_EncodeFSDefault(path.ptr()));
    if (!encoded.is_valid()) throw nb::python_error();
    // Copied with its length because `encoded` frees its buffer on return. The result is bytes in
    // the file system's encoding, which need not be valid UTF-8: text shown to the user has to be
    // converted first, as `run` does for its warning.
    return std::string(PyBytes_AS_STRING(encoded.ptr()),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
}

// The OSError subclass Python gives an errno, with errno and the file's
// name set and the message alone as its text.
[[noreturn]] void raise_read_error(const brenvald::checkpoint::ReadError& e,
                                   std::string_view path) {
    // Running out of memory while reading becomes MemoryError, as elsewhere in Python, and not an
    // OSError that names the file.
    if (e.errnum == ENOMEM) {
        PyErr_NoMemory();
        throw nb::python_error();
    }
    // An errnum of 0 means that no system call gave a reason, so there is no subclass to choose
    // and the reader's own text is the whole message.
    if (e.errnum == 0) {
        PyErr_SetString(PyExc_OSError, e.text.c_str());
        throw nb::python_error();
    }
    // With an errno, the message is rebuilt from the number and e.text is not used. For example
    // ENOENT ends as FileNotFoundError with its filename set, which callers can catch by type.
    exceptions::restore(
        exceptions::os_error(e.errnum, brenvald::checkpoint::os_error_text(e.errnum), path));
    throw nb::python_error();
}

// The text of a str argument, as UTF-8.
std::string_view utf8(const nb::str& s) { return str_text(s); }

// `a` holds 27 borrowed references in the order of run_entry's keywords, null where an argument
// was left out. The work goes in stages: convert the arguments, parse the settings, read the
// resume file, fill `shared`, build `host`, then move all of it into a Request. Bad input raises
// before the algorithm starts, and the later stages use what the earlier ones checked, so a new
// check belongs before the Request is filled.
nb::object run(PyObject* const* a) {
    // The exit hook has raised every run's abort flag: a run started after
    // it would end at once with no valid evaluation, so it is refused.
    if (interpreter_leaving()) {
        PyErr_SetString(PyExc_RuntimeError,
                        "run can't start: the interpreter is exiting (an atexit handler that "
                        "runs brenvald must be registered after `import brenvald`)");
        throw nb::python_error();
    }
    // The pool's threads start before the run takes its memory: one started
    // once memory has run out crashes the process rather than raise.
    brenvald::parallel::hold_pool();
    // A shortage of threads is not an error, as the results stay the same, so it is only warned
    // of. The two texts differ because the remedy does: a limit on address space or one on the
    // number of processes.
    if (const auto cut = brenvald::parallel::take_thread_cut()) {
        const bool room = cut->why == brenvald::parallel::ThreadShortage::address_space;
        const std::string text = brenvald::text::fill(
            room ? "the thread pool keeps to {} of the {} threads it would use: the address "
                   "space left has no room for more threads, a stack and an allocator arena "
                   "each (a limit of it, as `ulimit -v` sets it); its loops run on fewer "
                   "threads, with the same results"
                 : "the thread pool keeps to {} of the {} threads it would use: no more threads "
                   "could be started here (a limit of processes, as `ulimit -u` or a "
                   "container's pids.max sets it, counts threads); its loops run on fewer "
                   "threads, with the same results",
            cut->threads, cut->wanted);
        // A false return means that the warning became an exception, as under `-W error`; it is
        // already pending, so it is thrown on as it stands and the run doesn't start.
        if (!exceptions::warn(PyExc_RuntimeWarning, text)) throw nb::python_error();
    }
    // The arguments, in positional order.
    const nb::str config = str_argument(a[0], "config");
    // A handle owns no reference. The call's own arguments keep the fitness alive until `run`
    // returns, which covers every use below.
    nb::handle fitness_callable = a[1];
    // For the flags a null pointer picks the default, but None does not: batch=None raises
    // TypeError, while problem=None or reference=None counts as left out.
    const bool batch = a[2] ? bool_argument(a[2], "batch") : false;
    const bool parallel = a[3] ? bool_argument(a[3], "parallel") : false;
    nb::object on_generation = optional_argument(a[4]);
    nb::object problem;
    if (a[5] != nullptr && a[5] != Py_None) problem = str_argument(a[5], "problem");
    nb::object control = optional_argument(a[6]);
    std::optional<std::string> checkpoint = path_argument(a[7], "checkpoint");
    std::optional<std::uint64_t> checkpoint_every;
    if (a[8] != nullptr && a[8] != Py_None) {
        // 0 is the engine's to refuse: "must be at least 1 generation".
        checkpoint_every = count_argument(a[8], "checkpoint_every", Naming::note,
                                          std::numeric_limits<std::uint64_t>::max(), 1);
    }
    std::optional<std::string> resume = path_argument(a[9], "resume");
    nb::object gradient = optional_argument(a[10]);
    const bool combined_gradient = a[11] ? bool_argument(a[11], "combined_gradient") : false;
    const std::uint64_t constraints = a[12] ? count_argument(a[12], "constraints") : 0;
    nb::object on_stage = optional_argument(a[13]);
    nb::object on_stage_finished = optional_argument(a[14]);
    const bool history = a[15] ? bool_argument(a[15], "history") : false;
    std::optional<std::vector<double>> reference;
    if (a[16] != nullptr && a[16] != Py_None) reference = reference_argument(a[16]);
    const bool batch_constraints = a[17] ? bool_argument(a[17], "batch_constraints") : false;
    nb::object one_by_one = optional_argument(a[18]);
    const bool population = a[19] ? bool_argument(a[19], "population") : false;
    const std::uint64_t calls_per_evaluation =
        a[20] && a[20] != Py_None ? count_argument(a[20], "calls_per_evaluation") : 1;
    // Zero would make evaluations count as no fitness calls, and an evaluation budget could then
    // never be used up.
    if (calls_per_evaluation == 0) raise_value_error("calls_per_evaluation is at least 1");
    const bool control_until_stop = a[21] ? bool_argument(a[21], "control_until_stop") : false;
    const bool best_violation = a[22] ? bool_argument(a[22], "best_violation") : false;
    // The one flag here whose default is true: leaving it out keeps the watch on long batch calls.
    const bool watch_batch = a[23] ? bool_argument(a[23], "watch_batch") : true;
    // A level and not a flag: 0 records nothing, 1 the scores that are not finite, 2 gradients as
    // well. The limit of 2 also makes the narrowing to uint8_t further down lossless.
    const std::uint64_t not_finite =
        a[24] ? count_argument(a[24], "not_finite", Naming::note, 2) : 0;
    const bool told = a[25] ? bool_argument(a[25], "told") : false;
    std::optional<nb::str> described;
    if (a[26] != nullptr && a[26] != Py_None) described = str_argument(a[26], "described");

    // The settings and the text that checkpoints compare, from one parse.
    auto settings = cfg::read_settings(utf8(config));
    if (!settings) raise_value_error(cfg::message(settings.error()));
    // What the package keeps of the run beside its settings (a Space's parameters, the
    // count of constraint values): saved in the settings text, and compared with it.
    if (described) {
        // `described` changes settings->text alone, not settings->run: the algorithm never sees
        // it, but two runs that differ only in it have different texts to compare on resume. It
        // has to be joined before the text is moved into `checkpoints`.
        auto doc = brenvald::json::parse(utf8(*described));
        if (!doc) raise_value_error("described is a JSON text: " + doc.error().text());
        settings->text = cfg::with_member(settings->text, "described", doc->root());
    }

    // The history's hypervolume needs the history, several objectives and a
    // finite value for each.
    const std::size_t m = settings->run.objectives.size();
    // This check also protects the Recorder built below: past it, a reference has exactly one
    // value per objective, and a run of one objective has none.
    if (reference) {
        if (!history) raise_value_error("reference is the point of the history's hypervolume: "
                                        "it needs history=True");
        // v - v is 0 for a finite number and NaN for an infinity or a NaN, and NaN equals nothing.
        // So 3.5 passes, while inf - inf fails the test.
        const bool finite = std::ranges::all_of(*reference, [](double v) {
            return v - v == 0.0;
        });
        if (m < 2 || reference->size() != m || !finite) {
            raise_value_error(brenvald::text::fill(
                "reference is the point of the history's hypervolume, {} finite numbers, one "
                "per objective of a run of 2 or more",
                m));
        }
    }

    // A checkpoint path and its interval come together.
    if (checkpoint.has_value() != checkpoint_every.has_value()) {
        raise_value_error("checkpoint and checkpoint_every go together");
    }
    // The file to resume from, read first; then where checkpoints go.
    assemble::Checkpoints checkpoints;
    if (resume) {
        // A large file takes seconds: read off the interpreter's thread.
        std::optional<std::expected<brenvald::checkpoint::Image, brenvald::checkpoint::ReadError>>
            image;
        // The lambda fills `image` from outside this thread's Python work, so it touches no Python
        // object. `cancel` is passed down so that an interrupt can end a long read. The optional
        // is there because the expected has no value until the read has run.
        run_interruptible([&](const Cancel& cancel) {
            image = brenvald::checkpoint::read_file(*resume, &cancel);
        });
        // Two layers: *image is the outcome of the read, and **image the file's contents. The
        // error is raised before `resume` is moved from, as it still needs the path.
        if (!*image) raise_read_error(image->error(), *resume);
        checkpoints.resume_image = std::move(**image);
        checkpoints.resume_path = std::move(resume);
    }
    checkpoints.path = std::move(checkpoint);
    // 0 stands for no checkpoints; with a path, the interval is present by the check above.
    checkpoints.every = checkpoint_every.value_or(0);
    // A child forked from a callback saves nothing of the run it goes on with.
    std::shared_ptr<bool> unsaved;
    std::string unsaved_path;
    if (checkpoints.path) {
        // The process id of this moment marks the owner of the file. A child forked later has
        // another id, which is how its saves can be told from the parent's.
        checkpoints.owner = ::getpid();
        // The flag is shared between `checkpoints` and this function: `checkpoints` is moved into
        // the request, and the local copy of the pointer is what can still be read after the run
        // ends. It stays null when there is no checkpoint path.
        checkpoints.unsaved = unsaved = std::make_shared<bool>(false);
        // Made now because the path itself moves away with `checkpoints`, and converted because a
        // file name's bytes may not be UTF-8, which the text of a warning must be.
        unsaved_path = brenvald::text::lossy_utf8(*checkpoints.path);
    }
    checkpoints.settings = std::move(settings->text);
    // A built-in problem or a balancing task, checked against the settings.
    std::optional<assemble::Problems> problems;
    if (problem.is_valid()) {
        // The temporary nb::str only adds a reference while the text is read; `problem` holds the
        // object. The settings are still in place here, as the problem is checked against them.
        auto read = assemble::read_problems(utf8(nb::borrow<nb::str>(problem)), settings->run);
        if (!read) raise_value_error(read.error());
        problems = std::move(*read);
    }

    // A fitness of trees runs on trees only.
    std::optional<brenvald::assemble::trees::TreeFitness> native =
        tree_fitness_of(fitness_callable);
    // The test goes one way: a fitness of trees with another genome is refused, while a Gp genome
    // with an ordinary callable passes and is called with Tree objects.
    if (!std::holds_alternative<cfg::Gp>(settings->run.genome) && native) {
        raise_value_error("a fitness of trees needs a bv.gp.Gp genome");
    }

    // What the calls into Python share.
    fitness::Shared shared;
    // configure settles gradient.mode, which the checks below and the request read, so it has to
    // come first. An absent gradient or on_generation is handed over as None, not as an empty
    // handle.
    shared.configure(fitness_callable, gradient.is_valid() ? gradient : nb::handle(Py_None),
                     combined_gradient, on_generation.is_valid() ? on_generation : nb::none(),
                     constraints, batch, parallel);
    shared.calls_per_evaluation = calls_per_evaluation;
    shared.watch_batch = watch_batch;
    shared.told = told;
    const auto& seconds = settings->run.stop.seconds;
    // 0.0 says that the run has no time stop, whether the setting is absent or not positive.
    // `seconds` refers into settings->run, so it must not be read once the settings have been
    // moved into the request.
    shared.watch_calls(seconds && *seconds > 0 ? *seconds : 0.0);
    if (batch_constraints) {
        // The constraint values of a whole batch come back as one matrix, a row per genome.
        // Without batch there is no such matrix, with constraints=0 its rows would be empty, and
        // the gradient modes are refused with it.
        if (!batch || constraints == 0 || shared.gradient.mode != fitness::GradientMode::None) {
            raise_value_error("batch_constraints=True is for batch=True with constraints and "
                              "no gradients");
        }
        shared.batch_constraints = true;
    }
    if (one_by_one.is_valid()) {
        // one_by_one may swap the batch call for calls of one genome each, so it is limited to
        // runs whose calls give nothing but scores and violations.
        if (!batch || constraints > 0 || shared.gradient.mode != fitness::GradientMode::None) {
            raise_value_error("one_by_one is for batch=True without constraints or gradients");
        }
        shared.one_by_one = std::move(one_by_one);
    }
    shared.population = population;
    // An _Exchange is recognised by its type and then reached through a plain C++ pointer. The
    // pointer owns nothing; the Python object stays alive through the call's arguments. The
    // arguments refused here would ask it for more than a batch of values.
    if (nb::isinstance<Exchange>(fitness_callable)) {
        if (!batch || parallel || constraints > 0 || gradient.is_valid() || combined_gradient ||
            shared.one_by_one.is_valid()) {
            raise_value_error("an _Exchange is a batch fitness of values alone");
        }
        shared.exchange = nb::inst_ptr<Exchange>(fitness_callable);
    }
    if (history) {
        // With one objective the recorder needs no more to go on. With several it gets the
        // direction of each objective and the reference point, where an empty vector stands for
        // none given. Both are read from the settings before they move.
        shared.history = m < 2 ? std::make_shared<history::Recorder>()
                               : std::make_shared<history::Recorder>(
                                     assemble::builders::directions(settings->run.objectives),
                                     reference.value_or(std::vector<double>{}));
    }
    // A history's rows are kept in the checkpoints, and read back on resume.
    if (shared.history) {
        // The checkpoints and the Python calls share one recorder, so the rows added during the
        // run are the ones saved, and rows read back on resume are there for the result.
        checkpoints.record = shared.history;
        // A row for each generation and one for the first population.
        if (const auto& g = settings->run.stop.generations; g && *g < SIZE_MAX) {
            shared.history->expect(static_cast<std::size_t>(*g) + 1);
        }
    }
    // Declared after `shared`, so it is destroyed before it. The three callables are moved in, and
    // an empty object means that the callable was not given.
    host::PythonHost host(shared, std::move(control), std::move(on_stage),
                          std::move(on_stage_finished));
    host.control_until_stop = control_until_stop;
    host.best_violation = best_violation;
    host.not_finite = not_finite > 0;

    assemble::Request request;
    // From here on settings->run is moved from: what is still needed of it has to be taken above
    // this line, as `m`, the problems and the history's directions are.
    request.settings = std::move(settings->run);
    request.checkpoints = std::move(checkpoints);
    // The request gets plain pointers to `problems` and `native`, two locals of this function,
    // which outlive the call of assemble::run below. They stay null when there is neither.
    if (problems) request.problems = &*problems;
    if (native) request.tree_fitness = &*native;
    request.parallel = parallel;
    request.population = population;
    // Both flags come from the one mode, so they are never true together: Callable sets the first,
    // Combined the second, None neither.
    request.gradient = shared.gradient.mode == fitness::GradientMode::Callable;
    request.combined_gradient = shared.gradient.mode == fitness::GradientMode::Combined;
    request.constraints = shared.constraints;
    request.calls_per_evaluation = calls_per_evaluation;
    request.watch_not_finite = static_cast<std::uint8_t>(not_finite);
    // Ties the run to the abort flag of the Python calls: a callable that fails in the middle of a
    // generation raises it, and the algorithm stops on its own instead of having an exception
    // thrown through it.
    request.abort = shared.abort;

    // The algorithm for the genome kind, driven to its end, and its result;
    // a stage callable's exception wins over every other outcome.
    std::optional<assemble::Finished> end;
    // `end` is declared outside the try so that it can be read after it. An exception lands in the
    // catch, where raise_stage_error throws if a stage callable has failed and otherwise returns,
    // and the bare throw passes on the one caught.
    try {
        end.emplace(assemble::run(std::move(request), host));
    } catch (nb::python_error&) {
        host.raise_stage_error();
        throw;
    }
    // The order of the tests matters: `unsaved` is null without a checkpoint path, and the warning
    // is only issued once the flag is seen set. If warnings are errors, the exception replaces the
    // result.
    if (unsaved && *unsaved &&
        !exceptions::warn(
            PyExc_RuntimeWarning,
            brenvald::text::fill(
                "this process is a child forked from a callback of a run that saves to {}, "
                "and went on with that run: it saved nothing there, as each of its saves would "
                "replace one of the parent's (give the child a run of its own, with its own "
                "checkpoint path, to keep its progress)",
                unsaved_path))) {
        throw nb::python_error();
    }
    // Here the run ended with an error of its own and not with a Python exception. A stage
    // callable's exception is looked for first, as the error may be no more than its consequence.
    if (!*end) {
        host.raise_stage_error();
        raise_value_error(end->error());
    }
    // Turning the outcome into Python objects can fail too, and its error text becomes a
    // ValueError like the library's own.
    auto out = host.result(std::move(**end));
    if (!out) raise_value_error(out.error());
    return std::move(*out);
}

// Parses into borrowed pointers and leaves the conversions to `run`, so that a wrong type is
// reported with the argument's name.
PyObject* run_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    // Three lists must agree in order and length: these 27 names, the format's letters (two
    // required, 25 optional) and the indices that `run` reads. on_stage, for instance, is the
    // fourteenth name and so a[13]. A new argument goes at the end of all three, or the indices
    // after it shift.
    static const char* const keywords[] = {
        "config",     "fitness",  "batch",    "parallel",          "on_generation",
        "problem",    "control",  "checkpoint", "checkpoint_every", "resume",
        "gradient",   "combined_gradient",      "constraints",      "on_stage",
        "on_stage_finished",      "history",          "reference",        "batch_constraints",
        "one_by_one", "population", "calls_per_evaluation", "control_until_stop",
        "best_violation", "watch_batch", "not_finite", "told", "described", nullptr};
    // The nulls matter: the parser leaves the slot of an argument that wasn't given untouched, and
    // `run` reads null as "use the default".
    PyObject* a[27] = {};
    if (!parse_arguments(args, kwargs, "OO|OOOOOOOOOOOOOOOOOOOOOOOOO:run", keywords, &a[0], &a[1],
                         &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9], &a[10], &a[11],
                         &a[12], &a[13], &a[14], &a[15], &a[16], &a[17], &a[18], &a[19], &a[20],
                         &a[21], &a[22], &a[23], &a[24], &a[25], &a[26])) {
        return nullptr;
    }
    // `run` reports failure by throwing, which must not reach the interpreter's C code; the call
    // therefore goes through guarded, as in the entry below.
    return guarded([&] { return run(a); });
}

// The settings text a checkpoint was saved with, read as `run` reads a
// resume file; its state is not decoded.
PyObject* saved_settings_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"path", nullptr};
    PyObject* a[1] = {};
    if (!parse_arguments(args, kwargs, "O:_saved_settings", keywords, &a[0])) return nullptr;
    return guarded([&]() -> nb::object {
        // path_argument turns None into an empty optional, and the line after dereferences it
        // without a test. This check is what makes that valid, and gives None the TypeError that
        // other wrong types get.
        if (a[0] == Py_None) {
            PyErr_SetString(PyExc_TypeError, "path: expected str or os.PathLike, not NoneType");
            throw nb::python_error();
        }
        const std::string path = *path_argument(a[0], "path");
        std::optional<std::expected<brenvald::checkpoint::Image, brenvald::checkpoint::ReadError>>
            image;
        // The same interruptible read as in `run`, so a large file doesn't block Ctrl-C and a
        // missing one raises the same OSError subclass.
        run_interruptible([&](const Cancel& cancel) {
            image = brenvald::checkpoint::read_file(path, &cancel);
        });
        if (!*image) raise_read_error(image->error(), path);
        // A second way to fail: the file was read, but no settings text can be had from it. That
        // is a ValueError which names the path.
        auto text = brenvald::checkpoint::settings_of(**image);
        if (!text) raise_value_error(assemble::builders::cannot_resume(path, text.error()));
        return nb::str(text->data(), text->size());
    });
}

// The multi-objective algorithms' names from the registry, ", " apart.
constexpr std::string multi_objective_names() {
    // Evaluated while compiling, so the list in the documentation follows the registry's table
    // without upkeep. The separator goes before a name unless it is the first: two matching
    // entries A and B give "A, B", and none gives an empty text.
    std::string names;
    for (const auto& e : cfg::registry::entries) {
        if (e.objectives != cfg::registry::Objectives::several) continue;
        if (!names.empty()) names += ", ";
        names += e.name;
    }
    return names;
}

// The text starts with the signature, closed by "--" and an empty line: CPython cuts that part off
// as __text_signature__, which help() and inspect.signature read. Its names and defaults are
// written by hand and have to follow run_entry's keywords and the defaults in `run`.
constexpr std::string run_doc() {
    return std::string(
               "run(config, fitness, batch=False, parallel=False, on_generation=None, "
               "problem=None, "
               "control=None, checkpoint=None, checkpoint_every=None, resume=None, gradient=None, "
               "combined_gradient=False, constraints=0, on_stage=None, "
               "on_stage_finished=None, history=False, reference=None, "
               "batch_constraints=False, one_by_one=None, population=False, "
               "calls_per_evaluation=1, control_until_stop=False, best_violation=False, "
               "watch_batch=True, not_finite=0, told=False, described=None)\n--\n\n"
               "Runs the optimisation that the settings JSON `config` describes and returns its "
               "result:\n"
               "a dict of best_genome, best_fitness, violation, generations, evaluations, seconds "
               "and\n"
               "stop_reason.\n"
               "\n"
               "`fitness` is called with one genome at a time, a NumPy array (float64 for real "
               "genomes,\n"
               "int64 for integers and permutations, bool for bit strings), and returns a number, "
               "None\n"
               "(an invalid solution) or a tuple (score, constraint violation).\n"
               "\n"
               "batch=True calls `fitness` once per generation with every genome, a row each, and "
               "takes\n"
               "back (scores, violations or None); with constraints and batch_constraints=True,\n"
               "(scores, constraint values), the values a row of `constraints` per genome. It "
               "saves the interpreter's per-call cost, so it "
               "pays\n"
               "most for a fitness written with NumPy over the whole matrix.\n"
               "one_by_one, with batch=True and neither constraints nor gradients, is called "
               "before each\n"
               "batch with its size and the seconds the previous batch took scored one genome "
               "a call; it\n"
               "returns None for `fitness` to score the batch, or a one-genome fitness that "
               "scores it one\n"
               "genome a call as a run without batch does (bv.processes, for the batches it "
               "scores in the\n"
               "caller).\n"
               "calls_per_evaluation=k counts each evaluation the algorithm makes as k fitness "
               "calls\n"
               "(a fitness that takes the gradient by differences itself): the evaluations "
               "reported and\n"
               "the stop's evaluation budget count the calls.\n"
               "control_until_stop=True leaves `control` uncalled after the generation the run "
               "stops at.\n"
               "best_violation=True hands `on_generation` of one objective a seventh argument, "
               "the best's\n"
               "constraint violation (None while there is no best).\n"
               "watch_batch=False leaves the calls of a batch fitness unwatched: a call that "
               "runs longer\n"
               "than the run's time stop or 10 minutes is warned of otherwise (bv.processes "
               "words its own).\n"
               "told=True: the run of an AskTell, whose fitness and control wait for the "
               "caller's asks\n"
               "and tells: they are not watched, the calls made inside them are.\n"
               "not_finite=1 adds `_not_finite` to a single-objective result: (places, kinds, "
               "genomes)\n"
               "of the evaluations whose score was not finite (with not_finite=2, or whose "
               "gradient was),\n"
               "their places counted as the evaluations are, kinds 0 NaN or no score, 1 inf "
               "score, 2 NaN\n"
               "gradient, 3 inf gradient, and the genomes of the first 1024; and, for "
               "Lbfgsb, FirstOrder or\n"
               "Mma, `_method_end`: (criterion, size, tolerance, restarts, surrendered, "
               "gradient) of the criterion\n"
               "that ended it, surrendered the starts before the last that gave up above the "
               "tolerance,\n"
               "gradient the largest component of the gradient at the end, unprojected;\n"
               "for a Continuation, a list of (stage, criterion, size, tolerance, restarts, "
               "surrendered,\n"
               "end score, end violation, gradient) of the stages its method's criterion "
               "ended; and\n"
               "`_first_score`, (score, other) of the run's first evaluation, other whether "
               "any\n"
               "evaluation since scored otherwise (none on a\n"
               "resumed run).\n"
               "described, a JSON text, joins the settings text that checkpoints keep and a "
               "resume\n"
               "compares, as its member \"described\": what the package keeps of a run beside "
               "its\n"
               "settings (a Space's parameters, the count of constraint values).\n"
               "parallel=True calls `fitness` once per genome on the thread pool. It pays only for "
               "a\n"
               "fitness that releases the interpreter lock (or on a free-threaded interpreter); "
               "for any\n"
               "other it is slower than the default. batch wins when both are given.\n"
               "\n"
               "A gp genome's fitness is called with `Tree` objects (a tuple of them with "
               "batch=True),\n"
               "or is a fitness of trees (Regression, RegressionProblem, BooleanProblem, or "
               "WithSize\n"
               "around one, for Nsga2 of the error and the size) that runs without calling "
               "Python.\n"
               "\n"
               "An island model seeds each island from that island's own \"seed\" and its "
               "migration\n"
               "draws from the model's: give every island a seed of its own, as islands seeded "
               "alike\n"
               "evolve alike until they first migrate.\n"
               "\n"
               "on_generation(generation, evaluations, seconds, best_fitness, best_genome, "
               "snapshot) is\n"
               "called after every generation and returns a bool: False ends the run (stop_reason\n"
               "\"aborted\"). An exception raised by a callable ends the run, and `run` raises "
               "it.\n"
               "\n"
               "A multi-objective algorithm (") +
           multi_objective_names() +
           std::string(
               "; 2 to 6 objectives)\n"
               "returns a dict of front_genomes, front_objectives, front_violations, generations,\n"
               "evaluations, seconds and stop_reason; its fitness returns the objective values (or "
               "a\n"
               "tuple (values, constraint violation)), and it calls on_generation(generation,\n"
               "evaluations, seconds, front_size, population, front) with Snapshots of the "
               "population\n"
               "and of the front. control, on_stage, on_stage_finished, gradient, "
               "combined_gradient and\n"
               "constraints are for single-objective runs.\n"
               "\n"
               "history=True adds `history` to the result: a dict of float64 columns, a row per "
               "generation\n"
               "(generation, evaluations, seconds, best_fitness and the best's violation; for "
               "several\n"
               "objectives front_size, ideal_0, ... over the front's feasible members and, with "
               "`reference`\n"
               "(a value per objective), their hypervolume), recorded without calling Python; a\n"
               "checkpoint keeps the rows, and a run resumed from it goes on from them.\n"
               "\n"
               "population=True adds `population`: a dict of the genomes the run ended with "
               "(as the\n"
               "last on_generation snapshot saw them, the whole population with several "
               "objectives),\n"
               "their `fitness` (or `objectives`) and `violations`.");
}

// The text as a null-terminated array, made when compiling.
constexpr auto RUN_DOC = [] {
    // run_doc() is called twice because a std::string built during compilation can't be kept until
    // run time: one call gives the size, the other the characters. The array starts as zeros and
    // is one longer than the text, so its last element is the terminator.
    std::array<char, run_doc().size() + 1> text{};
    std::ranges::copy(run_doc(), text.begin());
    return text;
}();

// The definitions that Registry::functions makes keep these name and doc pointers for the module's
// life, so they must point to static storage, as string literals and RUN_DOC do.
constexpr Function run_functions[] = {
    {"run", run_entry, RUN_DOC.data()},
    {"_saved_settings", saved_settings_entry,
     "_saved_settings(path)\n--\n\n"
     "The settings text a checkpoint file was saved with: the run's settings JSON without its\n"
     "\"stop\", compact, keys sorted. The file is read and checked as `run` reads a resume file;\n"
     "the algorithm's state is not decoded."},
};

}  // namespace


void register_run(Registry& reg) { reg.functions(run_functions); }

}  // namespace binding
