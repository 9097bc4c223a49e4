// NEAT settings.
#include <gtest/gtest.h>

#include <string>

#include "methods/neat/record.hpp"
#include "config_support.hpp"

namespace test_config_neat {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

namespace {

// The comma after the type is always written, so members must not be empty. Inputs without
// settings are therefore spelled out in full by the tests.
std::string neat(const std::string& members) { return R"({"type": "neat", )" + members + "}"; }

}  // namespace

TEST(ConfigNeat, ReadsEveryKeyOrNone) {
    auto none = read_as<Neat>(R"({"type": "neat"})");
    // Converting the settings struct directly gives no type key, whereas the expected texts in the
    // table below begin with one. The initial_genomes key is also absent, because it is left out
    // when unset instead of being written as null.
    EXPECT_EQ(json::to_text(none),
              R"({"population_size":null,"compatibility":null,"weight_mutation":null,)"
              R"("weight_deviations":null,"structural_mutation":null,"reproduction":null,)"
              R"("selection":null,"stagnation":null,"activation":null,"feed_forward":null,)"
              R"("initial":null,"sharing":null,"seed":null})");

    auto n = read_as<Neat>(neat(
        R"("population_size": 150, "compatibility": [1, 1, 0.4, 3], "weight_mutation": [0.8, 0.1], )"
        R"("weight_deviations": [1, 2], "structural_mutation": [0.03, 0.05], )"
        R"("reproduction": [0.25, 0.001, 0.75], "selection": [5, 0.2], "stagnation": 15, )"
        R"("activation": "relu", "feed_forward": false, "initial": "unconnected", )"
        R"("sharing": "raw", "seed": 7)"));
    EXPECT_EQ(n.population_size, 150u);
    // The integers 1 and 3 become doubles. Comparing the decimals exactly is sound, because 0.4 in
    // the input and 0.4 in the source are the same nearest double.
    EXPECT_EQ(n.compatibility, (std::array<double, 4>{1.0, 1.0, 0.4, 3.0}));
    EXPECT_EQ(n.weight_mutation, (std::array<double, 2>{0.8, 0.1}));
    EXPECT_EQ(n.weight_deviations, (std::array<double, 2>{1.0, 2.0}));
    EXPECT_EQ(n.structural_mutation, (std::array<double, 2>{0.03, 0.05}));
    EXPECT_EQ(n.reproduction, (std::array<double, 3>{0.25, 0.001, 0.75}));
    // The pair mixes types: the first number is an integer and the second floating point. That is
    // why [5.0, 0.2] fails below while [0, 1] reads as 0 and 1.0.
    EXPECT_EQ(n.selection, (std::pair<std::uint64_t, double>{5, 0.2}));
    EXPECT_EQ(n.stagnation, 15u);
    EXPECT_EQ(n.activation, ActivationName::relu);
    // The field is optional, so false has to be told apart from unset. Comparing with false
    // demands a stored value, whereas a plain truth test would only ask whether one is present.
    EXPECT_EQ(n.feed_forward, false);
    EXPECT_EQ(n.initial, NeatInitial::unconnected);
    EXPECT_EQ(n.sharing, NeatSharing::raw);
    EXPECT_EQ(n.seed, 7u);

    // A name may also be given as a map with one key whose value is null or empty, and it is
    // written back as a plain string. The second row uses the array form, where the type is
    // followed by exactly thirteen values and null stands for an unset one. Here 3 is the
    // population size, and five nulls then lead up to selection.
    const Read cases[] = {
        {neat(
             R"("reproduction": null, "activation": {"steep_sigmoid": null}, "initial": {"fully_connected": {}})"),
         R"({"type":"neat","population_size":null,"compatibility":null,"weight_mutation":null,)"
         R"("weight_deviations":null,"structural_mutation":null,"reproduction":null,)"
         R"("selection":null,"stagnation":null,"activation":"steep_sigmoid","feed_forward":null,)"
         R"("initial":"fully_connected","sharing":null,"seed":null})"},
        {R"(["neat", 3, null, null, null, null, null, [0, 1], null, "identity", true, null, "normalized", null])",
         R"({"type":"neat","population_size":3,"compatibility":null,"weight_mutation":null,)"
         R"("weight_deviations":null,"structural_mutation":null,"reproduction":null,)"
         R"("selection":[0,1.0],"stagnation":null,"activation":"identity","feed_forward":true,)"
         R"("initial":null,"sharing":"normalized","seed":null})"},
    };
    expect_reads(cases);
}

TEST(ConfigNeat, InitialGenomesAreNetworksOfTheObjectFormOnly) {
    // The network is already in the writer's own form, without spaces and with 0.5 for the weight,
    // because the test later searches for this same text in the output. Activation names inside a
    // network are spelled like SteepSigmoid, unlike the steep_sigmoid of the settings.
    const std::string net =
        R"({"inputs":1,"outputs":1,"nodes":[{"id":0,"kind":"Input","activation":"Identity"},)"
        R"({"id":1,"kind":"Bias","activation":"Identity"},)"
        R"({"id":2,"kind":"Output","activation":"SteepSigmoid"}],"connections":[)"
        R"({"innovation":0,"from":0,"to":2,"weight":0.5,"enabled":true}]})";
    auto n = read_as<Neat>(neat(R"("seed": 7, "initial_genomes": [)" + net + "]"));
    // Both assertions guard the indexing that follows: first that the list is set, then that it
    // holds exactly one network.
    ASSERT_TRUE(n.initial_genomes);
    ASSERT_EQ(n.initial_genomes->size(), 1u);
    EXPECT_EQ((*n.initial_genomes)[0].connections.at(0).weight, 0.5);
    const std::string text = json::to_text(n);
    // The closing brackets are part of the searched text, so this also pins the place of
    // initial_genomes: straight after seed and last in the object.
    EXPECT_NE(text.find(R"("seed":7,"initial_genomes":[)" + net + "]}"), std::string::npos);
    // A flat list of weights is not a network, and its first number, 0.5, already fails where an
    // unsigned integer is expected. The second row has fourteen values after the type, one more
    // than the array form takes, so initial genomes cannot be given by position.
    const Fail cases[] = {
        {neat(R"("initial_genomes": [[0.5, 1.0]])"),
         "invalid type: floating point `0.5`, expected u32"},
        {R"(["neat", null, null, null, null, null, null, null, null, null, null, null, null, )"
         R"(null, []])",
         "invalid length 14, expected 13 elements in sequence"},
    };
    expect_failures(cases);
}

TEST(ConfigNeat, Failures) {
    // Tuples that are too short or too long give differently worded messages, and both state the
    // length received: three values for compatibility name the tuple size, five name the number of
    // elements. Names are case sensitive, so Tanh and Raw are refused. Unlike the type of an
    // acceptance rule or a decomposition, an activation cannot be chosen by number. The unknown
    // key row lists fourteen keys while the array row expects 13 elements, the difference being
    // initial_genomes.
    const Fail cases[] = {
        {neat(R"("compatibility": [1.0, 1.0, 0.4])"),
         "invalid length 3, expected a tuple of size 4"},
        {neat(R"("compatibility": [1, 1, 1, 1, 1])"),
         "invalid length 5, expected 4 elements in sequence"},
        {neat(R"("compatibility": 1)"), "invalid type: integer `1`, expected a tuple of size 4"},
        {neat(R"("reproduction": [1, 1])"), "invalid length 2, expected a tuple of size 3"},
        {neat(R"("weight_mutation": [1, "1"])"), "invalid type: string \"1\", expected f64"},
        {neat(R"("selection": [5.0, 0.2])"), "invalid type: floating point `5.0`, expected usize"},
        {neat(R"("selection": [-5, 0.2])"), "invalid value: integer `-5`, expected usize"},
        {neat(R"("selection": [5])"), "invalid length 1, expected a tuple of size 2"},
        {neat(R"("selection": {"size": 5})"), "invalid type: map, expected a tuple of size 2"},
        {neat(R"("initial": "full")"),
         "unknown variant `full`, expected `fully_connected` or `unconnected`"},
        {neat(R"("sharing": "Raw")"), "unknown variant `Raw`, expected `normalized` or `raw`"},
        {neat(R"("activation": "Tanh")"),
         "unknown variant `Tanh`, expected one of `identity`, `tanh`, `sigmoid`, `relu`, "
         "`steep_sigmoid`"},
        {neat(R"("activation": 1)"), "invalid type: integer `1`, expected string or map"},
        {neat(R"("feed_forward": 0)"), "invalid type: integer `0`, expected a boolean"},
        {neat(R"("stagnation": 1.5)"), "invalid type: floating point `1.5`, expected u64"},
        {neat(R"("population_size": -3)"), "invalid value: integer `-3`, expected usize"},
        {neat(R"("seed": 1, "seed": 1)"), "duplicate field `seed`"},
        {neat(R"("species": 1)"),
         "unknown field `species`, expected one of `population_size`, `compatibility`, "
         "`weight_mutation`, `weight_deviations`, `structural_mutation`, `reproduction`, "
         "`selection`, `stagnation`, `activation`, `feed_forward`, `initial`, `sharing`, `seed`, "
         "`initial_genomes`"},
        {R"(["neat", null])", "invalid length 1, expected struct Neat with 13 elements"},
    };
    expect_failures(cases);
}

}  // namespace test_config_neat
