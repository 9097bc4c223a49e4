/*
 * Builds the library's selection, crossover and mutation operators from the settings variants, for
 * the genome kind the called function stands for. Each public function dispatches on the setting's
 * alternative, lets the library's make check the numbers where there are any, and wraps the result
 * in the variant the caller wants. A setting that doesn't suit the genome is refused with a
 * message that names the accepted classes. Errors travel as strings in Built, and library errors
 * are reworded under the Python names on the way. The helpers at the top carry the shared parts:
 * refusals, rate-or-count strengths and the table of operators without settings.
 */
#include "assemble/operators/operators.hpp"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "assemble/errors.hpp"
#include "operator/operator.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble::operators {

namespace {

namespace op = brenvald::op;

// Returns the bare unexpected rather than a Built, so one helper serves functions with different
// result types. The overload below takes a library error and rewords it through errors::message
// first.
std::unexpected<std::string> refuse(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}
std::unexpected<std::string> refuse(brenvald::Error e) {
    return refuse(errors::message(std::move(e)));
}

// The operator `made` by the library, or its error under the Python names.
template <class To, class T>
Built<To> built(brenvald::Result<T> made) {
    if (!made) return refuse(std::move(made.error()));
    return To(std::move(*made));
}

// The name is looked up by the position of the alternative, so the table must list the classes in
// the order of the variant. mutate_class relies on the same rule.
std::string_view crossover_class(const settings::Crossover& c) {
    return settings::crossover_class[c.index()];
}
std::string_view mutate_class(const settings::Mutate& m) {
    return settings::mutate_class[m.index()];
}

// `refused` is the class the user gave and `accepted` a ready-made list. The arguments
// SwapMutation, binary and BitFlip give "SwapMutation doesn't work with binary genomes; use
// BitFlip".
std::unexpected<std::string> wrong_kind(std::string_view refused, std::string_view kind,
                                        std::string_view accepted) {
    return refuse(
        brenvald::text::fill("{} doesn't work with {} genomes; use {}", refused, kind, accepted));
}

constexpr std::string_view STRENGTH =
    "a mutation needs either `rate` (per gene) or `count` (genes)";

// The strength of a rate-or-count mutation, checked under the operator's
// setting names (Op::RATE, Op::COUNT); exactly one must be given.
template <class Op>
Built<op::mutate::Mode> strength(std::optional<double> rate, std::optional<std::uint64_t> count) {
    // Equal has_value() means both or neither were given. A rate of 0.1 with a count of 3 compares
    // true with true and is refused, as is a mutation with neither; one alone goes on to its range
    // check.
    if (rate.has_value() == count.has_value()) return refuse(std::string(STRENGTH));
    auto mode = rate ? op::mutate::Mode::per_gene(Op::RATE, *rate)
                     : op::mutate::Mode::exact(Op::COUNT, *count);
    if (!mode) return refuse(std::move(mode.error()));
    return *mode;
}

// The mutation of a rate-or-count record, the strength checked first.
template <class Op, class Record, class... Steps>
Built<Op> with_strength(const Record& r, Steps... steps) {
    // Because this comes first, a mutation with a bad rate and a bad step setting reports the
    // rate.
    auto mode = strength<Op>(r.rate, r.count);
    if (!mode) return refuse(std::move(mode.error()));
    // Without further settings the mode is all the operator needs, and it is built directly.
    // Otherwise the rest go to make in the order given: with_strength<GaussianMutation>(v,
    // v.sigma) calls GaussianMutation::make(mode, sigma), which may refuse them.
    if constexpr (sizeof...(Steps) == 0) {
        return Op{*mode};
    } else {
        return built<Op>(Op::make(*mode, steps...));
    }
}

// An alternative without settings and the operator it builds.
template <class Setting, class Op>
struct Plain {};

// The operator of v where its type stands in the table, else nothing.
template <class Out, class V, class... S, class... O>
std::optional<Out> plain(const V&, Plain<S, O>...) {
    // The fold walks the table and stops at the first row whose setting type is V, storing a
    // default-made operator. The comparison is on types, so the value of v is not used. `Out` has
    // to accept every operator in the table, even for a V that matches none, since the whole fold
    // is compiled each time.
    std::optional<Out> out;
    (void)((std::is_same_v<V, S> && (out.emplace(O{}), true)) || ...);
    return out;
}

// Declared ahead because the two call each other: a Tarpeian setting holds another selection,
// which select has to build.
Built<AnySelect> select(settings::Select s);

// Builds the wrapped selection first and then the Tarpeian around it, so an error inside the
// wrapped setting is reported before one in the rate. The setting is taken by value because the
// inner one is moved out of it.
Built<AnySelect> tarpeian(settings::select::Tarpeian t) {
    auto inner = select(std::move(*t.select));
    if (!inner) return refuse(std::move(inner.error()));
    // One level of wrapping is allowed. For a Tarpeian around a Tarpeian around a Rank, the inner
    // call succeeds and returns a Tarpeian, which is caught here before it is turned into an
    // InnerSelect.
    if (inner->index() == AnySelect::TARPEIAN) {
        return refuse(
            std::string("invalid setting `Tarpeian.select`: a selection other than Tarpeian"));
    }
    auto made = op::select::Tarpeian<InnerSelect>::make(InnerSelect(std::move(*inner)), t.rate);
    if (!made) {
        // Maps the library's setting name to the one the user wrote. There is a single setting to
        // rename, so the same pair fills both places.
        static constexpr errors::SettingNamed names = errors::setting_named(
            {"tarpeian_rate", "Tarpeian.rate"}, {"tarpeian_rate", "Tarpeian.rate"});
        return refuse(names(std::move(made.error())));
    }
    return AnySelect(std::move(*made));
}

Built<AnySelect> select(settings::Select s) {
    namespace S = settings::select;
    namespace sel = op::select;
    // The setting is visited as an rvalue so that the Tarpeian branch can move the selection it
    // holds; the other branches just read numbers or nothing.
    return std::visit(
        [](auto&& v) -> Built<AnySelect> {
            using V = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<V, S::Tournament>) {
                return built<AnySelect>(sel::Tournament::make(v.size));
            } else if constexpr (std::is_same_v<V, S::Rank>) {
                return built<AnySelect>(sel::Rank::make(v.pressure));
            } else if constexpr (std::is_same_v<V, S::Truncation>) {
                return built<AnySelect>(sel::Truncation::make(v.fraction));
            } else if constexpr (std::is_same_v<V, S::LexicographicTournament>) {
                auto made = sel::LexicographicTournament::make(v.size, v.bucket_ratio);
                // Selections with more than one checked setting use their own name table, so that
                // the message points at the setting at fault, such as DoubleTournament.parsimony,
                // instead of the library's name for it.
                if (!made) return refuse(errors::LEXICOGRAPHIC_TOURNAMENT(std::move(made.error())));
                return AnySelect(*made);
            } else if constexpr (std::is_same_v<V, S::DoubleTournament>) {
                static constexpr errors::SettingNamed names =
                    errors::setting_named({"tournament_size", "DoubleTournament.fitness_size"},
                                          {"parsimony", "DoubleTournament.parsimony"});
                auto made = sel::DoubleTournament::make(v.fitness_size, v.parsimony, v.size_first);
                if (!made) return refuse(names(std::move(made.error())));
                return AnySelect(*made);
            } else if constexpr (std::is_same_v<V, S::Tarpeian>) {
                return tarpeian(std::move(v));
            } else {
                // Dereferenced without a test: the branches above have taken the alternatives with
                // settings, and the three left are all in this table. An alternative added to
                // settings::Select needs a branch above or a row here, or this would read an empty
                // optional.
                return *plain<AnySelect>(
                    v, Plain<S::Roulette, sel::Roulette>{},
                    Plain<S::StochasticUniversalSampling, sel::StochasticUniversalSampling>{},
                    Plain<S::Random, sel::Uniform>{});
            }
        },
        std::move(s));
}

}  // namespace

