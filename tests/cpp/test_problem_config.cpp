/*
 * Checks how a JSON problem description turns into a built problem or an exact error message. Most
 * tests are tables of text and expected result, run through one helper that calls parse and
 * flattens either result to a string, so successes and refusals sit side by side. The tables
 * follow the three stages where a description can stop: JSON syntax, the shape of the keys or
 * array elements, and the limits checked while the problem is built. The remaining tests call the
 * tolerance check, config, knapsack and type_name directly, compare names with numeric indices,
 * and probe the nesting limit and randomly damaged text. Messages are compared literally almost
 * everywhere, so rewording one in the library means changing the rows here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "assemble/problem/config.hpp"
#include "text_fuzz.hpp"

namespace test_problem_config {

namespace {

using namespace brenvald::assemble::problems;

// The one answer for text that is valid JSON but has the wrong keys, element count or value types.
// It carries no line or column, and its path stays `.` even when the mismatch lies inside a nested
// problem, which tells it apart from the syntax errors.
constexpr const char* NO_MATCH =
    "invalid problem `.`: data did not match any variant of untagged enum Config";

// What a description gives: the built problem's name and gene count, or the message.
std::string outcome(const std::string& text) {
    // The variant in kind decides the suffix: " integer" for integer genomes, " bits" for bit
    // strings and none for real genomes, so a row also pins which kind of problem was built.
    auto p = parse(text);
    // The message is returned unchanged, which lets one table mix built problems and errors.
    if (!p) return p.error();
    if (const auto* integer = std::get_if<IntegerOwned>(&p->kind)) {
        return std::string((*integer)->name()) + " " + std::to_string((*integer)->integer().len()) +
               " integer";
    }
    if (const auto* binary = std::get_if<BinaryOwned>(&p->kind)) {
        return std::string((*binary)->name()) + " " + std::to_string((*binary)->binary().len()) +
               " bits";
    }
    // The last alternative is taken without a test, and std::get throws std::bad_variant_access on
    // any other. A description that builds a MultiConfig therefore cannot be a row in these
    // tables.
    const auto& real = std::get<brenvald::problems::Owned>(p->kind);
    return std::string(real->name()) + " " + std::to_string(real->genes());
}

// A type may be given by name or by number, in an object with its keys in any order or in an array
// with fixed positions: {"type":3,"dimensions":5} and [3,5] both give "Rastrigin 5". Text after
// the first complete value is ignored, as the row with "trailing" shows. A key that is unknown,
// repeated, missing or in another letter case makes the shape fail.
TEST(ProblemConfig, Descriptions) {
    // Dimensions must be written as a plain unsigned integer: 10.0, 1e1 and -0 match nothing
    // although their values are whole. 18446744073709551616 is 2^64 and fails as a shape, while
    // one less still fits 64 bits, reaches construction and gets the "at most" message. The range
    // is checked before divisibility: powell with 2 reports the minimum of 4, 16777217 reports the
    // maximum, and only 6, which is in range, reports the multiple of 4.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Forms and places of the type.
        {R"({"type":"sphere","dimensions":10})", "Sphere 10"},
        {R"({"dimensions":10,"type":"sphere"})", "Sphere 10"},
        {R"(["sphere",10])", "Sphere 10"},
        {R"({"type": 3, "dimensions": 5})", "Rastrigin 5"},
        {R"([3, 5])", "Rastrigin 5"},
        {R"({"type":"branin"} trailing)", "Branin 2"},
        {R"(["kowalik"])", "Kowalik 4"},
        {R"({"type":"kowalik"})", "Kowalik 4"},
        {R"(["goldstein_price"])", "GoldsteinPrice 2"},
        {R"({"type":"trid","dimensions":10})", "Trid 10"},
        {R"(["hartmann6"])", "Hartmann6 6"},
        {R"(  ["quartic",30,true])", "Quartic 30"},
        {R"({"noisy":false,"type":"quartic","dimensions":30})", "Quartic 30"},
        {R"({"type":"sphere","dimensions":16777216})", "Sphere 16777216"},
        {R"(["powell",8])", "Powell 8"},
        {R"(["powell",4])", "Powell 4"},
        // Shapes that match nothing.
        {R"({"type":"sphere","dimensions":10,"seed":1})", NO_MATCH},
        {R"({"type":98})", NO_MATCH},
        {R"({"type":3.0,"dimensions":5})", NO_MATCH},
        {R"({"type":-3,"dimensions":5})", NO_MATCH},
        {R"({"type":null,"dimensions":5})", NO_MATCH},
        {R"({"type":["sphere"],"dimensions":5})", NO_MATCH},
        {R"(["sphere"])", NO_MATCH},
        {R"({"type":"sphere"})", NO_MATCH},
        {R"(["rastrigin",10,1])", NO_MATCH},
        {R"({"type":"rastrigin","dimensions":10.0})", NO_MATCH},
        {R"({"type":"rastrigin","dimensions":"10"})", NO_MATCH},
        {R"({"type":"rastrigin","dimensions":-1})", NO_MATCH},
        {R"({"type":"rastrigin","dimensions":-0})", NO_MATCH},
        {R"({"type":"rastrigin","dimensions":1e1})", NO_MATCH},
        {R"({"type":"rastrigin","dimensions":18446744073709551616})", NO_MATCH},
        {R"({"type":"rastrigin","dimensions":null})", NO_MATCH},
        {R"({"type":"rastrigin","dimensions":true})", NO_MATCH},
        {R"({"type":"rastrigin","dimensions":[3]})", NO_MATCH},
        {R"({"type":"trid","dimensions":10,"dimensions":10})", NO_MATCH},
        {R"({"type":"trid","type":"trid","dimensions":10})", NO_MATCH},
        {R"({"type":"trid","Dimensions":10})", NO_MATCH},
        {R"({"type":"trid","dimension":10})", NO_MATCH},
        {R"(["trid",10,10])", NO_MATCH},
        {R"({"type":"quartic","dimensions":30})", NO_MATCH},
        {R"({"type":"quartic","dimensions":30,"noisy":1})", NO_MATCH},
        {R"({"type":"quartic","dimensions":30,"noisy":null})", NO_MATCH},
        {R"(["quartic",30])", NO_MATCH},
        {R"({"type":"kowalik","dimensions":4})", NO_MATCH},
        {R"({"type":"beale","x":null})", NO_MATCH},
        {R"(["beale",2])", NO_MATCH},
        {R"(["beale",null])", NO_MATCH},
        {R"({"type":"Sphere","dimensions":3})", NO_MATCH},
        {R"({"type":"sphere ","dimensions":3})", NO_MATCH},
        {R"({"type":"schwefel12","dimensions":3})", NO_MATCH},
        {R"({"type":"schwefel.1.2","dimensions":3})", NO_MATCH},
        {R"({"dimensions":3})", NO_MATCH},
        {R"([])", NO_MATCH},
        {R"({})", NO_MATCH},
        {R"(null)", NO_MATCH},
        {R"(3)", NO_MATCH},
        {R"("sphere")", NO_MATCH},
        {R"(true)", NO_MATCH},
        // Construction messages.
        {R"({"type":"rastrigin","dimensions":0})", "Rastrigin needs at least 1 dimensions, not 0"},
        {R"({"type":"sphere","dimensions":0})", "Sphere needs at least 1 dimensions, not 0"},
        {R"({"type":"rosenbrock","dimensions":1})",
         "Rosenbrock needs at least 2 dimensions, not 1"},
        {R"(["schaffer_f7",1])", "SchafferF7 needs at least 2 dimensions, not 1"},
        {R"(["schwefel_1_2",0])", "Schwefel1_2 needs at least 1 dimensions, not 0"},
        {R"(["quartic",0,true])", "Quartic needs at least 1 dimensions, not 0"},
        {R"({"type":"sphere","dimensions":16777217})",
         "Sphere takes at most 16777216 (2^24) dimensions, not 16777217"},
        {R"(["schwefel_2_26",18446744073709551615])",
         "Schwefel2_26 takes at most 16777216 (2^24) dimensions, not 18446744073709551615"},
        {R"(["powell",6])", "Powell needs a multiple of 4 dimensions, not 6"},
        {R"(["powell",2])", "Powell needs at least 4 dimensions, not 2"},
        {R"(["powell",0])", "Powell needs at least 4 dimensions, not 0"},
        {R"(["powell",16777220])", "Powell takes at most 16777216 (2^24) dimensions, not 16777220"},
        {R"(["powell",16777217])", "Powell takes at most 16777216 (2^24) dimensions, not 16777217"},
        {R"(["trid",1])", "Trid needs at least 2 dimensions, not 1"},
        {R"(["trid",2])", "Trid 2"},
        // Syntax errors carry their path and position.
        {"", "invalid problem `.`: EOF while parsing a value at line 1 column 0"},
        {R"({"type":"sphere","dimensions":1.})",
         "invalid problem `dimensions`: invalid number at line 1 column 33"},
        {R"({"type":"sphere" "dimensions":1})",
         "invalid problem `.`: expected `,` or `}` at line 1 column 18"},
        {R"(["sphere",)", "invalid problem `[1]`: EOF while parsing a value at line 1 column 10"},
        {"{\"type\":\"sphere\",\n\"dimensions\":tru}",
         "invalid problem `dimensions`: expected ident at line 2 column 17"},
        {R"(["sphere")", "invalid problem `[1]`: EOF while parsing a list at line 1 column 9"},
        {R"({"type":"sphere")",
         "invalid problem `.`: EOF while parsing an object at line 1 column 16"},
        {R"({"type":"sph)", "invalid problem `type`: EOF while parsing a string at line 1 column 12"},
        {R"({"type" "sphere"})", "invalid problem `type`: expected `:` at line 1 column 9"},
        {R"(["sphere" 3])", "invalid problem `[1]`: expected `,` or `]` at line 1 column 11"},
        {R"(["sphere",@])", "invalid problem `[1]`: expected value at line 1 column 11"},
        {R"({type:"sphere"})", "invalid problem `.`: key must be a string at line 1 column 2"},
        {R"(["sphere",3,])", "invalid problem `[2]`: trailing comma at line 1 column 13"},
        {R"({"type":"sphere","dimensions":3,})",
         "invalid problem `.`: trailing comma at line 1 column 33"},
        {R"(["sphere",1e400])", "invalid problem `[1]`: number out of range at line 1 column 15"},
        {R"(["sph\x"])", "invalid problem `[0]`: invalid escape at line 1 column 7"},
        {"[\"sph\x01\"]",
         "invalid problem `[0]`: control character (\\u0000-\\u001F) found while parsing a string "
         "at line 1 column 6"},
        {"[\"sph\xff\"]", "invalid problem `[0]`: invalid unicode code point at line 1 column 6"},
        {R"(["\uD800\u0041"])",
         "invalid problem `[0]`: lone leading surrogate in hex escape at line 1 column 14"},
        {R"(["\uD800"])", "invalid problem `[0]`: unexpected end of hex escape at line 1 column 9"},
        {R"({"type":"sphere","problem":{"a":[1,{"b":tru}]}})",
         "invalid problem `problem.a[1].b`: expected ident at line 1 column 44"},
    };
    // Syntax errors win over shape errors, even under a key the type does not have: the sphere row
    // with an extra "problem" key reports `problem.a[1].b`. Columns count from 1 and point at the
    // last character read, so `1.}` fails at the brace in column 33 and empty text gives column 0.
    // EXPECT_EQ goes on after a mismatch, so one run lists every wrong row, with its text.
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

// Leaving out the tolerance is allowed in an object but not in an array: {"type":"g03"} builds,
// ["g03"] matches nothing, and ["g03",null] is the array form of the default. Problems that take
// no tolerance, such as g01 and g07, refuse one as a wrong shape. Unlike dimensions, a tolerance
// may be written as an integer or a fraction.
TEST(ProblemConfig, ConstrainedAndEngineeringDescriptions) {
    // Only the start of the message; each row appends the refused value as the library prints it.
    constexpr const char* TOLERANCE =
        "the equality tolerance is a finite number of at least 0, not ";
    // Refused values are printed in plain decimals, without an exponent, so -1e-7 comes back as
    // -0.0000001. The value has already become a double by then: -18446744073709551615 rounds to
    // -2^64 and is shown by its shortest digits padded with zeros, -18446744073709552000.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"g01"})", "G01 13"},
        {R"(["g07"])", "G07 10"},
        {R"([58])", "G01 13"},
        {R"({"type":"g03"})", "G03 10"},
        {R"({"type":"g03","tolerance":null})", "G03 10"},
        {R"({"type":"g03","tolerance":0})", "G03 10"},
        {R"({"type":"g11","tolerance":1})", "G11 2"},
        {R"({"type":"g05","tolerance":-0.0})", "G05 4"},
        {R"(["g03",0.001])", "G03 10"},
        {R"(["g03",null])", "G03 10"},
        {R"({"tolerance":0.5,"type":"g20"})", "G20 24"},
        {R"(["g24"])", "G24 2"},
        {R"({"type":"welded_beam"})", "WeldedBeam 4"},
        {R"({"type":"welded_beam_ragsdell"})", "WeldedBeamRagsdell 4"},
        {R"({"type":"pressure_vessel"})", "PressureVessel 4"},
        {R"({"type":"tension_compression_spring"})", "TensionCompressionSpring 3"},
        {R"({"type":"speed_reducer"})", "SpeedReducer 7"},
        {R"({"type":"three_bar_truss"})", "ThreeBarTruss 2"},
        {R"({"type":"cantilever_beam"})", "CantileverBeam 5"},
        {R"(["car_side_impact"])", "CarSideImpact 7"},
        {R"({"type":"gear_train"})", "GearTrain 4 integer"},
        {R"([87])", "GearTrain 4 integer"},
        // Shapes that match nothing.
        {R"(["g03"])", NO_MATCH},
        {R"(["g07",1])", NO_MATCH},
        {R"({"type":"g13","tolerance":"0.001"})", NO_MATCH},
        {R"({"type":"g03","tolerance":0.1,"tolerance":0.2})", NO_MATCH},
        {R"({"type":"g01","tolerance":0.001})", NO_MATCH},
        {R"({"type":"g03","tolerance":true})", NO_MATCH},
        {R"({"type":"g03","tolerance":[0.1]})", NO_MATCH},
        {R"({"type":"g03","tol":0.1})", NO_MATCH},
        {R"({"type":"welded_beam","dimensions":4})", NO_MATCH},
        {R"(["gear_train",4])", NO_MATCH},
        {R"({"type":"G01"})", NO_MATCH},
        // The tolerance check, at construction.
        {R"({"type":"g13","tolerance":-1})", std::string(TOLERANCE) + "-1"},
        {R"({"type":"g13","tolerance":-0.001})", std::string(TOLERANCE) + "-0.001"},
        {R"(["g05",-1e-7])", std::string(TOLERANCE) + "-0.0000001"},
        {R"(["g23",-18446744073709551615])", std::string(TOLERANCE) + "-18446744073709552000"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

// Calls the check directly because JSON has no way to write NaN or infinity, and a literal such as
// 1e400 already stops as a syntax error. Those values can only be tested from C++.
TEST(ProblemConfig, EqualityTolerance) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // No value selects the default of 1e-4, whereas an explicit 0.0 on the next line stays exactly
    // zero. Zero must not be treated as "not set".
    EXPECT_EQ(equality_tolerance(std::nullopt).value(), 1e-4);
    EXPECT_EQ(equality_tolerance(0.0).value(), 0.0);
    // -0.0 compares equal to 0.0, so EXPECT_EQ could not tell them apart; signbit shows that the
    // value passes through with its sign kept.
    EXPECT_TRUE(std::signbit(equality_tolerance(-0.0).value()));
    // The smallest positive double is accepted unchanged, so there is no lower bound above zero
    // and no rounding to zero.
    EXPECT_EQ(equality_tolerance(5e-324).value(), 5e-324);
    // NaN and positive infinity are the reason a plain test for negative values is not enough: NaN
    // < 0 is false and inf < 0 is false, yet both must be refused.
    const std::vector<std::pair<double, std::string>> refused = {
        {-1.0, "-1"}, {-0.25, "-0.25"}, {nan, "NaN"}, {-inf, "-inf"}, {inf, "inf"}};
    for (const auto& [v, shown] : refused) {
        EXPECT_EQ(equality_tolerance(v).error(),
                  "the equality tolerance is a finite number of at least 0, not " + shown);
    }
}

// A wrapped problem reports the name and gene count of the problem inside, so a shifted sphere of
// 5 dimensions gives "Sphere 5", and g03 under a shift and a rotation still gives "G03 10". The
// shape is matched for the whole nesting first, so a sphere without dimensions inside a shift
// makes the entire description match nothing.
TEST(ProblemConfig, TransformDescriptions) {
    // The number that follows is the sum over the rotations in the chain, and shifts between them
    // add nothing to it. Two rotations around 2049 dimensions count 2 x 2049 = 4098 and are
    // refused, three around 1366 also reach 4098, while two around 20 count 40 and pass.
    constexpr const char* ROTATION =
        "Rotated takes at most 4096 dimensions, counted over nested rotations, not ";
    // Shifts have their own sum with the larger limit of 2^24: two shifts of 8388609 dimensions
    // count 16777218, two too many. A seed covers the full unsigned 64-bit range, so
    // 18446744073709551615 is accepted while -1 and 1.0 match nothing. With an integer problem
    // under two wrappers the inner wrapper is named, since construction runs from the inside out.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"shifted","problem":{"type":"sphere","dimensions":5},"seed":1})", "Sphere 5"},
        {R"({"seed":0,"problem":["rastrigin",3],"type":"rotated"})", "Rastrigin 3"},
        {R"(["shifted",["g01"],18446744073709551615])", "G01 13"},
        {R"(["rotated",["shifted",["g03",0.5],2],3])", "G03 10"},
        {R"([57,[56,["branin"],1],2])", "Branin 2"},
        // Shapes that match nothing.
        {R"({"type":"shifted","problem":{"type":"sphere","dimensions":5}})", NO_MATCH},
        {R"({"type":"shifted","problem":{"type":"sphere","dimensions":5},"seed":-1})", NO_MATCH},
        {R"({"type":"shifted","problem":{"type":"sphere","dimensions":5},"seed":1.0})", NO_MATCH},
        {R"({"type":"shifted","problem":{"type":"sphere"},"seed":1})", NO_MATCH},
        {R"({"type":"shifted","problem":"sphere","seed":1})", NO_MATCH},
        {R"(["shifted",["sphere",5]])", NO_MATCH},
        {R"(["shifted",["sphere",5],1,2])", NO_MATCH},
        {R"({"type":"rotated","problem":["sphere",5],"seed":1,"seed":1})", NO_MATCH},
        // Construction messages, innermost first.
        {R"({"type":"shifted","problem":{"type":"sphere","dimensions":0},"seed":1})",
         "Sphere needs at least 1 dimensions, not 0"},
        {R"({"type":"rotated","problem":{"type":"shifted","problem":{"type":"sphere",)"
         R"("dimensions":0},"seed":1},"seed":2})",
         "Sphere needs at least 1 dimensions, not 0"},
        {R"(["shifted",["g13",-1],1])",
         "the equality tolerance is a finite number of at least 0, not -1"},
        {R"({"type":"rotated","problem":{"type":"gear_train"},"seed":1})",
         "Rotated wraps a single-objective problem on real genomes"},
        {R"(["shifted",["gear_train"],1])",
         "Shifted wraps a single-objective problem on real genomes"},
        {R"(["shifted",["rotated",["gear_train"],1],2])",
         "Rotated wraps a single-objective problem on real genomes"},
        // The rotation limit, over the whole chain, before any matrix is drawn
    // (a matrix at the limit takes minutes).
        {R"(["rotated",["sphere",4097],1])", std::string(ROTATION) + "4097"},
        {R"(["rotated",["sphere",16777216],1])", std::string(ROTATION) + "16777216"},
        {R"(["rotated",["shifted",["rotated",["sphere",2049],1],2],3])",
         std::string(ROTATION) + "4098"},
        {R"(["rotated",["shifted",["rotated",["sphere",20],1],2],3])", "Sphere 20"},
        {R"(["rotated",["sphere",2731],["rotated",["sphere",2],1]])", NO_MATCH},
        {R"(["rotated",["rotated",["rotated",["sphere",1366],1],2],3])",
         std::string(ROTATION) + "4098"},
        // Shift vectors likewise, over the chain.
        {R"(["shifted",["shifted",["sphere",8388609],1],2])",
         "Shifted takes at most 16777216 (2^24) dimensions, counted over nested shifts, not "
         "16777218"},
        {R"(["shifted",["rotated",["shifted",["sphere",4097],1],2],3])",
         std::string(ROTATION) + "4097"},
        // A nested syntax error keeps its path.
        {R"({"type":"shifted","problem":{"type":"sphere","dimensions":1.}})",
         "invalid problem `problem.dimensions`: invalid number at line 1 column 61"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

// The order of checks decides which message appears when several settings are wrong. A trap with 0
// blocks and k of 1 reports the blocks. A royal road tests the number of blocks, then the bits per
// block, then their product or the power of 2: 16777217 blocks of size 0 report the blocks, and 6
// hierarchical blocks of size 0 report the size rather than the 6.
TEST(ProblemConfig, BitStringDescriptions) {
    // Template for the NK table limit of N x 2^(K+1) <= 2^24. N = 8388608 with K = 0 gives 2^23 x
    // 2 = 2^24 and builds, and so do N = 1048576 with K = 3 (2^20 x 2^4) and N = 32 with K = 18
    // (2^5 x 2^19). One more site, or K = 4 for the middle one, goes over. K = 63 and K = 99 need
    // the same message although 2^(K+1) no longer fits 64 bits.
    const std::string tables =
        "invalid setting `k`: the tables of N = {} sites with K = {} would have N 2^(K+1) values, "
        "more than 2^24";
    // Takes the numbers as text and pastes them in as JSON literals, so the parser sees exactly
    // the digits written in the row.
    auto nk = [](std::string n, std::string k) {
        return R"({"type":"nk_landscape","n":)" + n + R"(,"k":)" + k +
               R"(,"neighborhood":"adjacent","seed":1})";
    };
    // Each find returns the first "{}" still left, so n has to be filled in before k; swapping the
    // two lines would swap the numbers in the message.
    auto filled = [&](std::string n, std::string k) {
        std::string s = tables;
        s.replace(s.find("{}"), 2, n);
        s.replace(s.find("{}"), 2, k);
        return s;
    };
    // Stops after the comma behind "range", so each row must append "instance", "instances" and
    // "seed" and close the object.
    const std::string items = R"({"type":"knapsack","class":{"type":"uncorrelated"},"items":10,"range":100,)";
    // Sizes are refused without wrapping around: 2 blocks of 2^64 - 1 bits are reported as too
    // many, and two weights of 2^64 - 1 are shown with their true sum, 36893488147419103230, which
    // needs more than 64 bits. Knapsack sums stop at 2^53, up to which a double holds each whole
    // number exactly; 4503599627370496 + 4503599627370497 is 2^53 + 1 and just fails.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"one_max","bits":100})", "OneMax 100 bits"},
        {R"(["leading_ones",70])", "LeadingOnes 70 bits"},
        {R"({"type":"one_max","bits":16777216})", "OneMax 16777216 bits"},
        {R"({"type":"one_max","bits":16777217})",
         "OneMax takes at most 16777216 (2^24) bits, not 16777217"},
        {R"({"type":"one_max","bits":0})", "OneMax needs at least 1 bits, not 0"},
        {R"({"type":"leading_ones","bits":0})", "LeadingOnes needs at least 1 bits, not 0"},
        {R"({"type":"one_max","bits":3.0})", NO_MATCH},
        {R"({"type":"one_max","bits":-3})", NO_MATCH},
        // Trap: only a, b and z have defaults.
        {R"({"type":"trap","blocks":2,"k":4})", "Trap 8 bits"},
        {R"({"type":"trap","blocks":2,"k":4,"a":null,"b":null,"z":null})", "Trap 8 bits"},
        {R"(["trap",2,4,0.5,1,3])", "Trap 8 bits"},
        {R"({"type":"trap","blocks":2})", NO_MATCH},
        {R"({"type":"trap","blocks":2,"k":1})", "invalid setting `k`: a block has at least 2 bits, not 1"},
        {R"({"type":"trap","blocks":0,"k":1})", "invalid setting `blocks`: a trap needs at least 1 block"},
        {R"({"type":"trap","blocks":4194304,"k":4})", "Trap 16777216 bits"},
        {R"({"type":"trap","blocks":4194305,"k":4})",
         "invalid setting `k`: 4194305 blocks of 4 bits are more than 2^24 bits"},
        {R"({"type":"trap","blocks":2,"k":18446744073709551615})",
         "invalid setting `k`: 2 blocks of 18446744073709551615 bits are more than 2^24 bits"},
        {R"({"type":"trap","blocks":2,"k":4,"z":4})",
         "invalid setting `z`: must be between 1 and k \u2212 1 = 3, got 4"},
        {R"({"type":"trap","blocks":2,"k":4,"z":0})",
         "invalid setting `z`: must be between 1 and k \u2212 1 = 3, got 0"},
        {R"({"type":"trap","blocks":2,"k":4,"a":5})",
         "invalid setting `a`: a and b must be finite with 0 \u2264 a < b, got a = 5 and b = 4"},
        {R"({"type":"trap","blocks":2,"k":4,"a":1,"b":1,"z":2})",
         "invalid setting `a`: a and b must be finite with 0 \u2264 a < b, got a = 1 and b = 1"},
        {R"({"type":"trap","blocks":2,"k":4,"a":-0.5})",
         "invalid setting `a`: a and b must be finite with 0 \u2264 a < b, got a = -0.5 and b = 4"},
        // Royal roads, checks in order.
        {R"({"type":"royal_road","blocks":4,"block_size":2,"hierarchical":true})", "RoyalRoadR2 8 bits"},
        {R"(["royal_road",6,2,false])", "RoyalRoadR1 12 bits"},
        {R"(["royal_road",1,2,true])", "RoyalRoadR2 2 bits"},
        {R"(["royal_road",6,2,true])", "a hierarchical royal road needs a power of 2 blocks, not 6"},
        {R"(["royal_road",0,2,true])", "RoyalRoad needs at least 1 blocks, not 0"},
        {R"(["royal_road",16777217,0,true])",
         "RoyalRoad takes at most 16777216 (2^24) blocks, not 16777217"},
        {R"(["royal_road",6,0,true])", "RoyalRoad needs at least 1 bits per block, not 0"},
        {R"(["royal_road",6,16777217,true])",
         "RoyalRoad takes at most 16777216 (2^24) bits per block, not 16777217"},
        {R"(["royal_road",4097,4096,false])",
         "RoyalRoad takes at most 16777216 (2^24) bits, not 16781312"},
        {R"(["royal_road",4096,4096,false])", "RoyalRoadR1 16777216 bits"},
        {R"(["royal_road",6,2,1])", NO_MATCH},
        // NK landscapes.
        {nk("1", "0"), "NkLandscape 1 bits"},
        {nk("1", "1"), "invalid setting `k`: must be below n = 1, got 1"},
        {nk("0", "0"), "invalid setting `n`: must be between 1 and 2^24, got 0"},
        {nk("16777217", "0"), "invalid setting `n`: must be between 1 and 2^24, got 16777217"},
        {nk("8388608", "0"), "NkLandscape 8388608 bits"},
        {nk("8388609", "0"), filled("8388609", "0")},
        {nk("1048576", "4"), filled("1048576", "4")},
        {nk("1048576", "3"), "NkLandscape 1048576 bits"},
        {nk("32", "18"), "NkLandscape 32 bits"},
        {nk("33", "18"), filled("33", "18")},
        {nk("20", "19"), filled("20", "19")},
        {nk("100", "63"), filled("100", "63")},
        {nk("100", "99"), filled("100", "99")},
        {R"({"type":"nk_landscape","n":10,"k":2,"neighborhood":{"random":null},"seed":1})", "NkLandscape 10 bits"},
        {R"({"type":"nk_landscape","n":10,"k":2,"neighborhood":{"random":{}},"seed":1})", "NkLandscape 10 bits"},
        {R"({"type":"nk_landscape","n":10,"k":2,"neighborhood":"Random","seed":1})", NO_MATCH},
        {R"({"type":"nk_landscape","n":10,"k":2,"neighborhood":1,"seed":1})", NO_MATCH},
        {R"({"type":"nk_landscape","n":10,"k":2,"neighborhood":["random"],"seed":1})", NO_MATCH},
        {R"({"type":"nk_landscape","n":10,"k":2,"neighborhood":{"random":1},"seed":1})", NO_MATCH},
        {R"({"type":"nk_landscape","n":10,"k":2,"neighborhood":{},"seed":1})", NO_MATCH},
        {R"({"type":"nk_landscape","n":10,"k":2,"neighborhood":{"random":null,"adjacent":null},"seed":1})", NO_MATCH},
        {R"({"type":"nk_landscape","n":10,"k":2,"neighborhood":"random"})", NO_MATCH},
        // Knapsacks.
        {items + R"("instance":10,"instances":10,"seed":1})", "Knapsack 10 bits"},
        {items + R"("instance":0,"instances":10,"seed":1})",
         "invalid setting `instance`: must be between 1 and the instances, 10, got 0"},
        {items + R"("instance":11,"instances":10,"seed":1})",
         "invalid setting `instance`: must be between 1 and the instances, 10, got 11"},
        {R"({"type":"knapsack","class":["uncorrelated"],"items":0,"range":100,"instance":1,"instances":10,"seed":1})",
         "invalid setting `items`: must be between 1 and 2^24, got 0"},
        {R"({"type":"knapsack","class":["uncorrelated"],"items":1,"range":4294967297,"instance":1,"instances":10,"seed":1})",
         "invalid setting `range`: must be between 1 and 2^32, got 4294967297"},
        {R"({"type":"knapsack","class":["uncorrelated"],"items":1,"range":1,"instance":1,"instances":0,"seed":1})",
         "invalid setting `instances`: must be between 1 and 2^32, got 0"},
        {R"({"type":"knapsack","class":{"type":"profit_ceiling","d":0},"items":1,"range":1,"instance":1,"instances":1,"seed":1})",
         "invalid setting `class`: pceil(d) needs d from 1 to 2^32"},
        {R"({"type":"knapsack","class":{"type":7,"v":0,"m":100,"distribution":"strongly_correlated"},"items":1,"range":1,"instance":1,"instances":1,"seed":1})",
         "invalid setting `class`: a spanner set has 1 to 2^24 items and multipliers 1 to 2^32"},
        {R"({"type":"knapsack","class":["multiple_strongly_correlated",1,1,0],"items":1,"range":1,"instance":1,"instances":1,"seed":1})",
         "invalid setting `class`: mstr(k1, k2, d) needs d of at least 1, and k1 and k2 at most 2^32"},
        {R"({"type":"knapsack","class":["circle",65537,1],"items":1,"range":1,"instance":1,"instances":1,"seed":1})",
         "invalid setting `class`: circle(d) needs d's numerator and denominator from 1 to 2^16"},
        {R"({"type":"knapsack","class":{"m":100,"type":"spanner","distribution":"strongly_correlated","v":10},"items":3,"range":100,"instance":1,"instances":1,"seed":1})",
         "Knapsack 3 bits"},
        {R"({"type":"knapsack","class":["spanner",10,100,{"weakly_correlated":null}],"items":3,"range":100,"instance":1,"instances":1,"seed":1})",
         "Knapsack 3 bits"},
        {R"({"type":"knapsack","class":["spanner",10,100],"items":3,"range":100,"instance":1,"instances":1,"seed":1})", NO_MATCH},
        {R"({"type":"knapsack","class":["spanner",10,100,"weakly_correlated",1],"items":3,"range":100,"instance":1,"instances":1,"seed":1})", NO_MATCH},
        {R"({"type":"knapsack","class":["spanner",10,100,"Weakly_correlated"],"items":3,"range":100,"instance":1,"instances":1,"seed":1})", NO_MATCH},
        {R"({"type":"knapsack","class":"uncorrelated","items":3,"range":100,"instance":1,"instances":1,"seed":1})", NO_MATCH},
        {R"({"type":"knapsack","class":{"type":"uncorrelated","d":1},"items":3,"range":100,"instance":1,"instances":1,"seed":1})", NO_MATCH},
        {R"({"type":"knapsack","class":["uncorrelated",1],"items":3,"range":100,"instance":1,"instances":1,"seed":1})", NO_MATCH},
        {R"({"type":"knapsack","class":{"type":"profit_ceiling","d":3.0},"items":3,"range":100,"instance":1,"instances":1,"seed":1})", NO_MATCH},
        {R"({"type":"knapsack","class":{"type":"profit_ceiling","d":-0},"items":3,"range":100,"instance":1,"instances":1,"seed":1})", NO_MATCH},
        {R"({"type":"knapsack","class":{"type":"multiple_strongly_correlated","k1":1,"k1":1,"k2":1,"d":1},"items":3,"range":100,"instance":1,"instances":1,"seed":1})", NO_MATCH},
        {R"({"type":"knapsack","class":{"type":"multiple_strongly_correlated","k1":1,"k2":1},"items":3,"range":100,"instance":1,"instances":1,"seed":1})", NO_MATCH},
        {R"({"type":"knapsack_items","weights":[2,3,4],"profits":[3,4,5],"capacity":5})", "Knapsack 3 bits"},
        {R"({"type":"knapsack_items","weights":[],"profits":[],"capacity":5})",
         "invalid setting `weights`: must have 1 to 2^24 items, got 0"},
        {R"({"type":"knapsack_items","weights":[1,2],"profits":[1],"capacity":5})",
         "invalid setting `profits`: must have a profit per item, 2, got 1"},
        {R"({"type":"knapsack_items","weights":[4503599627370496,4503599627370497],"profits":[1,1],"capacity":5})",
         "invalid setting `weights`: must add up to at most 2^53, got 9007199254740993"},
        {R"({"type":"knapsack_items","weights":[18446744073709551615,18446744073709551615],"profits":[1,1],"capacity":5})",
         "invalid setting `weights`: must add up to at most 2^53, got 36893488147419103230"},
        {R"({"type":"knapsack_items","weights":[1],"profits":[9007199254740993],"capacity":5})",
         "invalid setting `profits`: must add up to at most 2^53, got 9007199254740993"},
        {R"({"type":"knapsack_items","weights":[1],"profits":[1],"capacity":9007199254740992})", "Knapsack 1 bits"},
        {R"({"type":"knapsack_items","weights":[1],"profits":[1],"capacity":9007199254740993})",
         "invalid setting `capacity`: must add up to at most 2^53, got 9007199254740993"},
        {R"({"type":"knapsack_items","weights":[1,-1],"profits":[1,1],"capacity":5})", NO_MATCH},
        // Bit strings are not for the transforms.
        {R"({"type":"shifted","problem":{"type":"one_max","bits":3},"seed":1})",
         "Shifted wraps a single-objective problem on real genomes"},
    };
    // For a trap with k = 4, an omitted b shows up as 4 in the messages, so a = 5 alone is refused
    // because a < b fails, and z may run from 1 to 3.
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

// The instance number must leave the items alone and change only the capacity. With S the sum of
// the weights, instance i out of n gets i x S / (n + 1), rounded down.
TEST(ProblemConfig, KnapsackInstancesOfADescription) {
    // Reads the description with config, then asks knapsack for the items and capacity. The result
    // has two layers: the outer one is empty for a description that is not a knapsack, and the
    // inner one holds the instance, hence the double dereference before the move.
    auto instance = [](std::string text) {
        auto c = config(text);
        EXPECT_TRUE(c.has_value()) << text;
        auto k = knapsack(*c);
        EXPECT_TRUE(k.has_value() && k->has_value()) << text;
        return std::move(**k);
    };
    // "instance" comes last and has no value yet, so each call completes the text with a number
    // and the closing brace. Class, items, range and seed stay the same for the three calls.
    const std::string head =
        R"({"type":"knapsack","class":{"type":"uncorrelated"},"items":10,"range":1000,"seed":9,"instances":10,"instance":)";
    const auto first = instance(head + "1}");
    const auto fifth = instance(head + "5}");
    const auto again = instance(head + "5}");
    // Instances 1 and 5 share the seed, so they must have identical weights and profits; the
    // comparison with the second reading of instance 5 further down shows that generation is
    // repeatable.
    EXPECT_TRUE(std::ranges::equal(first.weights(), fifth.weights()));
    EXPECT_TRUE(std::ranges::equal(first.profits(), fifth.profits()));
    EXPECT_TRUE(std::ranges::equal(fifth.weights(), again.weights()));
    std::uint64_t total = 0;
    for (auto w : first.weights()) total += w;
    // 11 is the 10 instances plus one, so even instance 10 has a capacity below the total weight.
    EXPECT_EQ(first.capacity(), total / 11);
    // The multiplication comes before the integer division, and the order matters: for a total of
    // 5000, 5 x 5000 / 11 is 2272, while 5 x (5000 / 11) would be 2270.
    EXPECT_EQ(fifth.capacity(), 5 * total / 11);
    EXPECT_EQ(again.capacity(), fifth.capacity());
    // Other descriptions have no instance.
    auto other = config(R"({"type":"one_max","bits":3})");
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(knapsack(*other).has_value());
    auto multi = config(R"({"type":"zdt1","variables":30})");
    // The check applies only if config reads this description; otherwise nothing more is tested
    // here.
    if (multi) {
        EXPECT_FALSE(knapsack(*multi).has_value());
    }
}

// Numeric types are part of the description format, so the position of a name in the list is
// fixed: moving or inserting an entry would make existing descriptions such as [3,5] or [57,...]
// mean another problem. The loop covers indices 0 to 55, which stops just before the shifted
// transform at 56, whose arguments have a different form.
TEST(ProblemConfig, EveryTypeNameAndIndex) {
    EXPECT_EQ(type_name(0), "sphere");
    EXPECT_EQ(type_name(55), "rotated_hyper_ellipsoid");
    EXPECT_EQ(type_name(56), "shifted");
    EXPECT_EQ(type_name(58), "g01");
    EXPECT_EQ(type_name(81), "g24");
    EXPECT_EQ(type_name(90), "car_side_impact");
    EXPECT_EQ(type_name(97), "knapsack_items");
    // A name and its index read alike.
    for (std::size_t i = 0; i < 56; ++i) {
        const std::string name(type_name(i));
        // Three endings: no argument, a dimension, and a dimension with a flag. They suit types
        // such as kowalik, sphere and quartic in turn. For the other endings both forms must be
        // refused, so the mismatches are tested as well.
        for (const std::string keys : {"", ",3", ",3,false"}) {
            // For index 3 and the ending ",3" this builds ["rastrigin",3] and [3,3].
            std::string named = "[\"";
            named.append(name).append("\"").append(keys).append("]");
            std::string indexed = "[";
            indexed.append(std::to_string(i)).append(keys).append("]");
            auto by_name = parse(named);
            auto by_index = parse(indexed);
            // An index the single-objective reading refuses may still name a
            // multi-objective problem at that position ([26] is SCH1).
            if (by_index && std::holds_alternative<MultiConfig>(by_index->kind)) {
                // A name belongs to a single problem, so the same ending after the name must be
                // refused instead of falling through to the multi-objective problem that the
                // number reaches.
                EXPECT_FALSE(by_name.has_value()) << name << keys;
                continue;
            }
            // Fatal, because the comparison below dereferences both results after testing only
            // by_name.
            ASSERT_EQ(by_name.has_value(), by_index.has_value()) << name << keys;
            if (by_name) {
                // Compares the problem names only; gene counts are not looked at here.
                EXPECT_EQ(std::get<brenvald::problems::Owned>(by_name->kind)->name(),
                          std::get<brenvald::problems::Owned>(by_index->kind)->name());
            }
        }
    }
}

TEST(ProblemConfig, NestingLimit) {
    // Gives depth opening brackets and as many closing ones, so nested(2) is [[]]. The text is
    // valid JSON at any depth, which leaves the depth as the only reason to refuse it.
    auto nested = [](std::size_t depth) {
        std::string s(depth, '[');
        s.append(depth, ']');
        return s;
    };
    // 127 levels are still read and then fail merely as a shape; the 128th opening bracket, at
    // column 128, is where the parser gives up.
    EXPECT_EQ(outcome(nested(127)), NO_MATCH);
    const std::string deep = outcome(nested(128));
    // Searches for the end of the message instead of comparing all of it, because the message also
    // carries a path in front.
    EXPECT_NE(deep.find("recursion limit exceeded at line 1 column 128"), std::string::npos)
        << deep;
}

// Damaged descriptions never crash and never throw: every one reads, builds or
// gives a message.
TEST(ProblemConfig, DamagedDescriptions) {
    // Not all of these starting texts build a problem even before damage: one has a string for its
    // dimensions, one is wrapped in extra arrays and one asks for 2^64 - 1 dimensions. That starts
    // the changes close to the different error branches as well as the successful ones.
    const std::vector<std::string> seeds = {
        R"({"type":"sphere","dimensions":10})",    R"(["quartic",30,true])",
        R"({"dimensions":3,"type":"powell"})",     R"(["kowalik"])",
        R"({"type":"trid","dimensions":"\u0041"})", R"([[[["sphere",1]]]])",
        R"({"type":55,"dimensions":18446744073709551615})",
        R"(["shifted",["g03",0.5],1])",            R"({"type":"gear_train"})",
        R"({"type":"g13","tolerance":1e-3})",      R"(["shifted",["welded_beam"],7])",
    };
    // Mostly characters that mean something in JSON, plus a control character and two bytes that
    // are not valid UTF-8 on their own, to reach the string errors.
    const std::string alphabet = "{}[]\",:0123456789-+.eE \\utrfalsn\x01\x80\xff";
    // The fixed seed makes a failing text come up again on the next run. The generator lives
    // outside the loop, so its state moves on from round to round.
    std::mt19937_64 g(3);
    for (int round = 0; round < 30000; ++round) {
        // Works on a copy, so each round starts from an undamaged text. The 11 starting texts take
        // turns and get 2727 or 2728 rounds each.
        std::string text = seeds[round % seeds.size()];
        text_fuzz::damage(text, g, alphabet, 4, 6);
        // The block is a macro argument, and braces do not protect commas there: a comma outside
        // parentheses would split it in two and stop the compilation. The text is printed if
        // anything throws.
        EXPECT_NO_THROW({
            auto p = parse(text);
            if (p && std::holds_alternative<brenvald::problems::Owned>(p->kind)) {
                const auto& real = std::get<brenvald::problems::Owned>(p->kind);
                // Damage can turn the dimensions into a number as large as 2^24, so only small
                // problems are evaluated to keep 30000 rounds quick. The genome gets exactly as
                // many values as the problem has genes, and the result is dropped because only
                // finishing without an exception matters.
                if (real->genes() <= 64) {
                    real->evaluate(brenvald::genome::real::Reals(
                        std::vector<double>(real->genes(), 0.5)));
                }
            }
        }) << text;
    }
}

}  // namespace

}  // namespace test_problem_config
