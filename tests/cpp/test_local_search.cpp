// Local search: builder checks and their order, the step under each
// acceptance rule, tabu memory, kicks, re-evaluation, and the saved state
// with its read-back checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "methods/local_search/algorithm.hpp"
#include "engine/engine.hpp"
#include "crafted_check.hpp"
#include "serial_check.hpp"

namespace test_local_search {

namespace {

using namespace brenvald;
using algorithm::local_search::Acceptance;
using algorithm::local_search::LocalSearchBuilder;
using algorithm::local_search::RealLocalSearch;
using fitness::Fitness;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
namespace acceptance = algorithm::local_search::acceptance;
using serial_check::Bytes;

Real space(std::size_t n = 3) { return proven(Real::uniform(n, {-5.0, 5.0}), "space"); }
op::RealMutation gauss() {
    return proven(op::mutate::GaussianMutation::per_gene(0.5, 0.1), "mutation");
}

using Builder = LocalSearchBuilder<Real, op::RealMutation>;

Builder builder() { return Builder(space(), gauss()).seed(11).objective(Objective::Minimize); }

std::string error_text(Builder&& b) {
    auto r = std::move(b).build();
    if (r) return "built";
    return r.error().text();
}

double sphere(const Reals& g) {
    double s = 0.0;
    for (double x : g.genes) s += x * x;
    return s;
}

Fitness of(double v) { return proven(Fitness::of(v), "fitness"); }

template <class A, class F>
void step(A& ls, F&& f) {
    auto c = ls.ask();
    std::vector<Fitness> values;
    for (const auto& g : c) values.push_back(f(g));
    ASSERT_TRUE(ls.tell(values).has_value());
}

template <class A>
void step(A& ls) {
    step(ls, [](const Reals& g) { return of(sphere(g)); });
}

// ---- builder ---------------------------------------------------------------------------

TEST(LocalSearchBuilder, ChecksInOrderWithTheirTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<Builder()> make;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"neighbors 0 before a bad acceptance",
         [] { return builder().neighbors(0).acceptance(acceptance::Tabu{0}); },
         "invalid setting `neighbors`: must be at least 1"},
        {"neighbors above 2^24", [] { return builder().neighbors(16777217); },
         "invalid setting `neighbors`: must be at most 16777216 (2^24), got 16777217"},
        {"temperature 0",
         [] { return builder().acceptance(acceptance::Annealing{0.0, 7.0}); },
         "invalid setting `initial_temperature`: must be positive and finite, got 0"},
        {"temperature -1", [] { return builder().acceptance(acceptance::Annealing{-1.0, 0.5}); },
         "invalid setting `initial_temperature`: must be positive and finite, got -1"},
        {"temperature inf", [=] { return builder().acceptance(acceptance::Annealing{inf, 0.5}); },
         "invalid setting `initial_temperature`: must be positive and finite, got inf"},
        {"temperature NaN", [=] { return builder().acceptance(acceptance::Annealing{nan, 0.5}); },
         "invalid setting `initial_temperature`: must be positive and finite, got NaN"},
        {"cooling 0", [] { return builder().acceptance(acceptance::Annealing{1.0, 0.0}); },
         "invalid setting `cooling`: must be greater than 0 and at most 1, got 0"},
        {"cooling NaN", [=] { return builder().acceptance(acceptance::Annealing{1.0, nan}); },
         "invalid setting `cooling`: must be greater than 0 and at most 1, got NaN"},
        {"cooling above 1",
         [] { return builder().acceptance(acceptance::Annealing{1.0, 1.0000000000000002}); },
         "invalid setting `cooling`: must be greater than 0 and at most 1, got "
         "1.0000000000000002"},
        {"tenure 0 before a bad restart",
         [] { return builder().acceptance(acceptance::Tabu{0}).restart(0, 0); },
         "invalid setting `tenure`: must be at least 1"},
        {"restart patience 0", [] { return builder().restart(0, 1); },
         "invalid setting `restart`: patience must be at least 1, and kicks between 1 and "
         "16777216; got 0 and 1"},
        {"restart kicks 0", [] { return builder().restart(1, 0); },
         "invalid setting `restart`: patience must be at least 1, and kicks between 1 and "
         "16777216; got 1 and 0"},
        {"restart kicks above 2^24", [] { return builder().restart(1, 16777217); },
         "invalid setting `restart`: patience must be at least 1, and kicks between 1 and "
         "16777216; got 1 and 16777217"},
        {"bad restart before a bad genome",
         [] { return builder().restart(0, 1).initial_genome(Reals({1.0})); },
         "invalid setting `restart`: patience must be at least 1, and kicks between 1 and "
         "16777216; got 0 and 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.make()), c.expected) << c.name;

    for (auto ok : {builder().neighbors(16777216).acceptance(acceptance::Annealing{5e-324, 1.0}),
                    builder().restart(1, 16777216).acceptance(acceptance::Tabu{1ull << 60})}) {
        EXPECT_EQ(error_text(std::move(ok)), "built");
    }
    auto r = builder().initial_genome(Reals({1.0})).build();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<error::InvalidGenome>());
}

TEST(LocalSearchBuilder, DefaultsAndSeeding) {
    RealLocalSearch a = proven(builder().build(), "ls");
    RealLocalSearch b = proven(builder().build(), "ls");
    EXPECT_EQ(a.population(), b.population());
    EXPECT_EQ(serial::encode(a.rng()), serial::encode(b.rng()));
    EXPECT_EQ(a.neighbors(), 1u);
    EXPECT_EQ(a.acceptance(), Acceptance(acceptance::NotWorse{}));
    EXPECT_EQ(a.temperature(), 0.0);
    ASSERT_EQ(a.population().size(), 1u);
    EXPECT_FALSE(a.population()[0].fitness);
    RealLocalSearch c = proven(builder().acceptance(acceptance::Annealing{2.5, 0.9}).build(), "ls");
    EXPECT_EQ(c.temperature(), 2.5);
    RealLocalSearch unseeded = proven(Builder(space(), gauss()).build(), "ls");
    RealLocalSearch again = proven(Builder(space(), gauss()).seed(unseeded.seed()).build(), "ls");
    EXPECT_EQ(unseeded.population(), again.population());

    EXPECT_FALSE(a.set_neighbors(0).has_value());
    EXPECT_EQ(a.set_neighbors(16777217).error().text(),
              "invalid setting `neighbors`: must be at most 16777216 (2^24), got 16777217");
    EXPECT_EQ(a.neighbors(), 1u);
    EXPECT_TRUE(a.set_neighbors(4).has_value());
    EXPECT_EQ(a.neighbors(), 4u);
}

// ---- the step --------------------------------------------------------------------------

TEST(LocalSearch, FirstCycleAndTellChecks) {
    RealLocalSearch ls = proven(builder().neighbors(4).acceptance(acceptance::Tabu{3}).build(), "ls");
    EXPECT_EQ(ls.tell({}).error().text(), "`tell` was called without a preceding `ask`");
    auto c = ls.ask();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c.indices()[0], 0u);
    ASSERT_TRUE(ls.tell(std::vector<Fitness>{of(3.0)}).has_value());
    EXPECT_EQ(ls.generation(), 0u);
    EXPECT_EQ(ls.best()->genome, ls.population()[0].genome);
    ASSERT_EQ(ls.tabu().size(), 1u);
    const Bytes before = serial::encode(ls.rng());
    auto n = ls.ask();
    const Bytes after = serial::encode(ls.rng());
    EXPECT_NE(before, after);
    EXPECT_EQ(n.size(), 4u);
    ls.ask();
    EXPECT_EQ(serial::encode(ls.rng()), after);
    auto e = ls.tell(std::vector<Fitness>(3, of(1.0)));
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().text(), "expected 4 fitness values, got 3");
    ASSERT_TRUE(ls.tell(std::vector<Fitness>(4, of(1.0))).has_value());
    EXPECT_EQ(ls.generation(), 1u);
    EXPECT_EQ(ls.evaluations(), 5u);
}

