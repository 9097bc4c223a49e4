/*
 * Computes the objective and constraint values of the DAS-CMOP problems (two objectives for K = 1
 * to 6, three for 7 to 9) and finds their constrained optimal fronts numerically. A front starts
 * from points of the unconstrained shape; each is pushed along the diagonal by the smallest
 * distance g that meets the constraints, and dominated results are dropped. The same constraint
 * functions serve both evaluation and front search, so the two agree on what is feasible. Dense
 * fronts go into one mutex-guarded cache keyed by problem number and difficulty, from which the
 * front, ideal and nadir queries read.
 */
#include "multi/problems/das_cmop.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "math.hpp"
#include "multi/problems/cancel.hpp"
#include "multi/problems/citations.hpp"
#include "multi/problems/constants.hpp"
#include "multi/problems/dtlz.hpp"
#include "total_order.hpp"
#include "multi/problems/spread_by_length.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::multi::problems::das_cmop {

namespace {

constexpr double THETA = -0.7853981633974483;

// Centres of the nine infeasible ellipses in objective space. They lie on the diagonals f1 + f2 =
// 1.5, 2.5 and 3.5, with two, three and four centres.
constexpr std::array<std::array<double, 2>, 9> CENTRES = {
    {{0, 1.5}, {1, 0.5}, {0, 2.5}, {1, 1.5}, {2, 0.5}, {0, 3.5}, {1, 2.5}, {2, 1.5}, {3, 0.5}}};

// Written so that NaN fails both comparisons and counts as outside.
bool in_unit(double v) { return v >= 0.0 && v <= 1.0; }

// The same expression as c[0] in two_values, so an x1 accepted here also passes that constraint
// there.
bool open_at(double b, double x) { return b - math::sin(TWENTY_PI * x) <= 0.0; }

// The boundary between x0 and x1 (different states), on the open side.
double bisect(double b, double x0, double x1) {
    // Throughout the loop a keeps the state it began with and c keeps the opposite one, so the
    // boundary stays between them.
    double a = x0, c = x1;
    const bool state_a = open_at(b, a);
    for (;;) {
        const double mid = (a + c) * 0.5;
        // Ends when the midpoint rounds onto an endpoint, that is when a and c are neighbouring
        // doubles; no tolerance is needed.
        if (!(mid > std::min(a, c) && mid < std::max(a, c))) break;
        if (open_at(b, mid) == state_a) {
            a = mid;
        } else {
            c = mid;
        }
    }
    return state_a ? a : c;
}

// The first shift t from lo on that lies in no blocked open interval, unless
// it passes hi (with a little slack); then nudged up, at most 1000 times,
// until the point it makes is feasible.
template <class Feasible>
std::optional<double> first_shift(std::span<const std::array<double, 2>> blocked, double lo,
                                  double hi, Feasible feasible) {
    // The intervals are unsorted and may overlap, so the scan restarts after each jump. With (0.6,
    // 0.9) and (0.4, 0.7) blocked and lo = 0.5, t goes to 0.7 and then to 0.9. It ends because t
    // only grows and, with open intervals, a jump to b[1] leaves that interval for good.
    double t = lo;
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& b : blocked) {
            if (b[0] < t && t < b[1]) {
                t = b[1];
                moved = true;
                break;
            }
        }
    }
    // The slack is relative to hi but at least 1e-12, so a t that rounding put just past the band
    // still gets its try. With hi infinite the test cannot fail.
    if (t > hi + std::max(std::fabs(hi), 1.0) * 1e-12) return std::nullopt;
    // An interval end comes from a rounded square root, so the exact constraint may still fail
    // there by a few units in the last place. Each step moves t to the next double.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (feasible(t)) return t;
        t = std::nextafter(t, HUGE_VAL);
    }
    return std::nullopt;
}

