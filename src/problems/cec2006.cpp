// The CEC 2006 suite. Every formula is evaluated left to right in the order
// written: c*t*u as (c*t)*u, a coefficient times a bracket or power as
// c*(...), t^2 as t*t, x^3 as (x*x)*x, x^4 as (x*x)*(x*x).
#include "problems/cec2006.hpp"

#include <cmath>
#include <limits>

#include "math.hpp"
#include "problems/lanes.hpp"

namespace brenvald::problems::cec2006 {

namespace {

constexpr double TWO_PI = 6.283185307179586;

double sq(double x) { return x * x; }
double cube(double x) { return (x * x) * x; }
double fourth(double x) { return (x * x) * (x * x); }
// Squaring cube(x) would group the factors differently and could change the last bit.
double sixth(double x) { return (sq(x) * sq(x)) * sq(x); }


// For problems with one known point. G11 can have two and fills its Optimum itself.
Optimum stored(std::vector<double> point, double value, bool proven) {
    return one_point(std::move(point), value, proven);
}

// A stored optimum that holds only for the default tolerance.
std::optional<Optimum> at_default(double tolerance, std::vector<double> point, double value) {
    // The comparison is exact: a tolerance that differs by one bit gives no optimum, and so does
    // NaN, which is unequal to everything.
    if (tolerance != DEFAULT_TOLERANCE) return std::nullopt;
    return stored(std::move(point), value, false);
}

constexpr std::string_view REPORT =
    "Liang, J. J., Runarsson, T. P., Mezura-Montes, E., Clerc, M., Suganthan, P. N., Coello "
    "Coello, C. A., Deb, K. (2006). Problem definitions and evaluation criteria for the CEC "
    "2006 special session on constrained real-parameter optimization. Technical report, "
    "Nanyang Technological University, Singapore.";
constexpr std::string_view REPORT_URL = "https://github.com/P-N-Suganthan/CEC2006";

// The negated tenth power of sqrt(10), as powering by squaring gives it.
double g03_factor() {
    // On paper the result is -100000. The squarings carry the rounding of the root along, so the
    // last digits may differ from that constant. a, b and c are the 2nd, 4th and 8th powers, and 8
    // + 2 makes 10.
    const double r = std::sqrt(10.0);
    const double a = r * r;
    const double b = a * a;
    const double c = b * b;
    return -(c * a);
}

// t rounded to the nearest integer, halves away from zero; NaN stays NaN.
double nearest(double t) { return std::round(t); }

// The nearest centre coordinate of G12: nearest(x) kept within 1..9.
double centre(double x) {
    // With the clamp, 0.3 rounds to 0 and is lifted to 1, and 9.7 rounds to 10 and is brought back
    // to 9. A NaN fails both comparisons and is returned as it is.
    double c = nearest(x);
    if (c < 1.0) c = 1.0;
    if (c > 9.0) c = 9.0;
    return c;
}

// G19 has 15 genes. This table weighs the first ten, while G19_C, G19_D and G19_E belong to the
// last five.
constexpr std::array<double, 10> G19_B = {-40, -2, -0.25, -4, -4, -1, -40, -60, 5, 1};
// The matrix is symmetric, so G19::value may read it as [j][i] and the constraints as [i][j] and
// get the same numbers. An edit to one entry must be made to its mirror as well.
constexpr double G19_C[5][5] = {{30, -20, -10, 32, -10},
                                {-20, 39, -6, -31, 32},
                                {-10, -6, 10, -6, -10},
                                {32, -31, -6, 39, -20},
                                {-10, 32, -10, -20, 30}};
constexpr std::array<double, 5> G19_D = {4, 8, 10, 6, 2};
constexpr std::array<double, 5> G19_E = {-15, -27, -36, -18, -12};
// Rows are the first ten genes and columns the five constraints.
constexpr double G19_A[10][5] = {{-16, 2, 0, 1, 0},   {0, -2, 0, 0.4, 2},   {-3.5, 0, 2, 0, 0},
                                 {0, -2, 0, -4, -1},  {0, -9, -2, 1, -2.8}, {2, 0, -4, 0, 0},
                                 {-1, -1, -1, -1, -1}, {-1, -2, -3, -2, -1}, {1, 2, 3, 4, 5},
                                 {1, 1, 1, 1, 1}};

// The 24 genes of G20 form two halves of twelve. Entry i of G20_A and G20_B serves both gene i and
// gene 12 + i, while G20_C and G20_D apply to the first half alone.
constexpr std::array<double, 12> G20_A = {0.0693, 0.0577, 0.05, 0.2,  0.26, 0.55,
                                          0.06,   0.1,    0.12, 0.18, 0.1,  0.09};
constexpr std::array<double, 12> G20_B = {44.094, 58.12, 58.12,   137.4,  120.9, 170.9,
                                          62.501, 84.94, 133.425, 82.507, 46.07, 60.097};
constexpr std::array<double, 12> G20_C = {123.7, 31.7, 45.7, 14.7, 84.7, 27.7,
                                          49.7,  7.1,  2.1,  17.7, 0.85, 0.64};
constexpr std::array<double, 12> G20_D = {31.244, 36.12, 34.784, 92.7,   82.7, 91.6,
                                          56.708, 82.7,  80.8,   64.517, 49.4, 49.1};
// Indexed by constraint and not by gene: entry 4, which is 0.6, goes with ratio_genes[4] = 7, that
// is with genes 7 and 19.
constexpr std::array<double, 6> G20_E = {0.1, 0.3, 0.4, 0.3, 0.6, 0.3};
constexpr double G20_K = 142.224705;

// Added to the logarithm of the matching gene's share in G14::value.
constexpr std::array<double, 10> G14_C = {-6.089, -17.164, -34.054, -5.914, -24.721,
                                          -14.986, -24.1,  -10.708, -26.662, -22.179};

// Lower and upper limits for the 17 entries of y from g16_chain, in the same order. Each row
// becomes two constraints of G16.
constexpr std::array<Range, 17> G16_LIMITS = {{{213.1, 405.23},
                                               {17.505, 1053.6667},
                                               {11.275, 35.03},
                                               {214.228, 665.585},
                                               {7.458, 584.463},
                                               {0.961, 265.916},
                                               {1.612, 7.046},
                                               {0.146, 0.222},
                                               {107.99, 273.366},
                                               {922.693, 1286.105},
                                               {926.832, 1444.046},
                                               {18.766, 537.141},
                                               {1072.163, 3247.039},
                                               {8961.448, 26844.086},
                                               {0.063, 0.386},
                                               {71084.33, 140000},
                                               {2802713, 12146108}}};

}  // namespace

// Moves the problem into a heap-allocated Boxed<T>. The catalogue's templates call box without a
// namespace and reach these overloads through the type of the argument.
#define BOX(T) \
    Owned box(T p) { return std::make_unique<Boxed<T>>(std::move(p)); }
#define CITE(T) \
    Citation T::cite() const { return {REPORT, REPORT_URL}; }
#define SUITE(T) BOX(T) CITE(T)

// A new problem of the suite needs a line here, which defines both its box overload and its cite.
SUITE(G01)
SUITE(G02)
SUITE(G03)
SUITE(G04)
SUITE(G05)
SUITE(G06)
SUITE(G07)
SUITE(G08)
SUITE(G09)
SUITE(G10)
SUITE(G11)
SUITE(G12)
SUITE(G13)
SUITE(G14)
SUITE(G15)
SUITE(G16)
SUITE(G17)
SUITE(G18)
SUITE(G19)
SUITE(G20)
SUITE(G21)
SUITE(G22)
SUITE(G23)
SUITE(G24)

// ------------------------------------------------------------------ G01

Range G01::gene_bounds(std::size_t i) const {
    // Genes 9 to 11 and no others reach up to 100.
    if (i < 9 || i == 12) return {0.0, 1.0};
    return {0.0, 100.0};
}
// Genes 0 to 3 enter through 5x - 5x^2 and the rest are subtracted as they are. At the stored
// optimum s1 and s2 are both 4 and cancel, and s3 is 5 * 1 + 3 * 3 + 1 = 15, which gives -15.
double G01::value(std::span<const double> x) const {
    const double s1 = ((x[0] + x[1]) + x[2]) + x[3];
    const double s2 = ((sq(x[0]) + sq(x[1])) + sq(x[2])) + sq(x[3]);
    double s3 = x[4];
    for (std::size_t i = 5; i < 13; ++i) s3 += x[i];
    return (5.0 * s1 - 5.0 * s2) - s3;
}
// An inequality holds at 0 or below. At the stored optimum the first row is 2 + 2 + 3 + 3 - 10 =
// 0, right on its limit, and the fourth is -8 + 3 = -5.
G01::Values G01::constraint_values(std::span<const double> x) const {
    return Values{{
        (((2.0 * x[0] + 2.0 * x[1]) + x[9]) + x[10]) - 10.0,
        (((2.0 * x[0] + 2.0 * x[2]) + x[9]) + x[11]) - 10.0,
        (((2.0 * x[1] + 2.0 * x[2]) + x[10]) + x[11]) - 10.0,
        -8.0 * x[0] + x[9],
        -8.0 * x[1] + x[10],
        -8.0 * x[2] + x[11],
        (-2.0 * x[3] - x[4]) + x[9],
        (-2.0 * x[5] - x[6]) + x[10],
        (-2.0 * x[7] - x[8]) + x[11],
    }};
}
std::optional<Optimum> G01::optimum() const {
    return stored({1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 1}, -15.0, true);
}

// ------------------------------------------------------------------ G02

Range G02::gene_bounds(std::size_t) const { return {1.5e-154, 10.0}; }
// The quotient needs three running results: the sum of the fourth powers of the cosines, the
// product of their squares, and the squared genes weighted by their one-based index.
double G02::value(std::span<const double> x) const {
    std::array<double, 20> cosines;
    // The cosines are taken in one batch before the loop, which then needs nothing but arithmetic.
    lanes::cos_each(x.first(20), cosines);
    double c4 = 0.0;
    double p2 = 1.0;
    double d = 0.0;
    for (std::size_t i = 0; i < 20; ++i) {
        const double c = cosines[i];
        c4 += (c * c) * (c * c);
        p2 = p2 * (c * c);
        // With all genes at their lower bound of 1.5e-154, the first term is 2.25e-308, still a
        // normal double. So d stays above zero within the bounds and the division below is
        // defined; a lower bound of 0 would allow 0 / 0 or a division by zero.
        d += (static_cast<double>(i + 1) * x[i]) * x[i];
    }
    // Adding p2 to itself doubles it without rounding.
    const double q = (c4 - (p2 + p2)) / std::sqrt(d);
    // The sign bit set: never positive, and a NaN stays NaN.
    return -std::fabs(q);
}
// Asks the product of the genes to be at least 0.75 and their sum to be at most 150.
G02::Values G02::constraint_values(std::span<const double> x) const {
    double p = x[0];
    double s = x[0];
    for (std::size_t i = 1; i < 20; ++i) {
        p = p * x[i];
        s += x[i];
    }
    return Values{{0.75 - p, s - 150.0}};
}
std::optional<Optimum> G02::optimum() const {
    return stored({3.16246061572185, 3.12833142812967, 3.09479212988791, 3.06145059523469,
                   3.02792915885555, 2.9938260670173, 2.95866871765285, 2.9218422731245,
                   0.49482511456933, 0.4883571100549, 0.48231642711865, 0.47664475092742,
                   0.47129550835493, 0.46623099264167, 0.46142004984199, 0.45683664767217,
                   0.45245876903267, 0.44826762241853, 0.4442470095876, 0.44038285956317},
                  -0.80361910412559, false);
}

// ------------------------------------------------------------------ G03

Range G03::gene_bounds(std::size_t) const { return {0.0, 1.0}; }
// With all ten genes at sqrt(0.1) the product is about 1e-5, and the factor near -100000 brings
// the value to about -1.
double G03::value(std::span<const double> x) const {
    // Computed on the first call and kept. C++ initialises a local static once even when several
    // threads arrive together.
    static const double k = g03_factor();
    double p = x[0];
    for (std::size_t i = 1; i < 10; ++i) p = p * x[i];
    return p * k;
}
// The first list of Values is g, the inequalities, empty here; the second is h, the equality
// residuals, which are sought at 0.
G03::Values G03::constraint_values(std::span<const double> x) const {
    double s = sq(x[0]);
    for (std::size_t i = 1; i < 10; ++i) s += sq(x[i]);
    return Values{{}, {s - 1.0}};
}
// Worked out for any tolerance rather than stored. A tolerance t lets the sum of squares reach s =
// 1 + t, and equal genes use that best: each square is s / 10 and the value is -s^5. With t =
// 0.0001, s is 1.0001 and the value about -1.0005. A negative or NaN tolerance counts as 0.
std::optional<Optimum> G03::optimum() const {
    const double s = (tolerance > 0.0 ? tolerance : 0.0) + 1.0;
    return stored(std::vector<double>(10, std::sqrt(s / 10.0)), -math::powf(s, 5.0), true);
}

// ------------------------------------------------------------------ G04

Range G04::gene_bounds(std::size_t i) const {
    if (i == 0) return {78.0, 102.0};
    if (i == 1) return {33.0, 45.0};
    return {27.0, 45.0};
}
double G04::value(std::span<const double> x) const {
    return (((5.3578547 * x[2]) * x[2] + (0.8356891 * x[0]) * x[4]) + 37.293239 * x[0]) -
           40792.141;
}
// Three quantities are each held between two limits, which makes six one-sided constraints: u1
// from 0 to 92, u2 from 90 to 110 and u3 from 20 to 25.
G04::Values G04::constraint_values(std::span<const double> x) const {
    const double u1 = ((85.334407 + (0.0056858 * x[1]) * x[4]) + (0.0006262 * x[0]) * x[3]) -
                      (0.0022053 * x[2]) * x[4];
    const double u2 = ((80.51249 + (0.0071317 * x[1]) * x[4]) + (0.0029955 * x[0]) * x[1]) +
                      (0.0021813 * x[2]) * x[2];
    const double u3 = ((9.300961 + (0.0047026 * x[2]) * x[4]) + (0.0012547 * x[0]) * x[2]) +
                      (0.0019085 * x[2]) * x[3];
    return Values{{u1 - 92.0, -u1, u2 - 110.0, 90.0 - u2, u3 - 25.0, 20.0 - u3}};
}
std::optional<Optimum> G04::optimum() const {
    return stored({78, 33, 29.9952560256816, 45, 36.77581290578821}, -30665.53867178332, true);
}

// ------------------------------------------------------------------ G05

Range G05::gene_bounds(std::size_t i) const {
    if (i < 2) return {0.0, 1200.0};
    return {-0.55, 0.55};
}
double G05::value(std::span<const double> x) const {
    return ((3.0 * x[0] + 0.000001 * cube(x[0])) + 2.0 * x[1]) +
           6.666666666666666e-7 * cube(x[1]);
}
G05::Values G05::constraint_values(std::span<const double> x) const {
    // The six sine arguments are collected so that one call takes them together. Entries 0 and 1
    // feed the first residual, 2 and 3 the second, 4 and 5 the third, so this order and the
    // indices below must change together.
    const std::array<double, 6> args = {-x[2] - 0.25,          -x[3] - 0.25,
                                        x[2] - 0.25,           (x[2] - x[3]) - 0.25,
                                        x[3] - 0.25,           (x[3] - x[2]) - 0.25};
    std::array<double, 6> sines;
    lanes::sin_each(args, sines);
    Values c;
    // Together these keep x[2] and x[3] within 0.55 of each other.
    c.g = {(x[2] - x[3]) - 0.55, (x[3] - x[2]) - 0.55};
    // Once x[2] and x[3] are chosen, the first two residuals determine x[0] and x[1]; the third
    // has no other gene and ties x[2] to x[3].
    c.h = {
        ((1000.0 * sines[0] + 1000.0 * sines[1]) + 894.8) - x[0],
        ((1000.0 * sines[2] + 1000.0 * sines[3]) + 894.8) - x[1],
        (1000.0 * sines[4] + 1000.0 * sines[5]) + 1294.8,
    };
    return c;
}
std::optional<Optimum> G05::optimum() const {
    return at_default(tolerance,
                      {679.9451482970287, 1026.066976000047, 0.11887636909441043,
                       -0.39623348521517826},
                      5126.4967140071);
}

// ------------------------------------------------------------------ G06

Range G06::gene_bounds(std::size_t i) const {
    if (i == 0) return {13.0, 100.0};
    return {0.0, 100.0};
}
double G06::value(std::span<const double> x) const {
    return cube(x[0] - 10.0) + cube(x[1] - 20.0);
}
// A feasible point lies outside the circle of radius 10 around (5, 5) and inside the circle of
// radius 9.1 around (6, 5), since 9.1^2 = 82.81. That leaves narrow slivers between the two, and
// the stored optimum sits where the circles cross.
G06::Values G06::constraint_values(std::span<const double> x) const {
    return Values{{(-sq(x[0] - 5.0) - sq(x[1] - 5.0)) + 100.0,
                         (sq(x[0] - 6.0) + sq(x[1] - 5.0)) - 82.81}};
}
std::optional<Optimum> G06::optimum() const {
    return stored({14.095, 0.8429607892154796}, -6961.81387558015, true);
}

// ------------------------------------------------------------------ G07

Range G07::gene_bounds(std::size_t) const { return {-10.0, 10.0}; }
// The terms are added to f one statement at a time, so the sum is rounded in exactly this order.
// Joining statements into one bracketed expression could change the last bits.
double G07::value(std::span<const double> x) const {
    double f = sq(x[0]) + sq(x[1]);
    f += x[0] * x[1];
    f -= 14.0 * x[0];
    f -= 16.0 * x[1];
    f += sq(x[2] - 10.0);
    f += 4.0 * sq(x[3] - 5.0);
    f += sq(x[4] - 3.0);
    f += 2.0 * sq(x[5] - 1.0);
    f += 5.0 * sq(x[6]);
    f += 7.0 * sq(x[7] - 11.0);
    f += 2.0 * sq(x[8] - 10.0);
    f += sq(x[9] - 7.0);
    return f + 45.0;
}
// The first three rows are linear in the genes, the other five quadratic.
G07::Values G07::constraint_values(std::span<const double> x) const {
    return Values{{
        (((-105.0 + 4.0 * x[0]) + 5.0 * x[1]) - 3.0 * x[6]) + 9.0 * x[7],
        ((10.0 * x[0] - 8.0 * x[1]) - 17.0 * x[6]) + 2.0 * x[7],
        (((-8.0 * x[0] + 2.0 * x[1]) + 5.0 * x[8]) - 2.0 * x[9]) - 12.0,
        (((3.0 * sq(x[0] - 2.0) + 4.0 * sq(x[1] - 3.0)) + 2.0 * sq(x[2])) - 7.0 * x[3]) - 120.0,
        (((5.0 * sq(x[0]) + 8.0 * x[1]) + sq(x[2] - 6.0)) - 2.0 * x[3]) - 40.0,
        (((sq(x[0]) + 2.0 * sq(x[1] - 2.0)) - (2.0 * x[0]) * x[1]) + 14.0 * x[4]) - 6.0 * x[5],
        (((0.5 * sq(x[0] - 8.0) + 2.0 * sq(x[1] - 4.0)) + 3.0 * sq(x[4])) - x[5]) - 30.0,
        ((-3.0 * x[0] + 6.0 * x[1]) + 12.0 * sq(x[8] - 8.0)) - 7.0 * x[9],
    }};
}
std::optional<Optimum> G07::optimum() const {
    return stored({2.17199634142692, 2.3636830416034, 8.77392573913157, 5.09598443745173,
                   0.990654756560493, 1.43057392853463, 1.32164415364306, 9.82872576524495,
                   8.2800915887356, 8.3759266477347},
                  24.30620906818, true);
}

// ------------------------------------------------------------------ G08

Range G08::gene_bounds(std::size_t) const { return {0.0, 10.0}; }
// The minus sign on the first factor makes the smallest value the best one.
double G08::value(std::span<const double> x) const {
    const double s1 = math::sin(TWO_PI * x[0]);
    const double s2 = math::sin(TWO_PI * x[1]);
    return ((((-s1) * s1) * s1) * s2) / (cube(x[0]) * (x[0] + x[1]));
}
// The second row can hold only if x[0] is at least 1, because the square adds to 1 - x[0]. So
// value's divisor, which is 0 at x[0] = 0, is at least 1 at feasible points within the gene
// bounds.
G08::Values G08::constraint_values(std::span<const double> x) const {
    return Values{{(sq(x[0]) - x[1]) + 1.0, (1.0 - x[0]) + sq(x[1] - 4.0)}};
}
std::optional<Optimum> G08::optimum() const {
    return stored({1.227971352607526, 4.245373366122749}, -0.0958250414180359, true);
}

// ------------------------------------------------------------------ G09

Range G09::gene_bounds(std::size_t) const { return {-10.0, 10.0}; }
double G09::value(std::span<const double> x) const {
    double f = sq(x[0] - 10.0) + 5.0 * sq(x[1] - 12.0);
    f += fourth(x[2]);
    f += 3.0 * sq(x[3] - 11.0);
    f += 10.0 * sixth(x[4]);
    f += 7.0 * sq(x[5]);
    f += fourth(x[6]);
    f -= (4.0 * x[5]) * x[6];
    f -= 10.0 * x[5];
    return f - 8.0 * x[6];
}
G09::Values G09::constraint_values(std::span<const double> x) const {
    return Values{{
        ((((-127.0 + 2.0 * sq(x[0])) + 3.0 * fourth(x[1])) + x[2]) + 4.0 * sq(x[3])) + 5.0 * x[4],
        ((((-282.0 + 7.0 * x[0]) + 3.0 * x[1]) + 10.0 * sq(x[2])) + x[3]) - x[4],
        (((-196.0 + 23.0 * x[0]) + sq(x[1])) + 6.0 * sq(x[5])) - 8.0 * x[6],
        ((((4.0 * sq(x[0]) + sq(x[1])) - (3.0 * x[0]) * x[1]) + 2.0 * sq(x[2])) + 5.0 * x[5]) -
            11.0 * x[6],
    }};
}
std::optional<Optimum> G09::optimum() const {
    return stored({2.3304993514740517, 1.951372368471146, -0.4775413995106158, 4.365726249236259,
                   -0.624486959100389, 1.0381309941096217, 1.594226678067152},
                  680.630057374402, true);
}

// ------------------------------------------------------------------ G10

Range G10::gene_bounds(std::size_t i) const {
    if (i == 0) return {100.0, 10000.0};
    if (i < 3) return {1000.0, 10000.0};
    return {10.0, 1000.0};
}
double G10::value(std::span<const double> x) const { return (x[0] + x[1]) + x[2]; }
// The first three rows are scaled to 1: x[3] + x[5] may reach 400, as 0.0025 * 400 = 1. The last
// three keep raw products such as x[0] * x[5], which can reach 10^7, so violations in the two
// groups differ by many orders of magnitude.
G10::Values G10::constraint_values(std::span<const double> x) const {
    return Values{{
        -1.0 + 0.0025 * (x[3] + x[5]),
        -1.0 + 0.0025 * ((x[4] + x[6]) - x[3]),
        -1.0 + 0.01 * (x[7] - x[4]),
        ((-x[0] * x[5] + 833.33252 * x[3]) + 100.0 * x[0]) - 83333.333,
        ((-x[1] * x[6] + 1250.0 * x[4]) + x[1] * x[3]) - 1250.0 * x[3],
        ((-x[2] * x[7] + 1250000.0) + x[2] * x[4]) - 2500.0 * x[4],
    }};
}
std::optional<Optimum> G10::optimum() const {
    return stored({579.3066850179796, 1359.970678079356, 5109.970657431333, 182.01769963061534,
                   295.6011737027468, 217.98230036938463, 286.4165259278685, 395.60117370274673},
                  7049.24802052867, true);
}

// ------------------------------------------------------------------ G11

Range G11::gene_bounds(std::size_t) const { return {-1.0, 1.0}; }
double G11::value(std::span<const double> x) const { return sq(x[0]) + sq(x[1] - 1.0); }
G11::Values G11::constraint_values(std::span<const double> x) const {
    return Values{{}, {x[1] - sq(x[0])}};
}
std::optional<Optimum> G11::optimum() const {
    const double a = tolerance > 0.0 ? tolerance : 0.0;
    const double d = 0.5 - a;
    // From a = 0.5 on, x[0] stays at 0 and c grows with the tolerance until it reaches 1, where
    // the value is 0.
    const double b = d > 0.0 ? d : 0.0;
    const double ab = a + b;
    const double c = ab < 1.0 ? ab : 1.0;
    Optimum o;
    o.value = b + sq(1.0 - c);
    o.proven = true;
    // Value and constraint see only the square of x[0], so both signs are optimal. At b = 0 the
    // two points coincide and one is listed.
    if (b == 0.0) {
        o.points.emplace_back(std::vector<double>{0.0, c});
    } else {
        o.points.emplace_back(std::vector<double>{-std::sqrt(b), c});
        o.points.emplace_back(std::vector<double>{std::sqrt(b), c});
    }
    return o;
}

// ------------------------------------------------------------------ G12

Range G12::gene_bounds(std::size_t) const { return {0.0, 10.0}; }
// The value is -1 at (5, 5, 5), where s is 0, and rises with the distance from there.
double G12::value(std::span<const double> x) const {
    const double s = (sq(x[0] - 5.0) + sq(x[1] - 5.0)) + sq(x[2] - 5.0);
    return (100.0 - s) / -100.0;
}
// The feasible set is made of balls of radius 0.25 around the 9 * 9 * 9 points with whole
// coordinates from 1 to 9. If the nearest centre is too far, all the others are too, so one test
// replaces a search over 729. For (5.2, 5, 5) the result is 0.04 - 0.0625 = -0.0225, which is
// feasible.
G12::Values G12::constraint_values(std::span<const double> x) const {
    const double c1 = centre(x[0]);
    const double c2 = centre(x[1]);
    const double c3 = centre(x[2]);
    return Values{{((sq(x[0] - c1) + sq(x[1] - c2)) + sq(x[2] - c3)) - 0.0625}};
}
std::optional<Optimum> G12::optimum() const { return stored({5, 5, 5}, -1.0, true); }

// ------------------------------------------------------------------ G13

Range G13::gene_bounds(std::size_t i) const {
    if (i < 2) return {-2.3, 2.3};
    return {-3.2, 3.2};
}
double G13::value(std::span<const double> x) const {
    return math::exp((((x[0] * x[1]) * x[2]) * x[3]) * x[4]);
}
// All three are equality residuals. At the stored optimum the cubes are about -5.0631 and 4.0632,
// so the third residual is about 0.0001 and not 0: the point makes use of the tolerance, which is
// why optimum gives it for the default one alone.
G13::Values G13::constraint_values(std::span<const double> x) const {
    return Values{{}, {
        ((((sq(x[0]) + sq(x[1])) + sq(x[2])) + sq(x[3])) + sq(x[4])) - 10.0,
        x[1] * x[2] - (5.0 * x[3]) * x[4],
        (cube(x[0]) + cube(x[1])) + 1.0,
    }};
}
std::optional<Optimum> G13::optimum() const {
    return at_default(tolerance,
                      {-1.71714224003, 1.59572124049468, 1.8272502406271, -0.763659881912867,
                       -0.76365986736498},
                      0.053941514041898);
}

// ------------------------------------------------------------------ G14

Range G14::gene_bounds(std::size_t) const { return {2.2250738585072014e-308, 10.0}; }
// Each gene is weighted by the logarithm of its share of the sum plus a constant. The lower gene
// bound is the smallest normal double and not 0, so the sum and each share are positive and the
// logarithms finite.
double G14::value(std::span<const double> x) const {
    double s = x[0];
    for (std::size_t i = 1; i < 10; ++i) s += x[i];
    std::array<double, 10> ratios;
    // The shares need the finished sum, so they get a loop of their own, and the logarithms are
    // then taken in one batch.
    for (std::size_t i = 0; i < 10; ++i) ratios[i] = x[i] / s;
    std::array<double, 10> logs;
    lanes::ln_each(ratios, logs);
    double f = 0.0;
    for (std::size_t i = 0; i < 10; ++i) f += x[i] * (logs[i] + G14_C[i]);
    return f;
}
G14::Values G14::constraint_values(std::span<const double> x) const {
    return Values{{}, {
        ((((x[0] + 2.0 * x[1]) + 2.0 * x[2]) + x[5]) + x[9]) - 2.0,
        (((x[3] + 2.0 * x[4]) + x[5]) + x[6]) - 1.0,
        ((((x[2] + x[6]) + x[7]) + 2.0 * x[8]) + x[9]) - 1.0,
    }};
}
std::optional<Optimum> G14::optimum() const {
    return at_default(tolerance,
                      {0.0406684113216282, 0.147721240492452, 0.783205732104114,
                       0.00141433931889084, 0.485293636780388, 0.000693183051556082,
                       0.0274052040687766, 0.0179509660214818, 0.0373268186859717,
                       0.0968844604336845},
                      -47.7648884594915);
}

// ------------------------------------------------------------------ G15

Range G15::gene_bounds(std::size_t) const { return {0.0, 10.0}; }
double G15::value(std::span<const double> x) const {
    return ((((1000.0 - sq(x[0])) - 2.0 * sq(x[1])) - sq(x[2])) - x[0] * x[1]) - x[0] * x[2];
}
// Feasible points lie, within the tolerance, where the sphere of radius 5 around the origin meets
// a plane.
G15::Values G15::constraint_values(std::span<const double> x) const {
    return Values{{}, {
        ((sq(x[0]) + sq(x[1])) + sq(x[2])) - 25.0,
        ((8.0 * x[0] + 14.0 * x[1]) + 7.0 * x[2]) - 56.0,
    }};
}
std::optional<Optimum> G15::optimum() const {
    return at_default(tolerance, {3.5121281261179513, 0.21698751042955614, 3.552178549291799},
                      961.715022289961);
}

// ------------------------------------------------------------------ G16

Range G16::gene_bounds(std::size_t i) const {
    static constexpr std::array<Range, 5> b = {
        {{704.4148, 906.3855}, {68.6, 288.88}, {0.0, 134.75}, {193.0, 287.0966}, {25.0, 84.1988}}};
    // There is no range check, so i must be below 5.
    return b[i];
}

// Fills y and c in order of dependency: an entry reads genes and entries assigned above it, so
// statements can't be moved freely. For example, y[4] needs c[5] and c[6], which need y[2], y[3]
// and c[3]. Both value and constraint_values build on these numbers.
G16Chain g16_chain(std::span<const double> x) {
    G16Chain r;
    auto& y = r.y;
    auto& c = r.c;
    // These names count from one while y and c count from zero, so x1 is x[0] but y[1] is the
    // second entry of y.
    const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4];
    y[0] = (x2 + x3) + 41.6;
    // The lower bound of 193 on x4 keeps this at 0.024 * 193 - 4.62 = 0.012 or more. The next line
    // can therefore divide by it, and y[1] is at most 12.5 / 0.012 + 12, about 1053.67.
    c[0] = 0.024 * x4 - 4.62;
    y[1] = 12.5 / c[0] + 12.0;
    c[1] = ((0.0003535 * x1) * x1 + 0.5311 * x1) + (0.08705 * y[1]) * x1;
    c[2] = (0.052 * x1 + 78.0) + (0.002377 * y[1]) * x1;
    y[2] = c[1] / c[2];
    y[3] = 19.0 * y[2];
    c[3] = ((0.04782 * (x1 - y[2]) + ((0.1956 * (x1 - y[2])) * (x1 - y[2])) / x2) +
            0.6376 * y[3]) +
           1.594 * y[2];
    c[4] = 100.0 * x2;
    c[5] = (x1 - y[2]) - y[3];
    c[6] = 0.95 - c[3] / c[4];
    y[4] = c[5] * c[6];
    y[5] = ((x1 - y[4]) - y[3]) - y[2];
    c[7] = (y[4] + y[3]) * 0.995;
    y[6] = c[7] / y[0];
    y[7] = c[7] / 3798.0;
    c[8] = (y[6] - (0.0663 * y[6]) / y[7]) - 0.3153;
    y[8] = 96.82 / c[8] + 0.321 * y[0];
    y[9] = ((1.29 * y[4] + 1.258 * y[3]) + 2.29 * y[2]) + 1.71 * y[5];
    y[10] = (1.71 * x1 - 0.452 * y[3]) + 0.58 * y[2];
    // The one entry of c that doesn't depend on the genes.
    c[9] = 0.016349860428020738;
    c[10] = (1.75 * y[1]) * (0.995 * x1);
    c[11] = 0.995 * y[9] + 1998.0;
    y[11] = c[9] * x1 + c[10] / c[11];
    y[12] = c[11] - 1.75 * y[1];
    y[13] = ((3623.0 + 64.4 * x2) + 58.4 * x3) + 146312.0 / (y[8] + x5);
    c[12] = (((0.995 * y[9] + 60.8 * x2) + 48.0 * x4) - 0.1121 * y[13]) - 5095.0;
    y[14] = y[12] / c[12];
    y[15] = ((148000.0 - 331000.0 * y[14]) + 40.0 * y[12]) - (61.0 * y[14]) * y[12];
    c[13] = 2324.0 * y[9] - 28740000.0 * y[1];
    y[16] = ((14130000.0 - 1328.0 * y[9]) - 531.0 * y[10]) + c[13] / c[11];
    // The last three entries of c feed nothing else in the chain: value reads c[14] and c[15], and
    // the constraints read c[16].
    c[14] = y[12] / y[14] - y[12] / 0.52;
    c[15] = 1.104 - 0.72 * y[14];
    c[16] = y[8] + x5;
    return r;
}

