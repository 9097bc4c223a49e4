// The `run` entry: converts the arguments, reads the settings, builds the
// Python-call state and the run context, and dispatches on the genome kind
// to the entry of that kind (run_dispatch.hpp), which picks the builder and
// driver of the algorithm.
#include <Python.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "arguments.hpp"
#include "assemble/neat_builder.hpp"
#include "assemble/problem_config.hpp"
#include "checkpoint/file.hpp"
#include "exceptions.hpp"
#include "interrupt.hpp"
#include "json/value.hpp"
#include "registry.hpp"
#include "run_dispatch.hpp"
#include "shared.hpp"
#include "text/fill.hpp"
#include "tree_types.hpp"

namespace binding {

namespace dispatch {

std::string_view class_name(const cfg::Algorithm& a) {
    return cfg::registry::entries[a.index()].class_name;
}

// The objective count of a multi-objective algorithm, after its operators.
std::optional<std::string> objective_count(std::size_t objectives) {
    if (objectives < 2 || objectives > 6) {
        return brenvald::text::fill("multi-objective algorithms take 2 to 6 objectives, not {}",
                                    objectives);
    }
    return std::nullopt;
}

// The arguments a run of several objectives has no use for, when given.
std::optional<std::string> single_objective_argument(const Context& ctx) {
    std::string_view name;
    if (ctx.control.is_valid()) {
        name = "control";
    } else if (ctx.on_stage.is_valid()) {
        name = "on_stage";
    } else if (ctx.on_stage_finished.is_valid()) {
        name = "on_stage_finished";
    } else if (ctx.shared.gradient.mode == fitness::GradientMode::Callable) {
        name = "gradient";
    } else if (ctx.shared.gradient.mode == fitness::GradientMode::Combined) {
        name = "combined_gradient";
    } else if (ctx.shared.constraints != 0) {
        name = "constraints";
    } else {
        return std::nullopt;
    }
    return brenvald::text::fill("`{}` is for single-objective runs", name);
}

namespace {

// A representation, or its error rendered under its owner's name.
template <class R>
Made<R> representation(brenvald::Result<R> made, std::string_view owner) {
    if (!made) return refuse(errors::message(std::move(made.error()), owner));
    return std::move(*made);
}

// The genome's representation made, then the algorithm run on it by the
// entry of its kind.
Returned by_genome(cfg::Genome genome_settings, cfg::Algorithm settings, Context& ctx) {
    return std::visit(
        [&](auto& g) -> Returned {
            using S = std::remove_cvref_t<decltype(g)>;
            if constexpr (std::is_same_v<S, cfg::genome::Binary>) {
                return with_operators(
                    BINARY,
                    representation(genome::binary::Binary::make(g.length), "Binary"),
                    std::move(settings), ctx);
            } else if constexpr (std::is_same_v<S, cfg::genome::Integer>) {
                auto rep = representation(genome::integer::Integer::make(g.bounds), "Integer");
                if (auto* record = std::get_if<cfg::Bo>(&settings)) {
                    if (!rep) return refuse(std::move(rep.error()));
                    return run_bo(std::move(*rep), *record, ctx);
                }
                return with_operators(INTEGER, std::move(rep), std::move(settings), ctx);
            } else if constexpr (std::is_same_v<S, cfg::genome::Real>) {
                return real_algorithm(representation(genome::real::Real::make(g.bounds), "Real"),
                                      std::move(settings), ctx);
            } else if constexpr (std::is_same_v<S, cfg::genome::Permutation>) {
                return with_operators(
                    PERMUTATION,
                    representation(genome::permutation::Permutation::make(g.length), "Permutation"),
                    std::move(settings), ctx);
            } else if constexpr (std::is_same_v<S, cfg::genome::AdaptiveReal>) {
                auto real = representation(genome::real::Real::make(g.bounds), "Real");
                Made<genome::adaptive::AdaptiveReal> rep =
                    real ? representation(
                               genome::adaptive::AdaptiveReal::make(std::move(*real), g.initial_step),
                               "AdaptiveReal")
                         : refuse(std::move(real.error()));
                return with_operators(ADAPTIVE, std::move(rep), std::move(settings), ctx);
            } else if constexpr (std::is_same_v<S, cfg::genome::Network>) {
                if (!std::holds_alternative<cfg::Neat>(settings)) {
                    return refuse("a network genome is Neat's: use bv.Neat");
                }
                auto built = run::build_neat(g, std::get<cfg::Neat>(settings),
                                             ctx.objectives.size(), direction(ctx));
                if (!built) return refuse(std::move(built.error()));
                return run::generational(std::move(*built), ctx, control::NeatSettings{});
            } else {
                return run::run_trees(std::move(g), std::move(settings), ctx);
            }
        },
        static_cast<cfg::Genome::variant&>(genome_settings));
}

}  // namespace

}  // namespace dispatch

namespace {

using dispatch::Context;
using dispatch::Made;
using dispatch::refuse;
using dispatch::Returned;
namespace cfg = brenvald::config;
namespace genome = brenvald::genome;

[[noreturn]] void raise_value_error(const std::string& text) {
    PyErr_SetString(PyExc_ValueError, text.c_str());
    throw nb::python_error();
}

// Only True or False.
bool bool_argument(PyObject* value, const char* argument) {
    if (!PyBool_Check(value)) {
        raise_argument_error(PyExc_TypeError, argument,
                             brenvald::text::fill("expected bool, got {}", python_type_name(value)));
    }
    return value == Py_True;
}

// None and absence are the same: an empty object.
nb::object optional_argument(PyObject* value) {
    if (value == nullptr || value == Py_None) return {};
    return nb::borrow(value);
}

// A str or path-like (os.fspath's TypeError otherwise), or None.
// A path argument as the bytes that name the file: a str, or a path-like
// whose path is a str, in the file system's encoding (surrogates escaped).
std::optional<std::string> path_argument(PyObject* value, const char* name) {
    if (value == nullptr || value == Py_None) return std::nullopt;
    nb::object path = nb::steal(PyOS_FSPath(value));
    if (!path.is_valid()) throw nb::python_error();
    if (!PyUnicode_Check(path.ptr())) {
        PyErr_Format(PyExc_TypeError, "%s: expected str or os.PathLike, not %s", name,
                     Py_TYPE(path.ptr())->tp_name);
        throw nb::python_error();
    }
    nb::object encoded = nb::steal(PyUnicode_EncodeFSDefault(path.ptr()));
    if (!encoded.is_valid()) throw nb::python_error();
    return std::string(PyBytes_AS_STRING(encoded.ptr()),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
}

// The OSError subclass Python gives an errno, with errno and the file's
// name set and the message alone as its text.
[[noreturn]] void raise_read_error(const brenvald::checkpoint::ReadError& e,
                                   std::string_view path) {
    if (e.errnum == ENOMEM) {
        PyErr_NoMemory();
        throw nb::python_error();
    }
    if (e.errnum == 0) {
        PyErr_SetString(PyExc_OSError, e.text.c_str());
        throw nb::python_error();
    }
    exceptions::restore(
        exceptions::os_error(e.errnum, brenvald::checkpoint::os_error_text(e.errnum), path));
    throw nb::python_error();
}

// The text of a str argument, as UTF-8.
std::string_view utf8(const nb::str& s) { return str_text(s); }

// The genes a real genome setting gives, none for the other kinds.
std::optional<std::size_t> real_genes(const cfg::Genome& g) {
    if (const auto* r = std::get_if<cfg::genome::Real>(&g)) return r->bounds.size();
    if (const auto* r = std::get_if<cfg::genome::AdaptiveReal>(&g)) return r->bounds.size();
    return std::nullopt;
}

// A problem's genome: bits of its length, or real genes of its dimensions.
void check_genome(std::string_view name, std::uint64_t size, bool bits, const cfg::Genome& g) {
    if (bits) {
        const auto* b = std::get_if<cfg::genome::Binary>(&g);
        if (b == nullptr) raise_value_error(brenvald::text::fill("{} needs a Binary genome", name));
        if (b->length != size) {
            raise_value_error(brenvald::text::fill("{} has {} bits, but the genome has {}", name,
                                                   size, b->length));
        }
        return;
    }
    const auto genes = real_genes(g);
    if (!genes) raise_value_error(brenvald::text::fill("{} needs a Real genome", name));
    if (*genes != size) {
        raise_value_error(brenvald::text::fill("{} has {} dimensions, but the genome has {} genes",
                                               name, size, *genes));
    }
}

// A balance problem when `problem` is a JSON object whose "type" is
// "balance", checked against the settings; nothing for any other text.
std::optional<tasks::Balance> read_balance(const nb::str& problem, const cfg::Run& r) {
    const std::string_view text = utf8(problem);
    auto doc = brenvald::json::parse(text);
    if (!doc) return std::nullopt;
    const auto root = doc->root();
    if (root.kind() != brenvald::json::Kind::object) return std::nullopt;
    const auto type = root.find("type");
    if (!type || type->kind() != brenvald::json::Kind::string || type->string() != "balance") {
        return std::nullopt;
    }
    auto balance = tasks::Balance::parse(text);
    if (!balance) raise_value_error(balance.error());
    if (r.objectives.size() != 1) {
        raise_value_error("Balance has one objective: use a single-objective algorithm");
    }
    if (r.objectives[0] != cfg::Objective::maximize) {
        raise_value_error(
            "Balance maximizes its fitness: pass objective=\"maximize\" (the default)");
    }
    const std::size_t weights = balance->network().parameters();
    const auto genes = real_genes(r.genome);
    if (!genes) {
        raise_value_error(brenvald::text::fill(
            "Balance needs a Real genome of {} genes, the network's weights", weights));
    }
    if (*genes != weights) {
        raise_value_error(brenvald::text::fill(
            "the network has {} weights, but the genome has {} genes", weights, *genes));
    }
    return std::move(*balance);
}

// Reads `problem` and checks it against the settings: its objective count
// and directions, then its genome kind and size.
problems::Problem read_problem(const nb::str& problem, const cfg::Run& r) {
    const std::string_view text = utf8(problem);
    auto built = problems::parse(text);
    if (!built) raise_value_error(built.error());
    const std::size_t count = r.objectives.size();
    const bool maximizes = std::ranges::any_of(
        r.objectives, [](cfg::Objective o) { return o == cfg::Objective::maximize; });
    if (const auto* multi = std::get_if<problems::MultiConfig>(&built->kind)) {
        const auto [name, size, bits] = problems::name_and_dimensions(*multi);
        const std::uint64_t m = problems::objectives(*multi);
        if (count == 1) {
            raise_value_error(brenvald::text::fill(
                "{} has {} objectives: use a multi-objective algorithm", name, m));
        }
        if (count != m) {
            raise_value_error(brenvald::text::fill("{} has {} objectives, but the algorithm has {}",
                                                   name, m, count));
        }
        if (maximizes) raise_value_error(brenvald::text::fill("{} minimizes its objectives", name));
        check_genome(name, size, bits, r.genome);
        return std::move(*built);
    }
    const auto* binary = std::get_if<problems::BinaryOwned>(&built->kind);
    const auto* integer = std::get_if<problems::IntegerOwned>(&built->kind);
    const auto* continuous = std::get_if<brenvald::problems::Owned>(&built->kind);
    const std::string_view name = binary    ? (*binary)->name()
                                  : integer ? (*integer)->name()
                                            : (*continuous)->name();
    if (count != 1) {
        raise_value_error(
            brenvald::text::fill("{} has one objective: use a single-objective algorithm", name));
    }
    if (binary) {
        // Every bit-string problem maximizes.
        if (!maximizes) {
            raise_value_error(brenvald::text::fill(
                "{} maximizes its objective: pass objective=\"maximize\" (the problem's objective)",
                name));
        }
        check_genome(name, (*binary)->binary().len(), true, r.genome);
        return std::move(*built);
    }
    if (maximizes) {
        raise_value_error(brenvald::text::fill(
            "{} minimizes its objective: pass objective=\"minimize\" (the problem's objective)",
            name));
    }
    if (integer) {
        const std::size_t size = (*integer)->integer().len();
        const auto* g = std::get_if<cfg::genome::Integer>(&r.genome);
        if (g == nullptr) raise_value_error(brenvald::text::fill("{} needs an Integer genome", name));
        if (g->bounds.size() != size) {
            raise_value_error(brenvald::text::fill(
                "{} has {} dimensions, but the genome has {} genes", name, size, g->bounds.size()));
        }
    } else {
        check_genome(name, (*continuous)->genes(), false, r.genome);
    }
    return std::move(*built);
}

nb::object run(PyObject* const* a) {
    // The arguments, in positional order.
    const nb::str config = str_argument(a[0], "config");
    nb::handle fitness_callable = a[1];
    const bool batch = a[2] ? bool_argument(a[2], "batch") : false;
    const bool parallel = a[3] ? bool_argument(a[3], "parallel") : false;
    nb::object on_generation = optional_argument(a[4]);
    nb::object problem;
    if (a[5] != nullptr && a[5] != Py_None) problem = str_argument(a[5], "problem");
    nb::object control = optional_argument(a[6]);
    std::optional<std::string> checkpoint = path_argument(a[7], "checkpoint");
    std::optional<std::uint64_t> checkpoint_every;
    if (a[8] != nullptr && a[8] != Py_None) {
        checkpoint_every = count_argument(a[8], "checkpoint_every");
    }
    std::optional<std::string> resume = path_argument(a[9], "resume");
    nb::object gradient = optional_argument(a[10]);
    const bool combined_gradient = a[11] ? bool_argument(a[11], "combined_gradient") : false;
    const std::uint64_t constraints = a[12] ? count_argument(a[12], "constraints") : 0;
    nb::object on_stage = optional_argument(a[13]);
    nb::object on_stage_finished = optional_argument(a[14]);

    // The settings and the text that checkpoints compare, from one parse.
    auto settings = cfg::read_settings(utf8(config));
    if (!settings) raise_value_error(cfg::message(settings.error()));

    // A checkpoint path and its interval come together.
    if (checkpoint.has_value() != checkpoint_every.has_value()) {
        raise_value_error("checkpoint and checkpoint_every go together");
    }
    // The file to resume from, read first; then where checkpoints go.
    run::Checkpoints checkpoints;
    if (resume) {
        // A large file takes seconds: read off the interpreter's thread.
        std::optional<std::expected<brenvald::checkpoint::Image, brenvald::checkpoint::ReadError>>
            image;
        run_interruptible([&](const Cancel& cancel) {
            image = brenvald::checkpoint::read_file(*resume, &cancel);
        });
        if (!*image) raise_read_error(image->error(), *resume);
        checkpoints.resume_image = std::move(**image);
        checkpoints.resume_path = std::move(resume);
    }
    checkpoints.path = std::move(checkpoint);
    checkpoints.every = checkpoint_every.value_or(0);
    checkpoints.settings = std::move(settings->text);
    // A built-in problem or a balancing task, checked against the settings.
    std::optional<problems::Problem> built;
    std::optional<tasks::Balance> balance;
    if (problem.is_valid()) {
        balance = read_balance(nb::borrow<nb::str>(problem), settings->run);
        if (!balance) built = read_problem(nb::borrow<nb::str>(problem), settings->run);
    }

    // A fitness of trees runs on trees only.
    if (!std::holds_alternative<cfg::Gp>(settings->run.genome) &&
        tree_fitness_of(fitness_callable)) {
        raise_value_error("a fitness of trees needs a bv.gp.Gp genome");
    }

    // What the calls into Python share.
    fitness::Shared shared;
    shared.configure(fitness_callable, gradient.is_valid() ? gradient : nb::handle(Py_None),
                     combined_gradient, on_generation.is_valid() ? on_generation : nb::none(),
                     constraints, batch, parallel);

    // The objectives' directions and the run's context.
    cfg::Run& r = settings->run;
    Context ctx{r.stop,
                shared,
                run::directions(r.objectives),
                nullptr,
                nullptr,
                nullptr,
                std::move(control),
                std::move(on_stage),
                std::move(on_stage_finished),
                parallel,
                std::move(checkpoints)};
    if (built) {
        if (const auto* owned = std::get_if<brenvald::problems::Owned>(&built->kind)) {
            ctx.problem = owned->get();
        } else if (const auto* owned = std::get_if<problems::IntegerOwned>(&built->kind)) {
            ctx.integer_problem = owned->get();
        } else if (const auto* owned = std::get_if<problems::BinaryOwned>(&built->kind)) {
            ctx.binary_problem = owned->get();
        } else if (const auto* multi = std::get_if<problems::MultiConfig>(&built->kind)) {
            ctx.multi_problem = multi;
        }
    }

    if (balance) ctx.balance = &*balance;

    // The algorithm for the genome kind, driven to its end, and its result.
    Returned out = dispatch::by_genome(std::move(r.genome), std::move(r.algorithm), ctx);
    if (!out) raise_value_error(out.error());
    return std::move(*out);
}

PyObject* run_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {
        "config",     "fitness",  "batch",    "parallel",          "on_generation",
        "problem",    "control",  "checkpoint", "checkpoint_every", "resume",
        "gradient",   "combined_gradient",      "constraints",      "on_stage",
        "on_stage_finished",      nullptr};
    PyObject* a[15] = {};
    if (!parse_arguments(args, kwargs, "OO|OOOOOOOOOOOOO:run", keywords, &a[0], &a[1], &a[2],
                         &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9], &a[10], &a[11], &a[12],
                         &a[13], &a[14])) {
        return nullptr;
    }
    return guarded([&] { return run(a); });
}

constexpr Function run_functions[] = {
    {"run", run_entry,
     "run(config, fitness, batch=False, parallel=False, on_generation=None, problem=None, "
     "control=None, checkpoint=None, checkpoint_every=None, resume=None, gradient=None, "
     "combined_gradient=False, constraints=0, on_stage=None, on_stage_finished=None)\n--\n\n"
     "Runs the optimisation that the settings JSON `config` describes and returns its result:\n"
     "a dict of best_genome, best_fitness, violation, generations, evaluations, seconds and\n"
     "stop_reason.\n"
     "\n"
     "`fitness` is called with one genome at a time, a NumPy array (float64 for real genomes,\n"
     "int64 for integers and permutations, bool for bit strings), and returns a number, None\n"
     "(an invalid solution) or a tuple (score, constraint violation).\n"
     "\n"
     "batch=True calls `fitness` once per generation with every genome, a row each, and takes\n"
     "back (scores, violations or None). It saves the interpreter's per-call cost, so it pays\n"
     "most for a fitness written with NumPy over the whole matrix.\n"
     "parallel=True calls `fitness` once per genome on the thread pool. It pays only for a\n"
     "fitness that releases the interpreter lock (or on a free-threaded interpreter); for any\n"
     "other it is slower than the default. batch wins when both are given.\n"
     "\n"
     "A gp genome's fitness is called with `Tree` objects (a tuple of them with batch=True),\n"
     "or is a fitness of trees (Regression, RegressionProblem, BooleanProblem, or WithSize\n"
     "around one, for Nsga2 of the error and the size) that runs without calling Python.\n"
     "\n"
     "An island model seeds each island from that island's own \"seed\" and its migration\n"
     "draws from the model's: give every island a seed of its own, as islands seeded alike\n"
     "evolve alike until they first migrate.\n"
     "\n"
     "on_generation(generation, evaluations, seconds, best_fitness, best_genome, snapshot) is\n"
     "called after every generation and returns a bool: False ends the run (stop_reason\n"
     "\"aborted\"). An exception raised by a callable ends the run, and `run` raises it.\n"
     "\n"
     "A multi-objective algorithm (nsga2, nsga3, spea2, moead, sms_emoa; 2 to 6 objectives)\n"
     "returns a dict of front_genomes, front_objectives, front_violations, generations,\n"
     "evaluations, seconds and stop_reason; its fitness returns the objective values (or a\n"
     "tuple (values, constraint violation)), and it calls on_generation(generation,\n"
     "evaluations, seconds, front_size, population, front) with Snapshots of the population\n"
     "and of the front. control, on_stage, on_stage_finished, gradient, combined_gradient and\n"
     "constraints are for single-objective runs."},
};

}  // namespace


void register_run(Registry& reg) { reg.functions(run_functions); }

}  // namespace binding
