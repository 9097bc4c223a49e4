#pragma once
// Helpers of the tests of the multi-objective algorithms over real vectors:
// scores, the unit box, the usual operators, a small test problem, a step by
// hand, runs through the engine, and the decoding of a saved algorithm of M
// objectives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "fitness.hpp"
#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "multi/fitness_function.hpp"
#include "multi/problems/problem.hpp"
#include "multi/scores.hpp"
#include "operator/choice.hpp"
#include "parallel.hpp"
#include "rng.hpp"
#include "serial/core.hpp"
#include "serial_check.hpp"

namespace multi_check {

inline const double inf = std::numeric_limits<double>::infinity();
inline const double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr brenvald::fitness::Objective Min = brenvald::fitness::Objective::Minimize;
inline constexpr brenvald::fitness::Objective Max = brenvald::fitness::Objective::Maximize;

inline brenvald::multi::scores::Scores sc(std::vector<double> v, double violation = 0.0) {
    return *brenvald::multi::scores::Scores::try_constrained(v, violation);
}

inline brenvald::genome::real::Real unit(std::size_t n) {
    return *brenvald::genome::real::Real::uniform(n, {0.0, 1.0});
}

inline brenvald::op::RealCrossover sbx(double eta = 15) {
    return brenvald::op::crossover::SimulatedBinaryCrossover{eta};
}
inline brenvald::op::RealMutation pm(double rate, double eta = 20) {
    return *brenvald::op::mutate::PolynomialMutation::per_gene(rate, eta);
}

// A saved algorithm of m objectives read back; a record read leaves no byte.
template <class A>
brenvald::serial::Decoded<A> decode(const serial_check::Bytes& b, std::size_t m) {
    brenvald::serial::Reader r(b);
    r.set_objectives(m);
    auto a = brenvald::serial::read<A>(r);
    if (a) {
        EXPECT_TRUE(r.at_end());
    }
    return a;
}

// A saved algorithm reads back to the same bytes.
template <class A>
void expect_reads_back(const A& a) {
    const auto bytes = brenvald::serial::encode(a);
    auto back = decode<A>(bytes, a.objectives());
    ASSERT_TRUE(back);
    EXPECT_EQ(brenvald::serial::encode(*back), bytes);
}

// ZDT1 in 2 objectives; in 3 or more, a linear front over the first two
// genes, and each objective past the third is a gene plus g (going round the
// genes when they are fewer). Any NaN (genes outside [0, 1] in damaged
// records) gives the failed score.
inline brenvald::multi::scores::Scores problem(std::span<const double> x, std::size_t m) {
    double g = 0.0;
    if (m == 2) {
        for (std::size_t i = 1; i < x.size(); ++i) g += x[i];
        g = 1.0 + 9.0 * g / double(x.size() - 1);
        return brenvald::multi::scores::Scores::constrained(
            std::vector<double>{x[0], g * (1.0 - std::sqrt(x[0] / g))}, 0);
    }
    for (std::size_t i = 2; i < x.size(); ++i) g += (x[i] - 0.5) * (x[i] - 0.5);
    std::vector<double> f{x[0] * (1 + g), (1 - x[0]) * x[1] * (1 + g),
                          (1 - x[0]) * (1 - x[1]) * (1 + g)};
    while (f.size() < m) f.push_back(x[(f.size() - 1) % x.size()] + g);
    return brenvald::multi::scores::Scores::constrained(f, 0);
}

// The test problem of m objectives as a fitness function for the engine.
class Problem
    : public brenvald::multi::engine::MultiFitnessFunction<brenvald::genome::real::Reals> {
  public:
    explicit Problem(std::size_t m) : m_(m) {}
    brenvald::multi::engine::MultiValue evaluate(
        const brenvald::genome::real::Reals& g) const override {
        return brenvald::multi::engine::MultiValue::evaluated(problem(g.genes, m_));
    }

  private:
    std::size_t m_;
};

// The test problem as a built-in problem: no caller code runs, so a run
// allowed the pool scores each child where it is bred. A genome whose second
// gene passes 0.9 gives a NaN first objective (the failed score, told).
class NativeProblem
    : public brenvald::multi::engine::MultiFitnessFunction<brenvald::genome::real::Reals> {
  public:
    explicit NativeProblem(std::size_t m) : m_(m) {}
    brenvald::multi::engine::MultiValue evaluate(
        const brenvald::genome::real::Reals& g) const override {
        const brenvald::multi::scores::Scores s = problem(g.genes, m_);
        if (g.genes[1] <= 0.9) return brenvald::multi::engine::MultiValue::evaluated(s);
        std::vector<double> v(s.values().begin(), s.values().end());
        v[0] = std::numeric_limits<double>::quiet_NaN();
        return brenvald::multi::engine::MultiValue::of_scores(v);
    }
    bool needs_caller() const override { return false; }

  private:
    std::size_t m_;
};

// One generation by hand: ask, score the pending candidates, tell.
template <class A>
void step(A& a) {
    auto c = a.ask();
    std::vector<brenvald::multi::scores::Scores> s;
    for (std::size_t p = 0; p < c.size(); ++p) {
        s.push_back(problem(c.genome(p).genes, a.objectives()));
    }
    ASSERT_TRUE(a.tell(s));
}

// Rows of `genes` values evaluated on one thread and on eight give the same
// bits, and a row alone gives the bits it has in the batch.
inline void expect_rows_agree(const brenvald::multi::problems::DynMultiProblem& p,
                              std::span<const double> data, std::size_t genes) {
    const std::size_t n = data.size() / genes, m = p.objectives();
    std::vector<double> one(n * m), many(n * m), v1(n), v8(n);
    {
        brenvald::parallel::ThreadLimit c(1);
        p.evaluate_rows(data, genes, one, v1);
    }
    {
        brenvald::parallel::ThreadLimit c(8);
        p.evaluate_rows(data, genes, many, v8);
    }
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(double)), 0) << p.name();
    EXPECT_EQ(std::memcmp(v1.data(), v8.data(), v1.size() * sizeof(double)), 0) << p.name();
    const std::size_t r = n / 2;
    const auto alone = p.evaluate_genes(data.subspan(r * genes, genes));
    for (std::size_t j = 0; j < m; ++j) {
        EXPECT_EQ(std::memcmp(&alone.values()[j], &one[r * m + j], sizeof(double)), 0) << p.name();
    }
}

