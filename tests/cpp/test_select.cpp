// Selection operators: sort keys, tournaments, proportional, rank, truncation,
// lexicographic and Tarpeian selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "fitness.hpp"
#include "genome/real.hpp"
#include "individual.hpp"
#include "operator/operator.hpp"
#include "operator/select.hpp"
#include "population.hpp"
#include "rng.hpp"

namespace test_select {

using namespace brenvald;
using namespace brenvald::op::select;
using fitness::Fitness;
using fitness::Objective;
using genome::real::Reals;
using individual::Individual;
using rng::StreamRng;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr auto MAX = Objective::Maximize;
constexpr auto MIN = Objective::Minimize;

using Ind = Individual<Reals>;
using Pop = std::vector<Ind>;
using Fit = std::optional<Fitness>;

// A NaN value becomes Fitness::invalid() and the violation is then ignored, so the tables can
// write fit(NaN) for an invalid evaluation. With the default violation of 0.0 the result is
// feasible.
Fit fit(double value, double violation = 0.0) {
    if (std::isnan(value)) return Fitness::invalid();
    return *Fitness::constrained(value, violation);
}
// No evaluation at all, a different state from fit(NaN), though both get the same sort key of 0
// and neither can win a contest under beats().
const Fit NONE = std::nullopt;

// One individual per evaluation; genome sizes 1 unless given.
Pop make(const std::vector<Fit>& fits, const std::vector<std::size_t>& sizes = {}) {
    Pop p;
    // When sizes is given it must have an entry for each evaluation, because sizes[i] is read
    // unchecked. The genomes hold only zeros: the selections under test look at fitness and genome
    // length.
    for (std::size_t i = 0; i < fits.size(); ++i) {
        const std::size_t n = sizes.empty() ? 1 : sizes[i];
        p.emplace_back(Reals(std::vector<double>(n, 0.0)), fits[i], 0);
    }
    return p;
}

// The same seed gives the same draws. The tests rely on this: they run a selection on one stream
// and replay the expected draws on an equal one.
StreamRng stream(std::uint64_t seed = 7) { return StreamRng::seed_from_u64(seed); }

// The comparison of the tournaments read directly on evaluations.
bool beats(const Fit& c, const Fit& i, Objective o) {
    // True only when the challenger c is strictly better than the incumbent i, so a tie keeps the
    // incumbent. An absent or NaN challenger loses even to another invalid one, which is why
    // validity of c is tested first.
    const bool vc = c && !std::isnan(c->value());
    const bool vi = i && !std::isnan(i->value());
    if (!vc) return false;
    if (!vi) return true;
    // Violation is compared before value and ignores the objective: a feasible -9.0 beats 5.0 with
    // violation 0.1 even when maximizing. Values count only between equal violations.
    if (c->violation() != i->violation()) return c->violation() < i->violation();
    if (c->value() == i->value()) return false;
    return o == MAX ? c->value() > i->value() : c->value() < i->value();
}

// A population mixing every kind of evaluation, ties included.
Pop mixed(std::size_t n, std::uint64_t seed) {
    // The population depends only on n and seed, so a failure can be reproduced from the seed. The
    // few possible values make ties common: feasible ones run from -2 to 2, constrained ones from
    // 0 to 3 with violation 0, 0.5 or 1.
    StreamRng r = stream(seed);
    std::vector<Fit> fits;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < n; ++i) {
        switch (r.below(6)) {
            case 0:
                fits.push_back(NONE);
                break;
            case 1:
                fits.push_back(fit(NaN));
                break;
            case 2:
                fits.push_back(fit(static_cast<double>(r.below(4)), 0.5 * r.below(3)));
                break;
            // Draws 3, 4 and 5 land here, so about half of the individuals are plainly feasible
            // and the rest split between absent, NaN and constrained.
            default:
                fits.push_back(fit(static_cast<double>(r.below(5)) - 2.0));
                break;
        }
        // Genome sizes run from 1 to 4, so size ties are common as well.
        sizes.push_back(1 + r.below(4));
    }
    return make(fits, sizes);
}

// Maps u in [0, 1) to an index by running sums, as a slow reference for the wheel. With weights
// {0, 3, 0, 1} the total is 4: u = 0.5 gives x = 2, first exceeded at index 1, and u = 0.75 gives
// x = 3, first exceeded at index 3.
std::size_t index_of_draw(double u, const std::vector<double>& weights) {
    double total = 0.0;
    for (double w : weights) total += w;
    const double x = u * total;
    double c = 0.0;
    // The last index with a positive weight is the fallback when rounding leaves no running sum
    // above x, so trailing zero weights can't be returned.
    std::size_t last = 0;
    for (std::size_t i = 0; i < weights.size(); ++i)
        if (weights[i] > 0.0) last = i;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        c += weights[i];
        // The comparison is strict, so at u = 0 a leading zero weight is skipped: its running sum
        // of 0 isn't above x = 0.
        if (c > x) return i > last ? last : i;
    }
    return last;
}

}  // namespace

