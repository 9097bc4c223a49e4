/*
 * Minimizes or maximizes a function of bounded real genes by moving a simplex of n + 1 points, n
 * being the number of free genes. ask and tell alternate around a state machine held in step_: ask
 * makes the points the current step needs and tell stores their fitness, then picks the next step.
 * The simplex is kept sorted best first between steps, and centroid, along and decide depend on
 * that order. A simplex that has become small enough counts as converged and, while restarts are
 * left, is replaced by a new one around a random center.
 */
#include "methods/nelder_mead/algorithm.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "algorithm/saved_impl.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::algorithm::nelder_mead {

namespace {

// A missing fitness is not NaN here, whereas invalid counts both cases; decide relies on the
// difference.
bool is_nan(const std::optional<fitness::Fitness>& f) { return f && std::isnan(f->value()); }
bool invalid(const Ind& i) { return !i.fitness || std::isnan(i.fitness->value()); }

}  // namespace

// Returns the center followed by one vertex per free gene, each differing from the center in that
// gene alone. The entries of steps follow the positions in free, not the gene numbers.
std::vector<Ind> simplex_around(const Real& bounds, std::span<const std::size_t> free,
                                std::span<const double> steps, const Reals& center) {
    std::vector<Ind> out;
    out.reserve(free.size() + 1);
    out.emplace_back(center);
    const auto& ranges = bounds.bounds();
    for (std::size_t k = 0; k < free.size(); ++k) {
        Reals v = center;
        const std::size_t i = free[k];
        const double x = center[i];
        const double s = steps[k];
        const double lo = ranges[i].lo;
        const double hi = ranges[i].hi;
        if (x + s <= hi) {
            v[i] = x + s;
        } else if (x - s >= lo) {
            v[i] = x - s;
        } else {
            // Neither direction has room for a full step, so the vertex goes to the farther bound,
            // which keeps it off the center. In [0, 1] with a step of 0.8, x = 0.7 goes to 0 and x
            // = 0.5, a tie, goes to 1.
            v[i] = x - lo <= hi - x ? hi : lo;
        }
        out.emplace_back(std::move(v));
    }
    return out;
}

