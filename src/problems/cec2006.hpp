#pragma once
// The 24 constrained problems of the CEC 2006 suite, G01 to G24: minimise
// f(x) subject to g(x) <= 0 and h(x) = 0. The problems with equality
// constraints hold their equality tolerance; `box` makes the run-time problem.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "problems/problem.hpp"

namespace brenvald::problems::cec2006 {

// The tolerance of the registry and the default of the settings.
inline constexpr double DEFAULT_TOLERANCE = 1e-4;

// The operations every problem of the suite has.
#define BRENVALD_CEC_OPS(T, N, M, E)                          \
    BRENVALD_FIXED_CONSTRAINED_OPS(T, N)                      \
    using Values = problems::Values<M, E>;                    \
    Values constraint_values(std::span<const double> x) const;

// A problem with inequality constraints only: it hands its M values on.
#define BRENVALD_CEC(T, N, M)                                  \
    struct T {                                                 \
        BRENVALD_CEC_OPS(T, N, M, 0)                           \
        std::size_t provided() const { return M; }             \
    };                                                         \
    Owned box(T p);

// A problem with equality constraints: it holds its tolerance and hands
// nothing on.
#define BRENVALD_CEC_EQUALITIES(T, N, M, E)                    \
    struct T {                                                 \
        double tolerance = DEFAULT_TOLERANCE;                  \
        BRENVALD_CEC_OPS(T, N, M, E)                           \
        std::size_t provided() const { return 0; }             \
    };                                                         \
    Owned box(T p);

BRENVALD_CEC(G01, 13, 9)
BRENVALD_CEC(G02, 20, 2)
BRENVALD_CEC_EQUALITIES(G03, 10, 0, 1)
BRENVALD_CEC(G04, 5, 6)
BRENVALD_CEC_EQUALITIES(G05, 4, 2, 3)
BRENVALD_CEC(G06, 2, 2)
BRENVALD_CEC(G07, 10, 8)
BRENVALD_CEC(G08, 2, 2)
BRENVALD_CEC(G09, 7, 4)
BRENVALD_CEC(G10, 8, 6)
BRENVALD_CEC_EQUALITIES(G11, 2, 0, 1)
BRENVALD_CEC(G12, 3, 1)
BRENVALD_CEC_EQUALITIES(G13, 5, 0, 3)
BRENVALD_CEC_EQUALITIES(G14, 10, 0, 3)
BRENVALD_CEC_EQUALITIES(G15, 3, 0, 2)
BRENVALD_CEC(G16, 5, 38)
BRENVALD_CEC_EQUALITIES(G17, 6, 0, 4)
BRENVALD_CEC(G18, 9, 13)
BRENVALD_CEC(G19, 15, 5)
BRENVALD_CEC_EQUALITIES(G20, 24, 6, 14)
BRENVALD_CEC_EQUALITIES(G21, 7, 1, 5)
BRENVALD_CEC_EQUALITIES(G22, 22, 1, 19)
BRENVALD_CEC_EQUALITIES(G23, 9, 2, 4)
BRENVALD_CEC(G24, 2, 2)

#undef BRENVALD_CEC
#undef BRENVALD_CEC_EQUALITIES
#undef BRENVALD_CEC_OPS

// The 34 intermediate quantities of G16, y1 .. y17 then c1 .. c17.
struct G16Chain {
    std::array<double, 17> y;
    std::array<double, 17> c;
};
G16Chain g16_chain(std::span<const double> x);

}  // namespace brenvald::problems::cec2006