// The constraint that keeps the distance g in the band of the feasibility
// level.
double band_value(const Difficulty& d, double g) {
    // The constraint holds when the result is at most 0. In the general case the product is
    // negative between the roots 0.5 and 0.5 - ln(feasibility): at level 0.5 the band is about
    // [0.5, 1.193], and g = 1 gives 0.193 · -0.5 < 0. Levels 0 and 1 are split off because the
    // logarithm would make the band infinite or give it no width.
    if (d.feasibility == 0.0) return -g;
    if (d.feasibility == 1.0) return std::fabs(g - 0.5) - 0.0001;
    return ((0.5 - math::ln(d.feasibility)) - g) * (0.5 - g);
}

bool all_hold(std::span<const double> c) {
    return std::all_of(c.begin(), c.end(), [](double v) { return v <= 0.0; });
}

// Finds the lowest feasible point above shape(x) on the diagonal. Adding g raises both objectives
// equally, so the smallest feasible g gives the best point for this x. Empty when no g in the band
// works, which includes an x that fails the diversity constraint, since no shift can mend that.
// The band limits must match band_value.
std::optional<Point2> lift(const Difficulty& d, Shape shape, double x) {
    const Point2 s = shape(x);
    double lo = 0.5, hi = 0.5 - math::ln(d.feasibility);
    if (d.feasibility == 0.0) {
        lo = 0.0;
        hi = HUGE_VAL;
    } else if (d.feasibility == 1.0) {
        lo = 0.4999;
        hi = 0.5001;
    }
    std::array<std::array<double, 2>, 9> blocked{};
    std::size_t count = 0;
    const double r = d.convergence * 0.5;
    if (r != 0.0) {
        for (const auto& [p, q] : CENTRES) {
            // Along the diagonal u stays fixed while v grows by √2·t, so the ellipse test r -
            // (u²/1.2 + v²/0.3) > 0 becomes (v + √2·t)² < dd, an open interval of t. For
            // convergence 0.5, s = (0, 1) and centre (0, 1.5), dd is 0.04375 and t from about
            // 0.102 to 0.398 is blocked. If dd is not positive, the diagonal misses the interior.
            const double u = ((s[1] - q) - (s[0] - p)) / SQRT2;
            const double dd = (u * u / (-1.2) + r) * 0.3;
            if (dd > 0.0) {
                const double v = ((s[0] - p) + (s[1] - q)) / SQRT2;
                blocked[count++] = {(-std::sqrt(dd) - v) / SQRT2, (std::sqrt(dd) - v) / SQRT2};
            }
        }
    }
    // The final word belongs to the real constraints, evaluated at the very point that is
    // returned.
    const auto g = first_shift(std::span(blocked.data(), count), lo, hi, [&](double t) {
        return all_hold(two_values(d, x, t, s[0] + t, s[1] + t));
    });
    if (!g) return std::nullopt;
    return Point2{s[0] + *g, s[1] + *g};
}

// Flattens the front to f1, f2, f1, f2, …, the layout the cache stores and the two-objective
// queries index.
std::vector<double> two_front_rows(const Difficulty& d, Shape shape) {
    std::vector<double> out;
    for (const Point2& p : two_front(d, shape)) out.insert(out.end(), {p[0], p[1]});
    return out;
}

// The mutex guards both members. The count per problem number must rise with each insertion, as it
// enforces the bound in cached. It is indexed directly by number, hence ten slots for 1 to 9.
struct Cache {
    std::mutex lock;
    std::map<std::tuple<std::uint8_t, std::uint64_t, std::uint64_t, std::uint64_t>, DenseFront>
        entries;
    std::array<std::size_t, 10> per_number{};
};

Cache& cache() {
    static Cache c;
    return c;
}

}  // namespace

