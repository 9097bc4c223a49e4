// Crossovers of vector genomes: k-point on every kind, simulated binary,
// blend and arithmetic on real vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "error.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/real.hpp"
#include "math.hpp"
#include "operator/crossover.hpp"
#include "operator/operator.hpp"
#include "rng.hpp"

namespace test_crossover {

using namespace brenvald;
using namespace brenvald::op::crossover;
using genome::real::Real;
using genome::real::Reals;
using rng::StreamRng;

namespace {

// Equal seeds give equal streams. The tests copy a stream before calling an operator and replay
// the expected draws on the copy; comparing the two afterwards shows whether the operator drew
// exactly as many values as expected.
StreamRng stream(std::uint64_t seed = 11) { return StreamRng::seed_from_u64(seed); }

// The result of uniform is dereferenced without a check, so callers must pass bounds that it
// accepts.
Real space(std::size_t n, double lo = 0.0, double hi = 1.0) { return *Real::uniform(n, {lo, hi}); }

// Genes a_i = i and b_i = 10^6 + i, so the origin of each gene shows.
std::pair<Reals, Reals> labelled(std::size_t n) {
    // Both labels are whole numbers that a double holds exactly, so a_i + b_i can be compared with
    // 1e6 + 2i without a tolerance. They lie outside the default [0, 1] of space(n), so the tests
    // rely on point crossover moving genes without clamping them. Keep n at or below 10^6, or
    // labels of a would count as exchanged.
    Reals a, b;
    for (std::size_t i = 0; i < n; ++i) {
        a.genes.push_back(static_cast<double>(i));
        b.genes.push_back(1e6 + static_cast<double>(i));
    }
    return {a, b};
}

// Positions whose genes came from the other parent.
std::vector<std::size_t> exchanged(const Reals& a) {
    // Positions come out in ascending order, which lets callers compare whole vectors and read the
    // first and last exchanged gene from the ends.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < a.genes.size(); ++i)
        if (a.genes[i] >= 1e6) out.push_back(i);
    return out;
}

// These fail at compile time if an operator stops fitting the concept for a genome kind. Point
// crossover is asserted for four kinds, the arithmetic operators for real vectors.
static_assert(op::Crossover<PointCrossover, Real>);
static_assert(op::Crossover<PointCrossover, genome::binary::Binary>);
static_assert(op::Crossover<PointCrossover, genome::integer::Integer>);
static_assert(op::Crossover<PointCrossover, genome::adaptive::AdaptiveReal>);
static_assert(op::Crossover<SimulatedBinaryCrossover, Real>);
static_assert(op::Crossover<BlendCrossover, Real>);
static_assert(op::Crossover<ArithmeticCrossover, Real>);

}  // namespace

TEST(PointCrossover, ShortGenomesDrawNothing) {
    StreamRng r = stream();
    // A genome of one gene has no inner boundary to cut, so the number of points asked for, 3 or
    // 1, must not matter. The untouched copy is compared at the end to prove that neither call
    // drew anything.
    const StreamRng before = r;
    auto [a, b] = labelled(1);
    PointCrossover{3}.crossover(space(1), a, b, r);
    EXPECT_EQ(exchanged(a), std::vector<std::size_t>{});
    auto bits = genome::binary::Bits::zeros(1), ones = genome::binary::Bits::zeros(1);
    ones.flip(0);
    PointCrossover{1}.crossover(*genome::binary::Binary::make(1), bits, ones, r);
    EXPECT_FALSE(bits.get(0));
    EXPECT_EQ(r, before);
}

TEST(PointCrossover, Segments) {
    struct Case {
        std::uint64_t points;
        std::size_t n;
    };
    // The list covers one cut, two cuts and more, and includes requests at or above the n - 1
    // available boundaries: 20 points on 7 genes come down to 6 cuts.
    const Case cases[] = {{1, 2},  {1, 9},  {2, 3}, {2, 10}, {3, 10},
                          {4, 10}, {9, 10}, {5, 6}, {20, 7}, {12, 40}};
    for (const auto& c : cases) {
        for (std::uint64_t seed = 0; seed < 20; ++seed) {
            auto [a, b] = labelled(c.n);
            StreamRng r = stream(seed);
            StreamRng ref = r;
            PointCrossover{c.points}.crossover(space(c.n), a, b, r);
            // The same cuts drawn by hand.
            const std::size_t k = std::min<std::uint64_t>(c.points, c.n - 1);
            std::vector<std::size_t> cuts;
            // One, two and more cuts each use a different sampling call. The replay has to follow
            // the same branch, or the cuts and the final stream state would no longer match.
            if (k == 1) {
                cuts.push_back(ref.below(c.n - 1));
            } else if (k == 2) {
                auto [x, y] = ref.sample_pair(c.n - 1);
                cuts = {x, y};
            } else {
                cuts = ref.sample_distinct(k, c.n - 1);
            }
            std::vector<std::size_t> want;
            for (std::size_t i = 0; i < c.n; ++i) {
                // Gene i is exchanged when an odd number of cuts lie below it.
                std::size_t below = 0;
                // A cut c lies between genes c and c + 1, hence the strict comparison. With cuts 2
                // and 5 on 10 genes, genes 3 to 5 have one cut below them and are exchanged, while
                // genes 6 to 9 have two and stay. Counting also makes the order of the cuts
                // irrelevant.
                for (std::size_t cut : cuts) below += cut < i;
                if (below % 2 == 1) want.push_back(i);
            }
            EXPECT_EQ(exchanged(a), want) << c.points << " " << c.n;
            EXPECT_EQ(r, ref);
            // b holds exactly the genes a gave away.
            for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(a.genes[i] + b.genes[i], 1e6 + 2.0 * i);
        }
    }
}

TEST(PointCrossover, EdgeCases) {
    // points 1 on length 2: one draw (below 1), gene 1 exchanged.
    auto [a, b] = labelled(2);
    StreamRng r = stream();
    StreamRng ref = r;
    PointCrossover{1}.crossover(space(2), a, b, r);
    // The cut can only be 0 here, yet a word is still consumed, so the reference stream has to
    // advance by one.
    ref.next_u64();
    EXPECT_EQ(r, ref);
    EXPECT_EQ(exchanged(a), std::vector<std::size_t>{1});
    // n - 1 points or more: exactly the odd genes.
    for (std::uint64_t points : {7, 8, 100}) {
        auto [c, d] = labelled(8);
        // With 8 genes there are 7 boundaries and all of them are cut, so gene i has i cuts below
        // it and the seed cannot affect the result.
        StreamRng s = stream(points);
        PointCrossover{points}.crossover(space(8), c, d, s);
        EXPECT_EQ(exchanged(c), (std::vector<std::size_t>{1, 3, 5, 7}));
    }
    // 2 points: one middle segment, never gene 0 nor the last gene.
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        auto [c, d] = labelled(6);
        StreamRng s = stream(seed);
        PointCrossover{2}.crossover(space(6), c, d, s);
        auto x = exchanged(c);
        ASSERT_FALSE(x.empty());
        // Two distinct cuts x < y from 0 to 4 exchange genes x + 1 to y. Cuts 1 and 3, for
        // example, exchange genes 2 and 3, so the segment is never empty and stays within 1 to 4.
        EXPECT_GE(x.front(), 1u);
        EXPECT_LE(x.back(), 4u);
        // The positions are ascending and distinct, so a span equal to their count means there is
        // no gap.
        EXPECT_EQ(x.back() - x.front() + 1, x.size());
    }
}

