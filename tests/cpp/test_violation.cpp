// The constraint violation folded from constraint values: positive parts in
// index order from -0.0, NaN kept.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "native/violation.hpp"

namespace test_violation {

namespace {

// Bits are compared because 0.0 == -0.0 holds, and the cases need to tell them apart.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

double fold(const std::vector<double>& g) {
    return brenvald::assemble::fitness::violation_sum(g.size(),
                                                      [&](std::size_t i) { return g[i]; });
}

}  // namespace

TEST(Violation, SumOfPositiveParts) {
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> g;
        double violation;
    };
    // With no constraints the start value -0.0 comes back untouched, while a single -0.0 counts as
    // a positive part of 0.0 and turns the sum into 0.0. In the first case -1 adds nothing,
    // leaving 0.5 + 2 = 2.5.
    const Case cases[] = {
        {{-1.0, 0.5, 2.0}, 2.5}, {{-3.0, 0.0}, 0.0}, {{-1.0, 0.0, 2.5}, 2.5}, {{}, -0.0},
        {{-0.0}, 0.0},           {{-inf, inf}, inf}, {{0.1, 0.2}, 0.1 + 0.2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(fold(c.g)), bits(c.violation)) << c.g.size();
    }
    // NaN must survive before, after and next to ordinary or infinite values; a comparison with
    // zero could easily drop it.
    for (const auto& g : {std::vector<double>{-1.0, NaN}, {0.5, NaN}, {NaN, 2.0}, {inf, NaN}}) {
        EXPECT_TRUE(std::isnan(fold(g)));
    }
}

}  // namespace test_violation
