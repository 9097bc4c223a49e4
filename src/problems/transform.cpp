/*
 * Evaluates a problem at shifted or rotated genes and carries its optimum and derivatives back to
 * the outer coordinates. Construction fixes an anchor and draws the shift or the matrix from the
 * seed; evaluation only reads them. Genes go through to_inner to the inner problem, while optimal
 * points take the inverse map through moved_optimum. Derivatives pass unchanged through a shift
 * but need the transposed matrix after a rotation.
 */
#include "problems/transform.hpp"

#include <cmath>

#include "error.hpp"
#include "rng.hpp"

namespace brenvald::problems::transform {

namespace {

// Every row is redrawn until it is independent of the ones before; a long
// run of failures means a broken generator.
constexpr std::size_t REDRAWS = 1000;

Reals point(std::vector<double> v) { return Reals(std::move(v)); }

// A point of the wrong length is outside. The negated test also rejects a NaN gene, which fails
// both comparisons.
bool inside(const DynProblem& p, std::span<const double> x) {
    if (x.size() != p.genes()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const Range r = p.gene_bounds(i);
        if (!(x[i] >= r.lo && x[i] <= r.hi)) return false;
    }
    return true;
}

}  // namespace

// An optimum record with no points falls back to the centre too, which matters for a nested
// transform whose mapped points were all dropped. Bounds of -5 and 10 give 2.5.
std::vector<double> anchor(const DynProblem& p) {
    if (auto o = p.optimum(); o && !o->points.empty()) return o->points.front().genes;
    std::vector<double> a(p.genes());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Range r = p.gene_bounds(i);
        a[i] = (r.lo + r.hi) * 0.5;
    }
    return a;
}

// Gram-Schmidt on normal draws: each row loses its components along the finished rows, then is
// scaled to length one. The result depends on the order of the draws, so a redraw also changes the
// rows after it.
std::vector<double> orthogonal(std::size_t n, std::uint64_t seed) {
    rng::StreamRng rng = rng::StreamRng::seed_from_u64(seed).derive(ROTATION_STREAM);
    std::vector<double> m(n * n, 0.0);
    for (std::size_t g = 0; g < n; ++g) {
        double* row = m.data() + g * n;
        std::size_t draws = 0;
        while (true) {
            expect(++draws <= REDRAWS, "an orthogonal row is drawn in few tries");
            for (std::size_t j = 0; j < n; ++j) row[j] = rng.normal();
            // The second pass removes what rounding left of the earlier rows after the first.
            for (int pass = 0; pass < 2; ++pass) {
                for (std::size_t k = 0; k < g; ++k) {
                    const double* other = m.data() + k * n;
                    double d = -0.0;
                    for (std::size_t j = 0; j < n; ++j) d += row[j] * other[j];
                    for (std::size_t j = 0; j < n; ++j) row[j] = row[j] - other[j] * d;
                }
            }
            double s = -0.0;
            for (std::size_t j = 0; j < n; ++j) s += row[j] * row[j];
            const double r = std::sqrt(s);
            // A very short remainder means the draw was almost a combination of the earlier rows;
            // dividing by its length would magnify rounding error, so the row is drawn again. A
            // NaN length fails the test as well.
            if (r > 1e-8) {
                for (std::size_t j = 0; j < n; ++j) row[j] = row[j] / r;
                break;
            }
        }
    }
    return m;
}

// If every mapped point falls outside the bounds, the result still holds the value but has no
// points, so callers must check for that before reading one.
std::optional<Optimum> moved_optimum(std::optional<Optimum> inner, const DynProblem& bounds,
                                     const PointMap& map) {
    if (!inner) return std::nullopt;
    Optimum o;
    o.value = inner->value;
    o.proven = false;
    for (const Reals& p : inner->points) {
        std::vector<double> q = map(p.genes);
        if (inside(bounds, q)) o.points.push_back(point(std::move(q)));
    }
    return o;
}

Constraints Transformed::constraints(const Reals& x) const {
    return inner_->constraints(point(to_inner(x.genes)));
}

Evaluation Transformed::evaluate_genes(std::span<const double> x) const {
    const std::vector<double> y = to_inner(x);
    return inner_->evaluate_genes(y);
}

// ------------------------------------------------------------------ Shifted

Shifted::Shifted(Owned inner, std::uint64_t seed) : Transformed(std::move(inner)), seed_(seed) {
    const std::vector<double> a = anchor(*inner_);
    rng::StreamRng rng = rng::StreamRng::seed_from_u64(seed).derive(SHIFT_STREAM);
    const std::size_t n = std::min(a.size(), inner_->genes());
    shift_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Range r = inner_->gene_bounds(i);
        const double u = rng.u53();
        // Picks where the anchor should land, from 10% of the range at u = 0 towards 90% as u
        // nears 1, and stores the distance to it. With bounds -5 and 5, u = 0.25 and an anchor of
        // 1, the target is -2 and the shift -3.
        shift_[i] = ((u * 0.8 + 0.1) * (r.hi - r.lo) + r.lo) - a[i];
    }
}

