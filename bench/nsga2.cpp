// NSGA-II on ZDT1 (30 genes, population 100, 250 generations) through the
// multi-objective engine, with a native ZDT1 written here; per seed the wall
// time of the whole run (build included) and the hypervolume of the final
// front at (1.1, 1.1). Built with -DBRENVALD_BENCH=ON; bench/nsga2.py runs it
// beside pymoo and pygmo.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "multi/indicator.hpp"
#include "methods/nsga2/algorithm.hpp"
#include "operator/mutate.hpp"

using namespace brenvald;
using genome::real::Real;
using genome::real::Reals;
using multi::engine::MultiValue;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t genes = 30;

class Zdt1 final : public multi::engine::MultiFitnessFunction<Reals> {
  public:
    // Needs at least two genes, since the mean over the genes after the first divides by x.size()
    // - 1.
    MultiValue evaluate(const Reals& g) const override {
        const auto& x = g.genes;
        double s = 0.0;
        for (std::size_t i = 1; i < x.size(); ++i) s += x[i];
        // With genes in [0, 1], h runs from 1 to 10, so the division under the root is defined.
        // When the genes after the first are all 0, h is 1 and x[0] = 0.25 scores (0.25, 0.5), a
        // point on the optimal front.
        const double h = 1.0 + 9.0 * s / double(x.size() - 1);
        const double f[2] = {x[0], h * (1.0 - std::sqrt(x[0] / h))};
        return MultiValue::of_scores(f);
    }
};

struct Outcome {
    double seconds = 0.0;
    double hypervolume = 0.0;
};

Outcome run(std::uint64_t seed, std::uint64_t generations) {
    // The clock starts before the builder, so creating the algorithm and the engine counts towards
    // the time.
    const auto start = Clock::now();
    const std::vector<fitness::Objective> senses(2, fitness::Objective::Minimize);
    auto algorithm =
        multi::nsga2::Nsga2Builder<Real, op::RealCrossover, op::RealMutation>(
            *Real::uniform(genes, {0.0, 1.0}), op::crossover::SimulatedBinaryCrossover{15.0},
            *op::mutate::PolynomialMutation::per_gene(1.0 / double(genes), 20.0), senses)
            .population_size(100)
            .seed(seed)
            .build();
    auto engine = multi::engine::MultiEngine<Reals>(
                      std::make_unique<multi::nsga2::Nsga2<Real, op::RealCrossover,
                                                           op::RealMutation>>(
                          std::move(*algorithm)),
                      std::make_unique<Zdt1>())
                      .stop_when(engine::stop::Stop::generations(generations));
    auto end = engine.run();
    // A failed run ends the program, so no figure is printed for it.
    if (!end) std::abort();
    Outcome o;
    // Read before the front is copied and measured, which keeps the hypervolume's cost out of the
    // time.
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // One flat array, two values per front member in objective order, matching the length of
    // reference and senses.
    std::vector<double> points;
    for (const auto& f : end->front) {
        points.push_back((*f.fitness)[0]);
        points.push_back((*f.fitness)[1]);
    }
    // The point must be worse than the front in both objectives for its ends to count. The exact
    // ZDT1 front gives 1.21 - 1/3, about 0.8767, an upper limit to compare the printed values
    // with.
    const double reference[2] = {1.1, 1.1};
    o.hypervolume = multi::indicator::hypervolume(points, reference, senses);
    return o;
}

}  // namespace

int main() {
    run(1, 250);  // warm-up
    std::vector<double> times;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        // The best of three runs per seed, as the seed's time.
        Outcome best{1e300, 0.0};
        for (int r = 0; r < 3; ++r) {
            Outcome o = run(seed, 250);
            // The whole Outcome is taken, so the printed hypervolume belongs to the run whose time
            // is printed.
            if (o.seconds < best.seconds) best = o;
        }
        std::printf("seconds_%llu %.6f\n", static_cast<unsigned long long>(seed), best.seconds);
        std::printf("hv_%llu %.10f\n", static_cast<unsigned long long>(seed), best.hypervolume);
        times.push_back(best.seconds);
    }
    std::sort(times.begin(), times.end());
    // The mean of the fifth and sixth of ten sorted times. The indices depend on the seed loop
    // above giving exactly ten entries.
    std::printf("seconds_median %.6f\n", 0.5 * (times[4] + times[5]));
    return 0;
}