TEST(SortKeys, Examples) {
    struct Case {
        Fit f;
        Objective o;
        // The 128-bit key is checked as two 64-bit halves: the violation sits in the high one and
        // the value in the low one, so comparing keys as integers compares violations first.
        std::uint64_t high, low;
    };
    // The high half is the complement of the violation's bits: 0.5 is 0x3FE0000000000000, giving
    // 0xC01FFFFFFFFFFFFF. For the low half, a positive score gets its sign bit flipped and a
    // negative one is complemented, after negating the value when minimizing: 1.5 under MIN
    // becomes -1.5, 0xBFF8000000000000, whose complement is 0x4007FFFFFFFFFFFF.
    const Case cases[] = {
        {fit(1.5), MAX, 0xFFFFFFFFFFFFFFFF, 0xBFF8000000000000},
        {fit(1.5), MIN, 0xFFFFFFFFFFFFFFFF, 0x4007FFFFFFFFFFFF},
        {fit(-2.0, 0.5), MAX, 0xC01FFFFFFFFFFFFF, 0x3FFFFFFFFFFFFFFF},
        {fit(-2.0, 0.5), MIN, 0xC01FFFFFFFFFFFFF, 0xC000000000000000},
        {NONE, MAX, 0, 0},
        {fit(NaN), MIN, 0, 0},
    };
    for (const auto& c : cases) {
        const Key k = sort_key(c.f, c.o);
        EXPECT_EQ(static_cast<std::uint64_t>(k >> 64), c.high);
        EXPECT_EQ(static_cast<std::uint64_t>(k), c.low);
    }
}

TEST(SortKeys, OrderFeasibilityViolationValue) {
    // Worst to best when maximizing.
    const std::vector<Fit> ascending = {fit(NaN),      fit(100.0, 2.0), fit(-INF, 0.5),
                                        fit(1.0, 0.5), fit(-INF),       fit(-1.0),
                                        fit(0.0),      fit(1e-300),     fit(INF)};
    // Comparing neighbours is enough, since strict order carries over to all pairs. The list puts
    // 100.0 with violation 2.0 below -INF with violation 0.5, so no value can make up for a larger
    // violation.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_LT(sort_key(ascending[i], MAX), sort_key(ascending[i + 1], MAX)) << i;
    }
    EXPECT_EQ(sort_key(NONE, MAX), sort_key(fit(NaN), MAX));
    EXPECT_GT(sort_key(fit(-1.0), MIN), sort_key(fit(0.0), MIN));
    EXPECT_GT(sort_key(fit(5.0, 0.25), MIN), sort_key(fit(-5.0, 0.5), MIN));
    // Even with an enormous violation a valid evaluation must stay above 0, the key shared by
    // absent and NaN evaluations. Otherwise the two groups could tie.
    EXPECT_GT(sort_key(fit(7.0, 1e300), MIN), 0u);
}

// An empty population gives an empty result even when 5 picks are asked for, as there is no index
// to return. The stream must not move either, or later draws of a run would shift.
TEST(Selections, EmptyPopulationDrawsNothing) {
    const Pop empty;
    auto inner = Tournament{3};
    // make() returns a result that can hold an error, so it is dereferenced here; 0.5 lies in the
    // accepted range.
    auto tarpeian = *Tarpeian<Tournament>::make(inner, 0.5);
    for (std::size_t count : {0, 1, 5}) {
        for (Objective o : {MAX, MIN}) {
            StreamRng r = stream();
            const auto before = r.word_position();
            EXPECT_TRUE(Tournament{3}.select(empty, o, count, r).empty());
            // The extra parentheses are needed because the preprocessor splits macro arguments at
            // commas inside braces, though not at commas inside parentheses.
            EXPECT_TRUE((DoubleTournament{2, 1.5, true}.select(empty, o, count, r).empty()));
            EXPECT_TRUE((DoubleTournament{2, 1.5, false}.select(empty, o, count, r).empty()));
            EXPECT_TRUE(
                (LexicographicTournament{2, std::nullopt}.select(empty, o, count, r).empty()));
            EXPECT_TRUE((LexicographicTournament{2, 0.5}.select(empty, o, count, r).empty()));
            EXPECT_TRUE(Roulette{}.select(empty, o, count, r).empty());
            EXPECT_TRUE(StochasticUniversalSampling{}.select(empty, o, count, r).empty());
            EXPECT_TRUE(Rank{1.5}.select(empty, o, count, r).empty());
            EXPECT_TRUE(Truncation{0.5}.select(empty, o, count, r).empty());
            EXPECT_TRUE(Uniform{}.select(empty, o, count, r).empty());
            EXPECT_TRUE(tarpeian.select(empty, o, count, r).empty());
            EXPECT_EQ(r.word_position(), before);
        }
    }
}

TEST(Selections, CountZeroDrawsNothing) {
    // The population is not empty here, so count alone must stop the selections before they draw,
    // including the starting pointer of the universal sampling.
    const Pop p = mixed(20, 3);
    StreamRng r = stream();
    const auto before = r.word_position();
    EXPECT_TRUE(Tournament{3}.select(p, MAX, 0, r).empty());
    EXPECT_TRUE((DoubleTournament{2, 1.2, true}.select(p, MAX, 0, r).empty()));
    EXPECT_TRUE((LexicographicTournament{3, 0.3}.select(p, MAX, 0, r).empty()));
    EXPECT_TRUE(Roulette{}.select(p, MAX, 0, r).empty());
    EXPECT_TRUE(StochasticUniversalSampling{}.select(p, MAX, 0, r).empty());
    EXPECT_TRUE(Rank{2.0}.select(p, MAX, 0, r).empty());
    EXPECT_TRUE(Truncation{0.3}.select(p, MAX, 0, r).empty());
    EXPECT_EQ(r.word_position(), before);
}

