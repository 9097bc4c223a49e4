#pragma once
// Symbolic regression: samples of points and targets, datasets, and the
// fitness of a tree (its error, optionally after a least-squares scaling).
#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/fitness_function.hpp"
#include "error.hpp"
#include "gp/primitives.hpp"
#include "gp/regression.hpp"
#include "gp/tree.hpp"
#include "json/read.hpp"

namespace brenvald::gp::regression {

using MathSet = primitives::PrimitiveSet<Math>;

inline constexpr std::size_t MAX_VARIABLES = 65536;

// Points (a column per variable) and their targets; every value finite.
class Sample {
  public:
    static Result<Sample> make(std::vector<std::vector<double>> x, std::vector<double> y);
    // Points given as rows, transposed; target(point) once per point in order.
    static Result<Sample> from_points(const std::vector<std::vector<double>>& points,
                                      json::FnRef<double(std::span<const double>)> target);

    const std::vector<std::vector<double>>& x() const { return x_; }
    const std::vector<double>& y() const { return y_; }
    std::size_t variables() const { return x_.size(); }
    std::size_t points() const { return y_.size(); }
    friend bool operator==(const Sample&, const Sample&) = default;

  private:
    std::vector<std::vector<double>> x_;
    std::vector<double> y_;
};

struct Dataset {
    Sample training;
    std::optional<Sample> test;

    explicit Dataset(Sample t) : training(std::move(t)) {}
    static Result<Dataset> with_test(Dataset d, Sample test);
};

struct Scaling {
    double intercept = 0.0;
    double slope = 1.0;
};

enum class Metric { Rmse, Mse, Mae };

// Rows evaluated at once are limited so that the pending columns of a tree
// stay within this many bytes; a larger tree is evaluated in blocks of rows.
inline constexpr std::size_t COLUMN_BUDGET = std::size_t{64} << 20;

// The tree's value at every row of the variable columns (each at least
// `rows` long, finite or not), evaluated in blocks of rows when the tree's
// pending columns would exceed the budget; f gets the view of all rows.
void evaluate_rows(const MathSet& set, const tree::Tree& t,
                   std::span<const std::vector<double>> variables, std::size_t rows,
                   json::FnRef<void(std::span<const double>)> f,
                   const std::atomic<bool>* cancel = nullptr);

// Set from another thread to stop an evaluation early; what it then
// returns means nothing.
using Cancel = const std::atomic<bool>*;

class Regression : public engine::FitnessFunction<tree::Tree> {
  public:
    static Result<Regression> make(MathSet primitives, Dataset dataset);

    MathSet primitives;
    Dataset dataset;
    Metric metric = Metric::Rmse;
    bool linear_scaling = true;

    // f(view of the tree's value at every point of the sample), in this
    // thread's column pool (not re-entrant).
    void with_values(const tree::Tree& t, const Sample& s,
                     json::FnRef<void(std::span<const double>)> f, Cancel cancel = nullptr) const;

    std::optional<Scaling> scaling_of(std::span<const double> values,
                                      std::span<const double> targets) const;
    std::optional<double> error_of(std::span<const double> values, const Scaling& scaling,
                                   std::span<const double> targets) const;

    std::optional<double> fitness(const tree::Tree& t, Cancel cancel = nullptr) const;
    std::optional<Scaling> scaling(const tree::Tree& t, Cancel cancel = nullptr) const;
    std::optional<double> error(const tree::Tree& t, const Sample& s,
                                Cancel cancel = nullptr) const;
    std::vector<double> values(const tree::Tree& t, const Sample& s,
                               Cancel cancel = nullptr) const;
    std::optional<std::vector<double>> predict(const tree::Tree& t, const Sample& s,
                                               Cancel cancel = nullptr) const;
    std::string display(const tree::Tree& t, Cancel cancel = nullptr) const;

    engine::Value evaluate(const tree::Tree& t) const override;

  private:
    Regression(MathSet p, Dataset d) : primitives(std::move(p)), dataset(std::move(d)) {}
};

// A regression set: the functions (arities of their kind, type "real"), then
// a terminal per variable, then the constants if given.
Result<MathSet> primitives(const std::vector<Math>& functions,
                           std::vector<std::string> variables,
                           std::optional<primitives::Constants> constants = std::nullopt);

}  // namespace brenvald::gp::regression
