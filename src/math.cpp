#include "math.hpp"
#include "math_avx.hpp"

#include <immintrin.h>
#include <sleef.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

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

#define BRENVALD_ONE_VALUE(name, sleef, bound) \
    double name(double x) noexcept { return Sleef_cinz_##sleef##1_##bound##purec(x); }
BRENVALD_MATH_SLEEF_UNARY(BRENVALD_ONE_VALUE)
#undef BRENVALD_ONE_VALUE
namespace {

// sinh and cosh reach the largest double at this |x|.
constexpr double HYPERBOLIC_EDGE = 710.4758600739439;

// SLEEF's sinh and cosh give infinity from |x| = 709.78 on, before the value
// overflows: there e^(|x|/2)^2 / 2, with the sign SLEEF gave. Every other
// value is SLEEF's as it is.
double past_sleef_overflow(double x, double r) noexcept {
    const double a = std::fabs(x);
    if (!(a > 709.0 && a <= HYPERBOLIC_EDGE) || std::fabs(r) != detail::infinity) return r;
    const double e = math::exp(a * 0.5);
    return std::copysign((0.5 * e) * e, r);
}

}  // namespace

double sinh(double x) noexcept { return past_sleef_overflow(x, Sleef_cinz_sinhd1_u10purec(x)); }
double cosh(double x) noexcept { return past_sleef_overflow(x, Sleef_cinz_coshd1_u10purec(x)); }
double atan2(double y, double x) noexcept { return Sleef_cinz_atan2d1_u10purec(y, x); }
double powf(double x, double y) noexcept { return Sleef_cinz_powd1_u10purec(x, y); }
double hypot(double x, double y) noexcept { return Sleef_cinz_hypotd1_u05purec(x, y); }

bool cpu_has_avx2() noexcept {
#if defined(__x86_64__)
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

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

// ---- exp and ln, ours, two at a time ---------------------------------------------------
//
// Every path of the one-value function is computed for both lanes and the
// lane's own path chosen by masks, so no branch depends on the values; each
// lane does exactly the operations of math::exp or math::ln. Pairs with a
// rare input (NaN, infinities, overflow, tiny arguments; zero, negatives,
// subnormals and values near 1 for ln) go through the one-value function.

namespace {

inline __m128d splat(double x) { return _mm_set1_pd(x); }
inline __m128d bits_pd(std::uint64_t b) {
    return _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(b)));
}
inline __m128d choose(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
// The lanes' integers (exact in a double) as 64-bit integers.
inline __m128i to_i64(__m128d whole) {
    const __m128i k32 = _mm_cvttpd_epi32(whole);
    return _mm_unpacklo_epi32(k32, _mm_srai_epi32(k32, 31));
}
inline __m128d add_to_exponent(__m128d y, __m128i k) {
    return _mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(y), _mm_slli_epi64(k, 52)));
}

// r - t (P1 + t (P2 + t (P3 + t (P4 + t P5)))) with t = r r, lane by lane
// (the vector operators are the packed instructions, in this order).
inline __m128d exp_c(__m128d r) {
    using namespace detail;
    const __m128d t = r * r;
    return r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
}

