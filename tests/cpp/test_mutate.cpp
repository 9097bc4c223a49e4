// Mutation strengths, the mutations of real, integer, bit and self-adaptive
// vectors, the rate and size checks, and the neighbour move.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "error.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/real.hpp"
#include "math.hpp"
#include "operator/mutate.hpp"
#include "operator/operator.hpp"
#include "rng.hpp"

namespace test_mutate {

using namespace brenvald;
using namespace brenvald::op::mutate;
using genome::real::Real;
using genome::real::Reals;
using rng::StreamRng;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Equal seeds give equal streams, and copying a stream copies its state. Most tests below rely on
// this: one copy goes through the operation, the other replays the expected draws, and comparing
// the two at the end also catches a draw too many or too few.
StreamRng stream(std::uint64_t seed = 13) { return StreamRng::seed_from_u64(seed); }

std::string text_of(const Error& e) { return e.text(); }

// The result is dereferenced unchecked, so p must lie above 0 and at most at 1. The setting name
// matters only in an error text, which this helper never reaches.
Mode rate(double p) { return *Mode::per_gene("uniform_mutation_rate", p); }
Mode count(std::uint64_t c) { return Mode::of_count(c); }

std::size_t differences(const Reals& a, const Reals& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.genes.size(); ++i) n += !(a.genes[i] == b.genes[i]);
    return n;
}

// These checks run at compile time: an operator that stops fitting its representation breaks the
// build instead of failing a test. UniformMutation appears twice because one type serves both real
// and integer genomes.
static_assert(op::Mutate<UniformMutation, Real>);
static_assert(op::Mutate<UniformMutation, genome::integer::Integer>);
static_assert(op::Mutate<GaussianMutation, Real>);
static_assert(op::Mutate<PolynomialMutation, Real>);
static_assert(op::Mutate<BitFlip, genome::binary::Binary>);
static_assert(op::Mutate<SelfAdaptiveMutation, genome::adaptive::AdaptiveReal>);
static_assert(op::Mutate<SwapMutation, genome::permutation::Permutation>);

}  // namespace

TEST(CheckRates, Cases) {
    struct Case {
        double crossover, mutation;
        bool recombines;
        const char* error;  // nullptr: accepted
    };
    const char* both =
        "invalid setting `mutation_rate`: crossover_rate and mutation_rate are "
        "both 0, so every child would be a copy of a parent";
    const char* none =
        "invalid setting `mutation_rate`: mutation_rate is 0 and the crossover "
        "doesn't recombine (NoCrossover), so every child would be a copy of a "
        "parent";
    // Several rows fix the order of the checks. With 1.5 and -1.0 both out of range,
    // crossover_rate is the one reported. With both rates 0 and a crossover that doesn't
    // recombine, the message is the one about the crossover, not the one about two zero rates. The
    // -0.0 row shows that a negative zero counts as 0.
    const Case cases[] = {
        {0.0, 0.0, true, both},
        {-0.0, -0.0, true, both},
        {0.9, 0.0, false, none},
        {0.0, 0.0, false, none},
        {0.0, 0.1, false, nullptr},
        {0.9, 0.0, true, nullptr},
        {1.0, 1.0, true, nullptr},
        {1.5, -1.0, true, "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"},
        {NaN, 0.1, true, "invalid setting `crossover_rate`: must be between 0 and 1, got NaN"},
        {0.5, INF, true, "invalid setting `mutation_rate`: must be between 0 and 1, got inf"},
        {0.5, -0.25, false, "invalid setting `mutation_rate`: must be between 0 and 1, got -0.25"},
    };
    for (const auto& c : cases) {
        auto got = op::check_rates(c.crossover, c.mutation, c.recombines);
        if (c.error) {
            ASSERT_FALSE(got) << c.crossover << " " << c.mutation;
            EXPECT_EQ(text_of(got.error()), c.error);
        } else {
            ASSERT_TRUE(got) << text_of(got.error());
            // On success the two rates come back unchanged as a pair, crossover first.
            EXPECT_EQ(got->first, c.crossover);
            EXPECT_EQ(got->second, c.mutation);
        }
    }
}

TEST(CheckSize, Bounds) {
    EXPECT_EQ(op::check_size("population_size", 0), 0u);
    // The limit is inclusive: 2^24 = 16777216 passes and one more is refused. A size of 0 is no
    // error at this level.
    EXPECT_EQ(op::check_size("population_size", 16777216), 16777216u);
    auto over = op::check_size("population_size", 16777217);
    ASSERT_FALSE(over);
    EXPECT_EQ(text_of(over.error()),
              "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217");
}

