/*
 * Checks the limited-memory quasi-Newton model of a bound-constrained minimiser against slow,
 * plain arithmetic written out here. Numbered step and gradient-change pairs are fed to a Memory,
 * whose products, scale θ and ring order are then read back or expanded into a dense matrix. The
 * direction tests send a memory through a Workspace in a fixed order: reserve, factor the middle
 * matrix if a pair is stored, find the Cauchy point, then, where tested, the subspace step. Stored
 * products are compared exactly, so they must sum in the same order as dot(); most results of
 * linear solves get a tolerance.
 */
#include "methods/lbfgsb/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "serial_check.hpp"

namespace test_lbfgsb_model {

namespace {

using brenvald::algorithm::lbfgsb::model::Memory;
using brenvald::algorithm::lbfgsb::model::Workspace;
using Vec = std::vector<double>;

constexpr double EPS = 2.220446049250313e-16;
constexpr double INF = std::numeric_limits<double>::infinity();

// Adds left to right from +0 and rounds after each step, the order that the exact comparisons
// below rely on. b must be at least as long as a; empty input gives 0.
double dot(const Vec& a, const Vec& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s = s + a[i] * b[i];
    return s;
}

// Pair number p (from 1) of a fixed sequence in n genes, with positive
// curvature: y = A·s for a diagonal A with entries 1..n.
struct Pair {
    Vec s, y;
};
// The same n and p give the same pair, so tests rebuild the expected vectors instead of keeping
// them. For p = 1 and i = 1, s is sin(2.0) + 0.1 ≈ 1.0093 and y is twice that.
Pair pair_number(std::size_t n, int p) {
    Pair out{Vec(n), Vec(n)};
    for (std::size_t i = 0; i < n; ++i) {
        out.s[i] = std::sin(1.3 * p + 0.7 * static_cast<double>(i)) + 0.1 * p;
        out.y[i] = (1.0 + static_cast<double>(i)) * out.s[i];
    }
    return out;
}

bool feed(Memory& m, const Pair& pr) {
    const Vec zero(pr.s.size(), 0.0);
    return m.update(pr.s, zero, pr.y, zero, EPS);
}

// The dense quasi-Newton matrix the memory stands for: BFGS updates of θ·I
// with the stored pairs, oldest first.
std::vector<Vec> dense(const Memory& m) {
    const std::size_t n = m.dimension();
    std::vector<Vec> b(n, Vec(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) b[i][i] = m.theta();
    for (std::size_t j = 0; j < m.count(); ++j) {
        Vec s(n), y(n), bs(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            s[i] = m.s(j, i);
            y[i] = m.y(j, i);
        }
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t c = 0; c < n; ++c) bs[r] += b[r][c] * s[c];
        // B·s and both divisors are taken before b changes, since the update writes b in place.
        // The two terms make the new matrix satisfy B·s = y, and both divisors are positive as
        // long as B is positive definite and the pair has positive curvature.
        const double sbs = dot(s, bs);
        const double ys = dot(y, s);
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t c = 0; c < n; ++c) b[r][c] += -bs[r] * bs[c] / sbs + y[r] * y[c] / ys;
    }
    return b;
}

// x with B·x = rhs, by Gaussian elimination with partial pivoting.
Vec solve(std::vector<Vec> a, Vec rhs) {
    const std::size_t n = rhs.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        std::swap(a[c], a[p]);
        std::swap(rhs[c], rhs[p]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            rhs[r] -= f * rhs[c];
        }
    }
    Vec x(n);
    // The test comes before the decrement, so the unsigned index visits n−1 down to 0 and stops
    // without wrapping; for n = 3 that is 2, 1, 0.
    for (std::size_t r = n; r-- > 0;) {
        double v = rhs[r];
        for (std::size_t k = r + 1; k < n; ++k) v -= a[r][k] * x[k];
        x[r] = v / a[r][r];
    }
    return x;
}

