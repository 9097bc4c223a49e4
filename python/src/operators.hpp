/*
 * Turns one settings record into one ready operator by visiting the record's variant: a branch for
 * an accepted alternative checks its numbers and builds the operator, and the other alternatives
 * end in a refusal that lists what the genome kind accepts. The public functions differ in the
 * genome kind they serve and share the checks in `detail`. Failures travel as the unexpected side
 * of `Built`, so each caller tests a result before dereferencing it and passes the message on
 * unchanged. Checks run one after another and the first failure ends the work, which makes their
 * order part of the visible behaviour. Nothing is kept between calls.
 */
#pragma once
// The run-time choice of operators from settings records: each constructor
// checks the record for one genome kind and returns the operator, or the
// message that the caller raises as ValueError. The operators themselves are
// the library's (operator/choice.hpp); this needs no Python and lives here
// inline, so the C++ tests reach it.
#include <cmath>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "config/operators.hpp"
#include "errors.hpp"
#include "genome/genome.hpp"
#include "operator/choice.hpp"
#include "operator/operator.hpp"
#include "text/fill.hpp"

namespace binding::operators {

using brenvald::op::AnySelect;
using brenvald::op::InnerSelect;
using brenvald::op::ListCrossover;
using brenvald::op::OrderCrossovers;
using brenvald::op::OrderMutation;
using brenvald::op::RealCrossover;
using brenvald::op::RealMutation;

// The settings records (binding::config).
namespace settings = brenvald::config;

// The operator, or the message to raise.
template <class T>
using Built = std::expected<T, std::string>;

namespace detail {

namespace op = brenvald::op;

// Returns a bare std::unexpected, which converts to `Built<T>` for whatever T the calling function
// returns, so one helper serves all the builders.
inline std::unexpected<std::string> refuse(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}
// Library checks fail with an Error; this overload turns it into text first, so both kinds of
// failure leave as the same string type.
inline std::unexpected<std::string> refuse(brenvald::Error e) {
    return refuse(errors::message(std::move(e)));
}

// Looks the name up by variant index, so the table must list its names in the order of the
// variant's alternatives. A valueless variant would index far out of range.
inline std::string_view crossover_class(const settings::Crossover& c) {
    return settings::crossover_class[c.index()];
}
inline std::string_view mutate_class(const settings::Mutate& m) {
    return settings::mutate_class[m.index()];
}

// `accepted` is a hand-written list in each caller, so it must be updated along with that caller's
// branches. For example, kind "binary" and accepted "BitFlip" give "... doesn't work with binary
// genomes; use BitFlip".
inline std::unexpected<std::string> wrong_kind(std::string_view refused, std::string_view kind,
                                               std::string_view accepted) {
    return refuse(
        brenvald::text::fill("{} doesn't work with {} genomes; use {}", refused, kind, accepted));
}

// One text covers both ways to get it wrong, giving neither setting and giving both.
inline constexpr std::string_view STRENGTH =
    "a mutation needs either `rate` (per gene) or `count` (genes)";

// The strength of a rate-or-count mutation, checked under the given names.
inline Built<op::mutate::Mode> strength(std::optional<double> rate,
                                        std::optional<std::uint64_t> count,
                                        std::string_view rate_setting,
                                        std::string_view count_setting) {
    // Equal presence means both or neither, and either is refused. With rate 0.1 and no count the
    // test is true == false, so the code goes on; with rate 0.1 and count 3 it is true == true and
    // stops. Only presence is compared, so a rate of 0.0 counts as given.
    if (rate.has_value() == count.has_value()) return refuse(std::string(STRENGTH));
    // Exactly one optional is set here, so the dereference in the chosen branch is valid. The
    // range of the number is left to the Mode factory, which gets the setting name for its
    // message.
    auto mode = rate ? op::mutate::Mode::per_gene(rate_setting, *rate)
                     : op::mutate::Mode::exact(count_setting, *count);
    if (!mode) return refuse(std::move(mode.error()));
    return *mode;
}

// "point": points >= 1 under "crossover_points".
inline Built<op::crossover::PointCrossover> point(const settings::crossover::Point& p) {
    if (auto ok = op::check_at_least_one("crossover_points", p.points); !ok) {
        return refuse(std::move(ok.error()));
    }
    return op::crossover::PointCrossover{p.points};
}

// Declared ahead because `tarpeian` and `select` call each other: a Tarpeian record holds another
// selection, which is built by the same function.
inline Built<AnySelect> select(settings::Select s);

inline Built<AnySelect> tarpeian(settings::select::Tarpeian t) {
    // The inner selection is built first, so its error hides a bad Tarpeian rate. Each recursive
    // call unwraps one level of the record, so the recursion ends with the nesting.
    auto inner = select(std::move(*t.select));
    if (!inner) return refuse(std::move(inner.error()));
    // Tarpeian may not wrap itself. For Tarpeian(Tarpeian(Tournament)) the inner call succeeds and
    // returns index TARPEIAN, and the outer call refuses it here. With three levels the middle
    // call refuses, and the outermost passes that message on.
    if (inner->index() == AnySelect::TARPEIAN) {
        return refuse(
            std::string("invalid setting `Tarpeian.select`: a selection other than Tarpeian"));
    }
    // The conversion to InnerSelect relies on the test above having ruled out a Tarpeian; keep
    // that order.
    auto built = op::select::Tarpeian<InnerSelect>::make(InnerSelect(std::move(*inner)), t.rate);
    if (!built) {
        // Pairs the setting name of the library's check with the field name a user of this record
        // knows. There is a single setting to rename, so the same pair fills both places.
        static constexpr errors::SettingNamed names = errors::setting_named(
            {"tarpeian_rate", "Tarpeian.rate"}, {"tarpeian_rate", "Tarpeian.rate"});
        return refuse(names(std::move(built.error())));
    }
    return AnySelect(std::move(*built));
}

inline Built<AnySelect> select(settings::Select s) {
    namespace S = settings::select;
    // The record is visited as an rvalue so that the Tarpeian branch can move its nested selection
    // out instead of copying the tree. `s` must not be read after this.
    return std::visit(
        [](auto&& v) -> Built<AnySelect> {
            using V = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<V, S::Tournament>) {
                if (auto ok = op::select::check_tournament_size(v.size); !ok) {
                    return refuse(std::move(ok.error()));
                }
                return AnySelect(op::select::Tournament{v.size});
            } else if constexpr (std::is_same_v<V, S::Rank>) {
                if (auto ok = op::select::check_rank_pressure(v.pressure); !ok) {
                    return refuse(std::move(ok.error()));
                }
                return AnySelect(op::select::Rank{v.pressure});
            } else if constexpr (std::is_same_v<V, S::Roulette>) {
                return AnySelect(op::select::Roulette{});
            } else if constexpr (std::is_same_v<V, S::StochasticUniversalSampling>) {
                return AnySelect(op::select::StochasticUniversalSampling{});
            } else if constexpr (std::is_same_v<V, S::Truncation>) {
                if (auto ok = op::select::check_truncation_fraction(v.fraction); !ok) {
                    return refuse(std::move(ok.error()));
                }
                return AnySelect(op::select::Truncation{v.fraction});
            } else if constexpr (std::is_same_v<V, S::Random>) {
                // The record called Random maps to the operator called Uniform; the two names mean
                // the same choice here.
                return AnySelect(op::select::Uniform{});
            } else if constexpr (std::is_same_v<V, S::LexicographicTournament>) {
                brenvald::Status ok = op::select::check_tournament_size(v.size);
                // The ratio is checked only when it is given and the size has passed, so a bad
                // size hides a bad ratio. An absent ratio is handed to the operator as nullopt.
                if (ok && v.bucket_ratio) ok = op::select::check_bucket_ratio(*v.bucket_ratio);
                if (!ok) return refuse(errors::LEXICOGRAPHIC_TOURNAMENT(std::move(ok.error())));
                return AnySelect(op::select::LexicographicTournament{v.size, v.bucket_ratio});
            } else if constexpr (std::is_same_v<V, S::DoubleTournament>) {
                // The tournament size check is shared with the other tournaments and takes no
                // setting name, so its error is renamed to this record's own field.
                static constexpr errors::SettingNamed names =
                    errors::setting_named({"tournament_size", "DoubleTournament.fitness_size"},
                                          {"parsimony", "DoubleTournament.parsimony"});
                brenvald::Status ok = op::select::check_tournament_size(v.fitness_size);
                // Runs only after the size has passed; overwriting `ok` unconditionally would lose
                // the first error. `size_first` needs no check, since both of its values are
                // valid.
                if (ok) ok = op::select::check_parsimony(v.parsimony);
                if (!ok) return refuse(names(std::move(ok.error())));
                return AnySelect(
                    op::select::DoubleTournament{v.fitness_size, v.parsimony, v.size_first});
            } else {
                // Takes whatever the branches above left over, which is Tarpeian. An alternative
                // added to the variant without its own branch would land here and fail to compile
                // unless it converts to Tarpeian.
                return tarpeian(std::move(v));
            }
        },
        std::move(s));
}

// "gaussian" and "polynomial": the strength first (rate under *_rate or
// count under *_count), then the step setting.
inline Built<op::mutate::GaussianMutation> gaussian(const settings::mutate::Gaussian& g) {
    // `strength` gets the names of this operator's settings, so the same check can report under
    // different names for each mutation.
    auto mode = strength(g.rate, g.count, "gaussian_mutation_rate", "gaussian_mutation_count");
    if (!mode) return refuse(std::move(mode.error()));
    // Sigma must be strictly positive, so 0 is refused here, while the polynomial eta below may be
    // 0.
    if (auto ok = op::check_positive_finite("gaussian_sigma", g.sigma); !ok) {
        return refuse(std::move(ok.error()));
    }
    return op::mutate::GaussianMutation{*mode, g.sigma};
}

inline Built<op::mutate::PolynomialMutation> polynomial(const settings::mutate::Polynomial& p) {
    auto mode =
        strength(p.rate, p.count, "polynomial_mutation_rate", "polynomial_mutation_count");
    // With a missing strength and a negative eta, the message is about the strength, because this
    // return comes first.
    if (!mode) return refuse(std::move(mode.error()));
    if (auto ok = op::check_non_negative_finite("polynomial_eta", p.eta); !ok) {
        return refuse(std::move(ok.error()));
    }
    return op::mutate::PolynomialMutation{*mode, p.eta};
}

// Shared by `real_mutation` and `integer_mutation`, so a change to its checks or setting names
// affects both genome kinds.
inline Built<op::mutate::UniformMutation> uniform(const settings::mutate::Uniform& u) {
    auto mode = strength(u.rate, u.count, "uniform_mutation_rate", "uniform_mutation_count");
    if (!mode) return refuse(std::move(mode.error()));
    return op::mutate::UniformMutation{*mode};
}

}  // namespace detail

