#include "multi/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "genome/real.hpp"
#include "multi/dispatch.hpp"
#include "parallel.hpp"
#include "rng.hpp"

namespace test_multi_engine {

using namespace brenvald;
using namespace brenvald::multi::engine;
using brenvald::engine::stop::Stop;
using brenvald::genome::real::Reals;
using brenvald::multi::algorithm::MultiAlgorithm;

namespace {

namespace cond = brenvald::engine::stop::condition;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

using Ind = ScoredIndividual<Reals>;
using Engine = MultiEngine<Reals>;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

Scores sc(std::vector<double> v, double violation = 0.0) {
    return *Scores::try_constrained(v, violation);
}

bool dominates(const Scores& a, const Scores& b) {
    if (a.is_failed()) return false;
    if (b.is_failed()) return true;
    bool better = false;
    for (std::size_t j = 0; j < a.size(); ++j) {
        if (a[j] > b[j]) return false;
        if (a[j] < b[j]) better = true;
    }
    return better;
}

double total(const Ind& ind) {
    if (!ind.fitness || ind.fitness->is_failed()) return Inf;
    double s = 0.0;
    for (double v : ind.fitness->values()) s += v;
    return s;
}

// Follows the protocol every multi-objective algorithm keeps: the first ask
// offers the population, later asks one child per member (its genes moved by
// a step, or by a seeded draw); the children `plan` leaves out inherit their
// parent's scores. Selection keeps the members of least objective sum.
class MockMulti : public MultiAlgorithm<Reals> {
  public:
    explicit MockMulti(std::size_t n = 4, std::size_t m = 2, std::uint64_t seed = 7)
        : m_(m), rng_(rng::StreamRng::seed_from_u64(seed)) {
        for (std::size_t i = 0; i < n; ++i) {
            pop_.individuals.emplace_back(Reals({double(i), double(i) * 0.5}));
        }
    }
    explicit MockMulti(std::vector<Reals> genomes, std::size_t m = 2)
        : m_(m), rng_(rng::StreamRng::seed_from_u64(7)) {
        for (auto& g : genomes) pop_.individuals.emplace_back(std::move(g));
    }

    // Knobs.
    std::function<std::vector<std::size_t>(std::uint64_t generation, std::size_t children)> plan;
    bool random = false;
    std::optional<Error> tell_error;
    std::vector<std::string>* log = nullptr;
    // Test-made state, as a restored algorithm brings it.
    void restore(std::uint64_t generation, std::uint64_t evaluations, std::uint64_t last) {
        gen_ = generation;
        evals_ = evaluations;
        last_ = last;
        initialized_ = true;
        for (auto& ind : pop_.individuals) ind.fitness = sc({0.0, 0.0});
        rebuild_front();
    }
    std::vector<Ind> front_override;
    bool use_front_override = false;

    // Seen.
    int asks = 0, tells = 0;
    std::vector<std::vector<Scores>> told;

    std::size_t objectives() const override { return m_; }

    CandidatesT ask() override {
        note("ask");
        ++asks;
        if (asked_) return current();
        pending_.clear();
        if (!initialized_) {
            for (std::size_t i = 0; i < pop_.size(); ++i) pending_.push_back(i);
        } else {
            children_.clear();
            for (const auto& parent : pop_.individuals) {
                Reals g = parent.genome;
                for (double& x : g.genes) x += random ? rng_.u53() - 0.5 : 1.0;
                children_.emplace_back(std::move(g));
            }
            std::vector<std::size_t> chosen;
            if (plan) {
                chosen = plan(gen_ + 1, children_.size());
            } else {
                for (std::size_t i = 0; i < children_.size(); ++i) chosen.push_back(i);
            }
            for (std::size_t i = 0; i < children_.size(); ++i) {
                if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) {
                    // Equal to its parent: inherits its genome and scores.
                    children_[i] = pop_.individuals[i];
                }
            }
            pending_ = chosen;
        }
        asked_ = true;
        return current();
    }

    Status tell(std::span<const Scores> scores) override {
        note("tell");
        ++tells;
        if (tell_error) return fail(*tell_error);
        if (!asked_) return fail(error::TellWithoutAsk{});
        if (scores.size() != pending_.size()) {
            return fail(error::FitnessCount{pending_.size(), scores.size()});
        }
        told.emplace_back(scores.begin(), scores.end());
        asked_ = false;
        evals_ += scores.size();
        auto& target = initialized_ ? children_ : pop_.individuals;
        for (std::size_t i = 0; i < scores.size(); ++i) target[pending_[i]].fitness = scores[i];
        if (initialized_) {
            ++gen_;
            std::vector<Ind> all = pop_.individuals;
            for (auto& ind : all) ++ind.age;
            all.insert(all.end(), children_.begin(), children_.end());
            std::stable_sort(all.begin(), all.end(),
                             [](const Ind& a, const Ind& b) { return total(a) < total(b); });
            discarded_.assign(all.begin() + static_cast<std::ptrdiff_t>(pop_.size()), all.end());
            all.erase(all.begin() + static_cast<std::ptrdiff_t>(pop_.size()), all.end());
            pop_.individuals = std::move(all);
        }
        rebuild_front();
        last_ = gen_;
        initialized_ = true;
        return {};
    }

    const PopulationT& population() const override { return pop_; }
    std::span<const IndividualT> front() const override {
        return use_front_override ? front_override : front_;
    }
    std::span<const IndividualT> discarded() const override { return discarded_; }
    std::uint64_t generation() const override { return gen_; }
    std::uint64_t evaluations() const override { return evals_; }
    std::uint64_t last_improvement() const override { return last_; }

