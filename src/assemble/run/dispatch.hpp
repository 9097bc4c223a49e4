#pragma once
// What `run` dispatches to once the settings are read: one entry per genome
// kind, each compiled in its own file (assemble/run/<kind>.cpp) so that the
// many algorithm instantiations build in parallel, and the arms those entries
// share.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "methods/bo/builder.hpp"
#include "methods/bo/control.hpp"
#include "assemble/built.hpp"
#include "assemble/errors.hpp"
#include "methods/ga/builder.hpp"
#include "methods/islands/builder.hpp"
#include "methods/local_search/builder.hpp"
#include "assemble/multi_objective/families.hpp"
#include "assemble/operators/operators.hpp"
#include "assemble/run/multi_driver.hpp"
#include "assemble/stop_and_objectives.hpp"
#include "config/algorithm.hpp"
#include "config/run.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble {

namespace cfg = config;
namespace ga = algorithm::ga;

// False for every type: the arm a visit must never compile.
template <class>
constexpr bool unhandled = false;

inline constexpr std::string_view NEAT_NO_GENOME =
    "Neat evolves its own networks: it takes no genome";
inline constexpr std::string_view MIXED_ISLANDS = "the islands are all Ga or all De";

// The algorithm's class name as the Python package spells it.
std::string_view class_name(const cfg::Algorithm& a);

template <class T>
concept MultiRecord = cfg::registry::MultiObjective<T>;

// The objective count of a multi-objective algorithm, after its operators.
std::optional<std::string> objective_count(std::size_t objectives);
// The arguments a run of several objectives has no use for, when given.
std::optional<std::string> single_objective_argument(const Context& ctx);

// The direction a single-objective algorithm is built with.
inline brenvald::fitness::Objective direction(const Context& ctx) {
    return ctx.objectives.size() == 1 ? ctx.objectives.front() : brenvald::fitness::Objective{};
}

// What one genome kind builds its operators with.
template <class R, class C, class M>
struct Kind {
    using Representation = R;
    using Crossover = C;
    using Mutation = M;
    Built<C> (*crossover)(const cfg::Crossover&);
    Built<M> (*mutation)(cfg::Mutate);
};

inline Built<op::ListCrossover> binary_crossover(const cfg::Crossover& c) {
    return operators::list_crossover(c, "binary");
}
inline Built<op::ListCrossover> integer_crossover(const cfg::Crossover& c) {
    return operators::list_crossover(c, "integer");
}
inline Built<op::ListCrossover> adaptive_crossover(const cfg::Crossover& c) {
    return operators::list_crossover(c, "adaptive real");
}

using RealKind = Kind<genome::real::Real, op::RealCrossover, op::RealMutation>;
using BinaryKind = Kind<genome::binary::Binary, op::ListCrossover, op::mutate::BitFlip>;
using IntegerKind = Kind<genome::integer::Integer, op::ListCrossover, op::mutate::UniformMutation>;
using AdaptiveKind =
    Kind<genome::adaptive::AdaptiveReal, op::ListCrossover, op::mutate::SelfAdaptiveMutation>;
using PermutationKind =
    Kind<genome::permutation::Permutation, op::OrderCrossovers, op::OrderMutation>;

inline constexpr RealKind REAL{operators::real_crossover, operators::real_mutation};
inline constexpr BinaryKind BINARY{binary_crossover, operators::bit_flip};
inline constexpr IntegerKind INTEGER{integer_crossover, operators::integer_mutation};
inline constexpr AdaptiveKind ADAPTIVE{adaptive_crossover, operators::self_adaptive};
inline constexpr PermutationKind PERMUTATION{operators::order_crossovers,
                                             operators::order_mutation};

template <class K>
Built<ga::Ga<typename K::Representation, typename K::Crossover, typename K::Mutation>> build_ga(
    const K& kind, typename K::Representation rep, cfg::Ga settings, const Context& ctx) {
    return builders::build_ga<typename K::Representation, typename K::Crossover,
                              typename K::Mutation>(
        std::move(rep), std::move(settings), ctx.objectives, kind.crossover, kind.mutation);
}

template <class K>
Finished run_ga(const K& kind, typename K::Representation rep, cfg::Ga settings, Context& ctx) {
    auto built =
        unlocked(ctx, [&] { return build_ga(kind, std::move(rep), std::move(settings), ctx); });
    if (!built) return refuse(std::move(built.error()));
    return generational(
        std::move(*built), ctx,
        control::GaSettings<typename K::Crossover, typename K::Mutation>{kind.crossover,
                                                                          kind.mutation});
}