TEST(PointCrossover, SameDrawsForEveryKind) {
    const std::size_t n = 150;
    for (std::uint64_t points : {1, 2, 5}) {
        auto [a, b] = labelled(n);
        // Each kind below starts from a new stream with this same seed, so the positions exchanged
        // here serve as the expected result for the others.
        StreamRng r = stream(points);
        PointCrossover{points}.crossover(space(n), a, b, r);
        const auto want = exchanged(a);

        std::vector<bool> ones(n, true);
        auto x = genome::binary::Bits::zeros(n);
        // x starts as all zeros and y as all ones, so a set bit in x marks an exchanged position.
        // The two must stay complementary afterwards, or a bit was lost or duplicated.
        auto y = genome::binary::Bits::from_bools(ones);
        StreamRng s = stream(points);
        PointCrossover{points}.crossover(*genome::binary::Binary::make(n), x, y, s);
        std::vector<std::size_t> got;
        for (std::size_t i = 0; i < n; ++i)
            if (x.get(i)) got.push_back(i);
        EXPECT_EQ(got, want);
        for (std::size_t i = 0; i < n; ++i) EXPECT_NE(x.get(i), y.get(i));
        EXPECT_EQ(r, s);

        genome::integer::Integers p(std::vector<std::int64_t>(n, -1)),
            q(std::vector<std::int64_t>(n, 1));
        StreamRng t = stream(points);
        PointCrossover{points}.crossover(*genome::integer::Integer::uniform(n, {-1, 1}), p, q, t);
        got.clear();
        for (std::size_t i = 0; i < n; ++i)
            if (p.genes[i] == 1) got.push_back(i);
        EXPECT_EQ(got, want);

        // Self-adaptive genomes exchange genes only; steps stay.
        genome::adaptive::AdaptiveReals u(a.genes, 0.25), v(b.genes, 0.5);
        // a and b have already been crossed. Crossing them again at the same cuts would swap the
        // genes back and leave nothing exchanged, so fresh labels are loaded first.
        auto [a0, b0] = labelled(n);
        u.genes = a0.genes;
        v.genes = b0.genes;
        StreamRng w = stream(points);
        auto rep = *genome::adaptive::AdaptiveReal::make(space(n, 0.0, 2e6), 0.1);
        PointCrossover{points}.crossover(rep, u, v, w);
        EXPECT_EQ(exchanged(Reals(u.genes)), want);
        // The parents' steps differ, so swapping or averaging them would show.
        EXPECT_EQ(u.step, 0.25);
        EXPECT_EQ(v.step, 0.5);
    }
}

