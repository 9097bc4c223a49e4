// Engine overhead per generation with a trivial native fitness, and the
// parallel speed-up of a fitness that costs about 1 ms per evaluation.
// Built with -DBRENVALD_BENCH=ON; run build/engine_overhead.
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/algorithm.hpp"
#include "engine/engine.hpp"
#include "genome/real.hpp"
#include "rng.hpp"

using namespace brenvald;
using genome::real::Reals;
using Ind = individual::Individual<Reals>;
using Clock = std::chrono::steady_clock;

namespace {

// The cheapest algorithm that behaves like one: a fixed population whose
// genes move by a fixed step every ask, the best kept after every tell.
class Drift final : public algorithm::Algorithm<Reals> {
  public:
    // The fixed seed gives equal sizes the same starting genes, so the engine and by-hand runs do
    // the same work. indices_ lists every individual in order, which lets tell match value k to
    // individual k.
    Drift(std::size_t size, std::size_t genes) {
        auto rng = rng::StreamRng::seed_from_u64(7);
        for (std::size_t i = 0; i < size; ++i) {
            std::vector<double> g(genes);
            for (auto& x : g) x = rng.u53() * 2 - 1;
            pop_.individuals.emplace_back(Reals(std::move(g)));
            indices_.push_back(i);
        }
    }
    algorithm::Candidates<Reals> ask() override {
        // The first ask hands out the starting genes unmoved; later ones update them in place,
        // drawing each gene towards 0.1, where x * 0.999 + 0.0001 equals x. The old fitness is
        // dropped because it belongs to the genes before the move.
        if (told_) {
            for (auto& ind : pop_.individuals) {
                for (auto& x : ind.genome.genes) x = x * 0.999 + 0.0001;
                ind.fitness.reset();
            }
        }
        // The spans view this object's own vectors, so the candidates must not outlive it, and a
        // later ask changes the genomes beneath them.
        return {std::span<const Ind>(pop_.individuals), std::span<const std::size_t>(indices_)};
    }
    Status tell(std::span<const fitness::Fitness> values) override {
        // Checked before anything is written, so a wrong count leaves the population and counters
        // untouched.
        if (values.size() != indices_.size()) {
            return fail(error::FitnessCount{indices_.size(), values.size()});
        }
        evaluations_ += values.size();
        for (std::size_t k = 0; k < values.size(); ++k) pop_[k].fitness = values[k];
        // The first tell scores the starting population as generation 0, so N + 1 tells are needed
        // to reach generation N.
        if (told_) ++generation_;
        told_ = true;
        auto b = pop_.best_index(fitness::Objective::Minimize);
        if (!best_ ||
            fitness::better(pop_[*b].fitness, best_->fitness, fitness::Objective::Minimize)) {
            // Stores a copy, because the next ask moves the individuals in place and clears their
            // fitness.
            best_.emplace(pop_[*b]);
            last_ = generation_;
        }
        return {};
    }
    const population::Population<Reals>& population() const override { return pop_; }
    std::span<const Ind> discarded() const override { return {}; }
    const Ind* best() const override { return best_ ? &*best_ : nullptr; }
    std::uint64_t generation() const override { return generation_; }
    std::uint64_t evaluations() const override { return evaluations_; }
    std::uint64_t last_improvement() const override { return last_; }
    fitness::Objective objective() const override { return fitness::Objective::Minimize; }

