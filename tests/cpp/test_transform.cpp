/*
 * Checks the problem wrappers that shift or rotate the genes before an inner problem sees them,
 * and the optimum, constraints and derivatives they report. Wrappers are built directly or from a
 * JSON description, then cast to their concrete type so that their results can be compared with
 * the inner problem's. Expected shifts and matrix rows are recomputed from the same seeded
 * streams, which pins both the order of the draws and the order of the floating-point operations.
 * The last test compares the bits of batch evaluation on the pool, on one thread and row by row.
 */
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include <cmath>
#include <string>
#include <vector>

#include "assemble/problem/config.hpp"
#include "parallel.hpp"
#include "problems/cec2006.hpp"
#include "problems/classic.hpp"
#include "problems/transform.hpp"
#include "rng.hpp"

namespace test_transform {

namespace {

using namespace brenvald::problems;
using brenvald::genome::real::Reals;
using brenvald::rng::StreamRng;
namespace classic = brenvald::problems::classic;
namespace transform = brenvald::problems::transform;
namespace extras = brenvald::engine::extras;

// A parse error becomes an exception carrying the parser's message, so a bad description fails the
// test that used it. Ownership of the problem moves to the caller.
Owned built(const std::string& description) {
    auto p = brenvald::assemble::problems::parse(description);
    if (!p) throw std::runtime_error(p.error());
    return std::move(std::get<Owned>(p->kind));
}

TEST(Transform, ShiftDraws) {
    const transform::Shifted a(classic::box(classic::Rastrigin(7)), 42);
    const transform::Shifted b(classic::box(classic::Rastrigin(7)), 42);
    EXPECT_EQ(a.shift(), b.shift());
    // One output of stream 1 per gene, in this order of operations.
    StreamRng rng = StreamRng::seed_from_u64(42).derive(1);
    for (std::size_t i = 0; i < 7; ++i) {
        const double u = rng.u53();
        // The draw picks a target between 10% and 90% of the box, and the shift is the target
        // minus the optimum's coordinate, here 0.0. With u = 0.5 the fraction is 0.5 * 0.8 + 0.1 =
        // 0.5, so the target is 0.5 * 10.24 - 5.12 = 0. The comparison is exact: regrouping the
        // terms may change the last bit.
        EXPECT_EQ(a.shift()[i], ((u * 0.8 + 0.1) * (5.12 - -5.12) + -5.12) - 0.0);
    }
    const transform::Shifted c(classic::box(classic::Rastrigin(7)), 43);
    EXPECT_NE(a.shift(), c.shift());
}

TEST(Transform, ShiftedOptimumStaysInTheMiddle) {
    for (const std::string inner : {R"(["schwefel_2_26",5])", R"(["g01"])", R"(["branin"])",
                                    R"(["pressure_vessel"])"}) {
        // The last seed is 2^64 - 1, so the description has to carry a full unsigned 64-bit number
        // without loss.
        for (std::uint64_t seed : {0ull, 1ull, 18446744073709551615ull}) {
            const Owned p = built(R"(["shifted",)" + inner + "," + std::to_string(seed) + "]");
            // A borrowed view of the wrapper; `p` keeps the ownership and must outlive it.
            const auto* s = dynamic_cast<const transform::Shifted*>(p.get());
            ASSERT_NE(s, nullptr);
            const auto o = p->optimum();
            ASSERT_TRUE(o.has_value());
            ASSERT_FALSE(o->points.empty()) << inner;
            // A shifted problem is evaluated outside the inner box: not proven.
            EXPECT_FALSE(o->proven);
            const auto inner_o = s->inner().optimum();
            EXPECT_EQ(o->value, inner_o->value);
            const auto& x = o->points[0].genes;
            for (std::size_t i = 0; i < x.size(); ++i) {
                const Range r = p->gene_bounds(i);
                const double w = r.hi - r.lo;
                // For a range of 0 to 10 the moved optimum has to lie between 1 and 9. The slack
                // of 1e-9 widths covers the rounding of adding the shift and taking it off again.
                EXPECT_GE(x[i], r.lo + 0.1 * w - 1e-9 * w);
                EXPECT_LE(x[i], r.lo + 0.9 * w + 1e-9 * w);
            }
            // There it takes the inner value at the inner point.
            // (up to the rounding of (p + s) - s).
            const double inner_value = s->inner().evaluate(inner_o->points[0]).value;
            // The tolerance is relative for large values and absolute below 1: a value of 6000 may
            // be off by 6e-6, a value of 0 by 1e-9.
            EXPECT_NEAR(p->evaluate(o->points[0]).value, inner_value,
                        1e-9 * std::max(1.0, std::fabs(inner_value)));
        }
    }
}

TEST(Transform, OrthogonalRows) {
    EXPECT_TRUE(transform::orthogonal(0, 1).empty());
    for (std::uint64_t seed = 0; seed < 8; ++seed) {
        const auto one = transform::orthogonal(1, seed);
        ASSERT_EQ(one.size(), 1u);
        // The only orthogonal matrices of size one are 1 and -1, so the sign is left open.
        EXPECT_EQ(std::fabs(one[0]), 1.0);
    }
    for (std::size_t n : {2, 3, 7, 30}) {
        const auto m = transform::orthogonal(n, 5);
        EXPECT_EQ(m, transform::orthogonal(n, 5));
        EXPECT_NE(m, transform::orthogonal(n, 6));
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = 0; k < n; ++k) {
                double d = 0.0;
                // The matrix is stored row by row, so this is the dot product of rows i and k. It
                // has to be 1 for a row with itself and 0 for two different rows.
                for (std::size_t j = 0; j < n; ++j) d += m[i * n + j] * m[k * n + j];
                EXPECT_NEAR(d, i == k ? 1.0 : 0.0, 1e-13);
            }
        }
    }
    // Row 0 is the first normals of stream 2 divided by their norm; with an
    // odd n the pair of the last one runs on into row 1.
    const std::size_t n = 3;
    const auto m = transform::orthogonal(n, 9);
    StreamRng rng = StreamRng::seed_from_u64(9).derive(2);
    double z[3];
    // Adding to -0.0 leaves the first term exactly as it is. The squares are summed in the order
    // of the draws, because the row is compared below without a tolerance.
    double s = -0.0;
    for (double& v : z) {
        v = rng.normal();
        s += v * v;
    }
    for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(m[j], z[j] / std::sqrt(s));
}

