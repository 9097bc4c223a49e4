#pragma once
// What the single-objective engine (Engine) and the multi-objective one
// (multi::engine::MultiEngine) keep alike around their algorithm: the stop
// condition and the stop decision, the observers called in order after each
// generation, the checkpoint hook and its interval, the shared abort flag,
// the step runner, the parallel and strict switches and the info records.
// Each engine keeps its own builder names and forwards to these.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/info.hpp"
#include "engine/progress.hpp"
#include "engine/step.hpp"
#include "engine/stop.hpp"
#include "error.hpp"
#include "fn_ref.hpp"

namespace brenvald::engine {

// Derived: the engine, A: its algorithm interface, F: its fitness function
// interface, View: what an observer sees after a generation.
template <class Derived, class A, class F, class View>
class EngineBase {
  public:
    using Genome = typename A::Genome;
    using Observer = std::move_only_function<void(const View&)>;
    using CheckpointFn = std::move_only_function<Status(const A&)>;
    using AbortFlag = std::shared_ptr<std::atomic<bool>>;

    // `new`: everything else empty, `strict` and `parallel` false.
    EngineBase(std::unique_ptr<A> algorithm, std::unique_ptr<F> fitness_function)
        : algorithm_(std::move(algorithm)), fitness_function_(std::move(fitness_function)) {
        expect(algorithm_ != nullptr, "an engine needs an algorithm");
        expect(fitness_function_ != nullptr, "an engine needs a fitness function");
    }

    // The first condition becomes the condition; a later one is joined as
    // old.or_(new), which extends a stored any-of and wraps anything else, so
    // the run stops when any of them fires.
    Derived stop_when(stop::Stop condition) && {
        extend(stop_, std::move(condition));
        return std::move(static_cast<Derived&>(*this));
    }

    // Shared with others, who may raise it at any time; the engine only reads it.
    void set_abort(AbortFlag flag) { abort_ = std::move(flag); }
    // Evaluate a generation's candidates on the process-wide pool.
    void set_parallel(bool on) { parallel_ = on; }
    // A NaN result ends the run instead of becoming the invalid fitness (the
    // failed score of several objectives).
    void set_strict(bool on) { strict_ = on; }
    // Runs each ask and tell of the algorithm (breeding, ranking, thinning);
    // the engine's own thread does the rest.
    void set_step_runner(StepRunner runner) { step_runner_ = std::move(runner); }

    bool parallel() const { return parallel_; }
    bool strict() const { return strict_; }
    const stop::Stop* stop_condition() const { return stop_ ? &*stop_ : nullptr; }
    const A& algorithm() const { return *algorithm_; }
    const F& fitness_function() const { return *fitness_function_; }
    const info::InfoStore<Genome>& info_store() const { return info_store_; }

  protected:
    EngineBase(EngineBase&&) noexcept = default;
    EngineBase& operator=(EngineBase&&) noexcept = default;
    ~EngineBase() = default;

    void add_observer(Observer observer) { observers_.push_back(std::move(observer)); }
    // The earlier hook goes now, not at the end of the run.
    void replace_checkpoint(std::uint64_t every, CheckpointFn callback) {
        checkpoint_.reset();
        checkpoint_.emplace(every, std::move(callback));
    }

    std::size_t observer_count() const { return observers_.size(); }
    // The checkpoint interval, when a callback is set.
    std::optional<std::uint64_t> checkpoint_interval() const {
        if (!checkpoint_) return std::nullopt;
        return checkpoint_->first;
    }

    // Before a run: a way to stop, and a valid condition.
    Status check_stop() const {
        if (!stop_ && !abort_) return fail(error::missing_setting("stop_when"));
        if (stop_) return stop_->validate();
        return {};
    }
    Status check_checkpoint() const {
        if (checkpoint_ && checkpoint_->first == 0) {
            return fail(
                error::invalid_setting("checkpoint_every", "must be at least 1 generation"));
        }
        return {};
    }

    bool aborted() const { return abort_ && abort_->load(std::memory_order_relaxed); }
    void step(FnRef<void()> work) { run_step(step_runner_, work); }

    // After a generation: the abort flag, the condition, then `finished()`
    // (the algorithm's own end, asked only when reached), then a run that
    // evaluates nothing any more (`idle` generations in a row).
    template <class Finished>
    std::optional<StopReason> decide_stop(const Progress& p, std::uint64_t idle,
                                          Finished&& finished) const {
        if (aborted()) return StopReason::Aborted;
        if (stop_) {
            if (auto r = stop_->check(p)) return r;
        }
        if (finished()) return StopReason::Converged;
        return stalled(stop_condition(), idle);
    }

    // Keeps the records of the genomes `members` visits; nothing hashed while
    // the store and the new records are empty.
    template <class Members>
    void update_infos(Members&& members) {
        if (info_store_.empty() && pending_infos_.empty()) return;
        info_store_.update(pending_infos_, members);
    }

    bool observed() const { return !observers_.empty(); }
    // The observers in the order added.
    void notify(const View& view) {
        for (auto& o : observers_) o(view);
    }

    // Writes the checkpoint at every interval-th generation and at the stop.
    Status checkpoint_if_due(bool stopping, std::uint64_t generations) {
        if (!checkpoint_ || (!stopping && generations % checkpoint_->first != 0)) return {};
        return checkpoint_->second(*algorithm_);
    }

    // Released in declaration order, the algorithm kept.
    void release_hooks() {
        fitness_function_.reset();
        stop_.reset();
        observers_.clear();
        abort_.reset();
        checkpoint_.reset();
    }

    std::unique_ptr<A> algorithm_;
    std::unique_ptr<F> fitness_function_;
    info::PendingInfos<Genome> pending_infos_;
    info::InfoStore<Genome> info_store_;

  private:
    std::optional<stop::Stop> stop_;
    std::vector<Observer> observers_;
    AbortFlag abort_;
    std::optional<std::pair<std::uint64_t, CheckpointFn>> checkpoint_;
    StepRunner step_runner_;
    bool parallel_ = false;
    bool strict_ = false;
};

}  // namespace brenvald::engine