TEST(Mode, PerGeneRefusals) {
    // A NaN answers false to every ordered comparison, so a check written as "refuse if p <= 0 or
    // p > 1" would let it through. That is why it stands beside the plain out-of-range values.
    for (double bad : {0.0, -0.5, 1.5, NaN, -INF}) {
        auto m = Mode::per_gene("bit_flip_rate", bad);
        ASSERT_FALSE(m);
        const auto* s = m.error().get_if<error::InvalidSetting>();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->setting, "bit_flip_rate");
        // Only the prefix is compared because the rest of the reason prints the refused value,
        // which differs for each case.
        EXPECT_TRUE(s->reason.starts_with("must be greater than 0 and at most 1, got "))
            << s->reason;
    }
    EXPECT_EQ(text_of(Mode::per_gene("x", 1.5).error()),
              "invalid setting `x`: must be greater than 0 and at most 1, got 1.5");
    EXPECT_EQ(text_of(Mode::exact("bit_flip_count", 0).error()),
              "invalid setting `bit_flip_count`: must be at least 1");
    // The rate decides how positions are chosen: 1 takes them all, 0.5 has a method of its own,
    // 0.4 uses a threshold and 0.1 a geometric draw. These points show that the switch between the
    // last two lies somewhere from 0.1 to 0.4, but not where.
    EXPECT_EQ(Mode::per_gene("x", 1.0)->chance().kind(), rng::Chance::Kind::always);
    EXPECT_EQ(Mode::per_gene("x", 0.5)->chance().kind(), rng::Chance::Kind::half);
    EXPECT_EQ(Mode::per_gene("x", 0.4)->chance().kind(), rng::Chance::Kind::threshold);
    EXPECT_EQ(Mode::per_gene("x", 0.1)->chance().kind(), rng::Chance::Kind::geometric);
    EXPECT_EQ(Mode::exact("x", 3)->count(), 3u);
}

