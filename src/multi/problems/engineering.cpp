/*
 * Implements engineering design problems with several objectives as closed formulas. An evaluate
 * checks the genome length, computes the objectives and sums the positive parts of the entries
 * from the static values function; the problems without constraints return an empty array there
 * and report a violation of 0. The two truss fronts are parametric curves resampled by arc length
 * in a space scaled by the ideal and nadir points, then mapped back to objective space. The water
 * front is a grid of designs plus a boundary curve, and the remaining problems return no front.
 * Several ideal and nadir points are recomputed from stored designs with the same formulas that
 * evaluate uses.
 */
#include "multi/problems/engineering.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "math.hpp"
#include "multi/problems/classic.hpp"
#include "problems/engineering.hpp"

namespace brenvald::multi::problems::engineering {

namespace {

// The square root of 2 and its double. S serves as gene bound, coefficient and piece limit of the
// four-bar truss, so all three uses have to keep the same value for the pieces to join.
constexpr double S = 1.4142135623730951;
constexpr double TWO_S = 2.8284271247461903;

constexpr Citation TRUSS{
    "K. Deb, A. Srinivasan: Innovization: innovating design principles through optimization. "
    "Proceedings of GECCO 2006, 1629-1636, 2006",
    "https://doi.org/10.1145/1143997.1144266"};
constexpr Citation FOUR_BAR{
    "F. Y. Cheng, X. S. Li: Generalized center method for multiobjective engineering "
    "optimization. Engineering Optimization 31(5), 641-661, 1999",
    "https://doi.org/10.1080/03052159908941390"};
constexpr Citation MARINE{
    "M. G. Parsons, R. L. Scott: Formulation of multicriterion design optimization problems for "
    "solution with scalar numerical optimization methods. Journal of Ship Research 48(1), 61-76, "
    "2004",
    "https://doi.org/10.5957/jsr.2004.48.1.61"};
constexpr Citation REDUCER{
    "A. Kurpati, S. Azarm, J. Wu: Constraint handling improvements for multiobjective genetic "
    "algorithms. Structural and Multidisciplinary Optimization 23(3), 204-213, 2002",
    "https://doi.org/10.1007/s00158-002-0178-2"};
constexpr Citation INJECTOR{
    "R. Vaidyanathan, K. Tucker, N. Papila, W. Shyy: CFD-based design optimization for "
    "single element rocket injector. 41st AIAA Aerospace Sciences Meeting, 2003",
    "https://doi.org/10.2514/6.2003-296"};
constexpr Citation CRASH{
    "X. Liao, Q. Li, X. Yang, W. Zhang, W. Li: Multiobjective optimization for crash safety "
    "design of vehicles using stepwise regression model. Structural and Multidisciplinary "
    "Optimization 35(6), 561-569, 2008",
    "https://doi.org/10.1007/s00158-007-0163-x"};
constexpr Citation WATER{
    "T. Ray, K. Tai, K. C. Seow: Multiobjective design optimization by an evolutionary "
    "algorithm. Engineering Optimization 33(4), 399-424, 2001",
    "https://doi.org/10.1080/03052150108940926"};

double sq(double x) { return x * x; }
double cube(double x) { return (x * x) * x; }

// Must run before a genome is indexed, since operator[] of a span does no range check that can be
// relied on. Longer genomes pass.
void need(std::span<const double> x, std::size_t n) {
    expect(x.size() >= n, "index out of range: the genome is shorter than the problem reads");
}

template <class G>
double violation_of(const G& g) {
    // Entries are added unweighted, so their scale matters. In SpeedReducer an f2 of 1301 adds 1,
    // while the first entry stays near 0.01 at most within the gene bounds.
    double v = -0.0;
    for (double c : g) v += positive_part(c);
    return v;
}

Front from_points(const std::vector<Point2>& points) {
    Front f{2, {}};
    f.values.reserve(points.size() * 2);
    for (const Point2& p : points) f.values.insert(f.values.end(), {p[0], p[1]});
    return f;
}

// Nearest integer, halves away from zero.
double round_half_away(double x) { return std::round(x); }

}  // namespace

Real bounds(std::span<const Range> ranges) {
    return boxes(std::vector<Range>(ranges.begin(), ranges.end()));
}

// Turns the curve c over the parameter range a0 to a1 into a function of u in [0, 1] that moves at
// equal arc length, measured after scaling z to (0, 0) and w to (1, 1). Without the scaling, an
// axis in the tens of thousands would drown one in hundredths. a0 may be larger than a1, which
// reverses the direction. z and w must differ on both axes, as their differences are divisors.
std::function<Point2(double)> arc_length_curve(double a0, double a1,
                                               std::function<Point2(double)> c, Point2 z,
                                               Point2 w) {
    constexpr std::size_t STEPS = 4000;
    auto normalised = [=](double a) {
        const Point2 f = c(a);
        return Point2{(f[0] - z[0]) / (w[0] - z[0]), (f[1] - z[1]) / (w[1] - z[1])};
    };
    // The table depends only on the curve, so it is built once per piece
    // (same values as building it on every call).
    auto table = std::make_shared<std::vector<double>>(STEPS + 1, 0.0);
    Point2 previous = normalised((a1 - a0) * (0.0 / 4000.0) + a0);
    // Entry k holds the summed chord lengths from a0 to step k, so the table starts at 0 and does
    // not decrease. The bisection below depends on that order.
    for (std::size_t k = 1; k <= STEPS; ++k) {
        const Point2 p = normalised((a1 - a0) * (static_cast<double>(k) / 4000.0) + a0);
        const double d1 = p[0] - previous[0];
        const double d2 = p[1] - previous[1];
        (*table)[k] = std::sqrt(d1 * d1 + d2 * d2) + (*table)[k - 1];
        previous = p;
    }
    // The returned function captures the shared pointer, so its copies use one table of 4001
    // values, which is no longer written after this point.
    return [=](double u) {
        const std::vector<double>& l = *table;
        const double t = u * l[STEPS];
        // The first table entry not below the wanted length t marks the end of the segment that
        // contains t.
        const std::size_t p = static_cast<std::size_t>(
            std::lower_bound(l.begin(), l.end(), t, [](double a, double b) { return a < b; }) -
            l.begin());
        // e is the segment's end index and has to lie in 1..STEPS so that l[e - 1] and l[e] both
        // exist. p is 0 at u = 0, and past the table if t exceeds the total length.
        const std::size_t e = p == 0 ? 1 : (p > STEPS ? STEPS : p);
        const double lo = l[e - 1];
        const double hi = l[e];
        // Linear interpolation inside the segment. If t lies midway between l[9] and l[10], then e
        // = 10, h = 0.5 and the parameter is 9.5 / 4000 of the way from a0 to a1. A segment of
        // zero length takes h = 0 in place of 0 / 0.
        const double h = lo < hi ? (t - lo) / (hi - lo) : 0.0;
        const double a = (a1 - a0) * ((static_cast<double>(e - 1) + h) / 4000.0) + a0;
        return normalised(a);
    };
}

void scaled_front(std::vector<Point2>& points, Point2 z, Point2 w) {
    for (Point2& p : points) {
        // The inverse of the scaling in arc_length_curve: (0, 0) goes back to z and (1, 1) to w.
        // It must therefore get the same z and w as the pieces did.
        p[0] = (w[0] - z[0]) * p[0] + z[0];
        p[1] = (w[1] - z[1]) * p[1] + z[1];
    }
}

namespace {

// The front of pieces traced normalised by the ideal z and the nadir w, in
// objective space.
Front front_between(std::span<const Piece> pieces, std::size_t n, Point2 z, Point2 w) {
    auto points = pieces_front(pieces, n);
    scaled_front(points, z, w);
    return from_points(points);
}

Point as_point(Point2 p) { return Point{p[0], p[1]}; }

}  // namespace

// TwoBarTruss -------------------------------------------------------------
namespace {
// These are the outer ends of the two front pieces: 400 / 100000 = 0.004 with the stress limit
// 100000 at one end, and at y = 3 a first objective of 0.051387 with a stress of 8432.74 at the
// other.
constexpr Point2 TWO_BAR_IDEAL{0.004, 8432.74042711568};
constexpr Point2 TWO_BAR_NADIR{0.05138701197773616, 100000};

// The larger stress: a NaN first one gives the second.
double two_bar_stress(std::span<const double> x) {
    const double y = x[2];
    const double q1 = std::sqrt(y * y + 1.0);
    const double q2 = std::sqrt(y * y + 16.0);
    const double s1 = (80.0 * q1) / (y * x[1]);
    const double s2 = (20.0 * q2) / (x[0] * y);
    if (s1 != s1) return s2;
    // A NaN s2 fails the comparison and s1 is returned, so the result is NaN only when both
    // stresses are.
    return s2 > s1 ? s2 : s1;
}
}  // namespace

Citation TwoBarTruss::cite() const { return TRUSS; }
Range TwoBarTruss::gene_bounds(std::size_t i) const {
    constexpr std::array<Range, 3> r = {{{0, 0.01}, {0, 0.01}, {1, 3}}};
    return r.at(i);
}
std::array<double, 1> TwoBarTruss::values(std::span<const double> x) {
    need(x, 3);
    // Positive once the larger stress passes 100000. A gene of 0 in x[0] or x[1] is within bounds
    // and makes a stress infinite, and the violation with it.
    return {two_bar_stress(x) - 100000.0};
}
Values TwoBarTruss::evaluate(std::span<const double> x) const {
    need(x, 3);
    const double y = x[2];
    const double q1 = std::sqrt(y * y + 1.0);
    const double q2 = std::sqrt(y * y + 16.0);
    return Values{{x[0] * q2 + x[1] * q1, two_bar_stress(x)}, violation_of(values(x))};
}
std::optional<Front> TwoBarTruss::optimal_front(std::size_t n) const {
    // The first piece keeps y = 2 and makes both stresses equal to a; the two terms of the first
    // objective are then 200 / a each, hence 400 / a. It ends at a = 8944.27, which is 8000 *
    // sqrt(5) / 2, the stress at which the second piece starts.
    const Piece pieces[] = {
        {arc_length_curve(100000.0, 8944.27190999916,
                          [](double a) { return Point2{400.0 / a, a}; }, TWO_BAR_IDEAL,
                          TWO_BAR_NADIR),
         false},
        {arc_length_curve(2.0, 3.0,
                          [](double y) {
                              // Here x[1] stays at its upper bound 0.01, so the first stress is
                              // 8000 r / y, and x[0] = sqrt(y^2 + 16) / (400 r) brings the second
                              // to the same value. Adding the two terms of the first objective
                              // gives (y^2 + 4) / (80 r).
                              const double r = std::sqrt(1.0 + y * y);
                              return Point2{(y * y + 4.0) / (80.0 * r), (8000.0 * r) / y};
                          },
                          TWO_BAR_IDEAL, TWO_BAR_NADIR),
         true},
    };
    return front_between(pieces, n, TWO_BAR_IDEAL, TWO_BAR_NADIR);
}
std::optional<Point> TwoBarTruss::ideal_point() const { return as_point(TWO_BAR_IDEAL); }
std::optional<Point> TwoBarTruss::nadir_point() const { return as_point(TWO_BAR_NADIR); }

// FourBarTruss ------------------------------------------------------------
namespace {
constexpr Point2 FOUR_BAR_IDEAL{1400, 0.0027614237491539674};
constexpr Point2 FOUR_BAR_NADIR{3048.528137423857, 0.04};

Point2 four_bar(std::span<const double> x) {
    // Raising x[2] increases both objectives, because its term in the second one is subtracted.
    // That is why the front holds x[2] at its lower bound S.
    return {(2.0 * x[0] + S * x[1] + S * x[2] + x[3]) * 200.0,
            (2.0 / x[0] + TWO_S / x[1] - TWO_S / x[2] + 2.0 / x[3]) * 0.01};
}
}  // namespace

Citation FourBarTruss::cite() const { return FOUR_BAR; }
Range FourBarTruss::gene_bounds(std::size_t i) const {
    constexpr std::array<Range, 4> r = {{{1, 3}, {S, 3}, {S, 3}, {1, 3}}};
    return r.at(i);
}
// No constraints: the empty array keeps the same interface as the constrained problems, and
// evaluate reports 0 directly.
std::array<double, 0> FourBarTruss::values(std::span<const double>) { return {}; }
Values FourBarTruss::evaluate(std::span<const double> x) const {
    need(x, 4);
    const Point2 f = four_bar(x);
    return Values{{f[0], f[1]}, 0.0};
}
std::optional<Front> FourBarTruss::optimal_front(std::size_t n) const {
    auto c = [](double a) {
        // One parameter a drives the whole front. Up to S only the fourth gene grows, from 1.
        // After that the first gene is a / S while the second and fourth equal a, until they stop
        // at their bound 3 and the first goes on alone. At a = S both branches give (1, S, S, S),
        // so the curve has no jump.
        std::array<double, 4> d{};
        if (a <= S) {
            d = {1.0, S, S, a};
        } else {
            const double m = a < 3.0 ? a : 3.0;
            d = {a / S, m, S, m};
        }
        return four_bar(d);
    };
    // The limits are the kinks of the curve, so no piece spans a change of formula. The ends are
    // the extreme points: a = 1 gives 200 * 7 = 1400 and 0.01 * 4 = 0.04, and a = 3 S, about
    // 4.2426, brings the first gene to its bound 3.
    const Piece pieces[] = {
        {arc_length_curve(1.0, S, c, FOUR_BAR_IDEAL, FOUR_BAR_NADIR), false},
        {arc_length_curve(S, 3.0, c, FOUR_BAR_IDEAL, FOUR_BAR_NADIR), false},
        {arc_length_curve(3.0, 4.242640687119286, c, FOUR_BAR_IDEAL, FOUR_BAR_NADIR), true},
    };
    return front_between(pieces, n, FOUR_BAR_IDEAL, FOUR_BAR_NADIR);
}
std::optional<Point> FourBarTruss::ideal_point() const { return as_point(FOUR_BAR_IDEAL); }
std::optional<Point> FourBarTruss::nadir_point() const { return as_point(FOUR_BAR_NADIR); }

// MarineDesign ------------------------------------------------------------
namespace {

struct Ship {
    double froude, light, deadweight, cost, freight, metacentric;
};

Ship ship(std::span<const double> x) {
    const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4], x6 = x[5];
    // The steps build on each other: displacement and speed give the power, the power enters the
    // third weight term, and the sum of the weights taken from the displacement leaves the
    // deadweight, which feeds both freight and costs. The order cannot be changed freely.
    const double displacement = 1.025 * x1 * x2 * x4 * x5;
    const double fn = (0.5144 * x6) / std::sqrt(9.8065 * x1);
    const double a = 4977.06 * x5 * x5 - 8105.61 * x5 + 4456.51;
    const double b = -10847.2 * x5 * x5 + 12817.0 * x5 - 6960.32;
    const double power = math::powf(displacement, 0.6666666666666666) * cube(x6) / (b * fn + a);
    const double ws = 0.034 * math::powf(x1, 1.7) * math::powf(x2, 0.7) * math::powf(x3, 0.4) *
                      std::sqrt(x5);
    const double wo = math::powf(x1, 0.8) * math::powf(x2, 0.6) * math::powf(x3, 0.3) *
                      math::powf(x5, 0.1);
    const double wm = 0.17 * math::powf(power, 0.9);
    const double light = ws + wo + wm;
    const double dead = displacement - light;
    const double daily = 0.19 * power * 24.0 / 1000.0 + 0.2;
    // Days at sea for 5000 distance units at speed x6: at 14 this is 5000 / 336, about 14.88. The
    // same figure enters the fuel carried, the number of trips and the fuel cost.
    const double sea = 5000.0 / (24.0 * x6);
    // The deadweight must not be negative here, because its square root and, further down, its
    // fractional powers are taken.
    const double freight = dead - (5.0 + sea) * daily - (std::sqrt(dead) + std::sqrt(dead));
    const double half = freight / 8000.0 + 0.5;
    // Equals freight / 4000 + 1. A freight of 8000 gives half = 1.5 and 3 days, so at speed 14
    // there are 350 / 17.88, about 19.6, trips.
    const double port_days = half + half;
    const double trips = 350.0 / (port_days + sea);
    const double ship_cost = 1.3 * (2000.0 * math::powf(ws, 0.85) + 3500.0 * wo +
                                    2400.0 * math::powf(power, 0.8));
    const double capital = 0.2 * ship_cost;
    const double running = 40000.0 * math::powf(dead, 0.3);
    const double fuel = 1.05 * daily * sea * 100.0;
    const double port = 6.3 * math::powf(dead, 0.8);
    const double annual = (port + fuel) * trips + (running + capital);
    const double cargo = freight * trips;
    const double gm = (0.085 * x5 - 0.002) * x2 * x2 / (x4 * x5) + 0.53 * x4 - (0.52 * x3 + 1.0);
    return {fn, light, dead, annual, cargo, gm};
}

}  // namespace