// ---- selection ------------------------------------------------------------------------

Built<AnySelect> any_select(settings::Select s) { return select(std::move(s)); }

// ---- crossover --------------------------------------------------------------------------

namespace {

// The crossovers of every vector genome (uniform, point, none), else nothing.
template <class Out, class V>
std::optional<Built<Out>> vector_crossover(const V& v) {
    namespace C = settings::crossover;
    // Two layers of result: an empty optional means the setting isn't one of the three, while a
    // Built holding an error means it is one but its numbers were refused. Callers return the
    // second as it stands, so a bad point count isn't reported as a wrong genome kind.
    if constexpr (std::is_same_v<V, C::Uniform>) {
        // The setting has no say in this number; 0.5 is fixed here.
        return Out(op::UniformCrossover{0.5});
    } else if constexpr (std::is_same_v<V, C::Point>) {
        return built<Out>(op::crossover::PointCrossover::make(v.points));
    } else if constexpr (std::is_same_v<V, C::None>) {
        return Out(op::NoCrossover{});
    } else {
        return std::nullopt;
    }
}

}  // namespace

Built<RealCrossover> real_crossover(const settings::Crossover& c) {
    namespace C = settings::crossover;
    namespace X = op::crossover;
    return std::visit(
        [&](const auto& v) -> Built<RealCrossover> {
            using V = std::remove_cvref_t<decltype(v)>;
            // The shared three are tried first, so the chain below needs branches just for the
            // crossovers particular to real genomes and for refusals.
            if (auto b = vector_crossover<RealCrossover>(v)) return std::move(*b);
            if constexpr (std::is_same_v<V, C::SimulatedBinary>) {
                return built<RealCrossover>(X::SimulatedBinaryCrossover::make(v.eta));
            } else if constexpr (std::is_same_v<V, C::Blend>) {
                return built<RealCrossover>(X::BlendCrossover::make(v.alpha));
            } else if constexpr (std::is_same_v<V, C::Arithmetic>) {
                return RealCrossover(X::ArithmeticCrossover{std::nullopt});
            } else if constexpr (std::is_same_v<V, C::DifferentialEvolution>) {
                // Has its own message, since the general one would blame the genome kind when it
                // is the algorithm that doesn't fit.
                return refuse(
                    std::string("DifferentialEvolutionCrossover works with Moead only; use "
                                "SimulatedBinaryCrossover"));
            } else {
                return wrong_kind(crossover_class(c), "real",
                                  "SimulatedBinaryCrossover, BlendCrossover, "
                                  "ArithmeticCrossover, UniformCrossover, PointCrossover "
                                  "or NoCrossover");
            }
        },
        c);
}

