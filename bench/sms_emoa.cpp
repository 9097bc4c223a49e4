// SMS-EMOA through the multi-objective engine on the built-in ZDT1 (30 genes,
// population 100) and DTLZ2 (3 objectives, 12 genes, population 91), 200
// generations each, offspring as many as the population; per seed the wall
// time of the whole run (build included) and the hypervolume of the final
// front (at 1.1 per axis). Then the thinning alone at 4 to 6 objectives, on
// points of the unit sphere's positive orthant: 200 to 100 at 4 and 5
// objectives, 100 to 50 at 6, with 1 thread and with all. Built with
// -DBRENVALD_BENCH=ON; bench/sms_emoa.py runs it beside pymoo and moocore.
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "multi/indicator.hpp"
#include "multi/problems/dtlz.hpp"
#include "multi/problems/problem.hpp"
#include "multi/problems/zdt.hpp"
#include "methods/sms_emoa/algorithm.hpp"
#include "operator/mutate.hpp"

using namespace brenvald;
using genome::real::Real;
using genome::real::Reals;
using Clock = std::chrono::steady_clock;
using Algo = multi::sms_emoa::SmsEmoa<Real, op::RealCrossover, op::RealMutation>;

namespace {

struct Outcome {
    double seconds = 0.0;
    double hypervolume = 0.0;
};

// The objective count and gene count come from the problem, so the same code serves both cases:
// the per-gene mutation rate is 1/30 for ZDT1 and 1/12 for DTLZ2.
Outcome run(std::shared_ptr<const multi::problems::DynMultiProblem> p, std::size_t population,
            std::uint64_t seed, std::uint64_t generations) {
    const auto start = Clock::now();
    const std::size_t m = p->objectives();
    const std::vector<fitness::Objective> senses(m, fitness::Objective::Minimize);
    const double genes = double(p->genes());
    auto algorithm =
        multi::sms_emoa::SmsEmoaBuilder<Real, op::RealCrossover, op::RealMutation>(
            p->real(), op::crossover::SimulatedBinaryCrossover{15.0},
            *op::mutate::PolynomialMutation::per_gene(1.0 / genes, 20.0), senses)
            .population_size(population)
            .seed(seed)
            .build();
    auto engine = multi::engine::MultiEngine<Reals>(
                      std::make_unique<Algo>(std::move(*algorithm)),
                      std::make_unique<multi::problems::ProblemFitness>(p))
                      .stop_when(engine::stop::Stop::generations(generations));
    // Both runs evaluate their genomes by the engine's sequential route.
    engine.set_parallel(false);
    auto end = engine.run();
    if (!end) std::abort();
    Outcome o;
    // Taken before the points are gathered, so the hypervolume calculation is not part of the
    // time.
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> points;
    for (const auto& f : end->front) {
        for (std::size_t k = 0; k < m; ++k) points.push_back((*f.fitness)[k]);
    }
    // One entry per objective; its length has to match senses and the row length of points.
    const std::vector<double> reference(m, 1.1);
    o.hypervolume = multi::indicator::hypervolume(points, reference, senses);
    return o;
}

// Draws n points and scales each to length 1. Under minimization no such point dominates a
// different one: being no larger on each axis and smaller on one would make it shorter. The whole
// set is therefore a single front.
std::vector<multi::scores::Scores> sphere(std::size_t n, std::size_t m, std::uint64_t seed) {
    rng::StreamRng g = rng::StreamRng::seed_from_u64(seed);
    std::vector<multi::scores::Scores> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> v(m);
        double norm = 0.0;
        for (double& x : v) {
            // The small offset keeps each coordinate above zero, so norm cannot be 0 in the
            // division below.
            x = g.u53() + 1e-3;
            norm += x * x;
        }
        // norm holds the sum of squares, hence the root: (0.3, 0.4) has norm 0.25, is divided by
        // 0.5 and becomes (0.6, 0.8).
        for (double& x : v) x /= std::sqrt(norm);
        out.push_back(multi::scores::Scores::constrained(v, 0.0));
    }
    return out;
}

// Both seeds are fixed, so two calls with the same arguments thin the same points with a generator
// in the same state, and their times can be compared across thread limits. keep must not exceed n.
double thinning_seconds(std::size_t n, std::size_t m, std::size_t keep) {
    const auto s = sphere(n, m, 7);
    const std::vector<fitness::Objective> senses(m, fitness::Objective::Minimize);
    // The members are indices into s; all n points take part.
    std::vector<std::size_t> members(n);
    for (std::size_t i = 0; i < n; ++i) members[i] = i;
    rng::StreamRng r = rng::StreamRng::seed_from_u64(1);
    // The points are ready by now, but normalization is evaluated as an argument of thin and so
    // falls within the time.
    const auto start = Clock::now();
    const auto kept = multi::sms_emoa::thin(s, senses, multi::sms_emoa::normalization(s, senses),
                                            members, keep, r);
    // A result of the wrong size would make the time meaningless, so the program stops.
    if (kept.size() != keep) std::abort();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // An argument of any text turns this on; its content is not read. Only the thinning part below
    // looks at it.
    const bool quick = argc > 1;
    using multi::problems::Boxed;
    // Both problems are made once and shared by their runs through the pointer, so making them is
    // not in the times.
    const std::shared_ptr<const multi::problems::DynMultiProblem> zdt1 =
        std::make_shared<Boxed<multi::problems::zdt::Zdt1>>(multi::problems::zdt::Zdt1(30));
    const std::shared_ptr<const multi::problems::DynMultiProblem> dtlz2 =
        std::make_shared<Boxed<multi::problems::dtlz::Dtlz2>>(multi::problems::dtlz::Dtlz2(3, 12));
    struct Case {
        const char* name;
        std::shared_ptr<const multi::problems::DynMultiProblem> p;
        std::size_t population;
    };
    for (const Case& c : {Case{"zdt1", zdt1, 100}, Case{"dtlz2", dtlz2, 91}}) {
        // 20 generations are enough here, as the result is dropped.
        run(c.p, c.population, 1, 20);  // warm-up
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            const Outcome o = run(c.p, c.population, seed, 200);
            std::printf("%s_seconds_%llu %.6f\n", c.name, static_cast<unsigned long long>(seed),
                        o.seconds);
            std::printf("%s_hv_%llu %.10f\n", c.name, static_cast<unsigned long long>(seed),
                        o.hypervolume);
        }
    }
    struct Thin {
        std::size_t m, n, keep;
    };
    for (const Thin& t : {Thin{4, 200, 100}, Thin{5, 200, 100}, Thin{6, 100, 50}}) {
        // Leaves out the 6-objective case; those at 4 and 5 objectives still run.
        if (quick && t.m == 6) continue;
        // Declared outside the block because the value is printed after the thread limit has
        // ended.
        double one = 0.0;
        {
            // The limit lasts as long as this object. It has to be destroyed before the next
            // measurement, or that one would run on a single thread too.
            tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
            one = thinning_seconds(t.n, t.m, t.keep);
        }
        const double all = thinning_seconds(t.n, t.m, t.keep);
        // The label gives objectives, points and points kept, in that order: thin_4_200_100 thins
        // 200 points of 4 objectives to 100.
        std::printf("thin_%zu_%zu_%zu_seconds_1 %.6f\n", t.m, t.n, t.keep, one);
        std::printf("thin_%zu_%zu_%zu_seconds_all %.6f\n", t.m, t.n, t.keep, all);
    }
    return 0;
}
