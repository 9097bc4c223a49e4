/*
 * Checks JSON handling in three layers: the parser with its messages, positions and paths, the
 * writer's exact text, and the typed reader that fills C++ values through `describe` functions.
 * Most tests are tables of input and expected outcome, so a changed word or column fails its own
 * row. The typed reader has two modes: text mode reports where a value failed, while buffered mode
 * reads values already taken in and leaves the place to the caller. The small record types stand
 * in for settings, and seeded random input covers what the tables don't.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "text/cut.hpp"
#include "text/number.hpp"
#include "text_fuzz.hpp"

namespace test_json {

using namespace brenvald;
using json::Kind;

namespace {

// nested(2, '[', ']', "1") gives "[[1]]". Without an inner text the deepest level is an empty
// container.
std::string nested(std::size_t depth, char open, char close, const char* inner = "") {
    return std::string(depth, open) + inner + std::string(depth, close);
}

}  // namespace

TEST(JsonParse, SyntaxErrorsGiveMessagePositionAndPath) {
    // The text is a std::string while the other fields are plain literals; line and column are
    // checked on their own so that a wrong place isn't hidden inside one long message.
    struct Case {
        std::string text;
        const char* message;
        std::size_t line, column;
        const char* path;
    };
    // At the end of the input the column is the number of characters read on that line, 0 for an
    // empty text; otherwise it is the 1-based place of the offending character. In a list the path
    // names the element that is due, so "[1" fails at [1], not at [0]. A plain "." is the root.
    const Case cases[] = {
        {"", "EOF while parsing a value", 1, 0, "."},
        {"   ", "EOF while parsing a value", 1, 3, "."},
        {"x", "expected value", 1, 1, "."},
        {"[", "EOF while parsing a list", 1, 1, "[0]"},
        {"[1,", "EOF while parsing a value", 1, 3, "[1]"},
        {"[1", "EOF while parsing a list", 1, 2, "[1]"},
        {"[1 2]", "expected `,` or `]`", 1, 4, "[1]"},
        {"[1,]", "trailing comma", 1, 4, "[1]"},
        {"{", "EOF while parsing an object", 1, 1, "."},
        {"{\"a\"", "EOF while parsing an object", 1, 4, "a"},
        {"{\"a\" 1}", "expected `:`", 1, 6, "a"},
        {"{\"a\":", "EOF while parsing a value", 1, 5, "a"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8, "."},
        {"{\"a\":1,}", "trailing comma", 1, 8, "."},
        {"{\"a\":1,", "EOF while parsing a value", 1, 7, "."},
        {"{1:2}", "key must be a string", 1, 2, "."},
        {"tru", "EOF while parsing a value", 1, 3, "."},
        {"trux", "expected ident", 1, 4, "."},
        {"nulL", "expected ident", 1, 4, "."},
        {"\"abc", "EOF while parsing a string", 1, 4, "."},
        {"\"a\\qb\"", "invalid escape", 1, 4, "."},
        {"\"\\u12G4\"", "invalid escape", 1, 6, "."},
        {"\"\\u12", "EOF while parsing a string", 1, 5, "."},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape", 1, 7, "."},
        {"\"\\uD800x\"", "unexpected end of hex escape", 1, 8, "."},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1, 13, "."},
        {std::string("\"a\x01\""),
         "control character (\\u0000-\\u001F) found while parsing a string", 1, 3, "."},
        {"\"\xff\"", "invalid unicode code point", 1, 2, "."},
        {"\"\xc3\"", "invalid unicode code point", 1, 2, "."},
        {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 2, "."},
        {"01", "invalid number", 1, 2, "."},
        {"-", "invalid number", 1, 1, "."},
        {"-a", "invalid number", 1, 2, "."},
        {"1.", "EOF while parsing a value", 1, 2, "."},
        {"1.e5", "invalid number", 1, 3, "."},
        {"1e", "invalid number", 1, 2, "."},
        {"1e+", "invalid number", 1, 3, "."},
        {"1e400", "number out of range", 1, 5, "."},
        {"-1e400", "number out of range", 1, 6, "."},
        {"[1] x", "trailing characters", 1, 5, "."},
        {"{\n  \"a\": x\n}", "expected value", 2, 8, "a"},
        {"{\"problem\": {\"type\": \"sphere\", \"dimensions\": 1.}}", "invalid number", 1, 48,
         "problem.dimensions"},
        {"{\"w\": [1, [2, {\"k\": tru}]]}", "expected ident", 1, 24, "w[1][1].k"},
    };
    for (const auto& c : cases) {
        auto r = json::parse(c.text);
        // Fatal, because the lines below read the error, and there is none when the text parses.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        ASSERT_TRUE(r.error().position) << c.text;
        EXPECT_EQ(r.error().position->line, c.line) << c.text;
        EXPECT_EQ(r.error().position->column, c.column) << c.text;
        EXPECT_EQ(r.error().path, c.path) << c.text;
    }
    // The joined form puts message, line and column together, and leaves out the path.
    auto e = json::parse("");
    EXPECT_EQ(e.error().text(), "EOF while parsing a value at line 1 column 0");
}

TEST(JsonParse, KeyDueStepsNamedUnknownOnRequest) {
    // Where an object's key is due, or is being read, the step has no name:
    // left out by default, "?" for the typed readers.
    struct Case {
        const char* text;
        const char* message;
        std::size_t column;
        const char* omitted;
        const char* unknown;
    };
    // Each text is parsed twice with the same message and column; only the path differs. In {"a":
    // {"b": 1,}} the outer key is known and the inner one is due, so the path is "a" or "a.?".
    const Case cases[] = {
        {"{", "EOF while parsing an object", 1, ".", "?"},
        {"{1:2}", "key must be a string", 2, ".", "?"},
        {"{\"a\":1,}", "trailing comma", 8, ".", "?"},
        {"{\"a\":1,", "EOF while parsing a value", 7, ".", "?"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 8, ".", "?"},
        {"{\"a\\q\": 1}", "invalid escape", 5, ".", "?"},
        {"{\"a\": {\"b\": 1,}}", "trailing comma", 15, "a", "a.?"},
        {"[{\"a\": 1", "EOF while parsing an object", 8, "[0]", "[0].?"},
        // Once the key is read, errors name it; elements are named by position.
        {"{\"a\" 1}", "expected `:`", 6, "a", "a"},
        {"{\"a\": [1,]}", "trailing comma", 10, "a[1]", "a[1]"},
    };
    for (const auto& c : cases) {
        auto omitted = json::parse(c.text);
        // The naming of the unknown step is asked for separately, and the trailing rule has to be
        // written out to reach that argument.
        auto unknown = json::parse(c.text, json::Trailing::refuse, json::KeyStep::unknown);
        ASSERT_FALSE(omitted) << c.text;
        ASSERT_FALSE(unknown) << c.text;
        EXPECT_EQ(unknown.error().message, c.message) << c.text;
        EXPECT_EQ(unknown.error().position->column, c.column) << c.text;
        EXPECT_EQ(omitted.error().path, c.omitted) << c.text;
        EXPECT_EQ(unknown.error().path, c.unknown) << c.text;
    }
    // The object stands where a number is due, yet the missing comma inside it is reported: the
    // value has to be sound JSON before its types are looked at. The "?" shows that the typed
    // entry asks for unknown steps.
    auto typed = json::from_text<std::vector<std::uint64_t>>("[1, {\"a\": 2 3}]");
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().path, "[1].?");
}

TEST(JsonParse, NestingStopsAt128) {
    for (char open : {'[', '{'}) {
        std::string ok, deep;
        // 127 levels have to pass and 128 fail, for arrays and objects alike. The object is built
        // by repeated prefixes of five characters, around a 1 so that the innermost key has a
        // value.
        if (open == '[') {
            ok = nested(127, '[', ']');
            deep = nested(128, '[', ']');
        } else {
            for (int k = 0; k < 127; ++k) ok += "{\"a\":";
            ok += "1" + std::string(127, '}');
            deep = "{\"a\":" + ok + "}";
        }
        EXPECT_TRUE(json::parse(ok)) << open;
        auto r = json::parse(deep);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "recursion limit exceeded");
        // Refused at the 128th opening bracket.
        std::size_t at = deep.find(open, open == '[' ? 127 : 127 * 5);
        EXPECT_EQ(r.error().position->column, at + 1);
    }
    // Far deeper input is refused the same way, without using the stack.
    std::string huge(1 << 20, '[');
    auto r = json::parse(huge);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "recursion limit exceeded");
    std::string path;
    // The path lists the 127 levels that were entered; the refused bracket adds no step.
    for (int k = 0; k < 127; ++k) path += "[0]";
    EXPECT_EQ(r.error().path, path);
}

TEST(JsonParse, NumbersKeepTheirKind) {
    struct Case {
        const char* text;
        Kind kind;
        double value;
    };
    // A number without point or exponent is u64 when not negative and i64 when negative, as long
    // as it fits; one step beyond either limit it becomes f64. "-0" is f64 because an integer
    // would lose the sign. A point or an exponent makes f64 even for a whole value such as 1e2,
    // and a value too small for a double becomes a zero with its sign kept.
    const Case cases[] = {
        {"0", Kind::u64, 0},
        {"18446744073709551615", Kind::u64, 18446744073709551615.0},
        {"18446744073709551616", Kind::f64, 18446744073709551616.0},
        {"-1", Kind::i64, -1},
        {"-9223372036854775808", Kind::i64, -9223372036854775808.0},
        {"-9223372036854775809", Kind::f64, -9223372036854775809.0},
        {"-0", Kind::f64, -0.0},
        {"1.5", Kind::f64, 1.5},
        {"1e2", Kind::f64, 100},
        {"1E+2", Kind::f64, 100},
        {"0.1", Kind::f64, 0.1},
        {"2.5e-3", Kind::f64, 0.0025},
        {"1e-400", Kind::f64, 0.0},
        {"-1e-400", Kind::f64, -0.0},
        {"4.9e-324", Kind::f64, 4.9e-324},
        {"1.7976931348623157e308", Kind::f64, 1.7976931348623157e308},
    };
    for (const auto& c : cases) {
        auto d = json::parse(c.text);
        ASSERT_TRUE(d) << c.text;
        json::Value v = d->root();
        EXPECT_EQ(v.kind(), c.kind) << c.text;
        // `f64` answers for the integer kinds as well, rounded to the nearest double.
        EXPECT_EQ(v.f64(), c.value) << c.text;
        // 0.0 == -0.0 holds, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(v.f64()), std::signbit(c.value)) << c.text;
    }
    // The largest values are read back as integers, since a double can't tell them from their
    // neighbours.
    EXPECT_EQ(json::parse("18446744073709551615")->root().u64(), UINT64_MAX);
    EXPECT_EQ(json::parse("-9223372036854775808")->root().i64(), INT64_MIN);
}

TEST(JsonParse, StringsEscapesAndUnicode) {
    auto d = json::parse(R"(["a\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t", "plain é", ""])");
    ASSERT_TRUE(d);
    auto it = d->root().elements().begin();
    EXPECT_EQ((*it++).string(), "a\xc3\xa9\xf0\x9f\x98\x80\n\"\\/\b\f\r\t");
    EXPECT_EQ((*it++).string(), "plain \xc3\xa9");
    EXPECT_EQ((*it++).string(), "");
}

TEST(JsonParse, MembersInTextOrderWithRepeatsAndSpans) {
    // The key "b" appears twice, and the spaces after colons and commas make the source differ
    // from the compact form, so a span and a rewritten text can't be confused.
    std::string text = "{\"b\": 1, \"a\": [true, null], \"b\": \"x\"}";
    auto d = json::parse(text);
    ASSERT_TRUE(d);
    json::Value root = d->root();
    ASSERT_EQ(root.size(), 3u);
    std::vector<std::string> keys;
    for (const auto& m : root.members()) {
        keys.emplace_back(m.key);
        // The span of a member has to cut out its value exactly. Scalars look the same in both
        // forms; the array is spelled out, because writing drops its space.
        EXPECT_EQ(
            text.substr(m.value.begin(), m.value.end() - m.value.begin()),
            json::to_text(m.value) == "[true,null]" ? "[true, null]" : json::to_text(m.value));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b"}));
    // Lookup takes the first of the repeated members, 1, while sorted writing keeps the last, "x".
    EXPECT_EQ(root.find("b")->u64(), 1u);
    EXPECT_FALSE(root.find("c"));
    EXPECT_EQ(root.begin(), 0u);
    EXPECT_EQ(root.end(), text.size());
    // Member lookup returns an optional. Here the key is known to be present, so it is
    // dereferenced at once.
    json::Value a = *root.find("a");
    EXPECT_EQ(a.element(1).kind(), Kind::null);
    // An index past the end or a getter of the wrong kind is a mistake of the caller and throws
    // Bug; faults in the input come back as error values instead.
    EXPECT_THROW(a.element(2), Bug);
    EXPECT_THROW(a.u64(), Bug);
    // Text order keeps both members named "b" as they stand, so nothing is lost when a document is
    // written back unsorted.
    EXPECT_EQ(json::to_text(root), "{\"b\":1,\"a\":[true,null],\"b\":\"x\"}");
    // Sorted by bytes; of repeated keys the last wins.
    EXPECT_EQ(json::to_text(root, json::Order::sorted), "{\"a\":[true,null],\"b\":\"x\"}");
}

TEST(JsonParse, TrailingText) {
    // By default, text after the value is an error.
    EXPECT_FALSE(json::parse("{\"type\": \"branin\"} x"));
    // What follows the value isn't looked at, so even the open brace at the end does no harm.
    auto d = json::parse("{\"type\": \"branin\"} x{", json::Trailing::ignore);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->root().find("type")->string(), "branin");
    EXPECT_TRUE(json::parse(" [1] \n\t"));
}

TEST(JsonWrite, CompactShortestNumbersAndEscapes) {
    json::Writer w;
    w.begin_object();
    w.key("f");
    w.begin_array();
    // A float keeps a point or an exponent, 1000.0 and not 1000, so that it reads back as f64. NaN
    // and infinity have no JSON form and become null.
    for (double x : {1000.0, 0.1, 1e-7, 1.5e16, -0.0, 1e300, std::nan(""), HUGE_VAL}) w.f64(x);
    w.end_array();
    w.key("i");
    w.begin_array();
    // The two extremes of the integer range are written digit for digit, without going through a
    // double.
    w.u64(UINT64_MAX);
    w.i64(INT64_MIN);
    w.end_array();
    w.key("s\n");
    w.string("a\"b\\c\n\x01\x1f\xc3\xa9");
    w.key("e");
    w.begin_object();
    w.end_object();
    w.key("n");
    w.null();
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\"f\":[1000.0,0.1,1e-7,1.5e16,-0.0,1e300,null,null],"
              "\"i\":[18446744073709551615,-9223372036854775808],"
              "\"s\\n\":\"a\\\"b\\\\c\\n\\u0001\\u001f\xc3\xa9\",\"e\":{},\"n\":null}");
    // What is written reads back to the same values.
    auto d = json::parse(w.text());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->root().find("f")->element(1).f64(), 0.1);
    EXPECT_EQ(d->root().find("s\n")->string(), "a\"b\\c\n\x01\x1f\xc3\xa9");
    // Parsing and writing again gives the same text, which covers the member order, the number
    // form and the escapes in one comparison.
    EXPECT_EQ(json::to_text(d->root()), w.text());
    // No object is open any more, so another end is a mistake of the caller.
    EXPECT_THROW(w.end_object(), Bug);
}

TEST(JsonWrite, RoundTripsRandomDoubles) {
    // A fixed seed repeats the same 2000 bit patterns on each run, so a failure can be reproduced.
    std::mt19937_64 g(7);
    for (int k = 0; k < 2000; ++k) {
        std::uint64_t bits = g();
        double x;
        // Copying the bits reaches tiny, huge and subnormal values that a uniform draw over a
        // range would hardly hit. NaN and infinity are skipped because they are written as null.
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        json::Writer w;
        w.f64(x);
        auto d = json::parse(w.text());
        ASSERT_TRUE(d) << w.text();
        // The kind has to stay f64 even for whole values, and the comparison below is exact: the
        // written digits must suffice to restore the same double.
        EXPECT_EQ(d->root().kind(), Kind::f64) << w.text();
        EXPECT_EQ(d->root().f64(), x) << w.text();
    }
}

// ---- Typed reading ---------------------------------------------------------------

namespace shapes {

// `y` may be absent or null, while `x` is required in the object form: a missing plain member is
// an error even though the struct has a default for it.
struct Point {
    double x = 0;
    std::optional<double> y;
    friend bool operator==(const Point&, const Point&) = default;
};
// The reader finds this function through the Tag argument. The text is the type's name in
// messages, and the order of the fields is also the order of the array form and of writing.
constexpr auto describe(json::Tag<Point>) {
    return json::record("struct Point", json::field<&Point::x>("x"), json::field<&Point::y>("y"));
}

enum class Color { red, green, blue_sky };
// The names match the enumerators by position, so a new colour needs its name in the same place.
// The written name may differ from the C++ one, as "blue-sky" does.
constexpr auto describe(json::Tag<Color>) { return json::names<Color>("red", "green", "blue-sky"); }

struct Circle {
    double radius = 0;
};
// The name in messages is free text and needn't be the C++ name; here it reads as a part of Shape.
constexpr auto describe(json::Tag<Circle>) {
    return json::record("struct variant Shape::Circle", json::field<&Circle::radius>("radius"));
}
struct Dot {};
// A unit and a record without fields differ: Dot accepts extra keys and drops them, while Empty
// refuses the first one it meets.
constexpr auto describe(json::Tag<Dot>) { return json::unit("struct variant Shape::Dot"); }
struct Empty {};
constexpr auto describe(json::Tag<Empty>) { return json::record("struct variant Shape::Empty"); }
// Deriving from the variant gives Shape a type of its own, for which a `describe` can be declared,
// and the inherited constructors let it be made from one of its alternatives.
struct Shape : std::variant<Circle, Dot, Empty, Point> {
    using variant::variant;
};
constexpr auto describe(json::Tag<Shape>) {
    // Tags belong to the alternatives by position: "point" is index 3, and buffered reading
    // accepts that number as the tag as well.
    return json::tagged<Shape>("Shape", "circle", "dot", "empty", "point");
}

struct Fixed {
    double f = 0, cr = 0;
};
constexpr auto describe(json::Tag<Fixed>) {
    return json::record("struct Fixed", json::field<&Fixed::f>("f"), json::field<&Fixed::cr>("cr"));
}
struct Jade {
    double c = 0;
};
constexpr auto describe(json::Tag<Jade>) {
    return json::record("struct Jade", json::field<&Jade::c>("c"));
}
// The order of the alternatives matters here, since no tag tells them apart and the first that
// fits is taken.
struct Control : std::variant<Color, Fixed, Jade> {
    using variant::variant;
};
constexpr auto describe(json::Tag<Control>) { return json::untagged<Control>("Control"); }

struct Loose {
    std::uint16_t root = 0;
};
// Unlike the other records, this one skips unknown keys; its 16-bit member also gives the range
// check a small limit, 65535.
constexpr auto describe(json::Tag<Loose>) {
    return json::record("struct Raw", json::field<&Loose::root>("root")).ignoring_unknown();
}

// Has one field per kind of value the reader supports. `count` alone is required, so a test can
// leave out whatever it isn't about.
struct Doc {
    std::uint64_t count = 0;
    std::optional<std::uint32_t> small;
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> delta;
    std::optional<bool> flag;
    std::optional<std::string> name;
    std::optional<std::vector<double>> values;
    std::optional<std::pair<std::uint64_t, double>> pair;
    std::optional<std::vector<Color>> colors;
    std::optional<Shape> shape;
    std::optional<Control> control;
    // A record can't hold itself by value; the box gives it a fixed size and allows the nesting
    // that the depth test uses.
    std::optional<json::Box<Doc>> child;
    // Takes a value of whatever shape and keeps it as JSON text, to be read later.
    std::optional<json::Raw> raw;
    std::optional<Loose> loose;
};
// There are 14 fields, and the number is part of expected messages, as is the list of their names
// in this order. A field added here changes those texts and the positions in the array form.
constexpr auto describe(json::Tag<Doc>) {
    return json::record(
        "struct Doc", json::field<&Doc::count>("count"), json::field<&Doc::small>("small"),
        json::field<&Doc::size, json::Usize>("size"), json::field<&Doc::delta>("delta"),
        json::field<&Doc::flag>("flag"), json::field<&Doc::name>("name"),
        json::field<&Doc::values>("values"), json::field<&Doc::pair>("pair"),
        json::field<&Doc::colors>("colors"), json::field<&Doc::shape>("shape"),
        json::field<&Doc::control>("control"), json::field<&Doc::child>("child"),
        json::field<&Doc::raw>("raw"), json::field<&Doc::loose>("loose"));
}

}  // namespace shapes

namespace {

struct Bad {
    std::string text;
    std::string message;
    std::string path;
    std::size_t column = 0;  // 0: no position
};

// Runs a table in one mode. The text must parse, so that the failure comes from the typed reader
// and not from the syntax.
void expect_failures(const std::vector<Bad>& cases, json::Mode mode) {
    for (const auto& c : cases) {
        auto doc = json::parse(c.text);
        ASSERT_TRUE(doc) << c.text;
        auto r = json::from_value<shapes::Doc>(doc->root(), mode);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().path, c.path) << c.text;
        if (c.column) {
            // The position is an optional, and the fatal check guards the access below.
            ASSERT_TRUE(r.error().position) << c.text;
            EXPECT_EQ(r.error().position->column, c.column) << c.text;
        } else {
            EXPECT_FALSE(r.error().position) << c.text;
        }
    }
}

}  // namespace

TEST(JsonRead, ReadsEveryShape) {
    // Mixes the forms that are accepted for the same kind of value: a colour as a name or a
    // one-member object, a record as an object or an array, and a tag that needn't come first, as
    // in the circle.
    auto r = json::from_text<shapes::Doc>(
        R"({"count": 3, "small": null, "size": 7, "delta": -4, "flag": true, "name": "n",
            "values": [1, 2.5], "pair": [2, 3], "colors": ["red", {"blue-sky": null}],
            "shape": {"radius": 2, "type": "circle"}, "control": {"cr": 0.9, "f": 0.5},
            "child": {"count": 1, "shape": ["point", 1, null]}, "raw": {"z": [1, 2.0]},
            "loose": {"other": 1, "root": 3}})");
    ASSERT_TRUE(r) << r.error().text();
    const shapes::Doc& d = *r;
    EXPECT_EQ(d.count, 3u);
    EXPECT_FALSE(d.small);
    EXPECT_EQ(d.size, 7u);
    EXPECT_EQ(d.delta, -4);
    EXPECT_EQ(d.flag, true);
    EXPECT_EQ(d.name, "n");
    EXPECT_EQ(*d.values, (std::vector<double>{1.0, 2.5}));
    EXPECT_EQ(d.pair->first, 2u);
    EXPECT_EQ(d.pair->second, 3.0);
    EXPECT_EQ(*d.colors, (std::vector<shapes::Color>{shapes::Color::red, shapes::Color::blue_sky}));
    // The radius is written as the integer 2; a double field takes integers too, while the
    // reverse, 1.0 for a u64, is refused.
    EXPECT_EQ(std::get<shapes::Circle>(*d.shape).radius, 2.0);
    EXPECT_EQ(std::get<shapes::Fixed>(*d.control).cr, 0.9);
    EXPECT_EQ((*d.child)->count, 1u);
    // In the array form the tag comes first and the fields follow in their declared order:
    // ["point", 1, null] gives x = 1 and no y.
    EXPECT_EQ(std::get<shapes::Point>(*(*d.child)->shape), (shapes::Point{1.0, std::nullopt}));
    // The raw text comes back compact but keeps 2.0 as it was, not shortened to 2.
    EXPECT_EQ(d.raw->text, "{\"z\":[1,2.0]}");
    EXPECT_EQ(d.loose->root, 3u);
    // Written back in declaration order, absent values as null.
    EXPECT_EQ(json::to_text(*(*d.child)),
              "{\"count\":1,\"small\":null,\"size\":null,\"delta\":null,\"flag\":null,"
              "\"name\":null,\"values\":null,\"pair\":null,\"colors\":null,"
              "\"shape\":{\"type\":\"point\",\"x\":1.0,\"y\":null},\"control\":null,"
              "\"child\":null,\"raw\":null,\"loose\":null}");
    // The copy of a record holding itself is deep.
    shapes::Doc copy = d;
    (*copy.child)->count = 9;
    EXPECT_EQ((*d.child)->count, 1u);
}

TEST(JsonRead, UntaggedTriesInOrder) {
    struct Case {
        const char* control;
        std::size_t index;
    };
    // Index 0 is Color, 1 is Fixed and 2 is Jade. "[6]" has too few elements for the two fields of
    // Fixed and falls to Jade. {"green": {}} is accepted as a colour because the alternatives are
    // tried on a taken-in value, where a unit may hold an empty object.
    const Case cases[] = {
        {"\"green\"", 0}, {"{\"f\": 0.5, \"cr\": 0.9}", 1}, {"[0.5, 0.9]", 1}, {"{\"c\": 1}", 2},
        {"[6]", 2},       {"{\"green\": {}}", 0},
    };
    for (const auto& c : cases) {
        auto r = json::from_text<shapes::Doc>(std::string("{\"count\": 0, \"control\": ") +
                                              c.control + "}");
        ASSERT_TRUE(r) << c.control << ": " << r.error().text();
        EXPECT_EQ(r->control->index(), c.index) << c.control;
    }
}

TEST(JsonRead, TextModeFailures) {
    // The list in the message follows the declaration order in `describe`, and it is shared here
    // since it is long and would hide the rest of its row.
    const std::string unknown_doc =
        "unknown field `cnt`, expected one of `count`, `small`, `size`, `delta`, `flag`, `name`, "
        "`values`, `pair`, `colors`, `shape`, `control`, `child`, `raw`, `loose`";
    // A wrong scalar is reported at its last character: in {"count": 1.0} the number fills columns
    // 11 to 13, and the error stands at 13. A list or an object where a scalar is due fails before
    // it is entered, one column ahead of its bracket, as with 10 for {"count": [1]}.
    expect_failures(
        {
            {"{}", "missing field `count`", ".", 2},
            {"{\"cnt\": 1}", unknown_doc, "cnt", 6},
            {"{\"count\": 1, \"count\": 2}", "duplicate field `count`", ".", 20},
            {"{\"count\": -1}", "invalid value: integer `-1`, expected u64", "count", 12},
            {"{\"count\": 1.0}", "invalid type: floating point `1.0`, expected u64", "count", 13},
            {"{\"count\": 1e3}", "invalid type: floating point `1000.0`, expected u64", "count",
             13},
            {"{\"count\": null}", "invalid type: null, expected u64", "count", 14},
            {"{\"count\": \"1\"}", "invalid type: string \"1\", expected u64", "count", 13},
            {"{\"count\": [1]}", "invalid type: sequence, expected u64", "count", 10},
            {"{\"count\": 1, \"small\": 4294967296}",
             "invalid value: integer `4294967296`, expected u32", "small", 32},
            {"{\"count\": 1, \"size\": -2}", "invalid value: integer `-2`, expected usize", "size",
             23},
            {"{\"count\": 1, \"delta\": 9223372036854775808}",
             "invalid value: integer `9223372036854775808`, expected i64", "delta", 41},
            {"{\"count\": 1, \"flag\": 0}", "invalid type: integer `0`, expected a boolean", "flag",
             22},
            {"{\"count\": 1, \"name\": false}", "invalid type: boolean `false`, expected a string",
             "name", 26},
            {"{\"count\": 1, \"values\": {}}", "invalid type: map, expected a sequence", "values",
             23},
            {"{\"count\": 1, \"values\": [1, \"2\"]}", "invalid type: string \"2\", expected f64",
             "values[1]", 30},
            {"{\"count\": 1, \"pair\": [1]}", "invalid length 1, expected a tuple of size 2",
             "pair", 24},
            {"{\"count\": 1, \"pair\": [1, 2, 3]}",
             "invalid length 3, expected fewer elements in array", "pair", 29},
            {"{\"count\": 1, \"pair\": [1.5, 2]}",
             "invalid type: floating point `1.5`, expected u64", "pair[0]", 25},
            {"{\"count\": 1, \"colors\": [\"Red\"]}",
             "unknown variant `Red`, expected one of `red`, `green`, `blue-sky`", "colors[0]", 29},
            {"{\"count\": 1, \"colors\": [7]}", "expected value", "colors[0]", 25},
            {"{\"count\": 1, \"colors\": [{}]}", "expected value", "colors[0]", 26},
            // A value under a name fails at its own path, the name's.
            {"{\"count\": 1, \"colors\": [{\"red\": {}}]}", "invalid type: map, expected unit",
             "colors[0].red", 32},
            {"{\"count\": 1, \"colors\": [{\"green\": 0.5}]}",
             "invalid type: floating point `0.5`, expected unit", "colors[0].green", 37},
            {"{\"count\": 1, \"colors\": [{\"red\": null, \"green\": null}]}", "expected value",
             "colors[0]", 36},
            // The tag is read from the text; the rest was taken in and has no place of its own.
            // Either way the path stops at the tagged value's own key.
            {"{\"count\": 1, \"shape\": 5}",
             "invalid type: integer `5`, expected internally tagged enum Shape", "shape", 23},
            {"{\"count\": 1, \"shape\": {}}", "missing field `type`", "shape", 24},
            {"{\"count\": 1, \"shape\": []}", "missing field `type`", "shape", 24},
            {"{\"count\": 1, \"shape\": {\"type\": \"dot\", \"type\": \"dot\"}}",
             "duplicate field `type`", "shape", 44},
            {"{\"count\": 1, \"shape\": {\"type\": \"Dot\"}}",
             "unknown variant `Dot`, expected one of `circle`, `dot`, `empty`, `point`",
             "shape", 36},
            {"{\"count\": 1, \"shape\": {\"type\": 1}}",
             "invalid type: integer `1`, expected variant identifier", "shape", 32},
            {"{\"count\": 1, \"shape\": [1]}",
             "invalid type: integer `1`, expected variant identifier", "shape", 24},
            {"{\"count\": 1, \"shape\": {\"type\": \"circle\"}}", "missing field `radius`", "shape",
             41},
            {"{\"count\": 1, \"shape\": {\"type\": \"circle\", \"radius\": \"2\"}, \"flag\": true}",
             "invalid type: string \"2\", expected f64", "shape", 55},
            {"{\"count\": 1, \"shape\": {\"type\": \"empty\", \"x\": 1}}",
             "unknown field `x`, there are no fields", "shape", 48},
            {"{\"count\": 1, \"shape\": [\"empty\", 1]}",
             "invalid length 1, expected 0 elements in sequence", "shape", 35},
            {"{\"count\": 1, \"shape\": [\"dot\", 1, 2]}",
             "invalid length 2, expected 0 elements in sequence", "shape", 36},
            {"{\"count\": 1, \"shape\": [\"circle\"]}",
             "invalid length 0, expected struct variant Shape::Circle with 1 element", "shape", 33},
            {"{\"count\": 1, \"shape\": [\"point\", 1]}",
             "invalid length 1, expected struct Point with 2 elements", "shape", 35},
            {"{\"count\": 1, \"shape\": [\"point\", 1, 2, 3]}",
             "invalid length 3, expected 2 elements in sequence", "shape", 41},
            {"{\"count\": 1, \"control\": {\"f\": 1}}",
             "data did not match any variant of untagged enum Control", "control", 33},
            {"{\"count\": 1, \"child\": {\"count\": 1, \"child\": {}}}", "missing field `count`",
             "child.child", 46},
            {"{\"count\": 1, \"loose\": {\"root\": 65536}}",
             "invalid value: integer `65536`, expected u16", "loose.root", 36},
            {"{\"count\": 1, \"loose\": {}}", "missing field `root`", "loose", 24},
            {"[]", "invalid length 0, expected struct Doc with 14 elements", ".", 2},
            {"5", "invalid type: integer `5`, expected struct Doc", ".", 1},
        },
        json::Mode::text);
}

TEST(JsonRead, SettledPositionsFollowTheReader) {
    // A failure from taken-in content stops after the whitespace that follows
    // the value, past the closing bracket of its container, and in an array
    // past a separating comma.
    expect_failures(
        {
            {"{\"count\": 1, \"shape\": {\"type\": \"circle\"}  , \"x\": 1}",
             "missing field `radius`", "shape", 42},
            {"{\"count\": 1, \"shape\": {\"type\": \"circle\"}  }", "missing field `radius`",
             "shape", 43},
            {"[1, null, null, null, null, null, null, null, null, {\"type\": \"dot\"}, {\"f\": 1} "
             ",  "
             "null, null, null]",
             "data did not match any variant of untagged enum Control", "[10]", 81},
            {"[1, null, null, null, null, null, null, null, null, {\"type\": \"dot\"}, {\"f\": 1} "
             "]",
             "data did not match any variant of untagged enum Control", "[10]", 79},
        },
        json::Mode::text);
}

TEST(JsonRead, BufferedModeFailures) {
    // Taken-in values: no path or position of their own, numeric tags, and the
    // one-name object of a plain enumeration may hold an empty object.
    expect_failures(
        {
            {"{\"count\": 1, \"shape\": {\"type\": 4}}",
             "invalid value: integer `4`, expected variant index 0 <= i < 4", ".", 0},
            {"{\"count\": 1, \"shape\": {\"type\": -1}}",
             "invalid type: integer `-1`, expected variant identifier", ".", 0},
            {"{\"count\": 1, \"colors\": [{}]}",
             "invalid value: map, expected map with a single key", ".", 0},
            {"{\"count\": 1, \"colors\": [{\"red\": 1}]}",
             "invalid type: integer `1`, expected unit", ".", 0},
            {"{\"count\": 1, \"colors\": [7]}", "invalid type: integer `7`, expected string or map",
             ".", 0},
            {"{\"count\": 1, \"pair\": [1, 2, 3]}",
             "invalid length 3, expected 2 elements in sequence", ".", 0},
            {"[1, 2]", "invalid length 2, expected struct Doc with 14 elements", ".", 0},
            {"{\"count\": 1, \"zz\": 0}",
             "unknown field `zz`, expected one of `count`, `small`, `size`, `delta`, `flag`, "
             "`name`, `values`, `pair`, `colors`, `shape`, `control`, `child`, `raw`, `loose`",
             ".", 0},
        },
        json::Mode::buffered);
    // Accepted in buffered mode but not in text mode: tag 3 for the point, and an empty object
    // under the name of a colour.
    auto doc = json::parse(
        "{\"count\": 1, \"shape\": {\"type\": 3, \"x\": 2}, \"colors\": [{\"green\": {}}]}");
    auto r = json::from_value<shapes::Doc>(doc->root(), json::Mode::buffered);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(std::get<shapes::Point>(*r->shape).x, 2.0);
    EXPECT_EQ(r->colors->at(0), shapes::Color::green);
}

TEST(JsonRead, UnitVariantDropsItsKeys) {
    // The key "any" even appears twice. A unit doesn't look at its keys at all, so repeats aren't
    // an error either.
    auto r = json::from_text<shapes::Doc>(
        "{\"count\": 1, \"shape\": {\"type\": \"dot\", \"any\": [1, {\"x\": 2}], \"any\": 3}}");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->shape->index(), 1u);
}

TEST(JsonRead, TextEntryOfATaggedValueStopsAtItsEnd) {
    // Read on its own, a value taken in whole has been read to its end when
    // its content fails; the whitespace after it is not looked at.
    struct Case {
        std::string text;
        std::string message;
    };
    const Case shapes_cases[] = {
        {"{\"type\": \"circle\"}", "missing field `radius` at line 1 column 18"},
        {"{\"type\": \"circle\"}  \n ", "missing field `radius` at line 1 column 18"},
        {"{\"type\":\n \"circle\"}", "missing field `radius` at line 2 column 10"},
        {"[\"circle\"]",
         "invalid length 0, expected struct variant Shape::Circle with 1 element at line 1 column "
         "10"},
        {"{\"type\": \"circle\", \"radius\": \"2\"}",
         "invalid type: string \"2\", expected f64 at line 1 column 33"},
        {"[\"empty\", 1]", "invalid length 1, expected 0 elements in sequence at line 1 column 12"},
        // The tag itself is read from the text.
        {"{\"type\": 0}",
         "invalid type: integer `0`, expected variant identifier at line 1 column 10"},
    };
    // These read a Shape directly, with no record around it whose following text could move the
    // position.
    for (const auto& c : shapes_cases) {
        auto r = json::from_text<shapes::Shape>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.message) << c.text;
    }
    // A tagged value at the root: its settings and its tag fail at the root alike.
    auto r = json::from_text<shapes::Shape>("{\"type\": \"circle\"}");
    EXPECT_EQ(r.error().path, ".");
    auto t = json::from_text<shapes::Shape>("{\"type\": 0}");
    EXPECT_EQ(t.error().path, ".");
    // The leading space of the second text counts, so the end of "Red" is column 6. In the last
    // row the value itself is fine and the error comes from what follows.
    const Case control_cases[] = {
        {"{\"x\": 1}",
         "data did not match any variant of untagged enum Control at line 1 column 8"},
        {" \"Red\" ", "data did not match any variant of untagged enum Control at line 1 column 6"},
        {"\"red\" x", "trailing characters at line 1 column 7"},
    };
    for (const auto& c : control_cases) {
        auto u = json::from_text<shapes::Control>(c.text);
        ASSERT_FALSE(u) << c.text;
        EXPECT_EQ(u.error().text(), c.message) << c.text;
        EXPECT_EQ(u.error().path, ".") << c.text;
    }
    // Read from a value already taken in, the caller supplies the place.
    auto doc = json::parse("{\"type\": \"circle\"}");
    // In this mode the message carries no line and column, since the reader no longer follows the
    // text.
    auto b = json::from_value<shapes::Shape>(doc->root(), json::Mode::buffered);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().text(), "missing field `radius`");
}

TEST(JsonRead, ValueIsReadBeforeWhatFollowsIt) {
    // Three things are wrong: the flag's type, the missing `count` and the trailing x. The flag is
    // reported, because fields are read as they come, missing ones are noticed at the end of the
    // object, and the rest of the text is looked at last.
    auto missing = json::from_text<shapes::Doc>("{\"flag\": 1} x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "invalid type: integer `1`, expected a boolean at line 1 column 10");
    EXPECT_EQ(missing.error().path, "flag");
    auto trailing = json::from_text<shapes::Doc>("{\"count\": 1}\n  x");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().text(), "trailing characters at line 2 column 3");
    EXPECT_EQ(trailing.error().path, ".");
    // With `ignore`, the x may even touch the closing brace.
    EXPECT_TRUE(json::from_text<shapes::Doc>("{\"count\": 1}x", json::Trailing::ignore));
    EXPECT_TRUE(json::from_text<shapes::Doc>(" {\"count\": 1} \n\t"));
}

TEST(JsonRead, DeepValuesReadWithinTheLimit) {
    // A record holding itself, nested as deep as the text allows.
    std::string text;
    // 126 wrapping records and the innermost one make 127 levels, the deepest the parser accepts.
    for (int k = 0; k < 126; ++k) text += "{\"count\": 1, \"child\": ";
    text += "{\"count\": 2}" + std::string(126, '}');
    auto r = json::from_text<shapes::Doc>(text);
    ASSERT_TRUE(r) << r.error().text();
    const shapes::Doc* d = &*r;
    int depth = 0;
    // Follows the boxes down to the record without a child. Reaching a depth of 126 and the value
    // 2 shows that no level was lost or mixed up.
    while (d->child) {
        d = &**d->child;
        ++depth;
    }
    EXPECT_EQ(depth, 126);
    EXPECT_EQ(d->count, 2u);
    // One more wrapper makes 128 levels, and the parser refuses the text before a field is filled.
    std::string deeper = "{\"count\": 1, \"child\": " + text + "}";
    auto e = json::from_text<shapes::Doc>(deeper);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message, "recursion limit exceeded");
}

// ---- Worked examples of the settings records, on small records of the same shapes ----

namespace worked {

struct Tournament {
    std::uint64_t size = 0;
};
// The Usize marker makes messages say "usize" where a plain 64-bit field says "u64"; the value is
// stored the same way.
constexpr auto describe(json::Tag<Tournament>) {
    return json::record("struct variant Select::Tournament",
                        json::field<&Tournament::size, json::Usize>("size"));
}
struct Roulette {};
// A record without fields and not a unit, so a stray key such as "size" is refused instead of
// dropped.
constexpr auto describe(json::Tag<Roulette>) {
    return json::record("struct variant Select::Roulette");
}
// Three required fields of three types, so that leaving one out, repeating one or giving a wrong
// type can each be tried in this record.
struct DoubleTournament {
    std::uint64_t fitness_size = 0;
    double parsimony = 0;
    bool size_first = false;
};
constexpr auto describe(json::Tag<DoubleTournament>) {
    return json::record("struct variant Select::DoubleTournament",
                        json::field<&DoubleTournament::fitness_size, json::Usize>("fitness_size"),
                        json::field<&DoubleTournament::parsimony>("parsimony"),
                        json::field<&DoubleTournament::size_first>("size_first"));
}
// Declared ahead because Tarpeian holds a boxed Select while Select lists Tarpeian among its
// alternatives.
struct Select;
struct Tarpeian {
    json::Box<Select> select;
    double rate = 0;
};
constexpr auto describe(json::Tag<Tarpeian>) {
    return json::record("struct variant Select::Tarpeian", json::field<&Tarpeian::select>("select"),
                        json::field<&Tarpeian::rate>("rate"));
}
struct Select : std::variant<Tournament, Roulette, DoubleTournament, Tarpeian> {
    using variant::variant;
};
// The positions double as numeric tags inside taken-in values: 0 is the tournament, 3 is Tarpeian,
// and 4 is the first that fails.
constexpr auto describe(json::Tag<Select>) {
    return json::tagged<Select>("Select", "tournament", "roulette", "double_tournament",
                                "tarpeian");
}

struct Fixed {
    double f = 0, cr = 0;
};
constexpr auto describe(json::Tag<Fixed>) {
    return json::record("struct Fixed", json::field<&Fixed::f>("f"), json::field<&Fixed::cr>("cr"));
}
struct Shade {
    std::uint64_t memory = 0;
};
constexpr auto describe(json::Tag<Shade>) {
    return json::record("struct Shade", json::field<&Shade::memory>("memory"));
}
struct DeControl : std::variant<Fixed, Shade> {
    using variant::variant;
};
// Fixed is tried before Shade. An array of two fits Fixed and an array of one fits Shade, so the
// two never compete for the same text.
constexpr auto describe(json::Tag<DeControl>) { return json::untagged<DeControl>("DeControl"); }

enum class DeRepair { bounce, random };
// With two names the message reads "`bounce` or `random`"; longer lists are written as "one of".
constexpr auto describe(json::Tag<DeRepair>) { return json::names<DeRepair>("bounce", "random"); }

struct ExpectedImprovement {};
constexpr auto describe(json::Tag<ExpectedImprovement>) {
    // Although it has no settings, it must still be written as an object or array with a tag; a
    // bare name as a string is refused.
    return json::unit("struct variant Acquisition::ExpectedImprovement");
}
struct ProbabilityOfImprovement {
    double xi = 0;
};
constexpr auto describe(json::Tag<ProbabilityOfImprovement>) {
    return json::record("struct variant Acquisition::ProbabilityOfImprovement",
                        json::field<&ProbabilityOfImprovement::xi>("xi"));
}
struct Acquisition : std::variant<ExpectedImprovement, ProbabilityOfImprovement> {
    using variant::variant;
};
constexpr auto describe(json::Tag<Acquisition>) {
    return json::tagged<Acquisition>("Acquisition", "expected_improvement",
                                     "probability_of_improvement");
}

// An algorithm record holding one of each, as the run settings hold them.
struct Ga {
    std::optional<Select> select;
    std::optional<DeControl> control;
    std::optional<DeRepair> repair;
    std::optional<Acquisition> acquisition;
    // Pairs inside a list inside an optional: each layer has its own error, such as a wrong length
    // for a pair or a map where the list is due.
    std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> bounds;
};
constexpr auto describe(json::Tag<Ga>) {
    return json::record("struct Ga", json::field<&Ga::select>("select"),
                        json::field<&Ga::control>("control"), json::field<&Ga::repair>("repair"),
                        json::field<&Ga::acquisition>("acquisition"),
                        json::field<&Ga::bounds>("bounds"));
}
// A variant of one alternative is enough to have the settings read from a taken-in value, which is
// what the tests below are about.
struct Algorithm : std::variant<Ga> {
    using variant::variant;
};
constexpr auto describe(json::Tag<Algorithm>) {
    // Replaces the words "variant identifier" in the message for a tag of the wrong type; the rest
    // of the reading stays the same.
    return json::tagged<Algorithm>("Algorithm", "ga").with_tag_expected("field identifier");
}
struct Root {
    Algorithm algorithm;
};
constexpr auto describe(json::Tag<Root>) {
    return json::record("struct Run", json::field<&Root::algorithm>("algorithm"));
}

}  // namespace worked

TEST(JsonRead, WorkedExamplesOfSettingsRecordsInsideTheRunSettings) {
    // Every record inside the algorithm is read from the taken-in value: numeric
    // tags, no deeper path, the position settled after the algorithm's object.
    struct Case {
        const char* ga;  // the members of the algorithm beside "type"
        const char* message;
    };
    // Only the part beside the algorithm's own tag is given. Where a row holds two faults, the
    // first one met is expected: with the repeated `parsimony` the other fields are missing too.
    const Case cases[] = {
        {R"("select": {"type": "tournament", "size": 3.0})",
         "invalid type: floating point `3.0`, expected usize"},
        {R"("select": {"type": "tournament", "size": -1})",
         "invalid value: integer `-1`, expected usize"},
        {R"("select": {"type": "roulette", "size": 2})",
         "unknown field `size`, there are no fields"},
        {R"("select": {"type": "Tournament"})",
         "unknown variant `Tournament`, expected one of `tournament`, `roulette`, "
         "`double_tournament`, `tarpeian`"},
        {R"("select": {"type": 4, "size": 3})",
         "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {R"("select": {"type": "tarpeian", "rate": 0.5})", "missing field `select`"},
        {R"("select": ["tournament"])",
         "invalid length 0, expected struct variant Select::Tournament with 1 element"},
        {R"("select": ["tournament", 3, 4])", "invalid length 2, expected 1 element in sequence"},
        {R"("select": ["roulette", 1])", "invalid length 1, expected 0 elements in sequence"},
        {R"("select": {"type": "double_tournament", "fitness_size": 7, "parsimony": 1.4})",
         "missing field `size_first`"},
        {R"("select": {"type": "double_tournament", "fitness_size": 7, "parsimony": 1.4,
            "size_first": 1})",
         "invalid type: integer `1`, expected a boolean"},
        {R"("select": {"type": "double_tournament", "parsimony": 2, "parsimony": 1.5})",
         "duplicate field `parsimony`"},
        {R"("control": {"memory": 6.0})",
         "data did not match any variant of untagged enum DeControl"},
        {R"("control": {"f": 0.5})", "data did not match any variant of untagged enum DeControl"},
        {R"("repair": "reflect")", "unknown variant `reflect`, expected `bounce` or `random`"},
        {R"("repair": {})", "invalid value: map, expected map with a single key"},
        {R"("repair": 5)", "invalid type: integer `5`, expected string or map"},
        {R"("acquisition": "expected_improvement")",
         "invalid type: string \"expected_improvement\", expected internally tagged enum "
         "Acquisition"},
        {R"("acquisition": {"type": "probability_of_improvement", "xi": 0.01, "beta": 1})",
         "unknown field `beta`, expected `xi`"},
        {R"("bounds": [[0, 1, 2]])", "invalid length 3, expected 2 elements in sequence"},
        {R"("bounds": [[0]])", "invalid length 1, expected a tuple of size 2"},
        {R"("bounds": [[0.0, 1]])", "invalid type: floating point `0.0`, expected i64"},
        {R"("bounds": {})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        // The newline before the root's closing brace moves the settled position to a line of its
        // own, which makes it the same for all rows whatever their length.
        std::string text = std::string("{\"algorithm\": {\"type\": \"ga\", ") + c.ga + "}\n}";
        auto r = json::from_text<worked::Root>(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message, c.message) << text;
        // However deep the fault lies, the path stops at the algorithm: steps inside a taken-in
        // value aren't recorded.
        EXPECT_EQ(r.error().path, "algorithm") << text;
        ASSERT_TRUE(r.error().position) << text;
        // Past the newline after the algorithm and the root's closing brace.
        EXPECT_EQ(r.error().position->line, 2u + std::count(c.ga, c.ga + std::strlen(c.ga), '\n'))
            << text;
        EXPECT_EQ(r.error().position->column, 1u) << text;
    }
    // The algorithm in array form, with its name first and its fields by position. The nested
    // records use numeric tags: 3 for Tarpeian, 0 for the tournament inside it.
    auto r = json::from_text<worked::Root>(
        R"({"algorithm": ["ga", {"type": 3, "select": {"type": 0, "size": 2}, "rate": 0.5},
            [0.5, 0.9], {"random": null}, {"type": 0, "xi": 0.1}, [[-3, 4]]]})");
    ASSERT_TRUE(r) << r.error().text();
    const auto& ga = std::get<worked::Ga>(r->algorithm);
    const auto& tarpeian = std::get<worked::Tarpeian>(*ga.select);
    EXPECT_EQ(std::get<worked::Tournament>(*tarpeian.select).size, 2u);
    EXPECT_EQ(std::get<worked::Fixed>(*ga.control).cr, 0.9);
    EXPECT_EQ(ga.repair, worked::DeRepair::random);
    EXPECT_EQ(ga.acquisition->index(), 0u);
    EXPECT_EQ(ga.bounds->at(0), (std::pair<std::int64_t, std::int64_t>{-3, 4}));
    // [6] has one element, so Fixed, which needs two, doesn't fit and Shade gets its memory of 6.
    auto shade = json::from_text<worked::Root>(
        R"({"algorithm": {"type": "ga", "control": [6], "repair": {"bounce": {}}}})");
    ASSERT_TRUE(shade) << shade.error().text();
    EXPECT_EQ(std::get<worked::Shade>(*std::get<worked::Ga>(shade->algorithm).control).memory, 6u);
}

TEST(JsonRead, WorkedExamplesOfSettingsRecordsReadFromTheirOwnText) {
    // The outermost tag must be a name; a nested record may still use an index.
    auto by_index = json::from_text<worked::Select>(R"({"type": 0, "size": 3})");
    ASSERT_FALSE(by_index);
    EXPECT_EQ(by_index.error().text(),
              "invalid type: integer `0`, expected variant identifier at line 1 column 10");
    // The tag comes last here, so the members before it must be kept until it is known. The inner
    // select is then read from that kept content, where 0 is accepted.
    auto nested = json::from_text<worked::Select>(
        R"({"rate": 0.5, "select": {"type": 0, "size": 3}, "type": "tarpeian"})");
    ASSERT_TRUE(nested) << nested.error().text();
    EXPECT_EQ(std::get<worked::Tournament>(*std::get<worked::Tarpeian>(*nested).select).size, 3u);
    // The algorithm's own tag is still read from the text, so it has an exact column, and its
    // message uses the replaced words.
    auto root_tag = json::from_text<worked::Root>(R"({"algorithm": {"type": 0}})");
    ASSERT_FALSE(root_tag);
    EXPECT_EQ(root_tag.error().text(),
              "invalid type: integer `0`, expected field identifier at line 1 column 24");
    EXPECT_EQ(root_tag.error().path, "algorithm");
    // The value alone would be accepted; the rest of the text is checked after it.
    auto extra = json::from_text<worked::Select>("{\"type\": \"roulette\"}\n x");
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error().text(), "trailing characters at line 2 column 2");
}

TEST(JsonFuzz, RandomBytesAndMutationsNeverCrash) {
    const std::string valid =
        R"({"count": 3, "size": 7, "delta": -4, "flag": true, "name": "n\u00e9",
            "values": [1, 2.5e3], "pair": [2, 3], "colors": ["red", {"blue-sky": null}],
            "shape": {"radius": 2, "type": "circle"}, "control": [0.5, 0.9],
            "child": {"count": 1, "shape": ["point", 1, null]}, "raw": {"z": [1, 2.0]}})";
    // The starting text must itself be readable, or the damaged copies would say little about the
    // typed reader.
    ASSERT_TRUE(json::from_text<shapes::Doc>(valid));
    std::mt19937_64 g(2024);
    // Mostly characters with a meaning in JSON, plus the letters of the three literals, a control
    // character and two bytes that aren't complete UTF-8. Random picks from it get deeper into the
    // parser than arbitrary bytes do.
    const char alphabet[] = "{}[]\",:\\-+.eE0123456789 \n\ttruefalsnul\x01\xff\xc3";
    std::size_t parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Each third round builds a text from nothing, 0 to 63 characters long; the others damage
        // the valid one, which keeps most of its structure.
        if (round % 3 == 0) {
            std::size_t n = g() % 64;
            for (std::size_t k = 0; k < n; ++k) {
                // The subtraction leaves out the terminating zero of the literal, so it isn't
                // picked.
                text += (g() % 2) ? static_cast<char>(g()) : alphabet[g() % (sizeof alphabet - 1)];
            }
        } else {
            text = valid;
            text_fuzz::damage(text, g, alphabet, 4, 8);
        }
        auto doc = json::parse(text);
        // A refusal is a fine result here, as long as it comes with a message.
        if (!doc) {
            EXPECT_FALSE(doc.error().message.empty());
            continue;
        }
        ++parsed;
        for (auto mode : {json::Mode::text, json::Mode::buffered}) {
            // The same document is read in both modes, as they accept different forms and take
            // different ways through the reader.
            auto r = json::from_value<shapes::Doc>(doc->root(), mode);
            if (r) {
                // What was read writes and reads back.
                auto back = json::from_text<shapes::Doc>(json::to_text(*r));
                EXPECT_TRUE(back) << text;
            } else {
                EXPECT_FALSE(r.error().message.empty());
            }
        }
        // Sorted writing drops repeated keys and reorders the rest; the result has to be valid
        // JSON still.
        EXPECT_TRUE(json::parse(json::to_text(doc->root(), json::Order::sorted)));
    }
    // Guards against a test that checks nothing: if nearly all texts were refused, the typed part
    // above would hardly run.
    EXPECT_GT(parsed, 100u);
}

TEST(JsonWrite, FloatsInTheRoundTripForm) {
    std::mt19937_64 g(11);
    // Values on both sides of a change of notation, such as 1e-4 and 9.99e-5, with the smallest
    // subnormal and some whole numbers.
    std::vector<double> xs = {1e-4,    9.99e-5, 1e16, 9999999999999998.0, 1e-300, 5e-324, 123.0,
                              -1.5e-7, 0.5,     1e21};
    for (int k = 0; k < 5000; ++k) {
        std::uint64_t bits = g();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x)) xs.push_back(x);
        // Random bits seldom give short decimals, so these are added: a whole number from -1000000
        // to 999999 divided by a power of ten up to 10^29, for instance 25 / 10^2 = 0.25.
        xs.push_back(static_cast<double>(static_cast<std::int64_t>(g() % 2000000) - 1000000) /
                     std::pow(10.0, static_cast<double>(g() % 30)));
    }
    for (double x : xs) {
        json::Writer w;
        w.f64(x);
        // Ties the writer to the shared number formatting, so the two can't drift apart unnoticed.
        EXPECT_EQ(w.text(), text::round_trip(x));
    }
}

namespace external {

// An enumeration written as an object of one member keyed by the variant.
struct Move {
    // Holds the fields of all variants side by side; `kind` is an index into `names` and tells
    // which of them count.
    std::size_t kind = 0;
    std::uint32_t steps = 0;
    double x = 0, y = 0;
};
// A helper with the fields of one variant, so that they can be read through an ordinary
// `describe`. It skips unknown keys, which is why "z" passes in the test below.
struct To {
    double x = 0, y = 0;
};
constexpr auto describe(json::Tag<To>) {
    return json::record("struct variant Move::To", json::field<&To::x>("x"),
                        json::field<&To::y>("y"))
        .ignoring_unknown();
}
// This array and `carries` belong together by index: "Stop" has no content, "Steps" a single value
// and "To" a record. An entry added to one needs its partner in the other.
constexpr std::array<std::string_view, 3> names{"Stop", "Steps", "To"};
constexpr std::array<json::Carries, 3> carries{json::Carries::nothing, json::Carries::value,
                                               json::Carries::fields};
// `read_external` settles the variant and stores its index, then calls back for the content with a
// cursor on the value under the name.
json::Status read(const json::Cursor& c, Move& out) {
    return json::read_external(c, json::ExternalView{"Move", names, carries}, out.kind,
                               [&](std::size_t k, const json::Cursor& v) -> json::Status {
                                   // Index 1 is "Steps", a bare number. The code after this line
                                   // is for index 2, "To".
                                   if (k == 1) return json::read(v, out.steps);
                                   To to;
                                   // An error leaves at once, so `x` and `y` are set only after
                                   // the whole record has been read.
                                   if (auto s = json::read(v, to); !s) return s;
                                   out.x = to.x;
                                   out.y = to.y;
                                   return {};
                               });
}

}  // namespace external

TEST(JsonRead, ExternallyTaggedEnumerations) {
    using external::Move;
    auto text = [](const std::string& t) { return json::from_text<std::vector<Move>>(t); };
    // The five elements cover each way to write a variant: a bare name, the name with null, a
    // value, and a record as an object or as an array.
    auto moves = text(R"(["Stop", {"Stop": null}, {"Steps": 3}, {"To": {"y": 2, "x": 1, "z": 0}},)"
                      R"( {"To": [5, 6]}])");
    ASSERT_TRUE(moves) << moves.error().text();
    ASSERT_EQ(moves->size(), 5u);
    EXPECT_EQ((*moves)[1].kind, 0u);
    EXPECT_EQ((*moves)[2].steps, 3u);
    EXPECT_EQ((*moves)[3].x, 1.0);
    EXPECT_EQ((*moves)[4].y, 6.0);
    struct Case {
        std::string text, message;
    };
    // A bare name is accepted just for the variant without content; the others say what they are
    // missing, "newtype" for a single value and "struct" for a record. An object with two names
    // fails right after the first value, at column 12, before the second is read.
    const Case text_cases[] = {
        {R"(["Jump"])", "unknown variant `Jump`, expected one of `Stop`, `Steps`, `To` at line 1 column 7"},
        {R"([{"Jump": 1}])", "unknown variant `Jump`, expected one of `Stop`, `Steps`, `To` at line 1 column 8"},
        {R"(["Steps"])", "invalid type: unit variant, expected newtype variant at line 1 column 8"},
        {R"(["To"])", "invalid type: unit variant, expected struct variant at line 1 column 5"},
        {R"([{"Stop": 1}])", "invalid type: integer `1`, expected unit at line 1 column 11"},
        {R"([{"Steps": -1}])", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {R"([{"To": {"x": 1}}])", "missing field `y` at line 1 column 16"},
        {R"([{"Steps": 1, "To": [1, 2]}])", "expected value at line 1 column 12"},
        {R"([{}])", "expected value at line 1 column 3"},
        {R"([5])", "invalid type: integer `5`, expected enum Move at line 1 column 2"},
    };
    for (const auto& c : text_cases) {
        auto r = text(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.message) << c.text;
    }
    // Taken in first (inside a tagged value): a map of one member, and {} for a unit.
    auto buffered = [](const std::string& t) {
        auto doc = json::parse(t);
        return json::from_value<std::vector<Move>>(doc->root(), json::Mode::buffered);
    };
    EXPECT_TRUE(buffered(R"([{"Stop": {}}, {"Steps": 1}])"));
    // Taken-in values are complete, so the number of members is known at once and the message
    // names it, where the text reader says "expected value".
    EXPECT_EQ(buffered(R"([{"Steps": 1, "To": [1, 2]}])").error().message,
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(buffered(R"([{}])").error().message,
              "invalid value: map, expected map with a single key");
}

TEST(JsonRead, PlainTypeNames) {
    // For messages shown to people who don't know the type names: u64 and usize become "a whole
    // number 0 or more", i64 "a whole number" and f64 "a number". Names inside backquotes are
    // quoted input and stay, and a text that ends right after "expected " must come back
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"invalid value: integer `-1`, expected u64 at line 1 column 31",
         "invalid value: integer `-1`, expected a whole number 0 or more at line 1 column 31"},
        {"invalid type: string \"x\", expected f64", "invalid type: string \"x\", expected a number"},
        {"expected usize", "expected a whole number 0 or more"},
        {"expected i64 or null", "expected a whole number or null"},
        // Only whole type names, and only after "expected".
        {"expected u64s", "expected u64s"},
        {"unknown variant `u64`, expected `f64` or `u8`",
         "unknown variant `u64`, expected `f64` or `u8`"},
        {"expected ", "expected "},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(json::plain_type_names(in), out) << in;
}

TEST(JsonRead, EchoedValuesAreCut) {
    // The limit is 200 bytes: a text of just that length stays whole, and one byte more cuts it
    // and adds an ellipsis, which comes on top of the 200.
    EXPECT_EQ(text::cut(std::string(200, 'x')), std::string(200, 'x'));
    EXPECT_EQ(text::cut(std::string(201, 'x')), std::string(200, 'x') + "\u2026");
    // Never inside a character: 199 bytes, then a two-byte one across the cut.
    EXPECT_EQ(text::cut(std::string(199, 'x') + "\u00e9" + "yy"), std::string(199, 'x') + "\u2026");
    EXPECT_EQ(text::cut(""), "");
}

}  // namespace test_json
