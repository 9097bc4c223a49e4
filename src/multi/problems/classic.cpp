/*
 * Evaluates a set of small textbook problems with two or three objectives and supplies their
 * reference fronts and corner points. Evaluation reads the genome, computes the objectives and,
 * for the constrained problems, sums the positive parts of the values returned by values(), where
 * at most 0 means satisfied. Fronts come from known optimal genes or curves, written as pieces
 * over t in [0, 1], from a weight lattice, or for TNK from dense sampling. Where no front is
 * supplied the function returns nullopt, although the ideal and nadir points are still given.
 * Ideal and nadir points are mostly stored numbers, so a changed formula or bound means new ones.
 */
#include "multi/problems/classic.hpp"

#include <cmath>

#include "math.hpp"
#include "multi/problems/constants.hpp"
#include "multi/problems/dtlz.hpp"
#include "multi/problems/fronts.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::problems::classic {

namespace {

constexpr Citation SCHAFFER{
    "J. D. Schaffer: Multiple objective optimization with vector evaluated genetic algorithms. "
    "Proceedings of the First International Conference on Genetic Algorithms, 93-100, 1985",
    std::nullopt};
constexpr Citation FONSECA{
    "C. M. Fonseca, P. J. Fleming: An overview of evolutionary algorithms in multiobjective "
    "optimization. Evolutionary Computation 3(1), 1-16, 1995",
    "https://doi.org/10.1162/evco.1995.3.1.1"};
constexpr Citation KURSAWE{
    "F. Kursawe: A variant of evolution strategies for vector optimization. Parallel Problem "
    "Solving from Nature, 193-197, 1991",
    "https://doi.org/10.1007/BFb0029752"};
constexpr Citation POLONI{
    "C. Poloni, A. Giurgevich, L. Onesti, V. Pediroda: Hybridization of a multi-objective "
    "genetic algorithm, a neural network and a classical optimizer for a complex design problem "
    "in fluid dynamics. Computer Methods in Applied Mechanics and Engineering 186, 403-420, 2000",
    "https://doi.org/10.1016/S0045-7825(99)00394-1"};
constexpr Citation VIENNET{
    "R. Viennet, C. Fonteix, I. Marc: Multicriteria optimization using a genetic algorithm for "
    "determining a Pareto set. International Journal of Systems Science 27(2), 255-260, 1996",
    "https://doi.org/10.1080/00207729608929211"};
constexpr Citation BINH{
    "T. T. Binh, U. Korn: MOBES: a multiobjective evolution strategy for constrained "
    "optimization problems. Proceedings of the Third International Conference on Genetic "
    "Algorithms (Mendel 97), 176-182, 1997",
    std::nullopt};
constexpr Citation SRINIVAS{
    "N. Srinivas, K. Deb: Multiobjective optimization using nondominated sorting in genetic "
    "algorithms. Evolutionary Computation 2(3), 221-248, 1994",
    "https://doi.org/10.1162/evco.1994.2.3.221"};
constexpr Citation TANAKA{
    "M. Tanaka, H. Watanabe, Y. Furukawa, T. Tanino: GA-based decision support system for "
    "multicriteria optimization. IEEE International Conference on Systems, Man and Cybernetics, "
    "1556-1561, 1995",
    "https://doi.org/10.1109/ICSMC.1995.537993"};
constexpr Citation OSYCZKA{
    "A. Osyczka, S. Kundu: A new method to solve generalized multicriteria optimization problems "
    "using the simple genetic algorithm. Structural Optimization 10(2), 94-99, 1995",
    "https://doi.org/10.1007/BF01743536"};
constexpr Citation DEB_BOOK{
    "K. Deb: Multi-Objective Optimization using Evolutionary Algorithms. Wiley, 2001",
    "https://www.wiley.com/en-us/9780471873396"};

double sq(double x) { return x * x; }

// Called before genes are indexed directly. A longer genome passes and its extra genes are
// ignored; the problems that loop over the whole genome do not call this.
void need(std::span<const double> x, std::size_t n) {
    expect(x.size() >= n, "index out of range: the genome is shorter than the problem reads");
}

// The spread parameter of point i of n.
double spread(std::size_t i, std::size_t n) {
    // For n = 5 this gives 0, 0.25, 0.5, 0.75 and 1. A single point takes 0, because dividing by n
    // - 1 would be 0 / 0.
    return n >= 2 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
}

// Fronts are stored flat, two values per point, so the point count is half the length of values.
Front from_points(const std::vector<Point2>& points) {
    Front f{2, {}};
    f.values.reserve(points.size() * 2);
    for (const Point2& p : points) f.values.insert(f.values.end(), {p[0], p[1]});
    return f;
}

Point2 first_two(const Values& v) { return {v.f[0], v.f[1]}; }

// Works for any number of constraints. Satisfied ones add nothing, so their slack does not offset
// the violated ones.
template <class G>
double violation_of(const G& g) {
    double v = -0.0;
    for (double c : g) v += positive_part(c);
    return v;
}

// The C(H + 2, 2) >= n rule with n = 0 giving H = 1.
std::uint64_t vnt1_divisions(std::uint64_t n) { return dtlz::divisions_for(n, 3); }

}  // namespace

