// MOEA/D: neighbourhoods, decomposition values and the ideal point, the
// builder and its messages, the differential-evolution child, the replacement
// walk, the generation step, runs through the multi-objective engine, and the
// saved state with its checks.
#include "methods/moead/algorithm.hpp"
#include "methods/moead/algorithm_impl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "methods/moead/record.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "multi/fitness_function.hpp"
#include "multi_check.hpp"
#include "multi_subjects.hpp"
#include "parallel.hpp"
#include "serial/core.hpp"
#include "serial_check.hpp"

namespace test_moead {

namespace {

using namespace brenvald;
using namespace brenvald::multi::moead;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
using multi::engine::MultiEngine;
using multi::engine::MultiFitnessFunction;
using multi::engine::MultiValue;
using rng::StreamRng;
using serial_check::Bytes;
using serial_check::hex;

using multi_subjects::moead::Algo;
using multi_subjects::moead::Builder;
using multi_subjects::moead::DeAlgo;
using multi_subjects::moead::DeBuilder;
using State = Algo::State;
using Member = Algo::Member;

using multi_check::inf;
using multi_check::Max;
using multi_check::Min;
using multi_check::nan;
using multi_check::pm;
using multi_check::Problem;
using multi_check::sbx;
using multi_check::sc;
using multi_check::unit;
using multi_subjects::moead::rows;
using multi_subjects::moead::spread;
using multi_subjects::moead::builder;
using multi_subjects::moead::de_builder;
using multi_subjects::moead::built;

template <class A>
multi_check::RunResult run(std::unique_ptr<A> a, std::uint64_t generations) {
    // The objective count is read before `a` is moved. Written inside the call below, it could be
    // evaluated after the move and go through an empty pointer, since C++ leaves the order of
    // arguments open.
    const std::size_t m = a->objectives();
    return multi_check::run_engine(std::move(a), std::make_unique<Problem>(m), generations);
}

template <class A>
Bytes encode(const A& a) {
    return serial::encode(a);
}
Bytes encode_state(const State& s) { return serial::encode(s); }

// The saved bytes are read against an expected number of objectives, two unless a test says
// otherwise.
template <class A = Algo>
serial::Decoded<A> decode(const Bytes& b, std::size_t m = 2) {
    return multi_check::decode<A>(b, m);
}

// Copies the neighbour lists out as plain nested vectors, so a test can compare them with literal
// lists and gtest can print the difference.
std::vector<std::vector<std::uint32_t>> lists_of(const Neighborhoods& nb) {
    std::vector<std::vector<std::uint32_t>> out;
    for (std::size_t i = 0; i < nb.count(); ++i) out.emplace_back(nb[i].begin(), nb[i].end());
    return out;
}

// A failed evaluation for two objectives. Its values read as NaN, which is what the decomposition
// tests below rely on.
Scores failed() { return Scores::failed(2); }

// ---- neighbourhoods --------------------------------------------------------------------------

TEST(MoeadNeighborhoods, WorkedExamples) {
    using L = std::vector<std::vector<std::uint32_t>>;
    struct Case {
        const char* name;
        std::vector<std::vector<double>> weights;
        std::size_t t;
        L lists;
    };
    // A list begins with the subproblem itself, then goes by rising distance, with ties to the
    // lower index. On the line, vector 2 is equally far from 1 and 3 and takes 1. Among the
    // duplicates, vector 3 still comes before its twin 0 in its own list. The squares of 1e300
    // overflow to infinity, so those distances tie and the index decides: {1, 0} and {2, 0}.
    const std::vector<Case> cases = {
        {"two", {{1, 0}, {0, 1}}, 2, {{0, 1}, {1, 0}}},
        {"five on a line",
         {{1, 0}, {0.75, 0.25}, {0.5, 0.5}, {0.25, 0.75}, {0, 1}},
         3,
         {{0, 1, 2}, {1, 0, 2}, {2, 1, 3}, {3, 2, 4}, {4, 3, 2}}},
        {"duplicates", {{0.5, 0.5}, {1, 0}, {0, 1}, {0.5, 0.5}}, 2, {{0, 3}, {1, 0}, {2, 0}, {3, 0}}},
        {"overflowing distances", {{1e300, 0}, {0, 1e300}, {1, 1}}, 2, {{0, 1}, {1, 0}, {2, 0}}},
        {"everyone", {{1, 0}, {0.75, 0.25}, {0.5, 0.5}, {0, 1}}, 4,
         {{0, 1, 2, 3}, {1, 0, 2, 3}, {2, 1, 0, 3}, {3, 2, 1, 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lists_of(neighborhoods(rows(c.weights), c.t)), c.lists) << c.name;
    }
}

TEST(MoeadNeighborhoods, OneThreadAndManyAgreeWithTheFullSort) {
    const Weights w = spread(20, 3);  // 231 vectors, many equal distances
    const std::size_t n = w.count();
    Neighborhoods one;
    {
        // The limit lives in this block alone, so the second build further down is free to use
        // more threads.
        parallel::ThreadLimit single(1);
        one = neighborhoods(w, 7);
    }
    const Neighborhoods many = neighborhoods(w, 7);
    EXPECT_EQ(one, many);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::uint32_t> all(n);
        for (std::size_t j = 0; j < n; ++j) all[j] = static_cast<std::uint32_t>(j);
        // The squared distance, summed in objective order. The sort compares these sums exactly,
        // so adding the terms in another order could round differently and split a tie.
        auto d = [&](std::uint32_t j) {
            double s = 0;
            for (std::size_t k = 0; k < 3; ++k) s += (w[i][k] - w[j][k]) * (w[i][k] - w[j][k]);
            return s;
        };
        // The reference order. Stability keeps equal distances in index order, and the extra rule
        // lifts `i` itself above vectors at distance zero. The test `b != i` keeps the comparison
        // irreflexive, as a sort requires.
        std::stable_sort(all.begin(), all.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (d(a) != d(b)) return d(a) < d(b);
            return a == i && b != i;
        });
        EXPECT_EQ(std::vector<std::uint32_t>(many[i].begin(), many[i].end()),
                  std::vector<std::uint32_t>(all.begin(), all.begin() + 7))
            << i;
    }
}

TEST(MoeadNeighborhoods, ACancelledBuildStopsAndGivesNoRecord) {
    // The flag is already set when the build starts, so the outcome does not depend on timing.
    // With the flag cleared, the same settings must build, which shows that the refusal came from
    // the flag.
    std::atomic<bool> cancel{true};
    auto r = builder(spread(50)).seed(1).build(&cancel);
    ASSERT_FALSE(r);
    cancel = false;
    EXPECT_TRUE(builder(spread(50)).seed(1).build(&cancel));
}

// ---- decomposition value and ideal point -----------------------------------------------------

TEST(MoeadValue, WorkedExamplesAndEdges) {
    const std::vector<Objective> mm = {Min, Min};
    // A decomposition without theta is Tchebycheff, one with theta is PBI. Theta 0 is still PBI,
    // so the setting has to be told apart from an absent one.
    const Decomposition tch{}, pbi{5.0}, pbi0{0.0};
    const std::vector<double> half = {0.5, 0.5}, zero = {0, 0};
    struct Case {
        const char* name;
        Scores s;
        std::vector<double> w, z;
        Decomposition d;
        std::vector<Objective> senses;
        double want;
    };
    // Worked by hand for (1, 3) with weights (0.5, 0.5) and ideal (0, 0): Tchebycheff is max(0.5,
    // 1.5) = 1.5. For PBI, d1 = 2 / 0.7071 = 2.8284, the foot on the direction is (2, 2), d2 =
    // sqrt(2) = 1.4142, and 2.8284 + 5 * 1.4142 = 9.8995. A maximised 5 counts as -5, which is 2
    // away from the ideal -7. NaN terms never win the maximum, so an all-NaN point is left at its
    // start, -inf.
    const std::vector<Case> cases = {
        {"Tchebycheff", sc({1, 3}), half, zero, tch, mm, 1.5},
        {"PBI theta 5", sc({1, 3}), half, zero, pbi, mm, 9.899494936611665},
        {"Tchebycheff at the ideal", sc({2, -1}), half, {2, -1}, tch, mm, 0.0},
        {"PBI at the ideal", sc({2, -1}), half, {2, -1}, pbi, mm, 0.0},
        {"a maximised objective", sc({5, 0}), {1, 0}, {-7, 0}, tch, {Max, Min}, 2.0},
        {"Tchebycheff all NaN", failed(), half, zero, tch, mm, -inf},
        {"a zero weight skips an infinite distance", sc({inf, 1}), {0, 1}, zero, tch, mm, 1.0},
        {"Tchebycheff with the ideal at +inf", sc({1, 1}), half, {inf, inf}, tch, mm, inf},
        {"PBI theta 0 is d1", sc({1, 3}), half, zero, pbi0, mm, 2.0 / std::sqrt(0.5)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value(c.s, c.w, c.z, c.d, c.senses), c.want) << c.name;
    }
    // The intermediate values of the worked example, bit for bit.
    const double norm = std::sqrt(0.5 * 0.5 + 0.5 * 0.5);
    const double d1 = (0.5 * 1 + 0.5 * 3) / norm;
    EXPECT_EQ(d1, 2.82842712474619);
    // The exact result would be -1. The last bit is off because of the order of the multiplication
    // and the division, so this line pins that order as well as the formula.
    EXPECT_EQ(1 - (d1 * 0.5) / norm, -0.9999999999999998);
    EXPECT_TRUE(std::isnan(value(failed(), half, zero, pbi, mm)));
    const std::vector<double> far = {inf, inf}, up = {0, 1};
    // With the ideal still at +inf, PBI gives NaN where Tchebycheff gives +inf. NaN never compares
    // equal to itself, hence the isnan checks in place of a row in the table.
    EXPECT_TRUE(std::isnan(value(sc({1, 1}), half, far, pbi, mm)));
    // theta 0 with an infinite distance from the direction: 0 * inf.
    EXPECT_TRUE(std::isnan(value(sc({inf, 0}), up, zero, pbi0, mm)));
}

TEST(MoeadValue, IdealPoint) {
    std::vector<double> z = {inf, inf};
    const std::vector<Objective> mx = {Min, Max};
    // The failed scores and the ones with violation 0.5 are passed over, although -5 would be the
    // smallest first value. Of (3, 4) and (1, 2) the first objective gives 1, and the maximised
    // second is negated, so min(-4, -2) = -4.
    update_ideal(z, std::vector<Scores>{failed(), sc({-5, -5}, 0.5), sc({3, 4}), sc({1, 2})}, mx);
    EXPECT_EQ(z, (std::vector<double>{1, -4}));
    // An infinitely good value of a maximised objective does move the ideal, to -inf. The 2 leaves
    // the first entry at 1.
    update_ideal(z, std::vector<Scores>{sc({2, inf})}, mx);
    EXPECT_EQ(z, (std::vector<double>{1, -inf}));
    update_ideal(z, std::vector<Scores>{sc({-0.0, 0})}, mx);
    // Zero compares equal to minus zero, so this accepts either sign.
    EXPECT_EQ(z[0], 0.0);
}

// ---- the builder -----------------------------------------------------------------------------

TEST(MoeadBuilder, FreshRecord) {
    std::vector<Reals> given = {Reals({0.1, 0.2, 0.3, 0.4, 0.5})};
    // Six weight vectors make six subproblems and one member for each. One genome is given, which
    // leaves five to be drawn.
    auto a = *builder(spread(6)).seed(3).initial_genomes(given).neighbors(4).build();
    const State& s = a.state();
    EXPECT_EQ(s.population.size(), 6u);
    // Given genomes take the first places, before the random ones.
    EXPECT_EQ(s.population[0].genome, given[0]);
    EXPECT_EQ(s.neighborhoods.width, 4u);
    EXPECT_EQ(s.seed, 3u);
    EXPECT_EQ(s.neighbor_mating, 0.9);
    EXPECT_EQ(s.max_replacements, 2u);
    EXPECT_FALSE(s.decomposition.theta);
    EXPECT_FALSE(s.variation.eliminate_duplicates);
    EXPECT_EQ(s.variation.crossover_chance, rng::Chance(1.0));
    // No score has been seen yet, so the ideal starts at +inf and the first valid value replaces
    // it.
    EXPECT_EQ(s.ideal[0], inf);
    // The stream has made the draws of the five random genomes only.
    StreamRng r = StreamRng::seed_from_u64(3);
    // Replays the expected draws on a fresh stream with the same seed. Comparing whole streams
    // afterwards catches one draw too many as well as one too few.
    for (int i = 0; i < 5; ++i) (void)unit(5).random_genome(r);
    EXPECT_EQ(s.rng, r);
    // N given genomes: no draw at all.
    std::vector<Reals> two = {Reals({0, 0, 0, 0, 0}), Reals({1, 1, 1, 1, 1})};
    auto b = *builder(spread(2)).seed(3).initial_genomes(two).build();
    EXPECT_EQ(b.state().rng, StreamRng::seed_from_u64(3));
    EXPECT_EQ(lists_of(b.state().neighborhoods), (std::vector<std::vector<std::uint32_t>>{{0, 1}, {1, 0}}));
    // Without a seed the drawn one is kept.
    auto c = *builder(spread(3)).build();
    // Rebuilding from the seed that `c` recorded gives the same bytes, so an unseeded run can be
    // repeated from its own state.
    auto d = *builder(spread(3)).seed(c.state().seed).build();
    EXPECT_EQ(encode(c), encode(d));
}

// The rows of weight vectors, as settings give them.
std::vector<std::vector<double>> rows_of(const Weights& w) {
    std::vector<std::vector<double>> rows;
    // The weights lie in one flat array with `m` numbers to a vector, so the step is `m` and each
    // slice is one row.
    for (std::size_t i = 0; i < w.flat.size(); i += w.m) {
        rows.emplace_back(w.flat.begin() + static_cast<std::ptrdiff_t>(i),
                          w.flat.begin() + static_cast<std::ptrdiff_t>(i + w.m));
    }
    return rows;
}

TEST(MoeadBuilder, FromSettings) {
    config::algorithm::Moead s;
    // The values set here differ from the ones a fresh builder showed above (0.9 for neighbour
    // mating, 2 replacements, crossover 1.0), so a setting that was dropped on the way would be
    // noticed.
    s.neighbors = 3;
    s.neighbor_mating = 0.5;
    s.max_replacements = 4;
    s.decomposition = config::Decomposition(config::decomposition::Pbi{5.0});
    s.seed = 9;
    s.variation.crossover_rate = 0.75;
    s.variation.mutation_rate = 0.25;
    s.weights = rows_of(spread(5));
    std::vector<Objective> mm = {Min, Min};
    // Two results are unwrapped here: `from_settings` may refuse the settings, and `build` may
    // refuse the finished builder.
    auto a = *(*from_settings(s, unit(3), sbx(), pm(0.3), mm)).build();
    EXPECT_EQ(a.state().neighborhoods.width, 3u);
    EXPECT_EQ(a.state().neighbor_mating, 0.5);
    EXPECT_EQ(a.state().max_replacements, 4u);
    EXPECT_EQ(a.state().decomposition.theta, 5.0);
    EXPECT_EQ(a.state().seed, 9u);
    EXPECT_EQ(a.state().variation.crossover_chance, rng::Chance(0.75));
    EXPECT_EQ(a.state().variation.mutation_chance, rng::Chance(0.25));
    config::algorithm::Moead plain;
    plain.decomposition = config::Decomposition(config::decomposition::Tchebycheff{});
    // With 30 vectors there is room for the width of 20 that results when `neighbors` is left out.
    // The smaller sets used elsewhere could not show it.
    plain.weights = rows_of(spread(30));
    auto b = *(*from_settings(plain, unit(3), sbx(), pm(0.3), mm)).build();
    EXPECT_EQ(b.state().neighborhoods.width, 20u);
    EXPECT_FALSE(b.state().decomposition.theta);
    EXPECT_EQ(b.state().variation.crossover_chance, rng::Chance(1.0));
}

// ---- the differential-evolution child --------------------------------------------------------

TEST(MoeadDe, SettingsAndMessages) {
    struct Case {
        double f, cr;
        const char* text;
    };
    // The refused values lie just outside and far outside the limits, and NaN is refused as well.
    // In the row (0, 5) both settings are bad and the message names `f`, so `f` is checked first.
    // 2.0000001 must be printed with enough digits not to read as 2.
    const std::vector<Case> refused = {
        {0, 0.5, "invalid setting `f`: must be greater than 0 and at most 2, got 0"},
        {2.5, 0.5, "invalid setting `f`: must be greater than 0 and at most 2, got 2.5"},
        {2.0000001, 0.5, "invalid setting `f`: must be greater than 0 and at most 2, got 2.0000001"},
        {-1, 0.5, "invalid setting `f`: must be greater than 0 and at most 2, got -1"},
        {nan, 0.5, "invalid setting `f`: must be greater than 0 and at most 2, got NaN"},
        {0, 5, "invalid setting `f`: must be greater than 0 and at most 2, got 0"},
        {1, 1.2, "invalid setting `cr`: must be between 0 and 1, got 1.2"},
        {1, nan, "invalid setting `cr`: must be between 0 and 1, got NaN"},
        {1, -0.1, "invalid setting `cr`: must be between 0 and 1, got -0.1"},
    };
    for (const auto& c : refused) {
        auto r = DifferentialEvolutionCrossover::make(c.f, c.cr);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.text);
    }
    // The factor is 2 here, the largest that is accepted, and the rates include both ends, 0 and
    // 1.
    for (double cr : {0.0, 1.0, 0.5, 0.3, 0.7}) {
        auto x = DifferentialEvolutionCrossover::make(2, cr);
        ASSERT_TRUE(x) << cr;
        EXPECT_EQ(x->cr_chance(), rng::Chance(cr));
        EXPECT_EQ(x->repair(), Repair::bounce);
        EXPECT_TRUE(x->recombines());
    }
    // The chance picks its form from the value: 0.5 is `half`, 0.3 `geometric` and 0.7
    // `threshold`. The form is checked on its own because two chances of the same rate could still
    // use up the stream differently.
    EXPECT_EQ(DifferentialEvolutionCrossover::make(0.5, 0.5)->cr_chance().kind(),
              rng::Chance::Kind::half);
    EXPECT_EQ(DifferentialEvolutionCrossover::make(0.5, 0.3)->cr_chance().kind(),
              rng::Chance::Kind::geometric);
    EXPECT_EQ(DifferentialEvolutionCrossover::make(0.5, 0.7)->cr_chance().kind(),
              rng::Chance::Kind::threshold);
}

TEST(MoeadDe, OneGene) {
    const genome::real::Range r{0.0, 1.0};
    struct Case {
        const char* name;
        double x, p1, p2, f;
        genome::real::Range range;
        Repair repair;
        // How many numbers the gene may take from the stream. A gene that stays inside the range
        // takes none, a repaired one takes one.
        int draws;
        std::function<double(double)> want;  // from U
    };
    // The step is x + f * (p1 - p2). Inside: 0.5 + (0.6 - 0.4) = 0.7. A result exactly on a bound
    // counts as inside. Above: 0.75 + 2 * 1 = 2.75 bounces to a point between the parent and the
    // bound, 1 - 0.25 * u, while random repair draws from the whole range. With lo equal to hi the
    // draw is still made, though the result can only be 0.5. In the overflowing row the step is
    // infinite, yet the repair works from the finite parent and bound.
    const std::vector<Case> cases = {
        {"inside", 0.5, 0.6, 0.4, 1.0, r, Repair::bounce, 0, [](double) { return 0.7; }},
        {"exactly hi", 0.5, 1.0, 0.5, 1.0, r, Repair::bounce, 0, [](double) { return 1.0; }},
        {"exactly lo", 0.5, 0.0, 0.5, 1.0, r, Repair::bounce, 0, [](double) { return 0.0; }},
        {"above, bounce", 0.75, 1.0, 0.0, 2.0, r, Repair::bounce, 1,
         [](double u) { return 1.0 - (1.0 - 0.75) * u; }},
        {"below, bounce", 0.25, 0.0, 1.0, 2.0, r, Repair::bounce, 1,
         [](double u) { return (0.25 - 0.0) * u + 0.0; }},
        {"above, random", 0.75, 1.0, 0.0, 2.0, r, Repair::random, 1,
         [](double u) { return (1.0 - 0.0) * u + 0.0; }},
        {"a single point", 0.5, 0.5, 0.25, 1.0, {0.5, 0.5}, Repair::bounce, 1,
         [](double) { return 0.5; }},
        {"a single point, random", 0.5, 0.5, 0.25, 1.0, {0.5, 0.5}, Repair::random, 1,
         [](double) { return 0.5; }},
        {"an overflowing step", 0.5, 1e308, -1e308, 2.0, {-1e308, 1e308}, Repair::bounce, 1,
         [](double u) { return 1e308 - (1e308 - 0.5) * u; }},
    };
    for (const auto& c : cases) {
        // Two streams from one seed: the gene draws from `a`, the test from `b`. Their equality at
        // the end proves the number of draws.
        StreamRng a = StreamRng::seed_from_u64(4), b = StreamRng::seed_from_u64(4);
        const double got = de_gene(c.x, c.p1, c.p2, c.f, c.range, c.repair, a);
        double u = 0;
        // `u` ends as the last number drawn and stays 0 in the rows that expect no draw, whose
        // expected values ignore it.
        for (int i = 0; i < c.draws; ++i) u = b.u53();
        EXPECT_EQ(got, c.want(u)) << c.name;
        EXPECT_EQ(a, b) << c.name;
    }
    // Equal parents turn -0.0 into +0.0.
    StreamRng a = StreamRng::seed_from_u64(1);
    // -0.0 + 1.0 * 0.0 is +0.0 under IEEE rounding. An equality check cannot see the sign, so the
    // sign bit is read.
    EXPECT_FALSE(std::signbit(de_gene(-0.0, 0.3, 0.3, 1.0, {-1, 1}, Repair::bounce, a)));
}

TEST(MoeadDe, TheChildAndItsDraws) {
    const Real rep = unit(4);
    // With f = 1 genes 0, 2 and 3 move by 0.6 - 0.5 and stay inside. Gene 1 moves by 1.0 to 1.5,
    // over the upper bound, so it is the one that needs repair.
    const Reals x({0.5, 0.5, 0.5, 0.5}), p1({0.6, 1.0, 0.6, 0.6}), p2({0.5, 0.0, 0.5, 0.5});
    multi::breed::Spares<Reals> spares;
    // Not crossing: a copy, no draw.
    auto de = *DifferentialEvolutionCrossover::make(1.0, 1.0);
    StreamRng r = StreamRng::seed_from_u64(2);
    // Kept so that later parts can compare against the untouched stream or go back to it.
    const StreamRng start = r;
    // The caller decides whether to cross and passes the answer in, so `child` itself draws
    // nothing for that decision.
    EXPECT_EQ(de.child(rep, x, p1, p2, false, spares, r), x);
    EXPECT_EQ(r, start);
    // cr 1: every gene, one draw for the repaired gene 1 only.
    Reals c = de.child(rep, x, p1, p2, true, spares, r);
    StreamRng want = start;
    const double u = want.u53();
    // The expected genes are written as the same sums the child computes, not as 0.6, so that
    // rounding cannot make them differ. Gene 1 is the bounce between parent 0.5 and bound 1.0.
    EXPECT_EQ(c, Reals({0.5 + 1.0 * (0.6 - 0.5), 1.0 - (1.0 - 0.5) * u, 0.5 + 1.0 * (0.6 - 0.5),
                        0.5 + 1.0 * (0.6 - 0.5)}));
    EXPECT_EQ(r, want);
    // cr 0: crossing changes nothing and draws nothing.
    auto none = *DifferentialEvolutionCrossover::make(1.0, 0.0);
    // Back to the untouched stream, because the previous child moved it by one draw.
    r = start;
    EXPECT_EQ(none.child(rep, x, p1, p2, true, spares, r), x);
    EXPECT_EQ(r, start);
}

// ---- the replacement walk --------------------------------------------------------------------

struct WalkCase {
    // The defaults give two subproblems that each look at a single objective, which makes it easy
    // to see which slot a child should win.
    Weights weights = rows({{1, 0}, {0, 1}});
    Neighborhoods nb;
    Decomposition d;
    std::vector<double> ideal = {0, 0};
    // Left empty, it makes a walk go through the neighbour lists. A test that wants walks over the
    // whole population sets one flag per subproblem.
    std::vector<bool> from_population;
    std::uint64_t max_replacements = 2;
    std::vector<Objective> senses = {Min, Min};