// Change of the quadratic model from x to z, g·d + ½·dᵀ·B·d with d = z − x. The constant is left
// out, so z = x gives 0 and a negative value is a decrease.
double model(const std::vector<Vec>& b, const Vec& g, const Vec& x, const Vec& z) {
    const std::size_t n = x.size();
    Vec d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = z[i] - x[i];
    double q = 0.0;
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) q += d[r] * b[r][c] * d[c];
    return dot(g, d) + 0.5 * q;
}

// Pairs 1 to 5 go into slots 0, 1, 2, 0, 1, so pairs 3, 4 and 5 remain and the oldest sits in slot
// 2, the expected start. The accessors count from the oldest pair, not by slot: index 0 is pair 3.
TEST(LbfgsbMemory, RingKeepsTheNewestPairsAndTheirProducts) {
    const std::size_t n = 4;
    Memory m = Memory::make(n, 3);
    for (int p = 1; p <= 5; ++p) ASSERT_TRUE(feed(m, pair_number(n, p)));
    EXPECT_EQ(m.count(), 3u);
    EXPECT_EQ(m.start(), 2u);
    for (std::size_t a = 0; a < 3; ++a) {
        const Pair pa = pair_number(n, static_cast<int>(a) + 3);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(m.s(a, i), pa.s[i]);
            EXPECT_EQ(m.y(a, i), pa.y[i]);
        }
        for (std::size_t b = 0; b < 3; ++b) {
            const Pair pb = pair_number(n, static_cast<int>(b) + 3);
            EXPECT_EQ(m.sty(a, b), dot(pa.s, pb.y)) << a << "," << b;
            EXPECT_EQ(m.sts(a, b), dot(pa.s, pb.s));
            EXPECT_EQ(m.yty(a, b), dot(pa.y, pb.y));
        }
    }
    const Pair newest = pair_number(n, 5);
    EXPECT_EQ(m.theta(), dot(newest.y, newest.y) / dot(newest.s, newest.y));
}

// The products with every stored vector at once (a gene-major copy of the
// ring, or row by row for long memories) against plain dot products, bit for
// bit: short and long capacities, a wrapped ring, and the copies rebuilt for
// a memory read back from its saved form or cut to a smaller capacity.
TEST(LbfgsbMemory, ProductsEqualPlainDotProducts) {
    const std::size_t n = 257;
    auto check = [&](const Memory& m, const std::string& what) {
        const std::size_t k = m.count();
        Vec v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = std::cos(0.37 * static_cast<double>(i)) - 0.2;
        Vec ps(k), py(k), w(2 * k);
        m.products(true, v, ps);
        m.products(false, v, py);
        m.w_transpose(v, w);
        for (std::size_t j = 0; j < k; ++j) {
            Vec sj(n), yj(n);
            for (std::size_t i = 0; i < n; ++i) {
                sj[i] = m.s(j, i);
                yj[i] = m.y(j, i);
            }
            EXPECT_EQ(ps[j], dot(sj, v)) << what << " " << j;
            EXPECT_EQ(py[j], dot(yj, v)) << what << " " << j;
            EXPECT_EQ(w[j], dot(yj, v)) << what << " " << j;
            // w holds Yᵀ·v first and θ·Sᵀ·v after it: with k = 3, entries 0 to 2 and 3 to 5. θ
            // multiplies the finished sum; scaling each term would round differently.
            EXPECT_EQ(w[k + j], dot(sj, v) * m.theta()) << what << " " << j;
            for (std::size_t b = 0; b < k; ++b) {
                Vec sb(n), yb(n);
                for (std::size_t i = 0; i < n; ++i) {
                    sb[i] = m.s(b, i);
                    yb[i] = m.y(b, i);
                }
                EXPECT_EQ(m.sty(j, b), dot(sj, yb)) << what;
                EXPECT_EQ(m.sts(j, b), dot(sj, sb)) << what;
                EXPECT_EQ(m.yty(j, b), dot(yj, yb)) << what;
            }
        }
    };
    // 25 updates overfill every capacity here but leave the ring at different points: the oldest
    // pair is in slot 25 mod capacity, so slot 0 for 5, slot 1 for 12 and slot 12 for 13.
    for (std::size_t capacity : {1, 5, 10, 12, 13, 20}) {
        Memory m = Memory::make(n, capacity);
        for (int p = 1; p <= 25; ++p) ASSERT_TRUE(feed(m, pair_number(n, p)));
        const std::string c = "capacity " + std::to_string(capacity);
        check(m, c);
        check(serial_check::round_trip(m), c + " read back");
        check(m.with_capacity(std::max<std::size_t>(1, capacity / 2)), c + " halved");
    }
}

