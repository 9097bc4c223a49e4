#pragma once
// The MW suite of constrained problems: eleven two-objective problems whose
// fronts are sampled once per process, and MW4, MW8 and MW14 for 2 to 6
// objectives (a run-time count).
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "multi/problems/fronts.hpp"
#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::mw {

// The distance functions over the genes from index m - 1 (g1) or 1 (g2, g3).
double g1(std::span<const double> x, std::size_t m);
double g2(std::span<const double> x);
double g3(std::span<const double> x);

// The c + m sample positions of MW14's two front pieces.
std::vector<double> mw14_values(std::size_t c, std::size_t m);

// MW5's 14 extra front positions.
std::array<double, 14> touching();

// The two-objective problems MW1, MW2, MW3, MW5, MW6, MW7, MW9 ... MW13.
template <int K>
class Mw {
  public:
    // At least 3 variables (a Bug otherwise).
    explicit Mw(std::size_t variables);

    std::string_view name() const;
    Citation cite() const;
    std::size_t objectives() const { return 2; }
    std::size_t genes() const { return n_; }
    Range gene_bounds(std::size_t) const { return Range{0.0, upper()}; }
    Real representation() const;
    std::size_t constraint_count() const;
    std::vector<double> constraints(std::span<const double> x) const;
    Values evaluate(std::span<const double> x) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> ideal_point() const;
    std::optional<Point> nadir_point() const;

    static double upper();
    // The process-wide dense front of this problem, computed on first use.
    static const std::vector<Point2>& dense_front();

  private:
    std::size_t n_;
};

using Mw1 = Mw<1>;
using Mw2 = Mw<2>;
using Mw3 = Mw<3>;
using Mw5 = Mw<5>;
using Mw6 = Mw<6>;
using Mw7 = Mw<7>;
using Mw9 = Mw<9>;
using Mw10 = Mw<10>;
using Mw11 = Mw<11>;
using Mw12 = Mw<12>;
using Mw13 = Mw<13>;

// MW4, MW8 and MW14 for 2 to 6 objectives.
template <int K>
class Scalable {
  public:
    // More variables than objectives (a Bug otherwise).
    Scalable(std::size_t objectives, std::size_t variables);

    std::string_view name() const;
    Citation cite() const;
    std::size_t objectives() const { return m_; }
    std::size_t genes() const { return n_; }
    Range gene_bounds(std::size_t) const { return Range{0.0, K == 14 ? 1.5 : 1.0}; }
    Real representation() const;
    std::size_t constraint_count() const { return 1; }
    std::vector<double> constraints(std::span<const double> x) const;
    Values evaluate(std::span<const double> x) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> ideal_point() const;
    std::optional<Point> nadir_point() const;

  private:
    // The objectives into f and the constraint value.
    double compute(std::span<const double> x, std::span<double> f) const;

    std::size_t m_;
    std::size_t n_;
};

using Mw4 = Scalable<4>;
using Mw8 = Scalable<8>;
using Mw14 = Scalable<14>;

}  // namespace brenvald::multi::problems::mw
