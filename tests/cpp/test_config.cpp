/*
 * Builds JSON settings texts from small string helpers, feeds them to `read_run` and
 * `read_settings`, and checks the typed record, the error or the normalised text that comes back.
 * The helpers splice their arguments in as raw text, so the same builders yield valid and
 * deliberately broken input. `read_run` gives a record or an error with message, path and
 * position; `read_settings` gives the record together with a text that lacks the stop settings.
 * The tests share constant strings and no mutable state, so their order does not matter. The last
 * two strain the reader with damaged text and with very deep nesting.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "config/run.hpp"
#include "config_support.hpp"
#include "text_fuzz.hpp"

namespace test_config {

using namespace brenvald;
using namespace brenvald::config;

namespace {

// Complete enough to pass the reader, so a failure in a test that splices it in comes from the
// part under test.
const std::string real_genome = R"({"type": "real", "bounds": [[-5, 5], [-5, 5]]})";
// Leaves out optional settings such as the seed and the initial genomes, which lets a test check
// that they read as unset.
const std::string ga =
    R"({"type": "ga", "population_size": 50, "select": {"type": "tournament", "size": 3}, )"
    R"("crossover": {"type": "uniform"}, "mutate": {"type": "bit_flip", "rate": 0.1}})";

// `rest` holds whole members, key included, while `algorithm` and `objectives` are bare values.
// Nothing is escaped or checked, so a caller can pass broken JSON, a second "seed" member or a
// value of the wrong type.
std::string root(const std::string& algorithm, const std::string& rest = R"("stop": {})",
                 const std::string& objectives = R"(["minimize"])") {
    std::string s = "{\"genome\": " + real_genome + ", \"algorithm\": " + algorithm +
                    ", \"objectives\": " + objectives;
    // An empty `rest` must drop the comma as well: `root(ga, "")` is then valid JSON without a
    // "stop" and fails with the missing field, where a dangling comma would fail earlier as a
    // syntax error.
    if (!rest.empty()) s += ", " + rest;
    return s + "}";
}

// `stop` is the bare value, so `with_stop("null")` gives `"stop": null`, which is not the same as
// having no stop at all.
std::string with_stop(const std::string& stop) { return root(ga, "\"stop\": " + stop); }

// The island under test comes second, after a valid `ga`, so it is element 1 of the list that is
// read.
std::string islands(const std::string& island) {
    return root(R"({"type": "islands", "islands": [)" + ga + ", " + island + "]}");
}

// Every registered type, in the registry's order, as the reader lists them.
const std::string algorithm_tags = [] {
    std::string s = "one of ";
    for (const auto& e : registry::entries) {
        // "one of " is 7 characters long, so the size exceeds 7 only once a name has been added.
        // The first name therefore gets no comma in front and each later one does.
        if (s.size() > 7) s += ", ";
        s += "`" + std::string(e.name) + "`";
    }
    return s;
}();

// A numeric tag one past the last row, and the reader's refusal of it.
const std::string past_the_last = std::to_string(std::size(registry::entries));
// Both strings follow the size of the table, so adding a row does not break the tests: with N rows
// the tag N is refused with the range 0 <= i < N. This one must stay below `past_the_last`, since
// constants in one source file are initialised from top to bottom.
const std::string past_the_last_refused = "invalid value: integer `" + past_the_last +
                                          "`, expected variant index 0 <= i < " + past_the_last;

}  // namespace

// Covers one value of each kind in a single text: set and unset stop limits, a tagged genome, a
// tagged algorithm with tagged parts, and both spellings of an objective.
TEST(ConfigRun, ReadsAWholeRoot) {
    auto r = read_run(root(ga, R"("stop": {"generations": 100, "target": 0, "seconds": 1.5})",
                           R"(["minimize", "maximize", {"maximize": null}])"));
    // An ASSERT, because the lines below dereference `r`. The streamed message is evaluated only
    // when the check fails, so `error()` is not called on a good result.
    ASSERT_TRUE(r) << message(r.error());
    // The variant index follows the order of the type names: `binary` is 0, `integer` 1 and `real`
    // 2.
    EXPECT_EQ(r->genome.index(), 2u);
    EXPECT_EQ(std::get<config::genome::Real>(r->genome).bounds,
              (std::vector<std::pair<double, double>>{{-5, 5}, {-5, 5}}));
    ASSERT_EQ(r->algorithm.index(), 0u);
    const Ga& g = std::get<Ga>(r->algorithm);
    EXPECT_EQ(g.population_size, 50u);
    // A setting that is left out reads as an empty optional, not as zero, so the caller can tell
    // "not given" from a given 0.
    EXPECT_FALSE(g.seed);
    EXPECT_EQ(std::get<select::Tournament>(g.select).size, 3u);
    EXPECT_FALSE(g.initial_genomes);
    // The bare word and the one-key object with null mean the same, so the second and third
    // objectives are equal.
    EXPECT_EQ(r->objectives, (std::vector<Objective>{Objective::minimize, Objective::maximize,
                                                     Objective::maximize}));
    EXPECT_EQ(r->stop.generations, 100u);
    EXPECT_FALSE(r->stop.evaluations);
    // An integer target reads as the float.
    EXPECT_EQ(r->stop.target, 0.0);
    EXPECT_EQ(r->stop.seconds, 1.5);
    EXPECT_FALSE(r->stop.stagnation);
}

// The same settings may be written in several ways: an object with its keys in any order, an array
// with the values in field order, and a tag given by name or, in some places, by number.
TEST(ConfigRun, AcceptedForms) {
    // In the array form of a stop the values are generations, evaluations, target, seconds and
    // stagnation, so `[null, 5, -1.5, 2, 0]` sets 5 evaluations, a target of -1.5, 2 seconds and a
    // stagnation of 0. In the array form of a tagged value the tag comes first. The "type" key may
    // also stand last in its object, as in the case with `swap`.
    const std::string cases[] = {
        with_stop("{}"),
        with_stop(R"({"generations": null, "evaluations": null, "target": null})"),
        with_stop("[null, 5, -1.5, 2, 0]"),
        root(ga, R"("stop": {})", "[]"),
        root(R"({"type": "bo"})"),
        root(R"({"population_size": 50, "select": [0, 2], "crossover": ["none"], )"
             R"("mutate": ["swap", 1], "type": "ga"})"),
        root(R"(["pso", null, 1, null])"),
        root(R"({"type": "continuation", "algorithm": {"type": "continuation", "algorithm": )"
             R"({"type": "lbfgsb"}, "stages": 1}, "stages": 2})"),
        islands(R"({"type": "islands", "islands": [{"type": "nsga2", "population_size": 8, )"
                R"("variation": {"crossover": {"type": "none"}, "mutate": {"type": "hoist"}}}]})"),
        islands(R"({"type": 10})"),
        islands(R"(["sms_emoa", 10, null, null, [["none"], ["hoist"], null, null, null]])"),
        "[" + real_genome + ", " + ga + ", [\"maximize\"], {}]",
        " \n" + with_stop("{}") + "\n\t ",
    };
    for (const auto& c : cases) {
        auto r = read_run(c);
        EXPECT_TRUE(r) << c << "\n" << (r ? "" : message(r.error()));
    }
    // A numeric tag is taken for an algorithm nested in another one, while the same `{"type": 10}`
    // as the root's own algorithm is an error, as the failure cases below show.
    auto nested = read_run(islands(R"({"type": 10})"));
    const auto& list = std::get<config::algorithm::Islands>(nested->algorithm).islands;
    // The size is asserted first because the next lines index the list.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].index(), 0u);
    // The numeric tag is also the index in the variant, so the tag 10 must give alternative 10.
    EXPECT_EQ(list[1].index(), 10u);
    // The two levels carry different stage counts, 3 outside and 1 inside, so a reader that mixed
    // them up would be noticed.
    auto deep = read_run(
        root(R"({"type": "continuation", "algorithm": {"type": "continuation", "algorithm": )"
             R"({"type": "lbfgsb"}, "stages": 1}, "stages": 3})"));
    const auto& outer = std::get<config::algorithm::Continuation>(deep->algorithm);
    EXPECT_EQ(outer.stages, 3u);
    const auto& inner = std::get<config::algorithm::Continuation>(*outer.algorithm);
    // `lbfgsb` is alternative 13, and it is reached through two levels of owned algorithms.
    EXPECT_EQ(inner.algorithm->index(), 13u);
}

// Pins the exact wording and path of reading errors, and with them the order of the checks: where
// a text has two faults, the expected message shows which one is met first.
TEST(ConfigRun, ReadingErrorsGiveTheirMessageAndPath) {
    struct Case {
        std::string text;
        // The bare reason, without the path and position that `message()` adds around it.
        std::string message;
        // Dotted keys and `[i]` indexes from the root, with `.` for the root itself and `?` for a
        // step whose key could not be read.
        std::string path;
    };
    // A missing or duplicate field is reported at the object that holds it, but an unknown field
    // of the root or the stop at its own name. 18446744073709551616 is 2^64, one more than a u64
    // holds, so it is read as a floating point number and refused for its type, unlike -5, which
    // is an integer out of range. Lengths of tagged arrays do not count the tag: `["pso", null]`
    // has length 1.
    const std::vector<Case> cases = {
        // The root.
        {root(ga, ""), "missing field `stop`", "."},
        {"{\"genome\": " + real_genome + "}", "missing field `algorithm`", "."},
        {"{}", "missing field `genome`", "."},
        {with_stop("null"), "invalid type: null, expected struct Stop", "stop"},
        {with_stop("5"), "invalid type: integer `5`, expected struct Stop", "stop"},
        {with_stop("[1, 2]"), "invalid length 2, expected struct Stop with 5 elements", "stop"},
        {with_stop("[1, 2, 3, 4, 5, 6]"), "invalid length 6, expected fewer elements in array",
         "stop"},
        {with_stop(R"({"generations": -5})"), "invalid value: integer `-5`, expected u64",
         "stop.generations"},
        {with_stop(R"({"generations": 10.0})"), "invalid type: floating point `10.0`, expected u64",
         "stop.generations"},
        {with_stop(R"({"evaluations": 18446744073709551616})"),
         "invalid type: floating point `1.8446744073709552e19`, expected u64", "stop.evaluations"},
        {with_stop(R"({"stagnation": "5"})"), "invalid type: string \"5\", expected u64",
         "stop.stagnation"},
        {with_stop(R"({"target": true})"), "invalid type: boolean `true`, expected f64",
         "stop.target"},
        {with_stop(R"({"seconds": [1]})"), "invalid type: sequence, expected f64", "stop.seconds"},
        {with_stop(R"({"generation": 5})"),
         "unknown field `generation`, expected one of `generations`, `evaluations`, `target`, "
         "`seconds`, `stagnation`",
         "stop.generation"},
        {with_stop(R"({"target": 1, "target": 2})"), "duplicate field `target`", "stop"},
        {root(ga, R"("stop": {})", R"(["maximise"])"),
         "unknown variant `maximise`, expected `maximize` or `minimize`", "objectives[0]"},
        {root(ga, R"("stop": {})", R"(["minimize", "Minimize"])"),
         "unknown variant `Minimize`, expected `maximize` or `minimize`", "objectives[1]"},
        {root(ga, R"("stop": {})", R"("minimize")"),
         "invalid type: string \"minimize\", expected a sequence", "objectives"},
        {root(ga, R"("stop": {})", "[1]"), "expected value", "objectives[0]"},
        {root(ga, R"("stop": {})", R"([{"maximize": {}}])"), "invalid type: map, expected unit",
         "objectives[0].maximize"},
        {root(ga, R"("stop": {})", R"(["minimize", {"minimize": 1}])"),
         "invalid type: integer `1`, expected unit", "objectives[1].minimize"},
        {root(ga, R"("stop": {})", R"([{"maximise": null}])"),
         "unknown variant `maximise`, expected `maximize` or `minimize`", "objectives[0]"},
        {root(ga, R"("stop": {}, "seed": 1)"),
         "unknown field `seed`, expected one of `genome`, `algorithm`, `objectives`, `stop`",
         "seed"},
        {"{\"genome\": " + real_genome + ", \"genome\": " + real_genome + "}",
         "duplicate field `genome`", "."},
        {"[" + real_genome + ", " + ga + ", []]",
         "invalid length 3, expected struct Run with 4 elements", "."},
        {"[" + real_genome + ", " + ga + ", [], {}, 5]",
         "invalid length 5, expected fewer elements in array", "."},
        {"5", "invalid type: integer `5`, expected struct Run", "."},
        {"null", "invalid type: null, expected struct Run", "."},
        {with_stop("{}") + " x", "trailing characters", "."},
        // The root is read before what follows it is looked at.
        {root(ga, "") + " x", "missing field `stop`", "."},
        {with_stop(R"({"generations": -5})") + "}", "invalid value: integer `-5`, expected u64",
         "stop.generations"},
        // The algorithm tag at the root.
        {root(R"({"population_size": 50})"), "missing field `type`", "algorithm"},
        {root("[]"), "missing field `type`", "algorithm"},
        {root(R"({"type": "ga", "type": "ga"})"), "duplicate field `type`", "algorithm"},
        {root(R"({"type": 0})"), "invalid type: integer `0`, expected field identifier",
         "algorithm"},
        {root(R"({"type": 10})"), "invalid type: integer `10`, expected field identifier",
         "algorithm"},
        {root(R"([2])"), "invalid type: integer `2`, expected field identifier", "algorithm"},
        {root(R"({"type": "Ga"})"), "unknown variant `Ga`, expected " + algorithm_tags,
         "algorithm"},
        {root("5"), "invalid type: integer `5`, expected internally tagged enum Algorithm",
         "algorithm"},
        {root("null"), "invalid type: null, expected internally tagged enum Algorithm",
         "algorithm"},
        // Inside the algorithm's settings the path stops at `algorithm`.
        {root(R"({"type": "ga", "population": 50})"),
         "unknown field `population`, expected one of `population_size`, `seed`, `select`, "
         "`crossover`, `mutate`, `crossover_rate`, `mutation_rate`, `scheme`, "
         "`parallel_breeding`, `initial_genomes`, `eliminate_duplicates`, "
         "`shuffled_tournaments`",
         "algorithm"},
        {root(R"({"type": "pso", "seed": 1, "seed": 2})"), "duplicate field `seed`", "algorithm"},
        {root(R"(["pso", null])"),
         "invalid length 1, expected struct variant Algorithm::Pso with 3 elements", "algorithm"},
        {root(R"(["pso", null, null, null, null])"),
         "invalid length 4, expected 3 elements in sequence", "algorithm"},
        {root(R"(["ga"])"), "invalid length 0, expected struct Ga with 10 elements", "algorithm"},
        {root(R"({"type": "islands"})"), "missing field `islands`", "algorithm"},
        {root(R"({"type": "islands", "islands": {}})"), "invalid type: map, expected a sequence",
         "algorithm"},
        {root(R"({"type": "continuation"})"), "missing field `algorithm`", "algorithm"},
        {root(R"({"type": "es", "inertia": 1})"),
         "unknown field `inertia`, expected one of `parents`, `offspring`, `recombination`, `rho`, "
         "`selection`, `step_sizes`, `initial_step`, `parallel_breeding`, `seed`, "
         "`initial_genomes`",
         "algorithm"},
        // Nested algorithms: numeric tags, the same messages, no deeper path.
        {islands(R"({"type": )" + past_the_last + "}"), past_the_last_refused, "algorithm"},
        {islands(R"({"type": -1})"), "invalid type: integer `-1`, expected field identifier",
         "algorithm"},
        {islands(R"({"type": 1.0})"),
         "invalid type: floating point `1.0`, expected field identifier", "algorithm"},
        {islands(R"({"type": "gaa"})"),
         "unknown variant `gaa`, expected " + algorithm_tags, "algorithm"},
        {islands(R"({"seed": 1})"), "missing field `type`", "algorithm"},
        {islands(R"("ga")"),
         "invalid type: string \"ga\", expected internally tagged enum Algorithm", "algorithm"},
        {islands(R"({"type": "ga", "populationsize": 5})"),
         "unknown field `populationsize`, expected one of `population_size`, `seed`, `select`, "
         "`crossover`, `mutate`, `crossover_rate`, `mutation_rate`, `scheme`, "
         "`parallel_breeding`, `initial_genomes`, `eliminate_duplicates`, "
         "`shuffled_tournaments`",
         "algorithm"},
        {root(R"({"type": "continuation", "algorithm": {"type": )" + past_the_last + "}}"),
         past_the_last_refused, "algorithm"},
        // The genome tag and its settings.
        {"{\"genome\": {\"type\": \"Real\"}}",
         "unknown variant `Real`, expected one of `binary`, `integer`, `real`, `permutation`, "
         "`adaptive_real`, `network`, `gp`",
         "genome"},
        {"{\"genome\": {\"type\": 2}}", "invalid type: integer `2`, expected variant identifier",
         "genome"},
        {"{\"genome\": {\"type\": \"binary\"}}", "missing field `length`", "genome"},
        {"{\"genome\": null}", "invalid type: null, expected internally tagged enum Genome",
         "genome"},
        // Syntax errors carry the path being read.
        {with_stop(R"({"generations": 1.})"), "invalid number", "stop.generations"},
        {root(R"({"type": "ga", "seed": tru})"), "expected ident", "algorithm.seed"},
        // Where a key is due the step cannot be named.
        {"{", "EOF while parsing an object", "?"},
        {"{genome: 1}", "key must be a string", "?"},
        {with_stop(R"({"generations": 1,})"), "trailing comma", "stop.?"},
        {root(R"({"type": "ga" "seed": 1})"), "expected `,` or `}`", "algorithm.?"},
    };
    for (const auto& c : cases) {
        auto r = read_run(c.text);
        // Stops at the first text that is wrongly accepted, since there is no error to inspect
        // then; the text is printed to tell which case it was.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().path, c.path) << c.text;
        // Every reading error of the settings text carries its position.
        ASSERT_TRUE(r.error().position) << c.text;
    }
}

// Checks the full sentence a user sees, which joins path, reason, line and column.
TEST(ConfigRun, MessageNamesPathAndPosition) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {R"({"genome": {"type": "binary", "length": 8}, "algorithm": {"type": "bo"},
"objectives": ["minimize"], "stop": {"generations": -5}})",
         "invalid setting `stop.generations`: invalid value: integer `-5`, expected u64 "
         "at line 2 column 54"},
        {R"({"genome": {"type": "binary", "length": 8}, "algorithm": {"type": "ga", "x": 1}, "objectives": []})",
         "invalid setting `algorithm`: unknown field `x`, expected one of `population_size`, "
         "`seed`, `select`, `crossover`, `mutate`, `crossover_rate`, `mutation_rate`, `scheme`, "
         "`parallel_breeding`, `initial_genomes`, `eliminate_duplicates`, "
         "`shuffled_tournaments` at line 1 column 79"},
        {R"({"genome": {"type": "binary", "length": 8}, "algorithm": {"type": "bo"}, "objectives": []})",
         "invalid setting `.`: missing field `stop` at line 1 column 90"},
        {"", "invalid setting `.`: EOF while parsing a value at line 1 column 0"},
        {std::string(200, '['), "invalid setting `" +
                                    [] {
                                        std::string p;
                                        // Of the 200 brackets 127 are opened, each adding one
                                        // `[0]` to the path, and the 128th exceeds the limit,
                                        // hence column 128.
                                        for (int k = 0; k < 127; ++k) p += "[0]";
                                        return p;
                                    }() +
                                    "`: recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& c : cases) {
        auto r = read_run(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(message(r.error()), c.message);
    }
}

// Two texts that mean the same settings must give the same normalised text, whatever their layout,
// so that the texts can be compared as strings.
TEST(ConfigSettingsText, LeavesOutTheStopAndSortsKeys) {
    const std::string a =
        R"({"stop": {"generations": 5}, "objectives": ["minimize"],
            "algorithm": {"type": "ga", "population_size": 50, "crossover_rate": 1e3,
                          "scheme": {"type": "generational", "elitism": 1},
                          "select": {"type": "random"}, "crossover": {"type": "none"},
                          "mutate": {"type": "hoist"}},
            "genome": {"type": "real", "bounds": [[-5, 5.0], [-1e-7, 0.1]]}})";
    auto s = read_settings(a);
    ASSERT_TRUE(s) << message(s.error());
    // Integers and floating point numbers stay distinct: `-5` is kept without a point and `5.0`
    // with it, while `1e3` is rewritten as `1000.0`. A key that is a prefix of another sorts
    // before it, so "crossover" precedes "crossover_rate".
    EXPECT_EQ(s->text,
              "{\"algorithm\":{\"crossover\":{\"type\":\"none\"},\"crossover_rate\":1000.0,"
              "\"mutate\":{\"type\":\"hoist\"},\"population_size\":50,"
              "\"scheme\":{\"elitism\":1,\"type\":\"generational\"},"
              "\"select\":{\"type\":\"random\"},\"type\":\"ga\"},"
              "\"genome\":{\"bounds\":[[-5,5.0],[-1e-7,0.1]],\"type\":\"real\"},"
              "\"objectives\":[\"minimize\"]}");
    EXPECT_EQ(std::get<Ga>(s->run.algorithm).crossover_rate, 1000.0);
    // Key order, spacing and stop settings do not change the text.
    const std::string b =
        R"({"genome":{"bounds":[[-5,5.0],[-1e-7,0.1]],"type":"real"},"algorithm":{"scheme":)"
        R"({"elitism":1,"type":"generational"},"type":"ga","crossover_rate":1000.0,)"
        R"("mutate":{"type":"hoist"},"crossover":{"type":"none"},"select":{"type":"random"},)"
        R"("population_size":50},"objectives":["minimize"],"stop":{}})";
    // The two inputs also spell one number differently, `1e3` and `1000.0`, and still agree.
    EXPECT_EQ(read_settings(b)->text, s->text);
    // A nested "stop" stays.
    auto nested = read_settings(
        root(R"({"type": "bo", "acquisition": {"type": "expected_improvement", "stop": 1}})",
             R"("stop": {"generations": 1})"));
    ASSERT_TRUE(nested);
    // The text is made from the JSON rather than from the record: expected improvement has no
    // setting called "stop", and yet the key is kept here.
    EXPECT_NE(nested->text.find("{\"stop\":1,\"type\":\"expected_improvement\"}"),
              std::string::npos);
    // Only the root's stop mentions "generations", so its absence shows that this stop was removed
    // while the nested one stayed.
    EXPECT_EQ(nested->text.find("generations"), std::string::npos);
}

TEST(ConfigSettingsText, ArrayRootLeavesOutItsStopToo) {
    // Written as an array, the root's fourth value is its stop: the settings
    // text leaves it out as it does the "stop" member of the object form.
    const std::string object = with_stop(R"({"generations": 10})");
    // The limits differ, 99 here and 10 in the object, so a stop leaking into either text would
    // make the two unequal.
    const std::string array =
        "[" + real_genome + ", " + ga + ", [\"minimize\"], {\"generations\": 99}]";
    auto o = read_settings(object);
    auto a = read_settings(array);
    ASSERT_TRUE(o);
    ASSERT_TRUE(a) << message(a.error());
    EXPECT_EQ(a->text.find("generations"), std::string::npos);
    // Equality also means that the array form is written out as an object with named keys.
    EXPECT_EQ(a->text, o->text);
    // The stop is missing from the text only; the record beside it still holds the value.
    EXPECT_EQ(a->run.stop.generations, 99u);
}

// An error within the stop counts even though the stop is not part of the settings text.
TEST(ConfigSettingsText, FailsLikeTheReader) {
    for (const std::string& text : {with_stop("null"), with_stop(R"({"generations": 1,})"),
                                    std::string("{"), with_stop("{}") + " x", root(ga, "") + "]"}) {
        auto s = read_settings(text);
        ASSERT_FALSE(s) << text;
        // Compares whole messages, so path and position must agree as well as the reason.
        EXPECT_EQ(message(s.error()), message(read_run(text).error()));
    }
    // A fixed expectation besides the comparison, which alone would pass if both readers were
    // wrong in the same way.
    EXPECT_EQ(message(read_settings("{").error()),
              "invalid setting `?`: EOF while parsing an object at line 1 column 1");
}

// `with_member` must put the new key at its sorted place, not at the end, or the result would no
// longer be in normalised form.
TEST(ConfigSettingsText, AMemberBesideTheSettingsStandsInByteOrder) {
    auto s = read_settings(with_stop(R"({"generations": 10})"));
    ASSERT_TRUE(s);
    auto kept = json::parse(R"({"space": [{"name": "n", "low": 1, "high": 2.0}], "b": true})");
    ASSERT_TRUE(kept);
    const std::string text = with_member(s->text, "described", kept->root());
    // Between "algorithm" and "genome", its own keys sorted, its numbers as written.
    const auto at = text.find(
        R"(,"described":{"b":true,"space":[{"high":2.0,"low":1,"name":"n"}]},"genome":)");
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(R"({"algorithm":)"), 0u) << text;
    auto again = json::parse(text);
    ASSERT_TRUE(again);
    // Normalising the text again changes nothing, which proves that the inserted member was
    // written in the same form as the rest.
    EXPECT_EQ(settings_text(again->root()), text);
}

TEST(ConfigFuzz, MutatedSettingsNeverCrash) {
    // Mixes object and array forms, a numeric tag, nulls, a negative exponent and nesting, so that
    // damage can reach many branches of the reader.
    const std::string valid = root(
        R"({"type": "islands", "islands": [)" + ga + R"(,
            ["continuation", {"type": 13, "memory": 5}, 2, null, "point"]],
            "topology": "ring"})",
        R"("stop": {"generations": 100, "target": -1.5e-3})",
        R"(["minimize", {"maximize": null}])");
    // If the starting text were refused, nearly every round would test only the failure path.
    ASSERT_TRUE(read_settings(valid));
    // The constant seed gives the same sequence in each run, so a failing round can be repeated.
    std::mt19937_64 g(99);
    // Mostly JSON punctuation, digits and letters of its literals, which keeps many damaged texts
    // close to valid; random bytes would mostly fail at once.
    const char alphabet[] = "{}[]\",:\\-.e019 \ntfn\"type\"";
    int accepted = 0;
    for (int round = 0; round < 10000; ++round) {
        // Each round starts again from the valid text, so damage does not pile up.
        std::string text = valid;
        text_fuzz::damage(text, g, alphabet, 3, 6);
        auto s = read_settings(text);
        if (s) {
            ++accepted;
            // The settings text is itself JSON that reads back the same.
            auto again = json::parse(s->text);
            ASSERT_TRUE(again) << s->text;
            EXPECT_EQ(settings_text(again->root()), s->text);
        } else {
            EXPECT_FALSE(message(s.error()).empty());
            // Even for arbitrary damage the error must say where reading stopped.
            EXPECT_TRUE(s.error().position) << text;
        }
    }
    // Guards the test itself: without enough accepted texts the round-trip check above would
    // hardly run.
    EXPECT_GT(accepted, 10);
}

namespace {

// Takes and returns `void*` so that it can be handed over as a thread's entry function. The
// outcome travels through `out`, which must point to a bool that outlives the call.
void* read_deepest(void* out) {
    // Algorithms nested as deep as the text allows, each level a record.
    std::string alg = R"({"type": "lbfgsb"})";
    // The root object, 125 continuations and the innermost `lbfgsb` make 127 nested levels, the
    // most that is accepted, since a 128th is refused.
    for (int k = 0; k < 125; ++k)
        alg = R"({"type": "continuation", "stages": 1, "algorithm": )" + alg + "}";
    auto r = read_settings(root(alg));
    *static_cast<bool*>(out) = r.has_value();
    return nullptr;
}

}  // namespace

// The stack used per level grows with the reader's local variables, so a change there can break
// this test without changing any result.
TEST(ConfigRun, DeepestSettingsFitASmallStack) {
    // The reader recurses once per nesting level, and the levels are bounded:
    // the deepest settings read within a 2 MiB thread stack.
    bool ok = false;
    // A fatal failure inside the helper only returns from the helper; this macro also ends the
    // test, so `ok` is not judged after a thread that did not run properly.
    ASSERT_NO_FATAL_FAILURE(config_test::on_small_stack(read_deepest, ok));
    EXPECT_TRUE(ok);
}

}  // namespace test_config
