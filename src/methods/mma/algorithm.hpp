#pragma once
// The method of moving asymptotes for one objective with inequality
// constraints g_i(x) <= 0 on real vectors. Each iteration replaces the
// objective and the constraints by a convex separable approximation around
// the current point, solves that sub-problem through its dual and evaluates
// the trial point. "mma" accepts every valid trial point; "gcmma" accepts
// one only where the approximation was conservative, and otherwise solves
// again with stronger regularisation. After convergence at an infeasible
// point a few restoration points push the active constraints back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "algorithm/reals.hpp"
#include "algorithm/tag.hpp"

namespace brenvald::algorithm::mma {

// Genes per chunk of the dual sums.
inline constexpr std::size_t CHUNK = 4096;
// Largest work buffer (dense m x m, chunk records, Jacobian) in bytes.
inline constexpr std::uint64_t BUFFER_LIMIT = std::uint64_t{1} << 31;
inline constexpr std::uint32_t RESTORATION_POINTS = 8;
inline constexpr std::uint64_t INNER_LIMIT = 30;

enum class Method : std::uint8_t { Mma, Gcmma };
constexpr std::uint32_t saved_count(Method) { return 2; }
enum class Convergence : std::uint8_t { Kkt, Step };
constexpr std::uint32_t saved_count(Convergence) { return 2; }

// "kkt", "step".
std::string_view convergence_name(Convergence c);

namespace phase {
struct Initial : Tag<Initial> {};
struct Iterating : Tag<Iterating> {};
struct Restoring {
    std::uint32_t steps = 0;
    static constexpr auto saved_fields() { return serial::fields(&Restoring::steps); }
    friend bool operator==(const Restoring&, const Restoring&) = default;
};
struct Finished : Tag<Finished> {};
}  // namespace phase

// The variant index is the saved index.
using Phase = std::variant<phase::Initial, phase::Iterating, phase::Restoring, phase::Finished>;

struct MovingAsymptotes {
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<double> previous;
    std::vector<double> before_previous;
    std::uint64_t count = 0;
    static constexpr auto saved_fields() {
        return serial::fields(&MovingAsymptotes::lower, &MovingAsymptotes::upper,
                              &MovingAsymptotes::previous, &MovingAsymptotes::before_previous,
                              &MovingAsymptotes::count);
    }
    friend bool operator==(const MovingAsymptotes&, const MovingAsymptotes&) = default;
};

// The dual at some multipliers: value, gradient, the magnitudes of the
// gradient's terms (the yardstick of the stopping test), Hessian row-major.
struct DualPoint {
    double value = 0;
    std::vector<double> gradient;
    std::vector<double> scale;
    std::vector<double> hessian;
};

struct Gene {
    double upper_gap = 0;
    double lower_gap = 0;
    double step_min = 0;
    double step_max = 0;
    double inverse_width = 1;
};

struct Work {
    std::vector<double> records;  // one per chunk: value, m gradient, m scale, m*m Hessian
    std::vector<double> pairs;    // p and q of every function for one gene
};

// Work buffers reused from one iteration to the next; not saved.
struct Scratch {
    DualPoint current, probe, bracket;
    // The last two dual points the line searches of one solve evaluated,
    // where, and how many were evaluated.
    DualPoint memo[2];
    std::vector<double> memo_lambda[2];
    std::size_t memos = 0;
    std::vector<double> saved, candidate, direction;
    std::vector<std::size_t> active;
    std::vector<double> matrix, rhs;
    Work work;
    std::vector<Gene> genes;
    std::vector<double> relaxed;
};

// The narrowing band of the relaxed constraints: constraint rows[k] is met
// within share * widths[k] above 0. The widths are each row's change across
// the bounds at the first point (empty before it is told); the share shrinks
// tenfold whenever an accepted step moves no gene by more than that share of
// its range, or RELAXATION_PATIENCE accepted steps after it last shrank (a
// method that cycles in the band leaves it all the same), and becomes 0 where
// the relaxed problem converges, so that convergence is only ever claimed
// without it. `since`: the accepted steps since it last shrank.
struct Relaxation {
    std::vector<std::uint64_t> rows;
    std::vector<double> widths;
    double share = 0;
    std::uint64_t since = 0;
    friend bool operator==(const Relaxation&, const Relaxation&) = default;
    static constexpr auto saved_fields() {
        return serial::fields(&Relaxation::rows, &Relaxation::widths, &Relaxation::share,
                              &Relaxation::since);
    }
};
// Saved behind every other field, and only when some row is relaxed: a
// state without relaxed rows keeps its bytes.
struct RelaxationRecord {
    std::optional<Relaxation> state;
    friend bool operator==(const RelaxationRecord&, const RelaxationRecord&) = default;
};
// The share of each relaxed row's width the band starts at.
inline constexpr double RELAXATION_START = 0.01;
inline constexpr double RELAXATION_NARROWING = 0.1;
inline constexpr std::uint64_t RELAXATION_PATIENCE = 5;

// InvalidSetting "constraints" when a dense m x m buffer, the chunk records
// or the Jacobian of m constraints over n genes would pass BUFFER_LIMIT.
Status check_size(std::uint64_t genes, std::uint64_t constraints);

// The settings with their defaults, as the builder takes them and the
// state keeps them.
struct Settings {
    Method method = Method::Mma;
    double asymptote_initial = 0.5;
    double asymptote_decrease = 0.7;
    double asymptote_increase = 1.2;
    double move_limit = 0.5;
    double constraint_cost = 1000;
    double kkt_tolerance = 1e-9;
    double step_tolerance = 1e-10;
    bool restoration = true;
    bool parallel_sums = false;
    friend bool operator==(const Settings&, const Settings&) = default;
};

class Mma;

class MmaBuilder : public RepresentationBuilder<MmaBuilder, Real> {
  public:
    using RepresentationBuilder::RepresentationBuilder;

