// Regression operations over columns, samples and datasets, the fitness with
// and without linear scaling, the set maker and the benchmark problems.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "gp/regression_fit.hpp"
#include "gp/regression_problems.hpp"
#include "gp/text.hpp"
#include "math.hpp"

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

namespace test_gp_regression {

using namespace brenvald;
using namespace brenvald::gp;
using regression::Math;
using K = Math::Kind;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();

// The tests compare the whole text, so the name of the refused setting is checked along with the
// reason.
std::string reason(const Error& e) {
    const auto* s = e.get_if<error::InvalidSetting>();
    return s ? std::string(s->setting) + ": " + s->reason : e.text();
}

// Runs an operation through the column code on columns of length one. A second column is passed
// even for operations of one argument. The output starts at 12345.0, so a row that is never
// written stands out.
double one(K k, double a, double b = 0.0) {
    std::vector<double> ca{a}, cb{b}, out{12345.0};
    std::vector<std::span<const double>> args{ca, cb};
    regression::apply_columns(Math{k}, args, {}, out);
    return out[0];
}

// Compares bits, so -0.0 differs from 0.0. Two NaNs match only if their payloads do, which is why
// tests that expect NaN use `isnan`.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

tree::Tree parse(const regression::MathSet& s, std::string_view text) {
    auto t = primitives::Parser(s, text).parse();
    EXPECT_TRUE(t.has_value()) << text;
    return *t;
}

// Dereferences the result unchecked, so it is meant for lists the set maker accepts. Without `k`
// the set has no constants.
regression::MathSet set(std::vector<Math> f, std::vector<std::string> v,
                        std::optional<primitives::Constants> k = std::nullopt) {
    return *regression::primitives(f, std::move(v), std::move(k));
}

// Gives the dataset a training sample and no test sample, and leaves the metric and the linear
// scaling at their defaults.
regression::Regression make(const regression::MathSet& s, std::vector<std::vector<double>> x,
                            std::vector<double> y) {
    return *regression::Regression::make(s, regression::Dataset(*regression::Sample::make(x, y)));
}

}  // namespace

// Aq divides a by sqrt(1 + b^2), so 3 and 4 give 3 / sqrt(17) and a divisor of zero does no harm.
// The protected forms give 1 for a division by either zero, 0 for the logarithm of either zero,
// and otherwise work on the absolute value where a negative argument would fail: the root of -4 is
// 2.
TEST(GpRegression, OperationsAtOneRow) {
    struct Case {
        K k;
        double a, b, want;
    } cases[] = {
        {K::Add, 1, 2, 3},           {K::Sub, 1, 2, -1},          {K::Mul, 3, 2, 6},
        {K::Div, 1, 0, inf},         {K::Aq, 1, 0, 1},            {K::Aq, 3, 4, 3 / std::sqrt(17.0)},
        {K::Aq, 2, inf, 0},          {K::Neg, 0, 0, -0.0},        {K::Inv, -0.0, 0, -inf},
        {K::Square, -3, 0, 9},       {K::Cube, -2, 0, -8},        {K::Log, 0, 0, -inf},
        {K::Sqrt, 4, 0, 2},          {K::Abs, -0.0, 0, 0.0},      {K::ProtectedDiv, 5, -0.0, 1},
        {K::ProtectedDiv, 0, 0, 1},  {K::ProtectedDiv, 6, 3, 2},  {K::ProtectedLog, -0.0, 0, 0},
        {K::ProtectedLog, -1, 0, 0}, {K::ProtectedSqrt, -4, 0, 2}, {K::Sin, 0.5, 0, math::sin(0.5)},
        {K::Cos, 0.5, 0, math::cos(0.5)}, {K::Exp, 0.5, 0, math::exp(0.5)},
        {K::Tanh, 0.5, 0, math::tanh(0.5)}, {K::Log, 2, 0, math::ln(2)},
        {K::ProtectedLog, -2, 0, math::ln(2)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same(one(c.k, c.a, c.b), c.want))
            << regression::function_name(c.k) << " " << c.a << " " << c.b;
    }
    // Protection covers zero and negative arguments, not NaN, which passes through. The plain root
    // and logarithm give NaN below zero.
    const std::vector<std::tuple<K, double, double>> nans{
        {K::ProtectedDiv, 5.0, qnan}, {K::ProtectedLog, qnan, 0.0}, {K::Sqrt, -4.0, 0.0},
        {K::Log, -1.0, 0.0}};
    for (auto [k, a, b] : nans) EXPECT_TRUE(std::isnan(one(k, a, b))) << regression::function_name(k);
    // Dividing by infinity keeps the sign of the numerator, so the result is -0.0.
    EXPECT_TRUE(same(one(K::Aq, -2, inf), -0.0));
}

