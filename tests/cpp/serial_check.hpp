#pragma once
// Checks every saved form goes through: the round trip, exact bytes, and a
// little fuzzing of the reader with damaged copies of valid bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "serial/codec.hpp"

namespace serial_check {

using Bytes = std::vector<std::uint8_t>;
using brenvald::serial::DecodeError;

inline std::string hex(const Bytes& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

// The outcomes the tables of reads compare error_of with.
inline constexpr std::optional<DecodeError> ok = std::nullopt;
inline constexpr auto End = std::optional(DecodeError::EndOfData);
inline constexpr auto Refused = std::optional(DecodeError::Refused);

// The byte strings one after another.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The objective count the readers below are given (0: none), for the
// multi-objective forms; set it with WithObjectives.
inline std::size_t objectives = 0;

struct WithObjectives {
    explicit WithObjectives(std::size_t m) : before(objectives) { objectives = m; }
    ~WithObjectives() { objectives = before; }
    std::size_t before;
};

inline brenvald::serial::Reader reader(const Bytes& b) {
    brenvald::serial::Reader r(b);
    if (objectives != 0) r.set_objectives(objectives);
    return r;
}

template <class T>
Bytes encode(const T& v) {
    return brenvald::serial::encode(v);
}

// Reads one T from the whole of `b`; leftover bytes are a test failure.
template <class T>
brenvald::serial::Decoded<T> decode(const Bytes& b) {
    auto r = reader(b);
    auto v = brenvald::serial::read<T>(r);
    if (v) {
        EXPECT_TRUE(r.at_end()) << "bytes left over after " << hex(b);
    }
    return v;
}

// The failure of reading `b` as a T, if any.
template <class T>
std::optional<DecodeError> error_of(const Bytes& b) {
    auto r = reader(b);
    auto v = brenvald::serial::read<T>(r);
    if (v) return std::nullopt;
    return v.error();
}

// Writes v, reads it back from exactly those bytes, and checks that the value
// read writes the same bytes again; every strict prefix of the bytes must fail
// with EndOfData (the encoding is self-delimiting). Returns the value read.
template <class T>
T round_trip(const T& v, bool prefixes = true) {
    Bytes b = encode(v);
    auto back = decode<T>(b);
    if (!back) {
        ADD_FAILURE() << "reading back failed: " << brenvald::serial::text(back.error())
                      << " on " << hex(b);
        return v;
    }
    EXPECT_EQ(hex(encode(*back)), hex(b)) << "the value read back writes other bytes";
    if (prefixes) {
        std::size_t step = b.size() > 4096 ? b.size() / 512 : 1;
        for (std::size_t n = 0; n < b.size(); n += step) {
            Bytes cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
            auto e = error_of<T>(cut);
            EXPECT_EQ(e, std::optional(DecodeError::EndOfData)) << "prefix of " << n << " bytes";
        }
    }
    return std::move(*back);
}

// A space read back (`back`) and a stream read back beside it draw what the
// originals draw, `draws` genomes, and each genome drawn round-trips too.
template <class Space, class Rng>
void same_draws(const Space& space, const Space& back, Rng& rng, int draws) {
    auto rng_back = round_trip(rng);
    for (int i = 0; i < draws; ++i) {
        auto g = space.random_genome(rng);
        EXPECT_EQ(back.random_genome(rng_back), g);
        EXPECT_EQ(round_trip(g), g);
    }
}

// Damaged copies of valid bytes (cut short, bits flipped, bytes inserted)
// must read back as an error or as a value that itself round-trips; never a
// crash, a throw, or a huge allocation. Seeded and deterministic.
template <class T>
void fuzz(const Bytes& valid, std::uint64_t seed, int rounds = 1000) {
    std::uint64_t s = seed;
    auto next = [&s] {
        s += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    for (int round = 0; round < rounds; ++round) {
        Bytes b = valid;
        std::uint64_t kind = next() % 4;
        if (kind == 0 || b.empty()) {
            b.resize(b.empty() ? 0 : next() % b.size());
            auto e = error_of<T>(b);
            EXPECT_EQ(e, std::optional(DecodeError::EndOfData)) << "cut to " << b.size();
            continue;
        }
        int flips = 1 + static_cast<int>(next() % 3);
        for (int f = 0; f < flips; ++f) {
            std::size_t at = next() % b.size();
            if (kind == 3) {
                b[at] = static_cast<std::uint8_t>(next());  // a whole byte replaced
            } else {
                b[at] ^= static_cast<std::uint8_t>(1u << (next() % 8));
            }
        }
        if (kind == 2) b.resize(next() % (b.size() + 1));
        try {
            auto r = reader(b);
            auto v = brenvald::serial::read<T>(r);
            if (v) {
                Bytes again = encode(*v);
                auto back = decode<T>(again);
                EXPECT_TRUE(back.has_value())
                    << "a value read from damaged bytes doesn't read back";
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "reader threw on damaged bytes: " << e.what() << " on " << hex(b);
        }
    }
}

// What the serial tests name unqualified: `using namespace serial_check::names;`.
namespace names {
using serial_check::Bytes;
using serial_check::cat;
using serial_check::End;
using serial_check::error_of;
using serial_check::hex;
using serial_check::ok;
using serial_check::Refused;
using serial_check::round_trip;
}  // namespace names

}  // namespace serial_check
