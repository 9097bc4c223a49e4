/*
 * Checks the front measures of brenvald::multi::indicator: hypervolume, contributions, the
 * shrinking set, GD, IGD, IGD+ and spread. Helpers redo the computations by slow, direct steps,
 * and many tests compare the two results by bit pattern, so a changed order of additions on either
 * side can show up as a failure. Points travel as flat lists, one row of m coordinates after
 * another, and maximized axes have their sign flipped so that the helpers only ever minimize.
 * Random sets come from generators with fixed seeds, and some tests run again under a one-thread
 * limit to show that the pool changes no bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "error.hpp"
#include "multi/indicator.hpp"
#include "parallel.hpp"

namespace test_indicator {

using namespace brenvald;
using brenvald::fitness::Objective;
namespace ind = brenvald::multi::indicator;
using ind::Pair;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();
constexpr auto Min = Objective::Minimize;
constexpr auto Max = Objective::Maximize;

std::vector<Objective> minimize(std::size_t m) { return std::vector<Objective>(m, Min); }

// Comparing patterns instead of doubles tells 0.0 from -0.0 and lets a NaN match a NaN of the same
// pattern; comparing with == does neither.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// ---------------------------------------------------------------------------
// A plain transcription of the hypervolume's steps, slow but literal: full
// staircases, a sort per level, a prefix copy per slab.

using Point = std::vector<double>;

// Maps a double to an unsigned number that sorts the same way. Negative values have all bits
// inverted, so a larger magnitude comes earlier; the others get the top bit set and follow them.
// -0.0 becomes 0x7fffffffffffffff and 0.0 becomes 0x8000000000000000, so -0.0 sorts just before
// 0.0 instead of tying with it.
std::uint64_t key(double x) {
    auto b = bits(x);
    return (b >> 63) ? ~b : b | (std::uint64_t{1} << 63);
}
// Orders by x and then y through key(), so that only pairs with identical bits tie. With plain <
// the two zeros would tie, and the sorted order would depend on the order of the input.
bool pair_less(const Pair& a, const Pair& b) {
    if (key(a.x) != key(b.x)) return key(a.x) < key(b.x);
    return key(a.y) < key(b.y);
}

// Area covered by pairs sorted by pair_less, below the reference (rx, ry). g is the lowest y so
// far, and a pair under it adds the strip from its x to rx. For (1,3), (2,2), (3,1) and reference
// (4,4) that is 1*3 + 1*2 + 1*1 = 6. Duplicates and dominated pairs fail the test and add nothing,
// so the list needs no pruning first.
double sweep(const std::vector<Pair>& pairs, double rx, double ry) {
    double g = ry, area = 0.0;
    for (const Pair& p : pairs) {
        if (p.y < g) {
            area += (g - p.y) * (rx - p.x);
            g = p.y;
        }
    }
    return area;
}

// Volume over the first d coordinates, for points already strictly below r on those axes; d must
// be at least 2. It cuts the space into slabs along the last coordinate and multiplies the height
// of a slab by the volume, one dimension lower, of the points at or below its floor. The rows keep
// their full length on the way down; only d shrinks.
double literal_of(std::vector<Point> pts, std::size_t d, const Point& r) {
    if (d == 2) {
        std::vector<Pair> pairs;
        for (const auto& p : pts) pairs.push_back({p[0], p[1]});
        std::stable_sort(pairs.begin(), pairs.end(), pair_less);
        return sweep(pairs, r[0], r[1]);
    }
    const std::size_t k = d - 1;
    std::stable_sort(pts.begin(), pts.end(),
                     [&](const Point& a, const Point& b) { return key(a[k]) < key(b[k]); });
    double total = 0.0;
    if (d == 3) {
        std::vector<Pair> stairs;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            Pair q{pts[i][0], pts[i][1]};
            // upper_bound puts a pair after its equals and keeps the list sorted, which sweep()
            // relies on. Covered pairs stay in the list, since sweep() steps over them.
            stairs.insert(std::upper_bound(stairs.begin(), stairs.end(), q, pair_less), q);
            const double next = i + 1 < pts.size() ? pts[i + 1][2] : r[2];
            const double gap = next - pts[i][2];
            // Points tied in the third coordinate give a gap of 0, so only the last of them opens
            // a slab, with all of them in the staircase. Two coordinates of -inf give a NaN gap,
            // which this test also turns away.
            if (gap > 0) total += gap * sweep(stairs, r[0], r[1]);
        }
        return total;
    }
    for (std::size_t i = 1; i <= pts.size(); ++i) {
        const double next = i < pts.size() ? pts[i][k] : r[k];
        const double gap = next - pts[i - 1][k];
        if (gap > 0) {
            // The slab between sorted points i - 1 and i is covered by the first i points only.
            // The recursion sorts its argument, so it gets a copy and this level's order stays
            // intact.
            std::vector<Point> prefix(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(i));
            total += gap * literal_of(prefix, d - 1, r);
        }
    }
    return total;
}

// Flips only the sign bit, so 0.0 becomes -0.0 and a NaN stays a NaN. Applied to points and
// reference alike, it turns maximizing into minimizing.
double flip(double v, Objective o) {
    return o == Max ? std::bit_cast<double>(bits(v) ^ (std::uint64_t{1} << 63)) : v;
}

// Hypervolume from the raw inputs: turns the axes to minimizing, drops the points that do not
// count and hands the rest to literal_of(). It is the expected value for the bit-for-bit tests
// below.
double literal(const std::vector<double>& flat, const Point& ref,
               const std::vector<Objective>& objectives) {
    const std::size_t m = objectives.size();
    Point r(m);
    for (std::size_t k = 0; k < m; ++k) r[k] = flip(ref[k], objectives[k]);
    std::vector<Point> kept;
    for (std::size_t i = 0; i < flat.size() / m; ++i) {
        Point p(m);
        bool counted = true;
        for (std::size_t k = 0; k < m; ++k) {
            p[k] = flip(flat[i * m + k], objectives[k]);
            // The comparison is strict, so a point on the reference is dropped. It is also false
            // for a NaN on either side: a NaN coordinate drops its point, and a NaN in the
            // reference drops them all.
            counted = counted && r[k] > p[k];
        }
        if (counted) kept.push_back(p);
    }
    return kept.empty() ? 0.0 : literal_of(kept, m, r);
}

// Volume of integer points by counting unit cells below an integer reference.
double cells(const std::vector<double>& flat, const std::vector<int>& ref) {
    const std::size_t m = ref.size(), n = flat.size() / m;
    // c is the lower corner of the current unit cell. The count starts at 0 on all axes, so the
    // points must have no negative coordinate, and the reference must be at least 1 everywhere for
    // the stepping below to end.
    std::vector<int> c(m, 0);
    double count = 0;
    while (true) {
        for (std::size_t i = 0; i < n; ++i) {
            bool below = true;
            // A cell lies in the volume when some point is at or below its lower corner on all
            // axes. The break after the count keeps a cell covered by several points from counting
            // twice.
            for (std::size_t k = 0; k < m && below; ++k) below = flat[i * m + k] <= c[k];
            if (below) {
                ++count;
                break;
            }
        }
        // Steps c like an odometer: axis 0 moves first, and an axis that reaches its reference
        // goes back to 0 and carries into the next. With reference (2,3) it visits 2 * 3 = 6
        // cells, and a carry out of the last axis ends the count.
        std::size_t k = 0;
        while (k < m && ++c[k] == ref[k]) c[k++] = 0;
        if (k == m) return count;
    }
}

// Random points with ties, signed zeros, infinities below the reference and
// points outside it.
std::vector<double> random_points(std::mt19937_64& rng, std::size_t n, std::size_t m) {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> flat(n * m);
    // One style is drawn for the whole list, so a set is either smooth, or on a grid of quarters,
    // or mixed with special values.
    const int style = static_cast<int>(rng() % 3);
    for (double& x : flat) {
        if (style == 0) {
            x = u(rng);
        } else if (style == 1) {
            x = std::floor(u(rng) * 4) / 4;  // many ties, and zeros to be negated
        } else {
            const auto pick = rng() % 20;
            // About one value in twenty is 1.5, past a reference of 1.0, and about one in twenty
            // is an exact 0.0.
            x = pick == 0 ? 1.5 : (pick == 1 ? 0.0 : u(rng));
        }
    }
    return flat;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hypervolume

TEST(Hypervolume, WorkedExamples) {
    struct Case {
        std::vector<double> points;
        std::vector<double> reference;
        std::vector<Objective> objectives;
        double expected;
    };
    // The 15 is a box 5 - 0 wide and 4 - 1 high, with the first axis maximized. The
    // three-objective 5 comes from two slabs: area 1 for third coordinates 0 to 1, then area 4 for
    // 1 to 2. The case with a NaN keeps only (2,2), hence 2 * 2 = 4. In the first four-objective
    // case the second point sits on the reference in its last coordinate, leaving 1 * 1 * 1 * 0.5.
    const Case cases[] = {
        {{}, {4, 4}, minimize(2), 0.0},
        {{1, 3, 2, 2, 3, 1}, {4, 4}, minimize(2), 6.0},
        {{5, 1}, {0, 4}, {Max, Min}, 15.0},
        {{1, 1, 0, 0, 0, 1}, {2, 2, 2}, minimize(3), 5.0},
        {{1, 4}, {4, 4}, minimize(2), 0.0},
        {{1, qnan, 2, 2}, {4, 4}, minimize(2), 4.0},
        {{1, 1, 2, 2}, {qnan, 4}, minimize(2), 0.0},
        {{1, 2, 3, 0.5, 1, 1, 1, 1}, {2, 3, 4, 1}, minimize(4), 0.25 * 2},
        {{1, 2, 3, 0.5, 1, 1, 1, 1}, {2, 3, 4, 1}, {Min, Min, Max, Min}, 0.0},
        {{-inf, 1, 1}, {2, 2, 2}, minimize(3), inf},
        {{1, 1, 1, 1}, {2, 2, 2, inf}, minimize(4), inf},
        {{0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}, minimize(5), 120.0},
        {{0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 0.5}, minimize(6), 60.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ind::hypervolume(c.points, c.reference, c.objectives), c.expected);
    }
    // The maximized reference coordinate 0.0 becomes -0.0 and still counts -5.
    EXPECT_EQ(ind::hypervolume(std::vector{5.0, 1.0}, std::vector{0.0, 4.0}, std::vector{Max, Min}),
              15.0);
}

TEST(Hypervolume, DuplicatesAndDominatedPointsAddNothing) {
    for (std::size_t m = 2; m <= 6; ++m) {
        // A point at 1.0 under a reference of 2.0 covers a unit box for any m. A copy of it, or a
        // point at 1.5 on all axes, lies inside that box, so the volume must stay exactly 1.
        std::vector<double> one(m, 1.0), twice, dominated;
        twice.insert(twice.end(), one.begin(), one.end());
        twice.insert(twice.end(), one.begin(), one.end());
        dominated = one;
        for (std::size_t k = 0; k < m; ++k) dominated.push_back(1.5);
        const std::vector<double> ref(m, 2.0);
        EXPECT_EQ(ind::hypervolume(twice, ref, minimize(m)), 1.0);
        EXPECT_EQ(ind::hypervolume(dominated, ref, minimize(m)), 1.0);
    }
}

TEST(Hypervolume, EqualsTheLiteralStepsBitForBit) {
    std::mt19937_64 rng(11);
    // Indexed by the number of objectives, so the first two entries are never read. The limits
    // fall with m because the literal recursion copies and sorts a prefix for each slab of each
    // level.
    const std::size_t largest[] = {0, 0, 300, 200, 150, 22, 12};
    for (std::size_t m = 2; m <= 6; ++m) {
        for (int round = 0; round < 40; ++round) {
            // The remainder can be 0, so empty sets are drawn too.
            const std::size_t n = rng() % (largest[m] + 1);
            auto flat = random_points(rng, n, m);
            std::vector<Objective> objectives(m);
            std::vector<double> ref(m);
            for (std::size_t k = 0; k < m; ++k) {
                objectives[k] = rng() % 4 == 0 ? Max : Min;
                ref[k] = objectives[k] == Max ? -0.0 : 1.0;
                if (objectives[k] == Max) {
                    for (std::size_t i = 0; i < n; ++i) flat[i * m + k] = -flat[i * m + k];
                }
            }
            const double got = ind::hypervolume(flat, ref, objectives);
            const double want = literal(flat, ref, objectives);
            EXPECT_EQ(bits(got), bits(want)) << "m=" << m << " n=" << n << " round=" << round;
        }
    }
}

TEST(Hypervolume, TiesDuplicatesAndInfinitiesEqualTheLiteralSteps) {
    // Coarse grids with many repeated points, -0.0 and -inf coordinates,
    // points on or past the reference, and infinite reference coordinates.
    std::mt19937_64 rng(19);
    // Two objectives past 2048 points take another sorting path.
    const std::size_t largest[] = {0, 0, 5000, 250, 160, 30, 14};
    for (std::size_t m = 2; m <= 6; ++m) {
        for (int round = 0; round < 30; ++round) {
            const std::size_t n = rng() % (largest[m] + 1);
            // Coordinates are multiples of 1/grid with grid from 2 to 5, few enough values for
            // many ties.
            const int grid = 2 + static_cast<int>(rng() % 4);
            // Half the rounds without infinities, whose volumes stay finite.
            const bool infinite = round % 2 == 0;
            std::vector<double> flat(n * m);
            for (std::size_t i = 0; i < n; ++i) {
                // About a third of the rows repeat an earlier row exactly.
                if (i > 0 && rng() % 3 == 0) {
                    const std::size_t j = rng() % i;
                    std::copy_n(flat.begin() + static_cast<std::ptrdiff_t>(j * m), m,
                                flat.begin() + static_cast<std::ptrdiff_t>(i * m));
                    continue;
                }
                for (std::size_t k = 0; k < m; ++k) {
                    const auto pick = rng() % 24;
                    // A drawn 1.0 equals the finite reference, so its point does not count. In the
                    // rounds without infinities a pick of 0 falls through to an ordinary grid
                    // value.
                    flat[i * m + k] = pick == 0 && infinite ? -inf
                                      : pick == 1           ? -0.0
                                      : pick == 2           ? 1.0
                                                  : static_cast<double>(rng() % grid) / grid;
                }
            }
            std::vector<Objective> objectives(m, Min);
            std::vector<double> ref(m, 1.0);
            for (std::size_t k = 0; k < m; ++k) {
                if (infinite && rng() % 6 == 0) ref[k] = inf;
                if (rng() % 4 == 0) {
                    objectives[k] = Max;
                    // The reference and the whole column change sign together with the direction,
                    // so the maximized problem has the same volume as the minimized one it was
                    // made from.
                    ref[k] = -ref[k];
                    for (std::size_t i = 0; i < n; ++i) flat[i * m + k] = -flat[i * m + k];
                }
            }
            EXPECT_EQ(bits(ind::hypervolume(flat, ref, objectives)),
                      bits(literal(flat, ref, objectives)))
                << "m=" << m << " n=" << n << " round=" << round;
        }
    }
}

TEST(Hypervolume, LongFourObjectiveSweepsEqualTheLiteralSteps) {
    // Long enough for saved staircases and long runs of reused slab terms;
    // ties in the last coordinate add several points per slab.
    std::mt19937_64 rng(13);
    std::normal_distribution<double> g;
    // Style 0 keeps the raw points, style 1 rounds only the last coordinate down to twentieths,
    // which ties slabs, and style 2 rounds all coordinates down to eighths, which also brings
    // duplicates and dominated points.
    for (int style = 0; style < 3; ++style) {
        const std::size_t n = 500;
        std::vector<double> flat(n * 4);
        for (std::size_t i = 0; i < n; ++i) {
            double norm = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const double v = std::abs(g(rng));
                flat[i * 4 + k] = v;
                norm += v * v;
            }
            for (std::size_t k = 0; k < 4; ++k) {
                double& v = flat[i * 4 + k];
                // Dividing by the norm puts the point on the unit sphere with no negative
                // coordinate. There no point dominates a different one, so before rounding the
                // whole set is a front.
                v /= std::sqrt(norm);
                if (style == 1 && k == 3) v = std::floor(v * 20) / 20;
                if (style == 2) v = std::floor(v * 8) / 8;
            }
        }
        const std::vector<double> ref(4, 1.1);
        EXPECT_EQ(bits(ind::hypervolume(flat, ref, minimize(4))),
                  bits(literal(flat, ref, minimize(4))))
            << style;
    }
    // Crowded staircases late in the last coordinate, after sparse ones.
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> flat;
    for (int i = 0; i < 400; ++i) {
        // w grows with i and is the last coordinate, so the rows are already in the order of the
        // sweep. The first 200 crowd into a small square of the first two coordinates. The later
        // ones lie on the line t, 1 - t, where none covers another, so the staircase grows late.
        const double w = i / 400.0, t = u(rng);
        if (i < 200) {
            flat.insert(flat.end(),
                        {0.5 + 0.1 * u(rng), 0.5 + 0.1 * u(rng), 0.5 + 0.5 * u(rng), w});
        } else {
            flat.insert(flat.end(), {t, 1 - t, 0.4 * u(rng), w});
        }
    }
    const std::vector<double> ref(4, 1.1);
    EXPECT_EQ(bits(ind::hypervolume(flat, ref, minimize(4))),
              bits(literal(flat, ref, minimize(4))));
}

TEST(Hypervolume, MatchesCellCountsAndIgnoresOrder) {
    std::mt19937_64 rng(5);
    for (std::size_t m = 2; m <= 6; ++m) {
        for (int round = 0; round < 25; ++round) {
            // cells() visits the product of the reference coordinates: at most 6^4 = 1296 cells
            // for four objectives and 4^6 = 4096 for six. A side of 6 on six axes would mean
            // 46656.
            const int side = m <= 4 ? 6 : 4;
            const std::size_t n = 1 + rng() % (m <= 4 ? 25 : 10);
            std::vector<double> flat(n * m);
            for (double& x : flat) x = static_cast<double>(rng() % side);
            std::vector<int> ref(m);
            std::vector<double> reference(m);
            for (std::size_t k = 0; k < m; ++k) {
                // The reference is side or side - 1, while points reach side - 1, so on some axes
                // the largest points lie on the reference and must be left out.
                ref[k] = side - static_cast<int>(rng() % 2);
                reference[k] = ref[k];
            }
            const double hv = ind::hypervolume(flat, reference, minimize(m));
            // Whole coordinates make the products and sums exact in double, so plain equality is
            // the right test here.
            EXPECT_EQ(hv, cells(flat, ref)) << "m=" << m << " round=" << round;
            // Reversing the rows keeps every bit.
            std::vector<double> reversed;
            // Testing before the decrement lets the body see n - 1 down to 0 with an unsigned
            // index.
            for (std::size_t i = n; i-- > 0;) {
                reversed.insert(reversed.end(), flat.begin() + static_cast<std::ptrdiff_t>(i * m),
                                flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * m));
            }
            EXPECT_EQ(bits(ind::hypervolume(reversed, reference, minimize(m))), bits(hv));
        }
    }
}

TEST(Hypervolume, PermutedRandomPointsGiveTheSameBits) {
    std::mt19937_64 rng(9);
    for (std::size_t m = 2; m <= 5; ++m) {
        const std::size_t n = m <= 3 ? 400 : (m == 4 ? 120 : 40);
        auto flat = random_points(rng, n, m);
        const std::vector<double> ref(m, 1.0);
        const double hv = ind::hypervolume(flat, ref, minimize(m));
        std::vector<std::size_t> perm(n);
        for (std::size_t i = 0; i < n; ++i) perm[i] = i;
        // Whole rows move, so the set of points is the same, and the sum may not depend on the
        // order in which they arrive.
        std::shuffle(perm.begin(), perm.end(), rng);
        std::vector<double> shuffled;
        for (std::size_t i : perm) {
            shuffled.insert(shuffled.end(), flat.begin() + static_cast<std::ptrdiff_t>(i * m),
                            flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * m));
        }
        EXPECT_EQ(bits(ind::hypervolume(shuffled, ref, minimize(m))), bits(hv)) << m;
    }
}

// Five and six objectives on sets large enough for the pooled slabs: the
// values the plain slab recursion gave (pinned), on one thread and many.
TEST(Hypervolume, ManyObjectivesKeepTheirBitsOnAnyThreadCount) {
    // Points of the simplex; `grid` rounds the last two coordinates down to
    // multiples of 1/grid (ties), `dup` repeats an earlier point every third.
    auto simplex = [](std::uint64_t seed, std::size_t n, std::size_t m, int grid, bool dup) {
        std::mt19937_64 rng(seed);
        std::vector<double> flat(n * m);
        for (std::size_t i = 0; i < n; ++i) {
            // With dup set, rows 3, 6, 9 and so on copy a random earlier row; row 0 has none to
            // copy.
            if (dup && i > 0 && i % 3 == 0) {
                const std::size_t j = rng() % i;
                for (std::size_t k = 0; k < m; ++k) flat[i * m + k] = flat[j * m + k];
                continue;
            }
            double sum = 0.0;
            for (std::size_t k = 0; k < m; ++k) {
                // The top 53 bits times 2^-53 give a number in [0, 1) that is the same with any
                // standard library, which the pinned results need; the algorithm of
                // uniform_real_distribution is left to the library. The added 2^-20 keeps the sum
                // above zero.
                sum += flat[i * m + k] = static_cast<double>(rng() >> 11) * 0x1p-53 + 0x1p-20;
            }
            for (std::size_t k = 0; k < m; ++k) {
                double& v = flat[i * m + k];
                v /= sum;
                // k + 2 >= m picks the last two coordinates. Rounding comes after the division, so
                // tied points really share the value: with a grid of 8, 0.30 becomes 2 / 8 = 0.25.
                if (grid > 0 && k + 2 >= m) v = std::floor(v * grid) / grid;
            }
        }
        return flat;
    };
    struct Case {
        std::uint64_t seed;
        std::size_t n, m;
        int grid;
        bool dup;
        std::uint64_t bits;
    };
    const Case cases[] = {
        {1, 120, 5, 0, false, 0x3feafecd7c1c00feULL}, {2, 150, 5, 8, false, 0x3fed633273001503ULL},
        {3, 100, 5, 0, true, 0x3feabe872e5f2118ULL},  {4, 60, 6, 0, false, 0x3fea265ab842394cULL},
        {5, 50, 6, 4, true, 0x3feb619ab46ff9e1ULL},
    };
    for (const Case& c : cases) {
        const auto flat = simplex(c.seed, c.n, c.m, c.grid, c.dup);
        const std::vector<double> ref(c.m, 1.0);
        EXPECT_EQ(bits(ind::hypervolume(flat, ref, minimize(c.m))), c.bits) << c.seed;
        // The first check ran without a limit. This one lasts to the end of the loop body, so only
        // the second check runs on one thread.
        parallel::ThreadLimit one(1);
        EXPECT_EQ(bits(ind::hypervolume(flat, ref, minimize(c.m))), c.bits) << c.seed;
    }
    // Mid-sized sets against the literal steps, with ties and duplicates.
    for (std::uint64_t seed = 10; seed < 14; ++seed) {
        // Seeds 10 and 12 give 36 points of five coordinates, 11 and 13 give 20 points of six.
        // Seeds 12 and 13 round to sixths, and only 12 repeats points.
        const std::size_t m = seed % 2 == 0 ? 5 : 6, n = m == 5 ? 36 : 20;
        const auto flat = simplex(seed, n, m, seed % 4 < 2 ? 6 : 0, seed % 3 == 0);
        const std::vector<double> ref(m, 1.0);
        EXPECT_EQ(bits(ind::hypervolume(flat, ref, minimize(m))),
                  bits(literal(flat, ref, minimize(m))))
            << seed;
    }
}

TEST(Hypervolume, OfLeadingCoordinates) {
    // Two points of four values; only the first three coordinates count.
    std::vector<double> points{1, 1, 0, 99, 0, 0, 1, -99};
    // The 4 is the length of a row and the 3 the number of coordinates that count. The points are
    // then (1,1,0) and (0,0,1) with volume 5, and 99 and -99 must not matter.
    EXPECT_EQ(ind::hypervolume_of(points, 4, 3, std::vector{2.0, 2.0, 2.0, 0.0}), 5.0);
    // Counting more coordinates than a row holds is a Bug, and so is a reference whose length
    // differs from the number of objectives.
    EXPECT_THROW(ind::hypervolume_of(points, 4, 5, std::vector{2.0, 2.0, 2.0, 0.0}), Bug);
    EXPECT_THROW(ind::hypervolume(points, std::vector{1.0, 1.0}, minimize(3)), Bug);
}

TEST(Hypervolume, LargeDegenerateInputs) {
    // Many equal points, and a long chain: no deep recursion, no blow-up.
    std::vector<double> same(6 * 2000, 0.5);
    // All 2000 points share one box of 0.5^6 = 0.015625, a power of two, so the result is exact.
    EXPECT_EQ(ind::hypervolume(same, std::vector<double>(6, 1.0), minimize(6)), 0.015625);
    std::vector<double> chain;
    // The points lie on x + y = 1, and the region above that line has area 0.5. The staircase
    // misses 20000 small triangles, together about 2.5e-5, which is within the tolerance. The
    // first point, (0,1,0), is on the reference and does not count.
    for (int i = 0; i < 20000; ++i) chain.insert(chain.end(), {i / 20000.0, 1 - i / 20000.0, 0.0});
    const double hv = ind::hypervolume(chain, std::vector{1.0, 1.0, 1.0}, minimize(3));
    EXPECT_NEAR(hv, 0.5, 1e-4);
}

// ---------------------------------------------------------------------------
// Contributions

TEST(Contributions, WorkedExamples) {
    std::vector<double> out(2);
    // (1,2) alone covers x from 1 to 2 and y from 2 to 3, an area of 1, and (2,1) likewise. Next,
    // two equal points get 0 each, since removing one loses nothing. Then (1,1) has a box of 1 and
    // loses the 0.25 it shares with (1.5,1.5), leaving 0.75, while the covered point gets 0.
    ind::staircase_contributions(std::vector<Pair>{{1, 2}, {2, 1}}, 3, 3, out);
    EXPECT_EQ(out, (std::vector<double>{1, 1}));
    ind::staircase_contributions(std::vector<Pair>{{1, 1}, {1, 1}}, 2, 2, out);
    EXPECT_EQ(out, (std::vector<double>{0, 0}));
    ind::staircase_contributions(std::vector<Pair>{{1, 1}, {1.5, 1.5}}, 2, 2, out);
    EXPECT_EQ(out, (std::vector<double>{0.75, 0}));
    ind::staircase_contributions(std::vector<Pair>{{1, 1}, {1.5, 1}}, 2, 2, out);
    EXPECT_EQ(out, (std::vector<double>{0.5, 0}));
    ind::staircase_contributions(std::vector<Pair>{{0, 0}, {1, 1}}, 2, inf, out);
    EXPECT_EQ(out, (std::vector<double>{inf, 0}));
    std::vector<double> none;
    ind::staircase_contributions({}, 1, 1, none);
    EXPECT_TRUE(none.empty());

    // The two points cover 5 together. Without (1,1,0) the volume is 2 * 2 * 1 = 4, and without
    // (0,0,1) it is 1 * 1 * 2 = 2, so they contribute 1 and 3.
    EXPECT_EQ(
        ind::contributions_of(std::vector<double>{1, 1, 0, 0, 0, 1}, 3, std::vector{2.0, 2.0, 2.0}),
        (std::vector<double>{1, 3}));
    // The boxes have volumes 2 * 2 * 2 * 1 = 8 and 1 * 1 * 1 * 2 = 2 and share a unit box, which
    // leaves 7 and 1.
    EXPECT_EQ(ind::hypervolume_contributions(std::vector<double>{0, 0, 0, 1, 1, 1, 1, 0},
                                             std::vector{2.0, 2.0, 2.0, 2.0}, minimize(4)),
              (std::vector<double>{7, 1}));
    // A point on the reference or with a NaN gets 0 and changes nothing else.
    EXPECT_EQ(ind::hypervolume_contributions(
                  std::vector<double>{0, 0, 0, 1, 2, 0, 0, 0, qnan, 0, 0, 0, 1, 1, 1, 0},
                  std::vector{2.0, 2.0, 2.0, 2.0}, minimize(4)),
              (std::vector<double>{7, 0, 0, 1}));
    EXPECT_TRUE(
        ind::hypervolume_contributions({}, std::vector{2.0, 2.0, 2.0, 2.0}, minimize(4)).empty());
    EXPECT_EQ(ind::exclusive_strips(std::vector<Pair>{{0, 0}, {1, 1}}, 2, inf), inf);
    // A lone pair shares nothing, so the result is its whole box, 2 * 3 = 6.
    EXPECT_EQ(ind::exclusive_strips(std::vector<Pair>{{0, 0}}, 2, 3), 6.0);
}

TEST(Contributions, EqualVolumeDifferences) {
    std::mt19937_64 rng(21);
    for (std::size_t m = 2; m <= 6; ++m) {
        for (int round = 0; round < 20; ++round) {
            const int side = m <= 4 ? 6 : 4;
            const std::size_t n = 1 + rng() % (m <= 4 ? 20 : 9);
            std::vector<double> flat(n * m);
            for (double& x : flat) x = static_cast<double>(rng() % side);
            // Points reach side - 1 themselves, so a good number of them lie on the reference,
            // where their contribution must be 0.
            const std::vector<double> ref(m, side - 1);
            const auto c = ind::hypervolume_contributions(flat, ref, minimize(m));
            const double all = ind::hypervolume(flat, ref, minimize(m));
            for (std::size_t i = 0; i < n; ++i) {
                std::vector<double> without;
                for (std::size_t j = 0; j < n; ++j) {
                    if (j == i) continue;
                    without.insert(without.end(), flat.begin() + static_cast<std::ptrdiff_t>(j * m),
                                   flat.begin() + static_cast<std::ptrdiff_t>((j + 1) * m));
                }
                // A contribution is the volume lost when its point is taken away. The coordinates
                // are whole numbers, so both sides are exact and may be compared directly.
                EXPECT_EQ(c[i], all - ind::hypervolume(without, ref, minimize(m)))
                    << "m=" << m << " i=" << i;
            }
        }
    }
}

namespace {

// The contributions as the steps read: a stable sort per level, a slab list
// copied per level, a staircase list that is never pruned.
std::vector<double> literal_contributions(const std::vector<Point>& pts, const Point& r) {
    // The points must already be strictly below r and have at least three coordinates. The walk
    // goes up the last coordinate, solves the same problem one dimension lower for the points at
    // or below a slab, and adds the results times the slab's height. At three coordinates the slab
    // is a staircase of pairs, given to ind::staircase_contributions, whose results the worked
    // examples above check.
    const std::size_t n = pts.size(), d = r.size(), k = d - 1;
    std::vector<double> result(n, 0.0);
    // Positions are sorted instead of points, so that the results can be written back in the
    // caller's order. The stable sort leaves tied points in input order, which fixes the order of
    // the additions.
    std::vector<std::size_t> sorted(n);
    for (std::size_t i = 0; i < n; ++i) sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](std::size_t a, std::size_t b) { return key(pts[a][k]) < key(pts[b][k]); });
    std::vector<Pair> stairs;
    std::vector<Point> slab;
    std::vector<std::size_t> index;
    for (std::size_t pos = 0; pos < n; ++pos) {
        const std::size_t i = sorted[pos];
        if (d == 3) {
            const Pair q{pts[i][0], pts[i][1]};
            const auto at = std::upper_bound(stairs.begin(), stairs.end(), q, pair_less);
            // index runs parallel to stairs and says which point a pair came from. It is updated
            // first because inserting into stairs can invalidate at, from which the offset is
            // taken.
            index.insert(index.begin() + (at - stairs.begin()), i);
            stairs.insert(at, q);
        } else {
            slab.emplace_back(pts[i].begin(), pts[i].begin() + static_cast<std::ptrdiff_t>(k));
            index.push_back(i);
        }
        const double next = pos + 1 < n ? pts[sorted[pos + 1]][k] : r[k];
        const double gap = next - pts[i][k];
        // A tied point joins the lists above before its empty slab is skipped, so the last of the
        // ties sees them all. Written this way the test also skips the NaN gap between two
        // coordinates of -inf.
        if (!(gap > 0)) continue;
        std::vector<double> c(index.size());
        if (d == 3) {
            ind::staircase_contributions(stairs, r[0], r[1], c);
        } else {
            c = literal_contributions(slab,
                                      Point(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(k)));
        }
        for (std::size_t j = 0; j < c.size(); ++j) {
            // Leaving out zero contributions is more than a shortcut: a gap can be infinite, and 0
            // times infinity would put a NaN in the sum.
            if (c[j] > 0) result[index[j]] = c[j] * gap + result[index[j]];
        }
    }
    return result;
}

// The literal contributions of a flat list of n points of m coordinates
// against a reference of 1.0 on every axis: 0.0 for the points outside.
std::vector<double> literal_of_flat(const std::vector<double>& flat, std::size_t m) {
    const std::size_t n = flat.size() / m;
    std::vector<Point> kept;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < n; ++i) {
        Point p(flat.begin() + static_cast<std::ptrdiff_t>(i * m),
                flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * m));
        // False for 1.0 itself and for NaN, so such a row is left out and keeps the 0.0 it gets
        // below.
        if (std::all_of(p.begin(), p.end(), [](double v) { return v < 1.0; })) {
            kept.push_back(p);
            // at remembers which row a kept point came from, so that its value goes back to the
            // right place.
            at.push_back(i);
        }
    }
    std::vector<double> want(n, 0.0);
    const auto c = literal_contributions(kept, Point(m, 1.0));
    for (std::size_t j = 0; j < at.size(); ++j) want[at[j]] = c[j];
    return want;
}

}  // namespace

TEST(Contributions, EqualTheLiteralSteps) {
    std::mt19937_64 rng(29);
    // Indexed by m, which starts at 3 because literal_contributions() needs a last coordinate
    // above a staircase of pairs.
    const std::size_t largest[] = {0, 0, 0, 120, 50, 20, 10};
    for (std::size_t m = 3; m <= 6; ++m) {
        for (int round = 0; round < 20; ++round) {
            const std::size_t n = rng() % (largest[m] + 1);
            auto flat = random_points(rng, n, m);
            for (std::size_t i = 1; i < n; ++i) {
                // About a quarter of the rows become copies of earlier ones. Copies share their
                // whole box, so both must come out as 0.
                if (rng() % 4 != 0) continue;
                const std::size_t j = rng() % i;
                std::copy_n(flat.begin() + static_cast<std::ptrdiff_t>(j * m), m,
                            flat.begin() + static_cast<std::ptrdiff_t>(i * m));
            }
            const Point ref(m, 1.0);
            const auto want = literal_of_flat(flat, m);
            const auto got = ind::hypervolume_contributions(flat, ref, minimize(m));
            ASSERT_EQ(got.size(), n);
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_EQ(bits(got[i]), bits(want[i])) << "m=" << m << " round=" << round;
            }
        }
    }
}

// Sets big enough for the slabs to go to the pool, on coarse grids (ties in
// every coordinate, so the order of each slab's points leans on positions)
// and with duplicates: the literal steps' bits on one thread and on many,
// and sphere sets of the thinning's sizes pinned by a digest of their bits.
TEST(Contributions, TiedSetsOnThePoolEqualTheLiteralSteps) {
    auto tied = [](std::uint64_t seed, std::size_t n, std::size_t m, double grid) {
        std::mt19937_64 rng(seed);
        std::vector<double> flat(n * m);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0 && rng() % 4 == 0) {
                std::copy_n(flat.begin() + static_cast<std::ptrdiff_t>((rng() % i) * m), m,
                            flat.begin() + static_cast<std::ptrdiff_t>(i * m));
                continue;
            }
            double sum = 0.0;
            for (std::size_t k = 0; k < m; ++k) {
                sum += flat[i * m + k] = static_cast<double>(rng() >> 11) * 0x1p-53 + 0x1p-20;
            }
            for (std::size_t k = 0; k < m; ++k) {
                double& v = flat[i * m + k];
                // Rounds all coordinates of the scaled point down to multiples of 1 / grid: with a
                // grid of 4, a share of 0.30 becomes 0.25. On such a grid many different points
                // tie on an axis.
                v = std::floor(v / sum * grid) / grid;
            }
        }
        return flat;
    };
    const struct {
        std::size_t m, n;
        double grid;
    } cases[] = {{4, 90, 4}, {4, 70, 8}, {5, 50, 4}, {5, 40, 6}, {6, 36, 3}};
    for (const auto& c : cases) {
        // The seed comes from the case itself, 4 * 100 + 90 = 490 for the first, so a case keeps
        // its points when others are added or moved.
        const auto flat = tied(c.m * 100 + c.n, c.n, c.m, c.grid);
        const auto want = literal_of_flat(flat, c.m);
        const Point ref(c.m, 1.0);
        // 0 stands for no limit. The optional creates the limit only in the second pass and drops
        // it at the end of that pass, so it cannot reach the next case.
        for (int threads : {0, 1}) {
            std::optional<parallel::ThreadLimit> one;
            if (threads == 1) one.emplace(1);
            const auto got = ind::hypervolume_contributions(flat, ref, minimize(c.m));
            for (std::size_t i = 0; i < c.n; ++i) {
                ASSERT_EQ(bits(got[i]), bits(want[i]))
                    << "m=" << c.m << " n=" << c.n << " threads=" << threads << " i=" << i;
            }
        }
    }
    // Points of the positive orthant of the unit sphere, 4 to 6 objectives.
    const struct {
        std::size_t m, n;
        std::uint64_t digest;
    } spheres[] = {{4, 200, 0x37c4dbaa6d9d141aULL},
                   {5, 120, 0x3c4d65ef4107b302ULL},
                   {6, 60, 0x2022a344b27fa2e9ULL}};
    for (const auto& c : spheres) {
        std::mt19937_64 rng(c.m);
        std::vector<double> flat(c.n * c.m);
        for (std::size_t i = 0; i < c.n; ++i) {
            double norm = 0.0;
            for (std::size_t k = 0; k < c.m; ++k) {
                double& v = flat[i * c.m + k];
                // The added 1e-3 keeps coordinates off zero and the norm above it. The number is
                // built from raw generator bits, so the pinned digests do not hang on a library's
                // distribution.
                v = static_cast<double>(rng() >> 11) * 0x1p-53 + 1e-3;
                norm += v * v;
            }
            for (std::size_t k = 0; k < c.m; ++k) flat[i * c.m + k] /= std::sqrt(norm);
        }
        const Point ref(c.m, 1.1);
        for (int threads : {0, 1}) {
            std::optional<parallel::ThreadLimit> one;
            if (threads == 1) one.emplace(1);
            std::uint64_t h = 0xcbf29ce484222325ULL;
            for (double v : ind::hypervolume_contributions(flat, ref, minimize(c.m))) {
                // Xor followed by multiply makes the digest depend on the values' bits and on
                // their order, so one number stands for the whole list. The unsigned product may
                // wrap, which is well defined.
                h = (h ^ bits(v)) * 0x100000001b3ULL;
            }
            EXPECT_EQ(h, c.digest) << "m=" << c.m << " threads=" << threads;
        }
    }
}

// Fronts whose projections cover most earlier points (points on a sphere),
// coarse grids full of ties, exact duplicates, signed zeros and -inf: the
// staircase that drops covered pairs gives the literal steps' bits, through
// the contributions and through a shrinking set.
TEST(Contributions, ShortStaircaseEqualsTheLiteralSteps) {
    std::mt19937_64 rng(83);
    std::uniform_real_distribution<double> u(0, 1);
    for (int round = 0; round < 60; ++round) {
        const std::size_t n = 1 + rng() % 160;
        std::vector<double> flat(n * 3);
        for (std::size_t i = 0; i < n; ++i) {
            double* p = flat.data() + i * 3;
            // Rounds cycle through the styles: 0 and 3 give points on the sphere, 1 a grid of
            // thirds, and 2 signed zeros, -inf and plain random values.
            const int style = round % 4;
            if (style == 0 || style == 3) {
                double norm = 0.0;
                for (std::size_t k = 0; k < 3; ++k) {
                    p[k] = u(rng) + 1e-3;
                    norm += p[k] * p[k];
                }
                for (std::size_t k = 0; k < 3; ++k) p[k] /= std::sqrt(norm);
            } else if (style == 1) {
                for (std::size_t k = 0; k < 3; ++k) p[k] = std::floor(u(rng) * 3) / 3;
            } else {
                for (std::size_t k = 0; k < 3; ++k) {
                    const auto pick = rng() % 12;
                    p[k] = pick == 0 ? -0.0 : (pick == 1 ? 0.0 : (pick == 2 ? -inf : u(rng)));
                }
            }
            // The copy is made last and overwrites the point just drawn, so about one row in five
            // is an exact duplicate.
            if (i > 0 && rng() % 5 == 0) std::copy_n(flat.data() + (rng() % i) * 3, 3, p);
        }
        const Point ref(3, 1.0);
        const auto want = literal_of_flat(flat, 3);
        const auto got = ind::hypervolume_contributions(flat, ref, minimize(3));
        // With nothing removed yet, the shrinking set must give the same bits as the plain
        // contributions.
        ind::Shrinking shrinking(flat, ref);
        const auto shrunk = shrinking.contributions();
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(bits(got[i]), bits(want[i])) << "round=" << round << " i=" << i;
            EXPECT_EQ(bits(shrunk[i]), bits(want[i])) << "round=" << round << " i=" << i;
        }
        // Four coordinates reach the three-dimensional walk slab by slab.
        if (round % 6 == 0 && n <= 60) {
            std::vector<double> four;
            for (std::size_t i = 0; i < n; ++i) {
                four.insert(four.end(), flat.begin() + static_cast<std::ptrdiff_t>(i * 3),
                            flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * 3));
                // The fourth value repeats one of the point's own first three, chosen by i % 3. It
                // is therefore below the reference whenever those are, and the rows do not all
                // take it from the same axis.
                four.push_back(flat[i * 3 + (i % 3)]);
            }
            const auto want4 = literal_of_flat(four, 4);
            const auto got4 = ind::hypervolume_contributions(four, Point(4, 1.0), minimize(4));
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_EQ(bits(got4[i]), bits(want4[i])) << "round=" << round << " i=" << i;
            }
        }
    }
}

// A long shrinking set resumes its sweep below each removal: after every
// removal it equals the contributions of what is left.
TEST(Shrinking, ResumedSweepsEqualFreshOnes) {
    std::mt19937_64 rng(91);
    std::uniform_real_distribution<double> u(0, 1);
    for (int round = 0; round < 12; ++round) {
        // Rounds 0 to 5 use three objectives; rounds 6 to 11 go through 4, 5, 6 twice. The sets
        // get smaller with m because the whole remainder is computed afresh after the removals.
        const std::size_t m = round < 6 ? 3 : 4 + round % 3;
        const std::size_t n = m == 3 ? 40 + rng() % 200 : 20 + rng() % (m == 4 ? 60 : 30);
        std::vector<double> flat(n * m);
        for (std::size_t i = 0; i < n; ++i) {
            double* p = flat.data() + i * m;
            double norm = 0.0;
            for (std::size_t k = 0; k < m; ++k) {
                // Odd rounds draw multiples of 1/6 and stay off the sphere, which gives ties and
                // dominated points; even rounds are scaled onto it below.
                p[k] = round % 2 ? std::floor(u(rng) * 6) / 6 : u(rng) + 1e-3;
                norm += p[k] * p[k];
            }
            if (round % 2 == 0) {
                for (std::size_t k = 0; k < m; ++k) p[k] /= std::sqrt(norm);
            }
            if (i > 0 && rng() % 6 == 0) std::copy_n(flat.data() + (rng() % i) * m, m, p);
        }
        const std::vector<double> ref(m, 1.1);
        ind::Shrinking s(flat, ref);
        std::vector<bool> present(n, true);
        // Stops while a point is still left; the inner loop likewise refuses to remove the last
        // one.
        for (std::size_t step = 0; step + 1 < n; ++step) {
            std::vector<double> left;
            std::vector<std::size_t> index;
            for (std::size_t i = 0; i < n; ++i) {
                if (!present[i]) continue;
                index.push_back(i);
                left.insert(left.end(), flat.begin() + static_cast<std::ptrdiff_t>(i * m),
                            flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * m));
            }
            const auto want = ind::hypervolume_contributions(left, ref, minimize(m));
            const auto got = s.contributions();
            for (std::size_t j = 0; j < index.size(); ++j) {
                // want is packed to the points still present while got keeps the original
                // positions, so index translates between them.
                ASSERT_EQ(bits(got[index[j]]), bits(want[j])) << round << " " << step;
            }
            // Sometimes two removals between requests.
            for (int k = 0; k < (step % 3 == 0 ? 2 : 1) && index.size() > 1; ++k) {
                const std::size_t drop = index[rng() % index.size()];
                s.remove(drop);
                present[drop] = false;
                index.erase(std::find(index.begin(), index.end(), drop));
            }
            if (index.size() <= 1) break;
        }
    }
}

TEST(Contributions, MaximizedObjectivesAndLongerRows) {
    // Negating a column and maximizing it gives the same values.
    std::vector<double> flat{0, 0, 0, 1, 1, 1, 1, 0}, negated = flat;
    // Changes the sign of the second coordinate in both rows. The reference on that axis is -2.0
    // to match, so the expected values are those of the minimized set.
    for (std::size_t i = 0; i < 2; ++i) negated[i * 4 + 1] = -negated[i * 4 + 1];
    EXPECT_EQ(ind::hypervolume_contributions(negated, std::vector{2.0, -2.0, 2.0, 2.0},
                                             std::vector{Min, Max, Min, Min}),
              (std::vector<double>{7, 1}));
    // Rows longer than the reference: the extra values are ignored.
    EXPECT_EQ(ind::contributions_of(std::vector<double>{1, 1, 0, 7, 0, 0, 1, 7}, 4,
                                    std::vector{2.0, 2.0, 2.0}),
              (std::vector<double>{1, 3}));
}

TEST(Shrinking, WorkedExample) {
    // In pair order the points are 0, 2, 1. Point 0 owns 0.5 * 1, point 2 owns 0.5 * 0.5, and
    // point 1 owns 1 * 0.5, which gives 0.5, 0.5, 0.25 by position.
    ind::Shrinking s(std::vector<double>{1, 2, 2, 1, 1.5, 1.5}, std::vector<double>{3, 3});
    EXPECT_EQ(std::vector<std::size_t>(s.order().begin(), s.order().end()),
              (std::vector<std::size_t>{0, 2, 1}));
    auto c = s.contributions();
    EXPECT_EQ(std::vector<double>(c.begin(), c.end()), (std::vector<double>{0.5, 0.5, 0.25}));
    s.remove(2);
    c = s.contributions();
    EXPECT_EQ(std::vector<double>(c.begin(), c.end()), (std::vector<double>{1, 1, 0}));
    // Removing a point a second time changes nothing. Without point 2 the other two own 1 * 1
    // each, and the removed position reads 0.
    s.remove(2);
    c = s.contributions();
    EXPECT_EQ(std::vector<double>(c.begin(), c.end()), (std::vector<double>{1, 1, 0}));

    ind::Shrinking three(std::vector<double>{1, 1, 0, 0, 0, 1}, std::vector<double>{2, 2, 2});
    c = three.contributions();
    EXPECT_EQ(std::vector<double>(c.begin(), c.end()), (std::vector<double>{1, 3}));

    ind::Shrinking empty(std::vector<double>{}, std::vector<double>{1, 1});
    EXPECT_TRUE(empty.contributions().empty());
    // One point of seven coordinates, and below one point of a single coordinate: both counts are
    // refused with a Bug.
    EXPECT_THROW(ind::Shrinking(std::vector<double>(7, 1.0), std::vector<double>(7, 2.0)), Bug);
    EXPECT_THROW(ind::Shrinking(std::vector<double>{1}, std::vector<double>{2}), Bug);
}

TEST(Shrinking, FollowsContributionsOfWhatIsLeft) {
    std::mt19937_64 rng(4);
    for (std::size_t m = 2; m <= 3; ++m) {
        for (int round = 0; round < 20; ++round) {
            const std::size_t n = 2 + rng() % 30;
            std::vector<double> flat(n * m);
            std::uniform_real_distribution<double> u(0, 1.2);
            // Odd rounds give whole numbers from 0 to 5 against a reference of 5, so some points
            // lie on it. Even rounds reach up to 1.2 against a reference of 1, so some lie beyond
            // it.
            for (double& x : flat) x = round % 2 ? std::floor(u(rng) * 5) : u(rng);
            const std::vector<double> ref(m, round % 2 ? 5.0 : 1.0);
            ind::Shrinking s(flat, ref);
            std::vector<bool> present(n, true);
            for (std::size_t step = 0; step < n; ++step) {
                std::vector<double> left;
                std::vector<std::size_t> index;
                for (std::size_t i = 0; i < n; ++i) {
                    if (!present[i]) continue;
                    index.push_back(i);
                    left.insert(left.end(), flat.begin() + static_cast<std::ptrdiff_t>(i * m),
                                flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * m));
                }
                const auto want = ind::hypervolume_contributions(left, ref, minimize(m));
                std::vector<double> expected(n, 0.0);
                // Positions of removed points stay 0.0, which is what the shrinking set must
                // report for them.
                for (std::size_t j = 0; j < index.size(); ++j) expected[index[j]] = want[j];
                const auto got = s.contributions();
                for (std::size_t i = 0; i < n; ++i) {
                    EXPECT_EQ(bits(got[i]), bits(expected[i])) << m << " " << round << " " << i;
                }
                // Drawn from all positions, so the same point can be removed more than once, and
                // points outside the reference can be removed as well.
                const std::size_t drop = rng() % n;
                s.remove(drop);
                present[drop] = false;
            }
        }
    }
}

// Two objectives: each removal walks again only the strips next to it. After
// every removal the values equal a full walk over what is left, bit for bit,
// and every point the removal did not name keeps its value.
TEST(Shrinking, TwoObjectivesStayCurrentThroughRemovals) {
    struct Style {
        const char* name;
        // A plain function pointer, so the lambdas below may capture nothing. That is why u is
        // static: a lambda can use a static local without capturing it.
        void (*point)(std::mt19937_64&, double* p);
    };
    static std::uniform_real_distribution<double> u(0, 1);
    const std::vector<Style> styles = {
        {"a front",
         [](std::mt19937_64& g, double* p) {
             p[0] = u(g);
             // The second value falls as the first rises, so no point dominates a different one
             // and a removal normally hands area to its neighbours.
             p[1] = 1 - std::sqrt(p[0]);
         }},
        {"a cloud",
         [](std::mt19937_64& g, double* p) {
             p[0] = u(g);
             p[1] = u(g);
         }},
        {"ties on a grid",
         [](std::mt19937_64& g, double* p) {
             for (int k = 0; k < 2; ++k) p[k] = std::floor(u(g) * 4) / 4;
         }},
        {"signed zeros, -inf and the reference itself",
         [](std::mt19937_64& g, double* p) {
             for (int k = 0; k < 2; ++k) {
                 const auto pick = g() % 8;
                 p[k] = pick == 0   ? -0.0
                        : pick == 1 ? 0.0
                        : pick == 2 ? -inf
                        : pick == 3 ? 1.0
                                    : u(g);
             }
         }},
        {"-1 ends, NaN and beyond the reference",
         [](std::mt19937_64& g, double* p) {
             for (int k = 0; k < 2; ++k) {
                 const auto pick = g() % 10;
                 p[k] = pick == 0 ? -1.0 : pick == 1 ? qnan : pick == 2 ? 1.5 : u(g);
             }
         }},
    };
    std::mt19937_64 rng(62);
    for (const Style& style : styles) {
        for (const std::size_t n : {1u, 2u, 3u, 17u, 150u}) {
            std::vector<double> flat(n * 2);
            for (std::size_t i = 0; i < n; ++i) {
                style.point(rng, &flat[i * 2]);
                // Copies of earlier points.
                if (i > 0 && rng() % 5 == 0) {
                    std::copy_n(flat.data() + (rng() % i) * 2, 2, &flat[i * 2]);
                }
            }
            const Point ref{1.0, 1.0};
            ind::Shrinking s(flat, ref);
            std::vector<std::size_t> present(n);
            for (std::size_t i = 0; i < n; ++i) present[i] = i;
            std::vector<double> before;
            // There is no condition here because the set is also checked once after its last point
            // is gone; the break comes after the checks.
            for (std::size_t step = 0;; ++step) {
                const auto got = s.contributions();
                std::vector<double> left;
                for (std::size_t i : present) {
                    left.insert(left.end(), {flat[2 * i], flat[2 * i + 1]});
                }
                const auto want = ind::hypervolume_contributions(left, ref, minimize(2));
                std::vector<double> expected(n, 0.0);
                for (std::size_t j = 0; j < present.size(); ++j) expected[present[j]] = want[j];
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(bits(got[i]), bits(expected[i]))
                        << style.name << " n=" << n << " step=" << step << " i=" << i;
                }
                if (!before.empty()) {
                    std::vector<bool> named(n, false);
                    // changed() must name the points whose value the last removal altered,
                    // including the removed point itself if its value was not already 0. A point
                    // it leaves out is held to its earlier bits. The first pass has no earlier
                    // values and skips this.
                    for (std::size_t i : s.changed()) named[i] = true;
                    for (std::size_t i = 0; i < n; ++i) {
                        if (!named[i]) {
                            EXPECT_EQ(bits(got[i]), bits(before[i])) << style.name << " i=" << i;
                        }
                    }
                }
                // The counted points still present, in pair order.
                std::vector<std::size_t> counted;
                for (std::size_t i : present) {
                    // Both comparisons fail for NaN and for 1.0, so order() must leave such points
                    // out, just as it leaves out removed ones.
                    if (flat[2 * i] < 1.0 && flat[2 * i + 1] < 1.0) counted.push_back(i);
                }
                // present stays in ascending order because erase keeps it, so the stable sort
                // leaves equal pairs in order of position. order() has to break ties the same way.
                std::stable_sort(counted.begin(), counted.end(), [&](std::size_t a, std::size_t b) {
                    return pair_less({flat[2 * a], flat[2 * a + 1]},
                                     {flat[2 * b], flat[2 * b + 1]});
                });
                EXPECT_EQ(std::vector<std::size_t>(s.order().begin(), s.order().end()), counted)
                    << style.name << " n=" << n << " step=" << step;
                if (present.empty()) break;
                // Copied before the removal, because the next pass compares with the values as
                // they stood before it.
                before.assign(got.begin(), got.end());
                const std::size_t drop = present[rng() % present.size()];
                s.remove(drop);
                present.erase(std::find(present.begin(), present.end(), drop));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Distances and spread

TEST(Distances, WorkedExamples) {
    using V = std::vector<double>;
    const V front{0, 1, 3, 4}, origin{0, 0};
    // The front points (0,1) and (3,4) are 1 and 5 away from the origin, so GD is their mean, 3.
    // IGD goes the other way and takes only the nearest distance, 1.
    EXPECT_EQ(ind::gd(front, origin, 2), 3.0);
    EXPECT_EQ(ind::igd(front, origin, 2), 1.0);
    // No points to average gives NaN, while points with nothing to be near to give infinity.
    EXPECT_TRUE(std::isnan(ind::gd(V{}, origin, 2)));
    EXPECT_TRUE(std::isnan(ind::gd(V{}, V{}, 2)));
    EXPECT_TRUE(std::isnan(ind::igd(front, V{}, 2)));
    EXPECT_EQ(ind::gd(front, V{}, 2), inf);
    EXPECT_EQ(ind::igd(V{}, origin, 2), inf);
    // A NaN distance is never less than the best so far, so the point keeps infinity, and that
    // makes the whole mean infinite.
    EXPECT_EQ(ind::gd(V{qnan, 0}, origin, 2), inf);
    EXPECT_EQ(ind::gd(V{qnan, 0, 1, 0}, origin, 2), inf);
    EXPECT_EQ(ind::gd(V{0, 0, 0}, V{3, 4, 0, 0, 0, 1}, 3), 1.0);

    // IGD+ counts only the amounts by which the front is worse. Against (0,0) the point (1,2) is
    // worse by 1 and 2, which gives sqrt(5); against (2,3) it is better on both axes and gives 0.
    // The mean is sqrt(5) / 2.
    EXPECT_EQ(ind::igd_plus(V{1, 2}, V{0, 0, 2, 3}, minimize(2)), std::sqrt(5.0) / 2);
    EXPECT_EQ(ind::igd_plus(V{2, 2}, V{1, 1}, minimize(2)), std::sqrt(2.0));
    EXPECT_EQ(ind::igd_plus(V{2, 2}, V{1, 1}, std::vector{Max, Max}), 0.0);
    EXPECT_TRUE(std::isnan(ind::igd_plus(V{2, 2}, V{}, minimize(2))));
    EXPECT_EQ(ind::igd_plus(V{}, V{1, 1}, minimize(2)), inf);
    // A NaN difference makes that front point's distance NaN, which is skipped.
    EXPECT_EQ(ind::igd_plus(V{qnan, 0, 3, 1}, V{1, 1}, minimize(2)), 2.0);
    auto euclid = [](const double* a, const double* b, std::size_t m) {
        double s = 0;
        for (std::size_t i = 0; i < m; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
        return std::sqrt(s);
    };
    EXPECT_EQ(ind::mean_nearest(front, origin, 2, euclid), 3.0);
}

// The pruned nearest-distance searches against the plain walk of every pair,
// bit for bit (GD, IGD, IGD+ and the spread): random sets with ties,
// duplicates, zeros, signed zeros, infinities and NaNs, fronts that dominate
// reference points (distance 0), sizes from empty to many cells of the search
// tree, on one thread and many.
TEST(Distances, NearestDistancesEqualThePlainWalk) {
    using V = std::vector<double>;
    // The least distance from each point of `from` to one of `to` but itself.
    auto least = [](const V& from, const V& to, std::size_t m, bool worse, bool self) {
        V out;
        for (std::size_t i = 0; i < from.size(); i += m) {
            double best = inf;
            for (std::size_t j = 0; j < to.size(); j += m) {
                // i and j are offsets of rows in the flat lists, so this leaves out a point itself
                // only when both arguments are the same list. An equal copy elsewhere still
                // counts, at distance 0.
                if (self && i == j) continue;
                double s = 0.0;
                for (std::size_t k = 0; k < m; ++k) {
                    const double t = to[j + k] - from[i + k];
                    // With worse set, a coordinate where to is at or below from adds 0. The nested
                    // test lets a NaN through instead of turning it into 0, so the distance
                    // becomes NaN and the comparison below skips it.
                    const double q = !worse || t > 0.0 ? t : (t <= 0.0 ? 0.0 : t);
                    s += q * q;
                }
                const double d = std::sqrt(s);
                if (d < best) best = d;
            }
            out.push_back(best);
        }
        return out;
    };
    auto mean = [](const V& d) {
        // Starting from -0.0 adds nothing to any value, whereas 0.0 would turn a sum of only -0.0
        // terms into 0.0. An empty list gives a zero divided by zero, which is NaN.
        double sum = -0.0;
        for (double v : d) sum += v;
        return sum / static_cast<double>(d.size());
    };
    auto plain_spread = [&](const V& f, const V& r, std::size_t m) {
        // Without a reference, or with fewer than two front points, there are no gaps to compare
        // and the spread is defined as 1.
        if (r.empty() || f.size() / m < 2) return 1.0;
        double extremes = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            std::size_t e = 0;
            for (std::size_t i = 1; i < r.size() / m; ++i) {
                // Finds the reference point with the largest value on axis k. The strict
                // comparison keeps the earlier of equal ones, which matters because their other
                // coordinates can differ.
                if (r[i * m + k] > r[e * m + k]) e = i;
            }
            const V z(r.begin() + static_cast<std::ptrdiff_t>(e * m),
                      r.begin() + static_cast<std::ptrdiff_t>(e * m + m));
            const double de = least(z, f, m, false, false)[0];
            extremes = k == 0 ? de : extremes + de;
        }
        const V d = least(f, f, m, false, true);
        const double mu = mean(d);
        double deviation = -0.0;
        for (double v : d) deviation += std::abs(v - mu);
        const double denominator = extremes + static_cast<double>(d.size()) * mu;
        // Divides the deviation from the mean gap plus the distances at the extremes by the
        // extremes plus the sum of the gaps. When all points coincide the denominator is 0, and
        // that case, like a NaN denominator, gives 1.
        return denominator > 0.0 ? (deviation + extremes) / denominator : 1.0;
    };
    std::mt19937_64 rng(55);
    std::uniform_real_distribution<double> u(0, 1);
    const double odd_values[] = {0.0, -0.0, inf, -inf, qnan, 0.5, 1.0};
    for (int round = 0; round < 120; ++round) {
        const std::size_t m = 2 + static_cast<std::size_t>(round % 5);
        const std::size_t sizes[] = {0, 1, 3, 17, 40, 300, 1100};
        // The front may be empty, but the reference has at least one point: its sizes are 1, 2, 4,
        // 18, 41 or 301.
        const std::size_t nf = sizes[rng() % 7], nr = sizes[rng() % 6] + 1;
        const int style = round % 4;
        auto draw = [&](std::size_t n) {
            std::vector<double> v(n * m);
            for (double& x : v) {
                if (style == 1) {
                    x = std::floor(u(rng) * 3) / 3;  // ties and duplicates
                } else if (style == 2 && rng() % 25 == 0) {
                    x = odd_values[rng() % 7];
                } else {
                    x = u(rng);
                }
            }
            if (style == 3) {  // points of a front, reference points near it
                for (std::size_t i = 0; i < n; ++i) {
                    double sum = 0.0;
                    for (std::size_t k = 0; k < m; ++k) sum += v[i * m + k];
                    // Scaling the rows to a sum of 1 puts the front and the reference near the
                    // same plane, so nearest distances are short.
                    for (std::size_t k = 0; k < m; ++k) v[i * m + k] /= sum;
                }
            }
            return v;
        };
        const auto front = draw(nf), ref = draw(nr);
        std::vector<Objective> objectives = minimize(m);
        if (round % 3 == 0) objectives[0] = Max;
        std::vector<double> f = front, r = ref;
        // Only the first axis can be maximized here, so stepping by m reaches its value in each
        // row. flip() returns the value unchanged when that axis is minimized.
        for (std::size_t i = 0; i < f.size(); i += m) f[i] = flip(f[i], objectives[0]);
        for (std::size_t i = 0; i < r.size(); i += m) r[i] = flip(r[i], objectives[0]);
        // In order GD, IGD, IGD+ and spread. The first two use the raw sets, because changing the
        // sign of an axis in both sets does not change a squared difference; the others depend on
        // direction and use the flipped ones.
        const std::uint64_t expected[] = {
            bits(mean(least(front, ref, m, false, false))),
            bits(mean(least(ref, front, m, false, false))),
            bits(mean(least(r, f, m, true, false))),
            bits(plain_spread(f, r, m)),
        };
        for (int threads : {0, 1}) {
            std::optional<parallel::ThreadLimit> limit;
            if (threads == 1) limit.emplace(1);
            EXPECT_EQ(bits(ind::gd(front, ref, m)), expected[0]) << round;
            EXPECT_EQ(bits(ind::igd(front, ref, m)), expected[1]) << round;
            EXPECT_EQ(bits(ind::igd_plus(front, ref, objectives)), expected[2]) << round;
            EXPECT_EQ(bits(ind::spread(front, ref, objectives)), expected[3]) << round;
        }
    }
}

TEST(Distances, Spread) {
    using V = std::vector<double>;
    EXPECT_EQ(ind::spread(V{1, 1}, V{0, 0, 1, 1}, minimize(2)), 1.0);
    EXPECT_EQ(ind::spread(V{1, 1, 2, 2}, V{}, minimize(2)), 1.0);
    EXPECT_EQ(ind::spread(V{}, V{1, 1}, minimize(2)), 1.0);
    // The extreme reference points (3,0) and (0,3) are each 1 away from the front, which gives 2.
    // Both front points are 2 * sqrt(2) from their neighbour, so the deviation is 0 and the gaps
    // add up to twice that.
    EXPECT_EQ(ind::spread(V{0, 2, 2, 0}, V{0, 3, 3, 0}, minimize(2)),
              (0.0 + 2.0) / (2.0 + 2 * (2 * std::sqrt(2.0))));
    // The extremes are hit exactly and add 0. The nearest gaps are 1, 1 and 3 times sqrt(2) with a
    // mean of 5/3, so the deviations add up to 8/3 and the gaps to 5, giving 8/15. Rounding in the
    // roots calls for a tolerant comparison.
    EXPECT_DOUBLE_EQ(ind::spread(V{0, 4, 1, 3, 4, 0}, V{0, 4, 4, 0}, minimize(2)), 8.0 / 15.0);
    EXPECT_EQ(ind::spread(V{0, 4, 4, 0}, V{0, 4, 4, 0}, minimize(2)), 0.0);
    EXPECT_EQ(ind::spread(V{0, 0, 0, 0}, V{0, 0}, minimize(2)), 1.0);
    // Maximizing objective 0: its extreme is the reference point with the
    // smallest raw value there, the earlier of equals.
    const double maximized = ind::spread(V{0, 4, 4, 0}, V{0, 4, 0, 9, 4, 0}, std::vector{Max, Min});
    const double negated = ind::spread(V{-0.0, 4, -4, 0}, V{-0.0, 4, -0.0, 9, -4, 0}, minimize(2));
    EXPECT_EQ(maximized, negated);
    EXPECT_NEAR(ind::spread(V{0, 2, 2, 0}, V{0, 3, 3, 0}, minimize(2)), 0.2612039, 1e-7);
}

TEST(Distances, MaximizingEqualsNegating) {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> u(-1, 1);
    for (std::size_t m = 2; m <= 6; ++m) {
        std::vector<double> front(7 * m), ref(5 * m);
        for (double& x : front) x = u(rng);
        for (double& x : ref) x = u(rng);
        std::vector<Objective> objectives = minimize(m);
        objectives[m - 1] = Max;
        auto nf = front, nr = ref;
        // Starting at m - 1 and stepping by m changes the sign of the last coordinate in each row,
        // the one axis that is maximized.
        for (std::size_t i = m - 1; i < nf.size(); i += m) nf[i] = -nf[i];
        for (std::size_t i = m - 1; i < nr.size(); i += m) nr[i] = -nr[i];
        EXPECT_EQ(ind::igd_plus(front, ref, objectives), ind::igd_plus(nf, nr, minimize(m)));
        EXPECT_EQ(ind::spread(front, ref, objectives), ind::spread(nf, nr, minimize(m)));
        // GD and IGD take no directions. Negating an axis in both sets leaves the squared
        // differences alone, so they must agree as well.
        EXPECT_EQ(ind::gd(front, ref, m), ind::gd(nf, nr, m));
        EXPECT_EQ(ind::igd(front, ref, m), ind::igd(nf, nr, m));
    }
}

TEST(Cancel, AnUnsetFlagChangesNoBit) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    const ind::Cancel cancel{false};
    for (std::size_t m = 2; m <= 6; ++m) {
        const std::size_t n = m <= 4 ? 300 : 40;
        std::vector<double> front(n * m), ref(23 * m);
        for (double& x : front) x = u(rng);
        for (double& x : ref) x = u(rng);
        const std::vector<double> point(m, 1.0);
        const auto o = minimize(m);
        // Compares a call that is given a flag with one that is given none: looking at the flag
        // must not change how the work is split or summed.
        EXPECT_EQ(bits(ind::hypervolume(front, point, o, &cancel)),
                  bits(ind::hypervolume(front, point, o)));
        EXPECT_EQ(bits(ind::gd(front, ref, m, &cancel)), bits(ind::gd(front, ref, m)));
        EXPECT_EQ(bits(ind::igd(front, ref, m, &cancel)), bits(ind::igd(front, ref, m)));
        EXPECT_EQ(bits(ind::igd_plus(front, ref, o, &cancel)), bits(ind::igd_plus(front, ref, o)));
        EXPECT_EQ(bits(ind::spread(front, ref, o, &cancel)), bits(ind::spread(front, ref, o)));
    }
}

// A set flag ends even the longest computations at once (these would take
// many seconds to the end); the value returned is meaningless.
TEST(Cancel, ASetFlagEndsTheLongLoops) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> u(0.01, 1);
    // The flag is set before the first call, so the loops have to notice it without any other
    // thread taking part.
    const ind::Cancel cancel{true};
    for (std::size_t m : {3, 4, 5, 6}) {
        // Three objectives get far more points than the rest because a sweep over a staircase is
        // cheap per point, while the work with more objectives grows much faster with n.
        const std::size_t n = m == 3 ? 2'000'000 : 3000;
        std::vector<double> front(n * m);
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t k = 0; k < m; ++k) sum += front[i * m + k] = u(rng);
            for (std::size_t k = 0; k < m; ++k) front[i * m + k] /= sum;  // mutually non-dominated
        }
        const std::vector<double> point(m, 1.1);
        (void)ind::hypervolume(front, point, minimize(m), &cancel);
        (void)ind::igd(front, front, m, &cancel);
        (void)ind::spread(front, front, minimize(m), &cancel);
    }
}

}  // namespace test_indicator
