// Island and continuation settings: algorithms made of other algorithms.
#include <gtest/gtest.h>

#include <string>

#include "config/algorithm.hpp"
#include "config_support.hpp"

namespace test_config_islands {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

namespace {

// The innermost algorithm of the chains below. It suits them because its tag alone is enough, all
// its settings being optional.
const std::string lbfgsb = R"({"type": "lbfgsb"})";

// Nests continuations around the innermost algorithm, each adding one level. The `algorithm` key
// comes last, so closing the chain takes just one brace per continuation, and a depth of 0 gives
// the inner algorithm alone. It is built in a loop, so even 200000 levels cost no stack here.
std::string continuation_chain(std::size_t depth) {
    std::string s;
    for (std::size_t k = 0; k < depth; ++k)
        s += R"({"type": "continuation", "stages": 2, "algorithm": )";
    return s + lbfgsb + std::string(depth, '}');
}

// As above for island models, but each adds two levels, its object and the list inside it, and so
// needs both a bracket and a brace to close.
std::string islands_chain(std::size_t depth) {
    std::string s;
    for (std::size_t k = 0; k < depth; ++k) s += R"({"type": "islands", "islands": [)";
    s += lbfgsb;
    for (std::size_t k = 0; k < depth; ++k) s += "]}";
    return s;
}

}  // namespace

TEST(ConfigIslands, Reads) {
    auto empty = read_as<config::algorithm::Islands>(R"({"type": "islands", "islands": []})");
    EXPECT_TRUE(empty.islands.empty());
    EXPECT_FALSE(empty.topology);
    EXPECT_FALSE(empty.interval);
    EXPECT_FALSE(empty.migrants);
    EXPECT_FALSE(empty.seed);

    // Four islands of different kinds, one an island model itself and one named by number. Both
    // `de` and number 10 are read from their tag alone.
    auto i = read_as<config::algorithm::Islands>(
        R"({"type": "islands", "islands": [)" + ga_with() +
        R"(, {"type": "de"}, {"type": "islands", "islands": []}, {"type": 10}], "topology": "isolated",
            "interval": 0, "migrants": 3, "seed": 9})");
    // The count is asserted first, since the lines below index into the list.
    ASSERT_EQ(i.islands.size(), 4u);
    EXPECT_EQ(std::get<Ga>(i.islands[0]).population_size, 10u);
    EXPECT_EQ(i.islands[1].index(), 2u);
    EXPECT_TRUE(std::get<config::algorithm::Islands>(i.islands[2]).islands.empty());
    // The numeric tag is the algorithm's position in the variant, so 10 in the text gives index
    // 10. Reordering the algorithms would change what such texts mean.
    EXPECT_EQ(i.islands[3].index(), 10u);
    EXPECT_EQ(i.topology, Topology::isolated);
    // Compared with an optional, 0 matches only when the interval is set to 0. An unset one would
    // fail.
    EXPECT_EQ(i.interval, 0u);
    EXPECT_EQ(i.migrants, 3u);
    EXPECT_EQ(i.seed, 9u);

    // A topology may also be given as a map from its name to null, and is written back as the
    // plain name.
    const Read cases[] = {
        {R"({"type": "islands", "islands": [], "topology": null})",
         R"({"type":"islands","islands":[],"topology":null,"interval":null,"migrants":null,"seed":null})"},
        {R"(["islands", [], "fully_connected", 5, null, null])",
         R"({"type":"islands","islands":[],"topology":"fully_connected","interval":5,"migrants":null,"seed":null})"},
        {R"({"type": "islands", "islands": [], "topology": {"random": null}})",
         R"({"type":"islands","islands":[],"topology":"random","interval":null,"migrants":null,"seed":null})"},
    };
    expect_reads(cases);
}

