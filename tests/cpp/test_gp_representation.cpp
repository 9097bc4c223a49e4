// The tree representation: its settings, generation within depth and size,
// validation, the text form and the JSON forms of trees and sets, deep trees.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gp/op.hpp"
#include "gp/representation.hpp"
#include "gp/set_json.hpp"
#include "gp/text.hpp"
#include "gp/tree.hpp"
#include "hash.hpp"
#include "rng.hpp"

namespace test_gp_representation {

using namespace brenvald;
using namespace brenvald::gp;
using primitives::Constants;
using primitives::Primitive;
using primitives::Type;
using representation::Init;
using tree::Node;
using tree::Tree;

namespace {

using P = Primitive<Op>;

// Takes the number of arguments from the arity of the kind, so the signature can't disagree with
// the op: Add gets two arguments of type 0, Neg one. Arguments and result are of type 0, so a set
// that uses this helper needs its number type first in the type list.
P op_math(std::string name, regression::Math::Kind k) {
    const std::size_t n = regression::arity(k);
    return P{std::move(name), Op(regression::Math{k, 0}), std::vector<Type>(n, 0), 0};
}
// A variable has an empty argument list, which makes it a leaf. `c` is the number the op carries,
// not the position in the set: in `arithmetic` below, x carries 0 but is primitive 2.
P variable(std::string name, std::uint16_t c) {
    return P{std::move(name), Op(regression::Math::variable(c)), {}, 0};
}

// add, neg, x, y over "real", with uniform constants when asked.
OpSet arithmetic(bool constants = true) {
    // The order of the primitives is their index in a node: add is 0, neg 1, x 2 and y 3. The
    // tests below write these numbers directly, so reordering the list changes what their trees
    // mean.
    std::vector<std::pair<Type, Constants>> k;
    // Ties the constants to type 0. Without an entry for a type, a constant node of that type
    // isn't valid in the set.
    if (constants) k.emplace_back(0, *Constants::uniform(-1, 1));
    return *OpSet::from_parts({"real"},
                              {op_math("add", regression::Math::Kind::Add),
                               op_math("neg", regression::Math::Kind::Neg), variable("x", 0),
                               variable("y", 1)},
                              std::move(k), 0);
}

// Hands back the builder's result unopened, so a test can look at the refusal. Tests that expect
// success dereference it at once.
Result<OpGp> gp_of(OpSet set, std::uint64_t max_depth, std::uint64_t max_size, Init init) {
    return representation::GpBuilder<Op>{std::move(set), max_depth, max_size, init}.build();
}

// Cuts an invalid setting down to "setting: reason", so expected strings can leave out the common
// prefix. Another kind of error keeps its whole text, so an unexpected one still shows up readably
// in the failed comparison.
std::string reason(const Error& e) {
    if (const auto* s = e.get_if<error::InvalidSetting>()) {
        return std::string(s->setting) + ": " + s->reason;
    }
    return e.text();
}

// Throws instead of returning an error: a typo in a test's tree text then fails with the parser's
// own message, and callers can use the tree directly.
Tree parse(const OpSet& s, std::string_view text) {
    auto t = primitives::Parser(s, text).parse();
    if (!t) throw Bug(t.error().text());
    return *t;
}

// Runs f on a thread with a small stack: recursion over a deep tree would overflow.
void on_small_stack(std::function<void()> f) {
    // The stack has 256 KiB, and the deep test uses 2^20 levels. That leaves a quarter of a byte
    // per level, so code with one call frame per level can't get through.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    // pthread_create wants a plain function pointer, which a lambda converts to only without
    // captures. The callable therefore travels through the void pointer argument.
    auto run = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    // The thread gets the address of the local `f`; the join below keeps `f` alive until the
    // thread has finished with it. ASSERT_EQ returns from this function on failure, so the join is
    // never reached with an unset thread handle.
    ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace

// The first row breaks two rules at once, max_depth above the limit and max_size 0, and expects
// the message about max_depth. That pins the order of the checks; the later rows break one rule
// each.
TEST(GpRepresentation, BuilderRefusesInOrder) {
    // A has no leaf of its own: the smallest tree of the root type is f(b), with depth 1 and 2
    // nodes. Hence depth 0 is refused even with 10 nodes to spend, and 1 node is refused even at
    // depth 3.
    auto ab = *OpSet::from_parts({"A", "B"},
                                 {P{"f", Op(0u), {1}, 0}, P{"b", Op(1u), {}, 1}}, {}, 0);
    struct Case {
        OpSet set;
        std::uint64_t max_depth, max_size;
        Init init;
        std::string message;
    };
    // Two ways to get the initial depths wrong: 3..=2 is empty, and 1..=9 runs past max_depth 8.
    // Both give the same message with the range as it was asked for.
    const Case cases[] = {
        {arithmetic(), 16777217, 0, {}, "max_depth: must be at most 16777216 (2^24), got 16777217"},
        {arithmetic(), 4, 16777217, {}, "max_size: must be at most 16777216 (2^24), got 16777217"},
        {arithmetic(), 4, 0, {}, "max_size: a tree has at least 1 node"},
        {ab, 0, 10, {}, "max_size: no tree of the root type `A` has depth at most 0 and at most 10 nodes"},
        {ab, 3, 1, {}, "max_size: no tree of the root type `A` has depth at most 3 and at most 1 nodes"},
        {arithmetic(), 8, 10, {Init::Method::full, {3, 2}},
         "init: the depths must be a non-empty range up to max_depth, 8, got 3..=2"},
        {arithmetic(), 8, 10, {Init::Method::grow, {1, 9}},
         "init: the depths must be a non-empty range up to max_depth, 8, got 1..=9"},
    };
    for (const auto& c : cases) {
        auto g = gp_of(c.set, c.max_depth, c.max_size, c.init);
        // Stops the test when a build succeeds, since the next line reads an error that wouldn't
        // exist.
        ASSERT_FALSE(g) << c.message;
        EXPECT_EQ(reason(g.error()), c.message);
    }
    // The first init depth's smallest tree must fit max_size (raised to the first depth).
    auto chain = *OpSet::from_parts(
        {"A", "B"}, {P{"f", Op(0u), {1, 1}, 0}, P{"g", Op(1u), {0}, 0}, P{"b", Op(2u), {}, 1}},
        {}, 0);
    // No tree of A has depth 0, so a first depth of 0 is raised to 1, where f(b, b) fits. Without
    // the raise this build would be refused.
    auto g = gp_of(chain, 4, 3, {Init::Method::full, {0, 0}});
    ASSERT_TRUE(g) << reason(g.error());
    auto deep = gp_of(chain, 4, 3, {Init::Method::full, {3, 4}});
    ASSERT_TRUE(deep);
    // The raise works upwards only: a depth above max_depth is an error and isn't lowered to 4.
    EXPECT_EQ(reason(deep->check_depth(5).error()), "depth: must be at most max_depth, 4, got 5");
}

TEST(GpRepresentation, CheckDepthRaisesToTheFirstDepth) {
    // f needs three arguments of type B, so the smallest tree is f(b, b, b) with 4 nodes. The two
    // builds below sit on either side of that size: 3 is refused, 4 accepted.
    auto wide = *OpSet::from_parts({"A", "B"},
                                   {P{"f", Op(0u), {1, 1, 1}, 0}, P{"b", Op(1u), {}, 1}}, {}, 0);
    auto g = gp_of(wide, 4, 3, {Init::Method::full, {0, 0}});
    ASSERT_FALSE(g);
    // The message names max_depth, 4, and not the initial depth 0 that was asked for, because the
    // smallest tree is too large at any depth up to the limit.
    EXPECT_EQ(reason(g.error()), "max_size: no tree of the root type `A` has depth at most 4 and at most 3 nodes");
    auto ok = *gp_of(wide, 4, 4, {Init::Method::full, {0, 4}});
    // Depth 0 passes although no tree of A is that shallow: it is raised to 1, where the 4 nodes
    // of f(b, b, b) fit exactly.
    EXPECT_TRUE(ok.check_depth(0));
}

TEST(GpRepresentation, GenerationKeepsTheLimits) {
    // One generator runs through the whole test, so adding or removing a draw changes the trees of
    // the later parts. Their assertions hold for any seed and don't depend on particular trees.
    auto rng = rng::StreamRng::seed_from_u64(1);
    // Depths 0..=0: one node; max_size 1: one node whatever the method.
    auto zero = *gp_of(arithmetic(), 6, 100, {Init::Method::full, {0, 0}});
    for (int i = 0; i < 50; ++i) EXPECT_EQ(zero.random_genome(rng).size(), 1u);
    // The depths go up to 6, but one node is the whole budget, so the size limit has to win over
    // the depth that was drawn.
    auto tiny = *gp_of(arithmetic(), 6, 1, {Init::Method::ramped_half_and_half, {0, 6}});
    for (int i = 0; i < 50; ++i) EXPECT_EQ(tiny.random_genome(rng).size(), 1u);
    // Full trees of depth exactly 2 when the budget allows.
    auto full = *gp_of(arithmetic(), 6, 1000, {Init::Method::full, {2, 2}});
    for (int i = 0; i < 50; ++i) {
        Tree t = full.random_genome(rng);
        EXPECT_EQ(t.depth(full.primitives()), 2u);
        EXPECT_TRUE(full.validate(t));
    }
    // The grow method with the root flag starts with a function.
    auto grow = *gp_of(arithmetic(), 6, 1000, {Init::Method::grow, {1, 3}});
    for (int i = 0; i < 200; ++i) {
        Tree t = grow.random_genome(rng);
        EXPECT_GT(t.size(), 1u);
        EXPECT_TRUE(grow.validate(t));
    }
    // A budget of 5 at depth 2: never more than 5 nodes.
    for (int i = 0; i < 500; ++i) {
        // A fresh vector for each tree keeps its size equal to the size of one tree.
        std::vector<Node> nodes;
        // Calls the generator below the builder, with its own limits instead of those of `full`.
        // Depth 2 could take 7 nodes, so a budget of 5 really binds for some shapes.
        representation::generate(full.primitives(), 0, 2, 5, false, true, rng, nodes);
        EXPECT_LE(nodes.size(), 5u);
        // The size alone would also accept a tree cut off in the middle; validation confirms that
        // the generator closed each branch within the budget.
        EXPECT_TRUE(representation::validate(full.primitives(), 2, 5, Tree{nodes}));
    }
}

TEST(GpRepresentation, SeededGenerationRepeats) {
    auto g = *gp_of(arithmetic(), 8, 200, {Init::Method::ramped_half_and_half, {1, 6}});
    // Two generators with the same seed, each used for its own pass of 100 trees. Tree i matches
    // only if the earlier trees took the same number of draws, so state kept in `g` between calls
    // would show up here.
    auto a = rng::StreamRng::seed_from_u64(42);
    auto b = rng::StreamRng::seed_from_u64(42);
    std::vector<Tree> first;
    for (int i = 0; i < 100; ++i) first.push_back(g.random_genome(a));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(g.random_genome(b), first[i]);
    // Both methods occur with ramped half-and-half.
    std::size_t sizes = 0;
    for (const auto& t : first) sizes += t.size();
    // Each tree has at least one node, so 100 lone leaves would add up to exactly 100. A larger
    // sum needs at least one tree with a function.
    EXPECT_GT(sizes, 100u);
}

TEST(GpRepresentation, ValidateMessages) {
    auto s = arithmetic();
    // 2.5 lies inside the range 0..3 of this set but isn't an integer, so its row below tests the
    // kind of number and not the bounds.
    auto ints = *OpSet::from_parts({"real"}, {variable("x", 0)}, {{0, *Constants::integers(0, 3)}},
                                   0);
    // The one permitted value is 0.0, and the row below offers -0.0. The two compare equal as
    // doubles, so the check has to tell the signs apart to refuse it.
    auto choice = *OpSet::from_parts({"real"}, {variable("x", 0)}, {{0, *Constants::choice({0.0})}},
                                     0);
    struct Case {
        const OpSet* set;
        std::vector<Node> nodes;
        std::uint64_t max_depth, max_size;
        std::string message;
    };
    // Some rows depend on the order of the checks. Eleven leaves also leave nodes after the end of
    // the tree, yet the size is reported first. In x followed by y, node 0 is already a whole
    // tree, so the surplus starts at 1. After add and x, one of two arguments is open, hence 1
    // missing. neg(neg(x)) has depth 2 against a limit of 1.
    const Case cases[] = {
        {&s, {}, 4, 10, "invalid genome: a tree has at least 1 node"},
        {&s, std::vector<Node>(11, Node::primitive(2)), 4, 10,
         "invalid genome: 11 nodes, above max_size, 10"},
        {&s, {Node::primitive(2), Node::primitive(3)}, 4, 10,
         "invalid genome: nodes after the end of the tree, from 1"},
        {&s, {Node::primitive(0), Node::primitive(2)}, 4, 10, "invalid genome: 1 arguments are missing"},
        {&s, {Node::primitive(7)}, 4, 10, "invalid genome: node 0 is primitive 7, which isn't in the set"},
        {&s, {Node::make_constant(0, 2.5)}, 4, 10,
         "invalid genome: node 0 is the constant 2.5, which isn't a constant of its type"},
        {&ints, {Node::make_constant(0, 2.5)}, 4, 10,
         "invalid genome: node 0 is the constant 2.5, which isn't a constant of its type"},
        {&choice, {Node::make_constant(0, -0.0)}, 4, 10,
         "invalid genome: node 0 is the constant -0.0, which isn't a constant of its type"},
        {&s, {Node::make_constant(3, 0.5)}, 4, 10,
         "invalid genome: node 0 is the constant 0.5, which isn't a constant of its type"},
        {&s, {Node::primitive(1), Node::primitive(1), Node::primitive(2)}, 1, 10,
         "invalid genome: depth 2, above max_depth, 1"},
    };
    for (const auto& c : cases) {
        auto r = representation::validate(*c.set, c.max_depth, c.max_size, Tree{c.nodes});
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().text(), c.message);
    }
    // The root type is the second one, `bool`, while x returns `float`. The node exists in the set
    // and the tree is complete, so only the type of the root can be wrong.
    auto types = *OpSet::from_parts({"float", "bool"},
                                    {P{"lt", Op(0u), {0, 0}, 1}, P{"x", Op(1u), {}, 0}}, {}, 1);
    auto r = representation::validate(types, 4, 10, Tree{{Node::primitive(1)}});
    EXPECT_EQ(r.error().text(), "invalid genome: node 0 returns `float` where `bool` is expected");
}

TEST(GpText, DisplayAndParseRoundTrip) {
    auto s = arithmetic();
    // Initial depths from 0 to 8 give both lone leaves and nested calls, and the uniform constants
    // add arbitrary fractions. The round trip therefore needs numbers written with enough digits
    // to read back to the same double.
    auto g = *gp_of(s, 10, 300, {Init::Method::ramped_half_and_half, {0, 8}});
    auto rng = rng::StreamRng::seed_from_u64(9);
    for (int i = 0; i < 300; ++i) {
        Tree t = g.random_genome(rng);
        const std::string text = tree::display(t, s);
        // Tree equality is strict about the bits of constants, so a text that lost the last digit
        // or the sign of a zero would fail.
        EXPECT_EQ(parse(s, text), t) << text;
    }
    // Both constants have awkward forms: the zero must keep its minus sign, and the small number
    // is written with an exponent that the parser has to accept.
    Tree with_zero{{Node::primitive(0), Node::make_constant(0, -0.0), Node::make_constant(0, 1e-5)}};
    EXPECT_EQ(tree::display(with_zero, s), "add(-0.0, 1e-5)");
    EXPECT_EQ(parse(s, "add(-0.0, 1e-5)"), with_zero);
    // An index beyond the set shows as #index; a tree cut short stops without its parentheses.
    EXPECT_EQ(tree::display(Tree{{Node::primitive(0), Node::primitive(7), Node::primitive(2)}}, s),
              "add(#7, x)");
    // add waits for two arguments and gets one. The separator after x is already written when the
    // nodes run out, so the text ends in a comma and a space.
    EXPECT_EQ(tree::display(Tree{{Node::primitive(0), Node::primitive(2)}}, s), "add(x, ");
    EXPECT_EQ(tree::display(Tree{}, s), "");
    // Puts whitespace of one, two and three bytes before, between and after the tokens. A parser
    // that skipped single bytes would stop inside a character.
    EXPECT_EQ(parse(s, "\u3000neg\u2029(\u0085x\u00a0)\t"),
              (Tree{{Node::primitive(1), Node::primitive(2)}}));
}

TEST(GpText, WhitespaceTable) {
    // The function returns the length in bytes of the whitespace at an offset. In UTF-8 that is 1
    // for a tab, 2 for U+0085 and 3 for U+2000, which is what the string's own size gives.
    const char* spaces[] = {"\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00a0", "\u1680",
                            "\u2000", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    for (const char* w : spaces) {
        EXPECT_EQ(whitespace_at(w, 0), std::string_view(w).size()) << w;
    }
    // Neighbours of the table's entries, to catch ranges that are one too wide: U+200B follows
    // U+200A, U+2030 follows U+202F and U+3001 follows U+3000. The last string is the first two
    // bytes of a three-byte character, which must count as no whitespace.
    const char* others[] = {"a", "\u200b", "\u00a1", "\u2030", "\u3001", "\xe2\x80"};
    for (const char* o : others) EXPECT_EQ(whitespace_at(o, 0), 0u) << o;
}

TEST(GpTree, DepthHashAndEquality) {
    auto s = arithmetic();
    // Depth counts edges, not nodes, so a lone leaf has depth 0, the same as the empty tree. In
    // the nested case below, x lies under add, neg and neg, which gives 3.
    EXPECT_EQ(Tree{}.depth(s), 0u);
    EXPECT_EQ(parse(s, "x").depth(s), 0u);
    EXPECT_EQ(parse(s, "add(x, y)").depth(s), 1u);
    EXPECT_EQ(parse(s, "add(neg(neg(x)), y)").depth(s), 3u);
    // The two zeros are equal as doubles but differ in their sign bit. Equality and hash must both
    // see the difference; if just one did, equal trees could have different hashes or the saved
    // sign would go unnoticed.
    Tree zero{{Node::make_constant(0, 0.0)}}, negative{{Node::make_constant(0, -0.0)}};
    EXPECT_FALSE(zero == negative);
    EXPECT_NE(tree::hash(zero), tree::hash(negative));
    // The fed sequence: count, then 0 + index or 1 + type + bits, little-endian.
    Tree t{{Node::primitive(0), Node::primitive(1), Node::make_constant(0, 0.5)}};
    std::vector<std::byte> bytes;
    // Appends the low `n` bytes of `v`, lowest first: put(3, 8) gives a 3 followed by seven zeros.
    auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::byte>(v >> (8 * i)));
    };
    put(3, 8);
    // A primitive takes 5 bytes, the tag 0 and a 4-byte index.
    put(0, 1), put(0, 4);
    put(0, 1), put(1, 4);
    // A constant takes 11 bytes: the tag 1, a 2-byte type and the bits of 0.5 as a double. With
    // the 8 bytes of the count and two primitives, the sequence is 29 bytes long.
    put(1, 1), put(0, 2), put(0x3FE0000000000000, 8);
    EXPECT_EQ(tree::hash(t), hash::siphash13(bytes));
    // Depth needs the arity of each primitive, and the set ends at index 3. An unknown index is
    // treated as a programming error and throws, where validation returns a message.
    EXPECT_THROW(Tree{{Node::primitive(9)}}.depth(s), Bug);
}

TEST(GpTree, Json) {
    Tree t{{Node::primitive(0), Node::primitive(1), Node::make_constant(0, 1.5)}};
    EXPECT_EQ(json::to_text(t),
              R"({"nodes":[{"Primitive":0},{"Primitive":1},{"Constant":{"ty":0,"value":1.5}}]})");
    // A whole number keeps its ".0" in the written text, though the reader below also takes a bare
    // 2.
    EXPECT_EQ(json::to_text(Tree{{Node::make_constant(0, 1.0)}}),
              R"({"nodes":[{"Constant":{"ty":0,"value":1.0}}]})");
    // JSON has no NaN, so the writer puts null in its place. The reader doesn't turn null back
    // into a number, so such a tree can be written but not read.
    auto nan = json::to_text(Tree{{Node::make_constant(0, std::nan(""))}});
    EXPECT_EQ(nan, R"({"nodes":[{"Constant":{"ty":0,"value":null}}]})");
    EXPECT_FALSE(json::from_text<Tree>(nan));
    // The reader takes fields in any order, skips unknown ones at both levels and accepts an
    // integer where a double is expected.
    auto r = json::from_text<Tree>(R"({"nodes":[{"Constant":{"value":2,"ty":0,"x":1}}],"k":[]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Tree{{Node::make_constant(0, 2.0)}}));
    // Structs may also come as arrays with the fields in order: the outer array is the tree with
    // its one field, and [1,0.5] is the type followed by the value.
    EXPECT_EQ(*json::from_text<Tree>(R"([[{"Constant":[1,0.5]}]])"),
              (Tree{{Node::make_constant(1, 0.5)}}));
    EXPECT_TRUE(json::from_text<Tree>(R"({"nodes":[],"x":1})")->nodes.empty());
    struct Case {
        std::string text, message;
    };
    // The column counts from 1 and gives the last character read when the error was found. For the
    // repeated `nodes` it is 19, the closing quote of the second key, so the reader stops at the
    // key before looking at its value.
    const Case cases[] = {
        {R"({})", "missing field `nodes` at line 1 column 2"},
        {R"({"nodes":[],"nodes":[]})", "duplicate field `nodes` at line 1 column 19"},
        {R"([])", "invalid length 0, expected struct Tree with 1 element at line 1 column 2"},
        {R"(5)", "invalid type: integer `5`, expected struct Tree at line 1 column 1"},
        {R"({"nodes":[{"Leaf":0}]})",
         "unknown variant `Leaf`, expected `Primitive` or `Constant` at line 1 column 17"},
        {R"({"nodes":["Primitive"]})",
         "invalid type: unit variant, expected newtype variant at line 1 column 21"},
        {R"({"nodes":["Constant"]})",
         "invalid type: unit variant, expected struct variant at line 1 column 20"},
        {R"({"nodes":[{"Constant":{"value":1}}]})", "missing field `ty` at line 1 column 33"},
        {R"({"nodes":[{"Constant":{"ty":1}}]})", "missing field `value` at line 1 column 30"},
        {R"({"nodes":[{"Constant":{"ty":1,"ty":1}}]})",
         "duplicate field `ty` at line 1 column 34"},
        {R"({"nodes":[{"Constant":[1]}]})",
         "invalid length 1, expected struct variant Node::Constant with 2 elements at line 1 "
         "column 25"},
        {R"({"nodes":[{"Primitive":-1}]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 25"},
        {R"({"nodes":[{"Primitive":1,"Constant":[0,1]}]})", "expected value at line 1 column 24"},
    };
    for (const auto& c : cases) {
        auto e = json::from_text<Tree>(c.text);
        ASSERT_FALSE(e) << c.text;
        EXPECT_EQ(e.error().text(), c.message) << c.text;
    }
}

TEST(GpSetJson, RoundTripAndReaders) {
    auto s = arithmetic();
    // Fixes the written form byte by byte: an op without a number is a plain string, a variable is
    // an object with its number, and each constants entry is a pair of type and description.
    const std::string text = primitives::set_to_text(s);
    EXPECT_EQ(text,
              R"({"types":["real"],"primitives":[{"name":"add","value":{"Math":"Add"},"args":[0,0],)"
              R"("returns":0},{"name":"neg","value":{"Math":"Neg"},"args":[0],"returns":0},)"
              R"({"name":"x","value":{"Math":{"Variable":0}},"args":[],"returns":0},{"name":"y",)"
              R"("value":{"Math":{"Variable":1}},"args":[],"returns":0}],"constants":[[0,)"
              R"({"Uniform":{"low":-1.0,"high":1.0}}]],"root":0})");
    auto back = primitives::set_from_text(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    // Writing the set that was read gives the same bytes again, so saved texts stay stable over
    // repeated loading and saving.
    EXPECT_EQ(primitives::set_to_text(*back), text);
    // The value reader accepts what the text reader accepts.
    auto doc = json::parse(text);
    // Goes through an already parsed document instead of the text, so the two ways of reading a
    // set can't drift apart.
    auto value = json::from_value<OpSet>(doc->root());
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, s);
    // Every kind of constants and op round-trips.
    auto all = *OpSet::from_parts(
        {"a", "b", "c", "d"},
        {P{"p", Op(boolean::Logic{boolean::Logic::Kind::If, 0}), {}, 0},
         P{"q", Op(boolean::Logic{boolean::Logic::Kind::Input, 3}), {}, 1},
         P{"r", Op(7u), {}, 2}, P{"s", Op(regression::Math{regression::Math::Kind::Tanh, 0}), {}, 3}},
        {{3, *Constants::normal(0, 1)}, {1, *Constants::choice({0.5, -1})},
         {0, *Constants::integers(-5, 5)}},
        0);
    auto again = primitives::set_from_text(primitives::set_to_text(all));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, all);
    // Goes through the kinds by number, 0 to 19, matching the 20 names in the unknown-variant
    // message further down. A kind added after these isn't tested until the bound grows.
    for (std::size_t k = 0; k < 20; ++k) {
        // The number 9 has a place in the text only for a variable; the other kinds are read back
        // without it. The comparison below therefore holds only because equality ignores the
        // number for them.
        regression::Math m{static_cast<regression::Math::Kind>(k), 9};
        json::Writer w;
        regression::write(w, m);
        auto read = json::from_text<regression::Math>(w.take());
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, m);
    }
}

