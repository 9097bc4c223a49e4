#include "math.hpp"

#include <emmintrin.h>
#include <sleef.h>

#include <bit>
#include <cstdint>

namespace brenvald::math {

double erfcx(double x) noexcept {
    if (x != x) return x;
    if (x >= 26.0) {
        // Asymptotic series, cut after its ninth term.
        const double y = 1.0 / x;
        const double z = (y * 0.5) * y;
        const double S =
            1.0 +
            z * (-1.0 +
                 z * (3.0 +
                      z * (-15.0 +
                           z * (105.0 +
                                z * (-945.0 + z * (10395.0 + z * (-135135.0 + z * 2027025.0)))))));
        return ((y * 1.1283791670955126) * 0.5) * S;
    }

    const double x2 = x * x;
    double E = math::exp(x2);
    if (E != detail::infinity) {
        // Correct for the rounding of x2: x * x = x2 + e exactly (Dekker).
        const double c = 134217729.0 * x;
        const double xh = c - (c - x);
        const double xl = x - xh;
        const double e = xl * xl + ((xh + xh) * xl + (xh * xh - x2));
        E = E + e * E;
    }
    if (x < 0.0) return (E + E) - erfcx(-x);
    return math::erfc(x) * E;
}

double sin(double x) noexcept { return Sleef_cinz_sind1_u10purec(x); }
double cos(double x) noexcept { return Sleef_cinz_cosd1_u10purec(x); }
double tan(double x) noexcept { return Sleef_cinz_tand1_u10purec(x); }
double asin(double x) noexcept { return Sleef_cinz_asind1_u10purec(x); }
double acos(double x) noexcept { return Sleef_cinz_acosd1_u10purec(x); }
double atan(double x) noexcept { return Sleef_cinz_atand1_u10purec(x); }
double atan2(double y, double x) noexcept { return Sleef_cinz_atan2d1_u10purec(y, x); }
double sinh(double x) noexcept { return Sleef_cinz_sinhd1_u10purec(x); }
double cosh(double x) noexcept { return Sleef_cinz_coshd1_u10purec(x); }
double tanh(double x) noexcept { return Sleef_cinz_tanhd1_u10purec(x); }
double exp2(double x) noexcept { return Sleef_cinz_exp2d1_u10purec(x); }
double exp_m1(double x) noexcept { return Sleef_cinz_expm1d1_u10purec(x); }
double log2(double x) noexcept { return Sleef_cinz_log2d1_u10purec(x); }
double log10(double x) noexcept { return Sleef_cinz_log10d1_u10purec(x); }
double ln_1p(double x) noexcept { return Sleef_cinz_log1pd1_u10purec(x); }
double cbrt(double x) noexcept { return Sleef_cinz_cbrtd1_u10purec(x); }
double powf(double x, double y) noexcept { return Sleef_cinz_powd1_u10purec(x, y); }
double hypot(double x, double y) noexcept { return Sleef_cinz_hypotd1_u05purec(x, y); }
double erfc(double x) noexcept { return Sleef_cinz_erfcd1_u15purec(x); }

namespace lanes {

namespace {

// Two values from x (a stride apart, as many arrays hold them).
inline __m128d pair(const double* x, std::int64_t stride, std::size_t i) {
    const auto at = static_cast<std::int64_t>(i) * stride;
    return _mm_set_pd(x[at + stride], x[at]);
}

template <auto Two, auto One>
void map1(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept {
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) _mm_storeu_pd(out + i, Two(pair(x, stride, i)));
    if (i < n) out[i] = One(x[static_cast<std::int64_t>(i) * stride]);
}

template <auto Two, auto One>
void map2(const double* x, std::int64_t x_stride, const double* y, std::int64_t y_stride,
          std::size_t n, double* out) noexcept {
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        _mm_storeu_pd(out + i, Two(pair(x, x_stride, i), pair(y, y_stride, i)));
    }
    if (i < n) {
        const auto j = static_cast<std::int64_t>(i);
        out[i] = One(x[j * x_stride], y[j * y_stride]);
    }
}

}  // namespace

#define BRENVALD_LANES1(name, sleef)                                                      \
    void name(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept { \
        map1<Sleef_cinz_##sleef##sse2, math::name>(x, stride, n, out);                    \
    }
BRENVALD_LANES1(sin, sind2_u10)
BRENVALD_LANES1(cos, cosd2_u10)
BRENVALD_LANES1(tan, tand2_u10)
BRENVALD_LANES1(asin, asind2_u10)
BRENVALD_LANES1(acos, acosd2_u10)
BRENVALD_LANES1(atan, atand2_u10)
BRENVALD_LANES1(sinh, sinhd2_u10)
BRENVALD_LANES1(cosh, coshd2_u10)
BRENVALD_LANES1(tanh, tanhd2_u10)
BRENVALD_LANES1(exp2, exp2d2_u10)
BRENVALD_LANES1(exp_m1, expm1d2_u10)
BRENVALD_LANES1(log2, log2d2_u10)
BRENVALD_LANES1(log10, log10d2_u10)
BRENVALD_LANES1(ln_1p, log1pd2_u10)
BRENVALD_LANES1(cbrt, cbrtd2_u10)
BRENVALD_LANES1(erfc, erfcd2_u15)
#undef BRENVALD_LANES1

void atan2(const double* y, std::int64_t y_stride, const double* x, std::int64_t x_stride,
           std::size_t n, double* out) noexcept {
    map2<Sleef_cinz_atan2d2_u10sse2, math::atan2>(y, y_stride, x, x_stride, n, out);
}
void powf(const double* x, std::int64_t x_stride, const double* y, std::int64_t y_stride,
          std::size_t n, double* out) noexcept {
    map2<Sleef_cinz_powd2_u10sse2, math::powf>(x, x_stride, y, y_stride, n, out);
}
void hypot(const double* x, std::int64_t x_stride, const double* y, std::int64_t y_stride,
           std::size_t n, double* out) noexcept {
    map2<Sleef_cinz_hypotd2_u05sse2, math::hypot>(x, x_stride, y, y_stride, n, out);
}

}  // namespace lanes

SinCos sincos(double x) noexcept {
    const Sleef_double_2 r = Sleef_cinz_sincosd1_u10purec(x);
    return {r.x, r.y};
}

}  // namespace brenvald::math
