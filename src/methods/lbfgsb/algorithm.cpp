/*
 * Minimises a function within box bounds by limited-memory quasi-Newton steps, driven from outside
 * by turns of ask and tell. An ask hands out one point, with the stencil points around it when the
 * gradient comes from differences; receive turns the told values into a value and a gradient.
 * These go to current_point for a starting or re-measured point, and to trial during a line
 * search. An accepted step updates the correction pairs and leads through new_point and
 * next_direction to the next search. The phase, the step and the direction carry the run from one
 * tell to the next, and maximising is done by flipping signs.
 */
#include "methods/lbfgsb/algorithm.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "methods/first_order/algorithm.hpp"
#include "algorithm/saved_impl.hpp"
#include "overloaded.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::algorithm::lbfgsb {

namespace {

constexpr double EPS = 2.220446049250313e-16;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Zero is allowed and NaN fails the finiteness test. The consistency check of a state calls this
// with an empty name, as it uses the verdict and drops the message.
Status check_tolerance(std::string_view name, double t) {
    if (std::isfinite(t) && t >= 0.0) return {};
    return fail(error::invalid_setting(
        name, text::fill("must be finite and at least 0, got {}", text::plain(t))));
}

double dot(std::span<const double> a, std::span<const double> b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s = s + a[i] * b[i];
    return s;
}

}  // namespace

std::string_view criterion_name(Criterion c) {
    switch (c) {
        case Criterion::ProjectedGradient: return "projected_gradient";
        case Criterion::RelativeDecrease: return "relative_decrease";
        case Criterion::LineSearch: return "line_search";
        case Criterion::NotFinite: return "not_finite";
    }
    return "";
}

// Largest move of a single gene when x - g is clipped to the bounds. With x = 0.5, g = 2 and
// bounds 0 to 1, x - g = -1.5 is clipped to 0 and the term is 0.5, not 2. A gene resting on a
// bound that its descent pushes against adds 0, so a constrained minimum measures 0 too.
double projected_gradient(std::span<const double> x, std::span<const double> g,
                          std::span<const double> lower, std::span<const double> upper) {
    double norm = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double p = x[i] - g[i];
        // Written as a negated comparison so that NaN enters the branch as well and is kept,
        // instead of being replaced by the bound and passing for a small term.
        if (!(p >= lower[i])) p = std::isnan(p) ? p : lower[i];
        if (p > upper[i]) p = upper[i];
        double term = std::fabs(p - x[i]);
        if (std::isnan(term)) return term;
        if (term == 0.0 && g[i] != 0.0) {
            // A gradient below half a unit of x's last place is lost in x - g, though
            // the bound on its descent side may be far: the step is then min(|g|, room).
            const double room = g[i] > 0.0 ? x[i] - lower[i] : upper[i] - x[i];
            // With x = 1, g = 1e-17 and a lower bound of 0, x - g rounds to 1, and the term
            // becomes 1e-17 instead of 0. On the bound itself the room is 0 and the term stays 0.
            term = std::fmin(std::fabs(g[i]), room);
        }
        if (term > norm) norm = term;
    }
    return norm;
}

Status check_memory(std::size_t genes, std::uint64_t pairs) {
    if (pairs == 0) {
        return fail(error::invalid_setting("memory", "must be at least 1 correction pair, got 0"));
    }
    // The rings hold 2·n·m values, the model and its scratch about 11·m².
    const long double values = 2.0L * genes * pairs + 11.0L * pairs * pairs + 12.0L * pairs;
    if (values * 8.0L > static_cast<long double>(MEMORY_BUDGET)) {
        return fail(error::invalid_setting(
            "memory", text::fill("must keep the buffers within 2 GiB: {} correction pairs of {} "
                                 "genes need more",
                                 pairs, genes)));
    }
    return {};
}