TEST(ConfigContinuation, Reads) {
    auto c = read_as<config::algorithm::Continuation>(
        R"({"type": "continuation", "algorithm": {"type": "first_order", "step": {"type": "adam"}},
            "stages": 3, "generations": 0, "keep": "point"})");
    // The inner algorithm is held through an indirection that can be empty, so this comes before
    // it is followed.
    ASSERT_TRUE(c.algorithm);
    EXPECT_EQ(c.algorithm->index(), 9u);
    EXPECT_EQ(c.stages, 3u);
    EXPECT_EQ(c.generations, 0u);
    EXPECT_EQ(c.keep, Keep::point);

    // In the second case the innermost tag is 13, the number of `lbfgsb`, and the ten nulls are
    // its ten settings in order. The values after each inner array belong to the level around it:
    // 1, null, "state" to the inner continuation and 2, 5, null to the outer one.
    const Read cases[] = {
        {R"({"type": "continuation", "algorithm": {"type": "lbfgsb"}, "stages": 0})",
         R"({"type":"continuation","algorithm":{"type":"lbfgsb","memory":null,"gradients":null,)"
         R"("difference_step":null,"gradient_tolerance":null,"function_tolerance":null,)"
         R"("max_line_search":null,"restarts":null,"keep_pairs":null,"initial_genome":null,)"
         R"("seed":null},"stages":0,"generations":null,"keep":null})"},
        {R"(["continuation", ["continuation", [13, null, null, null, null, null, null, null, null, null, null], 1, null, "state"], 2, 5, null])",
         R"({"type":"continuation","algorithm":{"type":"continuation","algorithm":{"type":"lbfgsb",)"
         R"("memory":null,"gradients":null,"difference_step":null,"gradient_tolerance":null,)"
         R"("function_tolerance":null,"max_line_search":null,"restarts":null,"keep_pairs":null,)"
         R"("initial_genome":null,"seed":null},"stages":1,"generations":null,"keep":"state"},)"
         R"("stages":2,"generations":5,"keep":null})"},
    };
    expect_reads(cases);
}

TEST(ConfigIslands, Failures) {
    // The number of rows is both the first index that is out of range and the bound named in the
    // message. Taking it from the table keeps the case right when an algorithm is added.
    const std::string past = std::to_string(std::size(config::registry::entries));
    // Topology names are case-sensitive, and unlike algorithms they cannot be given by number. In
    // the case with three islands `de` is valid, so the error comes from `es`, although `ga` after
    // it would fail as well.
    const Fail cases[] = {
        {R"({"type": "islands"})", "missing field `islands`"},
        {R"({"type": "islands", "islands": null})", "invalid type: null, expected a sequence"},
        {R"({"type": "islands", "islands": [], "topology": "Ring"})",
         "unknown variant `Ring`, expected one of `ring`, `fully_connected`, `random`, `isolated`"},
        {R"({"type": "islands", "islands": [], "topology": 0})",
         "invalid type: integer `0`, expected string or map"},
        {R"({"type": "islands", "islands": [], "migrants": 2.0})",
         "invalid type: floating point `2.0`, expected usize"},
        {R"({"type": "islands", "islands": [], "interval": -1})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"type": "islands", "islands": [], "size": 1})",
         "unknown field `size`, expected one of `islands`, `topology`, `interval`, `migrants`, "
         "`seed`"},
        {R"({"type": "islands", "islands": [], "islands": []})", "duplicate field `islands`"},
        {R"(["islands", []])",
         "invalid length 1, expected struct variant Algorithm::Islands with 5 elements"},
        {R"(["islands", [], null, null, null, null, null])",
         "invalid length 6, expected 5 elements in sequence"},
        {R"({"type": "islands", "islands": 3})", "invalid type: integer `3`, expected a sequence"},
        // The first failing island in list order is the one reported, at the
        // path of the whole algorithm.
        {R"({"type": "islands", "islands": [{"type": "ga"}, {"type": "es"}]})",
         "missing field `population_size`"},
        {R"({"type": "islands", "islands": [{"type": "de"}, {"type": "es"}, {"type": "ga"}]})",
         "missing field `parents`"},
        // A numeric tag one past the registry's last row.
        {R"({"type": "islands", "islands": [{"type": )" + past + "}]}",
         "invalid value: integer `" + past + "`, expected variant index 0 <= i < " + past},
    };
    expect_failures(cases);
}