TEST(Mode, Picking) {
    // Count: all positions first, then the changes; PerGene: interleaved.
    for (Mode m : {count(3), count(9), count(40), rate(1.0), rate(0.5), rate(0.6), rate(0.05)}) {
        StreamRng r = stream();
        // The copy has to be taken before the pick advances r, so that both streams start from the
        // same state.
        StreamRng ref = r;
        std::vector<std::pair<std::size_t, std::uint64_t>> got, want;
        // The callback draws one word for each position, so the recorded pair shows where in the
        // stream that change happened. Picking the right positions in the wrong order relative to
        // the draws would still fail.
        m.pick(r, 20, [&](StreamRng& s, std::size_t p) { got.emplace_back(p, s.next_u64()); });
        if (m.kind() == Mode::Kind::Count) {
            // The count is capped at the number of positions: count(40) over 20 positions samples
            // 20. The whole sample is drawn before the first next_u64, and swapping these two
            // steps would give different words.
            auto picked = ref.sample_distinct(std::min<std::uint64_t>(m.count(), 20), 20);
            for (std::size_t p : picked) want.emplace_back(p, ref.next_u64());
        } else {
            ref.chosen(m.chance(), 20,
                       [&](StreamRng& s, std::size_t p) { want.emplace_back(p, s.next_u64()); });
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(r, ref);
    }
    // Rate 1 picks every position without a picking draw; m = 0 draws nothing.
    StreamRng r = stream();
    const StreamRng before = r;
    std::size_t calls = 0;
    rate(1.0).pick(r, 7, [&](StreamRng&, std::size_t) { ++calls; });
    count(5).pick(r, 0, [&](StreamRng&, std::size_t) { ++calls; });
    rate(0.3).pick(r, 0, [&](StreamRng&, std::size_t) { ++calls; });
    // Seven calls come from the rate of 1 over seven positions; the two picks over zero positions
    // add none.
    EXPECT_EQ(calls, 7u);
    EXPECT_EQ(r, before);
}

TEST(RealMutations, NoMutableGenesNoDraws) {
    // A range whose ends are equal leaves its gene no other value, so this genome has nothing to
    // mutate.
    const Real rep = *Real::make(std::vector<genome::real::Range>{{1, 1}, {2, 2}, {-3, -3}});
    for (Mode m : {count(10), rate(1.0), rate(0.5), rate(0.01)}) {
        Reals g({1, 2, -3});
        StreamRng r = stream();
        const StreamRng before = r;
        // All three operators share r, so the single comparison after them covers the draws of all
        // three.
        UniformMutation{m}.mutate(rep, g, r);
        GaussianMutation{m, 0.1}.mutate(rep, g, r);
        PolynomialMutation{m, 20}.mutate(rep, g, r);
        EXPECT_EQ(g, Reals({1, 2, -3}));
        EXPECT_EQ(r, before);
    }
}

TEST(RealMutations, CountsAndRates) {
    // Ten mutable genes between fixed ones.
    std::vector<genome::real::Range> bounds;
    // Mutable genes sit at even indexes and fixed ones at odd indexes. An operator that used a
    // picked position directly as a gene index would hit fixed genes, and the counts below would
    // come out wrong.
    for (int i = 0; i < 10; ++i) {
        bounds.push_back({0.0, 1.0});
        bounds.push_back({0.5, 0.5});
    }
    const Real rep = *Real::make(bounds);
    StreamRng r = stream();
    for (int trial = 0; trial < 20; ++trial) {
        const Reals g = rep.random_genome(r);
        // Each call mutates a fresh copy of g, so changes don't pile up from one operator to the
        // next. The stream r is shared and moves on, so each trial sees new draws.
        auto changed = [&](const auto& op) {
            Reals h = g;
            op.mutate(rep, h, r);
            EXPECT_TRUE(rep.validate(h));
            return differences(g, h);
        };
        // Exactly 3 needs two things at once: the picked positions are distinct, and each step
        // returns a value other than the old one. If a step could give back its input, the number
        // would sometimes be 2.
        EXPECT_EQ(changed(UniformMutation{count(3)}), 3u);
        EXPECT_EQ(changed(GaussianMutation{count(3), 0.2}), 3u);
        EXPECT_EQ(changed(PolynomialMutation{count(3), 5}), 3u);
        // Twenty changes are asked for but only ten genes can change, so the count is capped at
        // 10.
        EXPECT_EQ(changed(UniformMutation{count(20)}), 10u);
        EXPECT_EQ(changed(GaussianMutation{rate(1.0), 1e-3}), 10u);
        EXPECT_EQ(changed(PolynomialMutation{rate(1.0), 100}), 10u);
    }
}

TEST(RealMutations, GeneStepsFollowTheirDraws) {
    const Real rep = *Real::uniform(6, {-2.0, 3.0});
    StreamRng r = stream(3);
    const Reals g = rep.random_genome(r);
    for (Mode m : {count(2), rate(0.5)}) {
        Reals h = g, want = g;
        StreamRng s = stream(8);
        StreamRng ref = s;
        GaussianMutation{m, 0.3}.mutate(rep, h, s);
        // The replay uses the picked position as the gene index, which holds here only because all
        // six genes are mutable. With fixed genes it would have to go through the list of free
        // genes, as the block test further down does.
        m.pick(ref, 6, [&](StreamRng& t, std::size_t p) {
            want.genes[p] = gaussian_step({-2.0, 3.0}, want.genes[p], 0.3, t);
        });
        EXPECT_EQ(h, want);
        EXPECT_EQ(s, ref);
    }
}

// Values outside the range are folded back at its ends as often as needed. In [0, 1] the pattern
// repeats every 2: 1.2 becomes 2 - 1.2 = 0.8, 2.5 becomes 2.5 - 2 = 0.5, and 3.9 becomes 1.9 and
// then 0.1. Below the range, -1.75 mirrors to 1.75 and then to 0.25.
TEST(GaussianMutation, Reflection) {
    struct Case {
        double t, want;
    };
    // The last three are the self-adaptive step's examples (from x = 0.9).
    const Case cases[] = {{1.2, 0.8}, {-0.3, 0.3}, {2.5, 0.5}, {-1.75, 0.25},
                          {3.9, 0.1}, {1.3, 0.7},  {2.4, 0.4}, {-0.2, 0.2}};
    for (const auto& c : cases) {
        auto v = reflect({0.0, 1.0}, c.t);
        ASSERT_TRUE(v);
        EXPECT_NEAR(*v, c.want, 1e-12) << c.t;
    }
    // When no finite position can be worked out, the result is empty rather than some value in the
    // range, so a caller needs a fallback of its own.
    EXPECT_FALSE(reflect({0.0, 1.0}, NaN));
    EXPECT_FALSE(reflect({0.0, 1e-300}, 1e300));  // the rescaled value overflows
    // Near 1e308 neighbouring doubles lie much further apart than this range is wide, so the exact
    // landing point means nothing. Only staying within the bounds is checked.
    auto far = reflect({-1.0, 1.0}, 1e308);
    ASSERT_TRUE(far);
    EXPECT_TRUE(*far >= -1.0 && *far <= 1.0);
}

TEST(GaussianMutation, TinySigmaFallsBackToUniform) {
    // x + z * scale rounds back to x in all 64 attempts.
    StreamRng r = stream();
    StreamRng ref = r;
    const double got = gaussian_step({0.0, 1.0}, 0.5, 1e-300, r);
    // Each failed attempt uses up one normal. These 64 are drawn and thrown away so that ref
    // reaches the state in which the uniform fallback starts. The loop has to match the number of
    // attempts in gaussian_step.
    for (int i = 0; i < 64; ++i) ref.normal();
    EXPECT_EQ(got, genome::real::random_other_in({0.0, 1.0}, ref, 0.5));
    EXPECT_NE(got, 0.5);
    EXPECT_EQ(r, ref);
}

TEST(PolynomialMutation, StepProperties) {
    StreamRng r = stream();
    // The starting points include both bounds and values right next to them, where a step has
    // little or no room on one side.
    for (double x : {0.0, 1e-17, 0.3, 0.999999, 1.0}) {
        for (double eta : {0.0, 1.0, 20.0, 500.0}) {
            for (int k = 0; k < 50; ++k) {
                // Each call starts from the same x while the stream moves on, so the 50 rounds try
                // different draws. A large eta gives very small steps, which makes results that
                // round back to x more likely.
                const double v = polynomial_step({0.0, 1.0}, x, eta, r);
                EXPECT_NE(v, x);
                EXPECT_TRUE(v >= 0.0 && v <= 1.0);
            }
        }
    }
    // The first attempt with u >= 0.5 from x = lo moves up by q * w.
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        // The probe copy reads the first draw without advancing s, so the step itself still sees
        // that same draw.
        StreamRng s = stream(seed);
        StreamRng probe = s;
        const double u = probe.u53();
        // Draws below one half take the other branch of the step, which the formula below doesn't
        // describe.
        if (u < 0.5) continue;
        const double got = polynomial_step({2.0, 4.0}, 3.0, 0.0, s);
        // eta 0: q = 1 + v (2u - 1) - 1 with v = (1 - d) - 1, d = 0.5.
        const double v = math::exp_m1(math::ln_1p(-0.5));
        // With v = -0.5, a draw of u = 0.75 gives q = -0.5 * 0.5 = -0.25, and the gene moves from
        // 3 to 3 + 0.25 * 2 = 3.5. The result is compared exactly, so the formula keeps exp_m1 and
        // ln_1p in place; a simplified form could round differently.
        const double q = math::exp_m1(math::ln_1p(v * ((u + u) - 1.0)));
        EXPECT_EQ(got, 3.0 - q * 2.0);
    }
}