TEST(GpSetJson, ReaderMessages) {
    struct Case {
        std::string text, message;
    };
    // A sound primitives field in array form: name, op, arguments, return type. Rows that test
    // another field splice it in, so that the field under test is the one at fault.
    const std::string ok_prims = R"("primitives":[["x",{"User":0},[],0]])";
    // The rows mix two layers. Most fail while the JSON is being read; those starting with
    // "invalid setting" are well-formed but break a rule of the set, such as root 5 with three
    // types or a range from 1 to 0. The repeated `root` is reported although other fields are
    // absent too, because missing fields show only at the end.
    const Case cases[] = {
        {R"([["a"],[]])", "invalid length 2, expected struct Raw with 4 elements"},
        {R"({"types":["a"],)" + ok_prims + R"(,"constants":[]})", "missing field `root`"},
        {R"({"root":0,"root":0})", "duplicate field `root`"},
        {R"({"types":["a"],)" + ok_prims + R"(,"constants":[],"root":0.0})",
         "invalid type: floating point `0.0`, expected u16"},
        {R"({"types":["a","b","c"],)" + ok_prims + R"(,"constants":[],"root":5})",
         "invalid setting `primitives`: the root type Type(5) isn't a type of the set"},
        {R"({"types":["a"],"primitives":[["x",{"User":0},[]]],"constants":[],"root":0})",
         "invalid length 3, expected struct Primitive with 4 elements"},
        {R"({"types":["a"],)" + ok_prims + R"(,"constants":[[0]],"root":0})",
         "invalid length 1, expected a tuple of size 2"},
        {R"({"types":["a"],)" + ok_prims +
             R"(,"constants":[[0,{"Uniform":{"low":0,"high":1},"Normal":{"mean":0,"deviation":1}}]],"root":0})",
         "expected value"},
        {R"({"types":["a"],)" + ok_prims + R"(,"constants":[[0,{"Uniform":[0]}]],"root":0})",
         "invalid length 1, expected struct variant Raw::Uniform with 2 elements"},
        {R"({"types":["a"],)" + ok_prims + R"(,"constants":[[0,{"Normal":{"mean":0}}]],"root":0})",
         "missing field `deviation`"},
        {R"({"types":["a"],)" + ok_prims +
             R"(,"constants":[[0,{"Integers":{"low":0,"high":2.0}}]],"root":0})",
         "invalid type: floating point `2.0`, expected i64"},
        {R"({"types":["a"],)" + ok_prims +
             R"(,"constants":[[0,{"Uniform":{"low":1,"high":0}}]],"root":0})",
         "invalid setting `constants`: the range must be non-empty and finite, got 1.0..=0.0"},
        {R"({"types":["a"],"primitives":[["x",{"Math":{"Variable":-1}},[],0]],"constants":[],"root":0})",
         "invalid value: integer `-1`, expected u16"},
        {R"({"types":["a"],"primitives":[["x",{"Math":"Variable"},[],0]],"constants":[],"root":0})",
         "invalid type: unit variant, expected newtype variant"},
        {R"({"types":["a"],"primitives":[["x",{"Math":"Pow"},[],0]],"constants":[],"root":0})",
         "unknown variant `Pow`, expected one of `Add`, `Sub`, `Mul`, `Div`, `Aq`, `Neg`, `Inv`, "
         "`Square`, `Cube`, `Sin`, `Cos`, `Exp`, `Log`, `Sqrt`, `Tanh`, `Abs`, `ProtectedDiv`, "
         "`ProtectedLog`, `ProtectedSqrt`, `Variable`"},
        {R"({"types":["a"],"primitives":[["x",{"Logic":"Xor"},[],0]],"constants":[],"root":0})",
         "unknown variant `Xor`, expected one of `And`, `Or`, `Nand`, `Nor`, `Not`, `If`, `Input`"},
        {R"({"types":["a"],"primitives":[["x",{"Math":{"Add":1}},[],0]],"constants":[],"root":0})",
         "invalid type: integer `1`, expected unit"},
    };
    for (const auto& c : cases) {
        auto e = primitives::set_from_text(c.text);
        ASSERT_FALSE(e) << c.text;
        // Compares the message without its position; the next line just asks that there is one, so
        // the expected strings don't depend on columns.
        EXPECT_EQ(e.error().message, c.message) << c.text;
        EXPECT_TRUE(e.error().position) << c.text;
    }
    // Whitespace may follow a set; nothing else may.
    const std::string good = R"({"types":["a"],)" + ok_prims + R"(,"constants":[],"root":0})";
    EXPECT_TRUE(primitives::set_from_text(good + " \n"));
    EXPECT_EQ(primitives::set_from_text(good + " x").error().message, "trailing characters");
}