// Throws Bug for a level outside [0, 1] or NaN. The logarithm in the band and the square roots
// further on rely on this range.
Difficulty Difficulty::make(double diversity, double feasibility, double convergence) {
    const std::array<std::pair<const char*, double>, 3> levels = {
        {{"diversity", diversity}, {"feasibility", feasibility}, {"convergence", convergence}}};
    for (const auto& [name, v] : levels) {
        if (!in_unit(v)) {
            throw Bug(text::fill("a difficulty's {} is in [0, 1], not {}", name, text::plain(v)));
        }
    }
    return Difficulty{diversity, feasibility, convergence};
}

// Eleven values, each satisfied when at most 0: c[0] restricts x1, c[1] restricts g, and c[2] to
// c[10] keep (f1, f2) out of the nine ellipses.
std::array<double, 11> two_values(const Difficulty& d, double x1, double g, double f1,
                                  double f2) {
    std::array<double, 11> c{};
    // Maps diversity from [0, 1] to a threshold in [-1, 1] for the sine. Level 0 admits every x1,
    // and level 0.5 admits the half of each period where the sine is not negative.
    const double b = (d.diversity + d.diversity) - 1.0;
    const double r = d.convergence * 0.5;
    c[0] = b - math::sin(TWENTY_PI * x1);
    c[1] = band_value(d, g);
    const double s = math::sin(THETA);
    const double co = math::cos(THETA);
    for (std::size_t k = 0; k < 9; ++k) {
        const double p = CENTRES[k][0], q = CENTRES[k][1];
        const double u = (f1 - p) * s + (f2 - q) * co;
        const double v = (f1 - p) * co - (f2 - q) * s;
        // Positive inside the ellipse. With convergence 0.5, r is 0.25 and the half-axes are √0.3
        // ≈ 0.55 along u and √0.075 ≈ 0.27 along v; level 0 shrinks the ellipse to its centre,
        // which is still allowed.
        c[k + 2] = r - ((u * u) / 1.2 + (v * v) / 0.3);
    }
    return c;
}

// The three shapes give the objectives at g = 0. They must stay in step with the f2 formulas in
// parts, or the fronts no longer belong to the problems.
Point2 concave(double x) { return {x, 1.0 - x * x}; }
Point2 convex(double x) { return {x, 1.0 - std::sqrt(x)}; }
Point2 discontinuous(double x) {
    return {x, (1.0 - std::sqrt(x)) + 0.5 * std::fabs(math::sin(FIVE_PI * x))};
}

// Samples x1 on a grid of 20001 values, adds the exact ends of the open stretches, lifts each x1
// to feasibility and keeps the non-dominated points. The ends are needed because a stretch usually
// begins and stops between two grid values, and its end points can be extremes of the front.
std::vector<Point2> two_front(const Difficulty& d, Shape shape) {
    const double b = (d.diversity + d.diversity) - 1.0;
    std::vector<double> xs;
    for (std::size_t i = 0; i <= 20000; ++i) {
        const double x = static_cast<double>(i) / 20000.0;
        if (open_at(b, x)) xs.push_back(x);
    }
    std::vector<std::array<double, 2>> intervals;
    double prev = 0.0;
    bool state = open_at(b, 0.0);
    double start = 0.0;
    for (std::size_t i = 1; i <= 20000; ++i) {
        const double x = static_cast<double>(i) / 20000.0;
        const bool now = open_at(b, x);
        if (now != state) {
            // The returned edge lies on the open side, so it can be used as a sample itself.
            const double edge = bisect(b, prev, x);
            if (state) {
                intervals.push_back({start, edge});
            } else {
                start = edge;
            }
            state = now;
        }
        prev = x;
    }
    // A stretch still open at the last grid value has no crossing to close it, so it ends at 1.
    if (state) intervals.push_back({start, 1.0});
    for (const auto& iv : intervals) {
        xs.push_back(iv[0]);
        xs.push_back(iv[1]);
    }
    std::vector<Point2> points;
    for (double x : xs) {
        if (auto p = lift(d, shape, x)) points.push_back(*p);
    }
    return non_dominated(std::move(points));
}

