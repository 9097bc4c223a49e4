// First-order method, MMA and L-BFGS-B settings.
#include <gtest/gtest.h>

#include <string>

#include "methods/first_order/record.hpp"
#include "methods/lbfgsb/record.hpp"
#include "methods/mma/record.hpp"
#include "config_support.hpp"

namespace test_config_first_order {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

namespace {

// The text begins after the word "expected", so a row supplies the start of the message with the
// offending key. The order is the record's order, which the array form follows too.
const char* first_order_keys =
    "one of `step`, `gradients`, `difference_step`, `gradient_tolerance`, `step_tolerance`, "
    "`restarts`, `initial_genome`, `seed`";
// Shared by the first-order and L-BFGS-B tests, which accept the same gradient sources. Rows wrap
// their own literal in std::string before adding this, because two character pointers cannot be
// joined with `+`.
const char* gradient_sources = "one of `auto`, `supplied`, `forward`, `central`";

// `step` is complete JSON and `rest` is a list of further members without a leading comma. The
// comma is added just when `rest` has text, so `fo(gd)` closes straight after the step, while
// `fo(gd, "\"seed\": 1")` gives `..., "seed": 1}`.
std::string fo(const std::string& step, const std::string& rest = "") {
    return R"({"type": "first_order", "step": )" + step + (rest.empty() ? "" : ", " + rest) + "}";
}
// A valid step with its one required member, used where a row is about the members outside the
// step, so that the step itself cannot cause the failure.
const std::string gd = R"({"type": "gradient", "learning_rate": 0.01})";

}  // namespace

TEST(ConfigFirstOrder, Reads) {
    // The step gives `beta1` and `weight_decay` and omits the rest, which separates optional
    // members from required ones. `gradients` uses the map form with a null value in place of a
    // plain string.
    auto f = read_as<config::algorithm::FirstOrder>(
        fo(R"({"type": "adamw", "weight_decay": 0, "beta1": 0.95})",
           R"("gradients": {"central": null}, "difference_step": 0.001, "gradient_tolerance": 1e-8,
           "step_tolerance": 0, "restarts": 0, "initial_genome": [0, 1.5, -2], "seed": 11)"));
    const auto& w = std::get<first_order_step::Adamw>(f.step);
    // Members left out of the step stay empty after reading. No default is filled in, so code that
    // uses the record can still tell "not given" from a given number.
    EXPECT_FALSE(w.learning_rate);
    EXPECT_EQ(w.beta1, 0.95);
    EXPECT_FALSE(w.beta2);
    EXPECT_FALSE(w.epsilon);
    EXPECT_EQ(w.weight_decay, 0.0);
    EXPECT_EQ(f.gradients, GradientSource::central);
    EXPECT_EQ(f.difference_step, 0.001);
    EXPECT_EQ(f.gradient_tolerance, 1e-8);
    // A zero tolerance and zero restarts are set values, and must not be confused with the unset
    // state.
    EXPECT_EQ(f.step_tolerance, 0.0);
    EXPECT_EQ(f.restarts, 0u);
    EXPECT_EQ(f.initial_genome, (std::vector<double>{0, 1.5, -2}));
    EXPECT_EQ(f.seed, 11u);

    // The seven members after the step, all unset, together with the brace that closes the record.
    // Expected texts that use it must therefore end with the comma after the step.
    const std::string unset_tail =
        R"("gradients":null,"difference_step":null,"gradient_tolerance":null,)"
        R"("step_tolerance":null,"restarts":null,"initial_genome":null,"seed":null})";
    // The step can be a map or an array, and its type a name or an index. Index 4 is `adamw`,
    // counting from 0 through `gradient`, `momentum`, `nesterov` and `adam`. `adam` needs no
    // members and writes its four as null, whereas `["nesterov", 1, 0.5]` fills `learning_rate`
    // and `momentum` in that order. An empty `initial_genome` is written as `[]`, not null.
    const Read cases[] = {
        {fo(gd),
         R"({"type":"first_order","step":{"type":"gradient","learning_rate":0.01},)" + unset_tail},
        {fo(R"({"type": "adam"})"),
         R"({"type":"first_order","step":{"type":"adam","learning_rate":null,"beta1":null,)"
         R"("beta2":null,"epsilon":null},)" +
             unset_tail},
        {fo(R"({"type": "momentum", "learning_rate": 0.1, "momentum": 1})", R"("gradients": null)"),
         R"({"type":"first_order","step":{"type":"momentum","learning_rate":0.1,"momentum":1.0},)" +
             unset_tail},
        {fo(R"(["nesterov", 1, 0.5])"),
         R"({"type":"first_order","step":{"type":"nesterov","learning_rate":1.0,"momentum":0.5},)" +
             unset_tail},
        {R"(["first_order", {"type": "adam"}, null, null, null, null, null, null, null])",
         R"({"type":"first_order","step":{"type":"adam","learning_rate":null,"beta1":null,)"
         R"("beta2":null,"epsilon":null},)" +
             unset_tail},
        {fo(R"({"type": 4, "weight_decay": 1})"),
         R"({"type":"first_order","step":{"type":"adamw","learning_rate":null,"beta1":null,)"
         R"("beta2":null,"epsilon":null,"weight_decay":1.0},)" +
             unset_tail},
        {fo(gd, R"("gradients": "auto", "difference_step": 0.001, "initial_genome": [])"),
         R"({"type":"first_order","step":{"type":"gradient","learning_rate":0.01},"gradients":"auto",)"
         R"("difference_step":0.001,"gradient_tolerance":null,"step_tolerance":null,"restarts":null,)"
         R"("initial_genome":[],"seed":null})"},
    };
    expect_reads(cases);
}

TEST(ConfigFirstOrder, Failures) {
    // Required step members refuse null as well as absence: `gradient` with a null `learning_rate`
    // fails on the type. Optional ones may be left out of a map but not out of an array, where
    // even `["adam", null]` is too short for four elements. Keys belong to their level, so
    // `learning_rate` beside the step is unknown although it is valid inside it. A source given as
    // a map needs exactly one key, a known name and an empty value, which is why `{}`, `centre`
    // and `0.001` each fail differently.
    const Fail cases[] = {
        {R"({"type": "first_order"})", "missing field `step`"},
        {fo(R"({"type": "adamw"})"), "missing field `weight_decay`"},
        {fo(R"({"type": "gradient"})"), "missing field `learning_rate`"},
        {fo(R"({"type": "gradient", "learning_rate": null})"), "invalid type: null, expected f64"},
        {fo(R"({"type": "momentum", "learning_rate": 0.1})"), "missing field `momentum`"},
        {fo(R"({"type": "nesterov"})"), "missing field `learning_rate`"},
        {fo(R"({"type": "gradient", "momentum": 0.1})"),
         "unknown field `momentum`, expected `learning_rate`"},
        {fo(R"({"type": "adam", "weight_decay": 0.1})"),
         "unknown field `weight_decay`, expected one of `learning_rate`, `beta1`, `beta2`, "
         "`epsilon`"},
        {fo(R"({"type": "sgd"})"),
         "unknown variant `sgd`, expected one of `gradient`, `momentum`, `nesterov`, `adam`, "
         "`adamw`"},
        {fo(R"({"type": 5})"), "invalid value: integer `5`, expected variant index 0 <= i < 5"},
        {fo("5"), "invalid type: integer `5`, expected internally tagged enum FirstOrderStep"},
        {fo(R"(["gradient"])"),
         "invalid length 0, expected struct variant FirstOrderStep::Gradient with 1 element"},
        {fo(R"(["momentum", 1])"),
         "invalid length 1, expected struct variant FirstOrderStep::Momentum with 2 elements"},
        {fo(R"(["adam", null])"),
         "invalid length 1, expected struct variant FirstOrderStep::Adam with 4 elements"},
        {fo(R"(["adamw", 1, 2, 3, 4])"),
         "invalid length 4, expected struct variant FirstOrderStep::Adamw with 5 elements"},
        {fo(R"(["gradient", 1, 2])"), "invalid length 2, expected 1 element in sequence"},
        {fo(gd, R"("gradients": {"central": 0.001})"),
         "invalid type: floating point `0.001`, expected unit"},
        {fo(gd, R"("gradients": {})"), "invalid value: map, expected map with a single key"},
        {fo(gd, R"("gradients": ["central"])"), "invalid type: sequence, expected string or map"},
        {fo(gd, R"("gradients": "Central")"),
         std::string("unknown variant `Central`, expected ") + gradient_sources},
        {fo(gd, R"("gradients": {"centre": null})"),
         std::string("unknown variant `centre`, expected ") + gradient_sources},
        {fo(gd, R"("restarts": 2.0)"), "invalid type: floating point `2.0`, expected u64"},
        {fo(gd, R"("restarts": -2)"), "invalid value: integer `-2`, expected u64"},
        {fo(gd, R"("initial_genome": 1)"), "invalid type: integer `1`, expected a sequence"},
        {fo(gd, R"("initial_genome": [true])"), "invalid type: boolean `true`, expected f64"},
        {fo(gd, R"("learning_rate": 0.1)"),
         std::string("unknown field `learning_rate`, expected ") + first_order_keys},
        {fo(gd, R"("seed": 1, "seed": null)"), "duplicate field `seed`"},
        {R"(["first_order", {"type": "adam"}, null, null, null, null, null, null])",
         "invalid length 7, expected struct variant Algorithm::FirstOrder with 8 elements"},
        {R"(["first_order", {"type": "adam"}, null, null, null, null, null, null, null, null])",
         "invalid length 9, expected 8 elements in sequence"},
    };
    expect_failures(cases);
}

TEST(ConfigMma, ReadsAndFailures) {
    // Twelve members are written as null when unset, but `relaxed_constraints` appears just when
    // given, as the last key. The array form has twelve places and so cannot carry it. Whole
    // numbers given for floating point members come back with a fraction, 1000 as `1000.0`, while
    // the indices `[0,1,3]` stay integers.
    const Read reads[] = {
        {R"({"type": "mma"})",
         R"({"type":"mma","method":null,"asymptote_initial":null,"asymptote_decrease":null,)"
         R"("asymptote_increase":null,"move_limit":null,"constraint_cost":null,"kkt_tolerance":null,)"
         R"("step_tolerance":null,"restoration":null,"parallel_sums":null,"initial_genome":null,"seed":null})"},
        {R"({"type": "mma", "method": "gcmma", "asymptote_initial": 0.5, "asymptote_decrease": 1.5,
             "asymptote_increase": 1, "move_limit": 0.1, "constraint_cost": 1000, "kkt_tolerance": 0,
             "step_tolerance": 1e-9, "restoration": true, "parallel_sums": false,
             "initial_genome": [1], "seed": 2})",
         R"({"type":"mma","method":"gcmma","asymptote_initial":0.5,"asymptote_decrease":1.5,)"
         R"("asymptote_increase":1.0,"move_limit":0.1,"constraint_cost":1000.0,"kkt_tolerance":0.0,)"
         R"("step_tolerance":1e-9,"restoration":true,"parallel_sums":false,"initial_genome":[1.0],"seed":2})"},
        {R"(["mma", null, null, null, null, null, null, null, null, null, null, null, null])",
         R"({"type":"mma","method":null,"asymptote_initial":null,"asymptote_decrease":null,)"
         R"("asymptote_increase":null,"move_limit":null,"constraint_cost":null,"kkt_tolerance":null,)"
         R"("step_tolerance":null,"restoration":null,"parallel_sums":null,"initial_genome":null,"seed":null})"},
        {R"({"type": "mma", "relaxed_constraints": [0, 1, 3]})",
         R"({"type":"mma","method":null,"asymptote_initial":null,"asymptote_decrease":null,)"
         R"("asymptote_increase":null,"move_limit":null,"constraint_cost":null,"kkt_tolerance":null,)"
         R"("step_tolerance":null,"restoration":null,"parallel_sums":null,"initial_genome":null,"seed":null,)"
         R"("relaxed_constraints":[0,1,3]})"},
    };
    expect_reads(reads);
    // Names are matched by exact case, so `GCMMA` is refused where `gcmma` is read. `gradients` is
    // a key of other methods but unknown here. Elements of `relaxed_constraints` are checked one
    // by one as u64, so 0.5 is reported by itself. Repeating `seed` fails even when both values
    // are equal.
    const Fail fails[] = {
        {R"({"type": "mma", "method": "GCMMA"})",
         "unknown variant `GCMMA`, expected `mma` or `gcmma`"},
        {R"({"type": "mma", "restoration": "no"})",
         "invalid type: string \"no\", expected a boolean"},
        {R"({"type": "mma", "move_limit": "0.1"})", "invalid type: string \"0.1\", expected f64"},
        {R"({"type": "mma", "gradients": "auto"})",
         "unknown field `gradients`, expected one of `method`, `asymptote_initial`, "
         "`asymptote_decrease`, `asymptote_increase`, `move_limit`, `constraint_cost`, "
         "`kkt_tolerance`, `step_tolerance`, `restoration`, `parallel_sums`, `initial_genome`, "
         "`seed`, `relaxed_constraints`"},
        {R"({"type": "mma", "relaxed_constraints": [0.5]})", "invalid type: floating point `0.5`, expected u64"},
        {R"({"type": "mma", "seed": 1, "seed": 1})", "duplicate field `seed`"},
        {R"(["mma", null])",
         "invalid length 1, expected struct variant Algorithm::Mma with 12 elements"},
    };
    expect_failures(fails);
}

