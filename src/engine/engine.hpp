#pragma once
// The single-objective engine: drives one algorithm through generations of
// ask, evaluate and tell until the stop decision fires. Compiled once per
// genome kind (engine/engine_impl.hpp, one source file per kind).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/algorithm.hpp"
#include "engine/digest.hpp"
#include "engine/extras.hpp"
#include "engine/fitness_function.hpp"
#include "engine/info.hpp"
#include "engine/observer.hpp"
#include "engine/progress.hpp"
#include "engine/run_end.hpp"
#include "engine/step.hpp"
#include "engine/stop.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "individual.hpp"

namespace brenvald::engine {

// The result of a successful run.
template <class G>
struct Outcome {
    individual::Individual<G, fitness::Fitness> best;  // a copy
    Duration elapsed;
    std::uint64_t generations = 0;
    std::uint64_t evaluations = 0;
    info::Info info;  // the best genome's info, when the store holds one
    StopReason reason = StopReason::Other;
};

template <class G>
class Engine {
  public:
    using AlgorithmT = algorithm::Algorithm<G>;
    using FitnessFunctionT = FitnessFunction<G>;
    // A control gets the engine's owning pointer, so that it can lend the
    // algorithm out and put it back without copying it; it must leave an
    // algorithm there.
    using Control =
        std::move_only_function<Status(std::unique_ptr<AlgorithmT>&, const Progress&)>;
    using CheckpointFn = std::move_only_function<Status(const AlgorithmT&)>;
    using AbortFlag = std::shared_ptr<std::atomic<bool>>;

    // `new`: everything else empty, `strict` and `parallel` false.
    Engine(std::unique_ptr<AlgorithmT> algorithm,
           std::unique_ptr<FitnessFunctionT> fitness_function);
    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;
    ~Engine();

    // The first condition becomes the condition; later ones are joined as
    // old.or_(new), so the run stops when any of them fires.
    Engine stop_when(stop::Stop condition) &&;
    // Observers are called after every generation, in the order added.
    Engine observe(std::unique_ptr<observer::Observer<G>> observer) &&;
    // Controls are called after every generation but re-evaluations, in the
    // order added; they may change the algorithm's settings.
    Engine control(Control callback) &&;
    // Replaces any earlier hook. `run` refuses an interval of 0.
    Engine checkpoint_every(std::uint64_t every, CheckpointFn callback) &&;

    // Shared with others, who may raise it at any time; the engine only reads it.
    void set_abort(AbortFlag flag) { abort_ = std::move(flag); }
    // Evaluate a generation's candidates on the process-wide pool.
    void set_parallel(bool on) { parallel_ = on; }
    // A NaN result ends the run instead of becoming the invalid fitness.
    void set_strict(bool on) { strict_ = on; }
    // Runs each ask and tell of the algorithm; the engine's own thread does
    // the rest.
    void set_step_runner(StepRunner runner) { step_runner_ = std::move(runner); }
    bool parallel() const { return parallel_; }
    bool strict() const { return strict_; }

    // The outcome, or the error that ended the run; after a failed
    // checkpoint, the error keeps the outcome the run had reached.
    RunEnd<Outcome<G>> run();

    // Hands the algorithm back in the state `run` left it; the rest is released.
    std::unique_ptr<AlgorithmT> into_algorithm() &&;

    AlgorithmT& algorithm() { return *algorithm_; }
    const AlgorithmT& algorithm() const { return *algorithm_; }
    const FitnessFunctionT& fitness_function() const { return *fitness_function_; }
    const info::InfoStore<G>& info_store() const { return info_store_; }
    const stop::Stop* stop_condition() const { return stop_ ? &*stop_ : nullptr; }
    std::uint64_t idle() const { return idle_; }

    // One generation's ask and evaluation for an ask that wants extras: the
    // values into `fitnesses`, the extras into the three buffers. Returns
    // (genes, constraints).
    Result<std::pair<std::uint64_t, std::uint64_t>> evaluate_with_extras(Wants wants);

    // The buffers of the last evaluation (read by tests and the extras path).
    const std::vector<fitness::Fitness>& fitnesses() const { return fitnesses_; }
    const std::vector<double>& gradients() const { return gradients_; }
    const std::vector<double>& constraint_values() const { return constraint_values_; }
    const std::vector<double>& jacobian() const { return jacobian_; }

  private:
    // Evaluates the asked candidates into `fitnesses` by the batch, parallel
    // or sequential route.
    Status evaluate(const algorithm::Candidates<G>& candidates);
    Progress progress(Duration elapsed) const;
    std::optional<StopReason> decide(const Progress& progress) const;
    Outcome<G> outcome(const Progress& progress, StopReason reason) const;

    std::unique_ptr<AlgorithmT> algorithm_;
    std::unique_ptr<FitnessFunctionT> fitness_function_;
    std::optional<stop::Stop> stop_;
    std::vector<std::unique_ptr<observer::Observer<G>>> observers_;
    AbortFlag abort_;
    std::optional<std::pair<std::uint64_t, CheckpointFn>> checkpoint_;
    std::vector<Control> controls_;
    StepRunner step_runner_;
    std::vector<Result<fitness::Fitness>> results_;
    std::vector<fitness::Fitness> fitnesses_;
    std::vector<double> gradients_;
    std::vector<double> constraint_values_;
    std::vector<double> jacobian_;
    info::PendingInfos<G> pending_infos_;
    info::InfoStore<G> info_store_;
    std::uint64_t idle_ = 0;
    bool strict_ = false;
    bool parallel_ = false;
};

}  // namespace brenvald::engine