// Returns the stored front for this problem and difficulty, or computes it. The key holds the bit
// patterns of the levels, so only identical doubles share an entry; 0.0 and -0.0 get separate
// ones.
DenseFront cached(std::uint8_t number, const Difficulty& d,
                  const std::function<std::vector<double>()>& compute) {
    const auto key = std::make_tuple(number, std::bit_cast<std::uint64_t>(d.diversity),
                                     std::bit_cast<std::uint64_t>(d.feasibility),
                                     std::bit_cast<std::uint64_t>(d.convergence));
    Cache& c = cache();
    {
        const std::lock_guard guard(c.lock);
        const auto it = c.entries.find(key);
        if (it != c.entries.end()) return it->second;
    }
    // Runs without the lock, so a long computation does not hold up other threads. Two threads may
    // therefore compute the same front, which is why the lookup is repeated below: the first
    // stored result wins and the later one is dropped.
    auto own = std::make_shared<const std::vector<double>>(compute());
    const std::lock_guard guard(c.lock);
    const auto it = c.entries.find(key);
    if (it != c.entries.end()) return it->second;
    // Past the bound the front is computed again on each call: same results,
    // bounded memory.
    if (c.per_number.at(number) >= CACHE_ENTRIES) return own;
    c.entries.emplace(key, own);
    ++c.per_number.at(number);
    return own;
}

// Throws Bug when there are fewer variables than the problem needs.
void check_variables(std::string_view name, std::size_t variables, std::size_t fewest) {
    if (variables < fewest) {
        throw Bug(text::fill("{} needs at least {} variables", name, fewest));
    }
}

Citation suite_cite() { return works::DAS_CMOP; }

std::size_t cache_size(std::uint8_t number) {
    Cache& c = cache();
    const std::lock_guard guard(c.lock);
    return c.per_number.at(number);
}


// Three objectives --------------------------------------------------------
namespace {

// Three equal coordinates of this size have squares that sum to 1, so the fourth sphere centre
// lies at distance 1 from the origin, like the other three.
constexpr double K3 = 0.5773502691896258;

// The argument order matters for NaN: std::max(0.0, NaN) yields 0.0, so NaN becomes 0.
double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// The range of g that band_value accepts, for the three-objective search. A change to either must
// be made in both.
std::pair<double, double> band(const Difficulty& d) {
    if (d.feasibility == 0.0) return {0.0, HUGE_VAL};
    if (d.feasibility == 1.0) return {0.4999, 0.5001};
    return {0.5, 0.5 - math::ln(d.feasibility)};
}

// Visits each weight vector (i, j, k)/divisions with i + j + k = divisions, (divisions +
// 1)(divisions + 2)/2 in all; 2 divisions give 6. It stops and returns false as soon as visit
// does. The third weight comes from the integers, so it is exactly 0 on the edge. Divisions must
// be at least 1.
template <class F>
bool walk3(std::size_t divisions, F& visit) {
    const double dd = static_cast<double>(divisions);
    for (std::size_t i = 0; i <= divisions; ++i) {
        for (std::size_t j = 0; i + j <= divisions; ++j) {
            const Point3 w{static_cast<double>(i) / dd, static_cast<double>(j) / dd,
                           static_cast<double>(divisions - i - j) / dd};
            if (!visit(w)) return false;
        }
    }
    return true;
}

// The lowest or highest value of each objective over rows of three, empty for no rows. The three
// values may come from different rows.
std::optional<Point> extreme(const std::vector<double>& f, bool low) {
    if (f.empty()) return std::nullopt;
    Point p(3, low ? HUGE_VAL : -HUGE_VAL);
    for (std::size_t i = 0; i < f.size(); i += 3) {
        for (std::size_t k = 0; k < 3; ++k) {
            const double v = f[i + k];
            if (low ? v < p[k] : v > p[k]) p[k] = v;
        }
    }
    return p;
}

}  // namespace