TEST(PolynomialMutation, AtTheLowerBoundADrawBelowHalfIsRetried) {
    // From x = lo, u < 0.5 gives d = 0 and q = 0: the candidate is x, so the
    // attempt fails and the step goes on as if that draw had not been made.
    int seen = 0;
    // The loop counts matching seeds, not tried ones. It runs until ten seeds have been found
    // whose first draw is below one half.
    for (std::uint64_t seed = 0; seen < 10; ++seed) {
        StreamRng probe = stream(seed);
        if (probe.u53() >= 0.5) continue;
        ++seen;
        for (double eta : {0.0, 20.0}) {
            StreamRng r = stream(seed);
            StreamRng skipped = stream(seed);
            // Drops the one draw that the failed attempt would consume, so this stream begins at
            // the retry.
            skipped.next_u64();
            EXPECT_EQ(polynomial_step({-1.0, 2.0}, -1.0, eta, r),
                      polynomial_step({-1.0, 2.0}, -1.0, eta, skipped));
            // Equal streams show that the failed attempt costs exactly one draw, whatever eta is.
            EXPECT_EQ(r, skipped);
        }
    }
}

// Mutating every gene, or an exact count of genes, computes many genes at
// once: the genes and the stream afterwards equal those of polynomial_step
// applied one picked gene after another. Genes at their bounds, fixed genes,
// a huge eta and very wide ranges make first attempts fail, so the stream is
// rewound in the middle of a block.
TEST(PolynomialMutation, ManyGenesAtOnceEqualOneAtATime) {
    std::vector<genome::real::Range> bounds;
    // The five kinds of range repeat 30 times each. The 30 fixed genes leave 120 free ones, spread
    // so that positions among the free genes and gene indexes drift apart.
    for (int i = 0; i < 150; ++i) {
        switch (i % 5) {
            case 0:
                bounds.push_back({0.0, 1.0});
                break;
            case 1:
                bounds.push_back({-1e300, 1e300});
                break;
            case 2:
                bounds.push_back({2.0, 2.0});
                break;
            case 3:
                bounds.push_back({-3.0, 1e-300});
                break;
            default:
                // This range holds just two doubles, 1 and the next one above it, so the only
                // valid result is the other end. Many attempts round back to the old value or need
                // another try.
                bounds.push_back({1.0, std::nextafter(1.0, 2.0)});
                break;
        }
    }
    const Real rep = *Real::make(bounds);
    const auto& free = rep.free_genes();
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        StreamRng start = stream(seed);
        Reals g = rep.random_genome(start);
        // Every third gene on a bound: its step toward that bound is 0.
        for (std::size_t k = 0; k < bounds.size(); k += 3) {
            // The end alternates with k: gene 0 goes to hi, gene 3 to lo, gene 6 to hi. As 3 and 5
            // share no factor, each of the five kinds of range gets genes on both ends.
            g.genes[k] = (k / 3) % 2 ? bounds[k].lo : bounds[k].hi;
        }
        for (double eta : {0.0, 20.0, 1e300}) {
            for (const Mode& mode : {rate(1.0), count(1), count(7), count(9), count(1000)}) {
                Reals ours = g;
                // Both r and s are copied from start, which already lies past the draws of
                // random_genome. Each mode and eta thus begins from the same state.
                StreamRng r = start;
                PolynomialMutation{mode, eta}.mutate(rep, ours, r);

                Reals reference = g;
                StreamRng s = start;
                std::vector<std::size_t> picked;
                if (mode.kind() == Mode::Kind::Count) {
                    // The cap comes before sampling: count(1000) becomes 120. All positions are
                    // sampled before the first gene step draws anything, in the same order as for
                    // the other exact counts.
                    const std::size_t k = static_cast<std::size_t>(
                        std::min<std::uint64_t>(mode.count(), free.size()));
                    picked = s.sample_distinct_small(k, free.size()).to_vector();
                } else {
                    // A rate of 1 takes all free genes in order and draws nothing to choose them.
                    // The reference handles no other rate, so adding rate(0.5) to the list of
                    // modes would need a replay of the picking draws here.
                    for (std::size_t p = 0; p < free.size(); ++p) picked.push_back(p);
                }
                for (std::size_t p : picked) {
                    const std::size_t i = free[p];
                    // The picks are distinct, so each step still reads the parent's value. The
                    // steps share s, which means a retry for one gene shifts the draws of all
                    // genes after it.
                    reference.genes[i] = polynomial_step(bounds[i], reference.genes[i], eta, s);
                }
                ASSERT_EQ(ours.genes.size(), reference.genes.size());
                for (std::size_t i = 0; i < ours.genes.size(); ++i) {
                    // Comparing bits is stricter than comparing values: it tells 0.0 from -0.0,
                    // which == treats as equal.
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(ours.genes[i]),
                              std::bit_cast<std::uint64_t>(reference.genes[i]))
                        << "seed " << seed << " eta " << eta << " gene " << i;
                }
                ASSERT_EQ(r, s) << "seed " << seed << " eta " << eta;
            }
        }
    }
}

