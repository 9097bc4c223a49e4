/*
 * Computes the objectives, constraint values and sampled fronts of DTLZ8 and DTLZ9. A genome is
 * cut into M contiguous blocks, each block is folded into one objective, and the constraint values
 * are then formed from those objectives alone. A constraint value above zero is on the broken
 * side. In both classes evaluate and constraints go through the same helper, so the summed
 * violation and the listed values agree. The fixed arrays of six slots rely on the constructors
 * holding M to at most 6.
 */
#include "multi/problems/dtlz_constrained.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "math.hpp"
#include "multi/problems/constants.hpp"
#include "multi/problems/dtlz.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::problems::dtlz_constrained {

namespace {

// The first gene of block j (0-based) of a genome of length l.
std::size_t block_start(std::size_t j, std::size_t l, std::size_t m) { return (j * l) / m; }

// DTLZ8's M inequality values from its objectives.
std::array<double, 6> dtlz8_values(const Values& v, std::size_t m) {
    // Entry j is 1 - f_M - 4 f_j. The last entry needs the smallest sum of two different
    // objectives among the first M - 1, which one pass finds as the two smallest values. For 0.2,
    // 0.5, 0.3 the pass ends with s1 = 0.2 and s2 = 0.3. In a tie such as 0.2, 0.2 the second copy
    // passes the f < s2 test, so both hold 0.2.
    std::array<double, 6> c{};
    const double fm = v.f[m - 1];
    double s1 = HUGE_VAL;
    double s2 = HUGE_VAL;
    for (std::size_t j = 0; j + 1 < m; ++j) {
        c[j] = (1.0 - fm) + (-4.0 * v.f[j]);
        const double f = v.f[j];
        if (f < s1) {
            s2 = s1;
            s1 = f;
        } else if (f < s2) {
            s2 = f;
        }
    }
    c[m - 1] = (1.0 - 2.0 * fm) - (s1 + s2);
    return c;
}

std::array<double, 6> dtlz9_values(const Values& v, std::size_t m) {
    // Slot M - 1 and those after it stay 0, so callers must take M - 1 entries, one fewer than for
    // DTLZ8.
    std::array<double, 6> c{};
    const double fm = v.f[m - 1];
    for (std::size_t j = 0; j + 1 < m; ++j) c[j] = (1.0 - fm * fm) - v.f[j] * v.f[j];
    return c;
}

double violation(const std::array<double, 6>& c, std::size_t count) {
    // -0.0 is the exact neutral start of a floating-point sum: it leaves even a first term of -0.0
    // unchanged.
    double v = -0.0;
    for (std::size_t j = 0; j < count; ++j) v += positive_part(c[j]);
    return v;
}

}  // namespace

Dtlz8::Dtlz8(std::size_t objectives, std::size_t variables) : ScalableBox(objectives, variables) {
    // With two objectives only one f_j would remain beside f_M, s2 would stay infinite and the
    // last constraint could not be broken.
    if (objectives < 3) throw Bug("DTLZ8 needs at least 3 objectives");
    dtlz::expect_objectives(objectives);
    if (variables < objectives) throw Bug("DTLZ8 needs at least as many variables as objectives");
}

Citation Dtlz8::cite() const { return dtlz::later_cite(); }

Values Dtlz8::objective_values(std::span<const double> x) const {
    const std::size_t l = x.size();
    // The divisor is the rounded-down block length for all blocks. With 10 genes and M = 3 the
    // blocks start at 0, 3 and 6, so the last has 4 genes but is still divided by 3.
    const double d = static_cast<double>(l / m_);
    Values v;
    for (std::size_t j = 0; j < m_; ++j) {
        double s = -0.0;
        for (std::size_t i = block_start(j, l, m_); i < block_start(j + 1, l, m_); ++i) s += x[i];
        v.f[j] = s / d;
    }
    return v;
}

Values Dtlz8::evaluate(std::span<const double> x) const {
    Values v = objective_values(x);
    v.violation = violation(dtlz8_values(v, m_), m_);
    return v;
}

std::vector<double> Dtlz8::constraints(std::span<const double> x) const {
    const auto c = dtlz8_values(objective_values(x), m_);
    return std::vector<double>(c.begin(), c.begin() + m_);
}

std::uint64_t dtlz8_front_size(std::uint64_t r, std::size_t m) {
    const unsigned __int128 rr = r;
    // The terms follow the loops of optimal_front: r points on the line, a full triangle for the
    // first free axis, and for each of the other M - 2 axes a triangle without its shared edge.
    // For r = 1 and M = 3 that is 1 + 3 + 1 = 5. Both must change together.
    const unsigned __int128 size =
        rr + (rr + 1) * (rr + 2) / 2 + static_cast<unsigned __int128>(m - 2) * rr * (rr + 1) / 2;
    if (size > std::numeric_limits<std::uint64_t>::max()) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(size);
}

