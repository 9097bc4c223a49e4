#include "multi/problems/das_cmop.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "math.hpp"
#include "multi/problems/spread_by_length.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::multi::problems::das_cmop {

namespace {

constexpr double HALF_PI = 1.5707963267948966;
constexpr double TWENTY_PI = 62.83185307179586;
constexpr double FIVE_PI = 15.707963267948966;
constexpr double SQRT2 = 1.4142135623730951;
constexpr double THETA = -0.7853981633974483;

constexpr Citation SUITE{
    "Z. Fan, W. Li, X. Cai, H. Li, C. Wei, Q. Zhang, K. Deb, E. Goodman: Difficulty adjustable "
    "and scalable constrained multiobjective test problem toolkit. Evolutionary Computation "
    "28(3), 339-378, 2020",
    "https://doi.org/10.1162/evco_a_00259"};

constexpr std::array<std::array<double, 2>, 9> CENTRES = {
    {{0, 1.5}, {1, 0.5}, {0, 2.5}, {1, 1.5}, {2, 0.5}, {0, 3.5}, {1, 2.5}, {2, 1.5}, {3, 0.5}}};

bool in_unit(double v) { return v >= 0.0 && v <= 1.0; }

bool open_at(double b, double x) { return b - math::sin(TWENTY_PI * x) <= 0.0; }

// The boundary between x0 and x1 (different states), on the open side.
double bisect(double b, double x0, double x1) {
    double a = x0, c = x1;
    const bool state_a = open_at(b, a);
    for (;;) {
        const double mid = (a + c) * 0.5;
        if (!(mid > std::min(a, c) && mid < std::max(a, c))) break;
        if (open_at(b, mid) == state_a) {
            a = mid;
        } else {
            c = mid;
        }
    }
    return state_a ? a : c;
}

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
            const double u = ((s[1] - q) - (s[0] - p)) / SQRT2;
            const double dd = (u * u / (-1.2) + r) * 0.3;
            if (dd > 0.0) {
                const double v = ((s[0] - p) + (s[1] - q)) / SQRT2;
                blocked[count++] = {(-std::sqrt(dd) - v) / SQRT2, (std::sqrt(dd) - v) / SQRT2};
            }
        }
    }
    double g = lo;
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t k = 0; k < count; ++k) {
            if (blocked[k][0] < g && g < blocked[k][1]) {
                g = blocked[k][1];
                moved = true;
                break;
            }
        }
    }
    if (g > hi + std::max(std::fabs(hi), 1.0) * 1e-12) return std::nullopt;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto c = two_values(d, x, g, s[0] + g, s[1] + g);
        if (std::all_of(c.begin(), c.end(), [](double v) { return v <= 0.0; })) {
            return Point2{s[0] + g, s[1] + g};
        }
        g = std::nextafter(g, HUGE_VAL);
    }
    return std::nullopt;
}

std::vector<double> two_front_rows(const Difficulty& d, Shape shape) {
    std::vector<double> out;
    for (const Point2& p : two_front(d, shape)) out.insert(out.end(), {p[0], p[1]});
    return out;
}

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

std::array<double, 11> two_values(const Difficulty& d, double x1, double g, double f1,
                                  double f2) {
    std::array<double, 11> c{};
    const double b = (d.diversity + d.diversity) - 1.0;
    const double r = d.convergence * 0.5;
    c[0] = b - math::sin(TWENTY_PI * x1);
    if (d.feasibility == 0.0) {
        c[1] = -g;
    } else if (d.feasibility == 1.0) {
        c[1] = std::fabs(g - 0.5) - 0.0001;
    } else {
        const double e = 0.5 - math::ln(d.feasibility);
        c[1] = (e - g) * (0.5 - g);
    }
    const double s = math::sin(THETA);
    const double co = math::cos(THETA);
    for (std::size_t k = 0; k < 9; ++k) {
        const double p = CENTRES[k][0], q = CENTRES[k][1];
        const double u = (f1 - p) * s + (f2 - q) * co;
        const double v = (f1 - p) * co - (f2 - q) * s;
        c[k + 2] = r - ((u * u) / 1.2 + (v * v) / 0.3);
    }
    return c;
}