TEST(ConfigContinuation, Failures) {
    // A bad value or an unknown key is reported as soon as it is met, while absent keys are looked
    // for at the end. So "generations": "5" fails on its type even though `algorithm` is absent
    // too.
    const Fail cases[] = {
        {R"({"type": "continuation", "stages": 3})", "missing field `algorithm`"},
        {R"({"type": "continuation", "algorithm": {"type": "lbfgsb"}})", "missing field `stages`"},
        // The inner algorithm is read where it stands, before the later keys are looked for.
        {R"({"type": "continuation", "algorithm": {"type": "first_order"}})",
         "missing field `step`"},
        {R"({"type": "continuation", "algorithm": null, "stages": 1})",
         "invalid type: null, expected internally tagged enum Algorithm"},
        {R"({"type": "continuation", "algorithm": {"type": "lbfgsb"}, "stages": 1, "keep": "all"})",
         "unknown variant `all`, expected `state` or `point`"},
        {R"({"type": "continuation", "algorithm": {"type": "lbfgsb"}, "stages": 1.0})",
         "invalid type: floating point `1.0`, expected usize"},
        {R"({"type": "continuation", "stages": 1, "generations": "5"})",
         "invalid type: string \"5\", expected u64"},
        {R"({"type": "continuation", "stage": 1})",
         "unknown field `stage`, expected one of `algorithm`, `stages`, `generations`, `keep`"},
        {R"(["continuation", {"type": "lbfgsb"}, 1])",
         "invalid length 2, expected struct variant Algorithm::Continuation with 4 elements"},
        {R"(["continuation", {"type": "lbfgsb"}, 1, null, null, null])",
         "invalid length 5, expected 4 elements in sequence"},
    };
    expect_failures(cases);
}

TEST(ConfigIslands, NestedAlgorithmsAreBoundedByTheNestingLimit) {
    // The root takes one level of the 127 a text may hold, the innermost
    // algorithm another; each continuation one more, each island model two.
    auto chain = read_algorithm(continuation_chain(125));
    // 1 for the root, 125 continuations and 1 for the innermost algorithm make exactly 127.
    ASSERT_TRUE(chain) << message(chain.error());
    const Algorithm* a = &*chain;
    std::size_t depth = 0;
    // Follows the chain inwards until the algorithm is no longer a continuation. The pointer looks
    // into `chain`, which owns every level.
    while (const auto* c = std::get_if<config::algorithm::Continuation>(a)) {
        a = &*c->algorithm;
        ++depth;
    }
    EXPECT_EQ(depth, 125u);
    EXPECT_EQ(a->index(), 13u);
    // Copying and writing must both get through all 125 levels. The copy is compared by its text.
    Algorithm copy = *chain;
    EXPECT_EQ(json::to_text(copy), json::to_text(*chain));

    // 1 + 2 * 62 + 1 is 126, and one more island model would make 128, past the limit. A
    // continuation chain of 126 also comes to 128.
    EXPECT_TRUE(read_algorithm(islands_chain(62)));
    // The last two are far beyond the limit: they must come back as an ordinary error too, not
    // exhaust the stack.
    for (const std::string& text : {continuation_chain(126), islands_chain(63),
                                    continuation_chain(200000), islands_chain(100000)}) {
        auto r = read_algorithm(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "recursion limit exceeded");
    }
}

namespace {

// Takes and returns untyped pointers, so the outcome goes out through `out`, which must point to a
// bool that outlives the call.
void* read_deepest_islands(void* out) {
    auto r = read_algorithm(islands_chain(62));
    bool ok = r.has_value();
    if (ok) {
        // The copy ends with this block and the original with the function, so reading, copying
        // and destroying the deepest island model all happen on the stack this runs on. Index 4 is
        // the island model, the outermost algorithm.
        Algorithm copy = *r;
        ok = copy.index() == 4;
    }
    *static_cast<bool*>(out) = ok;
    return nullptr;
}

}  // namespace

TEST(ConfigIslands, DeepestIslandsFitASmallStack) {
    // Starts as false, so the test fails if the function never gets to store its result.
    bool ok = false;
    // A fatal failure inside a helper only leaves that helper. The macro makes it end this test as
    // well.
    ASSERT_NO_FATAL_FAILURE(on_small_stack(read_deepest_islands, ok));
    EXPECT_TRUE(ok);
}

}  // namespace test_config_islands
