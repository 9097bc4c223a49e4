#pragma once
// Transformed DTLZ problems: Convex DTLZ2, Inverted DTLZ1 and the scaled
// DTLZ1 and DTLZ2, for 2 to 6 objectives.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::dtlz_variants {

class ConvexDtlz2 : public ScalableBox {
  public:
    ConvexDtlz2(std::size_t objectives, std::size_t variables);
    static constexpr std::string_view name() { return "Convex DTLZ2"; }
    Citation cite() const;
    Values evaluate(std::span<const double> x) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> nadir_point() const { return Point(m_, 1.0); }
    // (p_1^4, ..., p_(M-1)^4, p_M^2) in place.
    static void convex(std::span<double> p);
};

class InvertedDtlz1 : public ScalableBox {
  public:
    InvertedDtlz1(std::size_t objectives, std::size_t variables);
    static constexpr std::string_view name() { return "Inverted DTLZ1"; }
    Citation cite() const;
    Values evaluate(std::span<const double> x) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> nadir_point() const { return Point(m_, 0.5); }
};

// DTLZ1 (`linear`) or DTLZ2 with objective i multiplied by factor^(i - 1).
template <bool Linear>
class Scaled : public ScalableBox {
  public:
    // The default factor: 10, or 3 for 6 objectives.
    Scaled(std::size_t objectives, std::size_t variables);
    // 0 < factor < inf (a Bug otherwise).
    Scaled with_factor(double factor) const;

    static constexpr std::string_view name() {
        return Linear ? "Scaled DTLZ1" : "Scaled DTLZ2";
    }
    Citation cite() const;
    double factor() const { return factor_; }
    Values evaluate(std::span<const double> x) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> nadir_point() const;
    // The multipliers 1, factor, factor^2, ... by repeated multiplication.
    std::array<double, 6> multipliers() const;

  private:
    double factor_;
};

using ScaledDtlz1 = Scaled<true>;
using ScaledDtlz2 = Scaled<false>;

}  // namespace brenvald::multi::problems::dtlz_variants
