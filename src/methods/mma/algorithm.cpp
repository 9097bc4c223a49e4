/*
 * Minimises a score under constraints of the form g <= 0 by the method of moving asymptotes. ask
 * solves a convex, separable approximation around the current point, through its dual when there
 * are constraints, and hands out trial_; tell_evaluations then accepts that point, rejects it or
 * ends the run. phase_ steers this from Initial through Iterating to Finished, with Restoring in
 * between when the last point breaks a constraint. Arrays per function hold the score at index 0
 * and constraint i at i + 1, while multipliers_ and the rows of jacobian_ start at constraint 0.
 * size_for must fix the constraint count before any of them is used.
 */
#include "methods/mma/algorithm.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algorithm/reported.hpp"
#include "algorithm/saved_impl.hpp"
#include "doubles.hpp"
#include "linalg/cholesky.hpp"
#include "linalg/triangular.hpp"
#include "parallel.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"
#include "total_order.hpp"

// The relaxation's record, behind its marker, written only when some row is
// relaxed.
namespace brenvald::serial {
template <>
struct Codec<algorithm::mma::RelaxationRecord> {
    static void write(Writer& w, const algorithm::mma::RelaxationRecord& v) {
        write_marked(w, "relaxation", v.state);
    }
    static Decoded<algorithm::mma::RelaxationRecord> read(Reader& r) {
        auto state = read_marked<algorithm::mma::Relaxation>(r, "relaxation");
        if (!state) return fail(state.error());
        return algorithm::mma::RelaxationRecord{std::move(*state)};
    }
};
}  // namespace brenvald::serial

