// Saved forms of the core types whose readers check what they read.
#include <array>
#include <cmath>

#include "serial/core.hpp"

namespace brenvald::serial {

void Codec<fitness::Fitness>::write(Writer& w, const fitness::Fitness& f) {
    w.f64(f.value());
    w.f64(f.violation());
}

Decoded<fitness::Fitness> Codec<fitness::Fitness>::read(Reader& r) {
    // One check covers both eight-byte doubles, so the two reads below are dereferenced without a
    // test of their own; a further field would have to raise the 16.
    if (r.remaining() < 16) return fail(DecodeError::EndOfData);
    double value = *r.f64();
    double violation = *r.f64();
    // NaN is tested before constrained is called, so the violation stored beside it is consumed
    // but has no effect on the result.
    if (std::isnan(value)) return fitness::Fitness::invalid();
    auto f = fitness::Fitness::constrained(value, violation);
    if (!f) return fail(DecodeError::Refused);
    return *f;
}

void Codec<rng::StreamRng>::write(Writer& w, const rng::StreamRng& s) {
    std::array<std::uint8_t, 32> key;
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            // Each key word goes out lowest byte first by shifts, so the saved bytes don't depend
            // on the host's byte order: 0x04030201 is stored as 01 02 03 04.
            key[4 * i + k] = static_cast<std::uint8_t>(s.key()[i] >> (8 * k));
        }
    }
    w.bytes(key);
    w.u64(s.stream());
    w.u128(s.word_position());
    serial::write(w, s.spare());
}

Decoded<rng::StreamRng> Codec<rng::StreamRng>::read(Reader& r) {
    auto bytes = r.bytes(32);
    if (!bytes) return fail(bytes.error());
    rng::StreamRng::Key key;
    for (std::size_t i = 0; i < 8; ++i) {
        // Cleared first because the four bytes are ORed in: 01 02 03 04 builds 0x01, 0x0201,
        // 0x030201, then 0x04030201.
        key[i] = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            key[i] |= static_cast<std::uint32_t>((*bytes)[4 * i + k]) << (8 * k);
        }
    }
    auto stream = r.u64();
    if (!stream) return fail(stream.error());
    auto position = r.u128();
    if (!position) return fail(position.error());
    // The counter holds 64 bits: a position past 2^68 names no block, so it is
    // refused rather than cut to its low bits.
    if (*position >= rng::StreamRng::word_position_limit) return fail(DecodeError::Refused);
    auto spare = serial::read<std::optional<double>>(r);
    if (!spare) return fail(spare.error());
    auto s = rng::StreamRng::restore(key, *stream, *position, *spare);
    if (!s) return fail(DecodeError::Refused);
    return std::move(*s);
}

void Codec<rng::Chance>::write(Writer& w, const rng::Chance& c) {
    using K = rng::Chance::Kind;
    // The enumerator's numeric value is the saved index, so reordering the kinds changes the
    // meaning of states already saved, and the count of 5 in read must keep up with the enum.
    w.variant(static_cast<std::uint32_t>(c.kind()));
    if (c.kind() == K::threshold || c.kind() == K::geometric) w.u64(c.threshold_value());
    if (c.kind() == K::geometric) w.f64(c.log_q());
}

Decoded<rng::Chance> Codec<rng::Chance>::read(Reader& r) {
    using K = rng::Chance::Kind;
    auto i = r.variant(5);
    if (!i) return fail(i.error());
    switch (static_cast<K>(*i)) {
        case K::never:
            return rng::Chance::never();
        case K::always:
            return rng::Chance::always();
        case K::half:
            return rng::Chance::half();
        case K::threshold: {
            auto t = r.u64();
            if (!t) return fail(t.error());
            return rng::Chance::threshold(*t);
        }
        case K::geometric: {
            auto t = r.u64();
            if (!t) return fail(t.error());
            auto l = r.f64();
            if (!l) return fail(l.error());
            return rng::Chance::geometric(*t, *l);
        }
    }
    // Not reached while the kinds are numbered 0 to 4, since variant(5) has already refused larger
    // indexes; it gives the function a result after a switch without a default.
    return fail(DecodeError::Refused);
}

}  // namespace brenvald::serial
