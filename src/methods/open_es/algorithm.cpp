/*
 * Moves the mean of a real-valued search distribution along a gradient estimated from ranked,
 * mirrored normal noise. build checks the settings and samples the first population; ask then
 * hands out the members, and tell scores them, turns ranks into weights, sums the weighted noise
 * and lets step move the mean by SGD or Adam. noises_ and population_ are tied by index: noise k
 * made members 2k and 2k + 1, and the unperturbed mean, if evaluated, comes last. A scored
 * population stays in place until the next ask resamples it.
 */
#include "methods/open_es/algorithm.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "methods/es/algorithm.hpp"
#include "algorithm/saved_impl.hpp"
#include "operator/operator.hpp"
#include "parallel.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::algorithm::open_es {

namespace {

// 1 is excluded because the new gradient would get weight 1 - 1 = 0, and Adam's correction would
// divide by 0. NaN fails both comparisons and is refused.
bool decay_rate(double x) { return x >= 0.0 && x < 1.0; }

Error not_decay_rate(std::string_view name, double x) {
    return error::invalid_setting("optimizer",
                                  text::fill("{} must be in 0..1, got {}", name, text::plain(x)));
}

}  // namespace

Status Optimizer::validate() const {
    const double rate = learning_rate();
    // Written as a negated conjunction so that NaN, which fails every ordered comparison, is
    // refused too.
    if (!(rate > 0.0 && std::isfinite(rate))) {
        return fail(error::invalid_setting(
            "optimizer", text::fill("the learning rate must be greater than 0 and finite, got {}",
                                    text::plain(rate))));
    }
    if (const auto* s = std::get_if<optimizer::Sgd>(this)) {
        if (!decay_rate(s->momentum)) return fail(not_decay_rate("momentum", s->momentum));
        return {};
    }
    const auto& a = std::get<optimizer::Adam>(*this);
    if (!decay_rate(a.beta1)) return fail(not_decay_rate("beta1", a.beta1));
    if (!decay_rate(a.beta2)) return fail(not_decay_rate("beta2", a.beta2));
    return {};
}

// The visitor works without naming the optimizer because each alternative has a learning_rate
// member.
double Optimizer::learning_rate() const {
    return std::visit([](const auto& o) { return o.learning_rate; }, *this);
}

void Optimizer::set_learning_rate(double rate) {
    std::visit([rate](auto& o) { o.learning_rate = rate; }, *this);
}

Status check_sigma(double sigma) {
    if (sigma > 0.0 && std::isfinite(sigma)) return {};
    return fail(error::invalid_setting(
        "sigma", text::fill("must be greater than 0 and finite, got {}", text::plain(sigma))));
}

// ---- builder ----------------------------------------------------------------------------

Result<OpenEs> OpenEsBuilder::build() && {
    // The checks run in a fixed order and the first failure is returned, so settings with several
    // mistakes report only the earliest one. Nothing is moved out of the builder until all of them
    // have passed.
    if (!population_size_) return fail(error::missing_setting("population_size"));
    const std::uint64_t lambda = *population_size_;
    if (lambda < 2 || lambda % 2 != 0) {
        return fail(error::invalid_setting(
            "population_size",
            text::fill("must be even and at least 2 (mirrored pairs), got {}", lambda)));
    }
    if (lambda > SIZE_LIMIT) return fail(op::check_size("population_size", lambda).error());
    if (auto s = check_sigma(sigma_); !s) return fail(std::move(s.error()));
    if (auto s = optimizer_.validate(); !s) return fail(std::move(s.error()));
    if (!(weight_decay_ >= 0.0 && std::isfinite(weight_decay_))) {
        return fail(error::invalid_setting(
            "weight_decay",
            text::fill("must be 0 or more and finite, got {}", text::plain(weight_decay_))));
    }
    if (auto s = check_initial_genome(representation_, initial_mean_); !s) {
        return fail(std::move(s.error()));
    }
    OpenEs es(std::move(representation_));
    es.population_size_ = lambda;
    es.sigma_ = sigma_;
    es.optimizer_ = optimizer_;
    es.weight_decay_ = weight_decay_;
    es.evaluate_mean_ = evaluate_mean_;
    es.parallel_breeding_ = parallel_breeding_;
    // start receives the seed and comes before the first use of rng_, since a missing initial mean
    // is drawn from that generator. sample comes last: it reads the mean, sigma and population
    // size set above.
    es.start(objective_, seed_);
    es.mean_ = initial_mean_ ? std::move(initial_mean_->genes) : es.real_.random_genome(es.rng_).genes;
    es.moments_ = first_order::Moments::with(es.mean_.size(), es.mean_.size());
    es.sample();
    return es;
}