// ---- selection ------------------------------------------------------------------------

// Any of the nine selections; the first failing check gives the message.
inline Built<AnySelect> any_select(settings::Select s) { return detail::select(std::move(s)); }

// ---- crossover --------------------------------------------------------------------------

// Real vectors: uniform, point, none, simulated binary, blend, arithmetic.
inline Built<RealCrossover> real_crossover(const settings::Crossover& c) {
    namespace C = settings::crossover;
    namespace op = brenvald::op;
    // The record is visited by const reference and nothing is moved out of it, so the refusal at
    // the end can still read the index of `c`.
    return std::visit(
        [&](const auto& v) -> Built<RealCrossover> {
            using V = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<V, C::Uniform>) {
                // The probability is fixed here at 0.5; nothing is read from the record.
                return RealCrossover(op::UniformCrossover{0.5});
            } else if constexpr (std::is_same_v<V, C::Point>) {
                auto p = detail::point(v);
                if (!p) return detail::refuse(std::move(p.error()));
                return RealCrossover(*p);
            } else if constexpr (std::is_same_v<V, C::None>) {
                return RealCrossover(op::NoCrossover{});
            } else if constexpr (std::is_same_v<V, C::SimulatedBinary>) {
                if (auto ok = op::check_non_negative_finite("sbx_eta", v.eta); !ok) {
                    return detail::refuse(std::move(ok.error()));
                }
                return RealCrossover(op::crossover::SimulatedBinaryCrossover{v.eta});
            } else if constexpr (std::is_same_v<V, C::Blend>) {
                if (auto ok = op::check_non_negative_finite("blend_alpha", v.alpha); !ok) {
                    return detail::refuse(std::move(ok.error()));
                }
                return RealCrossover(op::crossover::BlendCrossover{v.alpha});
            } else if constexpr (std::is_same_v<V, C::Arithmetic>) {
                // Nothing is read from the record here either; the operator's optional argument is
                // left unset.
                return RealCrossover(op::crossover::ArithmeticCrossover{std::nullopt});
            } else if constexpr (std::is_same_v<V, C::DifferentialEvolution>) {
                // Has its own branch ahead of the general refusal because the general text would
                // not say that this crossover belongs to Moead.
                return detail::refuse(
                    std::string("DifferentialEvolutionCrossover works with Moead only; use "
                                "SimulatedBinaryCrossover"));
            } else {
                // Unlike the last branch of `detail::select`, this one compiles for any
                // alternative, so one newly added to the variant is refused at run time until it
                // gets a branch.
                return detail::wrong_kind(detail::crossover_class(c), "real",
                                          "SimulatedBinaryCrossover, BlendCrossover, "
                                          "ArithmeticCrossover, UniformCrossover, PointCrossover "
                                          "or NoCrossover");
            }
        },
        c);
}

