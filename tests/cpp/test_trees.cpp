// The tree binding's work without Python: constant settings, user and
// regression sets, GP descriptions and ramped half-and-half.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "assemble/tree/trees.hpp"
#include "gp/text.hpp"
#include "hash.hpp"

namespace test_trees {

using namespace brenvald::assemble::trees;
namespace gp = brenvald::gp;

namespace {

// Builds the JSON of a GP genome. The set's text goes in as a nested value without quotes, and
// `init` goes in unescaped, so it must be a plain word. Depths 1 and 3 become `"depths":[1,3]`.
std::string description(const Set& s, std::uint64_t max_depth, std::uint64_t max_size,
                        const std::string& init, std::uint64_t lo, std::uint64_t hi) {
    return R"({"type":"gp","primitives":)" + gp::primitives::set_to_text(s) +
           R"(,"max_depth":)" + std::to_string(max_depth) + R"(,"max_size":)" +
           std::to_string(max_size) + R"(,"init":{"type":")" + init + R"(","depths":[)" +
           std::to_string(lo) + "," + std::to_string(hi) + "]}}";
}

// Both results are dereferenced unchecked, so the function names must be known ones and the
// variables valid. The set gets no constants.
Set regression(std::vector<std::string> functions, std::vector<std::string> variables) {
    return *regression_set(*regression_functions(functions), std::move(variables), std::nullopt);
}

}  // namespace

TEST(Trees, ConstantSettings) {
    struct Case {
        std::string text, message;
    };
    // The positions are part of the messages. The unknown field `step` is reported at column 44,
    // the closing brace of the object, while the unknown variant `Uniform` is reported at column
    // 17, the closing quote of the name. Range errors come after parsing and have no position.
    const Case refused[] = {
        {R"({"type":"uniform","low":0,"high":1,"step":2})",
         "invalid setting `constants`: unknown field `step`, expected `low` or `high` at line 1 "
         "column 44"},
        {R"({"type":"Uniform","low":0,"high":1})",
         "invalid setting `constants`: unknown variant `Uniform`, expected one of `uniform`, "
         "`integers`, `choice`, `normal` at line 1 column 17"},
        {R"({"low":0,"high":1})", "invalid setting `constants`: missing field `type` at line 1 "
                                  "column 18"},
        {R"({"type":"normal","mean":0})",
         "invalid setting `constants`: missing field `deviation` at line 1 column 26"},
        {R"({"type":"integers","low":0.5,"high":1})",
         "invalid setting `constants`: invalid type: floating point `0.5`, expected i64 at line 1 "
         "column 38"},
        {R"({"type":"uniform","low":1,"high":0})",
         "invalid setting `constants`: the range must be non-empty and finite, got 1.0..=0.0"},
        {R"({"type":"choice","values":[]})",
         "invalid setting `constants`: the values must be finite, and at least one, got []"},
        {R"({"type":"normal","mean":0,"deviation":0})",
         "invalid setting `constants`: the mean must be finite and the deviation positive and "
         "finite, got 0 and 0"},
    };
    for (const auto& c : refused) {
        auto k = parse_constants(c.text);
        // Stops the test here, as `error()` must not be read from a result that holds a value.
        ASSERT_FALSE(k) << c.text;
        EXPECT_EQ(k.error(), c.message);
    }
    // The array form gives the type first and then its settings by position.
    EXPECT_EQ(constants_text(*parse_constants(R"(["integers",-5,5])")),
              "Constants.integers(-5, 5)");
    // Object keys may come in any order; the text still lists the mean before the deviation.
    EXPECT_EQ(constants_text(*parse_constants(R"({"type":"normal","deviation":2,"mean":1e-5})")),
              "Constants.normal(1e-5, 2.0)");
}

TEST(Trees, UserSetChecksNumbersBeforeTheLibrary) {
    struct Case {
        std::vector<std::string> types;
        std::vector<UserPrimitive> functions;
        std::vector<std::pair<std::uint64_t, std::string>> constants;
        // Types are referred to by their index in `types`, here and in the functions and
        // constants.
        std::uint64_t root;
        std::string message;
    };
    const std::string uniform = R"({"type":"uniform","low":0,"high":1})";
    // The cases fix the order of the checks: type numbers first, then the constants' JSON, with
    // names and duplicates shown only where the numbers are valid. Thus type 3 is refused before
    // its text "not json" is parsed.
    const Case cases[] = {
        {{}, {}, {}, 0, "invalid setting `primitives`: no type 0"},
        // A bad number is named before a bad name.
        {{"t"}, {{"f(", {5}, 0}}, {}, 0, "invalid setting `primitives`: no type 5"},
        {{"t"}, {{"x", {}, 0}}, {{3, "not json"}}, 0, "invalid setting `primitives`: no type 3"},
        {{"t"}, {{"x", {}, 0}}, {{0, "not json"}}, 0,
         "invalid setting `constants`: expected ident at line 1 column 2"},
        {{"t"}, {{"f(", {0}, 0}}, {}, 0,
         "invalid setting `primitives`: the name \"f(\" must be non-empty, without whitespace, "
         "`(`, `)` or `,`"},
        {{"t"}, {{"x", {}, 0}}, {{0, uniform}, {0, uniform}}, 0,
         "invalid setting `primitives`: the type `t` is given constants twice"},
    };
    for (const auto& c : cases) {
        auto s = user_set(c.types, c.functions, c.constants, c.root);
        ASSERT_FALSE(s) << c.message;
        EXPECT_EQ(s.error(), c.message);
    }
    // Type 0 is float and type 1 is bool: `lt` takes two floats and gives a bool, which is also
    // the root type. `x` takes no arguments, so it is listed as a terminal.
    auto s = user_set({"float", "bool"}, {{"lt", {0, 0}, 1}, {"x", {}, 0}, {"neg", {0}, 0}}, {}, 1);
    ASSERT_TRUE(s);
    EXPECT_EQ(std::get<std::uint32_t>(s->op(1)), 1u);  // terminals count in the numbering
    EXPECT_EQ(set_repr(*s), "PrimitiveSet(types=[float, bool], functions=[lt, neg], terminals=[x])");
}

TEST(Trees, Descriptions) {
    Set s = regression({"add", "mul"}, {"x"});
    EXPECT_TRUE(parse_gp(description(s, 8, 100, "full", 1, 3)));
    struct Case {
        std::string text, message;
    };
    // The first text is a valid genome of another kind, so it gets its own message and not a parse
    // error. 16777217 is one above the limit, and the depths 3 to 2 form an empty range.
    const Case cases[] = {
        {R"({"type":"real","bounds":[[0,1]]})", "not a Gp"},
        {description(s, 16777217, 100, "full", 1, 3),
         "invalid setting `Gp.max_depth`: must be at most 16777216 (2^24), got 16777217"},
        {description(s, 8, 0, "full", 1, 3), "invalid setting `Gp.max_size`: a tree has at least 1 node"},
        {description(s, 8, 100, "grow", 3, 2),
         "invalid setting `Gp.init`: the depths must be a non-empty range up to max_depth, 8, got "
         "3..=2"},
    };
    for (const auto& c : cases) {
        auto g = parse_gp(c.text);
        ASSERT_FALSE(g) << c.text;
        EXPECT_EQ(g.error(), c.message);
    }
    // `rfind` with position 0 finds the prefix only at the very start; the rest of the message is
    // left open.
    EXPECT_EQ(parse_gp("x").error().rfind("invalid setting `genome`: ", 0), 0u);
}

TEST(Trees, RampedHalfAndHalf) {
    Set s = regression({"add", "mul"}, {"x"});
    Gp g = *parse_gp(description(s, 8, 1000, "ramped_half_and_half", 2, 4));
    std::atomic<bool> cancel{false};
    auto r = ramped_half_and_half(g, 6, 3, cancel);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 6u);
    // Both functions take two arguments, so a full tree of depth d has 2^(d+1) - 1 nodes: 7, 15
    // and 31 for depths 2, 3 and 4. A lone root has depth 0.
    const std::size_t sizes[] = {7, 15, 31};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((*r)[i].size(), sizes[i]);
        EXPECT_EQ((*r)[i].depth(s), 2u + i);
    }
    // The second half runs through the same depths 2, 3 and 4, but only as upper limits, because
    // grown trees may stop early.
    for (int i = 3; i < 6; ++i) EXPECT_LE((*r)[i].depth(s), 2u + (i - 3));
    // Same seed, same trees; no duplicates when enough trees exist.
    auto again = ramped_half_and_half(g, 6, 3, cancel);
    EXPECT_EQ(*again, *r);
    Set wide = regression({"add", "mul", "sub"}, {"x", "y"});
    Gp rich = *parse_gp(description(wide, 8, 1000, "ramped_half_and_half", 3, 5));
    auto many = *ramped_half_and_half(rich, 300, 5, cancel);
    std::set<std::string> texts;
    // The printed form serves as the identity of a tree, so a duplicate would make the set smaller
    // than the list.
    for (const auto& t : many) texts.insert(gp::tree::display(t, wide));
    EXPECT_EQ(texts.size(), many.size());
    // Too few distinct trees: the duplicates stay after 100 redraws.
    Set lone = *user_set({"t"}, {{"x", {}, 0}}, {}, 0);
    Gp one = *parse_gp(description(lone, 3, 10, "full", 0, 2));
    auto same = *ramped_half_and_half(one, 4, 1, cancel);
    EXPECT_EQ(same.size(), 4u);
    EXPECT_EQ(same[0], same[3]);
    EXPECT_EQ(ramped_half_and_half(g, 16777217, 1, cancel).error(),
              "invalid setting `count`: must be at most 16777216 (2^24), got 16777217");
    // A count of zero is valid and gives an empty list, not an error.
    EXPECT_TRUE(ramped_half_and_half(g, 0, 1, cancel)->empty());
    // A set cancel flag ends the work at once.
    cancel = true;
    // Cancelling also gives a value, not an error. The flag stays set, so this check has to come
    // last; the count is the largest one allowed and would take long if the flag were ignored.
    EXPECT_TRUE(ramped_half_and_half(g, 16777216, 1, cancel)->empty());
}

TEST(Trees, SetHashAndTexts) {
    Set s1 = *regression_set(*regression_functions({"add"}), {"x"},
                             *parse_constants(R"({"type":"uniform","low":-1,"high":1})"));
    // A literal is needed here: comparing two hashes from the same run would not notice that the
    // hash itself had changed.
    EXPECT_EQ(brenvald::hash::python_hash(set_hash(s1)), 4295493316479878324);
    EXPECT_EQ(set_repr(s1),
              "PrimitiveSet(functions=[add], terminals=[x], constants=Constants.uniform(-1.0, 1.0))");
    EXPECT_EQ(*root_constants_text(s1), "Constants.uniform(-1.0, 1.0)");
    auto structural = structural_gp(s1);
    ASSERT_TRUE(structural);
    // The structural genome takes the size limit itself, 2^24, and its depths start at 0, so a
    // single leaf is within range.
    EXPECT_EQ(structural->max_size(), 16777216u);
    EXPECT_EQ(structural->init().depths.first, 0u);
}

}  // namespace test_trees
