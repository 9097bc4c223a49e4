// Evolution strategy, CMA-ES, particle swarm and OpenES settings.
#include <gtest/gtest.h>

#include <string>

#include "methods/cmaes/record.hpp"
#include "methods/es/record.hpp"
#include "methods/open_es/record.hpp"
#include "methods/pso/record.hpp"
#include "config_support.hpp"

namespace test_config_es {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

TEST(ConfigEs, Reads) {
    // Whole numbers are accepted for floating point members, so `initial_step` 1 reads as 1.0. The
    // seed is the largest u64 and must come back without rounding.
    auto es = read_as<config::algorithm::Es>(
        R"({"type": "es", "parents": 5, "offspring": 35, "recombination": "dominant", "rho": 2,
            "selection": "plus", "step_sizes": "per_gene", "initial_step": 1,
            "parallel_breeding": true, "seed": 18446744073709551615})");
    EXPECT_EQ(es.parents, 5u);
    EXPECT_EQ(es.offspring, 35u);
    EXPECT_EQ(es.recombination, Recombination::dominant);
    EXPECT_EQ(es.rho, 2u);
    EXPECT_EQ(es.selection, EsSelection::plus);
    EXPECT_EQ(es.step_sizes, StepSizes::per_gene);
    EXPECT_EQ(es.initial_step, 1.0);
    EXPECT_EQ(es.parallel_breeding, true);
    EXPECT_EQ(es.seed, 18446744073709551615u);

    // Each row pairs an input with the text expected when the value is written again, so it checks
    // reading and writing together. An explicit null gives the same result as a missing key. Named
    // choices can also be given as a map with one key whose value is null or `{}`, and are written
    // back as a plain string. Output follows the record's own order: the `seed` given last for
    // cmaes is written second. Negative steps such as -0.5 pass, as reading checks the type and
    // not the sense of a number.
    const Read cases[] = {
        {R"({"type": "es", "parents": 5, "offspring": 35, "rho": null, "seed": null})",
         R"({"type":"es","parents":5,"offspring":35,"recombination":null,"rho":null,)"
         R"("selection":null,"step_sizes":null,"initial_step":null,"parallel_breeding":null,"seed":null})"},
        {R"(["es", 1, 2, {"intermediate": null}, 1, {"comma": {}}, "one", -0.5, false, 3])",
         R"({"type":"es","parents":1,"offspring":2,"recombination":"intermediate","rho":1,)"
         R"("selection":"comma","step_sizes":"one","initial_step":-0.5,"parallel_breeding":false,"seed":3})"},
        {R"({"type": "cmaes"})",
         R"({"type":"cmaes","population_size":null,"seed":null,"restarts":null,"initial_step":null,)"
         R"("covariance":null,"min_step":null})"},
        {R"({"type": "cmaes", "population_size": 12, "restarts": "bipop", "initial_step": 0.3,
             "covariance": {"diagonal": null}, "min_step": -1, "seed": 4})",
         R"({"type":"cmaes","population_size":12,"seed":4,"restarts":"bipop","initial_step":0.3,)"
         R"("covariance":"diagonal","min_step":-1.0})"},
        {R"(["cmaes", null, null, "stop", null, "full", null])",
         R"({"type":"cmaes","population_size":null,"seed":null,"restarts":"stop","initial_step":null,)"
         R"("covariance":"full","min_step":null})"},
    };
    expect_reads(cases);
}