// Checks run before the representation is moved out of the builder, so a refusal comes before an
// algorithm object exists. Callable on an rvalue only, because the representation and the initial
// genome are consumed.
Result<Lbfgsb> LbfgsbBuilder::build() && {
    if (representation_.free_genes().empty()) {
        return fail(error::invalid_setting("real", "L-BFGS-B needs a gene with more than one value"));
    }
    if (auto s = check_memory(representation_.len(), memory_); !s) return fail(std::move(s.error()));
    // Only the two difference sources carry a step of their own; for the others there is nothing
    // to check. The cast to the variant base is what lets std::visit take the source.
    const std::optional<double> diff = std::visit(
        overloaded{[](const gradient::source::Forward& f) { return f.step; },
                   [](const gradient::source::Central& c) { return c.step; },
                   [](const auto&) { return std::optional<double>(); }},
        static_cast<const Gradients::variant&>(gradients_));
    if (diff) {
        if (auto s = gradient::check_step(*diff); !s) return fail(std::move(s.error()));
    }
    if (auto s = check_tolerance("gradient_tolerance", gradient_tolerance_); !s) {
        return fail(std::move(s.error()));
    }
    if (auto s = check_tolerance("function_tolerance", function_tolerance_); !s) {
        return fail(std::move(s.error()));
    }
    if (max_line_search_ == 0) {
        return fail(error::invalid_setting("max_line_search", "must be at least 1 trial, got 0"));
    }
    if (auto s = local::check_restarts(restarts_); !s) return fail(std::move(s.error()));
    if (auto s = check_initial_genome(representation_, initial_genome_); !s) {
        return fail(std::move(s.error()));
    }

    Lbfgsb a(std::move(representation_));
    const std::size_t n = a.representation_.len();
    // Seeding comes before the random start is drawn, so that the seed determines the starting
    // point as well.
    a.reseed(seed_);
    Reals x0 =
        initial_genome_ ? std::move(*initial_genome_) : a.representation_.random_genome(a.rng_);
    a.lower_.resize(n);
    a.upper_.resize(n);
    a.fixed_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        a.lower_[i] = a.representation_.bounds()[i].lo;
        a.upper_[i] = a.representation_.bounds()[i].hi;
        // A gene whose bounds coincide cannot move. The flag makes receive zero its gradient
        // entry, and the direction code gets it too.
        a.fixed_[i] = a.lower_[i] == a.upper_[i] ? 1 : 0;
    }
    a.gradients_ = gradients_;
    a.gradient_tolerance_ = gradient_tolerance_;
    a.function_tolerance_ = function_tolerance_;
    a.max_line_search_ = max_line_search_;
    a.restarts_ = restarts_;
    a.keep_pairs_ = keep_pairs_;
    a.objective_ = objective_;
    a.memory_ = model::Memory::make(n, memory_);
    a.population_.individuals.emplace_back(std::move(x0));
    for (auto* v : {&a.gradient_, &a.direction_, &a.subspace_point_, &a.cauchy_point_,
                    &a.trial_point_, &a.trial_gradient_, &a.last_gradient_}) {
        v->assign(n, 0.0);
    }
    // NaN marks that no value has been told yet.
    a.value_ = NaN;
    a.trial_value_ = NaN;
    // Until prepare knows the fitness function: the given source, or what
    // Auto would pick without a supplied gradient.
    if (auto s = a.set_resolved(first_order::unprepared(a.gradients_, a.representation_)); !s) {
        return fail(std::move(s.error()));
    }
    return a;
}

bool Lbfgsb::supplied() const { return std::holds_alternative<gradient::source::Supplied>(resolved_); }

// The stencil is made first, so a refusal leaves the old source and stencil in place. On success
// an outstanding ask is withdrawn, since its points may not match the new stencil, and a new ask
// is needed before the next tell.
Status Lbfgsb::set_resolved(const Gradients& source) {
    auto st = first_order::stencil(representation_, source);
    if (!st) return fail(std::move(st.error()));
    stencil_ = std::move(*st);
    resolved_ = source;
    asked_ = false;
    points_built_ = false;
    return {};
}

Status Lbfgsb::prepare(const engine::Provided& provided) {
    auto r = gradients_.resolve(provided, representation_);
    if (!r) return fail(std::move(r.error()));
    // An unchanged source returns early, which keeps an outstanding ask valid.
    if (r->same_as(resolved_)) return {};
    return set_resolved(*r);
}

