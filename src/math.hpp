#pragma once
// Elementary functions that give the same bits on every platform and processor.
// `exp`, `ln` and `erfcx` are our own code; the rest forward to SLEEF's
// deterministic scalar variants (no FMA), never to the C library.
// All are pure and thread-safe.

namespace brenvald::math {

double exp(double x) noexcept;
double ln(double x) noexcept;
// exp(x^2) * erfc(x), finite where erfc underflows.
double erfcx(double x) noexcept;

double sin(double x) noexcept;
double cos(double x) noexcept;
double tan(double x) noexcept;
double asin(double x) noexcept;
double acos(double x) noexcept;
double atan(double x) noexcept;
// Angle of the point (x, y).
double atan2(double y, double x) noexcept;
double sinh(double x) noexcept;
double cosh(double x) noexcept;
double tanh(double x) noexcept;
double exp2(double x) noexcept;
double exp_m1(double x) noexcept;
double log2(double x) noexcept;
double log10(double x) noexcept;
double ln_1p(double x) noexcept;
double cbrt(double x) noexcept;
// x to the power y.
double powf(double x, double y) noexcept;
double hypot(double x, double y) noexcept;
double erfc(double x) noexcept;

struct SinCos {
    double sin;
    double cos;
};
// The sine and the cosine of one argument, computed together.
SinCos sincos(double x) noexcept;

}  // namespace brenvald::math