namespace brenvald::algorithm::mma {

namespace {

// The gap between 1 and the next larger double, the unit for the rounding allowances below.
constexpr double EPS = 0x1p-52;
constexpr double INF = std::numeric_limits<double>::infinity();

Error fitness_error(std::string reason) {
    return error::invalid_setting("fitness", std::move(reason));
}

// A gene with a single value has width 0. Using 1 instead keeps its asymptotes apart from the
// point, so the gaps that are divided by later stay positive.
double width_or_one(double w) { return w > 0.0 ? w : 1.0; }

// Rounds up, so CHUNK + 1 genes make two chunks and 0 genes make none.
std::uint64_t chunk_count(std::uint64_t n) { return (n + CHUNK - 1) / CHUNK; }

// One value, m gradient entries, m scales and an m by m Hessian: 9 doubles for m = 2.
std::size_t record_len(std::size_t m) { return 1 + 2 * m + m * m; }

Error missing_extra(std::string_view what) {
    return fitness_error(text::fill(
        "MMA needs the {} of each evaluated point: tell it with `tell_evaluations`, from a fitness "
        "function that provides it (e.g. `Constrained::differentiable`)",
        what));
}

// max(d, 0), NaN giving 0.
inline double positive_part(double d) { return d > 0.0 ? d : 0.0; }

// min(max(e, lo), hi) where a NaN e gives way to the bound.
inline double clamp_step(double e, double lo, double hi) {
    const double v = e >= lo ? e : lo;
    return v <= hi ? v : hi;
}

bool all_finite(std::span<const double> v) {
    for (double x : v) {
        if (!std::isfinite(x)) return false;
    }
    return true;
}

}  // namespace

std::string_view convergence_name(Convergence c) { return c == Convergence::Kkt ? "kkt" : "step"; }

Status check_size(std::uint64_t n, std::uint64_t m) {
    // Bytes of the largest buffer: 8·max(m², chunks·(1 + 2m + m²), m·n).
    std::uint64_t square = 0, records = 0, jacobian = 0, per = 0;
    // Once one product overflows, the remaining steps are skipped and the message reports more
    // than 2^64. The sum 2 * m + 1 cannot wrap here, since it is formed only when m * m fitted in
    // 64 bits.
    bool over = __builtin_mul_overflow(m, m, &square);
    over = over || __builtin_add_overflow(square, 2 * m + 1, &per);
    over = over || __builtin_mul_overflow(per, chunk_count(n), &records);
    over = over || __builtin_mul_overflow(m, n, &jacobian);
    const std::uint64_t doubles = std::max({square, records, jacobian});
    std::uint64_t bytes = 0;
    over = over || __builtin_mul_overflow(doubles, std::uint64_t{8}, &bytes);
    if (!over && bytes <= BUFFER_LIMIT) return {};
    return fail(error::invalid_setting(
        "constraints",
        text::fill("MMA with {} constraints over {} genes needs a work buffer of {} bytes, above "
                   "the {} (2 GiB) allowed",
                   m, n, over ? std::string("more than 2^64") : std::to_string(bytes),
                   BUFFER_LIMIT)));
}

// ---- builder ----------------------------------------------------------------------------

Result<Mma> MmaBuilder::build() && {
    // The number of free genes is a divisor in reset_rho and in the KKT residual, so it must not
    // be zero.
    if (representation_.free_genes().empty()) {
        return fail(error::invalid_setting("real", "MMA needs a gene with more than one value"));
    }
    // Asking for v > 0 rather than refusing v <= 0 also turns NaN away, as any comparison with NaN
    // is false. The negated tests below work the same way.
    auto positive = [](std::string_view name, double v) -> Status {
        if (v > 0.0 && std::isfinite(v)) return {};
        return fail(error::invalid_setting(
            name, text::fill("must be positive and finite, got {}", text::plain(v))));
    };
    auto at_least_zero = [](std::string_view name, double v) -> Status {
        if (v >= 0.0 && std::isfinite(v)) return {};
        return fail(error::invalid_setting(
            name, text::fill("must be finite and at least 0, got {}", text::plain(v))));
    };
    if (auto s = positive("asymptote_initial", settings_.asymptote_initial); !s)
        return fail(s.error());
    if (!(settings_.asymptote_decrease > 0.0 && settings_.asymptote_decrease <= 1.0)) {
        return fail(error::invalid_setting("asymptote_decrease",
                                           text::fill("must be above 0 and at most 1, got {}",
                                                      text::plain(settings_.asymptote_decrease))));
    }
    if (!(settings_.asymptote_increase >= 1.0 && std::isfinite(settings_.asymptote_increase))) {
        return fail(error::invalid_setting("asymptote_increase",
                                           text::fill("must be finite and at least 1, got {}",
                                                      text::plain(settings_.asymptote_increase))));
    }
    if (auto s = positive("move_limit", settings_.move_limit); !s) return fail(s.error());
    if (auto s = positive("constraint_cost", settings_.constraint_cost); !s) return fail(s.error());
    if (auto s = at_least_zero("kkt_tolerance", settings_.kkt_tolerance); !s)
        return fail(s.error());
    if (auto s = at_least_zero("step_tolerance", settings_.step_tolerance); !s)
        return fail(s.error());
    if (auto s = check_initial_genome(representation_, initial_genome_); !s) {
        return fail(std::move(s.error()));
    }
    // Strictly increasing rows rule out duplicates, let relaxation_of search by halves and make
    // the last row the largest. The list 2, 5, 5 is refused at its third entry.
    for (std::size_t k = 1; k < relaxed_.size(); ++k) {
        if (!(relaxed_[k - 1] < relaxed_[k])) {
            return fail(error::invalid_setting(
                "relaxed_constraints",
                text::fill("lists each constraint row once, in increasing order, got {} after {}",
                           relaxed_[k], relaxed_[k - 1])));
        }
    }
    Mma a(std::move(representation_));
    if (!relaxed_.empty()) {
        // The widths stay empty until the start has been evaluated, because they need its
        // Jacobian. Until then relaxation_of gives 0.
        a.relaxation_.state = Relaxation{std::move(relaxed_), {}, RELAXATION_START};
    }
    a.seed_ = seed_or_entropy(seed_);
    Reals x0;
    if (initial_genome_) {
        x0 = std::move(*initial_genome_);
    } else {
        // A throwaway generator: the method itself draws nothing.
        auto rng = rng::StreamRng::seed_from_u64(a.seed_);
        x0 = a.representation_.random_genome(rng);
    }
    a.settings_ = settings_;
    a.objective_ = objective_;
    // trial_ gets the start as well, so that it holds a genome of the right length from the
    // beginning; consistent validates it in every phase.
    a.trial_ = Mma::Ind(x0);
    a.population_.individuals.emplace_back(std::move(x0));
    // There is no residual before the first accepted step, and NaN marks that.
    a.kkt_residual_ = std::numeric_limits<double>::quiet_NaN();
    return a;
}

// ---- sizes and protocol -----------------------------------------------------------------

Status Mma::size_for(std::uint64_t m) {
    // Both refusals come before any member changes. Only the last relaxed row is compared, as the
    // rows are in increasing order.
    const std::size_t n = representation_.len();
    if (auto s = check_size(n, m); !s) return s;
    if (relaxation_.state && relaxation_.state->rows.back() >= m) {
        return fail(error::invalid_setting(
            "relaxed_constraints",
            text::fill("row {} is past the {} constraint values of the fitness function",
                       relaxation_.state->rows.back(), m)));
    }
    constraint_count_ = m;
    values_.resize(m + 1, 0.0);
    predicted_.resize(m + 1, 0.0);
    predicted_scale_.resize(m + 1, 0.0);
    magnitudes_.resize(m + 1, 0.0);
    // The starting value must be positive, because consistent refuses a saved rho_ with a zero in
    // it, even before the first point is told.
    rho_.resize(m + 1, 1e-5);
    multipliers_.resize(m, 0.0);
    gradient_.resize(n, 0.0);
    asymptotes_.lower.resize(n, 0.0);
    asymptotes_.upper.resize(n, 0.0);
    asymptotes_.previous.resize(n, 0.0);
    asymptotes_.before_previous.resize(n, 0.0);
    jacobian_.resize(m * n, 0.0);
    return {};
}

Status Mma::prepare(const engine::Provided& provided) {
    if (!provided.gradient) {
        return fail(fitness_error(
            "MMA needs the gradient of the score: supply it with `Differentiable`, or with "
            "`Constrained::differentiable` for a problem with constraints"));
    }
    if (provided.constraints > 0 && !provided.jacobian) {
        return fail(fitness_error(
            text::fill("the fitness function provides {} constraint values but not their "
                       "Jacobian, which MMA needs: supply it with `Constrained::differentiable`",
                       provided.constraints)));
    }
    // The first call fixes the constraint count. Later calls may only confirm it, since the arrays
    // and the stored derivatives are laid out for that count.
    if (!constraint_count_) return size_for(provided.constraints);
    if (*constraint_count_ != provided.constraints) {
        return fail(fitness_error(
            text::fill("the fitness function provides {} constraints, and the run so far has {}",
                       provided.constraints, *constraint_count_)));
    }
    return {};
}

engine::Wants Mma::wants() const {
    const bool restoring = std::holds_alternative<phase::Restoring>(phase_) && !reevaluating_;
    // A restoration point is built from derivatives stored earlier, so its evaluation needs the
    // constraint values alone. While the count is still unknown, everything is requested.
    if (restoring) return {.constraint_values = true};
    if (constraint_count_ && *constraint_count_ == 0) return {.gradient = true};
    return {.gradient = true, .constraint_values = true, .jacobian = true};
}

Candidates<Reals> Mma::view() const {
    static constexpr std::size_t ZERO[1] = {0};
    // The current point is shown when its own values are wanted, at the start and for a
    // re-evaluation. In the other phases the candidate is trial_.
    const bool current = reevaluating_ || std::holds_alternative<phase::Initial>(phase_);
    const Ind* one = current ? &population_.individuals.front() : &trial_;
    return Candidates<Reals>(std::span<const Ind>(one, 1), std::span<const std::size_t>(ZERO));
}

Candidates<Reals> Mma::ask() {
    if (asked_) return view();
    // These phases have their point ready: the current one, or the trial_ that restoration_point
    // filled in. Solving here would overwrite that trial.
    if (reevaluating_ || std::holds_alternative<phase::Initial>(phase_) ||
        std::holds_alternative<phase::Restoring>(phase_)) {
        asked_ = true;
        return view();
    }
    if (std::holds_alternative<phase::Finished>(phase_)) {
        // Asking after the end resumes the iteration from the current point and drops the old
        // verdict.
        phase_ = phase::Iterating{};
        converged_.reset();
    }
    solve();
    asked_ = true;
    return view();
}

Status Mma::tell(std::span<const fitness::Fitness> values) {
    if (auto s = check_tell(asked_, 1, values.size()); !s) return s;
    // Plain values cannot advance the method, so a call that passes the protocol check still
    // fails, naming the part that is missing in this phase.
    const bool restoring = std::holds_alternative<phase::Restoring>(phase_) && !reevaluating_;
    return fail(missing_extra(restoring ? "values of the constraints" : "gradient"));
}

Status Mma::check_extras(const engine::extras::Evaluations& e) const {
    const std::uint64_t m = constraint_count_.value_or(0);
    const std::size_t n = representation_.len();
    const bool restoring = std::holds_alternative<phase::Restoring>(phase_) && !reevaluating_;
    // Sizes must match exactly, because store and the sums over genes index by n and m. A
    // restoration point skips the gradient and the Jacobian, matching what wants asked for.
    if (!restoring) {
        const auto g = e.gradient(0);
        if (e.genes != n || !g || g->size() != n) return fail(missing_extra("gradient"));
        if (constraint_count_ && m == 0) return {};
    }
    const auto c = e.constraint_values_of(0);
    if (e.constraints != m || !c || c->size() != m) {
        return fail(missing_extra("values of the constraints"));
    }
    if (!restoring) {
        const auto j = e.constraint_jacobian(0);
        if (!j || j->size() != m * n) return fail(missing_extra("constraint Jacobian"));
    }
    return {};
}

void Mma::store(const engine::extras::Evaluations& e, double value) {
    // Maximising is handled as minimising the negated score. A score of 5 with derivative 2 is
    // stored as -5 and -2; constraint values keep their sign, as they do not depend on the
    // objective.
    const double sign = objective_ == fitness::Objective::Minimize ? 1.0 : -1.0;
    const std::size_t m = constraint_count_.value_or(0);
    const std::size_t n = representation_.len();
    values_[0] = value * sign;
    if (auto c = e.constraint_values_of(0); c && c->size() == m) {
        std::copy(c->begin(), c->end(), values_.begin() + 1);
    }
    if (auto g = e.gradient(0); g && g->size() == n) {
        for (std::size_t j = 0; j < n; ++j) gradient_[j] = (*g)[j] * sign;
    }
    if (auto jac = e.constraint_jacobian(0); jac && jac->size() == m * n && m > 0) {
        std::copy(jac->begin(), jac->end(), jacobian_.begin());
    }
}

Status Mma::tell_evaluations(const engine::extras::Evaluations& e) {
    if (auto s = check_tell(asked_, 1, e.values.size()); !s) return s;
    // Without a call to prepare, the first evaluation decides the constraint count.
    if (!constraint_count_) {
        if (auto s = size_for(e.constraints); !s) return s;
    }
    if (auto s = check_extras(e); !s) {
        // A count taken from an incomplete first evaluation is withdrawn, so the start can be told
        // again with a different number of constraints.
        if (std::holds_alternative<phase::Initial>(phase_) && !reevaluating_) {
            constraint_count_.reset();
        }
        return s;
    }
    const fitness::Fitness told = e.values[0];
    const std::uint64_t m = *constraint_count_;
    // With no constraint rows the approximation cannot see what is violated and would steer by the
    // score alone.
    if (told.violation() > 0.0 && m == 0) {
        return fail(fitness_error(
            "the fitness function returns a constraint violation, but provides no constraint "
            "values: MMA needs each constraint's value and gradient, e.g. from "
            "`Constrained::differentiable`"));
    }
    // One value that is not finite would spread through the sums over all genes, so the score and
    // every derivative supplied are tested together.
    bool valid = std::isfinite(told.value());
    if (auto g = e.gradient(0)) valid = valid && all_finite(*g);
    if (m > 0) {
        if (auto c = e.constraint_values_of(0)) valid = valid && all_finite(*c);
        if (auto j = e.constraint_jacobian(0)) valid = valid && all_finite(*j);
    }
    // The starting point and a re-evaluated one have no earlier point to fall back on, so bad
    // values there are an error. A bad trial point is only rejected further down.
    if (!valid && (reevaluating_ || std::holds_alternative<phase::Initial>(phase_))) {
        return fail(error::invalid_setting(
            "initial_genome",
            text::fill("the fitness at the {} point is {}: MMA needs a valid score and finite "
                       "derivatives there",
                       reevaluating_ ? "re-evaluated" : "initial", told.debug())));
    }
    // From here on the evaluation counts. The refusals above left asked_ set, so the same
    // candidate can be told again.
    asked_ = false;
    rejected_ = false;
    ++evaluations_;
    Ind& current = population_.individuals.front();
    if (reevaluating_) {
        current.fitness = told;
        store(e, told.value());
        reset_rho();
        // The old best was scored under the earlier fitness and cannot be compared any more, so
        // the current point replaces it without a comparison.
        best_ = current;
        last_improvement_ = generation_;
        phase_ = phase::Iterating{};
        converged_.reset();
        inner_count_ = 0;
        reevaluating_ = false;
        return {};
    }
    if (std::holds_alternative<phase::Initial>(phase_)) {
        current.fitness = told;
        store(e, told.value());
        // The order matters: store provides the derivatives that reset_rho and start_relaxation
        // read, and a count of 1 makes update_asymptotes place its bounds from the gene ranges
        // instead of a history that does not exist yet.
        asymptotes_.count = 1;
        update_asymptotes();
        reset_rho();
        update_best(current);
        start_relaxation();
        phase_ = phase::Iterating{};
        return {};
    }
    // Rejected and restoration points count as generations too. iterations_ grows only in accept.
    ++generation_;
    trial_.fitness = told;
    // The best is tracked apart from the iterate, so a trial that the method rejects below can
    // still become best_.
    update_best(trial_);
    if (const auto* r = std::get_if<phase::Restoring>(&phase_)) {
        rejected_ = true;
        // Copied before phase_ is assigned, which destroys the object r points to. Restoration
        // stops at the limit, at the first point with no violation and a score that is not NaN, or
        // when no further point can be built.
        const std::uint32_t k = r->steps + 1;
        if (k >= RESTORATION_POINTS || (told.violation() == 0.0 && !std::isnan(told.value()))) {
            phase_ = phase::Finished{};
        } else if (restoration_point(k)) {
            phase_ = phase::Restoring{k};
        } else {
            phase_ = phase::Finished{};
        }
        return {};
    }
    if (!valid) {
        rejected_ = true;
        reject_invalid();
        return {};
    }
    // The tests run from left to right, so once INNER_LIMIT is reached conservative is not called
    // and the trial is accepted as it is. Before that, a failed test has already raised rho_, and
    // the next ask solves again around the same point.
    if (settings_.method == Method::Gcmma && inner_count_ < INNER_LIMIT &&
        !conservative(e, told.value())) {
        ++inner_count_;
        ++inner_iterations_;
        rejected_ = true;
        return {};
    }
    accept(e, told.value());
    return {};
}

Status Mma::reevaluate() {
    if (asked_) return fail(Error(error::ReevaluationOutOfTurn{}));
    // In the initial phase the next ask hands out the current point anyway, so no mark is needed.
    if (!std::holds_alternative<phase::Initial>(phase_)) reevaluating_ = true;
    return {};
}

void Mma::begin_stage(bool fresh_asymptotes) {
    if (std::holds_alternative<phase::Initial>(phase_)) return;
    reevaluating_ = true;
    // Setting the count back to 1 places the asymptotes by the gene widths again and makes the
    // next step ignore the old history. Without fresh asymptotes the learned gaps carry over.
    if (fresh_asymptotes) {
        asymptotes_.count = 1;
        update_asymptotes();
        move_scale_ = 1.0;
    }
}

// ---- approximation parameters -----------------------------------------------------------

void Mma::update_asymptotes() {
    const auto& x = population_.individuals.front().genome.genes;
    const auto& ranges = representation_.bounds();
    const std::size_t n = representation_.len();
    auto& L = asymptotes_.lower;
    auto& U = asymptotes_.upper;
    // Three points are needed to see a trend. The start sets the count to 1 and each accepted step
    // adds one, so the history is first used after the second accepted step.
    if (asymptotes_.count <= 2) {
        for (std::size_t j = 0; j < n; ++j) {
            const double w = width_or_one(ranges[j].hi - ranges[j].lo);
            L[j] = x[j] - settings_.asymptote_initial * w;
            U[j] = x[j] + settings_.asymptote_initial * w;
        }
        return;
    }
    const auto& x1 = asymptotes_.previous;
    const auto& x2 = asymptotes_.before_previous;
    for (std::size_t j = 0; j < n; ++j) {
        const double w = width_or_one(ranges[j].hi - ranges[j].lo);
        // Two moves in opposite directions give a negative product and pull the asymptotes in; two
        // in the same direction push them out, and a product of 0 keeps the distances. The points
        // 0, 1, 0.5 give 1 * -0.5 and so use the decrease factor.
        const double trend = (x1[j] - x2[j]) * (x[j] - x1[j]);
        const double factor = trend < 0.0 ? settings_.asymptote_decrease
                                          : (trend > 0.0 ? settings_.asymptote_increase : 1.0);
        // The old gap is measured from the previous point and laid off from the new one. With
        // width 10, x1 = 1, L = -4, x = 0.5 and factor 0.7, the new bound is 0.5 - 0.7 * 5 = -3.
        // The limits keep the gap between 0.01 and 10 widths, so it never closes on the point.
        L[j] =
            std::fmax(std::fmin(x[j] - factor * (x1[j] - L[j]), x[j] - 0.01 * w), x[j] - 10.0 * w);
        U[j] =
            std::fmin(std::fmax(x[j] + factor * (U[j] - x1[j]), x[j] + 0.01 * w), x[j] + 10.0 * w);
    }
}

void Mma::reset_rho() {
    const auto& x = population_.individuals.front().genome.genes;
    const auto& ranges = representation_.bounds();
    const std::size_t n = representation_.len();
    const std::size_t m = constraint_count_.value_or(0);
    const double free = static_cast<double>(representation_.free_genes().size());
    for (std::size_t i = 0; i <= m; ++i) {
        // Derivatives of constraint i lie in row i - 1 of the Jacobian, n entries each.
        const double* d = i == 0 ? gradient_.data() : jacobian_.data() + (i - 1) * n;
        double mag = std::fabs(values_[i]);
        double spread = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            mag += std::fabs(d[j] * x[j]);
            spread += (ranges[j].hi - ranges[j].lo) * std::fabs(d[j]);
        }
        // The size of the terms that make up the function near this point. conservative uses it to
        // tell a real excess from rounding.
        magnitudes_[i] = mag;
        // Plain MMA keeps one small constant. The other method starts from a tenth of the average
        // change over a gene's range: widths of 10 with derivatives 3 and 1 give a spread of 40
        // and, over two free genes, 0.1 * 40 / 2 = 2. The floor keeps rho_ positive for a flat
        // function.
        rho_[i] = settings_.method == Method::Mma ? 1e-5 : std::fmax(0.1 * spread / free, 1e-6);
    }
}

