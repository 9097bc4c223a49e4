/*
 * Drives one algorithm through rounds of ask, evaluate and tell, and turns the state it reached
 * into a progress, a stop decision and an outcome. A round takes one of two routes: scores alone,
 * or scores together with flat gradient, constraint and Jacobian buffers when the algorithm wants
 * them. Both leave one fitness per candidate in fitnesses_, which the tell and the idle count then
 * read. The watch for non-finite values numbers evaluations from the algorithm's own count, so it
 * runs before the tell. Infos, observers, the stop decision, controls and the checkpoint follow
 * the tell in that order.
 */
#pragma once
// Member definitions of the engine. Included only by the one source file per
// genome kind that instantiates it (BRENVALD_INSTANTIATE_ENGINE).
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "engine/engine.hpp"
#include "engine/evaluate.hpp"
#include "text/fill.hpp"

namespace brenvald::engine {

// Whether any of `v` is NaN or inf: d - d is 0 for a finite d and NaN otherwise, summed
// in four independent sums (a test of each would stop the loop at every element).
inline bool any_not_finite(std::span<const double> v) {
    // An empty span leaves all four sums at 0 and gives false. For {1, inf} the second difference
    // is inf - inf = NaN. The result depends on IEEE arithmetic: a build that assumes finite math
    // could fold d - d to 0.
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= v.size(); i += 4) {
        for (std::size_t j = 0; j < 4; ++j) s[j] += v[i + j] - v[i + j];
    }
    // The tail that doesn't fill a group of four: with 6 values, the last 2 go into the first sum.
    for (; i < v.size(); ++i) s[0] += v[i] - v[i];
    // One NaN makes the total NaN, and NaN != 0.0 is true, so this single comparison covers all
    // elements.
    return (s[0] + s[1]) + (s[2] + s[3]) != 0.0;
}

template <class G>
Engine<G> Engine<G>::observe(std::unique_ptr<observer::Observer<G>> observer) && {
    expect(observer != nullptr, "an observer is an object");
    // The closure owns the observer, which makes it move-only; the base's observer type is a
    // std::move_only_function for that reason.
    this->add_observer(
        [o = std::move(observer)](const GenerationView<G>& view) { o->observe(view); });
    return std::move(*this);
}

template <class G>
Engine<G> Engine<G>::control(Control callback) && {
    controls_.push_back(std::move(callback));
    return std::move(*this);
}

template <class G>
Engine<G> Engine<G>::checkpoint_every(std::uint64_t every, CheckpointFn callback) && {
    this->replace_checkpoint(every, std::move(callback));
    return std::move(*this);
}

template <class G>
std::unique_ptr<typename Engine<G>::AlgorithmT> Engine<G>::into_algorithm() && {
    // Released in declaration order, the algorithm handed back.
    this->release_hooks();
    // release_hooks only drops what the base holds. After the return, algorithm_ and
    // fitness_function_ are both null, so `run` must not be called again on this engine.
    controls_.clear();
    results_ = {};
    fitnesses_ = {};
    gradients_ = {};
    constraint_values_ = {};
    jacobian_ = {};
    pending_infos_ = {};
    info_store_ = {};
    return std::move(algorithm_);
}

template <class G>
Progress Engine<G>::progress(Duration elapsed) const {
    const auto& a = *algorithm_;
    Progress p;
    // Before the first tell there may be no best, and p.best then keeps its default.
    if (const auto* best = a.best()) p.best = best->fitness;
    p.elapsed = elapsed;
    p.generations = a.generation();
    std::uint64_t calls = 0;
    // 100 evaluations at 3 calls each are reported as 300. A product beyond 64 bits is pinned to
    // the maximum, so an evaluation count never wraps round to a small number.
    p.evaluations = __builtin_mul_overflow(a.evaluations(), calls_per_evaluation_, &calls)
                        ? std::numeric_limits<std::uint64_t>::max()
                        : calls;
    p.last_improvement = a.last_improvement();
    p.objective = a.objective();
    return p;
}

