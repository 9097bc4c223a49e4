// SMS-EMOA: normalisation and thinning, the tournament, the builder and its
// messages, the generation step, the settings branch, runs through the
// multi-objective engine, and the saved state with its checks on reading.
#include "methods/sms_emoa/algorithm.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "methods/sms_emoa/record.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "multi/fitness_function.hpp"
#include "multi/indicator.hpp"
#include "multi/pareto.hpp"
#include "multi/problems/dtlz.hpp"
#include "multi/problems/problem.hpp"
#include "multi/problems/zdt.hpp"
#include "serial/core.hpp"
#include "multi_check.hpp"
#include "parallel.hpp"
#include "multi_subjects.hpp"
#include "serial_check.hpp"

namespace test_sms_emoa {

namespace {

using namespace brenvald;
using namespace brenvald::multi::sms_emoa;
using brenvald::engine::stop::Stop;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
using multi::engine::MultiEngine;
using rng::StreamRng;
using serial_check::Bytes;
using serial_check::hex;

using multi_subjects::sms_emoa::Algo;
using multi_subjects::sms_emoa::Builder;
using State = Algo::State;
using Member = Algo::Member;

using multi_check::inf;
using multi_check::Max;
using multi_check::Min;
using multi_check::nan;
using multi_check::pm;
using multi_check::problem;
using multi_check::RunResult;
using multi_check::sbx;
using multi_check::sc;
using multi_check::step;
using multi_check::unit;
using multi_subjects::sms_emoa::builder;
using multi_subjects::sms_emoa::built;

Bytes encode(const Algo& a) { return serial::encode(a); }
Bytes encode_state(const State& s) { return serial::encode(s); }

// The two-objective default matches most of the tests; a run with another number of objectives has
// to pass its own `m`.
serial::Decoded<Algo> decode(const Bytes& b, std::size_t m = 2) {
    return multi_check::decode<Algo>(b, m);
}

// Gives the identity list 0..n-1. It serves both as the member list that makes `thin` consider
// every score and as the starting live set of the recomputing reference.
std::vector<std::size_t> positions(std::size_t n) {
    std::vector<std::size_t> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = i;
    return p;
}

// ---- normalisation -----------------------------------------------------------------------------

TEST(SmsEmoaNormalization, Bounds) {
    // No scores at all means nothing to bound, so the result is empty rather than a pair of
    // made-up bounds.
    EXPECT_FALSE(normalization({}, std::vector<Objective>{Min, Min}));
    // The second argument of `sc` is the constraint violation. One failed and one infeasible score
    // leave no feasible one, and only feasible scores set bounds.
    const std::vector<Scores> unfit = {Scores::failed(2), sc({0, 0}, 1.0)};
    EXPECT_FALSE(normalization(unfit, std::vector<Objective>{Min, Min}));

    // `lower` and `upper` are expected in minimisation form, so a maximised objective appears
    // negated with its ends swapped. `range` is the divisor that `axes` derives from them, which
    // differs from upper minus lower when the span is zero.
    struct Case {
        const char* name;
        std::vector<Scores> scores;
        std::vector<Objective> senses;
        std::vector<double> lower, upper, range;
    };
    // Maximised 4 and 10 become -4 and -10, giving bounds -10 and -4 and a range of 6. A span of
    // zero gets range 1 so that nothing divides by zero, yet the span 5e-324 is kept since it is
    // not zero. With no finite value in an objective the bounds fall back to 0 and 1. Infinities
    // drop out one objective at a time: {-inf, 3}, {1, inf}, {2, 5} still give 1..2 and 3..5. The
    // score {-5, -5} with violation 2 widens nothing.
    const std::vector<Case> cases = {
        {"one score", {sc({2, -3})}, {Min, Min}, {2, -3}, {2, -3}, {1, 1}},
        {"maximised 4 and 10", {sc({4, 0}), sc({10, 0})}, {Max, Min}, {-10, 0}, {-4, 0}, {6, 1}},
        {"all +inf", {sc({inf, 1}), sc({inf, 2})}, {Min, Min}, {0, 1}, {1, 2}, {1, 1}},
        {"a subnormal span", {sc({0, 0}), sc({5e-324, 1})}, {Min, Min}, {0, 0}, {5e-324, 1},
         {5e-324, 1}},
        {"infinities skipped per objective", {sc({-inf, 3}), sc({1, inf}), sc({2, 5})},
         {Min, Min}, {1, 3}, {2, 5}, {1, 2}},
        {"others fronts and failed ones", {sc({0, 9}), sc({-5, -5}, 2.0), Scores::failed(2),
                                           sc({3, 1})},
         {Min, Min}, {0, 1}, {3, 9}, {3, 8}},
    };
    for (const auto& c : cases) {
        auto b = normalization(c.scores, c.senses);
        ASSERT_TRUE(b) << c.name;
        EXPECT_EQ(b->lower, c.lower) << c.name;
        EXPECT_EQ(b->upper, c.upper) << c.name;
        const auto ax = axes(*b);
        for (std::size_t k = 0; k < ax.size(); ++k) {
            EXPECT_EQ(ax[k].range, c.range[k]) << c.name << " " << k;
            EXPECT_FALSE(ax[k].halved) << c.name;
        }
    }
}

// The bounds here are -10..-4 for the maximised objective and 2..2 for the other, so the ranges
// are 6 and 1. Score {4, 2} maps to ((-4 + 10) / 6, 0) = (1, 0), and 7 maps to (-7 + 10) / 6 =
// 0.5. An infinite value does not go through the division: -inf becomes -1, one range below the
// best, and +inf becomes 11.
TEST(SmsEmoaNormalization, Points) {
    const std::vector<Objective> senses = {Max, Min};
    const std::vector<Scores> s = {sc({4, 2}), sc({10, -inf}), sc({7, inf})};
    const auto ax = axes(*normalization(s, senses));
    std::vector<double> p(2);
    normalised_point(s[0], senses, ax, p.data());
    EXPECT_EQ(p, (std::vector<double>{1, 0}));
    normalised_point(s[1], senses, ax, p.data());
    EXPECT_EQ(p, (std::vector<double>{0, -1}));
    normalised_point(s[2], senses, ax, p.data());
    EXPECT_EQ(p, (std::vector<double>{0.5, 11}));
    // A maximised +inf is -inf in minimisation form.
    EXPECT_EQ(coordinate(-inf, ax[0]), -1.0);
    // NaN passes through as NaN and is not folded into one of the two infinity values.
    EXPECT_TRUE(std::isnan(coordinate(nan, ax[0])));
    // A span that overflows maps over halves into [0, 1].
    const std::vector<Scores> wide = {sc({-1e308, 1}), sc({1e308, 0}), sc({0, 0.5})};
    // 1e308 - (-1e308) is 2e308, above the largest double, so a plain subtraction would give
    // infinity. Over halves the span is 1e308, and 0 maps to 5e307 / 1e308 = 0.5. The choice is
    // made per objective: the second one spans 0..1 and is not halved.
    const auto wax = axes(*normalization(wide, std::vector<Objective>{Min, Min}));
    EXPECT_TRUE(wax[0].halved);
    EXPECT_FALSE(wax[1].halved);
    EXPECT_EQ(coordinate(-1e308, wax[0]), 0.0);
    EXPECT_EQ(coordinate(1e308, wax[0]), 1.0);
    EXPECT_EQ(coordinate(0, wax[0]), 0.5);
    // Infinity keeps its fixed coordinate 11 on a halved axis too.
    EXPECT_EQ(coordinate(inf, wax[0]), 11.0);
}

// ---- thinning ----------------------------------------------------------------------------------

std::vector<std::size_t> thin_all(const std::vector<Scores>& s, std::size_t r,
                                  std::vector<Objective> senses = {},
                                  const Cancel* cancel = nullptr) {
    // An empty list stands for minimising everything. The count is read from the first score, so
    // `s` must not be empty in that case.
    if (senses.empty()) senses.assign(s[0].size(), Min);
    StreamRng rng = StreamRng::seed_from_u64(1);
    // The copy lets the helper prove, on each call, that thinning of feasible members leaves the
    // stream untouched. A single draw would shift every later random choice of a seeded run.
    const StreamRng before = rng;
    const auto out = thin(s, senses, normalization(s, senses), positions(s.size()), r, rng, cancel);
    EXPECT_EQ(rng, before) << "the hypervolume path draws nothing";
    return out;
}

TEST(SmsEmoaThin, WorkedExamples) {
    using V = std::vector<std::size_t>;
    struct Case {
        const char* name;
        std::vector<Scores> scores;
        std::size_t remaining;
        V kept;
    };
    // Contributions are measured in normalised space against the reference 11 in every objective.
    // For (0,1), (0.5,0.5), (1,0) the middle adds 0.5 * 0.5 = 0.25 and each end 0.5 * 10 = 5. An
    // infinite coordinate sits on the reference and adds 0. With -inf as -1, the four points add
    // 10, 0.25, 0.125 and 2.5, so index 2 goes. In the last case the middle goes first with
    // 0.3025; then both ends add 10, and the tie removes the earlier one.
    const std::vector<Case> cases = {
        {"the middle point contributes least", {sc({0, 1}), sc({0.5, 0.5}), sc({1, 0})}, 2,
         V{0, 2}},
        {"equal points: the first copy goes",
         {sc({0.5, 0.5}), sc({0, 1}), sc({0.5, 0.5}), sc({1, 0})}, 3, V{1, 2, 3}},
        {"+inf goes before any positive contribution",
         {sc({0, 1}), sc({0.2, inf}), sc({1, 0}), sc({0.5, 0.5})}, 3, V{0, 2, 3}},
        {"all outside the box keep the last",
         {sc({0, inf}), sc({inf, 0}), sc({1, inf}), sc({inf, 1})}, 2, V{2, 3}},
        {"-inf reaches one range further",
         {sc({-inf, 1}), sc({0, 0.5}), sc({0.5, 0.25}), sc({1, 0})}, 3, V{0, 1, 3}},
        {"overflowing span: the member in between goes",
         {sc({-1e308, 1}), sc({1e308, 0}), sc({0, 0.5})}, 2, V{0, 1}},
        {"three objectives", {sc({0, 0, 1}), sc({0.4, 0.4, 0.4}), sc({1, 0, 0}), sc({0, 1, 0})},
         3, V{0, 2, 3}},
        {"one left of three: equal strips, the first goes",
         {sc({0, 1}), sc({0.45, 0.45}), sc({1, 0})}, 1, V{2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thin_all(c.scores, c.remaining), c.kept) << c.name;
    }
    // Merged indices come back as given, in front order.
    const std::vector<Scores> s = {sc({9, 9}), sc({0, 1}), sc({9, 9}), sc({0.5, 0.5}), sc({1, 0})};
    StreamRng rng = StreamRng::seed_from_u64(2);
    const std::vector<Objective> senses = {Min, Min};
    // Only members 1, 3 and 4 take part, though the bounds cover all five scores and so run to 9.
    // The result holds indices into `s`, not places within the member list: the middle point 3
    // goes and {1, 4} stays.
    EXPECT_EQ(thin(s, senses, normalization(s, senses), V{1, 3, 4}, 2, rng), (V{1, 4}));
}

// n points of the positive unit sphere in m objectives.
std::vector<Scores> sphere(std::size_t n, std::size_t m, std::uint64_t seed) {
    // A fixed seed makes each front repeatable. Points at equal distance from the origin cannot
    // dominate one another unless they are equal, so such a set forms a single front.
    StreamRng g = StreamRng::seed_from_u64(seed);
    std::vector<Scores> s;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> v(m);
        double norm = 0;
        for (auto& x : v) {
            // The offset keeps each coordinate above zero, so the norm divided by below cannot be
            // zero.
            x = g.u53() + 0.01;
            norm += x * x;
        }
        for (auto& x : v) x /= std::sqrt(norm);
        s.push_back(sc(v));
    }
    return s;
}

// The thinning as it reads: after each removal every contribution of what is
// left is computed afresh, and the first of least contribution goes.
std::vector<std::size_t> thin_by_recomputing(const std::vector<Scores>& s,
                                             const std::vector<Objective>& senses,
                                             std::size_t remaining) {
    const std::size_t m = senses.size();
    // The bounds come from the full input once and stay fixed while members are removed, as they
    // do for `thin`, which is handed its bounds from outside. Taking them afresh from the
    // survivors would rescale the contributions and could change which member goes.
    const auto ax = axes(*normalization(s, senses));
    std::vector<std::size_t> live = positions(s.size());
    while (live.size() > remaining) {
        std::vector<double> pts(live.size() * m);
        for (std::size_t j = 0; j < live.size(); ++j) {
            normalised_point(s[live[j]], senses, ax, pts.data() + j * m);
        }
        // The points are already in minimisation form, whatever the original senses, so every
        // objective is passed as `Min` with the reference at 11.
        const auto c = multi::indicator::hypervolume_contributions(
            pts, std::vector<double>(m, 11.0), std::vector<Objective>(m, Min));
        std::size_t best = 0;
        for (std::size_t j = 1; j < c.size(); ++j) {
            // The strict comparison keeps the earliest index among equal contributions, which is
            // the tie rule `thin` has to match.
            if (c[best] > c[j]) best = j;
        }
        // Erasing in place preserves the order of the rest, so the result stays ascending and can
        // be compared directly with the output of `thin`.
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(best));
    }
    return live;
}

// For 3 to 6 objectives the thinning equals removal by the general
// contributions, recomputed after each removal.
TEST(SmsEmoaThin, ManyObjectivesMatchTheGeneralContributions) {
    // The number of objectives doubles as the seed, so each round has its own front. Fifteen
    // points are cut to six, which checks nine removals in a row and not just the first choice.
    for (std::size_t m : {3u, 4u, 5u, 6u}) {
        std::vector<Scores> s = sphere(14, m, m);
        s.push_back(s[3]);  // an equal point
        const std::vector<Objective> senses(m, Min);
        EXPECT_EQ(thin_all(s, 6, senses), thin_by_recomputing(s, senses, 6)) << m;
    }
}

// Two objectives keep their contributions through the removals and find the
// least in a tree: the same members go as when everything is recomputed.
TEST(SmsEmoaThin, TwoObjectivesMatchRecomputing) {
    // One stream feeds all the makers, so the points of a case depend on the cases before it;
    // inserting or reordering cases changes the data of the later ones.
    StreamRng g = StreamRng::seed_from_u64(62);
    // Rounds a draw down to a multiple of 1/steps, which forces ties: grid(4) can only give 0,
    // 0.25, 0.5 or 0.75.
    auto grid = [&](int steps) { return std::floor(g.u53() * steps) / steps; };
    // Each maker gives point i of n.
    struct Case {
        const char* name;
        std::size_t n;
        std::function<Scores(std::size_t)> point;
        std::vector<Objective> senses = {Min, Min};
    };
    // The cases aim at the places where kept contributions could drift from fresh ones: equal
    // coordinates, repeated points, points on the reference, and the -1 that -inf maps to. The
    // duplicates use i % 30, so 90 points are 30 distinct ones with three copies each. In the last
    // case both spans are 2e308, next to which values between 0 and 1 vanish, so the other 78
    // points share one normalised position.
    const std::vector<Case> cases = {
        {"a random front", 300,
         [&](std::size_t) {
             const double x = g.u53();
             return sc({x, 1 - std::sqrt(x)});
         }},
        {"a random cloud", 200, [&](std::size_t) { return sc({g.u53(), g.u53()}); }},
        {"ties in x", 120, [&](std::size_t) { return sc({grid(6), g.u53()}); }},
        {"ties in y", 120, [&](std::size_t) { return sc({g.u53(), grid(6)}); }},
        {"a coarse grid", 150, [&](std::size_t) { return sc({grid(4), grid(4)}); }},
        {"duplicate points", 90,
         [&](std::size_t i) {
             const double x = static_cast<double>(i % 30) / 30;
             return sc({x, 1 - x * x});
         }},
        {"all equal", 12, [&](std::size_t) { return sc({0.25, 0.5}); }},
        {"on the reference", 100,
         [&](std::size_t i) {
             const double x = g.u53();
             if (i % 7 == 3) return sc({x, inf});
             if (i % 11 == 5) return sc({inf, x});
             return sc({x, 1 - x});
         }},
        {"-1 coordinates", 100,
         [&](std::size_t i) {
             const double x = g.u53();
             if (i % 9 == 4) return sc({-inf, 1 - x});
             if (i % 13 == 6) return sc({x, -inf});
             if (i == 50) return sc({-inf, -inf});
             return sc({x, 1 - std::sqrt(x)});
         }},
        {"maximised, a span that overflows", 80,
         [&](std::size_t i) {
             const double x = g.u53();
             if (i == 0) return sc({1e308, -1e308});
             if (i == 1) return sc({-1e308, 1e308});
             return sc({1 - x, x * x});
         },
         {Max, Min}},
    };
    for (const Case& c : cases) {
        std::vector<Scores> s;
        // The points are drawn once, in index order, before the sizes are tried. Calling a maker
        // again would advance the stream and give other points.
        for (std::size_t i = 0; i < c.n; ++i) s.push_back(c.point(i));
        // Keeping one member exercises the whole chain of removals down to the end, half of them a
        // long partial chain, and n - 1 a single removal with freshly built contributions.
        for (std::size_t r : {std::size_t{1}, c.n / 2, c.n - 1}) {
            EXPECT_EQ(thin_all(s, r, c.senses), thin_by_recomputing(s, c.senses, r))
                << c.name << " remaining=" << r;
        }
    }
}

// The contributions of 4 to 6 objectives are computed slab by slab in
// parallel and added in slab order: the same bits on any thread count.
TEST(SmsEmoaThin, ManyObjectivesSameWithOneThreadAndMany) {
    for (std::size_t m : {4u, 5u}) {
        // Ninety points give the parallel part enough work to be split; the seed 40 + m differs
        // from those used in the test above.
        const std::vector<Scores> s = sphere(90, m, 40 + m);
        const std::vector<Objective> senses(m, Min);
        std::vector<double> pts(s.size() * m);
        const auto ax = axes(*normalization(s, senses));
        for (std::size_t i = 0; i < s.size(); ++i) {
            normalised_point(s[i], senses, ax, pts.data() + i * m);
        }
        const std::vector<double> ref(m, 11.0);
        // The results with many threads must be taken before the limit below is created, since it
        // holds for the rest of this loop round.
        const auto many = multi::indicator::contributions_of(pts, m, ref);
        const auto kept_many = thin_all(s, 80, senses);
        // Caps TBB at one thread until the end of the loop body. Its destruction there gives the
        // next value of `m` its many-thread pass.
        tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
        const auto one = multi::indicator::contributions_of(pts, m, ref);
        ASSERT_EQ(one.size(), many.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            // Comparing bit patterns is stricter than comparing doubles, where 0.0 and -0.0 count
            // as equal. Floating-point sums depend on the order of addition, so equal bits show
            // that the order does not follow the scheduling.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(one[i]), std::bit_cast<std::uint64_t>(many[i]));
        }
        EXPECT_EQ(thin_all(s, 80, senses), kept_many);
    }
}

// With the flag already set, thinning still has to return exactly the requested number of members.
// It drops from the front without weighing contributions, so eight members cut to three leave the
// last three. A flag that is present but clear must not alter the normal result.
TEST(SmsEmoaThin, CancelledThinningKeepsTheLast) {
    std::vector<Scores> s;
    for (int i = 0; i < 8; ++i) {
        const double t = i / 7.0;
        s.push_back(sc({t, 1 - t, 0.5 * t, 0.3}));
    }
    Cancel flag{true};
    EXPECT_EQ(thin_all(s, 3, {}, &flag), (std::vector<std::size_t>{5, 6, 7}));
    Cancel clear{false};
    EXPECT_EQ(thin_all(s, 3, {}, &clear), thin_all(s, 3));
}

// Contributions have no meaning when a member is infeasible or failed, so the cut is then a random
// one. One such member is enough: in the first case two of the three are feasible and the draw
// still decides.
TEST(SmsEmoaThin, RandomSubset) {
    using V = std::vector<std::size_t>;
    const std::vector<Objective> senses = {Min, Min};
    struct Case {
        const char* name;
        std::vector<Scores> scores;
        V members;
        std::size_t remaining;
    };
    const std::vector<Case> cases = {
        {"one infeasible, k 3, r 1", {sc({0, 1}), sc({1, 0}, 0.5), sc({2, 2})}, V{0, 1, 2}, 1},
        {"one failed, k 2, r 1", {sc({0, 1}), Scores::failed(2)}, V{0, 1}, 1},
        {"all infeasible, k 5, r 3",
         {sc({0, 1}, 1), sc({1, 0}, 1), sc({2, 2}, 1), sc({3, 3}, 1), sc({4, 4}, 1)},
         V{0, 1, 2, 3, 4}, 3},
        {"no bounds", {Scores::failed(2), Scores::failed(2), Scores::failed(2)}, V{0, 1, 2}, 2},
    };
    for (const auto& c : cases) {
        for (std::uint64_t seed = 0; seed < 20; ++seed) {
            StreamRng rng = StreamRng::seed_from_u64(seed);
            // The copy starts at the same place in the stream and replays the expected draws by
            // hand, so both the chosen members and the final position of the stream can be
            // compared.
            StreamRng copy = rng;
            const auto out = thin(c.scores, senses, normalization(c.scores, senses), c.members,
                                  c.remaining, rng);
            V expect = c.members;
            // This is a full shuffle from the back: three members call below(3) and then below(2).
            // All k - 1 steps are made even if only one member is kept, so the use of the stream
            // depends on the number of members and not on the number remaining.
            for (std::size_t t = expect.size(); t >= 2; --t) {
                std::swap(expect[t - 1], expect[copy.below(t)]);
            }
            expect.resize(c.remaining);
            // The first `remaining` entries of the shuffle are the choice; sorting puts them back
            // into front order.
            std::sort(expect.begin(), expect.end());
            EXPECT_EQ(out, expect) << c.name;
            EXPECT_EQ(rng, copy) << c.name << ": k - 1 draws";
        }
    }
    StreamRng rng = StreamRng::seed_from_u64(0);
    // At least one member must remain and at least one must go. Asking for 2 of 2 or for 0 of 2 is
    // a caller's error and throws `Bug`.
    EXPECT_THROW(thin({}, senses, std::nullopt, V{0, 1}, 2, rng), Bug);
    EXPECT_THROW(thin({}, senses, std::nullopt, V{0, 1}, 0, rng), Bug);
}

// ---- the choice of survivors -------------------------------------------------------------------

TEST(SmsEmoaSelect, FrontsAndTheCut) {
    const std::vector<Objective> senses = {Min, Min};
    StreamRng rng = StreamRng::seed_from_u64(3);
    // Fronts {0, 2}, {1, 3}, {4}: a front of exactly the room is taken whole.
    const std::vector<Scores> s = {sc({0, 1}), sc({1, 2}), sc({1, 0}), sc({2, 1}), sc({5, 5})};
    const StreamRng before = rng;
    // Survivors come front by front, each in index order, which is why 2 precedes 1 here. Since
    // two fronts of two fill the four places exactly, nothing is thinned and the stream must not
    // move.
    auto sel = select(s, senses, 4, rng);
    EXPECT_EQ(sel.survivors, (std::vector<std::size_t>{0, 2, 1, 3}));
    EXPECT_EQ(sel.first_front_count, 2u);
    EXPECT_EQ(rng, before);
    // A first front larger than the population is itself cut.
    const std::vector<Scores> wide = {sc({0, 1}), sc({0.5, 0.5}), sc({1, 0}), sc({2, 2})};
    // Members 0, 1 and 2 form the first front. The count reported afterwards is 2, the members of
    // that front that survive, and not its original size of 3.
    sel = select(wide, senses, 2, rng);
    EXPECT_EQ(sel.survivors, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(sel.first_front_count, 2u);
    // All infeasible: violation groups by rising violation, the last one cut
    // at random; the first front count is that of the least violation.
    const std::vector<Scores> bad = {sc({0, 0}, 3), sc({0, 0}, 1), sc({1, 1}, 2), sc({2, 2}, 2),
                                     sc({3, 3}, 2)};
    // Member 1 has violation 1 and is taken first. The group with violation 2 is {2, 3, 4}, of
    // which two are drawn for the remaining places, so the test can only check their rising order.
    // Member 0, with violation 3, finds no room.
    sel = select(bad, senses, 3, rng);
    ASSERT_EQ(sel.survivors.size(), 3u);
    EXPECT_EQ(sel.survivors[0], 1u);
    EXPECT_EQ(sel.first_front_count, 1u);
    EXPECT_LT(sel.survivors[1], sel.survivors[2]);
    // Fewer members than the population: every member survives.
    sel = select(std::vector<Scores>{sc({0, 1}), Scores::failed(2)}, senses, 4, rng);
    EXPECT_EQ(sel.survivors, (std::vector<std::size_t>{0, 1}));
}

// ---- the tournament ----------------------------------------------------------------------------

TEST(SmsEmoaTournament, Cases) {
    const std::vector<Objective> mixed = {Max, Min};
    struct Case {
        const char* name;
        Scores a, b;
        int winner;  // 0 a, 1 b, -1 the coin
    };
    // A failed score ranks like an infinite violation, hence the coin against {inf} and the loss
    // against violation 3. Feasible beats infeasible even at violation 5e-324, whatever the
    // objective values. Domination decides between feasible scores only: under Max, Min the pair
    // {5, 1} beats {4, 2} in both objectives, while {5, 2} against {4, 1} wins one and loses the
    // other.
    const std::vector<Case> cases = {
        {"failed vs failed", Scores::failed(2), Scores::failed(2), -1},
        {"failed vs infeasible", Scores::failed(2), sc({0, 0}, 3), 1},
        {"failed vs +inf violation", Scores::failed(2), sc({0, 0}, inf), -1},
        {"failed vs feasible", Scores::failed(2), sc({0, 0}), 1},
        {"smaller violation", sc({9, 9}, 1), sc({0, 0}, 2), 0},
        {"equal violations", sc({9, 0}, 2), sc({0, 9}, 2), -1},
        {"feasible vs least violation", sc({0, 9}), sc({9, 0}, 5e-324), 0},
        {"dominates under mixed senses", sc({5, 1}), sc({4, 2}), 0},
        {"neither dominates", sc({5, 2}), sc({4, 1}), -1},
        {"equal", sc({1, 1}), sc({1, 1}), -1},
    };
    for (const auto& c : cases) {
        // Each pair is tried in both positions, so a result that leaned on the index and not on
        // the scores would show.
        for (int order = 0; order < 2; ++order) {
            const std::vector<Scores> s =
                order == 0 ? std::vector<Scores>{c.a, c.b} : std::vector<Scores>{c.b, c.a};
            for (std::uint64_t seed = 0; seed < 16; ++seed) {
                StreamRng rng = StreamRng::seed_from_u64(seed);
                StreamRng copy = rng;
                const std::size_t got = tournament(s, mixed, rng);
                const std::size_t first = copy.below(2);
                // The second contestant is drawn from one place fewer and moved up past the first,
                // so the two always differ. With two members below(1) can only be 0: first 0 gives
                // second 1, and first 1 gives second 0. The draw is still made, because it takes
                // an output from the stream.
                const std::size_t second = copy.below(1) >= first ? 1 : 0;
                EXPECT_NE(first, second);
                std::size_t expect;
                if (c.winner < 0) {
                    expect = copy.coin() ? second : first;
                } else {
                    // In the swapped order the winner sits at the other index, so 0 becomes 1 and
                    // 1 becomes 0.
                    expect = order == 0 ? std::size_t(c.winner) : std::size_t(1 - c.winner);
                }
                EXPECT_EQ(got, expect) << c.name;
                EXPECT_EQ(rng, copy) << c.name << ": two outputs, three with the coin";
            }
        }
    }
    StreamRng rng = StreamRng::seed_from_u64(0);
    // One score cannot supply two different contestants, which is a broken precondition and
    // throws.
    EXPECT_THROW(tournament(std::vector<Scores>{sc({0, 0})}, mixed, rng), Bug);
}

// ---- the builder -------------------------------------------------------------------------------

TEST(SmsEmoaBuilder, FreshRecord) {
    std::vector<Reals> given = {Reals({0.1, 0.2, 0.3, 0.4, 0.5}), Reals({0, 0, 0, 0, 0})};
    // The given genomes take the first places in their order, and the remaining four of the six
    // are filled at random. The offspring count is not set here, so it follows the population
    // size.
    auto a = *builder().population_size(6).seed(3).initial_genomes(given).build();
    const State& s = a.state();
    ASSERT_EQ(s.population.size(), 6u);
    EXPECT_EQ(s.population[0].genome, given[0]);
    EXPECT_EQ(s.population[1].genome, given[1]);
    EXPECT_EQ(s.offspring_count, 6u);
    EXPECT_EQ(s.crossover_rate, 0.9);
    EXPECT_EQ(s.mutation_rate, 1.0);
    EXPECT_TRUE(s.variation.eliminate_duplicates);
    // The random genomes are the first draws of the seeded stream.
    StreamRng rng = StreamRng::seed_from_u64(3);
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(s.population[i].genome, unit(5).random_genome(rng));
    }
    // Equal streams show that building draws the four random genomes and nothing else from the
    // seeded stream.
    EXPECT_EQ(s.rng, rng);
    // Without a seed, the drawn seed rebuilds an equal record.
    auto free = *builder().population_size(4).build();
    // A seed drawn by the builder is kept in the state, so a run started without one can still be
    // repeated from its record.
    auto again = *builder().population_size(4).seed(free.state().seed).build();
    EXPECT_EQ(hex(encode(free)), hex(encode(again)));
    EXPECT_EQ(built(4, 2, 5, {Min, Min}, 3).state().offspring_count, 3u);
}

TEST(SmsEmoaSettings, Branch) {
    config::algorithm::SmsEmoa set;
    set.population_size = 12;
    // The outer dereference unwraps the builder that the settings yield, the inner one the
    // algorithm it builds. Settings left unset take the same defaults as a bare builder.
    auto a =
        *(*from_settings(set, unit(5), sbx(), pm(0.2), std::vector<Objective>{Min, Min})).build();
    EXPECT_EQ(a.state().offspring_count, 12u);
    EXPECT_EQ(a.state().crossover_rate, 0.9);
    set.offspring = 5;
    set.seed = 8;
    set.variation.crossover_rate = 0.5;
    set.variation.mutation_rate = 0.25;
    set.variation.eliminate_duplicates = false;
    auto b =
        *(*from_settings(set, unit(5), sbx(), pm(0.2), std::vector<Objective>{Min, Min})).build();
    EXPECT_EQ(b.state().offspring_count, 5u);
    EXPECT_EQ(b.state().seed, 8u);
    EXPECT_EQ(b.state().crossover_rate, 0.5);
    EXPECT_EQ(b.state().mutation_rate, 0.25);
    EXPECT_FALSE(b.state().variation.eliminate_duplicates);
    // The settings are still turned into a builder; the size is refused only by `build`, whose
    // error text names the setting.
    set.population_size = 1;
    EXPECT_EQ((*from_settings(set, unit(5), sbx(), pm(0.2), std::vector<Objective>{Min, Min}))
                  .build()
                  .error()
                  .text(),
              "invalid setting `population_size`: SMS-EMOA needs at least 2 individuals, got 1");
}

// ---- the generation step -----------------------------------------------------------------------

// The thinning example through the step: two members and one child.
TEST(SmsEmoaStep, TheChildOfLeastContributionGoes) {
    struct Case {
        const char* name;
        std::vector<Scores> parents;
        Scores child;
        std::vector<std::vector<double>> population;
    };
    const std::vector<Case> cases = {
        {"plain", {sc({0, 1}), sc({1, 0})}, sc({0.5, 0.5}), {{0, 1}, {1, 0}}},
        {"overflowing span", {sc({-1e308, 1}), sc({1e308, 0})}, sc({0, 0.5}),
         {{-1e308, 1}, {1e308, 0}}},
    };
    for (const auto& c : cases) {
        // One offspring per generation means that three members compete for two places, so exactly
        // one removal happens in the step.
        Algo a = built(2, 9, 5, {Min, Min}, 1);
        a.ask();
        // The first `tell` scores the initial population and does not count as a generation, so
        // the counter reads 1 only after the second.
        ASSERT_TRUE(a.tell(c.parents));
        a.ask();
        // The child must really be waiting for a score. One equal to a parent could inherit its
        // scores, and the score passed below would then have no taker.
        ASSERT_EQ(a.state().pending.size(), 1u) << c.name;
        ASSERT_TRUE(a.tell(std::vector<Scores>{c.child}));
        EXPECT_EQ(a.generation(), 1u);
        std::vector<std::vector<double>> got;
        for (const auto& m : a.population().individuals) {
            got.emplace_back(m.fitness->values().begin(), m.fitness->values().end());
        }
        // In normalised space the child lies at (0.5, 0.5) in both cases and adds 0.25 against 5
        // for each parent. The parents stay in their order and the child ends up in `discarded`
        // with its score.
        EXPECT_EQ(got, c.population) << c.name;
        EXPECT_EQ(a.front().size(), 2u) << c.name;
        ASSERT_EQ(a.discarded().size(), 1u) << c.name;
        EXPECT_EQ(*a.discarded()[0].fitness, c.child) << c.name;
    }
}

TEST(SmsEmoaStep, AgesInheritanceAndTheFront) {
    // With crossover and mutation never applied... rates must allow a copy:
    // a rate of 0 for crossover and a tiny mutation leave most children equal
    // to a parent, whose scores they inherit.
    Algo a = *builder(5, {Min, Min}, op::NoCrossover{})
                  .population_size(4)
                  .seed(2)
                  .mutation_rate(1e-300)
                  .crossover_rate(0)
                  .eliminate_duplicates(false)
                  .build();
    step(a);
    a.ask();
    // Every child is a copy with inherited scores, so nothing is left to evaluate. An empty `tell`
    // must still complete the generation, without raising the evaluation count.
    EXPECT_TRUE(a.state().pending.empty());
    const std::uint64_t evaluations = a.evaluations();
    ASSERT_TRUE(a.tell({}));
    EXPECT_EQ(a.evaluations(), evaluations);
    EXPECT_EQ(a.generation(), 1u);
    // The front holds no equal genomes, in population order.
    for (std::size_t i = 0; i < a.front().size(); ++i) {
        for (std::size_t j = i + 1; j < a.front().size(); ++j) {
            EXPECT_FALSE(a.front()[i].genome == a.front()[j].genome);
        }
    }
    // A parent of the largest age keeps it.
    Algo b = built(2, 5, 5, {Min, Min}, 1);
    step(b);
    State s = b.state();
    // 4294967295 is the largest 32-bit unsigned value, so one more year has to leave it as it is.
    // `state()` is copied to be edited, and the edited state becomes an algorithm again through
    // its encoded form.
    s.population[0].age = s.population[1].age = 4294967295u;
    Algo c = *decode(encode_state(s));
    step(c);
    for (const auto& m : c.population().individuals) {
        // A survivor is either a parent, still at the largest age, or the new child, whose age is
        // 0.
        EXPECT_TRUE(m.age == 4294967295u || m.age == 0u);
    }
}

// Many children equal a parent and are bred again: a run that keeps what it
// knows between generations (digests, rejections), with many threads, saves
// the same bytes as one read back before every generation on one thread.
TEST(SmsEmoaStep, SameBytesWhetherReadBackEachGenerationOrNot) {
    auto make = [] {
        return *builder(5, {Min, Min}, op::NoCrossover{})
                    .population_size(80)
                    .offspring(80)
                    .seed(9)
                    .mutation_rate(0.3)
                    .crossover_rate(0)
                    .build();
    };
    Algo kept = make();
    std::optional<Algo> read(make());
    for (int g = 0; g < 6; ++g) {
        {
            // The limit lives only inside these braces, so the eight threads apply to `kept` alone
            // before the single-thread limit takes over.
            parallel::ThreadLimit limit(8);
            step(kept);
        }
        parallel::ThreadLimit limit(1);
        // The argument is fully evaluated before `emplace` destroys the old value, so encoding
        // `*read` into its own replacement is in order. Anything remembered outside the saved
        // state is lost here, in every generation.
        read.emplace(*decode(serial::encode(*read)));
        step(*read);
        // Comparing after each generation names the first one that differs, where a check at the
        // end would only show that something did.
        ASSERT_EQ(serial::encode(kept), serial::encode(*read)) << "generation " << g;
    }
    EXPECT_GT(kept.state().discarded.size(), 0u);
}

TEST(SmsEmoaStep, FrontKeepsTheFirstOfEqualGenomesAndGainsSetImprovement) {
    const Reals same({0.5, 0.5, 0.5, 0.5, 0.5});
    std::vector<Reals> given = {Reals({0.9, 0, 0, 0, 0}), same, same, Reals({0.1, 0, 0, 0, 0})};
    auto a = *builder().population_size(4).seed(1).initial_genomes(given).build();
    a.ask();
    ASSERT_TRUE(a.tell(std::vector<Scores>{sc({3, 0}), sc({1, 1}), sc({1, 1}), sc({0, 3})}));
    // All four members are non-dominated, but two share a genome, so the front has three entries.
    ASSERT_EQ(a.front().size(), 3u);
    EXPECT_EQ(a.front()[0].genome, given[0]);
    EXPECT_EQ(a.front()[1].genome, same);
    EXPECT_EQ(a.last_improvement(), 0u);
    // Every child dominated: the same front, one generation older; no gain.
    a.ask();
    // The scores are sized by what is pending and not by the offspring count, since children with
    // inherited scores are not asked for.
    std::vector<Scores> bad(a.state().pending.size(), sc({9, 9}));
    ASSERT_TRUE(a.tell(bad));
    EXPECT_EQ(a.generation(), 1u);
    // The value is the number of the generation that last improved the front, so it stays 0 while
    // the generation counter moves to 1.
    EXPECT_EQ(a.last_improvement(), 0u);
    ASSERT_EQ(a.front().size(), 3u);
    EXPECT_EQ(a.front()[0].age, 1u);
    // A child that dominates: the front gains.
    a.ask();
    std::vector<Scores> good(a.state().pending.size(), sc({9, 9}));
    ASSERT_FALSE(good.empty());
    // {0, 0} dominates every other score in play, so the front shrinks to this one member, and
    // generation 2 is recorded as the last improvement.
    good[0] = sc({0, 0});
    ASSERT_TRUE(a.tell(good));
    EXPECT_EQ(a.last_improvement(), 2u);
    EXPECT_EQ(a.front().size(), 1u);
}

TEST(SmsEmoaStep, AllInfeasibleAndAllFailed) {
    Algo a = built(4, 6, 5, {Min, Min}, 4);
    a.ask();
    ASSERT_TRUE(a.tell(std::vector<Scores>{sc({0, 0}, 3), sc({1, 1}, 1), sc({2, 2}, 1),
                                           sc({3, 3}, 2)}));
    EXPECT_EQ(a.front().size(), 2u);  // the least violation only
    a.ask();
    std::vector<Scores> t(a.state().pending.size(), Scores::failed(2));
    ASSERT_TRUE(a.tell(t));
    EXPECT_EQ(a.population().size(), 4u);
    // Failed children rank behind every infeasible parent, so none enters the population and the
    // front does not gain.
    for (const auto& m : a.population().individuals) EXPECT_FALSE(m.fitness->is_failed());
    EXPECT_EQ(a.last_improvement(), 0u);
    // All failed from the start: the front holds every distinct genome.
    Algo f = built(3, 6);
    f.ask();
    ASSERT_TRUE(f.tell(std::vector<Scores>(3, Scores::failed(2))));
    // If every score has failed, none is better than another, so the front is not empty but holds
    // all three members.
    EXPECT_EQ(f.front().size(), 3u);
}

// ---- runs through the engine -------------------------------------------------------------------

using ProblemPtr = std::shared_ptr<const multi::problems::DynMultiProblem>;

// The engine takes over the algorithm, while the problem is only shared, so the caller can go on
// evaluating the resulting front with it.
RunResult run_engine(std::unique_ptr<Algo> a, ProblemPtr p, std::uint64_t generations) {
    return multi_check::run_engine(
        std::move(a), std::make_unique<multi::problems::ProblemFitness>(std::move(p)), generations);
}

ProblemPtr zdt1() {
    return std::make_shared<multi::problems::Boxed<multi::problems::zdt::Zdt1>>(
        multi::problems::zdt::Zdt1(12));
}
ProblemPtr dtlz2() {
    return std::make_shared<multi::problems::Boxed<multi::problems::dtlz::Dtlz2>>(
        multi::problems::dtlz::Dtlz2(3, 12));
}

TEST(SmsEmoaRun, SameFrontWithOneThreadAndMany) {
    for (auto p : {zdt1(), dtlz2()}) {
        const std::size_t m = p->objectives();
        // Each call builds a new algorithm from the same seed, so the two runs differ only in the
        // number of threads.
        auto make = [&] {
            return std::make_unique<Algo>(*Builder(p->real(), sbx(), pm(1.0 / 12),
                                                   std::vector<Objective>(m, Min))
                                               .population_size(30)
                                               .seed(7)
                                               .build());
        };
        RunResult many = run_engine(make(), p, 25);
        // Declared outside the block so that the result outlives the thread limit, which must end
        // before the next problem's many-thread run.
        RunResult one;
        {
            tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
            one = run_engine(make(), p, 25);
        }
        EXPECT_EQ(hex(one.state), hex(many.state)) << m;
        EXPECT_EQ(one.front, many.front);
        // 30 evaluations for the initial population and 30 for each of 25 generations make 30 * 26
        // = 780.
        EXPECT_EQ(many.evaluations, 30u * 26u);
        EXPECT_GE(many.front.size(), 5u);
        for (std::size_t i = 0; i < many.front.size(); ++i) {
            for (std::size_t j = 0; j < many.front.size(); ++j) {
                if (i == j) continue;
                EXPECT_FALSE(many.front[i] == many.front[j]);
                // The scores are evaluated again from the genomes. Both orders of each pair are
                // visited, because domination is not symmetric.
                EXPECT_FALSE(multi::pareto::dominates(p->evaluate(many.front[i]),
                                                      p->evaluate(many.front[j]),
                                                      std::vector<Objective>(m, Min)));
            }
        }
    }
}

TEST(SmsEmoaRun, FourObjectivesRepeat) {
    // Four objectives bring the slab-wise parallel contributions into a whole run, and six
    // children for sixteen places make each generation cut its population.
    auto p = std::make_shared<multi::problems::Boxed<multi::problems::dtlz::Dtlz2>>(
        multi::problems::dtlz::Dtlz2(4, 8));
    auto make = [&] {
        return std::make_unique<Algo>(
            *Builder(p->real(), sbx(), pm(0.125), std::vector<Objective>(4, Min))
                 .population_size(16)
                 .offspring(6)
                 .seed(3)
                 .build());
    };
    RunResult many = run_engine(make(), p, 6);
    // Created only after the many-thread run; it then holds until the end of the test.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    RunResult one = run_engine(make(), p, 6);
    EXPECT_EQ(hex(one.state), hex(many.state));
}

// The initial population's random genomes, shared over the pool in ranges
// that each start their stream where their words begin, are those drawn one
// by one after the given genomes, and the stream ends where theirs does.
TEST(SmsEmoaBuild, RandomGenomesAsDrawnOneByOne) {
    struct Case {
        std::size_t population, genes, given;
    };
    // The sizes cover a large even split, an odd count with some genomes given, a single random
    // genome left after 63 given ones, the smallest population, and many genomes of one gene each.
    for (const Case c : {Case{1000, 30, 0}, Case{257, 7, 3}, Case{64, 2, 63}, Case{2, 1, 0},
                         Case{5000, 1, 1}}) {
        std::vector<genome::real::Range> ranges;
        for (std::size_t g = 0; g < c.genes; ++g) {
            // Every gene has its own range, [-1, 0.25] then [-2, 0.75] and so on, so a genome read
            // from the wrong place in the stream cannot pass unnoticed. Zero lies inside each
            // range, which makes the all-zero given genomes valid.
            ranges.push_back({-1.0 - double(g), 0.5 * double(g) + 0.25});
        }
        const Real rep = *Real::make(ranges);
        std::vector<Reals> given;
        for (std::size_t i = 0; i < c.given; ++i) given.push_back(Reals(std::vector(c.genes, 0.0)));
        // The reference stream starts from the builder's seed and is not advanced for the given
        // genomes, which use no draws.
        StreamRng want_rng = StreamRng::seed_from_u64(41);
        std::vector<Reals> want = given;
        while (want.size() < c.population) want.push_back(rep.random_genome(want_rng));
        for (std::size_t threads : {1, 8}) {
            SCOPED_TRACE(testing::Message() << c.population << " of " << c.genes << " genes, "
                                            << c.given << " given, " << threads << " threads");
            parallel::ThreadLimit limit(threads);
            const std::vector<Objective> senses{Min, Min};
            Algo a = *Builder(rep, sbx(), pm(0.2), senses)
                          .population_size(c.population)
                          .seed(41)
                          .initial_genomes(given)
                          .build();
            const auto& members = a.state().population.individuals;
            ASSERT_EQ(members.size(), c.population);
            for (std::size_t i = 0; i < c.population; ++i) {
                ASSERT_EQ(members[i].genome, want[i]) << "genome " << i;
            }
            EXPECT_TRUE(a.state().rng == want_rng);
            StreamRng after = a.state().rng;
            // The next output is compared as well as the state. It is taken from copies, because
            // `want_rng` serves both thread counts and must stay where the last genome left it.
            EXPECT_EQ(after.next_u64(), StreamRng(want_rng).next_u64());
        }
    }
}

// ---- the saved state ---------------------------------------------------------------------------

}  // namespace

}  // namespace test_sms_emoa