    std::vector<std::size_t> walk(std::span<const Scores> children, std::span<const Scores> slots,
                                  StreamRng& rng) {
        // The lists are built on the first walk, so a test can change `weights` beforehand. After
        // that they are kept, and a later change of `weights` would not reach them. The width is
        // 3, or the number of vectors if there are fewer.
        if (nb.count() == 0) nb = neighborhoods(weights, std::min<std::size_t>(weights.count(), 3));
        const Walk w{weights, nb, d, senses, ideal, from_population, max_replacements};
        std::vector<std::size_t> index;
        Scratch x;
        replace(w, children, slots, rng, index, x);
        // For each slot, the index of the child that took it last, or `none` if the member stayed.
        return x.last;
    }
};

TEST(MoeadWalk, Rules) {
    constexpr std::size_t no = none;
    struct Case {
        const char* name;
        std::vector<Scores> children, slots;
        std::vector<std::size_t> last;
    };
    // Two subproblems (1, 0) and (0, 1); each child may take both slots.
    const std::vector<Case> cases = {
        {"a failed child takes nothing", {failed(), failed()}, {sc({1, 1}), sc({1, 1})}, {no, no}},
        {"a failed slot goes to any valid child", {sc({9, 9}, 3), failed()}, {failed(), failed()},
         {0, 0}},
        {"smaller violation wins", {sc({9, 9}, 1), failed()}, {sc({0, 0}, 2), sc({0, 0}, 1)},
         {0, no}},
        {"equal values keep the member", {sc({1, 1}), sc({1, 1})}, {sc({1, 1}), sc({1, 1})},
         {no, no}},
        {"better on the slot's own subproblem", {sc({0.5, 3}), failed()}, {sc({1, 1}), sc({1, 1})},
         {0, no}},
        {"equal positive violations compare values", {sc({0.5, 0.5}, 2), failed()},
         {sc({1, 1}, 2), sc({0.7, 0.4}, 2)}, {0, no}},
    };
    // A new `WalkCase` for each row, since a walk stores its neighbour lists in the object.
    for (const auto& c : cases) {
        WalkCase w;
        StreamRng r = StreamRng::seed_from_u64(1);
        // The ideal is (0, 0) and the weights are (1, 0) and (0, 1), so slot 0 compares first
        // objectives and slot 1 second ones. Child (0.5, 3) beats (1, 1) in slot 0 but loses slot
        // 1 by 3 to 1. Violations are compared before values: violation 1 beats 2 in slot 0, while
        // in slot 1 the violations tie at 1 and (9, 9) loses to (0, 0).
        EXPECT_EQ(w.walk(c.children, c.slots, r), c.last) << c.name;
        // One draw for the offer order and one per neighbourhood shuffle.
        StreamRng want = StreamRng::seed_from_u64(1);
        // Shuffling two items takes one draw below 2: once for the two children and once for each
        // of the two lists. The count is the same in every row, so failed children shuffle their
        // lists too.
        for (int i = 0; i < 3; ++i) (void)want.below(2);
        EXPECT_EQ(r, want) << c.name;
    }
}

TEST(MoeadWalk, LimitsAndOvertaking) {
    // Three identical subproblems: the better child of the later offer wins all.
    WalkCase w;
    w.weights = rows({{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}});
    // The limit equals the number of slots, so it never stops a child here.
    w.max_replacements = 3;
    const std::vector<Scores> slots(3, sc({1, 1}));
    StreamRng r = StreamRng::seed_from_u64(3);
    std::vector<std::size_t> last = w.walk(std::vector<Scores>{sc({0.5, 0.5}), sc({0.2, 0.2}),
                                                               failed()},
                                           slots, r);
    // This holds for either order of the two valid children. If child 0 comes first it takes the
    // slots and child 1 overtakes it everywhere; if child 1 comes first, child 0 is no better
    // anywhere.
    EXPECT_EQ(last, (std::vector<std::size_t>{1, 1, 1}));
    // One replacement each: at most one slot per child.
    w.max_replacements = 1;
    // The stream starts again from the same seed, so the limit and the second child's scores are
    // what differ from the walk above.
    r = StreamRng::seed_from_u64(3);
    last = w.walk(std::vector<Scores>{sc({0.5, 0.5}), failed(), failed()}, slots, r);
    EXPECT_EQ(std::count(last.begin(), last.end(), 0u), 1);
}

TEST(MoeadWalk, WholePopulationDrawsLazily) {
    // Child 0 wins its first slot and stops (max 1): one draw; failed
    // children walk every slot: bounds 3, 2, 1.
    WalkCase w;
    w.weights = spread(3);
    w.max_replacements = 1;
    w.from_population = {true, true, true};
    // The members have violation 1 and child 0 has none, so child 0 wins whichever slot it meets
    // first, whatever the weights say.
    const std::vector<Scores> slots(3, sc({1, 1}, 1));
    const std::vector<Scores> children = {sc({1, 1}), failed(), failed()};
    StreamRng r = StreamRng::seed_from_u64(8);
    const auto last = w.walk(children, slots, r);
    EXPECT_EQ(std::count(last.begin(), last.end(), 0u), 1);
    StreamRng want = StreamRng::seed_from_u64(8);
    std::vector<std::size_t> order = {0, 1, 2};
    // The order in which the children are offered is the first thing drawn, and the later draws
    // depend on it. That is why the test shuffles an index list of its own.
    want.shuffle(std::span<std::size_t>(order));
    for (std::size_t c : order) {
        if (c == 0) {
            (void)want.below(3);
        } else {
            // Slots are drawn one at a time from those still left, 3, then 2, then 1. A shuffle of
            // the whole population up front would use the same draws for child 0 as for the
            // others, and the streams would no longer match.
            for (std::size_t b : {3, 2, 1}) (void)want.below(b);
        }
    }
    EXPECT_EQ(r, want);
}

// ---- the generation step ---------------------------------------------------------------------

// The children of one later ask, made again by hand from a copy of the
// stream: the mating pool, the pair, the order coin, the crossover chance,
// the child operation, the mutation chance and the mutation, subproblem by
// subproblem.
template <class A>
void expect_replayed_ask(A& a) {
    // A copy, not a reference: `ask` below changes the stream and the children, and the replay
    // needs the state from before.
    const auto s = a.state();
    StreamRng r = s.rng;
    const std::size_t n = s.population.size();
    const auto& v = s.variation;
    multi::breed::Spares<Reals> spares;
    std::vector<Reals> want;
    std::vector<bool> whole;
    for (std::size_t i = 0; i < n; ++i) {
        const auto list = s.neighborhoods[i];
        // The size test comes first, so a list that holds just the member itself makes no
        // neighbour draw at all and mates from the whole population.
        const bool near = list.size() > 1 && s.neighbor_chance.test(r);
        // The pair are two different positions, in the neighbour list or in the population
        // depending on the pool.
        auto [first, second] = r.sample_pair(near ? list.size() : n);
        // For a near pair the positions are turned into member indices. Whole-population positions
        // already are member indices.
        if (near) first = list[first], second = list[second];
        if (r.coin()) std::swap(first, second);
        const bool crosses = v.crossover_chance.test(r);
        // `child` is called even when the pair does not cross, and then returns a copy of the
        // member. The chance has to be tested before this call to keep the draws in order.
        Reals g = v.crossover.child(v.representation, s.population[i].genome,
                                    s.population[first].genome, s.population[second].genome,
                                    crosses, spares, r);
        // The chance is drawn for every child, crossed or not, and the mutation draws follow only
        // when it succeeds.
        if (v.mutation_chance.test(r)) v.mutation.mutate(v.representation, g, r);
        want.push_back(std::move(g));
        whole.push_back(!near);
    }
    // The real ask runs after the replay, from the same state. Equal genomes and an equal stream
    // then mean that the same draws were made in the same order.
    a.ask();
    ASSERT_EQ(a.state().children.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(a.state().children[i].genome, want[i]) << i;
    EXPECT_EQ(a.state().rng, r);
    // The differential-evolution variant records for each child whether its mates came from the
    // whole population, a list of one included. The other variant leaves the record empty.
    if constexpr (A::de) {
        EXPECT_EQ(a.state().from_population, whole);
    } else {
        EXPECT_TRUE(a.state().from_population.empty());
    }
}

TEST(MoeadStep, TheDrawsOfAnAsk) {
    // The ends 0 and 1 are tried as well as values between them, because a chance that is certain
    // may use the stream differently from one that is not.
    for (double p : {0.0, 0.9, 1.0}) {
        for (double rate : {0.0, 0.5, 1.0}) {
            Algo a = *builder(spread(7)).neighbors(3).neighbor_mating(p).crossover_rate(rate)
                          .seed(6).build();
            // This scores the starting population first, so the ask that is replayed breeds
            // children instead of handing out the initial genomes.
            multi_check::step(a);
            expect_replayed_ask(a);
            DeAlgo d = *de_builder(spread(7), 0.9, 0.3).neighbors(3).neighbor_mating(p)
                            .crossover_rate(rate).mutation_rate(0.5).seed(6).build();
            multi_check::step(d);
            expect_replayed_ask(d);
        }
    }
    // Two subproblems: the mates are the own member and the other.
    Algo two = *builder(spread(2)).seed(1).build();
    multi_check::step(two);
    expect_replayed_ask(two);
}

TEST(MoeadStep, AllChildrenFailed) {
    Algo a = built(5, 2);
    // After this step the generation is still 0: it scored the starting population. The tell below
    // therefore ends generation 1.
    multi_check::step(a);
    // Taken by value, because the tell ages the members and may replace them.
    const auto before = a.state().population.individuals;
    const auto front = a.state().front;
    auto c = a.ask();
    // There must be as many scores as children waiting for one, and that number comes from the
    // indices, not from the population size.
    ASSERT_TRUE(a.tell(std::vector<Scores>(c.indices().size(), failed())));
    EXPECT_EQ(a.generation(), 1u);
    EXPECT_EQ(a.last_improvement(), 0u);
    ASSERT_EQ(a.state().front.size(), front.size());
    for (std::size_t i = 0; i < front.size(); ++i) {
        EXPECT_EQ(a.state().front[i].genome, front[i].genome);
    }
    // None of the five failed children can replace a valid member, so all five end up here and the
    // members just grow one generation older.
    EXPECT_EQ(a.state().discarded.size(), 5u);
    EXPECT_TRUE(a.state().children.empty());
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(a.state().population[i].genome, before[i].genome);
        EXPECT_EQ(a.state().population[i].age, before[i].age + 1);
    }
    // The discarded go to the spares at the next tell.
    multi_check::step(a);
    // At least five, because the step itself may add spares of its own.
    EXPECT_GE(a.spares().size(), 5u);
}

TEST(MoeadStep, NeighbourMatingAndDeRecordsItsPool) {
    for (double p : {0.0, 1.0}) {
        auto a = *de_builder(spread(8)).neighbor_mating(p).seed(4).build();
        multi_check::step(a);
        a.ask();
        // With p = 0 every child mates from the whole population, with p = 1 none does, so the
        // record is all true or all false.
        EXPECT_EQ(a.state().from_population, std::vector<bool>(8, p == 0.0)) << p;
    }
    // A DE child with cr 0 and no mutation is its own member and inherits its scores.
    auto a = *de_builder(spread(4), 0.5, 0.0).mutation_rate(0).seed(1).build();
    multi_check::step(a);
    auto c = a.ask();
    // A child equal to its member already has its scores, so nothing is left to evaluate. The
    // caller must then be able to tell an empty list, and the generation still counts.
    EXPECT_TRUE(c.indices().empty());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a.state().children[i].genome, a.state().population[i].genome);
        EXPECT_EQ(a.state().children[i].fitness, a.state().population[i].fitness);
    }
    ASSERT_TRUE(a.tell({}));
    EXPECT_EQ(a.generation(), 1u);
}

