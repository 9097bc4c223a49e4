#pragma once
// Saved forms of the core types: objective directions, fitness values, random
// streams, Bernoulli samplers, individuals and populations.
#include <cstdint>
#include <optional>
#include <vector>

#include "fitness.hpp"
#include "individual.hpp"
#include "population.hpp"
#include "rng.hpp"
#include "serial/codec.hpp"

namespace brenvald::serial {

// One byte: 0 Maximize, 1 Minimize; any other index is refused.
template <>
struct Codec<fitness::Objective> : EnumCodec<fitness::Objective, 2> {};

// value (f64), then violation (f64). Any NaN value reads as the invalid
// fitness; otherwise Fitness::constrained applies again (-0.0 reads as +0.0).
template <>
struct Codec<fitness::Fitness> {
    static void write(Writer& w, const fitness::Fitness& f);
    static Decoded<fitness::Fitness> read(Reader& r);
};

// The 32 key bytes, the stream id (u64), the word position of the next word
// handed out (u128, below 2^68), then the spare deviate as an optional f64.
// The stream read back continues with the same draws.
template <>
struct Codec<rng::StreamRng> {
    static void write(Writer& w, const rng::StreamRng& s);
    static Decoded<rng::StreamRng> read(Reader& r);
};

// The variant index (never, always, half, threshold, geometric), then t (u64)
// for threshold, t and l (f64) for geometric; taken as stored.
template <>
struct Codec<rng::Chance> {
    static void write(Writer& w, const rng::Chance& c);
    static Decoded<rng::Chance> read(Reader& r);
};

// genome, the evaluation as an optional value, age (u32).
template <class G, class E>
struct Codec<individual::Individual<G, E>> {
    using I = individual::Individual<G, E>;
    static void write(Writer& w, const I& v) { write_all(w, v.genome, v.fitness, v.age); }
    static Decoded<I> read(Reader& r) {
        auto genome = serial::read<G>(r);
        if (!genome) return fail(genome.error());
        auto evaluation = serial::read<std::optional<E>>(r);
        if (!evaluation) return fail(evaluation.error());
        auto age = r.u32();
        if (!age) return fail(age.error());
        return I(std::move(*genome), std::move(*evaluation), *age);
    }
};

// A sequence of individuals; an empty one is accepted.
template <class G>
struct Codec<population::Population<G>> {
    using P = population::Population<G>;
    static void write(Writer& w, const P& p) { serial::write(w, p.individuals); }
    static Decoded<P> read(Reader& r) {
        auto v = serial::read<std::vector<individual::Individual<G>>>(r);
        if (!v) return fail(v.error());
        return P(std::move(*v));
    }
};

}  // namespace brenvald::serial