engine::Wants Lbfgsb::wants() const { return {.gradient = supplied()}; }

// The range is half open and is clamped to the points at hand: {1, 5} over 3 points gives points 1
// and 2. An empty tell leaves {0, 0}, an empty span.
std::span<const Lbfgsb::Ind> Lbfgsb::discarded() const {
    const std::size_t end = std::min(discarded_.second, points_.size());
    const std::size_t begin = std::min(discarded_.first, end);
    return std::span<const Ind>(points_).subspan(begin, end - begin);
}

void Lbfgsb::restart() {
    // Counts a start given up by the line search while its projected gradient was still above the
    // tolerance. This has to come first, as it reads the criterion and the point that are replaced
    // below.
    if (criterion_ == Criterion::LineSearch && gradient_tolerance_ > 0.0 &&
        current_projected_gradient() > gradient_tolerance_) {
        surrendered_starts_ += 1;
    }
    restart_count_ += 1;
    Reals x = representation_.random_genome(rng_);
    population_.individuals.clear();
    // Only the point, the pairs and the search are renewed. The best individual and the counters
    // span the starts, while value and gradient stay those of the old point until current_point
    // stores new ones.
    population_.individuals.emplace_back(std::move(x));
    memory_.reset();
    criterion_.reset();
    first_step_ = true;
    line_search_.reset();
}

Candidates<Reals> Lbfgsb::ask() {
    if (!asked_) {
        // A start phase with a point already measured means that finish left a restart to do. A
        // pending re-evaluation goes first, on the old point. Since asked_ is set below, repeating
        // the ask before a tell neither restarts again nor draws another genome.
        if (phase_ == Phase::Start && has_point_ && !reevaluate_) restart();
        points_built_ = false;
        asked_ = true;
    }
    if (!points_built_) build_points();
    return Candidates<Reals>(points_, indices_);
}

// Point 0 is the one the method wants measured and the rest are its stencil, so a stencil of 4
// points makes 5 candidates. The storage is reused between asks and only grows; indices_ says how
// many points count this time.
void Lbfgsb::build_points() {
    const std::size_t n = representation_.len();
    const std::size_t s = stencil_ ? stencil_->point_count() : 0;
    points_built_ = true;
    // A finished run offers no candidates, and receive then accepts an empty tell. A re-evaluation
    // still gets its point.
    if (phase_ == Phase::Finished && !reevaluate_) {
        indices_.clear();
        return;
    }
    while (points_.size() < s + 1) points_.emplace_back(Reals(std::vector<double>(n, 0.0)));
    indices_.resize(s + 1);
    std::iota(indices_.begin(), indices_.end(), std::size_t{0});

    Ind& head = points_[0];
    head.fitness.reset();
    head.age = 0;
    std::vector<double>& genes = head.genome.genes;
    const std::vector<double>& x = point();
    if (reevaluate_ || phase_ == Phase::Start) {
        genes = x;
    } else if (step_ == 1.0) {
        genes = subspace_point_;
    } else {
        genes.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Clipping is needed even though the step is limited by the bounds, as rounding in the
            // product and sum can land just outside.
            genes[i] = std::min(std::max(x[i] + step_ * direction_[i], lower_[i]), upper_[i]);
        }
    }
    if (stencil_) {
        (void)stencil_->set_center(genes);
        for (std::size_t k = 0; k < s; ++k) {
            Ind& p = points_[k + 1];
            p.fitness.reset();
            p.age = 0;
            p.genome.genes.resize(n);
            (void)stencil_->write_point(k, p.genome.genes);
        }
    }
}

// Plain values carry no gradient, so they are refused when the gradient is supplied. Empty values
// pass, which lets a finished run be told its empty ask, and a tell without an ask is left to
// receive to report.
Status Lbfgsb::tell(std::span<const fitness::Fitness> values) {
    if (asked_ && !values.empty() && supplied()) {
        return fail(error::invalid_setting(
            "gradients", "the gradients are supplied: tell them with `tell_evaluations`"));
    }
    return receive(values, std::nullopt);
}