TEST(GpRegression, LanesGiveTheBitsOfOneValue) {
    std::vector<double> a;
    // Spans about -36.5 to 36.5. Multiples of 3 are nudged by 0.001, and that includes i = 0, so
    // an exact zero has to be added after the loop. The 1002 values aren't a multiple of 4 or 8,
    // so lanes of such widths leave a remainder to handle as well.
    for (int i = -500; i < 501; ++i) a.push_back(i * 0.0731 + (i % 3 == 0 ? 1e-3 : 0));
    a.push_back(0.0);
    std::vector<std::span<const double>> args{a};
    for (K k : {K::Sin, K::Cos, K::Exp, K::Log, K::Tanh}) {
        std::vector<double> out(a.size());
        regression::apply_columns(Math{k}, args, {}, out);
        for (std::size_t i = 0; i < a.size(); ++i) {
            double want = k == K::Sin   ? math::sin(a[i])
                          : k == K::Cos ? math::cos(a[i])
                          : k == K::Exp ? math::exp(a[i])
                          : k == K::Log ? math::ln(a[i])
                                        : math::tanh(a[i]);
            // About half the inputs are negative, where the logarithm is NaN. There two NaNs count
            // as agreement whatever their payloads.
            ASSERT_TRUE(same(out[i], want) || (std::isnan(out[i]) && std::isnan(want)))
                << regression::function_name(k) << " " << a[i];
        }
    }
}

TEST(GpRegression, ShortColumnsWriteTheCommonPrefix) {
    std::vector<double> a{1, 2, 3}, b{10}, out{0, 0, 0};
    std::vector<std::span<const double>> args{a, b};
    regression::apply_columns(Math{K::Add}, args, {}, out);
    // The shortest column has one row, so just 1 + 10 is written and the other rows of `out` keep
    // their zeros.
    EXPECT_EQ(out, (std::vector<double>{11, 0, 0}));
    const std::vector<std::vector<double>> vars{{7, 8, 9}};
    std::vector<double> two(2);
    // The last argument is the row to start from: a start of 1 with room for two values copies
    // rows 1 and 2.
    regression::apply_columns(Math::variable(0), {}, vars, two, 1);
    EXPECT_EQ(two, (std::vector<double>{8, 9}));
    // A variable index past the columns, or an operation without its arguments, is a mistake of
    // the caller. It throws `Bug` instead of returning an error.
    EXPECT_THROW(regression::apply_columns(Math::variable(1), {}, vars, two), Bug);
    EXPECT_THROW(regression::apply_columns(Math{K::Add}, {}, vars, two), Bug);
}

TEST(GpRegression, SampleChecksInOrder) {
    using V = std::vector<double>;
    // The order shows where one input breaks two rules: with no columns and no targets, the column
    // count is reported. Columns are numbered from 0 in the messages, and infinite targets are
    // refused just like NaN in a column.
    struct Case {
        std::vector<V> x;
        V y;
        std::string want;
    } cases[] = {
        {{}, {}, "sample: 1 to 65536 columns of variables, got 0"},
        {std::vector<V>(65537, V{1.0}), {1.0}, "sample: 1 to 65536 columns of variables, got 65537"},
        {{V{}}, {}, "sample: at least one point"},
        {{V{1, 2}, V{1}}, {1, 2}, "sample: column 1 has 1 values for 2 targets"},
        {{V{1, 2, 3, 4}}, {1, 2, 3}, "sample: column 0 has 4 values for 3 targets"},
        {{V{1, qnan}}, {1, 2}, "sample: every value finite"},
        {{V{1, 2}}, {inf, 2}, "sample: every value finite"},
    };
    for (const auto& c : cases) {
        auto s = regression::Sample::make(c.x, c.y);
        ASSERT_FALSE(s.has_value()) << c.want;
        EXPECT_EQ(reason(s.error()), c.want);
    }
    // 65536 columns is the largest count accepted.
    EXPECT_TRUE(regression::Sample::make(std::vector<V>(65536, V{1.0}), {1.0}).has_value());
    auto points = regression::Sample::from_points({{1, 2}, {3}}, [](std::span<const double>) { return 0.0; });
    EXPECT_EQ(reason(points.error()), "sample: point 1 has 1 values, the first 2");
    // The number of variables comes from the points, so an empty list is reported as 0 columns and
    // not as a lack of points.
    auto none = regression::Sample::from_points({}, [](std::span<const double>) { return 0.0; });
    EXPECT_EQ(reason(none.error()), "sample: 1 to 65536 columns of variables, got 0");
    auto ok = *regression::Sample::from_points({{1, 2}, {3, 4}, {5, 6}},
                                               [](std::span<const double> p) { return p[0] * p[1]; });
    // Points come in as rows and are stored as columns. (1,2), (3,4), (5,6) become {1,3,5} and
    // {2,4,6}, with the products 2, 12 and 30 as targets.
    EXPECT_EQ(ok.x(), (std::vector<V>{{1, 3, 5}, {2, 4, 6}}));
    EXPECT_EQ(ok.y(), (V{2, 12, 30}));
    auto d = regression::Dataset::with_test(regression::Dataset(*regression::Sample::make({{1}}, {1})),
                                            *regression::Sample::make({{1}, {2}}, {1}));
    // Trees index variables by column, so both samples of a dataset need the same number of
    // columns.
    EXPECT_EQ(reason(d.error()), "test: the test sample has 2 variables, the training sample 1");
}