    MmaBuilder&& method(Method m) && { return set(settings_.method, m); }
    MmaBuilder&& asymptote_initial(double v) && { return set(settings_.asymptote_initial, v); }
    MmaBuilder&& asymptote_decrease(double v) && { return set(settings_.asymptote_decrease, v); }
    MmaBuilder&& asymptote_increase(double v) && { return set(settings_.asymptote_increase, v); }
    MmaBuilder&& move_limit(double v) && { return set(settings_.move_limit, v); }
    MmaBuilder&& constraint_cost(double v) && { return set(settings_.constraint_cost, v); }
    MmaBuilder&& kkt_tolerance(double v) && { return set(settings_.kkt_tolerance, v); }
    MmaBuilder&& step_tolerance(double v) && { return set(settings_.step_tolerance, v); }
    MmaBuilder&& restoration(bool v) && { return set(settings_.restoration, v); }
    MmaBuilder&& parallel_sums(bool v) && { return set(settings_.parallel_sums, v); }
    MmaBuilder&& initial_genome(Reals g) && { return set(initial_genome_, std::move(g)); }
    // Constraint rows (g_i <= 0, counted from 0) met within a band that starts
    // wide and narrows to nothing as the run converges: the two rows an
    // equality becomes, whose band a strict method would otherwise cross in
    // tiny steps.
    MmaBuilder&& relaxed_constraints(std::vector<std::uint64_t> rows) && {
        return set(relaxed_, std::move(rows));
    }

    Result<Mma> build() &&;

  private:
    Settings settings_;
    std::optional<Reals> initial_genome_;
    std::vector<std::uint64_t> relaxed_;
};

class Mma final : public Reported<Reals>, public Reevaluate, public SavedAs<Mma, Real> {
  public:
    Status prepare(const engine::Provided& provided) override;
    engine::Wants wants() const override;
    Candidates<Reals> ask() override;
    // Values alone never do: the method needs the derivatives.
    Status tell(std::span<const fitness::Fitness> values) override;
    Status tell_evaluations(const engine::extras::Evaluations& evaluations) override;
    bool is_finished() const override {
        return std::holds_alternative<phase::Finished>(phase_) && !reevaluating_;
    }
    const PopulationT& population() const override { return population_; }
    std::span<const Ind> discarded() const override {
        return rejected_ ? std::span<const Ind>(&trial_, 1) : std::span<const Ind>();
    }
    Status reevaluate() override;

    // A new stage of a continuation: the current point is told again; with
    // `fresh_asymptotes` the asymptotes and the move limit start over.
    void begin_stage(bool fresh_asymptotes);