// A mutation that changes nothing: every neighbour equals the incumbent.
TEST(LocalSearch, UnchangedNeighboursUnderImprovingAndNotWorse) {
    const op::RealMutation none = op::mutate::UniformMutation{op::mutate::Mode::of_count(0)};
    for (bool improving : {true, false}) {
        Builder b = Builder(space(), none).seed(2).neighbors(2);
        if (improving) b = std::move(b).acceptance(acceptance::Improving{});
        RealLocalSearch ls = proven(std::move(b).build(), "ls");
        step(ls, [](const Reals&) { return of(1.0); });
        const Reals start = ls.population()[0].genome;
        for (int i = 0; i < 3; ++i) step(ls, [](const Reals&) { return of(1.0); });
        EXPECT_EQ(ls.population()[0].genome, start);
        EXPECT_EQ(ls.population()[0].age, improving ? 3u : 0u);
        EXPECT_EQ(ls.discarded().size(), improving ? 2u : 1u);
    }
}

TEST(LocalSearch, FeasibleIncumbentKeepsItsPlace) {
    RealLocalSearch ls = proven(builder().neighbors(3).acceptance(acceptance::NotWorse{}).build(), "ls");
    step(ls, [](const Reals&) { return of(5.0); });
    const Reals start = ls.population()[0].genome;
    step(ls, [](const Reals&) { return proven(Fitness::constrained(-100.0, 1.0), "f"); });
    EXPECT_EQ(ls.population()[0].genome, start);
    EXPECT_EQ(ls.discarded().size(), 3u);
}