TEST(GpDeep, ChainsAsDeepAsLongWithoutRecursion) {
    // With neg as the sole function, x as the sole leaf and no constants, there is exactly one
    // full tree for each depth. The generation check at the end relies on this.
    auto s = *OpSet::from_parts({"real"},
                                {op_math("neg", regression::Math::Kind::Neg), variable("x", 0)}, {},
                                0);
    const std::size_t n = std::size_t{1} << 20;
    // Capturing by reference works because the call returns only after the thread has been joined,
    // so the set and `n` outlive their use.
    on_small_stack([&] {
        Tree t;
        t.nodes.assign(n, Node::primitive(0));
        t.nodes.push_back(Node::primitive(1));
        const std::string text = tree::display(t, s);
        // Each neg adds "neg(" and one ")", 5 characters, and x adds 1, so the text has 5,242,881
        // characters.
        EXPECT_EQ(text.size(), 5 * n + 1);
        EXPECT_EQ(parse(s, text), t);
        EXPECT_EQ(t.depth(s), n);
        EXPECT_TRUE(representation::validate(s, 1 << 24, 1 << 24, t));
        auto back = json::from_text<Tree>(json::to_text(t));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, t);
        // Depths `n` to `n` with the full method leave one possible result, the chain itself. The
        // comparison two lines below therefore holds for any seed.
        auto g = *gp_of(s, 1 << 24, 1 << 24, {Init::Method::full, {n, n}});
        auto rng = rng::StreamRng::seed_from_u64(1);
        EXPECT_EQ(g.random_genome(rng), t);
    });
}

