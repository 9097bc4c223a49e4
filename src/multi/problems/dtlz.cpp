/*
 * Computes the seven DTLZ problems and samples their optimal fronts. The class template picks its
 * formula by K at compile time and hands the shared shapes to spherical() and curve(), which both
 * end in angles_to_sphere(). Fronts come from three sources: a simplex lattice that is halved or
 * normalised, a sampled quarter circle, and a grid over DTLZ7's two segments. Apart from the
 * constants there is no shared state. The fixed arrays of six and seven entries rely on the limit
 * that expect_objectives() enforces.
 */
#include "multi/problems/dtlz.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "math.hpp"
#include "multi/problems/citations.hpp"
#include "multi/problems/constants.hpp"
#include "multi/problems/fronts.hpp"
#include "problems/lanes.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::problems::dtlz {

namespace {

// DTLZ7's front constants.
constexpr double L1 = 0.2514118360889171;
// The upper end of the second segment of values, which dtlz7_values() always includes when it
// returns two or more.
constexpr double U = 0.8594008566447239;
// The length of the second segment, which therefore starts at U - L2, about 0.6316.
constexpr double L2 = 0.22777432594466263;
// The two lengths together, L1 + L2; L1 / L is the first segment's share of the samples.
constexpr double L = 0.4791861620335798;

// The Rastrigin-like sum over the distance genes x[from..].
double rastrigin_sum(std::span<const double> x, std::size_t from) {
    // The cosines go in blocks through the two-lane entry points (same bits);
    // the sum keeps its order.
    constexpr std::size_t BLOCK = 64;
    // Only the first k entries of each buffer are used, so a short last block leaves stale values
    // that are not read.
    std::array<double, BLOCK> args{};
    std::array<double, BLOCK> cosines{};
    // -0.0 is the exact neutral start of a sum: adding to it returns the term unchanged, even a
    // term of -0.0, which a start of 0.0 would turn into 0.0.
    double s = -0.0;
    for (std::size_t at = from; at < x.size(); at += BLOCK) {
        const std::size_t k = std::min(BLOCK, x.size() - at);
        for (std::size_t j = 0; j < k; ++j) args[j] = (x[at + j] - 0.5) * TWENTY_PI;
        brenvald::problems::lanes::cos_each(std::span(args.data(), k), cosines);
        for (std::size_t j = 0; j < k; ++j) {
            const double d = x[at + j] - 0.5;
            s += d * d - cosines[j];
        }
    }
    return s;
}

// Gives 0 when every distance gene is 0.5, the optimum of the problems that use it.
double square_sum(std::span<const double> x, std::size_t from) {
    double s = -0.0;
    for (std::size_t i = from; i < x.size(); ++i) {
        const double d = x[i] - 0.5;
        s += d * d;
    }
    return s;
}

// The product-of-cosines shape of given angles and radius.
void angles_to_sphere(std::span<const double> theta, double r, std::span<double> f) {
    // c[j] is r times the cosines of the first j angles. For m = 3 the result is (r·cos θ0·cos θ1,
    // r·cos θ0·sin θ1, r·sin θ0), whose squares add up to r².
    const std::size_t m = f.size();
    std::array<double, 7> c{};
    c[0] = r;
    for (std::size_t j = 0; j + 1 < m; ++j) c[j + 1] = c[j] * math::cos(theta[j]);
    f[0] = c[m - 1];
    for (std::size_t k = 2; k <= m; ++k) f[k - 1] = c[m - k] * math::sin(theta[m - k]);
}

}  // namespace

void expect_objectives(std::size_t m) {
    expect(m >= scores::min_objectives && m <= scores::max_objectives,
           "the objective count is 2 to 6");
}

Citation later_cite() { return works::DTLZ_LATER; }

// Counts the weight vectors with h divisions, C(h + m - 1, m - 1), and caps the result at the
// 64-bit maximum. After step k the value is C(h + k, k), so the division leaves no remainder. For
// h = 3 and m = 3 it goes 1, 4, 10.
std::uint64_t lattice_size(std::uint64_t h, std::size_t m) {
    unsigned __int128 c = 1;
    for (std::size_t k = 1; k < m; ++k) {
        c = c * (static_cast<unsigned __int128>(h) + k) / k;
        if (c > std::numeric_limits<std::uint64_t>::max()) {
            return std::numeric_limits<std::uint64_t>::max();
        }
    }
    return static_cast<std::uint64_t>(c);
}

// The smallest h >= 1 whose lattice has at least n points. For n = 7 and m = 3 the sizes run 3, 6,
// 10, so h is 3. Needs m >= 2, since with m = 1 the size stays 1.
std::uint64_t divisions_for(std::uint64_t n, std::size_t m) {
    std::uint64_t h = 1;
    while (lattice_size(h, m) < n) ++h;
    return h;
}

