#pragma once
// The functions of one value that forward to SLEEF, one row each: our name,
// SLEEF's and its error bound (math.cpp picks the entry points). Those of
// the first list also run four at a time where the CPU has AVX2; SLEEF's
// four-lane cube root differs from its one-value one in the last bit for
// some values, so it runs in pairs only. sinh and cosh are math.cpp's own,
// over SLEEF's, whose overflow comes before the value's.
#define BRENVALD_MATH_SLEEF_WIDE(X) \
    X(sin, sind, u10)               \
    X(cos, cosd, u10)               \
    X(tan, tand, u10)               \
    X(asin, asind, u10)             \
    X(acos, acosd, u10)             \
    X(atan, atand, u10)             \
    X(tanh, tanhd, u10)             \
    X(exp2, exp2d, u10)             \
    X(exp_m1, expm1d, u10)          \
    X(log2, log2d, u10)             \
    X(log10, log10d, u10)           \
    X(ln_1p, log1pd, u10)           \
    X(erfc, erfcd, u15)
#define BRENVALD_MATH_SLEEF_PAIRS(X) X(cbrt, cbrtd, u10)
#define BRENVALD_MATH_SLEEF_UNARY(X) BRENVALD_MATH_SLEEF_WIDE(X) BRENVALD_MATH_SLEEF_PAIRS(X)