template <class K>
Finished run_local_search(const K& kind, typename K::Representation rep,
                          cfg::algorithm::LocalSearch settings, Context& ctx) {
    auto built = unlocked(ctx, [&] {
        return builders::build_local_search<typename K::Representation, typename K::Mutation>(
            std::move(rep), std::move(settings), ctx.objectives, kind.mutation);
    });
    if (!built) return refuse(std::move(built.error()));
    return generational(std::move(*built), ctx,
                             control::LocalSearchSettings<typename K::Mutation>{kind.mutation});
}

// Islands of genetic algorithms: every entry built in order, the first
// entry of another kind ending the walk (`de_refusal` for a "de" entry, when
// the genome can't have De at all).
template <class K>
Finished run_ga_islands(const K& kind, const typename K::Representation& rep,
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
        auto built = unlocked(ctx, [&] { return build_ga(kind, rep, std::move(*record), ctx); });
        if (!built) return refuse(std::move(built.error()));
        islands.push_back(std::move(*built));
    }
    auto model = builders::build_islands(std::move(islands), settings);
    if (!model) return refuse(std::move(model.error()));
    using Settings = control::GaSettings<typename K::Crossover, typename K::Mutation>;
    return generational(std::move(*model), ctx,
                             control::IslandsSettings<Settings>{Settings{kind.crossover,
                                                                         kind.mutation}});
}

// Builds whose cost grows with the square of the weights, this many of them
// or fewer, take a millisecond or so.
inline constexpr std::size_t small_build_weights = 512;

template <class T>
bool small_build(const T& record) {
    if constexpr (requires { record.weights.size(); }) {
        return record.weights.size() <= small_build_weights;
    } else {
        return false;
    }
}

// The multi-objective arm: crossover, mutation, the objective count, the
// arguments only single-objective runs take; then the algorithm's builder
// and the driver.
template <class K, class T>
Finished run_multi(const K& kind, T& record, typename K::Representation rep, Context& ctx) {
    static_assert(builders::MultiBuildable<T>, "every multi-objective record has a builder");
    auto crossover = kind.crossover(record.variation.crossover);
    if (!crossover) return refuse(std::move(crossover.error()));
    auto mutation = kind.mutation(record.variation.mutate);
    if (!mutation) return refuse(std::move(mutation.error()));
    if (auto refused = objective_count(ctx.objectives.size())) return refuse(std::move(*refused));
    if (auto refused = single_objective_argument(ctx)) return refuse(std::move(*refused));
    if (auto refused = builders::before_builder(record, ctx.objectives.size())) {
        return refuse(std::move(*refused));
    }
    using Builder = builders::MultiBuilder<T>;
    using R = typename K::Representation;
    using X = typename K::Crossover;
    using Mu = typename K::Mutation;
    std::optional<Built<typename Builder::template Algorithm<R, X, Mu>>> built;
    auto build = [&](const Cancel* cancel) {
        built = Builder::template build<R, X, Mu>(record, std::move(rep), std::move(*crossover),
                                                  std::move(*mutation), ctx.objectives, cancel);
    };
    // A long build (MOEA/D's neighbourhoods) goes to the host, which may run
    // it aside and end it early. A small one ends well within a look at the
    // signals: a thread of its own would cost more than the build, and on
    // many cores leave the run's storage to a thread that is gone.
    if constexpr (Builder::template cancellable<R, X, Mu>) {
        if (small_build(record)) {
            const Cancel never{false};
            ctx.host.unlocked([&] { build(&never); });
        } else {
            ctx.host.offload([&](const Cancel& cancel) { build(&cancel); });
        }
    } else {
        ctx.host.unlocked([&] { build(nullptr); });
    }
    if (!*built) return refuse(std::move(built->error()));
    return run_multi_algorithm(std::move(**built), ctx, Builder::family);
}

// The continuous population methods: built from their settings, run by the
// generational driver with their control adapter.
template <class Settings, class Build>
Finished run_continuous(Build build, genome::real::Real rep, const auto& record, Context& ctx) {
    auto built = unlocked(
        ctx, [&] { return build(std::move(rep), record, ctx.objectives.size(), direction(ctx)); });
    if (!built) return refuse(std::move(built.error()));
    return generational(std::move(*built), ctx, Settings{});
}

// The arms every genome kind with operators has alike.
template <class S>
concept SharedArm = std::is_same_v<S, cfg::Ga> || std::is_same_v<S, cfg::Neat> ||
                    std::is_same_v<S, cfg::algorithm::LocalSearch>;