Real bounds(const std::array<Range, 2>& ranges) { return boxes({ranges[0], ranges[1]}); }

// The citation constants are local to this source file; this function is how other files can reach
// this one.
Citation osy_cite() { return OSYCZKA; }

// SCH1 ------------------------------------------------------------------
Citation Schaffer1::cite() const { return SCHAFFER; }
std::size_t Schaffer1::genes() const { return 1; }
Range Schaffer1::gene_bounds(std::size_t) const { return {-1000.0, 1000.0}; }
Real Schaffer1::representation() const { return boxes({gene_bounds(0)}); }
Values Schaffer1::evaluate(std::span<const double> x) const {
    need(x, 1);
    return Values{{x[0] * x[0], (x[0] - 2.0) * (x[0] - 2.0)}, 0.0};
}
// The optimal genes run from 0, the minimum of the first objective, to 2, the minimum of the
// second. With n = 5 the genes are 0, 0.5, 1, 1.5 and 2, and the points go from (0, 4) through (1,
// 1) to (4, 0).
std::optional<Front> Schaffer1::optimal_front(std::size_t n) const {
    Front f{2, {}};
    f.values.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = spread(i, n);
        const double v = t + t;
        f.values.insert(f.values.end(), {v * v, (v - 2.0) * (v - 2.0)});
    }
    return f;
}
std::optional<Point> Schaffer1::ideal_point() const { return Point{0, 0}; }
std::optional<Point> Schaffer1::nadir_point() const { return Point{4, 4}; }

// SCH2 ------------------------------------------------------------------
Citation Schaffer2::cite() const { return SCHAFFER; }
std::size_t Schaffer2::genes() const { return 1; }
Range Schaffer2::gene_bounds(std::size_t) const { return {-5.0, 10.0}; }
Real Schaffer2::representation() const { return boxes({gene_bounds(0)}); }
Values Schaffer2::evaluate(std::span<const double> x) const {
    need(x, 1);
    const double v = x[0];
    double f1 = 0.0;
    // The branches meet at their limits: f1 is -1 at 1, 1 at 3 and 0 at 4. This zigzag is what
    // splits the front in two.
    if (v <= 1.0) {
        f1 = -v;
    } else if (v <= 3.0) {
        f1 = v - 2.0;
    } else if (v <= 4.0) {
        f1 = 4.0 - v;
    } else {
        f1 = v - 4.0;
    }
    return Values{{f1, (v - 5.0) * (v - 5.0)}, 0.0};
}
std::optional<Front> Schaffer2::optimal_front(std::size_t n) const {
    // The first piece is gene 1 + t and the second is gene 4 + t. The first would end at (0, 9),
    // which the second's start (0, 1) dominates. In the piece lists here, the flag is true on the
    // last piece alone.
    const Piece pieces[] = {
        {[](double t) { return Point2{t - 1.0, (t - 4.0) * (t - 4.0)}; }, false},
        {[](double t) { return Point2{t, (t - 1.0) * (t - 1.0)}; }, true},
    };
    return from_points(pieces_front(pieces, n));
}
std::optional<Point> Schaffer2::ideal_point() const { return Point{-1, 0}; }
std::optional<Point> Schaffer2::nadir_point() const { return Point{1, 16}; }

