/*
 * Holds the Pareto ranking, crowding, dominance and gain functions to hand-worked results and to
 * plain reference versions written beside the tests. The references come in two kinds: naive_sort
 * works on Scores with a sense per objective, while literal_order and literal_ranks take a flat
 * array, point after point, with smaller values better. Random tests build an input, pass it to
 * the library and to a reference and compare the whole results, so the order inside a front counts
 * as much as who is in it. Generators are seeded with constants or case sizes, which makes a
 * failing round repeatable. Crowding shares are compared by their bits, not by ordinary equality.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "multi/pareto.hpp"
#include "multi/scores.hpp"
#include "parallel.hpp"

namespace test_pareto {

using namespace brenvald;
using brenvald::fitness::Objective;
using brenvald::multi::pareto::crowding_distance;
using brenvald::multi::pareto::dominates;
using brenvald::multi::pareto::ens_ranks;
using brenvald::multi::pareto::Fronts;
using brenvald::multi::pareto::gains;
using brenvald::multi::pareto::lexicographic_order;
using brenvald::multi::pareto::non_dominated_sort;
using brenvald::multi::scores::Scores;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();
constexpr auto Min = Objective::Minimize;
constexpr auto Max = Objective::Maximize;

// Taking a vector lets the tests write braced lists such as score({1, 5}). The default violation
// of 0 makes the scores feasible; anything above 0 makes them infeasible, whatever the objectives
// are.
Scores score(std::vector<double> v, double violation = 0.0) {
    return Scores::try_constrained(v, violation).value();
}

}  // namespace

// ---------------------------------------------------------------------------
// Non-dominated sorting

namespace {

// The worked population: two objectives, scores by index.
std::vector<Scores> worked_scores() {
    // Index 6 repeats index 1, so that equal points must share a front. Index 4 has the best
    // objectives but the largest violation, and index 5 the worst objectives with a smaller
    // violation, so ordering by objectives before violation would show.
    return {score({1, 5}),    score({2, 3}),    score({3, 4}), Scores::failed(2),
            score({0, 0}, 2), score({9, 9}, 1), score({2, 3})};
}

// Peels the non-dominated feasible points, then groups by violation, then failed.
Fronts naive_sort(const std::vector<Scores>& scores, const std::vector<Objective>& senses) {
    const std::size_t m = senses.size();
    // True when a is nowhere worse than b and somewhere better. Equal scores give false both ways,
    // which is what keeps repeated points in one front.
    auto better = [&](const Scores& a, const Scores& b) {
        bool strict = false;
        for (std::size_t j = 0; j < m; ++j) {
            double x = a[j], y = b[j];
            // Negating both sides turns a maximised objective into a minimised one, so the two
            // comparisons below serve both senses.
            if (senses[j] == Max) x = -x, y = -y;
            if (x > y) return false;
            if (x < y) strict = true;
        }
        return strict;
    };
    // The three lists are filled by rising index and later passes keep that order, so each front
    // comes out with ascending indices. The tests compare fronts as lists and rely on this.
    std::vector<std::size_t> left, infeasible, failed;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i].is_failed()) {
            failed.push_back(i);
        } else if (scores[i].violation() > 0) {
            infeasible.push_back(i);
        } else {
            left.push_back(i);
        }
    }
    Fronts fronts;
    // Each round takes out at least one point: dominance has no cycles, so a non-empty finite set
    // has a member that nothing in it dominates. That is why the loop ends.
    while (!left.empty()) {
        std::vector<std::size_t> front, rest;
        for (std::size_t i : left) {
            bool dominated = false;
            // The inner loop also meets i itself, which does no harm since a point is never better
            // than itself. Testing against left, not against what remains after removals, keeps
            // the members of one front from affecting each other.
            for (std::size_t j : left) dominated = dominated || better(scores[j], scores[i]);
            (dominated ? rest : front).push_back(i);
        }
        fronts.push_back(front);
        left = rest;
    }
    // Distinct violations in rising order, one front for each. Violations 1, inf, 1, 0.5, 0.5
    // become 0.5, 1, inf and so three fronts; the objectives play no part here.
    std::vector<double> violations;
    for (std::size_t i : infeasible) violations.push_back(scores[i].violation());
    std::sort(violations.begin(), violations.end());
    violations.erase(std::unique(violations.begin(), violations.end()), violations.end());
    for (double v : violations) {
        std::vector<std::size_t> front;
        for (std::size_t i : infeasible) {
            // Exact comparison of doubles is enough, as v was copied from one of these very
            // violations.
            if (scores[i].violation() == v) front.push_back(i);
        }
        fronts.push_back(front);
    }
    // Failed scores form a single last front. The test for emptiness matters: an empty front added
    // here would make the lists differ for populations without failures.
    if (!failed.empty()) fronts.push_back(failed);
    return fronts;
}

}  // namespace

TEST(NonDominatedSort, WorkedExamples) {
    // No scores means no fronts at all, not one empty front.
    EXPECT_TRUE(non_dominated_sort({}, std::vector{Min, Min}).empty());

    std::vector<Scores> failed(4, Scores::failed(3));
    EXPECT_EQ(non_dominated_sort(failed, std::vector{Min, Min, Min}), (Fronts{{0, 1, 2, 3}}));

    auto scores = worked_scores();
    // Minimising both, (2, 3) dominates (3, 4), while (1, 5) and (2, 3) are each better in one
    // objective. Then come violation 1 (index 5), violation 2 (index 4) and the failed score.
    EXPECT_EQ(non_dominated_sort(scores, std::vector{Min, Min}),
              (Fronts{{0, 1, 6}, {2}, {5}, {4}, {3}}));
    // With objective 0 maximised, (3, 4) is no longer dominated by (2, 3), but (1, 5) now loses to
    // both. The infeasible and failed fronts stay as they were, since senses do not reach them.
    EXPECT_EQ(non_dominated_sort(scores, std::vector{Max, Min}),
              (Fronts{{1, 2, 6}, {0}, {5}, {4}, {3}}));
}

TEST(NonDominatedSort, ViolationGroupsAndInfinities) {
    std::vector<Scores> scores{score({5, 5}, 1),   score({0, 0}, inf), score({1, 9}, 1),
                               score({inf, 0}),    score({2, 2}, 0.5), score({inf, 0}),
                               score({-inf, inf}), score({3, 3}, 0.5)};
    // The feasible points (inf, 0) and (-inf, inf) do not dominate each other, so indices 3, 5 and
    // 6 share the first front. The violation groups follow as 0.5, 1 and inf: an infinite
    // violation still ranks as infeasible.
    EXPECT_EQ(non_dominated_sort(scores, std::vector{Min, Min}),
              (Fronts{{3, 5, 6}, {4, 7}, {0, 2}, {1}}));
    // Equal objective 0: the smaller objective 1 dominates.
    std::vector<Scores> tied{score({1, 2}), score({1, 1}), score({1, 2})};
    EXPECT_EQ(non_dominated_sort(tied, std::vector{Min, Min}), (Fronts{{1}, {0, 2}}));
    // The same points with a constant third objective, so that the ranking for more than two
    // objectives meets the same tie in objective 0.
    std::vector<Scores> tied3{score({1, 2, 0}), score({1, 1, 0}), score({1, 2, 0})};
    EXPECT_EQ(non_dominated_sort(tied3, std::vector{Min, Min, Min}), (Fronts{{1}, {0, 2}}));
}

TEST(NonDominatedSort, MatchesNaiveSortForEveryCount) {
    std::mt19937_64 rng(7);
    for (std::size_t m = 2; m <= 6; ++m) {
        for (int round = 0; round < 66; ++round) {
            // A few long populations give long fronts and many fronts.
            const std::size_t n = round < 60 ? rng() % 40 : 200 + rng() % 300;
            const int grid = 2 + static_cast<int>(rng() % 6);  // small grids make ties
            std::vector<Scores> scores;
            for (std::size_t i = 0; i < n; ++i) {
                // About one score in ten is failed and one in ten infeasible. The rest are
                // feasible, so the peeling of fronts still has most of the work.
                const auto kind = rng() % 10;
                if (kind == 0) {
                    scores.push_back(Scores::failed(m));
                    continue;
                }
                std::vector<double> v(m);
                // Values run from -1 to grid - 2: a grid of 2 gives only -1 and 0. Both signs
                // occur, so negating for a maximised objective is exercised too.
                for (double& x : v) x = static_cast<double>(static_cast<int>(rng() % grid)) - 1.0;
                // Odd rounds add a fraction below 1 and so have hardly any ties; even rounds keep
                // the bare grid values, with ties and repeated points.
                if (round % 2) {
                    for (double& x : v) x += std::uniform_real_distribution<double>(0, 1)(rng);
                }
                // Violations come from 1, 2 and 3 only, so that infeasible scores often share one
                // and must be grouped.
                scores.push_back(score(v, kind == 1 ? static_cast<double>(rng() % 3 + 1) : 0.0));
            }
            std::vector<Objective> senses(m);
            for (auto& s : senses) s = rng() % 2 ? Min : Max;
            EXPECT_EQ(non_dominated_sort(scores, senses), naive_sort(scores, senses))
                << "m=" << m << " round=" << round;
        }
    }
}

TEST(NonDominatedSort, RanksAndOrderOfPoints) {
    // Lexicographic with ordinary comparison: -0.0 equals +0.0, ties by position.
    std::vector<double> points{1, 2, 0.0, 5, -0.0, 5, 1, 1};
    // The points are (1, 2), (0, 5), (-0, 5) and (1, 1). Points 1 and 2 compare equal and keep
    // their positions; (1, 1) then comes before (1, 2) by objective 1.
    EXPECT_EQ(lexicographic_order(points, 2), (std::vector<std::size_t>{1, 2, 3, 0}));
    // Ranks are listed by point, not by place in the order: point 0 is (1, 2), which (1, 1)
    // dominates, so it alone has rank 1.
    EXPECT_EQ(ens_ranks(points, 2), (std::vector<std::size_t>{1, 0, 0, 0}));
    std::vector<double> three{2, 2, 2, 1, 1, 1, 3, 0, 3, 1, 1, 1};
    // Points 1 and 3 are both (1, 1, 1) and lead by position. They dominate (2, 2, 2), but not (3,
    // 0, 3), whose objective 1 is lower, so only point 0 gets rank 1 below.
    EXPECT_EQ(lexicographic_order(three, 3), (std::vector<std::size_t>{1, 3, 0, 2}));
    EXPECT_EQ(ens_ranks(three, 3), (std::vector<std::size_t>{1, 0, 0, 0}));
    // Nine values do not divide into pairs, nor twelve into groups of seven. Both calls must throw
    // Bug instead of ranking a partial point.
    EXPECT_THROW(ens_ranks(std::vector<double>(9), 2), Bug);
    EXPECT_THROW(ens_ranks(three, 7), Bug);
}

TEST(NonDominatedSort, LargePopulationsMatchTheTwoObjectiveShortcut) {
    // The general ranking gives the two-objective ranks when a constant third
    // objective is added.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> two, three;
    for (int i = 0; i < 3000; ++i) {
        // Whole numbers from 0 to 49 in both objectives leave 2500 possible points for 3000 draws,
        // so repeated points are certain and ties in one objective are common.
        const double x = std::floor(u(rng) * 50), y = std::floor(u(rng) * 50);
        two.insert(two.end(), {x, y});
        three.insert(three.end(), {x, y, 0.0});
    }
    // A constant objective is never better or worse, so adding it changes no dominance and the two
    // rankings must agree point by point.
    EXPECT_EQ(ens_ranks(two, 2), ens_ranks(three, 3));
}

namespace {

// The ranking as the steps read, without shortcuts: a stable sort with
// ordinary comparisons; for two objectives one tail per front and a linear
// count; otherwise whole member lists scanned newest first, fronts found by
// binary search.
std::vector<std::size_t> literal_order(const std::vector<double>& pts, std::size_t m) {
    // Point p takes the values from p * m to p * m + m - 1. The result lists point indices, with
    // the lexicographically smallest point first.
    std::vector<std::size_t> order(pts.size() / m);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t j = 0; j < m; ++j) {
            // The != test treats -0.0 and +0.0 as equal and goes on to the next objective.
            // Comparing bits or signs here would put one zero before the other and break the order
            // by position.
            if (pts[a * m + j] != pts[b * m + j]) return pts[a * m + j] < pts[b * m + j];
        }
        // Points equal in every objective compare as equivalent, and the stable sort then leaves
        // them by rising index.
        return false;
    });
    return order;
}

std::vector<std::size_t> literal_ranks(const std::vector<double>& pts, std::size_t m) {
    // Points are placed in lexicographic order, so nothing placed later can dominate a point
    // placed earlier. A rank is therefore final once given and no point has to be moved.
    const auto order = literal_order(pts, m);
    std::vector<std::size_t> ranks(order.size());
    auto at = [&](std::size_t p, std::size_t j) { return pts[p * m + j]; };
    if (m == 2) {
        // tails[k] is objective 1 of the latest point in front k, which is also the lowest there.
        // Since objective 0 never falls along the order, a point is dominated by front k exactly
        // when tails[k] is at most its objective 1, equal points aside.
        std::vector<double> tails;
        for (std::size_t t = 0; t < order.size(); ++t) {
            const std::size_t p = order[t];
            // An equal point would see its twin's tail as at most its own value and slip one front
            // further, though equals do not dominate. It takes the twin's rank instead. Looking at
            // the previous point is enough, because equal points are neighbours in the order.
            if (t > 0 && at(p, 0) == at(order[t - 1], 0) && at(p, 1) == at(order[t - 1], 1)) {
                ranks[p] = ranks[order[t - 1]];
                tails[ranks[p]] = at(p, 1);
                continue;
            }
            // Finds the first front whose tail is above this objective 1. For (0, 5), (1, 3), (1,
            // 5): the first gives tails {5}, the second replaces it for {3}, and the third passes
            // 3 and opens front 1, for {3, 5}.
            std::size_t k = 0;
            while (k < tails.size() && tails[k] <= at(p, 1)) ++k;
            if (k == tails.size()) {
                tails.push_back(at(p, 1));
            } else {
                tails[k] = at(p, 1);
            }
            ranks[p] = k;
        }
        return ranks;
    }
    std::vector<std::vector<std::size_t>> fronts;
    // Tells whether some member of the front dominates p. Members were placed earlier, so their
    // objective 0 is at most that of p; that objective can only supply the strict difference and
    // needs no check for being worse.
    auto dominated_by = [&](const std::vector<std::size_t>& front, std::size_t p) {
        // The decrement inside the condition lets an unsigned index run down to 0 and stop there
        // without wrapping round.
        for (std::size_t i = front.size(); i-- > 0;) {
            const std::size_t q = front[i];
            bool nowhere_greater = true, greater = at(p, 0) > at(q, 0);
            for (std::size_t j = 1; j < m; ++j) {
                nowhere_greater = nowhere_greater && !(at(q, j) > at(p, j));
                greater = greater || at(p, j) > at(q, j);
            }
            // Both halves are needed: without the strict one, a point equal to p would count as
            // dominating it and push it into a later front.
            if (nowhere_greater && greater) return true;
        }
        return false;
    };
    for (std::size_t p : order) {
        std::size_t lo = 0, hi = fronts.size();
        // Halving works because the answers run true, then false: a member of front k that
        // dominates p is itself dominated by one in front k - 1, which then dominates p too. lo
        // ends at the first front that does not dominate p.
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (dominated_by(fronts[mid], p)) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        // Every existing front dominates p, so a new one is opened. The new list must exist before
        // the push below uses fronts[lo].
        if (lo == fronts.size()) fronts.emplace_back();
        fronts[lo].push_back(p);
        ranks[p] = lo;
    }
    return ranks;
}

// Points on small grids (ties in every objective), with repeated points,
// -0.0 beside +0.0 and infinities.
std::vector<double> tied_points(std::mt19937_64& rng, std::size_t n, std::size_t m, int grid) {
    std::vector<double> pts(n * m);
    for (std::size_t i = 0; i < n; ++i) {
        // About a quarter of the points copy a whole earlier row. The i > 0 test comes first
        // because there is nothing to copy for point 0, and rng() % 0 is undefined.
        if (i > 0 && rng() % 4 == 0) {
            const std::size_t j = rng() % i;
            std::copy_n(pts.begin() + static_cast<std::ptrdiff_t>(j * m), m,
                        pts.begin() + static_cast<std::ptrdiff_t>(i * m));
            continue;
        }
        for (std::size_t k = 0; k < m; ++k) {
            const auto pick = rng() % 16;
            double& x = pts[i * m + k];
            // The plain draws run from 0 to grid - 1, so +0.0 turns up by itself beside the -0.0
            // set here. On a grid of 3 nearly every value is tied; on 1000 ties come mostly from
            // the copied rows.
            x = pick == 0   ? -0.0
                : pick == 1 ? inf
                : pick == 2 ? -inf
                            : static_cast<double>(rng() % grid);
        }
    }
    return pts;
}

}  // namespace

TEST(NonDominatedSort, LargePopulationsEqualTheLiteralRanking) {
    // Past 2048 points the order takes another sorting path.
    std::mt19937_64 rng(17);
    for (std::size_t m = 2; m <= 6; ++m) {
        for (const int grid : {3, 9, 1000}) {
            // Between 2048 and 3247 points, so the lengths start right at the bound named above
            // and run past it.
            const std::size_t n = 2048 + rng() % 1200;
            const auto pts = tied_points(rng, n, m, grid);
            // The order is compared before the ranks: if both fail for the same m and grid, the
            // order is the place to look first.
            EXPECT_EQ(lexicographic_order(pts, m), literal_order(pts, m)) << m << " " << grid;
            EXPECT_EQ(ens_ranks(pts, m), literal_ranks(pts, m)) << m << " " << grid;
        }
    }
}

TEST(NonDominatedSort, TwoObjectivesOverEveryFrontCount) {
    // Each point's front is searched before the point ahead of it is placed
    // and then corrected: fronts of one to some hundreds (the short count,
    // the count of one block and the halving search), runs of equal points,
    // points dominated by one of equal objective 1, both zeros and
    // infinities; in the order of the fronts found and shuffled.
    std::mt19937_64 rng(43);
    for (const std::size_t fronts : {1, 2, 7, 8, 9, 16, 17, 18, 40, 300}) {
        for (const bool shuffled : {false, true}) {
            std::vector<double> pts;
            for (std::size_t f = 0; f < fronts; ++f) {
                const std::size_t members = 1 + rng() % 12;
                for (std::size_t i = 0; i < members; ++i) {
                    const double x = static_cast<double>(rng() % 64);
                    pts.push_back(x);
                    // Points of layer f lie on the line where the objectives add up to 100 f. A
                    // dominating point has a smaller sum, so points of one layer never dominate
                    // each other, while later layers are mostly dominated by earlier ones.
                    pts.push_back(static_cast<double>(f) * 100.0 - x);
                    if (rng() % 4 == 0) {  // an equal point
                        pts.push_back(x);
                        pts.push_back(static_cast<double>(f) * 100.0 - x);
                    }
                    if (rng() % 4 == 0) {  // one it dominates, its objective 1 equal
                        // With x = 10 and f = 1 this puts (10.5, 90) after (10, 90). Only
                        // objective 0 differs, so the tie in objective 1 must still count as
                        // dominance.
                        pts.push_back(x + 0.5);
                        pts.push_back(static_cast<double>(f) * 100.0 - x);
                    }
                }
            }
            pts.push_back(-0.0);
            pts.push_back(0.0);
            // (inf, -inf) sorts last yet nothing dominates it, as no other point has an objective
            // 1 that low; (-inf, inf) sorts first. The last point in the order thus belongs to the
            // very first front.
            pts.push_back(inf);
            pts.push_back(-inf);
            pts.push_back(-inf);
            pts.push_back(inf);
            // Shuffling point numbers instead of the flat values keeps the two objectives of each
            // point together.
            std::vector<std::size_t> at(pts.size() / 2);
            for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
            if (shuffled) std::shuffle(at.begin(), at.end(), rng);
            std::vector<double> ordered;
            for (std::size_t i : at) {
                ordered.push_back(pts[2 * i]);
                ordered.push_back(pts[2 * i + 1]);
            }
            EXPECT_EQ(ens_ranks(ordered, 2), literal_ranks(ordered, 2)) << fronts << " " << shuffled;
        }
    }
}

namespace {

// Values a few ulps apart beside far-apart ones and both zeros: neighbours in
// the order that share their leading bits.
double close_value(std::mt19937_64& rng) {
    // The bases lie hundreds of powers of ten apart, while the steps below move a value by at most
    // five neighbouring doubles. One list therefore holds both huge gaps and the smallest possible
    // ones.
    static const double bases[] = {-1e300, -3.0, 1e-300, 0.5, 1.0, 7.0, 1e300};
    const auto pick = rng() % 16;
    if (pick == 0) return -0.0;
    if (pick == 1) return 0.0;
    if (pick == 2) return rng() % 2 ? inf : -inf;
    double x = bases[rng() % std::size(bases)];
    // Steps go towards +inf, so a negative base moves towards zero and a positive one away from
    // it. From 1.0 the results are 1.0 and the next five doubles above it.
    for (auto steps = rng() % 6; steps > 0; --steps) x = std::nextafter(x, inf);
    return x;
}

}  // namespace

TEST(NonDominatedSort, CloseAndFarValuesMatchTheReferences) {
    std::mt19937_64 rng(29);
    for (std::size_t m = 2; m <= 6; ++m) {
        for (const std::size_t n : {std::size_t{12}, std::size_t{90}, std::size_t{600},
                                    std::size_t{2600}}) {
            std::vector<double> pts(n * m);
            for (std::size_t i = 0; i < n; ++i) {
                // Some points repeat an earlier one, some share objective 0.
                const auto kind = rng() % 8;
                for (std::size_t j = 0; j < m; ++j) {
                    double& x = pts[i * m + j];
                    // Point 0 has no earlier point to draw from, so i == 0 is tested before any
                    // rng() % i. Kind 0 picks an earlier point afresh for each objective; kind 1
                    // shares objective 0 only, which leaves the order to the later objectives.
                    x = i == 0 || kind > 1 ? close_value(rng)
                        : kind == 0        ? pts[(rng() % i) * m + j]
                        : j == 0           ? pts[(rng() % i) * m]
                                           : close_value(rng);
                }
            }
            EXPECT_EQ(lexicographic_order(pts, m), literal_order(pts, m)) << m << " " << n;
            EXPECT_EQ(ens_ranks(pts, m), literal_ranks(pts, m)) << m << " " << n;
            // naive_sort compares all remaining pairs in each round, so the 2600-point case ends
            // with the order and ranks checked above.
            if (n > 600) continue;
            std::vector<Scores> scores;
            std::vector<Objective> senses(m);
            for (auto& s : senses) s = rng() % 2 ? Min : Max;
            for (std::size_t i = 0; i < n; ++i) {
                std::vector<double> v(pts.begin() + static_cast<std::ptrdiff_t>(i * m),
                                      pts.begin() + static_cast<std::ptrdiff_t>((i + 1) * m));
                const auto kind = rng() % 12;
                // The sign of a drawn value picks violation 1 or 2, so infeasible scores fall into
                // two groups. Their objectives still hold the close values, which must have no
                // influence on the grouping.
                scores.push_back(kind == 0   ? Scores::failed(m)
                                 : kind == 1 ? score(v, close_value(rng) > 0 ? 1.0 : 2.0)
                                             : score(v));
            }
            EXPECT_EQ(non_dominated_sort(scores, senses), naive_sort(scores, senses))
                << m << " " << n;
        }
    }
}

namespace {

// Objective 0 as the kinds of the table below give it; the other
// objectives from a few values, so that ties reach them.
enum class Spread { even, edges, crowded, shared_first, infinite, overflowing };

std::vector<double> spread_points(std::mt19937_64& rng, std::size_t n, std::size_t m,
                                  Spread kind) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Half of the next power of two: 1024 points give a grid of 512 steps and 3001 points give
    // 2048, so several points fall around each grid value.
    const double grid = static_cast<double>(std::bit_ceil(n) / 2);
    std::vector<double> pts(n * m);
    for (std::size_t i = 0; i < n; ++i) {
        double& x = pts[i * m];
        const auto pick = rng() % 8;
        switch (kind) {
            case Spread::even:
                x = pick == 0 ? -0.0 : pick == 1 ? 0.0 : unit(rng);
                break;
            case Spread::edges: {
                // A few ulps either side of the points of a grid.
                x = static_cast<double>(rng() % static_cast<std::uint64_t>(grid)) / grid;
                for (auto steps = rng() % 3; steps > 0; --steps) {
                    x = std::nextafter(x, pick % 2 ? inf : -inf);
                }
                if (i == 0) x = 0.0;
                if (i == 1) x = 1.0;
                break;
            }
            case Spread::crowded:
                // Most within a four-millionth of a range of 1: their leading bits agree.
                x = pick == 0 ? 2.0 : 1.0 + 0x1p-23 * unit(rng);
                break;
            case Spread::shared_first:
                x = pick == 0 ? unit(rng) : 0.25;
                break;
            case Spread::infinite:
                x = pick == 0 ? inf : pick == 1 ? -inf : unit(rng);
                break;
            case Spread::overflowing:
                // Each value is finite, but 1e308 - (-1e308) is beyond the largest double, about
                // 1.8e308, so the range itself comes out infinite.
                x = pick == 0 ? -1e308 : pick == 1 ? 1e308 : unit(rng);
                break;
        }
        // Some points repeat objective 0 of an earlier one, as a child its parent's.
        if (i > 0 && rng() % 4 == 0) x = pts[(rng() % i) * m];
        for (std::size_t j = 1; j < m; ++j) {
            // When objective 0 is mostly 0.25, the order rests on objective 1, which is therefore
            // spread out. The other kinds take just 0 to 4, so that ties can run through every
            // objective.
            pts[i * m + j] = kind == Spread::shared_first ? unit(rng)
                                                          : static_cast<double>(rng() % 5);
        }
    }
    return pts;
}

}  // namespace

TEST(NonDominatedSort, ValuesSpreadOverTheirRangeKeepTheLiteralOrder) {
    // From 512 to 65,536 points an objective's values are sorted by their
    // leading bits and then by insertion: values a few ulps apart, values
    // crowded into a sliver of their range (too many insertions), ranges
    // that are not finite, ties carried to the next objective, and lengths
    // either side of both bounds.
    struct Case {
        Spread kind;
        std::size_t n;
    };
    // 511 and 512 stand on either side of the lower bound, and 65537 is just past the upper one.
    // The remaining lengths lie between the bounds, both powers of two and not.
    const Case cases[] = {
        {Spread::even, 511},          {Spread::even, 512},
        {Spread::even, 2000},         {Spread::even, 65537},
        {Spread::edges, 1024},        {Spread::edges, 3001},
        {Spread::crowded, 2000},      {Spread::crowded, 600},
        {Spread::shared_first, 1500},
        {Spread::infinite, 2000},     {Spread::overflowing, 2000},
    };
    std::mt19937_64 rng(37);
    for (std::size_t m = 2; m <= 3; ++m) {
        for (const Case& c : cases) {
            const auto pts = spread_points(rng, c.n, m, c.kind);
            // An enum class has no stream output of its own, so its number stands in for it in
            // failure messages: 0 is even, 1 edges, and so on in the order declared.
            const auto label = static_cast<int>(c.kind);
            EXPECT_EQ(lexicographic_order(pts, m), literal_order(pts, m))
                << m << " " << label << " " << c.n;
            // The longest case is checked for its order only. Ranks follow for two objectives,
            // where literal_ranks needs one tail per front.
            if (m == 2 && c.n < 10000) {
                EXPECT_EQ(ens_ranks(pts, m), literal_ranks(pts, m)) << label << " " << c.n;
            }
        }
    }
}

TEST(NonDominatedSort, SameFrontsOnEveryThread) {
    // Working lists are kept per thread: sorting many populations at once,
    // or on one thread, gives the fronts of one sort at a time.
    std::mt19937_64 rng(23);
    std::vector<std::vector<Scores>> populations;
    std::vector<std::vector<Objective>> senses;
    for (int i = 0; i < 48; ++i) {
        // The objective count cycles through 2 to 6 and every eighth population has 2500 points.
        // Neighbouring tasks thus differ in both sizes, and a working list left over from another
        // sort would show.
        const std::size_t m = 2 + static_cast<std::size_t>(i) % 5;
        const std::size_t n = i % 8 == 0 ? 2500 : 1 + rng() % 400;
        const auto pts = tied_points(rng, n, m, 6);
        std::vector<Scores> scores;
        for (std::size_t p = 0; p < n; ++p) {
            std::vector<double> v(pts.begin() + static_cast<std::ptrdiff_t>(p * m),
                                  pts.begin() + static_cast<std::ptrdiff_t>((p + 1) * m));
            scores.push_back(rng() % 10 == 0 ? Scores::failed(m)
                                             : score(v, rng() % 5 == 0 ? 1.0 : 0.0));
        }
        populations.push_back(std::move(scores));
        // Adds a list of m senses and then fills it in place. populations and senses must stay in
        // step, as both are read with the same index below.
        senses.emplace_back(m);
        for (auto& s : senses.back()) s = rng() % 2 ? Min : Max;
    }
    std::vector<Fronts> one_by_one;
    for (std::size_t i = 0; i < populations.size(); ++i) {
        one_by_one.push_back(non_dominated_sort(populations[i], senses[i]));
    }
    auto all_at_once = [&] {
        // The result has its full length before the tasks start and each task assigns only its own
        // element, so no lock is needed and the order in which tasks finish does not matter.
        std::vector<Fronts> out(populations.size());
        parallel::for_each_position(populations.size(), [&](std::size_t i) {
            out[i] = non_dominated_sort(populations[i], senses[i]);
        });
        return out;
    };
    EXPECT_EQ(all_at_once(), one_by_one);
    {
        // The inner block ends the limit object's life right after this comparison.
        parallel::ThreadLimit c(1);
        EXPECT_EQ(all_at_once(), one_by_one);
    }
    // The comparisons above only show that the runs agree with each other; this ties a sample to
    // the reference. Steps of 7 visit 0, 7, 14, 21, 28, 35 and 42, which between them cover every
    // objective count from 2 to 6.
    for (std::size_t i = 0; i < populations.size(); i += 7) {
        EXPECT_EQ(one_by_one[i], naive_sort(populations[i], senses[i])) << i;
    }
}

TEST(NonDominatedSort, OrdersSortedInBlocksOnThePool) {
    // From 8,192 points the order is sorted in blocks on the pool and merged:
    // block edges, odd lengths, ties and close values give the order of one
    // sort, with one thread and with many.
    std::mt19937_64 rng(31);
    for (std::size_t m = 2; m <= 6; ++m) {
        for (const std::size_t n : {std::size_t{8191}, std::size_t{8192}, std::size_t{12289},
                                    std::size_t{20001}}) {
            // Only 8192 is even, so that length gets the coarse grid full of ties and the odd ones
            // a finer grid. The values for 12289 are replaced just below.
            std::vector<double> pts = tied_points(rng, n, m, n % 2 == 0 ? 5 : 400);
            if (n == 12289) {
                for (double& x : pts) x = close_value(rng);
            }
            const auto order = lexicographic_order(pts, m);
            EXPECT_EQ(order, literal_order(pts, m)) << m << " " << n;
            const auto ranks = ens_ranks(pts, m);
            if (m == 2 && n < 20000) {
                // The ranks meet the reference only for two objectives and the shorter lengths.
                // Elsewhere they are kept to be compared with the run on one thread.
                EXPECT_EQ(ranks, literal_ranks(pts, m)) << n;
            }
            std::vector<Scores> scores;
            for (std::size_t p = 0; p < n; ++p) {
                std::vector<double> v(pts.begin() + static_cast<std::ptrdiff_t>(p * m),
                                      pts.begin() + static_cast<std::ptrdiff_t>((p + 1) * m));
                scores.push_back(p % 97 == 0 ? Scores::failed(m) : score(v));
            }
            const std::vector<Objective> senses(m, Min);
            const Fronts fronts = non_dominated_sort(scores, senses);
            // The object lives to the end of the loop body: the results above were taken before it
            // existed, and the three calls below repeat them under the limit.
            parallel::ThreadLimit one(1);
            EXPECT_EQ(lexicographic_order(pts, m), order) << m << " " << n;
            EXPECT_EQ(ens_ranks(pts, m), ranks) << m << " " << n;
            EXPECT_EQ(non_dominated_sort(scores, senses), fronts) << m << " " << n;
        }
    }
}

// ---------------------------------------------------------------------------
// Crowding distance

TEST(CrowdingDistance, WorkedExamples) {
    std::vector<Scores> scores{score({0, 0}), score({1, 1}), score({2, 2}), score({0, 0}),
                               Scores::failed(2)};
    using Members = std::vector<std::size_t>;
    // members holds indices into scores and may name one twice; expected follows the places in
    // members, not the indices.
    struct Case {
        Members members;
        std::vector<double> expected;
    };
    // For {0, 1, 2} the middle point gets (2 - 0) / 2 from each objective, 2 in all. In {0, 3, 1}
    // the equal points 0 and 3 go by place, so 3 is the middle one. One failed member makes every
    // distance 0, even in a list of two, and so does a list of equal points without any range.
    const Case cases[] = {
        {{}, {}},
        {{1}, {inf}},
        {{0, 1}, {inf, inf}},
        {{0, 1, 2}, {inf, 2, inf}},
        {{0, 3, 1}, {inf, 2, inf}},
        {{4}, {0}},
        {{0, 4}, {0, 0}},
        {{0, 1, 2, 4}, {0, 0, 0, 0}},
        {{0, 3, 0, 3}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(crowding_distance(scores, c.members), c.expected);
}

TEST(CrowdingDistance, InfiniteValuesAndTies) {
    // Objective 0 has an infinite value and adds nothing; objective 1 decides.
    std::vector<Scores> scores{score({inf, 0}), score({1, 1}), score({2, 4}), score({3, 2})};
    // Objective 1 orders the members as 0, 1, 3, 2 with values 0, 1, 2, 4 and a range of 4. Member
    // 1 gets (2 - 0) / 4 = 0.5 and member 3 gets (4 - 1) / 4 = 0.75; the two ends are infinite.
    EXPECT_EQ(crowding_distance(scores, std::vector<std::size_t>{0, 1, 2, 3}),
              (std::vector<double>{inf, 0.5, inf, 0.75}));
    // Equal values are ordered by member position: the earlier one is the end.
    std::vector<Scores> tied{score({1, 5}), score({1, 5}), score({2, 0}), score({3, 9})};
    // Score 1 stands first in the list, so it is the end for objective 0. Score 0 gets (2 - 1) / 2
    // there and, with objective 1 ordered 0, 5, 5, 9, another (9 - 5) / 9. Score 2 is infinite for
    // having the lowest objective 1.
    auto d = crowding_distance(tied, std::vector<std::size_t>{1, 0, 2, 3});
    EXPECT_EQ(d, (std::vector<double>{inf, 0.5 + 4.0 / 9.0, inf, inf}));
}

TEST(CrowdingDistance, LongFrontsKeepTiesInMemberOrder) {
    // Coarse values give long runs of ties, -0.0 beside +0.0 and negative
    // values; the members come in a scrambled order. Each objective orders
    // the members by value, equal values by their place in the list; the
    // first and last get +inf, the others the gap of their neighbours over
    // the range.
    for (std::size_t k : {5u, 255u, 256u, 300u, 3000u}) {
        std::mt19937_64 gen(k);
        std::vector<Scores> scores;
        // Seven scores more than members, so that after shuffling and cutting the list a place in
        // members cannot be mistaken for an index into scores.
        for (std::size_t i = 0; i < k + 7; ++i) {
            const double a = static_cast<double>(gen() % 9) * 0.5 - 2.0;
            const double b = gen() % 5 == 0 ? -0.0 : static_cast<double>(gen() % 13);
            // The whole range is at most 16e-300, yet above 0, so this objective must count in
            // full. A threshold that took tiny ranges for zero would change the result.
            const double c = static_cast<double>(i % 17) * 1e-300;
            scores.push_back(score({a, b, c}));
        }
        std::vector<std::size_t> members(scores.size());
        for (std::size_t i = 0; i < members.size(); ++i) members[i] = i;
        std::shuffle(members.begin(), members.end(), gen);
        members.resize(k);
        std::vector<double> expected(k, 0.0);
        for (std::size_t j = 0; j < 3; ++j) {
            std::vector<std::size_t> order(k);
            for (std::size_t i = 0; i < k; ++i) order[i] = i;
            // Adding +0.0 turns -0.0 into +0.0 and leaves other values alone, so the sign of a
            // zero cannot reach the sums.
            const auto value = [&](std::size_t i) { return scores[members[i]][j] + 0.0; };
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t x, std::size_t y) { return value(x) < value(y); });
            const double range = value(order[k - 1]) - value(order[0]);
            // A constant objective is skipped whole: it adds no gap and does not make its first
            // and last members infinite either.
            if (!(range > 0.0)) continue;
            for (std::size_t i = 0; i < k; ++i) {
                const std::size_t at = order[i];
                if (i == 0 || i + 1 == k) {
                    expected[at] = inf;
                } else if (expected[at] != inf) {
                    // Objectives are added in index order. Floating-point sums depend on that
                    // order, and the comparison by bits below would notice another one.
                    expected[at] += (value(order[i + 1]) - value(order[i - 1])) / range;
                }
            }
        }
        const std::vector<double> d = crowding_distance(scores, members);
        ASSERT_EQ(d.size(), k);
        for (std::size_t i = 0; i < k; ++i) {
            // Comparing bits also tells -0.0 from +0.0 and allows no rounding difference, both
            // stricter than EXPECT_DOUBLE_EQ.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(d[i]), std::bit_cast<std::uint64_t>(expected[i]))
                << k << " " << i;
        }
    }
}

TEST(CrowdingDistance, BothSharesOfTwoObjectivesFromOneSortAreEachObjectivesOwn) {
    using brenvald::multi::pareto::crowding_share;
    using brenvald::multi::pareto::crowding_shares_2;
    // Fronts whose objective 1 falls as objective 0 rises (one sort serves
    // both), with ties, repeated points and -0.0 beside +0.0, and lists
    // where it does not (its own sort then): each share, its bits and
    // whether it counts, as crowding_share gives it for that objective.
    struct Case {
        const char* name;
        std::size_t members;
        // A plain function pointer is enough because the lambdas below capture nothing; the second
        // argument is the index of the score being made.
        std::vector<double> (*point)(std::mt19937_64&, std::size_t);
    };
    const Case cases[] = {
        {"a front", 300,
         [](std::mt19937_64& g, std::size_t) {
             const double x = static_cast<double>(g() % 100000) / 100000.0;
             return std::vector<double>{x, 1.0 - std::sqrt(x)};
         }},
        {"a short front on a coarse grid, points repeated", 40,
         [](std::mt19937_64& g, std::size_t) {
             const double x = static_cast<double>(g() % 6);
             // x = 2 gives (0, -0.0) and x = 3 gives (1, +0.0): equal in objective 1 by comparison
             // but different in their bits, with objective 1 still never rising.
             return std::vector<double>{x - 2.0, x == 2.0 ? -0.0 : 3.0 - x};
         }},
        {"a long front with -0.0 and +0.0 in both objectives", 2000,
         [](std::mt19937_64& g, std::size_t) {
             const std::uint64_t x = g() % 50;
             return std::vector<double>{x == 0 ? (g() % 2 ? -0.0 : 0.0) : static_cast<double>(x),
                                        x == 49 ? (g() % 2 ? -0.0 : 0.0)
                                                : static_cast<double>(49 - x)};
         }},
        {"objective 1 constant", 260,
         [](std::mt19937_64& g, std::size_t) {
             return std::vector<double>{static_cast<double>(g() % 1000), 7.0};
         }},
        {"both rising: no front", 300,
         [](std::mt19937_64& g, std::size_t) {
             const double x = static_cast<double>(g() % 1000);
             return std::vector<double>{x, 2.0 * x};
         }},
        {"scattered points", 500,
         [](std::mt19937_64& g, std::size_t) {
             return std::vector<double>{static_cast<double>(g() % 64),
                                        static_cast<double>(g() % 64) - 32.0};
         }},
        {"a front but for its last member", 3,
         [](std::mt19937_64&, std::size_t i) {
             // The points are (0, -0.0), (1, -1) and (2, 9). Objective 1 falls and then rises at
             // the very last step, so a check that stopped one pair early would take this for a
             // front.
             return std::vector<double>{static_cast<double>(i),
                                        i == 2 ? 9.0 : -static_cast<double>(i)};
         }},
    };
    for (const Case& c : cases) {
        std::mt19937_64 gen(c.members);
        std::vector<Scores> scores;
        for (std::size_t i = 0; i < c.members + 5; ++i) scores.push_back(score(c.point(gen, i)));
        std::vector<std::size_t> members(scores.size());
        for (std::size_t i = 0; i < members.size(); ++i) members[i] = i;
        // The three-member case keeps its order, since it depends on the odd point coming last;
        // there the members are simply 0, 1 and 2.
        if (c.members > 3) std::shuffle(members.begin(), members.end(), gen);
        members.resize(c.members);
        // All outputs start as the same single -1. A call that appends instead of replacing gives
        // a wrong size, and one that leaves its output alone is compared from the same starting
        // state.
        std::vector<double> first(1, -1.0), second(1, -1.0);
        const std::array<bool, 2> valid = crowding_shares_2(scores, members, first, second);
        for (std::size_t j = 0; j < 2; ++j) {
            std::vector<double> own(1, -1.0);
            const bool own_valid = crowding_share(scores, members, j, own);
            const std::vector<double>& got = j == 0 ? first : second;
            EXPECT_EQ(valid[j], own_valid) << c.name << " " << j;
            ASSERT_EQ(got.size(), own.size()) << c.name << " " << j;
            for (std::size_t i = 0; i < own.size(); ++i) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i]),
                          std::bit_cast<std::uint64_t>(own[i]))
                    << c.name << " " << j << " " << i;
            }
        }
    }
}

TEST(CrowdingDistance, SharesFromTheSortsOrderAreEachObjectivesOwn) {
    using brenvald::multi::pareto::crowding_share;
    using brenvald::multi::pareto::crowding_shares_2;
    // Every front of feasible scores that the sort gives an order for, under
    // each pair of senses: layers of curves, a coarse grid with repeated
    // points, -0.0 beside +0.0 and infinities, with infeasible and failed
    // scores among them; each share's bits and whether it counts, as
    // crowding_share gives it for that objective.
    struct Case {
        const char* name;
        std::size_t n;
        int grid;  // 0: curves
    };
    const Case cases[] = {{"few curves", 12, 0},     {"curves", 300, 0},
                          {"many curves", 2000, 0},  {"a coarse grid", 400, 5},
                          {"a finer grid", 2000, 40}};
    const std::array<std::array<Objective, 2>, 4> pairs{
        {{Min, Min}, {Max, Min}, {Min, Max}, {Max, Max}}};
    for (const Case& c : cases) {
        std::mt19937_64 gen(c.n + static_cast<std::size_t>(c.grid));
        for (const auto& pair : pairs) {
            const std::vector<Objective> senses(pair.begin(), pair.end());
            std::vector<Scores> scores;
            for (std::size_t i = 0; i < c.n; ++i) {
                double x, y;
                if (c.grid == 0) {
                    x = static_cast<double>(gen() % 100000) / 100000.0;
                    // Eight copies of one falling curve, shifted by whole steps from 0 to 7, so
                    // the sort finds several fronts lying behind one another.
                    y = static_cast<double>(gen() % 8) + 1.0 - std::sqrt(x);
                } else {
                    // The cast to int comes before the subtraction so that it can go below zero: a
                    // grid of 5 gives -2 to 2.
                    x = static_cast<double>(static_cast<int>(gen() % c.grid) - c.grid / 2);
                    y = static_cast<double>(static_cast<int>(gen() % c.grid) - c.grid / 2);
                    const auto pick = gen() % 16;
                    if (pick == 0) x = -0.0;
                    if (pick == 1) y = -0.0;
                    if (pick == 2) x = gen() % 2 ? inf : -inf;
                }
                // Senses flip the values too, so that fronts keep their shapes.
                if (pair[0] == Max) x = -x;
                // A maximised objective is negated once here and again in effect by its sense, so
                // each pair of senses ranks points of the same layout.
                if (pair[1] == Max) y = -y;
                if (i > 0 && gen() % 5 == 0) {
                    // Copies the whole earlier score, failed and infeasible ones included, so
                    // repeats occur in each kind of front.
                    scores.push_back(scores[gen() % i]);
                    continue;
                }
                const auto kind = gen() % 20;
                scores.push_back(kind == 0   ? Scores::failed(2)
                                 : kind == 1 ? score({x, y}, 1.0)
                                             : score({x, y}));
            }
            Fronts orders;
            const Fronts fronts = non_dominated_sort(scores, senses, orders);
            // Asking for the orders must not change the fronts themselves.
            EXPECT_EQ(fronts, non_dominated_sort(scores, senses)) << c.name;
            std::size_t feasible = 0;
            // Feasible fronts come first and a front never mixes kinds, so its first member speaks
            // for all of it. Counting stops at the first infeasible or failed front, and exactly
            // that many orders are expected.
            while (feasible < fronts.size() && scores[fronts[feasible][0]].is_feasible()) {
                ++feasible;
            }
            ASSERT_EQ(orders.size(), feasible) << c.name;
            for (std::size_t k = 0; k < feasible; ++k) {
                const std::vector<std::size_t>& members = fronts[k];
                // Sorted, an order must read 0, 1, 2 and so on: its entries are places within the
                // front, not indices into scores, and none is repeated. The copy leaves orders[k]
                // unsorted for the call below.
                std::vector<std::size_t> each = orders[k];
                std::sort(each.begin(), each.end());
                for (std::size_t i = 0; i < each.size(); ++i) ASSERT_EQ(each[i], i) << c.name;
                // With one or two members there is no inner point whose neighbours could give a
                // gap.
                if (members.size() < 3) continue;
                std::vector<double> first(1, -1.0), second(1, -1.0);
                const std::array<bool, 2> valid =
                    crowding_shares_2(scores, members, orders[k], pair[0], first, second);
                for (std::size_t j = 0; j < 2; ++j) {
                    std::vector<double> own(1, -1.0);
                    const bool own_valid = crowding_share(scores, members, j, own);
                    const std::vector<double>& got = j == 0 ? first : second;
                    EXPECT_EQ(valid[j], own_valid) << c.name << " " << k << " " << j;
                    ASSERT_EQ(got.size(), own.size()) << c.name << " " << k << " " << j;
                    for (std::size_t i = 0; i < own.size(); ++i) {
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i]),
                                  std::bit_cast<std::uint64_t>(own[i]))
                            << c.name << " " << k << " " << j << " " << i;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Dominance and gains

TEST(Dominates, Rules) {
    const std::vector mm{Min, Min};
    const Scores failed = Scores::failed(2), a = score({1, 1}), b = score({2, 0});
    // A failed score dominates nothing, not even another failed one, and any score that is not
    // failed dominates it.
    EXPECT_FALSE(dominates(failed, failed, mm));
    EXPECT_FALSE(dominates(failed, a, mm));
    EXPECT_TRUE(dominates(a, failed, mm));
    // Between infeasible scores the smaller violation wins, although (9, 9) is worse in both
    // objectives. At equal violation, as in the two lines with 2 on both sides, neither dominates,
    // whatever the objectives say.
    EXPECT_TRUE(dominates(score({9, 9}, 1), score({0, 0}, 2), mm));
    EXPECT_FALSE(dominates(score({0, 0}, 2), score({9, 9}, 1), mm));
    EXPECT_FALSE(dominates(score({0, 0}, 2), score({9, 9}, 2), mm));
    EXPECT_FALSE(dominates(score({9, 9}, 2), score({0, 0}, 2), mm));
    EXPECT_FALSE(dominates(a, a, mm));
    // (1, 1) and (2, 0) are each better in one objective, so neither dominates.
    EXPECT_FALSE(dominates(a, b, mm));
    EXPECT_TRUE(dominates(a, score({1, 2}), mm));
    EXPECT_TRUE(dominates(score({0, 0}), score({9, 9}, 1), mm));
    EXPECT_TRUE(dominates(score({2, 1}), score({1, 1}), std::vector{Max, Min}));
    EXPECT_FALSE(dominates(score({1, 1}), score({2, 1}), std::vector{Max, Min}));
}

TEST(Gains, Rules) {
    const std::vector mm{Min, Min};
    using List = std::vector<Scores>;
    const List old{score({1, 3}), score({2, 2}), score({3, 1})};
    // An empty new front gains nothing, even over an empty old one; the third call shows that
    // against an empty old front a feasible score is a gain.
    EXPECT_FALSE(gains(List{}, List{}, mm));
    EXPECT_FALSE(gains(List{}, old, mm));
    EXPECT_TRUE(gains(List{score({5, 5})}, List{}, mm));
    EXPECT_FALSE(gains(old, old, mm));
    // The same members in another order, or only some of them, are no gain: each new member equals
    // an old one.
    EXPECT_FALSE(gains(List{old[2], old[0], old[1]}, old, mm));
    EXPECT_FALSE(gains(List{old[1]}, old, mm));
    EXPECT_FALSE(gains(List{old[0], score({2, 3}), old[2]}, old, mm));
    // (2, 1.5) improves on (2, 2), and neither (1, 3) nor (3, 1) covers it. The (2, 3) in the line
    // before is no gain, as (2, 2) dominates it.
    EXPECT_TRUE(gains(List{old[0], score({2, 1.5}), old[2]}, old, mm));
    EXPECT_FALSE(gains(List{Scores::failed(2)}, old, mm));
    const List infeasible{score({1, 1}, 2), score({0, 5}, 2)};
    EXPECT_TRUE(gains(List{score({9, 9}, 1)}, infeasible, mm));
    // At equal violation nothing dominates, so an infeasible score that merely differs from the
    // old ones is a gain; in the next line (1, 1) equals an old member and is none.
    EXPECT_TRUE(gains(List{score({0.5, 3}, 2)}, infeasible, mm));
    EXPECT_FALSE(gains(List{score({1, 1}, 2)}, infeasible, mm));
    // Duplicates in the new front are covered by one old member.
    EXPECT_FALSE(gains(List{old[1], old[1], old[1]}, old, mm));
}

// Whatever the order of the two fronts, a gain is a new member that no old
// one equals or dominates.
TEST(Gains, EqualTheLiteralRule) {
    const std::vector mm{Min, Min};
    std::mt19937_64 rng(62);
    auto grid = [&] { return static_cast<double>(rng() % 7); };
    auto literal = [&](const std::vector<Scores>& now, const std::vector<Scores>& former) {
        return std::any_of(now.begin(), now.end(), [&](const Scores& q) {
            return std::none_of(former.begin(), former.end(), [&](const Scores& o) {
                // Equality needs its own test because equal scores do not dominate each other;
                // without it every kept member would count as a gain. If former is empty, none_of
                // holds and any member of now is a gain.
                return o == q || dominates(o, q, mm);
            });
        });
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<Scores> former;
        const std::size_t n = rng() % 12;
        for (std::size_t i = 0; i < n; ++i) {
            const auto kind = rng() % 10;
            former.push_back(kind == 0   ? Scores::failed(2)
                             : kind == 1 ? score({grid(), grid()}, 1 + rng() % 2)
                                         : score({grid(), grid()}));
        }
        // Kept members in order or shuffled, some left out, some new ones.
        std::vector<Scores> now;
        for (const Scores& s : former) {
            if (rng() % 4 != 0) now.push_back(s);
        }
        if (round % 3 == 1) std::shuffle(now.begin(), now.end(), rng);
        // Only odd rounds add scores. In even rounds now is a part of former, so the answer there
        // must be false, however the members were shuffled.
        const std::size_t added = round % 2 ? rng() % 3 : 0;
        for (std::size_t i = 0; i < added; ++i) {
            // The + 1 allows insertion at the end as well and keeps the divisor above 0 when
            // nothing was kept.
            now.insert(now.begin() + static_cast<std::ptrdiff_t>(rng() % (now.size() + 1)),
                       score({grid(), grid()}));
        }
        EXPECT_EQ(gains(now, former, mm), literal(now, former)) << "round " << round;
    }
}

}  // namespace test_pareto