struct RunResult {
    serial_check::Bytes state;
    std::vector<brenvald::genome::real::Reals> front;
    std::uint64_t evaluations = 0;
};

// A run through the engine for so many generations, parallel unless told
// otherwise: the saved algorithm at the end, the front and the count of
// evaluations.
template <class A>
RunResult run_engine(
    std::unique_ptr<A> a,
    std::unique_ptr<brenvald::multi::engine::MultiFitnessFunction<brenvald::genome::real::Reals>>
        fitness,
    std::uint64_t generations, bool parallel = true) {
    auto engine = brenvald::multi::engine::MultiEngine<brenvald::genome::real::Reals>(
                      std::move(a), std::move(fitness))
                      .stop_when(brenvald::engine::stop::Stop::generations(generations));
    engine.set_parallel(parallel);
    auto end = engine.run();
    EXPECT_TRUE(end);
    RunResult r;
    r.state = brenvald::serial::encode(static_cast<const A&>(engine.algorithm()));
    for (const auto& f : end->front) r.front.push_back(f.genome);
    r.evaluations = end->evaluations;
    return r;
}

// Damaged copies of a saved algorithm that still read back make a record that
// steps soundly: each round changes one byte at random, reads it back with
// `read`, steps what reads back twice with `step`, and finds the population
// still of `size` members; most rounds must read back.
template <class Read, class Step, class Size>
void damaged_copies_step(const serial_check::Bytes& b, std::uint64_t seed, Read read, Step step,
                         Size size) {
    auto pick = brenvald::rng::StreamRng::seed_from_u64(seed);
    int stepped = 0;
    for (int round = 0; round < 3000; ++round) {
        serial_check::Bytes d = b;
        d[pick.below(d.size())] = static_cast<std::uint8_t>(pick.next_u64());
        auto back = read(d);
        if (!back) continue;
        ++stepped;
        step(*back);
        step(*back);
        EXPECT_EQ(back->population().size(), size(*back));
    }
    EXPECT_GT(stepped, 100);
}

}  // namespace multi_check
