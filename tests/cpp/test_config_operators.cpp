// Selection, crossover, mutation, replacement-scheme and variation settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/operators.hpp"
#include "config_support.hpp"

namespace test_config_operators {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

namespace {

// Names as the reader lists them in an "unknown variant" message, in the order of their numeric
// tags: `tournament` is 0, `random` is 5, `tarpeian` is 8. The text takes part in expected
// messages, so a new selection must be added here at its own position, and the range message for
// tag 9 in the Failures test moves with it.
const char* select_names =
    "one of `tournament`, `rank`, `roulette`, `stochastic_universal_sampling`, `truncation`, "
    "`random`, `lexicographic_tournament`, `double_tournament`, `tarpeian`";
// Thirteen names in tag order, from `uniform` at 0 to `differential_evolution` at 12, which is why
// tag 13 is the first one refused below. `uniform`, `point` and `subtree` are also mutation names,
// but with other tags.
const char* crossover_names =
    "one of `uniform`, `point`, `none`, `simulated_binary`, `blend`, `arithmetic`, `order`, "
    "`partially_mapped`, `cycle`, `edge_recombination`, `subtree`, `one_point`, "
    "`differential_evolution`";
// Fifteen names in tag order: `gaussian` is 2, `hoist` is 11 and `mutations` is 14. The tests use
// these numbers both as input tags and as expected variant indexes, so reordering the names means
// changing those numbers too.
const char* mutate_names =
    "one of `bit_flip`, `uniform`, `gaussian`, `polynomial`, `swap`, `inversion`, `insertion`, "
    "`scramble`, `self_adaptive`, `subtree`, `point`, `hoist`, `shrink`, `constant`, `mutations`";

// One operator value in its place in a "ga" record, and the compact text of
// the record read back.
enum class Member { select, crossover, mutate, scheme };

// Puts raw JSON text in the slot named by m and fills the slots before it with the known good
// values, so that a failure comes from the value under test. The value is pasted in unquoted: a
// JSON string must bring its own quotes, as in "\"x\"". The scheme is passed as a whole member,
// with its key, while the three operators are passed as bare values.
std::string ga_around(Member m, const std::string& value) {
    switch (m) {
        case Member::select:
            return ga_with(value);
        case Member::crossover:
            return ga_with(select_ok, value);
        case Member::mutate:
            return ga_with(select_ok, crossover_ok, value);
        case Member::scheme:
            return ga_with(select_ok, crossover_ok, mutate_ok, "\"scheme\": " + value);
    }
    // Reached only if m holds a number outside the four enumerators; without it such a call would
    // run off the end of a function that must return a string.
    return {};
}

// Writes a single member back, not the whole record, so an expected text stays short and does not
// change when another part of the record does.
std::string written(Member m, const Ga& g) {
    switch (m) {
        case Member::select:
            return json::to_text(g.select);
        case Member::crossover:
            return json::to_text(g.crossover);
        case Member::mutate:
            return json::to_text(g.mutate);
        case Member::scheme:
            return json::to_text(g.scheme);
    }
    return {};
}

// A value that must be accepted. The written text is compared character by character, so it must
// be compact JSON in the writer's own field order and number format, however the input was laid
// out.
struct OpRead {
    Member member;
    std::string value;
    std::string written;
};

// Runs a table of accepted values through the full algorithm reader and compares what is written
// back. The input text is added to a mismatch, since the cases share one source line.
void expect_operator_reads(std::span<const OpRead> cases) {
    for (const auto& c : cases) {
        auto r = read_algorithm(ga_around(c.member, c.value));
        if (!r) {
            // A refused value is recorded as a failure but does not end the loop. The continue
            // also keeps the code below from taking a record out of a result that holds an error.
            ADD_FAILURE() << c.value << "\n" << message(r.error());
            continue;
        }
        EXPECT_EQ(written(c.member, std::get<Ga>(*r)), c.written) << c.value;
    }
}

// A value that must be refused, with the message expected for it. The message is the reader's
// wording without a line and column, so it does not depend on where the value sits in the record.
struct OpFail {
    Member member;
    std::string value;
    std::string message;
};

// Wraps each value in its record first and then hands the lot to the shared failure check, so
// operator cases and whole-record cases are judged by the same code.
void expect_operator_failures(std::span<const OpFail> cases) {
    std::vector<Fail> fails;
    for (const auto& c : cases) fails.push_back({ga_around(c.member, c.value), c.message});
    expect_failures(fails);
}

// Builds a chain of depth Tarpeian selections around one random selection. The rate is written
// before the select so that the text can end with an open member for the next level. The innermost
// object closes itself, so depth closing braces are enough. Depth 2 gives three nested objects,
// and depth 0 gives the random selection alone.
std::string nested_tarpeian(std::size_t depth) {
    std::string s;
    for (std::size_t k = 0; k < depth; ++k) s += R"({"type": "tarpeian", "rate": 0.5, "select": )";
    s += R"({"type": "random"})";
    return s + std::string(depth, '}');
}

// Builds depth mixes inside one another with a hoist at the centre. One mix opens an object, the
// list of entries and a weight-and-mutation pair, which "]]}" closes in reverse order. The text
// therefore nests 3 * depth + 1 levels: 40 mixes make 121.
std::string nested_mix(std::size_t depth) {
    std::string s;
    for (std::size_t k = 0; k < depth; ++k) s += R"({"type": "mutations", "mutations": [[1, )";
    s += R"({"type": "hoist"})";
    for (std::size_t k = 0; k < depth; ++k) s += "]]}";
    return s;
}

}  // namespace

// Covers the two spellings of a selection, an object with a `type` or a list that starts with the
// tag, and the two spellings of a tag, name or index. Whatever the input form, the written form is
// an object with the name first.
TEST(ConfigSelect, Reads) {
    using M = Member;
    // The expected texts show how reading normalises a value. Members come back in a fixed order,
    // a whole number in a float field gains ".0" (pressure 3 becomes 3.0), and an omitted optional
    // becomes null. Reading checks types, not sense: size 0 and fraction -0.5 pass. In `[8, [0,
    // 2], 0.25]` tag 8 is the Tarpeian, its list takes select before rate, and the inner `[0, 2]`
    // is a tournament of size 2.
    const OpRead cases[] = {
        {M::select, R"({"type": "tournament", "size": 3})", R"({"type":"tournament","size":3})"},
        {M::select, R"({"size": 3, "type": "tournament"})", R"({"type":"tournament","size":3})"},
        {M::select, R"({"type": "tournament", "size": 0})", R"({"type":"tournament","size":0})"},
        {M::select, R"({"type": "rank", "pressure": 3})", R"({"type":"rank","pressure":3.0})"},
        {M::select, R"({"type": "roulette"})", R"({"type":"roulette"})"},
        {M::select, R"({"type": "stochastic_universal_sampling"})",
         R"({"type":"stochastic_universal_sampling"})"},
        {M::select, R"({"type": "truncation", "fraction": -0.5})",
         R"({"type":"truncation","fraction":-0.5})"},
        {M::select, R"({"type": "random"})", R"({"type":"random"})"},
        {M::select, R"({"type": "lexicographic_tournament", "size": 4})",
         R"({"type":"lexicographic_tournament","size":4,"bucket_ratio":null})"},
        {M::select, R"({"type": "lexicographic_tournament", "size": 4, "bucket_ratio": null})",
         R"({"type":"lexicographic_tournament","size":4,"bucket_ratio":null})"},
        {M::select, R"({"type": "lexicographic_tournament", "size": 4, "bucket_ratio": 5})",
         R"({"type":"lexicographic_tournament","size":4,"bucket_ratio":5.0})"},
        {M::select,
         R"({"type": "double_tournament", "fitness_size": 7, "parsimony": 1.4, "size_first": true})",
         R"({"type":"double_tournament","fitness_size":7,"parsimony":1.4,"size_first":true})"},
        {M::select, R"(["double_tournament", 7, 1.4, true])",
         R"({"type":"double_tournament","fitness_size":7,"parsimony":1.4,"size_first":true})"},
        {M::select, R"({"type": 0, "size": 3})", R"({"type":"tournament","size":3})"},
        {M::select, R"([8, [0, 2], 0.25])",
         R"({"type":"tarpeian","select":{"type":"tournament","size":2},"rate":0.25})"},
        {M::select, R"(["tournament", 3])", R"({"type":"tournament","size":3})"},
        {M::select, R"(["roulette"])", R"({"type":"roulette"})"},
        {M::select, R"(["lexicographic_tournament", 4, null])",
         R"({"type":"lexicographic_tournament","size":4,"bucket_ratio":null})"},
        // A Tarpeian selection around a Tarpeian reads; the run-time choice refuses it.
        {M::select,
         R"({"type": "tarpeian", "rate": 0.5, "select": {"type": "tarpeian", "rate": 0.1, "select": {"type": "random"}}})",
         R"({"type":"tarpeian","select":{"type":"tarpeian","select":{"type":"random"},"rate":0.1},"rate":0.5})"},
    };
    expect_operator_reads(cases);
}

// Looks at the values in memory, which the text comparison cannot do on its own: a reader and a
// writer that mixed up two fields in the same way would still give matching text.
TEST(ConfigSelect, ReadsFieldByField) {
    auto g = read_as<Ga>(ga_with(
        R"({"type": "tarpeian", "select": {"type": 7, "fitness_size": 5, "parsimony": 2, "size_first": false}, "rate": 0.3})"));
    // Index 8 is the Tarpeian. The assertion ends the test on another variant, where the std::get
    // below would throw instead.
    ASSERT_EQ(g.select.index(), 8u);
    const auto& t = std::get<select::Tarpeian>(g.select);
    EXPECT_EQ(t.rate, 0.3);
    // The inner selection sits behind a holder that must not be empty before it is dereferenced on
    // the next line.
    ASSERT_TRUE(t.select);
    // d refers into g and is not a copy. That matters at the end of the test, where it must still
    // show the original after the copy has been changed.
    const auto& d = std::get<select::DoubleTournament>(*t.select);
    EXPECT_EQ(d.fitness_size, 5u);
    EXPECT_EQ(d.parsimony, 2.0);
    EXPECT_FALSE(d.size_first);
    // A copy is deep: changing it leaves the original alone.
    Select copy = g.select;
    // Goes through the copy's own Tarpeian to its inner selection. If the two shared that inner
    // object, the write of 9 would show through d as well.
    std::get<select::DoubleTournament>(*std::get<select::Tarpeian>(copy).select).fitness_size = 9;
    EXPECT_EQ(d.fitness_size, 5u);
}

// Fixes the exact wording of refusals, and with it the order in which problems are noticed. An
// unknown field wins over missing ones: a Tarpeian with only `size` is told about `size`, not
// about the absent `select` and `rate`.
TEST(ConfigSelect, Failures) {
    using M = Member;
    // List lengths in the messages leave out the tag, so `["tournament", 3, 4]` has length 2. A
    // list that is too short names the variant, while one that is too long speaks of elements in a
    // sequence. A list must also spell out an optional as null: `["lexicographic_tournament", 4]`
    // fails although the object form may omit `bucket_ratio`. Tag 9 is a bad value, just past the
    // last index, but -1 is a bad type because an index is unsigned. A fault in a nested selection
    // is reported in its own words.
    const OpFail cases[] = {
        {M::select, R"({"type": "tournament", "size": 3.0})",
         "invalid type: floating point `3.0`, expected usize"},
        {M::select, R"({"type": "tournament", "size": -1})",
         "invalid value: integer `-1`, expected usize"},
        {M::select, R"({"type": "random", "size": 2})",
         "unknown field `size`, there are no fields"},
        {M::select, R"({"type": "Tournament", "size": 3})",
         std::string("unknown variant `Tournament`, expected ") + select_names},
        {M::select, R"({"type": 9})",
         "invalid value: integer `9`, expected variant index 0 <= i < 9"},
        {M::select, R"({"type": -1})", "invalid type: integer `-1`, expected variant identifier"},
        {M::select, R"({"type": null})", "invalid type: null, expected variant identifier"},
        {M::select, R"({"type": "tarpeian", "rate": 0.5})", "missing field `select`"},
        {M::select, R"({"type": "tarpeian", "select": {"type": "random"}})",
         "missing field `rate`"},
        {M::select, R"({"type": "tarpeian", "rate": 0.5, "select": {"type": "truncation"}})",
         "missing field `fraction`"},
        {M::select, R"({"type": "tarpeian", "rate": 0.5, "select": 4})",
         "invalid type: integer `4`, expected internally tagged enum Select"},
        {M::select, R"(["tournament"])",
         "invalid length 0, expected struct variant Select::Tournament with 1 element"},
        {M::select, R"(["tournament", 3, 4])", "invalid length 2, expected 1 element in sequence"},
        {M::select, R"(["roulette", 1])", "invalid length 1, expected 0 elements in sequence"},
        {M::select, R"(["tarpeian", {"type": "random"}])",
         "invalid length 1, expected struct variant Select::Tarpeian with 2 elements"},
        {M::select, R"(["lexicographic_tournament", 4])",
         "invalid length 1, expected struct variant Select::LexicographicTournament with 2 "
         "elements"},
        {M::select, R"(["double_tournament", 7])",
         "invalid length 1, expected struct variant Select::DoubleTournament with 3 elements"},
        {M::select, R"({"type": "double_tournament", "fitness_size": 7, "parsimony": 1.4})",
         "missing field `size_first`"},
        {M::select,
         R"({"type": "double_tournament", "fitness_size": 7, "parsimony": 1.4, "size_first": 1})",
         "invalid type: integer `1`, expected a boolean"},
        {M::select, R"({"type": "double_tournament", "size": 7})",
         "unknown field `size`, expected one of `fitness_size`, `parsimony`, `size_first`"},
        {M::select, R"({"type": "lexicographic_tournament", "ratio": 1})",
         "unknown field `ratio`, expected `size` or `bucket_ratio`"},
        {M::select, R"({"type": "tarpeian", "size": 1})",
         "unknown field `size`, expected `select` or `rate`"},
        {M::select, R"({"type": "tournament", "sizes": 1})",
         "unknown field `sizes`, expected `size`"},
        {M::select, R"({"type": "rank", "pressure": 2, "pressure": 1.5})",
         "duplicate field `pressure`"},
        {M::select, R"({"type": "rank", "pressure": "2"})",
         "invalid type: string \"2\", expected f64"},
        {M::select, R"({"type": "rank", "type": "rank", "pressure": 2})", "duplicate field `type`"},
        {M::select, R"({"size": 3})", "missing field `type`"},
        {M::select, "[]", "missing field `type`"},
        {M::select, "5", "invalid type: integer `5`, expected internally tagged enum Select"},
        {M::select, "null", "invalid type: null, expected internally tagged enum Select"},
        {M::select, R"("random")",
         "invalid type: string \"random\", expected internally tagged enum Select"},
    };
    expect_operator_failures(cases);
}

// Crossover follows the same tag rules as selection; the new ground here is the optional `repair`,
// which is itself an enum without fields.
TEST(ConfigCrossover, Reads) {
    using M = Member;
    // A repair may be a bare name or a map with that name as its one key and an empty content,
    // null or `{}`. Both are written back as the bare name, so `{"bounce": null}` becomes
    // "bounce". Points 0 and an internal rate of 3 pass, since ranges are not checked while
    // reading.
    const OpRead cases[] = {
        {M::crossover, R"({"type": "uniform"})", R"({"type":"uniform"})"},
        {M::crossover, R"({"type": "point", "points": 0})", R"({"type":"point","points":0})"},
        {M::crossover, R"({"type": "none"})", R"({"type":"none"})"},
        {M::crossover, R"({"type": 3, "eta": 15})", R"({"type":"simulated_binary","eta":15.0})"},
        {M::crossover, R"({"alpha": 0.5, "type": "blend"})", R"({"type":"blend","alpha":0.5})"},
        {M::crossover, R"(["blend", 0.5])", R"({"type":"blend","alpha":0.5})"},
        {M::crossover, R"(["simulated_binary", 20])", R"({"type":"simulated_binary","eta":20.0})"},
        {M::crossover, R"({"type": "arithmetic"})", R"({"type":"arithmetic"})"},
        {M::crossover, R"({"type": "order"})", R"({"type":"order"})"},
        {M::crossover, R"({"type": "partially_mapped"})", R"({"type":"partially_mapped"})"},
        {M::crossover, R"({"type": "cycle"})", R"({"type":"cycle"})"},
        {M::crossover, R"({"type": "edge_recombination"})", R"({"type":"edge_recombination"})"},
        {M::crossover, R"({"type": "subtree"})", R"({"type":"subtree","internal_rate":null})"},
        {M::crossover, R"({"type": "subtree", "internal_rate": null})",
         R"({"type":"subtree","internal_rate":null})"},
        {M::crossover, R"({"type": "subtree", "internal_rate": 3})",
         R"({"type":"subtree","internal_rate":3.0})"},
        {M::crossover, R"(["subtree", null])", R"({"type":"subtree","internal_rate":null})"},
        {M::crossover, R"({"type": "one_point"})", R"({"type":"one_point"})"},
        {M::crossover, R"({"type": "differential_evolution", "f": 0.5, "cr": 0.9})",
         R"({"type":"differential_evolution","f":0.5,"cr":0.9,"repair":null})"},
        {M::crossover, R"({"type": "differential_evolution", "f": 5, "cr": 1, "repair": "random"})",
         R"({"type":"differential_evolution","f":5.0,"cr":1.0,"repair":"random"})"},
        {M::crossover,
         R"({"type": "differential_evolution", "f": 0.5, "cr": 0.9, "repair": {"bounce": null}})",
         R"({"type":"differential_evolution","f":0.5,"cr":0.9,"repair":"bounce"})"},
        {M::crossover,
         R"({"type": "differential_evolution", "f": 0.5, "cr": 0.9, "repair": {"random": {}}})",
         R"({"type":"differential_evolution","f":0.5,"cr":0.9,"repair":"random"})"},
        {M::crossover, R"(["differential_evolution", 0.5, 0.9, null])",
         R"({"type":"differential_evolution","f":0.5,"cr":0.9,"repair":null})"},
        {M::crossover, R"({"type": 12, "f": 0.5, "cr": 0.9, "repair": null})",
         R"({"type":"differential_evolution","f":0.5,"cr":0.9,"repair":null})"},
    };
    expect_operator_reads(cases);
}

// Names are case-sensitive, for tags (`Uniform`) as for fields (`F`). When several required fields
// are absent the first in field order is reported: with neither `f` nor `cr` given, the message
// names `f`.
TEST(ConfigCrossover, Failures) {
    using M = Member;
    // A repair map with no key and one with two keys give the same message, since exactly one key
    // is needed. In list form the trailing repair must be present: `["differential_evolution",
    // 0.5, 0.9]` counts 2 after the tag where 3 are needed, and an added fifth element makes it 4,
    // which is refused as too long.
    const OpFail cases[] = {
        {M::crossover, R"({"type": "uniform", "points": 2})",
         "unknown field `points`, there are no fields"},
        {M::crossover, R"({"type": "point"})", "missing field `points`"},
        {M::crossover, R"({"type": "point", "points": 2.0})",
         "invalid type: floating point `2.0`, expected usize"},
        {M::crossover, R"({"type": "point", "points": -2})",
         "invalid value: integer `-2`, expected usize"},
        {M::crossover, R"({"type": "point", "count": 2})",
         "unknown field `count`, expected `points`"},
        {M::crossover, R"({"type": "subtree", "rate": 2})",
         "unknown field `rate`, expected `internal_rate`"},
        {M::crossover, R"({"type": "differential_evolution", "f": 0.5})", "missing field `cr`"},
        {M::crossover, R"({"type": "differential_evolution"})", "missing field `f`"},
        {M::crossover,
         R"({"type": "differential_evolution", "f": 0.5, "cr": 0.9, "repair": "reflect"})",
         "unknown variant `reflect`, expected `bounce` or `random`"},
        {M::crossover, R"({"type": "differential_evolution", "f": 0.5, "cr": 0.9, "repair": 1})",
         "invalid type: integer `1`, expected string or map"},
        {M::crossover, R"({"type": "differential_evolution", "f": 0.5, "cr": 0.9, "repair": {}})",
         "invalid value: map, expected map with a single key"},
        {M::crossover,
         R"({"type": "differential_evolution", "f": 0.5, "cr": 0.9, "repair": {"bounce": null, "random": null}})",
         "invalid value: map, expected map with a single key"},
        {M::crossover,
         R"({"type": "differential_evolution", "f": 0.5, "cr": 0.9, "repair": {"bounce": 1}})",
         "invalid type: integer `1`, expected unit"},
        {M::crossover, R"({"type": "differential_evolution", "F": 0.5})",
         "unknown field `F`, expected one of `f`, `cr`, `repair`"},
        {M::crossover, R"({"type": "Uniform"})",
         std::string("unknown variant `Uniform`, expected ") + crossover_names},
        {M::crossover, R"("none")",
         "invalid type: string \"none\", expected internally tagged enum Crossover"},
        {M::crossover, "1.5",
         "invalid type: floating point `1.5`, expected internally tagged enum Crossover"},
        {M::crossover, R"({"type": 13})",
         "invalid value: integer `13`, expected variant index 0 <= i < 13"},
        {M::crossover, R"({"type": "blend", "alpha": true})",
         "invalid type: boolean `true`, expected f64"},
        {M::crossover, R"(["blend"])",
         "invalid length 0, expected struct variant Crossover::Blend with 1 element"},
        {M::crossover, R"(["point"])",
         "invalid length 0, expected struct variant Crossover::Point with 1 element"},
        {M::crossover, R"(["subtree"])",
         "invalid length 0, expected struct variant Crossover::Subtree with 1 element"},
        {M::crossover, R"(["differential_evolution", 0.5, 0.9])",
         "invalid length 2, expected struct variant Crossover::DifferentialEvolution with 3 "
         "elements"},
        {M::crossover, R"(["differential_evolution", 0.5, 0.9, null, 1])",
         "invalid length 4, expected 3 elements in sequence"},
        {M::crossover, R"(["none", 1])", "invalid length 1, expected 0 elements in sequence"},
        {M::crossover, "[]", "missing field `type`"},
        {M::crossover, R"({"type": "blend", "alpha": 1, "alpha": 2})", "duplicate field `alpha`"},
    };
    expect_operator_failures(cases);
}

// Covers the mutations and the recursive `mutations` mix, whose entries are pairs of a weight and
// a further mutation.
TEST(ConfigMutate, Reads) {
    using M = Member;
    // Rate and count are both optional, and reading accepts neither, one or both. List form
    // follows the written field order, so `["gaussian", 0.1, null, 0.5]` is rate, count, sigma. A
    // mix may be empty, may hold another mix, and keeps a weight of -2 as it stands; its entries
    // may use the list form or an index, as `{"type": 11}` does for hoist.
    const OpRead cases[] = {
        {M::mutate, R"({"type": "bit_flip"})", R"({"type":"bit_flip","rate":null,"count":null})"},
        {M::mutate, R"({"type": "bit_flip", "rate": null, "count": 2})",
         R"({"type":"bit_flip","rate":null,"count":2})"},
        {M::mutate, R"({"type": "uniform", "rate": 7, "count": 1})",
         R"({"type":"uniform","rate":7.0,"count":1})"},
        {M::mutate, R"({"type": "gaussian", "rate": 0.1, "sigma": 1})",
         R"({"type":"gaussian","rate":0.1,"count":null,"sigma":1.0})"},
        {M::mutate, R"(["gaussian", 0.1, null, 0.5])",
         R"({"type":"gaussian","rate":0.1,"count":null,"sigma":0.5})"},
        {M::mutate, R"({"type": 2, "sigma": 0.2})",
         R"({"type":"gaussian","rate":null,"count":null,"sigma":0.2})"},
        {M::mutate, R"({"type": "polynomial", "eta": 20, "count": 3})",
         R"({"type":"polynomial","rate":null,"count":3,"eta":20.0})"},
        {M::mutate, R"(["swap", 3])", R"({"type":"swap","count":3})"},
        {M::mutate, R"({"type": "inversion"})", R"({"type":"inversion"})"},
        {M::mutate, R"({"type": "insertion"})", R"({"type":"insertion"})"},
        {M::mutate, R"({"type": "scramble"})", R"({"type":"scramble"})"},
        {M::mutate, R"({"type": "self_adaptive", "min_step": 1e-6})",
         R"({"type":"self_adaptive","learning_rate":null,"min_step":1e-6})"},
        {M::mutate, R"({"type": "subtree", "max_depth": 4})",
         R"({"type":"subtree","max_depth":4})"},
        {M::mutate, R"({"type": "point", "rate": 0.2})",
         R"({"type":"point","rate":0.2,"count":null})"},
        {M::mutate, R"({"type": "hoist"})", R"({"type":"hoist"})"},
        {M::mutate, R"({"type": "shrink"})", R"({"type":"shrink"})"},
        {M::mutate, R"({"sigma": -1, "type": "constant"})", R"({"type":"constant","sigma":-1.0})"},
        {M::mutate, R"({"type": "mutations", "mutations": []})",
         R"({"type":"mutations","mutations":[]})"},
        {M::mutate,
         R"({"type": "mutations", "mutations": [[1, {"type": "mutations", "mutations": []}], [0.5, ["hoist"]]]})",
         R"({"type":"mutations","mutations":[[1.0,{"type":"mutations","mutations":[]}],[0.5,{"type":"hoist"}]]})"},
        {M::mutate, R"({"type": "mutations", "mutations": [[-2, {"type": 11}]]})",
         R"({"type":"mutations","mutations":[[-2.0,{"type":"hoist"}]]})"},
    };
    expect_operator_reads(cases);
}

// Shows which fields are required: `count` may be null or left out for a bit flip, but a swap
// refuses both, with a different message for each.
TEST(ConfigMutate, Failures) {
    using M = Member;
    // A weight pair carries no tag, so its length counts every element: `[1]` has length 1 and a
    // pair with an extra 2 has length 3. An operator list such as `["gaussian", 0.1, null]` counts
    // only what follows the tag, which gives 2. A fault in a mutation inside a mix comes out with
    // the inner message, as the swap without a count shows.
    const OpFail cases[] = {
        {M::mutate, R"({"type": "inversion", "rate": 0.1})",
         "unknown field `rate`, there are no fields"},
        {M::mutate, R"({"type": "swap"})", "missing field `count`"},
        {M::mutate, R"({"type": "swap", "count": null})", "invalid type: null, expected usize"},
        {M::mutate, R"({"type": "gaussian", "rate": 0.1})", "missing field `sigma`"},
        {M::mutate, R"({"type": "polynomial"})", "missing field `eta`"},
        {M::mutate, R"({"type": "constant"})", "missing field `sigma`"},
        {M::mutate, R"({"type": "swap", "count": 2.0})",
         "invalid type: floating point `2.0`, expected usize"},
        {M::mutate, R"({"type": "bit_flip", "count": -1})",
         "invalid value: integer `-1`, expected usize"},
        {M::mutate, R"({"type": "bit_flip", "rate": "0.1"})",
         "invalid type: string \"0.1\", expected f64"},
        {M::mutate, R"({"type": "bit_flip", "sigma": 1})",
         "unknown field `sigma`, expected `rate` or `count`"},
        {M::mutate, R"({"type": "gaussian", "eta": 1})",
         "unknown field `eta`, expected one of `rate`, `count`, `sigma`"},
        {M::mutate, R"({"type": "Gaussian", "sigma": 1})",
         std::string("unknown variant `Gaussian`, expected ") + mutate_names},
        {M::mutate, R"({"type": 15})",
         "invalid value: integer `15`, expected variant index 0 <= i < 15"},
        {M::mutate, R"({"type": "mutations"})", "missing field `mutations`"},
        {M::mutate, R"({"type": "mutations", "mutations": 5})",
         "invalid type: integer `5`, expected a sequence"},
        {M::mutate, R"({"type": "mutations", "mutations": [5]})",
         "invalid type: integer `5`, expected a tuple of size 2"},
        {M::mutate, R"({"type": "mutations", "mutations": [[1]]})",
         "invalid length 1, expected a tuple of size 2"},
        {M::mutate, R"({"type": "mutations", "mutations": [[1, {"type": "hoist"}, 2]]})",
         "invalid length 3, expected 2 elements in sequence"},
        {M::mutate, R"({"type": "mutations", "mutations": [["1", {"type": "hoist"}]]})",
         "invalid type: string \"1\", expected f64"},
        {M::mutate, R"({"type": "mutations", "mutations": [[1, {"type": "swap"}]]})",
         "missing field `count`"},
        {M::mutate, R"(["gaussian", 0.1, null])",
         "invalid length 2, expected struct variant Mutate::Gaussian with 3 elements"},
        {M::mutate, R"(["self_adaptive", null])",
         "invalid length 1, expected struct variant Mutate::SelfAdaptive with 2 elements"},
        {M::mutate, R"(["hoist", null])", "invalid length 1, expected 0 elements in sequence"},
        {M::mutate, "[]", "missing field `type`"},
        {M::mutate, "{}", "missing field `type`"},
        {M::mutate, "true", "invalid type: boolean `true`, expected internally tagged enum Mutate"},
    };
    expect_operator_failures(cases);
}

// Reads and failures share one test because there are four schemes, each with a single count as
// its field.
TEST(ConfigScheme, ReadsAndFailures) {
    using M = Member;
    // Unlike the three operators, the scheme may be null, which reads as no scheme and is written
    // back as null. Counts of 0 are accepted here too.
    const OpRead reads[] = {
        {M::scheme, R"({"type": "generational", "elitism": 2})",
         R"({"type":"generational","elitism":2})"},
        {M::scheme, R"({"type": 1, "replacements": 4})",
         R"({"type":"steady_state","replacements":4})"},
        {M::scheme, R"(["mu_comma_lambda", 100])", R"({"type":"mu_comma_lambda","lambda":100})"},
        {M::scheme, R"({"lambda": 0, "type": "mu_plus_lambda"})",
         R"({"type":"mu_plus_lambda","lambda":0})"},
        {M::scheme, "null", "null"},
    };
    expect_operator_reads(reads);
    // Tag 4 is the first one past the four schemes. An empty list is missing its tag, while
    // `["generational"]` has a tag but lacks the value after it, hence the two different messages.
    const OpFail fails[] = {
        {M::scheme, R"({"type": "generational", "elitism": 2.5})",
         "invalid type: floating point `2.5`, expected usize"},
        {M::scheme, R"({"type": "generational", "elitism": -1})",
         "invalid value: integer `-1`, expected usize"},
        {M::scheme, R"({"type": "mu_plus_lambda"})", "missing field `lambda`"},
        {M::scheme, R"({"type": "steady_state", "lambda": 5})",
         "unknown field `lambda`, expected `replacements`"},
        {M::scheme, R"({"type": 4})",
         "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {M::scheme, R"({"type": true})",
         "invalid type: boolean `true`, expected variant identifier"},
        {M::scheme, R"({"type": "Generational"})",
         "unknown variant `Generational`, expected one of `generational`, `steady_state`, "
         "`mu_plus_lambda`, `mu_comma_lambda`"},
        {M::scheme, R"(["generational"])",
         "invalid length 0, expected struct variant Scheme::Generational with 1 element"},
        {M::scheme, R"(["steady_state", 2, 3])",
         "invalid length 2, expected 1 element in sequence"},
        {M::scheme, R"({"type": "generational", "elitism": 1, "elitism": 1})",
         "duplicate field `elitism`"},
        {M::scheme, R"({"type": "generational", "type": "generational"})",
         "duplicate field `type`"},
        {M::scheme, "[]", "missing field `type`"},
        {M::scheme, "5", "invalid type: integer `5`, expected internally tagged enum Scheme"},
    };
    expect_operator_failures(fails);
}

// Reads the variation block through an nsga2 record. It differs from the operators in having no
// tag: the object form has five plain members and the list form holds the same five in order.
TEST(ConfigVariation, ReadsAndFailures) {
    // Places the variation text last in the record, so the closing brace added after it ends the
    // whole record. The argument must be a complete JSON value, with its own braces or brackets.
    auto nsga2 = [](const std::string& variation) {
        return R"({"type": "nsga2", "population_size": 20, "variation": )" + variation + "}";
    };
    // The two members a variation cannot do without, kept without braces so that a case can put
    // further members in front of them.
    const std::string ops = R"("crossover": {"type": "uniform"}, "mutate": {"type": "hoist"})";
    // Starts with the required members alone, to see what the three optional ones hold when they
    // are left out.
    auto v = read_as<config::algorithm::Nsga2>(nsga2("{" + ops + "}")).variation;
    EXPECT_EQ(v.crossover.index(), 0u);
    EXPECT_EQ(v.mutate.index(), 11u);
    EXPECT_FALSE(v.crossover_rate);
    EXPECT_FALSE(v.mutation_rate);
    EXPECT_FALSE(v.eliminate_duplicates);
    // An explicit null has the same effect as leaving the member out, and the whole number 2 is
    // read into the float rate as 2.0 although it is above 1.
    v = read_as<config::algorithm::Nsga2>(
            nsga2(R"({"mutation_rate": 2, "crossover_rate": null, "eliminate_duplicates": true, )" +
                  ops + "}"))
            .variation;
    EXPECT_FALSE(v.crossover_rate);
    EXPECT_EQ(v.mutation_rate, 2.0);
    EXPECT_EQ(v.eliminate_duplicates, true);
    // In list form the order is crossover, mutate, crossover rate, mutation rate, eliminate
    // duplicates. The inner `[1, 2]` is itself an operator list: tag 1 is `point`, and 2 is its
    // number of points.
    v = read_as<config::algorithm::Nsga2>(nsga2(R"([[1, 2], ["swap", 1], 0.9, null, false])"))
            .variation;
    EXPECT_EQ(std::get<crossover::Point>(v.crossover).points, 2u);
    EXPECT_EQ(std::get<mutate::Swap>(v.mutate).count, 1u);
    EXPECT_EQ(v.crossover_rate, 0.9);
    // Compares with false instead of testing for it, because an empty optional would also pass
    // EXPECT_FALSE but does not equal false.
    EXPECT_EQ(v.eliminate_duplicates, false);

    // With no tag to leave out, lengths count the whole list: two elements are reported as 2 of 5,
    // and six as 6. Of the two required members the crossover is asked for first, so `{}` names
    // `crossover`, and `mutate` is named once a crossover is present.
    const Fail fails[] = {
        {nsga2(R"({"eliminate_duplicates": 1, )" + ops + "}"),
         "invalid type: integer `1`, expected a boolean"},
        {nsga2(R"({"crossover_rate": "0.5", )" + ops + "}"),
         "invalid type: string \"0.5\", expected f64"},
        {nsga2("{}"), "missing field `crossover`"},
        {nsga2(R"({"crossover": {"type": "none"}})"), "missing field `mutate`"},
        {nsga2(R"({"rate": 1})"),
         "unknown field `rate`, expected one of `crossover`, `mutate`, `crossover_rate`, "
         "`mutation_rate`, `eliminate_duplicates`"},
        {nsga2("null"), "invalid type: null, expected struct Variation"},
        {nsga2(R"("x")"), "invalid type: string \"x\", expected struct Variation"},
        // A faulty crossover is reported even when the mutation is missing too.
        {nsga2(R"({"crossover": {"type": "point"}})"), "missing field `points`"},
        {nsga2(R"({"mutate": {"type": "hoist"}, "mutate": {"type": "hoist"}})"),
         "duplicate field `mutate`"},
        {nsga2(R"([["none"], ["hoist"]])"),
         "invalid length 2, expected struct Variation with 5 elements"},
        {nsga2(R"([["none"], ["hoist"], null, null, null, null])"),
         "invalid length 6, expected 5 elements in sequence"},
    };
    // These texts are already whole records, so they go to the shared check directly, without
    // ga_around.
    expect_failures(fails);
}

// Exercises the three readers that take the text of a single operator, with no algorithm record
// around it. They accept the same fields as the record reader but are stricter about the outermost
// tag.
TEST(ConfigOperators, TextEntriesTakeOnlyANameAsTheOuterTag) {
    // From the live control's text the outermost tag must be a name; a nested
    // selection may still be given by its index.
    auto s = parse_select(R"({"type": "tarpeian", "select": {"type": 0, "size": 2}, "rate": 0.5})");
    // Ends the test before the next line dereferences the result, and prints the reader's message
    // with its position.
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(std::get<select::Tournament>(*std::get<select::Tarpeian>(*s).select).size, 2u);
    EXPECT_EQ(std::get<crossover::SimulatedBinary>(
                  *parse_crossover(R"({"type": "simulated_binary", "eta": 15})"))
                  .eta,
              15.0);
    // The list form works here too, provided that its first element is a name. The values after it
    // are rate, count and sigma, so 2 is the count.
    EXPECT_EQ(std::get<mutate::Gaussian>(*parse_mutate(R"(["gaussian", null, 2, 0.2])")).count, 2u);

    struct Case {
        std::string text;
        std::string message;
    };
    // The first two cases hold values that the record reader accepts, as the ConfigSelect test
    // shows; only the numeric outer tag makes them fail here. The text must hold exactly one
    // value: extra characters after it are refused, and an empty text fails for having none.
    const Case select_cases[] = {
        {R"({"type": 0, "size": 3})", "invalid type: integer `0`, expected variant identifier"},
        {R"([0, 3])", "invalid type: integer `0`, expected variant identifier"},
        {R"({"type": "tournament", "size": 3} x)", "trailing characters"},
        {R"({"type": "tournament", "size": -1})", "invalid value: integer `-1`, expected usize"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& c : select_cases) {
        auto r = parse_select(c.text);
        ASSERT_FALSE(r) << c.text;
        // Compares the message member, which leaves out the position; text() adds the line and
        // column to it.
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
    auto c = parse_crossover(R"({"type": 3, "eta": 15})");
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message, "invalid type: integer `3`, expected variant identifier");
    // The column is counted from 1 and points at the tag: in `{"type": 3` the digit is the tenth
    // character. A bad outer tag is reported on the spot, not at the end of the record.
    EXPECT_EQ(c.error().text(),
              "invalid type: integer `3`, expected variant identifier at line 1 column 10");
    auto m = parse_mutate(R"({"type": 2, "sigma": 0.2})");
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message, "invalid type: integer `2`, expected variant identifier");
}

TEST(ConfigOperators, TextEntriesEndWithWhereReadingStopped) {
    // The live control shows the reader's message with the line and column
    // where reading stopped: for a failure inside the record, at its end.
    struct Case {
        // A plain function pointer is enough because the lambdas below capture nothing and so
        // convert to it. Adding a capture to one of them would stop the table from compiling.
        std::expected<void, json::ReadError> (*parse)(const std::string&);
        std::string text;
        std::string message;
    };
    // Drops the value that was read and keeps only success or error. The three readers return
    // different types, and this gives them one signature so that they fit in one table.
    auto select = [](const std::string& t) -> std::expected<void, json::ReadError> {
        if (auto r = parse_select(t); !r) return std::unexpected(r.error());
        return {};
    };
    auto crossover = [](const std::string& t) -> std::expected<void, json::ReadError> {
        if (auto r = parse_crossover(t); !r) return std::unexpected(r.error());
        return {};
    };
    auto mutate = [](const std::string& t) -> std::expected<void, json::ReadError> {
        if (auto r = parse_mutate(t); !r) return std::unexpected(r.error());
        return {};
    };
    const Case cases[] = {
        {select, R"({"type": "tournament"})", "missing field `size` at line 1 column 22"},
        {select, R"({"type": "tarpeian", "rate": 0.5, "select": {"type": 9}})",
         "invalid value: integer `9`, expected variant index 0 <= i < 9 at line 1 column 56"},
        {select, R"(["tournament", 3, 4])",
         "invalid length 2, expected 1 element in sequence at line 1 column 20"},
        {select, "{\"type\": \"tournament\",\n \"size\": -1\n}\n",
         "invalid value: integer `-1`, expected usize at line 3 column 1"},
        {select, R"({"type": 0, "size": 3})",
         "invalid type: integer `0`, expected variant identifier at line 1 column 10"},
        {crossover, R"({"type": "blend"})", "missing field `alpha` at line 1 column 17"},
        {crossover, R"({"type": "Blend"})",
         std::string("unknown variant `Blend`, expected ") + crossover_names +
             " at line 1 column 16"},
        {mutate, R"({"type": "mutations", "mutations": [[1]]})",
         "invalid length 1, expected a tuple of size 2 at line 1 column 41"},
        {mutate, R"({"type": "gaussian", "rate": 0.1})",
         "missing field `sigma` at line 1 column 33"},
    };
    for (const auto& c : cases) {
        auto r = c.parse(c.text);
        ASSERT_FALSE(r) << c.text;
        // Uses text(), not message, since the position is what these cases are about.
        EXPECT_EQ(r.error().text(), c.message) << c.text;
    }
}

// Looks for the exact edge of the limit from both sides, in a record and in a bare operator text,
// and also tries texts far beyond it.
TEST(ConfigOperators, RecursionIsBoundedByTheNestingLimit) {
    // Each Tarpeian level is one more object; the whole root adds three
    // levels (root, algorithm, the ga's select member holds the first).
    auto deep = read_algorithm(ga_with(nested_tarpeian(120)));
    ASSERT_TRUE(deep) << message(deep.error());
    // Follows the chain with a pointer, in a loop. It points into the result, which must outlive
    // the walk.
    const Select* s = &std::get<Ga>(*deep).select;
    std::size_t depth = 0;
    // std::get_if gives null for another variant, so the loop ends at the first selection that is
    // not a Tarpeian. The step inside turns the holder into a plain pointer to the selection it
    // holds.
    while (const auto* t = std::get_if<select::Tarpeian>(s)) {
        s = &*t->select;
        ++depth;
    }
    EXPECT_EQ(depth, 120u);
    // The chain must end in the random selection, index 5; a chain cut short or ended by something
    // else would show here or in the depth.
    EXPECT_EQ(s->index(), 5u);
    // A copy of the chain is a deep copy, and both are freed without trouble.
    Select copy = std::get<Ga>(*deep).select;
    EXPECT_EQ(json::to_text(copy), json::to_text(std::get<Ga>(*deep).select));

    // The first two texts are deep enough that plain recursion without a limit could exhaust the
    // stack, so they must be refused on the way down. The last is the shallowest chain that no
    // longer fits in a record.
    for (const std::string& text :
         {ga_with(nested_tarpeian(100000)), ga_with(select_ok, crossover_ok, nested_mix(50000)),
          ga_with(nested_tarpeian(125))}) {
        auto r = read_algorithm(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "recursion limit exceeded");
    }
    // A mix of mixes: three levels per mix.
    auto mix = read_algorithm(ga_with(select_ok, crossover_ok, nested_mix(40)));
    // 40 mixes with the hoist make 121 levels, and the two objects around them bring the record to
    // 123, inside the limit of 127.
    ASSERT_TRUE(mix) << message(mix.error());
    // The bare reader needs the same bound as the record reader, because it is a separate way into
    // the same recursion.
    auto text_entry = parse_select(nested_tarpeian(100000));
    ASSERT_FALSE(text_entry);
    EXPECT_EQ(text_entry.error().message, "recursion limit exceeded");
    // The text holds at most 127 nested levels.
    EXPECT_TRUE(parse_select(nested_tarpeian(126)));
    // 127 Tarpeians and the random selection make 128 levels, one too many; the 126 above fill the
    // limit exactly.
    EXPECT_FALSE(parse_select(nested_tarpeian(127)));
    // In a record two further objects surround the chain, so the edge lies two lower: 124 + 1 + 2
    // = 127 reads, and 125 gives 128.
    EXPECT_TRUE(read_algorithm(ga_with(nested_tarpeian(124))));
    EXPECT_FALSE(read_algorithm(ga_with(nested_tarpeian(125))));
}

namespace {

// Has the shape of a thread entry function, taking and returning void*. The fatal gtest assertions
// need a function that returns void, so the outcome goes back through out, which must point to a
// bool that outlives the call.
void* read_deepest_operators(void* out) {
    // The deepest selection chain and mutation mix a settings text can hold,
    // read, copied and freed on a small stack.
    auto select = read_algorithm(ga_with(nested_tarpeian(124)));
    // 41 mixes are the most that fit: 3 * 41 + 1 levels and the 2 around them make 126, and one
    // more mix would add three.
    auto mix = read_algorithm(ga_with(select_ok, crossover_ok, nested_mix(41)));
    bool ok = select.has_value() && mix.has_value();
    // Both results must hold a value before they are dereferenced; if one does not, ok is already
    // false and is passed on as it is.
    if (ok) {
        // The copies are made and destroyed within this block, so the recursion of copying and
        // freeing a deep chain also runs on the small stack and not just the reading.
        Select s = std::get<Ga>(*select).select;
        Mutate m = std::get<Ga>(*mix).mutate;
        // Index 8 is the Tarpeian and 14 the mix, the outermost variant of each chain. Checking
        // them confirms that the copies hold what was read.
        ok = s.index() == 8 && m.index() == 14;
    }
    *static_cast<bool*>(out) = ok;
    return nullptr;
}

}  // namespace

TEST(ConfigOperators, DeepestRecordsFitASmallStack) {
    // Shows that the 41 mixes used on the small stack really are the deepest: 42 would need 3 * 42
    // + 1 + 2 = 129 levels.
    EXPECT_FALSE(read_algorithm(ga_with(select_ok, crossover_ok, nested_mix(42))));
    // Starts as false, so the test cannot pass if the function does not get as far as storing its
    // result.
    bool ok = false;
    // A fatal assertion inside a helper returns from that helper only. The macro makes such a
    // failure end this test as well, before ok is looked at.
    ASSERT_NO_FATAL_FAILURE(on_small_stack(read_deepest_operators, ok));
    EXPECT_TRUE(ok);
}

}  // namespace test_config_operators