    const Real& representation() const { return representation_; }
    Method method() const { return settings_.method; }
    double asymptote_initial() const { return settings_.asymptote_initial; }
    double asymptote_decrease() const { return settings_.asymptote_decrease; }
    double asymptote_increase() const { return settings_.asymptote_increase; }
    double move_limit() const { return settings_.move_limit; }
    double constraint_cost() const { return settings_.constraint_cost; }
    double kkt_tolerance() const { return settings_.kkt_tolerance; }
    double step_tolerance() const { return settings_.step_tolerance; }
    bool restoration() const { return settings_.restoration; }
    bool parallel_sums() const { return settings_.parallel_sums; }
    std::uint64_t seed() const { return seed_; }
    std::optional<std::uint64_t> constraint_count() const { return constraint_count_; }
    const std::vector<double>& values() const { return values_; }
    const std::vector<double>& gradient() const { return gradient_; }
    const std::vector<double>& jacobian() const { return jacobian_; }
    const MovingAsymptotes& asymptotes() const { return asymptotes_; }
    const std::vector<double>& rho() const { return rho_; }
    const std::vector<double>& magnitudes() const { return magnitudes_; }
    const std::vector<double>& multipliers() const { return multipliers_; }
    const Ind& trial() const { return trial_; }
    const std::vector<double>& predicted() const { return predicted_; }
    const std::vector<double>& predicted_scale() const { return predicted_scale_; }
    double trial_distance() const { return trial_distance_; }
    double move_scale() const { return move_scale_; }
    const Phase& phase() const { return phase_; }
    std::optional<Convergence> converged() const { return converged_; }
    double kkt_residual() const { return kkt_residual_; }
    std::uint64_t iterations() const { return iterations_; }
    std::uint64_t inner_count() const { return inner_count_; }
    std::uint64_t inner_iterations() const { return inner_iterations_; }
    bool reevaluating() const { return reevaluating_; }
    bool asked() const { return asked_; }
    bool rejected() const { return rejected_; }
    const std::optional<Relaxation>& relaxation() const { return relaxation_.state; }
    // The band of constraint row i now (0 where it is not relaxed).
    double relaxation_of(std::size_t row) const;

    // Every saved field equal; the scratch buffers aside.
    bool same_state(const Mma& other) const;

  private:
    friend class MmaBuilder;
    friend class SavedAs<Mma, Real>;
    friend struct Approximation;

    explicit Mma(Real representation) : representation_(std::move(representation)) {}

    Candidates<Reals> view() const;
    Status size_for(std::uint64_t m);
    Status check_extras(const engine::extras::Evaluations& e) const;
    void store(const engine::extras::Evaluations& e, double value);
    void update_asymptotes();
    void reset_rho();
    void solve();
    void maximize_dual(std::vector<double>& lambda);
    bool line_search(std::vector<double>& lambda, double slope, double t_max);
    void update_best(const Ind& candidate);
    void accept(const engine::extras::Evaluations& e, double value);
    bool conservative(const engine::extras::Evaluations& e, double value);
    void reject_invalid();
    bool restoration_point(std::uint32_t exponent);
    bool consistent() const;
    // The values the sub-problem takes: values_ with the bands taken off the
    // relaxed rows (filled by relax_values, at the start of each solve).
    const std::vector<double>& sub_values() const;
    void relax_values();
    void start_relaxation();
    // Every saved field, the representation first (see SavedAs).
    template <class Self, class F>
    static void saved_state(Self& s, F&& f);

    Real representation_;
    Settings settings_;
    std::uint64_t seed_ = 0;
    std::optional<std::uint64_t> constraint_count_;
    PopulationT population_;
    std::vector<double> values_;
    std::vector<double> gradient_;
    std::vector<double> jacobian_;
    MovingAsymptotes asymptotes_;
    std::vector<double> rho_;
    std::vector<double> magnitudes_;
    std::vector<double> multipliers_;
    Ind trial_{Reals{}};
    std::vector<double> predicted_;
    std::vector<double> predicted_scale_;
    double trial_distance_ = 0;
    double move_scale_ = 1;
    Phase phase_ = phase::Initial{};
    std::optional<Convergence> converged_;
    double kkt_residual_ = 0;
    std::uint64_t iterations_ = 0;
    std::uint64_t inner_count_ = 0;
    std::uint64_t inner_iterations_ = 0;
    bool reevaluating_ = false;
    bool asked_ = false;
    bool rejected_ = false;
    RelaxationRecord relaxation_;
    Scratch scratch_;
};

}  // namespace brenvald::algorithm::mma

// Compiled once, in algorithm.cpp, where `saved_state` is defined.
namespace brenvald::algorithm {
extern template class SavedAs<mma::Mma, Real>;
}  // namespace brenvald::algorithm
