#pragma once
// Member definitions of the multi-objective engine. Included only by the one
// source file per genome kind that instantiates it
// (BRENVALD_INSTANTIATE_MULTI_ENGINE).
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/digest.hpp"
#include "engine/evaluate.hpp"
#include "multi/engine.hpp"
#include "parallel.hpp"

namespace brenvald::multi::engine {

namespace detail {

using Clock = std::chrono::steady_clock;
inline constexpr auto poll_interval = std::chrono::milliseconds(50);

// Runs body(p) for p in [begin, end) on the process-wide pool, in chunks the
// pool sizes itself (none split below `grain`), and waits for all of them.
template <class Body>
void for_each_in(std::size_t begin, std::size_t end, const Body& body, std::size_t grain) {
    if (begin >= end) return;
    parallel::for_each_range(end - begin, grain, [&](std::size_t from, std::size_t to) {
        for (std::size_t p = begin + from; p != begin + to; ++p) body(p);
    });
}

inline std::size_t pool_width() { return parallel::max_threads(); }

// Decides on the engine's thread when the interrupt poll is due, reading the
// clock only every `stride` candidates: the stride grows while candidates are
// cheap and shrinks when they are slow.
class PollTimer {
  public:
    PollTimer() : last_poll_(Clock::now()), last_read_(last_poll_) {}

    bool due() {
        if (--left_ != 0) return false;
        const auto now = Clock::now();
        const auto since_read = now - last_read_;
        last_read_ = now;
        if (since_read < std::chrono::milliseconds(1)) {
            stride_ = std::min<std::size_t>(stride_ * 2, std::size_t{1} << 20);
        } else if (since_read > std::chrono::milliseconds(10) && stride_ > 1) {
            stride_ /= 2;
        }
        left_ = stride_;
        if (now - last_poll_ < poll_interval) return false;
        last_poll_ = now;
        return true;
    }

