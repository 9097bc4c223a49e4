#pragma once
// Saved forms of the operators. Every reader checks the values it read as
// the operator's constructor checks them, so a damaged or foreign checkpoint
// is refused instead of reaching the operator (a tournament of 0 or 2^64
// contestants, a count of 0, a negative eta, a floor of the step size above
// its ceiling).
#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "operator/choice.hpp"
#include "operator/crossover.hpp"
#include "operator/mutate.hpp"
#include "operator/permutation.hpp"
#include "operator/select.hpp"
#include "serial/codec.hpp"
#include "serial/core.hpp"

namespace brenvald::serial {

template <class P>
struct MemberClass;
template <class C, class V>
struct MemberClass<V C::*> {
    using type = C;
};

// An operator kept as the given members (or accessors) of one class, in
// order. It is rebuilt by its `make` where it has one: a saved operator keeps
// the rules its settings were checked by, and one that breaks them is
// Refused.
template <auto... M>
struct MadeFrom {
    using type = typename std::tuple_element_t<0, std::tuple<MemberClass<decltype(M)>...>>::type;
    static MadeFrom pick(std::type_identity<type>);

    static void write(Writer& w, const type& v) { write_all(w, std::invoke(M, v)...); }
    static Decoded<type> read(Reader& r) { return read_from<0>(r); }

  private:
    template <std::size_t I>
    using Field = std::remove_cvref_t<
        std::invoke_result_t<decltype(std::get<I>(std::tuple{M...})), const type&>>;

    template <std::size_t I, class... A>
    static Decoded<type> read_from(Reader& r, A&&... done) {
        if constexpr (I < sizeof...(M)) {
            auto x = serial::read<Field<I>>(r);
            if (!x) return fail(x.error());
            return read_from<I + 1>(r, std::move(done)..., std::move(*x));
        } else if constexpr (requires { type::make(std::move(done)...); }) {
            auto made = type::make(std::move(done)...);
            if (!made) return fail(DecodeError::Refused);
            return std::move(*made);
        } else {
            return type{std::move(done)...};
        }
    }
};

// The operators saved as their fields, with the checks of their `make`.
template <class... F>
struct MadeTable : F... {
    using F::pick...;
};
using MadeOperators = MadeTable<
    // points (at least 1).
    MadeFrom<&op::crossover::PointCrossover::points>,
    // eta, alpha: an f64, 0 or more and finite.
    MadeFrom<&op::crossover::SimulatedBinaryCrossover::eta>,
    MadeFrom<&op::crossover::BlendCrossover::alpha>,
    // The mode.
    MadeFrom<&op::mutate::UniformMutation::mode>, MadeFrom<&op::mutate::BitFlip::mode>,
    // The mode, then sigma (positive, finite) or eta (0 or more, finite).
    MadeFrom<&op::mutate::GaussianMutation::mode, &op::mutate::GaussianMutation::sigma>,
    MadeFrom<&op::mutate::PolynomialMutation::mode, &op::mutate::PolynomialMutation::eta>,
    // count (at least 1).
    MadeFrom<&op::mutate::SwapMutation::count>,
    // size (1 to 2^24).
    MadeFrom<&op::select::Tournament::size>,
    // pressure in [1, 2].
    MadeFrom<&op::select::Rank::pressure>,
    // fraction in (0, 1].
    MadeFrom<&op::select::Truncation::fraction>,
    // size, then bucket_ratio as an option (in (0, 1] when present).
    MadeFrom<&op::select::LexicographicTournament::size,
             &op::select::LexicographicTournament::bucket_ratio>,
    // fitness_size, parsimony in [1, 2], size_first as one byte 0 or 1.
    MadeFrom<&op::select::DoubleTournament::fitness_size, &op::select::DoubleTournament::parsimony,
             &op::select::DoubleTournament::size_first>>;

template <class T>
    requires requires { MadeOperators::pick(std::type_identity<T>{}); }
struct Codec<T> : decltype(MadeOperators::pick(std::type_identity<T>{})){};

#define BRENVALD_OPERATOR_CODEC(T)                \
    template <>                                   \
    struct Codec<T> {                             \
        static void write(Writer& w, const T& v); \
        static Decoded<T> read(Reader& r);        \
    }

// The variant index (0 per gene, 1 count), then the Chance or the count (at least 1).
BRENVALD_OPERATOR_CODEC(op::mutate::Mode);
// The weight as an option; a weight present must lie in [0, 1].
BRENVALD_OPERATOR_CODEC(op::crossover::ArithmeticCrossover);
// learning_rate as an option, then min_step (0 < min_step <= 10).
BRENVALD_OPERATOR_CODEC(op::mutate::SelfAdaptiveMutation);

// The probability, in [0, 1].
BRENVALD_OPERATOR_CODEC(op::UniformCrossover);
// The variant index (0 to 8), then the variant's fields; a Tarpeian holds
// its inner selection in this same form, which must not be a Tarpeian (the
// reader refuses one at its index, before reading further).
BRENVALD_OPERATOR_CODEC(op::AnySelect);
// The saved form of a selection that is not a Tarpeian one.
BRENVALD_OPERATOR_CODEC(op::InnerSelect);

#undef BRENVALD_OPERATOR_CODEC

// The run-time crossover and mutation choices: the variant index (one byte),
// then the held operator's saved form; an index beyond the choices is refused.
template <class T>
struct ChoiceCodec {
    static void write(Writer& w, const T& v) { serial::write(w, v.variant()); }
    static Decoded<T> read(Reader& r) {
        auto v = serial::read<typename T::Variant>(r);
        if (!v) return fail(v.error());
        return T(std::move(*v));
    }
};

template <>
struct Codec<op::RealCrossover> : ChoiceCodec<op::RealCrossover> {};
template <>
struct Codec<op::ListCrossover> : ChoiceCodec<op::ListCrossover> {};
template <>
struct Codec<op::OrderCrossovers> : ChoiceCodec<op::OrderCrossovers> {};
template <>
struct Codec<op::RealMutation> : ChoiceCodec<op::RealMutation> {};
template <>
struct Codec<op::OrderMutation> : ChoiceCodec<op::OrderMutation> {};

// The inner selection, then the rate (in (0, 1]).
template <class Inner>
struct Codec<op::select::Tarpeian<Inner>>
    : MadeFrom<&op::select::Tarpeian<Inner>::inner, &op::select::Tarpeian<Inner>::rate> {};

}  // namespace brenvald::serial