TEST(SimulatedBinaryCrossover, IdenticalParentsOnlyDrawCoins) {
    Reals a({0.1, 0.5, 0.9, 0.3}), b = a;
    StreamRng r = stream();
    StreamRng ref = r;
    SimulatedBinaryCrossover{15}.crossover(space(4), a, b, r);
    for (int i = 0; i < 4; ++i) ref.next_u64();
    EXPECT_EQ(r, ref);
    EXPECT_EQ(a, b);
    // Comparing a with b alone would miss a change made equally to both, so the original values
    // are checked too.
    EXPECT_EQ(a, Reals({0.1, 0.5, 0.9, 0.3}));
    // Parents 1e-14 apart in every gene: still one coin per gene, nothing moves.
    Reals c({0.0, 1.0}), d({1e-14, 1.0 - 1e-14});
    StreamRng s = stream(2);
    StreamRng sref = s;
    SimulatedBinaryCrossover{2}.crossover(space(2), c, d, s);
    sref.next_u64();
    sref.next_u64();
    EXPECT_EQ(s, sref);
    EXPECT_EQ(c, Reals({0.0, 1.0}));
}

TEST(SimulatedBinaryCrossover, EtaZeroByHand) {
    // With eta 0 both powers are plain (beta^-1 and q^1), so the children
    // can be computed here without the transcendental functions.
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        Reals a({0.25}), b({0.75});
        StreamRng r = stream(seed);
        StreamRng ref = r;
        SimulatedBinaryCrossover{0}.crossover(space(1), a, b, r);
        // The first coin decides whether the gene is left alone. When it is true, no spread value
        // or second coin is drawn.
        if (ref.coin()) {
            EXPECT_EQ(a, Reals({0.25}));
            continue;
        }
        const double u = ref.u53();
        const double alpha = 2.0 - 1.0 / 2.0;  // beta = 2 on both sides
        // For u = 0.5, q is 0.75 and the children are 0.3125 and 0.6875. As u nears 1, q nears 2
        // and the children approach the bounds 0 and 1.
        const double q = u <= 1.0 / alpha ? u * alpha : 1.0 / (2.0 - u * alpha);
        const double c1 = 0.5 * (1.0 - q * 0.5), c2 = 0.5 * (1.0 + q * 0.5);
        const bool keep = ref.coin();
        EXPECT_EQ(a.genes[0], keep ? c1 : c2);
        EXPECT_EQ(b.genes[0], keep ? c2 : c1);
        EXPECT_EQ(r, ref);
    }
}