  private:
    CandidatesT current() const {
        if (initialized_) return {std::span<const Ind>(children_), pending_};
        return {std::span<const Ind>(pop_.individuals), pending_};
    }
    void note(const char* s) {
        if (log) log->push_back(s);
    }
    void rebuild_front() {
        front_.clear();
        for (const auto& a : pop_.individuals) {
            bool beaten = false;
            for (const auto& b : pop_.individuals) {
                if (a.fitness && b.fitness && dominates(*b.fitness, *a.fitness)) beaten = true;
            }
            bool seen = false;
            for (const auto& f : front_) seen = seen || f.genome.genes == a.genome.genes;
            if (!beaten && !seen) front_.push_back(a);
        }
    }

    std::size_t m_;
    rng::StreamRng rng_;
    PopulationT pop_;
    std::vector<Ind> children_, front_, discarded_;
    std::vector<std::size_t> pending_;
    std::uint64_t gen_ = 0, evals_ = 0, last_ = 0;
    bool initialized_ = false, asked_ = false;
};

// Objectives (sum of genes, sum of squares, ...) for M objectives, or what `f` says.
struct FnFitness : MultiFitnessFunction<Reals> {
    explicit FnFitness(std::size_t m = 2) : m(m) {}
    std::size_t m;
    std::function<MultiValue(const Reals&)> f;
    bool batch = false;
    std::optional<std::size_t> batch_size;
    // A cost that makes the parallel route hand candidates to the pool.
    std::chrono::microseconds delay{0};
    mutable std::atomic<int> calls{0}, batch_calls{0};
    mutable std::vector<std::size_t> batch_lengths;

    MultiValue native(const Reals& g) const {
        std::vector<double> v(m, 0.0);
        for (std::size_t j = 0; j < m; ++j) {
            for (double x : g.genes) v[j] += j == 0 ? x : (x - double(j)) * (x - double(j));
        }
        return MultiValue::of_scores(v);
    }
    MultiValue evaluate(const Reals& g) const override {
        ++calls;
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        return f ? f(g) : native(g);
    }
    std::vector<MultiValue> evaluate_batch(std::span<const Reals* const> genomes) const override {
        ++batch_calls;
        batch_lengths.push_back(genomes.size());
        auto out = MultiFitnessFunction<Reals>::evaluate_batch(genomes);
        if (batch_size) out.resize(*batch_size, MultiValue::invalid(m));
        return out;
    }
    bool is_batch() const override { return batch; }
    // False: as a built-in problem, no caller code to run.
    bool caller = true;
    bool needs_caller() const override { return caller; }
};

struct Rig {
    MockMulti* algo;
    FnFitness* ff;
    Engine engine;

    explicit Rig(std::size_t n = 4, std::size_t m = 2, std::uint64_t seed = 7)
        : Rig(std::make_unique<MockMulti>(n, m, seed), std::make_unique<FnFitness>(m)) {}
    Rig(std::unique_ptr<MockMulti> a, std::unique_ptr<FnFitness> f)
        : algo(a.get()), ff(f.get()), engine(std::move(a), std::move(f)) {}

    Rig& stop(Stop s) {
        engine = std::move(engine).stop_when(std::move(s));
        return *this;
    }
    Rig& observe(Engine::Observer o) {
        engine = std::move(engine).on_generation(std::move(o));
        return *this;
    }
    Rig& checkpoint(std::uint64_t every, Engine::CheckpointFn f) {
        engine = std::move(engine).checkpoint_every(every, std::move(f));
        return *this;
    }
};

// Checkpoint callbacks that count their calls or note the generation counts.
Engine::CheckpointFn counting(int& calls) {
    return [&calls](const MultiAlgorithm<Reals>&) -> Status {
        ++calls;
        return {};
    };
}
Engine::CheckpointFn noting(std::vector<std::uint64_t>& at) {
    return [&at](const MultiAlgorithm<Reals>& a) -> Status {
        at.push_back(a.generation());
        return {};
    };
}

template <class T>
std::string text_of(const T& r) {
    return r ? "ok" : r.error().text();
}

const char* target_refusal =
    "invalid setting `stop_when`: a target needs a single objective; stop a multi-objective run "
    "by generations, evaluations, time, stagnation or a custom condition";

}  // namespace

// --- settings checks ---

TEST(MultiEngine, SettingsChecksInOrder) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> configure;
        std::string expected;
    };
    auto never = [](const MultiAlgorithm<Reals>&) -> Status { return {}; };
    const std::vector<Case> cases = {
        {"no stop, no abort, interval 0",
         [&](Rig& s) { s.checkpoint(0, never); },
         "missing setting `stop_when`"},
        {"NaN target before the target refusal",
         [](Rig& s) { s.stop(Stop::target(NaN)); },
         "invalid setting `stop_when`: the target is NaN"},
        {"stagnation 0", [](Rig& s) { s.stop(Stop::stagnation(0)); },
         "invalid setting `stop_when`: stagnation must be at least 1 generation"},
        {"target", [](Rig& s) { s.stop(Stop::target(1.0)); }, target_refusal},
        {"target in all-of in any-of",
         [](Rig& s) {
             s.stop(Stop::any_of(
                 {Stop::generations(3), Stop::all_of({Stop::time({1, 0}), Stop::target(0)})}));
         },
         target_refusal},
        {"interval 0 with a hook",
         [&](Rig& s) { s.stop(Stop::generations(2)).checkpoint(0, never); },
         "invalid setting `checkpoint_every`: must be at least 1 generation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        c.configure(s);
        auto r = s.engine.run();
        EXPECT_EQ(text_of(r), c.expected);
        EXPECT_EQ(s.algo->asks, 0);
        EXPECT_EQ(s.ff->calls.load(), 0);
    }
}

TEST(MultiEngine, AcceptedSettings) {
    // No checkpoint pair: nothing to refuse; an abort flag alone is enough.
    Rig s;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    s.engine.set_abort(flag);
    s.observe([&](const MultiSnapshot<Reals>& v) {
        if (v.progress.generations == 4) flag->store(true);
    });
    auto r = s.engine.run();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->reason, StopReason::Aborted);
    EXPECT_EQ(r->generations, 4u);
}

