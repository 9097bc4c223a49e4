/*
 * Evolves a population of real vectors whose mutation step sizes are inherited and mutated along
 * with the genes. The first ask() hands out the initial population; after the first tell(), each
 * ask() breeds children through Parents::offspring, and tell() stores their fitness and lets
 * select() choose the next parents. Genomes and step vectors live in parallel arrays, population_
 * with steps_ and children_ with child_steps_, so both must be moved by the same index. Vectors of
 * individuals that drop out go to the spare lists, from which serial breeding takes its buffers.
 */
#include "methods/es/algorithm.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "algorithm/saved_impl.hpp"
#include "math.hpp"
#include "operator/operator.hpp"
#include "parallel.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::algorithm {

// Both result vectors have their full length before the pool starts, so a task writes only to its
// own slot k and no vector grows while threads run. The task object itself is shared by the
// threads and has to tolerate concurrent calls.
std::pair<std::vector<std::vector<double>>, std::vector<std::vector<double>>> breed_in_parallel(
    std::size_t count, const rng::StreamRng& stream, const BreedTask& task) {
    std::vector<std::vector<double>> first(count);
    std::vector<std::vector<double>> second(count);
    // Shared only when the children repay the pool; their streams make the
    // split invisible in the bits.
    parallel::for_each_shared(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            rng::StreamRng own = stream.derive(k);
            auto [a, b] = task(k, own);
            first[k] = std::move(a);
            second[k] = std::move(b);
        }
    });
    return {std::move(first), std::move(second)};
}

}  // namespace brenvald::algorithm