// Nothing is kept between calls. This method and constraint_values each rebuild the chain from x.
double G16::value(std::span<const double> x) const {
    const G16Chain r = g16_chain(x);
    const auto& y = r.y;
    const auto& c = r.c;
    double f = 0.000117 * y[13] + 0.1365;
    f += 0.00002358 * y[12];
    f += 0.000001502 * y[15];
    f += 0.0321 * y[11];
    f += 0.004324 * y[4];
    f += (0.0001 * c[14]) / c[15];
    f += (37.48 * y[1]) / c[11];
    return f - 0.0000005843 * y[16];
}
G16::Values G16::constraint_values(std::span<const double> x) const {
    const G16Chain r = g16_chain(x);
    const auto& y = r.y;
    const auto& c = r.c;
    Values v;
    auto& g = v.g;
    g[0] = 0.38888888888888895 * y[4] - y[3];
    g[1] = x[2] - 1.5 * x[1];
    g[2] = (3496.0 * y[1]) / c[11] - 21.0;
    g[3] = (110.6 + y[0]) - 62212.0 / c[16];
    // Two entries follow for each y after the four above: k = 0 fills g[4] = 213.1 - y[0] and g[5]
    // = y[0] - 405.23, and k = 16 ends at g[37]. Adding a constraint above means moving the
    // offsets 4 and 5.
    for (std::size_t k = 0; k < 17; ++k) {
        g[4 + 2 * k] = G16_LIMITS[k].lo - y[k];
        g[5 + 2 * k] = y[k] - G16_LIMITS[k].hi;
    }
    return v;
}
std::optional<Optimum> G16::optimum() const {
    return stored({705.1745370700905, 68.6, 102.89999999999999, 282.3249315936603,
                   37.58411642580548},
                  -1.90515525853479, false);
}