Status Lbfgsb::tell_evaluations(const engine::extras::Evaluations& evaluations) {
    if (!supplied()) return receive(evaluations.values, std::nullopt);
    std::optional<std::span<const double>> row;
    if (!evaluations.values.empty()) {
        const std::size_t n = representation_.len();
        auto g = evaluations.gradient(0);
        // A supplied gradient means no stencil, hence a single point, and row 0 is the only one
        // needed. The gene count is compared as well, so that a row laid out for another length is
        // not cut to size and used.
        if (evaluations.genes != n || !g || g->size() < n) {
            return fail(error::invalid_setting(
                "gradients",
                text::fill("the gradients are supplied, but the evaluations have no gradient of {} "
                           "values",
                           n)));
        }
        row = g->subspan(0, n);
    }
    return receive(evaluations.values, row);
}

// Common end of both tells. The checks come before asked_ is cleared and before the counters move,
// so after a refusal the same ask can be told again.
Status Lbfgsb::receive(std::span<const fitness::Fitness> values,
                       std::optional<std::span<const double>> gradient) {
    if (!asked_) return fail(Error(error::TellWithoutAsk{}));
    // The points can be missing here although an ask is open, for example after begin_stage. They
    // are built now because both the expected count and the genomes stored below depend on them.
    if (!points_built_) build_points();
    const std::size_t count = values.size();
    if (count != indices_.size()) return fail(Error(error::FitnessCount{indices_.size(), count}));
    // Only the very first point and a re-measured one are checked; a random restart already has
    // has_point_ set and goes through.
    if (count > 0 && (reevaluate_ || !has_point_)) {
        if (auto s = check_start(values, gradient); !s) return s;
    }
    asked_ = false;
    points_built_ = false;
    evaluations_ += count;
    // A finished run still counts a generation for each empty tell, but no evaluation.
    if (count == 0) {
        generations_ += 1;
        discarded_ = {0, 0};
        return {};
    }
    gradient_evaluations_ += 1;
    stencil_evaluations_ += count - 1;
    for (std::size_t i = 0; i < count; ++i) points_[i].fitness = values[i];
    // Measuring the first point or re-measuring the current one is not a generation, whereas
    // trials and the first point of a restart are.
    if (!reevaluate_ && has_point_) generations_ += 1;
    // Every point counts as discarded until current_point or trial claims point 0.
    discarded_ = {0, count};
    double f = values[0].value();
    if (std::isnan(f)) f = NaN;
    // The method only minimises, so a maximised value of 3 is handled as -3. The gradient needs
    // the same sign, or the directions would lead uphill. The stencil works on the raw values and
    // is flipped afterwards.
    const double sigma = objective_ == fitness::Objective::Maximize ? -1.0 : 1.0;

    const std::size_t n = representation_.len();
    last_gradient_.resize(n);
    if (stencil_) {
        stencil_values_.resize(count - 1);
        for (std::size_t i = 1; i < count; ++i) stencil_values_[i - 1] = values[i].value();
        (void)stencil_->gradient(stencil_values_, f, last_gradient_);
        for (double& v : last_gradient_) v = sigma * v;
    } else if (gradient) {
        for (std::size_t i = 0; i < n; ++i) last_gradient_[i] = sigma * (*gradient)[i];
    } else {
        std::fill(last_gradient_.begin(), last_gradient_.end(), NaN);
    }
    bool finite = std::isfinite(f);
    for (std::size_t i = 0; i < n; ++i) {
        // Zeroed before the finiteness test, so that a NaN in the entry of a gene that cannot move
        // does not end the start.
        if (fixed_[i] != 0) last_gradient_[i] = 0.0;
        finite = finite && std::isfinite(last_gradient_[i]);
    }
    const double phi = sigma * f;
    if (reevaluate_ || phase_ == Phase::Start) {
        current_point(values, finite, phi);
    } else {
        trial(values, finite, phi);
    }
    return {};
}