namespace brenvald::algorithm::es {

namespace {

// The smallest positive normal double, used as the floor for a step size. A step that underflowed
// to 0 would have no finite logarithm in breed() and would be refused by consistent().
constexpr double TINY = 0x1p-1022;

// A value outside [lo, hi] folded back by reflection; none when it cannot be.
std::optional<double> reflect(double y, double lo, double hi, double w) {
    // Here t is the distance from lo in range widths. With the range 0 to 10, y = 23 gives t =
    // 2.3, m = 0.3 and the result 3; y = 13 gives 1.3, folded to 0.7 and 7; y = -4 gives -0.4,
    // then 1.6, then 0.4 and the result 4.
    double t = (y - lo) / w;
    // The difference y - lo can overflow although both quotients are finite, so the division is
    // tried first on each term. An infinite or NaN y stays non-finite here too and ends in
    // nullopt.
    if (!std::isfinite(t)) t = y / w - lo / w;
    if (!std::isfinite(t)) return std::nullopt;
    // Reflection repeats every two widths, one there and one back. fmod keeps the sign of t, so a
    // negative remainder is shifted up by one period before the upper half is mirrored.
    double m = std::fmod(t, 2.0);
    if (m < 0.0) m += 2.0;
    if (m > 1.0) m = 2.0 - m;
    // Rounding in w * m + lo can land just past a bound, so the result is clamped.
    const double v = std::min(hi, std::max(lo, w * m + lo));
    if (lo <= v && v <= hi) return v;
    return std::nullopt;
}

}  // namespace

// The random draws come in a fixed order: parents, recombination, steps, then genes. Changing that
// order changes every child of a given seed. Steps mutate before the genes use them, so a child
// carries the very steps that produced it.
void Parents::offspring(rng::StreamRng& rng, std::vector<double>& genes,
                        std::vector<double>& child_steps) const {
    const std::size_t mu = population.size();
    const std::size_t rho = recombine.rho;
    const auto& free = real->free_genes();
    const auto& ranges = real->bounds();
    const std::size_t n = free.size();
    // Needs 1 <= rho <= mu, which build() and consistent() both enforce.
    const auto chosen = rng.sample_distinct_small(rho, mu);
    const std::size_t first = chosen.data()[0];
    // The first chosen parent is copied whole. Genes that are not free keep its values, and with
    // rho = 1 this copy is all the recombination there is. Assigning also reuses the capacity of a
    // recycled buffer.
    genes.assign(population[first].genome.genes.begin(), population[first].genome.genes.end());
    child_steps.assign(steps[first].begin(), steps[first].end());
    const std::size_t len = child_steps.size();
    if (rho >= 2) {
        if (recombine.kind == Recombination::Intermediate) {
            const double inv = 1.0 / static_cast<double>(rho);
            for (std::size_t g : free) {
                // Each term is scaled before it is added, so large genes do not overflow the sum.
                // With rho = 2, the genes 3 and 5 give 1.5 + 2.5 = 4.
                double s = population[chosen.data()[0]].genome[g] * inv;
                for (std::size_t k = 1; k < rho; ++k) s += population[chosen.data()[k]].genome[g] * inv;
                genes[g] = s;
            }
            for (std::size_t j = 0; j < len; ++j) {
                // The logarithms are already divided by rho, so exp of their sum is the geometric
                // mean: steps 0.1 and 0.4 with rho = 2 give 0.2.
                double s = log_steps[chosen.data()[0] * len + j];
                for (std::size_t k = 1; k < rho; ++k) s += log_steps[chosen.data()[k] * len + j];
                child_steps[j] = math::exp(s);
            }
        } else {
            // Each free gene picks its own parent, and with per-gene steps the step comes from
            // that same parent, so a gene and the step adapted to it stay together. A single step
            // gets one extra draw after the genes.
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t from = chosen.data()[rng.below(rho)];
                genes[free[j]] = population[from].genome[free[j]];
                if (step_sizes == StepSizes::PerGene) child_steps[j] = steps[from][j];
            }
            if (step_sizes == StepSizes::One) child_steps[0] = steps[chosen.data()[rng.below(rho)]][0];
        }
    }
    const double nd = static_cast<double>(n);
    if (step_sizes == StepSizes::PerGene) {
        const double n0 = rng.normal();
        // Each step gets a factor of its own and one common to the child. With 4 free genes tau is
        // 1 / sqrt(2 * 2) = 0.5, and the common draw n0 is scaled by 1 / sqrt(8), about 0.354.
        const double tau = 1.0 / std::sqrt(2.0 * std::sqrt(nd));
        const double shared = n0 / std::sqrt(2.0 * nd);
        for (double& s : child_steps) {
            const double nj = rng.normal();
            s = s * math::exp(nj * tau + shared);
        }
    } else {
        const double z = rng.normal();
        child_steps[0] = child_steps[0] * math::exp((1.0 / std::sqrt(nd)) * z);
    }
    // The argument order matters: std::max(TINY, s) yields TINY for a NaN s, and an infinite s
    // becomes MAX_STEP. Every step therefore stays in the range the next breeding can take a
    // logarithm of.
    for (double& s : child_steps) s = std::min(MAX_STEP, std::max(TINY, s));
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t g = free[j];
        const double lo = ranges[g].lo;
        const double hi = ranges[g].hi;
        const double w = hi - lo;
        const double x = genes[g];
        const double sigma = step_sizes == StepSizes::PerGene ? child_steps[j] : child_steps[0];
        // Sigma is a fraction of the range: 0.3 on a gene from 0 to 10 is a standard deviation of
        // 3.
        const double y = rng.normal() * (sigma * w) + x;
        if (lo <= y && y <= hi) {
            genes[g] = y;
            continue;
        }
        if (auto v = reflect(y, lo, hi, w)) {
            genes[g] = *v;
        } else {
            // Reached when the mutated value is not finite, for example when hi - lo overflows.
            // The gene then gets a value from random_other_in, which is given the unmutated x.
            genes[g] = genome::real::random_other_in(ranges[g], rng, x);
        }
    }
}

// ---- builder ----------------------------------------------------------------------------