TEST(MoeadStep, AgeSaturates) {
    Algo a = built(3, 5);
    multi_check::step(a);
    State s = a.state();
    // 4294967295 is the largest 32-bit unsigned number. One more would wrap to 0 and make the
    // oldest members look newborn.
    for (auto& m : s.population.individuals) m.age = 4294967295u;
    // The changed state goes in through its saved bytes, as `state()` gives no way to write to the
    // running algorithm.
    Algo b = *decode(encode_state(s));
    auto c = b.ask();
    // With every child failing, no member is replaced, so each of them is aged once and can be
    // checked.
    ASSERT_TRUE(b.tell(std::vector<Scores>(c.indices().size(), failed())));
    for (const auto& m : b.population()) EXPECT_EQ(m.age, 4294967295u);
}

// ---- runs ------------------------------------------------------------------------------------

TEST(MoeadRun, SameResultWithOneThreadAndMany) {
    // Population 1,000 of 30 genes shares its breeding's arithmetic and its
    // evaluations over the pool; three threads split them elsewhere than all
    // of them do.
    struct Case {
        std::size_t m, weights, genes;
        std::uint64_t generations;
    };
    for (const Case c : {Case{2, 30, 12, 30}, Case{3, 6, 12, 30}, Case{2, 1000, 30, 5}}) {
        // Makes a new algorithm with the same seed for every run, because a run takes its
        // algorithm over and uses it up. Three objectives go with PBI at theta 5, two with
        // Tchebycheff.
        auto make = [&] {
            return std::make_unique<Algo>(
                *builder(c.m == 2 ? spread(c.weights) : spread(c.weights, 3), c.genes)
                     .seed(7)
                     .theta(c.m == 3 ? std::optional<double>(5.0) : std::nullopt)
                     .build());
        };
        multi_check::RunResult many = run(make(), c.generations);
        multi_check::RunResult one, three;
        {
            parallel::ThreadLimit single(1);
            one = run(make(), c.generations);
        }
        {
            parallel::ThreadLimit limit(3);
            three = run(make(), c.generations);
        }
        EXPECT_EQ(hex(one.state), hex(many.state)) << c.m << " " << c.weights;
        EXPECT_EQ(hex(one.state), hex(three.state)) << c.m << " " << c.weights;
        EXPECT_EQ(one.front, many.front);
        // Guards against a hollow success: equal but nearly empty fronts would say little.
        EXPECT_GE(many.front.size(), 5u);
    }
    auto de = [] { return std::make_unique<DeAlgo>(*de_builder(spread(20)).seed(3).build()); };
    multi_check::RunResult many = run(de(), 20);
    // Declared after the first run and alive to the end of the test, so it affects the second run
    // alone.
    parallel::ThreadLimit single(1);
    EXPECT_EQ(hex(run(de(), 20).state), hex(many.state));
}