// FON -------------------------------------------------------------------
FonsecaFleming::FonsecaFleming(std::size_t variables) : n(variables) {
    if (variables < 1) throw Bug("FON needs at least 1 variable");
}
Citation FonsecaFleming::cite() const { return FONSECA; }
std::size_t FonsecaFleming::genes() const { return n; }
Range FonsecaFleming::gene_bounds(std::size_t) const { return {-4.0, 4.0}; }
Real FonsecaFleming::representation() const {
    auto r = Real::uniform(n, gene_bounds(0));
    if (!r) throw Bug("valid bounds: " + r.error().debug());
    return std::move(*r);
}
Values FonsecaFleming::evaluate(std::span<const double> x) const {
    // Uses the length of the genome given, not n, so a genome of another length is scored as a
    // problem of that size. One objective is 0 when all genes equal c, the other when all equal
    // -c.
    const double c = 1.0 / std::sqrt(static_cast<double>(x.size()));
    double a = -0.0;
    double b = -0.0;
    for (double v : x) {
        a += sq(v - c);
        b += sq(v + c);
    }
    return Values{{1.0 - math::exp(-a), 1.0 - math::exp(-b)}, 0.0};
}
// The optimal genomes have all genes equal to s / sqrt(n) with s from 1 down to -1. The squared
// distances then become (s - 1)^2 and (s + 1)^2, so the front does not depend on the number of
// variables. For count = 3 the middle point has s = 0 and both values 1 - exp(-1).
std::optional<Front> FonsecaFleming::optimal_front(std::size_t count) const {
    Front f{2, {}};
    f.values.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const double s = 1.0 - 2.0 * spread(i, count);
        f.values.insert(f.values.end(),
                        {1.0 - math::exp(-sq(s - 1.0)), 1.0 - math::exp(-sq(s + 1.0))});
    }
    return f;
}
std::optional<Point> FonsecaFleming::ideal_point() const { return Point{0, 0}; }
std::optional<Point> FonsecaFleming::nadir_point() const {
    // The value of one objective at the other's minimum, where s is 1 or -1 and the squared
    // distance is 4.
    const double v = 1.0 - math::exp(-4.0);
    return Point{v, v};
}

// KUR -------------------------------------------------------------------
Kursawe::Kursawe(std::size_t variables) : n(variables) {
    if (variables < 2) throw Bug("KUR needs at least 2 variables");
}
Citation Kursawe::cite() const { return KURSAWE; }
std::size_t Kursawe::genes() const { return n; }
Range Kursawe::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
Real Kursawe::representation() const {
    auto r = Real::uniform(n, gene_bounds(0));
    if (!r) throw Bug("valid bounds: " + r.error().debug());
    return std::move(*r);
}
Values Kursawe::evaluate(std::span<const double> x) const {
    double f1 = -0.0;
    // Runs over neighbouring pairs, so n genes give n - 1 terms. Writing i + 1 < size instead of i
    // < size - 1 avoids unsigned wraparound on an empty genome.
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        f1 += math::exp(std::sqrt(sq(x[i + 1]) + sq(x[i])) * -0.2) * -10.0;
    }
    double f2 = -0.0;
    // The absolute value is needed because a fractional power of a negative number is NaN.
    for (double v : x) f2 += math::sin((v * v) * v) * 5.0 + math::powf(std::fabs(v), 0.8);
    return Values{{f1, f2}, 0.0};
}
std::optional<Front> Kursawe::optimal_front(std::size_t) const { return std::nullopt; }
// Each pair contributes -10 to f1 at the origin, and each gene contributes its own least value to
// f2, so both scale with n. Three variables give -20 and about -11.63.
std::optional<Point> Kursawe::ideal_point() const {
    const double nd = static_cast<double>(n);
    return Point{(nd + -1.0) * -10.0, nd * -3.8757622790462816};
}
// The factor is the share of -10 that a pair keeps when all genes sit at f2's minimiser, near
// -1.153. For three variables f1 is then about -14.44. The second value, 0, is f2 at the origin.
std::optional<Point> Kursawe::nadir_point() const {
    const double nd = static_cast<double>(n);
    return Point{((nd + -1.0) * -10.0) * 0.7217731774519319, 0.0};
}