Citation MarineDesign::cite() const { return MARINE; }
Range MarineDesign::gene_bounds(std::size_t i) const {
    constexpr std::array<Range, 6> r = {
        {{150, 274.32}, {20, 32.31}, {10, 25}, {8, 11.71}, {0.63, 0.75}, {14, 18}}};
    return r.at(i);
}
std::array<double, 9> MarineDesign::values(std::span<const double> x) {
    need(x, 6);
    const Ship s = ship(x);
    const double d = s.deadweight;
    // Each limit is rearranged so that a positive entry means it is broken. The first one asks for
    // x[0] / x[1] of at least 6: a ratio of 5 gives 1, a ratio of 7 gives -1. The fourth and later
    // limits on d and the Froude number come from ship, so they move with its formulas.
    return {6.0 - x[0] / x[1],
            x[0] / x[2] - 15.0,
            x[0] / x[3] - 19.0,
            x[3] - 0.45 * math::powf(d, 0.31),
            x[3] - (0.7 * x[2] + 0.7),
            25000.0 - d,
            d - 500000.0,
            s.froude - 0.32,
            0.07 * x[1] - s.metacentric};
}
Values MarineDesign::evaluate(std::span<const double> x) const {
    need(x, 6);
    const Ship s = ship(x);
    // The freight is to be maximised while the objectives are minimised, so it enters negated.
    // Ideal points and constraint code must keep the same sign convention.
    return Values{{s.cost / s.freight, s.light, 0.0 - s.freight}, violation_of(values(x))};
}
std::optional<Front> MarineDesign::optimal_front(std::size_t) const { return std::nullopt; }
std::optional<Point> MarineDesign::ideal_point() const {
    // One stored design for each objective, of which only that objective is used. The first two
    // sit on the limit x[0] / x[1] = 6 (193.86 / 32.31) and the third on x[0] / x[3] = 19 (222.49
    // / 11.71). In all three x[3] = 0.7 x[2] + 0.7.
    const std::array<double, 6> a = {193.86, 32.31, 15.728571428571431, 11.71, 0.6808788240227183,
                                     14};
    const std::array<double, 6> b = {150.72642745981346, 25.121071243302243, 13.841434387783172,
                                     10.38900407144822,  0.75,               14};
    const std::array<double, 6> c = {222.49, 32.31, 15.728571428571431, 11.71, 0.75, 18};
    const Ship sa = ship(a);
    return Point{sa.cost / sa.freight, ship(b).light, -ship(c).freight};
}
std::optional<Point> MarineDesign::nadir_point() const { return std::nullopt; }

