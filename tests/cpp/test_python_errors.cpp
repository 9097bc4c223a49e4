// The Python-facing rendering of library errors; the text logic needs no Python.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "assemble/errors.hpp"

namespace test_python_errors {

using namespace brenvald;
using namespace brenvald::error;
namespace errors = brenvald::assemble::errors;

// A library setting name becomes the name a Python user typed, with the owner deciding where one
// name serves several classes: "len" is Binary.length or Permutation.length, and stays "len"
// without an owner. Names that are unambiguous ignore the owner, as "cr" does with "Real". Lookup
// is exact, so "C" and a name with a trailing space come back unchanged.
TEST(PythonNames, Table) {
    struct Case {
        const char* setting;
        // The Python class the setting belongs to, or nullopt when the caller does not know it.
        std::optional<std::string_view> owner;
        const char* want;
    };
    const Case cases[] = {
        {"c", std::nullopt, "control.c"},
        {"cr", "Real", "control.cr"},
        {"memory", std::nullopt, "control.memory"},
        {"p", std::nullopt, "strategy.p"},
        {"max_p", std::nullopt, "strategy.max_p"},
        {"archive", std::nullopt, "strategy.archive"},
        {"linear_reduction", std::nullopt, "l_shade"},
        {"real", std::nullopt, "Real.bounds"},
        {"real", "Integer", "Real.bounds"},
        {"theta", std::nullopt, "Pbi.theta"},
        {"topology", std::nullopt, "ring"},
        {"sbx_eta", std::nullopt, "SimulatedBinaryCrossover.eta"},
        {"swap_count", std::nullopt, "SwapMutation.count"},
        {"gaussian_mutation_count", std::nullopt, "GaussianMutation.count"},
        {"polynomial_mutation_rate", std::nullopt, "PolynomialMutation.rate"},
        {"tournament_size", std::nullopt, "Tournament.size"},
        {"truncation_fraction", std::nullopt, "Truncation.fraction"},
        {"len", "Binary", "Binary.length"},
        {"len", "Permutation", "Permutation.length"},
        {"len", std::nullopt, "len"},
        {"bounds", "Real", "Real.bounds"},
        {"bounds", "Integer", "Integer.bounds"},
        {"bounds", std::nullopt, "bounds"},
        {"initial_step", "AdaptiveReal", "AdaptiveReal.initial_step"},
        {"initial_step", std::nullopt, "initial_step"},
        {"population_size", "Real", "population_size"},
        {"", std::nullopt, ""},
        {"C", std::nullopt, "C"},
        {"gaussian_sigma ", std::nullopt, "gaussian_sigma "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errors::python(c.setting, c.owner), c.want) << c.setting;
    }
}

// The name is translated first and then placed in the sentence, and the reason after the colon is
// kept. A missing setting gets its own wording, "is needed", instead of the library's text.
TEST(PythonMessages, Settings) {
    EXPECT_EQ(
        errors::message(invalid_setting("gaussian_sigma", "must be positive and finite, got 0")),
        "invalid setting `GaussianMutation.sigma`: must be positive and finite, got 0");
    EXPECT_EQ(errors::message(missing_setting("population_size")), "`population_size` is needed");
    EXPECT_EQ(errors::message(missing_setting("len"), "Binary"), "`Binary.length` is needed");
    EXPECT_EQ(
        errors::message(invalid_setting("len", "a binary genome needs at least 1 bit"), "Binary"),
        "invalid setting `Binary.length`: a binary genome needs at least 1 bit");
    EXPECT_EQ(errors::message(invalid_setting("len", "x")), "invalid setting `len`: x");
    // "real" leads to Real.bounds even when the owner is AdaptiveReal.
    EXPECT_EQ(errors::message(invalid_setting("real", "x"), "AdaptiveReal"),
              "invalid setting `Real.bounds`: x");
    EXPECT_EQ(errors::message(invalid_setting("real", "x")), "invalid setting `Real.bounds`: x");
}

// Python calls the library's lambda "offspring", so the reason is rewritten too, but only for the
// setting `scheme`.
TEST(PythonMessages, SchemeSaysOffspring) {
    EXPECT_EQ(errors::message(invalid_setting("scheme", "lambda must be at least 1")),
              "invalid setting `scheme`: offspring must be at least 1");
    EXPECT_EQ(
        errors::message(invalid_setting("scheme", "lambda must be at least the population size")),
        "invalid setting `scheme`: offspring must be at least the population size");
    // Each occurrence is replaced, even inside a longer word, while the incomplete "lambd" stays:
    // this is plain text replacement, not word matching.
    EXPECT_EQ(errors::message(invalid_setting("scheme", "lambdalambda (lambd) lambda")),
              "invalid setting `scheme`: offspringoffspring (lambd) offspring");
    // The same reason under another setting keeps its lambda.
    EXPECT_EQ(errors::message(invalid_setting("offspring", "lambda must be at least 1")),
              "invalid setting `offspring`: lambda must be at least 1");
    EXPECT_EQ(errors::message(missing_setting("scheme")), "`scheme` is needed");
}

// Errors that name no setting pass through with the library's text, and the owner given with them
// has no effect.
TEST(PythonMessages, OtherVariantsKeepTheirText) {
    EXPECT_EQ(errors::message(Error(NanFitness{}), "Real"), "fitness value is NaN");
    EXPECT_EQ(errors::message(invalid_genome("expected 2 genes, got 3"), "Real"),
              "invalid genome: expected 2 genes, got 3");
    EXPECT_EQ(errors::message(Error(FitnessCount{3, 2})), "expected 3 fitness values, got 2");
    EXPECT_EQ(errors::message(Error(ReevaluationOutOfTurn{})),
              "a re-evaluation can only start after a `tell` and before the next `ask`");
}

// Some Python classes share a library setting with another class, so the general table would name
// the wrong one. These callables try their own pairs first and fall back to the table:
// "tournament_size" becomes LexicographicTournament.size, while "gaussian_sigma" is still
// GaussianMutation.sigma.
TEST(PythonMessages, SettingNamed) {
    const auto& lex = errors::LEXICOGRAPHIC_TOURNAMENT;
    EXPECT_EQ(errors::message(invalid_setting("tournament_size", "must be at least 1, got 0")),
              "invalid setting `Tournament.size`: must be at least 1, got 0");
    EXPECT_EQ(lex(invalid_setting("tournament_size", "must be at least 1, got 0")),
              "invalid setting `LexicographicTournament.size`: must be at least 1, got 0");
    EXPECT_EQ(lex(invalid_setting("bucket_ratio", "r")),
              "invalid setting `LexicographicTournament.bucket_ratio`: r");
    // The special names apply to invalid settings only; a missing one goes through the general
    // table and says Tournament.size.
    EXPECT_EQ(lex(missing_setting("tournament_size")), "`Tournament.size` is needed");
    EXPECT_EQ(lex(invalid_setting("gaussian_sigma", "r")),
              "invalid setting `GaussianMutation.sigma`: r");
    EXPECT_EQ(lex(Error(NanFitness{})), "fitness value is NaN");
    const auto& point = errors::POINT_MUTATION;
    EXPECT_EQ(point(invalid_setting("point_mutation_rate", "r")),
              "invalid setting `PointMutation.rate`: r");
    EXPECT_EQ(point(invalid_setting("point_mutation_count", "r")),
              "invalid setting `PointMutation.count`: r");
    // The fallback is the full message(), so the rewriting of lambda still happens.
    EXPECT_EQ(point(invalid_setting("scheme", "lambda")), "invalid setting `scheme`: offspring");
    // The first pair is tried first.
    auto same = errors::setting_named({"x", "A.x"}, {"x", "B.x"});
    EXPECT_EQ(same(invalid_setting("x", "r")), "invalid setting `A.x`: r");
}

}  // namespace test_python_errors