Result<NelderMead> NelderMeadBuilder::build() && {
    const auto& free = representation_.free_genes();
    const std::size_t n = free.size();
    if (n == 0) {
        return fail(
            error::invalid_setting("real", "Nelder-Mead needs a gene with more than one value"));
    }
    // The simplex is held whole: refuse one whose size is out of reach.
    std::uint64_t values = 0;
    // The product can wrap for huge counts and then look small, so overflow is tested along with
    // the limit.
    if (__builtin_mul_overflow(std::uint64_t{n} + 1, representation_.len(), &values) ||
        values > VALUE_LIMIT) {
        return fail(error::invalid_setting(
            "real", text::fill("a simplex of {} vertices of {} genes would hold more than the {} "
                               "values allowed",
                               n + 1, representation_.len(), VALUE_LIMIT)));
    }
    if (const auto* c = std::get_if<coefficients::Custom>(&coefficients_)) {
        // Written as conditions that must hold, so a NaN coefficient fails them and is refused.
        // Reflection needs no test for infinity, because it must be below a finite expansion.
        const bool ok = c->reflection > 0.0 && c->expansion > 1.0 && c->expansion > c->reflection &&
                        c->expansion != INFINITY && c->contraction > 0.0 && c->contraction < 1.0 &&
                        c->shrink > 0.0 && c->shrink < 1.0;
        if (!ok) {
            return fail(error::invalid_setting(
                "coefficients",
                text::fill(
                    "need reflection > 0, finite expansion > 1 and > reflection, and "
                    "contraction and shrink between 0 and 1 (exclusive); got {}, {}, {} and {}",
                    text::plain(c->reflection), text::plain(c->expansion),
                    text::plain(c->contraction), text::plain(c->shrink))));
        }
    }
    if (auto s = local::check_restarts(restarts_); !s) return fail(std::move(s.error()));
    std::vector<double> steps(n);
    if (const auto* a = std::get_if<initial_step::Absolute>(&initial_step_)) {
        if (!(a->value > 0.0 && std::isfinite(a->value))) {
            return fail(error::invalid_setting(
                "initial_step_absolute",
                text::fill("must be positive and finite, got {}", text::plain(a->value))));
        }
        // The same step serves every free gene, even one whose range is narrower; simplex_around
        // then falls back to a bound.
        std::fill(steps.begin(), steps.end(), a->value);
    } else {
        const double f = std::get<initial_step::Fraction>(initial_step_).value;
        if (!(f > 0.0 && f <= 1.0)) {
            return fail(error::invalid_setting(
                "initial_step",
                text::fill("must be greater than 0 and at most 1, got {}", text::plain(f))));
        }
        const auto& ranges = representation_.bounds();
        // Each step scales with its gene's range: a fraction of 0.1 over [-5, 5] gives 1. The
        // steps also become the units in which size measures the simplex.
        for (std::size_t k = 0; k < n; ++k)
            steps[k] = f * (ranges[free[k]].hi - ranges[free[k]].lo);
    }
    if (!(tolerance_ > 0.0 && tolerance_ < 1.0)) {
        return fail(error::invalid_setting(
            "tolerance", text::fill("must be greater than 0 and smaller than 1, got {}",
                                    text::plain(tolerance_))));
    }
    if (auto s = check_initial_genome(representation_, initial_genome_); !s) {
        return fail(std::move(s.error()));
    }
    NelderMead m(std::move(representation_));
    // Seeding must precede the random center below, or that draw would not follow the seed.
    m.reseed(seed_);
    Reals center =
        initial_genome_ ? std::move(*initial_genome_) : m.representation_.random_genome(m.rng_);
    // Read again from the new owner: the local reference free points into the representation that
    // was moved away above.
    m.free_ = m.representation_.free_genes();
    m.steps_ = std::move(steps);
    m.simplex_.individuals = simplex_around(m.representation_, m.free_, m.steps_, center);
    m.coefficients_ = coefficients_;
    const double nn = static_cast<double>(n);
    if (const auto* c = std::get_if<coefficients::Custom>(&coefficients_)) {
        m.reflection_ = c->reflection;
        m.expansion_ = c->expansion;
        m.contraction_ = c->contraction;
        m.shrink_ = c->shrink;
    } else if (std::holds_alternative<coefficients::Adaptive>(coefficients_) && n > 1) {
        m.reflection_ = 1.0;
        m.expansion_ = 2.0 / nn + 1.0;
        m.contraction_ = -1.0 / (2.0 * nn) + 0.75;
        m.shrink_ = -1.0 / nn + 1.0;
    }
    m.tolerance_ = tolerance_;
    m.restarts_ = restarts_;
    m.speculative_ = speculative_;
    m.objective_ = objective_;
    m.trials_.reserve(4);
    m.pending_.reserve(n + 1);
    return m;
}

// The largest distance of any vertex from the best one in a single free gene, measured in initial
// steps. With a step of 0.5, a vertex 0.05 away counts as 0.1, so one tolerance fits genes of
// different scales. The division needs the steps to be positive.
double NelderMead::size() const {
    const auto& v = simplex_.individuals;
    if (v.size() < 2) return 0.0;
    double out = 0.0;
    for (std::size_t j = 1; j < v.size(); ++j) {
        for (std::size_t p = 0; p < free_.size(); ++p) {
            const std::size_t i = free_[p];
            const double q = std::fabs(v[j].genome[i] - v[0].genome[i]) / steps_[p];
            if (q > out) out = q;
        }
    }
    return out;
}

// Mean of all vertices but the last, which must be the worst. Each term is divided before it is
// added, so large genes do not overflow the sum.
std::vector<double> NelderMead::centroid() const {
    const auto& v = simplex_.individuals;
    const std::size_t len = representation_.len();
    std::vector<double> c(len, 0.0);
    const std::size_t n = v.size() - 1;
    const double nn = static_cast<double>(n);
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t g = 0; g < len; ++g) c[g] += v[j].genome[g] / nn;
    }
    return c;
}

// The point c + factor * (c - worst): a positive factor goes beyond the centroid, away from the
// worst vertex, and a negative one goes back towards it.
Ind NelderMead::along(const std::vector<double>& c, double factor) const {
    const Reals& w = simplex_.individuals.back().genome;
    const auto& ranges = representation_.bounds();
    Reals y(std::vector<double>(c.size()));
    for (std::size_t g = 0; g < c.size(); ++g) {
        const double lo = ranges[g].lo;
        const double hi = ranges[g].hi;
        double v = ((c[g] - w[g]) * factor) + c[g];
        if (v > hi) {
            // Overshoot is mirrored back inside: in [0, 1], c = 0.8 and worst = 0.4 with factor 1
            // give 1.2, which becomes 0.8. The clamp below catches a mirror image that leaves by
            // the other side, and returns a gene with equal bounds to its exact value.
            v = hi - (v - hi);
        } else if (v < lo) {
            v = lo + (lo - v);
        }
        if (v != v) v = lo;
        y[g] = std::min(hi, std::max(lo, v));
    }
    return Ind(std::move(y));
}