template <class G>
std::optional<StopReason> Engine<G>::decide(const Progress& p) const {
    // Reads idle_, so `run` must update it for the current generation before it asks for a
    // decision.
    return this->decide_stop(p, idle_, [this] { return algorithm_->is_finished(); });
}

template <class G>
Outcome<G> Engine<G>::outcome(const Progress& p, StopReason reason) const {
    const auto* best = algorithm_->best();
    expect(best != nullptr, "an algorithm has a best individual after a tell");
    info::Info info;
    // Without a record for the best genome, the info in the outcome stays empty.
    if (!info_store_.empty()) {
        if (const auto* entry = info_store_.find(best->genome)) info = entry->info;
    }
    // The best and the non-finite record are copied, not moved: the engine stays usable, and the
    // outcome doesn't point into the algorithm.
    return Outcome<G>{*best, p.elapsed, p.generations, p.evaluations, std::move(info), reason,
                      not_finite_};
}

template <class G>
void Engine<G>::note_not_finite(const algorithm::Candidates<G>& candidates) {
    // The count from before this round's tell: after 40 evaluations, candidate 0 has place 41.
    // These places are not multiplied by calls_per_evaluation_, unlike the evaluations in the
    // progress.
    const std::uint64_t done = algorithm_->evaluations();
    for (std::size_t k = 0; k < fitnesses_.size() && k < candidates.size(); ++k) {
        const double v = fitnesses_[k].value();
        // Finite scores go through here too, because the plateau test needs to see each score and
        // violation.
        not_finite_.scored(done + k + 1, v, fitnesses_[k].violation());
        if (std::isfinite(v)) continue;
        using W = NotFinite<G>;
        not_finite_.note(done + k + 1, std::isnan(v) ? W::NanScore : W::InfScore,
                         candidates.genome(k));
    }
}

template <class G>
Status Engine<G>::evaluate(const algorithm::Candidates<G>& candidates) {
    const auto& ff = *fitness_function_;
    auto step = [&ff](const G& genome) { return into_evaluation(ff.evaluate(genome)); };
    // A batch function takes this route whatever the parallel switch says.
    if (ff.is_batch()) {
        auto batch = [&ff](std::span<const G* const> genomes) {
            return ff.evaluate_batch(genomes);
        };
        auto convert = [](Value v) { return into_evaluation(std::move(v)); };
        if (auto s = evaluate_batch(candidates, batch, convert, results_, pending_infos_); !s)
            return s;
        return take_results(results_, this->strict(), fitnesses_, fitness::Fitness::invalid());
    }
    // The sequential route writes straight into fitnesses_; the other two collect results first
    // and let take_results turn them into fitnesses under the strict setting.
    if (!this->parallel()) {
        pending_infos_.clear();
        fitnesses_.clear();
        return evaluate_scores(candidates, step, this->strict(), fitnesses_, pending_infos_);
    }
    results_.clear();
    pending_infos_.clear();
    evaluate_parallel(candidates, step, results_, pending_infos_);
    return take_results(results_, this->strict(), fitnesses_, fitness::Fitness::invalid());
}