// ---- dual ------------------------------------------------------------------------------

// A read-only view of one sub-problem.
struct Approximation {
    // The pointers are borrowed from the caller's vectors, so none of those may be resized while
    // the view is in use.
    const double* x;
    const Gene* genes;
    const double* gradient;
    const double* jacobian;
    const double* values;
    const double* rho;
    double cost;
    bool parallel;
    std::size_t n;
    std::size_t m;

    // p then q of every function for gene j.
    void coefficients(std::size_t j, double* pairs) const { pairs_of(j, m, pairs); }

    void pairs_of(std::size_t j, std::size_t count, double* pairs) const {
        const double v = genes[j].inverse_width;
        for (std::size_t i = 0; i <= count; ++i) {
            const double d = i == 0 ? gradient[j] : jacobian[(i - 1) * n + j];
            // Splits a derivative into a part that grows towards the upper asymptote and one that
            // grows towards the lower. With d = 2 and r = 0.1 this gives p = 2.102 and q = 0.102:
            // the difference is still d, so the slope at the current point is exact, and both stay
            // positive, so the approximation is strictly convex.
            const double dp = positive_part(d);
            const double dm = positive_part(-d);
            const double r = rho[i] * v;
            pairs[2 * i] = 1.001 * dp + 0.001 * dm + r;
            pairs[2 * i + 1] = 0.001 * dp + 1.001 * dm + r;
        }
    }