TEST(RealMutationConstructors, Refusals) {
    EXPECT_EQ(text_of(GaussianMutation::per_gene(0.2, 0.0).error()),
              "invalid setting `gaussian_sigma`: must be positive and finite, got 0");
    // Rate and sigma are both bad here, and the rate is the one reported.
    EXPECT_EQ(text_of(GaussianMutation::per_gene(0.0, 0.0).error()),
              "invalid setting `gaussian_mutation_rate`: must be greater than 0 and at most 1, "
              "got 0");
    // Negative zero isn't positive, so it is refused like 0, and the message keeps its sign.
    EXPECT_EQ(text_of(GaussianMutation::per_gene(0.2, -0.0).error()),
              "invalid setting `gaussian_sigma`: must be positive and finite, got -0");
    EXPECT_EQ(text_of(GaussianMutation::per_gene(0.2, INF).error()),
              "invalid setting `gaussian_sigma`: must be positive and finite, got inf");
    // 5e-324 is the smallest positive double, so no positive sigma is too small to be accepted.
    // Steps that then round away are covered by the uniform fallback.
    EXPECT_TRUE(GaussianMutation::per_gene(1.0, 5e-324));
    // Unlike sigma, eta may be 0, and negative zero passes as well.
    EXPECT_TRUE(PolynomialMutation::per_gene(0.1, 0.0));
    EXPECT_TRUE(PolynomialMutation::per_gene(0.1, -0.0));
    EXPECT_EQ(text_of(PolynomialMutation::per_gene(0.1, -1.0).error()),
              "invalid setting `polynomial_eta`: must be 0 or more and finite, got -1");
    EXPECT_EQ(text_of(PolynomialMutation::per_gene(0.1, INF).error()),
              "invalid setting `polynomial_eta`: must be 0 or more and finite, got inf");
    // With two NaN arguments the rate is again checked first.
    EXPECT_EQ(text_of(PolynomialMutation::per_gene(NaN, NaN).error()),
              "invalid setting `polynomial_mutation_rate`: must be greater than 0 and at most 1, "
              "got NaN");
}