TEST(LocalSearch, AnnealingDrawsOnlyWhenItMustAndCools) {
    RealLocalSearch ls =
        proven(builder().acceptance(acceptance::Annealing{1e-300, 0.5}).build(), "ls");
    step(ls, [](const Reals&) { return of(1.0); });
    EXPECT_EQ(ls.temperature(), 1e-300);
    // Worse and infeasible: no draw.
    ls.ask();
    Bytes before = serial::encode(ls.rng());
    ASSERT_TRUE(ls.tell(std::vector<Fitness>{proven(Fitness::constrained(0.0, 1.0), "f")}).has_value());
    EXPECT_EQ(serial::encode(ls.rng()), before);
    EXPECT_EQ(ls.temperature(), 0.5e-300);
    // Worse at a temperature where the exponential is 0: one draw, rejected.
    const Reals kept = ls.population()[0].genome;
    ls.ask();
    before = serial::encode(ls.rng());
    ASSERT_TRUE(ls.tell(std::vector<Fitness>{of(2.0)}).has_value());
    auto expected = *serial_check::decode<rng::StreamRng>(before);
    expected.next_u64();
    EXPECT_EQ(serial::encode(ls.rng()), serial::encode(expected));
    EXPECT_EQ(ls.population()[0].genome, kept);
    // Invalid neighbour: no draw.
    ls.ask();
    before = serial::encode(ls.rng());
    ASSERT_TRUE(ls.tell(std::vector<Fitness>{Fitness::invalid()}).has_value());
    EXPECT_EQ(serial::encode(ls.rng()), before);
    EXPECT_EQ(ls.temperature(), 0.125e-300);
}

TEST(LocalSearch, TabuSkipsRememberedGenomesUnlessTheyBeatTheBest) {
    // Flip one of two bits: from 00 the neighbours are 01 and 10; the way
    // back is tabu.
    using genome::binary::Binary;
    using genome::binary::Bits;
    using LS = algorithm::local_search::BinaryLocalSearch;
    auto flip = op::mutate::BitFlip{op::mutate::Mode::of_count(1)};
    LS ls = proven(LocalSearchBuilder<Binary, op::mutate::BitFlip>(
                       proven(Binary::make(2), "b"), flip)
                       .seed(5)
                       .neighbors(4)
                       .objective(Objective::Minimize)
                       .acceptance(acceptance::Tabu{1})
                       .build(),
                   "ls");
    auto count = [](const Bits& g) {
        double s = 0;
        for (std::size_t i = 0; i < 2; ++i) s += g.get(i) ? 1 : 0;
        return s;
    };
    step(ls, [&](const Bits& g) { return of(count(g)); });
    for (int i = 0; i < 6; ++i) {
        const Bits before = ls.population()[0].genome;
        auto c = ls.ask();
        std::vector<Fitness> values;
        for (const auto& g : c) values.push_back(of(count(g)));
        ASSERT_TRUE(ls.tell(values).has_value());
        // Tenure 1: the incumbent is the one tabu genome, and every move
        // leaves it (the neighbours all differ from it).
        ASSERT_EQ(ls.tabu().size(), 1u);
        EXPECT_EQ(ls.tabu()[0], ls.population()[0].genome);
        EXPECT_FALSE(ls.population()[0].genome == before);
    }
}

