#pragma once
// Constrained engineering design problems on real genomes (minimised under
// inequality constraints), and the integer gear-train design.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "genome/integer.hpp"
#include "problems/problem.hpp"

namespace brenvald::problems::engineering {

// The representation of the listed (lo, hi) pairs; stops with "valid bounds"
// on an invalid table.
Real bounds(std::span<const Range> pairs);

// Grows the listed genes of p by a unit in the last place per step, at most
// 256 times, until every value of c(p) is at most 0 (NaN counts as violated).
template <class C>
std::vector<double> feasible_by_growing(std::vector<double> p, std::span<const std::size_t> genes,
                                        C c) {
    for (int step = 0; step < 256; ++step) {
        bool feasible = true;
        for (double v : c(std::span<const double>(p))) feasible = feasible && v <= 0.0;
        if (feasible) return p;
        for (std::size_t i : genes) p.at(i) = p.at(i) * 1.0000000000000002;
    }
    return p;
}

// v rounded to the nearest integer, halves away from zero.
double round_half_away(double v);

#define BRENVALD_DESIGN_OPS(T, N, M)                                   \
    BRENVALD_FIXED_CONSTRAINED_OPS(T, N)                               \
    using Values = problems::Values<M>;                                \
    static std::array<double, M> values(std::span<const double> x);    \
    Values constraint_values(std::span<const double> x) const {        \
        return Values{values(x)};                                      \
    }                                                                  \
    std::size_t provided() const { return M; }

// A problem with nothing besides.
#define BRENVALD_DESIGN(T, N, M)          \
    struct T {                             \
        BRENVALD_DESIGN_OPS(T, N, M)       \
    };

BRENVALD_DESIGN(WeldedBeam, 4, 7)
BRENVALD_DESIGN(WeldedBeamRagsdell, 4, 5)
struct PressureVessel {
    BRENVALD_DESIGN_OPS(PressureVessel, 4, 4)
    // The genes the evaluation uses: the first two to sixteenths.
    static std::array<double, 4> design(std::span<const double> x);
};
BRENVALD_DESIGN(TensionCompressionSpring, 3, 4)
struct SpeedReducer {
    BRENVALD_DESIGN_OPS(SpeedReducer, 7, 11)
    // The genes the evaluation uses: the third to a whole number.
    static std::array<double, 7> design(std::span<const double> x);
};
BRENVALD_DESIGN(ThreeBarTruss, 2, 3)
BRENVALD_DESIGN(CantileverBeam, 5, 1)
struct CarSideImpact {
    BRENVALD_DESIGN_OPS(CarSideImpact, 7, 10)
    // The ten crash responses r1 .. r10.
    static std::array<double, 10> responses(std::span<const double> x);
};

#undef BRENVALD_DESIGN
#undef BRENVALD_DESIGN_OPS

Owned box(WeldedBeam p);
Owned box(WeldedBeamRagsdell p);
Owned box(PressureVessel p);
Owned box(TensionCompressionSpring p);
Owned box(SpeedReducer p);
Owned box(ThreeBarTruss p);
Owned box(CantileverBeam p);
Owned box(CarSideImpact p);

// The optimal genomes of an integer problem, the value there and whether it
// is proven.
struct IntegerOptimum {
    std::vector<genome::integer::Integers> points;
    double value = 0.0;
    bool proven = false;
};

// The gear-train design: four whole numbers of teeth in [12, 60], minimised,
// unconstrained.
struct GearTrain {
    static constexpr std::string_view name = "GearTrain";
    static genome::integer::Integer integer();
    static double value(std::span<const std::int64_t> x);
    static IntegerOptimum optimum();
    static Citation cite();
};

}  // namespace brenvald::problems::engineering