TEST(Tournament, MatchesTheDirectRuleDrawForDraw) {
    // Both ways of comparing (keys for many comparisons, direct for few)
    // against a reference that reads the rule on the evaluations.
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        const Pop p = mixed(30, seed);
        for (Objective o : {MAX, MIN}) {
            for (std::uint64_t size : {1, 2, 5}) {
                // With size 5, 3 picks take 3 * 4 = 12 comparisons, fewer than the 30 individuals,
                // while 40 picks take 160. The two counts thus fall on both sides of the switch
                // between direct and keyed comparison.
                for (std::size_t count : {3, 40}) {
                    StreamRng r = stream(seed);
                    // The reference stream must be copied before select() advances r, so both
                    // start from the same state.
                    StreamRng ref = r;
                    auto got = Tournament{size}.select(p, o, count, r);
                    std::vector<std::size_t> want;
                    for (std::size_t k = 0; k < count; ++k) {
                        // The first contestant drawn is the incumbent and size - 1 challengers
                        // follow, one below(n) each. Contestants are drawn with replacement, so an
                        // individual can meet itself; beats() is then false and nothing changes.
                        std::size_t inc = ref.below(p.size());
                        for (std::uint64_t c = 1; c < size; ++c) {
                            std::size_t ch = ref.below(p.size());
                            if (beats(p[ch].fitness, p[inc].fitness, o)) inc = ch;
                        }
                        want.push_back(inc);
                    }
                    EXPECT_EQ(got, want) << seed << " " << size << " " << count;
                    // Equal picks alone would miss an extra or absent draw after the last pick.
                    // Comparing the final stream states catches it.
                    EXPECT_EQ(r, ref);
                }
            }
        }
    }
}

TEST(Tournament, KeyedAndDirectGiveTheSamePicks) {
    const Pop p = mixed(10, 11);
    StreamRng a = stream(5);
    StreamRng b = stream(5);
    auto four = Tournament{3}.select(p, MIN, 4, a);  // 4 * 2 < 10: direct
    auto five = Tournament{3}.select(p, MIN, 5, b);  // 5 * 2 = 10: keyed
    // This has to be an ASSERT: with fewer than four picks, begin() + 4 below would run past the
    // end.
    ASSERT_EQ(five.size(), 5u);
    // Picks are drawn one after the other, so asking for five only extends the result for four.
    // That lets the two ways of comparing be checked on a shared prefix.
    EXPECT_EQ(four, std::vector<std::size_t>(five.begin(), five.begin() + 4));
}

// The population has members and count is 1, so the early empty result can't hide the check. In
// LexicographicTournament and DoubleTournament too, the first field is a tournament size and 0 is
// refused by throwing Bug.
TEST(Tournament, SizeZeroIsABugNotAnEndlessLoop) {
    const Pop p = mixed(5, 1);
    StreamRng r = stream();
    EXPECT_THROW(Tournament{0}.select(p, MAX, 1, r), Bug);
    EXPECT_THROW((LexicographicTournament{0, std::nullopt}.select(p, MAX, 1, r)), Bug);
    EXPECT_THROW((DoubleTournament{0, 1.0, false}.select(p, MAX, 1, r)), Bug);
}

// select() takes either a Population or a plain vector of individuals, and wrapping must change
// neither picks nor draws. Both streams start from the same seed.
TEST(Selections, TakeAPopulation) {
    population::Population<Reals> pop(mixed(8, 4));
    StreamRng a = stream(), b = stream();
    EXPECT_EQ(Tournament{2}.select(pop, MIN, 6, a),
              Tournament{2}.select(pop.individuals, MIN, 6, b));
}

TEST(Tournament, ShuffledDealsTheContestantsFromShuffles) {
    const Pop p = mixed(12, 3);
    const std::size_t n = p.size();
    for (Objective o : {MAX, MIN}) {
        // Draw for draw: contestants dealt in turn, a new shuffle once one is out.
        for (std::uint64_t size : {1, 2, 5}) {
            StreamRng r = stream(9);
            StreamRng ref = r;
            const auto got = Tournament{size}.select_shuffled(p, o, 30, r);
            std::vector<std::size_t> deck(n);
            // Starting with the deck fully dealt makes the first call to deal() shuffle. Each call
            // of select_shuffled likewise begins with a new deck.
            std::size_t dealt = n;
            auto deal = [&] {
                if (dealt == n) {
                    // The deck is reset to 0, 1, 2, ... before each shuffle. Shuffling the
                    // previous order instead would use the same draws but give other contestants.
                    std::iota(deck.begin(), deck.end(), std::size_t{0});
                    ref.shuffle(std::span<std::size_t>(deck));
                    dealt = 0;
                }
                return deck[dealt++];
            };
            std::vector<std::size_t> want;
            // 30 tournaments of 5 deal 150 contestants from decks of 12, so some tournaments
            // straddle two shuffles. An individual can then meet itself, which leaves the
            // incumbent in place.
            for (int k = 0; k < 30; ++k) {
                std::size_t inc = deal();
                for (std::uint64_t c = 1; c < size; ++c) {
                    const std::size_t ch = deal();
                    if (beats(p[ch].fitness, p[inc].fitness, o)) inc = ch;
                }
                want.push_back(inc);
            }
            EXPECT_EQ(got, want) << size;
            EXPECT_EQ(r, ref);
        }
        // Tournaments of 1: each pool's worth of picks takes every member once.
        StreamRng r = stream(4);
        const auto once = Tournament{1}.select_shuffled(p, o, 3 * n, r);
        for (std::size_t at = 0; at < 3 * n; at += n) {
            // A block of 12 picks, once sorted, must equal 0 to 11: no member is missing and none
            // is taken twice before the next shuffle.
            std::vector<std::size_t> part(once.begin() + at, once.begin() + at + n);
            std::sort(part.begin(), part.end());
            std::vector<std::size_t> all(n);
            std::iota(all.begin(), all.end(), std::size_t{0});
            EXPECT_EQ(part, all);
        }
        // A tournament of the whole pool holds every member: the best always wins.
        for (std::size_t w : Tournament{n}.select_shuffled(p, o, 5, r)) {
            // The check is that nobody beats the winner, not that one given index wins, because
            // several members can tie for best and the shuffle decides which of them is dealt
            // first.
            for (std::size_t i = 0; i < n; ++i) EXPECT_FALSE(beats(p[i].fitness, p[w].fitness, o));
        }
    }
    StreamRng r = stream();
    EXPECT_THROW(Tournament{0}.select_shuffled(p, MAX, 1, r), Bug);
}

