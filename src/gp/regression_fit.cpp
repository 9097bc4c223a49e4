/*
 * Checks the data of a regression problem, evaluates trees over it and turns their output into
 * scores, predictions and text. A tree's values reach a callback as one column; the scaling is
 * fitted to that column against the training targets, and the error is measured with that scaling.
 * Sample::make and Regression::make check shapes and column numbers up front, which the later
 * steps rely on. An empty optional means that no finite result exists, and evaluate turns it into
 * an invalid value.
 */
#include "gp/regression_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include "text/fill.hpp"

#include "gp/evaluate.hpp"
#include "gp/text.hpp"
#include "text/number.hpp"

namespace brenvald::gp::regression {

namespace {

Error sample_error(std::string reason) { return error::invalid_setting("sample", std::move(reason)); }

}  // namespace

// A sample that passes has at least one column and one point, columns as long as the targets, and
// finite numbers throughout. The means taken later divide by the number of points, so it must not
// be 0.
Result<Sample> Sample::make(std::vector<std::vector<double>> x, std::vector<double> y) {
    if (x.empty() || x.size() > MAX_VARIABLES) {
        return fail(sample_error(
            text::fill("1 to {} columns of variables, got {}", MAX_VARIABLES, x.size())));
    }
    if (y.empty()) return fail(sample_error("at least one point"));
    for (std::size_t c = 0; c < x.size(); ++c) {
        if (x[c].size() != y.size()) {
            return fail(sample_error(text::fill("column {} has {} values for {} targets", c,
                                                 x[c].size(), y.size())));
        }
    }
    auto finite = [](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
    };
    if (!std::all_of(x.begin(), x.end(), finite) || !finite(y)) {
        return fail(sample_error("every value finite"));
    }
    Sample s;
    s.x_ = std::move(x);
    s.y_ = std::move(y);
    return s;
}

// Turns rows into columns: the points (1, 2) and (3, 4) become the columns (1, 3) and (2, 4). The
// target is called once per point, in order, until a point of another length stops the loop.
Result<Sample> Sample::from_points(const std::vector<std::vector<double>>& points,
                                   json::FnRef<double(std::span<const double>)> target) {
    const std::size_t vars = points.empty() ? 0 : points[0].size();
    // The cap keeps very wide points from allocating a vector per value. Beyond the limit the
    // columns stay empty, yet the loop still compares the lengths, so a point of another length is
    // reported first.
    std::vector<std::vector<double>> x(std::min(vars, MAX_VARIABLES + 1));
    if (vars <= MAX_VARIABLES) {
        for (auto& c : x) c.reserve(points.size());
    }
    std::vector<double> y;
    y.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].size() != vars) {
            return fail(sample_error(text::fill("point {} has {} values, the first {}", i,
                                                 points[i].size(), vars)));
        }
        if (vars <= MAX_VARIABLES) {
            for (std::size_t c = 0; c < vars; ++c) x[c].push_back(points[i][c]);
        }
        y.push_back(target(points[i]));
    }
    // Refused here and not in make, which would see only the capped number of columns and report
    // that instead of the real one. No points at all gives zero columns, which make refuses.
    if (vars > MAX_VARIABLES) {
        return fail(sample_error(
            text::fill("1 to {} columns of variables, got {}", MAX_VARIABLES, vars)));
    }
    return make(std::move(x), std::move(y));
}

// Trees address variables by column number, so both samples need the same number of columns for
// one tree to run on either.
Result<Dataset> Dataset::with_test(Dataset d, Sample test) {
    if (test.variables() != d.training.variables()) {
        return fail(error::invalid_setting(
            "test", text::fill("the test sample has {} variables, the training sample {}",
                                test.variables(), d.training.variables())));
    }
    d.test = std::move(test);
    return d;
}

// Columns count from 0, so with 3 variables column 3 is refused. Checking the set once here means
// that trees over it meet no missing column in apply_columns.
Result<Regression> Regression::make(MathSet primitives, Dataset dataset) {
    const std::size_t vars = dataset.training.variables();
    for (std::uint32_t i = 0; i < primitives.size(); ++i) {
        const Math& m = primitives.op(i);
        if (m.kind == Math::Kind::Variable && m.column >= vars) {
            return fail(error::invalid_setting(
                "primitives", text::fill("the variable {} is beyond the dataset's {}",
                                          primitives.primitive(i).name, vars)));
        }
    }
    return Regression(std::move(primitives), std::move(dataset));
}

namespace {

// The index of a block's first row goes on to apply_columns, where only a variable uses it, to
// copy from the right place in its full column.
void evaluate_in(evaluate::Columns& pool, const MathSet& set, const tree::Tree& t,
                 std::span<const std::vector<double>> vars, std::size_t rows,
                 json::FnRef<void(std::span<const double>)> f, Cancel cancel) {
    evaluate::evaluate_blocked(
        set, t, pool, rows, COLUMN_BUDGET,
        [&](const Math& op, std::span<const std::span<const double>> args, std::span<double> out,
            std::size_t first) { apply_columns(op, args, vars, out, first); },
        [&](std::span<const double> v) { f(v); }, cancel);
}

}  // namespace

