/*
 * Pins the wording of the errors, both the readable and the debug form, and the behaviour of
 * `proven` on failed and good results.
 */
#include <gtest/gtest.h>

#include "error.hpp"

namespace test_error {

using namespace brenvald;
using namespace brenvald::error;

TEST(Error, TextForms) {
    struct Case {
        Error e;
        const char* text;
        const char* debug;
    };
    // Rows follow the order of the error's alternatives, because the loop compares each row's
    // position with `index()`; an alternative added in the middle needs its row at the same place.
    // The row with quotes and a line break shows that `text` keeps them raw while `debug` escapes
    // them.
    Case cases[] = {
        {MissingSetting{"stop_when"}, "missing setting `stop_when`",
         "MissingSetting { setting: \"stop_when\" }"},
        {InvalidSetting{"len", ""}, "invalid setting `len`: ", "InvalidSetting { setting: \"len\", reason: \"\" }"},
        {NanFitness{}, "fitness value is NaN", "NanFitness"},
        {InvalidFitness{"a \"b\"\nc"}, "invalid fitness: a \"b\"\nc",
         "InvalidFitness { reason: \"a \\\"b\\\"\\nc\" }"},
        {InvalidGenome{"x"}, "invalid genome: x", "InvalidGenome { reason: \"x\" }"},
        {TellWithoutAsk{}, "`tell` was called without a preceding `ask`", "TellWithoutAsk"},
        {FitnessCount{3, 2}, "expected 3 fitness values, got 2", "FitnessCount { expected: 3, got: 2 }"},
        {MigrationOutOfTurn{}, "migrants can only arrive after a `tell` and before the next `ask`",
         "MigrationOutOfTurn"},
        {ReevaluationOutOfTurn{},
         "a re-evaluation can only start after a `tell` and before the next `ask`",
         "ReevaluationOutOfTurn"},
        {Checkpoint{"disk full"}, "checkpoint: disk full", "Checkpoint { reason: \"disk full\" }"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].e.index(), i);
        EXPECT_EQ(cases[i].e.text(), cases[i].text);
        EXPECT_EQ(cases[i].e.debug(), cases[i].debug);
    }
}

// A failed result surfaces as a thrown `Bug`; a good one gives up its value.
TEST(Error, ProvenThrowsBug) {
    Result<int> bad = fail(invalid_setting("bounds", "empty"));
    EXPECT_THROW(proven(std::move(bad), "valid bounds"), Bug);
    EXPECT_EQ(proven(Result<int>(4), "x"), 4);
}

}  // namespace test_error
