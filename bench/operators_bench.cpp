// Throughput of the hot-loop operators, one line per case: "name ops_per_second".
// Built only with -DBRENVALD_BENCH=ON; bench/operators.py runs it beside DEAP.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fitness.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "individual.hpp"
#include "operator/crossover.hpp"
#include "operator/mutate.hpp"
#include "operator/permutation.hpp"
#include "operator/select.hpp"
#include "rng.hpp"

using namespace brenvald;
using Clock = std::chrono::steady_clock;

namespace {

volatile std::uint64_t sink = 0;

// Best of five rounds of at least 0.2 s each, in calls per second.
template <class F>
double rate(F&& call) {
    double best = 0.0;
    for (int round = 0; round < 5; ++round) {
        std::uint64_t calls = 0;
        const auto start = Clock::now();
        double elapsed = 0.0;
        do {
            for (int k = 0; k < 64; ++k) call();
            calls += 64;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.2);
        const double r = static_cast<double>(calls) / elapsed;
        if (r > best) best = r;
    }
    return best;
}

}  // namespace

int main() {
    rng::StreamRng rng = rng::StreamRng::seed_from_u64(1);

    // Tournament of 3 picking 1,000 parents from 1,000 individuals.
    {
        std::vector<individual::Individual<genome::real::Reals>> pop;
        for (int i = 0; i < 1000; ++i) {
            pop.emplace_back(genome::real::Reals(std::vector<double>(10, 0.0)),
                             *fitness::Fitness::of(rng.u53()), 0);
        }
        const op::select::Tournament t{3};
        std::printf("tournament %.1f\n", rate([&] {
                        auto picks = t.select(pop, fitness::Objective::Minimize, 1000, rng);
                        sink = sink + picks[0];
                    }));
    }

    const auto real = *genome::real::Real::uniform(100, {0.0, 1.0});
    // Simulated binary crossover of two 100-gene parents, eta 20.
    {
        auto a = real.random_genome(rng), b = real.random_genome(rng);
        const op::crossover::SimulatedBinaryCrossover sbx{20.0};
        std::printf("sbx %.1f\n", rate([&] {
                        sbx.crossover(real, a, b, rng);
                        sink = sink + static_cast<std::uint64_t>(a.genes[0] * 1e6);
                    }));
    }
    // Polynomial mutation of a 100-gene genome, eta 20, per-gene rates 1/100 and 1.
    for (double p : {0.01, 1.0}) {
        auto g = real.random_genome(rng);
        const auto pm = *op::mutate::PolynomialMutation::per_gene(p, 20.0);
        std::printf("polynomial_%g %.1f\n", p, rate([&] {
                        pm.mutate(real, g, rng);
                        sink = sink + static_cast<std::uint64_t>(g.genes[0] * 1e6);
                    }));
    }
    // Order crossover of two permutations of 1,000.
    {
        const auto perm = *genome::permutation::Permutation::make(1000);
        auto a = perm.random_genome(rng), b = perm.random_genome(rng);
        const op::permutation::OrderCrossover ox{};
        std::printf("order %.1f\n", rate([&] {
                        ox.crossover(perm, a, b, rng);
                        sink = sink + a[0];
                    }));
    }
    return 0;
}