// SpeedReducer ------------------------------------------------------------
namespace {

double reducer_f2(const std::array<double, 7>& d) {
    // Expects a design whose third value is already rounded. The same function supplies the second
    // objective and the constraint that caps it at 1300, so a change here moves both.
    const double v = 745.0 * d[3] / (d[1] * d[2]);
    return std::sqrt(v * v + 1.69e7) / (0.1 * cube(d[5]));
}

double reducer_f1(const std::array<double, 7>& d) {
    const double d1 = d[0], d2 = d[1], d3 = d[2], d4 = d[3], d5 = d[4], d6 = d[5], d7 = d[6];
    return 0.7854 * d1 * d2 * d2 * (10.0 * d3 * d3 / 3.0 + 14.933 * d3 - 43.0934) -
           1.508 * d1 * (sq(d6) + sq(d7)) + 7.477 * (cube(d6) + cube(d7)) +
           0.7854 * (d4 * d6 * d6 + d5 * d7 * d7);
}

// REDUCER_A gives the smallest first objective and REDUCER_B the smallest second one. In A the
// fifth value lies a hair above 1.1 * 5 + 1.9 = 7.4, so the matching constraint still holds after
// rounding. A also sits at the 1300 cap of reducer_f2.
constexpr std::array<double, 7> REDUCER_A = {3.5, 0.7, 17, 7.3, 7.400000000000013,
                                             3.168758048542292, 5};
constexpr std::array<double, 7> REDUCER_B = {3.5999999999999672, 0.7199999999999934, 28,
                                             7.749999999999999,  7.400000000000013,
                                             3.9,                5};

}  // namespace