TEST(ConfigEs, Failures) {
    // The order of checks decides which message appears. Keys are judged as they are met, so a
    // repeated `parents` or an unknown `lambda` is reported even though required members are
    // absent too. Missing members are reported after that, in record order: with both absent,
    // `parents` is named. A whole number written as `5.0` or `1e3` still counts as floating point
    // and is refused for integers, while -1 has the right type but a bad value. Array lengths
    // leave out the type, so `["es", 1, 2]` has length 2.
    const Fail cases[] = {
        {R"({"type": "es"})", "missing field `parents`"},
        {R"({"type": "es", "offspring": 5})", "missing field `parents`"},
        {R"({"type": "es", "parents": 5})", "missing field `offspring`"},
        {R"({"type": "es", "parents": 5.0, "offspring": 5})",
         "invalid type: floating point `5.0`, expected usize"},
        {R"({"type": "es", "parents": -1, "offspring": 5})",
         "invalid value: integer `-1`, expected usize"},
        {R"({"type": "es", "parents": 1, "offspring": 5, "rho": "2"})",
         "invalid type: string \"2\", expected usize"},
        {R"({"type": "es", "parents": 1, "offspring": 5, "seed": 18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {R"({"type": "es", "parents": 1, "offspring": 5, "seed": 1e3})",
         "invalid type: floating point `1000.0`, expected u64"},
        {R"({"type": "es", "parents": 1, "offspring": 5, "selection": "Plus"})",
         "unknown variant `Plus`, expected `comma` or `plus`"},
        {R"({"type": "es", "parents": 1, "offspring": 5, "step_sizes": "per-gene"})",
         "unknown variant `per-gene`, expected `one` or `per_gene`"},
        {R"({"type": "es", "parents": 1, "offspring": 5, "recombination": "mean"})",
         "unknown variant `mean`, expected `intermediate` or `dominant`"},
        {R"({"type": "es", "parents": 1, "offspring": 5, "initial_step": "1"})",
         "invalid type: string \"1\", expected f64"},
        {R"({"type": "es", "parents": 1, "offspring": 5, "parallel_breeding": 1})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"type": "es", "parents": 1, "parents": 1})", "duplicate field `parents`"},
        {R"({"type": "es", "lambda": 1})",
         "unknown field `lambda`, expected one of `parents`, `offspring`, `recombination`, `rho`, "
         "`selection`, `step_sizes`, `initial_step`, `parallel_breeding`, `seed`, "
         "`initial_genomes`"},
        {R"(["es", 1, 2])",
         "invalid length 2, expected struct variant Algorithm::Es with 9 elements"},
        {R"({"type": "cmaes", "restarts": "IPOP"})",
         "unknown variant `IPOP`, expected one of `never`, `ipop`, `bipop`, `stop`"},
        {R"({"type": "cmaes", "covariance": 1})",
         "invalid type: integer `1`, expected string or map"},
        {R"({"type": "cmaes", "covariance": {"full": null, "diagonal": null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"type": "cmaes", "covariance": {"diagonal": 0}})",
         "invalid type: integer `0`, expected unit"},
        {R"({"type": "cmaes", "inertia": 0.5})",
         "unknown field `inertia`, expected one of `population_size`, `seed`, `restarts`, "
         "`initial_step`, `covariance`, `min_step`, `initial_mean`, `score_initial_mean`"},
        {R"(["cmaes", null, null, null, null, null])",
         "invalid length 5, expected struct variant Algorithm::Cmaes with 6 elements"},
        {R"(["cmaes", null, null, null, null, null, null, null])",
         "invalid length 7, expected 6 elements in sequence"},
    };
    // The wording is compared as well as the failure, so renaming, adding or reordering a member
    // changes the expected lists above. Two choices are joined by "or", while three or more are
    // introduced by "one of".
    expect_failures(cases);
}