TEST(LocalSearch, KicksFollowThePatience) {
    RealLocalSearch ls = proven(builder().neighbors(2).restart(3, 1).build(), "ls");
    std::vector<std::uint64_t> kicked_after;
    step(ls, [](const Reals&) { return of(1.0); });
    for (int i = 0; i < 9; ++i) {
        const std::uint64_t g = ls.generation();
        auto c = ls.ask();
        if (ls.kicked()) {
            kicked_after.push_back(g);
            EXPECT_EQ(c.size(), 1u);
        }
        std::vector<Fitness> values(c.size(), of(1.0));
        ASSERT_TRUE(ls.tell(values).has_value());
        if (!kicked_after.empty() && kicked_after.back() == g) {
            EXPECT_EQ(ls.last_kick(), g + 1);
        }
    }
    EXPECT_EQ(kicked_after, (std::vector<std::uint64_t>{3, 7}));
    EXPECT_EQ(ls.restarts(), 2u);
    EXPECT_EQ(ls.evaluations(), 1u + 7u * 2u + 2u);
}

TEST(LocalSearch, ReevaluationHandsOutCurrentThenBest) {
    RealLocalSearch ls = proven(builder().neighbors(1).build(), "ls");
    EXPECT_TRUE(ls.reevaluate().has_value());  // before the first tell: no effect
    EXPECT_FALSE(ls.reevaluating());
    step(ls, [](const Reals&) { return of(10.0); });
    step(ls, [](const Reals&) { return of(10.0); });  // not worse: moves, best stays
    ASSERT_FALSE(ls.best()->genome == ls.population()[0].genome);
    const Reals current = ls.population()[0].genome;
    const Reals best = ls.best()->genome;
    ls.ask();
    EXPECT_TRUE(ls.reevaluate().error().is<error::ReevaluationOutOfTurn>());
    ASSERT_TRUE(ls.tell(std::vector<Fitness>{of(10.0)}).has_value());
    const std::uint64_t generation = ls.generation();
    const Bytes rng = serial::encode(ls.rng());
    ASSERT_TRUE(ls.reevaluate().has_value());
    ASSERT_TRUE(ls.reevaluate().has_value());
    auto c = ls.ask();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c.indices()[1], 1u);
    EXPECT_EQ(c.genome(1), best);
    const Reals now = ls.population()[0].genome;
    EXPECT_EQ(c.genome(0), now);
    (void)current;
    // The current re-scores better than the best: it becomes the best.
    ASSERT_TRUE(ls.tell(std::vector<Fitness>{of(1.0), of(2.0)}).has_value());
    EXPECT_EQ(ls.best()->genome, now);
    EXPECT_EQ(ls.best()->fitness->value(), 1.0);
    EXPECT_EQ(ls.generation(), generation);
    EXPECT_EQ(ls.last_improvement(), generation);
    EXPECT_TRUE(ls.discarded().empty());
    EXPECT_EQ(serial::encode(ls.rng()), rng);
    EXPECT_FALSE(ls.reevaluating());
    // Same genome: one copy, both get the value; a worse value sticks to the best.
    ASSERT_TRUE(ls.reevaluate().has_value());
    auto one = ls.ask();
    ASSERT_EQ(one.size(), 1u);
    ASSERT_TRUE(ls.tell(std::vector<Fitness>{of(4.0)}).has_value());
    EXPECT_EQ(ls.best()->fitness->value(), 4.0);
    EXPECT_EQ(ls.population()[0].fitness->value(), 4.0);
}

// ---- through the engine ------------------------------------------------------------------

struct Constant final : engine::FitnessFunction<Reals> {
    engine::Value evaluate(const Reals&) const override { return engine::Value::of_score(1.0); }
};