TEST(LbfgsbMemory, CapacityOneFollowsTheNewestPair) {
    Memory m = Memory::make(3, 1);
    for (int p = 1; p <= 3; ++p) {
        const Pair pr = pair_number(3, p);
        ASSERT_TRUE(feed(m, pr));
        EXPECT_EQ(m.count(), 1u);
        EXPECT_EQ(m.sty(0, 0), dot(pr.s, pr.y));
        EXPECT_EQ(m.theta(), dot(pr.y, pr.y) / dot(pr.s, pr.y));
    }
}

TEST(LbfgsbMemory, RefusedPairsChangeNothing) {
    Memory m = Memory::make(2, 2);
    ASSERT_TRUE(feed(m, pair_number(2, 1)));
    const Memory before = m;
    // An infinite or NaN product would slip past a plain test for s·y <= 0, since infinity is
    // positive and comparisons with NaN are false. Comparing the whole memory afterwards shows
    // that a refusal leaves no half-written slot.
    const std::vector<Pair> refused = {
        {{1.0, 2.0}, {0.0, 0.0}},         // y = 0
        {{1.0, 0.0}, {-1.0, 0.0}},        // s·y < 0
        {{1.0, -1.0}, {1.0, 1.0}},        // s·y = 0
        {{1.0, 0.0}, {INF, 0.0}},         // infinite
        {{1.0, 0.0}, {std::nan(""), 0.0}},
    };
    for (const Pair& pr : refused) {
        EXPECT_FALSE(feed(m, pr));
        EXPECT_EQ(m, before);
    }
}

TEST(LbfgsbMemory, WithCapacityKeepsTheNewestInOrder) {
    const std::size_t n = 3;
    Memory m = Memory::make(n, 4);
    for (int p = 1; p <= 6; ++p) ASSERT_TRUE(feed(m, pair_number(n, p)));
    // Capacity 4 holds pairs 3 to 6 and the cut keeps 5 and 6, so index a here is a + 2 in m. The
    // copy is laid out afresh from slot 0, and θ stays because the newest pair does.
    const Memory small = m.with_capacity(2);
    EXPECT_EQ(small.count(), 2u);
    EXPECT_EQ(small.start(), 0u);
    EXPECT_EQ(small.theta(), m.theta());
    for (std::size_t a = 0; a < 2; ++a) {
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(small.s(a, i), m.s(a + 2, i));
        for (std::size_t b = 0; b < 2; ++b) EXPECT_EQ(small.sty(a, b), m.sty(a + 2, b + 2));
    }
    const Memory big = m.with_capacity(9);
    EXPECT_EQ(big.count(), 4u);
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t b = 0; b < 4; ++b) EXPECT_EQ(big.yty(a, b), m.yty(a, b));
    // The new memory goes on as if it had always had that capacity.
    Memory grown = big;
    ASSERT_TRUE(feed(grown, pair_number(n, 7)));
    EXPECT_EQ(grown.count(), 5u);
    // An empty memory keeps θ = 1 through a resize, so its model matrix is the identity.
    EXPECT_EQ(Memory::make(n, 3).with_capacity(5).theta(), 1.0);
}