// POL -------------------------------------------------------------------
Citation Poloni::cite() const { return POLONI; }
std::size_t Poloni::genes() const { return 2; }
Range Poloni::gene_bounds(std::size_t) const { return {-PI, PI}; }
Real Poloni::representation() const { return bounds({gene_bounds(0), gene_bounds(1)}); }
Values Poloni::evaluate(std::span<const double> x) const {
    need(x, 2);
    auto a1 = [](double s1, double c1, double s2, double c2) {
        return ((0.5 * s1 - 2.0 * c1) + s2) - 1.5 * c2;
    };
    auto a2 = [](double s1, double c1, double s2, double c2) {
        return ((1.5 * s1 - c1) + 2.0 * s2) - 0.5 * c2;
    };
    // The targets use the sines and cosines of 1 and 2, so genes (1, 2) make both differences 0
    // and f1 reaches its least value, 1.
    const double s1 = math::sin(1.0), c1 = math::cos(1.0);
    const double s2 = math::sin(2.0), c2 = math::cos(2.0);
    const double sx1 = math::sin(x[0]), cx1 = math::cos(x[0]);
    const double sx2 = math::sin(x[1]), cx2 = math::cos(x[1]);
    const double d1 = a1(s1, c1, s2, c2) - a1(sx1, cx1, sx2, cx2);
    const double d2 = a2(s1, c1, s2, c2) - a2(sx1, cx1, sx2, cx2);
    return Values{{(sq(d1) + 1.0) + sq(d2), sq(x[0] + 3.0) + sq(x[1] + 1.0)}, 0.0};
}
std::optional<Front> Poloni::optimal_front(std::size_t) const { return std::nullopt; }
std::optional<Point> Poloni::ideal_point() const { return Point{1, 0}; }
// Each coordinate is one objective at the other's minimum: f1 at (-3, -1) is about 16.77, and f2
// at (1, 2) is 16 + 9 = 25.
std::optional<Point> Poloni::nadir_point() const { return Point{16.772337779156782, 25}; }

// VNT1-3 ----------------------------------------------------------------
Citation Viennet1::cite() const { return VIENNET; }
std::size_t Viennet1::genes() const { return 2; }
Range Viennet1::gene_bounds(std::size_t) const { return {-2.0, 2.0}; }
Real Viennet1::representation() const { return bounds({gene_bounds(0), gene_bounds(1)}); }
Values Viennet1::evaluate(std::span<const double> x) const {
    need(x, 2);
    const double a = x[0], b = x[1];
    return Values{{sq(a) + sq(b - 1.0), (sq(b + 1.0) + sq(a)) + 1.0, (sq(a - 1.0) + sq(b)) + 2.0},
                  0.0};
}
// The optimal genes fill the triangle between the three minimisers (0, 1), (0, -1) and (1, 0), and
// each lattice point supplies the weights that blend them. A lattice of h divisions has (h + 1)(h
// + 2) / 2 points, so asking for 4 gives h = 2 and 6 points, and asking for 0 still gives the 3
// corners.
std::optional<Front> Viennet1::optimal_front(std::size_t n) const {
    const auto h = static_cast<std::size_t>(vnt1_divisions(n));
    std::vector<double> weights;
    std::array<std::size_t, 3> counts{};
    fill(counts, 0, h, h, weights);
    Front f{3, {}};
    f.values.reserve(weights.size());
    for (std::size_t r = 0; r < weights.size() / 3; ++r) {
        const double w0 = weights[3 * r], w1 = weights[3 * r + 1], w2 = weights[3 * r + 2];
        // The zero terms keep the three minimisers visible as coefficients: this line holds their
        // first genes and the next one their second genes.
        const double x1 = (w0 * 0.0 + w1 * 0.0) + w2 * 1.0;
        const double x2 = (w0 * 1.0 + w1 * -1.0) + w2 * 0.0;
        const double x[2] = {x1, x2};
        const Values v = evaluate(x);
        f.values.insert(f.values.end(), {v.f[0], v.f[1], v.f[2]});
    }
    return f;
}
std::optional<Point> Viennet1::ideal_point() const { return Point{0, 1, 2}; }
std::optional<Point> Viennet1::nadir_point() const { return Point{4, 5, 4}; }

Citation Viennet2::cite() const { return VIENNET; }
std::size_t Viennet2::genes() const { return 2; }
Range Viennet2::gene_bounds(std::size_t) const { return {-4.0, 4.0}; }
Real Viennet2::representation() const { return bounds({gene_bounds(0), gene_bounds(1)}); }
Values Viennet2::evaluate(std::span<const double> x) const {
    need(x, 2);
    const double a = x[0], b = x[1];
    return Values{{(sq(b + 1.0) / 13.0 + sq(a - 2.0) * 0.5) + 3.0,
                   (sq((a + b) - 3.0) / 36.0 + sq((b - a) + 2.0) * 0.125) - 17.0,
                   (sq((a + 2.0 * b) - 1.0) / 175.0 + sq(2.0 * b - a) / 17.0) - 13.0},
                  0.0};
}
std::optional<Front> Viennet2::optimal_front(std::size_t) const { return std::nullopt; }
std::optional<Point> Viennet2::ideal_point() const { return Point{3, -17, -13}; }
// Taken from the objectives at each other's minimisers: f1 and f2 at (0.5, 0.25), and f3 at (2,
// -1). Any change to a constant in evaluate moves these values.
std::optional<Point> Viennet2::nadir_point() const {
    return Point{4.2451923076923075, -16.4765625, -12.05310924369748};
}