Result<Es> EsBuilder::build() && {
    // Every check comes before representation_ is moved into the algorithm, because the later ones
    // still read it.
    if (!parents_) return fail(error::missing_setting("parents"));
    if (!offspring_) return fail(error::missing_setting("offspring"));
    const std::uint64_t mu = *parents_;
    const std::uint64_t lambda = *offspring_;
    if (mu == 0) return fail(op::not_at_least_one("parents"));
    if (mu > SIZE_LIMIT) return fail(op::check_size("parents", mu).error());
    // Comma selection fills all mu places from the children alone, so it needs at least mu of
    // them. With 5 parents, 3 offspring are accepted for plus selection and refused for comma.
    if (lambda == 0 || (selection_ == Selection::Comma && lambda < mu)) {
        return fail(error::invalid_setting(
            "offspring",
            text::fill("must be at least 1, and at least the {} parents with comma selection, got {}",
                       mu, lambda)));
    }
    if (lambda > SIZE_LIMIT) return fail(op::check_size("offspring", lambda).error());
    const Recombine recombine = recombine_ ? *recombine_ : Recombine{Recombination::Intermediate, mu};
    if (recombine.rho == 0 || recombine.rho > mu) {
        return fail(error::invalid_setting(
            "rho", text::fill("must be between 1 and the {} parents, got {}", mu, recombine.rho)));
    }
    // Written as a negated condition so that NaN, for which each comparison is false, is refused
    // as well.
    if (!(initial_step_ > 0.0 && initial_step_ <= MAX_STEP)) {
        return fail(error::invalid_setting(
            "initial_step", text::fill("must be greater than 0 and at most {}, got {}",
                                       text::plain(MAX_STEP), text::plain(initial_step_))));
    }
    // Without a free gene n would be 0 in offspring(), where the mutation rates divide by its
    // square root.
    if (representation_.free_genes().empty()) {
        return fail(error::invalid_setting(
            "real", "an evolution strategy needs a gene with more than one value"));
    }
    constexpr std::string_view too_many = "at most the {} parents, got {}";
    if (auto s = check_initial_genomes(representation_, initial_genomes_, mu, too_many); !s) {
        return fail(std::move(s.error()));
    }
    Es es(std::move(representation_));
    es.parents_ = mu;
    es.offspring_ = lambda;
    es.recombine_ = recombine;
    es.selection_ = selection_;
    es.step_sizes_ = step_sizes_;
    es.start(objective_, seed_);
    es.parallel_breeding_ = parallel_breeding_;
    fill_population(es.population_, initial_genomes_, es.real_, mu, es.rng_);
    // Steps are indexed by position in the free-gene list, not by gene. If genes 0, 2 and 4 are
    // free, there are 3 steps and step 1 belongs to gene 2.
    const std::size_t len = step_sizes_ == StepSizes::PerGene ? es.real_.free_genes().size() : 1;
    es.steps_.assign(mu, std::vector<double>(len, initial_step_));
    return es;
}

// ---- ask and tell -----------------------------------------------------------------------

Candidates<Reals> Es::view() const {
    if (!initialized_) return Candidates<Reals>(std::span<const Ind>(population_.individuals), pending_);
    return Candidates<Reals>(std::span<const Ind>(children_), pending_);
}

Candidates<Reals> Es::ask() {
    // Asking again before a tell returns the same batch, with no new breeding and no random draws.
    if (asked_) return view();
    if (initialized_) breed();
    const std::size_t k = initialized_ ? children_.size() : population_.size();
    pending_.resize(k);
    std::iota(pending_.begin(), pending_.end(), std::size_t{0});
    asked_ = true;
    return view();
}