template <class G>
Result<std::pair<std::uint64_t, std::uint64_t>> Engine<G>::evaluate_with_extras(Wants wants) {
    const auto& ff = *fitness_function_;
    const Provided provided = ff.provides();
    constexpr const char* missing =
        "the algorithm wants the {}, which the fitness function doesn't provide: {}";
    // The wants are checked before the ask, so an unmet one ends the run without the algorithm
    // having been asked. They can differ from round to round, hence the check on each call.
    if (wants.gradient && !provided.gradient) {
        return fail(error::invalid_setting(
            "fitness", text::fill(missing, "gradient",
                                  "supply it, e.g. with `Differentiable`, or let the algorithm "
                                  "compute it by finite differences")));
    }
    if (wants.constraint_values && provided.constraints == 0) {
        return fail(
            error::invalid_setting("fitness", text::fill(missing, "inequality constraint values",
                                                         "supply them, e.g. with `Constrained`")));
    }
    // A Jacobian's size is genes times constraints, so a provider that names no constraints can't
    // supply one even if it claims to.
    if (wants.jacobian && (provided.constraints == 0 || !provided.jacobian)) {
        return fail(error::invalid_setting(
            "fitness",
            text::fill(missing, "constraint Jacobian", "supply them, e.g. with `Constrained`")));
    }

    std::optional<algorithm::Candidates<G>> asked;
    this->step([&] { asked.emplace(algorithm_->ask()); });
    const algorithm::Candidates<G>& candidates = *asked;
    const std::size_t count = candidates.size();
    // An ask with no candidates has no genome 0, and reading it would fail the bounds check; n is
    // then 0.
    const std::size_t n = count == 0 ? 0 : length_of(candidates.genome(0));
    // The buffers are flat, with row p starting at p times the row length, so one genome of
    // another length would have no matching row.
    for (std::size_t p = 1; p < count; ++p) {
        if (length_of(candidates.genome(p)) != n) {
            return fail(error::invalid_genome(
                "the genomes of an ask that wants extras must have the same length"));
        }
    }
    const std::size_t m = static_cast<std::size_t>(provided.constraints);
    // A wrapped size would leave rows outside their buffer.
    auto times = [](std::size_t a, std::size_t b) {
        std::size_t r = 0;
        expect(!__builtin_mul_overflow(a, b, &r), "the extras of an ask fit in memory");
        return r;
    };
    // Row lengths per candidate, 0 for anything not wanted. With n = 3 and m = 2 a candidate gets
    // 3 gradient values, 2 constraint values and 6 Jacobian values; 10 candidates need 30, 20 and
    // 60.
    const std::size_t grad_len = wants.gradient ? n : 0;
    const std::size_t cons_len = wants.constraint_values ? m : 0;
    const std::size_t jac_len = wants.jacobian ? times(n, m) : 0;
    // The constraint count reported to the function and the algorithm, 0 when neither extra that
    // depends on it is wanted.
    const std::size_t m_out = (wants.constraint_values || wants.jacobian) ? m : 0;

    auto refill = [&](std::vector<double>& buffer, bool wanted, std::size_t len) {
        // Clearing first makes the resize write 0.0 into every slot; otherwise a function that
        // leaves a slot unset would pass on the last round's value.
        buffer.clear();
        if (wanted) buffer.resize(times(count, len), 0.0);
    };
    refill(gradients_, wants.gradient, grad_len);
    refill(constraint_values_, wants.constraint_values, cons_len);
    refill(jacobian_, wants.jacobian, jac_len);

    // Built after the refills, since a resize can move the storage a span points to. Not wanted is
    // nullopt, which differs from a wanted buffer that is empty because nothing was asked.
    auto slice = [](std::vector<double>& buffer, bool wanted) -> extras::Slice {
        if (!wanted) return std::nullopt;
        return std::span<double>(buffer);
    };
    const extras::BatchExtras batch{slice(gradients_, wants.gradient),
                                    slice(constraint_values_, wants.constraint_values),
                                    slice(jacobian_, wants.jacobian), n, m_out};

    if (ff.is_batch()) {
        auto call = [&](std::span<const G* const> genomes) {
            return ff.evaluate_batch_with(genomes, batch);
        };
        auto convert = [](Value v) { return into_evaluation(std::move(v)); };
        if (auto s = evaluate_batch(candidates, call, convert, results_, pending_infos_); !s) {
            return fail(std::move(s.error()));
        }
    } else {
        results_.clear();
        pending_infos_.clear();
        // Each evaluation gets the extras for its own position p, so parallel calls work on
        // separate candidates.
        auto step_at = [&](std::size_t p) {
            return into_evaluation(ff.evaluate_with(candidates.genome(p), batch.get(p)));
        };
        // A single candidate gains nothing from the pool and is evaluated sequentially.
        if (this->parallel() && count >= 2) {
            evaluate_parallel_at(candidates, step_at, results_, pending_infos_);
        } else {
            evaluate_sequential_at(candidates, step_at, results_, pending_infos_);
        }
    }

    // Values in candidate order; a number whose own extras hold a NaN counts
    // as a NaN result.
    auto has_nan = [](const std::vector<double>& buffer, std::size_t k, std::size_t len) {
        // Row k = 2 of length 3 covers elements 6 to 8. An extra that isn't wanted has length 0,
        // so the loop doesn't run and its empty buffer isn't read.
        for (std::size_t i = k * len; i < (k + 1) * len; ++i) {
            if (std::isnan(buffer[i])) return true;
        }
        return false;
    };
    using W = NotFinite<G>;
    const std::uint64_t done = watch_ ? algorithm_->evaluations() : 0;
    fitnesses_.clear();
    fitnesses_.reserve(count);
    std::optional<Error> first;
    for (std::size_t k = 0; k < results_.size(); ++k) {
        auto& r = results_[k];
        // One sum over the gradient row serves the watch and the NaN test: a row of
        // finite numbers holds no NaN, and a search for one stops at each element.
        const std::span<const double> row(gradients_.data() + k * grad_len, grad_len);
        // An empty row, when no gradient is wanted, counts as finite.
        const bool finite_row = !any_not_finite(row);
        if (watch_) {
            // A failed evaluation, whatever its error, is watched as a NaN score with violation 0.
            const double v = r ? r->value() : std::numeric_limits<double>::quiet_NaN();
            not_finite_.scored(done + k + 1, v, r ? r->violation() : 0.0);
            if (!std::isfinite(v)) {
                // An evaluation is noted at most once, and the score comes first: its gradient is
                // looked at only when the score is finite.
                not_finite_.note(done + k + 1, std::isnan(v) ? W::NanScore : W::InfScore,
                                 candidates.genome(k));
            } else if (watch_gradients_ && !finite_row) {
                // NaN outranks infinity: a row of {inf, NaN} is noted as NanGradient.
                const bool nan = std::ranges::any_of(row, [](double g) { return std::isnan(g); });
                not_finite_.note(done + k + 1, nan ? W::NanGradient : W::InfGradient,
                                 candidates.genome(k));
            }
        }
        // Only NaN in the extras spoils a finite score; a gradient holding just infinities keeps
        // its result. The search of the gradient row is skipped when the sum above already found
        // it finite.
        if (r && !std::isnan(r->value()) &&
            ((!finite_row && has_nan(gradients_, k, grad_len)) ||
             has_nan(constraint_values_, k, cons_len) || has_nan(jacobian_, k, jac_len))) {
            r = fail(Error(error::NanFitness{}));
        }
        if (r) {
            fitnesses_.push_back(*r);
            continue;
        }
        // A failed candidate still takes a slot, so that fitnesses_[k] belongs to candidate k.
        fitnesses_.push_back(fitness::Fitness::invalid());
        if (!this->strict() && r.error().template is<error::NanFitness>()) continue;
        // The loop goes on after an error, so later candidates are still watched, and the error
        // returned is the first in candidate order, not in order of completion.
        if (!first) first.emplace(std::move(r.error()));
    }
    results_.clear();
    if (first) return fail(std::move(*first));
    return std::pair<std::uint64_t, std::uint64_t>{n, m_out};
}