Citation Viennet3::cite() const { return VIENNET; }
std::size_t Viennet3::genes() const { return 2; }
Range Viennet3::gene_bounds(std::size_t) const { return {-3.0, 3.0}; }
Real Viennet3::representation() const { return bounds({gene_bounds(0), gene_bounds(1)}); }
Values Viennet3::evaluate(std::span<const double> x) const {
    need(x, 2);
    const double a = x[0], b = x[1];
    const double r = sq(b) + sq(a);
    return Values{{0.5 * r + math::sin(r),
                   (sq((a - b) + 1.0) / 27.0 + sq((3.0 * a - 2.0 * b) + 4.0) * 0.125) + 15.0,
                   math::exp(-r) * -1.1 + 1.0 / (r + 1.0)},
                  0.0};
}
std::optional<Front> Viennet3::optimal_front(std::size_t) const { return std::nullopt; }
// f1 and f3 take their values 0 and -1.1 + 1 = -0.1 at the origin, while f2 reaches 15 at (-2,
// -1), where both its squares vanish.
std::optional<Point> Viennet3::ideal_point() const { return Point{0, 15, -0.1}; }
std::optional<Point> Viennet3::nadir_point() const {
    return Point{8.196408262160622, 17.037037037037038, 0.1760420695066219};
}

// BNH -------------------------------------------------------------------
Citation Bnh::cite() const { return BINH; }
std::size_t Bnh::genes() const { return 2; }
Range Bnh::gene_bounds(std::size_t) const { return {-15.0, 30.0}; }
Real Bnh::representation() const { return bounds({gene_bounds(0), gene_bounds(1)}); }
std::vector<double> Bnh::constraints(std::span<const double> x) const {
    const auto g = values(x);
    return {g.begin(), g.end()};
}
// The first value is at most 0 inside the circle of radius 5 around (5, 0), the second outside the
// circle around (8, -3) with squared radius 7.7. The origin gives 25 - 25 = 0 and 7.7 - 64 - 9 =
// -65.3, so it is feasible and on the edge of the first.
std::array<double, 2> Bnh::values(std::span<const double> x) {
    need(x, 2);
    return {(sq(x[1]) + sq(x[0] - 5.0)) - 25.0, (7.7 - sq(x[0] - 8.0)) - sq(x[1] + 3.0)};
}
Values Bnh::evaluate(std::span<const double> x) const {
    need(x, 2);
    return Values{{4.0 * sq(x[0]) + 4.0 * sq(x[1]), sq(x[0] - 5.0) + sq(x[1] - 5.0)},
                  violation_of(values(x))};
}
// Both genes equal s, moving from one unconstrained minimum at (0, 0) to the other at (5, 5);
// neither constraint cuts this diagonal. At t = 0.5, s is 2.5 and the point is (50, 12.5).
std::optional<Front> Bnh::optimal_front(std::size_t n) const {
    const Piece pieces[] = {{[](double t) {
                                 const double s = t * 5.0;
                                 return Point2{(8.0 * s) * s, ((s - 5.0) + (s - 5.0)) * (s - 5.0)};
                             },
                             true}};
    return from_points(pieces_front(pieces, n));
}
std::optional<Point> Bnh::ideal_point() const { return Point{0, 0}; }
std::optional<Point> Bnh::nadir_point() const { return Point{200, 50}; }