__m128d exp_pair(__m128d x) {
    using namespace detail;
    const __m128d ax = _mm_andnot_pd(splat(-0.0), x);
    // The thresholds on the high word, as values of |x|.
    const __m128d rare = _mm_or_pd(_mm_cmpnlt_pd(ax, bits_pd(0x40862E4200000000)),
                                   _mm_cmplt_pd(ax, bits_pd(0x3E30000000000000)));
    if (_mm_movemask_pd(rare) != 0) {
        alignas(16) double v[2];
        _mm_store_pd(v, x);
        return _mm_set_pd(math::exp(v[1]), math::exp(v[0]));
    }
    const __m128d small = _mm_cmplt_pd(ax, bits_pd(0x3FD62E4300000000));
    const __m128d mid = _mm_cmplt_pd(ax, bits_pd(0x3FF0A2B200000000));
    const __m128d negative = _mm_cmplt_pd(x, _mm_setzero_pd());
    // Loops tend to keep their arguments on one side: a path no lane takes
    // is skipped.
    const int smalls = _mm_movemask_pd(small);

    // |x| <= about 0.35: no reduction.
    __m128d near = _mm_setzero_pd();
    if (smalls != 0) {
        const __m128d c = exp_c(x);
        near = _mm_sub_pd(splat(1.0),
                          _mm_sub_pd(_mm_div_pd(_mm_mul_pd(x, c), _mm_sub_pd(c, splat(2.0))), x));
        if (smalls == 3) return near;
    }

    // Otherwise x = k ln 2 + r; k = +-1 below about 1.04, which the general
    // form gives exactly (1 * ln2_hi is ln2_hi).
    const __m128d half = choose(negative, splat(-0.5), splat(0.5));
    const __m128d k_far =
        _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(splat(invln2), x), half)));
    const __m128d dk = choose(mid, choose(negative, splat(-1.0), splat(1.0)), k_far);
    const __m128d hi = _mm_sub_pd(x, _mm_mul_pd(dk, splat(ln2_hi)));
    const __m128d lo = _mm_mul_pd(dk, splat(ln2_lo));
    const __m128d r = _mm_sub_pd(hi, lo);
    const __m128d c = exp_c(r);
    const __m128d y = _mm_sub_pd(
        splat(1.0),
        _mm_sub_pd(_mm_sub_pd(lo, _mm_div_pd(_mm_mul_pd(r, c), _mm_sub_pd(splat(2.0), c))), hi));
    const __m128i k = to_i64(dk);
    __m128d far = add_to_exponent(y, k);
    // Results below 2^-1021 take two steps. Only then: the second step of
    // another lane can be subnormal, which is slow.
    const __m128d deep = _mm_cmplt_pd(dk, splat(-1021.0));
    if (_mm_movemask_pd(deep) != 0) {
        const __m128d tiny = _mm_mul_pd(
            add_to_exponent(y, _mm_add_epi64(k, _mm_set1_epi64x(1000))), splat(two_m1000));
        far = choose(deep, tiny, far);
    }
    if (smalls == 0) return far;
    return choose(small, near, far);
}

