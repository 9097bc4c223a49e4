/*
 * Runs a particle swarm through alternating `ask` and `tell` calls. The first `ask` offers the
 * starting positions; later ones move each particle by its velocity, its personal best and its
 * steering neighbour's best before offering the new positions. `tell` stores the fitness values
 * and updates the personal bests and the overall best. After `reevaluate`, one round scores the
 * current positions and the personal bests again without moving. Position, velocity and personal
 * best share the particle's index throughout, and personal bests exist only after the first
 * `tell`.
 */
#include "methods/pso/algorithm.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "algorithm/saved_impl.hpp"
#include "operator/operator.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"
#include "total_order.hpp"

namespace brenvald::algorithm::pso {

namespace {

// The personal-best rule: the particle takes over when the best holds no
// valid value, or when the particle is valid and not worse (ties move it).
bool takes_over(const std::optional<fitness::Fitness>& particle,
                const std::optional<fitness::Fitness>& best, fitness::Objective o) {
    // The best is tested first, so when both values are NaN the particle still takes over.
    if (!best || std::isnan(best->value())) return true;
    if (!particle || std::isnan(particle->value())) return false;
    // A smaller violation wins whatever the values are; the objective matters only between equal
    // violations.
    if (particle->violation() != best->violation()) return particle->violation() < best->violation();
    const auto kp = total_key(particle->value());
    const auto kb = total_key(best->value());
    return o == fitness::Objective::Minimize ? kp <= kb : kp >= kb;
}

}  // namespace

Status check_inertia(double w) {
    if (non_negative_finite(w)) return {};
    return fail(error::invalid_setting(
        "inertia", text::fill("must be 0 or more and finite, got {}", text::plain(w))));
}

Status check_acceleration(double cognitive, double social) {
    if (non_negative_finite(cognitive) && non_negative_finite(social)) return {};
    return fail(error::invalid_setting(
        "acceleration", text::fill("must be 0 or more and finite, got {} and {}",
                                   text::plain(cognitive), text::plain(social))));
}

// All settings are checked before the representation is moved out. After that the order matters:
// `start` receives the seed before `rng_` is used, and the population is filled before the
// velocities, which are computed from its positions.
Result<Pso> PsoBuilder::build() && {
    if (!population_size_) return fail(error::missing_setting("population_size"));
    const std::uint64_t n = *population_size_;
    if (n < 2) {
        return fail(error::invalid_setting(
            "population_size", text::fill("a swarm needs at least 2 particles, got {}", n)));
    }
    if (n > SIZE_LIMIT) return fail(op::check_size("population_size", n).error());
    if (topology_ && *topology_ == 0) {
        return fail(error::invalid_setting("topology", "a ring needs at least 1 neighbor"));
    }
    if (auto s = check_inertia(inertia_); !s) return fail(std::move(s.error()));
    if (auto s = check_acceleration(acceleration_.first, acceleration_.second); !s) {
        return fail(std::move(s.error()));
    }
    // Zero is refused because it would clamp every velocity to 0 and freeze the swarm. At 1 a gene
    // may cross its whole range in one step.
    if (!(max_velocity_ > 0.0 && std::isfinite(max_velocity_))) {
        return fail(error::invalid_setting(
            "max_velocity",
            text::fill("must be greater than 0 and finite, got {}", text::plain(max_velocity_))));
    }
    if (auto s = check_initial_genomes(representation_, initial_genomes_, n); !s) {
        return fail(std::move(s.error()));
    }
    Pso p(std::move(representation_));
    p.ring_ = topology_;
    p.inertia_ = inertia_;
    p.cognitive_ = acceleration_.first;
    p.social_ = acceleration_.second;
    p.max_velocity_ = max_velocity_;
    p.start(objective_, seed_);
    fill_population(p.population_, initial_genomes_, p.bounds_, n, p.rng_);
    const auto& ranges = p.bounds_.bounds();
    p.velocities_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Reals y = p.bounds_.random_genome(p.rng_);
        const Reals& x = p.population_[i].genome;
        std::vector<double>& v = p.velocities_[i];
        v.resize(x.len());
        for (std::size_t j = 0; j < x.len(); ++j) {
            const double limit = p.max_velocity_ * (ranges[j].hi - ranges[j].lo);
            // The starting velocity is half the way to a random point y. With range 0 to 10, x = 2
            // and y = 8 it is 4 - 1 = 3, cut to 2 if max_velocity is 0.2. Halving before
            // subtracting keeps the difference finite even for genes near the largest doubles of
            // opposite sign.
            v[j] = std::clamp(y[j] * 0.5 - x[j] * 0.5, -limit, limit);
        }
    }
    return p;
}