// SRN -------------------------------------------------------------------
Citation Srn::cite() const { return SRINIVAS; }
std::size_t Srn::genes() const { return 2; }
Range Srn::gene_bounds(std::size_t) const { return {-20.0, 20.0}; }
Real Srn::representation() const { return bounds({gene_bounds(0), gene_bounds(1)}); }
std::vector<double> Srn::constraints(std::span<const double> x) const {
    const auto g = values(x);
    return {g.begin(), g.end()};
}
// Feasible points lie within radius 15 of the origin and on the side of the line where x[0] + 10
// <= 3 x[1].
std::array<double, 2> Srn::values(std::span<const double> x) {
    need(x, 2);
    return {(sq(x[1]) + sq(x[0])) - 225.0, (x[0] - 3.0 * x[1]) + 10.0};
}
Values Srn::evaluate(std::span<const double> x) const {
    need(x, 2);
    return Values{{(sq(x[0] - 2.0) + sq(x[1] - 1.0)) + 2.0, 9.0 * x[0] - sq(x[1] - 1.0)},
                  violation_of(values(x))};
}
// Three joined stretches of optimal genes: along the constraint line from (1.1, 3.7) to (-2.5,
// 2.5), straight up at x[0] = -2.5 until the circle of radius 15, then along that circle. Their
// points go through evaluate, so a change to the objectives carries over, but the end points here
// would still have to be derived again.
std::optional<Front> Srn::optimal_front(std::size_t n) const {
    // Where x[0] = -2.5 meets the circle: sqrt(225 - 6.25). The second piece ends here and the
    // third starts here, so both must use the same value.
    constexpr double top = 14.79019945774904;
    const Piece pieces[] = {
        {[this](double t) {
             const double x2 = t * -1.2 + 3.7;
             const double x[2] = {3.0 * x2 - 10.0, x2};
             return first_two(evaluate(x));
         },
         false},
        {[this](double t) {
             const double x[2] = {-2.5, (top - 2.5) * t + 2.5};
             return first_two(evaluate(x));
         },
         false},
        {[this](double t) {
             const double t0 = math::atan2(top, -2.5);
             const double t1 = math::atan2(14.197356729147836, -4.840977370874673);
             const double theta = t * (t1 - t0) + t0;
             const double x[2] = {math::cos(theta) * 15.0, math::sin(theta) * 15.0};
             return first_two(evaluate(x));
         },
         true},
    };
    return from_points(pieces_front(pieces, n));
}
// The front's two ends supply these numbers. Genes (1.1, 3.7) give f1 = 0.81 + 7.29 + 2 = 10.1 and
// f2 = 9.9 - 7.29 = 2.61, and the far end of the arc gives the other two.
std::optional<Point> Srn::ideal_point() const {
    return Point{10.100000000000001, -217.73902097425577};
}
std::optional<Point> Srn::nadir_point() const {
    return Point{222.96919602520305, 2.6099999999999994};
}

// TNK -------------------------------------------------------------------
namespace {

double tnk_radius(double theta) { return std::sqrt(math::cos(16.0 * theta) * 0.1 + 1.0); }

// The most samples one front round takes: the survivors of a round are held
// at once, so the rounds stop doubling here and the front is spread over
// what they found.
constexpr std::size_t TNK_SAMPLE_CAP = std::size_t{1} << 25;

}  // namespace

// Bisects for the angle at which the wavy boundary crosses the second constraint's circle, where
// the front begins. At 0 the test value is about 0.05, so the point is feasible; at 0.2 it is
// negative. The first midpoint, 0.1, is negative as well, so hi moves there.
double tnk_angle() {
    double lo = 0.0;
    double hi = 0.2;
    do {
        const double mid = (hi + lo) * 0.5;
        // Once the bounds are neighbouring doubles the midpoint equals one of them and no longer
        // narrows anything; this ends the loop in that case.
        if (lo >= mid || mid >= hi) break;
        const double r = tnk_radius(mid);
        const double c = (sq(math::cos(mid) * r - 0.5) + sq(math::sin(mid) * r - 0.5)) - 0.5;
        if (c > 0.0) {
            lo = mid;
        } else {
            hi = mid;
        }
    } while (hi - lo > 2.220446049250313e-16);
    return hi;
}