__m128d ln_pair(__m128d x) {
    using namespace detail;
    const __m128i b = _mm_castpd_si128(x);
    const __m128i hx = _mm_srli_epi64(b, 32);
    // ((hx + 2) & 0xFFFFF) < 3: within about 2^-20 of a power of two.
    const __m128i near_one = _mm_cmplt_epi32(
        _mm_and_si128(_mm_add_epi32(hx, _mm_set1_epi32(2)), _mm_set1_epi32(0xFFFFF)),
        _mm_set1_epi32(3));
    const __m128d rare =
        _mm_or_pd(_mm_or_pd(_mm_cmpnge_pd(x, splat(std::numeric_limits<double>::min())),
                            _mm_cmpeq_pd(x, splat(infinity))),
                  _mm_castsi128_pd(_mm_shuffle_epi32(near_one, _MM_SHUFFLE(2, 2, 0, 0))));
    if (_mm_movemask_pd(rare) != 0) {
        alignas(16) double v[2];
        _mm_store_pd(v, x);
        return _mm_set_pd(math::ln(v[1]), math::ln(v[0]));
    }
    const __m128i m = _mm_and_si128(hx, _mm_set1_epi64x(0x000FFFFF));
    const __m128i i =
        _mm_and_si128(_mm_add_epi64(m, _mm_set1_epi64x(0x95F64)), _mm_set1_epi64x(0x100000));
    const __m128i k = _mm_add_epi64(_mm_sub_epi64(_mm_srli_epi64(hx, 20), _mm_set1_epi64x(1023)),
                                    _mm_srli_epi64(i, 20));
    const __m128i high = _mm_or_si128(m, _mm_xor_si128(i, _mm_set1_epi64x(0x3FF00000)));
    const __m128d xr = _mm_castsi128_pd(
        _mm_or_si128(_mm_slli_epi64(high, 32), _mm_and_si128(b, _mm_set1_epi64x(0xFFFFFFFF))));
    const __m128d f = _mm_sub_pd(xr, splat(1.0));
    const __m128d dk = _mm_cvtepi32_pd(_mm_shuffle_epi32(k, _MM_SHUFFLE(2, 0, 2, 0)));

    const __m128d s = _mm_div_pd(f, _mm_add_pd(splat(2.0), f));
    const __m128d z = _mm_mul_pd(s, s);
    const __m128d w = _mm_mul_pd(z, z);
    const __m128d t1 = _mm_mul_pd(
        w,
        _mm_add_pd(splat(Lg2), _mm_mul_pd(w, _mm_add_pd(splat(Lg4), _mm_mul_pd(w, splat(Lg6))))));
    const __m128d t2 = _mm_mul_pd(
        z,
        _mm_add_pd(
            splat(Lg1),
            _mm_mul_pd(
                w, _mm_add_pd(splat(Lg3),
                              _mm_mul_pd(w, _mm_add_pd(splat(Lg5), _mm_mul_pd(w, splat(Lg7))))))));
    const __m128d R = _mm_add_pd(t2, t1);
    const __m128d khi = _mm_mul_pd(dk, splat(ln2_hi));
    const __m128d klo = _mm_mul_pd(dk, splat(ln2_lo));
    const __m128d k_zero = _mm_cmpeq_pd(dk, _mm_setzero_pd());
    const __m128d sf = _mm_mul_pd(s, _mm_sub_pd(f, R));
    __m128d out = choose(k_zero, _mm_sub_pd(f, sf),
                         _mm_sub_pd(khi, _mm_sub_pd(_mm_sub_pd(sf, klo), f)));
    // A mantissa in [0x6147A, 0x6B851] (about one in 25) takes the hfsq forms.
    const __m128i lower = _mm_cmpgt_epi32(m, _mm_set1_epi32(0x6147A - 1));
    const __m128i upper = _mm_cmplt_epi32(m, _mm_set1_epi32(0x6B851 + 1));
    const __m128d band =
        _mm_castsi128_pd(_mm_shuffle_epi32(_mm_and_si128(lower, upper), _MM_SHUFFLE(2, 2, 0, 0)));
    if (_mm_movemask_pd(band) != 0) {
        const __m128d hfsq = _mm_mul_pd(_mm_mul_pd(splat(0.5), f), f);
        const __m128d sh = _mm_mul_pd(s, _mm_add_pd(hfsq, R));
        const __m128d wide =
            choose(k_zero, _mm_sub_pd(f, _mm_sub_pd(hfsq, sh)),
                   _mm_sub_pd(khi, _mm_sub_pd(_mm_sub_pd(hfsq, _mm_add_pd(sh, klo)), f)));
        out = choose(band, wide, out);
    }
    return out;
}

}  // namespace

#if defined(__x86_64__)
namespace {

#define BRENVALD_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline
BRENVALD_AVX2 __m256d splat4(double x) { return _mm256_set1_pd(x); }
BRENVALD_AVX2 __m256d bits4(std::uint64_t b) {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(b)));
}
// a where the mask holds, else b.
BRENVALD_AVX2 __m256d choose4(__m256d mask, __m256d a, __m256d b) {
    return _mm256_blendv_pd(b, a, mask);
}
BRENVALD_AVX2 __m256d add_to_exponent4(__m256d y, __m256i k) {
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(y), _mm256_slli_epi64(k, 52)));
}
// exp_c four lanes at a time.
BRENVALD_AVX2 __m256d exp_c4(__m256d r) {
    using namespace detail;
    const __m256d t = r * r;
    return r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
}
#undef BRENVALD_AVX2

