#pragma once
// The multi-objective engine: drives one algorithm of 2 to 6 objectives
// through generations of ask, evaluate and tell until the stop decision
// fires. Compiled once per genome kind (multi/engine_impl.hpp, one source
// file per kind); the objective count is the algorithm's run-time value.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/digest.hpp"
#include "engine/engine_base.hpp"
#include "engine/info.hpp"
#include "engine/progress.hpp"
#include "engine/run_end.hpp"
#include "engine/step.hpp"
#include "engine/stop.hpp"
#include "error.hpp"
#include "individual.hpp"
#include "multi/algorithm.hpp"
#include "multi/fitness_function.hpp"
#include "multi/scores.hpp"
#include "population.hpp"

namespace brenvald::multi::engine {

using ::brenvald::engine::Duration;
using ::brenvald::engine::Progress;
using ::brenvald::engine::RunEnd;
using ::brenvald::engine::StepRunner;
using ::brenvald::engine::StopReason;
namespace info = ::brenvald::engine::info;
namespace stop = ::brenvald::engine::stop;

template <class G>
using ScoredIndividual = individual::Individual<G, Scores>;

// One generation as every observer sees it: references only, valid for the
// observer pass that built it.
template <class G>
struct MultiSnapshot {
    const population::Population<G, Scores>& population;
    std::span<const ScoredIndividual<G>> front;
    std::span<const ScoredIndividual<G>> discarded;
    const Progress& progress;
    const info::InfoStore<G>& infos;
};

// The result of a run that ended by a stop reason; owns all of its data.
template <class G>
struct MultiOutcome {
    std::vector<ScoredIndividual<G>> front;  // a copy, in the front's order
    Duration elapsed;
    info::InfoStore<G> infos;  // the records of the front's genomes
    std::uint64_t generations = 0;
    std::uint64_t evaluations = 0;
    StopReason reason = StopReason::Other;
};

template <class G>
class MultiEngine
    : public ::brenvald::engine::EngineBase<MultiEngine<G>, algorithm::MultiAlgorithm<G>,
                                            MultiFitnessFunction<G>, MultiSnapshot<G>> {
    using Base = ::brenvald::engine::EngineBase<MultiEngine<G>, algorithm::MultiAlgorithm<G>,
                                                MultiFitnessFunction<G>, MultiSnapshot<G>>;

  public:
    using AlgorithmT = algorithm::MultiAlgorithm<G>;
    using FitnessFunctionT = MultiFitnessFunction<G>;
    using typename Base::AbortFlag;
    using typename Base::CheckpointFn;
    using typename Base::Observer;
    using InterruptPoll = std::move_only_function<void()>;

    using Base::Base;

    // Observers are called after every generation, in the order added.
    MultiEngine on_generation(Observer observer) &&;
    // Replaces any earlier pair. `run` refuses an interval of 0.
    MultiEngine checkpoint_every(std::uint64_t every, CheckpointFn callback) &&;

    // Called on the engine's thread about every 50 ms while a generation is
    // evaluated per genome (the binding checks for Ctrl-C there and raises
    // the abort flag); once the flag is up, the candidates not yet evaluated
    // get the failed score.
    void set_interrupt_poll(InterruptPoll poll) { poll_ = std::move(poll); }

    using Base::checkpoint_interval;
    using Base::observer_count;

    // The outcome, or the error that ended the run; after a failed
    // checkpoint, the error keeps the outcome the run had reached.
    RunEnd<MultiOutcome<G>> run();

    // The records of the front's genomes: a copy of each front genome that has
    // an entry in the store, sharing its info, stamp 0.
    info::InfoStore<G> front_infos() const;

    std::uint64_t zero_evaluation_streak() const { return streak_; }
    // The scores of the last tell (read by tests).
    std::span<const Scores> scores() const { return scores_; }

  private:
    using CandidatesT = typename AlgorithmT::CandidatesT;

    // One result per candidate, then the scores told: NaN becomes the failed
    // score unless strict, any other error ends the run. `polled`: the
    // interrupt poll is called as it goes (off inside a step, whose caller
    // answers signals meanwhile).
    Status evaluate(const CandidatesT& candidates, bool polled);
    // Per-genome routes, collecting in candidate order as they go.
    Status evaluate_each(const CandidatesT& candidates, bool polled);
    // Candidates begin..n-1 on the pool into `results_`, one slot each, in
    // tasks sized by `first`, what the first call took.
    void evaluate_on_pool(const CandidatesT& candidates, std::size_t begin,
                          std::chrono::nanoseconds first, bool polled);
    Progress progress(Duration elapsed) const;
    std::optional<StopReason> decide(const Progress& progress) const;
    MultiOutcome<G> outcome(const Progress& progress, StopReason reason) const;

    using Base::aborted;
    using Base::algorithm_;
    using Base::fitness_function_;
    using Base::info_store_;
    using Base::pending_infos_;
    using Base::step;
    InterruptPoll poll_;
    std::vector<Result<Scores>> results_;
    std::vector<Scores> scores_;
    std::vector<info::Info> slot_infos_;
    std::uint64_t streak_ = 0;
};

}  // namespace brenvald::multi::engine