std::array<double, 7> SpeedReducer::design(std::span<const double> x) {
    need(x, 7);
    std::array<double, 7> d{};
    std::copy_n(x.begin(), 7, d.begin());
    // The third gene is a whole number in the problem but a real one in the genome: 20.5 becomes
    // 21. Its bounds 17 and 28 are whole, so rounding cannot leave them. Objectives and
    // constraints both start from this function and thus see the same number.
    d[2] = round_half_away(d[2]);
    return d;
}
Citation SpeedReducer::cite() const { return REDUCER; }
Range SpeedReducer::gene_bounds(std::size_t i) const {
    constexpr std::array<Range, 7> r = {{{2.6, 3.6},
                                         {0.7, 0.8},
                                         {17, 28},
                                         {7.3, 8.3},
                                         {7.3, 8.3},
                                         {2.9, 3.9},
                                         {5, 5.5}}};
    return r.at(i);
}
std::array<double, 11> SpeedReducer::values(std::span<const double> x) {
    const auto d = design(x);
    const double d1 = d[0], d2 = d[1], d3 = d[2], d4 = d[3], d5 = d[4], d6 = d[5], d7 = d[6];
    const double v5 = 745.0 * d5 / (d2 * d3);
    // The first four limits are divided by their own constants: 0.037037 is 1 / 27, 0.0025157 is 1
    // / 397.5 and 0.518134 is 1 / 1.93. A limit 27 / q <= 1 therefore appears as 1 / q - 1 / 27,
    // which changes the size of its violation but not its sign.
    return {1.0 / (d1 * d2 * d2 * d3) - 0.037037037037037035,
            1.0 / (d1 * d2 * d2 * d3 * d3) - 0.0025157232704402514,
            cube(d4) / (d2 * d3 * (sq(d6) * sq(d6))) - 0.5181347150259068,
            cube(d5) / (d2 * d3 * (sq(d7) * sq(d7))) - 0.5181347150259068,
            d2 * d3 - 40.0,
            d1 / d2 - 12.0,
            5.0 - d1 / d2,
            1.5 * d6 + (1.9 - d4),
            1.1 * d7 + (1.9 - d5),
            reducer_f2(d) - 1300.0,
            std::sqrt(v5 * v5 + 1.575e8) / (0.1 * cube(d7)) - 1100.0};
}
Values SpeedReducer::evaluate(std::span<const double> x) const {
    const auto d = design(x);
    return Values{{reducer_f1(d), reducer_f2(d)}, violation_of(values(x))};
}
std::optional<Front> SpeedReducer::optimal_front(std::size_t) const { return std::nullopt; }
std::optional<Point> SpeedReducer::ideal_point() const {
    // The ideal point pairs each objective with the design that is best for it, and the nadir
    // point swaps the two designs. With two objectives the best design for one gives the worst
    // front value of the other.
    return Point{reducer_f1(design(REDUCER_A)), reducer_f2(design(REDUCER_B))};
}
std::optional<Point> SpeedReducer::nadir_point() const {
    return Point{reducer_f1(design(REDUCER_B)), reducer_f2(design(REDUCER_A))};
}