Status Pso::set_inertia(double w) {
    if (auto s = check_inertia(w); !s) return s;
    inertia_ = w;
    return {};
}

Status Pso::set_acceleration(double cognitive, double social) {
    if (auto s = check_acceleration(cognitive, social); !s) return s;
    cognitive_ = cognitive;
    social_ = social;
    return {};
}

std::size_t Pso::neighborhood_best(std::size_t i, std::size_t g) const {
    const std::size_t n = personal_bests_.size();
    // A ring of k neighbours on each side covers 2k + 1 particles, so from k = n / 2 on it holds
    // the whole swarm and g is the answer. With n = 6, k = 3 covers everyone but k = 2 reaches
    // only 5.
    if (!ring_ || *ring_ >= n / 2) return g;
    const std::uint64_t k = *ring_;
    if (k == 0) return i;
    std::size_t out = i;
    auto consider = [&](std::size_t c) {
        const auto& fc = personal_bests_[c].fitness;
        const auto& fo = personal_bests_[out].fitness;
        // When neither is better the lower index wins, matching the scan for g in `move`, which
        // replaces its choice only on a strict gain.
        if (fitness::better(fc, fo, objective_) || (!fitness::better(fo, fc, objective_) && c < out)) {
            out = c;
        }
    };
    for (std::uint64_t d = 1; d <= k; ++d) {
        consider((i + d) % n);
        // Adding n before subtracting keeps the unsigned index from wrapping below zero: i = 0, d
        // = 1, n = 10 gives 9.
        consider((i + n - d) % n);
    }
    return out;
}

Candidates<Reals> Pso::view() const {
    // A re-evaluation offers `batch_`, since it also holds personal bests that no particle
    // currently occupies.
    if (reevaluating_) return Candidates<Reals>(std::span<const Ind>(batch_), candidates_);
    return Candidates<Reals>(std::span<const Ind>(population_.individuals), candidates_);
}

Candidates<Reals> Pso::ask() {
    // Asking again before `tell` returns the same candidates; moving twice would skip a generation
    // and use up random draws.
    if (asked_) return view();
    candidates_.clear();
    if (reevaluating_) {
        ask_again();
    } else {
        // Without a first `tell` there are no personal bests to steer by, so the starting
        // positions go out unmoved.
        if (told_) move();
        candidates_.resize(population_.size());
        std::iota(candidates_.begin(), candidates_.end(), std::size_t{0});
    }
    asked_ = true;
    return view();
}

