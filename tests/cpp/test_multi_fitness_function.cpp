/*
 * Checks how a MultiValue, built from raw objectives, a constraint violation, an invalid marker or
 * finished Scores, turns into Scores or an error text. A table drives the raw inputs through
 * into_scores and compares either the exact message or the exact bits of the result. The remaining
 * tests cover invalid and already evaluated values, the info pointer that into_evaluation passes
 * on, and the objective counts that throw Bug.
 */
#include "multi/fitness_function.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace test_multi_fitness_function {

using namespace brenvald;
using namespace brenvald::multi::engine;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Comparing doubles with == treats -0.0 and 0.0 as equal, so a lost sign normalisation would go
// unnoticed; comparing bit patterns tells them apart.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Dereferences the result unchecked, so pass only objectives and a violation that try_constrained
// accepts.
Scores sc(std::vector<double> v, double violation = 0.0) {
    return *Scores::try_constrained(v, violation);
}

struct Tag : engine::info::InfoObject {
    explicit Tag(int v) : value(v) {}
    int value;
};

}  // namespace

TEST(MultiValueConversion, IntoScores) {
    // When error is non-empty, values and violation are ignored, which is why the failing rows
    // leave them as {} and 0.
    struct Case {
        const char* name;
        MultiValue value;
        std::string error;  // empty: a score
        std::vector<double> values;
        double violation;
    };
    // Rows with two candidate problems pin down precedence: {NaN, 1} with violation -0.5 must
    // report the violation, not the NaN. The -1e-7 row shows that there is no tolerance below zero
    // and that the message uses plain decimals instead of an exponent.
    const std::vector<Case> cases = {
        {"objectives", MultiValue::of_scores(std::vector<double>{1, 2}), "", {1, 2}, 0.0},
        {"NaN objective", MultiValue::of_scores(std::vector<double>{1, NaN, 3}),
         "fitness value is NaN", {}, 0},
        {"infinite objective", MultiValue::of_scores(std::vector<double>{Inf, -Inf}), "",
         {Inf, -Inf}, 0.0},
        {"-0.0 objective", MultiValue::of_scores(std::vector<double>{1, -0.0}), "", {1, 0.0}, 0.0},
        {"negative violation before a NaN objective",
         MultiValue::of_constrained(std::vector<double>{NaN, 1}, -0.5),
         "invalid fitness: a constraint violation can't be negative, got -0.5", {}, 0},
        {"NaN violation before a negative objective",
         MultiValue::of_constrained(std::vector<double>{-1, 1}, NaN), "fitness value is NaN", {},
         0},
        {"-0.0 violation", MultiValue::of_constrained(std::vector<double>{-0.0, 2}, -0.0), "",
         {0.0, 2}, 0.0},
        {"tiny negative", MultiValue::of_constrained(std::vector<double>{1, 2}, -1e-7),
         "invalid fitness: a constraint violation can't be negative, got -0.0000001", {}, 0},
        {"-inf violation", MultiValue::of_constrained(std::vector<double>{1, 2}, -Inf),
         "invalid fitness: a constraint violation can't be negative, got -inf", {}, 0},
        {"infinite violation", MultiValue::of_constrained(std::vector<double>{1, 2}, Inf), "",
         {1, 2}, Inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = into_scores(c.value);
        if (!c.error.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), c.error);
            continue;
        }
        ASSERT_TRUE(r) << r.error().text();
        // Must be fatal, since the loop below indexes both sequences up to the expected size.
        ASSERT_EQ(r->size(), c.values.size());
        for (std::size_t j = 0; j < c.values.size(); ++j) {
            EXPECT_EQ(bits((*r)[j]), bits(c.values[j]));
        }
        EXPECT_EQ(bits(r->violation()), bits(c.violation));
    }
}

TEST(MultiValueConversion, InvalidAndEvaluated) {
    // 2 and 6 are the smallest and largest accepted counts; ObjectiveCountIsChecked expects 1 and
    // 7 to throw.
    for (std::size_t m : {2u, 6u}) {
        auto r = into_scores(MultiValue::invalid(m));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->size(), m);
        EXPECT_TRUE(r->is_failed());
        EXPECT_EQ(bits(r->violation()), bits(0.0));
    }
    auto failed = into_scores(MultiValue::evaluated(Scores::failed(3)));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->is_failed());
    EXPECT_EQ(failed->size(), 3u);
    const Scores ready = sc({4, 5}, 0.25);
    auto same = into_scores(MultiValue::evaluated(ready));
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, ready);
    // The batch conversion carries the value's info along.
    auto info = std::make_shared<const Tag>(3);
    auto e = into_evaluation(MultiValue::of_scores(std::vector<double>{1, 2}).with_info(info));
    EXPECT_TRUE(e.result);
    // Compares shared_ptr addresses, so an equal copy of the Tag would fail here.
    EXPECT_EQ(e.info, info);
    EXPECT_EQ(into_evaluation(MultiValue::invalid(2)).info, nullptr);
}

TEST(MultiValueConversion, ObjectiveCountIsChecked) {
    EXPECT_THROW(MultiValue::of_scores(std::vector<double>{1}), Bug);
    EXPECT_THROW(MultiValue::of_scores(std::vector<double>(7, 0.0)), Bug);
    EXPECT_THROW(MultiValue::invalid(1), Bug);
    EXPECT_THROW(MultiValue::invalid(7), Bug);
    EXPECT_THROW(MultiValue::of_scores(std::vector<double>{1, 2}).ready(), Bug);
}

}  // namespace test_multi_fitness_function
