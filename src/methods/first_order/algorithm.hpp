#pragma once
// First-order descent on real vectors: one iterate moved along the gradient
// by a step rule (plain, momentum, Nesterov, Adam, AdamW), every move
// projected onto the bounds; the gradient supplied with the value or taken
// from finite differences; back-off toward the last usable point, stops by
// the projected gradient or the step, restarts from random points.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "algorithm/local.hpp"
#include "algorithm/moments.hpp"
#include "algorithm/reals.hpp"
#include "algorithm/gradient.hpp"

namespace brenvald::algorithm::first_order {

using gradient::Gradients;
using gradient::Stencil;

// Values one round of finite differences may ask (genomes x genes).
inline constexpr std::uint64_t ROUND_LIMIT = std::uint64_t{1} << 28;

namespace step {
// Adam's and AdamW's defaults.
inline constexpr double LEARNING_RATE = 0.001;
inline constexpr double BETA1 = 0.9;
inline constexpr double BETA2 = 0.999;
inline constexpr double EPSILON = 1e-8;

struct Gradient {
    double learning_rate = 0;
    static constexpr auto saved_fields() { return serial::fields(&Gradient::learning_rate); }
    friend bool operator==(const Gradient&, const Gradient&) = default;
};
// Heavy-ball momentum (Nesterov false) or Nesterov's look-ahead: the same
// settings, told apart by type.
template <bool Nesterov>
struct WithMomentum {
    double learning_rate = 0;
    double momentum = 0;
    static constexpr auto saved_fields() {
        return serial::fields(&WithMomentum::learning_rate, &WithMomentum::momentum);
    }
    friend bool operator==(const WithMomentum&, const WithMomentum&) = default;
};
using Momentum = WithMomentum<false>;
using Nesterov = WithMomentum<true>;
struct Adam {
    double learning_rate = LEARNING_RATE;
    double beta1 = BETA1;
    double beta2 = BETA2;
    double epsilon = EPSILON;
    static constexpr auto saved_fields() {
        return serial::fields(&Adam::learning_rate, &Adam::beta1, &Adam::beta2, &Adam::epsilon);
    }
    friend bool operator==(const Adam&, const Adam&) = default;
};
struct Adamw {
    double learning_rate = LEARNING_RATE;
    double beta1 = BETA1;
    double beta2 = BETA2;
    double epsilon = EPSILON;
    double weight_decay = 0;
    static constexpr auto saved_fields() {
        return serial::fields(&Adamw::learning_rate, &Adamw::beta1, &Adamw::beta2, &Adamw::epsilon,
                              &Adamw::weight_decay);
    }
    friend bool operator==(const Adamw&, const Adamw&) = default;
};
}  // namespace step

// The variant index is the saved index.
struct Step
    : std::variant<step::Gradient, step::Momentum, step::Nesterov, step::Adam, step::Adamw> {
    using variant::variant;
    Step(variant v) : variant(std::move(v)) {}

    // InvalidSetting "step", first failure wins.
    Status validate() const;
    double learning_rate() const;
    void set_learning_rate(double rate);
};

struct Memory {
    Moments moments;
    std::uint64_t step_count = 0;
    static constexpr auto saved_fields() {
        return serial::fields(&Memory::moments, &Memory::step_count);
    }
    friend bool operator==(const Memory&, const Memory&) = default;
};

enum class Convergence : std::uint8_t { Gradient, SmallStep, Invalid };
constexpr std::uint32_t saved_count(Convergence) { return 3; }
enum class BestAt : std::uint8_t { Nowhere, Population, Kept };
constexpr std::uint32_t saved_count(BestAt) { return 3; }

// "gradient", "step", "invalid".
std::string_view convergence_name(Convergence c);

// The source before the fitness function is known: Auto becomes Forward
// when the free genes allow it, else Supplied.
Gradients unprepared(const Gradients& gradients, const Real& representation);
// No stencil for Supplied; InvalidSetting "gradients" past the round limit.
Result<std::optional<Stencil>> stencil(const Real& representation, const Gradients& source);

// Each setting's default, where the builder and the built algorithm start.
inline constexpr double GRADIENT_TOLERANCE = 1e-6;
inline constexpr double STEP_TOLERANCE = 1e-12;

class FirstOrder;

class FirstOrderBuilder : public RepresentationBuilder<FirstOrderBuilder, Real> {
  public:
    FirstOrderBuilder(Real representation, fitness::Objective objective, Step step)
        : RepresentationBuilder(std::move(representation), objective), step_(step) {}

    FirstOrderBuilder&& gradients(Gradients g) && { return set(gradients_, g); }
    FirstOrderBuilder&& gradient_tolerance(double t) && { return set(gradient_tolerance_, t); }
    FirstOrderBuilder&& step_tolerance(double t) && { return set(step_tolerance_, t); }
    FirstOrderBuilder&& restarts(local::Restarts r) && { return set(restarts_, r); }
    FirstOrderBuilder&& initial_genome(Reals g) && { return set(initial_genome_, std::move(g)); }

    Result<FirstOrder> build() &&;

