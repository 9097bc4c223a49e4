// The genetic algorithm's settings record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "methods/ga/record.hpp"
#include "config_support.hpp"

namespace test_config_ga {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

namespace {

// The tail of the message for an unknown key, in the order the record lists its keys. It names
// twelve, while the array form takes ten values: the last two, `eliminate_duplicates` and
// `shuffled_tournaments`, have no place there and are not written out when unset. A key added to
// the record has to be added here too.
const char* ga_keys =
    "one of `population_size`, `seed`, `select`, `crossover`, `mutate`, `crossover_rate`, "
    "`mutation_rate`, `scheme`, `parallel_breeding`, `initial_genomes`, `eliminate_duplicates`, "
    "`shuffled_tournaments`";

// The three operators the record requires, as bare members with no braces and no comma at either
// end. The tests put it last, so whatever stands before it must end in a comma.
const std::string ops =
    R"("select": {"type": "random"}, "crossover": {"type": "none"}, "mutate": {"type": "hoist"})";

// Puts the tag first and the given members after it. The members must not be empty, since the
// comma after the tag would then be left hanging and the text would not be JSON.
std::string ga(const std::string& members) { return R"({"type": "ga", )" + members + "}"; }

}  // namespace

TEST(ConfigGa, ReadsWithEveryOptionalUnset) {
    auto g = read_as<Ga>(ga_with());
    EXPECT_EQ(g.population_size, 10u);
    // On an optional this asks whether a value is set, not what it is. The same holds for
    // `parallel_breeding` below: a value of false would fail the check there.
    EXPECT_FALSE(g.seed);
    EXPECT_EQ(std::get<select::Tournament>(g.select).size, 3u);
    EXPECT_EQ(g.crossover.index(), 0u);
    const auto& m = std::get<mutate::Gaussian>(g.mutate);
    EXPECT_EQ(m.rate, 0.1);
    EXPECT_FALSE(m.count);
    EXPECT_EQ(m.sigma, 0.2);
    EXPECT_FALSE(g.crossover_rate);
    EXPECT_FALSE(g.mutation_rate);
    EXPECT_FALSE(g.scheme);
    EXPECT_FALSE(g.parallel_breeding);
    EXPECT_FALSE(g.initial_genomes);
}

TEST(ConfigGa, ReadsEveryKey) {
    // The seed is 2^64 - 1, the largest a u64 holds. The rate is written as the integer 1 and is
    // read as a double, and a null rate counts as unset. The two genomes are the same record in
    // its two forms: a map with `nodes`, and an array whose single element is the node list.
    auto g = read_as<Ga>(
        ga(R"("population_size": 100, "seed": 18446744073709551615, "crossover_rate": 1, )"
           R"("mutation_rate": null, "scheme": {"type": "steady_state", "replacements": 3}, )"
           R"("parallel_breeding": true, "initial_genomes": [{"nodes": [{"Primitive": 1}]}, )"
           R"([[{"Constant": {"value": 2, "ty": 0}}]]], )" +
           ops));
    EXPECT_EQ(g.population_size, 100u);
    EXPECT_EQ(g.seed, 18446744073709551615u);
    EXPECT_EQ(g.crossover_rate, 1.0);
    EXPECT_FALSE(g.mutation_rate);
    // Stops the test here if the scheme is unset, as the next line dereferences it.
    ASSERT_TRUE(g.scheme);
    EXPECT_EQ(std::get<scheme::SteadyState>(*g.scheme).replacements, 3u);
    EXPECT_EQ(g.parallel_breeding, true);
    ASSERT_TRUE(g.initial_genomes);
    ASSERT_EQ(g.initial_genomes->size(), 2u);
    // Trees are read as trees; the set checks them when the run is built.
    using brenvald::gp::tree::Node;
    using brenvald::gp::tree::Tree;
    EXPECT_EQ(std::get<Tree>((*g.initial_genomes)[0]).nodes, std::vector<Node>{Node::primitive(1)});
    // The type comes first in this call and the value second, the reverse of the key order in the
    // text: value 2 and ty 0 become (0, 2.0).
    EXPECT_EQ(std::get<Tree>((*g.initial_genomes)[1]).nodes,
              std::vector<Node>{Node::make_constant(0, 2.0)});
    // An empty list is set, not unset.
    auto empty = read_as<Ga>(ga(R"("population_size": 1, "initial_genomes": [], )" + ops));
    ASSERT_TRUE(empty.initial_genomes);
    EXPECT_TRUE(empty.initial_genomes->empty());

    // Each case pairs a text with what is written back, where unset settings appear as null. In
    // the array form values go by place after the tag: 0.5 is seventh and so is `mutation_rate`,
    // false is ninth and so is `parallel_breeding`. A population of 0 is accepted by the reader.
    const Read cases[] = {
        {R"(["ga", 5, null, ["random"], ["none"], ["hoist"], null, 0.5, null, false, null])",
         R"({"type":"ga","population_size":5,"seed":null,"select":{"type":"random"},)"
         R"("crossover":{"type":"none"},"mutate":{"type":"hoist"},"crossover_rate":null,)"
         R"("mutation_rate":0.5,"scheme":null,"parallel_breeding":false,"initial_genomes":null})"},
        {ga(R"("population_size": 0, "seed": null, "scheme": null, )" + ops),
         R"({"type":"ga","population_size":0,"seed":null,"select":{"type":"random"},)"
         R"("crossover":{"type":"none"},"mutate":{"type":"hoist"},"crossover_rate":null,)"
         R"("mutation_rate":null,"scheme":null,"parallel_breeding":null,"initial_genomes":null})"},
    };
    expect_reads(cases);
}

TEST(ConfigGa, InitialGenomesAreRowsOrTrees) {
    // A row of numbers, one of booleans, and a tree in each of its forms.
    auto g = read_as<Ga>(ga(R"("population_size": 4, "initial_genomes": [[1, 2.5], [true, false],)"
                            R"( {"nodes": [{"Primitive": 1}]}, [[{"Primitive": 0}]]], )" +
                            ops));
    ASSERT_TRUE(g.initial_genomes);
    const auto& rows = *g.initial_genomes;
    ASSERT_EQ(rows.size(), 4u);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(std::get<std::vector<double>>(rows[0]), (std::vector<double>{1.0, 2.5}));
    EXPECT_EQ(std::get<std::vector<bool>>(rows[1]), (std::vector<bool>{true, false}));
    EXPECT_EQ(std::get<brenvald::gp::tree::Tree>(rows[2]).nodes.size(), 1u);
    EXPECT_EQ(std::get<brenvald::gp::tree::Tree>(rows[3]).nodes.size(), 1u);
    const Read cases[] = {
        {ga(R"("population_size": 2, "initial_genomes": [[1, 0.5], [false]], )" + ops),
         R"({"type":"ga","population_size":2,"seed":null,"select":{"type":"random"},)"
         R"("crossover":{"type":"none"},"mutate":{"type":"hoist"},"crossover_rate":null,)"
         R"("mutation_rate":null,"scheme":null,"parallel_breeding":null,)"
         R"("initial_genomes":[[1.0,0.5],[false]]})"},
        // Integers beyond 2^53 are kept as written, for an Integer genome.
        {ga(R"("population_size": 2, "initial_genomes": [[1152921504606846977, -3]], )" + ops),
         R"({"type":"ga","population_size":2,"seed":null,"select":{"type":"random"},)"
         R"("crossover":{"type":"none"},"mutate":{"type":"hoist"},"crossover_rate":null,)"
         R"("mutation_rate":null,"scheme":null,"parallel_breeding":null,)"
         R"("initial_genomes":[[1152921504606846977,-3]]})"},
    };
    expect_reads(cases);
    // 9007199254740993 is 2^53 + 1, which a double would round to 2^53. One such number is enough
    // for the whole row to be kept in `whole`, its 1 included. The second row stops at 2^53
    // exactly and leaves `whole` empty.
    auto big = read_as<Ga>(ga(R"("population_size": 2, "initial_genomes": )"
                              R"([[9007199254740993, 1], [9007199254740992, 1]], )" + ops));
    ASSERT_TRUE(big.initial_genomes);
    EXPECT_EQ((*big.initial_genomes)[0].whole, (std::vector<std::int64_t>{9007199254740993, 1}));
    // Within 2^53 a double holds every integer: the row stays as it always was.
    EXPECT_TRUE((*big.initial_genomes)[1].whole.empty());
    // A row that mixes numbers and booleans, or holds something else, is read as a tree
    // and refused as one, as before.
    const Fail refused[] = {
        {ga(R"("population_size": 1, "initial_genomes": [[1, true]], )" + ops),
         "invalid type: integer `1`, expected a sequence"},
        {ga(R"("population_size": 1, "initial_genomes": [[]], )" + ops),
         "invalid length 0, expected struct Tree with 1 element"},
    };
    expect_failures(refused);
}

TEST(ConfigGa, Failures) {
    // When several keys are absent, the first in record order is named: with only `crossover`
    // given, that is `population_size`. A required key set to null counts as present but of the
    // wrong type. 2^64 fits no integer type of the parser and so is reported as a floating point
    // number. The tag is left out of the array counts, so the four-element array has length 3.
    const Fail cases[] = {
        {ga(ops), "missing field `population_size`"},
        {ga(R"("crossover": {"type": "none"})"), "missing field `population_size`"},
        {ga(R"("population_size": 5, "mutate": {"type": "hoist"})"), "missing field `select`"},
        {ga(R"("population_size": 5, "select": {"type": "random"}, "mutate": {"type": "hoist"})"),
         "missing field `crossover`"},
        {ga(R"("population_size": 5, "select": {"type": "random"}, "crossover": {"type": "none"})"),
         "missing field `mutate`"},
        {ga(R"("population_size": 100.0, )" + ops),
         "invalid type: floating point `100.0`, expected usize"},
        {ga(R"("population_size": -1, )" + ops), "invalid value: integer `-1`, expected usize"},
        {ga(R"("population_size": null, )" + ops), "invalid type: null, expected usize"},
        {ga(R"("population_size": 1, "seed": -1, )" + ops),
         "invalid value: integer `-1`, expected u64"},
        {ga(R"("population_size": 1, "seed": 18446744073709551616, )" + ops),
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {ga(R"("population_size": 1, "parallel_breeding": "yes", )" + ops),
         "invalid type: string \"yes\", expected a boolean"},
        {ga(R"("population_size": 1, "crossover_rate": "0.9", )" + ops),
         "invalid type: string \"0.9\", expected f64"},
        {ga(R"("population_size": 1, "initial_genomes": 5, )" + ops),
         "invalid type: integer `5`, expected a sequence"},
        {ga(R"("population_size": 1, "elitism": 1, )" + ops),
         std::string("unknown field `elitism`, expected ") + ga_keys},
        {ga(R"("population_size": 1, "population_size": 1, )" + ops),
         "duplicate field `population_size`"},
        {ga(R"("population_size": 1, "select": null, "crossover": {"type": "none"}, "mutate": {"type": "hoist"})"),
         "invalid type: null, expected internally tagged enum Select"},
        {ga(R"("population_size": 1, "scheme": {"type": "generational"}, )" + ops),
         "missing field `elitism`"},
        {R"(["ga", 5, null, ["random"]])", "invalid length 3, expected struct Ga with 10 elements"},
        {R"(["ga", 5, null, ["random"], ["none"], ["hoist"], null, null, null, null, null, null])",
         "invalid length 11, expected 10 elements in sequence"},
    };
    expect_failures(cases);
}

}  // namespace test_config_ga