TEST(GpRegression, MetricsAndScaling) {
    auto s = set({}, {"x"});
    auto x = parse(s, "x");
    auto r = make(s, {{1, 2}}, {0, 0});
    r.linear_scaling = false;
    r.metric = regression::Metric::Mse;
    // The tree predicts 1 and 2 for targets of 0, so the squared errors average (1 + 4) / 2 = 2.5
    // and the absolute ones 1.5.
    EXPECT_EQ(*r.fitness(x), 2.5);
    r.metric = regression::Metric::Rmse;
    EXPECT_EQ(*r.fitness(x), std::sqrt(2.5));
    r.metric = regression::Metric::Mae;
    EXPECT_EQ(*r.fitness(x), 1.5);
    EXPECT_EQ(r.display(x), "x");
    // With scaling switched off, the identity is returned: intercept 0 and slope 1. For the same
    // reason `display` above shows the bare tree.
    auto sc = *r.scaling(x);
    EXPECT_EQ(sc.intercept, 0.0);
    EXPECT_EQ(sc.slope, 1.0);

    // The targets are exactly 1 + 2x, so the fitted line leaves no error. This relies on linear
    // scaling being on by default.
    auto lin = make(s, {{0, 1, 2, 3}}, {1, 3, 5, 7});
    sc = *lin.scaling(x);
    EXPECT_EQ(sc.intercept, 1.0);
    EXPECT_EQ(sc.slope, 2.0);
    EXPECT_EQ(*lin.fitness(x), 0.0);
    EXPECT_EQ(lin.display(x), "1 + 2 * (x)");
    EXPECT_EQ(*lin.predict(x, lin.dataset.training), (std::vector<double>{1, 3, 5, 7}));
    EXPECT_EQ(lin.evaluate(x).score, 0.0);

    auto s2 = set({Math{K::Add}}, {"x"});
    auto add = make(s2, {{0, 1, 2, 3}}, {0.5, 4.5, 8.5, 12.5});
    // The slope applies to the tree's output, not to x: add(x, x) gives 0, 2, 4, 6, and 0.5 + 2
    // times these are the targets.
    EXPECT_EQ(add.display(parse(s2, "add(x, x)")), "0.5 + 2 * (add(x, x))");

    auto sk = set({}, {"x"}, *primitives::Constants::uniform(-1, 1));
    auto k = make(sk, {{0, 1, 2}}, {1, 2, 3});
    auto half = parse(sk, "0.5");
    // A constant tree has no variance, so a least-squares slope would divide by zero. The slope
    // becomes 0 and the intercept the mean target, 2. The errors -1, 0 and 1 then give sqrt(2/3),
    // about 0.8165, so the default metric is the root mean square.
    sc = *k.scaling(half);
    EXPECT_EQ(sc.intercept, 2.0);
    EXPECT_EQ(sc.slope, 0.0);
    EXPECT_EQ(*k.fitness(half), 0.816496580927726);
    EXPECT_EQ(k.display(half), "2 + 0 * (0.5)");
}