// Works out the gradient in local vectors, as receive does later in its members, so that a refusal
// leaves the state untouched. With a stencil, a NaN at the centre passes here and ends the start
// as not finite afterwards.
Status Lbfgsb::check_start(std::span<const fitness::Fitness> values,
                           std::optional<std::span<const double>> gradient) const {
    const std::size_t n = representation_.len();
    const double f = values[0].value();
    std::vector<double> g(n, 0.0);
    if (stencil_) {
        if (std::isnan(f)) return {};
        std::vector<double> at(values.size() - 1);
        for (std::size_t i = 1; i < values.size(); ++i) at[i - 1] = values[i].value();
        (void)stencil_->gradient(at, f, g);
    } else if (gradient) {
        std::copy(gradient->begin(), gradient->end(), g.begin());
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (fixed_[i] != 0) g[i] = 0.0;
    }
    return local::check_start("L-BFGS-B", reevaluate_, g);
}

// Stencil points compete too, so the best individual can be one that the iteration never stood on.
void Lbfgsb::update_best(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Ind& p = points_[i];
        if (!best_ || fitness::better(p.fitness, best_->fitness, objective_)) {
            best_ = p;
            last_improvement_ = generations_;
        }
    }
}

void Lbfgsb::current_point(std::span<const fitness::Fitness> values, bool finite, double phi) {
    const std::size_t count = values.size();
    population_.individuals.front().fitness = values[0];
    discarded_ = {1, count};
    if (reevaluate_) {
        // The old best was measured before the re-evaluation, so it is dropped instead of being
        // compared with the new values, and the best is rebuilt from this tell.
        best_.reset();
        last_improvement_ = generations_;
    }
    update_best(count);
    has_point_ = true;
    value_ = phi;
    // Swapping avoids a copy; last_gradient_ is left with old contents that the next non-empty
    // tell overwrites.
    std::swap(gradient_, last_gradient_);
    reevaluate_ = false;
    line_search_.reset();
    first_step_ = true;
    // The fitness is stored and the point counts as measured even when this ends the start, which
    // is what makes the next ask draw a new genome if a restart is left.
    if (!finite) return finish(Criterion::NotFinite);
    if (projected_gradient(point(), gradient_, lower_, upper_) <= gradient_tolerance_) {
        return finish(Criterion::ProjectedGradient);
    }
    criterion_.reset();
    next_direction();
}

// Feeds one measured step to the line search, which asks for another step or ends. An end with a
// real decrease moves the current point; otherwise the pairs are dropped and the search begins
// again from the same point, or the start ends.
void Lbfgsb::trial(std::span<const fitness::Fitness> values, bool finite, double phi) {
    const std::size_t count = values.size();
    update_best(count);
    if (!line_search_) return;
    double slope = dot(last_gradient_, direction_);
    if (!finite) {
        phi = NaN;
        slope = NaN;
    }
    const double alpha = step_;
    const line_search::Status status = line_search_->advance(phi, slope);
    const auto* next = std::get_if<line_search::Evaluate>(&status);
    const double ended_at = std::visit([](const auto& s) { return s.step; }, status);
    // The search may end at an earlier step than the one just measured, so the point, value and
    // gradient of its best step are kept for that case. Only finite trials are stored.
    if (finite && (line_search_->best().step == alpha || (!next && ended_at == alpha))) {
        trial_step_ = alpha;
        trial_value_ = phi;
        trial_fitness_ = points_[0].fitness ? *points_[0].fitness : fitness::Fitness::invalid();
        trial_point_ = points_[0].genome.genes;
        std::swap(trial_gradient_, last_gradient_);
    }
    if (next) {
        step_ = next->step;
        return;
    }
    const double s = ended_at;
    // The stored trial must belong to the step the search ended at and must be strictly lower.
    // trial_step_ is 0 when a search begins, so together with s > 0 a trial left from an earlier
    // search cannot match.
    if (s > 0.0 && s == trial_step_ && value_ > trial_value_) {
        iterations_ += 1;
        line_search_.reset();
        Ind& current = population_.individuals.front();
        // The pair is made of the differences between new and old point and gradient, so it must
        // be taken before the current individual and gradient_ are overwritten. A rejected pair is
        // only counted; the step is still accepted.
        if (!memory_.update(trial_point_, current.genome.genes, trial_gradient_, gradient_, EPS)) {
            skipped_pairs_ += 1;
        }
        const double f_old = value_;
        current.genome.genes = trial_point_;
        current.fitness = trial_fitness_;
        current.age = 0;
        std::swap(gradient_, trial_gradient_);
        value_ = trial_value_;
        // Point 0 survives only if it is the accepted one. When an earlier trial wins, the whole
        // of this tell stays discarded.
        if (s == alpha) discarded_ = {1, count};
        first_step_ = false;
        return new_point(f_old);
    }
    // The pairs may have given a poor direction, so the point gets a second try without them. A
    // further failure finds no pairs and ends the start, which keeps this from repeating forever.
    if (memory_.count() > 0) {
        memory_.reset();
        memory_resets_ += 1;
        first_step_ = true;
        line_search_.reset();
        return next_direction();
    }
    finish(Criterion::LineSearch);
}

