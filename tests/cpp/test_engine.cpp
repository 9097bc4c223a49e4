/*
 * Drives the engine's ask, evaluate and tell loop with a mock algorithm and a fitness function
 * made of lambdas, then checks what the run reports and which calls it made. `make` and
 * `extras_setup` build an engine and keep raw pointers to the two objects it owns, so a test can
 * script them before the run and read their counters and records afterwards. Several tests have
 * their hooks append short words to a shared vector and compare the joined string, which fixes the
 * order of calls as well as their number. Others repeat one scenario over the sequential, parallel
 * and batch evaluation routes and expect the same result from all three. The extras tests cover
 * algorithms that want gradients, constraint values or Jacobians besides the fitness.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bug_text.hpp"
#include "engine/engine_impl.hpp"
#include "engine_support.hpp"
#include "parallel.hpp"

// Instantiates the whole class for `Vec`, so members that no test calls must still compile. This
// needs the member definitions to be visible, and it stands outside `test_engine` because an
// explicit instantiation has to be in a namespace that encloses the template.
template class brenvald::engine::Engine<testgenome::Vec>;

namespace test_engine {

using namespace brenvald;
using namespace brenvald::engine;
using brenvald::engine::stop::Stop;
using fitness::Fitness;
using testgenome::MockAlgorithm;
using testgenome::Vec;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A fitness function made of callables, counting its calls.
struct FnFitness : FitnessFunction<Vec> {
    // The default score is the sum of the genes. The mock's individual i has the genome {i, i/2},
    // so it scores 1.5i: 0, 1.5, 3 and 4.5 for a population of four. Individual 0 is therefore the
    // best, and no score is below 0.
    std::function<Value(const Vec&)> f = [](const Vec& g) {
        double s = 0.0;
        for (double x : g.genes) s += x;
        return Value::of_score(s);
    };
    // Left empty unless a test wants extras; `evaluate_with` then falls back to `f`.
    std::function<Value(const Vec&, const extras::Extras&)> with;
    bool batch = false;
    // The answer of `provides`. Set it before the run starts, since the engine is expected to ask
    // for it just once per run.
    Provided provided;
    std::optional<std::size_t> batch_size;  // answer this many values
    // Mutable because the evaluation methods are const, and atomic because the parallel route may
    // call them from several threads at once.
    mutable std::atomic<int> calls{0}, batch_calls{0}, provides_calls{0};

    Value evaluate(const Vec& g) const override {
        ++calls;
        return f(g);
    }
    std::vector<Value> evaluate_batch(std::span<const Vec* const> genomes) const override {
        ++batch_calls;
        // The base version comes back through `evaluate` for the single genomes, so `calls` counts
        // candidates on the batch route too. `RoutesEndWithTheSameError` relies on this when it
        // expects 10 calls on all routes.
        auto out = FitnessFunction<Vec>::evaluate_batch(genomes);
        // Shortens or pads the answer to provoke a count mismatch: with `batch_size` 3 and four
        // genomes the last value is dropped, while a larger size would add scores of 0.
        if (batch_size) out.resize(*batch_size, Value::of_score(0));
        return out;
    }
    std::vector<Value> evaluate_batch_with(std::span<const Vec* const> genomes,
                                           const extras::BatchExtras& b) const override {
        ++batch_calls;
        // As above, but the base version reaches the genomes through `evaluate_with`, which also
        // counts in `calls`.
        auto out = FitnessFunction<Vec>::evaluate_batch_with(genomes, b);
        if (batch_size) out.resize(*batch_size, Value::of_score(0));
        return out;
    }
    bool is_batch() const override { return batch; }
    Provided provides() const override {
        ++provides_calls;
        return provided;
    }
    Value evaluate_with(const Vec& g, const extras::Extras& slots) const override {
        ++calls;
        // The emptiness test matters, because calling an empty `std::function` throws.
        return with ? with(g, slots) : f(g);
    }
};

// `algo` and `ff` don't own anything: they point into whichever engine currently holds the
// objects. Moving the engine moves only its owning pointers, so both stay usable while the engine
// moved to is alive.
struct Setup {
    MockAlgorithm* algo;
    FnFitness* ff;
    Engine<Vec> engine;

    // The engine stays here, so `algo` and `ff` stay valid after the run.
    RunEnd<Outcome<Vec>> run_until(Stop condition) {
        // Adds to the conditions set earlier instead of replacing them, so a test may call
        // `stop_when` first and still use this. The builder call consumes the engine, which is why
        // its result is assigned back.
        engine = std::move(engine).stop_when(std::move(condition));
        return engine.run();
    }
};

// With the default size, a generation costs 4 evaluations, which is where the evaluation counts in
// the tests come from: 2 generations make 8, 3 make 12.
Setup make(std::size_t size = 4) {
    auto a = std::make_unique<MockAlgorithm>(size);
    // Makes the first tell bring the generation count to 1. Without it the first tell is
    // generation 0, as `FirstTellAsGenerationZero` shows, and the counts expected elsewhere would
    // be one lower for the same number of asks.
    a->count_first_tell = true;
    auto f = std::make_unique<FnFitness>();
    // Both raw pointers have to be read before the moves below, which leave `a` and `f` null.
    auto* ap = a.get();
    auto* fp = f.get();
    return Setup{ap, fp, Engine<Vec>(std::move(a), std::move(f))};
}

// Wraps a lambda as an owned observer. The tests' lambdas mostly capture locals by reference, so
// those locals must outlive the run.
std::unique_ptr<observer::Observer<Vec>> observer_fn(
    std::function<void(const GenerationView<Vec>&)> f) {
    return std::make_unique<FnObserver<Vec>>(std::move(f));
}

// Gives success and failure one printable form, so a table of cases can hold "ok" next to error
// texts. `error()` is read only when the result failed.
template <class R>
std::string text_of(const R& r) {
    return r ? "ok" : r.error().text();
}

// Puts a space between entries but none at either end, so {"a", "b"} gives "a b" and an empty log
// gives "".
std::string joined(const std::vector<std::string>& log) {
    std::string out;
    for (const auto& s : log) {
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

// Joins a label and a count, so "observe1@" and 2 give "observe1@2". It lets a log entry tell in
// which generation it was written.
std::string tagged(const char* what, std::uint64_t n) {
    std::string out(what);
    out += std::to_string(n);
    return out;
}

}  // namespace

// Fixes the order within a generation: ask, tell, the observers in the order they were added, the
// controls likewise, and the checkpoint last. `prepare` comes once, ahead of the first ask.
TEST(Engine, HookOrderPerGeneration) {
    auto s = make();
    std::vector<std::string> log;
    // The mock writes its own calls into the same vector as the hooks, so their relative order
    // shows in one string.
    s.algo->log = &log;
    auto engine =
        std::move(s.engine)
            .stop_when(Stop::generations(2))
            .observe(observer_fn([&](const GenerationView<Vec>& v) {
                log.push_back(tagged("observe1@", v.progress.generations));
            }))
            .observe(observer_fn([&](const GenerationView<Vec>&) { log.push_back("observe2"); }))
            .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>&, const Progress&) -> Status {
                log.push_back("control1");
                return {};
            })
            .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>&, const Progress&) -> Status {
                log.push_back("control2");
                return {};
            })
            .checkpoint_every(1, [&](const algorithm::Algorithm<Vec>&) -> Status {
                log.push_back("checkpoint");
                return {};
            });
    auto out = engine.run();
    ASSERT_TRUE(out) << out.error().text();
    // The checkpoint appears once after generation 2, although that generation is both due by the
    // cadence of 1 and the last one.
    EXPECT_EQ(joined(log),
              "prepare ask tell observe1@1 observe2 control1 control2 checkpoint "
              "ask tell observe1@2 observe2 control1 control2 checkpoint");
    EXPECT_EQ(out->reason, StopReason::Generations);
    EXPECT_EQ(out->generations, 2u);
    EXPECT_EQ(out->evaluations, 8u);
    // What the fitness function provides is read once for the run, not once per generation.
    EXPECT_EQ(s.ff->provides_calls.load(), 1);
}

// Settings are checked before the algorithm is touched, so the bad ones leave `prepared` empty. A
// refusal by `prepare` itself comes next, still ahead of the first ask.
TEST(Engine, ChecksBeforeAnythingHappens) {
    {
        // Neither a stop condition nor an abort flag is set, so nothing could end this run.
        // `AbortFlagStopsTheSameGeneration` shows that a flag alone is enough.
        auto s = make();
        auto r = s.engine.run();
        EXPECT_EQ(text_of(r), "missing setting `stop_when`");
        EXPECT_TRUE(s.algo->prepared.empty());
    }
    {
        // Both settings are wrong here, and the stop condition is the one reported. The next block
        // repeats the bad cadence with a good stop condition to reach the second check.
        auto s = make();
        auto e =
            std::move(s.engine)
                .stop_when(Stop::stagnation(0))
                .checkpoint_every(0, [](const algorithm::Algorithm<Vec>&) -> Status { return {}; });
        EXPECT_EQ(text_of(e.run()),
                  "invalid setting `stop_when`: stagnation must be at least 1 generation");
    }
    {
        auto s = make();
        auto e =
            std::move(s.engine)
                .stop_when(Stop::generations(3))
                .checkpoint_every(0, [](const algorithm::Algorithm<Vec>&) -> Status { return {}; });
        EXPECT_EQ(text_of(e.run()),
                  "invalid setting `checkpoint_every`: must be at least 1 generation");
        EXPECT_TRUE(s.algo->prepared.empty());
    }
    {
        auto s = make();
        s.algo->prepare_error = error::invalid_setting("gradients", "no");
        s.ff->provided = Provided{2, true, false};
        auto e = std::move(s.engine).stop_when(Stop::generations(3));
        EXPECT_EQ(text_of(e.run()), "invalid setting `gradients`: no");
        ASSERT_EQ(s.algo->prepared.size(), 1u);
        // `prepare` receives what the fitness function provides, so an algorithm can refuse a
        // function that doesn't suit it. The extra parentheses keep the macro from splitting its
        // argument at the commas inside the braces.
        EXPECT_EQ(s.algo->prepared[0], (Provided{2, true, false}));
        EXPECT_EQ(s.algo->asks, 0);
    }
}

TEST(Engine, StopWhenJoinsConditions) {
    auto s = make();
    // Whichever condition fires first ends the run: at 4 evaluations per generation, 8 evaluations
    // are reached after generation 2, long before generation 100.
    auto e = std::move(s.engine).stop_when(Stop::generations(100)).stop_when(Stop::evaluations(8));
    auto out = e.run();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->reason, StopReason::Evaluations);
    EXPECT_EQ(out->generations, 2u);

    auto s2 = make();
    // An `any_of` given first is extended in place. Its single member and the two later conditions
    // make 3 members; nesting it as one member of a new group would give another count.
    auto e2 = std::move(s2.engine)
                  .stop_when(Stop::any_of({Stop::evaluations(1000)}))
                  .stop_when(Stop::target(-1))
                  .stop_when(Stop::generations(3));
    const auto& c = std::get<stop::condition::AnyOf>(e2.stop_condition()->condition());
    EXPECT_EQ(c.members.size(), 3u);
    EXPECT_EQ(e2.run()->reason, StopReason::Generations);
}

// The hook is called at multiples of the cadence and once more for the last generation, unless
// that one was already due.
TEST(Engine, CheckpointCadence) {
    struct Case {
        std::uint64_t every, stop_at;
        std::vector<std::uint64_t> calls;
    };
    // The fields are the cadence, the last generation and the expected calls. Every 3 until 7
    // gives 3, 6 and a final 7; every 3 until 6 gives no second call at 6; every 10 until 4 gives
    // just the final one.
    Case cases[] = {{3, 7, {3, 6, 7}}, {3, 6, {3, 6}}, {1, 3, {1, 2, 3}}, {10, 4, {4}}};
    for (const auto& c : cases) {
        auto s = make();
        std::vector<std::uint64_t> calls;
        auto e = std::move(s.engine)
                     .stop_when(Stop::generations(c.stop_at))
                     .checkpoint_every(c.every, [&](const algorithm::Algorithm<Vec>& a) -> Status {
                         calls.push_back(a.generation());
                         return {};
                     });
        ASSERT_TRUE(e.run());
        EXPECT_EQ(calls, c.calls) << c.every << " " << c.stop_at;
    }
    // A hook set again replaces the first, which is never called.
    auto s = make();
    int f_calls = 0;
    std::vector<std::uint64_t> g_calls;
    auto e = std::move(s.engine)
                 .stop_when(Stop::generations(5))
                 .checkpoint_every(5,
                                   [&](const algorithm::Algorithm<Vec>&) -> Status {
                                       ++f_calls;
                                       return {};
                                   })
                 .checkpoint_every(2, [&](const algorithm::Algorithm<Vec>& a) -> Status {
                     g_calls.push_back(a.generation());
                     return {};
                 });
    ASSERT_TRUE(e.run());
    EXPECT_EQ(f_calls, 0);
    // 2 and 4 come from the second hook's cadence and 5 from the end of the run. The first hook's
    // cadence of 5 has gone along with its function.
    EXPECT_EQ(g_calls, (std::vector<std::uint64_t>{2, 4, 5}));
}

// The first checkpoint is due at generation 2, so the failure there stops a run that had 8
// generations to go.
TEST(Engine, CheckpointErrorEndsTheRun) {
    auto s = make();
    int controls = 0;
    auto e = std::move(s.engine)
                 .stop_when(Stop::generations(10))
                 .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>&, const Progress&) -> Status {
                     ++controls;
                     return {};
                 })
                 .checkpoint_every(2, [&](const algorithm::Algorithm<Vec>&) -> Status {
                     return fail(error::checkpoint_error("disk full"));
                 });
    auto r = e.run();
    EXPECT_EQ(text_of(r), "checkpoint: disk full");
    EXPECT_EQ(controls, 2);  // the generation's controls have run
    EXPECT_EQ(e.algorithm().generation(), 2u);
    // The best so far stays with the error.
    ASSERT_NE(r.kept(), nullptr);
    // The kept outcome describes the generation that failed to save. Its reason is `Aborted`,
    // because no stop condition had fired yet.
    EXPECT_EQ(r.kept()->generations, 2u);
    EXPECT_EQ(r.kept()->reason, StopReason::Aborted);
    EXPECT_EQ(r.kept()->best, *e.algorithm().best());
}

// The checkpoint at generation 2 succeeds and the closing one at 3 fails. By then the stop
// condition has already decided the run, so the kept outcome has `Generations` as its reason,
// unlike the failure in the middle of a run above.
TEST(Engine, FailedFinalCheckpointKeepsTheOutcome) {
    auto s = make();
    auto e = std::move(s.engine)
                 .stop_when(Stop::generations(3))
                 .checkpoint_every(2, [&](const algorithm::Algorithm<Vec>& a) -> Status {
                     if (a.generation() == 3) return fail(error::checkpoint_error("disk full"));
                     return {};
                 });
    auto r = e.run();
    EXPECT_EQ(text_of(r), "checkpoint: disk full");
    ASSERT_NE(r.kept(), nullptr);
    EXPECT_EQ(r.kept()->generations, 3u);
    EXPECT_EQ(r.kept()->reason, StopReason::Generations);
    EXPECT_EQ(r.kept()->best, *e.algorithm().best());
}

// A flag raised by an observer is seen at the end of that same generation. The remaining observer,
// the control and a final checkpoint still run, so the generation is left complete.
TEST(Engine, AbortFlagStopsTheSameGeneration) {
    auto s = make();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> log;
    // The flag is shared: the engine keeps one reference and the lambda below writes through the
    // local one.
    s.engine.set_abort(flag);
    auto e = std::move(s.engine)
                 .observe(observer_fn([&](const GenerationView<Vec>& v) {
                     log.push_back("o1");
                     if (v.progress.generations == 3) flag->store(true);
                 }))
                 .observe(observer_fn([&](const GenerationView<Vec>&) { log.push_back("o2"); }))
                 .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>&, const Progress&) -> Status {
                     log.push_back("c");
                     return {};
                 })
                 .checkpoint_every(100, [&](const algorithm::Algorithm<Vec>&) -> Status {
                     log.push_back("k");
                     return {};
                 });
    auto out = e.run();  // no stop condition: the flag is enough
    ASSERT_TRUE(out);
    EXPECT_EQ(out->reason, StopReason::Aborted);
    EXPECT_EQ(out->generations, 3u);
    // The cadence of 100 is never reached, so the single "k" is the final checkpoint.
    EXPECT_EQ(joined(log), "o1 o2 c o1 o2 c o1 o2 c k");
}

TEST(Engine, AbortRaisedBeforeRun) {
    auto flag = std::make_shared<std::atomic<bool>>(true);
    auto s = make();
    // The same flag, already raised, goes to a fresh engine here and to a resumed one below. The
    // fresh one has no best individual yet and needs a generation before it can give an outcome.
    s.engine.set_abort(flag);
    auto out = s.run_until(Stop::generations(10));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->reason, StopReason::Aborted);
    EXPECT_EQ(s.algo->asks, 1);  // a fresh algorithm runs one whole generation

    auto r = make();
    // Puts the mock at generation 4 with 16 evaluations and a best fitness of 1, as if it had been
    // restored. The stop tests can then run before the first ask, and no generation is needed.
    r.algo->set_state(4, 16, *Fitness::of(1.0));
    r.engine.set_abort(flag);
    auto resumed = r.run_until(Stop::generations(10));
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->reason, StopReason::Aborted);
    EXPECT_EQ(r.algo->asks, 0);
}

// A resumed algorithm that is already past the limit, at 12 of 10 generations, yields its stored
// state as the outcome. No ask is made and no hook runs, not even the checkpoint with a cadence of
// 1.
TEST(Engine, ResumedStartStopsBeforeTheFirstGeneration) {
    auto s = make();
    s.algo->set_state(12, 48, *Fitness::of(2.5));
    int hooks = 0;
    auto e = std::move(s.engine)
                 .stop_when(Stop::generations(10))
                 .observe(observer_fn([&](const GenerationView<Vec>&) { ++hooks; }))
                 .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>&, const Progress&) -> Status {
                     ++hooks;
                     return {};
                 })
                 .checkpoint_every(1, [&](const algorithm::Algorithm<Vec>&) -> Status {
                     ++hooks;
                     return {};
                 });
    auto out = e.run();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->reason, StopReason::Generations);
    EXPECT_EQ(out->elapsed, Duration{});
    EXPECT_EQ(out->generations, 12u);
    EXPECT_EQ(out->evaluations, 48u);
    EXPECT_EQ(out->best.fitness, *Fitness::of(2.5));
    EXPECT_EQ(hooks, 0);
    EXPECT_EQ(s.algo->asks, 0);
    EXPECT_EQ(s.algo->prepared.size(), 1u);  // prepared against the new run's fitness function

    // Not yet at the limit: the run goes on, and its first generation is
    // already judged a re-evaluation when the count does not move.
    auto r = make();
    // Starts at generation 3 with a limit of 5, so two asks remain. The limit counts the
    // algorithm's generations, not those of this run.
    r.algo->set_state(3, 12, *Fitness::of(2.5));
    auto out2 = r.run_until(Stop::generations(5));
    ASSERT_TRUE(out2);
    EXPECT_EQ(out2->generations, 5u);
    EXPECT_EQ(r.algo->asks, 2);
}

// The failing control runs in the generation that also ends the run. Its error still wins over a
// normal end, and it skips both the later control and the checkpoint of that generation.
TEST(Engine, ControlErrorAfterTheLastGeneration) {
    auto s = make();
    int checkpoints = 0;
    auto e = std::move(s.engine)
                 .stop_when(Stop::generations(2))
                 .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>& a, const Progress& p) -> Status {
                     if (p.generations == 2)
                         return fail(
                             error::invalid_setting("control", "the control raised an exception"));
                     return {};
                 })
                 .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>&, const Progress& p) -> Status {
                     EXPECT_LT(p.generations, 2u);  // skipped after the failing one
                     return {};
                 })
                 .checkpoint_every(1, [&](const algorithm::Algorithm<Vec>&) -> Status {
                     ++checkpoints;
                     return {};
                 });
    EXPECT_EQ(text_of(e.run()), "invalid setting `control`: the control raised an exception");
    // The one checkpoint is from generation 1.
    EXPECT_EQ(checkpoints, 1);
    auto back = std::move(e).into_algorithm();
    // The engine can still give up its algorithm after a failed run, with the told generation
    // intact.
    EXPECT_EQ(back->generation(), 2u);
}

TEST(Engine, ControlErrorKeepsTheOutcomeReached) {
    // Mid-run the outcome reads as aborted there; after the last generation it keeps the
    // reason that ended the run.
    for (const std::uint64_t at : {2u, 4u}) {
        // The limit is 4, so `at` 2 fails in the middle of the run and `at` 4 in its last
        // generation. Only the kept reason differs between the two.
        auto s = make();
        auto e = std::move(s.engine)
                     .stop_when(Stop::generations(4))
                     .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>&,
                                  const Progress& p) -> Status {
                         if (p.generations == at)
                             return fail(error::invalid_setting("control",
                                                                "the control raised an exception"));
                         return {};
                     });
        auto r = e.run();
        EXPECT_EQ(text_of(r), "invalid setting `control`: the control raised an exception");
        ASSERT_NE(r.kept(), nullptr);
        EXPECT_EQ(r.kept()->generations, at);
        EXPECT_EQ(r.kept()->reason, at == 4u ? StopReason::Generations : StopReason::Aborted);
        EXPECT_EQ(r.kept()->best, *e.algorithm().best());
    }
}

// The outcome is taken before the controls of the last generation, while the final checkpoint is
// taken after them. A control that changes the algorithm at the end therefore affects what is
// saved and not what is returned.
TEST(Engine, ControlsChangeTheCheckpointNotTheOutcome) {
    auto s = make();
    std::vector<std::uint64_t> seen;
    auto e = std::move(s.engine)
                 .stop_when(Stop::generations(2))
                 .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>& a, const Progress& p) -> Status {
                     if (p.generations == 2)
                         static_cast<MockAlgorithm&>(*a).set_state(99, 0, *Fitness::of(7));
                     return {};
                 })
                 .checkpoint_every(100, [&](const algorithm::Algorithm<Vec>& a) -> Status {
                     seen.push_back(a.generation());
                     return {};
                 });
    auto out = e.run();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->generations, 2u);
    EXPECT_EQ(seen, std::vector<std::uint64_t>{99});
}

// When a tell leaves the generation count unchanged, observers and checkpoints run again for that
// count but the controls don't. Otherwise a control would act twice on one generation.
TEST(Engine, ReevaluationGenerationSkipsTheControls) {
    auto s = make();
    std::vector<std::string> log;
    auto e = std::move(s.engine)
                 .stop_when(Stop::generations(3))
                 .observe(observer_fn([&](const GenerationView<Vec>& v) {
                     log.push_back(tagged("o", v.progress.generations));
                 }))
                 .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>& a, const Progress& p) -> Status {
                     log.push_back(tagged("c", p.generations));
                     // Makes the mock's next tell a re-evaluation, so the third ask ends at
                     // generation 2 again.
                     if (p.generations == 2) static_cast<MockAlgorithm&>(*a).reevaluate_next = true;
                     return {};
                 })
                 .checkpoint_every(2, [&](const algorithm::Algorithm<Vec>& a) -> Status {
                     log.push_back(tagged("k", a.generation()));
                     return {};
                 });
    auto out = e.run();
    ASSERT_TRUE(out);
    // The second "o2 k2" pair, without a "c2", is the re-evaluation. "k3" is the final checkpoint,
    // since 3 is no multiple of 2.
    EXPECT_EQ(joined(log), "o1 c1 o2 c2 k2 o2 k2 o3 c3 k3");
    // Four tells of 4 candidates: the re-evaluation costs evaluations although it adds no
    // generation.
    EXPECT_EQ(out->evaluations, 16u);
}

TEST(Engine, FirstTellAsGenerationZero) {
    // `make` isn't used here because it sets `count_first_tell`.
    auto a = std::make_unique<MockAlgorithm>(4);  // counts the first tell as generation 0
    auto* ap = a.get();
    std::vector<std::string> log;
    Engine<Vec> e(std::move(a), std::make_unique<FnFitness>());
    auto run = std::move(e)
                   .stop_when(Stop::generations(1))
                   .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>&, const Progress& p) -> Status {
                       log.push_back(tagged("c", p.generations));
                       return {};
                   })
                   .checkpoint_every(5, [&](const algorithm::Algorithm<Vec>& al) -> Status {
                       log.push_back(tagged("k", al.generation()));
                       return {};
                   });
    auto out = run.run();
    ASSERT_TRUE(out);
    // Generation 0 counts as a full generation with controls. 0 is a multiple of the cadence 5,
    // which explains "k0", and "k1" is the final checkpoint. A limit of 1 generation thus takes
    // two asks.
    EXPECT_EQ(joined(log), "c0 k0 c1 k1");
    EXPECT_EQ(ap->asks, 2);
}

// An algorithm that asks for no evaluations can't advance a condition based on fitness or
// evaluations. After 10000 such generations in a row the run ends as `Stalled`, unless something
// else can still end it.
TEST(Engine, StallGuard) {
    {
        auto s = make();
        s.algo->asked_.clear();  // the algorithm no longer asks for evaluations
        // Neither condition can change without evaluations, so the guard applies after exactly
        // 10000 asks.
        auto out = s.run_until(Stop::any_of({Stop::target(0), Stop::evaluations(100)}));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->reason, StopReason::Stalled);
        EXPECT_EQ(s.algo->asks, 10000);
    }
    {
        auto s = make();
        s.algo->asked_.clear();
        // A generation limit does advance without evaluations, so joining one switches the guard
        // off. The limit of 12000 lies above 10000 to make sure the run passes the point where the
        // guard would act.
        s.engine = std::move(s.engine).stop_when(Stop::generations(12000));
        auto out = s.run_until(Stop::target(0));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->reason, StopReason::Generations);
        // On the sequential route an empty ask doesn't reach the fitness function at all.
        EXPECT_EQ(s.ff->batch_calls.load() + s.ff->calls.load(), 0);
    }
    {
        // Only an abort flag: never stalled; ends when the algorithm finishes.
        auto s = make();
        s.algo->asked_.clear();
        // Lies above 10000 as well, so the run has to get past the guard before the algorithm
        // reports that it is finished.
        s.algo->finished_at = 10500;
        s.engine.set_abort(std::make_shared<std::atomic<bool>>(false));
        auto out = s.engine.run();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->reason, StopReason::Converged);
    }
    {
        // A batch function is still called with the empty list.
        auto s = make();
        s.algo->asked_.clear();
        s.ff->batch = true;
        auto out = s.run_until(Stop::generations(3));
        ASSERT_TRUE(out);
        EXPECT_EQ(s.ff->batch_calls.load(), 3);
        EXPECT_EQ(s.algo->told.back().size(), 0u);
    }
}

// Several reasons to stop can hold at once. The abort flag is preferred, then the stop condition,
// then the algorithm's own finish.
TEST(Engine, StopDecisionOrder) {
    // The same four tests after a generation and, for a resumed algorithm,
    // before the first one.
    struct Case {
        bool resumed;
        bool abort;
        bool stop_fires;
        bool finished;
        StopReason expected;
    };
    Case cases[] = {
        {false, true, true, true, StopReason::Aborted},
        {false, false, true, true, StopReason::Generations},
        {false, false, false, true, StopReason::Converged},
        {true, true, true, true, StopReason::Aborted},
        {true, false, true, true, StopReason::Generations},
        {true, false, false, true, StopReason::Converged},
    };
    for (const auto& c : cases) {
        auto s = make();
        // The generation at which the tests are first made: a resumed mock is set to 5, and a
        // fresh one reaches 1 after its first tell. Setting the limit and `finished_at` to this
        // value makes the chosen conditions true together.
        const std::uint64_t at = c.resumed ? 5 : 1;
        if (c.resumed) s.algo->set_state(5, 20, *Fitness::of(1.0));
        if (c.finished) s.algo->finished_at = at;
        s.engine.set_abort(std::make_shared<std::atomic<bool>>(c.abort));
        // 50 is far enough away that the condition doesn't fire in the cases that want it quiet.
        auto out = s.run_until(Stop::generations(c.stop_fires ? at : 50));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->reason, c.expected) << c.resumed;
        EXPECT_EQ(s.algo->asks, c.resumed ? 0 : 1);
    }
}

// Running the same engine again goes on from where the algorithm stands instead of starting over.
// Counts are totals across both runs.
TEST(Engine, SecondRunContinues) {
    auto s = make();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    s.engine.set_abort(flag);
    s.engine = std::move(s.engine).observe(observer_fn([&](const GenerationView<Vec>& v) {
        if (v.progress.generations == 2) flag->store(true);
    }));
    auto first = s.engine.run();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reason, StopReason::Aborted);
    EXPECT_EQ(first->generations, 2u);

    // Must be lowered before the second run. Left raised, it would end that run before its first
    // ask, as for the resumed algorithm in `AbortRaisedBeforeRun`.
    flag->store(false);
    auto second = s.run_until(Stop::generations(4));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->reason, StopReason::Generations);
    // The observer raises the flag only at generation 2, so the second run does generations 3 and
    // 4 undisturbed: 4 asks and 16 evaluations in total.
    EXPECT_EQ(second->generations, 4u);
    EXPECT_EQ(second->evaluations, 16u);
    EXPECT_EQ(s.algo->prepared.size(), 2u);  // prepared again for the second run
    EXPECT_EQ(s.algo->asks, 4);
}

// The mock loses its best individual after the tell. The engine treats this as a bug in the
// algorithm, so it surfaces through `bug_text` and not as an error in the run's result.
TEST(Engine, BrokenAlgorithmWithoutBest) {
    auto s = make();
    s.algo->drop_best = true;
    auto e = std::move(s.engine).stop_when(Stop::generations(3));
    EXPECT_EQ(bug_text([&] { (void)e.run(); }), "an algorithm has a best individual after a tell");
}

// Evaluates the same nine genomes on each route and compares what the algorithm was told, covering
// a NaN score, constraint violations and a negative zero.
TEST(Engine, RoutesGiveTheSameValues) {
    auto values = [](bool batch, bool parallel) {
        auto s = make(9);
        s.ff->batch = batch;
        s.ff->f = [](const Vec& g) {
            return g.genes[0] == 2 ? Value::of_score(NaN)
                                   : Value::of_constrained(-g.genes[0] * 0.0, g.genes[1]);
        };
        s.engine.set_parallel(parallel);
        auto out = s.run_until(Stop::generations(1));
        // `EXPECT_TRUE` followed by a manual return, because the `ASSERT` macros use a plain
        // `return;` and can't be used in a lambda that returns a value.
        EXPECT_TRUE(out) << out.error().text();
        if (!out) return std::make_pair(std::vector<Fitness>{}, -1);
        // Copies the told values out, since the mock dies with `s` when the lambda returns.
        return std::make_pair(s.algo->told[0], s.ff->batch_calls.load());
    };
    auto [seq, seq_batches] = values(false, false);
    auto [par, par_batches] = values(false, true);
    auto [bat, bat_batches] = values(true, true);
    EXPECT_EQ(seq, par);
    EXPECT_EQ(seq, bat);
    EXPECT_EQ(seq_batches + par_batches, 0);
    EXPECT_EQ(bat_batches, 1);
    EXPECT_EQ(seq[2], Fitness::invalid());
    // Compares bit patterns because -0.0 == 0.0 holds and an ordinary comparison would miss a kept
    // sign bit.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(seq[0].value()), 0u);  // -0.0 told as +0.0
}

// Candidates 3 and 7 both return a negative violation. On each route the lower index is reported,
// even if a parallel run happens to finish 7 first, and nothing is told.
TEST(Engine, RoutesEndWithTheSameError) {
    for (int route = 0; route < 3; ++route) {
        auto s = make(10);
        // Routes 0, 1 and 2 are sequential, parallel and batch; the tests below use the same
        // numbering.
        s.ff->batch = route == 2;
        s.engine.set_parallel(route == 1);
        s.ff->f = [](const Vec& g) {
            double i = g.genes[0];
            if (i == 3) return Value::of_constrained(0.0, -1.0);
            if (i == 7) return Value::of_constrained(0.0, -2.0);
            return Value::of_score(i);
        };
        auto out = s.run_until(Stop::generations(5));
        EXPECT_EQ(text_of(out), "invalid fitness: a constraint violation can't be negative, got -1")
            << route;
        EXPECT_TRUE(s.algo->told.empty());
        EXPECT_EQ(s.ff->calls.load(), 10) << route;  // every candidate was evaluated
    }
}

// A NaN score is told as an invalid fitness by default and the run goes on. In strict mode the
// same score ends the run with an error.
TEST(Engine, NanRuleAndStrict) {
    for (int route = 0; route < 3; ++route) {
        for (bool strict : {false, true}) {
            auto s = make(3);
            s.ff->batch = route == 2;
            s.engine.set_parallel(route == 1);
            s.engine.set_strict(strict);
            s.ff->f = [](const Vec& g) {
                return g.genes[0] == 1 ? Value::of_score(NaN) : Value::of_score(1.0);
            };
            auto out = s.run_until(Stop::generations(1));
            if (strict) {
                EXPECT_EQ(text_of(out), "fitness value is NaN");
            } else {
                ASSERT_TRUE(out);
                EXPECT_EQ(s.algo->told[0][1], Fitness::invalid());
            }
        }
    }
}

// With watching on, a run records the place, kind and genome of each score that isn't finite,
// without failing. With it off the record stays empty.
TEST(Engine, WatchedRunsKeepTheScoresThatAreNotFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    for (int route = 0; route < 3; ++route) {
        for (bool watched : {false, true}) {
            auto s = make(4);
            s.ff->batch = route == 2;
            s.engine.set_parallel(route == 1);
            s.engine.watch_not_finite(watched, false);
            // Candidates 0 and 2 return an invalid value, 1 a NaN and 3 minus infinity, so all
            // four have to be recorded.
            s.ff->f = [inf](const Vec& g) {
                if (g.genes[0] == 1) return Value::of_score(NaN);
                if (g.genes[0] == 3) return Value::of_score(-inf);
                return Value::invalid();
            };
            auto out = s.run_until(Stop::generations(2));
            ASSERT_TRUE(out) << route;
            const auto& n = out->not_finite;
            if (!watched) {
                EXPECT_TRUE(n.at.empty() && n.what.empty() && n.genomes.empty()) << route;
                continue;
            }
            // Two generations of 4: each place counted from the run's first evaluation.
            EXPECT_EQ(n.at, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8})) << route;
            // Only minus infinity has kind 1; NaN and the invalid values share kind 0.
            EXPECT_EQ(n.what, (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 1})) << route;
            ASSERT_EQ(n.genomes.size(), 8u);
            // Entry 3 is candidate 3 of the first generation, {3, 3/2}, which shows that the
            // genomes line up with `at` and `what`.
            EXPECT_EQ(n.genomes[3], testgenome::vec({3.0, 1.5}));
        }
    }
}

// A batch function that returns 3 values for 4 genomes ends the run, since the values could no
// longer be matched to their candidates.
TEST(Engine, BatchCountMismatch) {
    auto s = make(4);
    s.ff->batch = true;
    s.ff->batch_size = 3;
    auto out = s.run_until(Stop::generations(1));
    EXPECT_EQ(text_of(out), "expected 4 fitness values, got 3");
}

// A generation whose tell failed isn't shown to observers.
TEST(Engine, TellErrorEndsTheRun) {
    auto s = make(4);
    s.algo->tell_error = error::Error(error::TellWithoutAsk{});
    int observed = 0;
    auto out = std::move(s.engine)
                   .stop_when(Stop::generations(1))
                   .observe(observer_fn([&](const GenerationView<Vec>&) { ++observed; }))
                   .run();
    EXPECT_EQ(text_of(out), "`tell` was called without a preceding `ask`");
    EXPECT_EQ(observed, 0);
}

// The number of threads must not affect the told values. The comparison is exact, which works
// because a candidate's sum is computed by one call in a fixed order, whichever thread makes it.
TEST(Engine, ParallelRunsMatchWithOneThreadAndMany) {
    auto run = [] {
        auto s = make(64);
        s.engine.set_parallel(true);
        s.ff->f = [](const Vec& g) {
            double acc = 0.0;
            for (int k = 1; k < 100; ++k) acc += std::sqrt(g.genes[0] + k) / k;
            return Value::of_score(acc);
        };
        EXPECT_TRUE(s.run_until(Stop::generations(2)));
        return s.algo->told;
    };
    std::vector<std::vector<Fitness>> one;
    {
        // Applies to this scope only, so the first run has one thread and the second, after the
        // block, isn't held to that limit.
        parallel::ThreadLimit c(1);
        one = run();
    }
    EXPECT_EQ(one, run());
}

namespace {
// A minimal info object whose `value` tells which genome it came from. It is stored as its base
// type, so tests get it back with `dynamic_pointer_cast`.
struct Tag : info::InfoObject {
    explicit Tag(double v) : value(v) {}
    double value;
};
}  // namespace

TEST(Engine, InfosReachObserversAndTheOutcome) {
    for (bool parallel : {false, true}) {
        auto s = make(4);
        s.engine.set_parallel(parallel);
        s.ff->f = [](const Vec& g) {
            auto v = Value::of_score(g.genes[0]);
            // The factor 100 separates the info from the score. Infos are shared pointers, so the
            // store and the outcome can refer to the same object.
            v.info = std::make_shared<const Tag>(g.genes[0] * 100);
            return v;
        };
        std::vector<std::size_t> sizes;
        auto out = std::move(s.engine)
                       .stop_when(Stop::generations(2))
                       .observe(observer_fn([&](const GenerationView<Vec>& v) {
                           sizes.push_back(v.info_store.size());
                       }))
                       .run();
        ASSERT_TRUE(out);
        // The mock asks for the same four genomes in both generations, so the store holds 4
        // entries each time instead of growing to 8.
        EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4}));
        ASSERT_TRUE(out->info);
        // Genome {0, 0} scores lowest, and its info is 0 * 100.
        EXPECT_EQ(std::dynamic_pointer_cast<const Tag>(out->info)->value, 0.0);
        EXPECT_EQ(out->best.genome, (Vec{{0.0, 0.0}}));
    }
    // Without infos the outcome holds none.
    auto s = make(4);
    auto out = s.run_until(Stop::generations(2));
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->info);
    EXPECT_TRUE(s.engine.info_store().empty());
}

// The info store is trimmed to what can still be looked up: the current population, the discarded
// individuals and the best so far. The control changes the population so that the last two are no
// longer covered by the first.
TEST(Engine, InfosOfDiscardedAndBestGenomesAreKept) {
    auto s = make(4);
    s.ff->f = [](const Vec& g) {
        auto v = Value::of_score(g.genes[0]);
        v.info = std::make_shared<const Tag>(g.genes[0]);
        return v;
    };
    auto has = [](const GenerationView<Vec>& v, Vec g) { return v.info_store.find(g) != nullptr; };
    std::vector<std::string> log;
    auto out = std::move(s.engine)
                   .stop_when(Stop::generations(3))
                   .observe(observer_fn([&](const GenerationView<Vec>& v) {
                       // An entry is the store's size, then "b" if the best genome {0, 0} has an
                       // info and "d" if the discarded {1, 0.5} has one.
                       log.push_back(std::to_string(v.info_store.size()) +
                                     (has(v, Vec{{0.0, 0.0}}) ? "b" : "") +
                                     (has(v, Vec{{1.0, 0.5}}) ? "d" : ""));
                   }))
                   .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>& a, const Progress& p) -> Status {
                       auto& m = static_cast<MockAlgorithm&>(*a);
                       // Controls run after the observers, so changes made here show up in the
                       // entry for generation 2.
                       if (p.generations == 1) {
                           // The best and individual 1 leave the population; 1 is discarded.
                           m.discarded_ = {m.pop_[1]};
                           m.pop_[0].genome = Vec{{10.0, 5.0}};
                           m.pop_[1].genome = Vec{{11.0, 5.5}};
                       } else {
                           m.discarded_.clear();
                       }
                       return {};
                   })
                   .run();
    ASSERT_TRUE(out);
    // Generation 1 stores the four genomes. Generation 2 has 10, 11, 2 and 3 in the population
    // plus the best and the discarded one, which makes 6. Once the discarded list is cleared,
    // generation 3 keeps the population and the best, which makes 5.
    EXPECT_EQ(joined(log), "4bd 6bd 5b");
    EXPECT_EQ(out->best.genome, (Vec{{0.0, 0.0}}));
    ASSERT_TRUE(out->info);
    EXPECT_EQ(std::dynamic_pointer_cast<const Tag>(out->info)->value, 0.0);
}

// Building the population view can be costly for an algorithm, so the engine must request it only
// when something reads it. The mock counts its `population` and `discarded` calls to show this.
TEST(Engine, PopulationOnlyRequestedForObserversAndInfos) {
    auto s = make(4);
    ASSERT_TRUE(s.run_until(Stop::generations(3)));
    EXPECT_EQ(s.algo->population_calls, 0);
    EXPECT_EQ(s.algo->discarded_calls, 0);

    // An observer that reads nothing makes the algorithm build nothing.
    auto q = make(4);
    q.engine = std::move(q.engine).observe(observer_fn([](const GenerationView<Vec>&) {}));
    ASSERT_TRUE(q.run_until(Stop::generations(3)));
    EXPECT_EQ(q.algo->population_calls, 0);
    EXPECT_EQ(q.algo->discarded_calls, 0);

    auto o = make(4);
    // Reads both lists once per generation, which gives 3 calls each over three generations.
    o.engine = std::move(o.engine).observe(observer_fn([](const GenerationView<Vec>& v) {
        (void)v.population();
        (void)v.discarded();
    }));
    ASSERT_TRUE(o.run_until(Stop::generations(3)));
    EXPECT_EQ(o.algo->population_calls, 3);
    EXPECT_EQ(o.algo->discarded_calls, 3);
}

// The caller gets back the very object it put in, not a copy, with its counts after 3 generations
// of 4 evaluations.
TEST(Engine, IntoAlgorithmHandsBackTheState) {
    auto s = make(4);
    auto e = std::move(s.engine).stop_when(Stop::generations(3));
    ASSERT_TRUE(e.run());
    auto a = std::move(e).into_algorithm();
    EXPECT_EQ(a.get(), s.algo);
    EXPECT_EQ(a->generation(), 3u);
    EXPECT_EQ(a->evaluations(), 12u);
}

// Each part given to the engine holds a `Noted` that logs its name when destroyed, so the log
// shows the order in which `into_algorithm` lets the parts go. The algorithm itself must survive.
TEST(Engine, IntoAlgorithmReleasesTheRestInDeclarationOrder) {
    // Declared before the engine and the `Noted` objects, because their destructors still write to
    // it.
    std::vector<std::string> log;
    struct Noted {
        Noted(std::vector<std::string>* l, const char* n) : log(l), name(n) {}
        ~Noted() { log->push_back(name); }
        std::vector<std::string>* log;
        const char* name;
    };
    struct NotedFitness : FnFitness {
        std::shared_ptr<Noted> noted;
    };
    auto a = std::make_unique<MockAlgorithm>(2);
    auto f = std::make_unique<NotedFitness>();
    f->noted = std::make_shared<Noted>(&log, "fitness");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    Engine<Vec> e(std::move(a), std::move(f));
    e.set_abort(flag);
    auto stop = std::make_shared<Noted>(&log, "stop");
    auto obs = std::make_shared<Noted>(&log, "observer");
    auto ctl = std::make_shared<Noted>(&log, "control");
    auto chk = std::make_shared<Noted>(&log, "checkpoint");
    e = std::move(e)
            .stop_when(Stop::custom([stop](const Progress&) { return true; }))
            .observe(observer_fn([obs](const GenerationView<Vec>&) {}))
            .control([ctl](std::unique_ptr<algorithm::Algorithm<Vec>>&, const Progress&) -> Status { return {}; })
            .checkpoint_every(1, [chk](const algorithm::Algorithm<Vec>&) -> Status { return {}; });
    // Drops the local references, so the closures inside the engine are the last owners and a
    // `Noted` dies exactly when its closure does.
    stop.reset();
    obs.reset();
    ctl.reset();
    chk.reset();
    ASSERT_TRUE(e.run());
    // One reference is the local one and the other is the engine's. It falls to 1 below once the
    // engine has released its own.
    EXPECT_EQ(flag.use_count(), 2);
    auto back = std::move(e).into_algorithm();
    EXPECT_EQ(joined(log), "fitness stop observer checkpoint control");
    EXPECT_EQ(flag.use_count(), 1);
    // This mock doesn't set `count_first_tell`, and the custom condition stops after one tell, so
    // the count is still 0.
    EXPECT_EQ(back->generation(), 0u);
}

// The extras path.

namespace {

// As `make`, with a choice of which extras the algorithm wants and which the function offers.
// `Wants` lists gradient, constraint values and Jacobian; `Provided` lists the number of
// constraints, then gradient and Jacobian.
Setup extras_setup(Wants wants, Provided provided, std::size_t size = 3) {
    auto s = make(size);
    s.algo->wanted = wants;
    s.ff->provided = provided;
    // Gradient (2x, 3x) per gene, constraints (sum - 1, -sum), Jacobian rows of ones.
    s.ff->with = [](const Vec& g, const extras::Extras& e) {
        double sum = 0.0;
        for (double x : g.genes) sum += x;
        // A slot is present only if that extra is wanted, so it has to be tested before writing.
        // The results go into the slots; the return value carries just the score.
        if (e.gradient) {
            for (std::size_t i = 0; i < g.genes.size(); ++i)
                (*e.gradient)[i] = (i + 2.0) * g.genes[i];
        }
        if (e.constraint_values) {
            (*e.constraint_values)[0] = sum - 1;
            (*e.constraint_values)[1] = -sum;
        }
        if (e.jacobian) {
            for (double& x : *e.jacobian) x = 1.0;
        }
        return Value::of_score(sum);
    };
    return s;
}

}  // namespace

// The step runner wraps every ask and tell, while `prepare` and the evaluations stay outside it.
// Results must match a run without a runner, with and without extras.
TEST(Engine, StepRunnerRunsEachAskAndTellAndNoEvaluation) {
    // Each step on a thread of its own, as a binding runs a long one.
    for (bool extras : {false, true}) {
        SCOPED_TRACE(extras);
        auto setup = [extras] {
            return extras ? extras_setup(Wants{true, false, false}, Provided{0, true, false})
                          : make();
        };
        auto plain = setup();
        ASSERT_TRUE(plain.run_until(Stop::generations(2)));

        auto s = setup();
        std::vector<std::string> log;
        s.algo->log = &log;
        const auto here = std::this_thread::get_id();
        std::atomic<int> elsewhere{0};
        // Captures a copy of the old function. Calling `s.ff->f` by reference from inside would
        // call this new lambda again without end.
        s.ff->f = [&, f = s.ff->f](const Vec& g) {
            if (std::this_thread::get_id() != here) ++elsewhere;
            return f(g);
        };
        // `with` is empty in the plain case. Wrapping it anyway would make it look set, and the
        // call inside would throw.
        if (extras) {
            s.ff->with = [&, with = s.ff->with](const Vec& g, const extras::Extras& e) {
                if (std::this_thread::get_id() != here) ++elsewhere;
                return with(g, e);
            };
        }
        s.engine.set_step_runner([&](FnRef<void()> work) {
            log.push_back("[");
            // `join` makes the step finish before the runner returns, as the engine needs its
            // result. It also orders the writes to `log`, which the mock makes from the other
            // thread without a lock.
            std::thread([&] { work(); }).join();
            log.push_back("]");
        });
        auto out = s.run_until(Stop::generations(2));
        ASSERT_TRUE(out) << out.error().text();
        const std::string told = extras ? "tell_evaluations" : "tell";
        const std::string generation = "[ ask ] [ " + told + " ]";
        // The brackets enclose one step each, and "prepare" stands before the first of them.
        EXPECT_EQ(joined(log), "prepare " + generation + " " + generation);
        EXPECT_EQ(elsewhere.load(), 0);
        EXPECT_EQ(s.ff->calls.load(), plain.ff->calls.load());
        EXPECT_EQ(s.algo->told, plain.algo->told);
        EXPECT_EQ(s.algo->told_gradients, plain.algo->told_gradients);
    }
}

// A wanted extra that the function doesn't offer is refused before any ask, with a text that says
// how to supply it.
TEST(Extras, MissingExtraFailsBeforeTheAsk) {
    struct Case {
        Wants wants;
        Provided provided;
        const char* text;
    };
    const char* head = "invalid setting `fitness`: the algorithm wants the ";
    // In the first case two extras are missing and the gradient is named first. The last case
    // offers a Jacobian but 0 constraints, which is refused as well, since there would be no rows
    // to fill.
    Case cases[] = {
        {{true, true, false},
         {0, false, false},
         "gradient, which the fitness function doesn't provide: supply it, e.g. with "
         "`Differentiable`, or let the algorithm compute it by finite differences"},
        {{false, true, false},
         {0, true, true},
         "inequality constraint values, which the fitness function doesn't provide: supply them, "
         "e.g. with `Constrained`"},
        {{false, false, true},
         {2, true, false},
         "constraint Jacobian, which the fitness function doesn't provide: supply them, e.g. with "
         "`Constrained`"},
        {{false, false, true},
         {0, true, true},
         "constraint Jacobian, which the fitness function doesn't provide: supply them, e.g. with "
         "`Constrained`"},
    };
    for (const auto& c : cases) {
        auto s = extras_setup(c.wants, c.provided);
        auto out = s.run_until(Stop::generations(1));
        EXPECT_EQ(text_of(out), std::string(head) + c.text);
        EXPECT_EQ(s.algo->asks, 0);
    }
}

// Checks the contents and layout of the buffers on the sequential, parallel and batch routes. Rows
// follow the order of the candidates, so a mix-up between threads would show as swapped values.
TEST(Extras, EvaluationsCarryTheWantedBuffers) {
    for (bool parallel : {false, true}) {
        for (bool batch : {false, true}) {
            auto s = extras_setup({true, true, true}, {2, true, true});
            s.engine.set_parallel(parallel);
            s.ff->batch = batch;
            std::vector<std::string> log;
            s.algo->log = &log;
            auto out = s.run_until(Stop::generations(1));
            ASSERT_TRUE(out) << out.error().text();
            EXPECT_EQ(joined(log), "prepare ask tell_evaluations");
            const auto& a = *s.algo;
            EXPECT_EQ(a.told_genes[0], 2u);
            EXPECT_EQ(a.told_constraints[0], 2u);
            // Genomes {i, i/2}: gradient (2i, 1.5i).
            EXPECT_EQ(a.told_gradients[0], (std::vector<double>{0, 0, 2, 1.5, 4, 3}));
            // The genes sum to 0, 1.5 and 3, and a row is (sum - 1, -sum), which gives (-1, 0),
            // (0.5, -1.5) and (2, -3).
            EXPECT_EQ(a.told_constraint_values[0], (std::vector<double>{-1, 0, 0.5, -1.5, 2, -3}));
            // 3 candidates times 2 constraints times 2 genes make 12 entries.
            EXPECT_EQ(a.told_jacobian[0], std::vector<double>(12, 1.0));
            EXPECT_EQ(a.told[0][2], *Fitness::of(3.0));
        }
    }
}

// Buffers that weren't wanted must be absent, not merely empty, even when the function could fill
// them.
TEST(Extras, OnlyConstraintValuesWanted) {
    auto s = extras_setup({false, true, false}, {2, false, false});
    auto out = s.run_until(Stop::generations(1));
    ASSERT_TRUE(out);
    EXPECT_FALSE(s.algo->had_gradients[0]);
    EXPECT_TRUE(s.algo->had_constraint_values[0]);
    EXPECT_FALSE(s.algo->had_jacobian[0]);
    EXPECT_EQ(s.algo->told_constraints[0], 2u);
    // 3 candidates times 2 constraints.
    EXPECT_EQ(s.algo->told_constraint_values[0].size(), 6u);

    auto g = extras_setup({true, false, false}, {2, true, true});
    ASSERT_TRUE(g.run_until(Stop::generations(1)));
    EXPECT_EQ(g.algo->told_constraints[0], 0u);  // m only when constraints are wanted
    EXPECT_TRUE(g.algo->had_gradients[0]);
}

// The extras lie in flat buffers with one row length for all candidates. Individual 1 has 3 genes
// here and the others 2, so the ask is refused before anything is evaluated.
TEST(Extras, UnequalLengthsAreRefused) {
    auto s = extras_setup({true, false, false}, {0, true, false});
    s.algo->pop_.individuals[1].genome.genes.push_back(1.0);
    auto out = s.run_until(Stop::generations(1));
    EXPECT_EQ(text_of(out),
              "invalid genome: the genomes of an ask that wants extras must have the same length");
    EXPECT_EQ(s.ff->calls.load(), 0);
}

// A NaN in an extra is treated like a NaN score: the candidate becomes invalid, or the run fails
// in strict mode. The other candidates keep their values.
TEST(Extras, NanInAWantedExtraMakesThatCandidateInvalid) {
    // Candidate 1 writes a NaN into one of its extras; its value is a number,
    // none, or a built-in problem's NaN (whose extras are not looked at).
    enum class Kind { Score, Invalid, ReadyNan };
    struct Case {
        int where;  // 0 gradient, 1 constraint values, 2 Jacobian
        Kind kind;
        bool strict;
        const char* outcome;
        Fitness told;
    };
    // The last two cases are strict and still succeed: a value that is already invalid raises no
    // NaN error, and a `ready` NaN is told unchanged.
    const Case cases[] = {
        {0, Kind::Score, false, "ok", Fitness::invalid()},
        {1, Kind::Score, false, "ok", Fitness::invalid()},
        {2, Kind::Score, false, "ok", Fitness::invalid()},
        {0, Kind::Score, true, "fitness value is NaN", Fitness::invalid()},
        {2, Kind::Score, true, "fitness value is NaN", Fitness::invalid()},
        {0, Kind::Invalid, true, "ok", Fitness::invalid()},
        {1, Kind::ReadyNan, true, "ok", Fitness::unchecked(NaN, 0.0)},
    };
    for (int route = 0; route < 3; ++route) {
        for (const auto& c : cases) {
            auto s = extras_setup({true, true, true}, {2, true, true});
            // Keeps the original function, which fills all slots before one entry is spoiled
            // below.
            auto base = s.ff->with;
            s.ff->with = [base, c](const Vec& g, const extras::Extras& e) {
                auto v = base(g, e);
                if (g.genes[0] != 1) return v;
                auto& slot = c.where == 0   ? e.gradient
                             : c.where == 1 ? e.constraint_values
                                            : e.jacobian;
                (*slot)[1] = NaN;
                if (c.kind == Kind::Invalid) return Value::invalid();
                if (c.kind == Kind::ReadyNan) return Value::ready(NaN, 0.0);
                return v;
            };
            s.ff->batch = route == 2;
            s.engine.set_parallel(route == 1);
            s.engine.set_strict(c.strict);
            auto out = s.run_until(Stop::generations(1));
            EXPECT_EQ(text_of(out), c.outcome) << route << " " << c.where;
            if (!out) {
                EXPECT_TRUE(s.algo->told.empty());
                continue;
            }
            const auto& told = s.algo->told[0];
            // Candidates 0 and 2 still get their sums, 0 and 3, so the NaN stays confined to the
            // row it was written in.
            EXPECT_EQ(told[0], *Fitness::of(0.0));
            EXPECT_EQ(told[1], c.told) << route << " " << c.where;
            EXPECT_EQ(told[2], *Fitness::of(3.0));
        }
    }
}

// The extras path follows the same error rule as the plain one: all 5 candidates are evaluated,
// then the failure with the lowest index, 1 and not 3, is reported.
TEST(Extras, FirstErrorAfterEveryCandidate) {
    for (int route = 0; route < 3; ++route) {
        auto s = extras_setup({true, false, false}, {0, true, false}, 5);
        s.ff->with = [](const Vec& g, const extras::Extras&) {
            double i = g.genes[0];
            if (i == 1) return Value::of_constrained(0, -1);
            if (i == 3) return Value::of_constrained(0, -3);
            return Value::of_score(i);
        };
        s.ff->batch = route == 2;
        s.engine.set_parallel(route == 1);
        auto out = s.run_until(Stop::generations(1));
        EXPECT_EQ(text_of(out), "invalid fitness: a constraint violation can't be negative, got -1")
            << route;
        EXPECT_EQ(s.ff->calls.load(), 5) << route;
        EXPECT_TRUE(s.algo->told.empty());
    }
}

// With a single candidate there is nothing to share out, so even a parallel engine evaluates it on
// the caller's thread.
TEST(Extras, OneCandidateStaysOnTheCallingThread) {
    auto s = extras_setup({true, false, false}, {0, true, false}, 3);
    // Asks for individual 2 alone, whose genome {2, 1} gives the gradient (4, 3).
    s.algo->asked_ = {2};
    auto base = s.ff->with;
    std::thread::id seen;
    s.ff->with = [&](const Vec& g, const extras::Extras& e) {
        seen = std::this_thread::get_id();
        return base(g, e);
    };
    s.engine.set_parallel(true);
    ASSERT_TRUE(s.run_until(Stop::generations(1)));
    EXPECT_EQ(seen, std::this_thread::get_id());
    EXPECT_EQ(s.algo->told_gradients[0], (std::vector<double>{4, 3}));
}

TEST(Extras, BatchCountMismatch) {
    auto s = extras_setup({true, false, false}, {0, true, false}, 5);
    s.ff->batch = true;
    s.ff->batch_size = 4;
    auto out = s.run_until(Stop::generations(1));
    EXPECT_EQ(text_of(out), "expected 5 fitness values, got 4");
}

// An empty ask is valid on the extras path too. First the evaluation step is called directly,
// without a run, and must report 0 genes and leave its buffers empty.
TEST(Extras, NoCandidates) {
    auto s = extras_setup({true, false, false}, {0, true, false});
    s.algo->asked_.clear();
    auto e = std::move(s.engine).stop_when(Stop::generations(2));
    auto dims = e.evaluate_with_extras({true, false, false});
    ASSERT_TRUE(dims);
    EXPECT_EQ(dims->first, 0u);
    EXPECT_TRUE(e.fitnesses().empty());
    EXPECT_TRUE(e.gradients().empty());

    // Told no values every generation: the streak grows and the stall guard applies.
    auto r = extras_setup({true, false, false}, {0, true, false});
    r.algo->asked_.clear();
    auto out = r.run_until(Stop::evaluations(1));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->reason, StopReason::Stalled);
    EXPECT_EQ(r.algo->told_gradients.size(), 10000u);
    // The gradient buffer is present although it has no rows: an empty ask is still told in the
    // form the algorithm wanted.
    EXPECT_TRUE(r.algo->had_gradients[0]);
}

// The sizes are products of candidates, constraints and genes in 64 bits. With 2 candidates of 2
// genes, each case reaches 2^64, which would wrap to 0, so the engine must throw before it
// evaluates anything.
TEST(Extras, BuffersTooLargeToSizeAreABug) {
    // Sizes that wrap around would leave rows outside their buffers.
    struct Case {
        Wants wants;
        std::uint64_t constraints;
    };
    const Case cases[] = {
        {{false, false, true}, std::uint64_t{1} << 62},  // 2 points x 2^63 Jacobian entries
        {{false, false, true}, std::uint64_t{1} << 63},  // 2 genes x 2^63 constraints
        {{false, true, false}, std::uint64_t{1} << 63},
    };
    for (const auto& c : cases) {
        auto s = extras_setup(c.wants, {c.constraints, true, true}, 2);
        s.engine = std::move(s.engine).stop_when(Stop::generations(1));
        EXPECT_THROW((void)s.engine.run(), Bug) << c.constraints;
        EXPECT_EQ(s.ff->calls.load(), 0);
    }
}

// `after_tell` runs between the tell and the observers. Its error on the second call ends the run
// with 2 tells made but just the first generation observed.
TEST(Extras, AfterTellErrorEndsTheGeneration) {
    struct Staged : MockAlgorithm {
        using MockAlgorithm::MockAlgorithm;
        int after = 0;
        Status after_tell() override {
            if (++after == 2) return fail(error::missing_setting("on_stage"));
            return {};
        }
    };
    auto a = std::make_unique<Staged>(3);
    // Set by hand because `make` can only build a plain `MockAlgorithm`.
    a->count_first_tell = true;
    auto* ap = a.get();
    int observed = 0;
    Engine<Vec> e(std::move(a), std::make_unique<FnFitness>());
    e = std::move(e)
            .stop_when(Stop::generations(5))
            .observe(observer_fn([&](const GenerationView<Vec>&) { ++observed; }));
    auto out = e.run();
    EXPECT_EQ(text_of(out), "missing setting `on_stage`");
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(ap->told.size(), 2u);  // the tell happened
}

// `wants` is read anew for each generation, so an algorithm may switch between the plain and the
// extras path within a run.
TEST(Extras, ChoiceMadeEveryGeneration) {
    // Wanting extras only in odd generations.
    struct Switching : MockAlgorithm {
        using MockAlgorithm::MockAlgorithm;
        Wants wants() const override {
            // Depends on the count before the ask: 0 and 2 take the plain path and 1 wants
            // constraint values, hence the single "tell_evaluations" in the middle.
            return generation() % 2 == 1 ? Wants{false, true, false} : Wants{};
        }
    };
    auto a = std::make_unique<Switching>(2);
    a->count_first_tell = true;
    std::vector<std::string> log;
    a->log = &log;
    auto f = std::make_unique<FnFitness>();
    f->provided = Provided{2, false, false};
    Engine<Vec> e(std::move(a), std::move(f));
    ASSERT_TRUE(std::move(e).stop_when(Stop::generations(3)).run());
    EXPECT_EQ(joined(log), "prepare ask tell ask tell_evaluations ask tell");
}

// A control gets the engine's own pointer and may move the algorithm out, as long as it puts it
// back before returning. The address stays the same throughout, which shows that nothing was
// copied.
TEST(Engine, ControlsLendTheAlgorithmWithoutCopying) {
    auto s = make();
    const algorithm::Algorithm<Vec>* original = s.algo;
    std::unique_ptr<algorithm::Algorithm<Vec>> lent;
    std::vector<bool> seen_in_place;
    auto e = std::move(s.engine)
                 .stop_when(Stop::generations(2))
                 .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>& a, const Progress&) {
                     // Out of the engine and back, as a control that hands it to Python does.
                     lent = std::move(a);
                     seen_in_place.push_back(lent.get() == original);
                     a = std::move(lent);
                     // Written as `Status{}` because this lambda has no declared return type, and
                     // `{}` alone couldn't be deduced.
                     return Status{};
                 });
    auto out = e.run();
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(seen_in_place, (std::vector<bool>{true, true}));
    EXPECT_EQ(&e.algorithm(), original);
}

// Here the control keeps the algorithm and leaves a null pointer behind. The engine has nothing to
// go on with and reports it as a bug by throwing.
TEST(Engine, AControlMustLeaveAnAlgorithm) {
    auto s = make();
    // Declared outside the lambda so that the algorithm outlives the control call, and the null
    // pointer is the only thing wrong.
    std::unique_ptr<algorithm::Algorithm<Vec>> kept;
    auto e = std::move(s.engine)
                 .stop_when(Stop::generations(2))
                 .control([&](std::unique_ptr<algorithm::Algorithm<Vec>>& a, const Progress&) {
                     kept = std::move(a);
                     return Status{};
                 });
    EXPECT_THROW(e.run(), Bug);
}

}  // namespace test_engine
