#include <gtest/gtest.h>

#include "error.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

using namespace brenvald;
using namespace brenvald::error;

TEST(Error, TextForms) {
    struct Case {
        Error e;
        const char* text;
        const char* debug;
    };
    Case cases[] = {
        {MissingSetting{"stop_when"}, "missing setting `stop_when`",
         "MissingSetting { setting: \"stop_when\" }"},
        {InvalidSetting{"len", ""}, "invalid setting `len`: ", "InvalidSetting { setting: \"len\", reason: \"\" }"},
        {NanFitness{}, "fitness value is NaN", "NanFitness"},
        {InvalidFitness{"a \"b\"\nc"}, "invalid fitness: a \"b\"\nc",
         "InvalidFitness { reason: \"a \\\"b\\\"\\nc\" }"},
        {InvalidGenome{"x"}, "invalid genome: x", "InvalidGenome { reason: \"x\" }"},
        {TellWithoutAsk{}, "`tell` was called without a preceding `ask`", "TellWithoutAsk"},
        {FitnessCount{3, 2}, "expected 3 fitness values, got 2", "FitnessCount { expected: 3, got: 2 }"},
        {MigrationOutOfTurn{}, "migrants can only arrive after a `tell` and before the next `ask`",
         "MigrationOutOfTurn"},
        {ReevaluationOutOfTurn{},
         "a re-evaluation can only start after a `tell` and before the next `ask`",
         "ReevaluationOutOfTurn"},
        {Checkpoint{"disk full"}, "checkpoint: disk full", "Checkpoint { reason: \"disk full\" }"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].e.index(), i);
        EXPECT_EQ(cases[i].e.text(), cases[i].text);
        EXPECT_EQ(cases[i].e.debug(), cases[i].debug);
    }
}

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
        if (c.plain) {
            EXPECT_EQ(text::plain(c.x), c.plain) << c.round_trip;
        }
        EXPECT_EQ(text::round_trip(c.x), c.round_trip);
    }
    EXPECT_EQ(text::range(-5.0, 5.0), "-5.0..=5.0");
    EXPECT_EQ(text::range(1e-5, 1e16), "1e-5..=1e16");
    EXPECT_EQ(text::plain(1e300), "1" + std::string(300, '0'));
    EXPECT_EQ(text::plain(-1.7976931348623157e308), "-17976931348623157" + std::string(292, '0'));
    EXPECT_EQ(text::plain(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(Text, Fill) {
    EXPECT_EQ(text::fill("a {} b {} c", 3, "x"), "a 3 b x c");
    EXPECT_EQ(text::fill("{}{}", std::string("p"), std::size_t{7}), "p7");
    EXPECT_EQ(text::fill("none {}"), "none {}");
}

TEST(Error, ProvenThrowsBug) {
    Result<int> bad = fail(invalid_setting("bounds", "empty"));
    EXPECT_THROW(proven(std::move(bad), "valid bounds"), Bug);
    EXPECT_EQ(proven(Result<int>(4), "x"), 4);
}

TEST(Text, QuotedEscapesControls) {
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
