#pragma once
// The IEEE 754 total order of doubles as unsigned keys:
// -NaN < -inf < negatives < -0 < +0 < positives < +inf < +NaN. The one key
// every ranking and sort of doubles uses.
#include <bit>
#include <cstdint>

namespace brenvald {

inline std::uint64_t total_key(double x) {
    auto bits = std::bit_cast<std::uint64_t>(x);
    // Negative values reverse their order; positive ones move above them.
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

inline double from_total_key(std::uint64_t k) {
    return std::bit_cast<double>((k >> 63) ? k & ~(std::uint64_t{1} << 63) : ~k);
}

inline bool total_less(double a, double b) { return total_key(a) < total_key(b); }

}  // namespace brenvald
