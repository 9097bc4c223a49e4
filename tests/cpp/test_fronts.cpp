/*
 * Checks the helpers that sample reference fronts. The fill() tests count the lattice points whose
 * coordinates sum to 1, non_dominated() is checked on a small set of points, and pieces_front()
 * and spread_over() must hand out an exact number of points over curves or a list. Expected points
 * are compared exactly, so the order of the output is part of the contract. Impossible requests
 * must throw Bug.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "error.hpp"
#include "multi/problems/fronts.hpp"

namespace test_fronts {

using namespace brenvald;
using namespace brenvald::multi::problems;

namespace {

// Starts the recursion at the first coordinate with all h units still to hand out. Each point
// takes m consecutive numbers in the flat result.
std::vector<double> lattice(std::size_t m, std::size_t h) {
    std::vector<std::size_t> counts(m, 0);
    std::vector<double> out;
    fill(counts, 0, h, h, out);
    return out;
}

// A straight piece from a to b.
Piece line(Point2 a, Point2 b, bool closed) {
    // The end points are captured by value, so the piece can outlive the call. The closed flag
    // decides whether the end at t = 1 is sampled too.
    return {[a, b](double t) { return Point2{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}; },
            closed};
}

}  // namespace

TEST(Fill, WorkedExamples) {
    EXPECT_EQ(lattice(4, 1), (std::vector<double>{0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(lattice(3, 2), (std::vector<double>{0, 0, 1, 0, 0.5, 0.5, 0, 1, 0, 0.5, 0, 0.5, 0.5,
                                                  0.5, 0, 1, 0, 0}));
    const auto thirds = lattice(3, 3);
    ASSERT_EQ(thirds.size(), 30u);
    for (double x : thirds) {
        // Each coordinate is one division by h, so only the nearest doubles to 1/3 and 2/3 may
        // occur, with no error from adding up steps.
        EXPECT_TRUE(x == 0 || x == 0.3333333333333333 || x == 0.6666666666666666 || x == 1) << x;
    }
}

TEST(Fill, CountsAndSums) {
    for (std::size_t m = 2; m <= 6; ++m) {
        for (std::size_t h = 1; h <= 12; ++h) {
            const auto points = lattice(m, h);
            // C(h + m - 1, m - 1)
            std::size_t expected = 1;
            // The division never leaves a remainder, because each partial product is itself a
            // binomial coefficient. For m = 3 and h = 2 it goes 1, 4, 4 * 3 / 2 = 6 points.
            for (std::size_t j = 0; j + 1 < m; ++j) expected = expected * (h + m - 1 - j) / (j + 1);
            ASSERT_EQ(points.size(), expected * m);
            for (std::size_t i = 0; i < expected; ++i) {
                double sum = 0;
                for (std::size_t j = 0; j < m; ++j) sum += points[i * m + j];
                EXPECT_NEAR(sum, 1.0, 1e-12);
            }
        }
    }
    std::vector<std::size_t> counts(7, 0);
    std::vector<double> out;
    // Seven coordinates are refused, while 2 to 6 worked above.
    EXPECT_THROW(fill(counts, 0, 2, 2, out), Bug);
}

TEST(NonDominated, WorkedExample) {
    std::vector<Point2> points{{1, 5}, {0, 7}, {1, 4}, {2, 4}, {0, 7}, {3, 1}};
    // Both coordinates are minimized: (1, 4) removes (1, 5) and (2, 4). The repeated (0, 7) is
    // kept once and the result is sorted by the first coordinate.
    EXPECT_EQ(non_dominated(points), (std::vector<Point2>{{0, 7}, {1, 4}, {3, 1}}));
    EXPECT_TRUE(non_dominated({}).empty());
    // A point with a NaN never enters the front.
    EXPECT_EQ(non_dominated({{1, NAN}, {0, 1}}), (std::vector<Point2>{{0, 1}}));
}

TEST(PiecesFront, SharesByLength) {
    // The lengths are 1 and 3, so 4 points split 1 to 3. The open first piece gives only its
    // start, the closed second one t = 0, 0.5 and 1.
    const std::vector<Piece> pieces{line({0, 4}, {1, 4}, false), line({1, 3}, {1, 0}, true)};
    EXPECT_EQ(pieces_front(pieces, 4), (std::vector<Point2>{{0, 4}, {1, 3}, {1, 1.5}, {1, 0}}));
    const auto five = pieces_front(pieces, 5);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[0], (Point2{0, 4}));
    EXPECT_EQ(five[1], (Point2{1, 3}));
    // The fifth point goes to the longer piece, whose 4 points then lie a third apart.
    EXPECT_EQ(five[2], (Point2{1, 3 - 3 * (1.0 / 3.0)}));
    EXPECT_EQ(five[4], (Point2{1, 0}));

    const std::vector<Piece> equal{line({0, 1}, {1, 1}, false), line({1, 1}, {2, 1}, true)};
    // Two equal pieces compete for one point and the earlier wins.
    EXPECT_EQ(pieces_front(equal, 1), (std::vector<Point2>{{0, 1}}));
    EXPECT_TRUE(pieces_front(equal, 0).empty());
    EXPECT_TRUE(pieces_front({}, 7).empty());
    // Degenerate pieces: one point each to the first pieces in index order.
    const std::vector<Piece> dots{line({0, 0}, {0, 0}, false), line({1, 1}, {1, 1}, true),
                                  line({2, 2}, {2, 2}, true)};
    EXPECT_EQ(pieces_front(dots, 2), (std::vector<Point2>{{0, 0}, {1, 1}}));
}

TEST(SpreadOver, EvenPicks) {
    const std::vector<Point2> five{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    EXPECT_EQ(spread_over(five, 3), (std::vector<Point2>{{0, 0}, {2, 2}, {4, 4}}));
    const std::vector<Point2> two{{0, 0}, {1, 1}};
    // The picks lie evenly over the indices and are rounded: 0, 1/3, 2/3 and 1 become 0, 0, 1, 1,
    // so points repeat when more are asked than exist.
    EXPECT_EQ(spread_over(two, 4), (std::vector<Point2>{{0, 0}, {0, 0}, {1, 1}, {1, 1}}));
    EXPECT_EQ(spread_over(five, 1), (std::vector<Point2>{{0, 0}}));
    EXPECT_TRUE(spread_over({}, 0).empty());
    // Nothing can be picked from an empty list, but asking it for 0 points is fine.
    EXPECT_THROW(spread_over({}, 1), Bug);
}

}  // namespace test_fronts
