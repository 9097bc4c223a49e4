// Differential evolution's own time per generation (ask, a native
// Rosenbrock, tell) with its default settings at populations 100 and 1,000,
// 10 genes; and the time of one breeding of 10,000 trials of 100 genes,
// sequential and on every core. Built with -DBRENVALD_BENCH=ON; bench/de.py
// runs it beside its peers. Prints one "name value" line per figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "methods/de/algorithm.hpp"

using namespace brenvald;
using genome::real::Real;
using genome::real::Reals;
using Clock = std::chrono::steady_clock;
namespace de = algorithm::de;

namespace {

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double rosenbrock(const Reals& g) {
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < g.len(); ++i) {
        const double a = g[i + 1] - g[i] * g[i];
        const double b = 1.0 - g[i];
        s += 100.0 * a * a + b * b;
    }
    return s;
}

de::De made(std::uint64_t n, std::size_t genes, bool parallel) {
    return proven(de::DeBuilder(proven(Real::uniform(genes, {-5.0, 10.0}), "box"),
                                fitness::Objective::Minimize)
                      .population_size(n)
                      .strategy(de::CurrentToPBestRandomP{0.2, 1.0})
                      .control(de::Shade{100})
                      .restarts(de::OnStagnation{1e-12, 200})
                      .parallel_breeding(parallel)
                      .seed(1)
                      .build(),
                  "de");
}

void cycle(de::De& d, std::vector<fitness::Fitness>& values) {
    auto c = d.ask();
    values.clear();
    for (const Reals& g : c) values.push_back(fitness::Fitness::unchecked(rosenbrock(g), 0.0));
    (void)d.tell(values);
}

double us_per_generation(std::uint64_t n, int generations) {
    de::De d = made(n, 10, false);
    std::vector<fitness::Fitness> values;
    cycle(d, values);
    const auto t = Clock::now();
    for (int g = 0; g < generations; ++g) cycle(d, values);
    return seconds_since(t) / generations * 1e6;
}

// One ask that breeds, after a few generations.
double breeding_ms(bool parallel) {
    de::De d = made(10000, 100, parallel);
    std::vector<fitness::Fitness> values;
    for (int g = 0; g < 3; ++g) cycle(d, values);
    double best = 1e300;
    for (int r = 0; r < 5; ++r) {
        const auto t = Clock::now();
        d.ask();
        best = std::min(best, seconds_since(t) * 1e3);
        values.clear();
        for (const Reals& g : d.ask()) values.push_back(fitness::Fitness::unchecked(rosenbrock(g), 0.0));
        (void)d.tell(values);
    }
    return best;
}

}  // namespace

int main() {
    std::printf("de_us_pop100 %.3f\n", us_per_generation(100, 4000));
    std::printf("de_us_pop1000 %.3f\n", us_per_generation(1000, 400));
    std::printf("trials_ms_sequential %.3f\n", breeding_ms(false));
    std::printf("trials_ms_parallel %.3f\n", breeding_ms(true));
    return 0;
}