TEST(Transform, RotationKeepsTheAnchor) {
    for (const std::string inner : {R"(["rastrigin",6])", R"(["g07"])", R"(["himmelblau"])"}) {
        const Owned p = built(R"(["rotated",)" + inner + ",3]");
        const auto* r = dynamic_cast<const transform::Rotated*>(p.get());
        ASSERT_NE(r, nullptr);
        const auto inner_o = r->inner().optimum();
        EXPECT_EQ(r->center(), inner_o->points[0].genes);
        // The centre has to map to itself exactly, not just closely; the exact comparison of
        // objective values below depends on it.
        EXPECT_EQ(r->rotated(r->center()), r->center());
        const auto o = p->optimum();
        ASSERT_FALSE(o->points.empty());
        EXPECT_EQ(o->points[0].genes, inner_o->points[0].genes);
        EXPECT_FALSE(o->proven);
        EXPECT_EQ(p->evaluate(o->points[0]).value, r->inner().evaluate(inner_o->points[0]).value);
        // The rest is the inner problem's.
        EXPECT_EQ(p->name(), r->inner().name());
        EXPECT_EQ(p->genes(), r->inner().genes());
        EXPECT_EQ(p->provides(), r->inner().provides());
        EXPECT_EQ(p->reference(), r->inner().reference());
        EXPECT_EQ(p->constraints(o->points[0]).inequalities,
                  r->inner().constraints(inner_o->points[0]).inequalities);
    }
}

TEST(Transform, AnchorWithoutAnOptimumIsTheCentre) {
    const Owned noisy = classic::box(classic::Quartic::noisy(3));
    // With no known optimum to anchor at, the centre of the box is used, which is 0 in each of the
    // three genes.
    EXPECT_EQ(transform::anchor(*noisy), (std::vector<double>{0.0, 0.0, 0.0}));
    // The wrapper has no optimum to move either, so it reports none instead of an empty one.
    const Owned p = built(R"(["rotated",["quartic",3,true],1])");
    EXPECT_FALSE(p->optimum().has_value());
    // A transform of a transform anchors at the inner moved optimum.
    const Owned chain = built(R"(["rotated",["shifted",["sphere",4],7],8])");
    const auto* r = dynamic_cast<const transform::Rotated*>(chain.get());
    // The rotation turns about the optimum after the shift, not about the one of the sphere at the
    // bottom of the chain.
    EXPECT_EQ(r->center(), r->inner().optimum()->points[0].genes);
}

