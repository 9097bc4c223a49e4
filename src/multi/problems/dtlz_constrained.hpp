#pragma once
// The constrained members of the DTLZ suite: DTLZ8 (3 to 6 objectives) and
// DTLZ9 (2 to 6).
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::dtlz_constrained {

class Dtlz8 : public ScalableBox {
  public:
    // 3 <= objectives <= 6 and variables >= objectives (a Bug otherwise).
    Dtlz8(std::size_t objectives, std::size_t variables);
    static constexpr std::string_view name() { return "DTLZ8"; }
    Citation cite() const;
    std::size_t constraint_count() const { return m_; }
    // The M objective values of a genome.
    Values objective_values(std::span<const double> x) const;
    Values evaluate(std::span<const double> x) const;
    std::vector<double> constraints(std::span<const double> x) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> nadir_point() const;
};

class Dtlz9 : public ScalableBox {
  public:
    // 2 <= objectives <= 6 and variables >= objectives (a Bug otherwise).
    Dtlz9(std::size_t objectives, std::size_t variables);
    static constexpr std::string_view name() { return "DTLZ9"; }
    Citation cite() const;
    std::size_t constraint_count() const { return m_ - 1; }
    Values objective_values(std::span<const double> x) const;
    Values evaluate(std::span<const double> x) const;
    std::vector<double> constraints(std::span<const double> x) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> nadir_point() const { return Point(m_, 1.0); }
};

// The number of points of DTLZ8's front at resolution r.
std::uint64_t dtlz8_front_size(std::uint64_t r, std::size_t m);

}  // namespace brenvald::multi::problems::dtlz_constrained
