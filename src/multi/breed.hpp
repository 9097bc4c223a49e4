#pragma once
// Offspring breeding of the multi-objective algorithms: the variation
// settings record and its one generation of children (mating, crossover,
// mutation, duplicate rejection, score inheritance), the pool of spare genome
// buffers the children reuse, and the copy of chosen individuals into a front
// without duplicate genomes.
//
// The bodies live in multi/breed_impl.hpp and are instantiated once per
// genome kind (multi/breed_<kind>.cpp); what does not depend on the kind (the
// digest table, the parallel loop) is compiled once in multi/breed.cpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/value.hpp"
#include "fn_ref.hpp"
#include "individual.hpp"
#include "multi/scores.hpp"
#include "operator/choice.hpp"
#include "rng.hpp"
#include "serial/codec.hpp"

namespace brenvald::multi::breed {

using scores::Scores;

// A member of a multi-objective population or offspring vector.
template <class G>
using Member = individual::Individual<G, Scores>;

// A non-owning reference to a callable, so that the loops stay in compiled code.
template <class F>
using Ref = FnRef<F>;

// The mating chooser: given a random stream, the index of one parent. Pairs
// are bred in parallel, each on a stream of its own, so the chooser may be
// called from several threads at once; it reads its algorithm's state and
// changes nothing but the stream it is given.
using Chooser = Ref<std::size_t(rng::StreamRng&)>;

// A child's evaluation worked out where it was bred, as the engine takes an
// evaluation: its scores or the error, and the record it attached.
using EarlyScore = ::brenvald::engine::Evaluated<Scores>;

// Evaluates a genome where it is bred: called from several threads at once,
// each on a genome of its own.
template <class G>
using Scorer = Ref<EarlyScore(const G&)>;

// The digest of a genome for the duplicate tables: the genome digest of the
// engine unless a test supplies another (to force collisions).
template <class G>
using Digest = std::uint64_t (*)(const G&);

template <class G>
std::uint64_t genome_digest(const G& g);

// The hasher of the digest tables: the key is a finished digest already, so
// it is its own hash.
struct Identity {
    std::size_t operator()(std::uint64_t key) const noexcept { return key; }
};

// A map from genome digest to an index, one entry per digest (the first
// insert wins), with room fixed when it is made: open addressing with linear
// probing under the Identity hash. Compiled once for every genome kind.
class DigestTable {
  public:
    static constexpr std::uint64_t none = ~std::uint64_t{0};

    // Empties the table and makes room for `entries` without growing.
    void reset(std::size_t entries);
    // The index stored for `key`, or `none`.
    std::uint64_t find(std::uint64_t key) const;
    // Stores key -> index unless the key is present; true when stored.
    bool insert(std::uint64_t key, std::uint64_t index);
    // Starts loading the slot where a probe for `key` begins: a table larger
    // than the cache answers a run of known keys faster when each is asked
    // for a few keys ahead.
    void prefetch(std::uint64_t key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[Identity{}(key)&mask_]);
    }

  private:
    struct Slot {
        std::uint64_t key;
        std::uint64_t index;  // `none`: empty
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Calls fn(begin, end) over [0, n), on the thread pool when the work repays
// it (parallel::for_each_shared). Every chunk writes its own outputs.
void for_each_range(std::size_t n, Ref<void(std::size_t, std::size_t)> fn);

// Whether the last loop of fn's place went to the pool (parallel::lately_shared).
bool lately_shared(Ref<void(std::size_t, std::size_t)> fn);

// ---- spare genome buffers ------------------------------------------------------------------

namespace detail {

// One child of a pair as the parallel phase leaves it.
template <class G>
struct Child {
    G genome;
    std::uint64_t digest = 0;
    // The first population member holding the digest (DigestTable::none: no
    // member), and whether its genome is this one: found on the pool, as the
    // population's table does not change while pairs are bred.
    std::uint64_t member = 0;
    bool same = false;
    std::uint8_t parent = 0;  // the parent whose genome it equals: 0 none, 1 A, 2 B
    // Its evaluation, when the breeding scores its children (a child with
    // its parent's genome takes that parent's scores instead).
    EarlyScore early{Scores{}, {}};
};

template <class G>
struct Pair {
    std::size_t a = 0;
    std::size_t b = 0;
    std::array<Child<G>, 2> child;
    bool stray = false;  // a parent index outside the population: a Bug once accepted
};

}  // namespace detail

// Genomes whose storage new children reuse, taken last in, first out. Never
// saved: it decides where a genome's storage comes from, never its value.
template <class G>
class Spares {
  public:
    // A genome equal to `source`: written over the spare put back last (its
    // storage grows only when it is too short), or new storage of exactly the
    // source's length when the pool is empty.
    G copy(const G& source) {
        if (pool_.empty()) return G(source);
        G g = std::move(pool_.back());
        pool_.pop_back();
        g = source;  // copy-assignment keeps the storage when it is large enough
        return g;
    }
    // The spare put back last (its old values), or an empty genome.
    G take() {
        if (pool_.empty()) return G();
        G g = std::move(pool_.back());
        pool_.pop_back();
        return g;
    }
    void put_back(G&& g) { pool_.push_back(std::move(g)); }
    // The genomes of departing individuals, in order.
    void put_back_all(std::vector<Member<G>>&& members) {
        put_back_each(members.size(), [&](std::size_t k) -> G& { return members[k].genome; });
        members.clear();
    }
    // n genomes moved out of genome(k) for k in order, on the pool when
    // that pays: only their storage is taken.
    template <class F>
    void put_back_each(std::size_t n, F&& genome) {
        const std::size_t from = pool_.size();
        pool_.resize(from + n);
        for_each_range(n, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) pool_[from + k] = std::move(genome(k));
        });
    }