// RocketInjector ----------------------------------------------------------
namespace {
std::array<double, 3> injector(std::span<const double> x) {
    // The three responses are polynomials in the genes with no division, so each genome with
    // finite genes in [0, 1] gives finite values.
    const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
    const double f1 = 0.692 + 0.477 * x1 - 0.687 * x2 - 0.08 * x3 - 0.065 * x4 -
                      0.167 * x1 * x1 - 0.0129 * x2 * x1 + 0.0796 * x2 * x2 - 0.0634 * x3 * x1 -
                      0.0257 * x3 * x2 + 0.0877 * x3 * x3 - 0.0521 * x4 * x1 +
                      0.00156 * x4 * x2 + 0.00198 * x4 * x3 + 0.0184 * x4 * x4;
    const double f2 = 0.37 - 0.205 * x1 + 0.0307 * x2 + 0.108 * x3 + 1.019 * x4 -
                      0.135 * x1 * x1 + 0.0141 * x2 * x1 + 0.0998 * x2 * x2 + 0.208 * x3 * x1 -
                      0.0301 * x3 * x2 - 0.226 * x3 * x3 + 0.353 * x4 * x1 - 0.0497 * x4 * x3 -
                      0.423 * x4 * x4 + 0.202 * x2 * x1 * x1 - 0.281 * x3 * x1 * x1 -
                      0.342 * x2 * x2 * x1 - 0.245 * x2 * x2 * x3 + 0.281 * x3 * x3 * x2 -
                      0.184 * x4 * x4 * x1 - 0.281 * x2 * x1 * x3;
    const double f3 = 0.153 - 0.322 * x1 + 0.396 * x2 + 0.424 * x3 + 0.0226 * x4 +
                      0.175 * x1 * x1 + 0.0185 * x2 * x1 - 0.0701 * x2 * x2 - 0.251 * x3 * x1 +
                      0.179 * x3 * x2 + 0.015 * x3 * x3 + 0.0134 * x4 * x1 + 0.0296 * x4 * x2 +
                      0.0752 * x4 * x3 + 0.0192 * x4 * x4;
    return {f1, f2, f3};
}
}  // namespace