  private:
    Step step_;
    Gradients gradients_ = gradient::source::Auto{};
    double gradient_tolerance_ = GRADIENT_TOLERANCE;
    double step_tolerance_ = STEP_TOLERANCE;
    local::Restarts restarts_ = local::restarts::Never{};
    std::optional<Reals> initial_genome_;
};

class FirstOrder final : public Algorithm<Reals>, public Reevaluate, public Seeded {
  public:
    using Ind = individual::Individual<Reals>;

    Status prepare(const engine::Provided& provided) override;
    engine::Wants wants() const override { return {.gradient = !stencil_.has_value()}; }
    Candidates<Reals> ask() override;
    // Values without a gradient: only a stencil can make use of them.
    Status tell(std::span<const fitness::Fitness> values) override;
    Status tell_evaluations(const engine::extras::Evaluations& evaluations) override;
    bool is_finished() const override {
        return converged_.has_value() && !local::restart_left(restarts_, restart_count_);
    }
    const PopulationT& population() const override { return population_; }
    std::span<const Ind> discarded() const override { return {}; }
    const Ind* best() const override;
    std::uint64_t generation() const override { return generation_; }
    std::uint64_t evaluations() const override { return evaluations_; }
    std::uint64_t last_improvement() const override { return last_improvement_; }
    fitness::Objective objective() const override { return objective_; }
    Status reevaluate() override;

    // A new stage of a continuation: the point is told again under the
    // changed objective, the convergence cleared; with `reset_learned` the
    // moments start afresh, as at a restart.
    void begin_stage(bool reset_learned);

    // InvalidSetting "multiplier" unless above 0 and finite.
    Status set_multiplier(double m);
    // The rule with the new rate must validate; nothing changes otherwise.
    Status set_learning_rate(double rate);

    const Real& representation() const { return representation_; }
    const Step& step() const { return step_; }
    double multiplier() const { return multiplier_; }
    const Gradients& gradients() const { return gradients_; }
    const Gradients& source() const { return source_; }
    const std::optional<Stencil>& stencil() const { return stencil_; }
    double gradient_tolerance() const { return gradient_tolerance_; }
    double step_tolerance() const { return step_tolerance_; }
    const local::Restarts& restarts() const { return restarts_; }
    const std::vector<double>& point() const { return point_; }
    const Memory& memory() const { return memory_; }
    const std::vector<double>& gradient() const { return gradient_; }
    double gradient_norm() const { return gradient_norm_; }
    bool small_step() const { return small_step_; }
    std::span<const Ind> batch() const { return batch_; }
    std::span<const std::size_t> pending() const { return pending_; }
    std::optional<Convergence> converged() const { return converged_; }
    std::uint64_t restart_count() const { return restart_count_; }
    // The starts before this one whose steps became too short to move the point where the
    // gradient was above its tolerance (counted since the run, or its resume, began).
    std::uint64_t surrendered_starts() const { return surrendered_starts_; }
    std::uint64_t iterations() const { return iterations_; }
    bool reevaluating() const { return reevaluating_; }
    bool asked() const { return asked_; }
    BestAt best_at() const { return best_at_; }

    void save(serial::Writer& w) const;
    static serial::Decoded<FirstOrder> load(serial::Reader& r);

  private:
    friend class FirstOrderBuilder;
    explicit FirstOrder(Real representation, Step step)
        : representation_(std::move(representation)), step_(step) {}

    Candidates<Reals> view() const;
    void take_step();
    void back_off();
    void settle(bool usable, bool reevaluated);
    void reset_pending();
    // Moments zeroed, powers 1, no steps.
    void reset_memory();
    bool negligible_back_off() const;
    bool consistent() const;

    Real representation_;
    Step step_;
    double multiplier_ = 1.0;
    Gradients gradients_ = gradient::source::Auto{};
    Gradients source_ = gradient::source::Auto{};
    std::optional<Stencil> stencil_;
    double gradient_tolerance_ = GRADIENT_TOLERANCE;
    double step_tolerance_ = STEP_TOLERANCE;
    local::Restarts restarts_ = local::restarts::Never{};
    fitness::Objective objective_ = fitness::Objective::Minimize;
    std::vector<double> point_;
    Memory memory_;
    PopulationT population_;
    std::vector<double> gradient_;
    double gradient_norm_ = 0;
    bool small_step_ = false;
    std::vector<Ind> batch_;
    std::vector<std::size_t> pending_;
    std::vector<double> point_values_;
    bool has_valid_ = false;
    bool last_valid_ = false;
    std::optional<Convergence> converged_;
    std::uint64_t restart_count_ = 0;
    // (Not saved: a resumed run counts from its resume.)
    std::uint64_t surrendered_starts_ = 0;
    std::uint64_t iterations_ = 0;
    bool reevaluating_ = false;
    bool initialized_ = false;
    bool asked_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t evaluations_ = 0;
    Ind kept_{Reals{}};
    BestAt best_at_ = BestAt::Nowhere;
    std::uint64_t last_improvement_ = 0;
};

}  // namespace brenvald::algorithm::first_order
