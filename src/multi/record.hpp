#pragma once
// Steps that the (mu + lambda) multi-objective records share: the ask of an
// initial population or of bred children, the merged list of a later tell and
// the settling of its survivors, the rebuilt front with its gain test, the
// initial population of a builder, and the checks of a state read back.
//
// The templates take the record's state S by its field names (population,
// children, pending, front, discarded, initialized, asked, generation,
// last_improvement, senses, variation); they are included only by the
// algorithms' *_impl.hpp files.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/candidates.hpp"
#include "error.hpp"
#include "multi/breed.hpp"
#include "multi/pareto.hpp"
#include "multi/scores.hpp"
#include "rng.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::record {

using breed::Member;
using scores::Scores;

// Two distinct members of n (n >= 2) for a binary tournament: one bounded
// draw below n for the first, then one below n - 1 for the second.
struct Contenders {
    std::size_t first = 0;
    std::size_t second = 0;
};
Contenders contenders(std::size_t n, rng::StreamRng& rng);

// Positions strictly rising, each below `bound`.
bool rising_below(std::span<const std::size_t> positions, std::size_t bound);

// The checks of a state read back that its ask/tell cycle relies on: n
// parents; `bred` children exactly while an initialized state is asked, none
// otherwise; pending positions rising below `bound`; before the first tell an
// asked state pending 0..n-1 (that tell scores member i with score i); the
// last improvement not ahead of the generation.
struct Cycle {
    std::size_t n = 0;
    std::size_t population = 0;
    std::size_t bred = 0;
    std::size_t children = 0;
    std::span<const std::size_t> pending;
    std::size_t bound = 0;
    bool initialized = false;
    bool asked = false;
    std::uint64_t generation = 0;
    std::uint64_t last_improvement = 0;
};
bool cycle_sound(const Cycle& c);

// The scores of each member, the failed score of m objectives for one without.
template <class G>
void score_list(std::span<const Member<G>> members, std::size_t m, std::vector<Scores>& out) {
    const Scores failed = Scores::failed(m);
    out.clear();
    out.reserve(members.size());
    for (const Member<G>& x : members) out.push_back(x.fitness ? *x.fitness : failed);
}

// The first ask hands out the whole population, later ones the children that
// `breed()` makes, with the positions of those without scores; an ask
// repeated before tell returns the same view and breeds nothing.
template <class S, class F>
auto ask(S& s, F&& breed) -> ::brenvald::algorithm::Candidates<typename S::Genome, Scores> {
    using C = ::brenvald::algorithm::Candidates<typename S::Genome, Scores>;
    if (s.asked) {
        if (s.initialized) return C(s.children, s.pending);
        return C(s.population.individuals, s.pending);
    }
    s.pending.clear();
    if (!s.initialized) {
        s.pending.resize(s.population.size());
        for (std::size_t i = 0; i < s.pending.size(); ++i) s.pending[i] = i;
        s.asked = true;
        return C(s.population.individuals, s.pending);
    }
    breed();
    for (std::size_t i = 0; i < s.children.size(); ++i) {
        if (!s.children[i].fitness) s.pending.push_back(i);
    }
    s.asked = true;
    return C(s.children, s.pending);
}

// The checks every tell makes before it changes anything.
template <class S>
Status check_tell(const S& s, std::span<const Scores> scores) {
    if (!s.asked) return fail(error::TellWithoutAsk{});
    if (scores.size() != s.pending.size()) {
        return fail(error::FitnessCount{s.pending.size(), scores.size()});
    }
    for (const Scores& x : scores) {
        if (x.size() != s.senses.size()) {
            throw Bug(text::fill("a score of {} objectives told to an algorithm of {}", x.size(),
                                 s.senses.size()));
        }
    }
    return {};
}

// A later tell's start: the pending children take their scores, the
// generation counts, and the parents then the children are moved into
// `merged`. Returns the number of parents.
template <class S>
std::size_t merge(S& s, std::span<const Scores> scores,
                  std::vector<Member<typename S::Genome>>& merged) {
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const std::size_t p = s.pending[i];
        expect(p < s.children.size(), "a pending position names a child");
        s.children[p].fitness = scores[i];
    }
    s.generation += 1;
    merged.clear();
    merged.reserve(s.population.size() + s.children.size());
    const std::size_t parents = s.population.size();
    for (auto& m : s.population.individuals) merged.push_back(std::move(m));
    for (auto& m : s.children) merged.push_back(std::move(m));
    s.population.individuals.clear();
    s.children.clear();
    return parents;
}