void Pso::move() {
    const std::size_t n = population_.size();
    std::size_t g = 0;
    for (std::size_t i = 1; i < personal_bests_.size(); ++i) {
        if (fitness::better(personal_bests_[i].fitness, personal_bests_[g].fitness, objective_)) g = i;
    }
    steer_.resize(n);
    for (std::size_t i = 0; i < n; ++i) steer_[i] = neighborhood_best(i, g);
    const auto& ranges = bounds_.bounds();
    for (std::size_t i = 0; i < n; ++i) {
        Ind& particle = population_[i];
        // The old fitness belongs to the position being left; the personal best keeps its own
        // copy.
        particle.fitness.reset();
        particle.age = 0;
        std::vector<double>& x = particle.genome.genes;
        std::vector<double>& v = velocities_[i];
        const Reals& p = personal_bests_[i].genome;
        const Reals& q = personal_bests_[steer_[i]].genome;
        for (std::size_t j = 0; j < x.size(); ++j) {
            // Two draws are made for every gene, in separate statements so that their order is
            // fixed and a seed repeats the same run.
            const double r1 = rng_.u53();
            const double r2 = rng_.u53();
            // With x = 4, v = 1, p = 5, q = 8, inertia 0.5, both accelerations 1, r1 = 0.5 and r2
            // = 0.25, the pulls are 1 and 0.5 and the kept velocity 0.5, so nv = 2.
            double nv = (q[j] - x[j]) * (r2 * social_) + ((p[j] - x[j]) * (r1 * cognitive_) + v[j] * inertia_);
            // Overflow to opposing infinities can give NaN, which `std::clamp` would let through
            // into the genome; 0 leaves the gene in place instead.
            if (std::isnan(nv)) nv = 0.0;
            const double lo = ranges[j].lo;
            const double hi = ranges[j].hi;
            const double limit = max_velocity_ * (hi - lo);
            nv = std::clamp(nv, -limit, limit);
            const double nx = x[j] + nv;
            // A gene that would leave its range stops on the bound and loses its velocity, so that
            // it does not keep pushing outward. With range 0 to 10, x = 9 and nv = 3 give x = 10
            // and v = 0.
            if (nx < lo) {
                x[j] = lo;
                v[j] = 0.0;
            } else if (nx > hi) {
                x[j] = hi;
                v[j] = 0.0;
            } else {
                x[j] = nx;
                v[j] = nv;
            }
        }
    }
}

Status Pso::tell(std::span<const fitness::Fitness> values) {
    // A refused call returns before any particle or personal best is changed.
    if (auto s = accept_tell(asked_, candidates_.size(), values.size()); !s) return s;
    if (reevaluating_) {
        rescore(values);
        return {};
    }
    // The first `tell` scores the starting positions and leaves the count alone; each later one
    // that follows a move adds 1.
    if (told_) ++generation_;
    const bool first = personal_bests_.empty();
    bool improved = false;
    for (std::size_t i = 0; i < population_.size(); ++i) {
        Ind& particle = population_[i];
        particle.fitness = values[i];
        if (first) {
            // Even an invalid value is stored, to keep the indexes aligned; `takes_over` replaces
            // it at the next `tell`.
            personal_bests_.push_back(particle);
        } else if (takes_over(particle.fitness, personal_bests_[i].fitness, objective_)) {
            personal_bests_[i].copy_from(particle);
            personal_bests_[i].age = 0;
        }
        if (offer_best(particle)) improved = true;
    }
    if (improved) last_improvement_ = generation_;
    told_ = true;
    return {};
}

Status Pso::reevaluate() { return mark_reevaluation(asked_, reevaluating_, told_); }

void Pso::ask_again() {
    batch_.clear();
    for (const Ind& p : population_.individuals) batch_.push_back(p);
    for (std::size_t i = 0; i < population_.size(); ++i) {
        // A best equal to its particle's position shares that evaluation and is not added. With 3
        // particles, of which only particle 1 has left its best, the batch is the 3 positions
        // followed by that best at index 3.
        if (!(personal_bests_[i].genome == population_[i].genome)) batch_.push_back(personal_bests_[i]);
    }
    candidates_.resize(batch_.size());
    std::iota(candidates_.begin(), candidates_.end(), std::size_t{0});
}