TEST(LbfgsbMemory, WTimesAddTouchesOnlyListedRows) {
    Memory m = Memory::make(4, 2);
    Vec out = {1.0, 2.0, 3.0, 4.0};
    m.w_times_add(std::nullopt, Vec{}, out, 2.0);
    EXPECT_EQ(out, (Vec{1.0, 2.0, 3.0, 4.0}));
    feed(m, pair_number(4, 1));
    // Entry i of the output belongs to gene rows[i], not to gene i, and the list need not be
    // sorted: part[0] takes gene 3 and part[1] gene 1. The third entry lies past the list and must
    // stay 7.
    const std::vector<std::size_t> rows = {3, 1};
    Vec part = {0.0, 0.0, 7.0};
    m.w_times_add(std::span<const std::size_t>(rows), Vec{1.0, 1.0}, part, 1.0);
    EXPECT_EQ(part[0], m.theta() * m.s(0, 3) + m.y(0, 3));
    EXPECT_EQ(part[1], m.theta() * m.s(0, 1) + m.y(0, 1));
    EXPECT_EQ(part[2], 7.0);
}

TEST(LbfgsbMemory, ApplyMiddleInvertsTheMiddleMatrix) {
    const std::size_t n = 5;
    Memory m = Memory::make(n, 3);
    for (int p = 1; p <= 4; ++p) ASSERT_TRUE(feed(m, pair_number(n, p)));
    Workspace w;
    ASSERT_TRUE(w.factor_middle(m));
    const std::size_t k = m.count();
    const Vec v = {0.3, -1.2, 2.5, 0.7, -0.4, 1.1};
    Vec out(2 * k);
    Workspace::apply_middle(m, w.factor(), v, out);
    // [[−D, Lᵀ], [L, θ·SᵀS]]·out must give v back.
    for (std::size_t a = 0; a < k; ++a) {
        // D is the diagonal of SᵀY and L its strictly lower part. Row a of Lᵀ holds the entries
        // below the diagonal in column a, so a = 0 uses b = 1 and 2, that is out[4] and out[5].
        double top = -m.sty(a, a) * out[a];
        for (std::size_t b = a + 1; b < k; ++b) top += m.sty(b, a) * out[k + b];
        EXPECT_NEAR(top, v[a], 1e-12);
        double bottom = 0.0;
        for (std::size_t b = 0; b < a; ++b) bottom += m.sty(a, b) * out[b];
        for (std::size_t b = 0; b < k; ++b) bottom += m.theta() * m.sts(a, b) * out[k + b];
        EXPECT_NEAR(bottom, v[k + a], 1e-12);
    }
}

TEST(LbfgsbMemory, SavedFormRoundTripsAndRefusesBrokenShapes) {
    Memory m = Memory::make(3, 2);
    for (int p = 1; p <= 3; ++p) feed(m, pair_number(3, p));
    EXPECT_EQ(serial_check::round_trip(m), m);
    serial_check::fuzz<Memory>(serial_check::encode(m), 5, 300);
    // A start slot at the capacity would index past the ring.
    auto bytes = serial_check::encode(Memory::make(1, 1));
    // n=1, m=1, S=[0], Y=[0], start, count, ...: start is byte 1+1+9+9.
    ASSERT_EQ(bytes[20], 0);
    // The check above stops the test if the layout shifts, before another field is overwritten.
    // With capacity 1 only slot 0 exists, so 1 is the smallest start to refuse.
    bytes[20] = 1;
    EXPECT_EQ(serial_check::error_of<Memory>(bytes), serial_check::Refused);
}

struct Box {
    Vec x, g, lo, hi;
    std::vector<std::uint8_t> fixed;
};

Vec cauchy_of(Workspace& w, const Memory& m, const Box& b) {
    w.reserve(b.x.size(), m.capacity());
    if (m.count() > 0) {
        // EXPECT, not ASSERT: a failed ASSERT returns without a value, which a function returning
        // Vec cannot do. With no pairs there is no middle matrix to factor.
        EXPECT_TRUE(w.factor_middle(m));
    }
    Vec xc(b.x.size());
    w.cauchy_point(m, b.x, b.g, b.lo, b.hi, b.fixed, xc);
    return xc;
}