Status OpenEs::set_sigma(double sigma) {
    if (auto s = check_sigma(sigma); !s) return s;
    sigma_ = sigma;
    return {};
}

// Changes the rate of whichever optimizer is held. The moments are left alone, so the running
// averages carry on under the new rate.
Status OpenEs::set_learning_rate(double rate) {
    return change_checked(optimizer_, [&](Optimizer& o) { o.set_learning_rate(rate); });
}

// ---- sampling ---------------------------------------------------------------------------

void OpenEs::sample() {
    // Replaces the whole population, scores included, with mirrored candidates around the current
    // mean, and keeps the raw noise for the gradient in tell.
    const std::size_t n = mean_.size();
    const std::size_t pairs = population_size_ / 2;
    const auto& ranges = real_.bounds();
    // The mirrored pair of candidates of one noise vector.
    auto candidate = [&](const std::vector<double>& noise, double s) {
        std::vector<double> genes(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double lo = ranges[i].lo;
            const double hi = ranges[i].hi;
            // Sigma is a fraction of each gene's range. With bounds 0..10, sigma 0.1, mean 9 and
            // noise 1.5 the pair is 10.5, clamped to 10, and 7.5. The noise itself is stored
            // unclamped, so the gradient uses 1.5 for both sides.
            genes[i] = std::min(hi, std::max(lo, ((hi - lo) * (s * sigma_)) * noise[i] + mean_[i]));
        }
        return genes;
    };
    // Sized in advance so that each worker writes only the elements of its own pairs and no vector
    // reallocates during the loop.
    std::vector<std::vector<double>> plus(pairs);
    std::vector<std::vector<double>> minus(pairs);
    noises_.resize(pairs);
    if (parallel_breeding_) {
        // The candidates are made beside their noise: building them is as
        // much work as drawing it.
        const rng::StreamRng stream = rng_.derive(3).derive(generation_);
        parallel::for_each_shared(pairs, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                // Each pair draws from a stream derived from its index, so its noise does not
                // depend on how the pairs are divided among workers. The serial branch draws from
                // rng_ in sequence instead, so the two modes give different candidates for one
                // seed.
                rng::StreamRng own = stream.derive(k);
                std::vector<double> noise(n);
                for (double& e : noise) e = own.normal();
                plus[k] = candidate(noise, 1.0);
                minus[k] = candidate(noise, -1.0);
                noises_[k] = std::move(noise);
            }
        });
    } else {
        for (std::size_t k = 0; k < pairs; ++k) {
            auto& noise = noises_[k];
            noise.resize(n);
            for (double& e : noise) e = rng_.normal();
            plus[k] = candidate(noise, 1.0);
            minus[k] = candidate(noise, -1.0);
        }
    }
    std::vector<Ind> next;
    next.reserve(population_size_ + (evaluate_mean_ ? 1 : 0));
    // Plus goes to 2k and minus to 2k + 1; tell relies on this layout when it subtracts the
    // weights of a pair.
    for (std::size_t k = 0; k < pairs; ++k) {
        next.emplace_back(Reals(std::move(plus[k])));
        next.emplace_back(Reals(std::move(minus[k])));
    }
    // Appended after the pairs, so it is scored and can become the best member, but rank_weights,
    // which covers the first population_size_ members, gives it no weight.
    if (evaluate_mean_) next.emplace_back(Reals(mean_));
    population_.individuals = std::move(next);
}

// ---- ask and tell -----------------------------------------------------------------------

Candidates<Reals> OpenEs::ask() {
    // While asked_ is set, a repeated ask returns the same candidates without drawing again.
    if (!asked_) {
        // The first ask uses the population sampled by build, and a re-evaluation must keep the
        // existing members, so neither samples.
        if (stepped_ && !rescore_) sample();
        pending_.resize(population_.size());
        std::iota(pending_.begin(), pending_.end(), std::size_t{0});
        asked_ = true;
    }
    return Candidates<Reals>(std::span<const Ind>(population_.individuals), pending_);
}

