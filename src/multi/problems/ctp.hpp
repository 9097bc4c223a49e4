#pragma once
// The two-objective constrained problems CTP1 to CTP8 on two genes, their
// dense fronts (computed once per process), and the arc-length pick `spread`
// that other two-objective fronts share.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "multi/problems/fronts.hpp"
#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::ctp {

// One wave constraint: a ripple of height a·|sin(b·π·u^c)|^d laid along a
// tilted line through (0, e).
struct Wave {
    double sin_theta = 0.0;
    double cos_theta = 0.0;
    double a = 0.0;
    double b = 0.0;
    std::int32_t c = 1;
    // d is whole (square-and-multiply) unless `real_d`.
    bool real_d = false;
    std::int32_t d_whole = 1;
    double d_real = 1.0;
    double e = 0.0;

    // The ripple's distance from the line at position u.
    double height(double u) const;
    // The constraint value at (f1, f2), feasible when at most 0.
    double value(double f1, double f2) const;
};

// x^k by square-and-multiply (x^6 is x²·x⁴).
double integer_power(double x, std::int32_t k);

// The dense non-dominated front of a wave-constrained problem whose g reaches G.
std::vector<Point2> sampled_front(std::span<const Wave> waves, double big_g);

// n points picked by arc length from a dense front ordered along its course;
// points further apart than `gap` start a new segment. Empty when n = 0 or
// the front is empty.
std::vector<Point2> spread(std::span<const Point2> points, std::size_t n, double gap);

// The rows of a two-objective front.
Front as_front(std::span<const Point2> points);
// The ideal and the nadir point of a non-empty front sorted by increasing f1.
Point ideal_of(std::span<const Point2> front);
Point nadir_of(std::span<const Point2> front);

// The shared parts of the eight problems.
struct CtpBase {
    static constexpr std::size_t objectives() { return 2; }
    static constexpr std::size_t genes() { return 2; }
};

class Ctp1 : public CtpBase {
  public:
    static constexpr std::string_view name() { return "CTP1"; }
    Citation cite() const;
    Range gene_bounds(std::size_t) const { return Range{0.0, 1.0}; }
    Real representation() const;
    std::size_t constraint_count() const { return 2; }
    std::array<double, 2> values(std::span<const double> x) const;
    Values evaluate(std::span<const double> x) const;
    std::vector<double> constraints(std::span<const double> x) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> ideal_point() const;
    std::optional<Point> nadir_point() const { return Point{1.0, 1.0}; }
};

// CTP2 (K = 2) to CTP8 (K = 8).
template <int K>
class Ctp : public CtpBase {
  public:
    std::string_view name() const;
    Citation cite() const;
    Range gene_bounds(std::size_t i) const;
    Real representation() const;
    std::size_t constraint_count() const { return K == 8 ? 2 : 1; }
    // The problem's wave table, built on first use.
    static std::span<const Wave> waves();
    // The problem's dense front, built on first use.
    static const std::vector<Point2>& front();
    // The constraint values, one per wave.
    std::vector<double> constraints(std::span<const double> x) const;
    Values evaluate(std::span<const double> x) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> ideal_point() const;
    std::optional<Point> nadir_point() const;
};

using Ctp2 = Ctp<2>;
using Ctp3 = Ctp<3>;
using Ctp4 = Ctp<4>;
using Ctp5 = Ctp<5>;
using Ctp6 = Ctp<6>;
using Ctp7 = Ctp<7>;
using Ctp8 = Ctp<8>;

}  // namespace brenvald::multi::problems::ctp