// ------------------------------------------------------------------ G17

Range G17::gene_bounds(std::size_t i) const {
    static constexpr std::array<Range, 6> b = {{{0.0, 400.0},
                                                {0.0, 1000.0},
                                                {340.0, 420.0},
                                                {340.0, 420.0},
                                                {-1000.0, 1000.0},
                                                {0.0, 0.5236}}};
    // There is no range check, so i must be below 6.
    return b[i];
}
// The rate applies to the whole amount, so the value jumps at the thresholds: f1 goes from just
// under 9000 to 9300 at x[0] = 300, and f2 from 2800 to 2900 at x[1] = 100 and from 5800 to 6000
// at x[1] = 200. The stored optimum keeps x[1] a hair below 100, where 28 still applies.
double G17::value(std::span<const double> x) const {
    const double f1 = x[0] < 300.0 ? 30.0 * x[0] : 31.0 * x[0];
    const double f2 = x[1] < 100.0 ? 28.0 * x[1] : x[1] < 200.0 ? 29.0 * x[1] : 30.0 * x[1];
    return f1 + f2;
}
G17::Values G17::constraint_values(std::span<const double> x) const {
    const double q = (x[2] * x[3]) / 131.078;
    const double p3 = ((0.90798 * x[2]) * x[2]) / 131.078;
    const double p4 = ((0.90798 * x[3]) * x[3]) / 131.078;
    // The angle is a constant, so its cosine and sine are computed on the first call and reused.
    static const double c = math::cos(1.47588);
    static const double s = math::sin(1.47588);
    // Index 0 holds the angle with x[5] subtracted and index 1 the one with it added; cosines and
    // sines keep that order.
    const std::array<double, 2> minus_plus = {1.48477 - x[5], 1.48477 + x[5]};
    std::array<double, 2> cosines;
    std::array<double, 2> sines;
    lanes::cos_each(minus_plus, cosines);
    lanes::sin_each(minus_plus, sines);
    // With x[2], x[3] and x[5] chosen, the first three residuals determine x[0], x[1] and x[4].
    // The fourth contains none of those and restricts the choice itself.
    return Values{{},
                  {
                      ((300.0 - x[0]) - cosines[0] * q) + p3 * c,
                      (-x[1] - cosines[1] * q) + p4 * c,
                      (-x[4] - sines[1] * q) + p4 * s,
                      (200.0 - sines[0] * q) + p3 * s,
                  }};
}

