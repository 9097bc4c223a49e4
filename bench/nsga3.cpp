// NSGA-III on DTLZ2 through the multi-objective engine with the library's
// native DTLZ2: 3 objectives (12 variables, 91 directions of 12 divisions,
// population 92, 250 generations) and 5 objectives (14 variables, 210
// directions of 6 divisions, population 212, 350 generations); SBX eta 30 at
// rate 1.0, polynomial mutation eta 20 at 1/n per gene. Per seed the wall time
// of the whole run (build included), best of three, and the IGD of the final
// front against the directions scaled to unit length (DTLZ2's front there).
// Built with -DBRENVALD_BENCH=ON; bench/nsga3.py runs it beside pymoo and pygmo.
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
#include "methods/nsga3/algorithm.hpp"
#include "multi/problems/dtlz.hpp"
#include "operator/mutate.hpp"

using namespace brenvald;
using genome::real::Real;
using genome::real::Reals;
using Clock = std::chrono::steady_clock;
using Algo = multi::nsga3::Nsga3<Real, op::RealCrossover, op::RealMutation>;

namespace {

// The simplex lattice of m objectives with h divisions, row after row.
void lattice(std::size_t m, std::size_t h, std::size_t k, std::size_t left,
             std::vector<std::size_t>& c, std::vector<double>& out) {
    if (k + 1 == m) {
        c[k] = left;
        for (std::size_t i = 0; i < m; ++i) out.push_back(double(c[i]) / double(h));
        return;
    }
    for (std::size_t v = left + 1; v-- > 0;) {
        c[k] = v;
        lattice(m, h, k + 1, left - v, c, out);
    }
}

struct Case {
    std::size_t m, h, population, generations;
};

struct Outcome {
    double seconds = 0.0;
    double igd = 0.0;
};

Outcome run(const Case& c, const std::vector<double>& directions,
            const std::vector<double>& front, std::uint64_t seed) {
    const auto start = Clock::now();
    const std::size_t n = c.m + 9;
    const std::vector<fitness::Objective> senses(c.m, fitness::Objective::Minimize);
    auto algorithm =
        multi::nsga3::Nsga3Builder<Real, op::RealCrossover, op::RealMutation>(
            *Real::uniform(n, {0.0, 1.0}), op::crossover::SimulatedBinaryCrossover{30.0},
            *op::mutate::PolynomialMutation::per_gene(1.0 / double(n), 20.0), senses)
            .reference_directions(directions)
            .population_size(c.population)
            .seed(seed)
            .build();
    if (!algorithm) std::abort();
    std::shared_ptr<const multi::problems::DynMultiProblem> problem =
        multi::problems::try_boxed(multi::problems::dtlz::Dtlz2(c.m, n), c.m);
    auto engine = multi::engine::MultiEngine<Reals>(
                      std::make_unique<Algo>(std::move(*algorithm)),
                      std::make_unique<multi::problems::ProblemFitness>(problem))
                      .stop_when(engine::stop::Stop::generations(c.generations));
    auto end = engine.run();
    if (!end) std::abort();
    Outcome o;
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> points;
    for (const auto& f : end->front) {
        for (std::size_t k = 0; k < c.m; ++k) points.push_back((*f.fitness)[k]);
    }
    o.igd = multi::indicator::igd(points, front, c.m);
    return o;
}

}  // namespace

int main() {
    const Case cases[] = {{3, 12, 92, 250}, {5, 6, 212, 350}};
    for (const Case& c : cases) {
        std::vector<double> directions;
        std::vector<std::size_t> counts(c.m, 0);
        lattice(c.m, c.h, 0, c.h, counts, directions);
        std::vector<double> front = directions;
        for (std::size_t j = 0; j < front.size(); j += c.m) {
            double s = 0.0;
            for (std::size_t k = 0; k < c.m; ++k) s += front[j + k] * front[j + k];
            for (std::size_t k = 0; k < c.m; ++k) front[j + k] /= std::sqrt(s);
        }
        run(c, directions, front, 1);  // warm-up
        for (std::uint64_t seed = 1; seed <= 10; ++seed) {
            Outcome best{1e300, 0.0};
            for (int r = 0; r < 3; ++r) {
                Outcome o = run(c, directions, front, seed);
                if (o.seconds < best.seconds) best = o;
            }
            std::printf("m%zu_seconds_%llu %.6f\n", c.m, static_cast<unsigned long long>(seed),
                        best.seconds);
            std::printf("m%zu_igd_%llu %.10f\n", c.m, static_cast<unsigned long long>(seed),
                        best.igd);
        }
    }
    return 0;
}
