#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/problem_config.hpp"
#include "core/problem_fitness.hpp"

using namespace brenvald;
using binding::problems::ProblemFitness;

namespace {

problems::Owned trid(std::size_t n) {
    auto p = binding::problems::parse("{\"type\": \"trid\", \"dimensions\": " + std::to_string(n) +
                                      "}");
    EXPECT_TRUE(p);
    return std::move(std::get<problems::Owned>(p->kind));
}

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
    EXPECT_EQ(f.evaluate(g).score, p->evaluate(genome::real::Reals({4.0, 2.0})).value);
}

TEST(ProblemFitness, IntegerProblemsEvaluateOneGenomeAtATime) {
    auto p = binding::problems::gear_train();
    binding::problems::IntegerProblemFitness f(*p);
    EXPECT_FALSE(f.is_batch());
    const genome::integer::Integers g(std::vector<std::int64_t>{16, 19, 43, 49});
    const auto v = f.evaluate(g);
    EXPECT_EQ(v.kind, engine::Value::Kind::Ready);
    EXPECT_TRUE(same_bits(v.score, p->evaluate(g).value));
    EXPECT_EQ(v.score, 2.7008571488865134e-12);
}