std::optional<Optimum> G17::optimum() const {
    return at_default(tolerance,
                      {201.78446249355, 99.9999999999999, 383.07103485277327, 420.0,
                       -10.907658451429265, 0.07314823120842871},
                      8853.5338748065);
}

// ------------------------------------------------------------------ G18

Range G18::gene_bounds(std::size_t i) const {
    if (i < 8) return {-10.0, 10.0};
    return {0.0, 20.0};
}
double G18::value(std::span<const double> x) const {
    const double t = ((((x[0] * x[3] - x[1] * x[2]) + x[2] * x[8]) - x[4] * x[8]) + x[4] * x[7]) -
                     x[5] * x[6];
    return -0.5 * t;
}
// The first nine rows keep a squared length at 1 or below. The last four fix signs, and they match
// the parts of t in value: x[0] * x[3] - x[1] * x[2], x[2] * x[8], -x[4] * x[8] and x[4] * x[7] -
// x[5] * x[6] must not be negative. So, rounding and tolerance aside, a feasible point has a value
// of at most 0.
G18::Values G18::constraint_values(std::span<const double> x) const {
    return Values{{
        (sq(x[2]) + sq(x[3])) - 1.0,
        sq(x[8]) - 1.0,
        (sq(x[4]) + sq(x[5])) - 1.0,
        (sq(x[0]) + sq(x[1] - x[8])) - 1.0,
        (sq(x[0] - x[4]) + sq(x[1] - x[5])) - 1.0,
        (sq(x[0] - x[6]) + sq(x[1] - x[7])) - 1.0,
        (sq(x[2] - x[4]) + sq(x[3] - x[5])) - 1.0,
        (sq(x[2] - x[6]) + sq(x[3] - x[7])) - 1.0,
        (sq(x[6]) + sq(x[7] - x[8])) - 1.0,
        x[1] * x[2] - x[0] * x[3],
        -x[2] * x[8],
        x[4] * x[8],
        x[5] * x[6] - x[4] * x[7],
    }};
}
std::optional<Optimum> G18::optimum() const {
    return stored({-0.6577761924279432, -0.15341877348243854, 0.32341387167524094,
                   -0.9462576116513044, -0.6577761943767989, -0.7532134346326914,
                   0.32341387412357697, -0.34646294796233174, 0.5997946628521754},
                  -0.866025403784439, false);
}

