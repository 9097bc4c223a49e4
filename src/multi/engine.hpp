#pragma once
// The multi-objective engine: drives one algorithm of 2 to 6 objectives
// through generations of ask, evaluate and tell until the stop decision
// fires. Compiled once per genome kind (multi/engine_impl.hpp, one source
// file per kind); the objective count is the algorithm's run-time value.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/digest.hpp"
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
class MultiEngine {
  public:
    using AlgorithmT = algorithm::MultiAlgorithm<G>;
    using FitnessFunctionT = MultiFitnessFunction<G>;
    using Observer = std::move_only_function<void(const MultiSnapshot<G>&)>;
    using CheckpointFn = std::move_only_function<Status(const AlgorithmT&)>;
    using InterruptPoll = std::move_only_function<void()>;
    using AbortFlag = std::shared_ptr<std::atomic<bool>>;

    // Everything else empty; `parallel` and `strict` false.
    MultiEngine(std::unique_ptr<AlgorithmT> algorithm,
                std::unique_ptr<FitnessFunctionT> fitness_function);
    MultiEngine(MultiEngine&&) noexcept;
    MultiEngine& operator=(MultiEngine&&) noexcept;
    ~MultiEngine();

    // The first condition is stored as it is; a later one is joined as
    // old.or_(new), which extends a stored any-of and wraps anything else.
    MultiEngine stop_when(stop::Stop condition) &&;
    // Observers are called after every generation, in the order added.
    MultiEngine on_generation(Observer observer) &&;
    // Replaces any earlier pair. `run` refuses an interval of 0.
    MultiEngine checkpoint_every(std::uint64_t every, CheckpointFn callback) &&;

    // Shared with others, who may raise it at any time; the engine only reads it.
    void set_abort(AbortFlag flag) { abort_ = std::move(flag); }
    // Per-genome evaluation on the process-wide pool.
    void set_parallel(bool on) { parallel_ = on; }
    // Every error result ends the run, NaN included. Never set by the binding.
    void set_strict(bool on) { strict_ = on; }
    // Called on the engine's thread about every 50 ms while a generation is
    // evaluated per genome (the binding checks for Ctrl-C there and raises
    // the abort flag); once the flag is up, the candidates not yet evaluated
    // get the failed score.
    void set_interrupt_poll(InterruptPoll poll) { poll_ = std::move(poll); }
    // Runs each ask and tell of the algorithm (breeding, ranking, thinning);
    // the engine's own thread does the rest.
    void set_step_runner(StepRunner runner) { step_runner_ = std::move(runner); }

    bool parallel() const { return parallel_; }
    bool strict() const { return strict_; }
    const stop::Stop* stop_condition() const { return stop_ ? &*stop_ : nullptr; }
    std::size_t observer_count() const { return observers_.size(); }
    // The checkpoint interval, when a callback is set.
    std::optional<std::uint64_t> checkpoint_interval() const;

    // The outcome, or the error that ended the run; after a failed
    // checkpoint, the error keeps the outcome the run had reached.
    RunEnd<MultiOutcome<G>> run();

    // The records of the front's genomes: a copy of each front genome that has
    // an entry in the store, sharing its info, stamp 0.
    info::InfoStore<G> front_infos() const;

    const AlgorithmT& algorithm() const { return *algorithm_; }
    const FitnessFunctionT& fitness_function() const { return *fitness_function_; }
    const info::InfoStore<G>& info_store() const { return info_store_; }
    std::uint64_t zero_evaluation_streak() const { return streak_; }
    // The scores of the last tell (read by tests).
    std::span<const Scores> scores() const { return scores_; }

  private:
    using CandidatesT = typename AlgorithmT::CandidatesT;

    // One result per candidate, then the scores told: NaN becomes the failed
    // score unless strict, any other error ends the run.
    Status evaluate(const CandidatesT& candidates);
    // Per-genome routes, collecting in candidate order as they go.
    Status evaluate_each(const CandidatesT& candidates);
    // Candidates begin..n-1 on the pool into `results_`, one slot each.
    void evaluate_on_pool(const CandidatesT& candidates, std::size_t begin);
    bool aborted() const { return abort_ && abort_->load(std::memory_order_relaxed); }
    void step(FnRef<void()> work) { ::brenvald::engine::run_step(step_runner_, work); }
    Progress progress(Duration elapsed) const;
    std::optional<StopReason> decide(const Progress& progress) const;
    MultiOutcome<G> outcome(const Progress& progress, StopReason reason) const;

    std::unique_ptr<AlgorithmT> algorithm_;
    std::unique_ptr<FitnessFunctionT> fitness_function_;
    std::optional<stop::Stop> stop_;
    std::vector<Observer> observers_;
    AbortFlag abort_;
    std::optional<std::pair<std::uint64_t, CheckpointFn>> checkpoint_;
    InterruptPoll poll_;
    StepRunner step_runner_;
    std::vector<Result<Scores>> results_;
    std::vector<Scores> scores_;
    std::vector<info::Info> slot_infos_;
    info::PendingInfos<G> pending_infos_;
    info::InfoStore<G> info_store_;
    std::uint64_t streak_ = 0;
    bool parallel_ = false;
    bool strict_ = false;
};

}  // namespace brenvald::multi::engine