// With one contestant there is nothing to compare, so fitness has no influence and each pick costs
// one below(n), just as in uniform_indices.
TEST(Tournament, SizeOneIsTheRandomSelection) {
    const Pop p = mixed(17, 2);
    StreamRng a = stream();
    StreamRng b = stream();
    EXPECT_EQ(Tournament{1}.select(p, MAX, 9, a), uniform_indices(p.size(), 9, b));
    EXPECT_EQ(a, b);
}

TEST(Tournament, Comparisons) {
    struct Case {
        Fit first, second;
        Objective o;
        // The expected index in a population of two, where individual 0 is the incumbent and 1 the
        // challenger. Rows that tie, such as 4.0 against 4.0 or absent against NaN, expect 0.
        std::size_t winner;  // 0: the first drawn
    };
    const Case cases[] = {
        {fit(1.0), fit(2.0), MAX, 1},
        {fit(1.0), fit(2.0), MIN, 0},
        {fit(5.0, 0.1), fit(-9.0), MAX, 1},
        {fit(NaN), fit(-9.0, 3.0), MAX, 1},
        {NONE, fit(NaN), MAX, 0},
        {fit(NaN), NONE, MIN, 0},
        {fit(2.0, 0.5), fit(-3.0, 0.25), MIN, 1},
        {fit(4.0), fit(4.0), MAX, 0},
    };
    for (const auto& c : cases) {
        const Pop p = make({c.first, c.second});
        // Find a stream whose first two draws pick 0 then 1.
        for (std::uint64_t seed = 0;; ++seed) {
            StreamRng probe = stream(seed);
            if (probe.below(2) != 0 || probe.below(2) != 1) continue;
            StreamRng r = stream(seed);
            EXPECT_EQ(Tournament{2}.select(p, c.o, 1, r), std::vector<std::size_t>{c.winner});
            break;
        }
    }
}

TEST(DoubleTournament, ParsimonyTwoAlwaysPrefersTheSmaller) {
    const Pop p = make({fit(1.0), fit(1.0)}, {3, 1});
    // size_first with fitness_size 1: one size tournament per pick; every
    // contest of different sizes goes to individual 1.
    StreamRng s = stream();
    StreamRng ref = s;
    auto picks = DoubleTournament{1, 2.0, true}.select(p, MAX, 50, s);
    for (std::size_t k = 0; k < 50; ++k) {
        const std::size_t a = ref.below(2);
        const std::size_t b = ref.below(2);
        // Drawing the same individual twice leaves no size difference, so a is kept. In the other
        // cases the genomes have 3 and 1 genes and the smaller, individual 1, wins with
        // probability 2.0 / 2 = 1.
        EXPECT_EQ(picks[k], a == b ? a : 1u);
    }
    EXPECT_EQ(s, ref);  // parsimony 2 draws nothing for its contests
}

TEST(DoubleTournament, DrawsOfTheContests) {
    // fitness_size 1, size_first false: two single draws, then a contest that
    // draws one 64-bit word (parsimony 1: the top bit) when the sizes differ.
    const Pop p = make({fit(1.0), fit(2.0), fit(3.0)}, {1, 1, 4});
    StreamRng r = stream(9);
    StreamRng ref = r;
    auto picks = DoubleTournament{1, 1.0, false}.select(p, MAX, 40, r);
    for (std::size_t k = 0; k < 40; ++k) {
        const std::size_t w1 = ref.below(3);
        const std::size_t w2 = ref.below(3);
        std::size_t want = w1;
        // Only individual 2 has another size, so a contest needs a draw when exactly one of the
        // two is 2. Between 0 and 1, or an individual and itself, the first winner stays and the
        // stream doesn't move.
        if (w1 != w2 && (w1 == 2) != (w2 == 2)) {
            // Parsimony 1 gives the smaller genome a chance of 1 / 2: a top bit of 0 picks it, a
            // top bit of 1 picks individual 2.
            const bool smaller = (ref.next_u64() >> 63) == 0;
            const std::size_t small = w1 == 2 ? w2 : w1;
            want = smaller ? small : std::size_t{2};
        }
        EXPECT_EQ(picks[k], want) << k;
    }
    EXPECT_EQ(r, ref);
}

TEST(DoubleTournament, SizeFirstFeedsTheFitnessTournament) {
    const Pop p = make({fit(1.0), fit(9.0), fit(3.0), fit(3.0)}, {2, 5, 2, 1});
    const double parsimony = 1.4;
    StreamRng r = stream(4);
    StreamRng ref = r;
    auto picks = DoubleTournament{3, parsimony, true}.select(p, MAX, 30, r);
    // The smaller genome wins a size contest with probability parsimony / 2, here 1.4 * 0.5 = 0.7.
    const rng::Chance chance(parsimony * 0.5);
    auto size_tournament = [&] {
        // Declarators are initialized from left to right, so a is the first draw and b the second.
        // This order matters, as equal sizes return a.
        std::size_t a = ref.below(4), b = ref.below(4);
        const auto sa = p[a].genome.len(), sb = p[b].genome.len();
        if (sa == sb) return a;
        const std::size_t smaller = sa < sb ? a : b, larger = sa < sb ? b : a;
        return chance.test(ref) ? smaller : larger;
    };
    for (std::size_t k = 0; k < 30; ++k) {
        // Each of the three contestants of the fitness tournament is itself the winner of a size
        // contest. One pick therefore costs six index draws, plus a chance draw for each contest
        // between different sizes.
        std::size_t inc = size_tournament();
        for (int c = 1; c < 3; ++c) {
            std::size_t ch = size_tournament();
            if (beats(p[ch].fitness, p[inc].fitness, MAX)) inc = ch;
        }
        EXPECT_EQ(picks[k], inc) << k;
    }
    EXPECT_EQ(r, ref);
}

