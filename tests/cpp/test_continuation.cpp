// The staged continuation over first-order descent: the builder's checks,
// stages ended by the inner method or by their budget, the callbacks, keep
// modes, the out-of-turn refusal, and the saved state with its resume.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "methods/continuation/algorithm.hpp"
#include "methods/first_order/algorithm.hpp"
#include "continuous_support.hpp"
#include "engine/engine.hpp"
#include "serial_check.hpp"

namespace test_continuation {

namespace {

using namespace brenvald;
using algorithm::continuation::Continuation;
using algorithm::continuation::ContinuationBuilder;
using algorithm::continuation::Keep;
using algorithm::continuation::Stage;
using algorithm::continuation::StageEnd;
using algorithm::first_order::FirstOrder;
using algorithm::first_order::FirstOrderBuilder;
namespace step_ = algorithm::first_order::step;
namespace source = gradient::source;
using continuous_support::space;
using fitness::Objective;
using genome::real::Reals;

using Builder = ContinuationBuilder<FirstOrder>;
using Cont = Continuation<FirstOrder>;

// x^2 (or x) with its gradient.
struct Smooth final : engine::FitnessFunction<Reals> {
    // Picks the shape of both the value and the gradient. For x the slope is 1 everywhere, so
    // descent finds no flat point; for x^2 it shrinks towards 0 at the minimum.
    bool linear = false;
    engine::Value evaluate(const Reals& g) const override {
        return engine::Value::of_score(linear ? g[0] : g[0] * g[0]);
    }
    // Has to agree with evaluate_with, which can fill in a gradient. Cases that work without an
    // engine pass the same triple to prepare themselves.
    engine::Provided provides() const override { return {0, true, false}; }
    engine::Value evaluate_with(const Reals& g, const engine::extras::Extras& s) const override {
        // The gradient is written only when the caller asked for it.
        if (s.gradient) (*s.gradient)[0] = linear ? 1.0 : 2.0 * g[0];
        return evaluate(g);
    }
};

// With step 0.25 and gradient 2x, each step gives x - 0.25 * 2x = x / 2. From 1.0 the points are
// 0.5, 0.25 and so on, exact powers of two, which allows an exact comparison of the final fitness.
FirstOrder quadratic_inner() {
    return proven(FirstOrderBuilder(space(1, -2, 2), Objective::Minimize, step_::Gradient{0.25})
                      .gradients(source::Supplied{})
                      .initial_genome(Reals({1.0}))
                      .seed(1)
                      .build(),
                  "inner");
}

// On the function x the default step moves the point by -1e-3 a generation. The bound at -1e9
// stays out of reach, so a stage ends by its budget or not at all.
FirstOrder linear_inner(algorithm::first_order::Step s = step_::Gradient{1e-3}) {
    return proven(FirstOrderBuilder(space(1, -1e9, 1e9), Objective::Minimize, s)
                      .gradients(source::Supplied{})
                      .initial_genome(Reals({0.0}))
                      .seed(1)
                      .build(),
                  "inner");
}

// Shared by pointer because the closures move into the engine with the method, and the case still
// has to read what they saw.
struct Calls {
    std::vector<std::uint64_t> started;
    std::vector<Stage> finished;
};

// Leaves stages, budget and keep mode to the caller. Methods built with the same Calls write into
// the same lists.
Builder with_calls(FirstOrder inner, std::shared_ptr<Calls> calls) {
    return Builder(std::move(inner))
        .on_stage([calls](std::uint64_t i, FirstOrder&) -> Status {
            calls->started.push_back(i);
            return {};
        })
        .on_stage_finished(
            [calls](const Stage& s, const FirstOrder&) { calls->finished.push_back(s); });
}

engine::RunEnd<engine::Outcome<Reals>> run(engine::Engine<Reals>& e) { return e.run(); }

// The engine takes over both the method and the function, so a case reads the method back through
// e.algorithm() and a cast to Cont. The default limit of 1000 lies above what the stages here use;
// it ends a run only where a case passes a smaller one.
engine::Engine<Reals> engine_of(Cont c, bool linear, std::uint64_t generations = 1000) {
    auto f = std::make_unique<Smooth>();
    f->linear = linear;
    engine::Engine<Reals> e(std::make_unique<Cont>(std::move(c)), std::move(f));
    return std::move(e).stop_when(engine::stop::Stop::generations(generations));
}

TEST(ContinuationBuilder, ChecksInOrder) {
    auto text = [](Builder&& b) {
        auto r = std::move(b).build();
        return r ? std::string("built") : r.error().text();
    };
    auto calls = std::make_shared<Calls>();
    // The first three builders carry later faults too, so the text shows the order: presence of
    // stages, its value, the budget, then on_stage.
    EXPECT_EQ(text(Builder(quadratic_inner()).generations(0)), "missing setting `stages`");
    EXPECT_EQ(text(Builder(quadratic_inner()).stages(0).generations(0)),
              "invalid setting `stages`: must be at least 1, got 0");
    EXPECT_EQ(
        text(Builder(quadratic_inner()).stages(1).generations(0)),
        "invalid setting `generations`: a stage's budget must be at least 1 generation, got 0");
    EXPECT_EQ(text(Builder(quadratic_inner()).stages(1)), "missing setting `on_stage`");
    // 10^15 stages must build, so nothing may be reserved per stage up front. The budget is
    // absent, which is allowed.
    EXPECT_EQ(text(with_calls(quadratic_inner(), calls).stages(1'000'000'000'000'000ull)), "built");
}

TEST(Continuation, OneStageBehavesLikeTheInnerMethod) {
    auto calls = std::make_shared<Calls>();
    auto e = engine_of(proven(with_calls(quadratic_inner(), calls).stages(1).build(), "c"), false);
    auto out = run(e);
    ASSERT_TRUE(out.has_value()) << out.error().text();
    // After 21 halvings x is 2^-21. The starting point costs an evaluation of its own, hence 22.
    EXPECT_EQ(out->generations, 21u);
    EXPECT_EQ(out->evaluations, 22u);
    EXPECT_EQ(out->reason, engine::StopReason::Converged);
    EXPECT_EQ(calls->started, std::vector<std::uint64_t>{0});
    ASSERT_EQ(calls->finished.size(), 1u);
    const Stage& s = calls->finished[0];
    EXPECT_EQ(s.index, 0u);
    EXPECT_EQ(s.generations, 21u);
    EXPECT_EQ(s.evaluations, 22u);
    // The square of 2^-21, that is 2^-42, exactly.
    EXPECT_EQ(s.best_fitness.value(), 2.2737367544323206e-13);
    EXPECT_EQ(s.end, StageEnd::Finished);
    EXPECT_EQ(dynamic_cast<const Cont&>(e.algorithm()).records().size(), 1u);
}

TEST(Continuation, BudgetedStagesOfAMethodThatNeverConverges) {
    auto calls = std::make_shared<Calls>();
    auto e = engine_of(
        proven(with_calls(linear_inner(), calls).stages(3).generations(5).build(), "c"), true);
    auto out = run(e);
    ASSERT_TRUE(out.has_value()) << out.error().text();
    // Three stages of 5 generations make 15. Each stage evaluates its starting point again before
    // it steps, so it costs 5 + 1 = 6 evaluations and the run 18, not 16.
    EXPECT_EQ(out->generations, 15u);
    EXPECT_EQ(out->evaluations, 18u);
    // Running out of stages is reported as convergence, although each stage ended by its budget.
    EXPECT_EQ(out->reason, engine::StopReason::Converged);
    EXPECT_EQ(calls->started, (std::vector<std::uint64_t>{0, 1, 2}));
    ASSERT_EQ(calls->finished.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls->finished[i].index, i);
        EXPECT_EQ(calls->finished[i].generations, 5u);
        EXPECT_EQ(calls->finished[i].evaluations, 6u);
        EXPECT_EQ(calls->finished[i].end, StageEnd::Generations);
    }
}

TEST(Continuation, AStopMidStageLeavesTheFinishedRecordsOnly) {
    auto calls = std::make_shared<Calls>();
    // The limit of 7 falls 2 generations into the second stage (5 + 2). A record is added when a
    // stage ends, so the unfinished one has none.
    auto e = engine_of(
        proven(with_calls(linear_inner(), calls).stages(3).generations(5).build(), "c"), true, 7);
    auto out = run(e);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->reason, engine::StopReason::Generations);
    EXPECT_EQ(dynamic_cast<const Cont&>(e.algorithm()).records().size(), 1u);
}

TEST(Continuation, OnStageErrorEndsTheRun) {
    Cont c = proven(Builder(linear_inner())
                        .stages(3)
                        .generations(2)
                        .on_stage([](std::uint64_t i, FirstOrder&) -> Status {
                            // Stage 0 uses up its 2 generations first; the error comes at the
                            // start of stage 1 and leaves run with its text unchanged.
                            if (i == 1) return fail(error::invalid_setting("on_stage", "stop"));
                            return {};
                        })
                        .build(),
                    "c");
    auto e = engine_of(std::move(c), true);
    auto out = run(e);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().text(), "invalid setting `on_stage`: stop");
}

TEST(Continuation, KeepPointResetsTheMoments) {
    for (Keep keep : {Keep::State, Keep::Point}) {
        auto calls = std::make_shared<Calls>();
        Cont c = proven(with_calls(linear_inner(step_::Momentum{1e-3, 0.5}), calls)
                            .stages(2)
                            .generations(3)
                            .keep(keep)
                            .build(),
                        "c");
        // The limit equals one stage's budget, so the run stops just after the change to stage 1,
        // while its starting point still waits for evaluation.
        auto e = engine_of(std::move(c), true, 3);
        ASSERT_TRUE(run(e).has_value());
        const auto& inner = dynamic_cast<const Cont&>(e.algorithm()).inner();
        EXPECT_EQ(inner.reevaluating(), true);
        EXPECT_FALSE(inner.converged().has_value());
        // One check for both modes: Point has set the step count back to 0, State has kept it.
        EXPECT_EQ(inner.memory().step_count == 0, keep == Keep::Point);
    }
}

TEST(Continuation, OutOfTurnEndOfStageChangesNothing) {
    auto calls = std::make_shared<Calls>();
    Cont c = proven(with_calls(linear_inner(), calls).stages(2).generations(1).build(), "c");
    ASSERT_TRUE(c.prepare({0, true, false}).has_value());
    // Plays the engine for one turn, but without after_tell. The vectors must outlive the call,
    // since the gradient span only points into g. A failing ASSERT leaves just this lambda.
    auto tell = [&] {
        c.ask();
        const std::vector<fitness::Fitness> v{continuous_support::of(0.0)};
        const std::vector<double> g{1.0};
        engine::extras::Evaluations e;
        e.values = v;
        e.gradients = std::span<const double>(g);
        e.genes = 1;
        ASSERT_TRUE(c.tell_evaluations(e).has_value());
    };
    tell();
    tell();
    // The first tell scored the start and the second completed the budget of one generation, so
    // the stage is due to end. This ask opens a new turn, in which the re-evaluation that the next
    // stage needs can't begin.
    c.ask();
    EXPECT_TRUE(c.after_tell().error().is<error::ReevaluationOutOfTurn>());
    EXPECT_EQ(c.stage(), 0u);
    EXPECT_TRUE(c.records().empty());
    EXPECT_TRUE(calls->finished.empty());
}

TEST(Continuation, RestoredStateNeedsItsCallbacks) {
    auto calls = std::make_shared<Calls>();
    Cont c = proven(with_calls(linear_inner(), calls).stages(2).build(), "c");
    // Closures aren't in the saved bytes, so prepare refuses the restored method until
    // set_closures_of has supplied them.
    Cont back = serial_check::round_trip(c, false);
    EXPECT_EQ(back.prepare({0, true, false}).error().text(), "missing setting `on_stage`");
    back.set_closures_of(c);
    EXPECT_TRUE(back.prepare({0, true, false}).has_value());
    // c itself was not prepared and the first prepare of back failed, so this one call comes from
    // the second.
    EXPECT_EQ(calls->started, std::vector<std::uint64_t>{0});
}

TEST(ContinuationSaved, ResumedRunEqualsTheUnbroken) {
    auto calls = std::make_shared<Calls>();
    auto make = [&] {
        return proven(with_calls(linear_inner(step_::Adam{0.1, 0.9, 0.999, 1e-8}), calls)
                          .stages(4)
                          .generations(3)
                          .keep(Keep::Point)
                          .build(),
                      "c");
    };
    // Four stages of 3 allow 12 generations; 11 stops inside the last one.
    auto whole = engine_of(make(), true, 11);
    ASSERT_TRUE(run(whole).has_value());
    // 3 + 2 generations: the state is saved in the middle of stage 1.
    auto first = engine_of(make(), true, 5);
    ASSERT_TRUE(run(first).has_value());
    const auto& mid = dynamic_cast<const Cont&>(first.algorithm());
    EXPECT_EQ(mid.stage(), 1u);
    Cont back = serial_check::round_trip(mid, false);
    back.set_closures_of(mid);
    // The runs share one record, so the earlier starts must go before the check on the first call
    // after the resume.
    calls->started.clear();
    // The limit is 11 again, not 6, because it includes the generations made before the save.
    auto rest = engine_of(std::move(back), true, 11);
    ASSERT_TRUE(run(rest).has_value());
    // on_stage runs once more for the interrupted stage, so a callback has to cope with seeing an
    // index twice.
    EXPECT_EQ(calls->started.front(), 1u);
    EXPECT_EQ(serial_check::hex(serial::encode(dynamic_cast<const Cont&>(rest.algorithm()))),
              serial_check::hex(serial::encode(dynamic_cast<const Cont&>(whole.algorithm()))));
}

TEST(ContinuationSaved, ReaderRefusesBrokenCounts) {
    auto calls = std::make_shared<Calls>();
    Cont c = proven(with_calls(linear_inner(), calls).stages(2).generations(3).build(), "c");
    serial_check::Bytes inner = serial::encode(c.inner());
    // Builds a saved state by hand: a copy of the inner method's bytes, then the fields in the
    // order the reader takes them.
    auto with = [&](std::uint64_t stages, std::optional<std::uint64_t> gens, std::uint64_t stage) {
        serial_check::Bytes out = inner;
        serial::Writer w(out);
        serial::write_all(w, stages, gens, Keep::State, stage, std::uint64_t{0}, std::uint64_t{0},
                          std::vector<Stage>{}, false);
        return serial_check::error_of<Cont>(out);
    };
    // The accepted state shows that the layout is right, so the refusals below come from the
    // counts. The stage index must lie below the number of stages, so 2 of 2 is refused, and
    // neither the stages nor a given budget may be 0.
    EXPECT_EQ(with(2, 3, 1), serial_check::ok);
    EXPECT_EQ(with(2, 3, 2), serial_check::Refused);
    EXPECT_EQ(with(0, 3, 0), serial_check::Refused);
    EXPECT_EQ(with(2, 0, 0), serial_check::Refused);
}

}  // namespace

}  // namespace test_continuation
