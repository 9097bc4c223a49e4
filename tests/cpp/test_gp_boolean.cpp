// Boolean problems: word operations, the multiplexer and even-parity tables,
// error counts with the last word cut, and the makers' messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gp/boolean.hpp"
#include "gp/text.hpp"

namespace test_gp_boolean {

using namespace brenvald;
using namespace brenvald::gp;
using boolean::Logic;

namespace {

// Shortens a refused setting to its name and reason. Another kind of error gives its full text, so
// a wrong kind shows up in the failed comparison.
std::string reason(const Error& e) {
    const auto* s = e.get_if<error::InvalidSetting>();
    return s ? std::string(s->setting) + ": " + s->reason : e.text();
}

tree::Tree parse(const boolean::LogicSet& s, std::string_view text) {
    auto t = primitives::Parser(s, text).parse();
    EXPECT_TRUE(t.has_value()) << text;
    return *t;
}

}  // namespace

// Each word carries 64 cases side by side, one per bit. The negated results therefore have all the
// upper bits set too, which is why they are written with ~. For If, a = 1100 picks b where its
// bits are 1 (1000) and c where they are 0 (0010), giving 1010.
TEST(GpBoolean, WordOperations) {
    const std::uint64_t a = 0b1100, b = 0b1010, c = 0b0110;
    const std::vector<std::uint64_t> in{7, 9};
    struct Case {
        Logic op;
        std::vector<std::uint64_t> args;
        std::uint64_t want;
    } cases[] = {
        {{Logic::Kind::And}, {a, b}, 0b1000},      {{Logic::Kind::Or}, {a, b}, 0b1110},
        {{Logic::Kind::Nand}, {a, b}, ~0b1000ULL}, {{Logic::Kind::Nor}, {a, b}, ~0b1110ULL},
        {{Logic::Kind::Not}, {a}, ~0b1100ULL},     {{Logic::Kind::If}, {a, b, c}, 0b1010},
        {{Logic::Kind::Input, 1}, {}, 9},
    };
    for (const auto& k : cases) EXPECT_EQ(boolean::apply(k.op, k.args, in), k.want);
    // Only inputs 0 and 1 exist, so index 2 must throw instead of reading past the end.
    EXPECT_THROW(boolean::apply({Logic::Kind::Input, 2}, {}, in), Bug);
}

TEST(GpBoolean, MakersRefuse) {
    struct Case {
        bool mux;
        std::uint64_t size;
        std::string want;
    } cases[] = {
        {true, 0, "address_bits: must be 1 to 4, got 0"},
        {true, 5, "address_bits: must be 1 to 4, got 5"},
        {true, (std::uint64_t{1} << 32) + 1, "address_bits: must be 1 to 4, got 4294967297"},
        {false, 1, "inputs: the problem must have 2 to 20 inputs (2^20 cases), got 1"},
        {false, 21, "inputs: the problem must have 2 to 20 inputs (2^20 cases), got 21"},
    };
    // The size 2^32 + 1 becomes 1 if cut to 32 bits and would pass as valid, so the range check
    // has to see all 64 bits.
    for (const auto& c : cases) {
        const Error e = c.mux ? boolean::Multiplexer::make(c.size).error()
                              : boolean::EvenParity::make(c.size).error();
        EXPECT_EQ(reason(e), c.want);
    }
}

TEST(GpBoolean, TablesAndErrors) {
    auto m1 = *boolean::Multiplexer::make(1);
    // Bit i is the answer for case i, whose bits from the lowest are a0, d0, d1. Cases 2, 5, 6 and
    // 7 give 1: 4 + 32 + 64 + 128 = 228.
    EXPECT_EQ(m1.table.targets, (std::vector<std::uint64_t>{228}));
    EXPECT_EQ(m1.table.cases, 8u);
    EXPECT_EQ(m1.table.primitives.primitive(3).name, "if");
    EXPECT_EQ(m1.table.primitives.primitive(6).name, "d1");
    EXPECT_EQ(m1.table.errors(parse(m1.table.primitives, "if(a0, d1, d0)")), 0u);
    EXPECT_EQ(m1.table.errors(parse(m1.table.primitives, "or(a0, not(a0))")), 4u);
    // The tree is true everywhere, but the table has 8 cases, so the word's other 56 bits must
    // come back as 0.
    EXPECT_EQ(m1.table.outputs(parse(m1.table.primitives, "or(a0, not(a0))")),
              (std::vector<std::uint64_t>{255}));

    auto m2 = *boolean::Multiplexer::make(2);
    EXPECT_EQ(m2.table.inputs, 6u);
    EXPECT_EQ(m2.table.targets, (std::vector<std::uint64_t>{0xfedcba9876543210ULL}));
    // d0 is right on the 16 cases with address 0 and wrong on half of the other 48.
    EXPECT_EQ(m2.table.errors(parse(m2.table.primitives, "d0")), 24u);
    EXPECT_EQ(m2.table.errors(parse(m2.table.primitives, "if(a1, if(a0, d3, d2), if(a0, d1, d0))")), 0u);
    // 3 address and 8 data bits make 2^11 cases, or 32 words; the next line has 2^20 cases, or
    // 16384 words.
    EXPECT_EQ((*boolean::Multiplexer::make(3)).table.targets.size(), 32u);
    EXPECT_EQ((*boolean::Multiplexer::make(4)).table.targets.size(), 16384u);

    auto p2 = *boolean::EvenParity::make(2);
    EXPECT_EQ(p2.table.targets, (std::vector<std::uint64_t>{9}));
    EXPECT_EQ(p2.table.errors(parse(p2.table.primitives, "d0")), 2u);
    auto p3 = *boolean::EvenParity::make(3);
    // An even number of ones occurs in cases 0, 3, 5 and 6: 1 + 8 + 32 + 64 = 105.
    EXPECT_EQ(p3.table.targets, (std::vector<std::uint64_t>{105}));
    EXPECT_EQ(p3.table.errors(parse(p3.table.primitives, "d0")), 4u);
    EXPECT_EQ(p3.table.outputs(parse(p3.table.primitives, "d0")), (std::vector<std::uint64_t>{170}));
    EXPECT_EQ(p3.table.primitives.primitive(3).name, "nor");
    EXPECT_EQ(p3.table.primitives.primitive(6).name, "d2");
    auto p20 = *boolean::EvenParity::make(20);
    // 20 inputs times 16384 words each.
    EXPECT_EQ(p20.table.masks.size(), 327680u);
    EXPECT_EQ(p20.table.errors(parse(p20.table.primitives, "d0")), 524288u);
}

}  // namespace test_gp_boolean
