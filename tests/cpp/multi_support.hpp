#pragma once
// Helpers of the multi-objective algorithm tests: scores by hand, real
// vectors in [0, 1] with their operators, and a small ZDT1-like problem.
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "genome/real.hpp"
#include "multi/fitness_function.hpp"
#include "multi/scores.hpp"
#include "operator/choice.hpp"
#include "operator/mutate.hpp"

namespace multi_support {

using brenvald::multi::scores::Scores;

inline Scores sc(std::vector<double> v, double violation = 0.0) {
    return *Scores::try_constrained(v, violation);
}

inline brenvald::genome::real::Real unit(std::size_t n) {
    return *brenvald::genome::real::Real::uniform(n, {0.0, 1.0});
}

inline brenvald::op::RealCrossover sbx(double eta = 15) {
    return brenvald::op::crossover::SimulatedBinaryCrossover{eta};
}
inline brenvald::op::RealMutation pm(double rate, double eta = 20) {
    return *brenvald::op::mutate::PolynomialMutation::per_gene(rate, eta);
}

// ZDT1 in 2 objectives; in 3, a linear front over the first two genes. Any
// NaN (genes outside [0, 1] in damaged records) gives the failed score.
inline Scores problem(std::span<const double> x, std::size_t m) {
    double g = 0.0;
    if (m == 2) {
        for (std::size_t i = 1; i < x.size(); ++i) g += x[i];
        g = 1.0 + 9.0 * g / double(x.size() - 1);
        return Scores::constrained(std::vector<double>{x[0], g * (1.0 - std::sqrt(x[0] / g))}, 0);
    }
    for (std::size_t i = 2; i < x.size(); ++i) g += (x[i] - 0.5) * (x[i] - 0.5);
    return Scores::constrained(
        std::vector<double>{x[0] * (1 + g), (1 - x[0]) * x[1] * (1 + g),
                            (1 - x[0]) * (1 - x[1]) * (1 + g)},
        0);
}

class Problem
    : public brenvald::multi::engine::MultiFitnessFunction<brenvald::genome::real::Reals> {
  public:
    explicit Problem(std::size_t m) : m_(m) {}
    brenvald::multi::engine::MultiValue evaluate(
        const brenvald::genome::real::Reals& g) const override {
        return brenvald::multi::engine::MultiValue::evaluated(problem(g.genes, m_));
    }

  private:
    std::size_t m_;
};

}  // namespace multi_support
