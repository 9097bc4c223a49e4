// Built with AVX enabled (CMakeLists.txt): SLEEF declares its four-lane entry
// points only then. The deterministic variants give the bits of the
// one-value functions in every lane, as the two-lane ones do. Nothing here
// may run before math::cpu_has_avx2() says yes, so that check lives in
// math.cpp, built for any x86-64.
#include "math_avx.hpp"

#if defined(__x86_64__) && defined(__AVX__)
#include <immintrin.h>
#include <sleef.h>

namespace brenvald::math::avx {

#define BRENVALD_MATH_AVX_UNARY(name, sleef, bound)                                  \
    std::size_t name(const double* x, std::size_t n, double* out) noexcept {        \
        std::size_t i = 0;                                                           \
        for (; i + 4 <= n; i += 4) {                                                 \
            _mm256_storeu_pd(out + i,                                                \
                             Sleef_cinz_##sleef##4_##bound##avx(_mm256_loadu_pd(x + i))); \
        }                                                                            \
        return i;                                                                    \
    }
BRENVALD_MATH_SLEEF_WIDE(BRENVALD_MATH_AVX_UNARY)
#undef BRENVALD_MATH_AVX_UNARY

#define BRENVALD_MATH_AVX_BINARY(name, sleef)                                              \
    std::size_t name(const double* a, const double* b, std::int64_t b_stride, std::size_t n, \
                     double* out) noexcept {                                               \
        std::size_t i = 0;                                                                 \
        for (; i + 4 <= n; i += 4) {                                                       \
            const __m256d bv = b_stride == 0 ? _mm256_set1_pd(b[0]) : _mm256_loadu_pd(b + i); \
            _mm256_storeu_pd(out + i, sleef(_mm256_loadu_pd(a + i), bv));                  \
        }                                                                                  \
        return i;                                                                          \
    }
BRENVALD_MATH_AVX_BINARY(atan2, Sleef_cinz_atan2d4_u10avx)
BRENVALD_MATH_AVX_BINARY(powf, Sleef_cinz_powd4_u10avx)
BRENVALD_MATH_AVX_BINARY(hypot, Sleef_cinz_hypotd4_u05avx)
#undef BRENVALD_MATH_AVX_BINARY

}  // namespace brenvald::math::avx

#else

// Elsewhere the callers keep to their portable paths.
namespace brenvald::math::avx {

#define BRENVALD_MATH_AVX_UNARY(name, sleef, bound) \
    std::size_t name(const double*, std::size_t, double*) noexcept { return 0; }
BRENVALD_MATH_SLEEF_WIDE(BRENVALD_MATH_AVX_UNARY)
#undef BRENVALD_MATH_AVX_UNARY

std::size_t atan2(const double*, const double*, std::int64_t, std::size_t, double*) noexcept {
    return 0;
}
std::size_t powf(const double*, const double*, std::int64_t, std::size_t, double*) noexcept {
    return 0;
}
std::size_t hypot(const double*, const double*, std::int64_t, std::size_t, double*) noexcept {
    return 0;
}

}  // namespace brenvald::math::avx

#endif
