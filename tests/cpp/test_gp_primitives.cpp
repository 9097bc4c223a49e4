// Primitive sets: the checks of from_parts, the name rule, the smallest-tree
// table, the derived tables, and the ephemeral constants.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gp/op.hpp"
#include "gp/primitives.hpp"
#include "rng.hpp"

namespace test_gp_primitives {

using namespace brenvald;
using namespace brenvald::gp::primitives;
using gp::Op;

namespace {

using P = Primitive<Op>;

// The operation is built from `user` alone. Two primitives with the same name, arguments and
// return type therefore still differ when `user` does, which the equality test needs.
P prim(std::string name, std::vector<Type> args, Type returns, std::uint32_t user = 0) {
    return P{std::move(name), Op(user), std::move(args), returns};
}

// Puts the setting's name before the reason, so a comparison covers both. An error of another kind
// falls back to its own text and shows up as a mismatch instead of a null dereference.
std::string reason(const Error& e) {
    const auto* s = e.get_if<error::InvalidSetting>();
    return s ? std::string(s->setting) + ": " + s->reason : e.text();
}

// Dereferences the result unchecked, so it is meant for ranges that `Constants::uniform` accepts.
// Refused ranges are tested through the factory itself.
Constants uniform(double lo, double hi) { return *Constants::uniform(lo, hi); }

}  // namespace

// Several cases hold more than one fault, and the expected message fixes which check comes first.
// The first case has no types and also a root of 0 that can't exist, yet the count is reported.
// The second has no primitives to build a tree from, yet the root is reported.
TEST(GpPrimitives, FromPartsRefusesInOrder) {
    struct Case {
        std::vector<std::string> types;
        std::vector<P> prims;
        std::vector<std::pair<Type, Constants>> constants;
        std::uint64_t root;
        std::string message;
    };
    // Types are named by index, so with three types the root 3 is one past the end. The last two
    // cases have valid indices but no finite tree: `bool` is only ever an argument of `f`, and `g`
    // needs a `real` to make a `real`, with no terminal to end the recursion.
    const Case cases[] = {
        {{}, {}, {}, 0, "primitives: a set needs 1 to 2^16 types, got 0"},
        {{"a", "b", "c"}, {}, {}, 3, "primitives: the root type Type(3) isn't a type of the set"},
        // The type comes before the name and before later duplicates.
        {{"a", "b", "c"}, {prim("f", {0, 9}, 0), prim("f", {}, 0)}, {}, 0,
         "primitives: `f` has the type Type(9), which isn't a type of the set"},
        {{"a"}, {prim("x", {}, 4)}, {}, 0,
         "primitives: `x` has the type Type(4), which isn't a type of the set"},
        {{"a"}, {prim("add", {}, 0), prim("add", {0, 0}, 0)}, {}, 0,
         "primitives: the name `add` is used twice"},
        {{"real", "bool", "real"}, {prim("x", {}, 0)}, {}, 0,
         "primitives: the type name `real` is used twice"},
        {{"real"}, {prim("x", {}, 0)}, {{0, uniform(0, 1)}, {0, uniform(0, 2)}}, 0,
         "primitives: the type `real` is given constants twice"},
        {{"real", "b"}, {prim("x", {}, 0)}, {{5, uniform(0, 1)}}, 0,
         "primitives: constants of the type Type(5), which isn't a type of the set"},
        {{"real", "bool"}, {prim("x", {}, 0), prim("f", {0, 1}, 0)}, {}, 0,
         "primitives: no tree can be made of the types [\"bool\"]: each needs a terminal, "
         "constants, or a function whose arguments can be made"},
        {{"real"}, {prim("g", {0}, 0)}, {}, 0,
         "primitives: no tree can be made of the types [\"real\"]: each needs a terminal, "
         "constants, or a function whose arguments can be made"},
    };
    for (const auto& c : cases) {
        auto s = PrimitiveSet<Op>::from_parts(c.types, c.prims, c.constants, c.root);
        // Stops the test on an unexpected success, because the next line reads the error.
        ASSERT_FALSE(s) << c.message;
        EXPECT_EQ(reason(s.error()), c.message);
    }
}

TEST(GpPrimitives, CountsOfTypesAndPrimitives) {
    std::vector<std::string> many(65537);
    // The names must differ, or the check for repeated type names could refuse the set in place of
    // the count.
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = "t" + std::to_string(i);
    auto s = SetCore::from_parts(many, {}, {}, 0);
    ASSERT_FALSE(s);
    EXPECT_EQ(reason(s.error()), "primitives: a set needs 1 to 2^16 types, got 65537");
    many.pop_back();
    // 65536 types pass the count (and fail later: no tree of the root).
    s = SetCore::from_parts(many, {}, {}, 0);
    ASSERT_FALSE(s);
    EXPECT_NE(reason(s.error()).find("no tree can be made"), std::string::npos);

    // One above the limit, 2^24 + 1 = 16777217. The signatures share one name, so getting the
    // count message also shows that the count is checked before the names.
    std::vector<Signature> prims(MAX_PRIMITIVES + 1, Signature{"", {}, 0});
    s = SetCore::from_parts({"a"}, std::move(prims), {}, 0);
    ASSERT_FALSE(s);
    EXPECT_EQ(reason(s.error()), "primitives: a set has at most 2^24 primitives, got 16777217");
}

TEST(GpPrimitives, NameRule) {
    // U+00A0 and U+3000 are spaces outside ASCII, so a test for ASCII whitespace alone would let
    // these names through.
    const std::string bad_chars[] = {"a b", "a\tb", "a\u00a0b", "a\u3000b", "f(", "x)", "a,b", ""};
    for (const auto& n : bad_chars) {
        auto m = check_name(n);
        ASSERT_TRUE(m) << n;
        EXPECT_NE(m->find("must be non-empty, without whitespace"), std::string::npos) << n;
    }
    EXPECT_EQ(*check_name(""),
              "the name \"\" must be non-empty, without whitespace, `(`, `)` or `,`");
    // These spellings cover a leading sign, a missing digit on either side of the point,
    // exponents, and infinity and NaN in mixed case. A primitive with such a name couldn't be told
    // from a constant in written trees.
    const std::string numbers[] = {"1", "-2.5", "1e3", ".5", "5.", "+7", "inf", "NaN", "Infinity",
                                   "-INF", "1E-3"};
    for (const auto& n : numbers) {
        auto m = check_name(n);
        ASSERT_TRUE(m) << n;
        EXPECT_EQ(*m, "the name \"" + n + "\" reads as a number, which is how constants are written");
    }
    // Near misses that must stay usable as names: an exponent without digits (`1e`, `1e+`),
    // hexadecimal, a cut-off `infinit`, a lone sign or point, and letters outside ASCII.
    const std::string fine[] = {"e", "pi", "x1", "1x", "1e", "0x10", "infinit", "+", "-",
                                ".", "1e+", "\u00e9t\u00e9"};
    for (const auto& n : fine) EXPECT_FALSE(check_name(n)) << n;
    // The message quotes the name with escapes, so a quote or a line break inside it can't garble
    // the text.
    EXPECT_EQ(*check_name("a\"b\n"),
              "the name \"a\\\"b\\n\" must be non-empty, without whitespace, `(`, `)` or `,`");
}

TEST(GpPrimitives, ReadNumber) {
    EXPECT_EQ(*read_number("+7"), 7.0);
    EXPECT_EQ(*read_number("-0"), 0.0);
    // -0.0 == 0.0 holds, so equality alone wouldn't show a lost sign.
    EXPECT_TRUE(std::signbit(*read_number("-0.0")));
    // A number too large in size reads as infinity with its sign, and one too small reads as zero.
    // Neither is refused.
    EXPECT_EQ(*read_number("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(*read_number("-1e400"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(*read_number("1e-400"), 0.0);
    EXPECT_TRUE(std::isnan(*read_number("nAn")));
    EXPECT_EQ(*read_number("0.1"), 0.1);
    // The name rule accepts `0x10` and `1e`, so this reader has to refuse them. The two must
    // agree, or a name could be read as a constant.
    EXPECT_FALSE(read_number("0x10"));
    EXPECT_FALSE(read_number("1e"));
    EXPECT_FALSE(read_number("++1"));
    // Beyond the doubles, by where the first digit stands.
    const double inf = std::numeric_limits<double>::infinity();
    // The size of the exponent alone doesn't decide the outcome. 123456789e301 is about 1.2e309
    // and overflows although e301 is in range, while 0.001e312 is 1e309. 1000e-327 is 1e-324, less
    // than half the smallest subnormal (about 4.9e-324), so it rounds to zero. The twenty-digit
    // exponents would overflow a 64-bit integer.
    const std::pair<const char*, double> beyond[] = {
        {"1.5e400", inf},     {"123456789e301", inf}, {"0.001e312", inf},
        {"1e99999999999999999999", inf}, {"1000e-327", 0.0}, {"0.0000001e-318", 0.0},
        {"-1e-99999999999999999999", -0.0}, {"-0.5e309", -inf}};
    for (const auto& [text, value] : beyond) {
        ASSERT_TRUE(read_number(text)) << text;
        EXPECT_EQ(*read_number(text), value) << text;
        EXPECT_EQ(std::signbit(*read_number(text)), std::signbit(value)) << text;
    }
}

TEST(GpPrimitives, ReadNumberIgnoresTheLocalesDecimalPoint) {
    // Copied into a string because a later `setlocale` call may overwrite the buffer it returned.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The same locale is spelled differently from system to system, so both forms are tried before
    // skipping.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8")) {
        GTEST_SKIP() << "no German locale here";
    }
    // German writes a decimal comma, so a reader that follows the C locale would stop at the
    // point. The locale belongs to the whole process, so the three reads are done first and the
    // old one is put back before the results are checked.
    const auto big = read_number("1.5e400");
    const auto small = read_number("2.5e-400");
    const auto plain = read_number("1.5");
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(big, std::numeric_limits<double>::infinity());
    EXPECT_EQ(small, 0.0);
    EXPECT_EQ(plain, 1.5);
}

TEST(GpPrimitives, SmallestTreeTable) {
    // Only terminals; a function that never beats a terminal.
    auto a = SetCore::from_parts({"real"}, {{"x", {}, 0}, {"add", {0, 0}, 0}}, {}, 0);
    ASSERT_TRUE(a);
    // `add` needs at least 3 nodes where `x` needs 1, so greater depth improves nothing and one
    // row is enough.
    EXPECT_EQ(a->tables().depths, 1u);
    EXPECT_EQ(a->tables().min_sizes, std::vector<std::uint32_t>{1});
    // A depth past the last row gets the answer of the last row, since the sizes no longer change
    // there.
    EXPECT_EQ(a->min_size(0, 1000), 1u);
    // A needs a function of B.
    auto ab = SetCore::from_parts({"A", "B"}, {{"f", {1}, 0}, {"b", {}, 1}}, {}, 0);
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->tables().depths, 2u);
    // One row per depth, one column per type. At depth 0 there is no tree of A and `b` is a tree
    // of size 1; at depth 1 A has `f(b)` of size 2, and B stays at 1.
    EXPECT_EQ(ab->tables().min_sizes, (std::vector<std::uint32_t>{NO_TREE, 1, 2, 1}));
    EXPECT_EQ(ab->min_size(0, 0), NO_TREE);
    EXPECT_EQ(ab->min_size(0, 7), 2u);
    // The root type is A, and depth 1 is the first row where its entry isn't `NO_TREE`.
    EXPECT_EQ(*ab->first_root_depth(), 1u);
}

TEST(GpPrimitives, SmallestTreeTableLimits) {
    // Builds types in which type i can be made only from `arity` values of type i+1, and just the
    // last type has a terminal. The smallest tree of type 0 then has depth t - 1, so the table
    // needs t rows of t columns.
    auto chain = [](std::size_t t, std::size_t arity) {
        std::vector<std::string> types;
        std::vector<Signature> prims;
        for (std::size_t i = 0; i < t; ++i) types.push_back("t" + std::to_string(i));
        for (std::size_t i = 0; i + 1 < t; ++i) {
            prims.push_back({"f" + std::to_string(i),
                             std::vector<Type>(arity, static_cast<Type>(i + 1)),
                             static_cast<Type>(i)});
        }
        prims.push_back({"x", {}, static_cast<Type>(t - 1)});
        return SetCore::from_parts(types, prims, {}, 0);
    };
    // 4096 * 4096 is exactly 2^24, the largest table allowed. One more type gives 4097 * 4097 =
    // 16785409 entries.
    auto full = chain(4096, 1);
    ASSERT_TRUE(full) << reason(full.error());
    EXPECT_EQ(full->tables().min_sizes.size(), 16777216u);
    auto over = chain(4097, 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(reason(over.error()),
              "primitives: the table of the smallest trees per type and depth would have more than "
              "2^24 entries (4097 types)");
    // With two arguments per function the smallest tree is a full binary tree of 31 levels, 2^31 -
    // 1 = 2147483647 nodes.
    auto wide = chain(31, 2);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->min_size(0, 100), 2147483647u);
    // Saturating at the mark itself: type 0 has no tree.
    auto too_wide = chain(32, 2);
    // One more level needs 1 + 2 * 2147483647 = 4294967295 nodes, the largest 32-bit value. That
    // is the mark for having no tree, so the size can't be told from an absence and the set is
    // refused.
    ASSERT_FALSE(too_wide);
    EXPECT_NE(reason(too_wide.error()).find("[\"t0\"]"), std::string::npos) << reason(too_wide.error());
}

TEST(GpPrimitives, DerivedTables) {
    auto s = SetCore::from_parts({"real"},
                                 {{"add", {0, 0}, 0},
                                  {"sub", {0, 0}, 0},
                                  {"neg", {0}, 0},
                                  {"x", {}, 0},
                                  {"y", {}, 0}},
                                 {}, 0);
    ASSERT_TRUE(s);
    const Tables& t = s->tables();
    // Primitives with the same argument types and return type share a group, numbered in order of
    // first appearance. `add` and `sub` form group 0, `neg` group 1, `x` and `y` group 2.
    // `signature_of` is the inverse map.
    EXPECT_EQ(t.signatures, (std::vector<std::vector<std::uint32_t>>{{0, 1}, {2}, {3, 4}}));
    EXPECT_EQ(t.signature_of, (std::vector<std::uint32_t>{0, 0, 1, 2, 2}));
    // Both lists are indexed by return type and hold primitive indices, split by whether the
    // primitive takes arguments.
    EXPECT_EQ(t.terminals[0], (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(t.functions[0], (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(t.names.at("neg"), 2u);
    // Constants alone make a set; a type nothing reaches may be empty.
    auto k = SetCore::from_parts({"real", "unused"}, {}, {{0, uniform(0, 1)}}, 0);
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->tables().terminals[0].empty());
    // Just the types reachable from the root count as needed, which is why `unused` may stay
    // without any tree.
    EXPECT_EQ(k->needed_types(), std::vector<Type>{0});
}

TEST(GpPrimitives, Equality) {
    auto make = [](std::vector<P> prims) {
        return *PrimitiveSet<Op>::from_parts({"a"}, std::move(prims), {}, 0);
    };
    auto a = make({prim("x", {}, 0), prim("y", {}, 0, 1)});
    EXPECT_EQ(a, make({prim("x", {}, 0), prim("y", {}, 0, 1)}));
    // Order is part of equality: the same two primitives swapped have other indices.
    EXPECT_FALSE(a == make({prim("y", {}, 0, 1), prim("x", {}, 0)}));
    EXPECT_FALSE(a == make({prim("x", {}, 0), prim("y", {}, 0, 2)}));
}

TEST(GpConstants, Messages) {
    struct Case {
        Result<Constants> made;
        std::string message;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Up to 2^53 in size, a double holds each integer exactly. 2^53 + 1 has no double of its own,
    // so it is the first bound refused.
    const std::int64_t two53 = std::int64_t{1} << 53;
    // The range -1.7e308 to 1.7e308 has finite ends, but its width of 3.4e308 overflows a double,
    // so it counts as not finite. The choice of 16777217 values is one above 2^24.
    const Case cases[] = {
        {Constants::uniform(2, 1), "the range must be non-empty and finite, got 2.0..=1.0"},
        {Constants::uniform(-inf, 0), "the range must be non-empty and finite, got -inf..=0.0"},
        {Constants::uniform(-1.7e308, 1.7e308),
         "the range must be non-empty and finite, got -1.7e308..=1.7e308"},
        {Constants::integers(0, two53 + 1),
         "the range must be non-empty and within ±2^53, got 0..=9007199254740993"},
        {Constants::integers(3, 2), "the range must be non-empty and within ±2^53, got 3..=2"},
        {Constants::choice({}), "the values must be finite, and at least one, got []"},
        {Constants::choice({1, nan}), "the values must be finite, and at least one, got [1.0, NaN]"},
        {Constants::choice(std::vector<double>(16777217, 1.0)),
         "must be at most 16777216 (2^24), got 16777217"},
        {Constants::normal(0, 0),
         "the mean must be finite and the deviation positive and finite, got 0 and 0"},
        {Constants::normal(0, -1),
         "the mean must be finite and the deviation positive and finite, got 0 and -1"},
        {Constants::normal(nan, 1),
         "the mean must be finite and the deviation positive and finite, got NaN and 1"},
        {Constants::normal(0, inf),
         "the mean must be finite and the deviation positive and finite, got 0 and inf"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.made) << c.message;
        EXPECT_EQ(reason(c.made.error()), "constants: " + c.message);
    }
    // Bounds are inclusive in these checks: a range of one point, the full ±2^53 and the smallest
    // positive deviation are accepted.
    EXPECT_TRUE(Constants::uniform(1, 1));
    EXPECT_TRUE(Constants::integers(-two53, two53));
    EXPECT_TRUE(Constants::normal(0, 4.9e-324));
    // `checked` takes a kind built by hand and must refuse it with the same message as the factory
    // function.
    EXPECT_EQ(reason(Constants::checked(Constants::Choice{{}}).error()),
              "constants: the values must be finite, and at least one, got []");
}

TEST(GpConstants, SampleAndOther) {
    auto rng = rng::StreamRng::seed_from_u64(5);
    auto one = uniform(1, 1);
    // With a single possible value, `other` has nothing different to give and returns that value
    // instead of looping.
    EXPECT_EQ(one.sample(rng), 1.0);
    EXPECT_EQ(one.other(rng, 1.0), 1.0);
    auto five = *Constants::integers(5, 5);
    EXPECT_EQ(five.sample(rng), 5.0);
    EXPECT_EQ(five.other(rng, 5.0), 5.0);

    auto small = *Constants::integers(0, 3);
    std::map<double, int> seen;
    // `other` must leave out 2 and share the draws evenly among 0, 1 and 3, about 1000 each. The
    // standard deviation is about 26, so a margin of 150 is wide.
    for (int i = 0; i < 3000; ++i) ++seen[small.other(rng, 2.0)];
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.count(2.0), 0u);
    for (auto [v, n] : seen) EXPECT_NEAR(n, 1000, 150) << v;
    std::map<double, int> any;
    // 2.5 isn't a value of the range, so nothing is left out and all four integers can come up.
    for (int i = 0; i < 400; ++i) ++any[small.other(rng, 2.5)];
    EXPECT_EQ(any.size(), 4u);

    auto c = *Constants::choice({1, 1, 2});
    // Leaving out 1 removes both of its copies, not just one entry, so 2 is the only outcome.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(c.other(rng, 1.0), 2.0);
    auto zeros = *Constants::choice({0.0, -0.0});
    // The two zeros count as different values here, although == calls them equal.
    EXPECT_TRUE(std::signbit(zeros.other(rng, 0.0)));
    auto weighted = *Constants::choice({1, 2, 3, 3});
    int threes = 0;
    // Repeated values act as weights. Without 1 the entries 2, 3, 3 remain, so 3 is expected in
    // two thirds of 3000 draws.
    for (int i = 0; i < 3000; ++i) threes += weighted.other(rng, 1.0) == 3.0;
    EXPECT_NEAR(threes, 2000, 150);

    // A uniform draw stays below high; normals redraw until finite.
    auto u = uniform(0, 1);
    for (int i = 0; i < 100; ++i) {
        double x = u.sample(rng);
        EXPECT_TRUE(x >= 0 && x < 1);
        EXPECT_NE(u.other(rng, x), x);
    }
    auto wide = *Constants::normal(0, 1.7e308);
    // The largest double is about 1.8e308, so a draw little more than one deviation from the mean
    // overflows. A hundred samples would almost surely include one if it were let through.
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(std::isfinite(wide.sample(rng)));
}

TEST(GpConstants, Holds) {
    // The upper end is held even though a uniform draw doesn't reach it.
    EXPECT_TRUE(uniform(0, 1).holds(1.0));
    EXPECT_FALSE(uniform(0, 1).holds(1.5));
    auto ints = *Constants::integers(0, 3);
    EXPECT_TRUE(ints.holds(2.0));
    EXPECT_FALSE(ints.holds(2.5));
    EXPECT_FALSE(ints.holds(std::numeric_limits<double>::quiet_NaN()));
    // Membership in a choice tells the signs of zero apart, in line with `other` above.
    EXPECT_FALSE(Constants::choice({0.0})->holds(-0.0));
    // A normal has no bounds, so any finite value is held, however unlikely.
    EXPECT_TRUE(Constants::normal(0, 1)->holds(1e300));
    EXPECT_FALSE(Constants::normal(0, 1)->holds(std::numeric_limits<double>::infinity()));
}

TEST(GpConstants, SameDrawsForTheSameSeed) {
    const Constants kinds[] = {uniform(-1, 1), *Constants::integers(-9, 9),
                               *Constants::choice({0.5, 1, 2}), *Constants::normal(1, 2)};
    for (const auto& k : kinds) {
        auto a = rng::StreamRng::seed_from_u64(3);
        auto b = rng::StreamRng::seed_from_u64(3);
        // Both streams make the same calls in step. If one call consumed a different amount of
        // randomness than its twin, the later rounds would drift apart too.
        for (int i = 0; i < 100; ++i) {
            const double x = k.sample(a);
            EXPECT_EQ(x, k.sample(b));
            EXPECT_EQ(k.other(a, x), k.other(b, x));
        }
    }
}

}  // namespace test_gp_primitives