TEST(Transform, MovedOptimumDropsPointsOutsideTheBox) {
    const Owned sphere = classic::box(classic::Sphere(2));
    Optimum inner;
    inner.points = {Reals({0.0, 0.0}), Reals({1.0, 1.0})};
    // The value and the points are made up: `moved_optimum` maps the points and carries the value
    // over without evaluating the problem.
    inner.value = 3.0;
    inner.proven = true;
    const auto far = transform::moved_optimum(inner, *sphere, [](std::span<const double> p) {
        return std::vector<double>{p[0] + 1000.0, p[1]};
    });
    ASSERT_TRUE(far.has_value());
    // Losing every point does not lose the optimum: its value is still reported, with an empty
    // list of points.
    EXPECT_TRUE(far->points.empty());
    EXPECT_EQ(far->value, 3.0);
    const auto some = transform::moved_optimum(inner, *sphere, [](std::span<const double> p) {
        // (0, 0) stays where it is, while (1, 1) goes to (1000, 1) and is dropped, so one point
        // remains.
        return std::vector<double>{p[0] * 1000.0, p[1]};
    });
    ASSERT_EQ(some->points.size(), 1u);
    EXPECT_EQ(some->points[0].genes, (std::vector<double>{0.0, 0.0}));
    EXPECT_FALSE(transform::moved_optimum(std::nullopt, *sphere, [](auto p) {
                     return std::vector<double>(p.begin(), p.end());
                 }).has_value());
}

// An inner problem that reports a gradient and a Jacobian of its own.
class Linear final : public transform::Transformed {
  public:
    Linear() : Transformed(classic::box(classic::Sphere(3))) {}
    std::optional<Optimum> optimum() const override { return inner_->optimum(); }
    Constraints constraints(const Reals& x) const override { return {{x.genes[0]}, {}}; }
    Evaluation evaluate_genes(std::span<const double> x) const override {
        return inner_->evaluate_genes(x);
    }
    // Writes a slot only when the caller supplied it. The constant gradient 1, 2, 3 and Jacobian
    // row 10, 20, 30 have distinct entries, so that mixed-up indices or a transposed matrix in the
    // outer wrapper show in the result.
    Evaluation evaluate_with(const Reals& x, const extras::Extras& slots) const override {
        seen = x.genes;
        if (slots.gradient) {
            for (std::size_t i = 0; i < 3; ++i) (*slots.gradient)[i] = 1.0 + static_cast<double>(i);
        }
        if (slots.constraint_values) (*slots.constraint_values)[0] = x.genes[0];
        if (slots.jacobian) {
            for (std::size_t i = 0; i < 3; ++i) {
                (*slots.jacobian)[i] = 10.0 * (1.0 + static_cast<double>(i));
            }
        }
        return evaluate_genes(x.genes);
    }
    // Records the genes of the last `evaluate_with` call; mutable because that method is const.
    mutable std::vector<double> seen;

  private:
    // The identity map: this wrapper adds derivatives but leaves the genes alone.
    std::vector<double> to_inner(std::span<const double> x) const override {
        return {x.begin(), x.end()};
    }
};

TEST(Transform, DerivativesUnderRotation) {
    auto inner = std::make_unique<Linear>();
    // Taken before the move below. The object lives on inside `r`, so the pointer is valid as long
    // as `r` is.
    const Linear* l = inner.get();
    const transform::Rotated r(std::move(inner), 4);
    const auto& m = r.matrix();
    const Reals x({0.3, -0.2, 0.9});
    // Filled with -1 so that a slot nobody wrote does not pass for a result.
    std::vector<double> g(3, -1.0), c(1, -1.0), j(3, -1.0);
    extras::Extras e;
    e.gradient = std::span<double>(g);
    e.constraint_values = std::span<double>(c);
    e.jacobian = std::span<double>(j);
    r.evaluate_with(x, e);
    EXPECT_EQ(l->seen, r.rotated(x.genes));
    // Constraint values are passed on unchanged; only derivatives need the matrix.
    EXPECT_EQ(c[0], r.rotated(x.genes)[0]);
    for (std::size_t col = 0; col < 3; ++col) {
        double want = 0.0;
        double jac = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
            // The chain rule multiplies by the transposed matrix: entry 0 is m[0] * 1 + m[3] * 2 +
            // m[6] * 3. The sum runs over the rows in ascending order, since the result is
            // compared exactly.
            want = m[i * 3 + col] * (1.0 + static_cast<double>(i)) + want;
            jac = m[i * 3 + col] * (10.0 * (1.0 + static_cast<double>(i))) + jac;
        }
        EXPECT_EQ(g[col], want);
        EXPECT_EQ(j[col], jac);
    }
    // Two entries cannot hold the gradient of three genes, and this is reported as a `Bug` instead
    // of being cut short.
    std::vector<double> short_gradient(2);
    extras::Extras bad;
    bad.gradient = std::span<double>(short_gradient);
    EXPECT_THROW(r.evaluate_with(x, bad), brenvald::Bug);
    // A Jacobian holds whole rows of three genes, and 4 is not a multiple of 3.
    std::vector<double> odd(4);
    extras::Extras bad_jacobian;
    bad_jacobian.jacobian = std::span<double>(odd);
    EXPECT_THROW(r.evaluate_with(x, bad_jacobian), brenvald::Bug);
}