    // The clamped minimiser of gene j, with P and Q.
    double minimiser(std::size_t j, const double* pairs, const double* lambda, double& P,
                     double& Q) const {
        return minimiser_of(j, m, pairs, lambda, P, Q);
    }

    double minimiser_of(std::size_t j, std::size_t count, const double* pairs, const double* lambda,
                        double& P, double& Q) const {
        // Weights the score by 1 and each constraint by its multiplier. Multipliers must not be
        // negative, or P or Q could fall below 0 and the square roots would give NaN.
        P = pairs[0];
        Q = pairs[1];
        for (std::size_t i = 1; i <= count; ++i) {
            P += lambda[i - 1] * pairs[2 * i];
            Q += lambda[i - 1] * pairs[2 * i + 1];
        }
        const Gene& g = genes[j];
        const double a = g.upper_gap, b = g.lower_gap;
        const double sp = std::sqrt(P), sq = std::sqrt(Q);
        // Where the derivative P*a^2/(a-e)^2 - Q*b^2/(b+e)^2 vanishes. With a = b = 1, P = 4 and Q
        // = 1, e is (1 - 2) / (2 + 1) = -1/3, and both terms are then 2.25. A function of one
        // variable that is convex takes its minimum under limits at the clamped value.
        const double e = (sq - sp) * a * b / (sp * a + sq * b);
        return clamp_step(e, g.step_min, g.step_max);
    }

    // The record of genes [begin, end): value, gradient, scale, Hessian.
    // M > 0 fixes the constraint count at compile time; 0 reads it from m.
    template <std::size_t M>
    void chunk(std::size_t begin, std::size_t end, const double* lambda, double* buffer,
               double* record) const {
        const std::size_t count = M > 0 ? M : m;
        // With a known count the pairs fit in a small array on the stack and the loops have a
        // fixed length. For M = 0 the caller's buffer is used and must hold 2 * (m + 1) doubles.
        double local[2 * (M + 1)];
        double* pairs = M > 0 ? local : buffer;
        // The sums below only add, and the record still holds the numbers of the previous
        // evaluation.
        std::fill(record, record + record_len(count), 0.0);
        double* grad = record + 1;
        double* scale = record + 1 + count;
        double* hess = record + 1 + 2 * count;
        for (std::size_t j = begin; j < end; ++j) {
            pairs_of(j, count, pairs);
            double P = 0, Q = 0;
            const double e = minimiser_of(j, count, pairs, lambda, P, Q);
            const Gene& g = genes[j];
            const double a = g.upper_gap, b = g.lower_gap;
            // solve limits steps to 0.9 of each gap, so both divisors stay above zero and neither
            // ratio exceeds about 10.
            const double r = a / (a - e), t = b / (b + e);
            record[0] += e * (P * r - Q * t);
            const double ae = std::fabs(e);
            for (std::size_t i = 0; i < count; ++i) {
                const double p = pairs[2 * (i + 1)], q = pairs[2 * (i + 1) + 1];
                grad[i] += e * (p * r - q * t);
                // Adds sizes where the gradient adds signed terms, which measures how much
                // cancellation the gradient entry went through.
                scale[i] += ae * (p * r + q * t);
            }
            // A gene held at a limit does not move when the multipliers change slightly, so it
            // adds nothing to the second derivatives.
            if (g.step_min < e && e < g.step_max) {
                const double r2 = r * r, t2 = t * t;
                // K is the curvature of the weighted sum in e, and ui and uk are slopes of two
                // constraints. Their product over K tells how far one constraint shifts when the
                // other's multiplier changes. Only the lower triangle is filled; dual mirrors it
                // after adding up the chunks.
                const double K = 2.0 * (P * r2 / (a - e) + Q * t2 / (b + e));
                for (std::size_t i = 0; i < count; ++i) {
                    const double ui = pairs[2 * (i + 1)] * r2 - pairs[2 * (i + 1) + 1] * t2;
                    for (std::size_t k = 0; k <= i; ++k) {
                        const double uk = pairs[2 * (k + 1)] * r2 - pairs[2 * (k + 1) + 1] * t2;
                        hess[i * count + k] -= ui * uk / K;
                    }
                }
            }
        }
    }

    void chunk_any(std::size_t begin, std::size_t end, const double* lambda, double* buffer,
                   double* record) const {
        // Counts of 1 to 4 get compiled versions with fixed loops, and others take the general
        // one. A new case here must agree with the test in dual that decides when workers need a
        // buffer for the pairs.
        switch (m) {
            case 1:
                return chunk<1>(begin, end, lambda, buffer, record);
            case 2:
                return chunk<2>(begin, end, lambda, buffer, record);
            case 3:
                return chunk<3>(begin, end, lambda, buffer, record);
            case 4:
                return chunk<4>(begin, end, lambda, buffer, record);
            default:
                return chunk<0>(begin, end, lambda, buffer, record);
        }
    }

    double dual(std::span<const double> lambda, Work& work, DualPoint& out) const {
        const std::size_t chunks = chunk_count(n);
        const std::size_t len = record_len(m);
        work.records.resize(chunks * len);
        work.pairs.resize(2 * (m + 1));
        // Both branches cut the genes at the same places and give each chunk its own record, so
        // workers share no output. The records are then added in chunk order, which makes the
        // result the same with or without threads.
        if (parallel && chunks > 1) {
            double* records = work.records.data();
            parallel::for_each_position(chunks, [&](std::size_t k) {
                // The small counts keep their pairs on the stack.
                std::vector<double> pairs(m >= 5 ? 2 * (m + 1) : 0, 0.0);
                chunk_any(k * CHUNK, std::min((k + 1) * CHUNK, n), lambda.data(), pairs.data(),
                          records + k * len);
            });
        } else {
            for (std::size_t k = 0; k < chunks; ++k) {
                chunk_any(k * CHUNK, std::min((k + 1) * CHUNK, n), lambda.data(), work.pairs.data(),
                          work.records.data() + k * len);
            }
        }
        out.value = 0.0;
        out.gradient.assign(m, 0.0);
        out.scale.assign(m, 0.0);
        out.hessian.assign(m * m, 0.0);
        for (std::size_t k = 0; k < chunks; ++k) {
            const double* rec = work.records.data() + k * len;
            out.value += rec[0];
            for (std::size_t i = 0; i < m; ++i) {
                out.gradient[i] += rec[1 + i];
                out.scale[i] += rec[1 + m + i];
            }
            const double* h = rec + 1 + 2 * m;
            for (std::size_t i = 0; i < m; ++i) {
                for (std::size_t c = 0; c <= i; ++c) out.hessian[i * m + c] += h[i * m + c];
            }
        }
        // The solver picks entries by active row and column in either order, so the upper half
        // must be filled too.
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t c = 0; c < i; ++c) out.hessian[c * m + i] = out.hessian[i * m + c];
        }
        out.value += values[0];
        for (std::size_t i = 0; i < m; ++i) {
            const double f = values[i + 1];
            out.gradient[i] += f;
            out.scale[i] += std::fabs(f);
            out.value += lambda[i] * f;
            // A constraint may be exceeded at a price, which is worth using once its multiplier
            // passes the cost. With cost 1000 and multiplier 1003, the gradient loses 3 and the
            // value 4.5. The extra -1 on the diagonal curves the dual there, so multipliers of
            // constraints that cannot be met stay bounded.
            if (lambda[i] > cost) {
                const double s = lambda[i] - cost;
                out.gradient[i] -= s;
                out.scale[i] += s;
                out.hessian[i * m + i] -= 1.0;
                out.value -= s * s / 2.0;
            }
        }
        return out.value;
    }
};

namespace {

Approximation approximation_of(const std::vector<double>& x, const std::vector<Gene>& genes,
                               const std::vector<double>& gradient,
                               const std::vector<double>& jacobian,
                               const std::vector<double>& values, const std::vector<double>& rho,
                               double cost, bool parallel, std::size_t m) {
    return Approximation{x.data(),   genes.data(), gradient.data(), jacobian.data(), values.data(),
                         rho.data(), cost,         parallel,        x.size(),        m};
}

}  // namespace