TEST(LocalSearchEngine, EvaluationsPerStepAndKick) {
    struct Case {
        std::uint64_t neighbors;
        std::optional<algorithm::local_search::Restart> restart;
        std::uint64_t generations;
        std::uint64_t evaluations;
    };
    for (const Case& c : {Case{4, std::nullopt, 5, 21},
                          Case{1, algorithm::local_search::Restart{3, 1}, 10, 11},
                          Case{4, algorithm::local_search::Restart{3, 1}, 10, 35}}) {
        // Built in one expression: assigning a setter's result back to the same
        // builder would move it into itself and empty its search space.
        Builder b = c.restart ? builder().neighbors(c.neighbors).restart(c.restart->first,
                                                                         c.restart->second)
                              : builder().neighbors(c.neighbors);
        engine::Engine<Reals> e(std::make_unique<RealLocalSearch>(proven(std::move(b).build(), "ls")),
                                std::make_unique<Constant>());
        e = std::move(e).stop_when(engine::stop::Stop::generations(c.generations));
        auto out = e.run();
        ASSERT_TRUE(out.has_value()) << out.error().text();
        EXPECT_EQ(out->generations, c.generations);
        EXPECT_EQ(out->evaluations, c.evaluations) << c.neighbors;
    }
}

// ---- saved state -----------------------------------------------------------------------

TEST(LocalSearchSaved, Forms) {
    EXPECT_EQ(serial_check::hex(serial::encode(Acceptance(acceptance::Annealing{1.0, 0.5}))),
              "02 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 E0 3F");
    RealLocalSearch ls = proven(builder().build(), "ls");
    Bytes b = serial::encode(ls);
    // ..., tabu 0, restart 0, kicked 0, last_kick 0, restarts 0.
    EXPECT_EQ(Bytes(b.end() - 5, b.end()), (Bytes{0, 0, 0, 0, 0}));
    serial_check::round_trip(ls);
}

TEST(LocalSearchSaved, ResumesWithTheSameDraws) {
    const std::vector<Acceptance> rules{acceptance::Improving{}, acceptance::NotWorse{},
                                        acceptance::Annealing{3.0, 0.9}, acceptance::Tabu{4}};
    for (const Acceptance& rule : rules) {
        auto make = [&] { return builder().neighbors(3).acceptance(rule).restart(4, 2).build(); };
        RealLocalSearch whole = proven(make(), "ls");
        RealLocalSearch part = proven(make(), "ls");
        for (int i = 0; i < 8; ++i) {
            step(whole);
            step(part);
        }
        ASSERT_TRUE(whole.reevaluate().has_value());
        ASSERT_TRUE(part.reevaluate().has_value());
        RealLocalSearch back = serial_check::round_trip(part);
        EXPECT_TRUE(back.reevaluating());
        for (int i = 0; i < 12; ++i) {
            step(whole);
            step(back);
        }
        back.ask();
        whole.ask();
        RealLocalSearch asked = serial_check::round_trip(back);
        step(whole);
        step(asked);
        EXPECT_EQ(serial_check::hex(serial::encode(asked)), serial_check::hex(serial::encode(whole)))
            << rule.index();
    }
}

