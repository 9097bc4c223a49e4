// Multi-objective engine overhead per generation with a trivial native
// problem (population 100, 3 objectives), the same generations by hand, and
// the parallel per-genome route for a trivial and a ~1 ms evaluation.
// Built with -DBRENVALD_BENCH=ON; run build-bench/multi_engine_overhead.
#include <tbb/info.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "rng.hpp"

using namespace brenvald;
using genome::real::Reals;
using multi::scores::Scores;
using Ind = individual::Individual<Reals, Scores>;
using Clock = std::chrono::steady_clock;

namespace {

// The cheapest algorithm that keeps the protocol: a fixed population whose
// genes drift every ask, all of it pending, the first member as its front.
class Drift final : public multi::algorithm::MultiAlgorithm<Reals> {
  public:
    // The seed is fixed, so each Drift of the same size and gene count starts from the same genes,
    // and the by-hand run and the engine runs work on equal data. indices_ ends up as 0, 1, ...,
    // size - 1: the whole population is pending at each ask.
    Drift(std::size_t size, std::size_t genes) {
        auto rng = rng::StreamRng::seed_from_u64(7);
        for (std::size_t i = 0; i < size; ++i) {
            std::vector<double> g(genes);
            for (auto& x : g) x = rng.u53();
            pop_.individuals.emplace_back(Reals(std::move(g)));
            indices_.push_back(i);
        }
    }
    std::size_t objectives() const override { return 3; }
    CandidatesT ask() override {
        // Genes move only on the first ask after a tell. The very first ask hands out the seeded
        // genes, and asking again before tell returns the same candidates unchanged. The step
        // pulls each gene towards 0.1, so genes that start in [0, 1) stay there: 0.5 becomes
        // 0.4996.
        if (!asked_ && told_) {
            for (auto& ind : pop_.individuals) {
                for (auto& x : ind.genome.genes) x = x * 0.999 + 0.0001;
            }
        }
        asked_ = true;
        // The spans point into pop_ and indices_. They stay valid across tell, which writes
        // fitness in place and resizes neither vector.
        return {std::span<const Ind>(pop_.individuals), std::span<const std::size_t>(indices_)};
    }
    Status tell(std::span<const Scores> scores) override {
        // Both checks come before any write, so a refused call leaves asked_, the counters and the
        // old fitness as they were, and the caller may tell again with the right number of scores.
        if (!asked_) return fail(error::TellWithoutAsk{});
        if (scores.size() != indices_.size()) {
            return fail(error::FitnessCount{indices_.size(), scores.size()});
        }
        asked_ = false;
        evaluations_ += scores.size();
        // indices_ is the identity, so score k belongs to member k and no lookup through indices_
        // is needed.
        for (std::size_t k = 0; k < scores.size(); ++k) pop_[k].fitness = scores[k];
        // The first tell scores the initial population and does not count as a generation: after
        // 2001 tells generation_ is 2000.
        if (told_) ++generation_;
        told_ = true;
        return {};
    }
    const PopulationT& population() const override { return pop_; }
    // A view of one member, so the population must hold at least one.
    std::span<const Ind> front() const override { return {pop_.individuals.data(), 1}; }
    std::span<const Ind> discarded() const override { return {}; }
    std::uint64_t generation() const override { return generation_; }
    std::uint64_t evaluations() const override { return evaluations_; }
    // Reporting the current generation makes each generation look like an improvement.
    std::uint64_t last_improvement() const override { return generation_; }

