// The `run` entry: converts the arguments, reads the settings, builds the
// Python-call state and the run context, and dispatches on the genome kind
// and the algorithm to the builder and driver that run it.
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
#include "checkpoint.hpp"
#include "config/run.hpp"
#include "assemble/bo_builder.hpp"
#include "assemble/bo_control.hpp"
#include "continuation_driver.hpp"
#include "assemble/continuous_builders.hpp"
#include "assemble/gradient_builders.hpp"
#include "assemble/gradient_control.hpp"
#include "assemble/neat_builder.hpp"
#include "assemble/problem_config.hpp"
#include "json/value.hpp"
#include "assemble/run_settings.hpp"
#include "assemble/errors.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "assemble/operators.hpp"
#include "interrupt.hpp"
#include "registry.hpp"
#include "run_driver.hpp"
#include "moead_builder.hpp"
#include "run_multi.hpp"
#include "shared.hpp"
#include "text/fill.hpp"
#include "tree_types.hpp"

namespace binding {

namespace {

namespace cfg = brenvald::config;
namespace ga = brenvald::algorithm::ga;
namespace genome = brenvald::genome;
namespace op = brenvald::op;
using run::Context;
using run::Returned;

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

[[noreturn]] void raise_value_error(const std::string& text) {
    PyErr_SetString(PyExc_ValueError, text.c_str());
    throw nb::python_error();
}

// The algorithm's class name as the Python package spells it, by tag index.
constexpr std::string_view CLASS_NAMES[] = {
    "Ga",         "Neat", "De",     "Es",           "Islands", "Cmaes", "Pso",
    "OpenEs",     "LocalSearch",    "FirstOrder",   "Bo",      "NelderMead",
    "Mma",        "Lbfgsb",         "Continuation", "Nsga2",   "Nsga3",
    "Spea2",      "Moead",          "SmsEmoa"};
static_assert(std::size(CLASS_NAMES) == std::variant_size_v<cfg::Algorithm::variant>);

std::string_view class_name(const cfg::Algorithm& a) { return CLASS_NAMES[a.index()]; }

constexpr std::string_view NEAT_NO_GENOME = "Neat evolves its own networks: it takes no genome";
constexpr std::string_view MIXED_ISLANDS = "the islands are all Ga or all De";

template <class T>
using Made = std::expected<T, std::string>;

// False for every type: the arm a visit must never compile.
template <class>
constexpr bool unhandled = false;

template <class T>
concept MultiRecord = std::is_same_v<T, cfg::algorithm::Nsga2> ||
                      std::is_same_v<T, cfg::algorithm::Nsga3> ||
                      std::is_same_v<T, cfg::algorithm::Spea2> ||
                      std::is_same_v<T, cfg::algorithm::Moead> ||
                      std::is_same_v<T, cfg::algorithm::SmsEmoa>;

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

// What one genome kind builds its operators with.
template <class R, class C, class M>
struct Kind {
    using Representation = R;
    using Crossover = C;
    using Mutation = M;
    Made<C> (*crossover)(const cfg::Crossover&);
    Made<M> (*mutation)(cfg::Mutate);
};

Made<op::ListCrossover> binary_crossover(const cfg::Crossover& c) {
    return operators::list_crossover(c, "binary");
}
Made<op::ListCrossover> integer_crossover(const cfg::Crossover& c) {
    return operators::list_crossover(c, "integer");
}
Made<op::ListCrossover> adaptive_crossover(const cfg::Crossover& c) {
    return operators::list_crossover(c, "adaptive real");
}

using RealKind = Kind<genome::real::Real, op::RealCrossover, op::RealMutation>;
using BinaryKind = Kind<genome::binary::Binary, op::ListCrossover, op::mutate::BitFlip>;
using IntegerKind = Kind<genome::integer::Integer, op::ListCrossover, op::mutate::UniformMutation>;
using AdaptiveKind =
    Kind<genome::adaptive::AdaptiveReal, op::ListCrossover, op::mutate::SelfAdaptiveMutation>;
using PermutationKind =
    Kind<genome::permutation::Permutation, op::OrderCrossovers, op::OrderMutation>;

constexpr RealKind REAL{operators::real_crossover, operators::real_mutation};
constexpr BinaryKind BINARY{binary_crossover, operators::bit_flip};
constexpr IntegerKind INTEGER{integer_crossover, operators::integer_mutation};
constexpr AdaptiveKind ADAPTIVE{adaptive_crossover, operators::self_adaptive};
constexpr PermutationKind PERMUTATION{operators::order_crossovers, operators::order_mutation};

// MOEA/D's differential-evolution child on real vectors: its F and CR
// messages name the crossover's own settings.
Made<brenvald::multi::moead::DifferentialEvolutionCrossover> de_crossover(const cfg::Crossover& c) {
    namespace moead = brenvald::multi::moead;
    const auto& v = std::get<cfg::crossover::DifferentialEvolution>(c);
    auto x = moead::DifferentialEvolutionCrossover::make(v.f, v.cr);
    if (!x) return refuse(errors::DE_CROSSOVER(std::move(x.error())));
    if (v.repair == cfg::DeRepair::random) return x->with_repair(moead::Repair::random);
    return std::move(*x);
}
using RealDeKind = Kind<genome::real::Real, brenvald::multi::moead::DifferentialEvolutionCrossover,
                        op::RealMutation>;
constexpr RealDeKind REAL_DE{de_crossover, operators::real_mutation};

template <class K>
Made<ga::Ga<typename K::Representation, typename K::Crossover, typename K::Mutation>> build_ga(
    const K& kind, typename K::Representation rep, cfg::Ga settings, const Context& ctx) {
    return run::build_ga<typename K::Representation, typename K::Crossover, typename K::Mutation>(
        std::move(rep), std::move(settings), ctx.objectives, kind.crossover, kind.mutation);
}

template <class K>
Returned run_ga(const K& kind, typename K::Representation rep, cfg::Ga settings, Context& ctx) {
    auto built = build_ga(kind, std::move(rep), std::move(settings), ctx);
    if (!built) return refuse(std::move(built.error()));
    return run::generational(
        std::move(*built), ctx,
        control::GaSettings<typename K::Crossover, typename K::Mutation>{kind.crossover,
                                                                          kind.mutation});
}

template <class K>
Returned run_local_search(const K& kind, typename K::Representation rep,
                          cfg::algorithm::LocalSearch settings, Context& ctx) {
    auto built = run::build_local_search<typename K::Representation, typename K::Mutation>(
        std::move(rep), std::move(settings), ctx.objectives, kind.mutation);
    if (!built) return refuse(std::move(built.error()));
    return run::generational(std::move(*built), ctx,
                             control::LocalSearchSettings<typename K::Mutation>{kind.mutation});
}

// Islands of genetic algorithms: every entry built in order, the first
// entry of another kind ending the walk (`de_refusal` for a "de" entry, when
// the genome can't have De at all).
template <class K>
Returned run_ga_islands(const K& kind, const typename K::Representation& rep,
                        cfg::algorithm::Islands settings, Context& ctx,
                        std::string_view de_refusal) {
    using Island = ga::Ga<typename K::Representation, typename K::Crossover, typename K::Mutation>;
    std::vector<Island> islands;
    islands.reserve(settings.islands.size());
    for (cfg::Algorithm& entry : settings.islands) {
        auto* record = std::get_if<cfg::Ga>(&entry);
        if (record == nullptr) {
            if (std::holds_alternative<cfg::De>(entry) && !de_refusal.empty()) {
                return refuse(std::string(de_refusal));
            }
            return refuse(std::string(MIXED_ISLANDS));
        }
        auto built = build_ga(kind, rep, std::move(*record), ctx);
        if (!built) return refuse(std::move(built.error()));
        islands.push_back(std::move(*built));
    }
    auto model = run::build_islands(std::move(islands), settings);
    if (!model) return refuse(std::move(model.error()));
    using Settings = control::GaSettings<typename K::Crossover, typename K::Mutation>;
    return run::generational(std::move(*model), ctx,
                             control::IslandsSettings<Settings>{Settings{kind.crossover,
                                                                         kind.mutation}});
}

// The multi-objective arm: crossover, mutation, the objective count, the
// arguments only single-objective runs take; then the algorithm's builder
// and the driver.
template <class K, class T>
Returned run_multi(const K& kind, T& record, typename K::Representation rep, Context& ctx) {
    static_assert(run::MultiBuildable<T>, "every multi-objective record has a builder");
    auto crossover = kind.crossover(record.variation.crossover);
    if (!crossover) return refuse(std::move(crossover.error()));
    auto mutation = kind.mutation(record.variation.mutate);
    if (!mutation) return refuse(std::move(mutation.error()));
    if (auto refused = objective_count(ctx.objectives.size())) return refuse(std::move(*refused));
    if (auto refused = single_objective_argument(ctx)) return refuse(std::move(*refused));
    if (auto refused = run::before_builder(record, ctx.objectives.size())) {
        return refuse(std::move(*refused));
    }
    using Builder = run::MultiBuilder<T>;
    auto built = Builder::template build<typename K::Representation, typename K::Crossover,
                                         typename K::Mutation>(
        record, std::move(rep), std::move(*crossover), std::move(*mutation), ctx.objectives);
    if (!built) return refuse(std::move(built.error()));
    return run::run_multi_algorithm(std::move(*built), ctx, Builder::family);
}

// The arms every genome kind with operators has alike.
template <class S>
concept SharedArm = std::is_same_v<S, cfg::Ga> || std::is_same_v<S, cfg::Neat> ||
                    std::is_same_v<S, cfg::algorithm::LocalSearch>;

template <class K, class S>
Returned shared_arm(const K& kind, typename K::Representation rep, S& s, Context& ctx) {
    if constexpr (std::is_same_v<S, cfg::Ga>) {
        return run_ga(kind, std::move(rep), std::move(s), ctx);
    } else if constexpr (std::is_same_v<S, cfg::Neat>) {
        return refuse(std::string(NEAT_NO_GENOME));
    } else {
        return run_local_search(kind, std::move(rep), std::move(s), ctx);
    }
}

// The continuous population methods: built from their settings, run by the
// generational driver with their control adapter.
template <class Settings, class Build>
Returned run_continuous(Build build, genome::real::Real rep, const auto& record, Context& ctx) {
    const brenvald::fitness::Objective direction =
        ctx.objectives.size() == 1 ? ctx.objectives.front() : brenvald::fitness::Objective{};
    auto built = build(std::move(rep), record, ctx.objectives.size(), direction);
    if (!built) return refuse(std::move(built.error()));
    return run::generational(std::move(*built), ctx, Settings{});
}

// Bayesian optimisation, with a RuntimeWarning at the end of a run some of
// whose generations found no model and fell back to random points.
template <class R>
Returned run_bo(R rep, const cfg::Bo& record, Context& ctx) {
    const brenvald::fitness::Objective direction =
        ctx.objectives.size() == 1 ? ctx.objectives.front() : brenvald::fitness::Objective{};
    auto built = run::build_bo(std::move(rep), record, ctx.objectives.size(), direction);
    if (!built) return refuse(std::move(built.error()));
    std::uint64_t fallbacks = 0;
    auto result = run::generational(
        std::move(*built), ctx, control::BoSettings{},
        [&fallbacks](const brenvald::algorithm::bo::Bo<R>& bo) { fallbacks = bo.fallbacks(); });
    if (result && fallbacks > 0) {
        const std::string text = brenvald::text::fill(
            "Bayesian optimization found no model in {} generations and chose random points "
            "there",
            fallbacks);
        if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) < 0) throw nb::python_error();
    }
    return result;
}