Citation RocketInjector::cite() const { return INJECTOR; }
Range RocketInjector::gene_bounds(std::size_t i) const {
    // All genes share one range, so there is no table whose at() would catch a bad index, and the
    // check is made by hand.
    expect(i < 4, "index out of range: RocketInjector has 4 genes");
    return {0, 1};
}
std::array<double, 0> RocketInjector::values(std::span<const double>) { return {}; }
Values RocketInjector::evaluate(std::span<const double> x) const {
    need(x, 4);
    const auto f = injector(x);
    return Values{{f[0], f[1], f[2]}, 0.0};
}
std::optional<Front> RocketInjector::optimal_front(std::size_t) const { return std::nullopt; }
std::optional<Point> RocketInjector::ideal_point() const {
    // The fractional genes are where a derivative vanishes. With x1 = 0 and x2 = x4 = 1 the slope
    // of f1 in x3 is 0.1754 x3 - 0.10372, zero at 0.59133. With the other genes at 0 the slope of
    // f3 in x1 is 0.35 x1 - 0.322, zero at 0.92. New coefficients in injector would call for new
    // designs.
    const std::array<double, 4> a = {0, 1, 0.5913340911830963, 1};
    const std::array<double, 4> b = {1, 1, 1, 0};
    const std::array<double, 4> c = {0.92, 0, 0, 0};
    return Point{injector(a)[0], injector(b)[1], injector(c)[2]};
}
std::optional<Point> RocketInjector::nadir_point() const { return std::nullopt; }

// VehicleCrashworthiness --------------------------------------------------
Citation VehicleCrashworthiness::cite() const { return CRASH; }
Range VehicleCrashworthiness::gene_bounds(std::size_t i) const {
    expect(i < 5, "index out of range: VehicleCrashworthiness has 5 genes");
    return {1, 3};
}
std::array<double, 0> VehicleCrashworthiness::values(std::span<const double>) { return {}; }
Values VehicleCrashworthiness::evaluate(std::span<const double> x) const {
    need(x, 5);
    const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4];
    const double f1 = 1640.2823 + 2.3573285 * x1 + 2.3220035 * x2 + 4.5688768 * x3 +
                      7.7213633 * x4 + 4.4559504 * x5;
    const double f2 = 6.5856 + 1.15 * x1 - 1.0427 * x2 + 0.9738 * x3 + 0.8364 * x4 -
                      0.3695 * x1 * x4 + 0.0861 * x1 * x5 + 0.3628 * x2 * x4 - 0.1106 * x1 * x1 -
                      0.3437 * x3 * x3 + 0.1764 * x4 * x4;
    const double f3 = -0.0551 + 0.0181 * x1 + 0.1024 * x2 + 0.0421 * x3 - 0.0073 * x1 * x2 +
                      0.024 * x2 * x3 - 0.0118 * x2 * x4 - 0.0204 * x3 * x4 - 0.008 * x3 * x5 -
                      0.0241 * x2 * x2 + 0.0109 * x4 * x4;
    return Values{{f1, f2, f3}, 0.0};
}
std::optional<Front> VehicleCrashworthiness::optimal_front(std::size_t) const {
    return std::nullopt;
}
std::optional<Point> VehicleCrashworthiness::ideal_point() const {
    // Stored results, so they must be updated by hand if a coefficient in evaluate changes. All
    // slopes of f1 are positive, so its minimum is at all genes 1. The second value comes from (1,
    // 3, 3, 1, 1) and the third from (1, 1, 3, 3, 3).
    return Point{1661.7078224999998, 6.1428, 0.03939999999999995};
}
std::optional<Point> VehicleCrashworthiness::nadir_point() const { return std::nullopt; }

// WaterResourcePlanning ---------------------------------------------------
namespace {

std::array<double, 5> water(double x1, double x2, double x3) {
    // The product x1 * x2 is a divisor and must not be 0; the gene bounds keep it at 0.0001 or
    // more.
    const double u = x1 * x2;
    return {(x2 + x3) * 106780.37 + 61704.67, 3000.0 * x1,
            699747300.0 * x2 / math::powf(137.34, 0.65),
            math::exp(9.9 * x3 - 39.75 * x2 + 2.74) * 572250.0,
            (4940.0 * x3 + 1.39 / u - 80.0) * 25.0};
}

// The smallest product x1 * x2 that the first constraint allows at x3 = 0.01: 0.0494 + 0.00139 / u
// - 0.08 <= 1 gives u >= 0.00139 / 1.0306.
constexpr double WATER_AREA = 0.0013487288957888608;

// Grid index 0 maps to the lower gene bound and index c to the upper one, so c, the resolution
// minus 1, must be at least 1.
double water_x1(std::size_t j, double c) { return static_cast<double>(j) * 0.44 / c + 0.01; }
double water_x2(std::size_t l, double c) { return static_cast<double>(l) * 0.09 / c + 0.01; }

// The number of grid designs of resolution i that pass the first
// constraint's area test: per row, the first passing column by bisection
// (the product grows with the column).
std::uint64_t water_grid_count(std::size_t i) {
    const double c = static_cast<double>(i - 1);
    std::uint64_t count = 0;
    for (std::size_t j = 0; j < i; ++j) {
        const double x1 = water_x1(j, c);
        std::size_t lo = 0, hi = i;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            // This must stay the same test as in the grid loop of optimal_front, or the predicted
            // number of points differs from the number built. For i = 2 the row x1 = 0.01 has
            // products 0.0001 and 0.001 and adds 0, and the row x1 = 0.45 adds 2.
            if (x1 * water_x2(mid, c) >= WATER_AREA) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        count += i - lo;
    }
    return count;
}

}  // namespace