// The same three crossovers serve any genome kind routed here; `kind` changes nothing but the
// wording of the refusal.
Built<ListCrossover> list_crossover(const settings::Crossover& c, std::string_view kind) {
    return std::visit(
        [&](const auto& v) -> Built<ListCrossover> {
            if (auto b = vector_crossover<ListCrossover>(v)) return std::move(*b);
            return wrong_kind(crossover_class(c), kind,
                              "UniformCrossover, PointCrossover or NoCrossover");
        },
        c);
}

Built<OrderCrossovers> order_crossovers(const settings::Crossover& c) {
    namespace C = settings::crossover;
    namespace P = op::permutation;
    return std::visit(
        [&](const auto& v) -> Built<OrderCrossovers> {
            // The accepted crossovers have no settings, so the table covers them all and none can
            // fail. Uniform and Point are missing on purpose of the message below: they get the
            // refusal, although vector genomes take them.
            if (auto o = plain<OrderCrossovers>(
                    v, Plain<C::Order, P::OrderCrossover>{},
                    Plain<C::PartiallyMapped, P::PartiallyMappedCrossover>{},
                    Plain<C::Cycle, P::CycleCrossover>{},
                    Plain<C::EdgeRecombination, P::EdgeRecombinationCrossover>{},
                    Plain<C::None, op::NoCrossover>{})) {
                return std::move(*o);
            }
            return wrong_kind(crossover_class(c), "permutation",
                              "OrderCrossover, PartiallyMappedCrossover, "
                              "CycleCrossover, EdgeRecombinationCrossover or "
                              "NoCrossover");
        },
        c);
}

