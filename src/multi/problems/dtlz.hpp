#pragma once
// The DTLZ suite's shapes and front samplers, and DTLZ1 to DTLZ7 for 2 to 6
// objectives (a run-time count).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::dtlz {

// The smallest H >= 1 with C(H + m - 1, m - 1) >= n, the coefficient
// saturating in 64 bits (m >= 2).
std::uint64_t divisions_for(std::uint64_t n, std::size_t m);
// C(h + m - 1, m - 1), saturating in 64 bits.
std::uint64_t lattice_size(std::uint64_t h, std::size_t m);

// The lattice of n shared by the DTLZ fronts: for m = 2 the first n points of
// (i/H, (H - i)/H), H = max(n - 1, 1); for m >= 3 the whole simplex lattice of
// divisions_for(n, m). Empty for n = 0.
Front lattice(std::size_t n, std::size_t m);

// The spherical shape: M values from x[0..M-2], radius r, angle exponent alpha.
void spherical(std::span<const double> x, double r, double alpha, std::span<double> f);
// The DTLZ5/DTLZ6 shape for distance value g.
void curve(std::span<const double> x, double g, std::span<double> f);

// The lattice normalised onto the unit sphere.
Front spherical_front(std::size_t n, std::size_t m);
// The lattice halved: the simplex summing to 0.5.
Front linear_front(std::size_t n, std::size_t m);
// n points on the DTLZ5/DTLZ6 curve (m = 2 or 3).
Front curve_front(std::size_t n, std::size_t m);
// The nadir of that curve for m = 2 and 3; none beyond.
std::optional<Point> curve_nadir(std::size_t m);

// DTLZ7's m per-axis front values, ascending.
std::vector<double> dtlz7_values(std::size_t m);

enum class Kind : std::uint8_t { Dtlz1, Dtlz2, Dtlz3, Dtlz4, Dtlz5, Dtlz6, Dtlz7 };

template <Kind K>
class Dtlz : public ScalableBox {
  public:
    // 2 <= objectives <= 6 and variables >= objectives (a Bug otherwise).
    Dtlz(std::size_t objectives, std::size_t variables);

    std::string_view name() const;
    Citation cite() const;
    // At least M - 1 genes (a Bug otherwise); the genome's length stands for n.
    Values evaluate(std::span<const double> x) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> ideal_point() const;
    std::optional<Point> nadir_point() const;
};

using Dtlz1 = Dtlz<Kind::Dtlz1>;
using Dtlz2 = Dtlz<Kind::Dtlz2>;
using Dtlz3 = Dtlz<Kind::Dtlz3>;
using Dtlz4 = Dtlz<Kind::Dtlz4>;
using Dtlz5 = Dtlz<Kind::Dtlz5>;
using Dtlz6 = Dtlz<Kind::Dtlz6>;
using Dtlz7 = Dtlz<Kind::Dtlz7>;

// The citation of DTLZ5 to DTLZ9.
Citation later_cite();

// A Bug unless 2 <= m <= 6.
void expect_objectives(std::size_t m);

}  // namespace brenvald::multi::problems::dtlz