TEST(ConfigPso, ReadsAndFailures) {
    // The array holds `population_size`, `seed` and `ring` in that order, so the null in `["pso",
    // 3, null, 1]` leaves the seed unset and the 1 goes to `ring`. A `ring` of 0 is read as a
    // value of its own and is not turned into null.
    const Read reads[] = {
        {R"({"type": "pso"})", R"({"type":"pso","population_size":null,"seed":null,"ring":null})"},
        {R"({"type": "pso", "population_size": 40, "ring": 0, "seed": 1})",
         R"({"type":"pso","population_size":40,"seed":1,"ring":0})"},
        {R"(["pso", 3, null, 1])", R"({"type":"pso","population_size":3,"seed":null,"ring":1})"},
    };
    expect_reads(reads);
    // Swarm coefficients are not settings here, so `inertia`, `acceleration` and `max_velocity`
    // are refused by name whatever their value. The key list also has `initial_genomes`, which the
    // three-element array has no place for and which is not written when unset.
    const Fail fails[] = {
        {R"({"type": "pso", "inertia": 0.7})",
         "unknown field `inertia`, expected one of `population_size`, `seed`, `ring`, "
         "`initial_genomes`"},
        {R"({"type": "pso", "acceleration": [1, 1]})",
         "unknown field `acceleration`, expected one of `population_size`, `seed`, `ring`, "
         "`initial_genomes`"},
        {R"({"type": "pso", "max_velocity": 1})",
         "unknown field `max_velocity`, expected one of `population_size`, `seed`, `ring`, "
         "`initial_genomes`"},
        {R"({"type": "pso", "ring": -1})", "invalid value: integer `-1`, expected usize"},
        {R"({"type": "pso", "population_size": 4.0})",
         "invalid type: floating point `4.0`, expected usize"},
        {R"(["pso", 3])",
         "invalid length 1, expected struct variant Algorithm::Pso with 3 elements"},
    };
    expect_failures(fails);
}

TEST(ConfigOpenEs, Reads) {
    // The optimizer is a nested choice with its own `type` key, read by the same rules as the
    // outer one. Zero and false are given on purpose next to real values: they must arrive as set
    // members, not as unset ones.
    auto o = read_as<config::algorithm::OpenEs>(
        R"({"type": "open_es", "population_size": 7, "sigma": 0.1,
            "optimizer": {"type": "adam", "learning_rate": 0.01, "beta1": 0.9, "beta2": 0.999},
            "weight_decay": 0, "evaluate_mean": true, "initial_mean": [0, 1.5, -2],
            "parallel_breeding": false, "seed": 3})");
    EXPECT_EQ(o.population_size, 7u);
    EXPECT_EQ(o.sigma, 0.1);
    // A fatal check is needed before the optional is dereferenced on the next line; a plain EXPECT
    // would carry on with an empty one.
    ASSERT_TRUE(o.optimizer);
    // Throws if another optimizer was chosen, so the `type` text is checked here along with the
    // members.
    const auto& adam = std::get<optimizer::Adam>(*o.optimizer);
    EXPECT_EQ(adam.learning_rate, 0.01);
    EXPECT_EQ(adam.beta1, 0.9);
    EXPECT_EQ(adam.beta2, 0.999);
    EXPECT_EQ(o.weight_decay, 0.0);
    EXPECT_EQ(o.evaluate_mean, true);
    // The list mixes integers and a fraction, and every element ends up as a double.
    EXPECT_EQ(o.initial_mean, (std::vector<double>{0, 1.5, -2}));
    EXPECT_EQ(o.parallel_breeding, false);
    EXPECT_EQ(o.seed, 3u);

    // An empty `initial_mean` is kept as `[]` and stays distinct from null. The nested optimizer
    // may be an array whose first element is the type, given by name or by index: `[1, 0.1, 0.9]`
    // selects index 1, `sgd`, then fills `learning_rate` with 0.1 and `momentum` with 0.9. Either
    // way it is written back as a map with the type's name.
    const Read cases[] = {
        {R"({"type": "open_es", "population_size": 8, "optimizer": null, "initial_mean": []})",
         R"({"type":"open_es","population_size":8,"sigma":null,"optimizer":null,"weight_decay":null,)"
         R"("evaluate_mean":null,"initial_mean":[],"parallel_breeding":null,"seed":null})"},
        {R"(["open_es", 8, null, [1, 0.1, 0.9], null, null, null, null, null])",
         R"({"type":"open_es","population_size":8,"sigma":null,"optimizer":{"type":"sgd",)"
         R"("learning_rate":0.1,"momentum":0.9},"weight_decay":null,"evaluate_mean":null,)"
         R"("initial_mean":null,"parallel_breeding":null,"seed":null})"},
        {R"({"type": "open_es", "population_size": 8, "optimizer": ["adam", 1, 0, 0]})",
         R"({"type":"open_es","population_size":8,"sigma":null,"optimizer":{"type":"adam",)"
         R"("learning_rate":1.0,"beta1":0.0,"beta2":0.0},"weight_decay":null,"evaluate_mean":null,)"
         R"("initial_mean":null,"parallel_breeding":null,"seed":null})"},
    };
    expect_reads(cases);
}

