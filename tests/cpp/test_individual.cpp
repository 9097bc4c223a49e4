/*
 * Checks how an individual, a genome with an optional fitness and an age, is built, copied, moved
 * out of and compared. Copies must own separate storage, while copy_from must write into the
 * buffer the target already holds, so the tests compare genome.data() pointers besides values. An
 * absent fitness means not yet evaluated, which differs from an evaluated but invalid one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "individual.hpp"

namespace test_individual {

using namespace brenvald;
using fitness::Fitness;
using individual::Individual;

namespace {

// value NaN: invalid; unevaluated: std::nullopt.
std::optional<Fitness> fit(double value, double violation = 0.0) {
    // NaN is the one double that differs from itself, so this catches it; the violation is then
    // ignored.
    if (value != value) return Fitness::invalid();
    return *Fitness::constrained(value, violation);
}

}  // namespace

TEST(Individual, MadeUnevaluated) {
    Individual<std::vector<double>> a(std::vector<double>{1.0, 2.0});
    EXPECT_FALSE(a.fitness.has_value());
    EXPECT_EQ(a.age, 0u);
    auto b = Individual<std::vector<double>>::unevaluated({3.0});
    EXPECT_FALSE(b.is_evaluated());
    const double* storage = a.genome.data();
    auto g = std::move(a).into_genome();
    EXPECT_EQ(g.data(), storage);  // moved, not copied
}

TEST(Individual, CopiesOwnStorage) {
    std::vector<double> genes;
    genes.reserve(10);
    genes = {1.0, 2.0, 3.0};
    Individual<std::vector<double>> a(genes, fit(1.5), 7);
    Individual<std::vector<double>> b = a;
    EXPECT_NE(b.genome.data(), a.genome.data());
    EXPECT_EQ(b.genome, a.genome);
    EXPECT_EQ(b.fitness, a.fitness);
    EXPECT_EQ(b.age, 7u);
    EXPECT_EQ(b, a);
    // Age takes part in equality: 7 against 8 is enough to make otherwise equal individuals
    // differ.
    b.age = 8;
    EXPECT_NE(b, a);
}

TEST(Individual, CopyIntoReusesStorage) {
    std::vector<double> big(8, 0.0);
    Individual<std::vector<double>> target(big, std::nullopt, 1);
    // The buffer holds eight genes, so the two-gene source fits and the address must not change.
    const double* storage = target.genome.data();
    Individual<std::vector<double>> src(std::vector<double>{4.0, 5.0}, fit(2.0, 0.5), 3);
    target.copy_from(src);
    EXPECT_EQ(target.genome.data(), storage);
    EXPECT_EQ(target.genome, (std::vector<double>{4.0, 5.0}));
    EXPECT_EQ(target.fitness, src.fitness);
    EXPECT_EQ(target.age, 3u);
    // A longer source makes it grow.
    Individual<std::vector<double>> longer(std::vector<double>(20, 1.0), std::nullopt, 0);
    target.copy_from(longer);
    EXPECT_EQ(target.genome.size(), 20u);
    EXPECT_FALSE(target.fitness.has_value());
}

TEST(Individual, CopySlice) {
    std::vector<Individual<std::vector<double>>> v;
    for (int i = 0; i < 5; ++i) v.emplace_back(std::vector<double>{double(i)}, fit(i), i);
    // Elements 1, 2 and 3 are taken, so part[i] holds gene and age i + 1.
    auto part =
        individual::copy_slice(std::span<const Individual<std::vector<double>>>(v).subspan(1, 3));
    ASSERT_EQ(part.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(part[i].genome[0], i + 1.0);
        EXPECT_EQ(part[i].age, std::uint32_t(i + 1));
    }
}

}  // namespace test_individual
