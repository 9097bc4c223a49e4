/*
 * Pins the ZDT benchmark problems to values worked out by hand: objective scores, samples of the
 * optimal fronts, ideal and nadir points, gene bounds and the arguments that must throw Bug. The
 * real-valued problems are scored through Boxed, mostly by way of one helper, while the bit-string
 * problem Zdt5 is called directly and gives its front and points without a wrapper to dereference.
 * Scores and points are compared with exact equality on doubles, so a reordered formula can fail a
 * test though its mathematics is unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bug_text.hpp"
#include "multi/problems/zdt.hpp"

namespace test_zdt {

namespace {

using namespace brenvald::multi::problems;
using namespace brenvald::multi::problems::zdt;
using brenvald::Bug;
using brenvald::genome::binary::Bits;

template <class P>
std::vector<double> scores(const P& p, const std::vector<double>& x) {
    // The score is kept in a local so that both ends of the copied range come from one object that
    // is still alive.
    const auto s = Boxed<P>(p).evaluate_genes(x);
    return {s.values().begin(), s.values().end()};
}

// Needs n of at least 1, since the first element is written without a check.
std::vector<double> with_first(double first, std::size_t n, double rest = 0.0) {
    std::vector<double> x(n, rest);
    x[0] = first;
    return x;
}

TEST(Zdt, WorkedValues) {
    EXPECT_EQ(scores(Zdt1(30), std::vector<double>(30, 0.0)), (std::vector<double>{0, 1}));
    EXPECT_EQ(scores(Zdt1(30), with_first(0.25, 30)), (std::vector<double>{0.25, 0.5}));
    // All ones give g = 1 + 9 * 1 = 10, so the second score is 10 * (1 - sqrt(1 / 10)).
    EXPECT_EQ(scores(Zdt1(30), std::vector<double>(30, 1.0)),
              (std::vector<double>{1, (1 - std::sqrt(0.1)) * 10}));
    EXPECT_EQ(scores(Zdt2(30), with_first(1.0, 30)), (std::vector<double>{1, 0}));
    EXPECT_EQ(scores(Zdt6(10), std::vector<double>(10, 0.0)), (std::vector<double>{1, 0}));
    // One gene: g = NaN except for ZDT4, whose g is 1.
    EXPECT_TRUE(Boxed<Zdt1>(Zdt1(2)).evaluate_genes(std::vector<double>{0.5}).is_failed());
    const auto z4 = Boxed<Zdt4>(Zdt4(2)).evaluate_genes(std::vector<double>{0.25});
    EXPECT_EQ(z4[0], 0.25);
    EXPECT_EQ(z4[1], 0.5);
    // ZDT3 at the origin, ZDT4 with its cosines at 0.
    EXPECT_EQ(scores(Zdt3(30), std::vector<double>(30, 0.0)), (std::vector<double>{0, 1}));
    EXPECT_EQ(scores(Zdt4(10), std::vector<double>(10, 0.0)), (std::vector<double>{0, 1}));
    // A NaN gene is the failed score.
    EXPECT_TRUE(Boxed<Zdt2>(Zdt2(3)).evaluate_genes(std::vector<double>{0.5, NAN, 0}).is_failed());
}

TEST(Zdt, Fronts) {
    EXPECT_EQ(Zdt1(30).optimal_front(1)->values, (std::vector<double>{0, 1}));
    EXPECT_EQ(Zdt2(30).optimal_front(1)->values, (std::vector<double>{0, 1}));
    EXPECT_EQ(Zdt3(30).optimal_front(1)->values, (std::vector<double>{0, 1}));
    // The ZDT6 front does not start at 0: its smallest first score is about 0.2808, and 1 - 0.2808
    // squared is about 0.9212.
    EXPECT_EQ(Zdt6(10).optimal_front(1)->values,
              (std::vector<double>{0.2807753188153697, 0.9211652203441275}));
    // Two points are the two ends of the front, stored flat as f1, f2, f1, f2.
    EXPECT_EQ(Zdt3(30).optimal_front(2)->values,
              (std::vector<double>{0, 1, 0.8518328654, -0.7733690123266405}));
    EXPECT_TRUE(Zdt1(30).optimal_front(0)->values.empty());
    // Five points step f1 by 0.25 from 0 to 1, each with f2 = 1 - sqrt(f1).
    const auto f = Zdt1(30).optimal_front(5)->values;
    EXPECT_EQ(f, (std::vector<double>{0, 1, 0.25, 0.5, 0.5, 1 - std::sqrt(0.5), 0.75,
                                      1 - std::sqrt(0.75), 1, 0}));
    // ZDT3 skips the gaps between its intervals.
    const auto z3 = Zdt3(30).optimal_front(1000).value();
    for (std::size_t i = 0; i < z3.rows(); ++i) {
        const double f1 = z3.row(i)[0];
        EXPECT_FALSE(f1 > 0.0830015349 && f1 < 0.182228728) << f1;
        EXPECT_FALSE(f1 > 0.6525117038 && f1 < 0.8233317983) << f1;
    }
    EXPECT_EQ(z3.row(999)[0], 0.8518328654);
}

TEST(Zdt, Points) {
    // The sine term takes part of the ZDT3 front below zero, so its ideal second score is
    // negative.
    EXPECT_EQ(*Zdt3(30).ideal_point(), (Point{0, -0.7733690123266405}));
    EXPECT_EQ(*Zdt3(30).nadir_point(), (Point{0.8518328654, 1}));
    EXPECT_EQ(*Zdt6(10).nadir_point(), (Point{1, 0.9211652203441275}));
    EXPECT_EQ(*Zdt6(10).ideal_point(), (Point{0.2807753188153697, 0}));
    EXPECT_EQ(*Zdt1(30).ideal_point(), (Point{0, 0}));
    EXPECT_EQ(*Zdt4(10).nadir_point(), (Point{1, 1}));
}

TEST(Zdt, Representation) {
    const auto r = Zdt4(3).representation();
    EXPECT_EQ(r.bounds().size(), 3u);
    EXPECT_EQ(Zdt4(3).gene_bounds(0), (Range{0, 1}));
    EXPECT_EQ(Zdt4(3).gene_bounds(2), (Range{-5, 5}));
    EXPECT_EQ(Zdt1(7).genes(), 7u);
    EXPECT_EQ(Boxed<Zdt1>(Zdt1(2)).constraint_count(), 0u);
}

TEST(Zdt, Panics) {
    EXPECT_THROW(Zdt1(1), Bug);
    EXPECT_THROW(Zdt6(0), Bug);
    EXPECT_THROW(Zdt5(0, 5), Bug);
    EXPECT_THROW(Zdt5(1, 0), Bug);
    // A group takes 5 bits: 16777211 + 5 = 16777216 bits are accepted below, while 16777216 + 5
    // must throw.
    EXPECT_THROW(Zdt5(16777216, 1), Bug);
    // Five times 2^62 does not fit in 64 bits, and the constructor must still throw.
    EXPECT_THROW(Zdt5(1, 1ull << 62), Bug);
    EXPECT_NO_THROW(Zdt5(16777211, 1));
    EXPECT_THROW(Zdt1(30).evaluate(std::vector<double>{}), Bug);
    // Zdt5(30, 10) reads 30 + 10 * 5 = 80 bits, so 79 is one short.
    EXPECT_THROW(Zdt5(30, 10).evaluate(Bits::zeros(79)), Bug);
    EXPECT_EQ(bug_text([] { Zdt3(1); }), "ZDT3 needs at least 2 variables");
}

TEST(Zdt5, WorkedValues) {
    const Zdt5 p(30, 10);
    EXPECT_EQ(p.bits(), 80u);
    Bits ones = Bits::zeros(80);
    for (std::size_t i = 0; i < 80; ++i) ones.set(i);
    // All ones: f1 = 1 + 30 = 31, and a full group adds 1 to g, so f2 = 10 / 31. With all zeros f1
    // = 1 and an empty group adds 2, so f2 = 20 / 1.
    EXPECT_EQ(p.evaluate(ones), (std::array<double, 2>{31, 10.0 / 31}));
    EXPECT_EQ(p.evaluate(Bits::zeros(80)), (std::array<double, 2>{1, 20}));
    EXPECT_EQ(p.ideal_point(), (Point{1, 10.0 / 31}));
    EXPECT_EQ(p.nadir_point(), (Point{31, 10}));
    EXPECT_EQ(p.optimal_front(1).values, (std::vector<double>{1, 10}));
    EXPECT_EQ(p.optimal_front(2).values, (std::vector<double>{1, 10, 31, 10.0 / 31}));
    // The middle of three points has f1 = 16, hence f2 = 10 / 16 = 0.625.
    EXPECT_EQ(p.optimal_front(3).values, (std::vector<double>{1, 10, 16, 0.625, 31, 10.0 / 31}));
    EXPECT_TRUE(p.optimal_front(0).values.empty());
    // 31 points: the dense front itself; 62: each dense point twice in a row.
    const auto f31 = p.optimal_front(31);
    for (std::size_t u = 0; u <= 30; ++u) EXPECT_EQ(f31.row(u)[0], static_cast<double>(u + 1));
    const auto f62 = p.optimal_front(62);
    for (std::size_t u = 0; u <= 30; ++u) {
        EXPECT_EQ(f62.row(2 * u)[0], static_cast<double>(u + 1));
        EXPECT_EQ(f62.row(2 * u + 1)[0], static_cast<double>(u + 1));
    }
    // This front has just two distinct points, (1, 1) and (2, 0.5), yet a request for five still
    // yields five rows.
    EXPECT_EQ(Zdt5(1, 1).optimal_front(5).rows(), 5u);
    EXPECT_EQ(Zdt5(1, 1).optimal_front(2).values, (std::vector<double>{1, 1, 2, 0.5}));
}

}  // namespace

}  // namespace test_zdt