// With two objectives this gives exactly n rows, from (0, 1) towards (1, 0); n = 1 yields only (0,
// 1). With more objectives the lattice is filled completely, so n = 7 and m = 3 returns 10 rows.
Front lattice(std::size_t n, std::size_t m) {
    expect_objectives(m);
    Front front{m, {}};
    if (n == 0) return front;
    if (m == 2) {
        const std::size_t h = n >= 3 ? n - 1 : 1;
        const double hd = static_cast<double>(h);
        front.values.reserve(2 * n);
        for (std::size_t i = 0; i <= h && i < n; ++i) {
            front.values.push_back(static_cast<double>(i) / hd);
            front.values.push_back(static_cast<double>(h - i) / hd);
        }
        return front;
    }
    const std::uint64_t h = divisions_for(n, m);
    front.values.reserve(static_cast<std::size_t>(lattice_size(h, m)) * m);
    std::array<std::size_t, 6> counts{};
    fill(std::span(counts.data(), m), 0, static_cast<std::size_t>(h), static_cast<std::size_t>(h),
         front.values);
    return front;
}

// Maps the position genes to angles from 0 to π/2 and places the point at radius r. An alpha other
// than 1 bends the genes first; DTLZ4 passes 100, which pushes most gene values towards angle 0.
void spherical(std::span<const double> x, double r, double alpha, std::span<double> f) {
    const std::size_t m = f.size();
    expect(x.size() + 1 >= m, "index out of range: a DTLZ genome has M - 1 position genes");
    std::array<double, 6> theta{};
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const double p = alpha == 1.0 ? x[i] : math::powf(x[i], alpha);
        theta[i] = (p * PI) * 0.5;
    }
    angles_to_sphere(theta, r, f);
}

// At g = 0 every angle after the first is π/4 whatever its gene holds, so the front shrinks to a
// curve driven by x[0]. A larger g lets the other genes move their angles.
void curve(std::span<const double> x, double g, std::span<double> f) {
    const std::size_t m = f.size();
    expect(x.size() + 1 >= m, "index out of range: a DTLZ genome has M - 1 position genes");
    std::array<double, 6> theta{};
    theta[0] = (x[0] * PI) * 0.5;
    for (std::size_t i = 1; i + 1 < m; ++i) {
        theta[i] = (((x[i] * (g + g)) + 1.0) * PI) / (4.0 * (g + 1.0));
    }
    angles_to_sphere(theta, g + 1.0, f);
}

// Scales each lattice row to length 1. A row's weights sum to 1, so the norm cannot be 0.
Front spherical_front(std::size_t n, std::size_t m) {
    Front front = lattice(n, m);
    for (std::size_t r = 0; r < front.rows(); ++r) {
        double* p = front.values.data() + r * m;
        double s = -0.0;
        for (std::size_t i = 0; i < m; ++i) s += p[i] * p[i];
        const double norm = std::sqrt(s);
        for (std::size_t i = 0; i < m; ++i) p[i] /= norm;
    }
    return front;
}

// Halving makes each row sum to 0.5, the DTLZ1 front at g = 0.
Front linear_front(std::size_t n, std::size_t m) {
    Front front = lattice(n, m);
    for (double& v : front.values) v *= 0.5;
    return front;
}

// Samples the curve at g = 0 with evenly spaced first angles. For m = 3 the second angle is fixed
// at π/4, hence the factors cq and sq, in the coordinate order of angles_to_sphere().
Front curve_front(std::size_t n, std::size_t m) {
    expect(m == 2 || m == 3, "the curve front has 2 or 3 objectives");
    Front front{m, {}};
    front.values.reserve(n * m);
    const double cq = math::cos(QUARTER_PI);
    const double sq = math::sin(QUARTER_PI);
    for (std::size_t i = 0; i < n; ++i) {
        // A single point takes angle 0, which avoids dividing 0 by 0.
        const double theta =
            n > 1 ? ((static_cast<double>(i) / static_cast<double>(n - 1)) * PI) * 0.5 : 0.0;
        const double c = math::cos(theta);
        const double s = math::sin(theta);
        if (m == 2) {
            front.values.insert(front.values.end(), {c, s});
        } else {
            front.values.insert(front.values.end(), {c * cq, c * sq, s});
        }
    }
    return front;
}

// Takes the larger coordinate of the curve's two ends, x[0] = 0 and x[0] = 1, since each
// coordinate is monotone along it. For m = 3 this gives about (0.7071, 0.7071, 1). If one end is
// NaN, the other is used.
std::optional<Point> curve_nadir(std::size_t m) {
    if (m != 2 && m != 3) return std::nullopt;
    const std::array<double, 6> zeros{};
    const std::array<double, 6> ones{1, 1, 1, 1, 1, 1};
    Point a(m), b(m);
    curve(zeros, 0.0, a);
    curve(ones, 0.0, b);
    Point out(m);
    for (std::size_t i = 0; i < m; ++i) {
        if (a[i] != a[i]) {
            out[i] = b[i];
        } else if (b[i] != b[i]) {
            out[i] = a[i];
        } else {
            out[i] = a[i] < b[i] ? b[i] : a[i];
        }
    }
    return out;
}