void Lbfgsb::new_point(double f_old) {
    if (projected_gradient(point(), gradient_, lower_, upper_) <= gradient_tolerance_) {
        return finish(Criterion::ProjectedGradient);
    }
    // The scale is at least 1, so the test is relative for large values and absolute near zero.
    // With tolerance 0.001, going from 200 to 199.9 stops (0.1 against 0.2), and so does 0.5 to
    // 0.4995 (0.0005 against 0.001). With tolerance 0 it does not stop, as trial accepts only a
    // strict decrease.
    double scale = std::max(std::fabs(f_old), 1.0);
    if (!std::isnan(value_)) scale = std::max(scale, std::fabs(value_));
    if (f_old - value_ <= function_tolerance_ * scale) return finish(Criterion::RelativeDecrease);
    criterion_.reset();
    next_direction();
}

void Lbfgsb::finish(Criterion c) {
    criterion_ = c;
    line_search_.reset();
    // Only the phase is set here; the restart itself waits for the next ask, so the final point
    // and its criterion can still be read in between.
    phase_ = local::restart_left(restarts_, restart_count_) ? Phase::Start : Phase::Finished;
}

void Lbfgsb::next_direction() {
    const std::size_t n = representation_.len();
    const std::vector<double>& x = point();
    // Runs at most twice: a failed factorisation or subspace step, or a direction that does not
    // descend, empties the memory, and a failure without pairs ends the start.
    for (;;) {
        workspace_.reserve(n, memory_.capacity());
        bool ok = memory_.count() == 0 || workspace_.factor_middle(memory_);
        if (ok) {
            workspace_.cauchy_point(memory_, x, gradient_, lower_, upper_, fixed_, cauchy_point_);
            ok = workspace_.subspace_step(memory_, x, gradient_, lower_, upper_, fixed_,
                                          cauchy_point_, subspace_point_);
        }
        if (ok) {
            double gd = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                direction_[i] = subspace_point_[i] - x[i];
                gd = gd + direction_[i] * gradient_[i];
            }
            // The slope along the direction must be negative for a search to make sense. NaN fails
            // the first test and minus infinity the second.
            if (gd < 0.0 && std::isfinite(gd)) return start_line_search(gd);
        }
        if (memory_.count() == 0) return finish(Criterion::LineSearch);
        memory_.reset();
        memory_resets_ += 1;
        first_step_ = true;
    }
}