    std::size_t size() const { return pool_.size(); }
    bool empty() const { return pool_.empty(); }
    // The spares, the one taken next last.
    std::span<const G> genomes() const { return pool_; }

    // Breeding's pairs, kept from call to call: made anew each call, their
    // slots would be written here first and then by the pool's threads,
    // each write fetching them from the other's cache.
    std::vector<detail::Pair<G>>& pairs() { return pairs_; }

  private:
    std::vector<G> pool_;
    std::vector<detail::Pair<G>> pairs_;
};

// ---- known digests -------------------------------------------------------------------------

// The genome digests of a population and of its children, in member order,
// as breeding and survival found them, so that the next breeding need not
// compute them again. A list is known only while its length matches the
// members it stands for; whoever changes the genomes otherwise clears it.
// Never saved: a restored algorithm computes them afresh.
struct Known {
    std::vector<std::uint64_t> population;
    std::vector<std::uint64_t> children;
    std::vector<std::uint64_t> next;  // work storage of survival
    // Of the last breeding: the children judged and those rejected as duplicates.
    std::uint64_t judged = 0;
    std::uint64_t rejected = 0;
    // Work storage of breeding's duplicate tables, kept so that a large
    // table's pages are not faulted in afresh each generation.
    DigestTable parents_table;
    DigestTable children_table;
    // The children's evaluations when the last breeding scored them, one per
    // child (unused for a child that took its parent's scores), else empty.
    std::vector<EarlyScore> early;
};

// The pairs to breed in the first round for `wanted` children: one child per
// pair member, and where the breeding is `shared` over the pool as many more
// as a share `rejected / judged` of rejected duplicates would take, so that a
// round of a few pairs (a pass of the pool and of the accept loop) is rarely
// needed after; bred on one thread, pairs beyond need would only cost their
// work. The children are accepted in pair order, so pairs bred beyond need
// change nothing but the spares.
std::size_t pairs_for(std::size_t wanted, std::uint64_t judged, std::uint64_t rejected,
                      bool shared);

// ---- the variation settings and breeding ---------------------------------------------------

// How the duplicate filter of one call works: not at all, by scanning the
// population and the children, or through a digest table. The table serves
// from 9 children, and also for a large population, where scanning every
// member for every child would cost P comparisons each; both give the same
// answers.
enum class FilterMode : std::uint8_t { off, linear, table };
FilterMode filter_mode(bool eliminate_duplicates, std::size_t population, std::size_t count);

// The largest population scanned for a call of at most 8 children.
inline constexpr std::size_t linear_scan_limit = 64;

// n × 100, saturating.
std::uint64_t rejection_budget(std::size_t count);

// The variation settings of a multi-objective algorithm over the search
// space R with the crossover X and the mutation Mu; fields in saved order.
template <class R, class X, class Mu>
struct Variation {
    using Representation = R;
    using Genome = typename R::Genome;

    R representation;
    X crossover;
    Mu mutation;
    rng::Chance crossover_chance;
    rng::Chance mutation_chance;
    bool eliminate_duplicates = true;

    // One generation of `count` children of `population` into `children`
    // (emptied first; its old individuals are released, not pooled). Draws
    // one 64-bit value from `rng` when count > 0 and nothing otherwise; pair
    // k of the call then draws only from a stream derived from it with k, in
    // the order: chooser for parent A, chooser for parent B, crossover chance,
    // crossover, and per child the mutation chance and the mutation. Pairs
    // are bred in parallel and accepted in pair order, so the children do not
    // depend on the thread count. A child equal to parent A (else B) carries
    // that parent's scores. Needs a population of at least 2 when count > 0,
    // and every chosen index below it (else a Bug). With `known`, the
    // population's digests are taken from it when known and kept there when
    // computed, and the children's are left there when computed. With `known`
    // and a `scorer`, each child bred without its parent's genome is also
    // evaluated where it is bred, its evaluation left in known->early.
    // With `parents`, pair k takes parents 2k and 2k + 1 of the list and draws
    // no choice from its stream; pairs past the list's end call `choose`.
    void breed(std::span<const Member<Genome>> population, std::size_t count, rng::StreamRng& rng,
               Chooser choose, std::vector<Member<Genome>>& children, Spares<Genome>& spares,
               Digest<Genome> digest = &genome_digest<Genome>, Known* known = nullptr,
               std::optional<Scorer<Genome>> scorer = std::nullopt,
               std::span<const std::size_t> parents = {}) const;

