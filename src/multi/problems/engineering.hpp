#pragma once
// Engineering design problems with two, three or five objectives, and the
// sampled fronts of the three that know theirs.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "multi/problems/fronts.hpp"
#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::engineering {

// The representation of the given per-gene ranges.
Real bounds(std::span<const Range> ranges);

// A piece's curve that advances by equal normalised arc length: u in [0, 1]
// to the normalised point of C at the parameter reached, for C over [a0, a1]
// normalised by the ideal z and nadir w.
std::function<Point2(double)> arc_length_curve(double a0, double a1,
                                               std::function<Point2(double)> c, Point2 z,
                                               Point2 w);
// Normalised points mapped back to objective space, in place.
void scaled_front(std::vector<Point2>& points, Point2 z, Point2 w);

// What every engineering problem supplies to Boxed.
#define BRENVALD_ENGINEERING(NAME, M, GENES, CONSTRAINTS)                        \
    static constexpr std::string_view name() { return NAME; }                   \
    Citation cite() const;                                                       \
    std::size_t objectives() const { return M; }                                \
    std::size_t genes() const { return GENES; }                                 \
    Range gene_bounds(std::size_t i) const;                                      \
    Real representation() const {                                               \
        std::array<Range, GENES> r{};                                            \
        for (std::size_t i = 0; i < GENES; ++i) r[i] = gene_bounds(i);           \
        return bounds(r);                                                        \
    }                                                                            \
    std::size_t constraint_count() const { return CONSTRAINTS; }                \
    std::vector<double> constraints(std::span<const double> x) const {           \
        const auto g = values(x);                                                \
        return {g.begin(), g.end()};                                             \
    }                                                                            \
    static std::array<double, CONSTRAINTS> values(std::span<const double> x);   \
    Values evaluate(std::span<const double> x) const;                            \
    std::optional<Front> optimal_front(std::size_t n) const;                     \
    std::optional<Point> ideal_point() const;                                    \
    std::optional<Point> nadir_point() const;

// A problem with nothing besides.
#define BRENVALD_ENGINEERING_PROBLEM(T, M, GENES, CONSTRAINTS) \
    struct T {                                                  \
        BRENVALD_ENGINEERING(#T, M, GENES, CONSTRAINTS)         \
    };

// One whose discrete genes `design` rounds.
#define BRENVALD_ENGINEERING_DESIGN(T, M, GENES, CONSTRAINTS)             \
    struct T {                                                             \
        BRENVALD_ENGINEERING(#T, M, GENES, CONSTRAINTS)                    \
        static std::array<double, GENES> design(std::span<const double> x); \
    };

BRENVALD_ENGINEERING_PROBLEM(WeldedBeam, 2, 4, 4)
BRENVALD_ENGINEERING_PROBLEM(TwoBarTruss, 2, 3, 1)
BRENVALD_ENGINEERING_PROBLEM(FourBarTruss, 2, 4, 0)
BRENVALD_ENGINEERING_PROBLEM(MarineDesign, 3, 6, 9)
// The design variables: x with gene 3 rounded.
BRENVALD_ENGINEERING_DESIGN(SpeedReducer, 2, 7, 11)
BRENVALD_ENGINEERING_PROBLEM(CarSideImpact, 3, 7, 10)
BRENVALD_ENGINEERING_PROBLEM(RocketInjector, 3, 4, 0)
BRENVALD_ENGINEERING_PROBLEM(VehicleCrashworthiness, 3, 5, 0)
BRENVALD_ENGINEERING_PROBLEM(WaterResourcePlanning, 5, 3, 7)
// The design variables: x with gene 4 (the number of faces) rounded.
BRENVALD_ENGINEERING_DESIGN(DiscBrake, 2, 4, 5)

#undef BRENVALD_ENGINEERING_DESIGN
#undef BRENVALD_ENGINEERING_PROBLEM
#undef BRENVALD_ENGINEERING

}  // namespace brenvald::multi::problems::engineering