// ------------------------------------------------------------------ G19

Range G19::gene_bounds(std::size_t) const { return {0.0, 10.0}; }
// Genes 10 to 14 enter through a quadratic form and a cubic sum, genes 0 to 9 through a linear sum
// that is subtracted. The three are summed apart and joined at the end, which fixes the rounding.
double G19::value(std::span<const double> x) const {
    double q = 0.0;
    for (std::size_t j = 0; j < 5; ++j) {
        for (std::size_t i = 0; i < 5; ++i) q += (G19_C[j][i] * x[10 + j]) * x[10 + i];
    }
    double c = 0.0;
    for (std::size_t j = 0; j < 5; ++j) c += ((G19_D[j] * x[10 + j]) * x[10 + j]) * x[10 + j];
    double l = 0.0;
    for (std::size_t i = 0; i < 10; ++i) l += G19_B[i] * x[i];
    return (2.0 * c + q) - l;
}
// For gene 10 + j, the terms in b and t are the negated derivative of the quadratic form plus the
// cubic sum, the latter taken once and not twice as in value. A change to G19_C or G19_D thus
// changes both methods. With all genes 0, g[j] is -G19_E[j], that is 15, 27, 36, 18 and 12, so the
// origin is infeasible.
G19::Values G19::constraint_values(std::span<const double> x) const {
    Values v;
    auto& g = v.g;
    for (std::size_t j = 0; j < 5; ++j) {
        double a = 0.0;
        for (std::size_t i = 0; i < 10; ++i) a += G19_A[i][j] * x[i];
        double b = 0.0;
        for (std::size_t i = 0; i < 5; ++i) b += G19_C[i][j] * x[10 + i];
        const double t = x[10 + j];
        g[j] = a + ((-2.0 * b - ((3.0 * G19_D[j]) * t) * t) - G19_E[j]);
    }
    return v;
}
std::optional<Optimum> G19::optimum() const {
    return stored({1.6699134132629134e-17, 3.953782292824565e-16, 3.945990451432338,
                   1.0603659747972121e-16, 3.283177345845416, 9.999999999999998,
                   1.1282941467160533e-17, 1.2026194599794709e-17, 2.507062760007697e-15,
                   2.2462412298797068e-15, 0.370764847417014, 0.27845602494295557,
                   0.5238384876722412, 0.3886201525103228, 0.2981567649746786},
                  32.6555929502463, false);
}