// The entries of pending_ index the list chosen here, so tell must store the values in the same
// list under the same conditions.
Candidates<Reals> NelderMead::view() const {
    if (reevaluating_ || step_ == Step::Initial) {
        return Candidates<Reals>(std::span<const Ind>(simplex_.individuals), pending_);
    }
    return Candidates<Reals>(std::span<const Ind>(trials_), pending_);
}

Candidates<Reals> NelderMead::ask() {
    // Asking again before tell returns the same points, without a new draw or another restart.
    if (asked_) return view();
    pending_.clear();
    const std::size_t vertices = simplex_.individuals.size();
    if (reevaluating_) {
        pending_.resize(vertices);
        std::iota(pending_.begin(), pending_.end(), std::size_t{0});
    } else if (step_ == Step::Initial) {
        // Already initialized means this is a restart. The very first ask skips this and uses the
        // simplex that build made.
        if (initialized_) {
            ++restart_count_;
            const Reals center = representation_.random_genome(rng_);
            simplex_.individuals = simplex_around(representation_, free_, steps_, center);
            converged_ = false;
            trials_.clear();
        }
        pending_.resize(simplex_.individuals.size());
        std::iota(pending_.begin(), pending_.end(), std::size_t{0});
    } else if (step_ == Step::Reflect) {
        const auto c = centroid();
        trials_.clear();
        trials_.push_back(along(c, reflection_));
        // All four possible points are asked for at once, so decide can settle the iteration in
        // one tell. Their order, reflection, expansion, outside and inside contraction, is what
        // its index values 0 to 3 refer to.
        if (speculative_) {
            trials_.push_back(along(c, reflection_ * expansion_));
            trials_.push_back(along(c, reflection_ * contraction_));
            trials_.push_back(along(c, -contraction_));
        }
        pending_.resize(trials_.size());
        std::iota(pending_.begin(), pending_.end(), std::size_t{0});
    } else if (step_ == Step::Shrink) {
        const auto& v = simplex_.individuals;
        const Reals& x0 = v[0].genome;
        const auto& ranges = representation_.bounds();
        trials_.clear();
        // Every vertex but the best moves towards it: with a best gene of 2, a vertex gene of 4
        // and shrink 0.5, the new gene is 3. Trial j - 1 belongs to vertex j, which tell relies on
        // when it puts them back.
        for (std::size_t j = 1; j < v.size(); ++j) {
            Reals y(std::vector<double>(x0.len()));
            for (std::size_t g = 0; g < x0.len(); ++g) {
                const double s = ((v[j].genome[g] - x0[g]) * shrink_) + x0[g];
                y[g] = std::min(ranges[g].hi, std::max(ranges[g].lo, s));
            }
            trials_.emplace_back(std::move(y));
        }
        pending_.resize(trials_.size());
        std::iota(pending_.begin(), pending_.end(), std::size_t{0});
    } else {
        const auto c = centroid();
        const double factor = step_ == Step::Expand            ? reflection_ * expansion_
                              : step_ == Step::ContractOutside ? reflection_ * contraction_
                                                               : -contraction_;
        // Keeps the reflected point, already evaluated, at index 0 and puts the second point at
        // index 1. Only the latter is pending; decide needs both.
        trials_.erase(trials_.begin() + 1, trials_.end());
        trials_.push_back(along(c, factor));
        pending_.push_back(1);
    }
    asked_ = true;
    return view();
}

// The first point is taken even if invalid, so a best exists from the first tell on. After that a
// valid point beats an invalid one, then a smaller violation wins, then a strictly better value;
// ties keep the older point.
void NelderMead::consider_best(const Ind& p) {
    bool replace = false;
    if (!best_) {
        replace = true;
    } else if (invalid(p)) {
        replace = false;
    } else if (invalid(*best_)) {
        replace = true;
    } else if (p.fitness->violation() != best_->fitness->violation()) {
        replace = p.fitness->violation() < best_->fitness->violation();
    } else {
        const double a = p.fitness->value();
        const double b = best_->fitness->value();
        replace = objective_ == fitness::Objective::Minimize ? a < b : a > b;
    }
    if (!replace) return;
    if (best_) {
        best_->copy_from(p);
    } else {
        best_.emplace(p);
    }
    last_improvement_ = generation_;
}

