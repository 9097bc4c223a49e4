// Nelder-Mead settings, with the untagged union of its coefficients.
#include <gtest/gtest.h>

#include <string>

#include "methods/nelder_mead/record.hpp"
#include "config_support.hpp"

namespace test_config_nelder_mead {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

namespace {

// The coefficients may be a name or a set of four numbers, with no tag to say which. When no form
// fits, the reader gives this one message, so the actual cause, such as a missing shrink, is not
// named.
const char* no_coefficients =
    "data did not match any variant of untagged enum NelderMeadCoefficients";

// Members must hold at least one key, since the comma before it is always written.
std::string nm(const std::string& members) { return R"({"type": "nelder_mead", )" + members + "}"; }

}  // namespace

TEST(ConfigNelderMead, Reads) {
    auto none = read_as<config::algorithm::NelderMead>(R"({"type": "nelder_mead"})");
    // In contrast to local search, an unset initial_genome is written here as null. It also counts
    // among the eight values of the array form.
    EXPECT_EQ(
        json::to_text(none),
        R"({"coefficients":null,"initial_step":null,"initial_step_absolute":null,)"
        R"("tolerance":null,"restarts":null,"speculative":null,"initial_genome":null,"seed":null})");

    auto n = read_as<config::algorithm::NelderMead>(nm(
        R"("coefficients": {"reflection": 1, "expansion": 2, "contraction": 0.5, "shrink": 0.5},
           "initial_step": 0.1, "initial_step_absolute": 2, "tolerance": 1e-8, "restarts": 0,
           "speculative": true, "initial_genome": [], "seed": 8)"));
    // The reference points into n, so it is valid only while n lives and its coefficients are not
    // replaced.
    const auto& k = std::get<CustomCoefficients>(*n.coefficients);
    EXPECT_EQ(k.reflection, 1.0);
    EXPECT_EQ(k.expansion, 2.0);
    EXPECT_EQ(k.contraction, 0.5);
    EXPECT_EQ(k.shrink, 0.5);
    EXPECT_EQ(n.initial_step, 0.1);
    EXPECT_EQ(n.initial_step_absolute, 2.0);
    EXPECT_EQ(n.tolerance, 1e-8);
    EXPECT_EQ(n.restarts, 0u);
    EXPECT_EQ(n.speculative, true);
    // An empty list is a value of its own: the genome is set but has no numbers, which differs
    // from null or an absent key.
    ASSERT_TRUE(n.initial_genome);
    EXPECT_TRUE(n.initial_genome->empty());
    EXPECT_EQ(n.seed, 8u);

    EXPECT_EQ(
        std::get<NelderMeadCoefficientsName>(
            *read_as<config::algorithm::NelderMead>(nm(R"("coefficients": "adaptive")"))
                 .coefficients),
        NelderMeadCoefficientsName::adaptive);
    EXPECT_EQ(
        std::get<NelderMeadCoefficientsName>(
            *read_as<config::algorithm::NelderMead>(nm(R"("coefficients": "standard")"))
                 .coefficients),
        NelderMeadCoefficientsName::standard);
    // The array form takes reflection, expansion, contraction and shrink in that order. A shrink
    // of 0.25 differs from the contraction of 0.5, so reading the wrong position would show.
    auto array = read_as<config::algorithm::NelderMead>(nm(R"("coefficients": [1, 2, 0.5, 0.25])"));
    EXPECT_EQ(std::get<CustomCoefficients>(*array.coefficients).shrink, 0.25);
}

TEST(ConfigNelderMead, Failures) {
    // The first four rows go wrong in different ways, with a missing key, an extra key, a short
    // array and a miscased name, and still share one message. Errors in the other settings keep
    // their precise text. In the last row seven nulls follow the type where eight values are
    // needed, so even unset values must be written in the array form.
    const Fail cases[] = {
        {nm(R"("coefficients": {"reflection": 1, "expansion": 2, "contraction": 0.5})"),
         no_coefficients},
        {nm(R"("coefficients": {"reflection": 1, "expansion": 2, "contraction": 0.5, "shrink": 0.5, "x": 1})"),
         no_coefficients},
        {nm(R"("coefficients": [1, 2, 0.5])"), no_coefficients},
        {nm(R"("coefficients": "Adaptive")"), no_coefficients},
        {nm(R"("restarts": 2.0)"), "invalid type: floating point `2.0`, expected u64"},
        {nm(R"("restarts": -1)"), "invalid value: integer `-1`, expected u64"},
        {nm(R"("initial_genome": [1, "2"])"), "invalid type: string \"2\", expected f64"},
        {nm(R"("speculative": "yes")"), "invalid type: string \"yes\", expected a boolean"},
        {nm(R"("step": 1)"),
         "unknown field `step`, expected one of `coefficients`, `initial_step`, "
         "`initial_step_absolute`, `tolerance`, `restarts`, `speculative`, `initial_genome`, "
         "`seed`"},
        {nm(R"("tolerance": 1, "tolerance": 1)"), "duplicate field `tolerance`"},
        {R"(["nelder_mead", null, null, null, null, null, null, null])",
         "invalid length 7, expected struct variant Algorithm::NelderMead with 8 elements"},
    };
    expect_failures(cases);
}

}  // namespace test_config_nelder_mead