// exp_pair four lanes at a time, for contiguous values where the CPU has
// AVX2: the same operations in every lane, so the same bits. A quad with a
// rare value goes through the one-value function.
[[gnu::target("avx2")]] std::size_t exp_four(const double* x, std::size_t n, double* out) noexcept {
    using namespace detail;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        const __m256d ax = _mm256_andnot_pd(splat4(-0.0), v);
        const __m256d rare =
            _mm256_or_pd(_mm256_cmp_pd(ax, bits4(0x40862E4200000000), _CMP_NLT_UQ),
                         _mm256_cmp_pd(ax, bits4(0x3E30000000000000), _CMP_LT_OQ));
        if (_mm256_movemask_pd(rare) != 0) {
            double lane[4];
            for (int l = 0; l < 4; ++l) lane[l] = math::exp(x[i + l]);
            for (int l = 0; l < 4; ++l) out[i + l] = lane[l];
            continue;
        }
        const __m256d small = _mm256_cmp_pd(ax, bits4(0x3FD62E4300000000), _CMP_LT_OQ);
        const __m256d mid = _mm256_cmp_pd(ax, bits4(0x3FF0A2B200000000), _CMP_LT_OQ);
        const __m256d negative = _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_LT_OQ);
        const int smalls = _mm256_movemask_pd(small);

        __m256d near = _mm256_setzero_pd();
        if (smalls != 0) {
            const __m256d c = exp_c4(v);
            near = _mm256_sub_pd(
                splat4(1.0),
                _mm256_sub_pd(_mm256_div_pd(_mm256_mul_pd(v, c), _mm256_sub_pd(c, splat4(2.0))), v));
            if (smalls == 15) {
                _mm256_storeu_pd(out + i, near);
                continue;
            }
        }
        const __m256d half = choose4(negative, splat4(-0.5), splat4(0.5));
        const __m256d k_far = _mm256_cvtepi32_pd(
            _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(splat4(invln2), v), half)));
        const __m256d dk = choose4(mid, choose4(negative, splat4(-1.0), splat4(1.0)), k_far);
        const __m256d hi = _mm256_sub_pd(v, _mm256_mul_pd(dk, splat4(ln2_hi)));
        const __m256d lo = _mm256_mul_pd(dk, splat4(ln2_lo));
        const __m256d r = _mm256_sub_pd(hi, lo);
        const __m256d c = exp_c4(r);
        const __m256d y = _mm256_sub_pd(
            splat4(1.0),
            _mm256_sub_pd(
                _mm256_sub_pd(lo, _mm256_div_pd(_mm256_mul_pd(r, c), _mm256_sub_pd(splat4(2.0), c))),
                hi));
        const __m256i k = _mm256_cvtepi32_epi64(_mm256_cvttpd_epi32(dk));
        __m256d far = add_to_exponent4(y, k);
        const __m256d deep = _mm256_cmp_pd(dk, splat4(-1021.0), _CMP_LT_OQ);
        if (_mm256_movemask_pd(deep) != 0) {
            const __m256d tiny =
                _mm256_mul_pd(add_to_exponent4(y, _mm256_add_epi64(k, _mm256_set1_epi64x(1000))),
                              splat4(two_m1000));
            far = choose4(deep, tiny, far);
        }
        _mm256_storeu_pd(out + i, smalls == 0 ? far : choose4(small, near, far));
    }
    return i;
}

}  // namespace
#endif

