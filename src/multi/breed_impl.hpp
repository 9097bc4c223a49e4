#pragma once
// The bodies of breeding, the front copy and the saved variation settings.
// Included only by the files that instantiate them, one per genome kind
// (multi/breed_<kind>.cpp), through BRENVALD_INSTANTIATE_BREED.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/digest.hpp"
#include "engine/info.hpp"
#include "error.hpp"
#include "multi/breed.hpp"
#include "operator/saved.hpp"
#include "prefetch.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::breed {

template <class G>
std::uint64_t genome_digest(const G& g) {
    return brenvald::engine::info::digest(g);
}

namespace detail {

// Whether `g` equals a population member or an accepted child, scanning in
// that order.
template <class G>
bool equals_any(const G& g, std::span<const Member<G>> population,
                const std::vector<Member<G>>& children) {
    for (const auto& m : population) {
        if (m.genome == g) return true;
    }
    for (const auto& c : children) {
        if (c.genome == g) return true;
    }
    return false;
}

// Starts loading a pair's slots, and the first few KiB of each child's gene
// storage, for writing.
template <class G>
void fetch_for_writing(const Pair<G>& pair) {
    constexpr std::size_t most = 4096;
    prefetch_range_for_writing(&pair, sizeof(Pair<G>));
    if constexpr (requires(const G& g) {
                      g.genes.data();
                      g.genes.capacity();
                  }) {
        for (const auto& c : pair.child) {
            const auto& genes = c.genome.genes;
            const std::size_t bytes = genes.capacity() * sizeof(*genes.data());
            prefetch_range_for_writing(genes.data(), std::min(bytes, most));
        }
    }
}

}  // namespace detail