void Pso::rescore(std::span<const fitness::Fitness> values) {
    const std::size_t n = population_.size();
    // Values from index n on belong to the added bests. They are consumed in particle order under
    // the same genome comparison as in `ask_again`, so both must change together.
    std::size_t next = n;
    for (std::size_t i = 0; i < n; ++i) {
        Ind& particle = population_[i];
        particle.fitness = values[i];
        Ind& pb = personal_bests_[i];
        if (pb.genome == particle.genome) {
            pb.fitness = values[i];
            continue;
        }
        pb.fitness = values[next++];
        // With both scores fresh, a personal best that no longer beats its particle's current
        // position gives way to it.
        if (std::isnan(pb.fitness->value()) || takes_over(particle.fitness, pb.fitness, objective_)) {
            pb.copy_from(particle);
        }
    }
    std::size_t top = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (fitness::better(personal_bests_[i].fitness, personal_bests_[top].fitness, objective_)) {
            top = i;
        }
    }
    // The overall best is rebuilt rather than offered a rival, because its old fitness came from
    // an earlier evaluation and could otherwise outlast the new scores.
    best_.emplace(personal_bests_[top]);
    // The best is new, so the count of generations without improvement restarts here even if its
    // value got worse.
    last_improvement_ = generation_;
    batch_.clear();
    reevaluating_ = false;
}

// ---- saved state ------------------------------------------------------------------------

template <class Self, class F>
void Pso::saved_state(Self& s, F&& f) {
    // `steer_` is left out because `move` refills it before reading it.
    f(s.bounds_, s.ring_, s.inertia_, s.cognitive_, s.social_, s.max_velocity_, s.objective_,
      s.seed_, s.rng_, s.population_, s.velocities_, s.personal_bests_, s.reevaluating_, s.batch_,
      s.told_, s.asked_, s.candidates_, s.generation_, s.evaluations_, s.best_,
      s.last_improvement_);
}

// The builder's checks on the stored settings, and the sizes moving and
// re-scoring index by.
bool Pso::consistent() const {
    const std::size_t n = population_.size();
    if (n < 2 || n > SIZE_LIMIT) return false;
    if (ring_ && *ring_ == 0) return false;
    if (!check_inertia(inertia_) || !check_acceleration(cognitive_, social_)) return false;
    if (!(max_velocity_ > 0.0 && std::isfinite(max_velocity_))) return false;
    const std::size_t len = bounds_.len();
    auto fits = [&](const Ind& i) { return bounds_.validate(i.genome).has_value(); };
    if (!std::all_of(population_.individuals.begin(), population_.individuals.end(), fits)) {
        return false;
    }
    if (velocities_.size() != n) return false;
    for (const auto& v : velocities_) {
        if (v.size() != len) return false;
    }
    if (personal_bests_.size() != (told_ ? n : 0)) return false;
    if (!std::all_of(personal_bests_.begin(), personal_bests_.end(), fits)) return false;
    if (told_ != best_.has_value()) return false;
    if (best_ && !fits(*best_)) return false;
    if (reevaluating_ && !told_) return false;
    // `ask` only ever fills the candidates with 0, 1, 2 and so on, so any other content is
    // refused.
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        if (candidates_[i] != i) return false;
    }
    if (reevaluating_ && asked_) {
        std::size_t moved = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // This repeats the count made by `ask_again`; a shorter batch would let `rescore` read
            // past the end of the values.
            if (!(personal_bests_[i].genome == population_[i].genome)) ++moved;
        }
        if (batch_.size() != n + moved || candidates_.size() != batch_.size()) return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!(batch_[i].genome == population_[i].genome)) return false;
        }
    } else {
        if (!batch_.empty()) return false;
        if (asked_ && candidates_.size() != n) return false;
        // Indexes from a finished re-evaluation stay until the next `ask`, and that batch held at
        // most n positions plus n personal bests.
        if (candidates_.size() > 2 * n) return false;
    }
    return true;
}

}  // namespace brenvald::algorithm::pso

namespace brenvald::algorithm {
template class SavedAs<pso::Pso, Real>;
}  // namespace brenvald::algorithm