// ---- mutation ---------------------------------------------------------------------------

Built<RealMutation> real_mutation(settings::Mutate m) {
    namespace M = settings::mutate;
    namespace U = op::mutate;
    // Visited in place, not moved: the refusal at the end still reads `m` to find the class name.
    return std::visit(
        [&](const auto& v) -> Built<RealMutation> {
            using V = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<V, M::Uniform>) {
                // with_strength gives the concrete mutation, which then needs wrapping in
                // RealMutation; that is why an error is passed on by hand here and in the two
                // branches below.
                auto u = with_strength<U::UniformMutation>(v);
                if (!u) return refuse(std::move(u.error()));
                return RealMutation(*u);
            } else if constexpr (std::is_same_v<V, M::Gaussian>) {
                auto g = with_strength<U::GaussianMutation>(v, v.sigma);
                if (!g) return refuse(std::move(g.error()));
                return RealMutation(*g);
            } else if constexpr (std::is_same_v<V, M::Polynomial>) {
                auto p = with_strength<U::PolynomialMutation>(v, v.eta);
                if (!p) return refuse(std::move(p.error()));
                return RealMutation(*p);
            } else {
                return wrong_kind(mutate_class(m), "real",
                                  "PolynomialMutation, GaussianMutation or UniformMutation");
            }
        },
        m);
}

Built<op::mutate::BitFlip> bit_flip(settings::Mutate m) {
    // A single mutation suits binary genomes, so there is no variant to visit, and the function
    // returns the concrete operator.
    const auto* v = std::get_if<settings::mutate::BitFlip>(&m);
    if (!v) return wrong_kind(mutate_class(m), "binary", "BitFlip");
    return with_strength<op::mutate::BitFlip>(*v);
}

// Uses the same setting and operator type as the uniform mutation of real genomes, with the same
// rule that either a rate or a count is given.
Built<op::mutate::UniformMutation> integer_mutation(settings::Mutate m) {
    const auto* v = std::get_if<settings::mutate::Uniform>(&m);
    if (!v) return wrong_kind(mutate_class(m), "integer", "UniformMutation");
    return with_strength<op::mutate::UniformMutation>(*v);
}

Built<op::mutate::SelfAdaptiveMutation> self_adaptive(settings::Mutate m) {
    const auto* v = std::get_if<settings::mutate::SelfAdaptive>(&m);
    if (!v) return wrong_kind(mutate_class(m), "adaptive real", "SelfAdaptiveMutation");
    // This mutation has no rate or count, so it skips with_strength; make alone checks the
    // learning rate and the smallest step.
    return built<op::mutate::SelfAdaptiveMutation>(
        op::mutate::SelfAdaptiveMutation::make(v->learning_rate, v->min_step));
}

Built<OrderMutation> order_mutation(settings::Mutate m) {
    namespace M = settings::mutate;
    namespace P = op::permutation;
    return std::visit(
        [&](const auto& v) -> Built<OrderMutation> {
            using V = std::remove_cvref_t<decltype(v)>;
            // Three of the four accepted mutations have no settings and come from the table. Swap
            // isn't in it, as its count must be checked by make, so it falls through to the branch
            // below; a Gaussian setting passes both and is refused.
            if (auto o = plain<OrderMutation>(v, Plain<M::Inversion, P::InversionMutation>{},
                                              Plain<M::Insertion, P::InsertionMutation>{},
                                              Plain<M::Scramble, P::ScrambleMutation>{})) {
                return std::move(*o);
            }
            if constexpr (std::is_same_v<V, M::Swap>) {
                // The count here is a plain setting of the swap, not half of a rate-or-count pair,
                // so it goes straight to make.
                return built<OrderMutation>(op::mutate::SwapMutation::make(v.count));
            } else {
                return wrong_kind(mutate_class(m), "permutation",
                                  "SwapMutation, InversionMutation, InsertionMutation or "
                                  "ScrambleMutation");
            }
        },
        m);
}

}  // namespace brenvald::assemble::operators