// Seven values, each satisfied when at most 0: c[0] and c[1] restrict the position genes, one by a
// sine and one by a cosine, c[2] restricts g, and c[3] to c[6] keep f outside four spheres of
// radius convergence/2.
std::array<double, 7> three_values(const Difficulty& d, std::span<const double, 3> f, double x1,
                                   double x2, double g) {
    std::array<double, 7> c{};
    const double e = (d.diversity + d.diversity) - 1.0;
    c[0] = e - math::sin(x1 * TWENTY_PI);
    c[1] = e - math::cos(x2 * TWENTY_PI);
    c[2] = band_value(d, g);
    const double r = d.convergence * 0.5;
    const double r2 = r * r;
    const std::array<Point3, 4> centres = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {K3, K3, K3}}};
    for (std::size_t k = 0; k < 4; ++k) {
        double s = -0.0;
        for (std::size_t j = 0; j < 3; ++j) s += (f[j] - centres[k][j]) * (f[j] - centres[k][j]);
        c[3 + k] = r2 - s;
    }
    return c;
}

// The coordinates sum to 1 for every x1 and x2.
Point3 simplex(double x1, double x2) { return {x1 * x2, (1.0 - x1) * x2, 1.0 - x2}; }

// The squares of the coordinates sum to 1. Here x1 sets the height and x2 the angle around the
// third axis.
Point3 sphere(double x1, double x2) {
    const double a = x1 * HALF_PI, b = x2 * HALF_PI;
    return {math::cos(b) * math::cos(a), math::sin(b) * math::cos(a), math::sin(a)};
}

// Inverts simplex: (0.25, 0.25, 0.5) gives x2 = 0.5 and x1 = 0.5. At the corner (0, 0, 1) x2 is 0
// and any x1 yields the same point, so 0 is chosen, which also avoids a division by zero.
std::array<double, 2> simplex_positions(const Point3& w) {
    const double x2 = clamp01(1.0 - w[2]);
    const double x1 = x2 > 0.0 ? clamp01(w[0] / x2) : 0.0;
    return {x1, x2};
}

// Scales w to unit length and inverts sphere: (0.5, 0.5, 0) gives x1 = 0 and x2 = 0.5. The inner
// clamp keeps a ratio rounded above 1 out of asin. At the pole the angle is undefined and 0 is
// used.
std::array<double, 2> sphere_positions(const Point3& w) {
    const double rho = std::sqrt((w[0] * w[0] + w[1] * w[1]) + w[2] * w[2]);
    const double u1 = w[0] / rho, u2 = w[1] / rho;
    const double x1 = clamp01(math::asin(clamp01(w[2] / rho)) / HALF_PI);
    const double x2 = (u1 > 0.0 || u2 > 0.0) ? clamp01(math::atan2(u2, u1) / HALF_PI) : 0.0;
    return {x1, x2};
}

// The three-objective counterpart of lift: the smallest feasible shift along (1, 1, 1), or empty.
// It returns the shift, not the point.
std::optional<double> first_feasible(const Difficulty& d, const Point3& base, double x1,
                                     double x2) {
    const auto [lo, hi] = band(d);
    std::array<std::array<double, 2>, 4> blocked{};
    std::size_t count = 0;
    const double r = d.convergence * 0.5;
    if (r != 0.0) {
        const std::array<Point3, 4> centres = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {K3, K3, K3}}};
        for (const Point3& c : centres) {
            const Point3 e{base[0] - c[0], base[1] - c[1], base[2] - c[2]};
            const double s = (e[0] + e[1]) + e[2];
            const double e2 = (e[0] * e[0] + e[1] * e[1]) + e[2] * e[2];
            // The shifted point is inside a sphere when 3t² + 2s·t + e2 - r² < 0, and delta is a
            // quarter of that quadratic's discriminant. With r = 0.25 and the base on the centre,
            // delta is 0.1875 and t between about -0.144 and 0.144 is blocked, a distance of 0.25
            // either way. No positive delta means the ray does not enter the sphere.
            const double delta = (e2 - r * r) * (-3.0) + s * s;
            if (delta > 0.0) {
                blocked[count++] = {(-s - std::sqrt(delta)) / 3.0, (std::sqrt(delta) - s) / 3.0};
            }
        }
    }
    return first_shift(std::span(blocked.data(), count), lo, hi, [&](double t) {
        const std::array<double, 3> f{base[0] + t, base[1] + t, base[2] + t};
        return all_hold(three_values(d, f, x1, x2, t));
    });
}

