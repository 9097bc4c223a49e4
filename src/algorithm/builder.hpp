#pragma once
// What the builders of the algorithms share: consuming setters that store a
// value without checking it (the builder's `build` checks), and the checks
// and steps of `build` that several make alike.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "fitness.hpp"
#include "population.hpp"
#include "rng.hpp"
#include "text/fill.hpp"

namespace brenvald::algorithm {

// The largest population, offspring count or sample size a builder takes.
inline constexpr std::uint64_t SIZE_LIMIT = std::uint64_t{1} << 24;

// Self is the builder.
template <class Self>
class Builder {
  protected:
    template <class F, class V>
    Self&& set(F& field, V&& v) {
        field = std::forward<V>(v);
        return std::move(static_cast<Self&>(*this));
    }
};

// A builder that takes a seed; without one, `build` draws one from the
// system's entropy.
template <class Self>
class SeededBuilder : public Builder<Self> {
  public:
    Self&& seed(std::uint64_t s) && { return this->set(seed_, s); }

  protected:
    std::optional<std::uint64_t> seed_;
};

// A seeded builder that starts from a representation and a direction.
template <class Self, class R>
class RepresentationBuilder : public SeededBuilder<Self> {
  public:
    RepresentationBuilder(R representation, fitness::Objective objective)
        : representation_(std::move(representation)), objective_(objective) {}

  protected:
    R representation_;
    fitness::Objective objective_;
};

// The seed given, or one drawn from the system's entropy.
inline std::uint64_t seed_or_entropy(const std::optional<std::uint64_t>& seed) {
    return seed ? *seed : rng::StreamRng::from_entropy().next_u64();
}

// The seed of a run and the generator it starts, for the algorithms that
// draw from one stream.
class Seeded {
  public:
    std::uint64_t seed() const { return seed_; }
    const rng::StreamRng& rng() const { return rng_; }

  protected:
    // The seed given, or one from the system's entropy; the generator
    // starts from it.
    void reseed(const std::optional<std::uint64_t>& seed) {
        seed_ = seed_or_entropy(seed);
        rng_ = rng::StreamRng::seed_from_u64(seed_);
    }

    std::uint64_t seed_ = 0;
    rng::StreamRng rng_ = rng::StreamRng::seed_from_u64(0);
};

// A given start, a genome that opens a run, checked against the representation:
// its error when it refuses the genome. Every check of a given start (the
// builders', and the settings' rows before a run is built) comes here.
template <class R, class G>
Status check_start(const R& representation, const G& genome) {
    return representation.validate(genome);
}

// The representation's error for the first of `genomes` it refuses.
template <class R, class G>
Status check_starts(const R& representation, const std::vector<G>& genomes) {
    for (const G& g : genomes) {
        if (auto s = check_start(representation, g); !s) return fail(std::move(s.error()));
    }
    return {};
}

// InvalidSetting "initial_genomes" when there are more than `limit` of them
// (`too_many` takes the limit and the count), else the representation's
// error for the first genome it refuses.
template <class R, class G>
Status check_initial_genomes(
    const R& representation, const std::vector<G>& genomes, std::uint64_t limit,
    std::string_view too_many = "at most the population size {}, got {}") {
    if (genomes.size() > limit) {
        return fail(
            error::invalid_setting("initial_genomes", text::fill(too_many, limit, genomes.size())));
    }
    return check_starts(representation, genomes);
}

// The representation's error for the initial genome, when there is one.
template <class R, class G>
Status check_initial_genome(const R& representation, const std::optional<G>& genome) {
    if (genome) return check_start(representation, *genome);
    return {};
}

// A run-time change: `change` applies to a copy of `value`, which replaces
// it when its `validate()` accepts it; nothing changes otherwise.
template <class T, class F>
Status change_checked(T& value, F&& change) {
    T copy = value;
    change(copy);
    if (auto s = copy.validate(); !s) return s;
    value = std::move(copy);
    return {};
}

// The given genomes (moved out), then random ones up to n.
template <class R, class G>
void fill_population(population::Population<G>& population, std::vector<G>& genomes,
                     const R& representation, std::uint64_t n, rng::StreamRng& rng) {
    population.individuals.reserve(n);
    for (G& g : genomes) population.individuals.emplace_back(std::move(g));
    while (population.size() < n) {
        population.individuals.emplace_back(representation.random_genome(rng));
    }
}

}  // namespace brenvald::algorithm