Status NelderMead::tell(std::span<const fitness::Fitness> values) {
    if (auto s = accept_tell(asked_, pending_.size(), values.size()); !s) return s;
    // The list holds just the points dropped by the latest tell.
    discarded_.clear();
    if (reevaluating_) {
        rescore(values);
        return {};
    }
    // The tell of the first simplex is not counted, while that of a restart is. A re-evaluation
    // has returned above and leaves the count alone.
    if (initialized_) ++generation_;
    if (step_ == Step::Initial) {
        auto& v = simplex_.individuals;
        for (std::size_t k = 0; k < values.size(); ++k) v[pending_[k]].fitness = values[k];
        initialized_ = true;
        for (const Ind& p : v) consider_best(p);
        simplex_.sort_best_first(objective_);
        finish_step();
        return {};
    }
    for (std::size_t k = 0; k < values.size(); ++k) trials_[pending_[k]].fitness = values[k];
    for (std::size_t k : pending_) consider_best(trials_[k]);
    if (step_ == Step::Shrink) {
        auto& v = simplex_.individuals;
        bool moved = false;
        for (std::size_t j = 0; j < trials_.size(); ++j) {
            // Must be compared before the next line overwrites the old vertex.
            moved = moved || trials_[j].genome.genes != v[j + 1].genome.genes;
            v[j + 1] = std::move(trials_[j]);
        }
        trials_.clear();
        simplex_.sort_best_first(objective_);
        ++iterations_;
        finish_step();
        // Overrides the outcome of finish_step, which has just set the step to Reflect and found
        // the size above the tolerance.
        if (!moved && !converged_) {
            // A shrink that moves no vertex: the simplex is as small as the genes'
            // doubles allow around its best, above a tolerance it can't reach.
            converged_ = true;
            if (local::restart_left(restarts_, restart_count_)) step_ = Step::Initial;
        }
        return {};
    }
    decide();
    return {};
}

// Chooses by where the reflected point ranks. Minimizing with best 1, second worst 4 and worst 6:
// 0.5 tries expansion, 3 is accepted at once, 5 contracts outside and 7 inside. Without
// speculation it runs twice in such an iteration, first to name the second point and then, with
// the simplex unchanged, to judge it by the same branch.
void NelderMead::decide() {
    const auto& v = simplex_.individuals;
    const std::size_t n = v.size() - 1;
    const Ind& r = trials_[0];
    const Ind& b = v[0];
    // The second worst vertex. With one free gene it is the best vertex itself, so the branch that
    // accepts a reflection at once is not reached.
    const Ind& s = v[n - 1 < n ? n - 1 : 0];
    const Ind& w = v[n];
    auto better = [&](const Ind& a, const Ind& c) {
        return fitness::better(a.fitness, c.fitness, objective_);
    };
    Step t = Step::ContractInside;
    std::size_t index = 3;
    if (is_nan(r.fitness)) {
        t = Step::ContractInside;
        index = 3;
    } else if (better(r, b)) {
        t = Step::Expand;
        index = 1;
    } else if (better(r, s)) {
        accept(0);
        finish_step();
        return;
    } else if (better(r, w) || invalid(w)) {
        t = Step::ContractOutside;
        index = 2;
    }
    // Without speculation the second point sits at index 1, whichever kind it is.
    if (!speculative_) index = 1;
    // The second point has not been evaluated yet: record which one is wanted and let the next ask
    // make it.
    if (index >= trials_.size() || !trials_[index].fitness) {
        step_ = t;
        return;
    }
    const Ind& p = trials_[index];
    bool shrinking = false;
    std::size_t chosen = index;
    switch (t) {
        case Step::Expand:
            // On a tie the reflected point is kept.
            chosen = better(p, r) ? index : 0;
            break;
        case Step::ContractOutside:
            // An outside contraction equal to the reflected point is accepted; only a worse or
            // invalid one leads to a shrink.
            shrinking = invalid(p) || better(r, p);
            break;
        default:
            // An inside contraction must be valid and strictly better than the worst vertex,
            // unless that vertex is invalid. A tie shrinks.
            shrinking = !(!invalid(p) && (invalid(w) || better(p, w)));
            break;
    }
    if (shrinking) {
        for (Ind& x : trials_) discarded_.push_back(std::move(x));
        trials_.clear();
        step_ = Step::Shrink;
        return;
    }
    accept(chosen);
    finish_step();
}

