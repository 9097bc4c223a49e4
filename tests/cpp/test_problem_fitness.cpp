/*
 * Checks that wrapping a problem as a fitness leaves its results unchanged. Text goes through the
 * parser to an owned problem, the adapter is built on it, and the same genomes are scored by the
 * problem itself, by the adapter one at a time and by the adapter in a batch. The problem's own
 * answer is the reference, mostly compared bit for bit. Gradients and constraint values travel
 * beside the score in slots that view vectors owned by the test, so those vectors must outlive the
 * calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "assemble/problem/config.hpp"
#include "assemble/problem/problem_fitness.hpp"

namespace test_problem_fitness {

using namespace brenvald;
using brenvald::assemble::problems::ProblemFitness;

namespace {

// Moves the problem out of the parsed result, so the caller becomes its owner. std::get throws
// std::bad_variant_access when the text describes a problem of another kind, so this helper suits
// only descriptions that parse to problems::Owned.
problems::Owned built(const std::string& text) {
    auto p = brenvald::assemble::problems::parse(text);
    EXPECT_TRUE(p) << text;
    return std::move(std::get<problems::Owned>(p->kind));
}

problems::Owned trid(std::size_t n) {
    return built("{\"type\": \"trid\", \"dimensions\": " + std::to_string(n) + "}");
}

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN equals another NaN with the same bytes.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(ProblemFitness, OneGenomeAndABatchAgree) {
    auto p = trid(3);
    ProblemFitness<genome::real::Reals> f(*p);
    EXPECT_TRUE(f.is_batch());
    std::vector<genome::real::Reals> genomes;
    for (int i = 0; i < 37; ++i) {
        genomes.emplace_back(std::vector<double>{0.25 * i, -1.5 + i, 3.0 - 0.5 * i});
    }
    // The pointers are taken once genomes has stopped growing; an emplace_back after this could
    // reallocate and leave them dangling.
    std::vector<const genome::real::Reals*> refs;
    for (const auto& g : genomes) refs.push_back(&g);
    const auto batch = f.evaluate_batch(refs);
    ASSERT_EQ(batch.size(), genomes.size());
    for (std::size_t i = 0; i < genomes.size(); ++i) {
        const auto one = f.evaluate(genomes[i]);
        const auto direct = p->evaluate(genomes[i]);
        EXPECT_EQ(one.kind, engine::Value::Kind::Ready);
        EXPECT_TRUE(same_bits(one.score, direct.value) && same_bits(batch[i].score, direct.value));
        EXPECT_TRUE(same_bits(one.violation, 0.0) && same_bits(batch[i].violation, 0.0));
    }
    EXPECT_TRUE(f.evaluate_batch({}).empty());
}

TEST(ProblemFitness, SelfAdaptiveGenomesPassTheirGenesOnly) {
    auto p = trid(2);
    ProblemFitness<genome::adaptive::AdaptiveReals> f(*p);
    genome::adaptive::AdaptiveReals g;
    g.genes = {4.0, 2.0};
    g.step = 0.5;
    // The step of 0.5 must not influence the score, which has to equal that of a plain genome
    // holding just 4.0 and 2.0.
    EXPECT_EQ(f.evaluate(g).score, p->evaluate(genome::real::Reals({4.0, 2.0})).value);
}

// What the problem supplies reaches the gradient-based methods through the
// run's fitness: the same provision, and the slots filled as the problem fills
// them, one genome at a time and row by row in a batch.
TEST(ProblemFitness, HandsOnTheProblemsGradientAndConstraintValues) {
    struct Case {
        std::string text;
        engine::Provided provided;
    };
    // The first number is how many constraint values the problem supplies, the second field
    // whether it supplies a gradient. Wrapped problems are expected to offer them too: rotated g24
    // has 2 constraint values, shifted rastrigin a gradient.
    const std::vector<Case> cases = {
        {"[\"rosenbrock\", 5]", {0, true, false}},
        {"[\"griewank\", 4]", {0, true, false}},
        {"{\"type\": \"shifted\", \"problem\": [\"rastrigin\", 3], \"seed\": 1}", {0, true, false}},
        {"{\"type\": \"rotated\", \"problem\": [\"levy\", 4], \"seed\": 2}", {0, true, false}},
        {"[\"step\", 3]", {0, false, false}},
        {"[\"g07\"]", {8, false, false}},
        {"{\"type\": \"rotated\", \"problem\": [\"g24\"], \"seed\": 3}", {2, false, false}},
        {"[\"welded_beam\"]", {7, false, false}},
        {"{\"type\": \"g05\"}", {0, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = built(c.text);
        ProblemFitness<genome::real::Reals> f(*p);
        ASSERT_EQ(f.provides(), c.provided);
        const std::size_t n = p->genes(), m = c.provided.constraints;
        std::vector<genome::real::Reals> genomes;
        for (int k = 0; k < 3; ++k) {
            std::vector<double> x(n);
            for (std::size_t i = 0; i < n; ++i) {
                const auto r = p->gene_bounds(i);
                // A point inside the range that differs by genome and gene. With bounds -10 and
                // 10, k = 1 and i = 2, the fraction is 0.2 + 0.05 + 0.14 = 0.39, which gives -2.2.
                x[i] = r.lo + (r.hi - r.lo) * (0.2 + 0.05 * k + 0.07 * static_cast<double>(i));
            }
            genomes.emplace_back(std::move(x));
        }
        // Row-major: genome k has n gradient entries from k * n and m constraint values from k *
        // m, so with n = 5 the third gradient starts at 10.
        std::vector<double> gradients(3 * n), values(3 * m);
        const engine::extras::BatchExtras batch{
            c.provided.gradient ? engine::extras::Slice(gradients) : std::nullopt,
            m > 0 ? engine::extras::Slice(values) : std::nullopt, std::nullopt, n, m};
        std::vector<const genome::real::Reals*> refs;
        for (const auto& g : genomes) refs.push_back(&g);
        const auto got = f.evaluate_batch_with(refs, batch);
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            std::vector<double> gradient(n), constraint(m);
            engine::extras::Extras own;
            if (c.provided.gradient) own.gradient = std::span<double>(gradient);
            if (m > 0) own.constraint_values = std::span<double>(constraint);
            const auto direct = p->evaluate_with(genomes[k], own);
            const auto one = f.evaluate_with(genomes[k], batch.get(k));
            for (const auto& v : {got[k], one}) {
                EXPECT_EQ(v.kind, engine::Value::Kind::Ready);
                EXPECT_TRUE(same_bits(v.score, direct.value));
                EXPECT_TRUE(same_bits(v.violation, direct.violation));
            }
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_TRUE(same_bits(gradients[k * n + i], gradient[i])) << k << " " << i;
            }
            if (c.provided.gradient) {
                // A count of n would mean zeros throughout, which is also what two unwritten
                // vectors would show.
                EXPECT_NE(std::count(gradient.begin(), gradient.end(), 0.0), static_cast<long>(n));
            }
            const auto record = p->constraints(genomes[k]).inequalities;
            for (std::size_t j = 0; j < m; ++j) {
                EXPECT_TRUE(same_bits(values[k * m + j], record[j])) << k << " " << j;
            }
        }
    }
}

TEST(ProblemFitness, RosenbrocksGradientAtTheOrigin) {
    auto p = built("[\"rosenbrock\", 2]");
    const ProblemFitness<genome::real::Reals> f(*p);
    // Prefilled with 7.0 so that the expected 0.0 proves a write. Rosenbrock's slopes at the
    // origin are -2(1 - 0) = -2 and 200(0 - 0) = 0.
    std::vector<double> g(2, 7.0);
    const engine::extras::Extras slots{std::span<double>(g), std::nullopt, std::nullopt};
    const auto v = f.evaluate_with(genome::real::Reals({0.0, 0.0}), slots);
    EXPECT_EQ(v.score, 1.0);
    EXPECT_EQ(g, (std::vector<double>{-2.0, 0.0}));
}

TEST(ProblemFitness, SelfAdaptiveGenomesWriteNoExtras) {
    auto p = built("[\"sphere\", 2]");
    ProblemFitness<genome::adaptive::AdaptiveReals> f(*p);
    EXPECT_EQ(f.provides(), p->provides());
    genome::adaptive::AdaptiveReals a;
    a.genes = {4.0, 2.0};
    a.step = 0.5;
    std::vector<double> g(2, 0.0);
    const engine::extras::Extras slots{std::span<double>(g), std::nullopt, std::nullopt};
    const auto v = f.evaluate_with(a, slots);
    EXPECT_EQ(v.score, 20.0);
    // The sphere's gradient at (4, 2) would be (8, 4); the slot keeps its zeros although
    // provides() matches the problem's.
    EXPECT_EQ(g, (std::vector<double>{0.0, 0.0}));
}

TEST(ProblemFitness, IntegerProblemsEvaluateOneGenomeAtATime) {
    auto p = brenvald::assemble::problems::gear_train();
    brenvald::assemble::problems::IntegerProblemFitness f(*p);
    EXPECT_FALSE(f.is_batch());
    const genome::integer::Integers g(std::vector<std::int64_t>{16, 19, 43, 49});
    const auto v = f.evaluate(g);
    EXPECT_EQ(v.kind, engine::Value::Kind::Ready);
    EXPECT_TRUE(same_bits(v.score, p->evaluate(g).value));
    // The squared gear ratio error: (1/6.931 - 16 * 19 / (43 * 49))^2, about (1.64e-6)^2.
    EXPECT_EQ(v.score, 2.7008571488865134e-12);
}

}  // namespace test_problem_fitness