// A later tell's end: the former discarded go to the spares, the children
// not taken become the discarded, the survivors (merged positions, in order)
// become the population with the parents one generation older (saturating),
// and the parents not taken go to the spares.
template <class S>
void settle(S& s, std::vector<Member<typename S::Genome>>& merged, std::size_t parents,
            std::span<const std::size_t> survivors, breed::Spares<typename S::Genome>& spares) {
    std::vector<bool> taken(merged.size(), false);
    for (std::size_t i : survivors) taken[i] = true;
    spares.put_back_all(std::move(s.discarded));
    for (std::size_t i = parents; i < merged.size(); ++i) {
        if (!taken[i]) s.discarded.push_back(std::move(merged[i]));
    }
    s.population.individuals.reserve(survivors.size());
    for (std::size_t i : survivors) {
        auto& m = merged[i];
        if (i < parents && m.age != std::numeric_limits<std::uint32_t>::max()) ++m.age;
        s.population.individuals.push_back(std::move(m));
    }
    for (std::size_t i = 0; i < parents; ++i) {
        if (!taken[i]) spares.put_back(std::move(merged[i]).into_genome());
    }
    merged.clear();
}

// The front rebuilt from the population members at `positions` (distinct
// genomes, in order); a gain over the former front sets the last improvement
// to the generation. The two score lists are work storage.
template <class S>
void refresh_front(S& s, const breed::Positions& positions, std::vector<Scores>& former,
                   std::vector<Scores>& now) {
    using G = typename S::Genome;
    const std::size_t m = s.senses.size();
    score_list<G>(s.front, m, former);
    breed::distinct_into<G>(s.front, s.population.individuals, positions);
    score_list<G>(s.front, m, now);
    if (pareto::gains(now, former, s.senses.items())) s.last_improvement = s.generation;
}

// A builder's initial population, after its own checks: at most n initial
// genomes, each valid for the representation; only then the seed (from
// entropy when none is set), its stream, and random genomes after the given
// ones.
template <class R>
struct Start {
    std::uint64_t seed = 0;
    rng::StreamRng rng = rng::StreamRng::seed_from_u64(0);
    std::vector<Member<typename R::Genome>> members;
};

template <class R>
Result<Start<R>> start(const R& representation, std::vector<typename R::Genome> genomes,
                       std::uint64_t n, std::optional<std::uint64_t> seed) {
    if (genomes.size() > n) {
        return fail(error::invalid_setting(
            "initial_genomes",
            text::fill("at most the population size {}, got {}", n, genomes.size())));
    }
    for (const auto& g : genomes) {
        if (auto ok = representation.validate(g); !ok) return fail(std::move(ok.error()));
    }
    const std::uint64_t s = seed ? *seed : rng::StreamRng::from_entropy().next_u64();
    Start<R> out{s, rng::StreamRng::seed_from_u64(s), {}};
    genomes.reserve(n);
    while (genomes.size() < n) genomes.push_back(representation.random_genome(out.rng));
    out.members.reserve(n);
    for (auto& g : genomes) {
        out.members.push_back(Member<typename R::Genome>::unevaluated(std::move(g)));
    }
    return out;
}

// The checks of a state read back that concern its members: every genome of
// the four lists valid for the representation, every score of m objectives,
// and a front of scored members with distinct genomes, no longer than the
// population.
template <class S>
bool members_sound(const S& s) {
    using G = typename S::Genome;
    const auto& rep = s.variation.representation;
    const std::size_t m = s.senses.size();
    auto fits = [&](std::span<const Member<G>> list) {
        for (const auto& x : list) {
            if (!rep.validate(x.genome)) return false;
            if (x.fitness && x.fitness->size() != m) return false;
        }
        return true;
    };
    if (!fits(s.population.individuals) || !fits(s.children) || !fits(s.front) ||
        !fits(s.discarded)) {
        return false;
    }
    if (s.front.size() > s.population.size()) return false;
    breed::DigestTable seen;
    seen.reset(s.front.size());
    for (std::size_t i = 0; i < s.front.size(); ++i) {
        const auto& f = s.front[i];
        if (!f.fitness) return false;
        if (!seen.insert(breed::genome_digest<G>(f.genome), i)) {
            for (std::size_t j = 0; j < i; ++j) {
                if (s.front[j].genome == f.genome) return false;
            }
        }
    }
    return true;
}

// Whether every population member carries scores.
template <class S>
bool scored(const S& s) {
    for (const auto& p : s.population.individuals) {
        if (!p.fitness) return false;
    }
    return true;
}

}  // namespace brenvald::multi::record