TEST(BitFlip, Modes) {
    const auto rep = *genome::binary::Binary::make(10);
    auto zeros = genome::binary::Bits::zeros(10);
    auto all = [](const genome::binary::Bits& b) {
        for (std::size_t i = 0; i < b.len(); ++i)
            if (!b.get(i)) return false;
        return true;
    };
    auto g = zeros;
    StreamRng r = stream();
    // The count of 25 is capped at 10 distinct positions. Since the genome starts as all zeros, a
    // position flipped twice would show up as a zero.
    BitFlip{count(25)}.mutate(rep, g, r);
    EXPECT_TRUE(all(g));
    g = zeros;
    const StreamRng before = r;
    BitFlip{rate(1.0)}.mutate(rep, g, r);
    EXPECT_TRUE(all(g));
    EXPECT_EQ(r, before);
    // Rate 0.5: an exclusive or with one 64-bit draw per word.
    const auto long_rep = *genome::binary::Binary::make(130);
    // 130 bits fill two words and 2 bits of a third. Starting from zeros, the exclusive or leaves
    // the drawn mask itself in each word.
    auto h = genome::binary::Bits::zeros(130);
    StreamRng ref = r;
    BitFlip{rate(0.5)}.mutate(long_rep, h, r);
    for (std::size_t w = 0; w < 3; ++w) {
        std::uint64_t mask = ref.next_u64();
        // Only the two lowest bits of the last word belong to the genome. The bits above them must
        // stay zero even though a full word is drawn.
        if (w == 2) mask &= 3;
        EXPECT_EQ(h.words()[w], mask);
    }
    EXPECT_EQ(r, ref);
}

TEST(IntegerMutation, Steps) {
    using genome::integer::Integer;
    using genome::integer::Integers;
    const auto rep = *Integer::make(std::vector<genome::integer::Range>{{3, 4}, {7, 7}, {3, 4}});
    // Each {3, 4} gene has just one other value, so the outcome doesn't depend on the seed: 3
    // becomes 4, 4 becomes 3, and the fixed 7 stays.
    Integers g(std::vector<std::int64_t>{3, 7, 4});
    StreamRng r = stream();
    UniformMutation{rate(1.0)}.mutate(rep, g, r);
    EXPECT_EQ(g.genes, (std::vector<std::int64_t>{4, 7, 3}));
    // Single-valued ranges: nothing changes, nothing is drawn.
    const auto fixed = *Integer::uniform(5, {-2, -2});
    Integers f(std::vector<std::int64_t>(5, -2));
    const StreamRng before = r;
    for (Mode m : {count(3), rate(0.5), rate(0.01), rate(0.7)})
        UniformMutation{m}.mutate(fixed, f, r);
    EXPECT_EQ(r, before);
    // The whole 64-bit range: always a different value, never an overflow.
    const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    const std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    const auto wide = *Integer::uniform(3, {lo, hi});
    // The range holds 2^64 values, a count that doesn't fit in 64 bits, and hi - lo overflows a
    // signed integer. Starting at both ends and at 0 tries the places where such arithmetic would
    // go wrong.
    Integers w(std::vector<std::int64_t>{lo, hi, 0});
    for (int k = 0; k < 100; ++k) {
        const Integers old = w;
        // A count of 3 on three mutable genes picks each one, so all of them must differ after
        // each round.
        UniformMutation{count(3)}.mutate(wide, w, r);
        for (int i = 0; i < 3; ++i) EXPECT_NE(w.genes[i], old.genes[i]);
    }
}

