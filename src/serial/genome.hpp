#pragma once
// Saved forms of the search spaces and genomes of the vector genome kinds.
// Only the defining data of a search space are saved; its reader applies the
// constructor's checks again and rebuilds what derives from them.
#include <cstdint>

#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/genome.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "serial/codec.hpp"

namespace brenvald::serial {

// lo, then hi.
template <class T>
struct Codec<genome::Bound<T>> {
    static void write(Writer& w, const genome::Bound<T>& b) { write_all(w, b.lo, b.hi); }
    static Decoded<genome::Bound<T>> read(Reader& r) {
        genome::Bound<T> b{};
        if (auto ok = read_all(r, b.lo, b.hi); !ok) return fail(ok.error());
        return b;
    }
};

// The ranges (f64 pairs); refused where Real::make refuses them.
template <>
struct Codec<genome::real::Real> {
    static void write(Writer& w, const genome::real::Real& s);
    static Decoded<genome::real::Real> read(Reader& r);
};

// The genes, a sequence of f64, taken as stored.
template <>
struct Codec<genome::real::Reals> {
    static void write(Writer& w, const genome::real::Reals& g);
    static Decoded<genome::real::Reals> read(Reader& r);
};

// The ranges (zigzag i64 pairs); refused where Integer::make refuses them.
template <>
struct Codec<genome::integer::Integer> {
    static void write(Writer& w, const genome::integer::Integer& s);
    static Decoded<genome::integer::Integer> read(Reader& r);
};

// The genes, a sequence of i64, taken as stored.
template <>
struct Codec<genome::integer::Integers> {
    static void write(Writer& w, const genome::integer::Integers& g);
    static Decoded<genome::integer::Integers> read(Reader& r);
};

// The number of bits; 0 and more than 2^24 refused.
template <>
struct Codec<genome::binary::Binary> {
    static void write(Writer& w, const genome::binary::Binary& s);
    static Decoded<genome::binary::Binary> read(Reader& r);
};

// The words (u64), then the number of bits; refused unless there are exactly
// ceil(len / 64) words and no bit is set past the length.
template <>
struct Codec<genome::binary::Bits> {
    static void write(Writer& w, const genome::binary::Bits& g);
    static Decoded<genome::binary::Bits> read(Reader& r);
};

// The length; 0 and more than 2^24 refused.
template <>
struct Codec<genome::permutation::Permutation> {
    static void write(Writer& w, const genome::permutation::Permutation& s);
    static Decoded<genome::permutation::Permutation> read(Reader& r);
};

// The entries, a sequence of indices; refused unless a permutation of 0..n-1.
template <>
struct Codec<genome::permutation::Order> {
    static void write(Writer& w, const genome::permutation::Order& g);
    static Decoded<genome::permutation::Order> read(Reader& r);
};

// The Real, then the initial step (f64), which must be positive and finite.
template <>
struct Codec<genome::adaptive::AdaptiveReal> {
    static void write(Writer& w, const genome::adaptive::AdaptiveReal& s);
    static Decoded<genome::adaptive::AdaptiveReal> read(Reader& r);
};

// The genes (f64), then the step (f64), taken as stored.
template <>
struct Codec<genome::adaptive::AdaptiveReals> {
    static void write(Writer& w, const genome::adaptive::AdaptiveReals& g);
    static Decoded<genome::adaptive::AdaptiveReals> read(Reader& r);
};

}  // namespace brenvald::serial