Citation Tnk::cite() const { return TANAKA; }
std::size_t Tnk::genes() const { return 2; }
Range Tnk::gene_bounds(std::size_t) const { return {0.0, PI}; }
Real Tnk::representation() const { return bounds({gene_bounds(0), gene_bounds(1)}); }
std::vector<double> Tnk::constraints(std::span<const double> x) const {
    const auto g = values(x);
    return {g.begin(), g.end()};
}
std::array<double, 2> Tnk::values(std::span<const double> x) {
    need(x, 2);
    // atan2 takes x[0] first, so the angle is measured from the second axis, and a gene x[1] of 0
    // causes no division. The front sampler matches this by placing the sine in the first
    // coordinate.
    return {((0.1 * math::cos(16.0 * math::atan2(x[0], x[1])) + 1.0) - sq(x[0])) - sq(x[1]),
            (sq(x[1] - 0.5) + sq(x[0] - 0.5)) - 0.5};
}
Values Tnk::evaluate(std::span<const double> x) const {
    need(x, 2);
    return Values{{x[0], x[1]}, violation_of(values(x))};
}
std::optional<Front> Tnk::optimal_front(std::size_t n) const {
    const double low = tnk_angle();
    // Swapping the two genes maps theta to pi / 2 - theta and leaves both constraints unchanged,
    // so the far end of the front mirrors the near end.
    const double high = 1.5707963267948966 - low;
    // Starts with 20 samples per point asked but at least 100,000: n = 1,000 takes 100,000 and n =
    // 10,000 takes 200,000. The division guards 20 * n against overflow, and the cap then limits
    // the result.
    std::size_t m = std::min(std::max<std::size_t>(100000, n > SIZE_MAX / 20 ? SIZE_MAX : 20 * n),
                             TNK_SAMPLE_CAP);
    std::vector<Point2> kept;
    for (;;) {
        std::vector<Point2> survivors;
        for (std::size_t i = 0; i < m; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(m - 1);
            const double theta = (high - low) * t + low;
            const double r = tnk_radius(theta);
            const double s = math::sin(theta) * r;
            const double c = math::cos(theta) * r;
            // The tolerance keeps the two end samples, which lie on the circle itself and may fall
            // slightly outside the limit through rounding.
            if ((sq(s - 0.5) + sq(c - 0.5)) - 0.5 <= 1e-12) survivors.push_back({s, c});
        }
        // Where the wavy boundary bends, some samples are dominated by others, so the true front
        // has gaps. Removing those samples leaves fewer than m points, which is why the count is
        // checked afterwards.
        kept = non_dominated(std::move(survivors));
        if (kept.size() >= n || m >= TNK_SAMPLE_CAP) break;
        // A retry samples the whole range again at twice the density and replaces the earlier
        // survivors. At the cap the loop ends even when fewer than n points were found.
        m = std::min(2 * m, TNK_SAMPLE_CAP);
    }
    if (kept.empty()) return Front{2, {}};
    return from_points(spread_over(kept, n));
}
// By the same symmetry both coordinates share one value, the smaller coordinate at either end of
// the front. The nadir below uses the larger one. Each call repeats the bisection.
std::optional<Point> Tnk::ideal_point() const {
    const double a = tnk_angle();
    const double v = math::sin(a) * tnk_radius(a);
    return Point{v, v};
}
std::optional<Point> Tnk::nadir_point() const {
    const double a = tnk_angle();
    const double w = math::cos(a) * tnk_radius(a);
    return Point{w, w};
}

