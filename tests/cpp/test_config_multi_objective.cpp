// Settings of the multi-objective algorithms and MOEA/D's decomposition.
#include <gtest/gtest.h>

#include <string>

#include "methods/moead/record.hpp"
#include "methods/nsga2/record.hpp"
#include "methods/nsga3/record.hpp"
#include "methods/sms_emoa/record.hpp"
#include "methods/spea2/record.hpp"
#include "config_support.hpp"

namespace test_config_multi_objective {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

namespace {

// A valid variation value, pasted unquoted into the inputs below. The reads show what it holds:
// simulated binary crossover with eta 15 and polynomial mutation with eta 20, with the rates
// unset.
const std::string v = variation_ok;

// Supplies both required keys, weights and variation, so a row needs to spell out just the setting
// it tests. An empty members string would add no comma. The weights are written as integers on
// purpose or not, but they come back as 1.0 and 0.0 in the expected texts.
std::string moead(const std::string& members) {
    return R"({"type": "moead", "weights": [[1, 0], [0, 1]], "variation": )" + v +
           (members.empty() ? "" : ", " + members) + "}";
}

}  // namespace

TEST(ConfigMulti, Reads) {
    auto n2 = read_as<config::algorithm::Nsga2>(
        R"({"type": "nsga2", "population_size": 100, "variation": )" + v + "}");
    EXPECT_EQ(n2.population_size, 100u);
    // These two checks test whether the optionals are set, not what they contain. A seed of 0
    // would count as set and fail here.
    EXPECT_FALSE(n2.seed);
    EXPECT_FALSE(n2.initial_genomes);
    // Taking the alternative by type checks the choice as well as the value, since std::get throws
    // when the variant holds another one.
    EXPECT_EQ(std::get<crossover::SimulatedBinary>(n2.variation.crossover).eta, 15.0);
    EXPECT_EQ(std::get<mutate::Polynomial>(n2.variation.mutate).eta, 20.0);

    auto n3 = read_as<config::algorithm::Nsga3>(
        R"({"type": "nsga3", "reference_directions": [[1, 0], [0.5, 0.5]], "population_size": null, "variation": )" +
        v + "}");
    EXPECT_EQ(n3.reference_directions, (std::vector<std::vector<double>>{{1, 0}, {0.5, 0.5}}));
    // A null population size is accepted here and leaves the field unset. The same null is an
    // error for nsga2, spea2 and sms_emoa, where the field is required.
    EXPECT_FALSE(n3.population_size);

    // Sets the optional keys that have a place in the array form, and swaps in a crossover other
    // than the shared one. The decomposition is chosen by number: tchebycheff is 0 and pbi is 1,
    // so theta belongs to pbi.
    auto m = read_as<config::algorithm::Moead>(
        R"({"type": "moead", "weights": [[1, 0], [0.5, 0.5], [0, 1]], "neighbors": 2,
            "neighbor_mating": 1, "max_replacements": 1, "decomposition": {"type": 1, "theta": 5},
            "seed": 3, "variation": {"crossover": {"type": "differential_evolution", "f": 0.5, "cr": 1},
            "mutate": {"type": "polynomial", "eta": 20}}})");
    // The reader does not compare row lengths.
    EXPECT_EQ(m.weights, (std::vector<std::vector<double>>{{1, 0}, {0.5, 0.5}, {0, 1}}));
    EXPECT_EQ(m.neighbors, 2u);
    // The input is the integer 1, converted because this field is floating point. Its neighbours
    // in the object, neighbors and max_replacements, are integers and would refuse 1.0.
    EXPECT_EQ(m.neighbor_mating, 1.0);
    EXPECT_EQ(m.max_replacements, 1u);
    // The star unwraps the optional and std::get then picks the alternative, so this line needs
    // both a decomposition that is set and one that is pbi.
    EXPECT_EQ(std::get<decomposition::Pbi>(*m.decomposition).theta, 5.0);
    EXPECT_EQ(m.seed, 3u);
    EXPECT_EQ(std::get<crossover::DifferentialEvolution>(m.variation.crossover).cr, 1.0);

