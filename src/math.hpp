#pragma once
// Elementary functions that give the same bits on every platform and processor.
// `exp`, `ln` and `erfcx` are our own code; the rest forward to SLEEF's
// deterministic scalar variants (no FMA), never to the C library.
// All are pure and thread-safe.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "math_rows.hpp"

namespace brenvald::math {

// Defined below, inline: the operators call them once or more per gene.
inline double exp(double x) noexcept;
inline double ln(double x) noexcept;
// exp(x^2) * erfc(x), finite where erfc underflows.
double erfcx(double x) noexcept;

#define BRENVALD_MATH_ONE_VALUE(name, sleef, bound) double name(double x) noexcept;
BRENVALD_MATH_SLEEF_UNARY(BRENVALD_MATH_ONE_VALUE)
#undef BRENVALD_MATH_ONE_VALUE
double sinh(double x) noexcept;
double cosh(double x) noexcept;
// Angle of the point (x, y).
double atan2(double y, double x) noexcept;
// x to the power y.
double powf(double x, double y) noexcept;
double hypot(double x, double y) noexcept;

// f64 -> u64 truncating towards zero; NaN and negatives give 0, 2^64 and above
// give 2^64 - 1 (a plain cast of those is undefined).
constexpr std::uint64_t saturating_u64(double x) noexcept {
    if (!(x > 0.0)) return 0;
    if (x >= 0x1p64) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(x);
}

// The same functions over many values, two or four at a time (SLEEF's
// entry points, and lane forms of our exp and ln); each lane gives the bits
// of the one-value function.
// out[i] = f(x[i * stride]) (and y[i * y_stride]) for i < n; out may be x or y
// when their stride is 1.
// Whether this CPU runs the AVX2 paths (each with a portable twin giving the
// same bits).
bool cpu_has_avx2() noexcept;

namespace lanes {
using Unary = void (*)(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept;
using Binary = void (*)(const double* x, std::int64_t x_stride, const double* y,
                        std::int64_t y_stride, std::size_t n, double* out) noexcept;

// Ours, as math::exp and math::ln. Each takes four lanes at a time where
// the CPU has AVX2 and the values are contiguous; the two-lane forms never
// do.
void exp(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept;
void exp_two_lanes(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept;
void ln(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept;
void ln_two_lanes(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept;
// SLEEF's.
#define BRENVALD_MATH_LANES(name, sleef, bound) \
    void name(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept;
BRENVALD_MATH_SLEEF_UNARY(BRENVALD_MATH_LANES)
#undef BRENVALD_MATH_LANES
// One value at a time, as math::sinh and math::cosh.
void sinh(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept;
void cosh(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept;
void atan2(const double* y, std::int64_t y_stride, const double* x, std::int64_t x_stride,
           std::size_t n, double* out) noexcept;
void powf(const double* x, std::int64_t x_stride, const double* y, std::int64_t y_stride,
          std::size_t n, double* out) noexcept;
void hypot(const double* x, std::int64_t x_stride, const double* y, std::int64_t y_stride,
           std::size_t n, double* out) noexcept;
}  // namespace lanes

struct SinCos {
    double sin;
    double cos;
};
// The sine and the cosine of one argument, computed together.
SinCos sincos(double x) noexcept;

namespace detail {

constexpr double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// The classic constants of the exp and ln reductions, bit for bit.
constexpr double ln2_hi = from_bits(0x3FE62E42FEE00000);
constexpr double ln2_lo = from_bits(0x3DEA39EF35793C76);
constexpr double invln2 = from_bits(0x3FF71547652B82FE);
constexpr double P1 = from_bits(0x3FC555555555553E);
constexpr double P2 = from_bits(0xBF66C16C16BEBD93);
constexpr double P3 = from_bits(0x3F11566AAF25DE2C);
constexpr double P4 = from_bits(0xBEBBBD41C5D26BF1);
constexpr double P5 = from_bits(0x3E66376972BEA4D0);
constexpr double Lg1 = from_bits(0x3FE5555555555593);
constexpr double Lg2 = from_bits(0x3FD999999997FA04);
constexpr double Lg3 = from_bits(0x3FD2492494229359);
constexpr double Lg4 = from_bits(0x3FCC71C51D8E78AF);
constexpr double Lg5 = from_bits(0x3FC7466496CB03DE);
constexpr double Lg6 = from_bits(0x3FC39A09D078C69F);
constexpr double Lg7 = from_bits(0x3FC2F112DF3E5244);

constexpr double exp_overflow = 709.782712893384;     // 0x40862E42FEFA39EF
constexpr double exp_underflow = -745.1332191019411;  // 0xC0874910D52D3051
constexpr double two_m1000 = from_bits(0x0170000000000000);
constexpr double two_54 = from_bits(0x4350000000000000);
constexpr double quiet_nan = from_bits(0x7FF8000000000000);
constexpr double infinity = from_bits(0x7FF0000000000000);

inline std::uint32_t high_word(double x) {
    return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32);
}

inline double with_high_word(double x, std::uint32_t hi) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    bits = (static_cast<std::uint64_t>(hi) << 32) | (bits & 0xFFFFFFFFu);
    return std::bit_cast<double>(bits);
}

// Adds k to the exponent field: integer addition of k * 2^52 to the bit pattern.
inline double add_to_exponent(double y, std::int32_t k) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(y);
    bits += static_cast<std::uint64_t>(static_cast<std::int64_t>(k)) << 52;
    return std::bit_cast<double>(bits);
}

// a when c, else b, without a branch.
inline double pick(bool c, double a, double b) {
    const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(c);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                                 (std::bit_cast<std::uint64_t>(b) & ~mask));
}

}  // namespace detail

inline double exp(double x) noexcept {
    using namespace detail;
    const std::uint32_t hx = high_word(x);
    const bool negative = (hx >> 31) != 0;
    const std::uint32_t h = hx & 0x7FFFFFFFu;

    if (h > 0x40862E41u) {
        if (x != x) return x;  // the argument's own NaN, unchanged
        if (x > exp_overflow) return infinity;
        if (x < exp_underflow) return 0.0;
    }

    std::int32_t k;
    double hi;
    double lo;
    if (h <= 0x3FD62E42u) {
        if (h < 0x3E300000u) return 1.0 + x;
        const double t = x * x;
        const double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
        return 1.0 - ((x * c) / (c - 2.0) - x);
    } else if (h < 0x3FF0A2B2u) {
        if (!negative) {
            k = 1;
            hi = x - ln2_hi;
            lo = ln2_lo;
        } else {
            k = -1;
            hi = x + ln2_hi;
            lo = -ln2_lo;
        }
    } else {
        // |x| < 746 here, so the truncation fits 32 bits.
        k = static_cast<std::int32_t>(negative ? invln2 * x - 0.5 : invln2 * x + 0.5);
        const double dk = k;
        hi = x - dk * ln2_hi;  // exact
        lo = dk * ln2_lo;
    }

    const double r = hi - lo;
    const double t = r * r;
    const double c = r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    if (k >= -1021) return add_to_exponent(y, k);
    return add_to_exponent(y, k + 1000) * two_m1000;
}

inline double ln(double x) noexcept {
    using namespace detail;
    if (x != x || x < 0.0) return quiet_nan;  // never the argument's own NaN
    if (x == 0.0) return -infinity;
    if (x == infinity) return infinity;

    std::int32_t k = -1023;
    std::uint32_t hx = high_word(x);
    if (hx < 0x00100000u) {  // subnormal
        x *= two_54;
        k = -1077;
        hx = high_word(x);
    }
    k += static_cast<std::int32_t>(hx >> 20);
    const std::uint32_t m = hx & 0x000FFFFFu;
    const std::uint32_t i = (m + 0x95F64u) & 0x100000u;
    x = with_high_word(x, m | (i ^ 0x3FF00000u));  // now in [sqrt(2)/2, sqrt(2))
    k += static_cast<std::int32_t>(i >> 20);
    const double f = x - 1.0;
    const double dk = k;

    if (((hx + 2) & 0x000FFFFFu) < 3) {  // f within about 2^-20 of 0
        if (f == 0.0) return dk * ln2_hi + dk * ln2_lo;
        const double R = f * f * (0.5 - 0.33333333333333333 * f);
        if (k == 0) return f - R;
        return dk * ln2_hi - ((R - dk * ln2_lo) - f);
    }

    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    const double R = t2 + t1;
    const auto mi = static_cast<std::int32_t>(m);
    if (((mi - 0x6147A) | (0x6B851 - mi)) > 0) {
        const double hfsq = 0.5 * f * f;
        if (k == 0) return f - (hfsq - s * (hfsq + R));
        return dk * ln2_hi - ((hfsq - (s * (hfsq + R) + dk * ln2_lo)) - f);
    }
    if (k == 0) return f - s * (f - R);
    return dk * ln2_hi - ((s * (f - R) - dk * ln2_lo) - f);
}

}  // namespace brenvald::math
