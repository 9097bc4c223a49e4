#pragma once
// The classic continuous test functions: the scalable families (any number of
// variables n) and the fixed-size landscapes, all minimised and unconstrained.
// Each record supplies what Boxed reads (problems/problem.hpp); `box` makes
// the run-time problem.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "problems/problem.hpp"

namespace brenvald::problems::classic {

// The coordinate of the Michalewicz optimum for coefficient index + 1.
double michalewicz_minimizer(std::size_t index);

// The operations every record has; `value` reads x.size() genes (the fixed
// ones read only their own), `gradient` writes a cleared slot of x.size().
#define BRENVALD_CLASSIC_OPS(T)                                                \
    static constexpr std::string_view name = #T;                               \
    Citation cite() const;                                                     \
    Range gene_bounds(std::size_t i) const;                                    \
    double value(std::span<const double> x) const;                             \
    bool has_gradient() const;                                                 \
    void gradient(std::span<const double> x, std::span<double> g) const;       \
    std::optional<Optimum> optimum() const;

// A record of n variables; the constructor stops below the minimum size.
#define BRENVALD_SCALABLE(T)                      \
    struct T {                                    \
        static constexpr bool uniform = true;     \
        std::size_t n;                            \
        explicit T(std::size_t n);                \
        std::size_t genes() const { return n; }   \
        BRENVALD_CLASSIC_OPS(T)                   \
    };                                            \
    Owned box(T p);

// A record without data, of a fixed number of variables.
#define BRENVALD_FIXED(T, N, UNIFORM)                    \
    struct T {                                           \
        static constexpr bool uniform = UNIFORM;         \
        static constexpr std::size_t size = N;           \
        std::size_t genes() const { return N; }          \
        BRENVALD_CLASSIC_OPS(T)                          \
    };                                                   \
    Owned box(T p);

BRENVALD_SCALABLE(Sphere)
BRENVALD_SCALABLE(AxisParallelEllipsoid)
BRENVALD_SCALABLE(RotatedHyperEllipsoid)
BRENVALD_SCALABLE(Schwefel1_2)
BRENVALD_SCALABLE(Schwefel2_21)
BRENVALD_SCALABLE(Schwefel2_22)
BRENVALD_SCALABLE(SumOfDifferentPowers)
BRENVALD_SCALABLE(Zakharov)
BRENVALD_SCALABLE(Trid)
BRENVALD_SCALABLE(DixonPrice)
BRENVALD_SCALABLE(Rosenbrock)
BRENVALD_SCALABLE(Powell)
BRENVALD_SCALABLE(Step)

BRENVALD_SCALABLE(Rastrigin)
BRENVALD_SCALABLE(Ackley)
BRENVALD_SCALABLE(Griewank)
BRENVALD_SCALABLE(Schwefel2_26)
BRENVALD_SCALABLE(Levy)
BRENVALD_SCALABLE(StyblinskiTang)
BRENVALD_SCALABLE(Michalewicz)

BRENVALD_SCALABLE(Penalized1)
BRENVALD_SCALABLE(Penalized2)
BRENVALD_SCALABLE(Discus)
BRENVALD_SCALABLE(DifferentPowers)
BRENVALD_SCALABLE(HighConditionedElliptic)
BRENVALD_SCALABLE(BentCigar)
BRENVALD_SCALABLE(BucheRastrigin)
BRENVALD_SCALABLE(HappyCat)
BRENVALD_SCALABLE(HgBat)
BRENVALD_SCALABLE(NonContinuousRastrigin)
BRENVALD_SCALABLE(Weierstrass)
BRENVALD_SCALABLE(Katsuura)
BRENVALD_SCALABLE(SchafferF7)

// The quartic function, with a deterministic noise term from the genome's bits
// when built by `noisy`.
struct Quartic {
    static constexpr bool uniform = true;
    std::size_t n;
    bool noise = false;
    explicit Quartic(std::size_t n);
    static Quartic noisy(std::size_t n);
    std::size_t genes() const { return n; }
    BRENVALD_CLASSIC_OPS(Quartic)
};
Owned box(Quartic p);

BRENVALD_FIXED(Beale, 2, true)
BRENVALD_FIXED(Booth, 2, true)
BRENVALD_FIXED(Matyas, 2, true)
BRENVALD_FIXED(Bohachevsky1, 2, true)
BRENVALD_FIXED(Bohachevsky2, 2, true)
BRENVALD_FIXED(Bohachevsky3, 2, true)
BRENVALD_FIXED(ThreeHumpCamel, 2, true)
BRENVALD_FIXED(SixHumpCamel, 2, true)
BRENVALD_FIXED(Himmelblau, 2, true)
BRENVALD_FIXED(Branin, 2, false)
BRENVALD_FIXED(GoldsteinPrice, 2, true)
BRENVALD_FIXED(Easom, 2, true)
BRENVALD_FIXED(SchafferF6, 2, true)
BRENVALD_FIXED(Eggholder, 2, true)

BRENVALD_FIXED(Shekel5, 4, true)
BRENVALD_FIXED(Shekel7, 4, true)
BRENVALD_FIXED(Shekel10, 4, true)
BRENVALD_FIXED(Hartmann3, 3, true)
BRENVALD_FIXED(Hartmann6, 6, true)
BRENVALD_FIXED(Langermann, 2, true)
BRENVALD_FIXED(ShekelFoxholes, 2, true)
BRENVALD_FIXED(Kowalik, 4, true)

#undef BRENVALD_SCALABLE
#undef BRENVALD_FIXED
#undef BRENVALD_CLASSIC_OPS

}  // namespace brenvald::problems::classic

namespace brenvald::problems::gradients {

// Adds the gradient of the first m terms of the Shekel sum to g[0..4).
void shekel(std::size_t m, std::span<const double> x, std::span<double> g);

}  // namespace brenvald::problems::gradients