    // This is the shared variation as the writer gives it: no spaces, whole numbers with a
    // decimal, and unset keys spelled out as null. If a key is added to the variation or its order
    // changes, this one string has to follow for the expected texts below to match.
    const std::string variation_text =
        R"({"crossover":{"type":"simulated_binary","eta":15.0},"mutate":{"type":"polynomial",)"
        R"("rate":null,"count":null,"eta":20.0},"crossover_rate":null,"mutation_rate":null,)"
        R"("eliminate_duplicates":null})";
    // The first row nests three arrays: the list of genomes, one genome in array form, and that
    // genome's nodes. It is written back as an object with a nodes key. In the rows for nsga3 and
    // moead, the keys shuffled_tournaments, normalize and nadir appear only when they were given,
    // after variation, while the other unset settings are written as null. A new key that is
    // always written would change the expected text of the rows for that algorithm.
    const Read cases[] = {
        {R"({"type": "nsga2", "population_size": 4, "seed": 9, "variation": )" + v +
             R"(, "initial_genomes": [[[{"Primitive": 2}]]]})",
         R"({"type":"nsga2","population_size":4,"seed":9,"variation":)" + variation_text +
             R"(,"initial_genomes":[{"nodes":[{"Primitive":2}]}]})"},
        {R"({"type": "spea2", "population_size": 4, "variation": )" + v + "}",
         R"({"type":"spea2","population_size":4,"seed":null,"variation":)" + variation_text + "}"},
        {R"({"type": "sms_emoa", "population_size": 4, "offspring": 1, "variation": )" + v + "}",
         R"({"type":"sms_emoa","population_size":4,"offspring":1,"seed":null,"variation":)" +
             variation_text + "}"},
        {R"(["nsga3", [[1]], null, null, )" + v + "]",
         R"({"type":"nsga3","reference_directions":[[1.0]],"population_size":null,"seed":null,)"
         R"("variation":)" +
             variation_text + "}"},
        {R"({"type": "nsga3", "reference_directions": [[1]], "variation": )" + v +
             R"(, "shuffled_tournaments": true})",
         R"({"type":"nsga3","reference_directions":[[1.0]],"population_size":null,"seed":null,)"
         R"("variation":)" +
             variation_text + R"(,"shuffled_tournaments":true})"},
        {moead(R"("decomposition": {"type": "tchebycheff"})"),
         R"({"type":"moead","weights":[[1.0,0.0],[0.0,1.0]],"neighbors":null,"neighbor_mating":null,)"
         R"("max_replacements":null,"decomposition":{"type":"tchebycheff"},"seed":null,"variation":)" +
             variation_text + "}"},
        {moead(R"("decomposition": null)"),
         R"({"type":"moead","weights":[[1.0,0.0],[0.0,1.0]],"neighbors":null,"neighbor_mating":null,)"
         R"("max_replacements":null,"decomposition":null,"seed":null,"variation":)" +
             variation_text + "}"},
        {moead(R"("normalize": true)"),
         R"({"type":"moead","weights":[[1.0,0.0],[0.0,1.0]],"neighbors":null,"neighbor_mating":null,)"
         R"("max_replacements":null,"decomposition":null,"seed":null,"variation":)" +
             variation_text + R"(,"normalize":true})"},
        {moead(R"("normalize": true, "nadir": "extremes")"),
         R"({"type":"moead","weights":[[1.0,0.0],[0.0,1.0]],"neighbors":null,"neighbor_mating":null,)"
         R"("max_replacements":null,"decomposition":null,"seed":null,"variation":)" +
             variation_text + R"(,"normalize":true,"nadir":"extremes"})"},
        {moead(R"("decomposition": ["pbi", 5])"),
         R"({"type":"moead","weights":[[1.0,0.0],[0.0,1.0]],"neighbors":null,"neighbor_mating":null,)"
         R"("max_replacements":null,"decomposition":{"type":"pbi","theta":5.0},"seed":null,"variation":)" +
             variation_text + "}"},
    };
    // The comparison is with text, so a changed key order or number format breaks a row even when
    // the values read are right.
    expect_reads(cases);
}