// --- the cycle ---

TEST(MultiEngine, GenerationsZeroRunsOneWholeCycle) {
    Rig s(5);
    std::vector<std::string> log;
    s.algo->log = &log;
    std::vector<std::uint64_t> seen, saved;
    s.stop(Stop::generations(0))
        .observe([&](const MultiSnapshot<Reals>& v) {
            log.push_back("observe");
            seen.push_back(v.progress.generations);
            EXPECT_EQ(v.progress.evaluations, 5u);
            EXPECT_FALSE(v.progress.best.has_value());
            EXPECT_EQ(v.progress.objective, fitness::Objective::Maximize);
            EXPECT_EQ(v.population.size(), 5u);
        })
        .checkpoint(10, [&](const MultiAlgorithm<Reals>& a) -> Status {
            log.push_back("checkpoint");
            saved.push_back(a.generation());
            return {};
        });
    auto r = s.engine.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reason, StopReason::Generations);
    EXPECT_EQ(r->generations, 0u);
    EXPECT_EQ(r->evaluations, 5u);
    EXPECT_EQ(seen, std::vector<std::uint64_t>({0}));
    EXPECT_EQ(saved, std::vector<std::uint64_t>({0}));
    EXPECT_EQ(log, std::vector<std::string>({"ask", "tell", "observe", "checkpoint"}));
    EXPECT_EQ(s.ff->calls.load(), 5);
}

TEST(MultiEngine, ObserversSeeEveryGenerationAndTheOutcomeMatchesTheLast) {
    Rig s(4);
    std::vector<std::uint64_t> first, second;
    std::optional<Progress> last;
    s.stop(Stop::generations(3))
        .observe([&](const MultiSnapshot<Reals>& v) {
            first.push_back(v.progress.generations);
            last = v.progress;
        })
        .observe([&](const MultiSnapshot<Reals>& v) { second.push_back(v.progress.generations); });
    EXPECT_EQ(s.engine.observer_count(), 2u);
    auto r = s.engine.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(first, std::vector<std::uint64_t>({0, 1, 2, 3}));
    EXPECT_EQ(second, first);
    ASSERT_TRUE(last);
    EXPECT_EQ(r->elapsed, last->elapsed);
    EXPECT_EQ(r->generations, last->generations);
    EXPECT_EQ(r->evaluations, last->evaluations);
    EXPECT_EQ(r->evaluations, 16u);
    // The outcome's front is a copy of the algorithm's front.
    const auto front = s.algo->front();
    ASSERT_EQ(r->front.size(), front.size());
    for (std::size_t i = 0; i < front.size(); ++i) EXPECT_EQ(r->front[i], front[i]);
    EXPECT_NE(r->front.data(), front.data());
}

TEST(MultiEngine, SnapshotRefersToTheAlgorithm) {
    Rig s(4);
    s.stop(Stop::generations(1)).observe([&](const MultiSnapshot<Reals>& v) {
        EXPECT_EQ(&v.population, &s.algo->population());
        EXPECT_EQ(v.front.data(), s.algo->front().data());
        EXPECT_EQ(v.discarded.data(), s.algo->discarded().data());
        EXPECT_EQ(&v.infos, &s.engine.info_store());
    });
    ASSERT_TRUE(s.engine.run());
}

TEST(MultiEngine, CheckpointCadence) {
    struct Case {
        std::uint64_t every, limit;
        std::vector<std::uint64_t> expected;
    };
    const std::vector<Case> cases = {
        {3, 7, {0, 3, 6, 7}},
        {3, 6, {0, 3, 6}},
        {1, 3, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        Rig s;
        std::vector<std::uint64_t> saved;
        s.stop(Stop::generations(c.limit))
            .checkpoint(c.every, noting(saved));
        ASSERT_TRUE(s.engine.run());
        EXPECT_EQ(saved, c.expected) << c.every << " " << c.limit;
    }
}

TEST(MultiEngine, CheckpointEveryReplacesThePairAndDropsTheOldCallback) {
    Rig s;
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> watch = sentinel;
    int first_calls = 0, second_calls = 0;
    s.checkpoint(1, [&first_calls, keep = std::move(sentinel)](const MultiAlgorithm<Reals>&)
                     -> Status {
        ++first_calls;
        return {};
    });
    EXPECT_FALSE(watch.expired());
    s.checkpoint(2, [&](const MultiAlgorithm<Reals>&) -> Status {
        ++second_calls;
        return {};
    });
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(s.engine.checkpoint_interval(), std::optional<std::uint64_t>(2));
    s.stop(Stop::generations(4));
    ASSERT_TRUE(s.engine.run());
    EXPECT_EQ(first_calls, 0);
    EXPECT_EQ(second_calls, 3);  // 0, 2, 4
}

TEST(MultiEngine, FailedCheckpointKeepsTheFrontSoFar) {
    for (std::uint64_t failing_at : {0u, 3u, 5u}) {
        Rig s;
        std::vector<std::uint64_t> observed;
        s.stop(Stop::generations(5))
            .observe([&](const MultiSnapshot<Reals>& v) {
                observed.push_back(v.progress.generations);
            })
            .checkpoint(1, [&](const MultiAlgorithm<Reals>& a) -> Status {
                if (a.generation() == failing_at) {
                    return fail(Error(error::Checkpoint{"disk full"}));
                }
                return {};
            });
        auto r = s.engine.run();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "checkpoint: disk full");
        // The observers of that generation ran first.
        ASSERT_FALSE(observed.empty());
        EXPECT_EQ(observed.back(), failing_at);
        const auto* kept = r.kept();
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->generations, failing_at);
        EXPECT_EQ(kept->reason,
                  failing_at == 5 ? StopReason::Generations : StopReason::Aborted);
        const auto front = s.algo->front();
        ASSERT_EQ(kept->front.size(), front.size());
        for (std::size_t i = 0; i < front.size(); ++i) EXPECT_EQ(kept->front[i], front[i]);
    }
}