// Sends one ray through each lattice weight and collects the first feasible point on it as flat
// rows of three. The rows are not yet filtered for dominance. If cancellation is seen, the rows
// found so far are returned with no sign that they are partial.
std::vector<double> three_rays(std::size_t divisions, Positions positions, Shape3 shape,
                               const Difficulty& d) {
    std::vector<double> out;
    const double e = (d.diversity + d.diversity) - 1.0;
    std::size_t seen = 0;
    auto visit = [&](const Point3& w) {
        // Polls for cancellation once every 4096 rays.
        if ((++seen & 0xFFF) == 0 && cancel_requested()) return false;
        const auto x = positions(w);
        // The constraints on the position genes do not depend on the shift. Testing them first
        // spares first_shift its 1000 futile nudges.
        if (e > math::sin(x[0] * TWENTY_PI) || e > math::cos(x[1] * TWENTY_PI)) return true;
        const Point3 b = shape(x[0], x[1]);
        if (const auto t = first_feasible(d, b, x[0], x[1])) {
            out.insert(out.end(), {b[0] + *t, b[1] + *t, b[2] + *t});
        }
        return true;
    };
    walk3(divisions, visit);
    return out;
}

// Keeps the non-dominated rows, assuming minimisation, and returns them sorted by f1, then f2,
// then f3. After the sort a row can only be dominated by an earlier one, so one sweep is enough.
// Of equal rows one survives.
std::vector<double> non_dominated_3(std::vector<double> points) {
    const std::size_t count = points.size() / 3;
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < 3; ++k) {
            const auto ka = total_key(points[3 * a + k]), kb = total_key(points[3 * b + k]);
            if (ka != kb) return ka < kb;
        }
        return false;
    });
    // Maps f2 to the lowest f3 seen so far. As f2 rises f3 strictly falls, so the last step at or
    // below a given f2 holds the smallest f3 among them.
    std::map<std::uint64_t, double> stairs;
    std::vector<double> out;
    for (std::size_t i : order) {
        const double b = points[3 * i + 1], c = points[3 * i + 2];
        const std::uint64_t key = total_key(b);
        auto it = stairs.upper_bound(key);
        if (it != stairs.begin() && c >= std::prev(it)->second) continue;
        // Steps that the new row beats or ties in both f2 and f3 can decide nothing more and are
        // removed, which keeps the map falling. With steps (1, 3) and (2, 2), a new (0, 1) removes
        // both. The rows already in the output stay.
        it = stairs.lower_bound(key);
        while (it != stairs.end() && it->second >= c) it = stairs.erase(it);
        stairs[key] = c;
        out.insert(out.end(), {points[3 * i], b, c});
    }
    return out;
}