// Islands of differential evolution: every entry built in order, the first
// refusal ending the walk.
Returned run_de_islands(const genome::real::Real& rep, cfg::algorithm::Islands settings,
                        Context& ctx) {
    const brenvald::fitness::Objective direction =
        ctx.objectives.size() == 1 ? ctx.objectives.front() : brenvald::fitness::Objective{};
    std::vector<brenvald::algorithm::de::De> islands;
    islands.reserve(settings.islands.size());
    for (const cfg::Algorithm& entry : settings.islands) {
        auto built = run::build_de(rep, std::get<cfg::De>(entry), ctx.objectives.size(), direction);
        if (!built) return refuse(std::move(built.error()));
        islands.push_back(std::move(*built));
    }
    auto model = run::build_islands(std::move(islands), settings);
    if (!model) return refuse(std::move(model.error()));
    return run::generational(std::move(*model), ctx,
                             control::IslandsSettings<control::DeSettings>{});
}

// A continuation: the inner gradient method built first, then staged; any
// other inner algorithm is refused.
Returned run_staged(genome::real::Real rep, const cfg::algorithm::Continuation& s, Context& ctx) {
    const cfg::Algorithm& inner = *s.algorithm;
    if (const auto* fo = std::get_if<cfg::algorithm::FirstOrder>(&inner)) {
        const brenvald::fitness::Objective direction =
            ctx.objectives.size() == 1 ? ctx.objectives.front() : brenvald::fitness::Objective{};
        auto built = run::build_first_order(std::move(rep), *fo, ctx.objectives.size(), direction);
        if (!built) return refuse(std::move(built.error()));
        return run::continuation(std::move(*built), s, ctx, control::FirstOrderSettings{});
    }
    if (const auto* lb = std::get_if<cfg::algorithm::Lbfgsb>(&inner)) {
        const brenvald::fitness::Objective direction =
            ctx.objectives.size() == 1 ? ctx.objectives.front() : brenvald::fitness::Objective{};
        auto built = run::build_lbfgsb(std::move(rep), *lb, ctx.objectives.size(), direction);
        if (!built) return refuse(std::move(built.error()));
        return run::continuation(std::move(*built), s, ctx, control::LbfgsbSettings{});
    }
    if (const auto* mma = std::get_if<cfg::algorithm::Mma>(&inner)) {
        const brenvald::fitness::Objective direction =
            ctx.objectives.size() == 1 ? ctx.objectives.front() : brenvald::fitness::Objective{};
        auto built = run::build_mma(std::move(rep), *mma, ctx.objectives.size(), direction);
        if (!built) return refuse(std::move(built.error()));
        return run::continuation(std::move(*built), s, ctx, control::MmaSettings{});
    }
    return refuse("Continuation wraps a gradient method: FirstOrder, Lbfgsb or Mma");
}