TEST(MultiEngine, OtherErrorsKeepNoOutcome) {
    Rig s;
    s.stop(Stop::generations(5));
    s.algo->tell_error = Error(error::TellWithoutAsk{});
    auto r = s.engine.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "`tell` was called without a preceding `ask`");
    EXPECT_EQ(r.kept(), nullptr);
}

// --- the stop decision ---

TEST(MultiEngine, AbortRaisedBeforeAFreshRunRunsOneGeneration) {
    Rig s;
    auto flag = std::make_shared<std::atomic<bool>>(true);
    s.engine.set_abort(flag);
    int saves = 0;
    s.stop(Stop::generations(100)).checkpoint(50, counting(saves));
    auto r = s.engine.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reason, StopReason::Aborted);
    EXPECT_EQ(r->generations, 0u);
    EXPECT_EQ(s.algo->tells, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(flag->load());  // never lowered
}

TEST(MultiEngine, ObserverAbortWinsOverTheStopConditionAndLaterObserversStillRun) {
    Rig s;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    s.engine.set_abort(flag);
    int second = 0, saves = 0;
    s.stop(Stop::generations(2))
        .observe([&](const MultiSnapshot<Reals>& v) {
            if (v.progress.generations == 2) flag->store(true);
        })
        .observe([&](const MultiSnapshot<Reals>&) { ++second; })
        .checkpoint(100, counting(saves));
    auto r = s.engine.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reason, StopReason::Aborted);
    EXPECT_EQ(r->generations, 2u);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(saves, 2);  // 0 and the stop
}

TEST(MultiEngine, EarlierConditionGivesTheReason) {
    Rig s(4);
    s.stop(Stop::generations(2)).stop(Stop::evaluations(12));
    auto r = s.engine.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->generations, 2u);
    EXPECT_EQ(r->evaluations, 12u);
    EXPECT_EQ(r->reason, StopReason::Generations);
}

TEST(MultiEngine, ResumedRunWhoseConditionHoldsReturnsAtOnce) {
    Rig s(4);
    s.algo->restore(6, 40, 2);
    int observed = 0, saves = 0;
    s.stop(Stop::generations(6))
        .observe([&](const MultiSnapshot<Reals>&) { ++observed; })
        .checkpoint(1, counting(saves));
    auto r = s.engine.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reason, StopReason::Generations);
    EXPECT_EQ(r->generations, 6u);
    EXPECT_EQ(r->evaluations, 40u);
    EXPECT_EQ(r->elapsed, Duration{});
    EXPECT_EQ(r->front.size(), s.algo->front().size());
    EXPECT_EQ(s.algo->asks, 0);
    EXPECT_EQ(observed, 0);
    EXPECT_EQ(saves, 0);
}

TEST(MultiEngine, ResumedRunGoesOnFromItsCounts) {
    Rig s(4);
    s.algo->restore(6, 40, 2);
    std::vector<std::uint64_t> seen;
    s.stop(Stop::generations(8)).observe([&](const MultiSnapshot<Reals>& v) {
        seen.push_back(v.progress.generations);
    });
    auto r = s.engine.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(seen, std::vector<std::uint64_t>({7, 8}));
    EXPECT_EQ(r->evaluations, 48u);
}

TEST(MultiEngine, SecondRunOfTheSameEngineStopsAtOnce) {
    Rig s(4);
    s.stop(Stop::generations(2));
    ASSERT_TRUE(s.engine.run());
    const int asks = s.algo->asks;
    auto r = s.engine.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reason, StopReason::Generations);
    EXPECT_EQ(r->elapsed, Duration{});
    EXPECT_EQ(s.algo->asks, asks);
}

TEST(MultiEngine, StallGuard) {
    // After the first generation nothing is pending, except where `fresh` says.
    struct Case {
        const char* name;
        std::function<Stop()> stop;
        std::optional<std::uint64_t> fresh_at;
        StopReason reason;
        std::uint64_t generations;
    };
    const std::vector<Case> cases = {
        // Generation 10000 is the first with a streak of 10000: not one earlier.
        {"evaluations", [] { return Stop::evaluations(1000); }, {}, StopReason::Stalled, 10000},
        {"one score resets the streak", [] { return Stop::evaluations(1000); }, 5000,
         StopReason::Stalled, 15000},
        {"all-of with evaluations",
         [] { return Stop::all_of({Stop::evaluations(1000), Stop::generations(20000)}); }, {},
         StopReason::Stalled, 10000},
        {"any-of with generations",
         [] { return Stop::any_of({Stop::evaluations(1000), Stop::generations(10500)}); }, {},
         StopReason::Generations, 10500},
        {"empty any-of", [] { return Stop::any_of({}); }, {}, StopReason::Stalled, 10000},
        {"the condition holds as the streak reaches the limit",
         [] { return Stop::all_of({Stop::evaluations(2), Stop::generations(10000)}); }, {},
         StopReason::Generations, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s(2);
        const auto fresh = c.fresh_at;
        s.algo->plan = [fresh](std::uint64_t g, std::size_t) {
            return fresh && g == *fresh ? std::vector<std::size_t>{0} : std::vector<std::size_t>{};
        };
        s.stop(c.stop());
        auto r = s.engine.run();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->reason, c.reason);
        EXPECT_EQ(r->generations, c.generations);
    }
}

TEST(MultiEngine, EmptyAllOfAndAbortOnlyNeverStall) {
    for (bool with_condition : {true, false}) {
        Rig s(2);
        s.algo->plan = [](std::uint64_t, std::size_t) { return std::vector<std::size_t>{}; };
        auto flag = std::make_shared<std::atomic<bool>>(false);
        s.engine.set_abort(flag);
        if (with_condition) s.stop(Stop::all_of({}));
        s.observe([&](const MultiSnapshot<Reals>& v) {
            if (v.progress.generations == 10100) flag->store(true);
        });
        auto r = s.engine.run();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->reason, StopReason::Aborted);
        EXPECT_EQ(r->generations, 10100u);
        EXPECT_GE(s.engine.zero_evaluation_streak(), 10000u);
    }
}