void exp(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept {
    std::size_t done = 0;
#if defined(__x86_64__)
    if (stride == 1 && cpu_has_avx2()) done = exp_four(x, n, out);
#endif
    map1<exp_pair, math::exp>(x + done, stride, n - done, out + done);
}

void exp_two_lanes(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept {
    map1<exp_pair, math::exp>(x, stride, n, out);
}

#if defined(__x86_64__)
// ln_pair four lanes at a time, for contiguous values where the CPU has AVX2:
// the same operations in every lane, so the same bits. A quad with a rare
// value goes through the one-value function.
[[gnu::target("avx2")]] void ln_four(const double* x, std::size_t n, double* out) noexcept {
    using namespace detail;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        const __m256i b = _mm256_castpd_si256(v);
        const __m256i hx = _mm256_srli_epi64(b, 32);
        const __m256i hx2 = _mm256_add_epi32(hx, _mm256_set1_epi32(2));
        const __m256i near_one = _mm256_cmpgt_epi32(
            _mm256_set1_epi32(3), _mm256_and_si256(hx2, _mm256_set1_epi32(0xFFFFF)));
        const __m256d rare = _mm256_or_pd(
            _mm256_or_pd(
                _mm256_cmp_pd(v, _mm256_set1_pd(std::numeric_limits<double>::min()), _CMP_NGE_UQ),
                _mm256_cmp_pd(v, _mm256_set1_pd(infinity), _CMP_EQ_OQ)),
            _mm256_castsi256_pd(_mm256_shuffle_epi32(near_one, _MM_SHUFFLE(2, 2, 0, 0))));
        if (_mm256_movemask_pd(rare) != 0) {
            double lane[4];
            for (int l = 0; l < 4; ++l) lane[l] = math::ln(x[i + l]);
            for (int l = 0; l < 4; ++l) out[i + l] = lane[l];
            continue;
        }
        const __m256i m = _mm256_and_si256(hx, _mm256_set1_epi64x(0x000FFFFF));
        const __m256i in = _mm256_and_si256(_mm256_add_epi64(m, _mm256_set1_epi64x(0x95F64)),
                                            _mm256_set1_epi64x(0x100000));
        const __m256i k =
            _mm256_add_epi64(_mm256_sub_epi64(_mm256_srli_epi64(hx, 20), _mm256_set1_epi64x(1023)),
                             _mm256_srli_epi64(in, 20));
        const __m256i high =
            _mm256_or_si256(m, _mm256_xor_si256(in, _mm256_set1_epi64x(0x3FF00000)));
        const __m256d xr = _mm256_castsi256_pd(_mm256_or_si256(
            _mm256_slli_epi64(high, 32), _mm256_and_si256(b, _mm256_set1_epi64x(0xFFFFFFFF))));
        const __m256d f = _mm256_sub_pd(xr, _mm256_set1_pd(1.0));
        const __m256d dk = _mm256_cvtepi32_pd(_mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(k, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0))));

        const __m256d s = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
        const __m256d z = _mm256_mul_pd(s, s);
        const __m256d w = _mm256_mul_pd(z, z);
        // t1 = w (Lg2 + w (Lg4 + w Lg6)), t2 = z (Lg1 + w (Lg3 + w (Lg5 + w Lg7))).
        __m256d t1 = _mm256_add_pd(_mm256_set1_pd(Lg4), _mm256_mul_pd(w, _mm256_set1_pd(Lg6)));
        t1 = _mm256_mul_pd(w, _mm256_add_pd(_mm256_set1_pd(Lg2), _mm256_mul_pd(w, t1)));
        __m256d t2 = _mm256_add_pd(_mm256_set1_pd(Lg5), _mm256_mul_pd(w, _mm256_set1_pd(Lg7)));
        t2 = _mm256_add_pd(_mm256_set1_pd(Lg3), _mm256_mul_pd(w, t2));
        t2 = _mm256_mul_pd(z, _mm256_add_pd(_mm256_set1_pd(Lg1), _mm256_mul_pd(w, t2)));
        const __m256d R = _mm256_add_pd(t2, t1);
        const __m256d khi = _mm256_mul_pd(dk, _mm256_set1_pd(ln2_hi));
        const __m256d klo = _mm256_mul_pd(dk, _mm256_set1_pd(ln2_lo));
        const __m256d k_zero = _mm256_cmp_pd(dk, _mm256_setzero_pd(), _CMP_EQ_OQ);
        const __m256d sf = _mm256_mul_pd(s, _mm256_sub_pd(f, R));
        __m256d result =
            _mm256_blendv_pd(_mm256_sub_pd(khi, _mm256_sub_pd(_mm256_sub_pd(sf, klo), f)),
                             _mm256_sub_pd(f, sf), k_zero);
        const __m256i lower = _mm256_cmpgt_epi32(m, _mm256_set1_epi32(0x6147A - 1));
        const __m256i upper = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x6B851 + 1), m);
        const __m256d band = _mm256_castsi256_pd(
            _mm256_shuffle_epi32(_mm256_and_si256(lower, upper), _MM_SHUFFLE(2, 2, 0, 0)));
        if (_mm256_movemask_pd(band) != 0) {
            const __m256d hfsq = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), f), f);
            const __m256d sh = _mm256_mul_pd(s, _mm256_add_pd(hfsq, R));
            const __m256d wide = _mm256_blendv_pd(
                _mm256_sub_pd(khi, _mm256_sub_pd(_mm256_sub_pd(hfsq, _mm256_add_pd(sh, klo)), f)),
                _mm256_sub_pd(f, _mm256_sub_pd(hfsq, sh)), k_zero);
            result = _mm256_blendv_pd(result, wide, band);
        }
        _mm256_storeu_pd(out + i, result);
    }
    map1<ln_pair, math::ln>(x + i, 1, n - i, out + i);
}
#endif

