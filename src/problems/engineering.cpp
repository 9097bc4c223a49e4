// The engineering designs. Products run left to right with the coefficient
// first, x^2 is x*x, x^3 is (x*x)*x and x^4 is x^2*x^2, in the explicit
// orders that reproduce the stored optima.
#include "problems/engineering.hpp"

#include <cmath>

#include "error.hpp"
#include "math.hpp"

namespace brenvald::problems::engineering {

namespace {

constexpr double SQRT2 = 1.4142135623730951;
constexpr double PI = 3.141592653589793;

double sq(double x) { return x * x; }
double cube(double x) { return (x * x) * x; }
double fourth(double x) { return sq(x) * sq(x); }



// The index is not checked, so the caller must keep i below N.
template <std::size_t N>
Range at(const std::array<Range, N>& table, std::size_t i) {
    return table[i];
}

}  // namespace

Real bounds(std::span<const Range> pairs) {
    return listed_representation(std::vector<Range>(pairs.begin(), pairs.end()));
}

// Halves move away from zero whatever the current rounding mode: 2.5 becomes 3 and -2.5 becomes
// -3.
double round_half_away(double v) { return std::round(v); }


// Defines one `box` overload per problem type, each moving its argument into a heap-allocated
// Boxed<T>. The macro is undefined again right after its last use.
#define BOX(T) \
    Owned box(T p) { return std::make_unique<Boxed<T>>(std::move(p)); }
BOX(WeldedBeam)
BOX(WeldedBeamRagsdell)
BOX(PressureVessel)
BOX(TensionCompressionSpring)
BOX(SpeedReducer)
BOX(ThreeBarTruss)
BOX(CantileverBeam)
BOX(CarSideImpact)
#undef BOX

// ------------------------------------------------------------ citations

Citation WeldedBeam::cite() const {
    return {"Coello Coello, C. A. (2000). Use of a self-adaptive penalty approach for "
            "engineering optimization problems. Computers in Industry 41(2), 113-127.",
            std::nullopt};
}
Citation WeldedBeamRagsdell::cite() const {
    return {"Ragsdell, K. M., Phillips, D. T. (1976). Optimal design of a class of welded "
            "structures using geometric programming. Journal of Engineering for Industry "
            "98(3), 1021-1025.",
            "https://doi.org/10.1115/1.3438995"};
}
Citation PressureVessel::cite() const {
    return {"Sandgren, E. (1990). Nonlinear integer and discrete programming in mechanical "
            "design optimization. Journal of Mechanical Design 112(2), 223-229.",
            "https://doi.org/10.1115/1.2912596"};
}
Citation TensionCompressionSpring::cite() const {
    return {"Arora, J. S. (1989). Introduction to Optimum Design. McGraw-Hill.", std::nullopt};
}
Citation SpeedReducer::cite() const {
    return {"Golinski, J. (1973). An adaptive optimization system applied to machine synthesis. "
            "Mechanism and Machine Theory 8(4), 419-436.",
            "https://doi.org/10.1016/0094-114X(73)90018-9"};
}
Citation ThreeBarTruss::cite() const {
    return {"Nowacki, H. (1974). Optimization in pre-contract ship design. Computer Applications "
            "in the Automation of Shipyard Operation and Ship Design 2, 327-338.",
            std::nullopt};
}
Citation CantileverBeam::cite() const {
    return {"Chickermane, H., Gea, H. C. (1996). Structural optimization using a new local "
            "approximation method. International Journal for Numerical Methods in Engineering "
            "39(5), 829-846.",
            "https://doi.org/10.1002/(SICI)1097-0207(19960315)39:5<829::AID-NME884>3.0.CO;2-U"};
}
Citation CarSideImpact::cite() const {
    return {"Gu, L., Yang, R. J., Tho, C. H., Makowski, M., Faruque, O., Li, Y. (2001). "
            "Optimisation and robustness for crashworthiness of side impact. International "
            "Journal of Vehicle Design 26(4), 348-360.",
            "https://doi.org/10.1504/IJVD.2001.005210"};
}
Citation GearTrain::cite() {
    return {"Sandgren, E. (1990). Nonlinear integer and discrete programming in mechanical "
            "design optimization. Journal of Mechanical Design 112(2), 223-229.",
            "https://doi.org/10.1115/1.2912596"};
}

// ------------------------------------------------------------ WeldedBeam

namespace {
// One range per gene, in gene order. The extra brace level is needed because std::array wraps a
// plain array of aggregates.
constexpr std::array<Range, 4> WELDED_BEAM = {{{0.1, 2.0}, {0.1, 10.0}, {0.1, 10.0}, {0.1, 2.0}}};
constexpr std::array<Range, 4> RAGSDELL = {
    {{0.125, 10.0}, {0.1, 10.0}, {0.1, 10.0}, {0.1, 10.0}}};

// Both welded beam problems share this cost and differ in their bounds and constraints, so a
// change here affects the stored optimum value of each.
double welded_beam_cost(std::span<const double> x) {
    return ((1.10471 * x[0]) * x[0]) * x[1] + ((0.04811 * x[2]) * x[3]) * (14.0 + x[1]);
}
}  // namespace

Range WeldedBeam::gene_bounds(std::size_t i) const { return at(WELDED_BEAM, i); }
double WeldedBeam::value(std::span<const double> x) const { return welded_beam_cost(x); }
// Each entry is arranged so that a value above zero means a broken limit. Stresses and deflection
// appear as value minus limit, while a quantity that must be large enough appears as limit minus
// value.
auto WeldedBeam::values(std::span<const double> x) -> decltype(Values::g) {
    // The load 6000 and the length 14 are also folded into constants further down: 504000 is 6 *
    // 6000 * 14 and 65856000 is 4 * 6000 * 14^3. Changing either figure means changing those as
    // well.
    const double m = (0.5 * x[1] + 14.0) * 6000.0;
    const double h = (x[0] + x[2]) * 0.5;
    // r is the hypotenuse of half of x[1] and h; both j and the combined stress tau depend on the
    // same geometry.
    const double r = std::sqrt((0.25 * x[1]) * x[1] + h * h);
    const double j = 2.0 * (((SQRT2 * x[0]) * x[1]) * ((x[1] * x[1]) / 12.0 + h * h));
    const double t1 = 6000.0 / ((SQRT2 * x[0]) * x[1]);
    const double t2 = (m * r) / j;
    // Combines the stresses t1 and t2 as vectors: t1^2 + 2 * t1 * t2 * cos + t2^2, where the
    // cosine of the angle between them is x[1] / (2r).
    const double tau = std::sqrt((t1 * t1 + (x[1] * (t2 * (2.0 * t1))) / (2.0 * r)) + t2 * t2);
    const double sigma = 504000.0 / ((x[3] * x[2]) * x[2]);
    const double delta = 65856000.0 / ((30000000.0 * cube(x[2])) * x[3]);
    // The sixth power is built as x^4 * x^2 to keep the rounding order fixed.
    const double x4_6 = fourth(x[3]) * sq(x[3]);
    // pc is the load the bar can bear before buckling; the last constraint demands that it reach
    // 6000. The closing factor shrinks as x[2] grows but stays positive within the bounds, at
    // about 0.72 for x[2] = 10.
    const double pc = ((120390000.0 * std::sqrt(((x[2] * x[2]) * x4_6) / 36.0)) / 196.0) *
                      (1.0 - 0.7905694150420949 * (x[2] / 28.0));
    return {tau - 13600.0,
            sigma - 30000.0,
            x[0] - x[3],
            (((0.04811 * x[2]) * x[3]) * (14.0 + x[1]) + (0.10471 * x[0]) * x[0]) - 5.0,
            0.125 - x[0],
            delta - 0.25,
            6000.0 - pc};
}
std::optional<Optimum> WeldedBeam::optimum() const {
    // The first and last genes are identical, which makes the constraint x[0] - x[3] exactly zero.
    // Editing the digits of one alone would shift it off that boundary.
    return one_point({0.205729639786, 3.470488665628, 9.03662391037356, 0.205729639786},
                  1.7248523085993899, false);
}

// ------------------------------------------------------------ WeldedBeamRagsdell

Range WeldedBeamRagsdell::gene_bounds(std::size_t i) const { return at(RAGSDELL, i); }
double WeldedBeamRagsdell::value(std::span<const double> x) const { return welded_beam_cost(x); }
// Has five constraints where WeldedBeam has seven, and its own constants: j uses 0.707 where
// WeldedBeam uses the square root of 2, which roughly halves it. The two sets are therefore not
// interchangeable, and each stored optimum belongs to its own formulas.
auto WeldedBeamRagsdell::values(std::span<const double> x) -> decltype(Values::g) {
    const double m = (0.5 * x[1] + 14.0) * 6000.0;
    const double r = std::sqrt((x[1] * x[1] + sq(x[0] + x[2])) * 0.25);
    const double j =
        2.0 * (((0.707 * x[0]) * x[1]) * (sq(x[0] + x[2]) * 0.25 + (x[1] * x[1]) / 12.0));
    const double t1 = 6000.0 / (x[1] * (SQRT2 * x[0]));
    const double t2 = (m * r) / j;
    const double tau = std::sqrt((t2 * (x[1] * t1)) / r + (t2 * t2 + t1 * t1));
    const double sigma = 504000.0 / ((x[2] * x[2]) * x[3]);
    // The buckling limit with its sign already turned: 6000 minus the bearable load, so a positive
    // result is a violation. Unlike the other entries, it needs no further subtraction in the
    // return.
    const double load = (((1.0 - 0.0282346 * x[2]) * -64746.022) * x[2]) * cube(x[3]) + 6000.0;
    // 2.1952 is the 65856000 / 30000000 of WeldedBeam's delta, divided out beforehand.
    const double delta = 2.1952 / (cube(x[2]) * x[3]);
    return {tau - 13600.0, sigma - 30000.0, x[0] - x[3], load, delta - 0.25};
}
std::optional<Optimum> WeldedBeamRagsdell::optimum() const {
    return one_point({0.24436895344980142, 6.21860691844998, 8.29147176970237, 0.24436895344980142},
                  2.3811341169090015, false);
}

// ------------------------------------------------------------ PressureVessel

namespace {
constexpr std::array<Range, 4> PRESSURE_VESSEL = {
    {{0.0625, 6.1875}, {0.0625, 6.1875}, {10.0, 200.0}, {10.0, 200.0}}};
}

// Snaps the first two genes to multiples of 1/16 and passes the others through: 0.8 becomes 12.8,
// rounds to 13 and yields 0.8125. `value` and `values` both go through this function, so cost and
// constraints describe the same vessel, and small changes to those genes may have no effect at
// all.
std::array<double, 4> PressureVessel::design(std::span<const double> x) {
    return {round_half_away(16.0 * x[0]) * 0.0625, round_half_away(16.0 * x[1]) * 0.0625, x[2],
            x[3]};
}
Range PressureVessel::gene_bounds(std::size_t i) const { return at(PRESSURE_VESSEL, i); }
double PressureVessel::value(std::span<const double> x) const {
    const auto d = design(x);
    const double ts = d[0], th = d[1];
    // Mixing d with the raw x[2] and x[3] is harmless to consistency, because `design` returns
    // those two unchanged.
    return ((((0.6224 * ts) * x[2]) * x[3] + ((1.7781 * th) * x[2]) * x[2]) +
            ((3.1661 * ts) * ts) * x[3]) +
           ((19.84 * ts) * ts) * x[2];
}
auto PressureVessel::values(std::span<const double> x) -> decltype(Values::g) {
    const auto d = design(x);
    const double r = x[2];
    // The first two entries demand a minimum thickness proportional to the radius. The third is
    // the required volume minus that of a cylinder and a sphere, 4.18879 being 4/3 of pi. The
    // fourth cannot turn positive within the bounds, where x[3] ends at 200.
    return {0.0193 * r - d[0], 0.00954 * r - d[1],
            (cube(r) * -4.1887902047863905 + ((-PI * r) * r) * x[3]) + 1296000.0, x[3] - 240.0};
}
std::optional<Optimum> PressureVessel::optimum() const {
    // Just the last gene is listed as growable. The first two sit on the 1/16 grid at 13/16 and
    // 7/16, and a larger x[2] would break the thickness limit 0.0193 * r, which is already met
    // with equality. A larger x[3] adds volume, which lowers the third constraint.
    static constexpr std::size_t grown[] = {3};
    return one_point(feasible_by_growing({0.8125, 0.4375, 42.0984455958549, 176.6365958424394},
                                      grown, &PressureVessel::values),
                  6059.714335048436, true);
}

// ------------------------------------------------------------ TensionCompressionSpring

namespace {
constexpr std::array<Range, 3> SPRING = {{{0.05, 2.0}, {0.25, 1.3}, {2.0, 15.0}}};
}

Range TensionCompressionSpring::gene_bounds(std::size_t i) const { return at(SPRING, i); }
double TensionCompressionSpring::value(std::span<const double> x) const {
    // The cost is (x[2] + 2) * x[1] * x[0]^2, with the squared gene multiplied in last, one factor
    // at a time.
    return ((x[1] * (x[2] + 2.0)) * x[0]) * x[0];
}
auto TensionCompressionSpring::values(std::span<const double> x) -> decltype(Values::g) {
    // The constraints are scaled to ratios around 1, so their entries have comparable size and
    // zero marks the limit. The last one, for example, caps x[0] + x[1] at 1.5.
    return {
        1.0 - (x[2] * cube(x[1])) / (71785.0 * fourth(x[0])),
        (1.0 / ((5108.0 * x[0]) * x[0]) +
         ((4.0 * x[1]) * x[1] - x[0] * x[1]) / (12566.0 * (cube(x[0]) * x[1] - fourth(x[0])))) -
            1.0,
        1.0 - (140.45 * x[0]) / ((x[2] * x[1]) * x[1]),
        (x[0] + x[1]) / 1.5 - 1.0,
    };
}
std::optional<Optimum> TensionCompressionSpring::optimum() const {
    return one_point({0.051689057348001326, 0.3567176499508918, 11.288971019155943},
                  0.01266523278831971, false);
}

// ------------------------------------------------------------ SpeedReducer

namespace {
constexpr std::array<Range, 7> SPEED_REDUCER = {{{2.6, 3.6},
                                                 {0.7, 0.8},
                                                 {17.0, 28.0},
                                                 {7.3, 8.3},
                                                 {7.8, 8.3},
                                                 {2.9, 3.9},
                                                 {5.0, 5.5}}};
}

// The third gene is a whole number in the design: 17.4 is evaluated as 17. Cost and constraints
// both start from this array, so neither sees the unrounded gene.
std::array<double, 7> SpeedReducer::design(std::span<const double> x) {
    return {x[0], x[1], round_half_away(x[2]), x[3], x[4], x[5], x[6]};
}
Range SpeedReducer::gene_bounds(std::size_t i) const { return at(SPEED_REDUCER, i); }
double SpeedReducer::value(std::span<const double> x) const {
    const auto d = design(x);
    // The cost is split into four parts so that they can be added in a fixed order, t1 to t4. t2
    // is negative, because its coefficient is -1.508 * d[0].
    const double t1 =
        (((0.7854 * d[0]) * d[1]) * d[1]) * ((14.9334 * d[2] + (3.3333 * d[2]) * d[2]) - 43.0934);
    const double t2 = (d[5] * d[5] + d[6] * d[6]) * (-1.508 * d[0]);
    const double t3 = 7.4777 * (cube(d[5]) + cube(d[6]));
    const double t4 = 0.7854 * ((d[3] * d[5]) * d[5] + (d[4] * d[6]) * d[6]);
    return ((t1 + t2) + t3) + t4;
}
auto SpeedReducer::values(std::span<const double> x) -> decltype(Values::g) {
    const auto d = design(x);
    // The product d[1] * d[2] is shared by five of the constraints below.
    const double d23 = d[1] * d[2];
    // Entries have the form ratio - 1, so zero is the limit. The eighth and ninth work as a pair
    // and hold d[0] / d[1] between 5 and 12.
    return {
        27.0 / (((d[0] * d[1]) * d[1]) * d[2]) - 1.0,
        397.5 / ((((d[0] * d[1]) * d[1]) * d[2]) * d[2]) - 1.0,
        (1.93 * cube(d[3])) / (d23 * fourth(d[5])) - 1.0,
        (1.93 * cube(d[4])) / (d23 * fourth(d[6])) - 1.0,
        std::sqrt(sq((745.0 * d[3]) / d23) + 1.69e7) / (110.0 * cube(d[5])) - 1.0,
        std::sqrt(sq((745.0 * d[4]) / d23) + 1.575e8) / (85.0 * cube(d[6])) - 1.0,
        d23 / 40.0 - 1.0,
        (5.0 * d[1]) / d[0] - 1.0,
        d[0] / (12.0 * d[1]) - 1.0,
        (1.5 * d[5] + 1.9) / d[3] - 1.0,
        (1.1 * d[6] + 1.9) / d[4] - 1.0,
    };
}
std::optional<Optimum> SpeedReducer::optimum() const {
    // The ratio 3.5 / 0.7 = 5 lies on the lower end of the range allowed for d[0] / d[1], and the
    // third gene is already whole, so `design` leaves this point unchanged.
    return one_point({3.5, 0.7, 17.0, 7.3, 7.8, 3.350214, 5.286683}, 2996.348165, false);
}

// ------------------------------------------------------------ ThreeBarTruss

namespace {
constexpr std::array<Range, 2> TRUSS = {{{0.0, 1.0}, {0.0, 1.0}}};
}

Range ThreeBarTruss::gene_bounds(std::size_t i) const { return at(TRUSS, i); }
double ThreeBarTruss::value(std::span<const double> x) const {
    // 2.8284271247461903 is twice the square root of 2. The factor 100 is applied to the finished
    // sum, not to each term.
    return (2.8284271247461903 * x[0] + x[1]) * 100.0;
}
auto ThreeBarTruss::values(std::span<const double> x) -> decltype(Values::g) {
    // d is zero when x[0] is 0, which the bounds allow. With x[1] above zero, the first two
    // entries then become +infinity and read as broken limits.
    const double d = (2.0 * x[0]) * x[1] + x[0] * (SQRT2 * x[0]);
    return {2.0 * ((SQRT2 * x[0] + x[1]) / d) - 2.0, 2.0 * (x[1] / d) - 2.0,
            2.0 * (1.0 / (SQRT2 * x[1] + x[0])) - 2.0};
}
std::optional<Optimum> ThreeBarTruss::optimum() const {
    // Both genes are listed because growing either one lowers the first constraint, which is the
    // tight one at this point: both its numerator and d come to about 1.5236, so the entry is
    // about 2 - 2 = 0. The other two have slack.
    static constexpr std::size_t grown[] = {0, 1};
    return one_point(feasible_by_growing({0.7886751345948128, 0.4082482904638631}, grown,
                                      &ThreeBarTruss::values),
                  263.8958433764684, true);
}

// ------------------------------------------------------------ CantileverBeam

Range CantileverBeam::gene_bounds(std::size_t) const { return {0.01, 100.0}; }
double CantileverBeam::value(std::span<const double> x) const {
    return 0.0624 * ((((x[0] + x[1]) + x[2]) + x[3]) + x[4]);
}
// The single constraint is a sum of c / x^3 terms capped at 1. Each term falls as its gene grows,
// so the constraint pulls against the cost, which rises with the sum of the genes.
auto CantileverBeam::values(std::span<const double> x) -> decltype(Values::g) {
    return {((((61.0 / cube(x[0]) + 37.0 / cube(x[1])) + 19.0 / cube(x[2])) + 7.0 / cube(x[3])) +
             1.0 / cube(x[4])) -
            1.0};
}
std::optional<Optimum> CantileverBeam::optimum() const {
    // These must equal the numerators in `values`, since the optimum below is derived from them.
    static constexpr double c[5] = {61.0, 37.0, 19.0, 7.0, 1.0};
    static constexpr std::size_t grown[] = {0, 1, 2, 3, 4};
    // The optimum comes from a closed form. Minimizing the sum of x[i] while the sum of c[i] /
    // x[i]^3 is 1 makes x[i] proportional to the fourth root of c[i]; s is the sum of those roots,
    // about 9.975.
    double s = math::powf(c[0], 0.25);
    for (std::size_t i = 1; i < 5; ++i) s += math::powf(c[i], 0.25);
    // With x[i] = root * c[i]^(1/4), the constraint sum becomes s / root^3, so root must be the
    // cube root of s, about 2.153. The first gene is then about 6.016.
    const double root = math::cbrt(s);
    std::vector<double> start(5);
    for (std::size_t i = 0; i < 5; ++i) start[i] = root * math::powf(c[i], 0.25);
    // The genes add up to root * s = s^(4/3), which gives a cost of about 1.34. Every gene is
    // listed as growable, because enlarging any of them lowers the constraint.
    return one_point(feasible_by_growing(std::move(start), grown, &CantileverBeam::values),
                  math::powf(s, 1.3333333333333333) * 0.0624, true);
}

// ------------------------------------------------------------ CarSideImpact

namespace {
constexpr std::array<Range, 7> CAR = {{{0.5, 1.5},
                                       {0.45, 1.35},
                                       {0.5, 1.5},
                                       {0.5, 1.5},
                                       {0.875, 2.625},
                                       {0.4, 1.2},
                                       {0.4, 1.2}}};
// Entry i is the limit of entry i in `responses`, so the two lists must be reordered or extended
// together.
constexpr std::array<double, 10> CAR_LIMITS = {1, 0.32, 0.32, 0.32, 32, 32, 32, 4, 9.9, 15.7};
}  // namespace

Range CarSideImpact::gene_bounds(std::size_t i) const { return at(CAR, i); }
double CarSideImpact::value(std::span<const double> x) const {
    // The sixth gene has the tiny weight 1e-5, so it matters almost entirely through the
    // constraints.
    return ((((((1.98 + 4.9 * x[0]) + 6.67 * x[1]) + 6.98 * x[2]) + 4.01 * x[3]) + 1.78 * x[4]) +
            1e-5 * x[5]) +
           2.73 * x[6];
}
std::array<double, 10> CarSideImpact::responses(std::span<const double> x) {
    // The names count from one, so x1 is x[0] and x7 is x[6].
    const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4], x6 = x[5], x7 = x[6];
    // r3 is accumulated one term at a time. Terms in the same gene, such as the two subtracting
    // multiples of x1, are kept apart, as merging their coefficients could change the last bits of
    // the result.
    double r3 = 0.214 + 0.00817 * x5;
    r3 -= 0.045195 * x1;
    r3 -= 0.0135168 * x1;
    r3 += (0.03099 * x2) * x6;
    r3 -= (0.018 * x2) * x7;
    r3 += 0.007176 * x3;
    r3 += 0.023232 * x3;
    r3 -= (0.00364 * x5) * x6;
    r3 -= (0.018 * x2) * x2;
    return {
        (1.16 - (0.3717 * x2) * x4) - 0.0092928 * x3,
        ((((0.261 - (0.0159 * x1) * x2) - 0.06486 * x1) - (0.019 * x2) * x7) +
         (0.0144 * x3) * x5) +
            0.0154464 * x6,
        r3,
        (((0.74 - 0.61 * x2) - 0.031296 * x3) - 0.031872 * x7) + (0.227 * x2) * x2,
        (((28.98 + 3.818 * x3) - (4.2 * x1) * x2) + 1.27296 * x6) - 2.68065 * x7,
        ((((33.86 + 2.95 * x3) - (5.057 * x1) * x2) - 3.795 * x2) - 3.4431 * x7) + 1.45728,
        (46.36 - 9.9 * x2) - 4.4505 * x1,
        (4.72 - 0.5 * x4) - (0.19 * x2) * x3,
        (10.58 - (0.674 * x1) * x2) - 0.67275 * x2,
        (16.45 - (0.489 * x3) * x7) - (0.843 * x5) * x6,
    };
}
auto CarSideImpact::values(std::span<const double> x) -> decltype(Values::g) {
    const auto r = responses(x);
    std::array<double, 10> g;
    // Turns each response into its excess over the limit; zero or less means the limit holds.
    for (std::size_t i = 0; i < 10; ++i) g[i] = r[i] - CAR_LIMITS[i];
    return g;
}
std::optional<Optimum> CarSideImpact::optimum() const {
    // The first, third, fifth and seventh genes sit on their lower bounds; the other three lie
    // inside their ranges.
    return one_point({0.5, 1.2257323232323225, 0.5, 1.2071108585858576, 0.875, 0.8841891204880524,
                   0.4},
                  23.585657980780084, false);
}