TEST(MoeadRun, ChildrenScoredWhereTheSplitBreedingWritesThemGiveTheBitsOfScoringThemAfter) {
    // A built-in problem allowed the pool is evaluated inside the split
    // breeding's shared loop; a NaN first objective past 0.9 of the second gene
    // gives failed scores too. Populations 30 and 1,000 (its loop shared).
    for (const std::size_t weights : {30u, 1000u}) {
        SCOPED_TRACE(weights);
        auto make = [&] {
            return std::make_unique<Algo>(*builder(spread(weights), 12).seed(5).build());
        };
        // This local `run` hides the template of the same name. Its flag says whether the engine
        // may evaluate on the pool.
        auto run = [&](bool parallel) {
            return multi_check::run_engine(make(), std::make_unique<multi_check::NativeProblem>(2),
                                           6, parallel);
        };
        multi_check::RunResult after;
        {
            parallel::ThreadLimit one(1);
            // The reference: one thread and no parallel evaluation, so the children are scored
            // after they have been bred.
            after = run(false);
        }
        for (std::size_t threads : {2u, 4u, 8u}) {
            parallel::ThreadLimit limit(threads);
            const multi_check::RunResult bred = run(true);
            EXPECT_EQ(hex(bred.state), hex(after.state)) << threads;
            EXPECT_EQ(bred.front, after.front) << threads;
            // Scores worked out during breeding must count once, neither left out nor counted
            // again when they are told.
            EXPECT_EQ(bred.evaluations, after.evaluations) << threads;
        }
    }
    // Each pending child's evaluation is left as the fitness gives it, and none once told.
    Algo a = *builder(spread(40), 12).seed(5).build();
    // Declared before the steps and kept to the end, since the algorithm is handed its address
    // below.
    const multi_check::NativeProblem f(2);
    multi_check::step(a);
    multi_check::step(a);
    // From here on an ask also evaluates the children it breeds, using `f`. The two steps before
    // it ran without that.
    a.score_while_breeding(&f);
    const auto c = a.ask();
    const auto early = a.early_scores();
    ASSERT_FALSE(c.empty());
    // One entry for each child, also for a child that needs no evaluation. That is why the loop
    // goes through `indices()` to get from the position in the ask to the child's number.
    ASSERT_EQ(early.size(), c.individuals().size());
    for (std::size_t p = 0; p < c.size(); ++p) {
        const auto want = multi::engine::into_scores(f.evaluate(c.genome(p)));
        // The evaluation may itself have failed, so both sides are first compared on whether they
        // hold scores, and on the scores only if they do.
        const auto& got = early[c.indices()[p]].result;
        ASSERT_EQ(got.has_value(), want.has_value()) << p;
        if (want) {
            EXPECT_EQ(*got, *want) << p;
        }
    }
    a.score_while_breeding(nullptr);
    std::vector<Scores> told;
    for (std::size_t p = 0; p < c.size(); ++p) {
        // Told scores come from the caller as usual, here from another problem function. The early
        // ones are dropped by the tell, whatever was told.
        told.push_back(multi_check::problem(c.genome(p).genes, 2));
    }
    ASSERT_TRUE(a.tell(told));
    EXPECT_TRUE(a.early_scores().empty());
}