Point2 concave(double x) { return {x, 1.0 - x * x}; }
Point2 convex(double x) { return {x, 1.0 - std::sqrt(x)}; }
Point2 discontinuous(double x) {
    return {x, (1.0 - std::sqrt(x)) + 0.5 * std::fabs(math::sin(FIVE_PI * x))};
}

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

DenseFront cached(std::uint8_t number, const Difficulty& d,
                  std::vector<double> (*compute)(const Difficulty&, Shape), Shape shape) {
    const auto key = std::make_tuple(number, std::bit_cast<std::uint64_t>(d.diversity),
                                     std::bit_cast<std::uint64_t>(d.feasibility),
                                     std::bit_cast<std::uint64_t>(d.convergence));
    Cache& c = cache();
    {
        const std::lock_guard guard(c.lock);
        const auto it = c.entries.find(key);
        if (it != c.entries.end()) return it->second;
    }
    auto own = std::make_shared<const std::vector<double>>(compute(d, shape));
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

std::size_t cache_size(std::uint8_t number) {
    Cache& c = cache();
    const std::lock_guard guard(c.lock);
    return c.per_number.at(number);
}

template <int K>
DasCmop<K>::DasCmop(std::size_t variables, Difficulty d) : UnitBox{variables}, d_(d) {
    if (variables < 2) throw Bug(text::fill("{} needs at least 2 variables", name()));
}

template <int K>
std::string_view DasCmop<K>::name() const {
    constexpr std::array<std::string_view, 6> names = {"DAS-CMOP1", "DAS-CMOP2", "DAS-CMOP3",
                                                       "DAS-CMOP4", "DAS-CMOP5", "DAS-CMOP6"};
    return names[K - 1];
}

template <int K>
Citation DasCmop<K>::cite() const {
    return SUITE;
}

template <int K>
typename DasCmop<K>::Parts DasCmop<K>::parts(std::span<const double> x) const {
    expect(!x.empty(), "index out of range: a DAS-CMOP genome has at least 1 gene");
    const double x1 = x[0];
    double g = 0.0;
    if constexpr (K <= 3) {
        const double s = math::sin(HALF_PI * x1);
        for (std::size_t i = 1; i < x.size(); ++i) g += (x[i] - s) * (x[i] - s);
    } else {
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
    return Parts{f1, f2, two_values(d_, x1, g, f1, f2)};
}

template <int K>
std::vector<double> DasCmop<K>::constraints(std::span<const double> x) const {
    const Parts p = parts(x);
    return {p.c.begin(), p.c.end()};
}

template <int K>
Values DasCmop<K>::evaluate(std::span<const double> x) const {
    const Parts p = parts(x);
    double v = -0.0;
    for (double c : p.c) v += positive_part(c);
    return Values{{p.f1, p.f2}, v};
}

template <int K>
DenseFront DasCmop<K>::dense() const {
    constexpr Shape shapes[] = {concave, convex, discontinuous};
    return cached(static_cast<std::uint8_t>(K), d_, two_front_rows, shapes[(K - 1) % 3]);
}

template <int K>
std::optional<Front> DasCmop<K>::optimal_front(std::size_t n) const {
    const DenseFront f = dense();
    std::vector<Point2> points(f->size() / 2);
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = {(*f)[2 * i], (*f)[2 * i + 1]};
    Front out{2, {}};
    for (const Point2& p : mw::spread_by_length(points, n)) out.values.insert(out.values.end(), {p[0], p[1]});
    return out;
}

template <int K>
std::optional<Point> DasCmop<K>::ideal_point() const {
    const DenseFront f = dense();
    if (f->empty()) return std::nullopt;
    return Point{(*f)[0], f->back()};
}

template <int K>
std::optional<Point> DasCmop<K>::nadir_point() const {
    const DenseFront f = dense();
    if (f->empty()) return std::nullopt;
    return Point{(*f)[f->size() - 2], (*f)[1]};
}

template class DasCmop<1>;
template class DasCmop<2>;
template class DasCmop<3>;
template class DasCmop<4>;
template class DasCmop<5>;
template class DasCmop<6>;

}  // namespace brenvald::multi::problems::das_cmop
