#pragma once
// SLEEF's functions four values at a time, for math.cpp's lanes where the
// CPU has AVX2 (math::cpu_has_avx2). Each takes contiguous values, returns how
// many it did (a multiple of four) and leaves the rest to the caller. Only
// declarations here: the definitions are built with AVX enabled, and code
// that other files share (inline functions, templates) must not be.
#include <cstddef>
#include <cstdint>

#include "math_rows.hpp"

namespace brenvald::math::avx {

#define BRENVALD_MATH_AVX_UNARY(name, sleef, bound) \
    std::size_t name(const double* x, std::size_t n, double* out) noexcept;
BRENVALD_MATH_SLEEF_WIDE(BRENVALD_MATH_AVX_UNARY)
#undef BRENVALD_MATH_AVX_UNARY

// f(a[i], b[i * b_stride]): b contiguous (b_stride 1) or one value (0).
std::size_t atan2(const double* a, const double* b, std::int64_t b_stride, std::size_t n,
                  double* out) noexcept;
std::size_t powf(const double* a, const double* b, std::int64_t b_stride, std::size_t n,
                 double* out) noexcept;
std::size_t hypot(const double* a, const double* b, std::int64_t b_stride, std::size_t n,
                  double* out) noexcept;

}  // namespace brenvald::math::avx