TEST(Transform, ShiftPassesDerivativesThrough) {
    const Owned p = built(R"(["shifted",["sphere",3],11])");
    const auto* s = dynamic_cast<const transform::Shifted*>(p.get());
    const Reals x({1.0, 2.0, 3.0});
    std::vector<double> g(3), inner_g(3);
    extras::Extras e;
    e.gradient = std::span<double>(g);
    p->evaluate_with(x, e);
    std::vector<double> y(3);
    // The same subtraction the wrapper is expected to make, so both gradients are taken at the
    // same point. A shift has the identity as its derivative, hence the gradient needs no
    // correction.
    for (std::size_t i = 0; i < 3; ++i) y[i] = x.genes[i] - s->shift()[i];
    extras::Extras ie;
    ie.gradient = std::span<double>(inner_g);
    s->inner().evaluate_with(Reals(y), ie);
    EXPECT_EQ(g, inner_g);
}

TEST(Transform, RotatedConstrainedProblemKeepsItsValues) {
    const Owned p = built(R"(["rotated",["g05",null],2])");
    EXPECT_EQ(p->constraints(Reals({0.0, 0.0, 0.0, 0.0})).equalities.size(), 3u);
    // The count in `provides` is 0 here although `constraints` returns three equality values, so
    // one cannot be used to predict the other.
    EXPECT_EQ(p->provides().constraints, 0u);
}

// Rows on the pool give the bits of one thread and of one call each.
TEST(Transform, RowsOnThePoolGiveTheBitsOfOneThread) {
    for (const char* d : {R"(["rotated",["rastrigin",30],1])", R"(["shifted",["g02"],2])",
                          R"(["rotated",["shifted",["g20",null],3],4])", R"(["g16"])"}) {
        const Owned p = built(d);
        const std::size_t n = p->genes(), rows = 2000;
        std::mt19937_64 g(5);
        std::vector<double> data(rows * n);
        for (std::size_t i = 0; i < data.size(); ++i) {
            const Range r = p->gene_bounds(i % n);
            // Row-major data: with 30 genes, index 31 is gene 1 of row 1 and draws from that
            // gene's range. The points may differ between standard libraries, which does not
            // matter as all three results come from the same data.
            data[i] = std::uniform_real_distribution<double>(r.lo, r.hi)(g);
        }
        std::vector<Evaluation> many(rows), one(rows);
        p->evaluate_rows(data, n, many);
        {
            // The limit ends with this block, so it covers the second batch but not the single
            // calls below.
            brenvald::parallel::ThreadLimit single(1);
            p->evaluate_rows(data, n, one);
        }
        for (std::size_t r = 0; r < rows; ++r) {
            const auto row = std::span(data).subspan(r * n, n);
            const Evaluation alone =
                p->evaluate(Reals(std::vector<double>(row.begin(), row.end())));
            for (const auto& [a, b] : {std::pair(many[r], one[r]), std::pair(many[r], alone)}) {
                // Comparing bits tells 0.0 from -0.0 and lets a NaN match itself, which == would
                // not do.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(a.value),
                          std::bit_cast<std::uint64_t>(b.value)) << d;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(a.violation),
                          std::bit_cast<std::uint64_t>(b.violation)) << d;
            }
        }
    }
}

}  // namespace

}  // namespace test_transform