// Real vectors: every algorithm of the system can run on them.
Returned real_algorithm(Made<genome::real::Real> rep, cfg::Algorithm settings, Context& ctx) {
    if (!rep) return refuse(std::move(rep.error()));
    return std::visit(
        [&](auto& s) -> Returned {
            using S = std::remove_cvref_t<decltype(s)>;
            if constexpr (SharedArm<S>) {
                return shared_arm(REAL, std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Islands>) {
                bool all_de = true;
                for (const auto& entry : s.islands) {
                    all_de = all_de && std::holds_alternative<cfg::De>(entry);
                }
                if (all_de) return run_de_islands(*rep, std::move(s), ctx);
                return run_ga_islands(REAL, *rep, std::move(s), ctx, {});
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Continuation>) {
                return run_staged(std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Moead>) {
                if (std::holds_alternative<cfg::crossover::DifferentialEvolution>(
                        s.variation.crossover)) {
                    return run_multi(REAL_DE, s, std::move(*rep), ctx);
                }
                return run_multi(REAL, s, std::move(*rep), ctx);
            } else if constexpr (MultiRecord<S>) {
                return run_multi(REAL, s, std::move(*rep), ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Cmaes>) {
                return run_continuous<control::CmaesSettings>(run::build_cmaes, std::move(*rep), s,
                                                              ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Es>) {
                return run_continuous<control::EsSettings>(run::build_es, std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Pso>) {
                return run_continuous<control::PsoSettings>(run::build_pso, std::move(*rep), s,
                                                            ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::OpenEs>) {
                return run_continuous<control::OpenEsSettings>(run::build_open_es,
                                                               std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::Bo>) {
                return run_bo(std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::De>) {
                return run_continuous<control::DeSettings>(run::build_de, std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::NelderMead>) {
                return run_continuous<control::NelderMeadSettings>(run::build_nelder_mead,
                                                                   std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::FirstOrder>) {
                return run_continuous<control::FirstOrderSettings>(run::build_first_order,
                                                                   std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Lbfgsb>) {
                return run_continuous<control::LbfgsbSettings>(run::build_lbfgsb, std::move(*rep),
                                                               s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Mma>) {
                return run_continuous<control::MmaSettings>(run::build_mma, std::move(*rep), s,
                                                            ctx);
            } else {
                static_assert(unhandled<S>, "every algorithm runs on real vectors");
            }
        },
        static_cast<cfg::Algorithm::variant&>(settings));
}

// The four genome kinds whose operators come from settings.
template <class K>
Returned with_operators(const K& kind, Made<typename K::Representation> rep,
                        cfg::Algorithm settings, Context& ctx) {
    if (!rep) return refuse(std::move(rep.error()));
    const std::string_view name = class_name(settings);
    return std::visit(
        [&](auto& s) -> Returned {
            using S = std::remove_cvref_t<decltype(s)>;
            if constexpr (SharedArm<S>) {
                return shared_arm(kind, std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Islands>) {
                return run_ga_islands(kind, *rep, std::move(s), ctx, "De needs a Real genome");
            } else if constexpr (MultiRecord<S>) {
                return run_multi(kind, s, std::move(*rep), ctx);
            } else if constexpr (std::is_same_v<S, cfg::Bo>) {
                return refuse("Bo needs a Real or an Integer genome");
            } else {
                return refuse(brenvald::text::fill("{} needs a Real genome", name));
            }
        },
        static_cast<cfg::Algorithm::variant&>(settings));
}

// A representation, or its error rendered under its owner's name.
template <class R>
Made<R> representation(brenvald::Result<R> made, std::string_view owner) {
    if (!made) return refuse(errors::message(std::move(made.error()), owner));
    return std::move(*made);
}

Returned dispatch(cfg::Genome genome_settings, cfg::Algorithm settings, Context& ctx) {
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
                const brenvald::fitness::Objective direction =
                    ctx.objectives.size() == 1 ? ctx.objectives.front()
                                               : brenvald::fitness::Objective{};
                auto built = run::build_neat(g, std::get<cfg::Neat>(settings),
                                             ctx.objectives.size(), direction);
                if (!built) return refuse(std::move(built.error()));
                return run::generational(std::move(*built), ctx, control::NeatSettings{});
            } else {
                return run::run_trees(std::move(g), std::move(settings), ctx);
            }
        },
        static_cast<cfg::Genome::variant&>(genome_settings));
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

// The OSError subclass Python gives an errno, with the message alone.
[[noreturn]] void raise_read_error(const brenvald::checkpoint::ReadError& e) {
    if (e.errnum == ENOMEM) {
        PyErr_NoMemory();
        throw nb::python_error();
    }
    PyObject* type = PyExc_OSError;
    switch (e.errnum) {
        case ENOENT: type = PyExc_FileNotFoundError; break;
        case EACCES:
        case EPERM: type = PyExc_PermissionError; break;
        case EISDIR: type = PyExc_IsADirectoryError; break;
        case ENOTDIR: type = PyExc_NotADirectoryError; break;
        case EINTR: type = PyExc_InterruptedError; break;
        default: break;
    }
    const std::string text =
        e.errnum == 0 ? e.text : brenvald::checkpoint::os_error_text(e.errnum);
    PyErr_SetString(type, text.c_str());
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
    // 1. The arguments, in positional order.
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

    // 2, 3, 6. The settings and the text checkpoints compare, from one parse.
    auto settings = cfg::read_settings(utf8(config));
    if (!settings) raise_value_error(cfg::message(settings.error()));

    // 4. The checkpoint pair.
    if (checkpoint.has_value() != checkpoint_every.has_value()) {
        raise_value_error("checkpoint and checkpoint_every go together");
    }
    // 5. Resuming, then writing checkpoints.
    run::Checkpoints checkpoints;
    if (resume) {
        // A large file takes seconds: read off the interpreter's thread.
        std::optional<std::expected<brenvald::checkpoint::Image, brenvald::checkpoint::ReadError>>
            image;
        run_interruptible([&](const Cancel& cancel) {
            image = brenvald::checkpoint::read_file(*resume, &cancel);
        });
        if (!*image) raise_read_error(image->error());
        checkpoints.resume_image = std::move(**image);
        checkpoints.resume_path = std::move(resume);
    }
    checkpoints.path = std::move(checkpoint);
    checkpoints.every = checkpoint_every.value_or(0);
    checkpoints.settings = std::move(settings->text);
    // 7, 8. A built-in problem or a balancing task, checked against the settings.
    std::optional<problems::Problem> built;
    std::optional<tasks::Balance> balance;
    if (problem.is_valid()) {
        balance = read_balance(nb::borrow<nb::str>(problem), settings->run);
        if (!balance) built = read_problem(nb::borrow<nb::str>(problem), settings->run);
    }

    // 10. A fitness of trees runs on trees only.
    if (!std::holds_alternative<cfg::Gp>(settings->run.genome) &&
        tree_fitness_of(fitness_callable)) {
        raise_value_error("a fitness of trees needs a bv.gp.Gp genome");
    }

    // 11. The Python-call state.
    fitness::Shared shared;
    shared.configure(fitness_callable, gradient.is_valid() ? gradient : nb::handle(Py_None),
                     combined_gradient, on_generation.is_valid() ? on_generation : nb::none(),
                     constraints, batch, parallel);

    // 12, 13. The directions and the context.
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

    // 14, 15.
    Returned out = dispatch(std::move(r.genome), std::move(r.algorithm), ctx);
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

constexpr Function functions[] = {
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

void register_run(Registry& reg) { reg.functions(functions); }

}  // namespace binding
