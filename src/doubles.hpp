#pragma once
// Tests of one double that many places make: bit-for-bit equality (a NaN
// equals only the same NaN, -0 differs from +0) and the finite ranges that
// settings must lie in (NaN fails both).
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace brenvald {

inline bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The same length and every value the same bits.
inline bool same_bits(std::span<const double> a, std::span<const double> b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// x > 0 and finite (subnormals pass).
inline bool positive_finite(double x) { return x > 0.0 && x <= 1.7976931348623157e308; }
// x >= 0 (-0.0 counts as 0) and finite.
inline bool non_negative_finite(double x) { return x >= 0.0 && x <= 1.7976931348623157e308; }

}  // namespace brenvald