// The logarithms of all parents' steps are taken once per generation, not once for each child and
// chosen parent. Parents only borrows population_, steps_ and log_steps_, so none of them may
// change until the last child is made.
void Es::breed() {
    log_steps_.clear();
    const std::uint64_t rho = recombine_.rho;
    if (recombine_.kind == Recombination::Intermediate && rho >= 2) {
        const double inv = 1.0 / static_cast<double>(rho);
        for (const auto& s : steps_) {
            for (double x : s) log_steps_.push_back(math::ln(x) * inv);
        }
    }
    const Parents parents{recombine_, &real_, population_.individuals, steps_, log_steps_,
                          step_sizes_};
    children_.clear();
    child_steps_.clear();
    if (parallel_breeding_) {
        // The stream depends on the generation, and breed_in_parallel derives one per child from
        // it. The serial path below draws from rng_ itself, one child after another.
        const rng::StreamRng stream = rng_.derive(2).derive(generation_);
        auto [genes, steps] = breed_in_parallel(
            offspring_, stream, [&](std::size_t, rng::StreamRng& own) {
                BredPair out;
                parents.offspring(own, out.first, out.second);
                return out;
            });
        children_.reserve(offspring_);
        for (auto& g : genes) children_.emplace_back(Reals(std::move(g)));
        child_steps_ = std::move(steps);
        return;
    }
    children_.reserve(offspring_);
    child_steps_.reserve(offspring_);
    for (std::uint64_t k = 0; k < offspring_; ++k) {
        std::vector<double> genes;
        std::vector<double> steps;
        // Spare buffers are used when both lists have one; a lone spare is dropped and the child
        // starts from empty vectors. The old contents do not matter, since offspring() overwrites
        // them.
        if (!spare_genomes_.empty() && !spare_steps_.empty()) {
            genes = std::move(spare_genomes_.back().genes);
            spare_genomes_.pop_back();
            steps = std::move(spare_steps_.back());
            spare_steps_.pop_back();
        } else if (!spare_genomes_.empty()) {
            spare_genomes_.pop_back();
        } else if (!spare_steps_.empty()) {
            spare_steps_.pop_back();
        }
        parents.offspring(rng_, genes, steps);
        children_.emplace_back(Reals(std::move(genes)));
        child_steps_.push_back(std::move(steps));
    }
}

Status Es::tell(std::span<const fitness::Fitness> values) {
    if (auto s = accept_tell(asked_, pending_.size(), values.size()); !s) return s;
    std::vector<Ind>* candidates = &children_;
    if (initialized_) {
        // Only bred batches count as generations. Values for the population itself leave the
        // number unchanged and restart the best from nothing, so that it is compared within the
        // new values alone.
        ++generation_;
    } else {
        best_.reset();
        discarded_.clear();
        candidates = &population_.individuals;
    }
    bool improved = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        Ind& c = (*candidates)[pending_[i]];
        c.fitness = values[i];
        if (offer_best(c)) improved = true;
    }
    if (improved) last_improvement_ = generation_;
    // Selection must run before initialized_ is set: on the first tell there are no children to
    // select from.
    if (initialized_) select();
    initialized_ = true;
    return {};
}

// Candidates share one index range, children first and then, for plus selection, the parents. With
// 4 children and 2 parents, indices 0 to 3 are children and 4 and 5 parents.
void Es::select() {
    for (Ind& d : discarded_) spare_genomes_.push_back(std::move(d).into_genome());
    discarded_.clear();
    const std::size_t lambda = children_.size();
    const std::size_t mu = population_.size();
    const bool plus = selection_ == Selection::Plus;
    const std::size_t count = lambda + (plus ? mu : 0);
    auto at = [&](std::size_t i) -> Ind& {
        return i < lambda ? children_[i] : population_[i - lambda];
    };
    auto steps_at = [&](std::size_t i) -> std::vector<double>& {
        return i < lambda ? child_steps_[i] : steps_[i - lambda];
    };
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indices are sorted, so no individual moves before its rank is known. The sort is stable and
    // children come first, so a child wins a tie against a parent.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return fitness::better(at(a).fitness, at(b).fitness, objective_);
    });
    std::vector<Ind> next;
    std::vector<std::vector<double>> next_steps;
    next.reserve(parents_);
    next_steps.reserve(parents_);
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t i = order[r];
        if (r < parents_) {
            Ind& ind = at(i);
            // Only a parent that survives plus selection ages, and its age stops at the maximum
            // instead of wrapping to 0.
            if (i >= lambda && ind.age != UINT32_MAX) ++ind.age;
            next.push_back(std::move(ind));
            next_steps.push_back(std::move(steps_at(i)));
        } else {
            spare_steps_.push_back(std::move(steps_at(i)));
            if (i < lambda) {
                // Losing children are kept in discarded_ until the next selection; a losing
                // parent's genome is recycled at once.
                discarded_.push_back(std::move(children_[i]));
            } else {
                spare_genomes_.push_back(std::move(population_[i - lambda]).into_genome());
            }
        }
    }
    // With comma selection the parents were never ranked, so their buffers are collected here,
    // before the assignments below replace them.
    if (!plus) {
        for (Ind& p : population_.individuals) spare_genomes_.push_back(std::move(p).into_genome());
        for (auto& s : steps_) spare_steps_.push_back(std::move(s));
    }
    population_.individuals = std::move(next);
    steps_ = std::move(next_steps);
    // One generation takes at most offspring_ buffers from each list, so any surplus is released.
    if (spare_genomes_.size() > offspring_) spare_genomes_.resize(offspring_);
    if (spare_steps_.size() > offspring_) spare_steps_.resize(offspring_);
    children_.clear();
    child_steps_.clear();
}