// Spreads m values over the two segments in proportion to their lengths. For m = 5, 5·L1/L is
// about 2.62, so three values go to the first segment (0, 0.1257, 0.2514) and two to the second
// (0.7455, 0.8594).
std::vector<double> dtlz7_values(std::size_t m) {
    if (m <= 1) return std::vector<double>(m, 0.0);
    std::uint64_t a = math::saturating_u64(std::round((static_cast<double>(m) * L1) / L));
    // Keeping a between 1 and m - 1 gives both segments at least one value.
    a = a == 0 ? 1 : std::min<std::uint64_t>(a, m - 1);
    const std::size_t b = m - static_cast<std::size_t>(a);
    std::vector<double> out;
    out.reserve(m);
    for (std::uint64_t i = 0; i < a; ++i) {
        out.push_back(a >= 2 ? (static_cast<double>(i) / static_cast<double>(a - 1)) * L1 : 0.0);
    }
    for (std::size_t j = 0; j < b; ++j) {
        // Counts back from U, so U itself is included and the segment's start U - L2 is left out.
        out.push_back(U - (static_cast<double>(b - 1 - j) * L2) / static_cast<double>(b));
    }
    return out;
}

namespace {

// DTLZ7's grid: m^(M-1) points for the smallest m with m^(M-1) >= n.
Front dtlz7_front(std::size_t n, std::size_t objectives) {
    Front front{objectives, {}};
    if (n == 0) return front;
    const std::size_t d = objectives - 1;
    std::size_t m = 1;
    std::size_t total = 1;
    // The power is built in 128 bits, so it can be compared with the 64-bit limit before it is
    // narrowed.
    for (;; ++m) {
        unsigned __int128 p = 1;
        bool overflow = false;
        for (std::size_t k = 0; k < d; ++k) {
            p *= m;
            if (p > std::numeric_limits<std::uint64_t>::max()) {
                overflow = true;
                break;
            }
        }
        if (overflow || p >= n) {
            total = overflow ? std::numeric_limits<std::size_t>::max()
                             : static_cast<std::size_t>(p);
            break;
        }
    }
    const std::vector<double> values = dtlz7_values(m);
    front.values.reserve(total * objectives);
    const double mm = static_cast<double>(objectives);
    for (std::size_t j = 0; j < total; ++j) {
        std::array<double, 6> f{};
        // The digits of j in base m choose the values, the last one changing fastest. With m = 4
        // and three objectives, j = 6 picks values[1] and values[2].
        std::size_t rest = j;
        for (std::size_t k = d; k-- > 0;) {
            f[k] = values[rest % m];
            rest /= m;
        }
        double last = 0.0;
        if (objectives == 2) {
            // Algebraically the same as the general branch with M = 2, but with another order of
            // operations, so the last bits may differ.
            last = ((math::sin(f[0] * THREE_PI) + 1.0) * (f[0] * -0.5) + 2.0) * 2.0;
        } else {
            double t = -0.0;
            for (std::size_t k = 0; k < d; ++k) {
                t += (math::sin(f[k] * THREE_PI) + 1.0) * (f[k] * 0.5);
            }
            last = (mm - t) * 2.0;
        }
        f[d] = last;
        front.values.insert(front.values.end(), f.begin(), f.begin() + objectives);
    }
    return front;
}

}  // namespace

template <Kind K>
Dtlz<K>::Dtlz(std::size_t objectives, std::size_t variables)
    : ScalableBox(objectives, variables) {
    expect_objectives(objectives);
    if (variables < objectives) {
        throw Bug(text::fill("{} needs at least as many variables as objectives", name()));
    }
}

template <Kind K>
std::string_view Dtlz<K>::name() const {
    // Indexed by K's numeric value, so the names must stay in the order of the enumerators.
    constexpr std::array<std::string_view, 7> names = {"DTLZ1", "DTLZ2", "DTLZ3", "DTLZ4",
                                                       "DTLZ5", "DTLZ6", "DTLZ7"};
    return names[static_cast<std::size_t>(K)];
}

template <Kind K>
Citation Dtlz<K>::cite() const {
    if constexpr (K == Kind::Dtlz5 || K == Kind::Dtlz6 || K == Kind::Dtlz7) {
        return works::DTLZ_LATER;
    }
    return works::DTLZ;
}