TEST(RatioBuckets, Examples) {
    std::vector<Key> distinct;
    // Buckets are filled from the worst key up, each taking the given share of what is left. At
    // ratio 0.5 the ten keys split into 5, then 2.5 rounded up to 3, then 1 and 1, numbered 0 to
    // 3, so a higher number is better.
    for (int i = 0; i < 10; ++i) distinct.push_back(sort_key(fit(9.0 - i), MAX));
    // Keys fall with the index: the worst five are indices 5..9.
    EXPECT_EQ(ratio_buckets(distinct, 0.5),
              (std::vector<std::uint32_t>{3, 2, 1, 1, 1, 0, 0, 0, 0, 0}));
    // At ratio 1.0 the first bucket takes everything, so fitness no longer tells individuals
    // apart.
    EXPECT_EQ(ratio_buckets(distinct, 1.0), std::vector<std::uint32_t>(10, 0));
    // A tiny ratio still puts at least one key in a bucket, so distinct keys get a bucket each and
    // keep their full order.
    EXPECT_EQ(ratio_buckets(distinct, 1e-9),
              (std::vector<std::uint32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_TRUE(ratio_buckets({}, 0.5).empty());
    // Equal keys are never split: the first bucket grows to hold them.
    const Key a = sort_key(fit(1.0), MAX), b = sort_key(fit(2.0), MAX);
    // A fifth of 5 keys is 1, but the three copies of a must stay together, so bucket 0 holds all
    // three. The two copies of b then share bucket 1 for the same reason.
    EXPECT_EQ(ratio_buckets(std::vector<Key>{b, a, a, a, b}, 0.2),
              (std::vector<std::uint32_t>{1, 0, 0, 0, 1}));
}

TEST(LexicographicTournament, SizeBreaksFitnessTies) {
    // Both contestants drawn: 0 (size 3) then 1 (size 2), equal fitness.
    const Pop p = make({fit(1.0), fit(1.0), fit(1.0 + 1e-12)}, {3, 2, 1});
    for (std::uint64_t seed = 0;; ++seed) {
        StreamRng probe = stream(seed);
        if (probe.below(3) != 0 || probe.below(3) != 1) continue;
        StreamRng r = stream(seed);
        EXPECT_EQ((LexicographicTournament{2, std::nullopt}.select(p, MAX, 1, r)),
                  std::vector<std::size_t>{1});
        break;
    }
    // A better value wins whatever the size, without buckets.
    for (std::uint64_t seed = 0;; ++seed) {
        StreamRng probe = stream(seed);
        if (probe.below(3) != 2 || probe.below(3) != 1) continue;
        StreamRng r = stream(seed);
        // Minimizing is the telling case: 1.0 beats 1.0 + 1e-12 although individual 1 has the
        // larger genome, 2 against 1. A difference of 1e-12 is still a difference, so size isn't
        // consulted.
        EXPECT_EQ((LexicographicTournament{2, std::nullopt}.select(p, MIN, 1, r)),
                  std::vector<std::size_t>{1});
        StreamRng s = stream(seed);
        EXPECT_EQ((LexicographicTournament{2, std::nullopt}.select(p, MAX, 1, s)),
                  std::vector<std::size_t>{2});
        break;
    }
}

TEST(LexicographicTournament, AgreesWithTheReference) {
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        const Pop p = mixed(25, seed + 40);
        // A ratio of 1e-9 gives each distinct key its own bucket, so it must pick exactly as the
        // version without buckets does. One reference serves both.
        for (std::optional<double> ratio : {std::optional<double>{}, std::optional(1e-9)}) {
            for (std::size_t count : {4, 30}) {
                StreamRng r = stream(seed);
                StreamRng ref = r;
                auto got = LexicographicTournament{3, ratio}.select(p, MAX, count, r);
                for (std::size_t k = 0; k < count; ++k) {
                    std::size_t inc = ref.below(p.size());
                    for (int c = 1; c < 3; ++c) {
                        std::size_t ch = ref.below(p.size());
                        const Key kc = sort_key(p[ch].fitness, MAX);
                        const Key ki = sort_key(p[inc].fitness, MAX);
                        // Size decides only between equal keys, and strictly: with the same key
                        // and the same length the incumbent stays.
                        if (kc > ki || (kc == ki && p[ch].genome.len() < p[inc].genome.len()))
                            inc = ch;
                    }
                    EXPECT_EQ(got[k], inc);
                }
                EXPECT_EQ(r, ref);
            }
        }
    }
}

TEST(LexicographicTournament, RatioOneTakesTheSmallestGenome) {
    const Pop p = mixed(12, 5);
    StreamRng r = stream(3);
    StreamRng ref = r;
    // With a single bucket only genome length is compared, so even an absent or NaN evaluation can
    // win by being short. Equal lengths keep the incumbent.
    auto got = LexicographicTournament{4, 1.0}.select(p, MAX, 20, r);
    for (std::size_t k = 0; k < 20; ++k) {
        std::size_t inc = ref.below(12);
        for (int c = 1; c < 4; ++c) {
            std::size_t ch = ref.below(12);
            if (p[ch].genome.len() < p[inc].genome.len()) inc = ch;
        }
        EXPECT_EQ(got[k], inc);
    }
}

TEST(LexicographicTournament, SizeOneIsTheRandomSelection) {
    const Pop p = mixed(9, 1);
    // A lone contestant is never compared, so setting a ratio must not change the picks.
    for (std::optional<double> ratio : {std::optional<double>{}, std::optional(0.5)}) {
        StreamRng a = stream(), b = stream();
        EXPECT_EQ((LexicographicTournament{1, ratio}.select(p, MIN, 7, a)),
                  uniform_indices(9, 7, b));
    }
}

TEST(ProportionalWeights, Cases) {
    struct Case {
        std::vector<Fit> fits;
        Objective o;
        // The expected weights, or nullopt when the evaluations give no usable spread.
        std::optional<std::vector<double>> want;
    };
    using W = std::vector<double>;
    // A weight is the distance from the worst feasible value: 1, 2, 3 give 0, 1, 2 when maximizing
    // and 2, 1, 0 when minimizing. Infeasible, absent and NaN entries weigh 0 and don't set the
    // baseline. Infinite values turn the weights into 0 or 1: beside -INF, both 3 and 5 weigh 1.
    const Case cases[] = {
        {{fit(1), fit(2), fit(3)}, MAX, W{0, 1, 2}},
        {{fit(1), fit(2), fit(3)}, MIN, W{2, 1, 0}},
        {{fit(-INF), fit(3), fit(5)}, MAX, W{0, 1, 1}},
        {{fit(INF), fit(3), fit(INF)}, MAX, W{1, 0, 1}},
        {{fit(-INF), fit(-INF)}, MAX, W{1, 1}},
        {{fit(0), fit(5), fit(9, 0.5)}, MAX, W{0, 5, 0}},
        {{fit(0), NONE, fit(NaN), fit(4), fit(100, 1e-300)}, MAX, W{0, 0, 0, 4, 0}},
        {{fit(2), fit(2)}, MAX, std::nullopt},
        {{fit(2), NONE, fit(1, 1)}, MIN, std::nullopt},
        {{NONE, fit(NaN)}, MAX, std::nullopt},
    };
    for (const auto& c : cases) {
        const Pop p = make(c.fits);
        EXPECT_EQ(proportional_weights(p, c.o), c.want);
    }
}

TEST(ProportionalWeights, HugeScoresAreRescaled) {
    // The distance from -1e308 to 1e308 is 2e308, beyond the largest double, so unscaled weights
    // would overflow to infinity. Only ratios matter to the wheel: the middle value lies half way
    // and must keep half the weight of the best.
    const Pop p = make({fit(-1e308), fit(0), fit(1e308)});
    auto w = proportional_weights(p, MAX);
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)[0], 0.0);
    EXPECT_GT((*w)[1], 0.0);
    EXPECT_EQ((*w)[2], 2.0 * (*w)[1]);
}