// ---- split breeding --------------------------------------------------------------------------

// Breeds a copy of `s` one way; the copy holds the children and the stream.
// The spares, of every length up to 40, outnumber the children as they do
// after the first generation.
// The keystream a split breeding finds worked out ahead: none, from the stream's block on,
// from further on (the first draws compute their own), or of another stream (left unused).
enum class Ahead { none, from_here, further_on, other_stream };

State bred(const State& s, Breeding how, std::size_t* spares_left = nullptr,
           Ahead ahead = Ahead::none) {
    // Works on a copy, so the same `s` can be bred several times, and the spares and scratch below
    // start anew each time.
    State copy = s;
    multi::breed::Spares<Reals> spares;
    for (std::size_t k = 0; k < 2 * s.population.size(); ++k) {
        // The spares have lengths 0 to 40 and are filled with 0.5. A breeding that trusted the old
        // length or contents of a spare would give different children.
        spares.put_back(Reals(std::vector<double>(k % 41, 0.5)));
    }
    SplitScratch scratch;
    if (ahead != Ahead::none) {
        // The position counts 32-bit words and a block holds 16 of them. Rounding down gives the
        // block the stream is in, perhaps halfway through.
        const std::uint64_t at = static_cast<std::uint64_t>(s.rng.word_position() / 16);
        // Starting 70 blocks further on leaves a gap, so the first draws have to be computed
        // directly before the prepared words can be used.
        const std::uint64_t first = ahead == Ahead::further_on ? at + 70 : at;
        constexpr std::size_t blocks = 300;
        scratch.ahead.resize(16 * blocks);
        rng::detail::keystream(s.rng.key(), first, s.rng.stream(), blocks, scratch.ahead.data(),
                               false);
        // Key, stream and first block say what the prepared words belong to. The breeding needs
        // them to tell whether, and from which place, it may use the words.
        scratch.ahead_key = s.rng.key();
        scratch.ahead_stream = s.rng.stream();
        scratch.ahead_first = first;
        if (ahead == Ahead::other_stream) {
            scratch.ahead_stream += 1;
            // The words are zeroed as well as mislabelled. If they were used despite the other
            // stream number, the draws would come out plainly wrong instead of right by luck.
            std::fill(scratch.ahead.begin(), scratch.ahead.end(), 0u);
        }
    }
    breed_children(copy, spares, how, scratch);
    if (spares_left != nullptr) *spares_left = spares.size();
    return copy;
}