bool Mma::line_search(std::vector<double>& lambda, double slope, double t_max) {
    Scratch& s = scratch_;
    const std::size_t m = lambda.size();
    const Approximation ap = approximation_of(
        population_.individuals.front().genome.genes, s.genes, gradient_, jacobian_, sub_values(),
        rho_, settings_.constraint_cost, settings_.parallel_sums, m);
    const auto& p = s.direction;
    // The dual is concave, so its slope along the direction falls as t grows. lo keeps a step
    // where it still rises, hi one where it no longer does, and INF means that no such upper end
    // has been found.
    double lo = 0.0, hi = INF, s_lo = slope, s_hi = std::numeric_limits<double>::quiet_NaN();
    bool hi_last = false;
    int evaluations = 0;
    // A full Newton step is tried first, shortened if a multiplier would reach zero before it.
    double t = std::fmin(t_max, 1.0);
    std::size_t& memos = s.memos;
    for (;;) {
        for (std::size_t i = 0; i < m; ++i) {
            s.candidate[i] = std::fmax(lambda[i] + t * p[i], 0.0);
            // At the longest allowed step, rounding could leave a tiny positive remainder in the
            // multiplier that set the limit. It is put to exactly 0, so that the active set sees
            // it at its bound.
            if (t >= t_max && p[i] < 0.0 && t >= lambda[i] / (-p[i])) s.candidate[i] = 0.0;
        }
        // The dual is a function of the multipliers alone: a candidate that
        // rounds to a point already evaluated takes that point's bits.
        if (same_bits(s.candidate, lambda)) {
            s.probe = s.current;
        } else if (memos > 0 && same_bits(s.candidate, s.memo_lambda[0])) {
            s.probe = s.memo[0];
        } else if (memos > 1 && same_bits(s.candidate, s.memo_lambda[1])) {
            s.probe = s.memo[1];
        } else {
            ap.dual(s.candidate, s.work, s.probe);
            // Two slots are filled in turn, so a third evaluation replaces the oldest.
            // maximize_dual must reset the counter for a new approximation, as the remembered
            // results belong to one set of values and rho_.
            const std::size_t k = memos++ % 2;
            s.memo_lambda[k] = s.candidate;
            s.memo[k] = s.probe;
        }
        ++evaluations;
        // Negative zero is the start value that leaves a sum unchanged, even when all terms are
        // negative zeros.
        double sl = -0.0;
        for (std::size_t i = 0; i < m; ++i) sl += s.probe.gradient[i] * p[i];
        // Stops once the slope has dropped to a tenth of its start, or when the dual still rises
        // at the longest step. The swap leaves s.current as the dual at the new lambda, which the
        // next Newton step relies on.
        if (std::fabs(sl) <= 0.1 * slope || (t >= t_max && sl >= 0.0)) {
            lambda = s.candidate;
            std::swap(s.current, s.probe);
            return true;
        }
        if (sl <= 0.0) {
            hi = t;
            s_hi = sl;
            // When the same end moves twice in a row, the slope kept for the other end is halved.
            // The next estimate then leans towards that stale end, which stops the bracket from
            // shrinking from one side only.
            if (hi_last) s_lo = s_lo / 2.0;
            hi_last = true;
        } else {
            // The best point known to lie on the rising side is kept with its dual, for the case
            // that the search ends without meeting the slope test.
            s.saved = s.candidate;
            std::swap(s.bracket, s.probe);
            lo = t;
            s_lo = sl;
            if (!hi_last) s_hi = s_hi / 2.0;
            hi_last = false;
        }
        if (hi == INF) {
            // With no upper end yet the step grows fourfold, such as 1, 4, 16, up to t_max.
            t = std::fmin(4.0 * t, t_max);
        } else {
            const double delta = 1e-12 * (hi - lo);
            // The zero of the line through both slopes. With slope 6 at 1 and -3 at 4, it lies at
            // 1 + 3 * 6 / 9 = 3. The next line keeps the estimate just inside the bracket, so an
            // end is not evaluated twice.
            t = lo + (hi - lo) * s_lo / (s_lo - s_hi);
            t = std::fmax(std::fmin(t, hi - delta), lo + delta);
        }
        // Ends the search when rounding has pushed t onto an end, the bracket is narrower than a
        // billionth of hi, or 40 evaluations are used. A NaN in t fails the comparisons and ends
        // it too.
        const bool go = lo < t && t < hi && (hi == INF || hi - lo > 1e-9 * hi) && evaluations < 40;
        if (!go) break;
    }
    // No rising step was found, so lambda is left as it was and the caller stops.
    if (lo == 0.0) return false;
    lambda = s.saved;
    std::swap(s.current, s.bracket);
    return true;
}

void Mma::maximize_dual(std::vector<double>& lambda) {
    Scratch& s = scratch_;
    const std::size_t m = lambda.size();
    const Approximation ap = approximation_of(
        population_.individuals.front().genome.genes, s.genes, gradient_, jacobian_, sub_values(),
        rho_, settings_.constraint_cost, settings_.parallel_sums, m);
    // s.current must describe lambda at the top of each round. This sets it for the first round,
    // and line_search keeps it so afterwards.
    ap.dual(lambda, s.work, s.current);
    // Remembered points hold for this approximation only.
    s.memos = 0;
    s.direction.assign(m, 0.0);
    s.candidate.assign(m, 0.0);
    s.saved.assign(m, 0.0);
    for (int accepted = 0; accepted < 100; ++accepted) {
        const DualPoint& c = s.current;
        s.active.clear();
        bool small = true;
        for (std::size_t i = 0; i < m; ++i) {
            // A multiplier at zero takes part only if raising it would increase the dual. The
            // others stay at zero for this round.
            if (lambda[i] > 0.0 || c.gradient[i] > 0.0) {
                s.active.push_back(i);
                // A gradient entry counts as zero once it is within rounding of the terms it was
                // added up from. Writing the test negated makes NaN count as not small.
                if (!(std::fabs(c.gradient[i]) <= 1e-12 * c.scale[i])) small = false;
            }
        }
        if (s.active.empty() || small) return;
        for (;;) {
            const std::size_t k = s.active.size();
            // A small shift on the diagonal, relative to its largest entry, lets the factorisation
            // succeed when constraints depend on each other. If no gene is free to move and no
            // multiplier is above the cost, the diagonal is all zero, and the shift is 1.
            double mu = 0.0;
            for (std::size_t i : s.active) mu = std::fmax(mu, -c.hessian[i * m + i]);
            mu = mu > 0.0 ? mu * 1e-12 : 1.0;
            s.matrix.resize(k * k);
            // The matrix is filled in again on each try, because a failed factorisation may have
            // overwritten it. The shift grows tenfold until one succeeds, and the search ends if
            // it overflows.
            for (;;) {
                for (std::size_t r = 0; r < k; ++r) {
                    for (std::size_t q = 0; q < k; ++q) {
                        s.matrix[r * k + q] = -c.hessian[s.active[r] * m + s.active[q]];
                    }
                    s.matrix[r * k + r] += mu;
                }
                if (linalg::cholesky::cholesky(s.matrix, k)) break;
                mu *= 10.0;
                if (!std::isfinite(mu)) return;
            }
            s.rhs.resize(k);
            for (std::size_t r = 0; r < k; ++r) s.rhs[r] = c.gradient[s.active[r]];
            linalg::triangular::cholesky_solve(s.matrix, k, s.rhs);
            std::fill(s.direction.begin(), s.direction.end(), 0.0);
            for (std::size_t r = 0; r < k; ++r) s.direction[s.active[r]] = s.rhs[r];
            std::size_t kept = 0;
            for (std::size_t i : s.active) {
                // A multiplier at zero that the step would push below zero is dropped, and the
                // smaller system is solved again, since the other entries were computed with it
                // moving. Writing back into the same list works because kept never runs ahead of
                // the entry being read.
                if (!(lambda[i] <= 0.0 && s.direction[i] < 0.0)) s.active[kept++] = i;
            }
            if (kept == k) break;
            s.active.resize(kept);
            if (kept == 0) return;
        }
        double slope = -0.0;
        for (std::size_t i = 0; i < m; ++i) slope += c.gradient[i] * s.direction[i];
        // Without a positive slope the direction does not increase the dual, and NaN also stops
        // here.
        if (!(slope > 0.0)) return;
        double t_max = INF;
        for (std::size_t i = 0; i < m; ++i) {
            // The longest step before some multiplier reaches zero: a multiplier of 2 moving at -4
            // allows 0.5. It stays infinite if none decreases.
            if (s.direction[i] < 0.0) t_max = std::fmin(t_max, lambda[i] / (-s.direction[i]));
        }
        // Borrows the storage of the right-hand side, whose solution has already been copied into
        // s.direction.
        std::vector<double>& before = s.rhs;
        before.assign(lambda.begin(), lambda.end());
        if (!line_search(lambda, slope, t_max)) return;
        // If rounding brought every multiplier back to where it was, further rounds would repeat
        // the same step.
        if (std::equal(lambda.begin(), lambda.end(), before.begin())) return;
    }
}

