#pragma once
// Tests of one double that many places make: bit-for-bit equality (a NaN
// equals only the same NaN, -0 differs from +0) and the finite ranges that
// settings must lie in (NaN fails both).
#include <bit>
#include <cstdint>

namespace brenvald {

inline bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// x > 0 and finite (subnormals pass).
inline bool positive_finite(double x) { return x > 0.0 && x <= 1.7976931348623157e308; }
// x >= 0 (-0.0 counts as 0) and finite.
inline bool non_negative_finite(double x) { return x >= 0.0 && x <= 1.7976931348623157e308; }

}  // namespace brenvald