// --- settings ---

TEST(MultiEngine, StopWhenJoinsConditions) {
    auto members = [](const Stop* s) -> std::vector<std::size_t> {
        std::vector<std::size_t> out;
        for (const auto& m : std::get<cond::AnyOf>(s->condition()).members) {
            out.push_back(m.condition().index());
        }
        return out;
    };
    const std::size_t gen = 1, evals = 2, time = 3, any = 6, all = 7;
    {
        Rig s;
        EXPECT_EQ(s.engine.stop_condition(), nullptr);
        EXPECT_EQ(s.engine.observer_count(), 0u);
        EXPECT_FALSE(s.engine.checkpoint_interval());
        s.stop(Stop::generations(1));
        EXPECT_EQ(s.engine.stop_condition()->condition().index(), gen);
        s.stop(Stop::evaluations(2));
        EXPECT_EQ(members(s.engine.stop_condition()), std::vector<std::size_t>({gen, evals}));
        s.stop(Stop::time({1, 0}));
        EXPECT_EQ(members(s.engine.stop_condition()),
                  std::vector<std::size_t>({gen, evals, time}));
    }
    {
        Rig s;
        s.stop(Stop::any_of({Stop::generations(1), Stop::evaluations(2)})).stop(Stop::time({1, 0}));
        EXPECT_EQ(members(s.engine.stop_condition()),
                  std::vector<std::size_t>({gen, evals, time}));
    }
    {
        Rig s;
        s.stop(Stop::generations(1)).stop(Stop::any_of({Stop::evaluations(2), Stop::time({1, 0})}));
        EXPECT_EQ(members(s.engine.stop_condition()), std::vector<std::size_t>({gen, any}));
    }
    {
        Rig s;
        s.stop(Stop::all_of({Stop::generations(1), Stop::evaluations(2)})).stop(Stop::time({1, 0}));
        EXPECT_EQ(members(s.engine.stop_condition()), std::vector<std::size_t>({all, time}));
    }
}

// --- evaluation and collection ---

namespace {

// Results by the first gene of the genome (the population's genes are i, i/2).
MultiValue by_first_gene(const Reals& g, std::vector<MultiValue> table) {
    return table.at(static_cast<std::size_t>(g.genes[0]));
}

// Parallel: the flag set, candidates too cheap for the pool. Pool: the flag
// set and candidates slow enough that the pool takes all but the first.
enum class Route { Sequential, Parallel, Pool, Batch };

void set_route(Rig& s, Route r) {
    s.ff->batch = r == Route::Batch;
    s.engine.set_parallel(r == Route::Parallel || r == Route::Pool);
    if (r == Route::Pool) s.ff->delay = std::chrono::microseconds(60);
}

}  // namespace

TEST(MultiEngine, CollectionOnEveryRoute) {
    const std::vector<double> s1 = {1, 2}, s3 = {3, 4};
    struct Case {
        const char* name;
        std::vector<MultiValue> values;
        std::string result;
        std::vector<Scores> told;  // the first tell, or what stayed in the buffer
    };
    const std::vector<Case> cases = {
        {"s1, NaN, s3",
         {MultiValue::of_scores(s1), MultiValue::of_scores(std::vector<double>{NaN, 1}),
          MultiValue::of_scores(s3)},
         "ok",
         {sc(s1), Scores::failed(2), sc(s3)}},
        {"s1, negative violation, NaN",
         {MultiValue::of_scores(s1), MultiValue::of_constrained(s3, -1),
          MultiValue::of_scores(std::vector<double>{NaN, NaN})},
         "invalid fitness: a constraint violation can't be negative, got -1",
         {sc(s1)}},
        {"NaN, negative violation, s3",
         {MultiValue::of_constrained(s1, NaN), MultiValue::of_constrained(s3, -0.5),
          MultiValue::of_scores(s3)},
         "invalid fitness: a constraint violation can't be negative, got -0.5",
         {Scores::failed(2)}},
        {"invalid and ready",
         {MultiValue::invalid(2), MultiValue::evaluated(Scores::failed(2)),
          MultiValue::evaluated(sc({5, 6}, 0.5))},
         "ok",
         {Scores::failed(2), Scores::failed(2), sc({5, 6}, 0.5)}},
    };
    for (Route route : {Route::Sequential, Route::Parallel, Route::Pool, Route::Batch}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(static_cast<int>(route));
            Rig s(3);
            set_route(s, route);
            const auto values = c.values;
            s.ff->f = [values](const Reals& g) { return by_first_gene(g, values); };
            s.stop(Stop::generations(0));
            auto r = s.engine.run();
            if (c.result == "ok") {
                ASSERT_TRUE(r) << r.error().text();
                ASSERT_EQ(s.algo->told.size(), 1u);
                EXPECT_EQ(s.algo->told[0], c.told);
            } else {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().text(), c.result);
                EXPECT_EQ(s.algo->tells, 0);
                const auto kept = s.engine.scores();
                EXPECT_EQ(std::vector<Scores>(kept.begin(), kept.end()), c.told);
            }
            EXPECT_EQ(s.ff->calls.load(), 3);
        }
    }
}

TEST(MultiEngine, StrictEndsOnNaN) {
    Rig s(3);
    s.engine.set_strict(true);
    EXPECT_TRUE(s.engine.strict());
    s.ff->f = [](const Reals& g) {
        return g.genes[0] == 1 ? MultiValue::of_scores(std::vector<double>{NaN, 0})
                               : MultiValue::of_scores(std::vector<double>{0, 0});
    };
    s.stop(Stop::generations(0));
    auto r = s.engine.run();
    EXPECT_EQ(text_of(r), "fitness value is NaN");
    EXPECT_EQ(s.algo->tells, 0);
}