Citation WaterResourcePlanning::cite() const { return WATER; }
Range WaterResourcePlanning::gene_bounds(std::size_t i) const {
    constexpr std::array<Range, 3> r = {{{0.01, 0.45}, {0.01, 0.1}, {0.01, 0.1}}};
    return r.at(i);
}
std::array<double, 7> WaterResourcePlanning::values(std::span<const double> x) {
    need(x, 3);
    const double x3 = x[2];
    const double u = x[0] * x[1];
    return {4.94 * x3 + 0.00139 / u - 0.08 - 1.0,
            1.082 * x3 + 0.000306 / u - 0.0986 - 1.0,
            49408.24 * x3 + 12.307 / u + 4051.02 - 50000.0,
            8046.33 * x3 + 2.098 / u - 696.71 - 16000.0,
            7883.39 * x3 + 2.138 / u - 705.04 - 10000.0,
            1721.26 * x3 + 0.417 * u - 136.54 - 2000.0,
            631.13 * x3 + 0.164 / u - 54.48 - 550.0};
}
Values WaterResourcePlanning::evaluate(std::span<const double> x) const {
    need(x, 3);
    const auto f = water(x[0], x[1], x[2]);
    return Values{{f[0], f[1], f[2], f[3], f[4]}, violation_of(values(x))};
}
// The result can hold more than n points. Resolution 2 has 2 grid and 2 boundary points, so any n
// up to 4 gives 4, zero included; n = 5 moves to resolution 3 with 6 + 3 = 9.
std::optional<Front> WaterResourcePlanning::optimal_front(std::size_t n) const {
    // The smallest resolution whose list holds n points, counted before any
    // list is built; the list of that resolution is the front.
    std::size_t i = 2;
    while (water_grid_count(i) + i < n) ++i;
    const double c = static_cast<double>(i - 1);
    Front front{5, {}};
    auto push = [&](double x1, double x2) {
        // x3 stays at its lower bound 0.01, since raising it increases the first, fourth and fifth
        // objectives and leaves the other two unchanged.
        const auto f = water(x1, x2, 0.01);
        front.values.insert(front.values.end(), f.begin(), f.end());
    };
    for (std::size_t j = 0; j < i; ++j) {
        const double x1 = water_x1(j, c);
        for (std::size_t l = 0; l < i; ++l) {
            const double x2 = water_x2(l, c);
            if (x1 * x2 >= WATER_AREA) push(x1, x2);
        }
    }
    for (std::size_t l = 0; l < i; ++l) {
        // The second part follows the boundary x1 * x2 = WATER_AREA, with x2 going from 0.1 down
        // to 0.01. The grid alone would seldom hit this edge.
        const double x2 = static_cast<double>(l) * -0.09 / c + 0.1;
        double x1 = WATER_AREA / x2;
        // Rounding can leave the boundary design just outside the first constraint, so x1 is
        // raised one representable number at a time until the test holds. 0.0494... is 4.94 * 0.01
        // as computed, which makes this the same sum that values forms. A larger x1 shrinks the
        // quotient, so the loop ends.
        while (0.00139 / (x2 * x1) + 0.049400000000000006 - 0.08 - 1.0 > 0.0) {
            x1 = std::nextafter(x1, HUGE_VAL);
        }
        push(x1, x2);
    }
    return front;
}
std::optional<Point> WaterResourcePlanning::ideal_point() const {
    return Point{water(0.45, 0.01, 0.01)[0], water(0.013487288957888607, 0.1, 0.01)[1],
                 water(0.45, 0.01, 0.01)[2], water(0.45, 0.1, 0.01)[3],
                 water(0.45, 0.1, 0.01)[4]};
}
std::optional<Point> WaterResourcePlanning::nadir_point() const {
    // The first three objectives do not fall as x1 and x2 grow, so they peak at the upper bounds.
    // The last two peak at small x2 and at the smallest product; there the fifth is (49.4 + 1030.6
    // - 80) * 25 = 25000, the most that the first constraint permits.
    const auto a = water(0.45, 0.1, 0.01);
    return Point{a[0], a[1], a[2], water(0.13487288957888607, 0.01, 0.01)[3],
                 water(0.013487288957888607, 0.1, 0.01)[4]};
}