TEST(GpOp, ConversionsKeepTheNumbering) {
    using regression::Math;
    // The constants are listed with type 1 before type 0, so that the conversion has something to
    // put in order.
    auto math = *MathSet::from_parts(
        {"real", "other"},
        {{"add", Math{Math::Kind::Add, 0}, {0, 0}, 0}, {"x", Math::variable(0), {}, 0},
         {"o", Math::variable(1), {}, 1}},
        {{1, *Constants::uniform(0, 1)}, {0, *Constants::integers(-5, 5)}}, 0);
    OpSet ops = from_math(math);
    EXPECT_EQ(ops.types(), math.types());
    EXPECT_EQ(std::get<0>(ops.op(1)), Math::variable(0));
    // Constants come in type order.
    EXPECT_EQ(ops.constants()[0].first, 0);
    EXPECT_EQ(ops.constants()[1].first, 1);
    auto back = to_math(ops);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->signatures(), math.signatures());
    // Signatures and ops keep their positions in both directions. A tree stores bare indices, so
    // it means the same under either set.
    EXPECT_EQ(back->ops(), math.ops());
    auto logic = *LogicSet::from_parts({"bool"},
                                       {{"and", boolean::Logic{boolean::Logic::Kind::And, 0},
                                         {0, 0}, 0},
                                        {"a", boolean::Logic{boolean::Logic::Kind::Input, 0}, {}, 0}},
                                       {}, 0);
    EXPECT_FALSE(to_math(from_logic(logic)));
    // One op of another kind is enough to refuse the conversion: x would convert, u wouldn't, and
    // dropping u would shift the numbering.
    auto mixed = *OpSet::from_parts({"real"},
                                    {P{"x", Op(Math::variable(0)), {}, 0}, P{"u", Op(3u), {}, 0}},
                                    {}, 0);
    EXPECT_FALSE(to_math(mixed));
}

}  // namespace test_gp_representation
