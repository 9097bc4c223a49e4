#pragma once
// Helpers of the tests of the multi-objective algorithms over real vectors:
// scores, the unit box, the usual operators, and the decoding of a saved
// algorithm of M objectives.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

#include "fitness.hpp"
#include "genome/real.hpp"
#include "multi/scores.hpp"
#include "operator/choice.hpp"
#include "serial/core.hpp"
#include "serial_check.hpp"

namespace multi_check {

inline const double inf = std::numeric_limits<double>::infinity();
inline const double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr brenvald::fitness::Objective Min = brenvald::fitness::Objective::Minimize;
inline constexpr brenvald::fitness::Objective Max = brenvald::fitness::Objective::Maximize;

inline brenvald::multi::scores::Scores sc(std::vector<double> v, double violation = 0.0) {
    return *brenvald::multi::scores::Scores::try_constrained(v, violation);
}

inline brenvald::genome::real::Real unit(std::size_t n) {
    return *brenvald::genome::real::Real::uniform(n, {0.0, 1.0});
}

inline brenvald::op::RealCrossover sbx(double eta = 15) {
    return brenvald::op::crossover::SimulatedBinaryCrossover{eta};
}
inline brenvald::op::RealMutation pm(double rate, double eta = 20) {
    return *brenvald::op::mutate::PolynomialMutation::per_gene(rate, eta);
}

// A saved algorithm of m objectives read back; a record read leaves no byte.
template <class A>
brenvald::serial::Decoded<A> decode(const serial_check::Bytes& b, std::size_t m) {
    brenvald::serial::Reader r(b);
    r.set_objectives(m);
    auto a = brenvald::serial::read<A>(r);
    if (a) EXPECT_TRUE(r.at_end());
    return a;
}

}  // namespace multi_check
