/*
 * Runs the adapter that turns a problem's raw numbers into scores, then the row-wise evaluator and
 * the list of ready-made problems. Fixed returns whatever numbers a case puts in it, so
 * AcceptanceRule can tell what Boxed keeps, changes or marks as failed. The row tests feed one
 * flat array of genes, row after row, through evaluate_rows and hold the results against single
 * evaluations, a second output layout and another thread count. The last test fixes how many
 * problems each number of objectives gives and which comes first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "multi/problems/dtlz.hpp"
#include "multi/problems/problem.hpp"
#include "multi/problems/registry.hpp"
#include "multi/problems/zdt.hpp"
#include "parallel.hpp"

namespace test_multi_problem {

namespace {

using namespace brenvald::multi::problems;
using brenvald::multi::engine::MultiValue;

// A problem that answers fixed values, to test the adapter's rule.
struct Fixed : UnitBox {
    // This pair and the violation are set by the case and returned for any genes, so the outcome
    // depends on the adapter alone.
    std::array<double, 2> f{};
    double violation = 0.0;
    static constexpr std::string_view name() { return "Fixed"; }
    Citation cite() const { return {"a test", std::nullopt}; }
    std::size_t objectives() const { return 2; }
    Values evaluate(std::span<const double>) const { return Values{{f[0], f[1]}, violation}; }
    std::optional<Front> optimal_front(std::size_t) const { return std::nullopt; }
    std::optional<Point> ideal_point() const { return std::nullopt; }
    std::optional<Point> nadir_point() const { return std::nullopt; }
};

TEST(MultiProblem, AcceptanceRule) {
    struct Case {
        double f1, f2, v;
        bool failed;
        double g1, g2, w;
    };
    // A negative zero comes back as plain zero, infinities pass, and a NaN score or a NaN or
    // negative violation makes the evaluation fail. Thus violation -1.0 fails while -0.0 is
    // accepted as 0.
    const std::vector<Case> cases = {
        {-0.0, 1.0, 0.0, false, 0.0, 1.0, 0.0},
        {1.0, NAN, 0.0, true, 0, 0, 0},
        {1.0, 2.0, NAN, true, 0, 0, 0},
        {1.0, 2.0, -1.0, true, 0, 0, 0},
        {1.0, 2.0, -0.0, false, 1.0, 2.0, 0.0},
        {1.0, 2.0, HUGE_VAL, false, 1.0, 2.0, HUGE_VAL},
        {HUGE_VAL, -HUGE_VAL, 0.0, false, HUGE_VAL, -HUGE_VAL, 0.0},
    };
    for (const Case& c : cases) {
        Fixed p{{1}, {c.f1, c.f2}, c.v};
        const auto s = Boxed<Fixed>(p).evaluate(Reals(std::vector<double>{0.0}));
        EXPECT_EQ(s.is_failed(), c.failed) << c.f1 << " " << c.f2 << " " << c.v;
        if (c.failed) {
            EXPECT_EQ(s.violation(), 0.0);
            EXPECT_FALSE(std::signbit(s.violation()));
            continue;
        }
        EXPECT_EQ(s[0], c.g1);
        // -0.0 == 0.0 holds, so EXPECT_EQ can't see a kept minus sign; the sign bit is asked for
        // separately.
        EXPECT_FALSE(std::signbit(s[0]) && s[0] == 0.0);
        EXPECT_EQ(s[1], c.g2);
        EXPECT_EQ(s.violation(), c.w);
        EXPECT_FALSE(std::signbit(s.violation()) && s.violation() == 0.0);
    }
}

TEST(MultiProblem, TryBoxed) {
    EXPECT_EQ(try_boxed(zdt::Zdt1(30), 3), nullptr);
    std::string_view name;
    {
        auto p = try_boxed(zdt::Zdt1(30), 2);
        ASSERT_NE(p, nullptr);
        // The view is compared after p is destroyed, so a name must not point into the problem
        // object.
        name = p->name();
        EXPECT_EQ(p->constraint_count(), 0u);
        const auto c = p->constraints(Reals(std::vector<double>(30, 0.0)));
        EXPECT_TRUE(c.inequalities.empty());
        EXPECT_TRUE(c.equalities.empty());
        EXPECT_EQ(p->real().bounds().size(), 30u);
    }
    EXPECT_EQ(name, "ZDT1");
    const auto none = try_boxed(Fixed{{1}}, 2);
    EXPECT_FALSE(none->optimal_front(3));
}

TEST(MultiProblem, RowsAndFitness) {
    const std::shared_ptr<const DynMultiProblem> p = try_boxed(dtlz::Dtlz2(3, 12), 3);
    std::vector<double> data;
    const std::size_t n = 3000;
    // Genes run from 0/96 to 96/96 and start again, which keeps them in 0..1; as 97 and 12 share
    // no factor, neighbouring rows differ.
    for (std::size_t i = 0; i < n * 12; ++i) data.push_back(static_cast<double>(i % 97) / 96.0);
    std::vector<Scores> out(n);
    p->evaluate_rows(data, 12, out);
    for (std::size_t i = 0; i < n; i += 397) {
        EXPECT_EQ(out[i], p->evaluate_genes(std::span(data).subspan(i * 12, 12)));
    }
    // The laid-out form: the same numbers, a failed row as NaN.
    std::vector<double> objectives(n * 3), violations(n);
    std::vector<double> bad = data;
    // Gene 0 of row 5 becomes NaN; with three objectives a row, its scores start at index 5 * 3 =
    // 15.
    bad[12 * 5] = NAN;
    p->evaluate_rows(bad, 12, objectives, violations);
    for (std::size_t i = 0; i < n; i += 397) {
        if (i == 5) continue;
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(objectives[i * 3 + j], out[i][j]);
        EXPECT_EQ(violations[i], 0.0);
    }
    EXPECT_TRUE(std::isnan(objectives[15]) && std::isnan(violations[5]));
    const ProblemFitness f(p);
    const MultiValue v = f.evaluate(Reals(std::vector<double>(data.begin(), data.begin() + 12)));
    EXPECT_EQ(v.kind(), MultiValue::Kind::Evaluated);
    EXPECT_EQ(v.ready(), out[0]);
}

TEST(MultiProblem, RowsOnOneThreadAndMany) {
    const auto p = try_boxed(dtlz::Dtlz3(4, 13), 4);
    std::vector<double> data;
    const std::size_t n = 5000;
    for (std::size_t i = 0; i < n * 13; ++i) data.push_back(static_cast<double>(i % 89) / 88.0);
    std::vector<double> one(n * 4), many(n * 4), v1(n), v8(n);
    {
        brenvald::parallel::ThreadLimit c(1);
        p->evaluate_rows(data, 13, one, v1);
    }
    {
        brenvald::parallel::ThreadLimit c(8);
        p->evaluate_rows(data, 13, many, v8);
    }
    // memcmp compares bits, so even a zero of the other sign would show.
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(double)), 0);
    EXPECT_EQ(v1, v8);
}

TEST(MultiProblem, Registry) {
    for (std::size_t m = 2; m <= 6; ++m) {
        const auto problems = all(m);
        std::set<std::string_view> names;
        for (const auto& p : problems) {
            EXPECT_EQ(p->objectives(), m);
            names.insert(p->name());
        }
        EXPECT_EQ(names.size(), problems.size());
        EXPECT_EQ(names.count("DTLZ8"), m >= 3 ? 1u : 0u);
    }
    // Indexed from two objectives: counts[0] is 79 for m = 2, counts[4] is 35 for m = 6.
    const std::size_t counts[] = {79, 47, 35, 38, 35};
    for (std::size_t m = 2; m <= 6; ++m) EXPECT_EQ(all(m).size(), counts[m - 2]) << m;
    EXPECT_EQ(all(2).front()->name(), "ZDT1");
    EXPECT_EQ(all(3).front()->name(), "VNT1");
    EXPECT_EQ(all(4).front()->name(), "DTLZ1");
    EXPECT_THROW(all(7), brenvald::Bug);
}

}  // namespace

}  // namespace test_multi_problem