// ------------------------------------------------------------------ G20

Range G20::gene_bounds(std::size_t) const { return {0.0, 10.0}; }
// Both halves of the genes share the weights: gene i and gene 12 + i cost the same.
double G20::value(std::span<const double> x) const {
    double p1 = 0.0;
    for (std::size_t i = 0; i < 12; ++i) p1 += G20_A[i] * x[i];
    double p2 = 0.0;
    for (std::size_t i = 0; i < 12; ++i) p2 += G20_A[i] * x[12 + i];
    return p1 + p2;
}
G20::Values G20::constraint_values(std::span<const double> x) const {
    // The sum of all 24 genes is needed by the six ratios and again by h[12].
    double s = x[0];
    for (std::size_t i = 1; i < 24; ++i) s += x[i];
    Values r;
    // k numbers the constraint and i the gene: k = 3 takes genes 6 and 18 with G20_E[3].
    static constexpr std::size_t ratio_genes[6] = {0, 1, 2, 6, 7, 8};
    for (std::size_t k = 0; k < 6; ++k) {
        const std::size_t i = ratio_genes[k];
        r.g[k] = (x[i] + x[12 + i]) / (s + G20_E[k]);
    }
    // t and u add up the two halves divided by G20_B. Both must be complete before the loop over
    // h, where each entry divides by them.
    double t = 0.0;
    double u = 0.0;
    for (std::size_t j = 0; j < 12; ++j) t += x[j] / G20_B[j];
    for (std::size_t j = 0; j < 12; ++j) u += x[12 + j] / G20_B[j];
    for (std::size_t i = 0; i < 12; ++i) {
        // Compares gene 12 + i's share of u with gene i's share of t, the latter scaled by
        // G20_C[i] / 40.
        r.h[i] = x[12 + i] / (G20_B[i] * u) - (G20_C[i] * x[i]) / ((40.0 * G20_B[i]) * t);
    }
    // Asks the 24 genes to add up to 1.
    r.h[12] = s - 1.0;
    double w = 0.0;
    for (std::size_t i = 0; i < 12; ++i) w += x[i] / G20_D[i];
    r.h[13] = (w + G20_K * u) - 1.671;
    return r;
}
std::optional<Optimum> G20::optimum() const {
    return at_default(
        tolerance,
        {1.2858234349852809e-18, 4.834603025261307e-34, 0.0, 0.0, 6.3045992966078185e-18,
         7.571925262011451e-34, 5.033506983728404e-34, 9.28268079616618e-34, 0.0,
         1.7672338452554736e-17, 3.556861018229657e-34, 2.9941385008347135e-34,
         0.15814337633758083, 2.2960177416169983e-19, 1.0610693861104295e-18,
         1.319683443195064e-18, 0.5309025250442095, 0.0, 2.8914831025777353e-18,
         3.3489212618066616e-18, 0.0, 0.3109999741515773, 5.4124466631783356e-05,
         4.849931652469596e-16},
        0.2049794002);
}