// Computes objectives and constraints together, since both need g. The first one or two genes set
// the position on the front; the others enter only through g.
template <int K>
typename DasCmop<K>::Parts DasCmop<K>::parts(std::span<const double> x) const {
    if constexpr (M == 2) {
        expect(!x.empty(), "index out of range: a DAS-CMOP genome has at least 1 gene");
        const double x1 = x[0];
        double g = 0.0;
        if constexpr (K <= 3) {
            const double s = math::sin(HALF_PI * x1);
            for (std::size_t i = 1; i < x.size(); ++i) g += (x[i] - s) * (x[i] - s);
        } else {
            // Each gene contributes z² + 1 - cos(20πz), the ones being added after the loop, so g
            // is 0 when all these genes are 0.5. The cosine makes local minima: a gene at 0.6 adds
            // only 0.01.
            for (std::size_t i = 1; i < x.size(); ++i) {
                const double z = x[i] - 0.5;
                g += z * z - math::cos(TWENTY_PI * z);
            }
            g += static_cast<double>(x.size() - 1);
        }
        const double f1 = g + x1;
        double f2 = 0.0;
        if constexpr (K == 1 || K == 4) {
            f2 = (1.0 - x1 * x1) + g;
        } else if constexpr (K == 2 || K == 5) {
            f2 = (1.0 - std::sqrt(x1)) + g;
        } else {
            f2 = ((1.0 - std::sqrt(x1)) + 0.5 * std::fabs(math::sin(FIVE_PI * x1))) + g;
        }
        return Parts{{f1, f2}, two_values(d_, x1, g, f1, f2)};
    } else {
        expect(x.size() >= 2, "index out of range: a DAS-CMOP genome has 2 position genes");
        const double x1 = x[0], x2 = x[1];
        const double n = static_cast<double>(x.size());
        double g = -0.0;
        // Each distance gene has its own target, the cosine of an angle that grows with the gene's
        // one-based number and with x1 + x2, so the optimal genes vary along the front.
        if constexpr (K == 9) {
            for (std::size_t i = 2; i < x.size(); ++i) {
                const double theta =
                    ((static_cast<double>(i + 1) * 0.7853981633974483) * (x1 + x2)) / n;
                const double d = x[i] - math::cos(theta);
                g += d * d;
            }
        } else {
            for (std::size_t i = 2; i < x.size(); ++i) {
                const double c = x[i] - 0.5;
                g += c * c - math::cos(c * TWENTY_PI);
            }
            g = static_cast<double>(x.size() - 2) + g;
        }
        const Point3 s = K == 7 ? simplex(x1, x2) : sphere(x1, x2);
        Parts p{{s[0] + g, s[1] + g, s[2] + g}, {}};
        // Filled in after the objectives because the sphere constraints read them.
        p.c = three_values(d_, p.f, x1, x2, g);
        return p;
    }
}

template <int K>
DenseFront DasCmop<K>::dense() const {
    if constexpr (M == 2) {
        constexpr Shape shapes[] = {concave, convex, discontinuous};
        // Problems 1 to 3 and 4 to 6 run through the same three shapes and differ only in g, so K
        // = 5 takes index 1, convex.
        const Shape shape = shapes[(K - 1) % 3];
        return cached(static_cast<std::uint8_t>(K), d_,
                      [&] { return two_front_rows(d_, shape); });
    } else {
        return cached(static_cast<std::uint8_t>(K), d_, [this] {
            // A stored front is always whole: its computation never stops early.
            static const std::atomic<bool> never{false};
            // three_rays stops early when cancellation is requested, and a partial result stored
            // here would be served to later callers.
            const CancelScope whole(never);
            return non_dominated_3(K == 7 ? three_rays(288, simplex_positions, simplex, d_)
                                          : three_rays(288, sphere_positions, sphere, d_));
        });
    }
}

