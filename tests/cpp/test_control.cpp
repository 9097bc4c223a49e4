// Live control without Python: the text form of control values, the reading
// of value texts, the slot that holds a lent algorithm, and the GA and
// local-search settings adapters with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "methods/cmaes/algorithm.hpp"
#include "methods/de/algorithm.hpp"
#include "methods/es/algorithm.hpp"
#include "methods/open_es/algorithm.hpp"
#include "methods/pso/algorithm.hpp"
#include "methods/cmaes/builder.hpp"
#include "assemble/control.hpp"
#include "methods/de/builder.hpp"
#include "methods/es/builder.hpp"
#include "methods/ga/builder.hpp"
#include "methods/islands/builder.hpp"
#include "methods/local_search/builder.hpp"
#include "methods/open_es/builder.hpp"
#include "assemble/operators/operators.hpp"
#include "methods/pso/builder.hpp"
#include "serial_check.hpp"

namespace test_control {

namespace {

using namespace brenvald;
using brenvald::assemble::control::Lend;
using brenvald::assemble::control::Refusal;
using brenvald::assemble::control::Slot;
using brenvald::assemble::control::Value;
using genome::real::Real;
using genome::real::Reals;
namespace ctl = brenvald::assemble::control;

// ---- rendering ------------------------------------------------------------------------

TEST(ControlRender, Floats) {
    struct Case {
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The rules behind the expected texts: the digits are the shortest that read back to the same
    // double, and a whole number keeps `.0` so that it still looks like a float. Plain notation
    // runs from 1e-5 up to just below 1e16; outside it an exponent is used, with a plus sign when
    // positive and no padding zeros. The sign of -0.0 is kept. NaN and the infinities have no form
    // in JSON and become null.
    const Case cases[] = {
        {0.9, "0.9"},          {1.0, "1.0"},
        {0.0, "0.0"},          {-0.0, "-0.0"},
        {2.0, "2.0"},          {0.1, "0.1"},
        {1e-5, "0.00001"},     {1e-6, "1e-6"},
        {1e16, "1e+16"},       {2.5e16, "2.5e+16"},
        {1e15, "1000000000000000.0"},
        {123.456, "123.456"},  {-0.25, "-0.25"},
        {1.5e-7, "1.5e-7"},    {0.000123, "0.000123"},
        {5e-324, "5e-324"},    {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::nan(""), "null"}, {inf, "null"},
        {-inf, "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(ctl::render(Value{c.value}), c.text) << c.text;
}

TEST(ControlRender, OtherValues) {
    EXPECT_EQ(ctl::render(Value{nullptr}), "null");
    EXPECT_EQ(ctl::render(Value{true}), "true");
    EXPECT_EQ(ctl::render(Value{false}), "false");
    EXPECT_EQ(ctl::render(Value{std::uint64_t{8}}), "8");
    // The largest 64-bit value, 2^64 - 1. A detour through double would round it to 2^64, so
    // integers need their own path.
    EXPECT_EQ(ctl::render(Value{std::uint64_t{18446744073709551615u}}), "18446744073709551615");
    EXPECT_EQ(ctl::render(Value{std::int64_t{-3}}), "-3");
    EXPECT_EQ(ctl::render(Value{std::string("a\"b\\c\n\t\x01\x1f\b\f\r\xc3\xa9")}),
              "\"a\\\"b\\\\c\\n\\t\\u0001\\u001f\\b\\f\\r\xc3\xa9\"");
    // Elements are joined by a comma without a space, and an empty array inside another keeps its
    // brackets.
    Value::Array array{Value{1.0}, Value{std::string("x")}, Value{Value::Array{}}};
    EXPECT_EQ(ctl::render(Value{array}), "[1.0,\"x\",[]]");
    // Given as b, a, B and a non-ASCII key, but printed in byte order: `B` is 0x42, `a` 0x61, `b`
    // 0x62 and the last key starts with 0xc3. The fixed order lets callers compare texts directly.
    Value::Object object{{"b", Value{std::uint64_t{2}}},
                         {"a", Value{0.5}},
                         {"B", Value{nullptr}},
                         {"\xc3\xa9", Value{Value::Object{}}}};
    EXPECT_EQ(ctl::render(Value{object}), "{\"B\":null,\"a\":0.5,\"b\":2,\"\xc3\xa9\":{}}");
}

// Every float reads back to itself from its text.
TEST(ControlRender, FloatsRoundTrip) {
    // Values that need many digits, such as 0.1 + 0.2, which is 0.30000000000000004, together with
    // two that lie just below the points where the notation changes: 1e16 and 1e-5.
    const double values[] = {0.1 + 0.2, 1.0 / 3, 6.02214076e23, 1e-300, 123456789012345.6,
                             9.999999999999999e15, 1e-5 * 0.999};
    for (double v : values) {
        const std::string text = ctl::render(Value{v});
        // Exact equality is intended: a text that lost even the last bit would change a setting
        // each time it was read and written back.
        EXPECT_EQ(std::stod(text), v) << text;
    }
}

// ---- reading --------------------------------------------------------------------------

TEST(ControlParse, NumbersAndRecords) {
    // A whole number is accepted where a float is wanted. The reverse doesn't hold: further down
    // 8.0 is refused for an integer.
    EXPECT_EQ(ctl::parse<double>("rate", "1").value(), 1.0);
    // Whitespace around the value is ignored.
    EXPECT_EQ(ctl::parse<double>("rate", "  0.5\n").value(), 0.5);
    // A number inside quotes is a string and isn't converted. The column is that of the closing
    // quote, the fifth character of the text.
    EXPECT_EQ(ctl::parse<double>("rate", "\"0.5\"").error(),
              "invalid setting `rate`: invalid type: string \"0.5\", expected f64 at line 1 "
              "column 5");
    // Only one value may stand in the text. The column points at the extra 1, again the fifth
    // character.
    EXPECT_EQ(ctl::parse<double>("rate", "0.5 1").error(),
              "invalid setting `rate`: trailing characters at line 1 column 5");
    // JSON has no words for these, so a setting can't become NaN or infinite this way.
    EXPECT_FALSE(ctl::parse<double>("rate", "NaN"));
    EXPECT_FALSE(ctl::parse<double>("rate", "Infinity"));
    EXPECT_EQ(ctl::parse<std::uint64_t>("n", "8").value(), 8u);
    // 8.0 and 1e3 are whole in value but written as floats, so both are refused for an integer, as
    // are a negative number, a string and a broken text. The exact wording is left open; the
    // setting's name and the position are not.
    for (const char* text : {"8.0", "-1", "\"8\"", "1e3", "{"}) {
        auto r = ctl::parse<std::uint64_t>("n", text);
        ASSERT_FALSE(r) << text;
        EXPECT_TRUE(r.error().starts_with("invalid setting `n`: ")) << r.error();
        EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
    }
    auto select = ctl::parse<config::Select>("select", R"({"type": "tournament", "size": 3})");
    ASSERT_TRUE(select);
    EXPECT_TRUE(ctl::parse<config::Select>("select", R"({"type": "nope"})").error().starts_with(
        "invalid setting `select`: "));
    // An extra field is refused and named rather than ignored, so a misspelt option can't go
    // unnoticed.
    EXPECT_TRUE(
        ctl::parse<config::Select>("select", R"({"type": "tournament", "size": 3, "x": 1})")
            .error()
            .starts_with("invalid setting `select`: unknown field `x`"));
}

// ---- the GA adapter through its slot -------------------------------------------------

using RealGa = algorithm::ga::Ga<Real, op::RealCrossover, op::RealMutation>;
using GaSettings = ctl::GaSettings<op::RealCrossover, op::RealMutation>;
using GaSlot = Slot<RealGa, GaSettings>;

// The two rates are parameters because the rules under check depend on how they combine. The
// crossover recombines, so a mutation rate of 0 is acceptable as long as the crossover rate is
// above 0.
RealGa real_ga(double crossover_rate, double mutation_rate) {
    auto space = proven(Real::uniform(3, {-5.0, 5.0}), "space");
    return proven(algorithm::ga::GaBuilder<Real, op::RealCrossover, op::RealMutation>(space)
                      .population_size(6)
                      .seed(3)
                      .select(op::select::Tournament{3})
                      .crossover(op::crossover::SimulatedBinaryCrossover{15.0})
                      .mutate(proven(op::mutate::PolynomialMutation::per_gene(0.2, 20.0), "m"))
                      .crossover_rate(crossover_rate)
                      .mutation_rate(mutation_rate)
                      .objective(fitness::Objective::Minimize)
                      .build(),
                  "ga");
}

// The adapter is given the functions that turn operator records into operators for real genomes.
// That is how one adapter can serve several genome kinds and still refuse operators of the wrong
// one.
GaSlot ga_slot() {
    return GaSlot(GaSettings{brenvald::assemble::operators::real_crossover,
                             brenvald::assemble::operators::real_mutation});
}

// Reduces an answer to one string, `done` or the text of the refusal, so a case can compare any
// outcome with ==.
std::string refusal(const ctl::Answer<void>& a) { return a ? "done" : a.error().message; }
// The same for reads, where success gives the rendered value. A value and a refusal look alike
// here, so cases that care about the kind check error().kind as well.
std::string refusal(const ctl::Answer<std::string>& a) { return a ? *a : a.error().message; }

const std::string NO_CALL = "the running algorithm can be changed only during its control call";

TEST(ControlSlot, EmptyOutsideTheLending) {
    GaSlot slot = ga_slot();
    RealGa ga = real_ga(0.9, 1.0);
    // An empty slot is a runtime refusal, because the call came at the wrong time. Bad names and
    // values give the kind `value` instead.
    EXPECT_EQ(slot.get("crossover_rate").error().kind, Refusal::Kind::runtime);
    EXPECT_EQ(refusal(slot.get("crossover_rate")), NO_CALL);
    // Both the name and the text are wrong too, but the empty slot is reported: whether an
    // algorithm is held is checked before anything else.
    EXPECT_EQ(refusal(slot.set("nothing", "x")), NO_CALL);
    EXPECT_EQ(refusal(slot.reevaluate()), NO_CALL);
    EXPECT_EQ(refusal(slot.held()), NO_CALL);
    {
        // Lend is a scope guard: the slot holds ga from here to the closing brace, and its
        // destructor empties the slot again. The slot works on ga itself, so a change made through
        // it shows in ga at once.
        Lend lent(slot, ga);
        EXPECT_EQ(refusal(slot.held()), "done");
        EXPECT_EQ(refusal(slot.get("crossover_rate")), "0.9");
    }
    EXPECT_EQ(refusal(slot.get("crossover_rate")), NO_CALL);
    // A throw while lent gives the algorithm back.
    EXPECT_THROW(
        {
            Lend lent(slot, ga);
            throw std::runtime_error("out");
        },
        std::runtime_error);
    // Unwinding has run the destructor of the inner Lend, so the slot doesn't keep hold of an
    // algorithm after an error.
    EXPECT_EQ(refusal(slot.held()), NO_CALL);
}

TEST(ControlGa, NamesAndRefusals) {
    GaSlot slot = ga_slot();
    RealGa ga = real_ga(0.9, 1.0);
    // Declared after the slot and the GA, so it is destroyed before them and the slot is emptied
    // while both still exist. The other cases keep this order too.
    Lend lent(slot, ga);
    EXPECT_EQ(refusal(slot.get("crossover_rate")), "0.9");
    EXPECT_EQ(refusal(slot.get("mutation_rate")), "1.0");
    // Only the two rates can be read. `crossover`, `select` and `mutation` can be set, as later
    // cases show, but not read. Names must match exactly, in case and without spaces.
    for (const char* name : {"crossover", "select", "mutation", "mutate", "", "Crossover_rate",
                             " crossover_rate"}) {
        EXPECT_EQ(slot.get(name).error().kind, Refusal::Kind::value);
        EXPECT_EQ(refusal(slot.get(name)),
                  std::string("the algorithm has no setting `") + name + "` to control");
    }
    // `mutate` and `selection` are near misses of real names and `neighbors` belongs to local
    // search.
    for (const char* name : {"selection", "mutate", "neighbors"}) {
        EXPECT_EQ(refusal(slot.set(name, "{}")),
                  std::string("the algorithm has no setting `") + name + "` to control");
    }
    EXPECT_EQ(refusal(slot.set("crossover_rate", "1")), "done");
    // A crossover rate of 0 is fine here because the mutation rate is 1, so children still differ
    // from their parents.
    EXPECT_EQ(refusal(slot.set("crossover_rate", "0")), "done");
    EXPECT_EQ(ga.crossover_rate(), 0.0);
    EXPECT_EQ(refusal(slot.set("crossover_rate", "1.5")),
              "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5");
    EXPECT_EQ(refusal(slot.set("mutation_rate", "-0.25")),
              "invalid setting `mutation_rate`: must be between 0 and 1, got -0.25");
    // Still the 0 accepted above: the refused 1.5 was not clamped or partly applied.
    EXPECT_EQ(ga.crossover_rate(), 0.0);
    EXPECT_EQ(ga.mutation_rate(), 1.0);
    EXPECT_EQ(refusal(slot.set("mutation_rate", "1e-9")), "done");
    // The rate is read back in the notation of render, where 1e-9 lies below the limit for plain
    // digits.
    EXPECT_EQ(refusal(slot.get("mutation_rate")), "1e-9");
    EXPECT_EQ(refusal(slot.set("mutation_rate", "0.5")), "done");
    EXPECT_EQ(refusal(slot.get("mutation_rate")), "0.5");
}

TEST(ControlGa, RateCombinationsChangeNothingWhenRefused) {
    GaSlot slot = ga_slot();
    RealGa ga = real_ga(0.9, 0.2);
    Lend lent(slot, ga);
    // Allowed on its own, since crossover at rate 0.9 still makes new children.
    EXPECT_EQ(refusal(slot.set("mutation_rate", "0")), "done");
    // Now both would be 0. The change is made to crossover_rate, but the text names
    // `mutation_rate`, because the rule about the pair is reported under that name.
    EXPECT_EQ(refusal(slot.set("crossover_rate", "0")),
              "invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so "
              "every child would be a copy of a parent");
    // The combination is judged as a whole and the old rate stays, so a refusal can't leave the
    // running GA in a state the builder would reject.
    EXPECT_EQ(refusal(slot.get("crossover_rate")), "0.9");
    const std::string no_crossover =
        "invalid setting `mutation_rate`: mutation_rate is 0 and the crossover doesn't recombine "
        "(NoCrossover), so every child would be a copy of a parent";
    // The same rule through the operator: with mutation at 0 a crossover that doesn't recombine
    // leaves nothing but copies.
    EXPECT_EQ(refusal(slot.set("crossover", R"({"type": "none"})")), no_crossover);
    EXPECT_TRUE(ga.crossover().recombines());
    EXPECT_EQ(refusal(slot.get("crossover_rate")), "0.9");
    // Once mutation is above 0 the crossover may be removed, so the order of changes matters to a
    // caller who wants to switch from one to the other.
    EXPECT_EQ(refusal(slot.set("mutation_rate", "0.3")), "done");
    EXPECT_EQ(refusal(slot.set("crossover", R"({"type": "none"})")), "done");
    EXPECT_FALSE(ga.crossover().recombines());
    // The rule also holds from the other side: with no crossover in place, mutation can't go to 0,
    // and the text is the same as above.
    EXPECT_EQ(refusal(slot.set("mutation_rate", "0")), no_crossover);
    EXPECT_EQ(ga.mutation_rate(), 0.3);
    EXPECT_EQ(refusal(slot.set("crossover", R"({"type": "uniform"})")), "done");
    // The rate is kept apart from the operator: it has survived two changes of crossover without
    // being set again.
    EXPECT_EQ(refusal(slot.get("crossover_rate")), "0.9");
}

TEST(ControlGa, OperatorsOfAnotherKindAreRefused) {
    GaSlot slot = ga_slot();
    RealGa ga = real_ga(0.9, 1.0);
    Lend lent(slot, ga);
    // The record is valid as such, since the operator exists, but it is made for another kind of
    // genome. The text has no `invalid setting` opening and lists what fits instead.
    EXPECT_EQ(refusal(slot.set("crossover", R"({"type": "order"})")),
              "OrderCrossover doesn't work with real genomes; use SimulatedBinaryCrossover, "
              "BlendCrossover, ArithmeticCrossover, UniformCrossover, PointCrossover or "
              "NoCrossover");
    EXPECT_EQ(refusal(slot.set("mutation", R"({"type": "swap", "count": 2})")),
              "SwapMutation doesn't work with real genomes; use PolynomialMutation, "
              "GaussianMutation or UniformMutation");
    // The refused records have left the old crossover in place.
    EXPECT_TRUE(ga.crossover().recombines());
    EXPECT_EQ(refusal(slot.set("select", R"({"type": "tournament", "size": 3})")), "done");
    // The rate is written as a whole number and is accepted, as floats are everywhere in these
    // texts.
    EXPECT_EQ(refusal(slot.set("mutation", R"({"type": "gaussian", "sigma": 0.1, "rate": 1})")),
              "done");
    EXPECT_TRUE(refusal(slot.set("select", R"({"type": "tournament", "size": 3, "x": 1})"))
                    .starts_with("invalid setting `select`: "));
}

TEST(ControlGa, ReevaluateOutOfTurn) {
    GaSlot slot = ga_slot();
    RealGa ga = real_ga(0.9, 1.0);
    Lend lent(slot, ga);
    (void)ga.ask();
    // The ask above is unanswered, so a re-evaluation would mix with candidates that are still
    // out. The adapter passes the algorithm's own refusal on.
    EXPECT_EQ(refusal(slot.reevaluate()),
              "a re-evaluation can only start after a `tell` and before the next `ask`");
    // The slot does hold an algorithm, so this is of kind `value`, although the cause is again a
    // call at the wrong moment.
    EXPECT_EQ(slot.reevaluate().error().kind, Refusal::Kind::value);
}

// ---- the islands adapter --------------------------------------------------------------

using RealIslands = algorithm::islands::Islands<RealGa>;
using IslandsSlot = Slot<RealIslands, ctl::IslandsSettings<GaSettings>>;

// Four equal GAs with both rates well above 0, so a change to one island stands out against the
// others.
RealIslands four_islands() {
    std::vector<RealGa> v;
    for (int i = 0; i < 4; ++i) v.push_back(real_ga(0.9, 1.0));
    return proven(algorithm::islands::IslandsBuilder<RealGa>(std::move(v)).seed(1).build(),
                  "islands");
}

// The islands adapter wraps the adapter of a single island and hands it the part of the name after
// the slash.
IslandsSlot islands_slot() {
    return IslandsSlot(
        ctl::IslandsSettings<GaSettings>{GaSettings{brenvald::assemble::operators::real_crossover,
                                                    brenvald::assemble::operators::real_mutation}});
}

TEST(ControlIslands, NamesAddressOneIsland) {
    struct Case {
        const char* name;
        std::string answer;
    };
    const std::string twenty_nines(20, '9');
    // A name is an island number, a slash and a setting. The number may have one plus sign and
    // leading zeros, so 003 is island 3, but no minus, space or letter. The name is split at the
    // first slash, so `0/1/mutation_rate` asks island 0 for a setting called `1/mutation_rate`.
    // Without a slash the whole text is taken as a setting, and there are none for the model as a
    // whole.
    const std::vector<Case> cases{
        {"0/mutation_rate", "1.0"},
        {"+3/mutation_rate", "1.0"},
        {"003/crossover_rate", "0.9"},
        {"18446744073709551615/mutation_rate", "no island 18446744073709551615 of the 4"},
        {"4/mutation_rate", "no island 4 of the 4"},
        {"-1/mutation_rate", "no island -1 of the 4"},
        {" 1/mutation_rate", "no island  1 of the 4"},
        {"+/mutation_rate", "no island + of the 4"},
        {"++1/mutation_rate", "no island ++1 of the 4"},
        {"/mutation_rate", "no island  of the 4"},
        {"1a/mutation_rate", "no island 1a of the 4"},
        {"mutation_rate", "the algorithm has no setting `mutation_rate` to control"},
        {"0/", "the algorithm has no setting `` to control"},
        {"0/1/mutation_rate", "the algorithm has no setting `1/mutation_rate` to control"},
        {"1/crossover", "the algorithm has no setting `crossover` to control"},
    };
    IslandsSlot slot = islands_slot();
    RealIslands model = four_islands();
    EXPECT_EQ(refusal(slot.get("0/mutation_rate")), NO_CALL);
    Lend lent(slot, model);
    for (const Case& c : cases) EXPECT_EQ(refusal(slot.get(c.name)), c.answer) << c.name;
    // Twenty nines are more than 2^64 - 1 and don't fit in an integer. The refusal repeats the
    // number as written, so it can't wrap round to an island that exists.
    EXPECT_EQ(refusal(slot.get(twenty_nines + "/mutation_rate")),
              "no island " + twenty_nines + " of the 4");
}

TEST(ControlIslands, SetChangesOneIslandAndDropsTheViews) {
    IslandsSlot slot = islands_slot();
    RealIslands model = four_islands();
    Lend lent(slot, model);
    (void)model.population();
    EXPECT_EQ(refusal(slot.set("9/mutation_rate", "0.3")), "no island 9 of the 4");
    // The joined population was built by the call above. A wrong island number is refused before
    // anything is touched, so the view is still there.
    EXPECT_TRUE(model.population_built());
    EXPECT_EQ(refusal(slot.set("1/mutation_rate", "0.3")), "done");
    // The view combines the islands and could be out of date once one of them changes, so it is
    // dropped and built again when next asked for.
    EXPECT_FALSE(model.population_built());
    EXPECT_EQ(refusal(slot.get("1/mutation_rate")), "0.3");
    EXPECT_EQ(refusal(slot.get("0/mutation_rate")), "1.0");
    (void)model.population();
    EXPECT_EQ(refusal(slot.set("0/x", "1")), "the algorithm has no setting `x` to control");
    // The view goes even though the setting was refused. It is dropped as soon as the island is
    // found, before that island's adapter looks at the name; this costs a rebuild but can't leave
    // an old view.
    EXPECT_FALSE(model.population_built());
    // The island's own refusal comes back as it is, without the island's number.
    EXPECT_EQ(refusal(slot.set("2/crossover_rate", "2")),
              "invalid setting `crossover_rate`: must be between 0 and 1, got 2");
    // 34 is the length of the expected opening; the rest of the text is the parser's wording.
    EXPECT_EQ(refusal(slot.set("2/crossover_rate", "x")).substr(0, 34),
              "invalid setting `crossover_rate`: ");
    EXPECT_EQ(refusal(slot.set("3/crossover", R"({"type": "uniform"})")), "done");
    EXPECT_EQ(refusal(slot.set("3/mutation", R"({"type": "swap", "count": 2})")),
              "SwapMutation doesn't work with real genomes; use PolynomialMutation, "
              "GaussianMutation or UniformMutation");
    EXPECT_EQ(refusal(slot.set("3/select", R"({"type": "tournament", "size": 2})")), "done");
    // Unlike the settings, this goes to the model as a whole and takes no island number. No ask is
    // open, so it is accepted.
    EXPECT_EQ(refusal(slot.reevaluate()), "done");
    EXPECT_TRUE(model.reevaluating());
}

// ---- the local-search adapter ---------------------------------------------------------

using RealLs = algorithm::local_search::LocalSearch<Real, op::RealMutation>;
using LsSettings = ctl::LocalSearchSettings<op::RealMutation>;

TEST(ControlLocalSearch, NamesAndCounts) {
    auto space = proven(Real::uniform(3, {-5.0, 5.0}), "space");
    RealLs ls = proven(
        algorithm::local_search::LocalSearchBuilder<Real, op::RealMutation>(
            space, proven(op::mutate::GaussianMutation::per_gene(0.5, 0.1), "m"))
            .neighbors(8)
            .seed(1)
            .objective(fitness::Objective::Minimize)
            .build(),
        "ls");
    Slot<RealLs, LsSettings> slot(LsSettings{brenvald::assemble::operators::real_mutation});
    EXPECT_EQ(refusal(slot.get("neighbors")), NO_CALL);
    Lend lent(slot, ls);
    // The count is an integer and is shown without a decimal point.
    EXPECT_EQ(refusal(slot.get("neighbors")), "8");
    EXPECT_EQ(refusal(slot.set("neighbors", "12")), "done");
    EXPECT_EQ(refusal(slot.get("neighbors")), "12");
    EXPECT_EQ(refusal(slot.get("neighbor")), "the algorithm has no setting `neighbor` to control");
    // The operator is called `neighbor` here, not `mutation` as in the GA. It can be set but not
    // read, while the count `neighbors` allows both.
    EXPECT_EQ(refusal(slot.set("mutation", "{}")),
              "the algorithm has no setting `mutation` to control");
    EXPECT_EQ(refusal(slot.set("neighbors", "1")), "done");
    // 2^24 itself is still allowed; one more is refused.
    EXPECT_EQ(refusal(slot.set("neighbors", "16777216")), "done");
    EXPECT_EQ(refusal(slot.set("neighbors", "16777217")),
              "invalid setting `neighbors`: must be at most 16777216 (2^24), got 16777217");
    EXPECT_EQ(refusal(slot.set("neighbors", "0")), "invalid setting `neighbors`: must be at least 1");
    for (const char* text : {"8.0", "-1", "\"8\""}) {
        EXPECT_TRUE(refusal(slot.set("neighbors", text)).starts_with("invalid setting `neighbors`: "))
            << text;
    }
    // The last accepted value has outlived all the refusals after it.
    EXPECT_EQ(ls.neighbors(), 16777216u);
    // The operator goes through the same real-genome function as in the GA, so the refusal reads
    // the same.
    EXPECT_EQ(refusal(slot.set("neighbor", R"({"type": "swap", "count": 2})")),
              "SwapMutation doesn't work with real genomes; use PolynomialMutation, "
              "GaussianMutation or UniformMutation");
    EXPECT_EQ(refusal(slot.set("neighbor", R"({"type": "gaussian", "sigma": 0.2, "rate": 1})")),
              "done");
}

// ---- the continuous methods' adapters ----------------------------------------------------

TEST(ControlPso, InertiaAndAcceleration) {
    using algorithm::pso::Pso;
    Pso pso = proven(algorithm::pso::PsoBuilder(proven(Real::uniform(3, {-5.0, 5.0}), "space"),
                                                fitness::Objective::Minimize)
                         .population_size(10)
                         .seed(1)
                         .build(),
                     "pso");
    Slot<Pso, ctl::PsoSettings> slot(ctl::PsoSettings{});
    EXPECT_EQ(refusal(slot.get("inertia")), NO_CALL);
    Lend lent(slot, pso);
    EXPECT_EQ(refusal(slot.get("inertia")), "0.7298");
    // Two values of the swarm under one name, the cognitive one first and the social one second.
    EXPECT_EQ(refusal(slot.get("acceleration")), "[1.49618,1.49618]");
    struct Case {
        const char* name;
        const char* text;
        std::string answer;  // "done", the refusal, or a prefix ending in ": "
    };
    // acceleration must be a list of exactly two numbers: a single number and lists of one or
    // three are refused while reading. Those texts are checked by their opening only, because the
    // rest is the parser's wording.
    const std::vector<Case> cases = {
        {"inertia", "-0.1", "invalid setting `inertia`: must be 0 or more and finite, got -0.1"},
        {"inertia", "x", "invalid setting `inertia`: "},
        {"acceleration", "[1.5,-1]",
         "invalid setting `acceleration`: must be 0 or more and finite, got 1.5 and -1"},
        {"acceleration", "2", "invalid setting `acceleration`: "},
        {"acceleration", "[1.5]", "invalid setting `acceleration`: "},
        {"acceleration", "[1,2,3]", "invalid setting `acceleration`: "},
        {"max_velocity", "1", "the algorithm has no setting `max_velocity` to control"},
        {"Inertia", "1", "the algorithm has no setting `Inertia` to control"},
    };
    for (const Case& c : cases) {
        const std::string got = refusal(slot.set(c.name, c.text));
        if (c.answer.ends_with(": ")) {
            EXPECT_TRUE(got.starts_with(c.answer)) << c.name << " " << c.text << ": " << got;
        } else {
            EXPECT_EQ(got, c.answer) << c.name << " " << c.text;
        }
        // Checked after each row: in `[1.5,-1]` the first number is valid, but the pair is taken
        // or refused together, so the cognitive value mustn't have moved to 1.5.
        EXPECT_EQ(pso.inertia(), 0.7298);
        EXPECT_EQ(pso.cognitive(), 1.49618);
        EXPECT_EQ(pso.social(), 1.49618);
    }
    // Negative zero compares equal to 0, so it passes the check for 0 or more.
    EXPECT_EQ(refusal(slot.set("inertia", "-0.0")), "done");
    // 0 is a valid acceleration, and whole numbers are read as floats: they come back below as 2.0
    // and 0.0.
    EXPECT_EQ(refusal(slot.set("acceleration", "[2,0]")), "done");
    EXPECT_EQ(pso.cognitive(), 2.0);
    EXPECT_EQ(pso.social(), 0.0);
    EXPECT_EQ(refusal(slot.get("acceleration")), "[2.0,0.0]");
}

TEST(ControlOpenEs, LearningRateKeepsTheOptimizersState) {
    using algorithm::open_es::OpenEs;
    namespace oe = algorithm::open_es;
    // The two decay values differ from the builder's defaults of 0.9 and 0.999, so replacing the
    // optimizer by a new default one would be noticed.
    OpenEs es =
        proven(oe::OpenEsBuilder(proven(Real::uniform(3, {-5.0, 5.0}), "space"),
                                 fitness::Objective::Minimize)
                   .population_size(10)
                   .optimizer(oe::Optimizer{oe::optimizer::Adam{0.01, 0.8, 0.99}})
                   .seed(1)
                   .build(),
               "open_es");
    Slot<OpenEs, ctl::OpenEsSettings> slot(ctl::OpenEsSettings{});
    Lend lent(slot, es);
    EXPECT_EQ(refusal(slot.get("sigma")), "0.02");
    EXPECT_EQ(refusal(slot.get("learning_rate")), "0.01");
    // The rate is part of the optimizer record, so the refusal names `optimizer`, although the
    // control name is `learning_rate`.
    EXPECT_EQ(refusal(slot.set("learning_rate", "0")),
              "invalid setting `optimizer`: the learning rate must be greater than 0 and finite, "
              "got 0");
    EXPECT_EQ(refusal(slot.set("sigma", "0")),
              "invalid setting `sigma`: must be greater than 0 and finite, got 0");
    // The text must be a single number; a list fails while reading, before the range is checked.
    EXPECT_TRUE(refusal(slot.set("sigma", "[0.1]")).starts_with("invalid setting `sigma`: "));
    EXPECT_EQ(refusal(slot.get("sigma")), "0.02");
    EXPECT_EQ(refusal(slot.set("learning_rate", "0.5")), "done");
    EXPECT_EQ(refusal(slot.set("sigma", "0.05")), "done");
    EXPECT_EQ(refusal(slot.get("sigma")), "0.05");
    // std::get also proves that the optimizer is still Adam, since it throws if the variant holds
    // another type. Only the learning rate has changed.
    const auto& adam = std::get<oe::optimizer::Adam>(es.optimizer());
    EXPECT_EQ(adam.learning_rate, 0.5);
    EXPECT_EQ(adam.beta1, 0.8);
    EXPECT_EQ(adam.beta2, 0.99);
    EXPECT_EQ(refusal(slot.get("inertia")), "the algorithm has no setting `inertia` to control");
}

TEST(ControlEsAndCmaes, OfferNoName) {
    auto space = proven(Real::uniform(3, {-5.0, 5.0}), "space");
    auto es = proven(algorithm::es::EsBuilder(space, fitness::Objective::Minimize)
                         .parents(2)
                         .offspring(6)
                         .seed(1)
                         .build(),
                     "es");
    auto cmaes = proven(
        algorithm::cmaes::CmaesBuilder(space, fitness::Objective::Minimize).seed(1).build(),
        "cmaes");
    Slot<algorithm::es::Es, ctl::EsSettings> es_slot(ctl::EsSettings{});
    Slot<algorithm::cmaes::Cmaes, ctl::CmaesSettings> cmaes_slot(ctl::CmaesSettings{});
    EXPECT_EQ(refusal(es_slot.get("sigma")), NO_CALL);
    // Two slots can be lent at the same time, each with an algorithm of its own.
    Lend lent_es(es_slot, es);
    Lend lent_cmaes(cmaes_slot, cmaes);
    for (const char* name : {"sigma", "initial_step", "", "population_size"}) {
        const std::string text = std::string("the algorithm has no setting `") + name + "` to control";
        EXPECT_EQ(refusal(es_slot.get(name)), text);
        // The text isn't JSON, yet the name is what gets refused: a name is looked up before its
        // text is read.
        EXPECT_EQ(refusal(es_slot.set(name, "not json")), text);
        EXPECT_EQ(refusal(cmaes_slot.get(name)), text);
        EXPECT_EQ(refusal(cmaes_slot.set(name, "0.1")), text);
    }
}

}  // namespace

namespace {

TEST(ControlDe, StrategyAndControl) {
    namespace de = algorithm::de;
    de::De d = proven(de::DeBuilder(proven(Real::uniform(3, {-5.0, 5.0}), "space"),
                                    fitness::Objective::Minimize)
                          .population_size(10)
                          .strategy(de::CurrentToPBest{0.05, 1})
                          .control(de::Fixed{0.5, 0.9})
                          .seed(1)
                          .build(),
                      "de");
    Slot<de::De, ctl::DeSettings> slot(ctl::DeSettings{});
    EXPECT_EQ(refusal(slot.get("strategy")), NO_CALL);
    Lend lent(slot, d);
    // Fields come back in byte order, `archive` before `p`, and the archive given as 1 is shown as
    // 1.0.
    EXPECT_EQ(refusal(slot.get("strategy")), R"({"archive":1.0,"p":0.05})");
    EXPECT_EQ(refusal(slot.get("control")), R"({"cr":0.9,"f":0.5})");
    EXPECT_EQ(refusal(slot.get("Strategy")), "the algorithm has no setting `Strategy` to control");
    EXPECT_EQ(refusal(slot.get("archive")), "the algorithm has no setting `archive` to control");
    struct Case {
        const char* name;
        const char* text;
        std::string answer;  // the refusal, or a prefix ending in ": "
    };
    // No record has a type tag, so the set of fields decides the kind: p or max_p for a strategy;
    // f, min_f, c or memory for a control. An unknown field therefore matches nothing, and the
    // column in the text is that of the closing brace, 27 and 7. A bare rand1 lacks its quotes and
    // isn't JSON. A record that can be read but has a value out of range is refused under the
    // field's own name, such as `strategy.p`.
    const std::vector<Case> refused = {
        {"strategy", "rand1", "invalid setting `strategy`: "},
        {"strategy", R"({"p":0.1,"archive":1,"x":1})",
         "invalid setting `strategy`: data did not match any variant of untagged enum DeStrategy "
         "at line 1 column 27"},
        {"strategy", R"({"p":0,"archive":1})",
         "invalid setting `strategy.p`: must be greater than 0 and at most 1, got 0"},
        {"strategy", R"({"p":0.2,"archive":-1})",
         "invalid setting `strategy.archive`: must be 0 or more and finite, got -1"},
        {"strategy", R"({"max_p":2,"archive":1})",
         "invalid setting `strategy.max_p`: must be greater than 0 and at most 1, got 2"},
        {"control", R"({"min_f":0.9,"max_f":0.5,"cr":0.5})",
         "invalid setting `control.f`: must be 0 < min_f <= max_f <= 2, got 0.9 and 0.5"},
        {"control", R"({"memory":0})", "invalid setting `control.memory`: must be at least 1"},
        {"control", R"({"memory":16777217})",
         "invalid setting `control.memory`: must be at most 16777216 (2^24), got 16777217"},
        {"control", R"({"f":0,"cr":0.5})",
         "invalid setting `control.f`: must be greater than 0 and at most 2, got 0"},
        {"control", R"({"f":1,"cr":2.5})",
         "invalid setting `control.cr`: must be between 0 and 1, got 2.5"},
        {"control", R"({"c":0})", "invalid setting `control.c`: must be greater than 0 and at most 1, got 0"},
        {"control", R"({"q":1})",
         "invalid setting `control`: data did not match any variant of untagged enum DeControl at "
         "line 1 column 7"},
        {"F", "1", "the algorithm has no setting `F` to control"},
    };
    for (const Case& c : refused) {
        const std::string got = refusal(slot.set(c.name, c.text));
        if (c.answer.ends_with(": ")) {
            EXPECT_TRUE(got.starts_with(c.answer)) << c.name << " " << c.text << ": " << got;
        } else {
            EXPECT_EQ(got, c.answer) << c.name << " " << c.text;
        }
        // Both settings are read after each row, so a refusal may disturb neither the one
        // addressed nor the other.
        EXPECT_EQ(refusal(slot.get("strategy")), R"({"archive":1.0,"p":0.05})");
        EXPECT_EQ(refusal(slot.get("control")), R"({"cr":0.9,"f":0.5})");
    }
    // Pairs of the text that is set and the text read back. Named strategies return as quoted
    // names; records return with sorted fields and with floats, so 2 becomes 2.0.
    const std::vector<std::pair<const char*, const char*>> changes = {
        {R"("rand1")", R"("rand1")"},
        {R"("best1")", R"("best1")"},
        {R"({"archive":2,"max_p":0.3})", R"({"archive":2.0,"max_p":0.3})"},
        {R"({"p":0.1,"archive":0})", R"({"archive":0.0,"p":0.1})"},
    };
    for (const auto& [text, shown] : changes) {
        EXPECT_EQ(refusal(slot.set("strategy", text)), "done") << text;
        EXPECT_EQ(refusal(slot.get("strategy")), shown);
    }
    // One row for each kind of control record. The memory size is an integer and stays 5, while f
    // and cr turn into 2.0 and 1.0. The order of the rows matters for the check at the end.
    const std::vector<std::pair<const char*, const char*>> controls = {
        {R"({"min_f":0.4,"max_f":0.9,"cr":0.5})", R"({"cr":0.5,"max_f":0.9,"min_f":0.4})"},
        {R"({"c":0.2})", R"({"c":0.2})"},
        {R"({"memory":5})", R"({"memory":5})"},
        {R"({"cr":1,"f":2})", R"({"cr":1.0,"f":2.0})"},
    };
    for (const auto& [text, shown] : controls) {
        EXPECT_EQ(refusal(slot.set("control", text)), "done") << text;
        EXPECT_EQ(refusal(slot.get("control")), shown);
    }
    // The last control set was a fixed one, but the memory still has the 5 entries of the row
    // before: changing to a control without a memory doesn't clear it.
    EXPECT_EQ(d.memory().size(), 5u);
}

}  // namespace

}  // namespace test_control