// ------------------------------------------------------------------ G21

Range G21::gene_bounds(std::size_t i) const {
    static constexpr std::array<Range, 7> b = {{{0.0, 1000.0},
                                                {0.0, 40.0},
                                                {0.0, 40.0},
                                                {100.0, 300.0},
                                                {6.3, 6.7},
                                                {5.9, 6.4},
                                                {4.5, 6.25}}};
    // There is no range check, so i must be below 7.
    return b[i];
}
// The gene to minimise is bounded from below by the inequality in constraint_values, 35 *
// (x[1]^0.6 + x[2]^0.6). At the stored optimum x[1] is almost 0 and x[2]^0.6 about 5.535, and 35 *
// 5.535 gives the 193.72 of the value.
double G21::value(std::span<const double> x) const { return x[0]; }
G21::Values G21::constraint_values(std::span<const double> x) const {
    Values r;
    std::array<double, 2> p;
    // Takes x[1] and x[2]. Their lower bound of 0 matters, as a negative base has no real power
    // 0.6.
    lanes::pow_each(x.subspan(1, 2), 0.6, p);
    // x[3] lies between 100 and 300, so the three arguments are at least 600, 400 and 100 and the
    // logarithms are finite.
    const std::array<double, 3> args = {900.0 - x[3], 300.0 + x[3], 700.0 - 2.0 * x[3]};
    std::array<double, 3> logs;
    lanes::ln_each(args, logs);
    r.g = {(-x[0] + 35.0 * p[0]) + 35.0 * p[1]};
    // The last three residuals set x[4], x[5] and x[6] equal to the logarithms. Over the range of
    // x[3], the first logarithm runs from about 6.68 down to 6.40, inside the bounds 6.3 to 6.7 of
    // x[4].
    r.h = {
        ((((-300.0 * x[2] + 7500.0 * x[4]) - 7500.0 * x[5]) - (25.0 * x[3]) * x[4]) +
         (25.0 * x[3]) * x[5]) +
            x[2] * x[3],
        ((((100.0 * x[1] + 155.365 * x[3]) + 2500.0 * x[6]) - x[1] * x[3]) -
         (25.0 * x[3]) * x[6]) -
            15536.5,
        -x[4] + logs[0],
        -x[5] + logs[1],
        -x[6] + logs[2],
    };
    return r;
}
std::optional<Optimum> G21::optimum() const {
    return at_default(tolerance,
                      {193.72451007003497, 5.569441315533684e-27, 17.31918872940849,
                       100.04789780138684, 6.684451853623779, 5.991684284442648,
                       6.2145164888607045},
                      193.724510070035);
}

// ------------------------------------------------------------------ G22