// Bit strings, integer and self-adaptive real vectors; `kind` is "binary",
// "integer" or "adaptive real", for the refusal.
inline Built<ListCrossover> list_crossover(const settings::Crossover& c, std::string_view kind) {
    namespace C = settings::crossover;
    namespace op = brenvald::op;
    // The three genome kinds share the same branches; `kind` affects only the text of the refusal,
    // never what is accepted.
    return std::visit(
        [&](const auto& v) -> Built<ListCrossover> {
            using V = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<V, C::Uniform>) {
                return ListCrossover(op::UniformCrossover{0.5});
            } else if constexpr (std::is_same_v<V, C::Point>) {
                auto p = detail::point(v);
                if (!p) return detail::refuse(std::move(p.error()));
                return ListCrossover(*p);
            } else if constexpr (std::is_same_v<V, C::None>) {
                return ListCrossover(op::NoCrossover{});
            } else {
                // Simulated binary and blend crossover end here even for "adaptive real", although
                // `real_crossover` accepts them for plain real vectors. Differential evolution
                // gets this general text too.
                return detail::wrong_kind(detail::crossover_class(c), kind,
                                          "UniformCrossover, PointCrossover or NoCrossover");
            }
        },
        c);
}

// Permutations: order, partially mapped, cycle, edge recombination, none.
inline Built<OrderCrossovers> order_crossovers(const settings::Crossover& c) {
    namespace C = settings::crossover;
    namespace op = brenvald::op;
    // Uniform and point crossover fall to the refusal. Cutting the parents 1 2 3 and 3 1 2 after
    // the first gene would give the child 1 1 2, which is no longer a permutation.
    return std::visit(
        [&](const auto& v) -> Built<OrderCrossovers> {
            using V = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<V, C::Order>) {
                return OrderCrossovers(op::permutation::OrderCrossover{});
            } else if constexpr (std::is_same_v<V, C::PartiallyMapped>) {
                return OrderCrossovers(op::permutation::PartiallyMappedCrossover{});
            } else if constexpr (std::is_same_v<V, C::Cycle>) {
                return OrderCrossovers(op::permutation::CycleCrossover{});
            } else if constexpr (std::is_same_v<V, C::EdgeRecombination>) {
                return OrderCrossovers(op::permutation::EdgeRecombinationCrossover{});
            } else if constexpr (std::is_same_v<V, C::None>) {
                return OrderCrossovers(op::NoCrossover{});
            } else {
                return detail::wrong_kind(detail::crossover_class(c), "permutation",
                                          "OrderCrossover, PartiallyMappedCrossover, "
                                          "CycleCrossover, EdgeRecombinationCrossover or "
                                          "NoCrossover");
            }
        },
        c);
}

