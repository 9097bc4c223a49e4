#pragma once
// A genome with its evaluation and its age.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fitness.hpp"

namespace brenvald::individual {

// E is fitness::Fitness in single-objective code and the multi-objective
// Scores elsewhere. Fields in saved-state order. Moving an individual moves
// its genome's storage; the algorithms raise `age`, nothing here does.
template <class G, class E = fitness::Fitness>
struct Individual {
    using Genome = G;
    using Evaluation = E;

    G genome;
    std::optional<E> fitness;  // absent until evaluated
    std::uint32_t age = 0;

    // Unevaluated, age 0.
    explicit Individual(G g) : genome(std::move(g)) {}
    Individual(G g, std::optional<E> f, std::uint32_t a)
        : genome(std::move(g)), fitness(std::move(f)), age(a) {}

    static Individual unevaluated(G g) { return Individual(std::move(g)); }

    // Gives the genome back so that its storage can serve the next offspring.
    G into_genome() && { return std::move(genome); }

    bool is_evaluated() const { return fitness.has_value(); }

    // Copying: the copy gets its own genome storage sized to the source.
    Individual(const Individual&) = default;
    Individual(Individual&&) noexcept = default;
    Individual& operator=(Individual&&) noexcept = default;
    // Copying into an existing individual reuses the target's genome storage
    // when its capacity suffices.
    Individual& operator=(const Individual&) = default;
    void copy_from(const Individual& other) { *this = other; }

    // Needs == on G and E; Fitness compares bitwise.
    friend bool operator==(const Individual&, const Individual&) = default;
};

// A new vector of exactly the slice's length, a copy of each individual.
template <class G, class E>
std::vector<Individual<G, E>> copy_slice(std::span<const Individual<G, E>> slice) {
    return std::vector<Individual<G, E>>(slice.begin(), slice.end());
}

}  // namespace brenvald::individual