// With two objectives, picks n points from the dense front. With three, sends rays through ever
// finer lattices until at least n rows survive, so the result may hold more than n; it may hold
// fewer if the ray budget runs out or the call is cancelled.
template <int K>
std::optional<Front> DasCmop<K>::optimal_front(std::size_t n) const {
    if constexpr (M == 2) {
        const DenseFront f = dense();
        std::vector<Point2> points(f->size() / 2);
        for (std::size_t i = 0; i < points.size(); ++i) points[i] = {(*f)[2 * i], (*f)[2 * i + 1]};
        Front out{2, {}};
        for (const Point2& p : mw::spread_by_length(points, n)) out.values.insert(out.values.end(), {p[0], p[1]});
        return out;
    } else {
        const DenseFront f = dense();
        Front out{3, {}};
        // Must come before the extremes, which do not exist for an empty front.
        if (n == 0 || f->empty()) return out;
        const Point ideal = *extreme(*f, true);
        const Point nadir = *extreme(*f, false);
        // For each objective, one dense row that reaches its minimum and one that reaches its
        // maximum. Added to each lattice's rows, they let even a coarse result span the full
        // range. Exact comparison works because the targets were copied from these rows.
        std::vector<double> extremes;
        for (std::size_t k = 0; k < 3; ++k) {
            for (const double target : {ideal[k], nadir[k]}) {
                for (std::size_t i = 0; i < f->size(); i += 3) {
                    if ((*f)[i + k] == target) {
                        extremes.insert(extremes.end(), f->begin() + i, f->begin() + i + 3);
                        break;
                    }
                }
            }
        }
        std::uint64_t h = 1;
        while (dtlz::lattice_size(h, 3) < n) ++h;
        std::vector<std::size_t> counts;
        // These are the divisors of 288, the dense front's own lattice, so each of their rays is
        // also a ray of that lattice: 1/96 is 3/288. Counts below h are left out because their
        // lattices are smaller than n.
        for (std::size_t div : {1, 2, 3, 4, 6, 8, 9, 12, 16, 18, 24, 32, 36, 48, 72, 96, 144, 288}) {
            if (div >= h) counts.push_back(div);
        }
        std::size_t visited = 0;
        for (std::size_t k = 2;; ++k) {
            // The series goes on past 288 in its multiples; bounded by RAY_LIMIT.
            const std::size_t next = k * 288;
            if (next >= h) counts.push_back(next);
            if (static_cast<std::uint64_t>(next) * next / 2 > RAY_LIMIT) break;
        }
        for (std::size_t div : counts) {
            const std::size_t size = (div + 1) * (div + 2) / 2;
            // The budget covers all rounds together, but the first lattice runs whatever its size.
            if (visited > 0 && visited + size > RAY_LIMIT) break;
            visited += size;
            std::vector<double> rays = K == 7 ? three_rays(div, simplex_positions, simplex, d_)
                                              : three_rays(div, sphere_positions, sphere, d_);
            rays.insert(rays.end(), extremes.begin(), extremes.end());
            // Each round replaces the previous result instead of adding to it.
            out.values = non_dominated_3(std::move(rays));
            if (out.rows() >= n || cancel_requested()) break;
        }
        return out;
    }
}

template <int K>
std::optional<Point> DasCmop<K>::ideal_point() const {
    if constexpr (M == 2) {
        const DenseFront f = dense();
        if (f->empty()) return std::nullopt;
        // Relies on the rows running by increasing f1 and so falling f2: the first row has the
        // lowest f1 and the last the lowest f2. Rows (0, 1.5) and (1, 0.5) give the ideal (0,
        // 0.5); nadir_point takes the opposite ends, (1, 1.5).
        return Point{(*f)[0], f->back()};
    } else {
        return extreme(*dense(), true);
    }
}

template <int K>
std::optional<Point> DasCmop<K>::nadir_point() const {
    if constexpr (M == 2) {
        const DenseFront f = dense();
        if (f->empty()) return std::nullopt;
        return Point{(*f)[f->size() - 2], (*f)[1]};
    } else {
        return extreme(*dense(), false);
    }
}

// The member templates above are defined in a source file, so other translation units can link
// only to the instances named here. A new problem number needs its own line.
template class DasCmop<1>;
template class DasCmop<2>;
template class DasCmop<3>;
template class DasCmop<4>;
template class DasCmop<5>;
template class DasCmop<6>;
template class DasCmop<7>;
template class DasCmop<8>;
template class DasCmop<9>;

}  // namespace brenvald::multi::problems::das_cmop