TEST(MoeadSplitBreeding, SameChildrenAndDrawsAsTheSerialOne) {
    using op::mutate::GaussianMutation;
    using op::mutate::Mode;
    using op::mutate::PolynomialMutation;
    using op::mutate::UniformMutation;
    using genome::real::Range;
    // How the members' genes are laid out before breeding.
    enum class Genes { random, twins, at_bounds, near_equal };
    struct Case {
        const char* name;
        op::RealCrossover crossover;
        op::RealMutation mutation;
        double crossover_rate, mutation_rate, neighbor_mating;
        std::vector<Range> bounds;
        Genes genes;
    };
    const std::vector<Range> unit_box(30, Range{0.0, 1.0});
    // Ranges chosen to strain the arithmetic: one nearly as wide as a double can hold, one of zero
    // width, one of 1e-300 and one of 2e300, next to ordinary ones.
    std::vector<Range> mixed = {{-1.7e308, 0.0}, {2.0, 2.0}, {-5.0, 5.0}, {0.0, 1e-300},
                                {-1e300, 1e300}, {0.0, 1.0}, {0.0, 1.0}};
    // A mutation that changes a set number of genes instead of testing each gene against a rate,
    // so it draws in another pattern.
    const auto count = [](std::uint64_t k) {
        return op::RealMutation(*PolynomialMutation::make(Mode::of_count(k), 20.0));
    };
    const std::vector<Case> cases = {
        {"defaults", sbx(15), pm(1.0 / 30), 1.0, 1.0, 0.9, unit_box, Genes::random},
        {"every gene mutated", sbx(15), pm(1.0), 1.0, 1.0, 0.9, unit_box, Genes::random},
        {"half the genes", sbx(2), pm(0.5), 1.0, 1.0, 0.9, unit_box, Genes::random},
        {"a threshold rate", sbx(30), pm(0.3), 1.0, 1.0, 0.9, unit_box, Genes::random},
        {"a count", sbx(15), count(3), 1.0, 1.0, 0.9, unit_box, Genes::random},
        {"Gaussian", sbx(15), *GaussianMutation::per_gene(0.2, 0.1), 1.0, 1.0, 0.9, unit_box,
         Genes::random},
        {"uniform", sbx(0), op::RealMutation(UniformMutation{*Mode::per_gene("r", 0.1)}), 1.0,
         1.0, 0.9, unit_box, Genes::random},
        {"crossing sometimes", sbx(15), pm(0.1), 0.6, 1.0, 0.9, unit_box, Genes::random},
        {"never crossing", sbx(15), pm(0.1), 0.0, 1.0, 0.9, unit_box, Genes::random},
        {"mutating sometimes", sbx(15), pm(0.1), 1.0, 0.4, 0.9, unit_box, Genes::random},
        {"never mutating", sbx(15), pm(0.1), 1.0, 0.0, 0.9, unit_box, Genes::random},
        {"mates from everywhere", sbx(15), pm(0.1), 1.0, 1.0, 0.0, unit_box, Genes::random},
        {"mates from the neighbourhood", sbx(15), pm(0.1), 1.0, 1.0, 1.0, unit_box,
         Genes::random},
        {"equal parents", sbx(15), pm(0.2), 1.0, 1.0, 0.9, unit_box, Genes::twins},
        {"genes at the bounds", sbx(15), pm(0.5), 1.0, 1.0, 0.9, unit_box, Genes::at_bounds},
        {"every gene at a bound mutated", sbx(15), pm(1.0), 1.0, 1.0, 0.9, unit_box,
         Genes::at_bounds},
        {"genes 1e-15 apart", sbx(15), pm(0.2), 1.0, 1.0, 0.9, unit_box, Genes::near_equal},
        {"wide, fixed and tiny ranges", sbx(15), pm(0.5), 1.0, 1.0, 0.9, mixed, Genes::random},
        {"wide ranges at the bounds", sbx(15), pm(1.0), 1.0, 1.0, 0.9, mixed, Genes::at_bounds},
        {"blend (serial)", op::crossover::BlendCrossover{0.5}, pm(0.2), 1.0, 1.0, 0.9, unit_box,
         Genes::random},
    };
    for (const Case& c : cases) {
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            const Real rep = *Real::make(c.bounds);
            const std::vector<Objective> senses{Min, Min};
            Algo a = *Builder(spread(40), rep, c.crossover, c.mutation, senses)
                          .crossover_rate(c.crossover_rate)
                          .mutation_rate(c.mutation_rate)
                          .neighbor_mating(c.neighbor_mating)
                          .seed(seed)
                          .build();
            // Scores the starting population, so the state `s` taken next is ready to breed.
            multi_check::step(a);
            State s = a.state();
            // A stream of its own lays out the genes. `s.rng` stays untouched, and both ways of
            // breeding start from the same place. The members keep the scores of their old genes,
            // which does no harm because the test compares the two ways with each other.
            StreamRng draw = StreamRng::seed_from_u64(seed + 100);
            for (std::size_t k = 0; k < s.population.size(); ++k) {
                auto& genes = s.population.individuals[k].genome.genes;
                for (std::size_t g = 0; g < genes.size(); ++g) {
                    const Range r = c.bounds[g];
                    const double u = draw.u53();
                    switch (c.genes) {
                        case Genes::random:
                            break;
                        case Genes::twins:
                            // Members in pairs of equal genomes.
                            if (k % 2 == 1) {
                                // Odd members copy the even one before them, which this loop has
                                // already passed, so 1 equals 0 and 3 equals 2.
                                genes[g] = s.population.individuals[k - 1].genome.genes[g];
                            }
                            break;
                        case Genes::at_bounds:
                            // About two genes in five go to the lower bound and two in five to the
                            // upper one; the rest keep their value.
                            genes[g] = u < 0.4 ? r.lo : u < 0.8 ? r.hi : genes[g];
                            break;
                        case Genes::near_equal:
                            // Genes are either 0.5 or a few representable steps above it, so the
                            // parents differ by almost nothing without being equal.
                            genes[g] = 0.5 + (u < 0.5 ? 1e-15 : 0.0);
                            break;
                    }
                }
            }
            std::size_t left_serial = 0, left_split = 0;
            const State serial = bred(s, Breeding::serial, &left_serial);
            const State split = bred(s, Breeding::split, &left_split);
            EXPECT_TRUE(serial.rng == split.rng);
            // Both ways must also take and return the same number of spares, or the next
            // generation would start from different stocks.
            EXPECT_EQ(left_serial, left_split);
            ASSERT_EQ(serial.children.size(), split.children.size());
            std::size_t changed = 0;
            for (std::size_t k = 0; k < serial.children.size(); ++k) {
                EXPECT_EQ(serial.children[k].genome, split.children[k].genome) << k;
                EXPECT_EQ(serial.children[k].fitness, split.children[k].fitness) << k;
                // A child without scores is one that was changed and awaits evaluation. Counting
                // these shows that the comparison was not made on plain copies.
                changed += serial.children[k].fitness ? 0 : 1;
            }
            if (c.crossover_rate > 0.0 || c.mutation_rate > 0.0) {
                EXPECT_GT(changed, 0u);
            }
            // The next generation goes on alike.
            EXPECT_EQ(hex(encode_state(serial)), hex(encode_state(split)));
            // The draws alike where the keystream was worked out ahead.
            for (Ahead ahead : {Ahead::from_here, Ahead::further_on, Ahead::other_stream}) {
                // Keystream worked out ahead may save time but must not show. Present, late or
                // belonging to another stream, it has to leave the same bytes as the serial
                // breeding.
                const State given = bred(s, Breeding::split, nullptr, ahead);
                EXPECT_EQ(hex(encode_state(serial)), hex(encode_state(given)))
                    << static_cast<int>(ahead);
            }
        }
    }
}