TEST(SimulatedBinaryCrossover, AgreesWithTheFormula) {
    // The bounded spread factor of each side, with powers by exp and ln.
    auto pw = [](double x, double y) {
        // The results are compared for exact equality, so these shortcuts and the order of the
        // arithmetic below matter: an equivalent formula could round differently.
        if (y == 1.0) return x;
        if (x == 0.0) return y > 0.0 ? 0.0 : (y == 0.0 ? 1.0 : INFINITY);
        return math::exp(y * math::ln(x));
    };
    // 100 genes: the crossover works through them in blocks.
    std::vector<genome::real::Range> ranges;
    for (int i = 0; i < 100; ++i) {
        ranges.push_back(i % 3 == 0 ? genome::real::Range{-1.0, 1.0}
                                    : (i % 3 == 1 ? genome::real::Range{0.0, 5.0}
                                                  : genome::real::Range{2.0, 2.5}));
    }
    const Real rep = *Real::make(ranges);
    for (double eta : {1.5, 20.0}) {
        StreamRng r = stream(static_cast<std::uint64_t>(eta * 10));
        for (int trial = 0; trial < 20; ++trial) {
            Reals a = rep.random_genome(r), b = rep.random_genome(r);
            // Every seventh gene is made equal in both parents, so genes that stop after their
            // coin are mixed with genes that use the full formula.
            for (std::size_t i = 0; i < 100; i += 7) b.genes[i] = a.genes[i];
            Reals want_a = a, want_b = b;
            // This copy must come after both random genomes are drawn, because they advance the
            // same stream.
            StreamRng ref = r;
            SimulatedBinaryCrossover{eta}.crossover(rep, a, b, r);
            for (std::size_t i = 0; i < 100; ++i) {
                // The coin comes before the equality check, so equal genes still consume one. A
                // gene takes either one draw or three, and a single wrong choice would shift the
                // draws of the genes after it.
                if (ref.coin()) continue;
                const double x1 = want_a.genes[i], x2 = want_b.genes[i];
                if (std::fabs(x1 - x2) <= 1e-14) continue;
                const auto [lo, hi] = rep.bounds()[i];
                const double y1 = std::min(x1, x2), y2 = std::max(x1, x2), d = y2 - y1;
                const double u = ref.u53();
                // Both sides share one u but have their own beta. In [0, 5] with y1 = 1 and y2 =
                // 3, d is 2, so beta is 2 below and 3 above. As u nears 1 the spread nears beta,
                // giving 0.5 * (4 - 2 * 2) = 0 and 0.5 * (4 + 3 * 2) = 5, the bounds themselves.
                auto spread = [&](double beta) {
                    const double alpha = 2.0 - pw(beta, -(eta + 1.0));
                    const double q = u <= 1.0 / alpha ? u * alpha : 1.0 / (2.0 - u * alpha);
                    return pw(q, 1.0 / (eta + 1.0));
                };
                const double low = spread((2.0 * (y1 - lo)) / d + 1.0);
                const double high = spread((2.0 * (hi - y2)) / d + 1.0);
                // The formula reaches the bounds in the limit, so rounding could carry a child
                // slightly past one without the clamp.
                const double c1 = std::clamp(0.5 * ((y1 + y2) - low * d), lo, hi);
                const double c2 = std::clamp(0.5 * ((y1 + y2) + high * d), lo, hi);
                const bool keep = ref.coin();
                // y1 and y2 are sorted, so this coin alone decides which child gets the lower
                // value, whichever parent held the smaller gene.
                want_a.genes[i] = keep ? c1 : c2;
                want_b.genes[i] = keep ? c2 : c1;
            }
            EXPECT_EQ(a, want_a);
            EXPECT_EQ(b, want_b);
            EXPECT_EQ(r, ref);
        }
    }
}

TEST(SimulatedBinaryCrossover, StaysWithinBounds) {
    // The ranges stress the arithmetic. In the 1e-300 wide one, parents always differ by less than
    // the 1e-14 threshold; in the widest, doubling a distance to a bound can overflow to infinity;
    // and [5, 5] allows a single value.
    const Real rep = *Real::make(std::vector<genome::real::Range>{
        {-1.0, 1.0}, {0.0, 1e-300}, {-8e307, 8e307}, {5.0, 5.0}, {0.0, 1.0}});
    StreamRng r = stream();
    for (int trial = 0; trial < 300; ++trial) {
        Reals a = rep.random_genome(r), b = rep.random_genome(r);
        for (double eta : {0.0, 1.0, 20.0, 1e6}) {
            // Fresh copies let each eta start from the same parents, while the stream runs on.
            Reals x = a, y = b;
            SimulatedBinaryCrossover{eta}.crossover(rep, x, y, r);
            EXPECT_TRUE(rep.validate(x)) << x.debug();
            EXPECT_TRUE(rep.validate(y)) << y.debug();
        }
    }
}

TEST(SimulatedBinaryCrossover, Power) {
    EXPECT_EQ(power(0.3, 1.0), 0.3);
    EXPECT_EQ(power(0.0, 2.0), 0.0);
    // The logarithm of 0 is minus infinity, and 0 times that is NaN, so a zero exponent needs its
    // own case to give 1.
    EXPECT_EQ(power(0.0, 0.0), 1.0);
    EXPECT_EQ(power(0.0, -2.0), INFINITY);
    EXPECT_EQ(power(4.0, 0.5), math::exp(0.5 * math::ln(4.0)));
    // A NaN logarithm is the result, whatever NaN the exponent is.
    const double nan_y = std::bit_cast<double>(std::uint64_t{0x7FF4000000000123});
    // NaN never compares equal to itself, so the bits are compared. This also checks that the
    // payload of the exponent does not reach the result.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(power(-2.0, nan_y)), 0x7FF8000000000000u);
}