TEST(ConfigOpenEs, Failures) {
    // The text is inserted as it stands, so strings must bring their own quotes. `population_size`
    // is already supplied, which leaves the optimizer as the sole cause of an error.
    auto with_optimizer = [](const std::string& o) {
        return R"({"type": "open_es", "population_size": 8, "optimizer": )" + o + "}";
    };
    // Optimizer members have no unset state: leaving one out is an error, and the first absent one
    // in record order is named. Each optimizer accepts just its own keys, so `momentum` fails
    // under `adam` and `beta1` under `sgd`, the latter before the absent `learning_rate` is
    // noticed. There are two types, so index 2 is out of range. Arrays that are too short and too
    // long have different wording, as the two `sgd` rows show. A null counts as a first use of a
    // key, so `sigma` given again is a duplicate.
    const Fail cases[] = {
        {R"({"type": "open_es"})", "missing field `population_size`"},
        {with_optimizer(R"({"type": "sgd", "learning_rate": 0.1})"), "missing field `momentum`"},
        {with_optimizer(R"({"type": "adam"})"), "missing field `learning_rate`"},
        {with_optimizer(R"({"type": "adam", "learning_rate": 0.1})"), "missing field `beta1`"},
        {with_optimizer(R"({"type": "adam", "learning_rate": 0.1, "beta1": 0.9})"),
         "missing field `beta2`"},
        {with_optimizer(R"({"type": "adam", "learning_rate": 0.1, "momentum": 0.9})"),
         "unknown field `momentum`, expected one of `learning_rate`, `beta1`, `beta2`"},
        {with_optimizer(R"({"type": "sgd", "beta1": 0.9})"),
         "unknown field `beta1`, expected `learning_rate` or `momentum`"},
        {with_optimizer(R"({"learning_rate": 0.1})"), "missing field `type`"},
        {with_optimizer(R"({"type": "rmsprop"})"),
         "unknown variant `rmsprop`, expected `adam` or `sgd`"},
        {with_optimizer(R"({"type": 2})"),
         "invalid value: integer `2`, expected variant index 0 <= i < 2"},
        {with_optimizer(R"("adam")"),
         "invalid type: string \"adam\", expected internally tagged enum Optimizer"},
        {with_optimizer(R"(["adam", 1, 0])"),
         "invalid length 2, expected struct variant Optimizer::Adam with 3 elements"},
        {with_optimizer(R"(["sgd", 1])"),
         "invalid length 1, expected struct variant Optimizer::Sgd with 2 elements"},
        {with_optimizer(R"(["sgd", 1, 2, 3])"),
         "invalid length 3, expected 2 elements in sequence"},
        {R"({"type": "open_es", "population_size": 8, "initial_mean": 0})",
         "invalid type: integer `0`, expected a sequence"},
        {R"({"type": "open_es", "population_size": 8, "initial_mean": [0, "1"]})",
         "invalid type: string \"1\", expected f64"},
        {R"({"type": "open_es", "population_size": 8, "evaluate_mean": "no"})",
         "invalid type: string \"no\", expected a boolean"},
        {R"({"type": "open_es", "population_size": 8, "sigma": null, "sigma": 1})",
         "duplicate field `sigma`"},
        {R"({"type": "open_es", "population": 8})",
         "unknown field `population`, expected one of `population_size`, `sigma`, `optimizer`, "
         "`weight_decay`, `evaluate_mean`, `initial_mean`, `parallel_breeding`, `seed`"},
        {R"(["open_es", 8])",
         "invalid length 1, expected struct variant Algorithm::OpenEs with 8 elements"},
    };
    // Unlike the other records of this file, the eight keys listed for open_es are exactly the
    // eight array elements, so each member can be given by position.
    expect_failures(cases);
}

}  // namespace test_config_es
