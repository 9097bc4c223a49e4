/*
 * Wraps an inner algorithm and forwards asking, telling and the progress queries to it, adding
 * only the bookkeeping of stages. The builder checks the settings and hands over the callbacks;
 * prepare announces the current stage, and after_tell, run once the values are told, decides
 * whether the stage is over. Stage counts are differences between the inner method's running
 * totals and the totals noted at the stage's start. The callbacks are not part of the saved state,
 * so a loaded continuation needs set_closures_of before prepare can succeed.
 */
#pragma once
// The staged continuation: one gradient method run through a fixed number
// of stages, between which the caller may change the objective. A stage
// ends when the inner method finishes or its budget of generations is used;
// the continuation records it, tells the caller, prepares the inner method
// for the changed objective and starts the next stage.
//
// The inner method takes part through two members: `asked()` (candidates
// out and not yet told) and `begin_stage(bool reset_learned)` (mark the
// current point for re-evaluation, clear the convergence, and with
// `reset_learned` drop what the method has learned).
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algorithm/builder.hpp"
#include "engine/algorithm.hpp"
#include "algorithm/reevaluate.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "genome/real.hpp"
#include "serial/codec.hpp"
#include "serial/core.hpp"

namespace brenvald::algorithm::continuation {

using genome::real::Reals;

enum class Keep : std::uint8_t { State, Point };
// Equals the number of enumerators above, so adding one to Keep means raising this too; the same
// holds for StageEnd below.
constexpr std::uint32_t saved_count(Keep) { return 2; }
enum class StageEnd : std::uint8_t { Finished, Generations };
constexpr std::uint32_t saved_count(StageEnd) { return 2; }

// What a finished stage leaves behind. Generations and evaluations count this stage alone, not the
// run so far, and best_fitness stays invalid when the inner method has no evaluated best.
struct Stage {
    std::uint64_t index = 0;
    std::uint64_t generations = 0;
    std::uint64_t evaluations = 0;
    fitness::Fitness best_fitness = fitness::Fitness::invalid();
    StageEnd end = StageEnd::Finished;
    static constexpr auto saved_fields() {
        return serial::fields(&Stage::index, &Stage::generations, &Stage::evaluations,
                              &Stage::best_fitness, &Stage::end);
    }
    friend bool operator==(const Stage&, const Stage&) = default;
};

template <class I>
concept Inner = std::derived_from<I, Algorithm<Reals>> && std::derived_from<I, Reevaluate> &&
                std::copy_constructible<I> && requires(I& a, const I& c, bool b) {
                    { c.asked() } -> std::convertible_to<bool>;
                    a.begin_stage(b);
                };

// Gets the stage's index and the inner method to change; a failing Status is handed on by prepare
// or after_tell.
template <Inner I>
using OnStage = std::function<Status(std::uint64_t, I&)>;
template <Inner I>
using OnStageFinished = std::function<void(const Stage&, const I&)>;

template <Inner I>
class Continuation;

template <Inner I>
class ContinuationBuilder : public Builder<ContinuationBuilder<I>> {
  public:
    explicit ContinuationBuilder(I inner) : inner_(std::move(inner)) {}

    ContinuationBuilder&& stages(std::uint64_t n) && { return this->set(stages_, n); }
    ContinuationBuilder&& generations(std::uint64_t g) && { return this->set(generations_, g); }
    ContinuationBuilder&& keep(Keep k) && { return this->set(keep_, k); }
    ContinuationBuilder&& on_stage(OnStage<I> f) && {
        // Held by shared pointer to const, so copies of a continuation share one callback instead
        // of copying what it captured.
        on_stage_ = std::make_shared<const OnStage<I>>(std::move(f));
        return std::move(*this);
    }
    ContinuationBuilder&& on_stage_finished(OnStageFinished<I> f) && {
        on_stage_finished_ = std::make_shared<const OnStageFinished<I>>(std::move(f));
        return std::move(*this);
    }

    Result<Continuation<I>> build() && {
        if (!stages_) return fail(error::missing_setting("stages"));
        if (*stages_ == 0)
            return fail(error::invalid_setting("stages", "must be at least 1, got 0"));
        // Zero is refused but an unset budget is fine: the stage then lasts until the inner method
        // finishes.
        if (generations_ && *generations_ == 0) {
            return fail(error::invalid_setting(
                "generations", "a stage's budget must be at least 1 generation, got 0"));
        }
        if (!on_stage_) return fail(error::missing_setting("on_stage"));
        Continuation<I> c(std::move(inner_));
        c.stages_ = *stages_;
        c.generations_ = generations_;
        c.keep_ = keep_;
        c.on_stage_ = std::move(on_stage_);
        c.on_stage_finished_ = std::move(on_stage_finished_);
        return c;
    }

  private:
    I inner_;
    std::optional<std::uint64_t> stages_;
    std::optional<std::uint64_t> generations_;
    Keep keep_ = Keep::State;
    std::shared_ptr<const OnStage<I>> on_stage_;
    std::shared_ptr<const OnStageFinished<I>> on_stage_finished_;
};

template <Inner I>
class Continuation final : public Algorithm<Reals>, public Reevaluate {
  public:
    using Ind = individual::Individual<Reals>;
    using PopulationT = population::Population<Reals>;