TEST(BlendCrossover, Intervals) {
    // alpha 0, parents 2 and 4 in [0, 10]: both children uniform in [2, 4].
    Reals a({2.0}), b({4.0});
    StreamRng r = stream();
    StreamRng ref = r;
    BlendCrossover{0.0}.crossover(space(1, 0, 10), a, b, r);
    EXPECT_EQ(a.genes[0], 2.0 + ref.u53() * 2.0);
    EXPECT_EQ(b.genes[0], 2.0 + ref.u53() * 2.0);
    // Parents 9 and 10 with alpha 1: [8, 11] cut to [8, 10].
    Reals c({9.0}), d({10.0});
    StreamRng s = stream(3);
    StreamRng sref = s;
    BlendCrossover{1.0}.crossover(space(1, 0, 10), c, d, s);
    // The interval is cut before the draw is scaled, so its width is 2. Clamping afterwards would
    // scale by 3 instead: u = 0.5 gives 9 here but would give 9.5 that way.
    EXPECT_EQ(c.genes[0], 8.0 + sref.u53() * 2.0);
    EXPECT_EQ(d.genes[0], 8.0 + sref.u53() * 2.0);
    // Equal parents: both children keep the value; two draws per gene all the same.
    Reals e({0.5, 0.25}), f = e;
    StreamRng t = stream();
    StreamRng tref = t;
    BlendCrossover{0.5}.crossover(space(2), e, f, t);
    EXPECT_EQ(e, Reals({0.5, 0.25}));
    EXPECT_EQ(f, e);
    for (int i = 0; i < 4; ++i) tref.next_u64();
    EXPECT_EQ(t, tref);
}

TEST(ArithmeticCrossover, Weights) {
    Reals a({1.0, 0.0}), b({3.0, 8.0});
    StreamRng r = stream();
    const StreamRng before = r;
    ArithmeticCrossover{0.25}.crossover(space(2, 0, 8), a, b, r);
    // The weight is the share a child keeps of its own parent. For gene 0, a becomes 0.75 * 3 +
    // 0.25 * 1 = 2.5 and b becomes 1.5. A fixed weight needs no draw, so the stream must stay as
    // it was.
    EXPECT_EQ(a, Reals({0.75 * 3.0 + 0.25 * 1.0, 6.0}));
    EXPECT_EQ(b, Reals({3.0 * 0.25 + 1.0 * 0.75, 2.0}));
    EXPECT_EQ(r, before);
    Reals c({1.0, 0.0}), d({3.0, 8.0});
    ArithmeticCrossover{0.5}.crossover(space(2, 0, 8), c, d, r);
    EXPECT_EQ(c, Reals({2.0, 4.0}));
    EXPECT_EQ(d, c);
    // No fixed weight: one U53 before any gene.
    Reals e({1.0, 0.0}), f({3.0, 8.0});
    StreamRng s = stream(4);
    StreamRng sref = s;
    ArithmeticCrossover{std::nullopt}.crossover(space(2, 0, 8), e, f, s);
    // One weight serves the whole genome, so a single draw must bring the reference level with the
    // stream even though there are two genes.
    const double w = sref.u53();
    EXPECT_EQ(e.genes[1], (1.0 - w) * 8.0 + w * 0.0);
    EXPECT_EQ(f.genes[1], 8.0 * w + 0.0 * (1.0 - w));
    EXPECT_EQ(s, sref);
}

TEST(RealCrossovers, LengthMismatchIsABug) {
    // a fits space(2) and only b is short, so an operator that compared just the first parent with
    // the space would not notice the mismatch.
    Reals a({0.1, 0.2}), b({0.3});
    StreamRng r = stream();
    EXPECT_THROW(SimulatedBinaryCrossover{1}.crossover(space(2), a, b, r), Bug);
    EXPECT_THROW(BlendCrossover{1}.crossover(space(2), a, b, r), Bug);
    EXPECT_THROW(ArithmeticCrossover{0.5}.crossover(space(2), a, b, r), Bug);
    EXPECT_THROW(PointCrossover{1}.crossover(space(2), a, b, r), Bug);
}

}  // namespace test_crossover