void Mma::solve() {
    const std::size_t n = representation_.len();
    const std::size_t m = constraint_count_.value_or(0);
    const auto& x = population_.individuals.front().genome.genes;
    const auto& ranges = representation_.bounds();
    const double move = settings_.move_limit * move_scale_;
    Scratch& s = scratch_;
    s.genes.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double w = ranges[j].hi - ranges[j].lo;
        Gene& g = s.genes[j];
        g.upper_gap = asymptotes_.upper[j] - x[j];
        g.lower_gap = x[j] - asymptotes_.lower[j];
        // The tightest of three limits: the gene's range, 0.9 of the gap to the asymptote and the
        // move limit. At x = 5 in [0, 10] with gaps of 5 and a move of 0.5, they are 5, 4.5 and 5,
        // so steps run from -4.5 to 4.5. A gene of width 0 gets both limits 0.
        g.step_min = std::fmax(std::fmax(ranges[j].lo - x[j], -0.9 * g.lower_gap), -w * move);
        g.step_max = std::fmin(std::fmin(ranges[j].hi - x[j], 0.9 * g.upper_gap), w * move);
        g.inverse_width = w > 0.0 ? 1.0 / w : 1.0;
    }
    // The multipliers of the last solution are the starting guess. Negative ones are raised to 0,
    // because minimiser_of needs them nonnegative.
    std::vector<double> lambda = multipliers_;
    lambda.resize(m, 0.0);
    for (double& l : lambda) l = std::fmax(l, 0.0);
    // Must run before sub_values is read here or in maximize_dual, as it fills the shifted copy
    // that sub_values returns.
    relax_values();
    const std::vector<double>& values = sub_values();
    // Without constraints there is no multiplier to find, and each gene's minimiser follows from
    // the score alone.
    if (m > 0) maximize_dual(lambda);

    const Approximation ap =
        approximation_of(x, s.genes, gradient_, jacobian_, values, rho_, settings_.constraint_cost,
                         settings_.parallel_sums, m);
    s.work.pairs.resize(2 * (m + 1));
    double* pairs = s.work.pairs.data();
    std::fill(predicted_.begin(), predicted_.end(), 0.0);
    std::fill(predicted_scale_.begin(), predicted_scale_.end(), 0.0);
    double distance = 0.0;
    Reals& y = trial_.genome;
    y.genes.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        ap.coefficients(j, pairs);
        double P = 0, Q = 0;
        const double e = ap.minimiser(j, pairs, lambda.data(), P, Q);
        double yj = x[j] + e;
        // Adding the step can round just past the bound. The step is then taken again from the
        // stored gene, so that the predictions describe exactly the point that will be evaluated.
        yj = std::fmin(std::fmax(yj, ranges[j].lo), ranges[j].hi);
        y[j] = yj;
        const double d = yj - x[j];
        const Gene& g = s.genes[j];
        const double a = g.upper_gap, b = g.lower_gap;
        const double r = a / (a - d), t = b / (b + d);
        const double ad = std::fabs(d);
        for (std::size_t i = 0; i <= m; ++i) {
            const double p = pairs[2 * i], q = pairs[2 * i + 1];
            predicted_[i] += d * (p * r - q * t);
            predicted_scale_[i] += ad * (p * r + q * t);
        }
        // The factor by which rho_ enters each prediction at this point. Raising rho_[i] by delta
        // / distance therefore raises prediction i by delta, and conservative builds on that.
        distance += g.inverse_width * (a + b) * (d * d) / ((a - d) * (b + d));
    }
    for (std::size_t i = 0; i <= m; ++i) {
        predicted_[i] += values[i];
        predicted_scale_[i] += std::fabs(values[i]);
    }
    trial_distance_ = distance;
    trial_.fitness.reset();
    trial_.age = 0;
    // Kept as the next starting guess and for accept, which needs the multipliers of the trial in
    // its residual.
    multipliers_ = std::move(lambda);
}

// ---- relaxation ------------------------------------------------------------------------

double Mma::relaxation_of(std::size_t row) const {
    if (!relaxation_.state) return 0.0;
    const Relaxation& r = *relaxation_.state;
    // The band is 0 before the widths are measured and after the share has been dropped. The
    // search by halves relies on the increasing rows. A share of 0.1 and a width of 20 let that
    // row exceed its limit by 2.
    if (r.widths.size() != r.rows.size() || !(r.share > 0.0)) return 0.0;
    const auto at = std::lower_bound(r.rows.begin(), r.rows.end(), std::uint64_t{row});
    if (at == r.rows.end() || *at != row) return 0.0;
    return r.share * r.widths[static_cast<std::size_t>(at - r.rows.begin())];
}

void Mma::start_relaxation() {
    if (!relaxation_.state) return;
    Relaxation& r = *relaxation_.state;
    const std::size_t n = representation_.len();
    const auto& ranges = representation_.bounds();
    r.widths.assign(r.rows.size(), 0.0);
    for (std::size_t k = 0; k < r.rows.size(); ++k) {
        const double* J = jacobian_.data() + r.rows[k] * n;
        double w = 0.0;
        // The largest change the linear model of this row can make across all ranges. Slopes 2 and
        // -1 over widths 3 and 4 give 10. It is measured once, at the start, so later narrowing
        // acts on the share alone.
        for (std::size_t j = 0; j < n; ++j) w += std::fabs(J[j]) * (ranges[j].hi - ranges[j].lo);
        r.widths[k] = w;
    }
}

void Mma::relax_values() {
    if (!relaxation_.state) return;
    scratch_.relaxed.assign(values_.begin(), values_.end());
    // Subtracting the band turns g <= 0 into g <= band. The score at index 0 is left alone, hence
    // the offset of one.
    for (std::size_t i = 0; i + 1 < values_.size(); ++i)
        scratch_.relaxed[i + 1] -= relaxation_of(i);
}

const std::vector<double>& Mma::sub_values() const {
    return relaxation_.state ? scratch_.relaxed : values_;
}

// ---- acceptance ------------------------------------------------------------------------

void Mma::update_best(const Ind& candidate) {
    auto replace = [&] {
        best_ = candidate;
        last_improvement_ = generation_;
    };
    // The first point becomes the best even with a NaN score. After that a NaN candidate never
    // wins, and a NaN best gives way to any candidate with a number.
    if (!best_) return replace();
    if (!candidate.fitness || std::isnan(candidate.fitness->value())) return;
    if (!best_->fitness || std::isnan(best_->fitness->value())) return replace();
    const fitness::Fitness& c = *candidate.fitness;
    const fitness::Fitness& b = *best_->fitness;
    // The score decides only between equal violations; otherwise the smaller violation wins. When
    // minimising, score 9 without violation beats score 1 with violation 0.1. Equal points keep
    // the older one.
    if (c.violation() == b.violation()) {
        const bool better = objective_ == fitness::Objective::Minimize
                                ? total_less(c.value(), b.value())
                                : total_less(b.value(), c.value());
        if (better) replace();
    } else if (total_less(c.violation(), b.violation())) {
        replace();
    }
}