    Status prepare(const engine::Provided& provided) override {
        // A loaded continuation arrives here without callbacks, hence the test. The inner method
        // is prepared before the callback sees it, and stage_ is passed rather than 0 because a
        // loaded run may resume in a later stage.
        if (!on_stage_) return fail(error::missing_setting("on_stage"));
        if (auto s = inner_.prepare(provided); !s) return s;
        return (*on_stage_)(stage_, inner_);
    }
    engine::Wants wants() const override { return inner_.wants(); }
    Candidates<Reals> ask() override { return inner_.ask(); }
    Status tell(std::span<const fitness::Fitness> values) override { return inner_.tell(values); }
    Status tell_evaluations(const engine::extras::Evaluations& e) override {
        return inner_.tell_evaluations(e);
    }
    Status after_tell() override {
        if (finished_) return {};
        // Generations spent in this stage. With a budget of 10 and a stage begun at generation 20,
        // g is 10 at generation 30, which is no longer below the budget, so the stage ends there.
        const std::uint64_t g = inner_.generation() - start_generations_;
        StageEnd end = StageEnd::Finished;
        if (!inner_.is_finished()) {
            if (!generations_ || g < *generations_) return {};
            end = StageEnd::Generations;
        }
        // Checked before anything changes, so a refused call leaves the
        // stage as it was.
        if (inner_.asked()) return fail(Error(error::ReevaluationOutOfTurn{}));
        Stage record{stage_, g, inner_.evaluations() - start_evaluations_,
                     fitness::Fitness::invalid(), end};
        if (const Ind* best = inner_.best(); best != nullptr && best->fitness) {
            record.best_fitness = *best->fitness;
        }
        // Recorded and reported before begin_stage, so the callback still sees the inner method as
        // the stage left it.
        records_.push_back(record);
        if (on_stage_finished_) (*on_stage_finished_)(records_.back(), inner_);
        // After the last stage stage_ keeps its index instead of moving past the end: with 3
        // stages it stays 2, which is what load requires of a saved run.
        if (stage_ + 1 >= stages_) {
            finished_ = true;
            return {};
        }
        ++stage_;
        // The new starting totals are noted first, then the inner method is reset, then the caller
        // may change the objective. Keep::Point passes true and drops what was learned;
        // Keep::State keeps it.
        start_generations_ = inner_.generation();
        start_evaluations_ = inner_.evaluations();
        inner_.begin_stage(keep_ == Keep::Point);
        if (!on_stage_) return fail(error::missing_setting("on_stage"));
        return (*on_stage_)(stage_, inner_);
    }
    bool is_finished() const override { return finished_; }
    const PopulationT& population() const override { return inner_.population(); }
    std::span<const Ind> discarded() const override { return inner_.discarded(); }
    const Ind* best() const override { return inner_.best(); }
    std::uint64_t generation() const override { return inner_.generation(); }
    std::uint64_t evaluations() const override { return inner_.evaluations(); }
    std::uint64_t last_improvement() const override { return inner_.last_improvement(); }
    fitness::Objective objective() const override { return inner_.objective(); }
    Status reevaluate() override { return inner_.reevaluate(); }

    // The callbacks of another continuation, shared.
    void set_closures_of(const Continuation& other) {
        on_stage_ = other.on_stage_;
        on_stage_finished_ = other.on_stage_finished_;
    }

    I& inner() { return inner_; }
    const I& inner() const { return inner_; }
    std::uint64_t stages() const { return stages_; }
    std::optional<std::uint64_t> budget() const { return generations_; }
    Keep keep() const { return keep_; }
    std::uint64_t stage() const { return stage_; }
    const std::vector<Stage>& records() const { return records_; }
    bool finished() const { return finished_; }

    void save(serial::Writer& w) const {
        serial::write_all(w, inner_, stages_, generations_, keep_, stage_, start_generations_,
                          start_evaluations_, records_, finished_);
    }
    static serial::Decoded<Continuation> load(serial::Reader& r) {
        auto inner = serial::read<I>(r);
        if (!inner) return serial::fail(inner.error());
        Continuation c(std::move(*inner));
        auto ok =
            serial::read_all(r, c.stages_, c.generations_, c.keep_, c.stage_, c.start_generations_,
                             c.start_evaluations_, c.records_, c.finished_);
        if (!ok) return serial::fail(ok.error());
        // Refuses states the stage arithmetic can't work with: a start above the inner method's
        // own total would make the unsigned differences in after_tell wrap to huge counts, and a
        // stage index must lie below the number of stages.
        if (c.stages_ == 0 || c.stage_ >= c.stages_ || c.records_.size() > c.stages_ ||
            (c.generations_ && *c.generations_ == 0) ||
            c.start_generations_ > c.inner_.generation() ||
            c.start_evaluations_ > c.inner_.evaluations()) {
            return serial::fail(serial::DecodeError::Refused);
        }
        return c;
    }

  private:
    friend class ContinuationBuilder<I>;
    explicit Continuation(I inner) : inner_(std::move(inner)) {}

    I inner_;
    std::uint64_t stages_ = 1;
    std::optional<std::uint64_t> generations_;
    Keep keep_ = Keep::State;
    std::uint64_t stage_ = 0;
    std::uint64_t start_generations_ = 0;
    std::uint64_t start_evaluations_ = 0;
    std::vector<Stage> records_;
    bool finished_ = false;
    std::shared_ptr<const OnStage<I>> on_stage_;
    std::shared_ptr<const OnStageFinished<I>> on_stage_finished_;
};

}  // namespace brenvald::algorithm::continuation