TEST(ConfigMulti, Failures) {
    // The order of checks decides which message a faulty input gives. Problems in keys that are
    // present come before missing ones: spea2 with a null population_size also lacks variation,
    // yet the null is reported, and moead with population_size is told of the unknown key rather
    // than of its missing weights. Among missing keys the first in declared order is named, so a
    // bare nsga2 reports population_size and not variation. An empty reference_directions list
    // passes, which is why that row goes on to fail on variation. The array counts can be smaller
    // than the key lists: moead knows ten keys but takes seven values by position, leaving out
    // initial_genomes, normalize and nadir, while the four for nsga2 include initial_genomes.
    const Fail cases[] = {
        {R"({"type": "nsga2", "variation": )" + v + "}", "missing field `population_size`"},
        {R"({"type": "nsga2"})", "missing field `population_size`"},
        {R"({"type": "nsga2", "population_size": 4})", "missing field `variation`"},
        {R"({"type": "spea2", "variation": )" + v + "}", "missing field `population_size`"},
        {R"({"type": "sms_emoa"})", "missing field `population_size`"},
        {R"({"type": "nsga3"})", "missing field `reference_directions`"},
        {R"({"type": "nsga3", "reference_directions": []})", "missing field `variation`"},
        {R"({"type": "moead", "variation": )" + v + "}", "missing field `weights`"},
        {R"({"type": "nsga2", "population_size": null, "variation": )" + v + "}",
         "invalid type: null, expected usize"},
        {R"({"type": "spea2", "population_size": null})", "invalid type: null, expected usize"},
        {R"({"type": "sms_emoa", "population_size": null})", "invalid type: null, expected usize"},
        {R"({"type": "nsga3", "reference_directions": null})",
         "invalid type: null, expected a sequence"},
        {R"({"type": "nsga3", "reference_directions": [1]})",
         "invalid type: integer `1`, expected a sequence"},
        {R"({"type": "moead", "weights": null})", "invalid type: null, expected a sequence"},
        {R"({"type": "moead", "weights": [[1, "0"]]})", "invalid type: string \"0\", expected f64"},
        {R"({"type": "nsga2", "population_size": 4, "variation": null})",
         "invalid type: null, expected struct Variation"},
        {R"({"type": "nsga2", "population_size": 4.5})",
         "invalid type: floating point `4.5`, expected usize"},
        {R"({"type": "nsga2", "population_size": 4, "seed": -4})",
         "invalid value: integer `-4`, expected u64"},
        {R"({"type": "sms_emoa", "population_size": 4, "offspring": -1})",
         "invalid value: integer `-1`, expected usize"},
        {moead(R"("neighbors": 2.0)"), "invalid type: floating point `2.0`, expected usize"},
        {moead(R"("max_replacements": "1")"), "invalid type: string \"1\", expected usize"},
        {moead(R"("neighbor_mating": true)"), "invalid type: boolean `true`, expected f64"},
        {moead(R"("decomposition": {"type": "tchebycheff", "theta": 5})"),
         "unknown field `theta`, there are no fields"},
        {moead(R"("decomposition": {"type": "pbi"})"), "missing field `theta`"},
        {moead(R"("decomposition": {"type": "pbi", "theta": 5, "alpha": 1})"),
         "unknown field `alpha`, expected `theta`"},
        {moead(R"("decomposition": {"type": "weighted_sum"})"),
         "unknown variant `weighted_sum`, expected `tchebycheff` or `pbi`"},
        {moead(R"("decomposition": {"type": 2})"),
         "invalid value: integer `2`, expected variant index 0 <= i < 2"},
        {moead(R"("decomposition": "pbi")"),
         "invalid type: string \"pbi\", expected internally tagged enum Decomposition"},
        {moead(R"("decomposition": ["pbi"])"),
         "invalid length 0, expected struct variant Decomposition::Pbi with 1 element"},
        {moead(R"("decomposition": ["pbi", 1, 2])"),
         "invalid length 2, expected 1 element in sequence"},
        {moead(R"("decomposition": ["tchebycheff", 1])"),
         "invalid length 1, expected 0 elements in sequence"},
        {R"({"type": "nsga2", "population_size": 4, "offspring": 1, "variation": )" + v + "}",
         "unknown field `offspring`, expected one of `population_size`, `seed`, `variation`, "
         "`initial_genomes`"},
        {R"({"type": "nsga3", "reference_directions": [], "initial_genome": []})",
         "unknown field `initial_genome`, expected one of `reference_directions`, "
         "`population_size`, `seed`, `variation`, `initial_genomes`, `shuffled_tournaments`"},
        {R"({"type": "nsga3", "reference_directions": [], "variation": )" + v +
             R"(, "shuffled_tournaments": 1})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"type": "spea2", "initial_genome": []})",
         "unknown field `initial_genome`, expected one of `population_size`, `seed`, `variation`, "
         "`initial_genomes`"},
        {moead(R"("initial_genome": [])"),
         "unknown field `initial_genome`, expected one of `weights`, `neighbors`, "
         "`neighbor_mating`, `max_replacements`, `decomposition`, `seed`, `variation`, "
         "`initial_genomes`, `normalize`, `nadir`"},
        {R"({"type": "moead", "population_size": 4})",
         "unknown field `population_size`, expected one of `weights`, `neighbors`, "
         "`neighbor_mating`, `max_replacements`, `decomposition`, `seed`, `variation`, "
         "`initial_genomes`, `normalize`, `nadir`"},
        {moead(R"("nadir": "worst")"),
         "unknown variant `worst`, expected `front` or `extremes`"},
        {R"({"type": "sms_emoa", "initial_genome": []})",
         "unknown field `initial_genome`, expected one of `population_size`, `offspring`, "
         "`seed`, `variation`, `initial_genomes`"},
        {R"({"type": "spea2", "seed": 1, "seed": 1})", "duplicate field `seed`"},
        {R"({"type": "nsga2", "population_size": 4, "initial_genomes": 1})",
         "invalid type: integer `1`, expected a sequence"},
        {R"(["nsga2", 4, null])",
         "invalid length 2, expected struct variant Algorithm::Nsga2 with 4 elements"},
        {R"(["nsga3", []])",
         "invalid length 1, expected struct variant Algorithm::Nsga3 with 4 elements"},
        {R"(["spea2"])",
         "invalid length 0, expected struct variant Algorithm::Spea2 with 3 elements"},
        {R"(["moead", []])",
         "invalid length 1, expected struct variant Algorithm::Moead with 7 elements"},
        {R"(["sms_emoa", 1])",
         "invalid length 1, expected struct variant Algorithm::SmsEmoa with 4 elements"},
        {R"(["spea2", 4, null, )" + v + ", null]",
         "invalid length 4, expected 3 elements in sequence"},
    };
    // Since the messages list the known keys and variants in order, adding or renaming one means
    // updating the rows that quote that list.
    expect_failures(cases);
}

}  // namespace test_config_multi_objective