TEST(MultiEngine, FailedScoreHasTheAlgorithmsObjectiveCount) {
    for (std::size_t m : {2u, 6u}) {
        Rig s(2, m);
        s.ff->f = [m](const Reals&) { return MultiValue::of_scores(std::vector<double>(m, NaN)); };
        s.stop(Stop::generations(0));
        ASSERT_TRUE(s.engine.run());
        const Scores& told = s.algo->told.at(0).at(0);
        EXPECT_EQ(told.size(), m);
        EXPECT_TRUE(told.is_failed());
        EXPECT_EQ(bits(told.violation()), bits(0.0));
        for (double v : told.values()) EXPECT_EQ(bits(v), 0x7ff8000000000000u);
    }
}

TEST(MultiEngine, ScoresOfAnotherObjectiveCountAreABug) {
    Rig s(2, 3);
    s.ff->f = [](const Reals&) { return MultiValue::of_scores(std::vector<double>{1, 2}); };
    s.stop(Stop::generations(0));
    EXPECT_THROW((void)s.engine.run(), Bug);
}

TEST(MultiEngine, BatchOfTheWrongLength) {
    Rig s(5);
    s.ff->batch = true;
    s.ff->batch_size = 4;
    s.stop(Stop::generations(0));
    auto r = s.engine.run();
    EXPECT_EQ(text_of(r), "expected 5 fitness values, got 4");
    EXPECT_EQ(s.algo->tells, 0);
}

TEST(MultiEngine, BatchCalledAlsoWithNothingPending) {
    Rig s(3);
    s.ff->batch = true;
    s.engine.set_parallel(true);  // not consulted on the batch route
    s.algo->plan = [](std::uint64_t, std::size_t) { return std::vector<std::size_t>{}; };
    s.stop(Stop::generations(2));
    auto r = s.engine.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(s.ff->batch_lengths, std::vector<std::size_t>({3, 0, 0}));
    EXPECT_EQ(s.ff->calls.load(), 3);  // by the default batch, genome by genome
    EXPECT_EQ(s.algo->told.at(1).size(), 0u);
    EXPECT_EQ(r->evaluations, 3u);
    EXPECT_EQ(s.engine.zero_evaluation_streak(), 2u);
}

TEST(MultiEngine, EveryFailedGenerationResetsTheStreak) {
    Rig s(3);
    s.ff->f = [](const Reals&) { return MultiValue::invalid(2); };
    s.algo->plan = [](std::uint64_t g, std::size_t) {
        return g == 1 ? std::vector<std::size_t>{} : std::vector<std::size_t>{0, 1, 2};
    };
    s.stop(Stop::generations(1));
    ASSERT_TRUE(s.engine.run());
    EXPECT_EQ(s.engine.zero_evaluation_streak(), 1u);
    Rig t(3);
    t.ff->f = [](const Reals&) { return MultiValue::invalid(2); };
    t.stop(Stop::generations(1));
    auto r = t.engine.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->evaluations, 6u);
    EXPECT_EQ(t.engine.zero_evaluation_streak(), 0u);
}

TEST(MultiEngine, ABugInsideAnEvaluationReachesTheCaller) {
    for (Route route : {Route::Sequential, Route::Pool, Route::Batch}) {
        SCOPED_TRACE(static_cast<int>(route));
        Rig s(20);
        set_route(s, route);
        s.ff->f = [](const Reals& g) {
            if (g.genes[0] == 13) throw Bug("a broken problem");
            return MultiValue::of_scores(std::vector<double>{g.genes[0], 0});
        };
        s.stop(Stop::generations(0));
        EXPECT_THROW((void)s.engine.run(), Bug);
        EXPECT_EQ(s.algo->tells, 0);
    }
}

TEST(MultiEngine, RoutesGiveTheSameScores) {
    std::vector<std::vector<std::vector<Scores>>> told;
    for (Route route : {Route::Sequential, Route::Parallel, Route::Pool, Route::Batch}) {
        Rig s(40, 3, 11);
        s.algo->random = true;
        set_route(s, route);
        s.stop(Stop::generations(5));
        ASSERT_TRUE(s.engine.run());
        told.push_back(s.algo->told);
    }
    EXPECT_EQ(told[0], told[1]);
    EXPECT_EQ(told[0], told[2]);
    EXPECT_EQ(told[0], told[3]);
}

// A first call far quicker than the rest does not keep the rest off the
// pool: the judgement after a few more calls shares them, with the scores of
// the sequential route, each candidate evaluated once.
TEST(MultiEngine, QuickFirstCallThenSlowOnesAsSequential) {
    auto run = [](bool parallel) {
        Rig s(48, 3, 5);
        s.algo->random = true;
        s.engine.set_parallel(parallel);
        s.ff->f = [ff = s.ff](const Reals& g) {
            if (g.genes[0] != 0.0) std::this_thread::sleep_for(std::chrono::microseconds(40));
            return ff->native(g);
        };
        s.stop(Stop::generations(2));
        EXPECT_TRUE(s.engine.run());
        EXPECT_EQ(s.ff->calls.load(), 3 * 48);
        return s.algo->told;
    };
    const auto sequential = run(false);
    ASSERT_EQ(sequential.size(), 3u);
    EXPECT_EQ(run(true), sequential);
}

