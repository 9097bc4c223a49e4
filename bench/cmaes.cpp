// CMA-ES's own time per generation (ask, a native sphere, tell) at n = 10
// and 100 with a full covariance, 100 diagonal and 1,000 full with the
// decomposition's share; the evaluations to 1e-8 on sphere, ellipsoid
// (condition 1e6) and Rosenbrock at n = 10; and the time per generation of
// the particle swarm (40 particles, 10 genes) and of the (5/5, 35) and
// (15/2, 100) evolution strategies (10 genes). Built with -DBRENVALD_BENCH=ON; bench/cmaes.py runs it
// beside its peers. Prints one "name value" line per figure.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "methods/cmaes/algorithm.hpp"
#include "methods/es/algorithm.hpp"
#include "methods/open_es/algorithm.hpp"
#include "methods/pso/algorithm.hpp"
#include "linalg/eigen.hpp"

using namespace brenvald;
using genome::real::Real;
using genome::real::Reals;
using Clock = std::chrono::steady_clock;

namespace {

double sphere(const Reals& g) {
    double s = 0.0;
    for (double x : g.genes) s += x * x;
    return s;
}

double ellipsoid(const Reals& g) {
    const double n = static_cast<double>(g.len());
    double s = 0.0;
    for (std::size_t i = 0; i < g.len(); ++i) {
        s += std::pow(1e6, static_cast<double>(i) / (n - 1.0)) * g[i] * g[i];
    }
    return s;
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

template <class A, class F>
double step(A& a, F&& f) {
    auto c = a.ask();
    std::vector<fitness::Fitness> values;
    values.reserve(c.size());
    double low = INFINITY;
    for (const Reals& g : c) {
        const double v = f(g);
        low = std::min(low, v);
        values.push_back(fitness::Fitness::unchecked(v, 0.0));
    }
    (void)a.tell(values);
    return low;
}

Real box(std::size_t n) { return proven(Real::uniform(n, {-5.0, 5.0}), "box"); }

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Microseconds per generation, best of three runs of `generations`.
double cmaes_us(std::size_t n, bool diagonal, int generations, double initial_step) {
    double best = INFINITY;
    for (int r = 0; r < 3; ++r) {
        auto c = proven(algorithm::cmaes::CmaesBuilder(box(n), fitness::Objective::Minimize)
                            .seed(1 + r)
                            .diagonal(diagonal)
                            .initial_step(initial_step)
                            .initial_mean(Reals(std::vector<double>(n, 1.0)))
                            .build(),
                        "cmaes");
        const auto t = Clock::now();
        for (int g = 0; g < generations; ++g) step(c, sphere);
        best = std::min(best, seconds_since(t) / generations * 1e6);
    }
    return best;
}

template <class F>
double evaluations_to_target(F f, std::uint64_t seed) {
    auto c = proven(algorithm::cmaes::CmaesBuilder(box(10), fitness::Objective::Minimize)
                        .seed(seed)
                        .initial_step(0.3)
                        .build(),
                    "cmaes");
    while (c.evaluations() < 200000) {
        if (step(c, f) <= 1e-8) return static_cast<double>(c.evaluations());
    }
    return static_cast<double>(c.evaluations());
}

template <class F>
double median_evaluations(F f) {
    std::vector<double> runs;
    for (std::uint64_t s = 1; s <= 11; ++s) runs.push_back(evaluations_to_target(f, s));
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main() {
    // Steps small enough that no sample leaves the box, so the figures are
    // the method's own; the last line is the same run near the bounds, where
    // every sample is redrawn up to 100 times.
    std::printf("cmaes_us_n10_full %.3f\n", cmaes_us(10, false, 2000, 0.05));
    std::printf("cmaes_us_n100_full %.3f\n", cmaes_us(100, false, 300, 0.02));
    std::printf("cmaes_us_n100_diagonal %.3f\n", cmaes_us(100, true, 2000, 0.02));
    std::printf("cmaes_us_n100_full_near_bounds %.3f\n", cmaes_us(100, false, 30, 0.3));
    {
        const double per_gen = cmaes_us(1000, false, 42, 0.02);
        std::vector<double> m(1000 * 1000, 0.0);
        for (std::size_t i = 0; i < 1000; ++i) m[i * 1000 + i] = 1.0 + 1e-3 * static_cast<double>(i);
        for (std::size_t i = 0; i + 1 < 1000; ++i) m[i * 1000 + i + 1] = m[(i + 1) * 1000 + i] = 0.1;
        const auto t = Clock::now();
        (void)linalg::eigen::eigen_transposed(m, 1000);
        const double eigen_us = seconds_since(t) * 1e6;
        const auto interval = algorithm::cmaes::Parameters::make(1000, 24, false).eigen_interval;
        std::printf("cmaes_us_n1000_full %.1f\n", per_gen);
        std::printf("eigen_us_n1000 %.1f\n", eigen_us);
        std::printf("eigen_share_n1000 %.3f\n", eigen_us / static_cast<double>(interval) / per_gen);
    }
    std::printf("evals_sphere %.0f\n", median_evaluations(sphere));
    std::printf("evals_ellipsoid %.0f\n", median_evaluations(ellipsoid));
    std::printf("evals_rosenbrock %.0f\n", median_evaluations(rosenbrock));
    {
        auto p = proven(algorithm::pso::PsoBuilder(box(10), fitness::Objective::Minimize)
                            .population_size(40)
                            .seed(1)
                            .build(),
                        "pso");
        const auto t = Clock::now();
        for (int g = 0; g < 20000; ++g) step(p, sphere);
        std::printf("pso_us_pop40_n10 %.3f\n", seconds_since(t) / 20000 * 1e6);
    }
    {
        auto e = proven(algorithm::es::EsBuilder(box(10), fitness::Objective::Minimize)
                            .parents(5)
                            .offspring(35)
                            .seed(1)
                            .build(),
                        "es");
        const auto t = Clock::now();
        for (int g = 0; g < 20000; ++g) step(e, sphere);
        std::printf("es_us_5_35_n10 %.3f\n", seconds_since(t) / 20000 * 1e6);
    }
    {
        // Beside DEAP's (mu, lambda) loop: 15 parents, 100 children, two-parent
        // blend, a step per gene, 200 generations; best of five runs.
        double best = INFINITY;
        for (int run = 0; run < 5; ++run) {
            auto e = proven(algorithm::es::EsBuilder(box(10), fitness::Objective::Minimize)
                                .parents(15)
                                .offspring(100)
                                .recombination(algorithm::es::Recombination::Intermediate, 2)
                                .step_sizes(algorithm::es::StepSizes::PerGene)
                                .seed(static_cast<std::uint64_t>(run + 1))
                                .build(),
                            "es");
            const auto t = Clock::now();
            for (int g = 0; g < 200; ++g) step(e, sphere);
            best = std::min(best, seconds_since(t) / 200 * 1e6);
        }
        std::printf("es_us_15_100_n10 %.3f\n", best);
    }
    // Breeding on every thread against one, lambda 1,000 on 10,000 genes:
    // the time of the asks only (the tells sort and select on one thread).
    auto ask_seconds = [](auto make) {
        auto a = make();
        step(a, sphere);
        double total = 0.0;
        for (int g = 0; g < 3; ++g) {
            const auto t = Clock::now();
            auto c = a.ask();
            total += seconds_since(t);
            std::vector<fitness::Fitness> values(c.size(), fitness::Fitness::unchecked(1.0, 0.0));
            (void)a.tell(values);
        }
        return total / 3;
    };
    for (bool parallel : {false, true}) {
        const double es_s = ask_seconds([&] {
            return proven(algorithm::es::EsBuilder(box(10000), fitness::Objective::Minimize)
                              .parents(10)
                              .offspring(1000)
                              .seed(1)
                              .parallel_breeding(parallel)
                              .build(),
                          "es");
        });
        const double open_s = ask_seconds([&] {
            return proven(algorithm::open_es::OpenEsBuilder(box(10000), fitness::Objective::Minimize)
                              .population_size(1000)
                              .seed(1)
                              .parallel_breeding(parallel)
                              .build(),
                          "open_es");
        });
        std::printf("es_breed_ms_%s %.1f\n", parallel ? "parallel" : "sequential", es_s * 1e3);
        std::printf("open_es_sample_ms_%s %.1f\n", parallel ? "parallel" : "sequential", open_s * 1e3);
    }
    return 0;
}