template <Kind K>
Values Dtlz<K>::evaluate(std::span<const double> x) const {
    const std::size_t m = m_;
    expect(x.size() + 1 >= m, "index out of range: a DTLZ genome has M - 1 position genes");
    const std::size_t from = m - 1;
    const double k = static_cast<double>(x.size() - from);
    Values v;
    std::span<double> f(v.f.data(), m);
    if constexpr (K == Kind::Dtlz1) {
        // Half of 1 + g. The objectives split this amount among themselves: for m = 3 they are
        // half·x0·x1, half·x0·(1 - x1) and half·(1 - x0), which sum to it.
        const double half = ((k + rastrigin_sum(x, from)) * 100.0 + 1.0) * 0.5;
        std::array<double, 7> p{};
        p[0] = half;
        for (std::size_t j = 0; j + 1 < m; ++j) p[j + 1] = p[j] * x[j];
        f[0] = p[m - 1];
        for (std::size_t i = 2; i <= m; ++i) f[i - 1] = p[m - i] * (1.0 - x[m - i]);
    } else if constexpr (K == Kind::Dtlz2) {
        spherical(x, square_sum(x, from) + 1.0, 1.0, f);
    } else if constexpr (K == Kind::Dtlz3) {
        spherical(x, (k + rastrigin_sum(x, from)) * 100.0 + 1.0, 1.0, f);
    } else if constexpr (K == Kind::Dtlz4) {
        spherical(x, square_sum(x, from) + 1.0, 100.0, f);
    } else if constexpr (K == Kind::Dtlz5) {
        curve(x, square_sum(x, from), f);
    } else if constexpr (K == Kind::Dtlz6) {
        // This g reaches 0 when the distance genes are 0, unlike the sums centred on 0.5.
        double g = -0.0;
        for (std::size_t i = from; i < x.size(); ++i) g += math::powf(x[i], 0.1);
        curve(x, g, f);
    } else {
        double s = -0.0;
        for (std::size_t i = from; i < x.size(); ++i) s += x[i];
        if (x.size() > from) s *= 9.0;
        // r is 1 + g with g = 1 + 9 times the mean distance gene. Distance genes of 0 give r = 2,
        // the factor dtlz7_front() uses.
        const double r = (s / k + 1.0) + 1.0;
        double t = -0.0;
        for (std::size_t i = 0; i < from; ++i) {
            f[i] = x[i];
            t += (x[i] / r) * (math::sin(x[i] * THREE_PI) + 1.0);
        }
        f[m - 1] = (static_cast<double>(m) - t) * r;
    }
    return v;
}

template <Kind K>
std::optional<Front> Dtlz<K>::optimal_front(std::size_t n) const {
    if constexpr (K == Kind::Dtlz1) return linear_front(n, m_);
    if constexpr (K == Kind::Dtlz5 || K == Kind::Dtlz6) {
        // Beyond three objectives there is no sampled curve; curve_nadir() keeps the same limit.
        if (m_ > 3) return std::nullopt;
        return curve_front(n, m_);
    }
    if constexpr (K == Kind::Dtlz7) return dtlz7_front(n, m_);
    // Reached by DTLZ2, DTLZ3 and DTLZ4, which share the unit sphere as their front.
    return spherical_front(n, m_);
}

template <Kind K>
std::optional<Point> Dtlz<K>::ideal_point() const {
    Point p(m_, 0.0);
    if constexpr (K == Kind::Dtlz7) {
        double t = -0.0;
        for (std::size_t i = 0; i + 1 < m_; ++i) {
            t += (math::sin(8.099662253171518) + 1.0) * 0.42970042832236194;
        }
        // The first M - 1 objectives keep 0; the last follows the 2·(M - t) form of dtlz7_front(),
        // with an equal term for each of the others.
        p[m_ - 1] = (static_cast<double>(m_) - t) * 2.0;
    }
    return p;
}

template <Kind K>
std::optional<Point> Dtlz<K>::nadir_point() const {
    if constexpr (K == Kind::Dtlz1) return Point(m_, 0.5);
    if constexpr (K == Kind::Dtlz5 || K == Kind::Dtlz6) return curve_nadir(m_);
    if constexpr (K == Kind::Dtlz7) {
        Point p(m_, U);
        // The last objective is largest when the others are 0: then t is 0 and the value is 2M, so
        // 6 for three objectives.
        p[m_ - 1] = 2.0 * static_cast<double>(m_);
        return p;
    }
    return Point(m_, 1.0);
}

// The member templates are defined in this source file, so other sources can link only against the
// kinds instantiated here.
template class Dtlz<Kind::Dtlz1>;
template class Dtlz<Kind::Dtlz2>;
template class Dtlz<Kind::Dtlz3>;
template class Dtlz<Kind::Dtlz4>;
template class Dtlz<Kind::Dtlz5>;
template class Dtlz<Kind::Dtlz6>;
template class Dtlz<Kind::Dtlz7>;

}  // namespace brenvald::multi::problems::dtlz