template <class K, class S>
Finished shared_arm(const K& kind, typename K::Representation rep, S& s, Context& ctx) {
    if constexpr (std::is_same_v<S, cfg::Ga>) {
        return run_ga(kind, std::move(rep), std::move(s), ctx);
    } else if constexpr (std::is_same_v<S, cfg::Neat>) {
        return refuse(std::string(NEAT_NO_GENOME));
    } else {
        return run_local_search(kind, std::move(rep), std::move(s), ctx);
    }
}

// Bayesian optimisation, which counts the generations that found no model
// and chose random points there.
template <class R>
Finished run_bo(R rep, const cfg::Bo& record, Context& ctx) {
    // A large initial design takes a while: built aside, ending early when
    // the host cancels it.
    std::optional<std::expected<algorithm::bo::Bo<R>, std::string>> built;
    const std::size_t objectives = ctx.objectives.size();
    const brenvald::fitness::Objective sense = direction(ctx);
    ctx.host.offload([&](const Cancel& cancel) {
        built = builders::build_bo(std::move(rep), record, objectives, sense, &cancel);
    });
    if (!*built) return refuse(std::move(built->error()));
    using G = typename R::Genome;
    return generational(std::move(**built), ctx, control::BoSettings{},
                        [](SingleEnd<G>& end, const algorithm::Algorithm<G>& a) {
                            end.fallbacks =
                                static_cast<const algorithm::bo::Bo<R>&>(a).fallbacks();
                        });
}

// Differential evolution on integer vectors (integer.cpp).
Finished run_integer_de(genome::integer::Integer rep, const cfg::De& record, Context& ctx);

// The four genome kinds whose operators come from settings.
template <class K>
Finished with_operators(const K& kind, Built<typename K::Representation> rep,
                        cfg::Algorithm settings, Context& ctx) {
    if (!rep) return refuse(std::move(rep.error()));
    const std::string_view name = class_name(settings);
    return std::visit(
        [&](auto& s) -> Finished {
            using S = std::remove_cvref_t<decltype(s)>;
            if constexpr (SharedArm<S>) {
                return shared_arm(kind, std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Islands>) {
                // De takes an Integer genome alone, not on islands.
                constexpr std::string_view de_refusal = std::is_same_v<K, IntegerKind>
                                                            ? "islands of De need a Real genome"
                                                            : "De needs a Real genome";
                return run_ga_islands(kind, *rep, std::move(s), ctx, de_refusal);
            } else if constexpr (MultiRecord<S>) {
                return run_multi(kind, s, std::move(*rep), ctx);
            } else if constexpr (std::is_same_v<S, cfg::De> && std::is_same_v<K, IntegerKind>) {
                return run_integer_de(std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::Bo>) {
                return refuse("Bo needs a Real or an Integer genome");
            } else {
                return refuse(text::fill("{} needs a Real genome", name));
            }
        },
        static_cast<cfg::Algorithm::variant&>(settings));
}

template <class T>
concept GradientRecord = std::is_same_v<T, cfg::algorithm::FirstOrder> ||
                         std::is_same_v<T, cfg::algorithm::Lbfgsb> ||
                         std::is_same_v<T, cfg::algorithm::Mma> ||
                         std::is_same_v<T, cfg::algorithm::Continuation>;

// Real vectors: every algorithm of the system can run on them (real.cpp),
// the gradient methods in gradient.cpp, the multi-objective ones in
// real_multi.cpp.
Finished real_algorithm(Built<genome::real::Real> rep, cfg::Algorithm settings, Context& ctx);
template <GradientRecord T>
Finished real_gradient(T& record, genome::real::Real rep, Context& ctx);
template <MultiRecord T>
Finished real_multi(T& record, genome::real::Real rep, Context& ctx);

// The kinds whose operators come from settings, each instantiated in its
// own file (<kind>.cpp).
extern template Finished with_operators(const BinaryKind&, Built<genome::binary::Binary>,
                                        cfg::Algorithm, Context&);
extern template Finished with_operators(const IntegerKind&, Built<genome::integer::Integer>,
                                        cfg::Algorithm, Context&);
extern template Finished run_bo(genome::integer::Integer, const cfg::Bo&, Context&);
extern template Finished with_operators(const PermutationKind&,
                                        Built<genome::permutation::Permutation>, cfg::Algorithm,
                                        Context&);
extern template Finished with_operators(const AdaptiveKind&, Built<genome::adaptive::AdaptiveReal>,
                                        cfg::Algorithm, Context&);

}  // namespace brenvald::assemble