TEST(LbfgsbDirection, NoMovingGeneStaysPut) {
    // Fixed, pushed outwards at a bound, and flat.
    const Box b{{1.0, 0.0, 0.5}, {0.0, 2.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {1, 0, 0}};
    Memory m = Memory::make(3, 2);
    Workspace w;
    const Vec xc = cauchy_of(w, m, b);
    EXPECT_EQ(xc, b.x);
    Vec out(3);
    ASSERT_TRUE(w.subspace_step(m, b.x, b.g, b.lo, b.hi, b.fixed, xc, out));
    EXPECT_EQ(out, b.x);
    // Gene 1 has not moved, yet it counts as active: it starts on its lower bound and g = 2 pushes
    // it below.
    EXPECT_EQ(w.at_bound()[1], 1);
}

TEST(LbfgsbDirection, EmptyMemoryStepsAlongTheNegativeGradient) {
    const Box b{{0.0, 0.0}, {0.5, -0.25}, {-10.0, -10.0}, {10.0, 10.0}, {0, 0}};
    Memory m = Memory::make(2, 3);
    Workspace w;
    const Vec xc = cauchy_of(w, m, b);
    // θ = 1 makes the model's minimiser x − g, here (−0.5, 0.25), well inside the box, so the
    // Cauchy point and the subspace step agree. The numbers are exact in binary, hence the plain
    // equality.
    EXPECT_EQ(xc, (Vec{-0.5, 0.25}));
    Vec out(2);
    ASSERT_TRUE(w.subspace_step(m, b.x, b.g, b.lo, b.hi, b.fixed, xc, out));
    EXPECT_EQ(out, (Vec{-0.5, 0.25}));
}

TEST(LbfgsbDirection, WalkPastTheLastBreakpointEndsInTheCorner) {
    // Bounds close by: every moving gene reaches its bound before t = 1.
    const Box b{{0.0, 0.0, 0.0}, {1.0, -2.0, 0.0}, {-0.1, -1.0, -1.0}, {1.0, 0.2, 1.0}, {0, 0, 0}};
    Memory m = Memory::make(3, 2);
    Workspace w;
    // Genes 0 and 1 reach their bounds together, at 0.1 / 1 and 0.2 / 2, so the walk has to handle
    // equal breakpoints; gene 2 has no gradient and no breakpoint.
    const Vec xc = cauchy_of(w, m, b);
    EXPECT_EQ(xc, (Vec{-0.1, 0.2, 0.0}));
    EXPECT_EQ(w.at_bound()[0], 1);
    EXPECT_EQ(w.at_bound()[1], 1);
    EXPECT_EQ(w.at_bound()[2], 0);
}

TEST(LbfgsbDirection, LowerBoundWithPositiveGradientIsActiveAtOnce) {
    const Box b{{0.0, 0.0}, {1.0, -1.0}, {0.0, 0.0}, {5.0, 5.0}, {0, 0}};
    Memory m = Memory::make(2, 2);
    Workspace w;
    // Gene 0 stops at t = 0, but the walk must go on for gene 1, which reaches 0 + 1 at t = 1,
    // short of its bound of 5.
    const Vec xc = cauchy_of(w, m, b);
    EXPECT_EQ(xc, (Vec{0.0, 1.0}));
    EXPECT_EQ(w.at_bound()[0], 1);
    EXPECT_EQ(w.at_bound()[1], 0);
}

// Without active bounds the subspace step is the model's Newton point
// x − B⁻¹·g, whatever the Cauchy point was.
TEST(LbfgsbDirection, UnboundedSubspaceStepIsTheNewtonPoint) {
    const std::size_t n = 5;
    for (std::size_t pairs : {1u, 2u, 4u}) {
        Memory m = Memory::make(n, 3);
        for (std::size_t p = 1; p <= pairs; ++p) ASSERT_TRUE(feed(m, pair_number(n, static_cast<int>(p))));
        const Box b{{0.1, -0.2, 0.3, 0.0, 1.0}, {1.0, -0.5, 0.25, 2.0, -1.5}, Vec(n, -INF),
                    Vec(n, INF), std::vector<std::uint8_t>(n, 0)};
        Workspace w;
        const Vec xc = cauchy_of(w, m, b);
        Vec out(n);
        ASSERT_TRUE(w.subspace_step(m, b.x, b.g, b.lo, b.hi, b.fixed, xc, out));
        const Vec step = solve(dense(m), b.g);
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(out[i], b.x[i] - step[i], 1e-9) << pairs;
    }
}

// The Cauchy point is the first minimiser of the model along the projected
// gradient path: compare with a fine scan of the path.
TEST(LbfgsbDirection, CauchyPointMinimisesTheModelAlongThePath) {
    const std::size_t n = 4;
    Memory m = Memory::make(n, 3);
    for (int p = 1; p <= 3; ++p) ASSERT_TRUE(feed(m, pair_number(n, p)));
    const Box b{{0.0, 0.5, -0.5, 0.2}, {1.0, -0.8, 0.6, 0.3}, {-0.3, -1.0, -0.6, -2.0},
                {1.0, 0.7, 1.0, 2.0}, {0, 0, 0, 0}};
    Workspace w;
    // Breakpoints lie at t ≈ 0.167 for gene 2 (0.1 / 0.6), 0.25 for gene 1 and 0.3 for gene 0, all
    // inside the scan below; gene 3 reaches its bound only at t ≈ 7.3.
    const Vec xc = cauchy_of(w, m, b);
    const auto bm = dense(m);
    const double at_cauchy = model(bm, b.g, b.x, xc);
    double best = INFINITY;
    for (int i = 0; i <= 200000; ++i) {
        const double t = 2.0 * i / 200000.0;
        Vec z(n);
        for (std::size_t j = 0; j < n; ++j) z[j] = std::clamp(b.x[j] - t * b.g[j], b.lo[j], b.hi[j]);
        best = std::min(best, model(bm, b.g, b.x, z));
    }
    EXPECT_LE(at_cauchy, best + 1e-9);
    EXPECT_LT(at_cauchy, 0.0);
}

TEST(LbfgsbDirection, UphillProjectionBacksOffInsideTheBox) {
    // A curved model whose Newton step leaves the box: the result stays inside
    // and is a descent direction.
    const std::size_t n = 3;
    Memory m = Memory::make(n, 2);
    ASSERT_TRUE(m.update(Vec{1.0, 0.0, 0.0}, Vec(n, 0.0), Vec{0.01, 0.0, 0.0}, Vec(n, 0.0), EPS));
    ASSERT_TRUE(m.update(Vec{0.0, 1.0, 1.0}, Vec(n, 0.0), Vec{0.0, 5.0, -4.9}, Vec(n, 0.0), EPS));
    const Box b{{0.0, 0.0, 0.0}, {0.01, -0.01, 0.02}, Vec(n, -0.05), Vec(n, 0.05), {0, 0, 0}};
    const Vec newton = solve(dense(m), b.g);
    bool leaves = false;
    for (std::size_t i = 0; i < n; ++i) leaves = leaves || std::fabs(newton[i]) > 0.05;
    // Guards the setup: if the Newton step fitted in the box, the checks below would not reach the
    // case this test is for.
    ASSERT_TRUE(leaves);
    Workspace w;
    const Vec xc = cauchy_of(w, m, b);
    Vec out(n);
    ASSERT_TRUE(w.subspace_step(m, b.x, b.g, b.lo, b.hi, b.fixed, xc, out));
    // (out − x)·g is the slope along the step. Clamping each coordinate by itself can turn a
    // downhill step uphill, so staying in the box is not enough.
    double dd = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_GE(out[i], b.lo[i]);
        EXPECT_LE(out[i], b.hi[i]);
        dd += (out[i] - b.x[i]) * b.g[i];
    }
    EXPECT_LE(dd, 0.0);
}

}  // namespace

}  // namespace test_lbfgsb_model