TEST(Roulette, DrawsOnTheWheel) {
    const Pop p = make({fit(0), fit(3), NONE, fit(1), fit(0.5, 1.0), fit(0)});
    // The worst feasible value is 0, so 3 and 1 are their own weights; the infeasible 0.5 and the
    // absent evaluation weigh 0. The total is 4: u below 0.75 picks individual 1, the rest picks
    // 3.
    const std::vector<double> weights = {0, 3, 0, 1, 0, 0};
    StreamRng r = stream(21);
    StreamRng ref = r;
    auto got = Roulette{}.select(p, MAX, 200, r);
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k], index_of_draw(ref.u53(), weights));
        EXPECT_TRUE(got[k] == 1 || got[k] == 3);
    }
    EXPECT_EQ(r, ref);
}

TEST(Roulette, ZeroWeightsAtTheEndAreNeverChosen) {
    // The weights are {0, 5, 0}: the worst feasible one and the infeasible one both weigh 0, so
    // only index 1 may come up in either selection.
    const Pop p = make({fit(0), fit(5), fit(1, 2)});
    StreamRng r = stream();
    for (std::size_t i : Roulette{}.select(p, MAX, 100, r)) EXPECT_EQ(i, 1u);
    for (std::size_t i : StochasticUniversalSampling{}.select(p, MAX, 100, r)) EXPECT_EQ(i, 1u);
}

TEST(Roulette, WithoutWeightsFallsBackToUniform) {
    // Three ways to have no weights: no valid evaluation, a single feasible one, and feasible
    // values that are all equal. The draws must then be those of uniform_indices, not draws on a
    // wheel.
    for (const auto& fits : std::vector<std::vector<Fit>>{
             {NONE, NONE, fit(NaN)}, {fit(3), NONE, NONE}, {fit(2), fit(2), fit(1, 1)}}) {
        const Pop p = make(fits);
        StreamRng a = stream(), b = stream(), c = stream();
        auto want = uniform_indices(p.size(), 11, c);
        EXPECT_EQ(Roulette{}.select(p, MIN, 11, a), want);
        EXPECT_EQ(StochasticUniversalSampling{}.select(p, MIN, 11, b), want);
    }
}

TEST(StochasticUniversalSampling, PointersThenShuffle) {
    const std::vector<double> weights = {1, 0, 2, 1};
    const Pop p = make({fit(2), fit(1), fit(3), fit(2)});
    StreamRng r = stream(8);
    StreamRng ref = r;
    auto got = StochasticUniversalSampling{}.select(p, MAX, 8, r);
    const double spacing = 4.0 / 8.0;
    const double start = ref.u53() * spacing;
    std::vector<std::size_t> want;
    for (std::size_t k = 0; k < 8; ++k) {
        // Pointer k lies at k * 0.5 + start on a wheel of total 4. index_of_draw multiplies by the
        // total again, hence the division by 4.0, which is exact in binary.
        want.push_back(index_of_draw((static_cast<double>(k) * spacing + start) / 4.0, weights));
    }
    // The pointers run along the wheel, so the picks come out in index order; this shuffle from
    // the end removes that order. It costs seven draws, from below(8) down to below(2).
    for (std::size_t m = 8; m >= 2; --m) std::swap(want[m - 1], want[ref.below(m)]);
    EXPECT_EQ(got, want);
    EXPECT_EQ(r, ref);
    // Every individual gets its expected share exactly: 2, 0, 4, 2.
    std::vector<int> counts(4, 0);
    for (std::size_t i : got) ++counts[i];
    // The start is below 0.5, so pointers 0 and 1 fall in [0, 1) for individual 0, pointers 2 to 5
    // in [1, 3) for individual 2, and 6 and 7 in [3, 4) for individual 3.
    EXPECT_EQ(counts, (std::vector<int>{2, 0, 4, 2}));
}