bool Mma::conservative(const engine::extras::Evaluations& e, double value) {
    const double sign = objective_ == fitness::Objective::Minimize ? 1.0 : -1.0;
    const std::size_t m = constraint_count_.value_or(0);
    const auto c = e.constraint_values_of(0);
    const double free = static_cast<double>(representation_.free_genes().size());
    const double allowance = 100.0 * EPS * std::sqrt(free);
    bool all = true;
    for (std::size_t i = 0; i <= m; ++i) {
        // The prediction was made from relaxed values, so the told constraint is shifted by the
        // same band before they are compared.
        const double told = i == 0 ? value * sign : (*c)[i - 1] - relaxation_of(i - 1);
        const double delta = told - predicted_[i];
        // The approximation may lie below the function by no more than rounding explains. Both
        // scales enter, because the prediction and the evaluation each carry their own error.
        if (std::isnan(delta) || delta <= allowance * (predicted_scale_[i] + magnitudes_[i])) {
            continue;
        }
        all = false;
        if (trial_distance_ > 0.0) {
            // Raises rho_ by what the excess calls for, plus a tenth, but at most tenfold. With
            // rho_ 2, an excess of 0.6 and a distance of 0.3, it becomes 1.1 * (2 + 2) = 4.4. The
            // loop goes on after a failure, so each function that falls short is raised in the
            // same pass.
            rho_[i] = std::fmin(1.1 * (rho_[i] + delta / trial_distance_), 10.0 * rho_[i]);
        }
    }
    // With distance 0 the trial is the current point and a larger rho_ would change nothing, so it
    // passes.
    return all || !(trial_distance_ > 0.0);
}

void Mma::accept(const engine::extras::Evaluations& e, double value) {
    // The history must shift before the current point is replaced: the previous point becomes the
    // one before it, and the swap reuses its storage. update_asymptotes then needs all three
    // points in place, and reset_rho the newly stored derivatives.
    std::swap(asymptotes_.previous, asymptotes_.before_previous);
    Ind& current = population_.individuals.front();
    asymptotes_.previous = current.genome.genes;
    std::swap(current, trial_);
    store(e, value);
    ++iterations_;
    inner_count_ = 0;
    move_scale_ = 1.0;
    ++asymptotes_.count;
    update_asymptotes();
    reset_rho();

    const std::size_t n = representation_.len();
    const std::size_t m = constraint_count_.value_or(0);
    const auto& x = current.genome.genes;
    const auto& ranges = representation_.bounds();
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double w = ranges[j].hi - ranges[j].lo;
        if (!(w > 0.0)) continue;
        double G = gradient_[j];
        for (std::size_t i = 0; i < m; ++i) G += multipliers_[i] * jacobian_[i * n + j];
        // At an optimum the gradient of the weighted sum may push a gene only against its bound,
        // so each push is weighted by the room left in that direction. At x = 2 in [0, 10] with G
        // = 3, the gene could fall by 0.2 of its range and adds 0.6 squared.
        const double below = (x[j] - ranges[j].lo) / w * std::fmax(G, 0.0);
        const double above = (ranges[j].hi - x[j]) / w * std::fmax(-G, 0.0);
        sum += below * below + above * above;
    }
    bool infeasible = false;
    for (std::size_t i = 0; i < m; ++i) {
        const double g = values_[i + 1] - relaxation_of(i);
        // A multiplier should be zero where its constraint has slack, and the constraint should
        // not be exceeded. Both defects enter the sum, measured against the band while one is in
        // force.
        const double slack = multipliers_[i] * std::fmax(-g, 0.0);
        const double over = std::fmax(g, 0.0);
        sum += slack * slack + over * over;
        infeasible = infeasible || g > 0.0;
    }
    kkt_residual_ = std::sqrt(sum / static_cast<double>(representation_.free_genes().size()));
    if (kkt_residual_ <= settings_.kkt_tolerance) {
        converged_ = Convergence::Kkt;
    } else {
        double step = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double w = ranges[j].hi - ranges[j].lo;
            // The largest move of any gene in this step as a share of its range, so genes of
            // different units compare. asymptotes_.previous holds the point just left.
            if (w > 0.0) step = std::fmax(step, std::fabs(x[j] - asymptotes_.previous[j]) / w);
        }
        if (!(step <= settings_.step_tolerance)) {
            converged_.reset();
            // Narrowed once the steps are as short as the bands: a band
            // narrowed by the iteration count alone would be narrow again
            // while the point is still far.
            if (relaxation_.state && relaxation_.state->share > 0.0) {
                Relaxation& r = *relaxation_.state;
                // The counter advances only in iterations whose step is longer than the share, and
                // narrowing starts it again. The patience limit makes the bands shrink even if the
                // steps stay long.
                if (step <= r.share || ++r.since >= RELAXATION_PATIENCE) {
                    r.share *= RELAXATION_NARROWING;
                    r.since = 0;
                }
            }
            return;
        }
        converged_ = Convergence::Step;
    }
    if (relaxation_.state && relaxation_.state->share > 0.0) {
        // Converged within the bands: on without them, to converge on the
        // constraints as given.
        relaxation_.state->share = 0.0;
        converged_.reset();
        return;
    }
    // A multiplier at the cost means the approximation preferred paying to meeting that
    // constraint, so restoration is not tried.
    const bool costly = std::any_of(multipliers_.begin(), multipliers_.end(),
                                    [this](double l) { return l >= settings_.constraint_cost; });
    // restoration_point comes last because it overwrites trial_ when it succeeds, and it may do so
    // only if the run really goes on to Restoring.
    if (!costly && settings_.restoration && infeasible && restoration_point(0)) {
        phase_ = phase::Restoring{0};
    } else {
        phase_ = phase::Finished{};
    }
}

void Mma::reject_invalid() {
    const auto& x = population_.individuals.front().genome.genes;
    const auto& ranges = representation_.bounds();
    bool changed = false;
    for (std::size_t j = 0; j < representation_.len(); ++j) {
        const double w = ranges[j].hi - ranges[j].lo;
        if (!(w > 0.0)) continue;
        double& L = asymptotes_.lower[j];
        double& U = asymptotes_.upper[j];
        // The trial could not be evaluated, so the asymptotes move towards the current point,
        // which shortens the next step from the same place. The gap stops at 0.01 of the width.
        const double l =
            std::fmin(x[j] - settings_.asymptote_decrease * (x[j] - L), x[j] - 0.01 * w);
        const double u =
            std::fmax(x[j] + settings_.asymptote_decrease * (U - x[j]), x[j] + 0.01 * w);
        changed = changed || l != L || u != U;
        L = l;
        U = u;
    }
    // If an asymptote moved, the next solve already differs. Otherwise the move limit is halved,
    // and the run ends once it is no larger than the step tolerance: with limit 0.5 and tolerance
    // 0.1 the third halving gives 0.0625 and finishes.
    if (changed) return;
    move_scale_ = move_scale_ / 2.0;
    if (settings_.step_tolerance >= move_scale_ * settings_.move_limit) {
        converged_ = Convergence::Step;
        phase_ = phase::Finished{};
    }
}