void evaluate_rows(const MathSet& set, const tree::Tree& t,
                   std::span<const std::vector<double>> variables, std::size_t rows,
                   json::FnRef<void(std::span<const double>)> f, Cancel cancel) {
    // This entry takes columns that no Regression has checked, so every variable of the set is
    // tested, including those the tree doesn't use.
    for (std::uint32_t i = 0; i < set.size(); ++i) {
        const Math& m = set.op(i);
        expect(m.kind != Math::Kind::Variable ||
                   (m.column < variables.size() && variables[m.column].size() >= rows),
               "a column of every variable");
    }
    evaluate::Columns pool;
    evaluate_in(pool, set, t, variables, rows, f, cancel);
}

void Regression::with_values(const tree::Tree& t, const Sample& s,
                             json::FnRef<void(std::span<const double>)> f,
                             Cancel cancel) const {
    // The lease lasts until the end of this function, so the pool is still held while f reads the
    // values. A caller that wants them afterwards copies them, as values() does.
    evaluate::PoolLease lease;
    evaluate_in(lease.pool(), primitives, t, s.x(), s.points(), f, cancel);
}

// Least-squares fit of y to intercept + slope * v. For v = 1, 2, 3 and y = 3, 5, 7 the means are 2
// and 5, cov is 4 and var is 2, so the slope is 2 and the intercept 5 - 2 * 2 = 1.
std::optional<Scaling> Regression::scaling_of(std::span<const double> v,
                                              std::span<const double> y) const {
    // Comes before the test for linear scaling, so a tree with an infinite or NaN value is refused
    // in both modes.
    for (double d : v)
        if (!std::isfinite(d)) return std::nullopt;
    if (!linear_scaling) return Scaling{0.0, 1.0};
    const double n = static_cast<double>(v.size());
    // Negative zero is the start that changes no sum: a column of -0.0 sums to -0.0, where a start
    // of 0.0 would give 0.0.
    double sv = -0.0;
    for (double d : v) sv += d;
    double sy = -0.0;
    for (double d : y) sy += d;
    const double mean_v = sv / n;
    const double mean_y = sy / n;
    double cov = 0.0;
    double var = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double dv = v[i] - mean_v;
        cov += (y[i] - mean_y) * dv;
        var += dv * dv;
    }
    // When var is 0 the slope is 0 and the intercept becomes the mean of y, so a constant tree
    // predicts that mean.
    double slope = var > 0.0 ? cov / var : 0.0;
    // Written as a negated range so that a NaN also enters the branch. Deviations of 1e200 square
    // to infinity and those of 1e-200 to 0; both get here.
    if (!(var >= std::numeric_limits<double>::min() && var <= std::numeric_limits<double>::max()) ||
        !std::isfinite(cov)) {
        // The squares of values near the ends of the range overflow, or fall below the
        // normal numbers (to 0 for values that differ): fit on the deviations divided by
        // the largest, whose squares sum to at least 1, where the slope is a number.
        double largest = 0.0;
        for (double d : v) largest = std::max(largest, std::fabs(d - mean_v));
        // A largest of 0 means no value differs from the mean, and the slope of 0 stands. If the
        // mean itself overflowed, largest is infinite, the refit is skipped and the NaN slope is
        // refused below.
        if (largest > 0.0 && largest <= std::numeric_limits<double>::max()) {
            double scaled_cov = 0.0;
            double scaled_var = 0.0;
            for (std::size_t i = 0; i < v.size(); ++i) {
                const double dv = (v[i] - mean_v) / largest;
                scaled_cov += (y[i] - mean_y) * dv;
                scaled_var += dv * dv;
            }
            // Dividing v by largest made the fitted slope largest times too big, hence the last
            // division. For v = -1e200, 1e200 and y = -1, 1 both sums are 2, and 2 / 2 / 1e200
            // gives 1e-200.
            const double scaled = scaled_cov / scaled_var / largest;
            if (std::isfinite(scaled)) slope = scaled;
        }
    }
    const double intercept = mean_y - mean_v * slope;
    // A finite slope isn't enough: its product with the mean can still overflow in the intercept.
    if (!std::isfinite(slope) || !std::isfinite(intercept)) return std::nullopt;
    return Scaling{intercept, slope};
}

// Needs a value in v for each target. Differences of 3 and 4 give 3.5 as Mae, and a mean square of
// 12.5, whose root of about 3.54 is Rmse. A sum that overflows gives no error.
std::optional<double> Regression::error_of(std::span<const double> v, const Scaling& sc,
                                           std::span<const double> y) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double p = linear_scaling ? sc.intercept + sc.slope * v[i] : v[i];
        const double d = p - y[i];
        sum += metric == Metric::Mae ? std::fabs(d) : d * d;
    }
    double e = sum / static_cast<double>(y.size());
    if (metric == Metric::Rmse) e = std::sqrt(e);
    if (!std::isfinite(e)) return std::nullopt;
    return e;
}