// ------------------------------------------------------------ GearTrain

genome::integer::Integer GearTrain::integer() {
    return proven(genome::integer::Integer::uniform(4, {12, 60}), "valid bounds");
}

double GearTrain::value(std::span<const std::int64_t> x) {
    // The products wrap like 64-bit two's complement, without signed overflow.
    auto product = [](std::int64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) *
                                         static_cast<std::uint64_t>(b));
    };
    const double num = static_cast<double>(product(x[0], x[1]));
    const double den = static_cast<double>(product(x[3], x[2]));
    // d is the gap between the target ratio and the achieved one. For (16, 19, 43, 49) the ratio
    // is 304 / 2107, about 0.14428097, so d is about -1.64e-6 and its square about 2.7e-12.
    const double d = 0.14427932477276006 - num / den;
    return d * d;
}

IntegerOptimum GearTrain::optimum() {
    using genome::integer::Integers;
    IntegerOptimum o;
    // Swapping the first two genes or the last two leaves both products unchanged, so one solution
    // yields 2 * 2 = 4 equivalent points.
    o.points = {Integers({16, 19, 43, 49}), Integers({16, 19, 49, 43}), Integers({19, 16, 43, 49}),
                Integers({19, 16, 49, 43})};
    o.value = 2.7008571488865134e-12;
    o.proven = true;
    return o;
}

}  // namespace brenvald::problems::engineering
