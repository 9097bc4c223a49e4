#pragma once
// The evaluation drivers shared by both engines: sequential, parallel and
// batch evaluation of one generation's candidates. Results always land in
// candidate order, every candidate is evaluated, and the first failure in
// candidate order is the one that counts.
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "engine/info.hpp"
#include "engine/value.hpp"
#include "error.hpp"
#include "parallel.hpp"

namespace brenvald::engine {

using info::PendingInfos;

// Sequential route of the single-objective engine. Appends one fitness per
// candidate to `fitnesses`: NanFitness becomes the invalid fitness unless
// `strict`; any other error (any error under `strict`) leaves the invalid
// fitness in its place and is returned if it is the first. `pending` gets a
// (genome copy, info) pair for every info, in candidate order.
template <class C, class Step>
Status evaluate_scores(const C& candidates, const Step& step, bool strict,
                       std::vector<fitness::Fitness>& fitnesses,
                       PendingInfos<typename C::Genome>& pending) {
    std::optional<Error> first;
    const std::size_t n = candidates.size();
    fitnesses.reserve(fitnesses.size() + n);
    for (std::size_t p = 0; p < n; ++p) {
        const auto& genome = candidates.genome(p);
        Evaluation e = step(genome);
        if (e.info) pending.emplace_back(genome, std::move(e.info));
        if (e.result) {
            fitnesses.push_back(*e.result);
            continue;
        }
        fitnesses.push_back(fitness::Fitness::invalid());
        if (!strict && e.result.error().template is<error::NanFitness>()) continue;
        if (!first) first.emplace(std::move(e.result.error()));
    }
    if (first) return fail(std::move(*first));
    return {};
}

// Sequential route by position, `step_at(p)` evaluating candidate p: every
// outcome appended unchanged, in candidate order.
template <class C, class StepAt, class R>
void evaluate_sequential_at(const C& candidates, const StepAt& step_at,
                            std::vector<Result<R>>& results,
                            PendingInfos<typename C::Genome>& pending) {
    const std::size_t n = candidates.size();
    results.reserve(results.size() + n);
    for (std::size_t p = 0; p < n; ++p) {
        auto e = step_at(p);
        if (e.info) pending.emplace_back(candidates.genome(p), std::move(e.info));
        results.push_back(std::move(e.result));
    }
}

// The same with `step(genome)`: the multi-objective engine's sequential route.
template <class C, class Step, class R>
void evaluate_sequential(const C& candidates, const Step& step, std::vector<Result<R>>& results,
                         PendingInfos<typename C::Genome>& pending) {
    evaluate_sequential_at(
        candidates, [&](std::size_t p) { return step(candidates.genome(p)); }, results, pending);
}

// Parallel route: entry p of `results` is candidate p's result. The caller
// empties `results` and `pending` first. `step_at(p)` evaluates candidate p.
// The candidates share the pool only when that pays
// (parallel::pays_to_share): a fitness too cheap to pay for the pool stays
// on the calling thread, with the same results.
template <class C, class StepAt, class R>
void evaluate_parallel_at(const C& candidates, const StepAt& step_at,
                          std::vector<Result<R>>& results,
                          PendingInfos<typename C::Genome>& pending) {
    const std::size_t n = candidates.size();
    // Placeholders, each overwritten by exactly one task.
    results.resize(n, Result<R>(std::unexpect, error::NanFitness{}));
    std::vector<info::Info> infos(n);
    auto one = [&](std::size_t p) {
        auto e = step_at(p);
        results[p] = std::move(e.result);
        infos[p] = std::move(e.info);
    };
    // The first candidate, timed here, tells whether the rest fill the
    // pool's tasks; those that do get one task each, so that slow ones
    // spread evenly.
    const auto start = std::chrono::steady_clock::now();
    if (n > 0) one(0);
    const auto first = std::chrono::steady_clock::now() - start;
    static const char site = 0;
    if (n > 1 && parallel::pays_to_share(first, n - 1, &site)) {
        parallel::share_work(first, n - 1, &site, [&] {
            parallel::for_each_position(n - 1, [&](std::size_t p) { one(p + 1); });
        });
    } else {
        for (std::size_t p = 1; p < n; ++p) one(p);
    }
    for (std::size_t p = 0; p < n; ++p) {
        if (infos[p]) pending.emplace_back(candidates.genome(p), std::move(infos[p]));
    }
}

// The same with `step(genome)`.
template <class C, class Step, class R>
void evaluate_parallel(const C& candidates, const Step& step, std::vector<Result<R>>& results,
                       PendingInfos<typename C::Genome>& pending) {
    evaluate_parallel_at(
        candidates, [&](std::size_t p) { return step(candidates.genome(p)); }, results, pending);
}

// The multi-objective engine's entry for per-genome fitness functions.
template <class C, class Step, class R>
void evaluate_all(const C& candidates, bool parallel, const Step& step,
                  std::vector<Result<R>>& results, PendingInfos<typename C::Genome>& pending) {
    results.clear();
    pending.clear();
    if (!parallel) {
        evaluate_sequential(candidates, step, results, pending);
    } else {
        evaluate_parallel(candidates, step, results, pending);
    }
}

// Batch route: one call with every candidate's genome. Another number of
// values than candidates is FitnessCount, `results` then left as it was.
template <class C, class BatchCall, class Conversion, class R>
Status evaluate_batch(const C& candidates, const BatchCall& batch_call, const Conversion& convert,
                      std::vector<Result<R>>& results, PendingInfos<typename C::Genome>& pending) {
    pending.clear();
    auto genomes = candidates.collect();
    auto values = batch_call(std::span<const typename C::Genome* const>(genomes));
    if (values.size() != genomes.size()) {
        return fail(error::FitnessCount{genomes.size(), values.size()});
    }
    results.clear();
    results.reserve(genomes.size());
    for (std::size_t i = 0; i < genomes.size(); ++i) {
        auto e = convert(std::move(values[i]));
        if (e.info) pending.emplace_back(*genomes[i], std::move(e.info));
        results.push_back(std::move(e.result));
    }
    return {};
}

// Turns `results` into the values told to the algorithm, in candidate order,
// emptying `results`: NanFitness becomes `invalid` unless `strict`; any other
// error (any error under `strict`) is returned at once, the rest dropped.
template <class R>
Status take_results(std::vector<Result<R>>& results, bool strict, std::vector<R>& out,
                    const R& invalid) {
    out.clear();
    out.reserve(results.size());
    for (auto& r : results) {
        if (r) {
            out.push_back(*r);
        } else if (!strict && r.error().template is<error::NanFitness>()) {
            out.push_back(invalid);
        } else {
            Error e = std::move(r.error());
            results.clear();
            return fail(std::move(e));
        }
    }
    results.clear();
    return {};
}

}  // namespace brenvald::engine
