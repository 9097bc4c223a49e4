#pragma once
// The DAS-CMOP problems (DAS-CMOP1 to DAS-CMOP6 with two objectives, 7 to 9
// with three), whose difficulty is set by three levels, and their dense
// fronts, sampled once per difficulty and kept in a process-wide cache.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "multi/problems/fronts.hpp"
#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::das_cmop {

// The three difficulty levels, each in [0, 1].
struct Difficulty {
    double diversity = 0.0;
    double feasibility = 0.0;
    double convergence = 0.0;

    // Each level in [0, 1] (a Bug naming the first that is not, otherwise).
    static Difficulty make(double diversity, double feasibility, double convergence);
};

// The eleven constraint values of a two-objective point.
std::array<double, 11> two_values(const Difficulty& d, double x1, double g, double f1, double f2);

// The unconstrained front shapes.
Point2 concave(double x);
Point2 convex(double x);
Point2 discontinuous(double x);

using Shape = Point2 (*)(double);

// The dense front of a difficulty and shape: non-dominated, by increasing f1.
std::vector<Point2> two_front(const Difficulty& d, Shape shape);

using DenseFront = std::shared_ptr<const std::vector<double>>;

// The stored dense front of (number, the levels' bit patterns), computing it
// without the lock when there is none; at most CACHE_ENTRIES per number are
// kept, beyond that the front is computed anew on each call.
inline constexpr std::size_t CACHE_ENTRIES = 64;
DenseFront cached(std::uint8_t number, const Difficulty& d,
                  const std::function<std::vector<double>()>& compute);
// The entries held for a problem number.
std::size_t cache_size(std::uint8_t number);

// A Bug naming the problem unless it has at least `fewest` variables.
void check_variables(std::string_view name, std::size_t variables, std::size_t fewest);
Citation suite_cite();


// The seven constraint values of a three-objective point.
std::array<double, 7> three_values(const Difficulty& d, std::span<const double, 3> f, double x1,
                                   double x2, double g);

using Point3 = std::array<double, 3>;
using Shape3 = Point3 (*)(double, double);
using Positions = std::array<double, 2> (*)(const Point3&);

Point3 simplex(double x1, double x2);
Point3 sphere(double x1, double x2);
std::array<double, 2> simplex_positions(const Point3& w);
std::array<double, 2> sphere_positions(const Point3& w);

// The smallest feasible shift t of `base` along (1, 1, 1), if any.
std::optional<double> first_feasible(const Difficulty& d, const Point3& base, double x1,
                                     double x2);

// The lifted points of the lattice of `divisions`, in lattice order (rows of 3).
std::vector<double> three_rays(std::size_t divisions, Positions positions, Shape3 shape,
                               const Difficulty& d);

// The points that no earlier point weakly dominates, sorted (rows of 3).
std::vector<double> non_dominated_3(std::vector<double> points);

// The division counts a front request climbs through stop once this many
// lattice weights were visited.
inline constexpr std::size_t RAY_LIMIT = std::size_t{1} << 24;

// DAS-CMOP K: two objectives for K = 1 to 6, three for 7 to 9.
template <int K>
class DasCmop : public UnitBox {
  public:
    static constexpr std::size_t M = K >= 7 ? 3 : 2;
    static constexpr std::size_t C = M == 2 ? 11 : 7;

    // variables >= M (a Bug otherwise).
    DasCmop(std::size_t variables, Difficulty d) : UnitBox{variables}, d_(d) {
        check_variables(name(), variables, M);
    }
    std::string_view name() const {
        constexpr std::array<std::string_view, 9> names = {
            "DAS-CMOP1", "DAS-CMOP2", "DAS-CMOP3", "DAS-CMOP4", "DAS-CMOP5",
            "DAS-CMOP6", "DAS-CMOP7", "DAS-CMOP8", "DAS-CMOP9"};
        return names[K - 1];
    }
    Citation cite() const { return suite_cite(); }
    static constexpr std::size_t objectives() { return M; }
    const Difficulty& difficulty() const { return d_; }
    std::size_t constraint_count() const { return C; }
    std::vector<double> constraints(std::span<const double> x) const {
        const Parts p = parts(x);
        return {p.c.begin(), p.c.end()};
    }
    Values evaluate(std::span<const double> x) const {
        const Parts p = parts(x);
        double v = -0.0;
        for (double c : p.c) v += positive_part(c);
        Values out{{}, v};
        for (std::size_t k = 0; k < M; ++k) out.f[k] = p.f[k];
        return out;
    }
    // The shared dense front, rows of M values.
    DenseFront dense() const;
    // With three objectives at least n points, or fewer when the search
    // reaches its bound.
    std::optional<Front> optimal_front(std::size_t n) const;
    // None when the dense front is empty.
    std::optional<Point> ideal_point() const;
    std::optional<Point> nadir_point() const;

  private:
    struct Parts {
        std::array<double, M> f;
        std::array<double, C> c;
    };
    Parts parts(std::span<const double> x) const;

    Difficulty d_;
};

using DasCmop1 = DasCmop<1>;
using DasCmop2 = DasCmop<2>;
using DasCmop3 = DasCmop<3>;
using DasCmop4 = DasCmop<4>;
using DasCmop5 = DasCmop<5>;
using DasCmop6 = DasCmop<6>;
using DasCmop7 = DasCmop<7>;
using DasCmop8 = DasCmop<8>;
using DasCmop9 = DasCmop<9>;

}  // namespace brenvald::multi::problems::das_cmop
