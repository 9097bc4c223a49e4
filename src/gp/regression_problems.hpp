#pragma once
// The benchmark problems of symbolic regression, Koza-1 to Koza-3 and
// Nguyen-1 to Nguyen-12: a regression over data generated from fixed ranges,
// sizes and seeds, with the problem's name, formula, target and citation.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gp/regression_fit.hpp"
#include "rng.hpp"

namespace brenvald::gp::regression::problems {

struct Info {
    std::string_view name;     // "Koza-1"
    std::string_view type;     // "Koza1"
    std::string_view formula;  // "x^4 + x^3 + x^2 + x"
    std::size_t variables;
    double (*target)(std::span<const double> point);  // extra values ignored
    std::string_view reference;
    std::optional<std::string_view> reference_url;
};

// The fifteen problems, in name order Koza-1.. then Nguyen-1..
std::span<const Info> all();
const Info* find(std::string_view name);

class RegressionProblem : public engine::FitnessFunction<tree::Tree> {
  public:
    explicit RegressionProblem(const Info& info);

    const Info& info() const { return *info_; }
    const Regression& regression() const { return regression_; }
    engine::Value evaluate(const tree::Tree& t) const override { return regression_.evaluate(t); }

  private:
    const Info* info_;
    Regression regression_;
};

// Points drawn point after point, each value low + (high - low) * u with u
// the 52 high bits of the next word as a fraction.
std::vector<std::vector<double>> uniform(std::size_t count, std::size_t variables, double low,
                                         double high, rng::StreamRng& rng);
// Point i: (i / steps) * (high - low) + low.
std::vector<std::vector<double>> grid(std::size_t count, double low, double high, double steps);

}  // namespace brenvald::gp::regression::problems