// ---- mutation ---------------------------------------------------------------------------

// Real vectors: uniform, Gaussian, polynomial.
inline Built<RealMutation> real_mutation(settings::Mutate m) {
    namespace M = settings::mutate;
    // `m` is this function's own copy, but it is visited as an lvalue and never moved from, so the
    // refusal can still look up its class name.
    return std::visit(
        [&](const auto& v) -> Built<RealMutation> {
            using V = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<V, M::Uniform>) {
                // The helper returns its own Built type, so the error has to be unwrapped and
                // wrapped again to fit Built<RealMutation>.
                auto u = detail::uniform(v);
                if (!u) return detail::refuse(std::move(u.error()));
                return RealMutation(*u);
            } else if constexpr (std::is_same_v<V, M::Gaussian>) {
                auto g = detail::gaussian(v);
                if (!g) return detail::refuse(std::move(g.error()));
                return RealMutation(*g);
            } else if constexpr (std::is_same_v<V, M::Polynomial>) {
                auto p = detail::polynomial(v);
                if (!p) return detail::refuse(std::move(p.error()));
                return RealMutation(*p);
            } else {
                return detail::wrong_kind(detail::mutate_class(m), "real",
                                          "PolynomialMutation, GaussianMutation or "
                                          "UniformMutation");
            }
        },
        m);
}

