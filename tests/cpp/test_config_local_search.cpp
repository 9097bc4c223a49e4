// Local search settings and the acceptance rule.
#include <gtest/gtest.h>

#include <string>

#include "methods/local_search/record.hpp"
#include "config_support.hpp"

namespace test_config_local_search {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

namespace {

// Members is raw JSON text spliced in after a comma, so a test can write things a typed builder
// could not, such as the same key twice. With an empty string no comma is added: ls("") gives an
// object holding just the type and neighbor. The neighbor is the one required key, so supplying it
// here keeps an error about another key from being hidden behind the complaint that neighbor is
// missing.
std::string ls(const std::string& members) {
    return R"({"type": "local_search", "neighbor": {"type": "inversion"})" +
           (members.empty() ? "" : ", " + members) + "}";
}

// The argument must be a complete JSON value, quotes included. R"("improving")" therefore passes a
// JSON string, which is refused, while R"(["not_worse"])" passes the array form, which is read.
std::string with_acceptance(const std::string& a) { return ls("\"acceptance\": " + a); }

}  // namespace

TEST(ConfigLocalSearch, Reads) {
    auto l = read_as<config::algorithm::LocalSearch>(ls(
        R"("seed": 5, "neighbors": 8, "acceptance": {"type": "annealing", "initial_temperature": 10, "cooling": 1}, "restart": [20, 3])"));
    EXPECT_EQ(l.seed, 5u);
    // The index is a position counted from zero, so inversion is the sixth alternative of the
    // neighbor variant. Adding or moving an alternative ahead of it changes this number.
    EXPECT_EQ(l.neighbor.index(), 5u);
    EXPECT_EQ(l.neighbors, 8u);
    // The assertion ends the test here if acceptance is unset, because the next line dereferences
    // it.
    ASSERT_TRUE(l.acceptance);
    const auto& a = std::get<acceptance::Annealing>(*l.acceptance);
    // Both values were written as JSON integers, 10 and 1. Floating-point fields take integers,
    // but integer fields refuse 20.0 or 1.5, as the failure rows show.
    EXPECT_EQ(a.initial_temperature, 10.0);
    EXPECT_EQ(a.cooling, 1.0);
    // Comparing an optional with a plain value also checks that it is set, since an empty optional
    // equals no value.
    EXPECT_EQ(l.restart, (std::pair<std::uint64_t, std::uint64_t>{20, 3}));

    // Unset settings are written out as null in a fixed order. The exception is initial_genome, a
    // key the reader knows but which does not appear in the text when unset.
    const std::string unset =
        R"({"type":"local_search","seed":null,"neighbor":{"type":"inversion"},"neighbors":null,)"
        R"("acceptance":null,"restart":null})";
    // Pairs of an input and the text it must be written back as. The first three show that leaving
    // keys out, giving null, and using the array form all end in the same state. In the array form
    // the type comes first and the values follow in the order of the written text. A type may also
    // be a number counted from zero, so 3 selects tabu after improving, not_worse and annealing.
    // Zero for neighbors, patience-like counts in restart and tenure passes the reader.
    const Read cases[] = {
        {ls(""), unset},
        {ls(R"("seed": null, "neighbors": null, "acceptance": null, "restart": null)"), unset},
        {R"(["local_search", null, {"type": "inversion"}, null, null, null])", unset},
        {ls(R"("neighbors": 0, "restart": [0, 1], "acceptance": {"type": "tabu", "tenure": 0})"),
         R"({"type":"local_search","seed":null,"neighbor":{"type":"inversion"},"neighbors":0,)"
         R"("acceptance":{"type":"tabu","tenure":0},"restart":[0,1]})"},
        {with_acceptance(R"({"type": "improving"})"),
         R"({"type":"local_search","seed":null,"neighbor":{"type":"inversion"},"neighbors":null,)"
         R"("acceptance":{"type":"improving"},"restart":null})"},
        {with_acceptance(R"(["not_worse"])"),
         R"({"type":"local_search","seed":null,"neighbor":{"type":"inversion"},"neighbors":null,)"
         R"("acceptance":{"type":"not_worse"},"restart":null})"},
        {with_acceptance(R"(["annealing", 2, 0.5])"),
         R"({"type":"local_search","seed":null,"neighbor":{"type":"inversion"},"neighbors":null,)"
         R"("acceptance":{"type":"annealing","initial_temperature":2.0,"cooling":0.5},"restart":null})"},
        {with_acceptance(R"({"type": 3, "tenure": 7})"),
         R"({"type":"local_search","seed":null,"neighbor":{"type":"inversion"},"neighbors":null,)"
         R"("acceptance":{"type":"tabu","tenure":7},"restart":null})"},
    };
    expect_reads(cases);
}

TEST(ConfigLocalSearch, Failures) {
    // Pairs of an input and the message it must give. A number with a decimal point is the wrong
    // type for an integer field even when whole, as 20.0, while a negative integer has the right
    // type but a bad value, as -3. Lengths in the array form leave out the type: ["annealing", 1]
    // has length 1, and the local_search array with four values after its type is reported as 4
    // against 5. The optional initial_genome is not among those five, so it can be given by key
    // but not by position.
    const Fail cases[] = {
        {R"({"type": "local_search"})", "missing field `neighbor`"},
        {R"({"type": "local_search", "neighbor": null})",
         "invalid type: null, expected internally tagged enum Mutate"},
        {R"({"type": "local_search", "neighbor": {"type": "swap"}})", "missing field `count`"},
        {ls(R"("restart": [20])"), "invalid length 1, expected a tuple of size 2"},
        {ls(R"("restart": [20, 3, 1])"), "invalid length 3, expected 2 elements in sequence"},
        {ls(R"("restart": {"patience": 20, "kicks": 3})"),
         "invalid type: map, expected a tuple of size 2"},
        {ls(R"("restart": [20.0, 3])"), "invalid type: floating point `20.0`, expected u64"},
        {ls(R"("restart": [20, -3])"), "invalid value: integer `-3`, expected usize"},
        {ls(R"("neighbors": 1.5)"), "invalid type: floating point `1.5`, expected usize"},
        {ls(R"("seed": "1")"), "invalid type: string \"1\", expected u64"},
        {with_acceptance(R"("improving")"),
         "invalid type: string \"improving\", expected internally tagged enum Acceptance"},
        {with_acceptance(R"({"type": "improving", "tenure": 3})"),
         "unknown field `tenure`, there are no fields"},
        {with_acceptance(R"({"type": "not_worse", "x": null})"),
         "unknown field `x`, there are no fields"},
        {with_acceptance(R"({"type": "annealing", "initial_temperature": 10})"),
         "missing field `cooling`"},
        {with_acceptance(R"({"type": "annealing"})"), "missing field `initial_temperature`"},
        {with_acceptance(R"({"type": "annealing", "temperature": 1})"),
         "unknown field `temperature`, expected `initial_temperature` or `cooling`"},
        {with_acceptance(R"({"type": "tabu"})"), "missing field `tenure`"},
        {with_acceptance(R"({"type": "tabu", "tenure": 7.0})"),
         "invalid type: floating point `7.0`, expected usize"},
        {with_acceptance(R"({"type": "tabu", "tenure": -1})"),
         "invalid value: integer `-1`, expected usize"},
        {with_acceptance(R"({"type": "tabu", "size": 1})"),
         "unknown field `size`, expected `tenure`"},
        {with_acceptance(R"({"type": "not-worse"})"),
         "unknown variant `not-worse`, expected one of `improving`, `not_worse`, `annealing`, "
         "`tabu`"},
        {with_acceptance(R"({"type": "NotWorse"})"),
         "unknown variant `NotWorse`, expected one of `improving`, `not_worse`, `annealing`, "
         "`tabu`"},
        {with_acceptance(R"({"type": "Annealing"})"),
         "unknown variant `Annealing`, expected one of `improving`, `not_worse`, `annealing`, "
         "`tabu`"},
        {with_acceptance(R"({"type": 4})"),
         "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {with_acceptance(R"(["annealing", 1])"),
         "invalid length 1, expected struct variant Acceptance::Annealing with 2 elements"},
        {with_acceptance(R"(["tabu"])"),
         "invalid length 0, expected struct variant Acceptance::Tabu with 1 element"},
        {with_acceptance(R"(["tabu", 1, 2])"), "invalid length 2, expected 1 element in sequence"},
        {with_acceptance(R"(["improving", 1])"),
         "invalid length 1, expected 0 elements in sequence"},
        {ls(R"("seed": 1, "seed": 2)"), "duplicate field `seed`"},
        {ls(R"("kicks": 1)"),
         "unknown field `kicks`, expected one of `seed`, `neighbor`, `neighbors`, `acceptance`, "
         "`restart`, `initial_genome`"},
        {R"(["local_search", null, {"type": "inversion"}, null, null])",
         "invalid length 4, expected struct variant Algorithm::LocalSearch with 5 elements"},
        {R"(["local_search", null, {"type": "inversion"}, null, null, null, null])",
         "invalid length 6, expected 5 elements in sequence"},
    };
    expect_failures(cases);
}

}  // namespace test_config_local_search
