#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "config/run.hpp"
#include "core/run_settings.hpp"

using namespace brenvald;
using binding::run::duration_of;
using binding::run::stop_condition;
using engine::Duration;
using engine::StopReason;

namespace {

config::Stop stop_of(std::string_view json) {
    std::string root = R"({"genome": {"type": "binary", "length": 4}, "algorithm": {"type": "ga",)"
                       R"( "population_size": 4, "select": {"type": "random"}, "crossover": )"
                       R"({"type": "uniform"}, "mutate": {"type": "bit_flip", "rate": 0.5}},)"
                       R"( "objectives": ["maximize"], "stop": )";
    root += json;
    root += "}";
    auto run = config::read_run(root);
    EXPECT_TRUE(run) << (run ? "" : config::message(run.error()));
    return run->stop;
}

std::string refusal(std::string_view json, bool single = true) {
    auto s = stop_condition(stop_of(json), single);
    return s ? "" : s.error();
}

engine::Progress at(std::uint64_t generations, std::uint64_t evaluations) {
    engine::Progress p;
    p.generations = generations;
    p.evaluations = evaluations;
    return p;
}

}  // namespace

TEST(RunSettings, SecondsBecomeADurationWithoutOverflow) {
    struct Case {
        double seconds;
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

TEST(RunSettings, SecondsWithoutADuration) {
    const std::string negative = "cannot convert float seconds to Duration: value is negative";
    const std::string big =
        "cannot convert float seconds to Duration: value is either too big or NaN";
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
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

TEST(RunSettings, StopRefusalsInSettingsOrder) {
    struct Case {
        const char* stop;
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
    auto s = stop_condition(stop_of(R"({"evaluations": 50, "generations": 10, "seconds": 0})"), true);
    ASSERT_TRUE(s);
    // Generations is tested before evaluations when both hold.
    EXPECT_EQ(s->check(at(10, 50)), StopReason::Generations);
    EXPECT_EQ(s->check(at(1, 50)), StopReason::Evaluations);
    // A time of 0 holds at once.
    EXPECT_EQ(s->check(at(1, 1)), StopReason::Time);
    auto one = stop_condition(stop_of(R"({"generations": 2})"), true);
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->check(at(1, 0)));
    EXPECT_EQ(one->check(at(2, 0)), StopReason::Generations);
}

TEST(RunSettings, SingleObjective) {
    using fitness::Objective;
    EXPECT_EQ(*binding::run::single_objective(std::vector{Objective::Minimize}),
              Objective::Minimize);
    for (std::size_t n : {0, 2, 3}) {
        std::vector<Objective> objectives(n, Objective::Maximize);
        EXPECT_EQ(binding::run::single_objective(objectives).error(),
                  "this algorithm optimizes one objective, not " + std::to_string(n) +
                      "; use Nsga2, Nsga3, Spea2, Moead or SmsEmoa for several");
    }
    std::vector<config::Objective> settings{config::Objective::maximize,
                                            config::Objective::minimize};
    EXPECT_EQ(binding::run::directions(settings),
              (std::vector{Objective::Maximize, Objective::Minimize}));
}