  private:
    Clock::time_point last_poll_;
    Clock::time_point last_read_;
    std::size_t stride_ = 1;
    std::size_t left_ = 1;
};

}  // namespace detail

template <class G>
MultiEngine<G> MultiEngine<G>::on_generation(Observer observer) && {
    expect(static_cast<bool>(observer), "an observer is a callable");
    this->add_observer(std::move(observer));
    return std::move(*this);
}

template <class G>
MultiEngine<G> MultiEngine<G>::checkpoint_every(std::uint64_t every, CheckpointFn callback) && {
    expect(static_cast<bool>(callback), "a checkpoint callback is a callable");
    this->replace_checkpoint(every, std::move(callback));
    return std::move(*this);
}

template <class G>
Progress MultiEngine<G>::progress(Duration elapsed) const {
    const auto& a = *algorithm_;
    Progress p;
    p.elapsed = elapsed;
    p.generations = a.generation();
    p.evaluations = a.evaluations();
    p.last_improvement = a.last_improvement();
    p.objective = fitness::Objective::Maximize;
    return p;
}

template <class G>
std::optional<StopReason> MultiEngine<G>::decide(const Progress& p) const {
    return this->decide_stop(p, streak_, [] { return false; });
}

template <class G>
info::InfoStore<G> MultiEngine<G>::front_infos() const {
    info::InfoStore<G> out;
    // Nothing hashed while the store is empty: every run from Python.
    if (info_store_.empty()) return out;
    for (const auto& member : algorithm_->front()) {
        if (const auto* entry = info_store_.find(member.genome)) {
            out.insert(member.genome, entry->info);
        }
    }
    return out;
}

template <class G>
MultiOutcome<G> MultiEngine<G>::outcome(const Progress& p, StopReason reason) const {
    return MultiOutcome<G>{individual::copy_slice(algorithm_->front()),
                           p.elapsed,
                           front_infos(),
                           p.generations,
                           p.evaluations,
                           reason};
}

template <class G>
Status MultiEngine<G>::evaluate_each(const CandidatesT& candidates, bool polled) {
    const auto& ff = *fitness_function_;
    const std::size_t m = algorithm_->objectives();
    const std::size_t n = candidates.size();
    pending_infos_.clear();
    scores_.clear();
    scores_.reserve(n);
    std::optional<detail::PollTimer> timer;
    if (polled && poll_) timer.emplace();
    // Every candidate is evaluated; the scores stop at the first error that
    // ends the run, which is the one returned.
    std::optional<Error> first;
    auto collect = [&](Result<Scores>& r) {
        if (first) return;
        if (r) {
            expect(r->size() == m,
                   "a fitness function gives one value per objective of the algorithm");
            scores_.push_back(*r);
        } else if (!this->strict() && r.error().template is<error::NanFitness>()) {
            scores_.push_back(Scores::failed(m));
        } else {
            first.emplace(std::move(r.error()));
        }
    };
    // With the parallel flag, the first candidates, timed, tell whether the
    // pool pays for the rest (parallel::pays_to_share, as every shared loop
    // asks): judged after 1, 2, 4, ... of them, so that one call that ran
    // fast or slow by chance does not decide alone, the first timed as
    // parallel::ItemTimes says. The results are the same either way.
    static const char evaluations_site = 0;
    // Children evaluated where they were bred are taken in candidate order,
    // as their evaluations would have come here.
    const std::span<::brenvald::engine::Evaluated<Scores>> early = algorithm_->early_scores();
    const bool bred_scored = !early.empty() && early.size() == candidates.individuals().size();
    if (bred_scored) {
        const std::span<const std::size_t> at = candidates.indices();
        for (std::size_t q = 0; q < n; ++q) {
            if (timer && timer->due()) poll_();
            if (aborted()) break;
            ::brenvald::engine::Evaluated<Scores>& e = early[at[q]];
            if (e.info) pending_infos_.emplace_back(candidates.genome(q), std::move(e.info));
            collect(e.result);
        }
        if (!first && scores_.size() < n) scores_.resize(n, Scores::failed(m));
        if (first) return fail(std::move(*first));
        return {};
    }
    const bool judged = this->parallel() && n >= 2;
    bool pool = false;
    std::chrono::nanoseconds per_call{0};
    std::optional<parallel::ItemTimes> times;
    if (judged) times.emplace();
    std::size_t timed_to = 0;
    std::size_t next_judgement = 1;
    std::size_t p = 0;
    for (; p < n; ++p) {
        if (timer && timer->due()) poll_();
        if (aborted()) break;
        const G& genome = candidates.genome(p);
        MultiValue value = ff.evaluate(genome);
        if (value.info()) pending_infos_.emplace_back(genome, std::move(value).take_info());
        Result<Scores> r = into_scores(value);
        collect(r);
        if (judged && p + 1 == next_judgement && p + 1 < n) {
            next_judgement *= 2;
            times->add(p + 1 - timed_to);
            timed_to = p + 1;
            per_call = std::chrono::duration_cast<std::chrono::nanoseconds>(times->per_item());
            if (times->judged() &&
                parallel::pays_to_share(per_call, n - p - 1, &evaluations_site)) {
                pool = true;
                ++p;
                break;
            }
        }
    }
    if (pool && p < n) {
        parallel::share_work(per_call, n - p, &evaluations_site,
                             [&] { evaluate_on_pool(candidates, p, per_call, polled); });
        for (auto& r : results_) collect(r);
        results_.clear();
    }
    // After an abort the rest get the failed score, as the fitness function
    // would give them.
    if (!first && scores_.size() < n) scores_.resize(n, Scores::failed(m));
    if (first) return fail(std::move(*first));
    return {};
}

template <class G>
void MultiEngine<G>::evaluate_on_pool(const CandidatesT& candidates, std::size_t begin,
                                      std::chrono::nanoseconds first, bool polled) {
    const auto& ff = *fitness_function_;
    const std::size_t n = candidates.size();
    // Each slot written by exactly one task; a slot skipped after an abort
    // keeps the failed score.
    results_.clear();
    results_.resize(n - begin, Scores::failed(algorithm_->objectives()));
    slot_infos_.clear();
    slot_infos_.resize(n - begin);
    auto body = [&](std::size_t p) {
        if (aborted()) return;
        MultiValue value = ff.evaluate(candidates.genome(p));
        slot_infos_[p - begin] = std::move(value).take_info();
        results_[p - begin] = into_scores(value);
    };
    // Tasks of about parallel::task_work each, judged by the first call.
    const auto per_call = std::max<std::int64_t>(first.count(), 1);
    const std::size_t grain = std::max<std::size_t>(
        1, static_cast<std::size_t>(parallel::task_work.count() / per_call));
    if (!polled || !poll_) {
        detail::for_each_in(begin, n, body, grain);
    } else {
        // Blocks short enough to poll between them about every 50 ms: the
        // first of a few tasks per thread, or of about 10 ms judged by the
        // first call when that is more.
        const std::size_t width = detail::pool_width();
        const auto in_block = static_cast<std::size_t>(
            std::chrono::nanoseconds(std::chrono::milliseconds(10)).count() / per_call);
        std::size_t block = std::max(2 * width * grain, width * in_block);
        auto last_poll = detail::Clock::now();
        for (std::size_t from = begin; from < n && !aborted();) {
            const std::size_t to = from + std::min(block, n - from);
            const auto b0 = detail::Clock::now();
            detail::for_each_in(from, to, body, grain);
            const auto b1 = detail::Clock::now();
            if (b1 - last_poll >= detail::poll_interval) {
                poll_();
                last_poll = b1;
            }
            if (b1 - b0 < std::chrono::milliseconds(10)) {
                block = std::min(block * 2, n);
            } else if (b1 - b0 > detail::poll_interval) {
                block = std::max(width, block / 2);
            }
            from = to;
        }
    }
    for (std::size_t p = begin; p < n; ++p) {
        if (auto& info = slot_infos_[p - begin]) {
            pending_infos_.emplace_back(candidates.genome(p), std::move(info));
        }
    }
}

template <class G>
Status MultiEngine<G>::evaluate(const CandidatesT& candidates, bool polled) {
    const auto& ff = *fitness_function_;
    const std::size_t m = algorithm_->objectives();
    if (!ff.is_batch()) return evaluate_each(candidates, polled);
    auto batch = [&ff](std::span<const G* const> genomes) { return ff.evaluate_batch(genomes); };
    auto convert = [](MultiValue v) { return into_evaluation(std::move(v)); };
    if (auto s = ::brenvald::engine::evaluate_batch(candidates, batch, convert, results_,
                                                    pending_infos_);
        !s) {
        return s;
    }
    if (auto s = ::brenvald::engine::take_results(results_, this->strict(), scores_,
                                                  Scores::failed(m));
        !s) {
        return s;
    }
    for (const Scores& s : scores_) {
        expect(s.size() == m, "a fitness function gives one value per objective of the algorithm");
    }
    return {};
}

template <class G>
RunEnd<MultiOutcome<G>> MultiEngine<G>::run() {
    if (auto s = this->check_stop(); !s) return fail(std::move(s.error()));
    if (const auto* stop = this->stop_condition(); stop && stop->has_target()) {
        return fail(error::invalid_setting(
            "stop_when",
            "a target needs a single objective; stop a multi-objective run by generations, "
            "evaluations, time, stagnation or a custom condition"));
    }
    if (auto s = this->check_checkpoint(); !s) return fail(std::move(s.error()));
    if (algorithm_->evaluations() != 0) {
        const Progress p = progress(Duration{});
        if (auto reason = decide(p)) return outcome(p, *reason);
    }
    const auto start = detail::Clock::now();

    // A fitness that runs none of the caller's code is evaluated in the
    // same step as the ask and the tell: one hand-over per generation. It
    // polls only when the step runs here, on the engine's thread; a runner's
    // caller answers signals while it waits.
    const bool native = !fitness_function_->needs_caller();
    const auto engine_thread = std::this_thread::get_id();
    // Such a fitness, allowed the pool, is evaluated where each child is
    // bred, on the core that wrote it; the scores are the same bits. On one
    // thread nothing is gained, and the evaluations stay after the ask.
    struct Scoring {
        AlgorithmT& a;
        ~Scoring() { a.score_while_breeding(nullptr); }
    } scoring{*algorithm_};
    if (native && this->parallel() && !fitness_function_->is_batch() &&
        detail::pool_width() > 1) {
        algorithm_->score_while_breeding(fitness_function_.get());
    }
    for (;;) {
        std::optional<CandidatesT> candidates;
        Status evaluated;
        Status told;
        if (native) {
            step([&] {
                candidates.emplace(algorithm_->ask());
                evaluated = evaluate(*candidates, std::this_thread::get_id() == engine_thread);
                if (evaluated) told = algorithm_->tell(scores_);
            });
        } else {
            step([&] { candidates.emplace(algorithm_->ask()); });
            evaluated = evaluate(*candidates, true);
            if (evaluated) step([&] { told = algorithm_->tell(scores_); });
        }
        if (!evaluated) return fail(std::move(evaluated.error()));
        if (!told) return fail(std::move(told.error()));
        streak_ = scores_.empty() ? streak_ + 1 : 0;

        this->update_infos([&a = *algorithm_](const auto& visit) {
            for (const auto& ind : a.population()) visit(ind.genome);
            for (const auto& ind : a.discarded()) visit(ind.genome);
            for (const auto& ind : a.front()) visit(ind.genome);
        });
        const Progress p = progress(Duration::between(start, detail::Clock::now()));
        if (this->observed()) {
            this->notify(MultiSnapshot<G>{algorithm_->population(), algorithm_->front(),
                                          algorithm_->discarded(), p, info_store_});
        }
        const std::optional<StopReason> reason = decide(p);
        if (auto s = this->checkpoint_if_due(reason.has_value(), p.generations); !s) {
            // The front so far stays with the error; a write failing between
            // stops reads as an aborted run.
            return RunEnd<MultiOutcome<G>>::failed_keeping(
                std::move(s.error()), outcome(p, reason.value_or(StopReason::Aborted)));
        }
        if (reason) return outcome(p, *reason);
    }
}

}  // namespace brenvald::multi::engine

// The one line of each genome kind's source file (multi/engine_<kind>.cpp).
// The kind's `feed` is defined with the single-objective engine.
#define BRENVALD_INSTANTIATE_MULTI_ENGINE(G) \
    template class ::brenvald::multi::engine::MultiEngine<G>;