TEST(GpRegression, NonFiniteValuesAreAbsent) {
    auto s = set({Math{K::Inv}}, {"x"});
    auto t = parse(s, "inv(x)");
    // The first row is x = 0, where inv gives infinity. One such row in training is enough to
    // leave the fitness, scaling, prediction and error empty.
    auto r = make(s, {{0, 1, 2}}, {1, 2, 3});
    EXPECT_FALSE(r.fitness(t));
    EXPECT_FALSE(r.scaling(t));
    EXPECT_FALSE(r.predict(t, r.dataset.training));
    EXPECT_FALSE(r.error(t, r.dataset.training));
    // Without a scaling to show, the bare tree is written. `values` still returns the raw outputs,
    // infinity included.
    EXPECT_EQ(r.display(t), "inv(x)");
    EXPECT_EQ(r.values(t, r.dataset.training)[0], inf);
    EXPECT_EQ(r.evaluate(t).kind, engine::Value::Kind::Invalid);
    // Finite on training, infinite at a test point.
    auto fine = make(s, {{1, 2, 4}}, {1, 2, 3});
    auto test = *regression::Sample::make({{0, 1}}, {0, 0});
    EXPECT_FALSE(fine.error(t, test));
    // `predict` needs a usable scaling but doesn't refuse infinite outputs on the sample it is
    // given, while `error` does. Callers must check the predictions themselves.
    auto p = *fine.predict(t, test);
    EXPECT_FALSE(std::isfinite(p[0]));
}

TEST(GpRegression, RegressionAndSetMakerRefuse) {
    auto s = set({}, {"x", "y", "z"});
    auto r = regression::Regression::make(s, regression::Dataset(*regression::Sample::make({{1}}, {1})));
    // Both y and z lie beyond the single column, and the first of them is named.
    EXPECT_EQ(reason(r.error()), "primitives: the variable y is beyond the dataset's 1");
    // The 65537 variables share one name, yet the count is reported, so it is checked before
    // repeats. In the last case both names repeat and a scan from the left would meet the second
    // `b` first, but the message names `a`, the first in sorted order.
    struct Case {
        std::vector<Math> f;
        std::vector<std::string> v;
        std::string want;
    } cases[] = {
        {{Math::variable(0)}, {}, "primitives: a variable isn't a function: name it among the variables"},
        {{}, std::vector<std::string>(65537, "v"), "primitives: at most 65536 variables"},
        {{}, {}, "primitives: at least one variable"},
        {{Math{K::Sin}}, {"sin"}, "primitives: the name \"sin\" is used twice"},
        {{}, {"b", "a", "b", "a"}, "primitives: the name \"a\" is used twice"},
    };
    for (const auto& c : cases) {
        auto m = regression::primitives(c.f, c.v);
        ASSERT_FALSE(m.has_value()) << c.want;
        EXPECT_EQ(reason(m.error()), c.want);
    }
    auto ab = set({Math{K::Add}}, {"a", "b"});
    // Functions come first and the variables follow in the order given, so with one function `a`
    // is primitive 1 and `b` primitive 2.
    EXPECT_EQ(ab.op(1), Math::variable(0));
    EXPECT_EQ(ab.primitive(2).name, "b");
}

TEST(GpRegression, ProblemsReproduceTheirData) {
    using regression::problems::RegressionProblem;
    const auto* koza = regression::problems::find("Koza-1");
    ASSERT_NE(koza, nullptr);
    // The sampled points and scores are compared exactly. A change in the generator, in the order
    // of draws or in the arithmetic behind a score breaks these expectations.
    RegressionProblem p(*koza);
    const auto& d = p.regression().dataset;
    const auto& tx = d.training.x()[0];
    EXPECT_EQ(tx.size(), 20u);
    EXPECT_EQ(tx[0], 0.6755432248660549);
    EXPECT_EQ(tx[1], 0.056524711570573594);
    EXPECT_EQ(tx[4], -0.09861481871802091);
    const auto& test = d.test->x()[0];
    // The test points form a grid from -1 to 1 in steps of 0.02, both ends included, which makes
    // 101. The middle must be exactly 0.0, which adding up rounded steps could miss.
    EXPECT_EQ(test.size(), 101u);
    EXPECT_EQ(test[0], -1.0);
    EXPECT_EQ(test[1], -0.98);
    EXPECT_EQ(test[50], 0.0);
    EXPECT_EQ(test[100], 1.0);
    const auto& set = p.regression().primitives;
    auto x = parse(set, "x");
    EXPECT_EQ(*p.regression().fitness(x), 0.7057538768995177);
    auto sc = *p.regression().scaling(x);
    EXPECT_EQ(sc.intercept, 0.5498412883904609);
    EXPECT_EQ(sc.slope, 1.8704674629089408);
    EXPECT_EQ(*p.regression().fitness(parse(set, "add(mul(x, x), x)")), 0.2230022823309302);
    EXPECT_EQ(*p.regression().error(x, *d.test), 0.6147449941328451);
    // A copy, because `auto` drops the reference. Changing the metric and scaling here leaves the
    // problem itself as it was.
    auto r = p.regression();
    r.metric = regression::Metric::Mse;
    r.linear_scaling = false;
    EXPECT_EQ(*r.fitness(x), 1.3406715944855985);
    r.metric = regression::Metric::Mae;
    r.linear_scaling = true;
    EXPECT_EQ(*r.fitness(x), 0.5738355533671216);
    EXPECT_EQ(*RegressionProblem(*regression::problems::find("Koza-2")).regression().fitness(x),
              0.11145866852925121);
    RegressionProblem n1(*regression::problems::find("Nguyen-1"));
    EXPECT_EQ(n1.regression().dataset.training.x()[0][0], -0.13973278952427837);
    EXPECT_EQ(n1.regression().dataset.training.x()[0][2], -0.2734268368757542);
    EXPECT_EQ(n1.regression().dataset.test->x()[0][0], 0.21458761261053638);
    EXPECT_EQ(*n1.regression().fitness(x), 0.3093574026645539);
    RegressionProblem n9(*regression::problems::find("Nguyen-9"));
    EXPECT_EQ(n9.regression().dataset.training.x()[0][0], 0.34893164986783143);
    EXPECT_EQ(n9.regression().dataset.training.x()[1][0], 0.05259616774395637);
    EXPECT_EQ(n9.regression().dataset.training.points(), 100u);
    EXPECT_EQ(n9.regression().dataset.test->points(), 500u);
    // Eight functions and two variables.
    EXPECT_EQ(n9.regression().primitives.size(), 10u);
}

