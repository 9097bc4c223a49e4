// Genome settings: the seven genome kinds, the tree genome's record and its init.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/genome.hpp"
#include "config_support.hpp"

namespace test_config_genome {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

namespace {

// A small set from which trees can be made: one type, a function `add` taking two arguments of it,
// and a terminal `x` that ends a branch. The spaces make it differ from the compact written form,
// so the expected texts below are built by parsing this and writing it again.
const std::string primitives =
    R"({"types": ["f"], "primitives": [{"name": "add", "value": {"Math": "Add"}, "args": [0, 0], "returns": 0}, )"
    R"({"name": "x", "value": {"Math": {"Variable": 0}}, "args": [], "returns": 0}], "constants": [], "root": 0})";

// Builds a tree genome whose set is valid, so that a failure has to come from the rest. The rest
// must hold at least one member and start without a comma, because one is already placed before
// it.
std::string gp_with(const std::string& rest) {
    return R"({"type": "gp", "primitives": )" + primitives + ", " + rest + "}";
}

// Reads the genome as part of a whole run, with a `bo` algorithm that needs no further settings.
// The error is handed on unchanged, so its path and position are those of the run and the tests
// can check them.
std::expected<Genome, json::ReadError> read_genome(const std::string& genome) {
    auto r = read_run(root_with(R"({"type": "bo"})", genome));
    if (!r) return std::unexpected(r.error());
    return std::move(r->genome);
}

}  // namespace

TEST(ConfigGenome, Reads) {
    struct Case {
        std::string text;
        std::string written;
    };
    // The reader checks types and shapes but not whether the numbers make sense: a length of 0,
    // bounds from 1.5 down to -2, a step of -1 and depths [6, 2] are all read and written back.
    // Integers given for real settings come back with a decimal point, 0 as 0.0. The integer
    // bounds are the two ends of i64, which would lose digits if they passed through a double. An
    // init tag of 2 counts from zero through `full`, `grow` and `ramped_half_and_half`.
    const Case cases[] = {
        {R"({"type": "binary", "length": 10})", R"({"type":"binary","length":10})"},
        {R"({"length": 0, "type": "binary"})", R"({"type":"binary","length":0})"},
        {R"({"type": "real", "bounds": []})", R"({"type":"real","bounds":[]})"},
        {R"({"type": "real", "bounds": [[0, 1], [1.5, -2]]})",
         R"({"type":"real","bounds":[[0.0,1.0],[1.5,-2.0]]})"},
        {R"({"type": "integer", "bounds": [[-9223372036854775808, 9223372036854775807]]})",
         R"({"type":"integer","bounds":[[-9223372036854775808,9223372036854775807]]})"},
        {R"(["permutation", 12])", R"({"type":"permutation","length":12})"},
        {R"({"type": "adaptive_real", "bounds": [[0, 1]], "initial_step": -1})",
         R"({"type":"adaptive_real","bounds":[[0.0,1.0]],"initial_step":-1.0})"},
        {R"(["network", 3, 1])", R"({"type":"network","inputs":3,"outputs":1})"},
        {gp_with(R"("max_depth": 6, "max_size": 50, "init": {"type": "grow", "depths": [2, 6]})"),
         R"({"type":"gp","primitives":)" + json::to_text(json::parse(primitives)->root()) +
             R"(,"max_depth":6,"max_size":50,"init":{"type":"grow","depths":[2,6]}})"},
        // Inside the genome value the init tag may be an index.
        {gp_with(R"("init": {"type": 2, "depths": [6, 2]}, "max_size": 0, "max_depth": 0)"),
         R"({"type":"gp","primitives":)" + json::to_text(json::parse(primitives)->root()) +
             R"(,"max_depth":0,"max_size":0,"init":{"type":"ramped_half_and_half","depths":[6,2]}})"},
        {R"(["gp", [["f"], [["x", {"User": 0}, [], 0]], [], 0], 4, 9, ["full", [1, 1]]])",
         R"({"type":"gp","primitives":{"types":["f"],"primitives":[{"name":"x","value":{"User":0},"args":[],"returns":0}],"constants":[],"root":0},"max_depth":4,"max_size":9,"init":{"type":"full","depths":[1,1]}})"},
    };
    for (const auto& c : cases) {
        auto r = read_genome(c.text);
        // Ends the test on the first text that is refused, before the result is dereferenced, and
        // prints that text with the error.
        ASSERT_TRUE(r) << c.text << "\n" << message(r.error());
        EXPECT_EQ(json::to_text(*r), c.written) << c.text;
        // Both entry points read the same.
        auto t = parse_genome(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(json::to_text(*t), c.written);
    }
    // The written text does not show how a value is held, so the fields are looked at directly
    // here and for the tree genome below.
    auto integer = read_genome(R"({"type": "integer", "bounds": [[-3, 4], [0, 0]]})");
    ASSERT_TRUE(integer);
    EXPECT_EQ(std::get<config::genome::Integer>(*integer).bounds,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{-3, 4}, {0, 0}}));
    // Each level may pick its own form: here an init in array form sits inside a genome in map
    // form.
    auto gp = read_genome(
        gp_with(R"("max_depth": 6, "max_size": 50, "init": ["ramped_half_and_half", [2, 5]])"));
    ASSERT_TRUE(gp);
    // A reference into `gp`, so it is good only as long as that result lives.
    const Gp& g = std::get<Gp>(*gp);
    EXPECT_EQ(g.max_depth, 6u);
    EXPECT_EQ(g.max_size, 50u);
    EXPECT_EQ(std::get<init::RampedHalfAndHalf>(g.init).depths,
              (std::pair<std::uint64_t, std::uint64_t>{2, 5}));
}

