#pragma once
// The limited-memory quasi-Newton method with box bounds: one point of the
// method per cycle (the current point, or a trial of the line search along
// a direction from the compact model), gradients supplied with the values
// or taken from finite differences, restarts from random points. Also a
// plain minimiser of a closure for callers outside the engine.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithm/gradient.hpp"
#include "methods/lbfgsb/model.hpp"
#include "algorithm/line_search.hpp"
#include "algorithm/local.hpp"
#include "algorithm/reals.hpp"
#include "model/minimizer.hpp"

namespace brenvald::algorithm::lbfgsb {

using genome::real::Real;
using genome::real::Reals;
using gradient::Gradients;
using gradient::Stencil;

// The pairs and their products must fit this many bytes of buffers.
inline constexpr std::uint64_t MEMORY_BUDGET = std::uint64_t{1} << 31;

enum class Criterion : std::uint8_t { ProjectedGradient, RelativeDecrease, LineSearch, NotFinite };
constexpr std::uint32_t saved_count(Criterion) { return 4; }
enum class Phase : std::uint8_t { Start, Searching, Finished };
constexpr std::uint32_t saved_count(Phase) { return 3; }

// "projected_gradient", "relative_decrease", "line_search", "not_finite".
std::string_view criterion_name(Criterion c);

// The infinity norm of the projected gradient step; NaN as soon as one term is.
double projected_gradient(std::span<const double> x, std::span<const double> g,
                          std::span<const double> lower, std::span<const double> upper);

// InvalidSetting "memory" for 0 pairs, or for more than the budget allows
// with n genes.
Status check_memory(std::size_t genes, std::uint64_t pairs);

// Each setting's default, where the builder and the built algorithm start.
inline constexpr double GRADIENT_TOLERANCE = 1e-5;
inline constexpr double FUNCTION_TOLERANCE = 2.220446049250313e-9;
inline constexpr std::uint64_t MAX_LINE_SEARCH = 20;
inline constexpr std::uint64_t MEMORY = 10;

class Lbfgsb;

class LbfgsbBuilder : public RepresentationBuilder<LbfgsbBuilder, Real> {
  public:
    using RepresentationBuilder::RepresentationBuilder;

    LbfgsbBuilder&& gradients(Gradients g) && { return set(gradients_, std::move(g)); }
    LbfgsbBuilder&& memory(std::uint64_t m) && { return set(memory_, m); }
    LbfgsbBuilder&& gradient_tolerance(double t) && { return set(gradient_tolerance_, t); }
    LbfgsbBuilder&& function_tolerance(double t) && { return set(function_tolerance_, t); }
    LbfgsbBuilder&& max_line_search(std::uint64_t n) && { return set(max_line_search_, n); }
    LbfgsbBuilder&& keep_pairs(bool k) && { return set(keep_pairs_, k); }
    LbfgsbBuilder&& restarts(local::Restarts r) && { return set(restarts_, r); }
    LbfgsbBuilder&& initial_genome(Reals g) && { return set(initial_genome_, std::move(g)); }

    Result<Lbfgsb> build() &&;