template <class R, class X, class Mu>
void Variation<R, X, Mu>::breed(std::span<const Member<Genome>> population, std::size_t count,
                                rng::StreamRng& rng, Chooser choose,
                                std::vector<Member<Genome>>& children, Spares<Genome>& spares,
                                Digest<Genome> digest, Known* known,
                                std::optional<Scorer<Genome>> scorer,
                                std::span<const std::size_t> parents) const {
    using G = Genome;
    children.clear();
    if (known != nullptr) {
        known->children.clear();
        known->early.clear();
    }
    if (known == nullptr) scorer.reset();
    if (count == 0) return;
    const std::size_t size = population.size();
    if (size < 2) throw Bug(text::fill("breeding needs at least 2 parents, got {}", size));

    // Every pair draws from a stream of its own, numbered in the call, so
    // that pairs can be bred in any order on any number of threads.
    const rng::StreamRng base = rng.derive(rng.next_u64());

    const FilterMode mode = filter_mode(eliminate_duplicates, size, count);
    // How many keys ahead the table's slots are fetched.
    constexpr std::size_t ahead = 8;
    // The population's digests, and apart from them the accepted children's:
    // a digest of the population is never entered for a child, so looking in
    // the first, then the second, answers as one table filled in that order.
    DigestTable own_parents, own_children;
    DigestTable& table = known != nullptr ? known->parents_table : own_parents;
    DigestTable& later = known != nullptr ? known->children_table : own_children;
    if (mode == FilterMode::table) {
        table.reset(size);
        later.reset(count);
        std::vector<std::uint64_t> fresh;
        const bool have = known != nullptr && known->population.size() == size;
        if (!have) {
            fresh.resize(size);
            for_each_range(size, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) fresh[i] = digest(population[i].genome);
            });
        }
        const std::span<const std::uint64_t> digests = have ? known->population : fresh;
        // The first member with a digest keeps its entry.
        for (std::size_t i = 0; i < size; ++i) {
            if (i + ahead < size) table.prefetch(digests[i + ahead]);
            table.insert(digests[i], i);
        }
        if (known != nullptr && !have) known->population = std::move(fresh);
    }
    std::uint64_t budget = rejection_budget(count);

    auto duplicate = [&](const detail::Child<G>& c) {
        if (mode == FilterMode::linear) {
            return detail::equals_any<G>(c.genome, population, children);
        }
        if (c.member != DigestTable::none) {
            if (c.same) return true;
            return detail::equals_any<G>(c.genome, population, children);
        }
        const std::uint64_t k = later.find(c.digest);
        if (k == DigestTable::none) {
            // The index the child receives when it is appended next.
            later.insert(c.digest, children.size());
            return false;
        }
        if (c.genome == children[k].genome) return true;
        // Another genome holds the digest: only a full scan can tell.
        return detail::equals_any<G>(c.genome, population, children);
    };

    std::vector<detail::Pair<G>>& pairs = spares.pairs();
    std::uint64_t next_pair = 0;
    std::uint64_t judged = 0;
    std::uint64_t rejected = 0;
    const auto breed_pairs = [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            detail::Pair<G>& pair = pairs[k];
            // The next pair's slots and its children's storage, last written
            // on other cores, load for writing while this pair breeds.
            if (k + 1 < end) detail::fetch_for_writing(pairs[k + 1]);
            rng::StreamRng s = base.derive(next_pair + k);
            if (const std::uint64_t at = 2 * (next_pair + k); at + 1 < parents.size()) {
                pair.a = parents[at];
                pair.b = parents[at + 1];
            } else {
                pair.a = choose(s);
                pair.b = choose(s);
            }
            pair.stray = pair.a >= size || pair.b >= size;
            if (pair.stray) continue;
            const G& pa = population[pair.a].genome;
            const G& pb = population[pair.b].genome;
            G& ca = pair.child[0].genome;
            G& cb = pair.child[1].genome;
            ca = pa;  // copy-assignment keeps a spare's storage when it suffices
            cb = pb;
            if (crossover_chance.test(s)) crossover.crossover(representation, ca, cb, s);
            for (auto& c : pair.child) {
                if (mutation_chance.test(s)) mutation.mutate(representation, c.genome, s);
                c.parent = c.genome == pa ? 1 : c.genome == pb ? 2 : 0;
                if (mode == FilterMode::table) {
                    c.digest = digest(c.genome);
                    table.prefetch(c.digest);
                }
            }
            // The table was written on the calling thread: both slots load
            // while the second child is made.
            for (auto& c : pair.child) {
                if (mode == FilterMode::table) {
                    c.member = table.find(c.digest);
                    c.same =
                        c.member != DigestTable::none && c.genome == population[c.member].genome;
                }
                // Scored here, on the core that wrote the genome, unless it
                // takes its parent's scores.
                if (scorer) {
                    const std::size_t from = c.parent == 2 ? pair.b : pair.a;
                    if (c.parent == 0 || !population[from].fitness) {
                        c.early = (*scorer)(c.genome);
                    }
                }
            }
        }
    };
    const Ref<void(std::size_t, std::size_t)> breeding(breed_pairs);
    // The rounds after the first, a few pairs each, are a place of their own
    // for the pool's judgement: run here at the first round's place, they
    // marked it as not shared lately, so that the next first round bred no
    // pairs ahead (pairs_for) and needed a round or two more, and its
    // stretches from loop to loop mixed the two kinds of round.
    const auto breed_more = [&](std::size_t begin, std::size_t end) { breed_pairs(begin, end); };
    const Ref<void(std::size_t, std::size_t)> breeding_more(breed_more);
    while (children.size() < count) {
        const std::size_t wanted = count - children.size();
        // The first round breeds ahead by the last call's rejections, the
        // others what they need.
        const std::size_t batch =
            next_pair == 0 && known != nullptr
                ? pairs_for(wanted, known->judged, known->rejected, lately_shared(breeding))
                : wanted / 2 + wanted % 2;
        if (pairs.size() < batch) pairs.resize(batch);
        // Child A of a pair reuses the spare put back last, child B the one before.
        for (std::size_t k = 0; k < batch; ++k) {
            pairs[k].child[0].genome = spares.take();
            pairs[k].child[1].genome = spares.take();
        }
        const Ref<void(std::size_t, std::size_t)>& round =
            next_pair == 0 ? breeding : breeding_more;
        for_each_range(batch, round);
        next_pair += batch;
        // Pairs bred on the pool were written in other cores' caches: each
        // is fetched for writing a few pairs ahead, as taking its children
        // writes it.
        const bool pooled = lately_shared(round);

        // Accept in pair order, child A before child B.
        for (std::size_t k = 0; k < batch; ++k) {
            detail::Pair<G>& pair = pairs[k];
            if (pooled && k + ahead < batch) {
                prefetch_range_for_writing(&pairs[k + ahead], sizeof(detail::Pair<G>));
            }
            if (mode == FilterMode::table && k + ahead / 2 < batch) {
                for (const auto& c : pairs[k + ahead / 2].child) {
                    if (c.member == DigestTable::none) later.prefetch(c.digest);
                }
            }
            if (pair.stray && children.size() < count) {
                throw Bug(text::fill("the mating chooser gave parent {} of a population of {}",
                                     pair.a >= size ? pair.a : pair.b, size));
            }
            for (auto& c : pair.child) {
                if (children.size() == count) {
                    spares.put_back(std::move(c.genome));  // surplus
                    continue;
                }
                ++judged;
                if (mode != FilterMode::off && budget > 0 && duplicate(c)) {
                    spares.put_back(std::move(c.genome));
                    --budget;
                    ++rejected;
                    continue;
                }
                std::optional<Scores> scores;
                if (c.parent == 1) scores = population[pair.a].fitness;
                if (c.parent == 2) scores = population[pair.b].fitness;
                if (scorer) known->early.push_back(std::move(c.early));
                children.emplace_back(std::move(c.genome), std::move(scores), 0);
                if (known != nullptr && mode == FilterMode::table) {
                    known->children.push_back(c.digest);
                }
            }
        }
    }
    if (known != nullptr) {
        known->judged = judged;
        known->rejected = rejected;
    }
}