  private:
    PopulationT pop_;
    std::vector<std::size_t> indices_;
    bool told_ = false, asked_ = false;
    std::uint64_t generation_ = 0, evaluations_ = 0;
};

// The by-hand loop and both fitness types go through this one function, so the routes differ only
// in what surrounds it. It reads genes[0], so a genome needs at least one gene.
multi::engine::MultiValue three(const Reals& g) {
    double s = 0.0;
    for (double x : g.genes) s += x * x;
    const std::array<double, 3> v{g.genes[0], 1.0 - g.genes[0], s};
    return multi::engine::MultiValue::of_scores(v);
}

struct Trivial final : multi::engine::MultiFitnessFunction<Reals> {
    multi::engine::MultiValue evaluate(const Reals& g) const override { return three(g); }
};

// About 1 ms of work per evaluation, whatever the machine's load.
struct Slow final : multi::engine::MultiFitnessFunction<Reals> {
    multi::engine::MultiValue evaluate(const Reals& g) const override {
        auto until = Clock::now() + std::chrono::microseconds(1000);
        // The loop ends by the clock, not by a count of steps. s only gives it something to do: it
        // runs 1, 1.5, 1.75 towards 2, stays finite, and does not enter the scores.
        double s = 0.0;
        while (Clock::now() < until) s = s * 0.5 + 1.0;
        (void)s;
        return three(g);
    }
};

// Times e.run() alone; the algorithm, the fitness object and the engine's settings are finished
// before the clock starts.
template <class F>
double seconds_for(std::size_t size, std::size_t genes, std::uint64_t generations, bool parallel,
                   bool poll = false) {
    multi::engine::MultiEngine<Reals> e(std::make_unique<Drift>(size, genes),
                                        std::make_unique<F>());
    e.set_parallel(parallel);
    e.set_abort(std::make_shared<std::atomic<bool>>(false));
    // The callback is empty, so a polled run differs from an unpolled one only by the cost of
    // polling.
    if (poll) e.set_interrupt_poll([] {});
    // stop_when is called on the engine as an rvalue and its result is assigned back, so e carries
    // the stop condition by the time it runs.
    e = std::move(e).stop_when(engine::stop::Stop::generations(generations));
    auto t0 = Clock::now();
    auto out = e.run();
    auto t1 = Clock::now();
    if (!out) std::printf("run failed: %s\n", out.error().text().c_str());
    return std::chrono::duration<double>(t1 - t0).count();
}

// The same work without the engine: ask, evaluate and convert by hand, tell.
double seconds_by_hand(std::size_t size, std::size_t genes, std::uint64_t generations) {
    // Built before the clock starts, as in seconds_for, so neither side pays for the random genes.
    Drift a(size, genes);
    std::vector<Scores> scores;
    auto t0 = Clock::now();
    // The bound is inclusive because the first round scores the initial population: 2000
    // generations take 2001 rounds, the number per_gen divides by.
    for (std::uint64_t g = 0; g <= generations; ++g) {
        auto c = a.ask();
        // clear keeps the capacity, so once the vector has grown in the first round later rounds
        // do not allocate for it.
        scores.clear();
        for (const auto& genome : c) scores.push_back(*multi::engine::into_scores(three(genome)));
        (void)a.tell(scores);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// f takes no argument and returns seconds. With runs at 0 the result stays 1e300.
double best_of(int runs, auto f) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) best = std::min(best, f());
    return best;
}

}  // namespace

int main() {
    const std::size_t size = 100, genes = 10;
    const std::uint64_t gens = 2000;
    seconds_for<Trivial>(size, genes, 200, false);  // warm-up
    // Interleaved, the best of many: other load on the machine only ever
    // slows a run down.
    double by_hand = 1e300, seq = 1e300, polled = 1e300, par = 1e300;
    for (int r = 0; r < 40; ++r) {
        by_hand = std::min(by_hand, seconds_by_hand(size, genes, gens));
        seq = std::min(seq, seconds_for<Trivial>(size, genes, gens, false));
        polled = std::min(polled, seconds_for<Trivial>(size, genes, gens, false, true));
        par = std::min(par, seconds_for<Trivial>(size, genes, gens, true));
    }
    // Seconds for a whole run to microseconds per round, the initial one included: 0.02001 s over
    // 2001 rounds is 10 us.
    auto per_gen = [&](double s) { return s / static_cast<double>(gens + 1) * 1e6; };
    std::printf(
        "trivial native problem, 3 objectives, population %zu, %zu genes, %llu generations\n",
        size, genes, static_cast<unsigned long long>(gens));
    std::printf("  by hand (no engine):            %8.2f us/generation\n", per_gen(by_hand));
    // The overhead subtracts two minima that may come from different rounds of the loop, so a very
    // small one can print as negative through noise.
    std::printf("  engine, sequential route:       %8.2f us/generation (overhead %.2f us)\n",
                per_gen(seq), per_gen(seq - by_hand));
    std::printf("  engine, sequential with a poll: %8.2f us/generation (overhead %.2f us)\n",
                per_gen(polled), per_gen(polled - by_hand));
    std::printf("  engine, parallel route:         %8.2f us/generation (%.2f x sequential)\n",
                per_gen(par), par / seq);

    const int threads = tbb::info::default_concurrency();
    std::printf("\n~1 ms evaluation, %d threads\n", threads);
    seconds_for<Slow>(threads, genes, 2, true);  // the pool's threads exist from here on
    for (std::size_t pop : {100, 400}) {
        // Fewer generations for the larger population keep the sequential runs short: 11 rounds of
        // 100 evaluations take about 1.1 s, 4 rounds of 400 about 1.6 s.
        const std::uint64_t g = pop == 100 ? 10 : 3;
        const double s1 = seconds_for<Slow>(pop, genes, g, false);
        const double sp = best_of(3, [&] { return seconds_for<Slow>(pop, genes, g, true, true); });
        const double speedup = s1 / sp;
        const double ideal_rounds = static_cast<double>(pop) / threads;
        // Integer division rounded up. With 100 genomes on 16 threads the ideal is 6.25 rounds but
        // 7 whole ones are needed, so efficiency cannot pass 6.25 / 7 = 0.893 when evaluations
        // take equal time.
        const double whole_rounds = static_cast<double>((pop + threads - 1) / threads);
        std::printf(
            "  population %3zu: sequential %.3f s, parallel %.3f s, speed-up %.2f, "
            "efficiency %.3f (%.3f at best with whole rounds)\n",
            pop, s1, sp, speedup, speedup / threads, ideal_rounds / whole_rounds);
    }
    return 0;
}
