#pragma once
// The classic multi-objective test problems: eight unconstrained (SCH1, SCH2,
// FON, KUR, POL, VNT1-3) and five with inequality constraints (BNH, SRN, TNK,
// OSY, CONSTR).
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::classic {

// The representation of two genes with the given ranges.
Real bounds(const std::array<Range, 2>& ranges);

// The parts every classic problem shares: fixed bounds per gene, no
// constraints unless the problem says otherwise.
struct Fixed2 {
    std::size_t constraint_count() const { return 0; }
    std::vector<double> constraints(std::span<const double>) const { return {}; }
};

// The problem types. Each supplies what Boxed reads (see problem.hpp).
#define BRENVALD_CLASSIC_COMMON(NAME, M)                                 \
    static constexpr std::string_view name() { return NAME; }           \
    Citation cite() const;                                               \
    std::size_t objectives() const { return M; }                        \
    std::size_t genes() const;                                           \
    Range gene_bounds(std::size_t i) const;                              \
    Real representation() const;                                         \
    Values evaluate(std::span<const double> x) const;                    \
    std::optional<Front> optimal_front(std::size_t n) const;             \
    std::optional<Point> ideal_point() const;                            \
    std::optional<Point> nadir_point() const;

struct Schaffer1 : Fixed2 {
    BRENVALD_CLASSIC_COMMON("SCH1", 2)
};
struct Schaffer2 : Fixed2 {
    BRENVALD_CLASSIC_COMMON("SCH2", 2)
};
struct FonsecaFleming : Fixed2 {
    // n >= 1 (a Bug otherwise).
    explicit FonsecaFleming(std::size_t variables);
    std::size_t n;
    BRENVALD_CLASSIC_COMMON("FON", 2)
};
struct Kursawe : Fixed2 {
    // n >= 2 (a Bug otherwise).
    explicit Kursawe(std::size_t variables);
    std::size_t n;
    BRENVALD_CLASSIC_COMMON("KUR", 2)
};
struct Poloni : Fixed2 {
    BRENVALD_CLASSIC_COMMON("POL", 2)
};
struct Viennet1 : Fixed2 {
    BRENVALD_CLASSIC_COMMON("VNT1", 3)
};
struct Viennet2 : Fixed2 {
    BRENVALD_CLASSIC_COMMON("VNT2", 3)
};
struct Viennet3 : Fixed2 {
    BRENVALD_CLASSIC_COMMON("VNT3", 3)
};

// The constrained ones: constraints(x) gives the inequality values g_i(x).
#define BRENVALD_CLASSIC_CONSTRAINED(NAME, COUNT)                                \
    BRENVALD_CLASSIC_COMMON(NAME, 2)                                             \
    std::size_t constraint_count() const { return COUNT; }                     \
    std::vector<double> constraints(std::span<const double> x) const;            \
    static std::array<double, COUNT> values(std::span<const double> x);

struct Bnh {
    BRENVALD_CLASSIC_CONSTRAINED("BNH", 2)
};
struct Srn {
    BRENVALD_CLASSIC_CONSTRAINED("SRN", 2)
};
struct Tnk {
    BRENVALD_CLASSIC_CONSTRAINED("TNK", 2)
};
struct Osy {
    BRENVALD_CLASSIC_CONSTRAINED("OSY", 6)
};
struct Constr {
    BRENVALD_CLASSIC_CONSTRAINED("CONSTR", 2)
};

#undef BRENVALD_CLASSIC_CONSTRAINED
#undef BRENVALD_CLASSIC_COMMON

// The angle where TNK's boundary meets its second constraint, by bisection.
double tnk_angle();

// OSY's citation, which DiscBrake shares.
Citation osy_cite();

}  // namespace brenvald::multi::problems::classic