std::optional<std::size_t> OpenEs::best_of_population() const {
    if (population_.empty()) return std::nullopt;
    std::size_t pick = 0;
    // Only a strictly better member replaces the pick, so the lowest index wins a tie.
    for (std::size_t i = 1; i < population_.size(); ++i) {
        if (fitness::better(population_[i].fitness, population_[pick].fitness, objective_)) pick = i;
    }
    return pick;
}

// Weights fall evenly from 0.5 for the best to -0.5 for the worst and sum to 0: a population of 4
// gets 0.5, 1/6, -1/6 and -0.5. Only the order of the scores counts, not their size. The minimum
// population of 2 keeps the divisor at 1 or more, and the stable sort ranks equal members by
// index.
std::vector<double> OpenEs::rank_weights() const {
    const std::size_t lambda = population_size_;
    std::vector<std::size_t> order(lambda);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return fitness::better(population_[a].fitness, population_[b].fitness, objective_);
    });
    std::vector<double> weights(lambda);
    const double last = static_cast<double>(lambda - 1);
    for (std::size_t j = 0; j < lambda; ++j) {
        weights[order[j]] = 0.5 - static_cast<double>(j) / last;
    }
    return weights;
}

Status OpenEs::tell(std::span<const fitness::Fitness> values) {
    if (auto s = accept_tell(asked_, pending_.size(), values.size()); !s) return s;
    for (std::size_t i = 0; i < values.size(); ++i) population_[pending_[i]].fitness = values[i];
    // These members already moved the mean when they were first told, so new scores bring no step
    // and no new generation. The best is replaced outright, even by a worse score, instead of
    // being compared with its old value.
    if (rescore_) {
        if (auto c = best_of_population()) {
            best_.emplace(population_[*c]);
        } else {
            best_.reset();
        }
        last_improvement_ = generation_;
        rescore_ = false;
        return {};
    }
    // The first tell belongs to generation 0, so counting begins with the second. It happens
    // before the best is offered so that last_improvement_ records the generation of these scores.
    if (stepped_) ++generation_;
    if (auto c = best_of_population()) {
        const Ind& pick = population_[*c];
        if (offer_best(pick)) last_improvement_ = generation_;
    }
    const std::vector<double> weights = rank_weights();
    const std::size_t n = mean_.size();
    std::vector<double> gradient(n, 0.0);
    for (std::size_t k = 0; k < noises_.size(); ++k) {
        // The mirrored member used the negated noise, so one difference covers both. If plus ranks
        // first and minus last, w is 0.5 - (-0.5) = 1; if the order is reversed, w is -1 and the
        // mean is pushed the other way.
        const double w = weights[2 * k] - weights[2 * k + 1];
        for (std::size_t i = 0; i < n; ++i) gradient[i] += w * noises_[k][i];
    }
    // With 4 members and sigma 0.1 the factor is 1 / 0.4 = 2.5.
    const double scale = 1.0 / (static_cast<double>(population_size_) * sigma_);
    for (double& g : gradient) g *= scale;
    if (weight_decay_ > 0.0) {
        const auto& ranges = real_.bounds();
        for (std::size_t i = 0; i < n; ++i) {
            // The gradient is in units of the gene's range, so the decay is divided by it too. A
            // gene with equal bounds is skipped, which avoids a division by zero.
            if (ranges[i].hi > ranges[i].lo) {
                gradient[i] -= weight_decay_ * mean_[i] / (ranges[i].hi - ranges[i].lo);
            }
        }
    }
    step(gradient);
    stepped_ = true;
    return {};
}