TEST(MoeadRun, ZdtFrontApproachesTheTrueOne) {
    for (int kind = 0; kind < 2; ++kind) {
        multi_check::RunResult r =
            kind == 0 ? run(std::make_unique<Algo>(*builder(spread(50), 30).seed(1).build()), 200)
                      : run(std::make_unique<DeAlgo>(*de_builder(spread(50), 0.5, 1.0, 30)
                                                          .seed(1)
                                                          .build()),
                            200);
        std::vector<double> gs;
        for (const auto& f : r.front) {
            double g = 0.0;
            for (std::size_t i = 1; i < f.genes.size(); ++i) g += f.genes[i];
            // This is the part of ZDT's g that is above its minimum: nine times the mean of genes
            // 1 to 29. It is 0 on the true front, so small values mean a front close to the true
            // one.
            gs.push_back(9.0 * g / 29.0);
        }
        std::sort(gs.begin(), gs.end());
        // The extreme subproblems care for one objective only; the rest
        // converge, the differential-evolution step more slowly.
        EXPECT_LT(gs[gs.size() * 9 / 10], kind == 0 ? 0.1 : 0.5) << kind;
        EXPECT_GE(r.front.size(), 25u) << kind;
    }
}

// ---- the saved state -------------------------------------------------------------------------

// ---- normalised objectives -------------------------------------------------------------------

