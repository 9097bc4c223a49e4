#pragma once
// Pieces the evolutionary multi-objective records share: the initial
// population a builder makes, and the checks of a state read back that look
// at its members. Included by the files that instantiate those records.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "error.hpp"
#include "multi/breed.hpp"
#include "rng.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::record {

template <class G>
using Member = breed::Member<G>;

// The start of a built record: the seed used, the stream after the random
// genomes, and the unevaluated initial population.
template <class G>
struct Start {
    std::uint64_t seed = 0;
    rng::StreamRng rng = rng::StreamRng::seed_from_u64(0);
    std::vector<Member<G>> members;
};

// At most `n` initial genomes, each checked by the representation; only
// then the seed (from entropy when none is given) and n - k random genomes
// after the k given ones.
template <class R>
Result<Start<typename R::Genome>> start(const R& representation,
                                        std::vector<typename R::Genome> initial, std::uint64_t n,
                                        std::optional<std::uint64_t> seed) {
    using Genome = typename R::Genome;
    const std::size_t k = initial.size();
    if (k > n) {
        return fail(error::invalid_setting(
            "initial_genomes", text::fill("at most the population size {}, got {}", n, k)));
    }
    for (const Genome& g : initial) {
        if (auto ok = representation.validate(g); !ok) return fail(std::move(ok.error()));
    }
    const std::uint64_t used = seed ? *seed : rng::StreamRng::from_entropy().next_u64();
    Start<Genome> s{used, rng::StreamRng::seed_from_u64(used), {}};
    s.members.reserve(n);
    for (Genome& g : initial) s.members.push_back(Member<Genome>::unevaluated(std::move(g)));
    while (s.members.size() < n) {
        s.members.push_back(Member<Genome>::unevaluated(representation.random_genome(s.rng)));
    }
    return s;
}

// Every genome of the representation, every score of m objectives.
template <class R>
bool members_fit(const R& representation, std::span<const Member<typename R::Genome>> list,
                 std::size_t m) {
    for (const auto& x : list) {
        if (!representation.validate(x.genome)) return false;
        if (x.fitness && x.fitness->size() != m) return false;
    }
    return true;
}

// A front as a step leaves it: at most `bound` scored members of distinct genomes.
template <class G>
bool sound_front(std::span<const Member<G>> front, std::size_t bound) {
    if (front.size() > bound) return false;
    breed::DigestTable seen;
    seen.reset(front.size());
    for (std::size_t i = 0; i < front.size(); ++i) {
        const Member<G>& f = front[i];
        if (!f.fitness) return false;
        if (!seen.insert(breed::genome_digest<G>(f.genome), i)) {
            for (std::size_t j = 0; j < i; ++j) {
                if (front[j].genome == f.genome) return false;
            }
        }
    }
    return true;
}

// Positions strictly rising, each below `bound`.
inline bool rising_below(std::span<const std::size_t> positions, std::size_t bound) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] >= bound) return false;
        if (i > 0 && positions[i] <= positions[i - 1]) return false;
    }
    return true;
}

// Whether two records share their settings: variation (samplers included),
// senses, population size and both rates to the bit.
template <class S>
bool same_settings(const S& a, const S& b) {
    return a.variation == b.variation && a.senses == b.senses &&
           a.population_size == b.population_size &&
           std::bit_cast<std::uint64_t>(a.crossover_rate) ==
               std::bit_cast<std::uint64_t>(b.crossover_rate) &&
           std::bit_cast<std::uint64_t>(a.mutation_rate) ==
               std::bit_cast<std::uint64_t>(b.mutation_rate);
}

}  // namespace brenvald::multi::record