std::vector<double> Shifted::to_inner(std::span<const double> x) const {
    expect(x.size() == shift_.size(), "a genome has the problem's genes");
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = x[i] - shift_[i];
    return y;
}

std::optional<Optimum> Shifted::optimum() const {
    return moved_optimum(inner_->optimum(), *inner_, [&](std::span<const double> p) {
        std::vector<double> q(p.size());
        for (std::size_t i = 0; i < q.size(); ++i) {
            // Undoes to_inner: the inner problem sees p when the outer genes are p + s.
            q[i] = p[i] + (i < shift_.size() ? shift_[i] : 0.0);
        }
        return q;
    });
}

Evaluation Shifted::evaluate_with(const Reals& x, const engine::extras::Extras& slots) const {
    // A shift has unit derivative, so the inner problem can write gradients and Jacobians straight
    // into the caller's slots.
    return inner_->evaluate_with(point(to_inner(x.genes)), slots);
}

// ------------------------------------------------------------------ Rotated

Rotated::Rotated(Owned inner, std::uint64_t seed)
    : Transformed(std::move(inner)), anchor_(anchor(*inner_)), seed_(seed) {
    // The base class is initialised before anchor_, so inner_ is already set when the anchor is
    // read; the matrix takes its size from that anchor.
    matrix_ = orthogonal(anchor_.size(), seed);
}

// The anchor is the fixed point: x = a gives d = 0 and hence z = a, so an optimum used as the
// anchor stays where it is.
std::vector<double> Rotated::rotated(std::span<const double> x) const {
    const std::size_t n = anchor_.size();
    expect(x.size() == n, "a genome has the problem's genes");
    std::vector<double> d(n);
    for (std::size_t j = 0; j < n; ++j) d[j] = x[j] - anchor_[j];
    std::vector<double> z(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = matrix_.data() + i * n;
        double s = -0.0;
        for (std::size_t j = 0; j < n; ++j) s += row[j] * d[j];
        z[i] = s + anchor_[i];
    }
    return z;
}

std::optional<Optimum> Rotated::optimum() const {
    const std::size_t n = anchor_.size();
    return moved_optimum(inner_->optimum(), *inner_, [&](std::span<const double> p) {
        std::vector<double> q(p.size());
        if (p.size() != n) return q;
        std::vector<double> d(n);
        for (std::size_t k = 0; k < n; ++k) d[k] = p[k] - anchor_[k];
        for (std::size_t i = 0; i < n; ++i) {
            double s = -0.0;
            // Reads column i of the matrix, that is, multiplies by the transpose, which is the
            // inverse because the rows are orthonormal.
            for (std::size_t k = 0; k < n; ++k) s += matrix_[k * n + i] * d[k];
            q[i] = anchor_[i] + s;
        }
        return q;
    });
}


Evaluation Rotated::evaluate_with(const Reals& x, const engine::extras::Extras& slots) const {
    const std::size_t n = anchor_.size();
    std::vector<double> g;
    std::vector<double> jac;
    engine::extras::Extras inner;
    // The inner problem writes derivatives by its own genes, so they go to scratch space first.
    // Scratch starts at zero, so a derivative the inner problem does not write comes out as zero.
    if (slots.gradient) {
        expect(slots.gradient->size() == n, "a gradient has a value per gene");
        g.assign(n, 0.0);
        inner.gradient = std::span<double>(g);
    }
    if (slots.jacobian) {
        // The divisor 1 avoids a remainder by zero when there are no genes.
        expect(slots.jacobian->size() % (n == 0 ? 1 : n) == 0,
               "a Jacobian has a row of a value per gene for each constraint");
        jac.assign(slots.jacobian->size(), 0.0);
        inner.jacobian = std::span<double>(jac);
    }
    // Constraint values are plain numbers at the mapped point and need no conversion, so the
    // caller's slot is handed on directly.
    inner.constraint_values = slots.constraint_values;
    const Evaluation e = inner_->evaluate_with(point(rotated(x.genes)), inner);
    if (slots.gradient) {
        std::span<double> out = *slots.gradient;
        std::fill(out.begin(), out.end(), 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            // Chain rule: the outer gradient is the transposed matrix times g. For rows (0, -1)
            // and (1, 0) and g = (3, 4), out becomes (4, -3).
            for (std::size_t j = 0; j < n; ++j) out[j] = matrix_[i * n + j] * g[i] + out[j];
        }
    }
    if (slots.jacobian && n > 0) {
        std::span<double> out = *slots.jacobian;
        const std::size_t rows = out.size() / n;
        for (std::size_t k = 0; k < rows; ++k) {
            double* row = out.data() + k * n;
            std::fill(row, row + n, 0.0);
            for (std::size_t j = 0; j < n; ++j) {
                for (std::size_t l = 0; l < n; ++l) {
                    // The same rule for each constraint: row k of the inner Jacobian times the
                    // matrix, summed over the inner genes j.
                    row[l] = matrix_[j * n + l] * jac[k * n + j] + row[l];
                }
            }
        }
    }
    return e;
}

}  // namespace brenvald::problems::transform