// DiscBrake ---------------------------------------------------------------
Citation DiscBrake::cite() const { return classic::osy_cite(); }
Range DiscBrake::gene_bounds(std::size_t i) const {
    constexpr std::array<Range, 4> r = {{{55, 80}, {75, 110}, {1000, 3000}, {2, 20}}};
    return r.at(i);
}
std::array<double, 4> DiscBrake::design(std::span<const double> x) {
    need(x, 4);
    return {x[0], x[1], x[2], round_half_away(x[3])};
}
std::array<double, 5> DiscBrake::values(std::span<const double> x) {
    need(x, 4);
    const double x1 = x[0], x2 = x[1], x3 = x[2];
    // The fourth gene counts as a whole number. It is rounded here, in evaluate and in design, and
    // the three must use the same rule, or the violation would belong to a different design than
    // the objectives.
    const double n = round_half_away(x[3]);
    const double a = x2 * x2 - x1 * x1;
    const double b = x2 * x2 * x2 - x1 * x1 * x1;
    // The second entry limits the rounded gene to 11, since (11 + 1) * 2.5 = 30. The first asks
    // for a gap of at least 20 between x1 and x2.
    return {(x1 - x2) + 20.0, (n + 1.0) * 2.5 - 30.0, x3 / (3.14 * a) - 0.4,
            0.00222 * x3 * b / (a * a) - 1.0, -0.0266 * x3 * n * b / a + 900.0};
}
Values DiscBrake::evaluate(std::span<const double> x) const {
    need(x, 4);
    const double x1 = x[0], x2 = x[1], x3 = x[2];
    const double n = round_half_away(x[3]);
    const double a = x2 * x2 - x1 * x1;
    const double b = x2 * x2 * x2 - x1 * x1 * x1;
    return Values{{(n - 1.0) * (4.9e-5 * a), 9820000.0 * a / (x3 * n * b)},
                  violation_of(values(x))};
}
std::optional<Front> DiscBrake::optimal_front(std::size_t) const { return std::nullopt; }
std::optional<Point> DiscBrake::ideal_point() const {
    // The first value is for x1 = 55, x2 = 75 and n = 2: 4.9e-5 * 2600 = 0.1274. The second is for
    // x1 = 80, x2 = 110, x3 = 3000 and n = 11.
    return Point{0.12739999999999999, 2.071040071040071};
}
std::optional<Point> DiscBrake::nadir_point() const {
    // The same two designs with their roles exchanged: 10 * 4.9e-5 * 5700 = 2.793 from the second,
    // and 16.6549 from the first with x3 = 3000.
    return Point{2.793, 16.65492498369211};
}

// WeldedBeam --------------------------------------------------------------
// The constraint formulas are the single-objective Ragsdell form's.
namespace single = ::brenvald::problems::engineering;

Citation WeldedBeam::cite() const { return single::WeldedBeamRagsdell{}.cite(); }
Range WeldedBeam::gene_bounds(std::size_t i) const {
    constexpr std::array<Range, 4> r = {{{0.125, 5}, {0.1, 10}, {0.1, 10}, {0.125, 5}}};
    return r.at(i);
}
std::array<double, 4> WeldedBeam::values(std::span<const double> x) {
    need(x, 4);
    // The fifth value, the deflection bound, is no constraint here: the
    // deflection is the second objective.
    const auto g = single::WeldedBeamRagsdell::values(x);
    return {g[0], g[1], g[2], g[3]};
}
Values WeldedBeam::evaluate(std::span<const double> x) const {
    need(x, 4);
    const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
    // The second objective depends on the last two genes alone and falls as either grows.
    return Values{{0.04811 * x3 * x4 * (14.0 + x2) + 1.10471 * x1 * x1 * x2,
                   2.1952 / (x3 * x3 * x3 * x4)},
                  violation_of(values(x))};
}
std::optional<Front> WeldedBeam::optimal_front(std::size_t) const { return std::nullopt; }
namespace {
// The ideal and nadir points together.
std::array<Point, 2> welded_extremes() {
    // The smallest deflection, 2.1952 / (1000 * 5), is reached with x[2] = 10 and x[3] = 5, their
    // upper bounds. These are stored numbers and do not follow changes to evaluate.
    return {Point{2.3811341168918188, 0.00043903999999999997},
            Point{36.42124539246574, 0.01575916439153145}};
}
}  // namespace
std::optional<Point> WeldedBeam::ideal_point() const { return welded_extremes()[0]; }
std::optional<Point> WeldedBeam::nadir_point() const { return welded_extremes()[1]; }

// CarSideImpact -----------------------------------------------------------
Citation CarSideImpact::cite() const { return single::CarSideImpact{}.cite(); }
Range CarSideImpact::gene_bounds(std::size_t i) const {
    return single::CarSideImpact{}.gene_bounds(i);
}
std::array<double, 10> CarSideImpact::values(std::span<const double> x) {
    need(x, 7);
    return single::CarSideImpact::values(x);
}
Values CarSideImpact::evaluate(std::span<const double> x) const {
    need(x, 7);
    const auto r = single::CarSideImpact::responses(x);
    // The first objective is the value of the single-objective problem, the second its response 7
    // and the third the mean of responses 8 and 9. The indices depend on the order in which
    // responses returns them.
    return Values{{single::CarSideImpact{}.value(x), r[7], (r[8] + r[9]) * 0.5},
                  violation_of(values(x))};
}
std::optional<Front> CarSideImpact::optimal_front(std::size_t) const { return std::nullopt; }
std::optional<Point> CarSideImpact::ideal_point() const {
    // Each objective at the design that minimises it alone.
    constexpr std::array<double, 7> f1 = {0.5, 1.2257323232323225, 0.5, 1.2071108585858576,
                                          0.875, 0.8841891204880524, 0.4};
    constexpr std::array<double, 7> f2 = {1.4459121001649258, 1.35, 1.5, 1.5,
                                          1.1177963245197091, 0.4624154175188812,
                                          1.1147723703632886};
    constexpr std::array<double, 7> f3 = {1.5, 1.35, 1.5, 0.8534320020669085, 2.625, 1.2, 1.2};
    // Each design is run through evaluate and only its own objective is kept, so the point follows
    // the formulas, although the stored designs would have to be found anew if these changed.
    return Point{evaluate(f1).f[0], evaluate(f2).f[1], evaluate(f3).f[2]};
}
std::optional<Point> CarSideImpact::nadir_point() const { return std::nullopt; }

}  // namespace brenvald::multi::problems::engineering
