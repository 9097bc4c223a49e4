/*
 * Writes each search space or genome as its defining data and reads the fields back in the same
 * order, so each write and read pair must change together. Reading stops at the first field that
 * fails to decode and passes that error on. The search spaces, and the genomes whose data can
 * contradict themselves, then go through the type's own constructor check, and a failure there
 * comes back as Refused. The plain gene vectors are wrapped without such a check.
 */
#include "serial/genome.hpp"

#include <functional>
#include <vector>

namespace brenvald::serial {

using genome::adaptive::AdaptiveReal;
using genome::adaptive::AdaptiveReals;
using genome::binary::Binary;
using genome::binary::Bits;
using genome::integer::Integer;
using genome::integer::Integers;
using genome::permutation::Order;
using genome::permutation::Permutation;
using genome::real::Real;
using genome::real::Reals;

namespace {

// A constructor's error is dropped: only Refused goes back.
template <class T>
Decoded<T> checked(Result<T> made) {
    if (!made) return fail(DecodeError::Refused);
    // The constructor hands back a Result, so the value is moved out and wrapped again as a
    // Decoded.
    return std::move(*made);
}

// T::make of one saved value, which `read` reads (a refusal gives Refused).
template <class T, class Read>
Decoded<T> made_from(Reader& r, Read read) {
    // std::invoke lets `read` be either a free function taking the reader or a member pointer such
    // as &Reader::index.
    auto v = std::invoke(read, r);
    if (!v) return fail(v.error());
    return checked(T::make(std::move(*v)));
}

// T holding one saved V.
template <class T, class V>
Decoded<T> holding(Reader& r) {
    auto v = serial::read<V>(r);
    if (!v) return fail(v.error());
    // Nothing is checked here beyond V's own decoding.
    return T(std::move(*v));
}

}  // namespace

void Codec<Real>::write(Writer& w, const Real& s) { serial::write(w, s.bounds()); }

Decoded<Real> Codec<Real>::read(Reader& r) {
    return made_from<Real>(r, serial::read<std::vector<genome::real::Range>>);
}

void Codec<Reals>::write(Writer& w, const Reals& g) { serial::write(w, g.genes); }

Decoded<Reals> Codec<Reals>::read(Reader& r) { return holding<Reals, std::vector<double>>(r); }

void Codec<Integer>::write(Writer& w, const Integer& s) { serial::write(w, s.bounds()); }

Decoded<Integer> Codec<Integer>::read(Reader& r) {
    return made_from<Integer>(r, serial::read<std::vector<genome::integer::Range>>);
}

void Codec<Integers>::write(Writer& w, const Integers& g) { serial::write(w, g.genes); }

Decoded<Integers> Codec<Integers>::read(Reader& r) {
    return holding<Integers, std::vector<std::int64_t>>(r);
}

void Codec<Binary>::write(Writer& w, const Binary& s) { w.index(s.len()); }

Decoded<Binary> Codec<Binary>::read(Reader& r) { return made_from<Binary>(r, &Reader::index); }

void Codec<Bits>::write(Writer& w, const Bits& g) {
    // The count and words are written by hand in the layout that the vector reader below decodes:
    // 70 bits give the count 2, two words, then 70.
    w.index(g.words().size());
    for (std::uint64_t word : g.words()) w.u64(word);
    w.index(g.len());
}

Decoded<Bits> Codec<Bits>::read(Reader& r) {
    auto words = serial::read<std::vector<std::uint64_t>>(r);
    if (!words) return fail(words.error());
    auto len = r.index();
    if (!len) return fail(len.error());
    // Words and length are checked together, since neither shows a mismatch alone: one word with a
    // length of 70 is refused.
    auto bits = Bits::from_words(std::move(*words), *len);
    if (!bits) return fail(DecodeError::Refused);
    return std::move(*bits);
}

void Codec<Permutation>::write(Writer& w, const Permutation& s) { w.index(s.len()); }

Decoded<Permutation> Codec<Permutation>::read(Reader& r) {
    return made_from<Permutation>(r, &Reader::index);
}

void Codec<Order>::write(Writer& w, const Order& g) {
    // Same layout as a vector of indices, which read decodes: the order 2, 0, 1 is written as 3,
    // 2, 0, 1.
    w.index(g.len());
    for (std::size_t entry : g.entries()) w.index(entry);
}

Decoded<Order> Codec<Order>::read(Reader& r) {
    return made_from<Order>(r, serial::read<std::vector<std::size_t>>);
}

void Codec<AdaptiveReal>::write(Writer& w, const AdaptiveReal& s) {
    serial::write(w, s.real());
    w.f64(s.initial_step());
}

Decoded<AdaptiveReal> Codec<AdaptiveReal>::read(Reader& r) {
    // The step is read only once the ranges have been accepted.
    auto real = serial::read<Real>(r);
    if (!real) return fail(real.error());
    auto step = r.f64();
    if (!step) return fail(step.error());
    // The ranges passed Real's check when they were read, so a bad step is what remains to be
    // refused here.
    return checked(AdaptiveReal::make(std::move(*real), *step));
}

void Codec<AdaptiveReals>::write(Writer& w, const AdaptiveReals& g) {
    serial::write(w, g.genes);
    w.f64(g.step);
}

Decoded<AdaptiveReals> Codec<AdaptiveReals>::read(Reader& r) {
    auto genes = serial::read<std::vector<double>>(r);
    if (!genes) return fail(genes.error());
    auto step = r.f64();
    if (!step) return fail(step.error());
    // Unlike AdaptiveReal above, genes and step are joined without a constructor check.
    return AdaptiveReals(std::move(*genes), *step);
}

}  // namespace brenvald::serial