void Lbfgsb::start_line_search(double slope) {
    const std::vector<double>& x = point();
    double max_step = 1.0;
    double initial = 1.0;
    if (first_step_) {
        double ss = 0.0;
        for (double d : direction_) ss = ss + d * d;
        // Without curvature from a previous step the length of the direction means little, so the
        // first trial moves a distance of at most 1: a direction (3, 4) has length 5 and starts at
        // step 0.2.
        initial = std::min(1.0 / std::sqrt(ss), 1.0);
    } else {
        // The longest step that keeps the genes within their bounds: from x = 0.5 with d = 0.5 and
        // an upper bound of 2 the ratio is 3. An infinite ratio leaves the largest finite double
        // in place, and genes with d = 0 set no limit.
        max_step = std::numeric_limits<double>::max();
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double d = direction_[i];
            double ratio = NaN;
            if (d > 0.0) {
                ratio = (upper_[i] - x[i]) / d;
            } else if (d < 0.0) {
                ratio = (lower_[i] - x[i]) / d;
            }
            if (!std::isnan(ratio) && ratio < max_step) max_step = ratio;
        }
        // A gene on its bound with an outward direction gives ratio 0; the smallest normal double
        // keeps the limit positive.
        max_step = std::max(max_step, std::numeric_limits<double>::min());
        initial = std::min(max_step, 1.0);
    }
    auto search = line_search::MoreThuente::make(1e-4, 0.9, 1e-10, 0.0, max_step, max_line_search_,
                                                 value_, slope, initial);
    if (!search) return finish(Criterion::LineSearch);
    line_search_ = std::move(*search);
    // The step and the phase are what the next ask builds its trial point from, together with
    // direction_.
    step_ = initial;
    trial_step_ = 0.0;
    phase_ = Phase::Searching;
}

Status Lbfgsb::set_memory(std::uint64_t pairs) {
    if (auto s = check_memory(representation_.len(), pairs); !s) return s;
    // Setting the present capacity again leaves the memory object as it is.
    if (pairs == memory_.capacity()) return {};
    memory_ = memory_.with_capacity(pairs);
    return {};
}

// Refused between ask and tell, as the open ask was made for another purpose. Before the first
// point there is nothing to re-measure. The pairs go in any case, since they came from the earlier
// measurements.
Status Lbfgsb::reevaluate() {
    if (asked_) return fail(Error(error::ReevaluationOutOfTurn{}));
    if (!has_point_) return {};
    reevaluate_ = true;
    points_built_ = false;
    if (memory_.count() > 0) {
        memory_.reset();
        memory_resets_ += 1;
    }
    return {};
}

void Lbfgsb::begin_stage(bool reset_learned) {
    if (!has_point_) return;
    // The current point is measured again first, even in a finished run, and current_point then
    // leads back into a search unless the point ends it again. Unlike reevaluate, this may keep
    // the pairs, if the builder was told to and the caller does not ask for a reset.
    reevaluate_ = true;
    points_built_ = false;
    criterion_.reset();
    if ((reset_learned || !keep_pairs_) && memory_.count() > 0) {
        memory_.reset();
        memory_resets_ += 1;
    }
}

double Lbfgsb::current_projected_gradient() const {
    if (!has_point_) return NaN;
    return projected_gradient(point(), gradient_, lower_, upper_);
}

// Runs the whole loop on a function that writes its gradient into the buffer. With a supplied
// gradient each ask is one point, so evaluations are calls of the objective. Cancelling or
// reaching the limit still returns the best point so far; nothing is returned if the settings or
// the start are refused or no finite value was found.
std::optional<std::pair<Reals, double>> Lbfgsb::minimize_with(
    Real representation, Reals start, std::uint64_t max_evaluations, Objective objective,
    const std::atomic<bool>* cancel) {
    auto built = LbfgsbBuilder(std::move(representation), fitness::Objective::Minimize)
                     .gradients(gradient::source::Supplied{})
                     .initial_genome(std::move(start))
                     .seed(0)
                     .build();
    if (!built) return std::nullopt;
    Lbfgsb& a = *built;
    std::vector<double> buffer(a.representation_.len(), 0.0);
    if (a.evaluations_ < max_evaluations) {
        while (!a.is_finished()) {
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) break;
            const Candidates<Reals> c = a.ask();
            if (c.empty()) break;
            // Cleared before each call, so that an entry the objective does not write reads as 0
            // and not as the previous gradient.
            std::fill(buffer.begin(), buffer.end(), 0.0);
            const double v = objective(c.genome(0).genes, buffer);
            const fitness::Fitness f = std::isfinite(v) ? fitness::Fitness::unchecked(v, 0.0)
                                                        : fitness::Fitness::invalid();
            if (!a.receive(std::span<const fitness::Fitness>(&f, 1), buffer)) return std::nullopt;
            if (a.evaluations_ >= max_evaluations) break;
        }
    }
    if (!a.best_ || !a.best_->fitness || !std::isfinite(a.best_->fitness->value())) {
        return std::nullopt;
    }
    return std::pair<Reals, double>(std::move(a.best_->genome), a.best_->fitness->value());
}