std::optional<Front> Dtlz8::optimal_front(std::size_t count) const {
    const std::size_t m = m_;
    Front front{m, {}};
    if (count == 0) return front;
    // The size of P(r) is known in closed form: build only the first that
    // holds enough points.
    std::uint64_t r = 1;
    while (dtlz8_front_size(r, m) < count) ++r;
    front.values.reserve(static_cast<std::size_t>(dtlz8_front_size(r, m)) * m);
    const double rd = static_cast<double>(r);
    std::array<double, 6> p{};
    auto push = [&] { front.values.insert(front.values.end(), p.begin(), p.begin() + m); };
    // The line where the first M - 1 objectives equal c and 4c + f_M = 1. It stops short of c =
    // 1/6, because that point (f_M = 1/3) comes from the surface below at l = r.
    for (std::uint64_t k = 0; k < r; ++k) {
        const double c = (static_cast<double>(k) / rd) / 6.0;
        for (std::size_t q = 0; q + 1 < m; ++q) p[q] = c;
        p[m - 1] = (-4.0 * c) + 1.0;
        push();
    }
    // For fixed f_M = e, the free axis takes t and the others g - t, so the two smallest sum to 1
    // - 2e. t runs from (1 - e) / 4, where 4t + e = 1, up to g / 2. At e = 0 that is 0.25 to 0.5,
    // while the others fall from 0.75 to 0.5.
    for (std::size_t free = 0; free + 1 < m; ++free) {
        for (std::uint64_t l = 0; l <= r; ++l) {
            const double e = (static_cast<double>(l) / rd) / 3.0;
            const double base = (1.0 - e) * 0.25;
            const double span = (1.0 - e * 3.0) * 0.25;
            const double g = 1.0 - 2.0 * e;
            const std::uint64_t last = r - l;
            for (std::uint64_t o = 0; o <= last; ++o) {
                // At o == last all of the first M - 1 objectives equal g / 2 whichever axis is
                // free, so only axis 0 emits that point.
                if (free > 0 && o == last) break;
                const double t =
                    l == r ? base
                           : ((static_cast<double>(o) * span) / static_cast<double>(last)) + base;
                for (std::size_t q = 0; q + 1 < m; ++q) p[q] = q == free ? t : g - t;
                p[m - 1] = e;
                push();
            }
        }
    }
    return front;
}

std::optional<Point> Dtlz8::nadir_point() const {
    // 0.75 is reached at e = 0 with t = 0.25, and 1 at the start of the line, where c = 0.
    Point p(m_, 0.75);
    p[m_ - 1] = 1.0;
    return p;
}

Dtlz9::Dtlz9(std::size_t objectives, std::size_t variables) : ScalableBox(objectives, variables) {
    dtlz::expect_objectives(objectives);
    if (variables < objectives) throw Bug("DTLZ9 needs at least as many variables as objectives");
}

Citation Dtlz9::cite() const { return dtlz::later_cite(); }

Values Dtlz9::objective_values(std::span<const double> x) const {
    const std::size_t l = x.size();
    Values v;
    for (std::size_t j = 0; j < m_; ++j) {
        double s = -0.0;
        for (std::size_t i = block_start(j, l, m_); i < block_start(j + 1, l, m_); ++i) {
            s += math::powf(x[i], 0.1);
        }
        v.f[j] = s;
    }
    return v;
}

Values Dtlz9::evaluate(std::span<const double> x) const {
    Values v = objective_values(x);
    v.violation = violation(dtlz9_values(v, m_), m_ - 1);
    return v;
}

std::vector<double> Dtlz9::constraints(std::span<const double> x) const {
    const auto c = dtlz9_values(objective_values(x), m_);
    return std::vector<double>(c.begin(), c.begin() + (m_ - 1));
}

std::optional<Front> Dtlz9::optimal_front(std::size_t count) const {
    Front front{m_, {}};
    front.values.reserve(count * m_);
    for (std::size_t i = 0; i < count; ++i) {
        // On this curve f_M^2 + f_j^2 = 1, so each constraint is met with equality. A single point
        // takes theta = 0, giving (1, ..., 1, 0), which avoids dividing by count - 1 = 0.
        const double theta =
            count >= 2 ? (static_cast<double>(i) / static_cast<double>(count - 1)) * HALF_PI
                       : 0.0;
        const double c = math::cos(theta);
        for (std::size_t q = 0; q + 1 < m_; ++q) front.values.push_back(c);
        front.values.push_back(math::sin(theta));
    }
    return front;
}

}  // namespace brenvald::multi::problems::dtlz_constrained