struct LocalSearchCrafted {
    using Algo = RealLocalSearch;
    struct F {
        std::uint64_t neighbors;
        Acceptance acceptance;
        std::vector<individual::Individual<Reals>> current, candidates;
        bool reevaluating, started, asked, kicked;
        std::vector<std::size_t> pending;
        std::optional<individual::Individual<Reals>> best;
        std::deque<Reals> tabu;
        std::optional<algorithm::local_search::Restart> restart;
    };
    using Fields = F;
    static RealLocalSearch subject() {
        RealLocalSearch ls =
            proven(builder().neighbors(2).acceptance(acceptance::Tabu{2}).build(), "ls");
        step(ls);
        step(ls);
        ls.ask();
        return ls;
    }
    static F fields(const RealLocalSearch& ls) {
        F f{ls.neighbors(),
            ls.acceptance(),
            ls.population().individuals,
            {ls.candidates().begin(), ls.candidates().end()},
            ls.reevaluating(),
            ls.started(),
            ls.asked(),
            ls.kicked(),
            {ls.pending().begin(), ls.pending().end()},
            *ls.best(),
            ls.tabu(),
            ls.restart()};
        return f;
    }
    static Bytes encode(const RealLocalSearch& ls, const F& f) {
        Bytes out;
        serial::Writer w(out);
        std::vector<individual::Individual<Reals>> discarded(ls.discarded().begin(),
                                                             ls.discarded().end());
        serial::write_all(w, ls.representation(), ls.mutate(), f.neighbors, ls.objective(),
                          f.acceptance, ls.temperature(), ls.seed(), ls.rng(),
                          population::Population<Reals>(f.current), f.candidates, discarded,
                          f.reevaluating, f.started, f.asked, f.pending, ls.generation(),
                          ls.evaluations(), f.best, ls.last_improvement(), f.tabu, f.restart,
                          f.kicked, ls.last_kick(), ls.restarts());
        return out;
    }
    static std::vector<FieldEdit<F>> refused() {
        return {
            {"no incumbent", [](F& f) { f.current.clear(); }},
            {"two incumbents", [](F& f) { f.current.push_back(f.current[0]); }},
            {"pending past the candidates", [](F& f) { f.pending.back() = 5; }},
            {"a candidate short", [](F& f) { f.candidates.pop_back(); }},
            {"started without a best", [](F& f) { f.best.reset(); }},
            {"re-evaluating before the start",
             [](F& f) {
                 f.reevaluating = true;
                 f.started = false;
                 f.asked = false;
             }},
            {"neighbors 0", [](F& f) { f.neighbors = 0; }},
            {"tenure 0", [](F& f) { f.acceptance = acceptance::Tabu{0}; }},
            {"tabu longer than the tenure",
             [](F& f) {
                 f.tabu.push_back(Reals({0.0, 0.0, 1.0}));
                 f.tabu.push_back(Reals({0.0, 1.0, 1.0}));
             }},
            {"tabu twice the same",
             [](F& f) { f.tabu = {Reals({0.0, 0.0, 1.0}), Reals({0.0, 0.0, 1.0})}; }},
            {"tabu under another rule", [](F& f) { f.acceptance = acceptance::NotWorse{}; }},
            {"a genome of another length", [](F& f) { f.candidates[0].genome.genes.pop_back(); }},
            {"kicked with two candidates", [](F& f) { f.kicked = true; }},
            {"restart kicks 0", [](F& f) { f.restart = algorithm::local_search::Restart{1, 0}; }},
        };
    }
    static void more(const RealLocalSearch&) {}
};

INSTANTIATE_TYPED_TEST_SUITE_P(LocalSearch, CraftedState, LocalSearchCrafted);

TEST(LocalSearchSaved, FuzzedStatesGiveErrorsOnly) {
    RealLocalSearch ls =
        proven(builder().neighbors(3).acceptance(acceptance::Tabu{3}).restart(2, 1).build(), "ls");
    for (int i = 0; i < 5; ++i) step(ls);
    serial_check::fuzz<RealLocalSearch>(serial::encode(ls), 21, 3000);
    ls.ask();
    serial_check::fuzz<RealLocalSearch>(serial::encode(ls), 22, 3000);
    ls.tell(std::vector<Fitness>(ls.pending().size(), of(0.0)));
    ASSERT_TRUE(ls.reevaluate().has_value());
    serial_check::fuzz<RealLocalSearch>(serial::encode(ls), 23, 3000);
}

TEST(LocalSearchSaved, OtherKindsRoundTrip) {
    using algorithm::local_search::PermutationLocalSearch;
    PermutationLocalSearch ls =
        proven(LocalSearchBuilder<genome::permutation::Permutation, op::OrderMutation>(
                   proven(genome::permutation::Permutation::make(6), "p"),
                   op::permutation::InversionMutation{})
                   .seed(4)
                   .neighbors(3)
                   .acceptance(acceptance::Tabu{5})
                   .build(),
               "ls");
    for (int i = 0; i < 6; ++i) {
        auto c = ls.ask();
        std::vector<Fitness> v;
        for (const auto& g : c) v.push_back(of(double(g[0] * 10 + g[1])));
        ASSERT_TRUE(ls.tell(v).has_value());
    }
    serial_check::round_trip(ls);
    serial_check::fuzz<PermutationLocalSearch>(serial::encode(ls), 8, 500);
}

}  // namespace

}  // namespace test_local_search