template <class Self, class F>
void Lbfgsb::saved_state(Self& s, F&& f) {
    // The asked points are not in this list: build_points derives them again from the current
    // point, direction, step and stencil, which are.
    f(s.representation_, s.lower_, s.upper_, s.fixed_, s.gradients_, s.resolved_,
      s.gradient_tolerance_, s.function_tolerance_, s.max_line_search_, s.restarts_, s.keep_pairs_,
      s.objective_, s.seed_, s.rng_, s.memory_, s.population_, s.value_, s.gradient_, s.direction_,
      s.subspace_point_, s.cauchy_point_, s.line_search_, s.step_, s.first_step_, s.trial_step_,
      s.trial_point_, s.trial_value_, s.trial_gradient_, s.trial_fitness_, s.last_gradient_,
      s.stencil_, s.phase_, s.criterion_, s.restart_count_, s.iterations_, s.skipped_pairs_,
      s.memory_resets_, s.gradient_evaluations_, s.stencil_evaluations_, s.reevaluate_,
      s.has_point_, s.asked_, s.generations_, s.evaluations_, s.best_, s.last_improvement_);
}

// Every size and link the iteration relies on, and the builder's checks.
bool Lbfgsb::consistent() const {
    const std::size_t n = representation_.len();
    if (representation_.free_genes().empty()) return false;
    if (lower_.size() != n || upper_.size() != n || fixed_.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& b = representation_.bounds()[i];
        // The bounds and flags are copies of what the representation holds, so they must agree
        // exactly, or steps would be clipped to other limits than genomes are validated against.
        if (lower_[i] != b.lo || upper_[i] != b.hi || fixed_[i] != (b.lo == b.hi ? 1 : 0)) {
            return false;
        }
    }
    for (const auto* v : {&gradient_, &direction_, &subspace_point_, &cauchy_point_, &trial_point_,
                          &trial_gradient_, &last_gradient_}) {
        if (v->size() != n) return false;
    }
    auto fits = [&](const Ind& i) { return representation_.validate(i.genome).has_value(); };
    // The iteration reads the front individual without testing for it, so there must be exactly
    // one.
    if (population_.individuals.size() != 1 || !fits(population_.individuals.front())) {
        return false;
    }
    if (best_ && !fits(*best_)) return false;
    if (memory_.dimension() != n || !check_memory(n, memory_.capacity())) return false;
    if (!check_tolerance("", gradient_tolerance_) || !check_tolerance("", function_tolerance_)) {
        return false;
    }
    if (max_line_search_ == 0 || !local::check_restarts(restarts_)) return false;
    // Auto is only a request; the source in use has to be a definite one, because supplied and the
    // stencil depend on it.
    if (std::holds_alternative<gradient::source::Auto>(resolved_)) return false;
    // Exactly one of the two must hold: a supplied gradient without a stencil, or a stencil for
    // any other source. receive looks at the stencil first and would otherwise take the gradient
    // from the wrong place.
    if (supplied() == stencil_.has_value()) return false;
    if (stencil_) {
        if (!stencil_->fits(representation_)) return false;
        if (stencil_->central() != std::holds_alternative<gradient::source::Central>(resolved_)) {
            return false;
        }
    }
    return true;
}

}  // namespace brenvald::algorithm::lbfgsb

namespace brenvald::algorithm {
// saved_state is a template defined in this file, so the code that uses it has to be instantiated
// here.
template class SavedAs<lbfgsb::Lbfgsb, Real>;
}  // namespace brenvald::algorithm