TEST(MultiEngine, SeededFrontsIndependentOfThreadCount) {
    auto run = [](Route route, std::size_t threads) {
        parallel::ThreadLimit limit(threads);
        Rig s(100, 3, 2024);
        s.algo->random = true;
        set_route(s, route);
        s.stop(Stop::generations(20));
        auto r = s.engine.run();
        EXPECT_TRUE(r);
        return std::move(r->front);
    };
    const auto one = run(Route::Pool, 1);
    const std::size_t many = std::max(4u, std::thread::hardware_concurrency());
    for (Route route : {Route::Pool, Route::Parallel, Route::Sequential}) {
        const auto other = run(route, many);
        ASSERT_EQ(one.size(), other.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            ASSERT_EQ(one[i].genome.genes.size(), other[i].genome.genes.size());
            for (std::size_t k = 0; k < one[i].genome.genes.size(); ++k) {
                EXPECT_EQ(bits(one[i].genome.genes[k]), bits(other[i].genome.genes[k]));
            }
            EXPECT_EQ(one[i].fitness, other[i].fitness);
            EXPECT_EQ(one[i].age, other[i].age);
        }
    }
}

// --- interrupts ---

TEST(MultiEngine, StepRunnerRunsAskAndTellAndCallerFreeEvaluations) {
    Rig plain(40, 3, 11);
    plain.algo->random = true;
    plain.stop(Stop::generations(3));
    ASSERT_TRUE(plain.engine.run());

    // A fitness that may run caller code stays on the caller's thread,
    // between two steps; one that needs no caller is evaluated inside the
    // generation's one step. The same scores are told either way.
    struct Case {
        bool caller;
        std::vector<const char*> generation;
        int elsewhere;
    };
    const std::vector<Case> cases = {
        {true, {"[", "ask", "]", "[", "tell", "]", "observe"}, 0},
        {false, {"[", "ask", "tell", "]", "observe"}, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        // Each step on a thread of its own, as a binding runs a long one.
        Rig s(40, 3, 11);
        s.algo->random = true;
        s.ff->caller = c.caller;
        std::vector<std::string> log;
        s.algo->log = &log;
        const auto here = std::this_thread::get_id();
        std::atomic<int> elsewhere{0};
        s.ff->f = [&](const Reals& g) {
            if (std::this_thread::get_id() != here) ++elsewhere;
            return s.ff->native(g);
        };
        s.engine.set_step_runner([&](FnRef<void()> work) {
            log.push_back("[");
            std::thread([&] { work(); }).join();
            log.push_back("]");
        });
        s.observe([&](const MultiSnapshot<Reals>&) { log.push_back("observe"); });
        s.stop(Stop::generations(3));
        ASSERT_TRUE(s.engine.run());
        std::vector<std::string> expected;
        for (int g = 0; g <= 3; ++g) {
            for (const char* e : c.generation) expected.push_back(e);
        }
        EXPECT_EQ(log, expected);
        EXPECT_EQ(elsewhere.load(), c.elsewhere);
        EXPECT_EQ(s.ff->calls.load(), 160);
        EXPECT_EQ(s.algo->told, plain.algo->told);
    }

    // A failure inside a step reaches the caller through the runner.
    Rig broken(4);
    broken.algo->tell_error = error::invalid_setting("x", "broken");
    broken.engine.set_step_runner([](FnRef<void()> work) { std::thread([&] { work(); }).join(); });
    broken.stop(Stop::generations(3));
    EXPECT_EQ(text_of(broken.engine.run()), "invalid setting `x`: broken");
}

TEST(MultiEngine, InterruptPollRaisesTheFlagDuringALongGeneration) {
    // Without a step runner, a fitness that needs no caller is polled too.
    for (auto [parallel, caller] : {std::pair{false, true}, std::pair{true, true},
                                    std::pair{false, false}, std::pair{true, false}}) {
        SCOPED_TRACE(testing::Message() << parallel << caller);
        // Enough calls that many threads can't finish them all before the first
        // poll on a busy machine; the abort skips the rest, so this stays quick.
        const std::size_t n = 4000;
        Rig s(n);
        s.ff->caller = caller;
        auto flag = std::make_shared<std::atomic<bool>>(false);
        s.engine.set_abort(flag);
        s.engine.set_parallel(parallel);
        s.ff->f = [](const Reals& g) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return MultiValue::of_scores(std::vector<double>{g.genes[0], 0});
        };
        int polls = 0;
        s.engine.set_interrupt_poll([&] {
            ++polls;
            flag->store(true);  // as a pending Ctrl-C would
        });
        s.stop(Stop::generations(10));
        auto r = s.engine.run();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->reason, StopReason::Aborted);
        EXPECT_EQ(r->generations, 0u);
        EXPECT_GE(polls, 1);
        EXPECT_LT(s.ff->calls.load(), static_cast<int>(n));
        // The rest got the failed score and count as told.
        EXPECT_EQ(r->evaluations, n);
        const auto& told = s.algo->told.at(0);
        EXPECT_TRUE(told.back().is_failed());
        EXPECT_FALSE(told.front().is_failed());
    }
}

TEST(MultiEngine, APollThatFindsNothingChangesNothing) {
    for (bool parallel : {false, true}) {
        Rig s(10);
        s.engine.set_parallel(parallel);
        s.engine.set_interrupt_poll([] {});
        s.stop(Stop::generations(3));
        auto r = s.engine.run();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->reason, StopReason::Generations);
        EXPECT_EQ(s.ff->calls.load(), 40);
    }
}

// --- infos ---

namespace {

struct Tag : engine::info::InfoObject {
    explicit Tag(int v) : value(v) {}
    int value;
};

int tag_of(const engine::info::Info& info) {
    return std::dynamic_pointer_cast<const Tag>(info)->value;
}

// Every evaluation scores (0, 0) and attaches the next tag.
void tag_evaluations(Rig& s, std::atomic<int>& counter) {
    s.ff->f = [&counter](const Reals&) {
        return MultiValue::of_scores(std::vector<double>{0, 0})
            .with_info(std::make_shared<const Tag>(counter++));
    };
}

}  // namespace

