#pragma once
// The WFG toolkit problems WFG1 to WFG9 for 2 to 6 objectives (a run-time
// count), with k position and l distance parameters, and the routines their
// evaluations and sampled fronts share.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "multi/problems/fronts.hpp"
#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::wfg {

// A Bug unless k is a positive multiple of m - 1, l >= 1, and l is even when
// `even` (WFG2, WFG3).
void check(std::string_view name, std::size_t m, std::size_t k, std::size_t l, bool even);

// y_i = z_i / (2i), i from 1.
std::vector<double> normalized(std::span<const double> z);
// The toolkit's non-separable reduction of a group with degree a (1 <= a <= |y|).
double r_nonsep(std::span<const double> y, std::size_t a);

// The last shape of WFG1 (mixed) or WFG2 (disconnected).
enum class Last : unsigned char { mixed, disconnected };

// The objectives of the convex shapes from M underlying values (degenerate
// flag clear): WFG1 with `mixed`, WFG2 with `disconnected`.
void objectives(std::span<const double> t, Last last, std::span<double> f);

// The Das-Dennis lattice of `divisions` with 1e-30 added to every coordinate.
std::vector<double> directions(std::size_t divisions, std::size_t m);

// The six pieces of x_1 on which WFG2's two-objective shape is non-dominated.
std::array<std::pair<double, double>, 6> wfg2_intervals();

// n points of a two-objective curve over the pieces, evenly spread by arc
// length.
std::vector<Point2> curve_front(std::span<const std::pair<double, double>> pieces,
                                std::size_t n, Point2 (*point)(double));

// The position (x_1 .. x_{M-1}, 0) whose convex front point lies in direction
// w (3 to 6 coordinates); none when the ray meets a gap of WFG2's front.
std::optional<std::array<double, 6>> convex_position(
    std::span<const double> w, Last last, std::span<const std::pair<double, double>> pieces);

enum class Kind : unsigned char { Wfg1 = 1, Wfg2, Wfg3, Wfg4, Wfg5, Wfg6, Wfg7, Wfg8, Wfg9 };

template <Kind K>
class Wfg {
  public:
    // The sizes as `check` takes them (a Bug otherwise).
    Wfg(std::size_t objectives, std::size_t k, std::size_t l);

    std::string_view name() const;
    Citation cite() const;
    std::size_t objectives() const { return m_; }
    std::size_t genes() const { return k_ + l_; }
    Range gene_bounds(std::size_t i) const { return Range{0.0, 2.0 * static_cast<double>(i + 1)}; }
    Real representation() const;
    std::size_t constraint_count() const { return 0; }
    std::vector<double> constraints(std::span<const double>) const { return {}; }
    // k + l genes (a Bug otherwise).
    Values evaluate(std::span<const double> z) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> ideal_point() const;
    std::optional<Point> nadir_point() const;

  private:
    std::size_t m_;
    std::size_t k_;
    std::size_t l_;
};

using Wfg1 = Wfg<Kind::Wfg1>;
using Wfg2 = Wfg<Kind::Wfg2>;
using Wfg3 = Wfg<Kind::Wfg3>;
using Wfg4 = Wfg<Kind::Wfg4>;
using Wfg5 = Wfg<Kind::Wfg5>;
using Wfg6 = Wfg<Kind::Wfg6>;
using Wfg7 = Wfg<Kind::Wfg7>;
using Wfg8 = Wfg<Kind::Wfg8>;
using Wfg9 = Wfg<Kind::Wfg9>;

}  // namespace brenvald::multi::problems::wfg
