/*
 * Holds a run's configuration in protected members for a derived builder to read when it builds.
 * Setters work only on rvalues, and each moves the whole derived object into its result, so a
 * chain passes the settings from one temporary to the next. A named builder therefore needs
 * std::move, and the result must be kept.
 */
#pragma once
// The settings every evolutionary multi-objective builder takes, with their
// defaults and chained setters; the builder derives from it and adds build().
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "error.hpp"
#include "fitness.hpp"
#include "multi/scores.hpp"
#include "serial/codec.hpp"

namespace brenvald::multi::record {

template <class Derived, class R, class X, class Mu>
class BuilderSettings {
  public:
    using Genome = typename R::Genome;

    Derived population_size(std::uint64_t n) && {
        population_size_ = n;
        // self() yields an lvalue, so without std::move this would copy the builder, genomes
        // included.
        return std::move(self());
    }
    Derived seed(std::uint64_t s) && {
        seed_ = s;
        return std::move(self());
    }
    // Stored without a range check, so 1.5 is kept as given.
    Derived crossover_rate(double p) && {
        crossover_rate_ = p;
        return std::move(self());
    }
    Derived mutation_rate(double p) && {
        mutation_rate_ = p;
        return std::move(self());
    }
    Derived eliminate_duplicates(bool on) && {
        eliminate_duplicates_ = on;
        return std::move(self());
    }
    // A second call replaces the earlier list rather than appending to it.
    Derived initial_genomes(std::vector<Genome> genomes) && {
        initial_genomes_ = std::move(genomes);
        return std::move(self());
    }

  protected:
    // Rates 0.9 and 1.0, duplicates eliminated, no seed, no initial genomes.
    // 2 to 6 senses (a Bug otherwise).
    BuilderSettings(R representation, X crossover, Mu mutation,
                    std::span<const fitness::Objective> senses)
        : representation_(std::move(representation)),
          crossover_(std::move(crossover)),
          mutation_(std::move(mutation)) {
        expect(senses.size() >= scores::min_objectives && senses.size() <= scores::max_objectives,
               "a multi-objective algorithm takes 2 to 6 objectives");
        senses_ = serial::ArrayOwned<fitness::Objective>(senses);
    }

    // Valid only while Derived is the class that inherits from this instantiation.
    Derived& self() { return static_cast<Derived&>(*this); }

    R representation_;
    X crossover_;
    Mu mutation_;
    serial::ArrayOwned<fitness::Objective> senses_;
    // Empty until set, which keeps a missing size distinct from an explicit 0.
    std::optional<std::uint64_t> population_size_;
    std::optional<std::uint64_t> seed_;
    std::vector<Genome> initial_genomes_;
    double crossover_rate_ = 0.9;
    double mutation_rate_ = 1.0;
    bool eliminate_duplicates_ = true;
};

}  // namespace brenvald::multi::record