// Better members have the larger weights, so the change is added to the mean whether the objective
// is minimized or maximized.
void OpenEs::step(std::span<const double> gradient) {
    const std::size_t n = mean_.size();
    std::vector<double> delta(n);
    if (const auto* s = std::get_if<optimizer::Sgd>(&optimizer_)) {
        for (std::size_t i = 0; i < n; ++i) {
            double& v = moments_.first[i];
            v = (1.0 - s->momentum) * gradient[i] + s->momentum * v;
            delta[i] = s->learning_rate * v;
        }
    } else {
        const auto& a = std::get<optimizer::Adam>(optimizer_);
        moments_.beta1_power *= a.beta1;
        moments_.beta2_power *= a.beta2;
        // Corrects both averages for their start. With betas 0.9 and 0.999 the first factor is
        // sqrt(0.001) / 0.1, about 0.316, and from zero moments the first change is about the
        // learning rate in size, whatever the gradient's scale.
        const double rate =
            a.learning_rate * std::sqrt(1.0 - moments_.beta2_power) / (1.0 - moments_.beta1_power);
        for (std::size_t i = 0; i < n; ++i) {
            const double g = gradient[i];
            double& m = moments_.first[i];
            double& v = moments_.second[i];
            m = (1.0 - a.beta1) * g + a.beta1 * m;
            v = (1.0 - a.beta2) * g * g + a.beta2 * v;
            delta[i] = rate * m / (std::sqrt(v) + 1e-8);
        }
    }
    const auto& ranges = real_.bounds();
    for (std::size_t i = 0; i < n; ++i) {
        // Scales the change back from range units to the gene's own. A result that is not finite
        // leaves the gene where it was, and any other is clamped to the bounds.
        const double u = (ranges[i].hi - ranges[i].lo) * delta[i] + mean_[i];
        if (std::isfinite(u)) mean_[i] = std::min(ranges[i].hi, std::max(ranges[i].lo, u));
    }
}

Status OpenEs::reevaluate() { return mark_reevaluation(asked_, rescore_, stepped_); }

// ---- saved state ------------------------------------------------------------------------

template <class Self, class F>
void OpenEs::saved_state(Self& s, F&& f) {
    // One list serves both const and mutable state, so every visitor meets the same fields in the
    // same order; a field left out here would not reach them.
    f(s.real_, s.population_size_, s.sigma_, s.optimizer_, s.weight_decay_, s.evaluate_mean_,
      s.parallel_breeding_, s.objective_, s.seed_, s.rng_, s.mean_, s.moments_, s.noises_,
      s.population_.individuals, s.rescore_, s.stepped_, s.asked_, s.pending_, s.generation_,
      s.evaluations_, s.best_, s.last_improvement_);
}

// The builder's checks on the stored settings, and the sizes the gradient
// and the step index by.
bool OpenEs::consistent() const {
    const std::uint64_t lambda = population_size_;
    if (lambda < 2 || lambda % 2 != 0 || lambda > SIZE_LIMIT) return false;
    if (!check_sigma(sigma_) || !optimizer_.validate()) return false;
    if (!(weight_decay_ >= 0.0 && std::isfinite(weight_decay_))) return false;
    if (!real_.validate(Reals(mean_))) return false;
    const std::size_t n = mean_.size();
    if (moments_.first.size() != n || moments_.second.size() != n) return false;
    // The powers are only ever multiplied by betas from 0 up to but not including 1, so they
    // cannot leave this range; a beta of 0 brings them to 0.
    auto power = [](double p) { return p >= 0.0 && p <= 1.0; };
    if (!power(moments_.beta1_power) || !power(moments_.beta2_power)) return false;
    // tell reads weights 2k and 2k + 1 for each noise vector, so a longer list would index past
    // the weights.
    if (noises_.size() != lambda / 2) return false;
    for (const auto& e : noises_) {
        if (e.size() != n) return false;
    }
    if (population_.size() != lambda + (evaluate_mean_ ? 1 : 0)) return false;
    for (const Ind& i : population_.individuals) {
        if (!real_.validate(i.genome)) return false;
    }
    if (best_ && !real_.validate(best_->genome)) return false;
    // The first ordinary tell sets both the best member and stepped_, so one without the other is
    // refused.
    if (stepped_ != best_.has_value()) return false;
    if (rescore_ && !stepped_) return false;
    // ask fills pending_ with 0, 1, 2 and so on; tell uses the entries as population indices. The
    // list may be shorter than the population only while no ask is open, as before the first one.
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        if (pending_[i] != i) return false;
    }
    if (pending_.size() > population_.size()) return false;
    if (asked_ && pending_.size() != population_.size()) return false;
    return true;
}

}  // namespace brenvald::algorithm::open_es

namespace brenvald::algorithm {
// Instantiated here because the body of saved_state is defined in this file.
template class SavedAs<open_es::OpenEs, Real>;
}  // namespace brenvald::algorithm