// Fits and scores within one evaluation of the tree, since both use the training sample. The
// result stays empty if either step fails.
std::optional<double> Regression::fitness(const tree::Tree& t, Cancel cancel) const {
    std::optional<double> out;
    const auto& y = dataset.training.y();
    with_values(t, dataset.training, [&](std::span<const double> v) {
        if (auto sc = scaling_of(v, y)) out = error_of(v, *sc, y);
    }, cancel);
    return out;
}

std::optional<Scaling> Regression::scaling(const tree::Tree& t, Cancel cancel) const {
    std::optional<Scaling> out;
    with_values(t, dataset.training,
                [&](std::span<const double> v) { out = scaling_of(v, dataset.training.y()); },
                cancel);
    return out;
}

// The scaling comes from the training sample even when s is another one, so the targets of s
// affect only the measured error. This costs two evaluations of the tree.
std::optional<double> Regression::error(const tree::Tree& t, const Sample& s,
                                        Cancel cancel) const {
    const auto sc = scaling(t, cancel);
    if (!sc) return std::nullopt;
    std::optional<double> out;
    with_values(t, s, [&](std::span<const double> v) { out = error_of(v, *sc, s.y()); }, cancel);
    return out;
}

std::vector<double> Regression::values(const tree::Tree& t, const Sample& s,
                                       Cancel cancel) const {
    std::vector<double> out;
    with_values(t, s, [&](std::span<const double> v) { out.assign(v.begin(), v.end()); },
                cancel);
    return out;
}

// Empty only when the training sample gives no scaling. The values on s aren't tested, so a
// prediction can hold infinity or NaN.
std::optional<std::vector<double>> Regression::predict(const tree::Tree& t, const Sample& s,
                                                       Cancel cancel) const {
    const auto sc = scaling(t, cancel);
    if (!sc) return std::nullopt;
    std::vector<double> out = values(t, s, cancel);
    if (linear_scaling) {
        for (double& d : out) d = d * sc->slope + sc->intercept;
    }
    return out;
}

std::string Regression::display(const tree::Tree& t, Cancel cancel) const {
    std::string text = tree::display(t, primitives);
    // Without linear scaling, or when no scaling can be fitted, the bare tree is shown. Otherwise
    // the parentheses make the slope apply to the whole expression.
    if (!linear_scaling) return text;
    const auto sc = scaling(t, cancel);
    if (!sc) return text;
    return brenvald::text::plain(sc->intercept) + " + " + brenvald::text::plain(sc->slope) +
           " * (" + text + ")";
}

engine::Value Regression::evaluate(const tree::Tree& t) const {
    const auto f = fitness(t);
    return f ? engine::Value::of_score(*f) : engine::Value::invalid();
}

// Builds a set with the single type 0, "real", which is also the root. Functions come first and
// variables after them: add and sin with x and y give primitives 0 to 3, where y is primitive 3
// but column 1.
Result<MathSet> primitives(const std::vector<Math>& functions, std::vector<std::string> variables,
                           std::optional<primitives::Constants> constants) {
    auto bad = [](std::string reason) { return fail(error::invalid_setting("primitives", std::move(reason))); };
    std::vector<primitives::Primitive<Math>> prims;
    std::vector<std::string_view> names;
    // Has to run before the names are gathered, because function_name throws for a variable.
    for (const Math& m : functions) {
        if (m.kind == Math::Kind::Variable) return bad("a variable isn't a function: name it among the variables");
    }
    if (variables.size() > MAX_VARIABLES) return bad(text::fill("at most {} variables", MAX_VARIABLES));
    if (variables.empty()) return bad("at least one variable");
    for (const Math& m : functions) names.push_back(function_name(m.kind));
    for (const auto& v : variables) names.push_back(v);
    // Sorting puts equal names side by side, so one pass finds a function listed twice, a repeated
    // variable, or a variable named like a chosen function.
    std::sort(names.begin(), names.end());
    if (auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end()) {
        return bad(text::fill("the name {} is used twice", brenvald::text::quoted(*twice)));
    }
    for (const Math& m : functions) {
        prims.push_back({std::string(function_name(m.kind)), m,
                         std::vector<primitives::Type>(arity(m.kind), 0), 0});
    }
    for (std::size_t v = 0; v < variables.size(); ++v) {
        // The list of names holds views into these strings, so they may be moved out only now that
        // the check for duplicates is done.
        prims.push_back(
            {std::move(variables[v]), Math::variable(static_cast<std::uint16_t>(v)), {}, 0});
    }
    std::vector<std::pair<primitives::Type, primitives::Constants>> ks;
    if (constants) ks.emplace_back(0, std::move(*constants));
    return MathSet::from_parts({"real"}, std::move(prims), std::move(ks), 0);
}

}  // namespace brenvald::gp::regression
