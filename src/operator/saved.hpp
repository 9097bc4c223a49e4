#pragma once
// Saved forms of the operators. Every reader checks the values it read as
// the operator's constructor checks them, so a damaged or foreign checkpoint
// is refused instead of reaching the operator (a tournament of 0 or 2^64
// contestants, a count of 0, a negative eta, a floor of the step size above
// its ceiling).
#include "operator/choice.hpp"
#include "operator/crossover.hpp"
#include "operator/mutate.hpp"
#include "operator/permutation.hpp"
#include "operator/select.hpp"
#include "serial/codec.hpp"
#include "serial/core.hpp"

namespace brenvald::serial {

#define BRENVALD_OPERATOR_CODEC(T)                \
    template <>                                   \
    struct Codec<T> {                             \
        static void write(Writer& w, const T& v); \
        static Decoded<T> read(Reader& r);        \
    }

// The variant index (0 per gene, 1 count), then the Chance or the count (at least 1).
BRENVALD_OPERATOR_CODEC(op::mutate::Mode);
// points (at least 1).
BRENVALD_OPERATOR_CODEC(op::crossover::PointCrossover);
// eta, alpha: an f64, 0 or more and finite.
BRENVALD_OPERATOR_CODEC(op::crossover::SimulatedBinaryCrossover);
BRENVALD_OPERATOR_CODEC(op::crossover::BlendCrossover);
// The weight as an option; a weight present must lie in [0, 1].
BRENVALD_OPERATOR_CODEC(op::crossover::ArithmeticCrossover);
// The mode.
BRENVALD_OPERATOR_CODEC(op::mutate::UniformMutation);
BRENVALD_OPERATOR_CODEC(op::mutate::BitFlip);
// The mode, then sigma (positive, finite) or eta (0 or more, finite).
BRENVALD_OPERATOR_CODEC(op::mutate::GaussianMutation);
BRENVALD_OPERATOR_CODEC(op::mutate::PolynomialMutation);
// learning_rate as an option, then min_step (0 < min_step <= 10).
BRENVALD_OPERATOR_CODEC(op::mutate::SelfAdaptiveMutation);
// count (at least 1).
BRENVALD_OPERATOR_CODEC(op::mutate::SwapMutation);
// size (1 to 2^24).
BRENVALD_OPERATOR_CODEC(op::select::Tournament);
// pressure in [1, 2].
BRENVALD_OPERATOR_CODEC(op::select::Rank);
// fraction in (0, 1].
BRENVALD_OPERATOR_CODEC(op::select::Truncation);
// size, then bucket_ratio as an option (in (0, 1] when present).
BRENVALD_OPERATOR_CODEC(op::select::LexicographicTournament);
// fitness_size, parsimony in [1, 2], size_first as one byte 0 or 1.
BRENVALD_OPERATOR_CODEC(op::select::DoubleTournament);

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
struct Codec<op::select::Tarpeian<Inner>> {
    using T = op::select::Tarpeian<Inner>;
    static void write(Writer& w, const T& v) {
        serial::write(w, v.inner());
        w.f64(v.rate());
    }
    static Decoded<T> read(Reader& r) {
        auto inner = serial::read<Inner>(r);
        if (!inner) return fail(inner.error());
        auto rate = r.f64();
        if (!rate) return fail(rate.error());
        auto t = T::make(std::move(*inner), *rate);
        if (!t) return fail(DecodeError::Refused);
        return std::move(*t);
    }
};

}  // namespace brenvald::serial