TEST(SelfAdaptiveMutation, Make) {
    auto plain = *SelfAdaptiveMutation::make(std::nullopt, std::nullopt);
    // An omitted learning rate stays empty here. It is worked out when a genome is mutated,
    // because it depends on the number of mutable genes.
    EXPECT_FALSE(plain.learning_rate);
    EXPECT_EQ(plain.min_step, 1e-12);
    // A min_step above 10 is lowered to 10, not refused.
    EXPECT_EQ(SelfAdaptiveMutation::make(std::nullopt, 50.0)->min_step, 10.0);
    EXPECT_EQ(SelfAdaptiveMutation::make(0.3, 0.5)->min_step, 0.5);
    // Both arguments are bad, and the learning rate is reported first.
    EXPECT_EQ(text_of(SelfAdaptiveMutation::make(0.0, -1.0).error()),
              "invalid setting `learning_rate`: must be positive and finite, got 0");
    EXPECT_EQ(text_of(SelfAdaptiveMutation::make(0.1, NaN).error()),
              "invalid setting `min_step`: must be positive and finite, got NaN");
    EXPECT_TRUE(plain.valid());
    // The struct can also be filled in directly, which skips the checks in make. valid() covers
    // that path, and here it refuses the 11.0 that make would have lowered to 10.
    EXPECT_FALSE((SelfAdaptiveMutation{std::nullopt, 11.0}.valid()));
    EXPECT_FALSE((SelfAdaptiveMutation{std::nullopt, 0.0}.valid()));
    EXPECT_FALSE((SelfAdaptiveMutation{-1.0, 1.0}.valid()));
}

TEST(SelfAdaptiveMutation, StepSize) {
    using genome::adaptive::AdaptiveReal;
    using genome::adaptive::AdaptiveReals;
    const auto rep = *AdaptiveReal::make(*Real::uniform(4, {0.0, 1.0}), 0.1);
    const auto op = *SelfAdaptiveMutation::make(std::nullopt, 1e-3);
    // The starts aim at different cases: 0.1 usually stays within the limits, 1e-6 lies far below
    // the minimum of 1e-3 and is raised to it, and 9.5 passes the ceiling of 10 as soon as the
    // normal exceeds about 0.1.
    for (double start : {0.1, 1e-6, 9.5}) {
        AdaptiveReals g({0.1, 0.2, 0.3, 0.4}, start);
        StreamRng r = stream(static_cast<std::uint64_t>(start * 1e6));
        StreamRng ref = r;
        op.mutate(rep, g, r);
        // Four mutable genes: tau = 1 / sqrt(4) = 0.5.
        double want = start * math::exp(0.5 * ref.normal());
        // Only the step is replayed, so ref stops after one normal and is not compared with r at
        // the end.
        want = want < 1e-3 ? 1e-3 : (want > 10.0 ? 10.0 : want);
        EXPECT_EQ(g.step, want);
        EXPECT_TRUE(rep.validate(g));
    }
    // No mutable genes: nothing changes, the step included.
    const auto fixed = *AdaptiveReal::make(*Real::uniform(3, {0.5, 0.5}), 0.1);
    // The step 0.7 must survive as well. With zero mutable genes, 1 / sqrt(0) would give no finite
    // learning rate.
    AdaptiveReals f({0.5, 0.5, 0.5}, 0.7);
    StreamRng r = stream();
    const StreamRng before = r;
    op.mutate(fixed, f, r);
    EXPECT_EQ(f, AdaptiveReals({0.5, 0.5, 0.5}, 0.7));
    EXPECT_EQ(r, before);
}