template <class G>
void first_of_each(std::vector<std::size_t>& kept, std::span<const Member<G>> source,
                   const Positions& positions, Digest<G> digest,
                   std::span<const std::uint64_t> known) {
    std::vector<std::size_t> at;
    at.reserve(std::min(positions.bound(), source.size()));
    positions.for_each([&](std::size_t p) {
        if (p >= source.size()) {
            throw Bug(text::fill("front position {} outside a population of {}", p,
                                 source.size()));
        }
        at.push_back(p);
    });
    // The digests known or worked out on the pool; which genomes are kept is
    // decided in order.
    std::vector<std::uint64_t> digests(at.size());
    if (known.size() == source.size()) {
        for (std::size_t k = 0; k < at.size(); ++k) digests[k] = known[at[k]];
    } else {
        for_each_range(at.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) digests[k] = digest(source[at[k]].genome);
        });
    }
    DigestTable table;
    table.reset(at.size());
    kept.clear();  // the source position of each kept genome
    kept.reserve(at.size());
    for (std::size_t k = 0; k < at.size(); ++k) {
        const G& g = source[at[k]].genome;
        const std::uint64_t j = table.find(digests[k]);
        if (j != DigestTable::none) {
            if (source[kept[j]].genome == g) continue;
            bool seen = false;
            for (std::size_t q = 0; q < kept.size() && !seen; ++q) {
                seen = source[kept[q]].genome == g;
            }
            if (seen) continue;
        } else {
            table.insert(digests[k], kept.size());
        }
        kept.push_back(at[k]);
    }
}

