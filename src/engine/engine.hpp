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
#include "engine/engine_base.hpp"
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

// The evaluations whose score or gradient was not a finite number, kept on request
// (Engine::watch_not_finite): each one's place among the run's evaluations (from 1) and
// what it held, and the genomes of the first KEPT.
template <class G>
struct NotFinite {
    enum What : std::uint8_t { NanScore = 0, InfScore = 1, NanGradient = 2, InfGradient = 3 };
    static constexpr std::size_t KEPT = 1024;
    std::vector<std::uint64_t> at;
    std::vector<std::uint8_t> what;
    std::vector<G> genomes;
    // Where the run began here (not resumed): its first evaluation's score, and whether
    // any evaluation since scored otherwise, or broke the constraints by another amount.
    // A run that met one score alone learnt nothing of where to go (a plateau).
    std::optional<double> first;
    double first_violation = 0.0;
    bool other = false;

    // The score and violation of the evaluation at `place` among the run's (from 1).
    void scored(std::uint64_t place, double v, double violation) {
        if (place == 1) {
            first = v;
            first_violation = violation;
        } else if (first && !other && !(v == *first && violation == first_violation)) {
            other = true;  // (a NaN is another score too)
        }
    }

    void note(std::uint64_t place, What w, const G& genome) {
        at.push_back(place);
        what.push_back(w);
        if (genomes.size() < KEPT) genomes.push_back(genome);
    }
};

// The result of a successful run.
template <class G>
struct Outcome {
    individual::Individual<G, fitness::Fitness> best;  // a copy
    Duration elapsed;
    std::uint64_t generations = 0;
    std::uint64_t evaluations = 0;
    info::Info info;  // the best genome's info, when the store holds one
    StopReason reason = StopReason::Other;
    NotFinite<G> not_finite;  // empty unless watched
};

template <class G>
class Engine
    : public EngineBase<Engine<G>, algorithm::Algorithm<G>, FitnessFunction<G>, GenerationView<G>> {
    using Base =
        EngineBase<Engine<G>, algorithm::Algorithm<G>, FitnessFunction<G>, GenerationView<G>>;

  public:
    using AlgorithmT = algorithm::Algorithm<G>;
    using FitnessFunctionT = FitnessFunction<G>;
    // A control gets the engine's owning pointer, so that it can lend the
    // algorithm out and put it back without copying it; it must leave an
    // algorithm there.
    using Control =
        std::move_only_function<Status(std::unique_ptr<AlgorithmT>&, const Progress&)>;
    using typename Base::AbortFlag;
    using typename Base::CheckpointFn;

    using Base::Base;

    // Observers are called after every generation, in the order added.
    Engine observe(std::unique_ptr<observer::Observer<G>> observer) &&;
    // Controls are called after every generation but re-evaluations, in the
    // order added; they may change the algorithm's settings.
    Engine control(Control callback) &&;
    // Replaces any earlier hook. `run` refuses an interval of 0.
    Engine checkpoint_every(std::uint64_t every, CheckpointFn callback) &&;

    // The outcome, or the error that ended the run; after a failed
    // checkpoint, the error keeps the outcome the run had reached.
    RunEnd<Outcome<G>> run();

    // Hands the algorithm back in the state `run` left it; the rest is released.
    std::unique_ptr<AlgorithmT> into_algorithm() &&;

    using Base::algorithm;
    AlgorithmT& algorithm() { return *algorithm_; }
    std::uint64_t idle() const { return idle_; }
    // The fitness calls one counted evaluation stands for (at least 1): the
    // progress, the stop and the outcome count that many per evaluation.
    void set_calls_per_evaluation(std::uint64_t calls) {
        calls_per_evaluation_ = calls < 1 ? 1 : calls;
    }
    // Keeps, for the outcome, the evaluations whose score was not finite, and with
    // `gradients` those whose gradient was not (a gradient the caller reads already
    // needs no second look).
    void watch_not_finite(bool scores, bool gradients) {
        watch_ = scores || gradients;
        watch_gradients_ = gradients;
    }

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
    // Under watch_not_finite: the last evaluation's scores that were not finite.
    void note_not_finite(const algorithm::Candidates<G>& candidates);
    Progress progress(Duration elapsed) const;
    std::optional<StopReason> decide(const Progress& progress) const;
    Outcome<G> outcome(const Progress& progress, StopReason reason) const;

    using Base::algorithm_;
    using Base::fitness_function_;
    using Base::info_store_;
    using Base::pending_infos_;
    std::vector<Control> controls_;
    std::vector<Result<fitness::Fitness>> results_;
    std::vector<fitness::Fitness> fitnesses_;
    std::vector<double> gradients_;
    std::vector<double> constraint_values_;
    std::vector<double> jacobian_;
    std::uint64_t idle_ = 0;
    std::uint64_t calls_per_evaluation_ = 1;
    bool watch_ = false;
    bool watch_gradients_ = false;
    NotFinite<G> not_finite_;
};

}  // namespace brenvald::engine
