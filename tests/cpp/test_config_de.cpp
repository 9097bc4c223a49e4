// Differential evolution settings, with their untagged unions.
#include <gtest/gtest.h>

#include <string>

#include "methods/de/record.hpp"
#include "config_support.hpp"

namespace test_config_de {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

namespace {

// A failed union read reports just the union's name and not why each form was refused: `{"memory":
// 6.0}` and `"jade"` both end in the DeControl text. The strategy and control messages are shared
// by the record tests and the text entry tests.
const char* no_strategy = "data did not match any variant of untagged enum DeStrategy";
const char* no_control = "data did not match any variant of untagged enum DeControl";
const char* no_restarts = "data did not match any variant of untagged enum DeRestarts";

// A comma is already placed after the type, so the argument must hold at least one `"key": value`
// pair. The record without members is therefore spelled out in full where it is needed.
std::string de(const std::string& members) { return R"({"type": "de", )" + members + "}"; }

}  // namespace

TEST(ConfigDe, Reads) {
    auto none = read_as<De>(R"({"type": "de"})");
    // Seven members are written as null when unset, while others, such as `crossover`, leave no
    // key behind. A De written by itself also carries no `type` key.
    EXPECT_EQ(json::to_text(none),
              R"({"population_size":null,"seed":null,"l_shade":null,"strategy":null,)"
              R"("control":null,"restarts":null,"parallel_breeding":null})");

    // The seed is 2^64 - 1, the largest u64. A double would round it to 2^64, so an exact match
    // shows that the integer did not pass through one. The integer 1 given for `archive` is read
    // as 1.0.
    auto d = read_as<De>(de(R"("population_size": 50, "seed": 18446744073709551615, "l_shade": 0,
        "strategy": {"p": 0.1, "archive": 1}, "control": {"memory": 6},
        "restarts": {"tolerance": 1e-12, "patience": 200}, "parallel_breeding": true)"));
    EXPECT_EQ(d.population_size, 50u);
    EXPECT_EQ(d.seed, 18446744073709551615u);
    EXPECT_EQ(d.l_shade, 0u);
    // std::get throws when the variant holds another alternative, so this line also checks that
    // the keys `p` and `archive` select this form.
    const auto& s = std::get<CurrentToPBest>(*d.strategy);
    EXPECT_EQ(s.p, 0.1);
    EXPECT_EQ(s.archive, 1.0);
    EXPECT_EQ(std::get<Shade>(*d.control).memory, 6u);
    const auto& r = std::get<OnStagnation>(*d.restarts);
    EXPECT_EQ(r.tolerance, 1e-12);
    EXPECT_EQ(r.patience, 200u);
    EXPECT_EQ(d.parallel_breeding, true);

    // The union members alone: each value and the form it reads as.
    struct Case {
        std::string member;
        std::string value;
        // Index of the alternative the union holds after reading. 99 stands for a union left
        // unset, which has no index.
        std::size_t form;
        std::string written;
    };
    // A row passes when both the chosen alternative and the text written back agree. The array
    // `[0.1, 1.0]` would fit both two-number strategy forms, and index 1 wins because it comes
    // before index 2. Length counts too: `[0.4, 0.9, 0.9]` has one value too many for form 0 of
    // the control and lands on form 1. `[6]` becomes `c` = 6.0, not `memory`.
    const Case cases[] = {
        {"strategy", R"("rand1")", 0, R"("rand1")"},
        {"strategy", R"("best1")", 0, R"("best1")"},
        {"strategy", R"({"best1": null})", 0, R"("best1")"},
        {"strategy", R"({"max_p": 0.2, "archive": 1.0})", 2, R"({"max_p":0.2,"archive":1.0})"},
        // In the array form the order of the forms decides.
        {"strategy", "[0.1, 1.0]", 1, R"({"p":0.1,"archive":1.0})"},
        {"control", R"({"f": 0.5, "cr": 0.9})", 0, R"({"f":0.5,"cr":0.9})"},
        {"control", R"({"min_f": 0.4, "max_f": 0.9, "cr": 0.9})", 1,
         R"({"min_f":0.4,"max_f":0.9,"cr":0.9})"},
        {"control", R"({"c": 0.1})", 2, R"({"c":0.1})"},
        {"control", "[0.5, 0.9]", 0, R"({"f":0.5,"cr":0.9})"},
        {"control", "[0.4, 0.9, 0.9]", 1, R"({"min_f":0.4,"max_f":0.9,"cr":0.9})"},
        {"control", "[6]", 2, R"({"c":6.0})"},
        {"restarts", R"("never")", 0, R"("never")"},
        {"restarts", "[0, 1]", 1, R"({"tolerance":0.0,"patience":1})"},
        {"strategy", "null", 99, "null"},
    };
    for (const auto& c : cases) {
        auto v = read_as<De>(de("\"" + c.member + "\": " + c.value));
        std::size_t form = 99;
        std::string written;
        // The three unions are separate variant types, so each needs its own branch. The last
        // branch takes every other name as `restarts`, so rows for a further member would need a
        // branch before it.
        if (c.member == "strategy") {
            if (v.strategy) form = v.strategy->index();
            written = json::to_text(v.strategy);
        } else if (c.member == "control") {
            if (v.control) form = v.control->index();
            written = json::to_text(v.control);
        } else {
            if (v.restarts) form = v.restarts->index();
            written = json::to_text(v.restarts);
        }
        EXPECT_EQ(form, c.form) << c.value;
        EXPECT_EQ(written, c.written) << c.value;
    }
}

TEST(ConfigDe, Failures) {
    // Inside a union, an extra key refuses a form just as a missing one does: `p`, `max_p` and
    // `archive` together match nothing. Plain members keep their exact reason. The seed here is
    // 2^64, one past the u64 range, so it is reported as a floating point number. The array form
    // takes exactly the seven members that are written as null, not counting the type, so the
    // remaining keys can be given by name only.
    const Fail cases[] = {
        {de(R"("strategy": "Rand1")"), no_strategy},
        {de(R"("strategy": {"p": 0.1})"), no_strategy},
        {de(R"("strategy": {"p": 0.1, "max_p": 0.2, "archive": 1.0})"), no_strategy},
        {de(R"("strategy": 1)"), no_strategy},
        {de(R"("strategy": [0.1])"), no_strategy},
        {de(R"("control": {"memory": 6.0})"), no_control},
        {de(R"("control": {"f": 0.5})"), no_control},
        {de(R"("control": {"f": 0.5, "cr": 0.9, "c": 1})"), no_control},
        {de(R"("control": [])"), no_control},
        {de(R"("control": "jade")"), no_control},
        {de(R"("restarts": {"tolerance": 1e-12, "patience": -1})"), no_restarts},
        {de(R"("restarts": "always")"), no_restarts},
        {de(R"("restarts": false)"), no_restarts},
        {de(R"("population_size": 50.0)"), "invalid type: floating point `50.0`, expected usize"},
        {de(R"("population_size": -5)"), "invalid value: integer `-5`, expected usize"},
        {de(R"("l_shade": -5)"), "invalid value: integer `-5`, expected u64"},
        {de(R"("parallel_breeding": 1)"), "invalid type: integer `1`, expected a boolean"},
        {de(R"("seed": 18446744073709551616)"),
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {de(R"("mutation": 0.5)"),
         "unknown field `mutation`, expected one of `population_size`, `seed`, `l_shade`, "
         "`strategy`, `control`, `restarts`, `parallel_breeding`, `initial_genomes`, "
         "`evaluation_budget`, `asynchronous`, `collapse_restart`, `low_cr_share`, "
         "`reduction_exponent`, `crossover`, `collapse_genes`, `p_end`, `self_adaptive`"},
        {de(R"("crossover": "uniform")"),
         "unknown variant `uniform`, expected `binomial` or `exponential`"},
        {de(R"("crossover": true)"),
         "invalid type: boolean `true`, expected string or map"},
        {de(R"("seed": 1, "seed": 2)"), "duplicate field `seed`"},
        {R"(["de", null, null, null, null, null, null])",
         "invalid length 6, expected struct De with 7 elements"},
        {R"(["de", null, null, null, null, null, null, null, null])",
         "invalid length 8, expected 7 elements in sequence"},
    };
    expect_failures(cases);
}

TEST(ConfigDe, TheCrossoverIsReadByNameAndWrittenOnlyWhenSet) {
    EXPECT_EQ(read_as<De>(de(R"("crossover": "exponential")")).crossover,
              DeCrossover::exponential);
    // Setting `binomial` explicitly must still write the key; omission depends on the member being
    // unset, not on which value it has.
    const auto binomial = read_as<De>(de(R"("crossover": "binomial")"));
    EXPECT_EQ(binomial.crossover, DeCrossover::binomial);
    EXPECT_NE(json::to_text(binomial).find(R"("crossover":"binomial")"), std::string::npos);
    EXPECT_EQ(json::to_text(read_as<De>(R"({"type": "de"})")).find("crossover"),
              std::string::npos);
}

TEST(ConfigDe, TextEntriesOfTheLiveControl) {
    // These entry points take the JSON of the union alone, without a surrounding record, and
    // return either the value or an error.
    auto s = parse_de_strategy(R"({"max_p": 0.2, "archive": 2})");
    ASSERT_TRUE(s);
    EXPECT_EQ(std::get<CurrentToPBestRandomP>(*s).archive, 2.0);
    // Blanks around the value are accepted, unlike the extra value after it that the failing rows
    // below use.
    EXPECT_EQ(std::get<DeStrategyName>(*parse_de_strategy(" \"best1\" ")), DeStrategyName::best1);
    auto c = parse_de_control("[0.5, 0.9]");
    ASSERT_TRUE(c);
    EXPECT_EQ(std::get<Fixed>(*c).cr, 0.9);
    EXPECT_EQ(std::get<Jade>(*parse_de_control(R"({"c": 0.2})")).c, 0.2);

    struct Case {
        // Chooses the parser for the row: true for the strategy, false for the control.
        bool strategy;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {true, R"("best2")", no_strategy},
        {true, R"({"p": 0.1, "archive": 1} 5)", "trailing characters"},
        {false, R"({"f": 0.5})", no_control},
        {false, R"({"memory": -1})", no_control},
        {false, "", "EOF while parsing a value"},
    };
    for (const auto& k : cases) {
        // `message` is the bare reason; the position is added by `text()`, which the next test
        // checks.
        std::string message = k.strategy ? parse_de_strategy(k.text).error().message
                                         : parse_de_control(k.text).error().message;
        EXPECT_EQ(message, k.message) << k.text;
    }
}

TEST(ConfigDe, TextEntriesEndWithWhereReadingStopped) {
    // A union that matches no form was read to its end.
    auto s = parse_de_strategy(R"("best2")");
    ASSERT_FALSE(s);
    // The quoted word is 7 characters long, so the column is that of its closing quote, counted
    // from 1.
    EXPECT_EQ(s.error().text(), std::string(no_strategy) + " at line 1 column 7");
    auto c = parse_de_control("{\"f\": 0.5}\n");
    ASSERT_FALSE(c);
    // The closing brace is character 10, and the newline after it does not move the reported
    // position.
    EXPECT_EQ(c.error().text(), std::string(no_control) + " at line 1 column 10");
    auto m = parse_de_control("[\n  0.5,\n  0.9,\n  0.1,\n  1\n]");
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().text(), std::string(no_control) + " at line 6 column 1");
}

}  // namespace test_config_de