  private:
    Gradients gradients_ = gradient::source::Auto{};
    std::uint64_t memory_ = MEMORY;
    double gradient_tolerance_ = GRADIENT_TOLERANCE;
    double function_tolerance_ = FUNCTION_TOLERANCE;
    std::uint64_t max_line_search_ = MAX_LINE_SEARCH;
    bool keep_pairs_ = false;
    local::Restarts restarts_ = local::restarts::Never{};
    std::optional<Reals> initial_genome_;
};

class Lbfgsb final : public Algorithm<Reals>,
                     public Reevaluate,
                     public Seeded,
                     public SavedAs<Lbfgsb, Real> {
  public:
    using Ind = individual::Individual<Reals>;
    // Writes the gradient into its second argument and returns the value.
    using Objective = ::brenvald::model::Function;

    Status prepare(const engine::Provided& provided) override;
    engine::Wants wants() const override;
    Candidates<Reals> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    Status tell_evaluations(const engine::extras::Evaluations& evaluations) override;
    bool is_finished() const override { return phase_ == Phase::Finished && !reevaluate_; }
    const PopulationT& population() const override { return population_; }
    std::span<const Ind> discarded() const override;
    const Ind* best() const override { return best_ ? &*best_ : nullptr; }
    std::uint64_t generation() const override { return generations_; }
    std::uint64_t evaluations() const override { return evaluations_; }
    std::uint64_t last_improvement() const override { return last_improvement_; }
    fitness::Objective objective() const override { return objective_; }
    // Evaluates the current point again and forgets the stored pairs.
    Status reevaluate() override;

    // Takes the values of the asked points (and the trial's gradient when it
    // is supplied): the step of the method.
    Status receive(std::span<const fitness::Fitness> values,
                   std::optional<std::span<const double>> gradient);
    // Refuses a non-finite score or gradient at the initial or re-evaluated
    // point, which has no accepted point to fall back to.
    Status check_start(std::span<const fitness::Fitness> values,
                       std::optional<std::span<const double>> gradient) const;

    // Installs a resolved source, building its stencil; changes nothing on failure.
    Status set_resolved(const Gradients& source);
    // A new capacity keeps the newest pairs that fit.
    Status set_memory(std::uint64_t pairs);
    // A new stage of a continuation: the current point is told again under
    // the changed objective; the pairs go unless they are kept.
    void begin_stage(bool reset_learned);
    bool asked() const { return asked_; }

    // The best point a closure reaches from `start` within the evaluations,
    // with its value; nothing when no evaluated point had a finite value. A
    // raised `cancel` ends the loop before the next evaluation.
    static std::optional<std::pair<Reals, double>> minimize_with(
        Real representation, Reals start, std::uint64_t max_evaluations, Objective objective,
        const std::atomic<bool>* cancel = nullptr);

    const Real& representation() const { return representation_; }
    const Gradients& gradients() const { return gradients_; }
    const Gradients& resolved() const { return resolved_; }
    const std::optional<Stencil>& stencil() const { return stencil_; }
    const model::Memory& memory() const { return memory_; }
    const std::vector<double>& lower() const { return lower_; }
    const std::vector<double>& upper() const { return upper_; }
    const std::vector<std::uint8_t>& fixed() const { return fixed_; }
    const std::vector<double>& point() const { return population_.individuals.front().genome.genes; }
    double value() const { return value_; }
    double gradient_tolerance() const { return gradient_tolerance_; }
    const std::vector<double>& gradient() const { return gradient_; }
    const std::vector<double>& direction() const { return direction_; }
    const std::vector<double>& subspace_point() const { return subspace_point_; }
    const std::vector<double>& cauchy_point() const { return cauchy_point_; }
    const std::optional<line_search::MoreThuente>& line_search() const { return line_search_; }
    double step() const { return step_; }
    bool first_step() const { return first_step_; }
    Phase phase() const { return phase_; }
    std::optional<Criterion> criterion() const { return criterion_; }
    std::uint64_t restart_count() const { return restart_count_; }
    // The starts before this one whose line search found no lower point where the projected
    // gradient was above its tolerance (counted since the run, or its resume, began).
    std::uint64_t surrendered_starts() const { return surrendered_starts_; }
    std::uint64_t iterations() const { return iterations_; }
    std::uint64_t skipped_pairs() const { return skipped_pairs_; }
    std::uint64_t memory_resets() const { return memory_resets_; }
    std::uint64_t gradient_evaluations() const { return gradient_evaluations_; }
    std::uint64_t stencil_evaluations() const { return stencil_evaluations_; }
    bool reevaluating() const { return reevaluate_; }
    bool has_point() const { return has_point_; }
    bool keep_pairs() const { return keep_pairs_; }
    // At the current point once it has been evaluated, else NaN.
    double current_projected_gradient() const;

  private:
    friend class LbfgsbBuilder;
    friend class SavedAs<Lbfgsb, Real>;

    explicit Lbfgsb(Real representation) : representation_(std::move(representation)) {}

    bool supplied() const;
    void restart();
    void build_points();
    void current_point(std::span<const fitness::Fitness> values, bool finite, double phi);
    void trial(std::span<const fitness::Fitness> values, bool finite, double phi);
    void new_point(double f_old);
    void next_direction();
    void start_line_search(double slope);
    void finish(Criterion c);
    void update_best(std::size_t count);
    bool consistent() const;
    // Every saved field, the representation first (see SavedAs).
    template <class Self, class F>
    static void saved_state(Self& s, F&& f);

    // Saved, in this order.
    Real representation_;
    std::vector<double> lower_;
    std::vector<double> upper_;
    std::vector<std::uint8_t> fixed_;
    Gradients gradients_ = gradient::source::Auto{};
    Gradients resolved_ = gradient::source::Auto{};
    double gradient_tolerance_ = GRADIENT_TOLERANCE;
    double function_tolerance_ = FUNCTION_TOLERANCE;
    std::uint64_t max_line_search_ = MAX_LINE_SEARCH;
    local::Restarts restarts_ = local::restarts::Never{};
    bool keep_pairs_ = false;
    fitness::Objective objective_ = fitness::Objective::Minimize;
    model::Memory memory_ = model::Memory::make(0, 1);
    PopulationT population_;
    double value_ = 0.0;
    std::vector<double> gradient_;
    std::vector<double> direction_;
    std::vector<double> subspace_point_;
    std::vector<double> cauchy_point_;
    std::optional<line_search::MoreThuente> line_search_;
    double step_ = 1.0;
    bool first_step_ = true;
    double trial_step_ = 0.0;
    std::vector<double> trial_point_;
    double trial_value_ = 0.0;
    std::vector<double> trial_gradient_;
    fitness::Fitness trial_fitness_ = fitness::Fitness::invalid();
    std::vector<double> last_gradient_;
    std::optional<Stencil> stencil_;
    Phase phase_ = Phase::Start;
    std::optional<Criterion> criterion_;
    std::uint64_t restart_count_ = 0;
    // (Not saved: a resumed run counts from its resume.)
    std::uint64_t surrendered_starts_ = 0;
    std::uint64_t iterations_ = 0;
    std::uint64_t skipped_pairs_ = 0;
    std::uint64_t memory_resets_ = 0;
    std::uint64_t gradient_evaluations_ = 0;
    std::uint64_t stencil_evaluations_ = 0;
    bool reevaluate_ = false;
    bool has_point_ = false;
    bool asked_ = false;
    std::uint64_t generations_ = 0;
    std::uint64_t evaluations_ = 0;
    std::optional<Ind> best_;
    std::uint64_t last_improvement_ = 0;

    // Not saved: rebuilt from the fields above.
    std::vector<Ind> points_;
    std::vector<std::size_t> indices_;
    std::vector<double> stencil_values_;
    model::Workspace workspace_;
    bool points_built_ = false;
    std::pair<std::size_t, std::size_t> discarded_{0, 0};
};

}  // namespace brenvald::algorithm::lbfgsb

// Compiled once, in algorithm.cpp, where `saved_state` is defined.
namespace brenvald::algorithm {
extern template class SavedAs<lbfgsb::Lbfgsb, Real>;
}  // namespace brenvald::algorithm