template <class G>
RunEnd<Outcome<G>> Engine<G>::run() {
    if (auto s = this->check_stop(); !s) return fail(std::move(s.error()));
    if (auto s = this->check_checkpoint(); !s) return fail(std::move(s.error()));
    if (auto s = algorithm_->prepare(fitness_function_->provides()); !s) {
        return fail(std::move(s.error()));
    }
    // An algorithm that already has a best, such as a resumed one, may meet the stop condition at
    // once. It then returns without evaluating, and without calling observers, controls or the
    // checkpoint.
    if (algorithm_->best() != nullptr) {
        const Progress p = progress(Duration{});
        if (auto reason = decide(p)) return outcome(p, *reason);
    }
    const auto start = std::chrono::steady_clock::now();
    bool had_best = algorithm_->best() != nullptr;

    for (;;) {
        const std::uint64_t g0 = algorithm_->generation();
        const Wants wants = algorithm_->wants();
        if (wants.any()) {
            auto dims = evaluate_with_extras(wants);
            if (!dims) return fail(std::move(dims.error()));
            auto view = [](const std::vector<double>& b, bool wanted) -> extras::ConstSlice {
                if (!wanted) return std::nullopt;
                return std::span<const double>(b);
            };
            // Views into the engine's buffers, valid only until the next refill, which happens
            // after this tell.
            const extras::Evaluations evaluations{fitnesses_,
                                                  view(gradients_, wants.gradient),
                                                  view(constraint_values_, wants.constraint_values),
                                                  view(jacobian_, wants.jacobian),
                                                  dims->first,
                                                  dims->second};
            Status told;
            this->step([&] { told = algorithm_->tell_evaluations(evaluations); });
            if (!told) return fail(std::move(told.error()));
        } else {
            std::optional<algorithm::Candidates<G>> candidates;
            this->step([&] { candidates.emplace(algorithm_->ask()); });
            if (auto s = evaluate(*candidates); !s) return fail(std::move(s.error()));
            // Has to come before the tell, while the algorithm's evaluation count still excludes
            // this round.
            if (watch_) note_not_finite(*candidates);
            Status told;
            this->step([&] { told = algorithm_->tell(fitnesses_); });
            if (!told) return fail(std::move(told.error()));
        }
        if (auto s = algorithm_->after_tell(); !s) return fail(std::move(s.error()));

        // A tell that leaves the generation at, say, 5 has only re-evaluated. A fresh algorithm's
        // first round is not taken for one, even if its generation stays put, because it had no
        // best before.
        const bool reevaluation = had_best && algorithm_->generation() == g0;
        idle_ = fitnesses_.empty() ? idle_ + 1 : 0;
        // Runs after the tell so that records follow the new population. The best is visited
        // separately, so its info survives for the outcome even when it is no longer in the
        // population.
        this->update_infos([&a = *algorithm_](const auto& visit) {
            for (const auto& ind : a.population()) visit(ind.genome);
            for (const auto& ind : a.discarded()) visit(ind.genome);
            if (const auto* best = a.best()) visit(best->genome);
        });
        const auto* best = algorithm_->best();
        expect(best != nullptr, "an algorithm has a best individual after a tell");

        const Progress p = progress(Duration::between(start, std::chrono::steady_clock::now()));
        // Observers also see re-evaluations. They run before the decision, so an abort flag raised
        // in one stops the run at this generation.
        if (this->observed()) this->notify(GenerationView<G>{*algorithm_, *best, p, info_store_});
        const std::optional<StopReason> reason = decide(p);
        std::optional<Outcome<G>> result;
        // Taken before the controls run, since they may change or replace the algorithm; the
        // result describes the state the decision was made on.
        if (reason) result.emplace(outcome(p, *reason));
        if (!reevaluation) {
            Progress seen = p;
            // Tells the controls that this call is the last one, while observers got the progress
            // without it.
            seen.stopping = reason.has_value();
            for (auto& c : controls_) {
                auto s = c(algorithm_, seen);
                expect(algorithm_ != nullptr, "a control leaves an algorithm in the engine");
                // The best so far stays with the error, for an interrupt that lands in a
                // control to keep it as one in the fitness does.
                if (!s) {
                    return RunEnd<Outcome<G>>::failed_keeping(
                        std::move(s.error()),
                        result ? std::move(*result) : outcome(p, StopReason::Aborted));
                }
            }
        }
        // After the controls, so the saved state includes their changes. With an interval of 10 it
        // writes at generations 10 and 20 and at the stop, and again if a re-evaluation leaves the
        // generation at 10.
        if (auto s = this->checkpoint_if_due(reason.has_value(), p.generations); !s) {
            // The best so far stays with the error; a write failing between
            // stops reads as an aborted run.
            return RunEnd<Outcome<G>>::failed_keeping(
                std::move(s.error()),
                result ? std::move(*result) : outcome(p, StopReason::Aborted));
        }
        if (result) return std::move(*result);
        had_best = true;
    }
}

}  // namespace brenvald::engine

// The one line of each genome kind's source file (engine/engine_<kind>.cpp).
// A new kind also needs its `feed`, declared in engine/digest.hpp and defined
// in that file (and, without `len()`, its `length_of`).
#define BRENVALD_INSTANTIATE_ENGINE(G) template class ::brenvald::engine::Engine<G>;