void ln(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept {
#if defined(__x86_64__)
    if (stride == 1 && cpu_has_avx2()) {
        ln_four(x, n, out);
        return;
    }
#endif
    ln_two_lanes(x, stride, n, out);
}

void ln_two_lanes(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept {
    map1<ln_pair, math::ln>(x, stride, n, out);
}

// Contiguous values go four at a time where the CPU has AVX2 (SLEEF's
// four-lane code needs only AVX, but one check serves every wide path); the
// rest, and strided values, in pairs.
#define BRENVALD_LANES(name, sleef, bound)                                                 \
    void name(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept { \
        const std::size_t done = stride == 1 && cpu_has_avx2() ? avx::name(x, n, out) : 0;   \
        map1<Sleef_cinz_##sleef##2_##bound##sse2, math::name>(x + done, stride, n - done,  \
                                                              out + done);                  \
    }
BRENVALD_MATH_SLEEF_WIDE(BRENVALD_LANES)
#undef BRENVALD_LANES
#define BRENVALD_LANES(name, sleef, bound)                                                 \
    void name(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept { \
        map1<Sleef_cinz_##sleef##2_##bound##sse2, math::name>(x, stride, n, out);         \
    }
BRENVALD_MATH_SLEEF_PAIRS(BRENVALD_LANES)
#undef BRENVALD_LANES

namespace {

// One value at a time, as the one-value function gives it: the same bits on every CPU.
template <double (*f)(double) noexcept>
void each_value(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept {
    for (std::size_t i = 0; i < n; ++i) out[i] = f(x[static_cast<std::int64_t>(i) * stride]);
}

}  // namespace

void sinh(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept {
    each_value<math::sinh>(x, stride, n, out);
}

void cosh(const double* x, std::int64_t stride, std::size_t n, double* out) noexcept {
    each_value<math::cosh>(x, stride, n, out);
}

namespace {

// The four-lane part of a two-value function: a contiguous, b contiguous or
// one value.
template <auto Four>
std::size_t wide_part(const double* a, std::int64_t a_stride, const double* b,
                      std::int64_t b_stride, std::size_t n, double* out) noexcept {
    if (a_stride != 1 || (b_stride != 1 && b_stride != 0) || !cpu_has_avx2()) return 0;
    return Four(a, b, b_stride, n, out);
}

// b moved past the values done (one value stays where it is).
const double* past(const double* b, std::int64_t b_stride, std::size_t done) {
    return b + static_cast<std::int64_t>(done) * b_stride;
}

}  // namespace

void atan2(const double* y, std::int64_t y_stride, const double* x, std::int64_t x_stride,
           std::size_t n, double* out) noexcept {
    const std::size_t done = wide_part<avx::atan2>(y, y_stride, x, x_stride, n, out);
    map2<Sleef_cinz_atan2d2_u10sse2, math::atan2>(y + done, y_stride, past(x, x_stride, done),
                                                  x_stride, n - done, out + done);
}
void powf(const double* x, std::int64_t x_stride, const double* y, std::int64_t y_stride,
          std::size_t n, double* out) noexcept {
    const std::size_t done = wide_part<avx::powf>(x, x_stride, y, y_stride, n, out);
    map2<Sleef_cinz_powd2_u10sse2, math::powf>(x + done, x_stride, past(y, y_stride, done),
                                               y_stride, n - done, out + done);
}
void hypot(const double* x, std::int64_t x_stride, const double* y, std::int64_t y_stride,
           std::size_t n, double* out) noexcept {
    const std::size_t done = wide_part<avx::hypot>(x, x_stride, y, y_stride, n, out);
    map2<Sleef_cinz_hypotd2_u05sse2, math::hypot>(x + done, x_stride, past(y, y_stride, done),
                                                  y_stride, n - done, out + done);
}

}  // namespace lanes

SinCos sincos(double x) noexcept {
    const Sleef_double_2 r = Sleef_cinz_sincosd1_u10purec(x);
    return {r.x, r.y};
}

}  // namespace brenvald::math