TEST(ConfigLbfgsb, ReadsAndFailures) {
    // Zero for `memory`, `max_line_search` and `restarts` is read and written back unchanged; the
    // reader sets no lower limit beyond the unsigned type. `{"supplied": {}}` shows that an empty
    // map serves as well as null for the value of a named source, and it is written back as the
    // plain name.
    const Read reads[] = {
        {R"({"type": "lbfgsb"})",
         R"({"type":"lbfgsb","memory":null,"gradients":null,"difference_step":null,)"
         R"("gradient_tolerance":null,"function_tolerance":null,"max_line_search":null,)"
         R"("restarts":null,"keep_pairs":null,"initial_genome":null,"seed":null})"},
        {R"({"type": "lbfgsb", "memory": 0, "max_line_search": 0, "restarts": 0,
             "gradients": "forward", "difference_step": 1e-6, "gradient_tolerance": 1,
             "function_tolerance": 2, "keep_pairs": true, "initial_genome": [], "seed": 5})",
         R"({"type":"lbfgsb","memory":0,"gradients":"forward","difference_step":1e-6,)"
         R"("gradient_tolerance":1.0,"function_tolerance":2.0,"max_line_search":0,)"
         R"("restarts":0,"keep_pairs":true,"initial_genome":[],"seed":5})"},
        {R"({"type": "lbfgsb", "gradients": {"supplied": {}}, "difference_step": 1e-6})",
         R"({"type":"lbfgsb","memory":null,"gradients":"supplied","difference_step":1e-6,)"
         R"("gradient_tolerance":null,"function_tolerance":null,"max_line_search":null,)"
         R"("restarts":null,"keep_pairs":null,"initial_genome":null,"seed":null})"},
    };
    expect_reads(reads);
    // Values are not converted between kinds: the string "5" is no number and 0 is no boolean. The
    // ten listed keys are also the ten array places, so two elements are too few and eleven too
    // many, each with its own wording.
    const Fail fails[] = {
        {R"({"type": "lbfgsb", "memory": 5.5})",
         "invalid type: floating point `5.5`, expected usize"},
        {R"({"type": "lbfgsb", "memory": -1})", "invalid value: integer `-1`, expected usize"},
        {R"({"type": "lbfgsb", "max_line_search": "5"})",
         "invalid type: string \"5\", expected usize"},
        {R"({"type": "lbfgsb", "keep_pairs": 0})", "invalid type: integer `0`, expected a boolean"},
        {R"({"type": "lbfgsb", "gradients": "finite"})",
         std::string("unknown variant `finite`, expected ") + gradient_sources},
        {R"({"type": "lbfgsb", "method": "mma"})",
         "unknown field `method`, expected one of `memory`, `gradients`, `difference_step`, "
         "`gradient_tolerance`, `function_tolerance`, `max_line_search`, `restarts`, `keep_pairs`, "
         "`initial_genome`, `seed`"},
        {R"(["lbfgsb", null, null])",
         "invalid length 2, expected struct variant Algorithm::Lbfgsb with 10 elements"},
        {R"(["lbfgsb", null, null, null, null, null, null, null, null, null, null, null])",
         "invalid length 11, expected 10 elements in sequence"},
    };
    expect_failures(fails);
}

}  // namespace test_config_first_order