// OSY -------------------------------------------------------------------
Citation Osy::cite() const { return OSYCZKA; }
std::size_t Osy::genes() const { return 6; }
Range Osy::gene_bounds(std::size_t i) const {
    constexpr std::array<Range, 6> r = {
        {{0, 10}, {0, 10}, {1, 5}, {0, 6}, {1, 5}, {0, 10}}};
    // The checked access throws for an index of 6 or more instead of reading past the table.
    return r.at(i);
}
Real Osy::representation() const {
    std::vector<Range> r;
    for (std::size_t i = 0; i < 6; ++i) r.push_back(gene_bounds(i));
    return boxes(std::move(r));
}
std::vector<double> Osy::constraints(std::span<const double> x) const {
    const auto g = values(x);
    return {g.begin(), g.end()};
}
// The first four values tie x[0] and x[1] together, the fifth links x[2] and x[3], and the last
// links x[4] and x[5]. At (5, 1, 5, 0, 5, 0) they are -4, 0, -6, 0, 0 and 0, so four constraints
// are tight at that end of the front.
std::array<double, 6> Osy::values(std::span<const double> x) {
    need(x, 6);
    return {(2.0 - x[0]) - x[1],
            (x[0] + x[1]) - 6.0,
            (x[1] - x[0]) - 2.0,
            (x[1] * -3.0 + x[0]) - 2.0,
            (sq(x[2] - 3.0) + x[3]) - 4.0,
            (4.0 - sq(x[4] - 3.0)) - x[5]};
}
Values Osy::evaluate(std::span<const double> x) const {
    need(x, 6);
    const double f1 = -((((((x[0] - 2.0) * (x[0] - 2.0)) * 25.0 + sq(x[1] - 2.0)) +
                          sq(x[2] - 1.0)) +
                         sq(x[3] - 4.0)) +
                        sq(x[4] - 1.0));
    double f2 = -0.0;
    for (std::size_t i = 0; i < 6; ++i) f2 += sq(x[i]);
    return Values{{f1, f2}, violation_of(values(x))};
}
// Five stretches, each moving one gene or a tied pair. Their ends meet: the first stops at (5, 1,
// 1, 0, 5, 0) and the second starts at (5, 1, 5, 0, 1, 0), and both give (-258, 52). When one
// piece is changed, its neighbours have to be checked for a jump or overlap.
std::optional<Front> Osy::optimal_front(std::size_t n) const {
    auto at = [this](std::array<double, 6> x) { return first_two(evaluate(x)); };
    const Piece pieces[] = {
        {[at](double t) { return at({5, 1, t * -4.0 + 5.0, 0, 5, 0}); }, false},
        {[at](double t) { return at({5, 1, t * -4.0 + 5.0, 0, 1, 0}); }, false},
        {[at](double t) {
             // Follows the fourth constraint with equality, x[0] - 3 x[1] = 2. The long factors
             // here and in the next piece make the two meet near (-123.46, 18.93), where the best
             // genes jump to x[0] = 0.
             const double x1 = t * -0.943456987568716 + 5.0;
             return at({x1, (x1 - 2.0) / 3.0, 1, 0, 1, 0});
         },
         false},
        {[at](double t) { return at({0, 2, t * -2.731684756057475 + 3.731684756057475, 0, 1, 0}); },
         false},
        {[at](double t) { return at({t, 2.0 - t, 1, 0, 1, 0}); }, true},
    };
    return from_points(pieces_front(pieces, n));
}
// The first front point, (5, 1, 5, 0, 5, 0), gives -274 and 76; the last, (1, 1, 1, 0, 1, 0),
// gives -42 and 4. Ideal and nadir combine these four numbers.
std::optional<Point> Osy::ideal_point() const { return Point{-274, 4}; }
std::optional<Point> Osy::nadir_point() const { return Point{-42, 76}; }

// CONSTR ----------------------------------------------------------------
Citation Constr::cite() const { return DEB_BOOK; }
std::size_t Constr::genes() const { return 2; }
// The lower bound of 0.1 on the first gene keeps the division in evaluate away from 0 for genomes
// within bounds.
Range Constr::gene_bounds(std::size_t i) const {
    return i == 0 ? Range{0.1, 1.0} : Range{0.0, 5.0};
}
Real Constr::representation() const { return bounds({gene_bounds(0), gene_bounds(1)}); }
std::vector<double> Constr::constraints(std::span<const double> x) const {
    const auto g = values(x);
    return {g.begin(), g.end()};
}
std::array<double, 2> Constr::values(std::span<const double> x) {
    need(x, 2);
    return {(6.0 - x[1]) - 9.0 * x[0], (1.0 + x[1]) - 9.0 * x[0]};
}
Values Constr::evaluate(std::span<const double> x) const {
    need(x, 2);
    return Values{{x[0], (1.0 + x[1]) / x[0]}, violation_of(values(x))};
}
// First the second gene is 6 - 9 x1, the least the first constraint permits, until it reaches 0 at
// x1 = 2/3; from there it stays 0 and f2 is 1 / x1. The start, x1 = 7/18, has both constraints
// tight and gives 3.5 / x1 = 9. Both pieces give 1.5 at 2/3.
std::optional<Front> Constr::optimal_front(std::size_t n) const {
    const Piece pieces[] = {
        {[](double t) {
             const double x1 = t * 0.27777777777777773 + 0.3888888888888889;
             return Point2{x1, (-9.0 * x1 + 7.0) / x1};
         },
         false},
        {[](double t) {
             const double x1 = t / 3.0 + 0.6666666666666666;
             return Point2{x1, 1.0 / x1};
         },
         true},
    };
    return from_points(pieces_front(pieces, n));
}
std::optional<Point> Constr::ideal_point() const { return Point{0.3888888888888889, 1}; }
std::optional<Point> Constr::nadir_point() const { return Point{1, 9}; }

}  // namespace brenvald::multi::problems::classic