TEST(GpRegression, ProblemTargetsAndNames) {
    // Dereferences the lookup directly, so the name must be a known problem.
    auto target = [](std::string_view name, std::vector<double> p) {
        return regression::problems::find(name)->target(p);
    };
    EXPECT_EQ(target("Nguyen-8", {4.0}), 2.0);
    // The target is a power, x to the y: 0 to the 0 is 1, and 0 to the 0.5 is 0.
    EXPECT_EQ(target("Nguyen-11", {0.0, 0.0}), 1.0);
    EXPECT_EQ(target("Nguyen-11", {0.0, 0.5}), 0.0);
    EXPECT_EQ(target("Nguyen-7", {0.0}), 0.0);
    // x^4 + x^3 + x^2 + x at 2 is 16 + 8 + 4 + 2 = 30. The second coordinate is ignored.
    EXPECT_EQ(target("Koza-1", {2.0, 99.0}), 30.0);
    // Names are matched with their case.
    EXPECT_EQ(regression::problems::find("koza-1"), nullptr);
    EXPECT_EQ(regression::problems::all().size(), 15u);
    for (const auto& info : regression::problems::all()) {
        regression::problems::RegressionProblem p(info);
        // Building the same problem twice must draw the same data, with nothing carried over from
        // the first build.
        regression::problems::RegressionProblem again(info);
        EXPECT_EQ(p.regression().dataset.training, again.regression().dataset.training) << info.name;
        EXPECT_EQ(p.regression().primitives.size(), 8 + info.variables) << info.name;
        // The functions fill indices 0 to 7, so this is the last one before the variables.
        EXPECT_EQ(p.regression().primitives.primitive(7).name, "plog");
        EXPECT_EQ(info.reference_url.has_value(), info.name.starts_with("Nguyen"));
    }
}

TEST(GpRegression, ParallelEvaluationGivesTheSameBits) {
    regression::problems::RegressionProblem p(*regression::problems::find("Nguyen-5"));
    const auto& s = p.regression().primitives;
    std::vector<tree::Tree> trees;
    const char* texts[] = {"x", "sin(mul(x, x))", "add(cos(x), exp(x))", "pdiv(sin(x), plog(x))",
                           "mul(sub(x, cos(x)), add(exp(sin(x)), x))"};
    // Forty rounds of five texts make 200 trees, enough work to be split among threads.
    for (int k = 0; k < 40; ++k)
        for (const char* t : texts) trees.push_back(parse(s, t));
    auto run = [&](int threads) {
        // The limit holds while this object lives. It ends with the call, so the run with 8
        // threads isn't held to the 1 of the run before.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(threads));
        std::vector<double> out(trees.size());
        tbb::parallel_for(std::size_t{0}, trees.size(), [&](std::size_t i) {
            // A task writes just the slot of its own index, so no lock is needed and the order of
            // completion doesn't matter. An absent fitness becomes -1, which none of the error
            // metrics can give.
            out[i] = p.regression().fitness(trees[i]).value_or(-1.0);
        });
        return out;
    };
    const auto one = run(1);
    const auto many = run(8);
    // Bits are compared rather than values within a tolerance, so even a last-digit difference
    // from running in parallel would fail.
    for (std::size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(same(one[i], many[i])) << i;
}

}  // namespace test_gp_regression
