// SPEA2 on ZDT1 (30 genes) and DTLZ2 (3 objectives, 12 genes), population
// 100, 200 generations, through the multi-objective engine with native
// problems written here; per case and seed the wall time of the whole run
// (build included) and the hypervolume of the final front (ZDT1 at
// (1.1, 1.1), DTLZ2 at (1.1, 1.1, 1.1)). Built with -DBRENVALD_BENCH=ON;
// bench/spea2.py prints its figures after the side-by-side runs with pymoo.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "multi/indicator.hpp"
#include "methods/spea2/algorithm.hpp"
#include "operator/mutate.hpp"

using namespace brenvald;
using genome::real::Real;
using genome::real::Reals;
using multi::engine::MultiValue;
using Clock = std::chrono::steady_clock;
using Algo = multi::spea2::Spea2<Real, op::RealCrossover, op::RealMutation>;

namespace {

constexpr std::uint64_t generations = 200;

class Zdt1 final : public multi::engine::MultiFitnessFunction<Reals> {
  public:
    // The first objective is the first gene itself; the other genes matter only through h, which
    // grows from 1 (all of them 0) to 10 (all of them 1). With those genes at 0 and x[0] = 0.25
    // the scores are (0.25, 1 - sqrt(0.25)) = (0.25, 0.5). The division by size - 1 needs at least
    // two genes.
    MultiValue evaluate(const Reals& g) const override {
        const auto& x = g.genes;
        double s = 0.0;
        for (std::size_t i = 1; i < x.size(); ++i) s += x[i];
        const double h = 1.0 + 9.0 * s / double(x.size() - 1);
        const double f[2] = {x[0], h * (1.0 - std::sqrt(x[0] / h))};
        return MultiValue::of_scores(f);
    }
};

class Dtlz2 final : public multi::engine::MultiFitnessFunction<Reals> {
  public:
    // The first two genes are angles as fractions of a quarter turn, the rest set the distance h
    // from the origin. The squares of the three scores add up to h * h, so with the remaining
    // genes at 0.5 the point lies on the unit sphere: x[0] = x[1] = 0 gives (1, 0, 0).
    MultiValue evaluate(const Reals& g) const override {
        const auto& x = g.genes;
        double s = 0.0;
        for (std::size_t i = 2; i < x.size(); ++i) s += (x[i] - 0.5) * (x[i] - 0.5);
        const double h = 1.0 + s, q = std::numbers::pi / 2;
        const double f[3] = {h * std::cos(x[0] * q) * std::cos(x[1] * q),
                             h * std::cos(x[0] * q) * std::sin(x[1] * q), h * std::sin(x[0] * q)};
        return MultiValue::of_scores(f);
    }
};

struct Outcome {
    double seconds = 0.0;
    double hypervolume = 0.0;
};

// The number of objectives also picks the problem: 2 means ZDT1, any other value DTLZ2, which
// returns three scores, so m has to be 2 or 3.
Outcome run(std::size_t m, std::uint64_t seed) {
    const auto start = Clock::now();
    const std::size_t genes = m == 2 ? 30 : 12;
    const std::vector<fitness::Objective> senses(m, fitness::Objective::Minimize);
    auto algorithm =
        multi::spea2::Spea2Builder<Real, op::RealCrossover, op::RealMutation>(
            *Real::uniform(genes, {0.0, 1.0}), op::crossover::SimulatedBinaryCrossover{15.0},
            *op::mutate::PolynomialMutation::per_gene(1.0 / double(genes), 20.0), senses)
            .population_size(100)
            .seed(seed)
            .build();
    std::unique_ptr<multi::engine::MultiFitnessFunction<Reals>> problem;
    if (m == 2) {
        problem = std::make_unique<Zdt1>();
    } else {
        problem = std::make_unique<Dtlz2>();
    }
    auto engine = multi::engine::MultiEngine<Reals>(std::make_unique<Algo>(std::move(*algorithm)),
                                                    std::move(problem))
                      .stop_when(engine::stop::Stop::generations(generations));
    auto end = engine.run();
    // A failed run ends the program, so no figure is printed for it.
    if (!end) std::abort();
    Outcome o;
    // The clock is read before the front is flattened and measured, which keeps the cost of the
    // hypervolume out of the time.
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Row-major: score j of front member i lands at i * m + j.
    std::vector<double> points;
    for (const auto& f : end->front) {
        for (std::size_t j = 0; j < m; ++j) points.push_back((*f.fitness)[j]);
    }
    const std::vector<double> reference(m, 1.1);
    o.hypervolume = multi::indicator::hypervolume(points, reference, senses);
    return o;
}

}  // namespace

int main() {
    for (std::size_t m : {2u, 3u}) {
        const char* name = m == 2 ? "zdt1" : "dtlz2";
        // The result is dropped; only the runs below are timed for the report.
        run(m, 1);  // warm-up
        std::vector<double> times;
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            // The best of three runs per seed, as the seed's time.
            Outcome best{1e300, 0.0};
            for (int r = 0; r < 3; ++r) {
                Outcome o = run(m, seed);
                // The whole outcome is replaced, so the printed hypervolume belongs to the run
                // whose time is printed.
                if (o.seconds < best.seconds) best = o;
            }
            // The cast matches %llu on platforms where std::uint64_t is another integer type.
            std::printf("%s_seconds_%llu %.6f\n", name, static_cast<unsigned long long>(seed),
                        best.seconds);
            std::printf("%s_hv_%llu %.10f\n", name, static_cast<unsigned long long>(seed),
                        best.hypervolume);
            times.push_back(best.seconds);
        }
        std::sort(times.begin(), times.end());
        // Five seeds give five sorted times, so index 2 is the middle one; another number of seeds
        // needs another index.
        std::printf("%s_seconds_median %.6f\n", name, times[2]);
    }
    return 0;
}
