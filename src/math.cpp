#include "math.hpp"

#include <bit>
#include <cstdint>
#include <limits>

namespace brenvald::math {

namespace {

constexpr double ln2_hi = std::bit_cast<double>(std::uint64_t{0x3FE62E42FEE00000});
constexpr double ln2_lo = std::bit_cast<double>(std::uint64_t{0x3DEA39EF35793C76});
constexpr double Lg1 = std::bit_cast<double>(std::uint64_t{0x3FE5555555555593});
constexpr double Lg2 = std::bit_cast<double>(std::uint64_t{0x3FD999999997FA04});
constexpr double Lg3 = std::bit_cast<double>(std::uint64_t{0x3FD2492494229359});
constexpr double Lg4 = std::bit_cast<double>(std::uint64_t{0x3FCC71C51D8E78AF});
constexpr double Lg5 = std::bit_cast<double>(std::uint64_t{0x3FC7466496CB03DE});
constexpr double Lg6 = std::bit_cast<double>(std::uint64_t{0x3FC39A09D078C69F});
constexpr double Lg7 = std::bit_cast<double>(std::uint64_t{0x3FC2F112DF3E5244});

std::int32_t high_word(double x) {
    return static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(x) >> 32);
}

double with_high_word(double x, std::uint32_t hi) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    return std::bit_cast<double>((bits & 0xFFFFFFFFu) | (std::uint64_t{hi} << 32));
}

}  // namespace

double ln(double x) {
    constexpr double quiet_nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    if (x != x || x < 0) return quiet_nan;
    if (x == 0) return -std::numeric_limits<double>::infinity();
    if (bits == 0x7FF0000000000000u) return x;
    std::int32_t k = -1023;
    if (bits < 0x0010000000000000u) {  // subnormal
        x *= 0x1p54;
        k = -1077;
    }
    std::int32_t hx = high_word(x);
    k += hx >> 20;
    std::int32_t m = hx & 0xFFFFF;
    std::int32_t i = (m + 0x95F64) & 0x100000;
    x = with_high_word(x, static_cast<std::uint32_t>(m | (i ^ 0x3FF00000)));
    k += i >> 20;
    double f = x - 1.0;
    double dk = static_cast<double>(k);
    if (((m + 2) & 0xFFFFF) < 3) {
        if (f == 0.0) {
            if (k == 0) return 0.0;
            return dk * ln2_hi + dk * ln2_lo;
        }
        double r = f * f * (0.5 - 0.33333333333333333 * f);
        if (k == 0) return f - r;
        return dk * ln2_hi - ((r - dk * ln2_lo) - f);
    }
    double s = f / (2.0 + f);
    double z = s * s;
    double w = z * z;
    double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    double r = t2 + t1;
    if (((m - 0x6147A) | (0x6B851 - m)) > 0) {
        double hfsq = 0.5 * f * f;
        if (k == 0) return f - (hfsq - s * (hfsq + r));
        return dk * ln2_hi - ((hfsq - (s * (hfsq + r) + dk * ln2_lo)) - f);
    }
    if (k == 0) return f - s * (f - r);
    return dk * ln2_hi - ((s * (f - r) - dk * ln2_lo) - f);
}

}  // namespace brenvald::math