TEST(ConfigGenome, Failures) {
    // Complete and valid by itself, which leaves the added `seed` as the only reason for its case
    // to fail.
    const std::string gp_rest =
        R"("max_depth": 6, "max_size": 50, "init": {"type": "full", "depths": [2, 6]})";
    // Each case gives a text, its message and the path, which is `genome` however deep the fault
    // lies. 2^63 is one too large for i64 but is still parsed as an integer, so it is an invalid
    // value and not a floating point number. A pair that is too short and one that is too long get
    // different messages. The genome's own tag must be a name, while an init tag may be 0 to 2: 3
    // is out of range, and -1 is no identifier at all. Cases ending in a bare 0 for `init` would
    // fail there too, so they show that the primitives are read first.
    const Fail cases[] = {
        {R"({"type": "binary", "length": 10.0})",
         "invalid type: floating point `10.0`, expected usize", "genome"},
        {R"({"type": "binary", "length": -1})", "invalid value: integer `-1`, expected usize",
         "genome"},
        {R"({"type": "Real"})",
         "unknown variant `Real`, expected one of `binary`, `integer`, `real`, `permutation`, "
         "`adaptive_real`, `network`, `gp`",
         "genome"},
        {R"({"type": 2, "bounds": []})", "invalid type: integer `2`, expected variant identifier",
         "genome"},
        {R"([2, []])", "invalid type: integer `2`, expected variant identifier", "genome"},
        {R"({"type": "integer", "bounds": [[0.0, 1]]})",
         "invalid type: floating point `0.0`, expected i64", "genome"},
        {R"({"type": "integer", "bounds": [[0, 9223372036854775808]]})",
         "invalid value: integer `9223372036854775808`, expected i64", "genome"},
        {R"({"type": "real", "bounds": [[0, 1, 2]]})",
         "invalid length 3, expected 2 elements in sequence", "genome"},
        {R"({"type": "real", "bounds": [[0]]})", "invalid length 1, expected a tuple of size 2",
         "genome"},
        {R"({"type": "real", "bounds": [5]})",
         "invalid type: integer `5`, expected a tuple of size 2", "genome"},
        {R"({"type": "real", "bounds": {}})", "invalid type: map, expected a sequence", "genome"},
        {R"({"type": "real", "bounds": [["0", 1]]})", "invalid type: string \"0\", expected f64",
         "genome"},
        {R"({"type": "adaptive_real", "initial_step": 0.1})", "missing field `bounds`", "genome"},
        {R"({"type": "adaptive_real", "bounds": []})", "missing field `initial_step`", "genome"},
        {R"({"type": "adaptive_real", "step": 1})",
         "unknown field `step`, expected `bounds` or `initial_step`", "genome"},
        {R"({"type": "binary", "bits": 1})", "unknown field `bits`, expected `length`", "genome"},
        {R"({"type": "network", "inputs": 1, "inputs": 1})", "duplicate field `inputs`", "genome"},
        {R"(["network", 3])",
         "invalid length 1, expected struct variant Genome::Network with 2 elements", "genome"},
        {R"(["binary", 8, 9])", "invalid length 2, expected 1 element in sequence", "genome"},
        {R"(["binary"])", "invalid length 0, expected struct variant Genome::Binary with 1 element",
         "genome"},
        {gp_with(gp_rest + R"(, "seed": 1)"),
         "unknown field `seed`, expected one of `primitives`, `max_depth`, `max_size`, `init`",
         "genome"},
        {gp_with(R"("max_depth": 6, "max_size": 50)"), "missing field `init`", "genome"},
        {R"({"type": "gp", "max_depth": 6})", "missing field `primitives`", "genome"},
        {R"({"type": "gp", "primitives": 5})", "invalid type: integer `5`, expected struct Raw",
         "genome"},
        {R"(["gp", [["f"], [["x", {"User": 0}, [], 0]], [], 0], 5])",
         "invalid length 2, expected struct Gp with 4 elements", "genome"},
        {R"(["gp", [["f"], [["x", {"User": 0}, [], 0]], [], 0], 5, 5, ["full", [1, 2]], 1])",
         "invalid length 5, expected 4 elements in sequence", "genome"},
        {gp_with(R"("max_depth": 6, "max_size": 50, "init": {"type": "full"})"),
         "missing field `depths`", "genome"},
        {gp_with(R"("max_depth": 6, "max_size": 50, "init": {"type": 3, "depths": [1, 2]})"),
         "invalid value: integer `3`, expected variant index 0 <= i < 3", "genome"},
        {gp_with(R"("max_depth": 6, "max_size": 50, "init": {"type": -1})"),
         "invalid type: integer `-1`, expected variant identifier", "genome"},
        {gp_with(R"("max_depth": 6, "max_size": 50, "init": {"type": 1.0})"),
         "invalid type: floating point `1.0`, expected variant identifier", "genome"},
        {gp_with(R"("max_depth": 6, "max_size": 50, "init": {"type": "Full"})"),
         "unknown variant `Full`, expected one of `full`, `grow`, `ramped_half_and_half`",
         "genome"},
        {gp_with(R"("max_depth": 6, "max_size": 50, "init": {"type": "full", "depth": 1})"),
         "unknown field `depth`, expected `depths`", "genome"},
        {gp_with(R"("max_depth": 6, "max_size": 50, "init": {"type": "full", "depths": [1, -2]})"),
         "invalid value: integer `-2`, expected usize", "genome"},
        {gp_with(R"("max_depth": 6, "max_size": 50, "init": ["grow"])"),
         "invalid length 0, expected struct variant Init::Grow with 1 element", "genome"},
        {gp_with(R"("max_depth": 6, "max_size": 50, "init": 3)"),
         "invalid type: integer `3`, expected internally tagged enum Init", "genome"},
        {R"({"type": "binary", "type": "binary", "length": 1})", "duplicate field `type`",
         "genome"},
        {"null", "invalid type: null, expected internally tagged enum Genome", "genome"},
        // The set is validated as it is read.
        {R"(["gp", [["f"], [], [], 0], 4, 9, ["full", [1, 1]]])",
         "invalid setting `primitives`: no tree can be made of the types [\"f\"]: each needs a "
         "terminal, constants, or a function whose arguments can be made",
         "genome"},
        {R"(["gp", [["f"], [["x", {"Math": "Add"}, [], 0]], [[0, {"Choice": []}]], 0], 4, 9, 0])",
         "invalid setting `constants`: the values must be finite, and at least one, got []",
         "genome"},
        {R"(["gp", [["f"], [["x", "Add", [], 0]], [], 0], 4, 9, 0])",
         "unknown variant `Add`, expected one of `Math`, `Logic`, `User`", "genome"},
        {R"(["gp", [["f"], [["x", "Math", [], 0]], [], 0], 4, 9, 0])",
         "invalid type: unit variant, expected newtype variant", "genome"},
        {R"(["gp", [[], [], [], 0], 4, 9, 0])",
         "invalid setting `primitives`: a set needs 1 to 2^16 types, got 0", "genome"},
        {R"({"length": 1})", "missing field `type`", "genome"},
    };
    for (const auto& c : cases) {
        auto r = read_genome(c.text);
        // Must stop the test on success, because the lines after it take the error, which exists
        // only when reading failed.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().path, c.path) << c.text;
        // Only the presence of a position is checked here. What it points at is checked in the
        // next test, through the text entry.
        EXPECT_TRUE(r.error().position) << c.text;
        // The text entry gives the same message.
        auto t = parse_genome(c.text);
        ASSERT_FALSE(t) << c.text;
        // The path is not compared for this entry, only the message.
        EXPECT_EQ(t.error().message, c.message) << c.text;
    }
}

TEST(ConfigGenome, TextEntryEndsWithWhereReadingStopped) {
    // The tree binding's description: a failure among the record's fields
    // stops at the end of the record, one in its tag where the tag ends.
    auto length = parse_genome(R"({"type": "binary", "length": 10.0})");
    ASSERT_FALSE(length);
    // Column 34 is the closing brace, the last character of the text. The value 10.0 itself starts
    // at column 30.
    EXPECT_EQ(length.error().text(),
              "invalid type: floating point `10.0`, expected usize at line 1 column 34");
    auto init = parse_genome(gp_with("\"max_depth\": 6,\n\"max_size\": 50\n"));
    ASSERT_FALSE(init);
    EXPECT_EQ(init.error().text(), "missing field `init` at line 3 column 1");
    auto tag = parse_genome(R"({"type": "Real"})");
    ASSERT_FALSE(tag);
    // The closing quote of "Real" is at column 15 and the brace at 16: an unknown tag is refused
    // without reading on to the end of the record.
    EXPECT_EQ(tag.error().text(),
              "unknown variant `Real`, expected one of `binary`, `integer`, `real`, `permutation`, "
              "`adaptive_real`, `network`, `gp` at line 1 column 15");
}

}  // namespace test_config_genome
