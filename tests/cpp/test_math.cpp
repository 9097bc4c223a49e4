/*
 * Checks the brenvald math functions in three ways: against pinned bit patterns, against long
 * double references within a stated error, and, for the lane versions, against the one-value
 * functions bit for bit. SplitMix supplies seeded inputs and ulp_error turns a result and its
 * reference into the number the accuracy tests bound. The lane tests measure no accuracy of their
 * own. They demand identical bits, so whatever the scalar tests establish carries over to the
 * lanes. The references help because long double is wider than double on the platform; where the
 * two types are the same, the reference would be no sharper than the value under test.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "math.hpp"

namespace test_math {

using namespace brenvald;

namespace {

// Results are compared as bit patterns where the sign of zero or a NaN payload matters: == treats
// 0.0 and -0.0 as equal and a NaN as unequal to itself.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

constexpr double inf = std::numeric_limits<double>::infinity();
// 2^-1074, the smallest positive double, whose bit pattern is the integer 1.
constexpr double min_subnormal = 4.9406564584124654e-324;

// Deterministic test values, independent of the library's own streams.
struct SplitMix {
    // The whole state of the stream. Drawing one more or one fewer value in a test shifts all the
    // inputs that follow it.
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // The top 53 bits of next() scaled by 2^-53 give a fraction in [0, 1) with no rounding, since
    // a double holds 53 significant bits. If the shifted value is 2^52 the fraction is 0.5, and
    // uniform(-2, 2) returns 0.
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1p-53);
    }
};

// Error of r against a long double reference, in units of the last place of the
// double nearest the reference (the smaller spacing at a power of two).
double ulp_error(double r, long double ref) {
    // Two NaNs count as agreement whatever their payloads; exact NaN bits are checked separately
    // in the NaNs test.
    if (std::isnan(r) && std::isnan(ref)) return 0;
    // Infinities are settled before the subtraction below, where inf - inf would give NaN. An
    // infinity of the wrong sign, or one facing a finite value, is an infinite error and fails any
    // bound.
    if (std::isinf(ref) || std::isinf(r)) return r == ref ? 0 : inf;
    const double a = std::fabs(static_cast<double>(ref));
    // At a power of two the doubles below lie twice as close as those above, and the smaller gap
    // is the stricter unit. For a reference of 1.0 the unit is 2^-53, so a result of 1 + 2^-52
    // scores 2, not 1. For the largest double the upper gap is infinite and the lower one is
    // taken.
    double ulp = std::min(a - std::nextafter(a, 0.0), std::nextafter(a, inf) - a);
    // Stepping from 0 toward 0 stays at 0, so the minimum above would be zero and the division
    // below would fail. The gap next to zero is the smallest subnormal.
    if (a == 0) ulp = min_subnormal;
    return static_cast<double>(std::fabs(static_cast<long double>(r) - ref) / ulp);
}

}  // namespace

TEST(Math, ExpExamples) {
    struct Case {
        double x;
        double expected;
    };
    // The pairs built with nextafter pin both cut-offs to a single double: 709.782712893384 still
    // gives a finite result and its upper neighbour gives inf, while the neighbour below
    // -745.1332191019411 drops from the smallest subnormal to +0. The -708.4 case lands in the
    // subnormal range. At 2^-30 the square term, 2^-61, is too small to affect the rounded sum.
    const Case cases[] = {
        {1.0, 2.7182818284590455},
        {0.0, 1.0},
        {-0.0, 1.0},
        {0x1p-30, 1.0 + 0x1p-30},
        {709.782712893384, 1.7976931348622732e308},
        {std::nextafter(709.782712893384, inf), inf},
        {-745.1332191019411, min_subnormal},
        {std::nextafter(-745.1332191019411, -inf), 0.0},
        {-708.4, 2.217119081664265e-308},
        {inf, inf},
        {-inf, 0.0},
        {1e308, inf},
        {-1e308, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bits(math::exp(c.x)), bits(c.expected)) << "exp(" << c.x << ")";
    }
}

TEST(Math, LnExamples) {
    struct Case {
        double x;
        double expected;
    };
    // Both zeros give -inf, while 1.0 must give +0 and not -0, which the bit comparison enforces.
    // The smallest subnormal is 2^-1074, so its logarithm is -1074 times ln 2, about -744.44; a
    // version that took the exponent field as it stands, without normalising, would miss it.
    const Case cases[] = {
        {1.0, 0.0},
        {0.0, -inf},
        {-0.0, -inf},
        {inf, inf},
        {min_subnormal, -744.4400719213812},
        {2.0, 0.6931471805599453},
        {0.5, -0.6931471805599453},
        {1024.0, 6.931471805599453},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bits(math::ln(c.x)), bits(c.expected)) << "ln(" << c.x << ")";
    }
}

TEST(Math, NaNs) {
    const std::uint64_t nans[] = {
        0x7FF8000000000000, 0xFFF8000000000000, 0x7FF8000000000123,
        0x7FF0000000000001,  // signalling
        0xFFFFFFFFFFFFFFFF,
    };
    // exp and erfcx must hand back the input NaN untouched, with sign, payload and signalling bit
    // intact, whereas ln replaces any of these with the one positive quiet NaN.
    for (std::uint64_t n : nans) {
        EXPECT_EQ(bits(math::exp(from_bits(n))), n);
        EXPECT_EQ(bits(math::erfcx(from_bits(n))), n);
        EXPECT_EQ(bits(math::ln(from_bits(n))), 0x7FF8000000000000u);
    }
    // Negative inputs produce that same positive NaN. Even -min_subnormal counts as negative here,
    // unlike -0.0, which gives -inf in LnExamples.
    for (double x : {-1.0, -min_subnormal, -inf, -1e300}) {
        EXPECT_EQ(bits(math::ln(x)), 0x7FF8000000000000u) << x;
    }
}

TEST(Math, ExpWithinOneUlp) {
    SplitMix g{1};
    double worst = 0;
    // ASSERT_LE returns from the lambda alone, so a failing value does not stop the loops around
    // it. It also requires the lambda to return void.
    auto check = [&](double x) {
        const double e = ulp_error(math::exp(x), std::exp(static_cast<long double>(x)));
        worst = std::max(worst, e);
        ASSERT_LE(e, 1.0) << "exp(" << x << ")";
    };
    // The wide range stays just inside the overflow and underflow cut-offs, so it reaches
    // subnormal results too. The two narrower ranges add density around zero, where few of the
    // wide draws fall.
    for (int i = 0; i < 40000; ++i) check(g.uniform(-745.13, 709.78));
    for (int i = 0; i < 40000; ++i) check(g.uniform(-2.0, 2.0));
    for (int i = 0; i < 10000; ++i) check(g.uniform(-1e-6, 1e-6));
    // Each side of every branch threshold of the reduction.
    for (double t : {0x1p-28, 0.34657359027997264, 1.0397207708399179, 708.0, 709.0}) {
        for (double s : {t, -t}) {
            // Start four doubles nearer zero than the threshold, then check eight in a row moving
            // outward: four before it, the threshold itself and three beyond. Aiming nextafter at
            // s * 2 moves away from zero for either sign of s.
            double x = s;
            for (int i = 0; i < 4; ++i) x = std::nextafter(x, 0.0);
            for (int i = 0; i < 8; ++i, x = std::nextafter(x, s * 2)) check(x);
        }
    }
    // Stricter than the check per value, which accepts an error of exactly 1.
    EXPECT_LT(worst, 1.0);
}

TEST(Math, LnWithinOneUlp) {
    SplitMix g{2};
    auto check = [&](double x) {
        ASSERT_LE(ulp_error(math::ln(x), std::log(static_cast<long double>(x))), 1.0)
            << "ln(" << x << ")";
    };
    // Every exponent, subnormals included: random positive finite bit patterns.
    for (int i = 0; i < 60000; ++i) {
        // The remainder lies below 0x7FF0000000000000, the pattern of +inf, so x is never
        // infinite, NaN or negative. Uniform patterns spread the draws evenly over exponents,
        // which uniform values would not do. The one leftover case, zero, is skipped on the next
        // line.
        const double x = from_bits(g.next() % 0x7FF0000000000000u);
        if (x > 0) check(x);
    }
    for (int i = 0; i < 30000; ++i) check(g.uniform(0.5, 2.0));
    // Near 1 the logarithm is close to 0, so a small absolute slip becomes a large relative one.
    // This range and the loop below concentrate on that spot.
    for (int i = 0; i < 10000; ++i) check(1.0 + g.uniform(-1e-5, 1e-5));
    for (int i = 1; i < 200; ++i) {
        // Doubles are 2^-52 apart just above 1 and 2^-53 apart just below it, so these two steps
        // visit the 199 nearest neighbours on either side without a gap or a repeat.
        check(1.0 + i * 0x1p-52);
        check(1.0 - i * 0x1p-53);
    }
}

TEST(Math, ErfcxExamples) {
    EXPECT_EQ(bits(math::erfcx(0.0)), bits(1.0));
    EXPECT_EQ(bits(math::erfcx(-0.0)), bits(1.0));
    EXPECT_EQ(bits(math::erfcx(inf)), bits(0.0));
    EXPECT_EQ(math::erfcx(-inf), inf);
    EXPECT_EQ(math::erfcx(-26.65), inf);
    EXPECT_EQ(math::erfcx(-1e300), inf);
    // 2 exp(x^2) itself overflows a little earlier.
    EXPECT_TRUE(std::isfinite(math::erfcx(-26.62)));
    EXPECT_EQ(math::erfcx(-26.63), inf);
    // For large x the function approaches 1 / (x * sqrt(pi)), here about 5.6e-301, while x * x
    // would already be infinite. The expected value is spelled out as a product in a given order
    // because the comparison is exact and another grouping could round differently.
    EXPECT_EQ(math::erfcx(1e300), ((1e-300 * 1.1283791670955126) * 0.5));
    // Pinned bits, each within 1.2e-16 of a long double reference; 26 takes the series,
    // the double below it erfc(x) * E.
    EXPECT_EQ(bits(math::erfcx(26.0)), bits(0.021683584850562907));
    EXPECT_EQ(bits(math::erfcx(std::nextafter(26.0, 0.0))), bits(0.021683584850562907));
    EXPECT_EQ(bits(math::erfcx(1.0)), bits(0.42758357615580705));
    EXPECT_EQ(bits(math::erfcx(-1.0)), bits(5.0089800807622842));
    EXPECT_EQ(bits(math::erfcx(-5.0)), bits(144009798674.66104));
}

TEST(Math, ErfcxAccurate) {
    SplitMix g{3};
    auto check = [](double x) {
        const long double lx = x;
        // The product relies on the wide exponent range of long double: at x = 100 the factor
        // exp(10000) is near 1e4343, far beyond a double, and erfc(100) is correspondingly tiny.
        const long double ref = std::erfc(lx) * std::exp(lx * lx);
        const double r = math::erfcx(x);
        // The bound is relative to the reference, which is positive throughout, and amounts to
        // about 18 times the double epsilon. It is looser than the one-ulp tests above.
        EXPECT_LE(std::fabs(static_cast<long double>(r) - ref), 4e-15L * ref)
            << "erfcx(" << x << ")";
    };
    for (int i = 0; i < 20000; ++i) check(g.uniform(-26.5, 100.0));
    for (int i = 0; i < 5000; ++i) check(g.uniform(-1.0, 1.0));
    // Both sides of the switch at 26 are visited, as are tiny arguments of either sign, which
    // random draws would hardly ever hit.
    for (double x : {26.0, std::nextafter(26.0, 0.0), -26.0, 25.999, 1e-300, -1e-300}) check(x);
}

namespace {

using Unary = double (*)(double) noexcept;
using UnaryRef = long double (*)(long double);
using Binary = double (*)(double, double) noexcept;
using BinaryRef = long double (*)(long double, long double);

}  // namespace

TEST(Math, LibraryFunctionsWithinOneUlp) {
    struct Case {
        const char* name;
        Unary f;
        UnaryRef ref;
        double lo, hi;
    };
    // The lambdas take long double, which selects the long double overloads of the std functions.
    // The ranges keep to each function's domain and clear of poles: tan stops at 1.5, short of
    // pi/2, and ln_1p at -0.9, short of -1.
    const Case cases[] = {
        {"sin", math::sin, [](long double x) { return std::sin(x); }, -10, 10},
        {"sin large", math::sin, [](long double x) { return std::sin(x); }, -1e6, 1e6},
        {"cos", math::cos, [](long double x) { return std::cos(x); }, -10, 10},
        {"tan", math::tan, [](long double x) { return std::tan(x); }, -1.5, 1.5},
        {"asin", math::asin, [](long double x) { return std::asin(x); }, -1, 1},
        {"acos", math::acos, [](long double x) { return std::acos(x); }, -1, 1},
        {"atan", math::atan, [](long double x) { return std::atan(x); }, -50, 50},
        {"sinh", math::sinh, [](long double x) { return std::sinh(x); }, -20, 20},
        {"cosh", math::cosh, [](long double x) { return std::cosh(x); }, -20, 20},
        {"tanh", math::tanh, [](long double x) { return std::tanh(x); }, -5, 5},
        {"exp2", math::exp2, [](long double x) { return std::exp2(x); }, -1000, 1000},
        {"exp_m1", math::exp_m1, [](long double x) { return std::expm1(x); }, -3, 3},
        {"log2", math::log2, [](long double x) { return std::log2(x); }, 1e-3, 1e6},
        {"log10", math::log10, [](long double x) { return std::log10(x); }, 1e-3, 1e6},
        {"ln_1p", math::ln_1p, [](long double x) { return std::log1p(x); }, -0.9, 3},
        {"cbrt", math::cbrt, [](long double x) { return std::cbrt(x); }, -1e6, 1e6},
        {"erfc", math::erfc, [](long double x) { return std::erfc(x); }, -3, 20},
    };
    // One stream feeds all the tables in turn, so adding or moving a case changes the inputs of
    // those after it.
    SplitMix g{4};
    for (const auto& c : cases) {
        double worst = 0;
        for (int i = 0; i < 5000; ++i) {
            const double x = g.uniform(c.lo, c.hi);
            worst = std::max(worst, ulp_error(c.f(x), c.ref(x)));
        }
        // The erfc variant promises 1.5 units.
        EXPECT_LE(worst, c.f == math::erfc ? 1.5 : 1.0) << c.name;
    }

    struct Case2 {
        const char* name;
        Binary f;
        BinaryRef ref;
        double lo, hi;
    };
    const Case2 cases2[] = {
        {"atan2", math::atan2, [](long double y, long double x) { return std::atan2(y, x); }, -5,
         5},
        {"powf", math::powf, [](long double x, long double y) { return std::pow(x, y); }, 0.01, 20},
        {"hypot", math::hypot, [](long double x, long double y) { return std::hypot(x, y); }, -1e3,
         1e3},
    };
    for (const auto& c : cases2) {
        double worst = 0;
        for (int i = 0; i < 5000; ++i) {
            // x and y are drawn in separate statements because the order in which call arguments
            // are evaluated is unspecified. Both come from the same range, so the powf bases stay
            // positive and its results stay below about 1e26.
            const double x = g.uniform(c.lo, c.hi);
            const double y = g.uniform(c.lo, c.hi);
            worst = std::max(worst, ulp_error(c.f(x, y), c.ref(x, y)));
        }
        EXPECT_LE(worst, 1.0) << c.name;
    }

    for (int i = 0; i < 5000; ++i) {
        const double x = g.uniform(-100, 100);
        // One call yields both values, and each is held to the same bound as a separate sin or
        // cos.
        const auto sc = math::sincos(x);
        EXPECT_LE(ulp_error(sc.sin, std::sin(static_cast<long double>(x))), 1.0) << x;
        EXPECT_LE(ulp_error(sc.cos, std::cos(static_cast<long double>(x))), 1.0) << x;
    }
}

TEST(Math, LibrarySpecialValues) {
    struct Case {
        const char* name;
        double got;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Several rows fix rules that a plain formula would break. powf(nan, 0) is 1 and hypot(inf,
    // nan) is inf, so a NaN does not propagate there; hypot(1e300, 1e300) is finite although the
    // squares overflow; sin and atan2 must keep the sign of a negative zero.
    const Case cases[] = {
        {"sin(-0)", math::sin(-0.0), -0.0},
        {"cos(0)", math::cos(0.0), 1.0},
        {"tan(0)", math::tan(0.0), 0.0},
        {"asin(1)", math::asin(1.0), std::numbers::pi / 2},
        {"acos(-1)", math::acos(-1.0), std::numbers::pi},
        {"atan(inf)", math::atan(inf), std::numbers::pi / 2},
        {"atan2(0, -1)", math::atan2(0.0, -1.0), std::numbers::pi},
        {"atan2(-0, 1)", math::atan2(-0.0, 1.0), -0.0},
        {"sinh(inf)", math::sinh(inf), inf},
        {"cosh(-inf)", math::cosh(-inf), inf},
        {"tanh(-inf)", math::tanh(-inf), -1.0},
        {"exp2(10)", math::exp2(10.0), 1024.0},
        {"exp2(-1074)", math::exp2(-1074.0), min_subnormal},
        {"exp_m1(-inf)", math::exp_m1(-inf), -1.0},
        {"log2(8)", math::log2(8.0), 3.0},
        {"log10(1000)", math::log10(1000.0), 3.0},
        {"ln_1p(-1)", math::ln_1p(-1.0), -inf},
        {"cbrt(-27)", math::cbrt(-27.0), -3.0},
        {"powf(2, 10)", math::powf(2.0, 10.0), 1024.0},
        {"powf(nan, 0)", math::powf(nan, 0.0), 1.0},
        {"powf(0, -1)", math::powf(0.0, -1.0), inf},
        {"hypot(3, 4)", math::hypot(3.0, 4.0), 5.0},
        {"hypot(1e300, 1e300)", math::hypot(1e300, 1e300), 1.4142135623730952e300},
        {"hypot(inf, nan)", math::hypot(inf, nan), inf},
        {"erfc(0)", math::erfc(0.0), 1.0},
        {"erfc(-inf)", math::erfc(-inf), 2.0},
        {"sincos(0).sin", math::sincos(0.0).sin, 0.0},
        {"sincos(0).cos", math::sincos(0.0).cos, 1.0},
    };
    for (const auto& c : cases) EXPECT_EQ(bits(c.got), bits(c.expected)) << c.name;
    // Invalid arguments need only give some NaN; its sign and payload are not fixed here.
    for (double v : {math::sin(inf), math::cos(nan), math::asin(2.0), math::log2(-1.0),
                     math::log10(-1.0), math::ln_1p(-2.0), math::powf(-2.0, 0.5)}) {
        EXPECT_TRUE(std::isnan(v));
    }
}

// ---- two lanes ------------------------------------------------------------------------

namespace {

// Values where the functions change regime: zeros, subnormals, the normal
// limits, infinities, NaNs, and the overflow and underflow thresholds with
// their neighbours.
std::vector<double> edge_values() {
    std::vector<double> base = {0.0,
                                min_subnormal,
                                from_bits(0x000FFFFFFFFFFFFF),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                inf,
                                from_bits(0x7FF8000000000000),
                                from_bits(0x7FF0000000000001),
                                from_bits(0x7FFC00000000BEEF),
                                1.0,
                                0.5,
                                2.0,
                                1e-300,
                                1e300,
                                0x1p-1022,
                                0x1p-1074,
                                709.782712893384,
                                709.7827128933840,
                                710.4758600739439,
                                745.1332191019411,
                                1024.0,
                                1023.9999999999999,
                                1075.0,
                                308.25471555991675,
                                std::numbers::pi,
                                std::numbers::pi / 2,
                                1e22,
                                0x1p52,
                                0x1p53,
                                36.0,
                                19.0,
                                27.3,
                                1e-8};
    std::vector<double> out;
    for (double x : base) {
        // Each base value brings its two neighbours, and all three are added with both signs, so
        // 33 base values make 198 entries. Repeats are kept, as for zero, whose step toward zero
        // is zero again.
        for (double y : {x, std::nextafter(x, 0.0), std::nextafter(x, inf)}) {
            out.push_back(y);
            out.push_back(-y);
        }
    }
    return out;
}

// Inputs: the edge values, then uniform bit patterns (every exponent, NaNs
// and infinities included), then values of moderate size and near 0 and 1.
std::vector<double> lane_inputs(std::uint64_t seed, std::size_t count) {
    // The edge values come first and are never cut, so a count below 198 still returns all 198.
    std::vector<double> x = edge_values();
    SplitMix r{seed};
    while (x.size() < count) {
        // Each pass adds one value, so the size modulo 6 rotates through the kinds in equal
        // shares. In case 3 the exponent runs from -1021 to 1024: the smallest product is 0.5 *
        // 2^-1021 = 2^-1022, the smallest normal double, and the scale reaches up to the largest
        // ones. The default case keeps magnitudes within 2^39.
        switch (x.size() % 6) {
            case 0:
                x.push_back(from_bits(r.next()));
                break;
            case 1:
                x.push_back(r.uniform(-800.0, 800.0));
                break;
            case 2:
                x.push_back(r.uniform(-1.5, 1.5));
                break;
            case 3:
                // Positive normal numbers of every size.
                x.push_back(
                    std::ldexp(r.uniform(0.5, 1.0), static_cast<int>(r.next() % 2046) - 1021));
                break;
            case 4:
                // Just above exp's underflow to subnormal results.
                x.push_back(r.uniform(-709.8, -700.0));
                break;
            default:
                x.push_back(std::ldexp(r.uniform(-1.0, 1.0), static_cast<int>(r.next() % 80) - 40));
        }
    }
    return x;
}

// Pairs an array function with the scalar one it must reproduce. many takes an input pointer, a
// stride counted in elements, a length and an output pointer.
struct Lane1 {
    const char* name;
    math::lanes::Unary many;
    double (*one)(double) noexcept;
};

// The two-argument form, in which each input has its own pointer and stride.
struct Lane2 {
    const char* name;
    math::lanes::Binary many;
    double (*one)(double, double) noexcept;
};

}  // namespace

// Each lane gives the bits of the one-value function, whatever its place in
// the pair, over about nine million inputs in all.
TEST(MathLanes, SameBitsAsOneValue) {
    namespace L = math::lanes;
    // Entries given as lambdas are marked noexcept because the pointer type in Lane1 demands it.
    const Lane1 unary[] = {
        // Four lanes at a time where the CPU has AVX2, and the portable pairs.
        {"exp", L::exp, [](double v) noexcept { return math::exp(v); }},
        {"exp, two lanes", L::exp_two_lanes, [](double v) noexcept { return math::exp(v); }},
        {"ln", L::ln, [](double v) noexcept { return math::ln(v); }},
        {"ln, two lanes", L::ln_two_lanes, [](double v) noexcept { return math::ln(v); }},
        {"sin", L::sin, math::sin},
        {"cos", L::cos, math::cos},
        {"tan", L::tan, math::tan},
        {"asin", L::asin, math::asin},
        {"acos", L::acos, math::acos},
        {"atan", L::atan, math::atan},
        {"sinh", L::sinh, math::sinh},
        {"cosh", L::cosh, math::cosh},
        {"tanh", L::tanh, math::tanh},
        {"exp2", L::exp2, math::exp2},
        {"exp_m1", L::exp_m1, math::exp_m1},
        {"log2", L::log2, math::log2},
        {"log10", L::log10, math::log10},
        {"ln_1p", L::ln_1p, math::ln_1p},
        {"cbrt", L::cbrt, math::cbrt},
        {"erfc", L::erfc, math::erfc},
    };
    const Lane2 binary[] = {
        {"atan2", L::atan2, math::atan2},
        {"powf", L::powf, math::powf},
        {"hypot", L::hypot, math::hypot},
    };
    constexpr std::size_t N = 400001;  // odd: the last value goes alone
    // Different seeds give different random parts, but both vectors begin with the same 198 edge
    // values. Pairing them by index would therefore only set each edge value against itself, which
    // is why the binary tests build the full cross product.
    const std::vector<double> x = lane_inputs(1, N);
    const std::vector<double> y = lane_inputs(2, N);
    std::vector<double> out(N);
    for (const auto& f : unary) {
        f.many(x.data(), 1, N, out.data());
        // Mismatches are counted and reported once per function, so a broken lane does not print
        // hundreds of thousands of failures.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < N; ++i) wrong += bits(out[i]) != bits(f.one(x[i]));
        EXPECT_EQ(wrong, 0u) << f.name;
    }
    // The edge values against each other, then random pairs, both orders.
    std::vector<double> a;
    std::vector<double> b;
    const std::vector<double> edges = edge_values();
    // 198 values against 198 give 39204 pairs, ahead of the 400001 random ones.
    for (double p : edges) {
        for (double q : edges) {
            a.push_back(p);
            b.push_back(q);
        }
    }
    a.insert(a.end(), x.begin(), x.end());
    b.insert(b.end(), y.begin(), y.end());
    out.resize(a.size());
    for (const auto& f : binary) {
        // The second pass exchanges the arguments, which matters for atan2 and powf, where the
        // order changes the result.
        for (int swap = 0; swap < 2; ++swap) {
            const auto& p = swap ? b : a;
            const auto& q = swap ? a : b;
            f.many(p.data(), 1, q.data(), 1, p.size(), out.data());
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < p.size(); ++i)
                wrong += bits(out[i]) != bits(f.one(p[i], q[i]));
            EXPECT_EQ(wrong, 0u) << f.name;
        }
    }
}

// Strided input, a reversed stride, and the result written over the input.
TEST(MathLanes, StridesAndInPlace) {
    std::vector<double> x = lane_inputs(3, 1001);
    // 1001 inputs read with a stride of 2 give 501 outputs, and the last read is index 2 * 500 =
    // 1000, the final element.
    std::vector<double> out(x.size() / 2 + 1);
    math::lanes::exp_m1(x.data(), 2, out.size(), out.data());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(bits(out[i]), bits(math::exp_m1(x[2 * i]))) << i;
    }
    out.resize(x.size());
    // With a negative stride the pointer names the element read first, so it must point at the
    // last value and not at the start of the buffer.
    math::lanes::ln_1p(x.data() + x.size() - 1, -1, x.size(), out.data());
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(bits(out[i]), bits(math::ln_1p(x[x.size() - 1 - i]))) << i;
    }
    // The output overwrites the bases, so x is kept apart to serve as the exponents and to compute
    // the expected values afterwards.
    std::vector<double> same = x;
    math::lanes::powf(same.data(), 1, x.data(), 1, same.size(), same.data());
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(bits(same[i]), bits(math::powf(x[i], x[i]))) << i;
    }
    // One exponent for every base (a stride of 0), in place, as the
    // problems raise a whole vector to one power.
    for (const double y : {0.5, 3.0, -1.25}) {
        // Restored for each exponent, since the previous call left its results in the buffer.
        same = x;
        math::lanes::powf(same.data(), 1, &y, 0, same.size(), same.data());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < x.size(); ++i) wrong += bits(same[i]) != bits(math::powf(x[i], y));
        EXPECT_EQ(wrong, 0u) << y;
    }
    // Contiguous values of every length up to a few quads, in place: the
    // four-lane part, the pairs after it and the last value alone.
    for (std::size_t n = 0; n <= 11; ++n) {
        std::vector<double> v(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
        math::lanes::cos(v.data(), 1, n, v.data());
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(bits(v[i]), bits(math::cos(x[i]))) << n;
    }
}

}  // namespace test_math
