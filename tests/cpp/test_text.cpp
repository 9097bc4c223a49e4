/*
 * Checks the helpers that turn doubles into text, fill `{}` placeholders and quote strings. The
 * tests compare whole strings, so one changed digit, zero or escape fails them.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "text/fill.hpp"
#include "text/number.hpp"

namespace test_text {

using namespace brenvald;

TEST(Text, NumberForms) {
    struct Case {
        double x;
        const char* plain;
        const char* round_trip;
    };
    const Case cases[] = {
        {1.0, "1", "1.0"},
        {-1.0, "-1", "-1.0"},
        {0.5, "0.5", "0.5"},
        {1e-7, "0.0000001", "1e-7"},
        {-0.0000001, "-0.0000001", "-1e-7"},
        {1e-5, "0.00001", "1e-5"},
        {1e-4, "0.0001", "0.0001"},
        {250.0, "250", "250.0"},
        {1.5e16, "15000000000000000", "1.5e16"},
        {-2.5e-7, "-0.00000025", "-2.5e-7"},
        {0.0, "0", "0.0"},
        {-0.0, "-0", "-0.0"},
        {0.1, "0.1", "0.1"},
        {1e300, nullptr, "1e300"},
        // Large numbers: the shortest digits padded with zeros, not the exact integer.
        {1e20, "100000000000000000000", "1e20"},
        {1e23, "100000000000000000000000", "1e23"},
        {0x1p64, "18446744073709552000", "1.8446744073709552e19"},
        {-3.2e20, "-320000000000000000000", "-3.2e20"},
        {1e16, "10000000000000000", "1e16"},
        {9007199254740994.0, "9007199254740994", "9007199254740994.0"},
        {5e-324, nullptr, "5e-324"},
        {std::numeric_limits<double>::infinity(), "inf", "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
    };
    for (const auto& c : cases) {
        // A null `plain` marks 1e300 and 5e-324, whose positional text is too long for the table;
        // it is built from repeated zeros after the loop.
        if (c.plain) {
            EXPECT_EQ(text::plain(c.x), c.plain) << c.round_trip;
        }
        EXPECT_EQ(text::round_trip(c.x), c.round_trip);
    }
    EXPECT_EQ(text::range(-5.0, 5.0), "-5.0..=5.0");
    EXPECT_EQ(text::range(1e-5, 1e16), "1e-5..=1e16");
    EXPECT_EQ(text::plain(1e300), "1" + std::string(300, '0'));
    // The largest double has 309 digits: the 17 shortest round-trip digits and 292 zeros of
    // padding.
    EXPECT_EQ(text::plain(-1.7976931348623157e308), "-17976931348623157" + std::string(292, '0'));
    // The 5 stands at the 324th decimal place, so 323 zeros come before it.
    EXPECT_EQ(text::plain(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(Text, Fill) {
    EXPECT_EQ(text::fill("a {} b {} c", 3, "x"), "a 3 b x c");
    EXPECT_EQ(text::fill("{}{}", std::string("p"), std::size_t{7}), "p7");
    // A placeholder with no argument left stays in the text as it is.
    EXPECT_EQ(text::fill("none {}"), "none {}");
}

TEST(Text, QuotedEscapesControls) {
    // The string with a NUL is given its length, since construction from a bare literal would stop
    // at the NUL and leave it empty.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {std::string("\0", 1), "\"\\0\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"\xC2\x80|\xC2\x9F", "\"\\u{80}|\\u{9f}\""},  // C1 controls
        {"\xC2\xA0\xC3\xA9", "\"\xC2\xA0\xC3\xA9\""},  // printable non-ASCII stays
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::quoted(in), out);
}

}  // namespace test_text
