/*
 * Checks the binary save format byte by byte and its behaviour on damaged input. Most tests pass a
 * value through the encode, round_trip and error_of helpers of serial_check, while others drive
 * Writer and Reader directly to test limits and leftover bytes. Small local types supply a
 * saved_fields list, and where needed saved_check or saved_blank, to exercise the record code. The
 * codec for Colour is specialised between two blocks of the test namespace and has to come before
 * its first use.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "serial/codec.hpp"
#include "serial/encoding.hpp"
#include "serial_check.hpp"

namespace test_serial {

using namespace brenvald;
using namespace brenvald::serial;
using namespace serial_check::names;

namespace {

// Wrapped in an optional to compare directly with the result of error_of, where ok stands for no
// error.
constexpr auto BadVar = std::optional(DecodeError::BadVarint);

Bytes f64_bytes(double x) {
    Bytes b;
    auto bits = std::bit_cast<std::uint64_t>(x);
    // Writes the lowest byte first whatever the byte order of the host, without going through
    // Writer. For -1.0, whose bits are 0xBFF0000000000000, that is six 00 bytes, then F0 and BF.
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    return b;
}

}  // namespace

TEST(Serial, DecodeErrorTexts) {
    EXPECT_EQ(serial::text(DecodeError::EndOfData), "Hit the end of buffer, expected more data");
    EXPECT_EQ(serial::text(DecodeError::BadBool), "Found a bool that wasn't 0 or 1");
    EXPECT_EQ(serial::text(DecodeError::BadUtf8), "Tried to parse invalid utf-8");
    EXPECT_EQ(serial::text(DecodeError::BadOptionTag),
              "Found an Option discriminant that wasn't 0 or 1");
    // One fixed sentence each, no data in them, all different.
    std::vector<std::string_view> all;
    for (auto e : {DecodeError::EndOfData, DecodeError::BadVarint, DecodeError::BadBool,
                   DecodeError::BadUtf8, DecodeError::BadOptionTag, DecodeError::Refused}) {
        // Each new text is compared with those before it and only then added, so all pairs are
        // covered without comparing a text to itself.
        for (auto seen : all) EXPECT_NE(seen, serial::text(e));
        all.push_back(serial::text(e));
        EXPECT_FALSE(serial::text(e).empty());
    }
}

TEST(Serial, VarintsWriteTheShortestForm) {
    struct Case {
        std::uint64_t v;
        const char* bytes;
    };
    // A byte carries 7 bits, lowest group first, and its top bit says that more follow. 300 is 2 *
    // 128 + 44: the first byte is 44 with the top bit set, AC, and the second is 02.
    const Case cases[] = {
        {0, "00"},
        {1, "01"},
        {127, "7F"},
        {128, "80 01"},
        {300, "AC 02"},
        {16383, "FF 7F"},
        {16384, "80 80 01"},
        {4294967295u, "FF FF FF FF 0F"},
        {std::numeric_limits<std::uint64_t>::max(), "FF FF FF FF FF FF FF FF FF 01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(serial_check::encode(c.v)), c.bytes) << c.v;
        EXPECT_EQ(round_trip(c.v), c.v);
    }
    EXPECT_EQ(hex(serial_check::encode(std::uint32_t{4294967295u})), "FF FF FF FF 0F");
    // unsigned long long and std::uint64_t can be distinct types of the same width; both must give
    // the same bytes.
    EXPECT_EQ(serial_check::encode(~0ull), serial_check::encode(~std::uint64_t{0}));
    EXPECT_EQ(round_trip(~0ull), ~0ull);
    EXPECT_EQ(hex(serial_check::encode(std::uint16_t{65535})), "FF FF 03");
    EXPECT_EQ(round_trip(std::uint16_t{65535}), 65535);
    u128 max128 = ~u128{0};
    Bytes b = serial_check::encode(max128);
    // Eighteen bytes hold 126 bits, so a nineteenth is needed for the last two, which are both set
    // here: 0x03.
    EXPECT_EQ(b.size(), 19u);
    EXPECT_EQ(b.back(), 0x03);
    EXPECT_TRUE(round_trip(max128) == max128);
    // 68 bits reach past the lower 64-bit half, so a reader that dropped the upper half would fail
    // here.
    u128 big = (u128{1} << 68) - 1;
    EXPECT_TRUE(round_trip(big) == big);
}

TEST(Serial, VarintWidthLimits) {
    struct Case {
        Bytes bytes;
        std::optional<DecodeError> u16, u32, u64;
    };
    // Each width limits both the number of bytes and the last byte: 3 bytes ending in at most 0x03
    // for u16, 5 ending in at most 0x0F for u32, and 10 ending in at most 0x01 for u64. Five 0xFF
    // bytes thus fail as u32, but as u64 they only lack their end.
    const Case cases[] = {
        {{0x80, 0x00}, ok, ok, ok},                            // over-long zero is accepted
        {{0x80}, End, End, End},                               // lone continuation byte
        {{}, End, End, End},                                   //
        {{0xFF, 0xFF, 0x03}, ok, ok, ok},                      // u16 max
        {{0xFF, 0xFF, 0x04}, BadVar, ok, ok},                  // beyond 16 bits
        {{0xFF, 0xFF, 0x83, 0x00}, BadVar, ok, ok},            // u16 longer than 3 bytes
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, BadVar, ok, ok},      // u32 max
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, BadVar, BadVar, ok},  // beyond 32 bits
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, BadVar, BadVar, End},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, BadVar, BadVar, ok},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, BadVar, BadVar, BadVar},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, BadVar, BadVar,
         BadVar},
    };
    for (const auto& c : cases) {
        // Reading advances a Reader, so each width gets its own over the same bytes.
        Reader r16(c.bytes), r32(c.bytes), r64(c.bytes);
        auto a = r16.u16();
        auto b = r32.u32();
        auto d = r64.u64();
        EXPECT_EQ(a ? ok : std::optional(a.error()), c.u16) << hex(c.bytes);
        EXPECT_EQ(b ? ok : std::optional(b.error()), c.u32) << hex(c.bytes);
        EXPECT_EQ(d ? ok : std::optional(d.error()), c.u64) << hex(c.bytes);
    }
    const Bytes max32{0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    Reader r(max32);
    EXPECT_EQ(*r.u32(), 4294967295u);
    // u128: 19 bytes at most, the last at most 3.
    Bytes max(18, 0xFF);
    max.push_back(0x03);
    EXPECT_EQ(error_of<u128>(max), ok);
    max.back() = 0x04;
    EXPECT_EQ(error_of<u128>(max), BadVar);
    // 0x83 announces a twentieth byte. The value would still fit, as that byte is 0, but the
    // length limit refuses it.
    max.back() = 0x83;
    max.push_back(0x00);
    EXPECT_EQ(error_of<u128>(max), BadVar);
}

TEST(Serial, ZigzagIntegers) {
    struct Case {
        std::int64_t v;
        const char* bytes;
    };
    // Zigzag maps n to 2n and a negative n to -2n - 1, so small magnitudes stay short: -64 becomes
    // 127 and fits in one byte, while 64 becomes 128 and takes two. The smallest value becomes
    // 2^64 - 1.
    const Case cases[] = {
        {0, "00"}, {-1, "01"}, {1, "02"}, {-2, "03"}, {63, "7E"}, {-64, "7F"}, {64, "80 01"},
        {std::numeric_limits<std::int64_t>::max(), "FE FF FF FF FF FF FF FF FF 01"},
        {std::numeric_limits<std::int64_t>::min(), "FF FF FF FF FF FF FF FF FF 01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(serial_check::encode(c.v)), c.bytes) << c.v;
        EXPECT_EQ(round_trip(c.v), c.v);
    }
}

TEST(Serial, DoublesKeepTheirBits) {
    EXPECT_EQ(hex(serial_check::encode(0.5)), "00 00 00 00 00 00 E0 3F");
    EXPECT_EQ(hex(serial_check::encode(-0.0)), "00 00 00 00 00 00 00 80");
    const std::uint64_t patterns[] = {0x7FF8000000000000ull, 0xFFF0000000000001ull,
                                      0x7FF0000000000000ull, 0x0000000000000001ull,
                                      0x8000000000000000ull, 0x3FF0000000000000ull};
    for (auto p : patterns) {
        double back = round_trip(std::bit_cast<double>(p));
        // The bits are compared because == would fail for the NaN patterns and would not tell -0.0
        // from 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), p);
    }
    EXPECT_EQ(error_of<double>(Bytes(7, 0)), End);
}

TEST(Serial, BoolsOptionsTexts) {
    EXPECT_EQ(round_trip(true), true);
    EXPECT_EQ(hex(serial_check::encode(false)), "00");
    EXPECT_EQ(error_of<bool>({0x02}), std::optional(DecodeError::BadBool));

    using Opt = std::optional<double>;
    EXPECT_EQ(hex(serial_check::encode(Opt())), "00");
    EXPECT_EQ(round_trip(Opt(2.0)), Opt(2.0));
    EXPECT_EQ(error_of<Opt>({0x02}), std::optional(DecodeError::BadOptionTag));
    EXPECT_EQ(error_of<Opt>({}), End);
    // The tag announces a value, but only three of its eight bytes follow.
    EXPECT_EQ(error_of<Opt>({0x01, 0, 0, 0}), End);

    // The length prefix counts bytes, not characters: é takes two, so the prefix is 3.
    EXPECT_EQ(hex(serial_check::encode(std::string("hé"))), "03 68 C3 A9");
    EXPECT_EQ(round_trip(std::string("")), "");
    EXPECT_EQ(round_trip(std::string("grüße, 世界 🌍")), "grüße, 世界 🌍");
    const Bytes bad_utf8[] = {
        {0x01, 0x80},                    // lone continuation
        {0x02, 0xC0, 0x80},              // overlong
        {0x03, 0xED, 0xA0, 0x80},        // surrogate
        {0x04, 0xF4, 0x90, 0x80, 0x80},  // above U+10FFFF
        {0x02, 0xE2, 0x82},              // cut inside a character
        {0x01, 0xFF},
    };
    for (const auto& b : bad_utf8) {
        EXPECT_EQ(error_of<std::string>(b), std::optional(DecodeError::BadUtf8)) << hex(b);
    }
    // Five bytes are announced and two are there, so the missing data is reported, not bad text.
    EXPECT_EQ(error_of<std::string>({0x05, 'a', 'b'}), End);
}

TEST(Serial, SequencesAndTuples) {
    std::vector<double> v{1.5, -2.0, 0.0};
    EXPECT_EQ(round_trip(v), v);
    EXPECT_EQ(serial_check::encode(v).size(), 1u + 24u);
    EXPECT_EQ(round_trip(std::vector<std::uint64_t>{}), std::vector<std::uint64_t>{});
    std::vector<std::vector<std::int64_t>> nested{
        {1, -2}, {}, {std::numeric_limits<std::int64_t>::min()}};
    EXPECT_EQ(round_trip(nested), nested);
    std::deque<std::uint32_t> q{1, 2, 300};
    EXPECT_EQ(round_trip(q), q);
    std::array<double, 3> a{1, 2, 3};
    // The length of a std::array is part of its type, so no count is written: 24 bytes against 25
    // for the vector above.
    EXPECT_EQ(serial_check::encode(a).size(), 24u);
    EXPECT_EQ(round_trip(a), a);
    std::pair<std::uint8_t, std::string> p{7, "x"};
    EXPECT_EQ(hex(serial_check::encode(p)), "07 01 78");
    EXPECT_EQ(round_trip(p), p);
    std::tuple<bool, std::int64_t, std::optional<std::uint16_t>> t{true, -3, 9};
    // The fields follow each other without separators: 01 for true, 05 for -3 in zigzag form, then
    // the option tag 01 and the value 09.
    EXPECT_EQ(hex(serial_check::encode(t)), "01 05 01 09");
    EXPECT_EQ(round_trip(t), t);
}

TEST(Serial, HugeCountsReserveNothing) {
    // 2^40 elements announced with 10 bytes left: the data run out first.
    Bytes b = serial_check::encode(std::uint64_t{1} << 40);
    b.insert(b.end(), 10, 0);
    EXPECT_EQ(error_of<std::vector<double>>(b), End);
    EXPECT_EQ(error_of<std::vector<std::vector<double>>>(b), End);
    EXPECT_EQ(error_of<std::string>(b), End);
    const Bytes ten(10, 0);
    Reader r(ten);
    EXPECT_EQ(r.reservation(std::size_t{1} << 40, 8), 0u);
    // A count larger than the bytes left can't be honest, as an element takes at least one byte
    // here, so nothing is reserved. A count of 10 with 10 bytes left passes, whatever the element
    // size.
    EXPECT_EQ(r.reservation(11, 8), 0u);
    EXPECT_EQ(r.reservation(10, 8), 10u);
    const Bytes two_mib(std::size_t{1} << 21, 0);
    Reader big(two_mib);
    // The count is plausible here, so the second limit applies: 1 MiB at most, which is 2^20 / 8 =
    // 2^17 doubles or 2^20 single bytes. A longer vector has to grow while it is read.
    EXPECT_EQ(big.reservation(std::size_t{1} << 21, 8), std::size_t{1} << 17);  // 1 MiB of f64
    EXPECT_EQ(big.reservation(std::size_t{1} << 21, 1), std::size_t{1} << 20);
}

namespace {

enum class Colour : std::uint8_t { Red, Green, Blue };

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
    // The list sets what is written and in which order; changing it changes the format of saved
    // data.
    static constexpr auto saved_fields() { return serial::fields(&Point::x, &Point::y); }
};

// Has no fields, so as a variant alternative it adds nothing after the index.
struct Blank {};

// Saved in an order other than the declaration order on purpose: the list
// alone decides.
struct Shape {
    std::string name;
    std::vector<Point> points;
    std::optional<Colour> colour;
    std::uint32_t age = 0;
    bool operator==(const Shape&) const = default;
    static constexpr auto saved_fields() {
        return serial::fields(&Shape::age, &Shape::name, &Shape::points, &Shape::colour);
    }
};

struct Positive {
    double v = 1;
    static constexpr auto saved_fields() { return serial::fields(&Positive::v); }
    // Runs once the fields are read; returning false makes the read fail with Refused. The test is
    // also false for 0 and for NaN.
    static bool saved_check(Positive& p) { return p.v > 0; }
};

// No default constructor: the reader starts from saved_blank().
class Counter {
  public:
    // Keeps twice_ equal to 2 * count_. Reading sets only count_, so saved_check has to restore
    // this.
    explicit Counter(std::uint64_t start) : count_(start), twice_(2 * start) {}
    std::uint64_t count() const { return count_; }
    std::uint64_t twice() const { return twice_; }
    static Counter saved_blank() { return Counter(0); }
    static constexpr auto saved_fields() { return serial::fields(&Counter::count_); }
    // Derived data are rebuilt, not saved.
    static bool saved_check(Counter& c) {
        // Without this line a restored Counter would keep the twice_ of 0 from saved_blank(). A
        // saved 300 must come back with 600.
        c.twice_ = 2 * c.count_;
        return c.count_ != 13;
    }

  private:
    std::uint64_t count_;
    std::uint64_t twice_;
};

struct Tree {
    // A record can contain itself: a tree is saved as its number of children followed by each
    // child, so bytes alone decide how deep the reader recurses.
    std::vector<Tree> children;
    static constexpr auto saved_fields() { return serial::fields(&Tree::children); }
};

}  // namespace

}  // namespace test_serial

// A specialisation belongs to the namespace that encloses the template's own.
template <>
struct brenvald::serial::Codec<test_serial::Colour>
    : brenvald::serial::EnumCodec<test_serial::Colour, 3> {};

namespace test_serial {

TEST(Serial, Records) {
    Shape s{"tri", {{0, 0}, {1, 0}, {0, 1}}, Colour::Blue, 300};
    Bytes b = serial_check::encode(s);
    // AC 02 is the age 300, which comes first because the field list says so, then the name with
    // its length 3, then the number of points.
    EXPECT_EQ(hex(Bytes(b.begin(), b.begin() + 7)), "AC 02 03 74 72 69 03");
    EXPECT_EQ(b.size(), 2 + 4 + 1 + 48 + 2u);
    EXPECT_EQ(round_trip(s), s);
    EXPECT_EQ(round_trip(Shape{}), Shape{});
    serial_check::fuzz<Shape>(b, 1);

    EXPECT_EQ(hex(serial_check::encode(Colour::Green)), "01");
    // Colour has the codes 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(error_of<Colour>({0x03}), std::optional(DecodeError::Refused));
    // The code is read as a varint, so an over-long zero is accepted as Red.
    EXPECT_EQ(error_of<Colour>({0x80, 0x00}), ok);

    EXPECT_EQ(round_trip(Positive{2.5}).v, 2.5);
    EXPECT_EQ(error_of<Positive>(f64_bytes(-1.0)), std::optional(DecodeError::Refused));

    EXPECT_EQ(hex(serial_check::encode(Counter(5))), "05");
    Counter c = round_trip(Counter(300));
    EXPECT_EQ(c.count(), 300u);
    EXPECT_EQ(c.twice(), 600u);
    // 13 is read without trouble, but saved_check turns it down.
    EXPECT_EQ(error_of<Counter>({13}), std::optional(DecodeError::Refused));
}

TEST(Serial, Variants) {
    using V = std::variant<Blank, std::uint64_t, Point, std::uint64_t>;
    EXPECT_EQ(hex(serial_check::encode(V(Blank{}))), "00");
    // The type std::uint64_t occurs twice, so alternatives have to be named by index. The index is
    // what gets saved, which keeps 1 and 3 apart after reading.
    EXPECT_EQ(hex(serial_check::encode(V(std::in_place_index<3>, 5))), "03 05");
    EXPECT_EQ(round_trip(V(std::in_place_index<1>, 7)).index(), 1u);
    EXPECT_EQ(round_trip(V(std::in_place_index<3>, 7)).index(), 3u);
    EXPECT_EQ(std::get<2>(round_trip(V(Point{1, 2}))), (Point{1, 2}));
    EXPECT_EQ(error_of<V>({0x04}), std::optional(DecodeError::Refused));
    // The index is limited to 32 bits, so this one fails as a varint before it is compared with
    // the number of alternatives.
    EXPECT_EQ(error_of<V>({0xFF, 0xFF, 0xFF, 0xFF, 0x10}), BadVar);
}

TEST(Serial, NestingIsBounded) {
    Tree t;
    t.children.resize(2);
    t.children[1].children.resize(1);
    // Children are written depth first: two under the root, none in the first, one in the second,
    // and none in that last one.
    EXPECT_EQ(hex(serial_check::encode(t)), "02 00 01 00");
    round_trip(t);
    // A chain far deeper than any saved state, from hostile bytes.
    Bytes deep(100000, 0x01);
    // Each 0x01 opens one more level. The depth limit must stop this with Refused; without it the
    // recursion could exhaust the stack before the data ended.
    EXPECT_EQ(error_of<Tree>(deep), std::optional(DecodeError::Refused));
    // Forty levels and a closing 0x00 must still be read, so the limit can't be set lower than
    // that.
    Bytes fine(40, 0x01);
    fine.push_back(0x00);
    EXPECT_EQ(error_of<Tree>(fine), ok);
}

TEST(Serial, FixedArraysSizedAtRunTime) {
    const double values[] = {1, 2, 3, 4};
    Bytes b;
    Writer w(b);
    ArrayRef<double>{values}.write(w);
    EXPECT_EQ(b.size(), 32u);
    Reader r(b);
    // The array is written without its length, so the caller has to supply the same count it was
    // written with.
    auto back = ArrayOwned<double>::read(r, 4);
    ASSERT_TRUE(back);
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(back->size(), 4u);
    EXPECT_EQ((*back)[3], 4.0);
    // Four f64 with 24 bytes left.
    const Bytes b24(24, 0);
    Reader short_of(b24);
    auto cut = ArrayOwned<double>::read(short_of, 4);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), DecodeError::EndOfData);
    // Directions: one byte each, a code above 1 refused.
    const Bytes codes{0x00, 0x01, 0x02};
    Reader dirs(codes);
    auto colours = ArrayOwned<Colour>::read(dirs, 3);
    ASSERT_TRUE(colours);
    EXPECT_EQ((*colours)[2], Colour::Blue);
}

namespace {

// A multi-objective state: per-objective arrays carry no count.
struct Front {
    // The outer vector saves its count, but the arrays inside take their length from the Reader,
    // so set_objectives() must be called before reading.
    std::vector<ArrayOwned<double>> points;
    ArrayOwned<Colour> senses;
    static constexpr auto saved_fields() { return serial::fields(&Front::points, &Front::senses); }
};

}  // namespace

TEST(Serial, ObjectiveCountFromTheReader) {
    Front f;
    const double p0[] = {1, 2, 3}, p1[] = {4, 5, 6};
    const Colour s[] = {Colour::Red, Colour::Blue, Colour::Green};
    f.points = {ArrayOwned<double>(p0), ArrayOwned<double>(p1)};
    f.senses = ArrayOwned<Colour>(s);
    Bytes b = serial_check::encode(f);
    // One byte for the number of points, 2 * 3 doubles, and 3 one-byte codes.
    EXPECT_EQ(b.size(), 1u + 48u + 3u);
    Reader r(b);
    r.set_objectives(3);
    auto back = serial::read<Front>(r);
    ASSERT_TRUE(back);
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(back->points, f.points);
    EXPECT_EQ(back->senses, f.senses);
    // Read with another count, the same bytes mean something else or nothing.
    Reader two(b);
    two.set_objectives(2);
    auto other = serial::read<Front>(two);
    // With two objectives the points take 1, 2 and 3, 4, and the senses are then read from the
    // first two bytes of the 5.0, both 0. The read succeeds after 35 of 52 bytes, so only at_end()
    // reveals the mismatch.
    EXPECT_TRUE(!other || !two.at_end());
    // Reading per-objective data without a count is a programming error.
    Reader unset(b);
    // This throws Bug instead of returning a DecodeError, since the bytes are fine and the calling
    // code is at fault. Counts of 1 and 7 are refused in the same way.
    EXPECT_THROW((void)serial::read<Front>(unset), Bug);
    EXPECT_THROW(unset.set_objectives(7), Bug);
    EXPECT_THROW(unset.set_objectives(1), Bug);
}

TEST(Serial, OptionMatrix) {
    const double m[] = {1, 2, 3, 4};
    Bytes b;
    Writer w(b);
    // The side length 2 fixes the four values, so only the option tag is added to them. An absent
    // matrix is the tag alone, one byte.
    write_option_matrix(w, std::span<const double>(m), 2);
    EXPECT_EQ(b.size(), 1u + 32u);
    write_option_matrix(w, std::nullopt, 2);
    EXPECT_EQ(b.size(), 34u);
    Reader r(b);
    auto present = read_option_matrix(r, 2);
    // Two layers are tested: whether the read succeeded, and whether the matrix was present.
    ASSERT_TRUE(present && *present);
    EXPECT_EQ(**present, std::vector<double>({1, 2, 3, 4}));
    auto absent = read_option_matrix(r, 2);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    EXPECT_TRUE(r.at_end());
    // The last input has a valid tag and 31 bytes, one short of the 32 that a 2 by 2 matrix needs.
    const Bytes tag2{0x02}, none{}, short_of = cat({{0x01}, Bytes(31, 0)});
    Reader bad(tag2);
    EXPECT_EQ(read_option_matrix(bad, 2).error(), DecodeError::BadOptionTag);
    Reader empty(none);
    EXPECT_EQ(read_option_matrix(empty, 2).error(), DecodeError::EndOfData);
    Reader cut(short_of);
    EXPECT_EQ(read_option_matrix(cut, 2).error(), DecodeError::EndOfData);
}

TEST(Serial, WholePayloads) {
    Bytes b = serial_check::encode(Point{1, 2});
    auto p = decode_payload<Point>(b);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (Point{1, 2}));
    // A payload must be used up completely. A single extra byte makes it fail even though the
    // Point itself reads correctly.
    b.push_back(0);
    auto left = decode_payload<Point>(b);
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().text(),
              "checkpoint: doesn't hold an algorithm of this type: bytes left over");
    // Ten bytes hold x and two bytes of y, so the data end inside the second field and the decode
    // error's text is added to the message.
    b.resize(10);
    auto cut = decode_payload<Point>(b);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text(),
              "checkpoint: doesn't hold an algorithm of this type: Hit the end of buffer, "
              "expected more data");
}

TEST(Serial, FuzzedPrimitivesNeverCrash) {
    std::tuple<std::string, std::vector<std::int64_t>, std::optional<double>, u128, bool> t{
        "abc", {1, -1, 1 << 20}, 0.25, (u128{1} << 67) + 5, true};
    Bytes b = serial_check::encode(t);
    // Confirms that the starting bytes are valid before they are fuzzed. The tuple mixes lengths,
    // zigzag numbers, an option tag, a wide varint and a bool, so damage can hit many kinds of
    // check.
    round_trip(t);
    serial_check::fuzz<decltype(t)>(b, 7, 500);
}

}  // namespace test_serial