TEST(StochasticUniversalSampling, CountOneDrawsOnce) {
    const Pop p = make({fit(1), fit(2), fit(3)});
    StreamRng r = stream();
    StreamRng ref = r;
    auto got = StochasticUniversalSampling{}.select(p, MAX, 1, r);
    // One word pays for the starting pointer, and shuffling a single pick draws nothing.
    ref.next_u64();
    EXPECT_EQ(r, ref);
    EXPECT_NE(got[0], 0u);
    // Two equal weights, count 2: both once, order set by the one exchange.
    const Pop q = make({fit(INF), fit(INF)});
    StreamRng s = stream();
    auto two = StochasticUniversalSampling{}.select(q, MAX, 2, s);
    std::sort(two.begin(), two.end());
    EXPECT_EQ(two, (std::vector<std::size_t>{0, 1}));
}

TEST(Rank, Weights) {
    auto weights = [](const std::vector<Fit>& fits, double s) {
        return rank_weights(make(fits), MAX, s);
    };
    // Weights rise linearly from 2 - s for the worst to s for the best. With s = 1.5 and five
    // individuals they go from 0.5 to 1.5 in steps of 0.25, so the second worst, 2, gets 0.75. At
    // s = 1 all weights are equal.
    EXPECT_EQ(weights({fit(5), fit(1), fit(3), fit(2), fit(4)}, 1.5),
              (std::vector<double>{1.5, 0.5, 1.0, 0.75, 1.25}));
    EXPECT_EQ(weights({fit(1), fit(2), fit(3)}, 2.0), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(weights({fit(1), fit(2), fit(3)}, 1.0), (std::vector<double>{1, 1, 1}));
    // Two tied at the bottom share rank 0.5.
    EXPECT_EQ(weights({NONE, fit(NaN), fit(1)}, 2.0), (std::vector<double>{0.5, 0.5, 2.0}));
    // Four tied individuals share the mean rank 1.5, half way between 0 and 3, so each gets the
    // middle weight 1.0.
    EXPECT_EQ(weights({NONE, NONE, NONE, NONE}, 1.5), (std::vector<double>(4, 1.0)));
    // Infeasible below feasible, the smaller violation above.
    EXPECT_EQ(weights({fit(9, 2), fit(-9), fit(0, 1)}, 2.0), (std::vector<double>{0, 2, 1}));
}

TEST(Rank, DrawsAsTheRouletteDoes) {
    const Pop p = mixed(15, 8);
    const auto weights = rank_weights(p, MIN, 1.8);
    StreamRng r = stream(2);
    StreamRng ref = r;
    auto got = Rank{1.8}.select(p, MIN, 30, r);
    for (std::size_t k = 0; k < 30; ++k) EXPECT_EQ(got[k], index_of_draw(ref.u53(), weights));
    // Pressure 2 on three distinct: the worst is never chosen.
    const Pop q = make({fit(1), fit(2), fit(3)});
    StreamRng s = stream();
    // At pressure 2 the worst weighs 2 - 2 = 0, which takes it off the wheel.
    for (std::size_t i : Rank{2.0}.select(q, MAX, 100, s)) EXPECT_NE(i, 0u);
}

TEST(Rank, SmallPopulations) {
    const Pop one = make({fit(1)});
    StreamRng r = stream();
    StreamRng ref = r;
    EXPECT_EQ(Rank{1.5}.select(one, MAX, 4, r), std::vector<std::size_t>(4, 0));
    // With one individual there are no ranks to spread, and the expected draws are one below(1)
    // per pick instead of a draw on the wheel.
    for (int k = 0; k < 4; ++k) ref.below(1);
    EXPECT_EQ(r, ref);
}

TEST(Truncation, Parents) {
    struct Case {
        std::size_t n;
        double fraction;
        std::size_t k;
    };
    // The count is fraction * n rounded up, and at least 1. The first row guards against rounding
    // error: 100 * 0.07 comes out slightly above 7 in doubles, and a plain ceil would give 8.
    const Case cases[] = {{100, 0.07, 7}, {49, 0.1, 5}, {3, 0.1, 1},  {10, 1.0, 10},
                          {7, 0.5, 4},    {1, 0.01, 1}, {10, 0.3, 3}, {1000, 0.001, 1}};
    for (const auto& c : cases) EXPECT_EQ(Truncation{c.fraction}.parents(c.n), c.k) << c.n;
}

TEST(Truncation, DrawsAmongTheBest) {
    // Ties across the boundary: the earlier ones are inside.
    const Pop p = make({fit(1), fit(3), fit(3), fit(3), fit(0), NONE});
    StreamRng r = stream(5);
    StreamRng ref = r;
    auto got = Truncation{0.34}.select(p, MAX, 50, r);  // k = ceil(2.04) = 3
    // Equal values keep their population order, so the draw below(3) indexes this list directly.
    const std::size_t best[] = {1, 2, 3};
    for (std::size_t k = 0; k < 50; ++k) EXPECT_EQ(got[k], best[ref.below(3)]);
    StreamRng s = stream(5);
    auto two = Truncation{0.3}.select(p, MAX, 50, s);  // k = 2
    // 0.3 * 6 = 1.8 rounds up to 2, which cuts through the three tied individuals; 3 comes last
    // and stays out.
    for (std::size_t i : two) EXPECT_TRUE(i == 1 || i == 2);
    const Pop one = make({NONE});
    StreamRng t = stream();
    StreamRng tref = t;
    // A population without any valid evaluation still yields parents: half of one rounds up to 1,
    // so the single individual is drawn each time.
    EXPECT_EQ(Truncation{0.5}.select(one, MAX, 3, t), std::vector<std::size_t>(3, 0));
    for (int k = 0; k < 3; ++k) tref.below(1);
    EXPECT_EQ(t, tref);
}

TEST(Tarpeian, Candidates) {
    struct Case {
        std::vector<std::size_t> sizes;
        std::vector<std::size_t> marked;
    };
    // Candidates are strictly above the mean size. For 3, 3, 3, 9 the mean is 4.5 and only the
    // last is marked; for 2, 4, 6 the mean is 4 and the 4 itself is not.
    const Case cases[] = {
        {{3, 3, 3, 9}, {3}}, {{2, 4, 6}, {2}}, {{5, 5, 5}, {}}, {{1, 8, 8, 1}, {1, 2}}, {{}, {}}};
    for (const auto& c : cases) {
        const Pop p = make(std::vector<Fit>(c.sizes.size(), fit(1)), c.sizes);
        StreamRng r = stream();
        StreamRng before = r;
        EXPECT_EQ(tarpeian_marks(p, 1.0, r), c.marked);
        EXPECT_EQ(r, before);  // rate 1 draws nothing
    }
}

TEST(Tarpeian, RateHalfDrawsOneWordPer64Candidates) {
    std::vector<std::size_t> sizes(130, 2);
    sizes[0] = 1;  // everyone else is above the mean
    const Pop p = make(std::vector<Fit>(130, fit(1)), sizes);
    StreamRng r = stream();
    StreamRng ref = r;
    auto marked = tarpeian_marks(p, 0.5, r);
    std::vector<std::size_t> want;
    // The mean is 259 / 130, just under 2, which leaves 129 candidates. They take words of 64, 64
    // and 1 candidates, so the third word is drawn whole although one bit is used.
    for (std::size_t block = 0; block < 3; ++block) {
        const std::uint64_t w = ref.next_u64();
        // Bit j, counted from the lowest, decides candidate j of its block, and a 1 marks it. The
        // added 1 turns a candidate number into an index, as individual 0 is no candidate.
        for (std::size_t j = 0; j < 64 && block * 64 + j < 129; ++j)
            if ((w >> j) & 1) want.push_back(1 + block * 64 + j);
    }
    EXPECT_EQ(marked, want);
    EXPECT_EQ(r, ref);
}

TEST(Tarpeian, MarkedIndividualsLoseTheirFitness) {
    // Individual 3 is oversized and the best; with rate 1 it is always marked,
    // so a tournament never prefers it to a valid individual.
    const Pop p = make({fit(1), fit(2), NONE, fit(100)}, {1, 1, 1, 9});
    auto t = *Tarpeian<Tournament>::make(Tournament{4}, 1.0);
    StreamRng r = stream();
    StreamRng ref = r;
    EXPECT_EQ(t.marks(p, r), std::vector<std::size_t>{3});
    // Marking at rate 1 leaves the stream alone, so r and ref are still equal for the comparison
    // below.
    EXPECT_EQ(r, ref);
    auto got = t.select(p, MAX, 40, r);
    // The expected result is the inner tournament run on a copy where only the marked individual
    // is invalid; indices still refer to the full population. The mean size is 12 / 4 = 3, so the
    // 9 is oversized.
    const Pop view = make({fit(1), fit(2), NONE, fit(NaN)}, {1, 1, 1, 9});
    EXPECT_EQ(got, Tournament{4}.select(view, MAX, 40, ref));
}

TEST(Tarpeian, FixedSizesChangeNothing) {
    const Pop p = mixed(20, 9);
    Pop same = p;
    // With equal sizes nobody is above the mean, so there are no candidates and no marking draws
    // even at rate 0.3. The wrapper must then act exactly like the inner Rank.
    for (auto& ind : same) ind.genome = Reals(std::vector<double>(3, 0.0));
    auto t = *Tarpeian<Rank>::make(Rank{1.3}, 0.3);
    StreamRng a = stream(), b = stream();
    EXPECT_EQ(t.select(same, MIN, 25, a), Rank{1.3}.select(same, MIN, 25, b));
    EXPECT_EQ(a, b);
}

TEST(Tarpeian, Rate) {
    // The accepted range is above 0 up to and including 1, and NaN must fail too.
    for (double bad : {0.0, -0.5, 1.5, NaN}) {
        auto t = Tarpeian<Tournament>::make(Tournament{2}, bad);
        // error() is read next, so the test has to stop here if make() accepted the rate.
        ASSERT_FALSE(t);
        EXPECT_TRUE(t.error().text().starts_with("invalid setting `tarpeian_rate`: "));
    }
    EXPECT_EQ(Tarpeian<Tournament>::make(Tournament{2}, 0.0).error().text(),
              "invalid setting `tarpeian_rate`: must be greater than 0 and at most 1, got 0");
    EXPECT_TRUE((Tarpeian<Tournament>::make(Tournament{2}, 1.0)));
}

TEST(UniformIndices, Draws) {
    StreamRng r = stream();
    StreamRng ref = r;
    auto got = uniform_indices(13, 6, r);
    for (std::size_t i : got) EXPECT_EQ(i, ref.below(13));
    // No index exists below 0, so the result is empty even though six picks are asked for.
    EXPECT_TRUE(uniform_indices(0, 6, r).empty());
}

}  // namespace test_select
