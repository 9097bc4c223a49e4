#include "math.hpp"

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

SinCos sincos(double x) noexcept {
    const Sleef_double_2 r = Sleef_cinz_sincosd1_u10purec(x);
    return {r.x, r.y};
}

}  // namespace brenvald::math
