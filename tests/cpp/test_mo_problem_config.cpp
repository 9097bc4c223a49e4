/*
 * Checks how JSON text becomes a multi-objective problem. Text is parsed into a config, its ranges
 * are checked, and the config is then built into either a real-coded or a binary problem. Long
 * tables pair a description with the expected summary or the exact error message, which pins down
 * both the accepted shapes and the order of the checks. Separate tests cover the lower-level
 * reader, which skips the range checks, and the builder. Fuzz tests then push damaged descriptions
 * through the whole path and require that nothing throws.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "assemble/problem/config.hpp"
#include "text_fuzz.hpp"

namespace test_mo_problem_config {

namespace {

using namespace brenvald::assemble::problems;

// This one message covers wrong shapes: unknown tags or keys, missing or duplicate fields, and
// wrong types. Descriptions with a good shape but a bad value get a message of their own, so a
// switch between the two kinds of error shows up in the tables.
constexpr const char* NO_MATCH =
    "invalid problem `.`: data did not match any variant of untagged enum Config";

// What a description gives: the multi-objective problem's name, objective
// count and genes (with "bits" for ZDT5), or the message.
std::string outcome(const std::string& text) {
    auto p = parse(text);
    // A refused description comes back as an error value and not as an exception, so the message
    // can be compared like any other outcome.
    if (!p) return p.error();
    // The parsed kind is a variant: either a ready single-objective problem or a multi-objective
    // config. The "single" prefix keeps the two apart where names coincide, as with WeldedBeam.
    if (!std::holds_alternative<MultiConfig>(p->kind)) {
        return "single " + std::string(std::get<brenvald::problems::Owned>(p->kind)->name());
    }
    const MultiConfig& c = std::get<MultiConfig>(p->kind);
    const auto d = name_and_dimensions(c);
    // For example, ZDT5 with 30 first bits and 10 substrings of 5 bits gives 30 + 10·5 = 80 genes
    // and reads "ZDT5 2 80 bits".
    return std::string(d.name) + " " + std::to_string(objectives(c)) + " " +
           std::to_string(d.genes) + (d.bits ? " bits" : "");
}

// Covers the three ways to write a description: an object with a type key in any position, an
// array starting with the name, and an array starting with an integer position. Integer positions
// are tried as single-objective problems first, so [0,30] is Sphere although position 0 of the
// multi-objective list is zdt1. Where a design exists in both forms, the plain name means the
// single-objective one and the multi_ prefix selects the other.
TEST(MoProblemConfig, Descriptions) {
    // Omitted variable counts follow from the objective count M: M + 4 for the DTLZ1 forms, M + 9
    // for DTLZ2, M + 19 for DTLZ7 and 10·M for DTLZ8 and DTLZ9. So three objectives give 7, 12, 22
    // and 30. An object may leave an optional field out or set it to null, but an array must spell
    // it out: ["dtlz2",3,null] is read and ["dtlz2",3] is not. Keys and tags are case-sensitive,
    // and 30.0 does not count as an integer.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"zdt1","variables":30})", "ZDT1 2 30"},
        {R"({"variables":30,"type":"zdt1"})", "ZDT1 2 30"},
        {R"(["zdt1",30])", "ZDT1 2 30"},
        {R"([0,30])", "single Sphere"},
        {R"({"type":"zdt4","variables":10})", "ZDT4 2 10"},
        {R"({"type":"zdt6","variables":10})", "ZDT6 2 10"},
        {R"(["zdt5",30,10])", "ZDT5 2 80 bits"},
        {R"([5,30,10])", "ZDT5 2 80 bits"},
        {R"({"type":"zdt5","substrings":1,"first_bits":16777211})", "ZDT5 2 16777216 bits"},
        {R"({"type":"dtlz1","objectives":3})", "DTLZ1 3 7"},
        {R"({"type":"dtlz1","objectives":3,"variables":4})", "DTLZ1 3 4"},
        {R"({"type":"dtlz2","objectives":3,"variables":null})", "DTLZ2 3 12"},
        {R"(["dtlz2",3,null])", "DTLZ2 3 12"},
        {R"({"type":"dtlz7","objectives":3})", "DTLZ7 3 22"},
        {R"({"type":"dtlz7","objectives":3,"variables":4})", "DTLZ7 3 4"},
        {R"({"type":"convex_dtlz2","objectives":4})", "Convex DTLZ2 4 13"},
        {R"({"type":"inverted_dtlz1","objectives":5})", "Inverted DTLZ1 5 9"},
        {R"({"type":"scaled_dtlz1","objectives":2,"factor":10})", "Scaled DTLZ1 2 6"},
        {R"({"type":"scaled_dtlz2","objectives":6,"factor":1e-310})", "Scaled DTLZ2 6 15"},
        {R"(["scaled_dtlz2",3,null,null])", "Scaled DTLZ2 3 12"},
        {R"({"type":"dtlz8","objectives":3})", "DTLZ8 3 30"},
        {R"({"type":"dtlz9","objectives":2})", "DTLZ9 2 20"},
        {R"([77,4,null])", "DTLZ8 4 40"},
        {R"({"type":"dtlz2","objectives":3,"variables":16777216})", "DTLZ2 3 16777216"},
        {R"({"type":"schaffer1"})", "SCH1 2 1"},
        {R"(["schaffer1"])", "SCH1 2 1"},
        {R"(["viennet1"])", "VNT1 3 2"},
        {R"(["osy"])", "OSY 2 6"},
        {R"(["multi_welded_beam"])", "WeldedBeam 2 4"},
        {R"({"type":"multi_welded_beam"})", "WeldedBeam 2 4"},
        {R"(["multi_car_side_impact"])", "CarSideImpact 3 7"},
        {R"({"type":"multi_speed_reducer"})", "SpeedReducer 2 7"},
        {R"(["disc_brake"])", "DiscBrake 2 4"},
        {R"(["welded_beam"])", "single WeldedBeam"},
        {R"({"type":"fonseca_fleming","variables":3})", "FON 2 3"},
        {R"({"variables":5,"type":"kursawe"})", "KUR 2 5"},
        {R"(["kursawe",5])", "KUR 2 5"},
        // An integer tag is tried first as a single-objective position.
        {R"([30])", "single Booth"},
        {R"([26])", "SCH1 2 1"},
        {R"({"type":"schaffer1","variables":2})", NO_MATCH},
        {R"({"type":"schaffer1","x":null})", NO_MATCH},
        {R"(["schaffer1",null])", NO_MATCH},
        {R"(["bnh",{}])", NO_MATCH},
        {R"({"type":"kursawe"})", NO_MATCH},
        {R"({"type":"kursawe","variables":3,"variables":3})", NO_MATCH},
        {R"({"type":"kursawe","variables":3.0})", NO_MATCH},
        {R"({"type":"kursawe","Variables":3})", NO_MATCH},
        {R"(["kursawe"])", NO_MATCH},
        {R"(["kursawe",5,6])", NO_MATCH},
        {R"({"type":"fonseca_fleming","variables":0})", "FON needs at least 1 variables, not 0"},
        {R"({"type":"kursawe","variables":1})", "KUR needs at least 2 variables, not 1"},
        {R"({"type":"kursawe","variables":18446744073709551615})",
         "KUR takes at most 16777216 (2^24) variables, not 18446744073709551615"},
        // Shapes that match nothing.
        {R"(["dtlz2",3])", NO_MATCH},
        {R"({"type":"zdt1"})", NO_MATCH},
        {R"({"type":"zdt1","variables":null})", NO_MATCH},
        {R"({"type":"zdt1","variables":30.0})", NO_MATCH},
        {R"({"type":"zdt1","variables":-5})", NO_MATCH},
        {R"({"type":"zdt1","variables":30,"Type":"zdt1"})", NO_MATCH},
        {R"({"type":"zdt1","type":"zdt1","variables":30})", NO_MATCH},
        {R"({"type":"zdt3","variables":30,"objectives":2})", NO_MATCH},
        {R"({"type":"dtlz3","objectives":3,"Variables":12})", NO_MATCH},
        {R"({"type":"dtlz2","objectives":3,"variables":null,"variables":12})", NO_MATCH},
        {R"({"type":"dtlz1","variables":7})", NO_MATCH},
        {R"({"type":"scaled_dtlz1","objectives":3,"factor":"10"})", NO_MATCH},
        {R"(["zdt1",30,1])", NO_MATCH},
        {R"(["zdt5"])", NO_MATCH},
        {R"([])", NO_MATCH},
        {R"("zdt1")", NO_MATCH},
        {R"(null)", NO_MATCH},
        {R"(true)", NO_MATCH},
        {R"(3)", NO_MATCH},
        {R"({"type":null,"variables":30})", NO_MATCH},
        {R"({"type":true,"variables":30})", NO_MATCH},
        {R"({"type":["zdt1"],"variables":30})", NO_MATCH},
        {R"({"type":{},"variables":30})", NO_MATCH},
        {R"({"type":"ZDT1","variables":30})", NO_MATCH},
        {R"({"type":94,"variables":30})", NO_MATCH},
        {R"({"type":"zdt1 ","variables":30})", NO_MATCH},
        // Checks, raised as they are.
        {R"({"type":"dtlz2","objectives":7,"variables":0})",
         "DTLZ takes 2 to 6 objectives in Python, not 7"},
        {R"({"type":"dtlz1","objectives":1})", "DTLZ takes 2 to 6 objectives in Python, not 1"},
        {R"({"type":"dtlz2","objectives":3,"variables":2})",
         "DTLZ with this many objectives needs at least 3 variables, not 2"},
        {R"({"type":"dtlz2","objectives":3,"variables":16777217})",
         "DTLZ with this many objectives takes at most 16777216 (2^24) variables, not 16777217"},
        {R"({"type":"zdt1","variables":1})", "ZDT1 needs at least 2 variables, not 1"},
        {R"({"type":"zdt6","variables":16777217})",
         "ZDT6 takes at most 16777216 (2^24) variables, not 16777217"},
        {R"({"type":"zdt5","first_bits":0,"substrings":1})",
         "ZDT5 needs at least 1 bits in x\u2081, not 0"},
        {R"({"type":"zdt5","first_bits":1,"substrings":0})",
         "ZDT5 needs at least 1 substrings, not 0"},
        {R"({"type":"zdt5","first_bits":16777212,"substrings":1})",
         "ZDT5's genome has at most 2^24 bits"},
        {R"({"type":"zdt5","first_bits":1,"substrings":16777216})",
         "ZDT5's genome has at most 2^24 bits"},
        {R"({"type":"zdt5","first_bits":1,"substrings":18446744073709551615})",
         "ZDT5 takes at most 16777216 (2^24) substrings, not 18446744073709551615"},
        {R"({"type":"scaled_dtlz1","objectives":3,"factor":0})",
         "a scaling factor is finite and positive, not 0"},
        {R"({"type":"scaled_dtlz2","objectives":3,"factor":-2.5})",
         "a scaling factor is finite and positive, not -2.5"},
        {R"({"type":"scaled_dtlz2","objectives":3,"factor":1e999})",
         "invalid problem `factor`: number out of range at line 1 column 52"},
        {R"({"type":"scaled_dtlz2","objectives":9,"factor":0})",
         "DTLZ takes 2 to 6 objectives in Python, not 9"},
        {R"({"type":"scaled_dtlz2","objectives":3,"factor":1e200})",
         "a scaling factor of 100000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000 overflows with 3 objectives"},
        {R"({"type":"scaled_dtlz2","objectives":2,"factor":1e200})", "Scaled DTLZ2 2 11"},
        {R"({"type":"dtlz8","objectives":2})", "DTLZ8 takes 3 to 6 objectives in Python, not 2"},
        {R"({"type":"dtlz8","objectives":7})", "DTLZ8 takes 3 to 6 objectives in Python, not 7"},
        {R"({"type":"dtlz8","objectives":3,"variables":2})",
         "DTLZ8 with this many objectives needs at least 3 variables, not 2"},
        {R"({"type":"dtlz9","objectives":1})", "DTLZ9 takes 2 to 6 objectives in Python, not 1"},
        {R"({"type":"dtlz9","objectives":4,"variables":16777217})",
         "DTLZ9 with this many objectives takes at most 16777216 (2^24) variables, not 16777217"},
    };
    // The checks run in a fixed order, and the first failure is the one reported: 9 objectives
    // with factor 0 complains about the objectives. Limits sit at 2^24 genes, so 16777211 first
    // bits plus one 5-bit substring just fit and 16777212 do not. A scaling factor is raised to
    // the power M - 1: 1e200 works for two objectives but would reach 1e400 for three, beyond the
    // range of a double. 1e999 is already refused while reading, at column 52, the last character
    // of the number.
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

TEST(MoProblemConfig, Objectives) {
    // Reads the shape without the range checks, which is why nine objectives pass here although
    // parsing the same kind of description refuses more than six.
    auto read = [](const std::string& text) {
        auto c = config(text);
        EXPECT_TRUE(c && c->multi) << text;
        return *c->multi;
    };
    EXPECT_EQ(objectives(read(R"({"type":"dtlz3","objectives":9})")), 9u);
    EXPECT_EQ(objectives(read(R"(["zdt5",30,10])")), 2u);
    EXPECT_EQ(objectives(read(R"(["zdt1",30])")), 2u);
    EXPECT_EQ(objectives(read(R"(["viennet2"])")), 3u);
    EXPECT_EQ(objectives(read(R"(["tnk"])")), 2u);
    EXPECT_EQ(objectives(read(R"(["multi_welded_beam"])")), 2u);
    EXPECT_EQ(objectives(read(R"(["multi_car_side_impact"])")), 3u);
    // Positions count from 0 in this list and can be used as integer tags. 93 is the last one,
    // which is why a type of 94 matches nothing in the table above.
    EXPECT_EQ(multi_type_name(0), "zdt1");
    EXPECT_EQ(multi_type_name(4), "zdt6");
    EXPECT_EQ(multi_type_name(77), "dtlz8");
    EXPECT_EQ(multi_type_name(93), "das_cmop9");
}

TEST(MoProblemConfig, Build) {
    // The config is returned by value: the result of config() is a temporary that is gone once the
    // statement ends.
    auto read = [](const std::string& text) { return *config(text)->multi; };
    const auto scaled = read(R"({"type":"scaled_dtlz1","objectives":6})");
    const auto p = build(scaled, 6);
    // The nadir of objective i is 0.5·factor^i. With no factor given it is 3, so the last of six
    // entries is 0.5·3^5 = 121.5.
    EXPECT_EQ(*p.real->nadir_point(), (std::vector<double>{0.5, 1.5, 4.5, 13.5, 40.5, 121.5}));
    const auto two = build(read(R"({"type":"scaled_dtlz1","objectives":6,"factor":2})"), 6);
    // With factor 2 the second entry is 0.5·2 = 1.
    EXPECT_EQ((*two.real->nadir_point())[1], 1.0);
    // A problem with a count of its own, built for another count, is a bug.
    EXPECT_THROW(build(read(R"(["zdt1",30])"), 3), brenvald::Bug);
    EXPECT_THROW(build(read(R"(["viennet1"])"), 2), brenvald::Bug);
    EXPECT_THROW(build(read(R"(["zdt5",30,10])"), 3), brenvald::Bug);
    EXPECT_THROW(build(read(R"({"type":"dtlz8","objectives":3})"), 2), brenvald::Bug);
    const auto z5 = build(read(R"(["zdt5",30,10])"), 2);
    // A built problem fills either the binary or the real pointer, so callers must test which one
    // is set. The assertion stops the test before the null pointer could be used.
    ASSERT_TRUE(z5.binary);
    EXPECT_EQ(z5.binary->bits(), 80u);
    EXPECT_EQ(z5.binary->binary().len(), 80u);
    EXPECT_EQ(z5.binary->constraint_count(), 0u);
    // The best first objective is 1, with no bit set in the first block. The best second one needs
    // all 30 first bits set and the 10 substrings at their minimum of 1 each: 10 / (1 + 30) =
    // 10/31.
    EXPECT_EQ(*z5.binary->ideal_point(), (std::vector<double>{1, 10.0 / 31}));
    // The engine's view of the same problem: its scores, ready.
    const BinaryProblemFitness f(std::shared_ptr<const BinaryMultiProblem>(
        build(read(R"(["zdt5",30,10])"), 2).binary.release()));
    // With all bits zero the first objective is 1 + 0 = 1. An empty substring scores 2, so ten of
    // them sum to 20, and the second objective is 20 / 1 = 20.
    const auto v = f.evaluate(brenvald::genome::binary::Bits::zeros(80));
    // The kind is checked before ready() is read, since the scores are expected only from an
    // evaluated value.
    EXPECT_EQ(v.kind(), brenvald::multi::engine::MultiValue::Kind::Evaluated);
    EXPECT_EQ(v.ready()[0], 1.0);
    EXPECT_EQ(v.ready()[1], 20.0);
}

// Damaged descriptions never crash and never throw: every one reads, builds or
// gives a message.
// Damaged copies of the seeds never crash reading, checking, building,
// evaluating or sampling a front.
void survive_damage(const std::vector<std::string>& seeds, std::uint64_t seed, int rounds) {
    // The alphabet favours characters that JSON gives a meaning: brackets, quotes, separators,
    // digits, signs, exponents and the letters of true, false and null. The last three bytes add a
    // control character and two bytes that are not valid UTF-8 on their own.
    const std::string alphabet = "{}[]\",:0123456789-+.eE \\utrfalsn\x01\x80\xff";
    // A fixed seed makes the sequence of damaged texts repeatable, so a failure can be reproduced
    // by running the same test again.
    std::mt19937_64 g(seed);
    for (int round = 0; round < rounds; ++round) {
        // Seeds are taken in turn and copied, so the damage from one round does not build up in
        // the next.
        std::string text = seeds[round % seeds.size()];
        text_fuzz::damage(text, g, alphabet, 4, 6);
        EXPECT_NO_THROW({
            auto p = parse(text);
            if (p && std::holds_alternative<MultiConfig>(p->kind)) {
                const auto& c = std::get<MultiConfig>(p->kind);
                // Passing the config's own objective count avoids the mismatch that the builder
                // reports as a bug.
                const auto native = build(c, static_cast<std::size_t>(objectives(c)));
                // The real pointer is null for a binary problem. The limit of 64 genes keeps the
                // rounds cheap, since a description may ask for up to 2^24 variables.
                if (native.real && native.real->genes() <= 64) {
                    // The value 0.5 is used for all genes without regard to the problem's bounds,
                    // so evaluation must cope with genes outside them.
                    const auto x = brenvald::genome::real::Reals(
                        std::vector<double>(native.real->genes(), 0.5));
                    native.real->evaluate(x);
                    native.real->constraints(x);
                    // The growing searches are bounded but slow; their bound
                    // has a test of its own.
                    if (!long_front(c)) native.real->optimal_front(20);
                }
            }
        }) << text;
    }
}

TEST(MoProblemConfig, DamagedDescriptions) {
    // The seeds mix objects and arrays, named and integer tags, a binary problem, a subnormal
    // factor and a variable count at the 2^24 limit, so that small edits land close to many
    // different branches.
    const std::vector<std::string> seeds = {
        R"({"type":"zdt1","variables":30})",
        R"(["zdt5",30,10])",
        R"({"type":"dtlz8","objectives":3,"variables":null})",
        R"({"type":"scaled_dtlz2","objectives":6,"factor":1e-310,"variables":15})",
        R"([15,3,20,2.5])",
        R"({"type":"dtlz7","objectives":4})",
        R"(["inverted_dtlz1",2,16777216])",
        R"({"type":"kursawe","variables":4})",
        R"(["tnk"])",
    };
    // 30000 rounds over nine seeds give 3333 or 3334 damaged copies of each.
    survive_damage(seeds, 7, 30000);
}

// Covers the constrained families. A parameter belongs to particular problems: radius is read for
// C1-DTLZ3 and the two C2 forms but is an unknown key for C1-DTLZ1, C3-DTLZ4 and DC1-DTLZ1, where
// it makes the whole description match nothing. The DC forms take a and b instead, and their array
// form needs both places filled, with null for a default. The CTP problems take no parameters at
// all.
TEST(MoProblemConfig, ConstrainedDescriptions) {
    // Some defaults exist for certain objective counts alone. C1-DTLZ3 has a radius for 3 and 5
    // objectives but must be given one for 2 or 4, and convex C2-DTLZ2 has one for 5 but not for
    // 6. A radius must be above zero, and -0.0 is refused like 0 although it prints as -0. The DC
    // parameter b lies strictly between -1 and 1: -0.99 passes, while both ends are refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"c1_dtlz1","objectives":3})", "C1-DTLZ1 3 7"},
        {R"({"type":"c1_dtlz1","objectives":3,"variables":null})", "C1-DTLZ1 3 7"},
        {R"(["c1_dtlz1",3,null])", "C1-DTLZ1 3 7"},
        {R"({"type":"c1_dtlz3","objectives":3})", "C1-DTLZ3 3 12"},
        {R"({"type":"c1_dtlz3","objectives":5,"variables":20})", "C1-DTLZ3 5 20"},
        {R"({"type":"c1_dtlz3","objectives":4,"radius":2})", "C1-DTLZ3 4 13"},
        {R"({"type":"c2_dtlz2","objectives":4})", "C2-DTLZ2 4 13"},
        {R"(["c2_dtlz2",2,null,0.3])", "C2-DTLZ2 2 11"},
        {R"({"radius":1e-310,"type":"c2_dtlz2","objectives":6})", "C2-DTLZ2 6 15"},
        {R"({"type":"convex_c2_dtlz2","objectives":5})", "convex C2-DTLZ2 5 14"},
        {R"({"type":"c3_dtlz1","objectives":2})", "C3-DTLZ1 2 6"},
        {R"({"type":"c3_dtlz4","objectives":6,"variables":6})", "C3-DTLZ4 6 6"},
        {R"({"type":"ctp1"})", "CTP1 2 2"},
        {R"(["ctp5"])", "CTP5 2 2"},
        {R"({"type":"ctp8"})", "CTP8 2 2"},
        // Shapes that match nothing.
        {R"({"type":"c1_dtlz1"})", NO_MATCH},
        {R"({"type":"c1_dtlz1","variables":7})", NO_MATCH},
        {R"({"type":"c1_dtlz1","objectives":3,"objectives":3})", NO_MATCH},
        {R"({"type":"c1_dtlz1","objectives":3,"radius":1})", NO_MATCH},
        {R"({"type":"c3_dtlz4","objectives":3,"radius":1})", NO_MATCH},
        {R"({"type":"c2_dtlz2","objectives":3,"radius":null,"radius":0.5})", NO_MATCH},
        {R"({"type":"c2_dtlz2","objectives":3,"a":1})", NO_MATCH},
        {R"({"type":"c2_dtlz2","Objectives":3})", NO_MATCH},
        {R"({"type":"c2_dtlz2","objectives":3.0})", NO_MATCH},
        {R"({"type":"c2_dtlz2","objectives":-1})", NO_MATCH},
        {R"({"type":"c2_dtlz2","objectives":null})", NO_MATCH},
        {R"({"type":"c2_dtlz2","objectives":3,"radius":"1"})", NO_MATCH},
        {R"(["c1_dtlz1",3])", NO_MATCH},
        {R"(["c1_dtlz1",3,null,7])", NO_MATCH},
        {R"(["c2_dtlz2",3,null])", NO_MATCH},
        {R"({"type":"ctp1","variables":2})", NO_MATCH},
        {R"({"type":"ctp2","x":null})", NO_MATCH},
        {R"(["ctp3",null])", NO_MATCH},
        {R"(["ctp3",{}])", NO_MATCH},
        // Checks, raised as they are.
        {R"({"type":"c1_dtlz1","objectives":7})",
         "the constrained DTLZ problems take 2 to 6 objectives in Python, not 7"},
        {R"({"type":"c2_dtlz2","objectives":1,"radius":0})",
         "the constrained DTLZ problems take 2 to 6 objectives in Python, not 1"},
        {R"({"type":"c3_dtlz4","objectives":3,"variables":2})",
         "a DTLZ problem with this many objectives needs at least 3 variables, not 2"},
        {R"({"type":"c1_dtlz3","objectives":3,"variables":16777217})",
         "a DTLZ problem with this many objectives takes at most 16777216 (2^24) variables, "
         "not 16777217"},
        {R"({"type":"c1_dtlz3","objectives":4})",
         "C1-DTLZ3 has no radius for 4 objectives in the paper: give one"},
        {R"({"type":"c1_dtlz3","objectives":2})",
         "C1-DTLZ3 has no radius for 2 objectives in the paper: give one"},
        {R"({"type":"convex_c2_dtlz2","objectives":6})",
         "convex C2-DTLZ2 has no radius for 6 objectives in the paper: give one"},
        {R"({"type":"c2_dtlz2","objectives":3,"radius":0})",
         "C2-DTLZ2 needs a finite radius above 0, not 0"},
        {R"({"type":"c1_dtlz3","objectives":4,"radius":-1.5})",
         "C1-DTLZ3 needs a finite radius above 0, not -1.5"},
        {R"({"type":"convex_c2_dtlz2","objectives":2,"radius":-0.0})",
         "convex C2-DTLZ2 needs a finite radius above 0, not -0"},
        {R"({"type":"c2_dtlz2","objectives":3,"variables":2,"radius":0})",
         "a DTLZ problem with this many objectives needs at least 3 variables, not 2"},
        {R"({"type":"dc1_dtlz1","objectives":3})", "DC1-DTLZ1 3 7"},
        {R"({"type":"dc3_dtlz3","objectives":2})", "DC3-DTLZ3 2 11"},
        {R"(["dc2_dtlz1",3,12,null,0.5])", "DC2-DTLZ1 3 12"},
        {R"({"type":"dc2_dtlz3","objectives":4,"a":-2,"b":0.5})",
         "DC2-DTLZ3 needs a finite a above 0, not -2"},
        {R"(["dc2_dtlz1",3,12,0.5])", NO_MATCH},
        {R"({"type":"dc1_dtlz1","objectives":3,"radius":1})", NO_MATCH},
        {R"({"type":"dc1_dtlz1","objectives":3,"b":"0.5"})", NO_MATCH},
        {R"({"type":"dc2_dtlz1","objectives":3,"b":1})",
         "DC2-DTLZ1 needs a b between -1 and 1, not 1"},
        {R"({"type":"dc2_dtlz1","objectives":3,"b":-0.99})", "DC2-DTLZ1 3 7"},
        {R"({"type":"dc2_dtlz1","objectives":3,"a":0})",
         "DC2-DTLZ1 needs a finite a above 0, not 0"},
        {R"({"type":"dc3_dtlz1","objectives":0,"a":0})",
         "the constrained DTLZ problems take 2 to 6 objectives in Python, not 0"},
        {R"({"type":"dc3_dtlz1","objectives":3,"variables":1,"a":0})",
         "a DTLZ problem with this many objectives needs at least 3 variables, not 1"},
        {R"({"type":"dc1_dtlz3","objectives":3,"a":1,"b":-1})",
         "DC1-DTLZ3 needs a b between -1 and 1, not -1"},
        {R"({"type":"das_cmop1","variables":30})", "DAS-CMOP1 2 30"},
        {R"({"type":"das_cmop1","variables":30,"difficulty":null})", "DAS-CMOP1 2 30"},
        {R"(["das_cmop1",30,null])", "DAS-CMOP1 2 30"},
        {R"({"type":"das_cmop5","difficulty":[0.25,0.5,0.75],"variables":30})", "DAS-CMOP5 2 30"},
        {R"(["das_cmop6",2,[1,0,0]])", "DAS-CMOP6 2 2"},
        {R"(["das_cmop1",30])", NO_MATCH},
        {R"(["das_cmop1",30,null,1])", NO_MATCH},
        {R"({"type":"das_cmop1"})", NO_MATCH},
        {R"({"type":"das_cmop1","difficulty":[0.5,0.5,0.5]})", NO_MATCH},
        {R"({"type":"das_cmop1","variables":30,"difficulty":[0.5,0.5]})", NO_MATCH},
        {R"({"type":"das_cmop1","variables":30,"difficulty":[0.5,0.5,0.5,0.5]})", NO_MATCH},
        {R"({"type":"das_cmop1","variables":30,"difficulty":{"diversity":0.5}})", NO_MATCH},
        {R"({"type":"das_cmop1","variables":30,"difficulty":0.5})", NO_MATCH},
        {R"({"type":"das_cmop1","variables":30,"difficulty":[0.5,null,0.5]})", NO_MATCH},
        {R"({"type":"das_cmop1","variables":30.0})", NO_MATCH},
        {R"({"type":"das_cmop1","variables":null})", NO_MATCH},
        {R"({"type":"das_cmop2","variables":30,"difficulty":null,"difficulty":[0.5,0.5,0.5]})",
         NO_MATCH},
        {R"({"type":"das_cmop2","variables":30,"objectives":2})", NO_MATCH},
        {R"({"type":"das_cmop1","variables":30,"difficulty":[0.5,1.5,2]})",
         "DAS-CMOP1's difficulty levels are in [0, 1], not 1.5"},
        {R"({"type":"das_cmop4","variables":30,"difficulty":[-1,0,0]})",
         "DAS-CMOP4's difficulty levels are in [0, 1], not -1"},
        {R"({"type":"das_cmop3","variables":30,"difficulty":[0,1,1]})", "DAS-CMOP3 2 30"},
        {R"({"type":"das_cmop2","variables":1,"difficulty":[2,0,0]})",
         "DAS-CMOP2 needs at least 2 variables, not 1"},
        {R"({"type":"das_cmop6","variables":16777217})",
         "DAS-CMOP6 takes at most 16777216 (2^24) variables, not 16777217"},
        {R"({"type":"das_cmop7","variables":30})", "DAS-CMOP7 3 30"},
        {R"(["das_cmop9",3,[0,0,0]])", "DAS-CMOP9 3 3"},
        {R"({"type":"das_cmop7","variables":2})", "DAS-CMOP7 needs at least 3 variables, not 2"},
        {R"({"type":"das_cmop8","variables":5,"difficulty":[0,0,1.0000000000000002]})",
         "DAS-CMOP8's difficulty levels are in [0, 1], not 1.0000000000000002"},
    };
    // Objectives are checked first, then variables, then the remaining parameters, so a
    // description with several mistakes reports the earliest in that order. A DAS-CMOP difficulty
    // is exactly three numbers in [0, 1], both ends included; [0.5,1.5,2] names 1.5, the first one
    // out of range. The value 1.0000000000000002 is the next double above 1, which shows that the
    // bound has no tolerance. DAS-CMOP7 to 9 have three objectives and need three variables, one
    // more than the others.
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

TEST(MoProblemConfig, DamagedConstrainedDescriptions) {
    // These seeds add the optional radius, a and b and the nested difficulty array, whose length
    // and brackets give the damage more ways to break the shape.
    const std::vector<std::string> seeds = {
        R"({"type":"c1_dtlz3","objectives":3,"radius":9})",
        R"(["c2_dtlz2",2,12,0.5])",
        R"({"type":"convex_c2_dtlz2","objectives":5,"variables":null})",
        R"({"type":"c3_dtlz4","objectives":4})",
        R"(["ctp7"])",
        R"({"type":"ctp8"})",
        R"({"type":"dc1_dtlz1","objectives":2,"a":3,"b":0.5})",
        R"(["dc2_dtlz3",3,null,null,0.2])",
        R"({"type":"das_cmop1","variables":4,"difficulty":[0.5,0.25,1]})",
        R"(["das_cmop6",3,[0,0,0]])",
        R"({"type":"das_cmop7","variables":4,"difficulty":[0,0,0]})",
    };
    // Another generator seed and 20000 rounds over eleven seeds: 1818 or 1819 copies of each.
    survive_damage(seeds, 11, 20000);
}

}  // namespace

namespace {

// For WFG the gene count is position plus distance parameters. The array form lists objectives,
// position and distance in that order, so [17,2,1,1] is WFG1 with 1 + 1 = 2 genes. An omitted
// position becomes 4 for two or three objectives and 10 for six. Distance has no default, so null
// there matches nothing.
TEST(MoProblemConfig, WfgAndMwDescriptions) {
    // MW problems with a free objective count default to M + 12 variables and need at least M + 1,
    // so three objectives give 15 by default and refuse 3. The other MW problems must be given a
    // count of 3 or more. The number 18446744073709551615 is 2^64 - 1: it still fits the integer
    // type and is refused by the range check with its own message, while one more no longer fits
    // and matches nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"wfg4","objectives":3,"distance":20})", "WFG4 3 24"},
        {R"({"type":"wfg4","objectives":3,"position":null,"distance":20})", "WFG4 3 24"},
        {R"({"type":"wfg4","objectives":3,"position":4,"distance":20})", "WFG4 3 24"},
        {R"({"distance":20,"position":6,"objectives":3,"type":"wfg4"})", "WFG4 3 26"},
        {R"({"type":"wfg1","objectives":2,"distance":4})", "WFG1 2 8"},
        {R"({"type":"wfg9","objectives":6,"distance":1})", "WFG9 6 11"},
        {R"(["wfg1",3,null,20])", "WFG1 3 24"},
        {R"([17,2,1,1])", "WFG1 2 2"},
        {R"({"type":"wfg1","objectives":2,"distance":3})", "WFG1 2 7"},
        {R"({"type":"wfg6","objectives":2,"position":4096,"distance":4096})", "WFG6 2 8192"},
        {R"({"type":"wfg7","objectives":2,"position":1,"distance":16777215})", "WFG7 2 16777216"},
        {R"({"type":"mw1","variables":15})", "MW1 2 15"},
        {R"(["mw13",3])", "MW13 2 3"},
        {R"({"type":"mw4","objectives":3})", "MW4 3 15"},
        {R"({"type":"mw8","objectives":2,"variables":null})", "MW8 2 14"},
        {R"(["mw8",6,null])", "MW8 6 18"},
        {R"({"type":"mw14","objectives":4,"variables":5})", "MW14 4 5"},
        // Shapes that match nothing.
        {R"({"type":"wfg1","objectives":3,"position":4})", NO_MATCH},
        {R"({"type":"wfg1"})", NO_MATCH},
        {R"({"type":"wfg1","position":4,"distance":4})", NO_MATCH},
        {R"({"type":"wfg2","objectives":2,"position":null,"position":4,"distance":4})", NO_MATCH},
        {R"({"type":"wfg2","objectives":2,"objectives":2,"distance":4})", NO_MATCH},
        {R"({"type":"wfg5","objectives":2,"Distance":4})", NO_MATCH},
        {R"({"type":"wfg5","objectives":2,"distance":4.0})", NO_MATCH},
        {R"({"type":"wfg5","objectives":2,"distance":null})", NO_MATCH},
        {R"(["wfg1",3,20])", NO_MATCH},
        {R"(["wfg1",3,null,20,1])", NO_MATCH},
        {R"({"type":"mw1"})", NO_MATCH},
        {R"({"type":"mw1","variables":12,"objectives":2})", NO_MATCH},
        {R"({"type":"mw1","variables":null})", NO_MATCH},
        {R"({"type":"mw1","variables":12.0})", NO_MATCH},
        {R"({"type":"mw1","variables":"12"})", NO_MATCH},
        {R"({"type":"mw1","variables":-3})", NO_MATCH},
        {R"({"type":"mw4","variables":5})", NO_MATCH},
        {R"(["mw2"])", NO_MATCH},
        {R"(["mw8",3])", NO_MATCH},
        {R"({"type":"mw1","variables":18446744073709551616})", NO_MATCH},
        // Checks, raised as they are.
        {R"({"type":"wfg4","objectives":7,"distance":0})",
         "WFG takes 2 to 6 objectives in Python, not 7"},
        {R"({"type":"wfg4","objectives":1,"distance":2})",
         "WFG takes 2 to 6 objectives in Python, not 1"},
        {R"({"type":"wfg1","objectives":3,"position":3,"distance":20})",
         "WFG1 needs a positive multiple of 2 (objectives \u2212 1) position parameters, not 3"},
        {R"({"type":"wfg8","objectives":2,"position":0,"distance":0})",
         "WFG8 needs a positive multiple of 1 (objectives \u2212 1) position parameters, not 0"},
        {R"({"type":"wfg3","objectives":2,"distance":0})",
         "WFG3 needs at least 1 distance parameter"},
        {R"({"type":"wfg2","objectives":2,"distance":3})",
         "WFG2 needs an even number of distance parameters, not 3"},
        {R"({"type":"wfg3","objectives":4,"position":6,"distance":5})",
         "WFG3 needs an even number of distance parameters, not 5"},
        {R"({"type":"wfg1","objectives":2,"distance":16777213})",
         "WFG1 takes at most 16777216 (2^24) position and distance parameters together, not "
         "16777217"},
        {R"({"type":"wfg5","objectives":2,"position":18446744073709551615,"distance":2})",
         "WFG5 takes at most 16777216 (2^24) position and distance parameters together, not "
         "18446744073709551615"},
        {R"({"type":"wfg6","objectives":2,"position":4097,"distance":2})",
         "WFG6 takes groups of at most 4096 position or distance parameters, not 4097"},
        {R"({"type":"wfg9","objectives":3,"distance":4097})",
         "WFG9 takes groups of at most 4096 position or distance parameters, not 4097"},
        {R"({"type":"wfg9","objectives":3,"position":8192,"distance":1})", "WFG9 3 8193"},
        {R"({"type":"mw1","variables":2})", "MW needs at least 3 variables, not 2"},
        {R"({"type":"mw12","variables":16777217})",
         "MW takes at most 16777216 (2^24) variables, not 16777217"},
        {R"({"type":"mw3","variables":18446744073709551615})",
         "MW takes at most 16777216 (2^24) variables, not 18446744073709551615"},
        {R"({"type":"mw4","objectives":3,"variables":3})",
         "MW with this many objectives needs at least 4 variables, not 3"},
        {R"({"type":"mw14","objectives":2,"variables":16777217})",
         "MW with this many objectives takes at most 16777216 (2^24) variables, not 16777217"},
        {R"({"type":"mw8","objectives":7})", "MW takes 2 to 6 objectives in Python, not 7"},
        {R"({"type":"mw14","objectives":0,"variables":0})",
         "MW takes 2 to 6 objectives in Python, not 0"},
    };
    // Position must be a positive multiple of M - 1, and WFG2 and WFG3 also need an even distance.
    // WFG6 and WFG9 limit a group to 4096 parameters: with three objectives 8192 position
    // parameters form two groups of 4096 and pass, whereas 4097 in one group do not. WFG7 has no
    // such limit in the table. The total is added without wrapping round: 2^64 - 1 plus 2 is
    // reported as 18446744073709551615, where a wrapped sum of 1 would have passed the limit.
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

TEST(MoProblemConfig, DamagedWfgAndMwDescriptions) {
    // The parameter counts are small on purpose: many damaged copies stay within 64 genes and
    // therefore reach evaluation and front sampling, not just parsing.
    const std::vector<std::string> seeds = {
        R"({"type":"wfg1","objectives":3,"position":4,"distance":4})",
        R"(["wfg2",2,null,2])",
        R"({"type":"wfg9","objectives":2,"position":1,"distance":1})",
        R"({"type":"mw5","variables":4})",
        R"(["mw14",3,4])",
    };
    // Five seeds over 20000 rounds give 4000 damaged copies of each.
    survive_damage(seeds, 13, 20000);
}

}  // namespace

}  // namespace test_mo_problem_config