bool Mma::restoration_point(std::uint32_t exponent) {
    const std::size_t n = representation_.len();
    const std::size_t m = constraint_count_.value_or(0);
    const auto& x = population_.individuals.front().genome.genes;
    const auto& ranges = representation_.bounds();
    Scratch& s = scratch_;
    s.active.clear();
    for (std::size_t i = 0; i < m; ++i) {
        // Takes the rows that are violated and those that held the solution back, since moving for
        // the first could break the second.
        if (values_[i + 1] > 0.0 || multipliers_[i] > 0.0) s.active.push_back(i);
    }
    const std::size_t k = s.active.size();
    if (k == 0) return false;
    s.rhs.resize(k);
    // The target lies further inside with each attempt, always from the same current point. For g
    // = 0.5 the first right-hand side is 1, aiming at -0.5, and the second is 1.5, aiming at -1.
    // The rounding level u gives a row with g near 0 some distance to aim for.
    const double power = std::ldexp(1.0, static_cast<int>(exponent));
    for (std::size_t r = 0; r < k; ++r) {
        const std::size_t i = s.active[r];
        const double* J = jacobian_.data() + i * n;
        double u = 0.0;
        for (std::size_t j = 0; j < n; ++j) u += std::fabs(J[j] * x[j]);
        u = 16.0 * EPS * u;
        const double g = values_[i + 1];
        s.rhs[r] = g + std::fmax(std::fabs(g), u) * power;
    }
    s.matrix.assign(k * k, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        // Genes on a bound stay where they are and take no part in the system. Weighting by the
        // squared width makes the move the shortest one when each gene is measured in units of its
        // range.
        if (!(ranges[j].lo < x[j] && x[j] < ranges[j].hi)) continue;
        const double w = ranges[j].hi - ranges[j].lo;
        const double w2 = w * w;
        for (std::size_t r = 0; r < k; ++r) {
            const double jr = jacobian_[s.active[r] * n + j];
            for (std::size_t q = 0; q < k; ++q) {
                s.matrix[r * k + q] += jr * w2 * jacobian_[s.active[q] * n + j];
            }
        }
    }
    // Fails when the active rows depend on each other or no gene can move them. trial_ has not
    // been touched on any path that returns false.
    if (!linalg::cholesky::cholesky(s.matrix, k)) return false;
    linalg::triangular::cholesky_solve(s.matrix, k, s.rhs);
    Reals& y = trial_.genome;
    y.genes.assign(x.begin(), x.end());
    for (std::size_t j = 0; j < n; ++j) {
        if (!(ranges[j].lo < x[j] && x[j] < ranges[j].hi)) continue;
        const double w = ranges[j].hi - ranges[j].lo;
        double sum = 0.0;
        for (std::size_t r = 0; r < k; ++r) sum += jacobian_[s.active[r] * n + j] * s.rhs[r];
        const double v = x[j] - w * w * sum;
        // Clamping can leave the point short of its target, one reason why the caller may need
        // another attempt.
        y[j] = std::fmin(std::fmax(v, ranges[j].lo), ranges[j].hi);
    }
    trial_.fitness.reset();
    trial_.age = 0;
    return true;
}

// ---- saved state -----------------------------------------------------------------------

bool Mma::same_state(const Mma& o) const {
    // Numbers that may be NaN go through same_bits, since NaN never equals itself and
    // kkt_residual_ starts as NaN. scratch_ is left out because solve refills it.
    return representation_ == o.representation_ && settings_ == o.settings_ &&
           objective_ == o.objective_ && seed_ == o.seed_ &&
           constraint_count_ == o.constraint_count_ && population_ == o.population_ &&
           values_ == o.values_ && gradient_ == o.gradient_ && jacobian_ == o.jacobian_ &&
           asymptotes_ == o.asymptotes_ && rho_ == o.rho_ && magnitudes_ == o.magnitudes_ &&
           multipliers_ == o.multipliers_ && trial_ == o.trial_ && predicted_ == o.predicted_ &&
           predicted_scale_ == o.predicted_scale_ &&
           same_bits(trial_distance_, o.trial_distance_) && same_bits(move_scale_, o.move_scale_) &&
           phase_ == o.phase_ && converged_ == o.converged_ &&
           same_bits(kkt_residual_, o.kkt_residual_) && iterations_ == o.iterations_ &&
           inner_count_ == o.inner_count_ && inner_iterations_ == o.inner_iterations_ &&
           reevaluating_ == o.reevaluating_ && asked_ == o.asked_ && rejected_ == o.rejected_ &&
           relaxation_ == o.relaxation_ && generation_ == o.generation_ &&
           evaluations_ == o.evaluations_ && best_ == o.best_ &&
           last_improvement_ == o.last_improvement_;
}

template <class Self, class F>
void Mma::saved_state(Self& s, F&& f) {
    // The order is the saved format. Self may be const or not, so one list can serve writing and
    // reading. A new member belongs here and in same_state.
    f(s.representation_, s.settings_.method, s.settings_.asymptote_initial,
      s.settings_.asymptote_decrease, s.settings_.asymptote_increase, s.settings_.move_limit,
      s.settings_.constraint_cost, s.settings_.kkt_tolerance, s.settings_.step_tolerance,
      s.settings_.restoration, s.settings_.parallel_sums, s.objective_, s.seed_,
      s.constraint_count_, s.population_, s.values_, s.gradient_, s.jacobian_, s.asymptotes_,
      s.rho_, s.magnitudes_, s.multipliers_, s.trial_, s.predicted_, s.predicted_scale_,
      s.trial_distance_, s.move_scale_, s.phase_, s.converged_, s.kkt_residual_, s.iterations_,
      s.inner_count_, s.inner_iterations_, s.reevaluating_, s.asked_, s.rejected_, s.generation_,
      s.evaluations_, s.best_, s.last_improvement_, s.relaxation_);
}

// The builder's checks on the stored settings and every size the
// iteration indexes by.
bool Mma::consistent() const {
    const std::size_t n = representation_.len();
    if (representation_.free_genes().empty()) return false;
    if (!(settings_.asymptote_initial > 0.0 && std::isfinite(settings_.asymptote_initial)))
        return false;
    if (!(settings_.asymptote_decrease > 0.0 && settings_.asymptote_decrease <= 1.0)) return false;
    if (!(settings_.asymptote_increase >= 1.0 && std::isfinite(settings_.asymptote_increase)))
        return false;
    if (!(settings_.move_limit > 0.0 && std::isfinite(settings_.move_limit))) return false;
    if (!(settings_.constraint_cost > 0.0 && std::isfinite(settings_.constraint_cost)))
        return false;
    if (!(settings_.kkt_tolerance >= 0.0 && std::isfinite(settings_.kkt_tolerance))) return false;
    if (!(settings_.step_tolerance >= 0.0 && std::isfinite(settings_.step_tolerance))) return false;
    auto fits = [&](const Ind& i) { return representation_.validate(i.genome).has_value(); };
    if (population_.size() != 1 || !fits(population_.individuals.front())) return false;
    if (!fits(trial_)) return false;
    if (best_ && !fits(*best_)) return false;
    if (const auto* rs = std::get_if<phase::Restoring>(&phase_);
        rs && rs->steps >= RESTORATION_POINTS) {
        return false;
    }
    const bool initial = std::holds_alternative<phase::Initial>(phase_);
    if (!constraint_count_) {
        // Only before the starting point is told.
        return initial && !best_;
    }
    const std::uint64_t m = *constraint_count_;
    // Bounds m before the sizes are compared, so that m * n below cannot wrap and match a wrong
    // length.
    if (!check_size(n, m)) return false;
    const std::size_t m1 = m + 1;
    if (values_.size() != m1 || rho_.size() != m1 || magnitudes_.size() != m1 ||
        predicted_.size() != m1 || predicted_scale_.size() != m1 || multipliers_.size() != m ||
        gradient_.size() != n || jacobian_.size() != m * n) {
        return false;
    }
    const MovingAsymptotes& s = asymptotes_;
    if (s.lower.size() != n || s.upper.size() != n || s.previous.size() != n ||
        s.before_previous.size() != n) {
        return false;
    }
    // A positive rho_ keeps both coefficients of each pair above zero, which the square roots and
    // divisions in minimiser_of rely on.
    if (!std::all_of(rho_.begin(), rho_.end(),
                     [](double x) { return x > 0.0 && std::isfinite(x); }))
        return false;
    // The scale starts a stage at 1 and is only halved until the next accepted step restores it.
    if (!(move_scale_ > 0.0 && move_scale_ <= 1.0)) return false;
    if (!initial && !best_) return false;
    if (const auto& r = relaxation_.state) {
        if (r->rows.empty() || r->rows.back() >= m) return false;
        for (std::size_t k = 1; k < r->rows.size(); ++k) {
            if (!(r->rows[k - 1] < r->rows[k])) return false;
        }
        if (!(r->share >= 0.0 && r->share <= RELAXATION_START)) return false;
        if (r->since >= RELAXATION_PATIENCE) return false;
        // Widths are measured when the start is told, so before that there must be none, and
        // afterwards one per row.
        if (r->widths.size() != (initial ? 0 : r->rows.size())) return false;
        if (!all_finite(r->widths)) return false;
    }
    return true;
}

}  // namespace brenvald::algorithm::mma

namespace brenvald::algorithm {
template class SavedAs<mma::Mma, Real>;
}  // namespace brenvald::algorithm