TEST(SelfAdaptiveMutation, GenesFollowTheirDraws) {
    // The step's normal first, then one normal per mutable gene in order,
    // reflected into the range; a fixed gene draws nothing.
    using genome::adaptive::AdaptiveReal;
    using genome::adaptive::AdaptiveReals;
    const std::vector<genome::real::Range> bounds = {{0, 1}, {2, 2}, {-3, 5}, {0.5, 0.75}};
    const auto rep = *AdaptiveReal::make(*Real::make(bounds), 0.1);
    for (std::uint64_t seed = 0; seed < 30; ++seed) {
        // An empty tau stands for the derived rate, 1 / sqrt(3) or about 0.58 for the three
        // mutable genes. The second value, 1.5, replaces it.
        for (std::optional<double> tau : {std::optional<double>{}, std::optional(1.5)}) {
            AdaptiveReals g({0.9, 2.0, 4.5, 0.6}, 0.4);
            StreamRng r = stream(seed);
            StreamRng ref = r;
            const SelfAdaptiveMutation op{tau, 1e-3};
            op.mutate(rep, g, r);
            // The new step is computed and limited before any gene moves, and the genes use this
            // new step rather than the old 0.4.
            double step = 0.4 * math::exp((tau ? *tau : 1.0 / std::sqrt(3.0)) * ref.normal());
            step = step < 1e-3 ? 1e-3 : (step > 10.0 ? 10.0 : step);
            EXPECT_EQ(g.step, step);
            std::vector<double> want = {0.9, 2.0, 4.5, 0.6};
            bool changed = false;
            for (std::size_t i : {0, 2, 3}) {
                const auto b = bounds[i];
                const double x = want[i];
                // The step is relative to the width of the range. For the gene at 4.5 in [-3, 5],
                // a step of 0.4 and a normal of 0.5 give 4.5 + 0.5 * 0.4 * 8 = 6.1, which reflects
                // to 3.9. The genes are compared exactly, so the order of the multiplications
                // matters.
                double t = x + ref.normal() * step * (b.hi - b.lo);
                if (!(b.lo <= t && t <= b.hi)) {
                    const auto back = reflect(b, t);
                    // If reflection yields nothing usable, the gene takes a random other value.
                    // That draws from ref at this very point, before the next gene's normal.
                    t = back && b.lo <= *back && *back <= b.hi
                            ? *back
                            : genome::real::random_other_in(b, ref, x);
                }
                want[i] = t;
                changed = changed || t != x;
            }
            // If no gene had moved, the operator would still have to change one, which this replay
            // doesn't model. The check makes sure that the seeds in use never reach that case.
            ASSERT_TRUE(changed);
            EXPECT_EQ(g.genes, want);
            EXPECT_EQ(r, ref);
        }
    }
}

TEST(SelfAdaptiveMutation, AtLeastOneGeneChanges) {
    using genome::adaptive::AdaptiveReal;
    using genome::adaptive::AdaptiveReals;
    const auto rep = *AdaptiveReal::make(*Real::uniform(5, {0.0, 1.0}), 0.1);
    // A step so small that no normal step moves a gene.
    const SelfAdaptiveMutation op{1e-300, 1e-300};
    // The learning rate of 1e-300 keeps the step where it is, and adding about 1e-300 to 0.5 gives
    // 0.5 again. The one change counted below therefore comes from the rule that at least one gene
    // must change.
    for (std::uint64_t seed = 0; seed < 10; ++seed) {
        AdaptiveReals g({0.5, 0.5, 0.5, 0.5, 0.5}, 1e-300);
        StreamRng r = stream(seed);
        op.mutate(rep, g, r);
        std::size_t changed = 0;
        for (double x : g.genes) changed += x != 0.5;
        EXPECT_EQ(changed, 1u);
    }
}

TEST(Neighbor, RetriesAtMostAHundredTimes) {
    struct Counting {
        // The counter lives outside the struct because mutate is const and the test reads the
        // total afterwards.
        int* calls;
        int changes_at;
        void mutate(const Real&, Reals& g, StreamRng&) const {
            // The counter goes up before the comparison, so changes_at = 1 means the first call,
            // and 0 never matches.
            if (++*calls == changes_at) g.genes[0] += 1.0;
        }
    };
    const Real rep = *Real::uniform(2, {0.0, 10.0});
    const Reals g({1.0, 2.0});
    StreamRng r = stream();
    // 100 is the last attempt allowed, so a change on that call must still be accepted.
    for (int at : {1, 7, 100}) {
        int calls = 0;
        const Reals n = op::neighbor(Counting{&calls, at}, rep, g, r);
        // The search stops at the first call that changes the genome; a further call would push
        // the count past at.
        EXPECT_EQ(calls, at);
        EXPECT_EQ(n, Reals({2.0, 2.0}));
    }
    int calls = 0;
    // When no attempt changes anything, the result is an equal copy of g, not an error.
    EXPECT_EQ(op::neighbor(Counting{&calls, 0}, rep, g, r), g);
    EXPECT_EQ(calls, 100);
    // Every range a single value: 100 calls, no draws, an equal copy.
    const Real fixed = *Real::uniform(3, {4.0, 4.0});
    const StreamRng before = r;
    EXPECT_EQ(op::neighbor(UniformMutation{count(2)}, fixed, Reals({4, 4, 4}), r),
              Reals({4, 4, 4}));
    EXPECT_EQ(r, before);
}

}  // namespace test_mutate