    friend bool operator==(const Variation&, const Variation&) = default;
};

using RealVariation = Variation<genome::real::Real, op::RealCrossover, op::RealMutation>;
using IntegerVariation = Variation<genome::integer::Integer, op::ListCrossover,
                                   op::mutate::UniformMutation>;
using BinaryVariation = Variation<genome::binary::Binary, op::ListCrossover, op::mutate::BitFlip>;
using AdaptiveVariation = Variation<genome::adaptive::AdaptiveReal, op::ListCrossover,
                                    op::mutate::SelfAdaptiveMutation>;
using PermutationVariation =
    Variation<genome::permutation::Permutation, op::OrderCrossovers, op::OrderMutation>;

// ---- the duplicate-free front copy ---------------------------------------------------------

// Positions into a source list, in the order they are visited, with an upper
// bound on their number: a borrowed list, a half-open range, or a range
// filtered by a test of the caller.
class Positions {
  public:
    static Positions list(std::span<const std::size_t> positions) {
        Positions p;
        p.list_ = positions;
        p.is_list_ = true;
        return p;
    }
    // Empty when end <= start.
    static Positions range(std::size_t start, std::size_t end) {
        Positions p;
        p.start_ = start;
        p.end_ = end;
        return p;
    }
    // The positions of [start, end) that `keep` accepts, rising; the callable
    // must outlive the positions.
    static Positions filtered(std::size_t start, std::size_t end, Ref<bool(std::size_t)> keep) {
        Positions p = range(start, end);
        p.keep_ = keep;
        return p;
    }

    // At most this many positions are visited (a filtered range: its length).
    std::size_t bound() const {
        if (is_list_) return list_.size();
        return end_ > start_ ? end_ - start_ : 0;
    }

    template <class F>
    void for_each(F&& f) const {
        if (is_list_) {
            for (std::size_t p : list_) f(p);
            return;
        }
        for (std::size_t p = start_; p < end_; ++p) {
            if (!keep_ || (*keep_)(p)) f(p);
        }
    }

  private:
    Positions() = default;

    std::span<const std::size_t> list_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::optional<Ref<bool(std::size_t)>> keep_;
    bool is_list_ = false;
};

// Writes the individuals that `positions` name in `source`, keeping only the
// first of each distinct genome (with its own scores and age), over the
// entries of `destination` in place (their genome storage reused), appending
// when it is too short, then cuts it to the number kept. Every position must
// lie below the source's length (else a Bug), and the two lists must differ.
// `known`, when it has one entry per source member, holds their digests by
// `digest`, which are then taken instead of computed.
template <class G>
void distinct_into(std::vector<Member<G>>& destination, std::span<const Member<G>> source,
                   const Positions& positions, Digest<G> digest = &genome_digest<G>,
                   std::span<const std::uint64_t> known = {});

// The two halves of distinct_into. `first_of_each` writes into `kept` the
// positions whose genomes it keeps, in order (the same checks and digests);
// `copy_members` writes the members of `source` at `kept` over `destination`
// as distinct_into does, so that the two in turn give its bytes.
template <class G>
void first_of_each(std::vector<std::size_t>& kept, std::span<const Member<G>> source,
                   const Positions& positions, Digest<G> digest = &genome_digest<G>,
                   std::span<const std::uint64_t> known = {});
template <class G>
void copy_members(std::vector<Member<G>>& destination, std::span<const Member<G>> source,
                  std::span<const std::size_t> kept);

// The same over an owned list of positions, released at the end.
template <class G>
void distinct_into(std::vector<Member<G>>& destination, std::span<const Member<G>> source,
                   std::vector<std::size_t> positions, Digest<G> digest = &genome_digest<G>) {
    distinct_into<G>(destination, source, Positions::list(positions), digest);
}

}  // namespace brenvald::multi::breed

namespace brenvald::serial {

// The representation, the crossover, the mutation (each in its own saved
// form, which rechecks it), the two samplers as built, then the
// duplicate flag as one byte 0 or 1.
template <class R, class X, class Mu>
struct Codec<multi::breed::Variation<R, X, Mu>> {
    using V = multi::breed::Variation<R, X, Mu>;
    static void write(Writer& w, const V& v);
    static Decoded<V> read(Reader& r);
};

}  // namespace brenvald::serial