template <class G>
void copy_members(std::vector<Member<G>>& destination, std::span<const Member<G>> source,
                  std::span<const std::size_t> kept_from) {
    if (!destination.empty() && destination.data() == source.data()) {
        throw Bug("the front copy needs a destination apart from its source");
    }
    const std::size_t kept = kept_from.size();
    // Copy-assignment into the slots there are keeps their storage.
    const std::size_t reused = std::min(kept, destination.size());
    for_each_range(reused, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const Member<G>& s = source[kept_from[k]];
            Member<G>& t = destination[k];
            t.genome = s.genome;
            t.fitness = s.fitness;
            t.age = s.age;
        }
    });
    if (kept > destination.size()) destination.reserve(kept);
    for (std::size_t k = reused; k < kept; ++k) destination.push_back(source[kept_from[k]]);
    destination.erase(destination.begin() + static_cast<std::ptrdiff_t>(kept), destination.end());
}

template <class G>
void distinct_into(std::vector<Member<G>>& destination, std::span<const Member<G>> source,
                   const Positions& positions, Digest<G> digest,
                   std::span<const std::uint64_t> known) {
    if (!destination.empty() && destination.data() == source.data()) {
        throw Bug("the front copy needs a destination apart from its source");
    }
    std::vector<std::size_t> kept;
    first_of_each<G>(kept, source, positions, digest, known);
    copy_members<G>(destination, source, kept);
}

}  // namespace brenvald::multi::breed

namespace brenvald::serial {

template <class R, class X, class Mu>
void Codec<multi::breed::Variation<R, X, Mu>>::write(Writer& w, const V& v) {
    write_all(w, v.representation, v.crossover, v.mutation, v.crossover_chance, v.mutation_chance,
              v.eliminate_duplicates);
}

template <class R, class X, class Mu>
auto Codec<multi::breed::Variation<R, X, Mu>>::read(Reader& r) -> Decoded<V> {
    auto representation = serial::read<R>(r);
    if (!representation) return fail(representation.error());
    auto crossover = serial::read<X>(r);
    if (!crossover) return fail(crossover.error());
    auto mutation = serial::read<Mu>(r);
    if (!mutation) return fail(mutation.error());
    auto crossover_chance = serial::read<rng::Chance>(r);
    if (!crossover_chance) return fail(crossover_chance.error());
    auto mutation_chance = serial::read<rng::Chance>(r);
    if (!mutation_chance) return fail(mutation_chance.error());
    auto flag = r.boolean();
    if (!flag) return fail(flag.error());
    return V{std::move(*representation), std::move(*crossover), std::move(*mutation),
             *crossover_chance,          *mutation_chance,      *flag};
}

}  // namespace brenvald::serial

#define BRENVALD_INSTANTIATE_BREED(R, X, Mu)                                                     \
    template std::uint64_t brenvald::multi::breed::genome_digest<R::Genome>(const R::Genome&);   \
    template struct brenvald::multi::breed::Variation<R, X, Mu>;                                 \
    template void brenvald::multi::breed::distinct_into<R::Genome>(                              \
        std::vector<brenvald::multi::breed::Member<R::Genome>>&,                                 \
        std::span<const brenvald::multi::breed::Member<R::Genome>>,                              \
        const brenvald::multi::breed::Positions&, brenvald::multi::breed::Digest<R::Genome>,     \
        std::span<const std::uint64_t>);                                                         \
    template void brenvald::multi::breed::first_of_each<R::Genome>(                              \
        std::vector<std::size_t>&, std::span<const brenvald::multi::breed::Member<R::Genome>>,   \
        const brenvald::multi::breed::Positions&, brenvald::multi::breed::Digest<R::Genome>,     \
        std::span<const std::uint64_t>);                                                         \
    template void brenvald::multi::breed::copy_members<R::Genome>(                               \
        std::vector<brenvald::multi::breed::Member<R::Genome>>&,                                 \
        std::span<const brenvald::multi::breed::Member<R::Genome>>,                              \
        std::span<const std::size_t>);                                                           \
    template struct brenvald::serial::Codec<brenvald::multi::breed::Variation<R, X, Mu>>;
