#pragma once
// The DC-DTLZ problems: DTLZ1 or DTLZ3 with cosine-shaped constraints on the
// first position gene (DC1), on the distance g (DC2) or on every position
// gene and g (DC3), for 2 to 6 objectives.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::dcdtlz {

enum class Kind : std::uint8_t { Dc1, Dc2, Dc3 };
enum class Base : std::uint8_t { Dtlz1, Dtlz3 };

// The points without near-duplicates (within 1e-12 in every coordinate of
// an earlier point), in their order; rows of m values.
std::vector<double> distinct(std::span<const double> points, std::size_t m);

// The feasible position intervals of b - cos(a·π·t) <= 0 over [0, 1].
std::vector<std::array<double, 2>> intervals(double a, double b);

// The engine all six share.
class Core : public UnitBox {
  public:
    // n >= M, 0 < a < inf, |b| < 1 (a Bug naming `name` otherwise).
    Core(std::string_view name, Base base, Kind kind, std::size_t objectives,
         std::size_t variables, double a, double b);

    std::string_view name() const { return name_; }
    Citation cite() const;
    std::size_t objectives() const { return m_; }
    double a() const { return a_; }
    double b() const { return b_; }
    std::size_t constraint_count() const;
    std::vector<double> values(std::span<const double> x) const;
    std::vector<double> constraints(std::span<const double> x) const { return values(x); }
    Values evaluate(std::span<const double> x) const;

    // The point of the unconstrained front at the given position genes.
    Point at(std::span<const double> positions) const;
    // Position genes that map to a front point.
    std::vector<double> positions(std::span<const double> p) const;
    // The 2^(M-1) corner points of the feasible position box.
    std::vector<double> corners() const;
    Front front(std::size_t n) const;
    std::optional<Front> optimal_front(std::size_t n) const { return front(n); }
    std::optional<Point> ideal_point() const;
    std::optional<Point> nadir_point() const;

  private:
    bool feasible_position(double t) const;
    double distance(std::span<const double> x) const;
    Front two_objectives(std::size_t n) const;

    std::string_view name_;
    std::size_t m_;
    double a_;
    double b_;
    Kind kind_;
    Base base_;
};

// The six problems' names, bases, kinds and defaults, in their fixed order.
struct Variant {
    std::string_view name;
    Base base;
    Kind kind;
    std::size_t extra;  // default n = M + extra
    double b;           // default b (a is 3)
};
inline constexpr std::array<Variant, 6> VARIANTS = {{
    {"DC1-DTLZ1", Base::Dtlz1, Kind::Dc1, 4, 0.5},
    {"DC1-DTLZ3", Base::Dtlz3, Kind::Dc1, 9, 0.5},
    {"DC2-DTLZ1", Base::Dtlz1, Kind::Dc2, 4, 0.9},
    {"DC2-DTLZ3", Base::Dtlz3, Kind::Dc2, 9, 0.5},
    {"DC3-DTLZ1", Base::Dtlz1, Kind::Dc3, 4, 0.5},
    {"DC3-DTLZ3", Base::Dtlz3, Kind::Dc3, 9, 0.5},
}};

// Variant i (0 to 5) for M objectives; absent values take the defaults.
Core make(std::size_t i, std::size_t objectives, std::optional<std::size_t> variables,
          std::optional<double> a, std::optional<double> b);

}  // namespace brenvald::multi::problems::dcdtlz
