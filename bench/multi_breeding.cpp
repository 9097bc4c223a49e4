// Time of one generation's breeding for the multi-objective algorithms, one
// line per case: "name seconds_per_call". Built only with -DBRENVALD_BENCH=ON;
// bench/multi_breeding.py runs it beside pymoo's mating step.
//
// 100 parents of 30 real genes in [0, 1]; 100 children by a crowded binary
// tournament, simulated binary crossover (rate 0.9, eta 15) and polynomial
// mutation (rate 1, per-gene rate 1/30, eta 20); the children's genomes go
// back to the spares after each call, as an algorithm's selection step would.
#include <tbb/global_control.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "multi/breed.hpp"
#include "rng.hpp"

using namespace brenvald;
using namespace brenvald::multi::breed;
using Clock = std::chrono::steady_clock;

namespace {

// Best of seven rounds of at least 0.2 s each, in seconds per call.
template <class F>
double seconds_per_call(F&& call) {
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
        std::uint64_t calls = 0;
        const auto start = Clock::now();
        double elapsed = 0.0;
        do {
            for (int k = 0; k < 16; ++k) call();
            calls += 16;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.2);
        const double t = elapsed / static_cast<double>(calls);
        if (t < best) best = t;
    }
    return best;
}

}  // namespace

int main() {
    constexpr std::size_t n = 100;
    constexpr std::size_t genes = 30;
    auto rng = rng::StreamRng::seed_from_u64(1);

    std::vector<Member<genome::real::Reals>> population;
    std::vector<std::uint64_t> ranks;
    std::vector<double> crowding;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> g(genes);
        for (auto& x : g) x = rng.u53();
        auto s = Scores::from_values(std::vector{rng.u53(), rng.u53()}).value();
        population.emplace_back(genome::real::Reals(std::move(g)), s, 0);
        ranks.push_back(rng.below(4));
        crowding.push_back(rng.u53());
    }
    auto tournament = [&](rng::StreamRng& s) {
        auto [i, j] = s.sample_pair(n);
        if (ranks[i] != ranks[j]) return ranks[i] < ranks[j] ? i : j;
        if (crowding[i] != crowding[j]) return crowding[i] > crowding[j] ? i : j;
        return s.coin() ? j : i;
    };
    auto mutation = op::mutate::PolynomialMutation::per_gene(1.0 / genes, 20.0).value();
    auto variation = RealVariation{genome::real::Real::uniform(genes, {0.0, 1.0}).value(),
                                   op::crossover::SimulatedBinaryCrossover{15.0}, mutation,
                                   rng::Chance(0.9), rng::Chance(1.0), true};

    Spares<genome::real::Reals> spares;
    std::vector<Member<genome::real::Reals>> children;
    auto breed_once = [&] {
        variation.breed(population, n, rng, tournament, children, spares);
        spares.put_back_all(std::move(children));
    };

    std::printf("breed %.9f\n", seconds_per_call(breed_once));
    {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        std::printf("breed_1_thread %.9f\n", seconds_per_call(breed_once));
    }
    variation.eliminate_duplicates = false;
    std::printf("breed_no_elimination %.9f\n", seconds_per_call(breed_once));
    {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        std::printf("breed_no_elimination_1_thread %.9f\n", seconds_per_call(breed_once));
    }

    // A few children of a large population: the filter hashes for 8 children
    // as for 9, instead of scanning the population for every child.
    {
        constexpr std::size_t big = 100000;
        std::vector<Member<genome::real::Reals>> many;
        for (std::size_t i = 0; i < big; ++i) {
            std::vector<double> g(genes);
            for (auto& x : g) x = rng.u53();
            many.emplace_back(genome::real::Reals(std::move(g)), std::nullopt, 0);
        }
        auto uniform = [&](rng::StreamRng& s) { return static_cast<std::size_t>(s.below(big)); };
        variation.eliminate_duplicates = true;
        for (std::size_t count : {8, 9}) {
            std::printf("breed_%zu_of_100000 %.9f\n", count, seconds_per_call([&] {
                            variation.breed(many, count, rng, uniform, children, spares);
                            spares.put_back_all(std::move(children));
                        }));
        }
    }

    std::vector<Member<genome::real::Reals>> front;
    std::printf("front_copy %.9f\n", seconds_per_call([&] {
                    distinct_into<genome::real::Reals>(front, population, Positions::range(0, n));
                }));
    return 0;
}