Range G22::gene_bounds(std::size_t i) const {
    if (i == 0) return {0.0, 20000.0};
    if (i < 4) return {0.0, 1000000.0};
    if (i < 7) return {0.0, 40000000.0};
    // The odd limits from here on keep the logarithms in constraint_values defined: 300 - x[7],
    // 400 - x[8] and x[9] - 100 are at least about 0.01, and x[15] and x[16] start at 0.01
    // themselves. Rounding one of these bounds to the next whole number would allow ln 0.
    if (i == 7) return {100.0, 299.99};
    if (i == 8) return {100.0, 399.99};
    if (i == 9) return {100.01, 300.0};
    if (i == 10) return {100.0, 400.0};
    if (i == 11) return {100.0, 600.0};
    if (i < 15) return {0.0, 500.0};
    if (i == 15) return {0.01, 300.0};
    if (i == 16) return {0.01, 400.0};
    // Genes 17 to 21 are matched to those logarithms, whose arguments run from 0.01 to at most
    // 400: ln 0.01 is about -4.61 and ln 400 about 5.99, both inside this range.
    return {-4.7, 6.25};
}
// As in G21, the first gene is the value, and the single inequality holds it above a sum of
// powers.
double G22::value(std::span<const double> x) const { return x[0]; }
// The lambda v shifts the index, so v(1) is x[0] and v(22) is x[21]; v(0) would wrap around and
// read out of range.
G22::Values G22::constraint_values(std::span<const double> x) const {
    // Genes by their one-based numbers.
    auto v = [&](std::size_t k) { return x[k - 1]; };
    Values r;
    std::array<double, 3> p;
    // Counts from zero, unlike v: these are v(2), v(3) and v(4).
    lanes::pow_each(x.subspan(1, 3), 0.6, p);
    const std::array<double, 5> args = {v(10) - 100.0, 300.0 - v(8), v(16), 400.0 - v(9), v(17)};
    std::array<double, 5> logs;
    lanes::ln_each(args, logs);
    r.g = {((-v(1) + p[0]) + p[1]) + p[2]};
    // Nineteen equalities restrict 22 genes. The first six combine terms in the millions, so the
    // same absolute tolerance is relatively far tighter there than on the logarithms. At the
    // stored optimum the first takes v(5), about 3007540.84, less 100000 * 130.0754084, plus
    // 10000000, which cancels to nearly 0.
    r.h = {
        (v(5) - 100000.0 * v(8)) + 10000000.0,
        (v(6) + 100000.0 * v(8)) - 100000.0 * v(9),
        (v(7) + 100000.0 * v(9)) - 50000000.0,
        (v(5) + 100000.0 * v(10)) - 33000000.0,
        (v(6) + 100000.0 * v(11)) - 44000000.0,
        (v(7) + 100000.0 * v(12)) - 66000000.0,
        v(5) - (120.0 * v(2)) * v(13),
        v(6) - (80.0 * v(3)) * v(14),
        v(7) - (40.0 * v(4)) * v(15),
        (v(8) - v(11)) + v(16),
        (v(9) - v(12)) + v(17),
        -v(18) + logs[0],
        -v(19) + logs[1],
        -v(20) + logs[2],
        -v(21) + logs[3],
        -v(22) + logs[4],
        (((-v(8) - v(10)) + v(13) * v(18)) - v(13) * v(19)) + 400.0,
        ((((v(8) - v(9)) - v(11)) + v(14) * v(20)) - v(14) * v(21)) + 400.0,
        (((v(9) - v(12)) - 4.60517 * v(15)) + v(15) * v(22)) + 100.0,
    };
    return r;
}
std::optional<Optimum> G22::optimum() const {
    return at_default(
        tolerance,
        {236.43097550400105, 135.82847151732463, 204.81815254482458, 6446.546540594364,
         3007540.839402156,  4074188.6577134193, 32918270.50289529,  130.07540839431417,
         170.81729497052862, 299.92459160547855, 399.2581134235952,  330.81729497114276,
         184.51831230897065, 248.64670239647424, 127.65854669454586, 269.1826275287467,
         160.00001672409095, 5.297882881026806,  5.135297359039457,  5.595315264440688,
         5.434444793144535,  5.075174535358344},
        236.430975504001);
}

// ------------------------------------------------------------------ G23

Range G23::gene_bounds(std::size_t i) const {
    static constexpr std::array<Range, 9> b = {{{0.0, 300.0},
                                                {0.0, 300.0},
                                                {0.0, 100.0},
                                                {0.0, 200.0},
                                                {0.0, 100.0},
                                                {0.0, 300.0},
                                                {0.0, 100.0},
                                                {0.0, 200.0},
                                                {0.01, 0.03}}};
    // There is no range check, so i must be below 9.
    return b[i];
}
// At the stored optimum three terms dominate, -15 * 200, 16 * 99.9947 and 10 * 100, which leave
// about -400.
double G23::value(std::span<const double> x) const {
    return (((-9.0 * x[4] - 15.0 * x[7]) + 6.0 * x[0]) + 16.0 * x[1]) + 10.0 * (x[5] + x[6]);
}
G23::Values G23::constraint_values(std::span<const double> x) const {
    Values r;
    r.g = {(x[8] * x[2] + 0.02 * x[5]) - 0.025 * x[4],
                      (x[8] * x[3] + 0.02 * x[6]) - 0.015 * x[7]};
    // The first two residuals work together: x[0] + x[1] equals x[2] + x[3], so the second makes
    // x[8] the mean of 0.03 and 0.01 weighted by x[0] and x[1]. That mean falls inside the bounds
    // 0.01 to 0.03 of x[8].
    r.h = {
        ((x[0] + x[1]) - x[2]) - x[3],
        (0.03 * x[0] + 0.01 * x[1]) - x[8] * (x[2] + x[3]),
        (x[2] + x[5]) - x[4],
        (x[3] + x[6]) - x[7],
    };
    return r;
}
std::optional<Optimum> G23::optimum() const {
    return at_default(tolerance,
                      {0.005100000000002595, 99.99470000000005, 9.019201629960459e-18,
                       99.99990000000005, 0.00010000000002708609, 2.7570068338958454e-14,
                       99.99999999999996, 200.0, 0.01000001000001},
                      -400.0550999999996);
}

// ------------------------------------------------------------------ G24

Range G24::gene_bounds(std::size_t i) const {
    if (i == 0) return {0.0, 3.0};
    return {0.0, 4.0};
}
double G24::value(std::span<const double> x) const { return -x[0] - x[1]; }
G24::Values G24::constraint_values(std::span<const double> x) const {
    // x2, x3 and x4 are powers of x[0] and not genes. The fourth power is built as x3 * x[0],
    // unlike in fourth(), which squares the square.
    const double x2 = x[0] * x[0];
    const double x3 = x2 * x[0];
    const double x4 = x3 * x[0];
    // Each row bounds x[1] from above by a quartic in x[0]. Both rows are nearly 0 at the stored
    // optimum, which lies where the two curves cross.
    return Values{{
        (((-2.0 * x4 + 8.0 * x3) - 8.0 * x2) + x[1]) - 2.0,
        ((((-4.0 * x4 + 32.0 * x3) - 88.0 * x2) + 96.0 * x[0]) + x[1]) - 36.0,
    }};
}
std::optional<Optimum> G24::optimum() const {
    return stored({2.32952019747762, 3.17849307411774}, -5.50801327159536, true);
}

}  // namespace brenvald::problems::cec2006