  private:
    population::Population<Reals> pop_;
    std::vector<std::size_t> indices_;
    std::optional<Ind> best_;
    bool told_ = false;
    std::uint64_t generation_ = 0, evaluations_ = 0, last_ = 0;
};

double sphere(const Reals& g) {
    double s = 0.0;
    for (double x : g.genes) s += x * x;
    return s;
}

struct Sphere final : engine::FitnessFunction<Reals> {
    engine::Value evaluate(const Reals& g) const override {
        return engine::Value::of_score(sphere(g));
    }
};

// About 1 ms of work per evaluation, whatever the machine's load.
struct Slow final : engine::FitnessFunction<Reals> {
    // Spins until a deadline instead of sleeping, so each evaluation keeps its thread busy. s
    // never reaches -1, being a sum of squares that then stays positive; the comparison only makes
    // the loop's result count, and the score is the plain sphere value.
    engine::Value evaluate(const Reals& g) const override {
        auto until = Clock::now() + std::chrono::microseconds(1000);
        double s = sphere(g);
        while (Clock::now() < until) s = s * 0.5 + 1.0;
        return engine::Value::of_score(sphere(g) + (s == -1.0 ? 1.0 : 0.0));
    }
};

// Building the engine and its population stays outside the timing. A failed run is reported, but
// its elapsed time is still returned.
template <class F>
double seconds_for(std::size_t size, std::size_t genes, std::uint64_t generations, bool parallel) {
    engine::Engine<Reals> e(std::make_unique<Drift>(size, genes), std::make_unique<F>());
    e.set_parallel(parallel);
    e = std::move(e).stop_when(engine::stop::Stop::generations(generations));
    auto t0 = Clock::now();
    auto out = e.run();
    auto t1 = Clock::now();
    if (!out) std::printf("run failed: %s\n", out.error().text().c_str());
    return std::chrono::duration<double>(t1 - t0).count();
}

// The same work without the engine: ask, evaluate by hand, tell.
double seconds_by_hand(std::size_t size, std::size_t genes, std::uint64_t generations) {
    Drift a(size, genes);
    std::vector<fitness::Fitness> values;
    auto t0 = Clock::now();
    // The bound is inclusive because the first round is generation 0: 20,000 generations take
    // 20,001 rounds.
    for (std::uint64_t g = 0; g <= generations; ++g) {
        auto c = a.ask();
        values.clear();
        for (const auto& genome : c) values.push_back(*fitness::Fitness::of(sphere(genome)));
        (void)a.tell(values);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
    const std::size_t size = 100, genes = 10;
    const std::uint64_t gens = 20000;
    seconds_for<Sphere>(size, genes, 200, false);  // warm-up
    // All three timings share size, genes and generations, so subtracting this one from the
    // sequential run leaves the engine's own cost.
    double by_hand = seconds_by_hand(size, genes, gens);
    double seq = seconds_for<Sphere>(size, genes, gens, false);
    double par = seconds_for<Sphere>(size, genes, gens, true);
    std::printf("trivial fitness, population %zu, %zu genes, %llu generations\n", size, genes,
                static_cast<unsigned long long>(gens));
    std::printf("  by hand (no engine):       %8.2f us/generation\n", by_hand / gens * 1e6);
    // With 0.2 s by hand and 0.3 s sequential, the extra 0.1 s over 20,000 generations is 5 us
    // each, or 50 ns for each of 100 candidates.
    std::printf(
        "  engine, sequential route:  %8.2f us/generation (overhead %.2f us, %.1f ns/candidate)\n",
        seq / gens * 1e6, (seq - by_hand) / gens * 1e6, (seq - by_hand) / gens / size * 1e9);
    std::printf("  engine, parallel route:    %8.2f us/generation\n", par / gens * 1e6);

    const int threads = tbb::info::default_concurrency();
    std::printf("\n~1 ms fitness, %d threads\n", threads);
    seconds_for<Slow>(threads, genes, 2, true);  // the pool's threads exist from here on
    for (std::size_t pop : {100, 400}) {
        // 100 x 20 and 400 x 5 both make 2,000 evaluations after the starting round, which keeps
        // the two sequential runs similar in length.
        const std::uint64_t g = pop == 100 ? 20 : 5;
        double s1 = seconds_for<Slow>(pop, genes, g, false);
        // The best of five: other load on the machine only ever slows a run down.
        double sp = 1e300;
        for (int r = 0; r < 5; ++r) sp = std::min(sp, seconds_for<Slow>(pop, genes, g, true));
        double speedup = s1 / sp;
        // Evaluations of equal cost finish in whole rounds, so a partly filled last round takes as
        // long as a full one. With 100 candidates on 16 threads, 6.25 ideal rounds become 7, which
        // caps efficiency at 0.893.
        double ideal_rounds = static_cast<double>(pop) / threads;
        double whole_rounds = static_cast<double>((pop + threads - 1) / threads);
        std::printf(
            "  population %3zu: sequential %.3f s, parallel %.3f s, speed-up %.2f, "
            "efficiency %.3f (%.3f at best with whole rounds)\n",
            pop, s1, sp, speedup, speedup / threads, ideal_rounds / whole_rounds);
    }
    return 0;
}