// Replaces the worst vertex by the chosen trial and completes the iteration. The trial is moved
// out first, and the loop skips its emptied slot when it hands the others to discarded_.
void NelderMead::accept(std::size_t trial) {
    Ind p = std::move(trials_[trial]);
    for (std::size_t k = 0; k < trials_.size(); ++k) {
        if (k != trial) discarded_.push_back(std::move(trials_[k]));
    }
    trials_.clear();
    auto& v = simplex_.individuals;
    v.pop_back();
    // Finds the first vertex the new point beats, so it lands after its equals and the order stays
    // best first without a full sort.
    std::size_t at = 0;
    while (at < v.size() && !fitness::better(p.fitness, v[at].fitness, objective_)) ++at;
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), std::move(p));
    ++iterations_;
}

void NelderMead::finish_step() {
    step_ = Step::Reflect;
    // With no restart left the step stays Reflect, so a converged run can still be asked for
    // points.
    converged_ = size() <= tolerance_;
    if (converged_ && local::restart_left(restarts_, restart_count_)) step_ = Step::Initial;
}

void NelderMead::rescore(std::span<const fitness::Fitness> values) {
    auto& v = simplex_.individuals;
    for (std::size_t k = 0; k < values.size(); ++k) v[pending_[k]].fitness = values[k];
    simplex_.sort_best_first(objective_);
    // The best is taken afresh from the simplex, because its old fitness came from the earlier
    // evaluation. A better point found before but no longer a vertex is given up.
    best_.emplace(v[0]);
    last_improvement_ = generation_;
    trials_.clear();
    // The trials are gone, so an unfinished expansion, contraction or shrink starts over from a
    // reflection. A due restart stays due.
    if (step_ != Step::Initial) step_ = Step::Reflect;
    reevaluating_ = false;
}

Status NelderMead::reevaluate() { return mark_reevaluation(asked_, reevaluating_, initialized_); }

// ---- saved state ------------------------------------------------------------------------

template <class Self, class F>
void NelderMead::saved_state(Self& s, F&& f) {
    // f receives the fields in this order, so reordering them changes the layout of the state.
    f(s.representation_, s.free_, s.coefficients_, s.reflection_, s.expansion_, s.contraction_,
      s.shrink_, s.steps_, s.tolerance_, s.restarts_, s.speculative_, s.objective_, s.seed_, s.rng_,
      s.simplex_, s.step_, s.trials_, s.discarded_, s.converged_, s.restart_count_, s.iterations_,
      s.reevaluating_, s.initialized_, s.asked_, s.pending_, s.generation_, s.evaluations_, s.best_,
      s.last_improvement_);
}

// Every size and index the method relies on.
bool NelderMead::consistent() const {
    const std::size_t n = free_.size();
    if (free_ != representation_.free_genes() || n == 0) return false;
    auto fits = [&](const Ind& i) { return representation_.validate(i.genome).has_value(); };
    const auto& v = simplex_.individuals;
    if (v.size() != n + 1 || !std::all_of(v.begin(), v.end(), fits)) return false;
    if (!std::all_of(trials_.begin(), trials_.end(), fits)) return false;
    if (!std::all_of(discarded_.begin(), discarded_.end(), fits)) return false;
    if (best_ && !fits(*best_)) return false;
    if (steps_.size() != n) return false;
    for (double s : steps_) {
        if (!(s > 0.0 && std::isfinite(s))) return false;
    }
    if (!(tolerance_ > 0.0 && tolerance_ < 1.0)) return false;
    if (initialized_ != best_.has_value()) return false;
    // A shrink makes n trials and speculation four, hence the larger of the two.
    if (trials_.size() > std::max<std::size_t>(n, 4)) return false;
    // Follows the choice made in view, since the pending indices refer to that list.
    const std::size_t target = reevaluating_ || step_ == Step::Initial ? v.size() : trials_.size();
    if (asked_) {
        for (std::size_t k : pending_) {
            if (k >= target) return false;
        }
        if (step_ != Step::Initial && !reevaluating_ && trials_.empty()) return false;
    }
    if (!initialized_ && step_ != Step::Initial) return false;
    // An expansion or contraction needs the reflected point in trials_[0]. ask erases from the
    // second trial on, which is undefined for an empty list.
    if (step_ != Step::Initial && step_ != Step::Reflect && step_ != Step::Shrink &&
        trials_.empty()) {
        return false;
    }
    return true;
}

}  // namespace brenvald::algorithm::nelder_mead

namespace brenvald::algorithm {
// Instantiated here because the body of saved_state is defined in this source file.
template class SavedAs<nelder_mead::NelderMead, Real>;
}  // namespace brenvald::algorithm