TEST(MoeadNormalize, ValuesOnTheRangesAndTheirGuard) {
    const std::vector<Objective> mm = {Min, Min};
    const Decomposition tch{std::nullopt, true}, pbi{5.0, true};
    const std::vector<double> half = {0.5, 0.5}, zero = {0, 0};
    // (1, 300) on ranges (2, 100): (0.5, 3), as the plain value of (0.5, 3).
    const std::vector<double> range = {2, 100};
    // max(0.5 * 1 / 2, 0.5 * 300 / 100) = max(0.25, 1.5) = 1.5.
    EXPECT_EQ(value(sc({1, 300}), half, zero, tch, mm, range), 1.5);
    // 1 / 2 and 300 / 100 are exact in binary, so the two sides can be compared without a
    // tolerance.
    EXPECT_EQ(value(sc({1, 300}), half, zero, pbi, mm, range),
              value(sc({0.5, 3}), half, zero, Decomposition{5.0}, mm));
    // Unscaled, the large objective decides alone.
    EXPECT_EQ(value(sc({1, 300}), half, zero, tch, mm), 150.0);

    struct Case {
        const char* name;
        std::vector<Scores> front, members;
        std::vector<double> ideal;
        std::vector<Objective> senses;
        std::vector<double> want;
    };
    const std::vector<Scores> far = {sc({50, 60})};
    // A range is the worst value minus the ideal. First row: the worst valid point is (3, 5), less
    // (0, 1) gives (3, 4). A range of zero falls back to the members, as in the second row with
    // (4, 7) - (2, 5) = (2, 2), and if they give nothing either it becomes 1. The choice is made
    // per objective: in the third row the second range is the front's 7 - 5 = 2, not the members'
    // 9 - 5.
    const std::vector<Case> cases = {
        {"the front's worst valid point", {sc({1, 5}), sc({3, 2}), sc({9, 9}, 0.5), failed()},
         far, {0, 1}, mm, {3, 4}},
        {"a front of one point takes the members'", {sc({2, 5})}, {sc({2, 7}), sc({4, 5})},
         {2, 5}, mm, {2, 2}},
        {"alike everywhere on one", {sc({2, 5}), sc({2, 7})}, {sc({2, 9})}, {2, 5}, mm, {1, 2}},
        {"an infinite value is no nadir", {sc({inf, 5}), sc({1, 6})}, {}, {1, 5}, mm, {1, 1}},
        {"none valid", {failed(), sc({1, 1}, 2.0)}, {}, {inf, inf}, mm, {1, 1}},
        {"a maximised objective", {sc({1, 8}), sc({2, 6})}, far, {1, -8}, {Min, Max}, {1, 2}},
    };
    for (const auto& c : cases) {
        // Starts at zero, a value no row expects, so an entry that was never written is noticed.
        std::vector<double> got(2, 0.0);
        ranges(got, c.ideal, c.front, c.members, c.senses);
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(MoeadNormalize, SavedAsItsOwnDecompositionIndex) {
    // Left out, the bytes are those of before; set, 2 and 3 stand for the
    // normalised Tchebycheff and PBI.
    struct Case {
        Decomposition d;
        std::string bytes;
    };
    // The first byte adds up: 1 for PBI, 2 for normalised, 4 for the extreme points' nadir, so 7
    // is all three. PBI is followed by theta as an 8-byte little-endian double, where 5.0 ends in
    // 14 40.
    for (const Case& c :
         {Case{{}, "00"}, Case{{5.0}, "01 00 00 00 00 00 00 14 40"},
          Case{{std::nullopt, true}, "02"}, Case{{5.0, true}, "03 00 00 00 00 00 00 14 40"},
          Case{{std::nullopt, true, true}, "06"},
          Case{{5.0, true, true}, "07 00 00 00 00 00 00 14 40"}}) {
        const Bytes b = serial::encode(c.d);
        EXPECT_EQ(hex(b), c.bytes);
        serial::Reader r(b);
        auto back = serial::read<Decomposition>(r);
        ASSERT_TRUE(back) << c.bytes;
        EXPECT_EQ(*back, c.d) << c.bytes;
    }
    EXPECT_FALSE(Decomposition{} == (Decomposition{std::nullopt, true}));
    EXPECT_FALSE((Decomposition{std::nullopt, true}) == (Decomposition{std::nullopt, true, true}));
    // The extreme points' nadir without normalize is no record, nor is 8.
    for (std::uint8_t index : {0x04, 0x05, 0x08}) {
        // The bytes include a full theta, so the refusal is due to the index and not to input that
        // ends too soon.
        const Bytes one = {index, 0, 0, 0, 0, 0, 0, 0x14, 0x40};
        serial::Reader r(one);
        // The plus turns the byte into an int, because a `uint8_t` would be printed as a
        // character.
        EXPECT_EQ(serial::read<Decomposition>(r).error(), serial::DecodeError::Refused) << +index;
    }

    config::algorithm::Moead s;
    s.weights = rows_of(spread(5));
    s.normalize = true;
    std::vector<Objective> mm = {Min, Min};
    auto a = *(*from_settings(s, unit(3), sbx(), pm(0.3), mm)).build();
    EXPECT_TRUE(a.state().decomposition.normalize);
    // The setting is optional. Clearing it gives the unnormalised decomposition, the same as never
    // having set it.
    s.normalize.reset();
    EXPECT_FALSE((*(*from_settings(s, unit(3), sbx(), pm(0.3), mm)).build())
                     .state()
                     .decomposition.normalize);
}

// The test problem with its second objective 1,000 times the first's scale.
class Scaled : public MultiFitnessFunction<Reals> {
  public:
    MultiValue evaluate(const Reals& g) const override {
        Scores s = multi_check::problem(g.genes, 2);
        // Such unequal scales make the ranges matter: unscaled, the second objective would decide
        // nearly every comparison.
        return MultiValue::evaluated(sc({s.values()[0], 1000.0 * s.values()[1]}));
    }
};

// The front's worst follows the front; the extreme points' nadir keeps an
// end that a later front has lost.
TEST(MoeadNormalize, TheExtremePointsNadirKeepsAnEndTheFrontLost) {
    const std::vector<Objective> mm = {Min, Min};
    const std::vector<Scores> whole = {sc({0.0, 10.0}), sc({0.5, 2.0}), sc({1.0, 0.0})};
    const std::vector<Scores> later = {sc({0.5, 2.0}), sc({1.0, 0.0})};
    const std::vector<double> ideal = {0.0, 0.0};
    std::vector<double> range(2);
    // On the later front the worst point is (1, 2), since the end at (0, 10) is gone and its 10
    // with it.
    ranges(range, ideal, later, later, mm);
    EXPECT_EQ(range, (std::vector<double>{1.0, 2.0}));
    multi::nsga3::Normalisation z = multi::nsga3::Normalisation::fresh(2);
    extreme_ranges(range, ideal, z, whole, mm);
    EXPECT_EQ(range, (std::vector<double>{1.0, 10.0}));
    // `z` still holds the extreme points from the call before, so the end at (0, 10) goes on
    // counting and the second range stays 10 instead of falling to 2.
    extreme_ranges(range, ideal, z, later, mm);
    EXPECT_EQ(range, (std::vector<double>{1.0, 10.0}));
    // Nothing usable: every range is 1.
    multi::nsga3::Normalisation fresh = multi::nsga3::Normalisation::fresh(2);
    // `range` still holds (1, 10) from above, so the result also shows that old values are
    // overwritten. A fresh normalisation has no remembered points to fall back on.
    extreme_ranges(range, ideal, fresh, {}, mm);
    EXPECT_EQ(range, (std::vector<double>{1.0, 1.0}));
}

TEST(MoeadNormalize, TheExtremePointsNadirNeedsNormalize) {
    // Refused when the builder is asked to build, not when the option is set, so the two options
    // can be given in any order.
    auto b = builder(spread(12), 6).extreme_nadir(true).build();
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().text(),
              "invalid setting `nadir`: \"extremes\" estimates the nadir for normalize, which "
              "is off: give normalize=true or leave nadir out");
}

TEST(MoeadNormalize, RepeatableResumableAndOtherThanPlain) {
    auto make = [](bool normalize, std::optional<double> theta, bool extremes = false) {
        return std::make_unique<Algo>(*builder(spread(12), 6)
                                           .seed(4)
                                           .theta(theta)
                                           .normalize(normalize)
                                           .extreme_nadir(extremes)
                                           .build());
    };
    auto go = [](std::unique_ptr<Algo> a, std::uint64_t generations) {
        return multi_check::run_engine(std::move(a), std::make_unique<Scaled>(), generations);
    };
    // An absent theta runs Tchebycheff and 5 runs PBI, so normalisation is checked with both
    // decompositions.
    for (std::optional<double> theta : {std::optional<double>(), std::optional<double>(5.0)}) {
        multi_check::RunResult whole = go(make(true, theta), 12);
        // The same seed, the same bits, on one thread as on many.
        {
            parallel::ThreadLimit single(1);
            EXPECT_EQ(hex(go(make(true, theta), 12).state), hex(whole.state));
        }
        // Saved after 6 generations and resumed: the unbroken run's bits.
        multi_check::RunResult half = go(make(true, theta), 6);
        auto resumed = decode(half.state);
        ASSERT_TRUE(resumed);
        // Reading and writing again must give the same bytes, or a run that is saved repeatedly
        // would drift.
        EXPECT_EQ(hex(encode(*resumed)), hex(half.state));
        EXPECT_TRUE(resumed->same_settings(*make(true, theta)));
        EXPECT_FALSE(resumed->same_settings(*make(false, theta)));
        // The generation count is the total to reach, not an addition: the state saved at 6 goes
        // on to 12. `resumed` is moved from here, so the checks on it have to come before.
        multi_check::RunResult rest = go(std::make_unique<Algo>(std::move(*resumed)), 12);
        EXPECT_EQ(hex(rest.state), hex(whole.state));
        EXPECT_EQ(rest.front, whole.front);
        // The ranges change which children stay.
        EXPECT_NE(go(make(false, theta), 12).front, whole.front);
    }
    // With the extreme points' nadir: its state saved and resumed, its own settings.
    for (std::optional<double> theta : {std::optional<double>(), std::optional<double>(5.0)}) {
        multi_check::RunResult whole = go(make(true, theta, true), 12);
        multi_check::RunResult half = go(make(true, theta, true), 6);
        auto resumed = decode(half.state);
        ASSERT_TRUE(resumed);
        // The extreme points carry over from one generation to the next, so they must be in the
        // saved state. Without them the resumed run would compute other ranges.
        EXPECT_TRUE(resumed->state().extremes.has_value());
        EXPECT_EQ(hex(encode(*resumed)), hex(half.state));
        // The nadir estimate counts as a setting: the same run with the front's worst as nadir is
        // not interchangeable with this one.
        EXPECT_FALSE(resumed->same_settings(*make(true, theta)));
        multi_check::RunResult rest = go(std::make_unique<Algo>(std::move(*resumed)), 12);
        EXPECT_EQ(hex(rest.state), hex(whole.state));
        EXPECT_EQ(rest.front, whole.front);
        // The two nadir estimates must lead to different fronts on this problem. Otherwise the
        // checks above would pass even if the option did nothing.
        EXPECT_NE(go(make(true, theta), 12).front, whole.front);
    }
}

}  // namespace

}  // namespace test_moead