// With initialized_ false, the next ask() hands out the population instead of breeding, and the
// next tell() takes the path of a first evaluation.
Status Es::reevaluate() { return mark_reevaluation(asked_, initialized_, false); }

// ---- saved state ------------------------------------------------------------------------

template <class Self, class F>
void Es::saved_state(Self& s, F&& f) {
    // The order of this list is the saved layout, so adding, removing or moving a field changes
    // what older saved data means.
    f(s.real_, s.parents_, s.offspring_, s.recombine_, s.selection_, s.step_sizes_, s.objective_,
      s.seed_, s.rng_, s.parallel_breeding_, s.population_, s.steps_, s.children_, s.child_steps_,
      s.discarded_, s.initialized_, s.asked_, s.pending_, s.generation_, s.evaluations_, s.best_,
      s.last_improvement_);
}

// The builder's checks on the stored settings, and the sizes breeding and
// selection index by.
bool Es::consistent() const {
    const std::uint64_t mu = parents_;
    const std::uint64_t lambda = offspring_;
    if (mu == 0 || mu > SIZE_LIMIT || lambda == 0 || lambda > SIZE_LIMIT) return false;
    if (selection_ == Selection::Comma && lambda < mu) return false;
    if (recombine_.rho == 0 || recombine_.rho > mu) return false;
    const std::size_t n = real_.free_genes().size();
    if (n == 0) return false;
    const std::size_t len = step_sizes_ == StepSizes::PerGene ? n : 1;
    auto fits = [&](const Ind& i) { return real_.validate(i.genome).has_value(); };
    auto good_steps = [&](const std::vector<double>& s) {
        return s.size() == len && std::all_of(s.begin(), s.end(), [](double x) {
                   return x > 0.0 && x <= MAX_STEP;
               });
    };
    if (population_.size() != mu || steps_.size() != mu) return false;
    if (!std::all_of(population_.individuals.begin(), population_.individuals.end(), fits)) {
        return false;
    }
    if (!std::all_of(steps_.begin(), steps_.end(), good_steps)) return false;
    if (!std::all_of(discarded_.begin(), discarded_.end(), fits)) return false;
    if (best_ && !fits(*best_)) return false;
    if (initialized_ && !best_) return false;
    // Children exist only between an ask() that bred them and its tell(); select() clears them. At
    // any other time a stored child is refused.
    const bool bred = asked_ && initialized_;
    if (bred) {
        if (children_.size() != lambda || child_steps_.size() != lambda) return false;
        if (!std::all_of(children_.begin(), children_.end(), fits)) return false;
        if (!std::all_of(child_steps_.begin(), child_steps_.end(), good_steps)) return false;
    } else if (!children_.empty() || !child_steps_.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        if (pending_[i] != i) return false;
    }
    // Outside an open ask, pending_ may still have the length of an earlier batch, so only its
    // upper bound is checked.
    if (pending_.size() > std::max(mu, lambda)) return false;
    if (asked_ && pending_.size() != (initialized_ ? lambda : mu)) return false;
    return true;
}

}  // namespace brenvald::algorithm::es

namespace brenvald::algorithm {
template class SavedAs<es::Es, Real>;
}  // namespace brenvald::algorithm