// Bit strings: bit_flip.
inline Built<brenvald::op::mutate::BitFlip> bit_flip(settings::Mutate m) {
    // Only one alternative is accepted, so get_if replaces a visit: it yields null for any other,
    // and `v` points into `m` otherwise.
    const auto* v = std::get_if<settings::mutate::BitFlip>(&m);
    if (!v) return detail::wrong_kind(detail::mutate_class(m), "binary", "BitFlip");
    // A record with neither setting is refused here; no default rate is filled in.
    auto mode = detail::strength(v->rate, v->count, "bit_flip_rate", "bit_flip_count");
    if (!mode) return detail::refuse(std::move(mode.error()));
    return brenvald::op::mutate::BitFlip{*mode};
}

// Integer vectors: uniform.
inline Built<brenvald::op::mutate::UniformMutation> integer_mutation(settings::Mutate m) {
    const auto* v = std::get_if<settings::mutate::Uniform>(&m);
    if (!v) {
        return detail::wrong_kind(detail::mutate_class(m), "integer", "UniformMutation");
    }
    // Returned as it is, because the helper's type is already the result type. Its messages name
    // the same settings as for real vectors.
    return detail::uniform(*v);
}

// Self-adaptive real vectors: self_adaptive (min_step lowered to 10, 1e-12 when absent).
inline Built<brenvald::op::mutate::SelfAdaptiveMutation> self_adaptive(settings::Mutate m) {
    const auto* v = std::get_if<settings::mutate::SelfAdaptive>(&m);
    if (!v) {
        return detail::wrong_kind(detail::mutate_class(m), "adaptive real", "SelfAdaptiveMutation");
    }
    // Both optionals are passed on as they came, so an absent setting reaches `make` as nullopt,
    // and its defaults and range checks apply there, not here.
    auto built = brenvald::op::mutate::SelfAdaptiveMutation::make(v->learning_rate, v->min_step);
    if (!built) return detail::refuse(std::move(built.error()));
    return *built;
}

// Permutations: swap (count >= 1), inversion, insertion, scramble.
inline Built<OrderMutation> order_mutation(settings::Mutate m) {
    namespace M = settings::mutate;
    namespace op = brenvald::op;
    return std::visit(
        [&](const auto& v) -> Built<OrderMutation> {
            using V = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<V, M::Swap>) {
                // A count of 0 is refused and 1 is the least allowed. The other three mutations
                // read nothing from their records, so they can't fail.
                if (auto ok = op::check_at_least_one("swap_count", v.count); !ok) {
                    return detail::refuse(std::move(ok.error()));
                }
                return OrderMutation(op::mutate::SwapMutation{v.count});
            } else if constexpr (std::is_same_v<V, M::Inversion>) {
                return OrderMutation(op::permutation::InversionMutation{});
            } else if constexpr (std::is_same_v<V, M::Insertion>) {
                return OrderMutation(op::permutation::InsertionMutation{});
            } else if constexpr (std::is_same_v<V, M::Scramble>) {
                return OrderMutation(op::permutation::ScrambleMutation{});
            } else {
                // Mutations that set genes one by one end here, since replacing a single value in
                // 1 2 3 by another of its values would leave a duplicate.
                return detail::wrong_kind(detail::mutate_class(m), "permutation",
                                          "SwapMutation, InversionMutation, InsertionMutation or "
                                          "ScrambleMutation");
            }
        },
        m);
}

// The differential-evolution crossover of MOEA/D ("differential_evolution"
// records) is built next to MOEA/D, whose crossover type it is.

}  // namespace binding::operators