TEST(MultiEngine, InfoStoreFollowsTheLivingGenomes) {
    for (Route route : {Route::Sequential, Route::Pool}) {
        SCOPED_TRACE(static_cast<int>(route));
        Rig s(3);
        set_route(s, route);
        std::atomic<int> counter{0};
        s.ff->f = [&](const Reals& g) {
            auto v = MultiValue::of_scores(std::vector<double>{g.genes[0] + g.genes[1], 0});
            return std::move(v).with_info(std::make_shared<const Tag>(counter++));
        };
        std::vector<std::size_t> sizes;
        s.stop(Stop::generations(3)).observe([&](const MultiSnapshot<Reals>& v) {
            // Every genome was evaluated once with an info, so the store holds
            // exactly the distinct living genomes.
            std::vector<Reals> live;
            auto add = [&](const Ind& ind) {
                if (std::find(live.begin(), live.end(), ind.genome) == live.end()) {
                    live.push_back(ind.genome);
                }
            };
            for (const auto& ind : v.population) add(ind);
            for (const auto& ind : v.discarded) add(ind);
            for (const auto& ind : v.front) add(ind);
            EXPECT_EQ(v.infos.size(), live.size());
            for (const auto& g : live) EXPECT_NE(v.infos.find(g), nullptr);
            if (v.progress.generations == 1) {
                EXPECT_NE(v.infos.find(Reals({3.0, 2.0})), nullptr);
            }
            sizes.push_back(v.infos.size());
        });
        auto r = s.engine.run();
        ASSERT_TRUE(r);
        EXPECT_EQ(sizes.front(), 3u);
        // A child of generation 1 that is neither kept nor discarded later is gone.
        EXPECT_EQ(s.engine.info_store().find(Reals({3.0, 2.0})), nullptr);
        ASSERT_EQ(r->infos.size(), r->front.size());
        for (const auto& member : r->front) {
            const auto* record = r->infos.find(member.genome);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->stamp, 0u);
            EXPECT_EQ(record->info, s.engine.info_store().find(member.genome)->info);
        }
        EXPECT_EQ(r->infos.stamp(), 0u);
    }
}

TEST(MultiEngine, EqualGenomesKeepTheLaterInfo) {
    auto a = std::make_unique<MockMulti>(
        std::vector<Reals>{Reals({1.0, 1.0}), Reals({1.0, 1.0}), Reals({2.0, 2.0})});
    Rig s(std::move(a), std::make_unique<FnFitness>(2));
    std::atomic<int> counter{0};
    tag_evaluations(s, counter);
    s.stop(Stop::generations(0));
    ASSERT_TRUE(s.engine.run());
    EXPECT_EQ(s.engine.info_store().size(), 2u);
    EXPECT_EQ(tag_of(s.engine.info_store().find(Reals({1.0, 1.0}))->info), 1);
    // A front holding one genome twice gives one record.
    s.algo->front_override = {Ind(Reals({1.0, 1.0})), Ind(Reals({1.0, 1.0}))};
    s.algo->use_front_override = true;
    auto records = s.engine.front_infos();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(tag_of(records.find(Reals({1.0, 1.0}))->info), 1);
}

TEST(MultiEngine, FrontInfos) {
    Rig s(3);
    std::atomic<int> counter{0};
    tag_evaluations(s, counter);
    s.stop(Stop::generations(0));
    ASSERT_TRUE(s.engine.run());
    ASSERT_EQ(s.engine.info_store().size(), 3u);  // genes (0, 0), (1, 0.5), (2, 1)
    s.algo->use_front_override = true;
    struct Case {
        const char* name;
        std::vector<Ind> front;
        std::vector<int> tags;
    };
    const std::vector<Case> cases = {
        {"empty front", {}, {}},
        {"outside the store", {Ind(Reals({9.0, 9.0}))}, {}},
        {"two of three", {Ind(Reals({1.0, 0.5})), Ind(Reals({7.0})), Ind(Reals({2.0, 1.0}))},
         {1, 2}},
        {"-0.0 is not 0.0", {Ind(Reals({-0.0, 0.0}))}, {}},
        {"0.0 is found", {Ind(Reals({0.0, 0.0}))}, {0}},
        {"shorter genome", {Ind(Reals({1.0}))}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.algo->front_override = c.front;
        const auto records = s.engine.front_infos();
        std::vector<int> tags;
        for (const auto& member : c.front) {
            if (const auto* e = records.find(member.genome)) tags.push_back(tag_of(e->info));
        }
        EXPECT_EQ(tags, c.tags);
        EXPECT_EQ(records.size(), c.tags.size());
    }
    // Shared, not copied: one more owner of each info.
    s.algo->front_override = {Ind(Reals({1.0, 0.5}))};
    const auto before = s.engine.info_store().find(Reals({1.0, 0.5}))->info.use_count();
    auto records = s.engine.front_infos();
    EXPECT_EQ(s.engine.info_store().find(Reals({1.0, 0.5}))->info.use_count(), before + 1);
    EXPECT_EQ(records.find(Reals({1.0, 0.5}))->stamp, 0u);
}

TEST(MultiEngine, WithoutInfosTheStoreStaysEmpty) {
    Rig s(4);
    s.stop(Stop::generations(3));
    auto r = s.engine.run();
    ASSERT_TRUE(r);
    EXPECT_TRUE(s.engine.info_store().empty());
    EXPECT_TRUE(r->infos.empty());
    EXPECT_TRUE(s.engine.front_infos().empty());
}

TEST(MultiDispatch, WithCountThrowsOutsideTwoToSix) {
    for (std::size_t m : {2u, 3u, 4u, 5u, 6u}) {
        EXPECT_EQ(multi::with_count(m, [](auto c) { return decltype(c)::value; }), m);
    }
    for (std::size_t m : {0u, 1u, 7u}) {
        EXPECT_THROW(multi::with_count(m, [](auto c) { return decltype(c)::value; }), Bug);
    }
}

}  // namespace test_multi_engine
