// The genetic algorithm on a native 30-gene Rastrigin through the engine
// (population 100, 200 generations, simulated binary crossover eta 15 at
// rate 0.9, polynomial mutation eta 20 at rate 1/30 per gene, tournament of
// 3), sequential and parallel breeding, and the parallel result with 1 and
// with every thread; then local search's time per step with one neighbour.
// Built with -DBRENVALD_BENCH=ON; bench/ga_core.py runs it after its race and
// reads the "name value" lines it prints.
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "methods/ga/algorithm.hpp"
#include "methods/local_search/algorithm.hpp"
#include "engine/engine.hpp"

using namespace brenvald;
using genome::real::Real;
using genome::real::Reals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double PI = 3.141592653589793;

// The problem is the user's code, not the library's: it uses the C library's
// cosine, as the peer's built-in problem does.
double rastrigin(const Reals& g) {
    double s = 10.0 * static_cast<double>(g.len());
    for (double x : g.genes) s += x * x - 10.0 * std::cos(2.0 * PI * x);
    return s;
}

struct Rastrigin final : engine::FitnessFunction<Reals> {
    engine::Value evaluate(const Reals& g) const override {
        return engine::Value::of_score(rastrigin(g));
    }
};

Real space() { return *Real::uniform(30, {-5.12, 5.12}); }

struct Run {
    double seconds;
    double best;
};

Run run_ga(bool parallel, std::uint64_t seed) {
    auto ga = algorithm::ga::GaBuilder<Real, op::RealCrossover, op::RealMutation>(space())
                  .population_size(100)
                  .seed(seed)
                  .select(op::select::Tournament{3})
                  .crossover(op::crossover::SimulatedBinaryCrossover{15.0})
                  .mutate(*op::mutate::PolynomialMutation::per_gene(1.0 / 30, 20.0))
                  .crossover_rate(0.9)
                  .mutation_rate(1.0)
                  .objective(fitness::Objective::Minimize)
                  .parallel_breeding(parallel)
                  .build();
    engine::Engine<Reals> e(std::make_unique<algorithm::ga::RealGa>(std::move(*ga)),
                            std::make_unique<Rastrigin>());
    e = std::move(e).stop_when(engine::stop::Stop::generations(200));
    auto t0 = Clock::now();
    auto out = e.run();
    auto t1 = Clock::now();
    if (!out) {
        std::printf("run failed: %s\n", out.error().text().c_str());
        return {0.0, 0.0};
    }
    return {std::chrono::duration<double>(t1 - t0).count(), out->best.fitness->value()};
}

double best_seconds(bool parallel) {
    double best = 1e300;
    for (int r = 0; r < 7; ++r) best = std::min(best, run_ga(parallel, 1 + r).seconds);
    return best;
}

double local_search_step(std::uint64_t steps) {
    auto ls = algorithm::local_search::LocalSearchBuilder<Real, op::RealMutation>(
                  space(), *op::mutate::PolynomialMutation::per_gene(1.0 / 30, 20.0))
                  .seed(3)
                  .objective(fitness::Objective::Minimize)
                  .build();
    using LocalSearch = algorithm::local_search::RealLocalSearch;
    engine::Engine<Reals> e(std::make_unique<LocalSearch>(std::move(*ls)),
                            std::make_unique<Rastrigin>());
    e = std::move(e).stop_when(engine::stop::Stop::generations(steps));
    auto t0 = Clock::now();
    auto out = e.run();
    auto t1 = Clock::now();
    if (!out) std::printf("run failed: %s\n", out.error().text().c_str());
    return std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(steps);
}

double fitness_alone(std::uint64_t calls) {
    auto rng = rng::StreamRng::seed_from_u64(5);
    Reals g = space().random_genome(rng);
    double sink = 0.0;
    auto t0 = Clock::now();
    for (std::uint64_t i = 0; i < calls; ++i) {
        g.genes[i % 30] = g.genes[i % 30] * 0.5;
        sink += rastrigin(g);
    }
    auto t1 = Clock::now();
    if (sink == -1.0) std::printf("!");
    return std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(calls);
}

}  // namespace

int main() {
    run_ga(false, 1);  // warm-up
    const double seq = best_seconds(false);
    const double par = best_seconds(true);
    const Run one_seed = run_ga(true, 42);
    Run single;
    {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        single = run_ga(true, 42);
    }
    // "name value" lines for bench/ga_core.py.
    std::printf("ga_sequential_ms %.4f\n", seq * 1e3);
    std::printf("ga_parallel_ms %.4f\n", par * 1e3);
    std::printf("ga_threads %d\n", tbb::info::default_concurrency());
    std::printf("ga_same_bits %d\n", single.best == one_seed.best ? 1 : 0);
    const std::uint64_t steps = 200000;
    local_search_step(1000);
    const double step = local_search_step(steps);
    const double f = fitness_alone(steps);
    std::printf("local_search_step_us %.4f\n", step * 1e6);
    std::printf("local_search_fitness_us %.4f\n", f * 1e6);
    return 0;
}
