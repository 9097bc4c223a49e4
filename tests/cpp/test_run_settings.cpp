/*
 * Checks how run settings read from JSON become engine objects: stop conditions, objective lists,
 * and genetic and local search algorithms. The helpers splice a fragment into an otherwise valid
 * document, pass it through config::read_run and hand the parsed part to a builder. A builder that
 * can refuse returns either a value or an error text, and the tests compare that text word for
 * word. Several inputs hold two mistakes at once, because the order in which mistakes are reported
 * is itself pinned down here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "config/run.hpp"
#include "methods/ga/builder.hpp"
#include "methods/local_search/builder.hpp"
#include "assemble/stop_and_objectives.hpp"

namespace test_run_settings {

using namespace brenvald;
using brenvald::assemble::builders::duration_of;
using brenvald::assemble::builders::stop_condition;
using engine::Duration;
using engine::StopReason;

namespace {

// Everything except the stop object is fixed and valid, so a parse failure points to `json`.
// Values out of range, such as a stagnation of 0, have to get through the parser, since the tests
// expect stop_condition to be the one that refuses them.
config::Stop stop_of(std::string_view json) {
    std::string root = R"({"genome": {"type": "binary", "length": 4}, "algorithm": {"type": "ga",)"
                       R"( "population_size": 4, "select": {"type": "random"}, "crossover": )"
                       R"({"type": "uniform"}, "mutate": {"type": "bit_flip", "rate": 0.5}},)"
                       R"( "objectives": ["maximize"], "stop": )";
    // Appended in steps because `json` is a string_view, which += accepts.
    root += json;
    root += "}";
    auto run = config::read_run(root);
    // ASSERT_TRUE can't be used here: it returns without a value, which doesn't compile in a
    // function that returns config::Stop.
    EXPECT_TRUE(run) << (run ? "" : config::message(run.error()));
    return run->stop;
}

// An accepted setting gives "", so a test that expects a message also fails when the setting is
// let through. `single` tells stop_condition whether the run has one objective, which a target
// needs.
std::string refusal(std::string_view json, bool single = true) {
    auto s = stop_condition(stop_of(json), single);
    return s ? "" : s.error();
}

// Other members of Progress keep their initial state, so generation and evaluation limits can be
// checked without running an algorithm.
engine::Progress at(std::uint64_t generations, std::uint64_t evaluations) {
    engine::Progress p;
    p.generations = generations;
    p.evaluations = evaluations;
    return p;
}

}  // namespace

// Fractions round to the nearest nanosecond: 1.5e-10 s is 0.15 ns and becomes 0, while
// 0.9999999999 s is 999999999.9 ns and has to carry into the seconds. Negative zero counts as
// zero, not as a negative time.
TEST(RunSettings, SecondsBecomeADurationWithoutOverflow) {
    struct Case {
        double seconds;
        // Whole seconds, then nanoseconds. The seconds need the full unsigned 64-bit range: 1e19
        // is already above the signed maximum of about 9.22e18.
        Duration expected;
    } cases[] = {
        {0.0, {0, 0}},
        {-0.0, {0, 0}},
        {2.5, {2, 500000000}},
        {1e-9, {0, 1}},
        {0.9999999999, {1, 0}},  // rounds up into the next second
        {1.5e-10, {0, 0}},
        {1e19, {10000000000000000000u, 0}},
        {18446744073709549568.0, {18446744073709549568u, 0}},  // the last double below 2^64
    };
    for (const auto& c : cases) {
        auto d = duration_of(c.seconds);
        ASSERT_TRUE(d) << c.seconds;
        EXPECT_EQ(*d, c.expected) << c.seconds;
    }
}

// The sign is judged before rounding: -1e-300 would round to 0 ns, yet it is refused as negative,
// and so is minus infinity. The upper limit is exclusive, so 2^64 itself is too big, and NaN
// shares that message.
TEST(RunSettings, SecondsWithoutADuration) {
    const std::string negative = "cannot convert float seconds to Duration: value is negative";
    const std::string big =
        "cannot convert float seconds to Duration: value is either too big or NaN";
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        // A reference, so the two strings above must outlive the table.
        const std::string& reason;
    } cases[] = {{-1.0, negative},     {-1e-300, negative},
                 {-inf, negative},     {18446744073709551616.0, big},
                 {1e30, big},          {inf, big},
                 {std::nan(""), big}};
    for (const auto& c : cases) {
        auto d = duration_of(c.seconds);
        ASSERT_FALSE(d) << c.seconds;
        EXPECT_EQ(d.error(), c.reason) << c.seconds;
    }
}

// Where two settings are wrong, the first in the fixed order is reported: target before
// stagnation, and time before stagnation. With two or more objectives a target is refused even
// beside a valid generations limit. The JSON key is `seconds`, but messages call it `time`, and
// 1e30 is printed with all its digits instead of an exponent.
TEST(RunSettings, StopRefusalsInSettingsOrder) {
    struct Case {
        const char* stop;
        // Passed on to stop_condition; false stands for a run with several objectives.
        bool single;
        const char* message;
    } cases[] = {
        {"{}", true,
         "a run needs a stop condition: generations, evaluations, target, time or stagnation"},
        {R"({"stagnation": 0})", true, "`stagnation` must be at least 1 generation"},
        {R"({"seconds": -1})", true,
         "`time` of -1 seconds: cannot convert float seconds to Duration: value is negative"},
        {R"({"seconds": 1e30})", true,
         "`time` of 1000000000000000000000000000000 seconds: cannot convert float seconds to "
         "Duration: value is either too big or NaN"},
        {R"({"target": 0.5})", false, "`target` needs a single objective"},
        {R"({"generations": 3, "target": 0.5})", false, "`target` needs a single objective"},
        {R"({"target": 1.0, "stagnation": 0})", false, "`target` needs a single objective"},
        {R"({"seconds": -2, "stagnation": 0})", true,
         "`time` of -2 seconds: cannot convert float seconds to Duration: value is negative"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.stop, c.single), c.message) << c.stop;
}

TEST(RunSettings, StopConditionsJoinInSettingsOrder) {
    // The JSON names evaluations first, so the result below can't come from the order of the keys
    // in the document.
    auto s = stop_condition(stop_of(R"({"evaluations": 50, "generations": 10, "seconds": 0})"), true);
    ASSERT_TRUE(s);
    // Generations is tested before evaluations when both hold.
    EXPECT_EQ(s->check(at(10, 50)), StopReason::Generations);
    // The time of 0 holds here as well, so this also shows that evaluations are tested before
    // time. Generations stay out of it, as 1 is below 10.
    EXPECT_EQ(s->check(at(1, 50)), StopReason::Evaluations);
    // A time of 0 holds at once.
    EXPECT_EQ(s->check(at(1, 1)), StopReason::Time);
    // With one condition set, the others must stay inactive. The limit is inclusive: generation 1
    // goes on and generation 2 stops.
    auto one = stop_condition(stop_of(R"({"generations": 2})"), true);
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->check(at(1, 0)));
    EXPECT_EQ(one->check(at(2, 0)), StopReason::Generations);
}

// One objective is returned as it is, and any other count tried here is an error that names the
// count. An empty list is refused with the same wording as a list that is too long.
TEST(RunSettings, SingleObjective) {
    using fitness::Objective;
    EXPECT_EQ(*brenvald::assemble::builders::single_objective(std::vector{Objective::Minimize}),
              Objective::Minimize);
    for (std::size_t n : {0, 2, 3}) {
        std::vector<Objective> objectives(n, Objective::Maximize);
        EXPECT_EQ(brenvald::assemble::builders::single_objective(objectives).error(),
                  "this algorithm optimizes one objective, not " + std::to_string(n) +
                      "; use Nsga2, Nsga3, Spea2, Moead or SmsEmoa for several");
    }
    // Two different values are used so that a swapped order or a mixed-up mapping between the two
    // Objective enums would show.
    std::vector<config::Objective> settings{config::Objective::maximize,
                                            config::Objective::minimize};
    EXPECT_EQ(brenvald::assemble::builders::directions(settings),
              (std::vector{Objective::Maximize, Objective::Minimize}));
}

namespace {

namespace ga = brenvald::algorithm::ga;
namespace ls = brenvald::algorithm::local_search;
using brenvald::assemble::builders::Checked;
using Objectives = std::vector<fitness::Objective>;

// Both arguments are pasted in as raw JSON, so each must be a complete object. The document always
// asks for one minimized objective; tests that need another count pass their own list straight to
// the builder.
config::Run run_of(std::string_view genome, std::string_view algorithm) {
    std::string root = "{\"genome\": ";
    root += genome;
    root += ", \"algorithm\": ";
    root += algorithm;
    root += R"(, "objectives": ["minimize"], "stop": {"generations": 1}})";
    auto run = config::read_run(root);
    EXPECT_TRUE(run) << (run ? "" : config::message(run.error()));
    // Moves the result out of the local `run`, which isn't used again.
    return std::move(*run);
}

// The genome text must agree with the representation that the tests construct by hand: two genes
// in 0 to 1 here, and length 5 for the permutation below. The builders receive the hand-made one.
const char* REAL = R"({"type": "real", "bounds": [[0, 1], [0, 1]]})";
const char* PERMUTATION = R"({"type": "permutation", "length": 5})";

// `extra` goes in after the last member, so it must be empty or begin with a comma; the closing
// brace is added here. Selection and crossover can be replaced to plant a mistake, while the
// mutation stays a valid one for real genomes.
std::string ga_record(std::string_view extra, std::string_view crossover = R"({"type": "uniform"})",
                      std::string_view select = R"({"type": "tournament", "size": 3})") {
    std::string s = R"({"type": "ga", "population_size": 10, "select": )";
    s += select;
    s += R"(, "crossover": )";
    s += crossover;
    s += R"(, "mutate": {"type": "gaussian", "sigma": 0.1, "rate": 1.0})";
    s += extra;
    return s + "}";
}

// Takes settings through the parser and on into build_ga for a two-gene real genome. `objectives`
// bypasses the document, which lets a test try zero, two or three of them with the same settings.
Checked<ga::Ga<genome::real::Real, op::RealCrossover, op::RealMutation>> real_ga(
    std::string_view algorithm, const Objectives& objectives = {fitness::Objective::Minimize}) {
    config::Run r = run_of(REAL, algorithm);
    return brenvald::assemble::builders::build_ga<genome::real::Real, op::RealCrossover,
                                                  op::RealMutation>(
        *genome::real::Real::make(std::vector<genome::real::Range>{{0, 1}, {0, 1}}),
        std::get<config::Ga>(std::move(r.algorithm)), objectives,
        brenvald::assemble::operators::real_crossover,
        brenvald::assemble::operators::real_mutation);
}

}  // namespace

// Leaving a setting out must give the default, and writing it must override that default. The
// second build sets mutation_rate to 0.25 while the operator's own "rate" stays 1.0, which shows
// that the two are separate values.
TEST(RunSettings, GaDefaults) {
    auto built = real_ga(ga_record(""));
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->crossover_rate(), 0.9);
    EXPECT_EQ(built->mutation_rate(), 1.0);
    EXPECT_EQ(built->scheme(), ga::Scheme(ga::scheme::Generational{1}));
    EXPECT_FALSE(built->parallel_breeding());
    auto set = real_ga(ga_record(R"(, "seed": 7, "crossover_rate": 0.5, "mutation_rate": 0.25,)"
                                 R"( "scheme": {"type": "mu_plus_lambda", "lambda": 4},)"
                                 R"( "parallel_breeding": true)"));
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(set->seed(), 7u);
    EXPECT_EQ(set->crossover_rate(), 0.5);
    EXPECT_EQ(set->mutation_rate(), 0.25);
    EXPECT_EQ(set->scheme(), ga::Scheme(ga::scheme::MuPlusLambda{4}));
    EXPECT_TRUE(set->parallel_breeding());
}

// Pins the order of checks in build_ga. Initial genomes come before the crossover kind, and both
// crossover and selection come before the objective count: the second and third cases also pass
// two objectives, yet the operator is what gets reported.
TEST(RunSettings, GaRefusalsInOrder) {
    const Objectives two{fitness::Objective::Minimize, fitness::Objective::Minimize};
    // Taken from any_select itself, so the test demands that build_ga passes the operator's
    // message on unchanged, whatever its wording.
    const std::string bad_select =
        brenvald::assemble::operators::any_select(
            std::get<config::Ga>(run_of(REAL, ga_record("", R"({"type": "uniform"})",
                                                        R"({"type": "tournament", "size": 0})"))
                                     .algorithm)
                .select)
            .error();
    // In the last case each rate is 0, which is refused only as a pair; the message names
    // mutation_rate alone as the invalid setting.
    struct Case {
        std::string algorithm;
        Objectives objectives;
        std::string message;
    } cases[] = {
        {ga_record(R"(, "initial_genomes": [{"nodes": [{"Primitive": 0}]}])",
                   R"({"type": "order"})"),
         {fitness::Objective::Minimize},
         "invalid setting `initial_genomes`: row 0: a tree, but the genome is bv.Real"},
        {ga_record("", R"({"type": "order"})"), two,
         "OrderCrossover doesn't work with real genomes; use SimulatedBinaryCrossover, "
         "BlendCrossover, ArithmeticCrossover, UniformCrossover, PointCrossover or NoCrossover"},
        {ga_record("", R"({"type": "uniform"})", R"({"type": "tournament", "size": 0})"), two,
         bad_select},
        {ga_record(""), {}, "this algorithm optimizes one objective, not 0; use Nsga2, Nsga3, "
                            "Spea2, Moead or SmsEmoa for several"},
        {ga_record(""), {fitness::Objective::Maximize, fitness::Objective::Minimize,
                         fitness::Objective::Minimize},
         "this algorithm optimizes one objective, not 3; use Nsga2, Nsga3, Spea2, Moead or "
         "SmsEmoa for several"},
        {ga_record(R"(, "crossover_rate": 0, "mutation_rate": 0)"), {fitness::Objective::Minimize},
         "invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so every "
         "child would be a copy of a parent"},
    };
    for (const auto& c : cases) {
        auto built = real_ga(c.algorithm, c.objectives);
        ASSERT_FALSE(built) << c.algorithm;
        EXPECT_EQ(built.error(), c.message) << c.algorithm;
    }
    // Guards the comparison above, which would mean little if the expected text were empty.
    EXPECT_FALSE(bad_select.empty());
}

// No scheme is given, so the default of one elite applies. Elitism must stay below the population
// size, and 1 is not less than 1, so the default itself is refused and the message names a setting
// the document never wrote.
TEST(RunSettings, GaOfOnePersonRefusesTheDefaultElitism) {
    config::Run r = run_of(PERMUTATION, R"({"type": "ga", "population_size": 1, "select": )"
                                        R"({"type": "random"}, "crossover": {"type": "order"},)"
                                        R"( "mutate": {"type": "swap", "count": 1}})");
    auto built = brenvald::assemble::builders::build_ga<genome::permutation::Permutation,
                                                        op::OrderCrossovers, op::OrderMutation>(
        *genome::permutation::Permutation::make(5), std::get<config::Ga>(std::move(r.algorithm)),
        Objectives{fitness::Objective::Minimize}, brenvald::assemble::operators::order_crossovers,
        brenvald::assemble::operators::order_mutation);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(),
              "invalid setting `scheme`: elitism must be less than the population size 1, got 1");
}

TEST(RunSettings, LocalSearch) {
    // Same path as real_ga, but for a permutation of length 5. The objectives again bypass the
    // document.
    auto build = [](std::string_view algorithm, const Objectives& objectives) {
        config::Run r = run_of(PERMUTATION, algorithm);
        return brenvald::assemble::builders::build_local_search<genome::permutation::Permutation,
                                                                op::OrderMutation>(
            *genome::permutation::Permutation::make(5),
            std::get<config::algorithm::LocalSearch>(std::move(r.algorithm)), objectives,
            brenvald::assemble::operators::order_mutation);
    };
    // Only the neighbor move is given, so the neighbor count and the acceptance rule come from
    // defaults.
    auto plain = build(R"({"type": "local_search", "neighbor": {"type": "swap", "count": 1}})",
                       {fitness::Objective::Minimize});
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->neighbors(), 1u);
    EXPECT_EQ(plain->acceptance(), ls::Acceptance(ls::acceptance::NotWorse{}));
    auto set = build(R"({"type": "local_search", "neighbor": {"type": "swap", "count": 1}, "neighbors": 4,)"
                     R"( "acceptance": {"type": "tabu", "tenure": 3}, "seed": 2})",
                     {fitness::Objective::Minimize});
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(set->neighbors(), 4u);
    EXPECT_EQ(set->acceptance(), ls::Acceptance(ls::acceptance::Tabu{3}));
    const Objectives two{fitness::Objective::Minimize, fitness::Objective::Minimize};
    // The neighbour move is checked before the objective count.
    EXPECT_EQ(build(R"({"type": "local_search", "neighbor": {"type": "gaussian", "sigma": 1,)"
                    R"( "rate": 1}})", two)
                  .error(),
              "GaussianMutation doesn't work with permutation genomes; use SwapMutation, "
              "InversionMutation, InsertionMutation or ScrambleMutation");
    // Same two objectives with a move that suits permutations, so the objective count is now what
    // gets reported.
    EXPECT_EQ(build(R"({"type": "local_search", "neighbor": {"type": "swap", "count": 1}})", two).error(),
              "this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, Spea2, Moead or "
              "SmsEmoa for several");
    // A count of 0 passes the parser and is refused by the builder.
    EXPECT_EQ(build(R"({"type": "local_search", "neighbor": {"type": "swap", "count": 1}, "neighbors": 0})",
                    {fitness::Objective::Minimize})
                  .error(),
              "invalid setting `neighbors`: must be at least 1");
}
// The population exists as soon as the algorithm is built, before any step is run. Its size comes
// from the settings, and the genes per individual from the bounds of the representation.
TEST(RunSettings, GaKeepsTheRepresentation) {
    auto built = real_ga(ga_record(""));
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->representation().bounds().size(), 2u);
    // ASSERT, because the loop below would pass without checking anything if the population were
    // empty.
    ASSERT_EQ(built->population().size(), 10u);
    for (const auto& ind : built->population()) EXPECT_EQ(ind.genome.genes.size(), 2u);
}

}  // namespace test_run_settings
