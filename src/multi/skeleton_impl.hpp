#pragma once
// The bodies of the skeleton of the multi-objective algorithms. Included by
// the algorithms' *_impl.hpp files, which the files instantiating them per
// genome kind include, and by the algorithms' .cpp files for the steps they
// share.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "algorithm/builder.hpp"
#include "config/initial.hpp"
#include "config/operators.hpp"
#include "engine/candidates.hpp"
#include "error.hpp"
#include "multi/breed.hpp"
#include "multi/pareto.hpp"
#include "multi/scores.hpp"
#include "multi/skeleton.hpp"
#include "parallel.hpp"
#include "prefetch.hpp"
#include "rng.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"
#include "text/fill.hpp"

// Steps that the (mu + lambda) multi-objective algorithms share: the ask of an
// initial population or of bred children, the merged list of a later tell and
// the settling of its survivors, the rebuilt front with its gain test, the
// initial population of a builder, and the checks of a state read back.
//
// The templates take the algorithm's state S by its field names (population,
// children, pending, front, discarded, initialized, asked, generation,
// last_improvement, senses, variation).
namespace brenvald::multi::skeleton {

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

// The scores of each member of `first` then of `second`, the failed score of
// m objectives for one without; written in place on the pool when that pays.
template <class G>
void score_list(std::span<const Member<G>> first, std::span<const Member<G>> second,
                std::size_t m, std::vector<Scores>& out) {
    const Scores failed = Scores::failed(m);
    const std::size_t split = first.size();
    out.resize(split + second.size());
    breed::for_each_range(out.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Member<G>& x = i < split ? first[i] : second[i - split];
            out[i] = x.fitness ? *x.fitness : failed;
        }
    });
}

template <class G>
void score_list(std::span<const Member<G>> members, std::size_t m, std::vector<Scores>& out) {
    score_list<G>(members, {}, m, out);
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
    // Each child's flag read on the pool, the list written in order.
    std::vector<std::uint8_t> unscored(s.children.size());
    breed::for_each_range(unscored.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) unscored[i] = s.children[i].fitness ? 0 : 1;
    });
    for (std::size_t i = 0; i < unscored.size(); ++i) {
        if (unscored[i] != 0) s.pending.push_back(i);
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

// A later tell's start: the pending children take their scores and the
// generation counts. The merged list of the tell is then the parents followed
// by the children, where they stand.
template <class S>
void take_scores(S& s, std::span<const Scores> scores) {
    for (std::size_t i = 0; i < scores.size(); ++i) {
        expect(s.pending[i] < s.children.size(), "a pending position names a child");
    }
    // Pending positions are distinct, so every child is written by one task.
    breed::for_each_range(scores.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) s.children[s.pending[i]].fitness = scores[i];
    });
    s.generation += 1;
}

// A later tell's end: the survivors (merged positions, distinct, in order)
// become the population with the parents one generation older (saturating),
// the former discarded go to the spares, the children not taken become the
// discarded, and the parents not taken go to the spares. `next` is work
// storage, left holding emptied members. The survivors' digests are known
// after when the parents' and the children's were before.
template <class S>
void settle(S& s, std::span<const std::size_t> survivors,
            breed::Spares<typename S::Genome>& spares,
            std::vector<Member<typename S::Genome>>& next, breed::Known& known) {
    using G = typename S::Genome;
    auto& parents = s.population.individuals;
    auto& children = s.children;
    const std::size_t split = parents.size();
    std::vector<std::uint8_t> taken(split + children.size(), 0);
    for (std::size_t i : survivors) {
        if (i >= taken.size() || taken[i] != 0) {
            throw Bug(text::fill("survivor {} repeated or outside a merged list of {}", i,
                                 taken.size()));
        }
        taken[i] = 1;
    }
    // Each survivor moves into a slot of its own, so the moves can share the pool.
    if (next.size() > survivors.size()) {
        next.erase(next.begin() + static_cast<std::ptrdiff_t>(survivors.size()), next.end());
    }
    next.reserve(survivors.size());
    while (next.size() < survivors.size()) next.emplace_back(G());
    const bool digests =
        known.population.size() == split && known.children.size() == children.size();
    known.next.resize(digests ? survivors.size() : 0);
    // The members a few places on start loading for writing where the pool
    // has other threads: breeding read the parents on other cores, and each
    // write waited for their copies there to be let go.
    const std::size_t ahead = parallel::max_threads() > 1 ? 8 : 0;
    const auto member_at = [&](std::size_t i) -> Member<G>& {
        return i < split ? parents[i] : children[i - split];
    };
    const auto fetch = [](const Member<G>& m) {
        const char* at = reinterpret_cast<const char*>(&m);
        prefetch_for_writing(at);
        prefetch_for_writing(at + sizeof(Member<G>) - 1);
    };
    breed::for_each_range(survivors.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            if (ahead > 0 && k + ahead < end) fetch(member_at(survivors[k + ahead]));
            const std::size_t i = survivors[k];
            Member<G>& m = member_at(i);
            if (i < split && m.age != std::numeric_limits<std::uint32_t>::max()) ++m.age;
            next[k] = std::move(m);
            if (digests) {
                known.next[k] = i < split ? known.population[i] : known.children[i - split];
            }
        }
    });
    known.population.swap(known.next);
    known.children.clear();
    // The members left behind, found in order; their moves share the pool.
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (taken[i] == 0) left.push_back(i);
    }
    const auto first_child = static_cast<std::size_t>(
        std::lower_bound(left.begin(), left.end(), split) - left.begin());
    spares.put_back_each(s.discarded.size(),
                         [&](std::size_t k) -> G& { return s.discarded[k].genome; });
    const std::size_t dropped = left.size() - first_child;
    if (s.discarded.size() > dropped) {
        s.discarded.erase(s.discarded.begin() + static_cast<std::ptrdiff_t>(dropped),
                          s.discarded.end());
    }
    s.discarded.reserve(dropped);
    while (s.discarded.size() < dropped) s.discarded.emplace_back(G());
    breed::for_each_range(dropped, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            s.discarded[k] = std::move(children[left[first_child + k] - split]);
        }
    });
    spares.put_back_each(first_child, [&](std::size_t k) -> G& {
        if (ahead > 0 && k + ahead < first_child) fetch(parents[left[k + ahead]]);
        return parents[left[k]].genome;
    });
    children.clear();
    parents.swap(next);
}

// The front rebuilt from the population members at `positions` (distinct
// genomes, in order); a gain over the former front sets the last improvement
// to the generation. The two score lists are work storage; `known` holds the
// population's digests when they are known (breed::Known::population).
template <class S>
void refresh_front(S& s, const breed::Positions& positions, std::vector<Scores>& former,
                   std::vector<Scores>& now, std::span<const std::uint64_t> known = {}) {
    using G = typename S::Genome;
    const std::size_t m = s.senses.size();
    score_list<G>(s.front, m, former);
    breed::distinct_into<G>(s.front, s.population.individuals, positions,
                            &breed::genome_digest<G>, known);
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

// Random genomes appended to `genomes` until it holds n, drawn from `rng`.
// A representation whose genomes take a fixed count of keystream words has
// each range of genomes drawn from the stream set to where that range's
// words begin, so the pool may share them and the genomes and the stream
// after are those of drawing one by one. The genomes are allocated here
// first: memory running out on a pool thread can abort the process rather
// than raise.
template <class R>
void random_genomes(const R& representation, std::vector<typename R::Genome>& genomes,
                    std::size_t n, rng::StreamRng& rng) {
    if constexpr (requires(typename R::Genome& g) {
                      representation.random_words();
                      representation.fill_random(g, rng);
                  }) {
        const std::size_t from = genomes.size();
        if (n > from + 1) {
            const rng::u128 words = representation.random_words();
            const rng::u128 begin = rng.word_position();
            const auto at = [&](std::size_t k, std::optional<double> spare) {
                const rng::u128 p =
                    (begin + words * k) & (rng::StreamRng::word_position_limit - 1);
                return *rng::StreamRng::restore(rng.key(), rng.stream(), p, spare);
            };
            while (genomes.size() < n) genomes.push_back(representation.blank_genome());
            breed::for_each_range(n - from, [&](std::size_t b, std::size_t e) {
                rng::StreamRng s = at(b, std::nullopt);
                for (std::size_t k = b; k < e; ++k) representation.fill_random(genomes[from + k], s);
            });
            rng = at(n - from, rng.spare());
            return;
        }
    }
    while (genomes.size() < n) genomes.push_back(representation.random_genome(rng));
}

template <class R>
Result<Start<R>> start(const R& representation, std::vector<typename R::Genome> genomes,
                       std::uint64_t n, std::optional<std::uint64_t> seed) {
    if (auto ok = brenvald::algorithm::check_initial_genomes(representation, genomes, n); !ok) {
        return fail(std::move(ok.error()));
    }
    const std::uint64_t s = seed ? *seed : rng::StreamRng::from_entropy().next_u64();
    Start<R> out{s, rng::StreamRng::seed_from_u64(s), {}};
    genomes.reserve(n);
    random_genomes(representation, genomes, n, out.rng);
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

template <class S>
Outline outline(const S& s) {
    return {s.senses.size(),          s.variation.crossover.recombines(),
            s.population.size(),      scored(s),
            s.children.size(),        s.pending,
            s.initialized,            s.asked,
            s.generation,             s.last_improvement};
}

// ---- the generation step ---------------------------------------------------------------------

template <class D, class Own, class R, class X, class Mu, class B>
auto Skeleton<D, Own, R, X, Mu, B>::ask() -> CandidatesT {
    return skeleton::ask(s_, [this] { self().breed(); });
}

template <class D, class Own, class R, class X, class Mu, class B>
Status Skeleton<D, Own, R, X, Mu, B>::tell(std::span<const Scores> scores) {
    State& s = s_;
    if (auto ok = check_tell(s, scores); !ok) return ok;
    // Every tell rebuilds the front from members it moves: a copy still due
    // is dropped, the front's scores kept for the gain test.
    if (!front_scores_known_) {
        this->hold_front();
        skeleton::score_list<Genome>(s.front, this->objectives(), front_scores_held_);
        front_scores_known_ = true;
    }
    this->front_copy_ = Common::FrontCopy::rebuilding;
    s.asked = false;
    s.evaluations += scores.size();
    if (!s.initialized) {
        const std::size_t told = std::min(scores.size(), s.population.size());
        for (std::size_t i = 0; i < told; ++i) s.population[i].fitness = scores[i];
        self().first(scores);
    } else {
        self().later(scores);
    }
    s.initialized = true;
    expect(this->front_copy_ != Common::FrontCopy::rebuilding, "a tell rebuilds the front");
    return {};
}

template <class D, class Own, class R, class X, class Mu, class B>
void Skeleton<D, Own, R, X, Mu, B>::score_list(std::span<const Member> members) {
    skeleton::score_list<Genome>(members, this->objectives(), scores_);
}

template <class D, class Own, class R, class X, class Mu, class B>
template <class F>
void Skeleton<D, Own, R, X, Mu, B>::survive_by(std::span<const Scores> scores, F&& choose) {
    take_scores(s_, scores);
    skeleton::score_list<Genome>(s_.population.individuals, s_.children, this->objectives(),
                                 scores_);
    const auto survivors = choose(std::span<const Scores>(scores_));
    settle(s_, survivors, spares_, next_, known_);
}

template <class D, class Own, class R, class X, class Mu, class B>
void Skeleton<D, Own, R, X, Mu, B>::refresh_front(const breed::Positions& positions) {
    if (copy_front_when_rebuilt) {
        expect(this->front_copy_ != Common::FrontCopy::due, "the eager front held");
        skeleton::refresh_front(s_, positions, old_front_, scores_, known_.population);
        this->front_copy_ = Common::FrontCopy::held;
        front_scores_known_ = false;
        return;
    }
    // The kept positions and their scores decide now; the members are copied
    // when the front is read (hold_front), before the next tell moves them.
    const auto& members = s_.population.individuals;
    std::vector<std::size_t>& kept = this->front_from_;
    breed::first_of_each<Genome>(kept, members, positions, &breed::genome_digest<Genome>,
                                 known_.population);
    const Scores failed = Scores::failed(this->objectives());
    old_front_.resize(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const auto& f = members[kept[k]].fitness;
        old_front_[k] = f ? *f : failed;
    }
    expect(front_scores_known_, "the former front's scores kept by the tell");
    if (pareto::gains(old_front_, front_scores_held_, s_.senses.items())) {
        s_.last_improvement = s_.generation;
    }
    front_scores_held_.swap(old_front_);
    front_scores_known_ = true;
    this->front_copy_ = Common::FrontCopy::due;
}

template <class D, class Own, class R, class X, class Mu, class B>
void Skeleton<D, Own, R, X, Mu, B>::refresh_sorted_front() {
    score_list(s_.population.individuals);
    const pareto::Fronts fronts = pareto::non_dominated_sort(scores_, s_.senses.items());
    refresh_front(fronts.empty() ? breed::Positions::range(0, 0)
                                 : breed::Positions::list(fronts[0]));
}

// ---- checks of a state read back -------------------------------------------------------------

template <class D, class Own, class R, class X, class Mu, class B>
template <class S>
bool Skeleton<D, Own, R, X, Mu, B>::admits(const S& s) {
    const Outline o = outline(s);
    const Own& own = s;
    return check(own, o.objectives, o.recombines).has_value() && sound(o, own);
}

template <class D, class Own, class R, class X, class Mu, class B>
std::optional<D> Skeleton<D, Own, R, X, Mu, B>::restore(State state) {
    const std::size_t m = state.senses.size();
    if (m < scores::min_objectives || m > scores::max_objectives) return std::nullopt;
    if (!D::admits(state) || !members_sound(state)) return std::nullopt;
    return D(std::move(state));
}

template <class D, class Own, class R, class X, class Mu, class B>
bool Skeleton<D, Own, R, X, Mu, B>::same_settings(const D& fresh) const {
    const State& a = s_;
    const State& b = fresh.state();
    return a.variation == b.variation && a.senses == b.senses &&
           same(static_cast<const Own&>(a), static_cast<const Own&>(b));
}

// ---- the builder's common steps --------------------------------------------------------------

template <class D, class Own, class R, class X, class Mu, class B>
auto Skeleton<D, Own, R, X, Mu, B>::make(B&& b) -> Result<D> {
    auto own = b.settled();
    if (!own) return fail(std::move(own.error()));
    auto start = skeleton::start(b.representation_, std::move(b.initial_genomes_), size_of(*own),
                               b.seed_);
    if (!start) return fail(std::move(start.error()));
    State s(b.take_variation(b.eliminate_duplicates_));
    static_cast<Own&>(s) = std::move(*own);
    s.senses = b.senses_;
    s.seed = start->seed;
    s.rng = std::move(start->rng);
    s.population.individuals = std::move(start->members);
    return D(std::move(s));
}

// The builder B made from `args` with the population size (where the
// settings have one), the rates, the duplicate switch (where B takes one),
// the seed and the initial genomes (where the settings hold some) that a
// run's `settings` give; the initial genomes refused first when B's genomes
// are not of their type (a run's records hold rows, which the run makes
// genomes of the kind and hands to the builder itself, leaving them unset here).
template <class B, class Settings, class... Args>
std::expected<B, std::string> described(const Settings& settings, Args&&... args) {
    using Genomes = std::vector<typename B::Genome>;
    constexpr bool has_initial = requires { settings.initial_genomes; };
    if constexpr (has_initial) {
        using Given = std::remove_cvref_t<decltype(*settings.initial_genomes)>;
        if (!std::is_same_v<Genomes, Given> && settings.initial_genomes) {
            return std::unexpected(std::string(initial_genomes_refused));
        }
    }
    B b(std::forward<Args>(args)...);
    if constexpr (requires { settings.population_size; }) {
        const auto& n = settings.population_size;
        if constexpr (requires { *n; }) {
            if (n) b = std::move(b).population_size(*n);
        } else {
            b = std::move(b).population_size(n);
        }
    }
    const config::Variation& v = settings.variation;
    if (v.crossover_rate) b = std::move(b).crossover_rate(*v.crossover_rate);
    if (v.mutation_rate) b = std::move(b).mutation_rate(*v.mutation_rate);
    if constexpr (requires { std::move(b).eliminate_duplicates(true); }) {
        if (v.eliminate_duplicates) b = std::move(b).eliminate_duplicates(*v.eliminate_duplicates);
    }
    if (settings.seed) b = std::move(b).seed(*settings.seed);
    if constexpr (has_initial) {
        using Given = std::remove_cvref_t<decltype(*settings.initial_genomes)>;
        if constexpr (std::is_same_v<Genomes, Given>) {
            if (settings.initial_genomes) {
                b = std::move(b).initial_genomes(*settings.initial_genomes);
            }
        }
    }
    return b;
}

template <class A>
void AlgorithmCodec<A>::write(serial::Writer& w, const A& a) {
    serial::write(w, a.state());
}

template <class A>
auto AlgorithmCodec<A>::read(serial::Reader& r) -> serial::Decoded<A> {
    auto s = serial::read<typename A::State>(r);
    if (!s) return serial::fail(s.error());
    auto a = A::restore(std::move(*s));
    if (!a) return serial::fail(serial::DecodeError::Refused);
    return std::move(*a);
}

}  // namespace brenvald::multi::skeleton

namespace brenvald::serial {

template <class Own, class R, class X, class Mu>
void Codec<multi::skeleton::State<Own, R, X, Mu>>::write(Writer& w, const S& s) {
    using multi::skeleton::Section;
    const std::size_t m = s.senses.size();
    const Own& own = s;
    write_all(w, s.variation, s.senses);
    write_own(w, own, m, Section::settings);
    write_all(w, s.seed, s.rng, s.population.individuals);
    write_own(w, own, m, Section::after_population);
    write_all(w, s.children, s.pending, s.front, s.discarded);
    write_own(w, own, m, Section::after_discarded);
    write_all(w, s.initialized, s.asked, s.generation, s.evaluations, s.last_improvement);
}

template <class Own, class R, class X, class Mu>
auto Codec<multi::skeleton::State<Own, R, X, Mu>>::read(Reader& r) -> Decoded<S> {
    using multi::skeleton::Section;
    auto variation = serial::read<multi::breed::Variation<R, X, Mu>>(r);
    if (!variation) return fail(variation.error());
    S s(std::move(*variation));
    Own& own = s;
    Check ok = read_all(r, s.senses);
    const std::size_t m = s.senses.size();
    if (ok) ok = read_own(r, own, m, Section::settings);
    if (ok) ok = read_all(r, s.seed, s.rng, s.population.individuals);
    if (ok) ok = read_own(r, own, m, Section::after_population);
    if (ok) ok = read_all(r, s.children, s.pending, s.front, s.discarded);
    if (ok) ok = read_own(r, own, m, Section::after_discarded);
    if (ok) {
        ok = read_all(r, s.initialized, s.asked, s.generation, s.evaluations, s.last_improvement);
    }
    if (!ok) return fail(ok.error());
    return s;
}

}  // namespace brenvald::serial

// Every piece of the algorithm `Name` of namespace brenvald::multi::ns over
// the kind (R, X, Mu): its skeleton, itself, its saved forms and its
// `from_settings`. Its builder's own members are inline: only the skeleton
// calls them.
#define BRENVALD_INSTANTIATE_SKELETON(ns, Name, R, X, Mu)                                       \
    template class brenvald::multi::skeleton::Skeleton<                                           \
        brenvald::multi::ns::Name<R, X, Mu>, brenvald::multi::ns::Own, R, X, Mu,                \
        brenvald::multi::ns::Name##Builder<R, X, Mu>>;                                          \
    template class brenvald::multi::ns::Name<R, X, Mu>;                                         \
    template struct brenvald::serial::Codec<                                                    \
        brenvald::multi::skeleton::State<brenvald::multi::ns::Own, R, X, Mu>>;                    \
    template struct brenvald::multi::skeleton::AlgorithmCodec<brenvald::multi::ns::Name<R, X, Mu>>; \
    template typename brenvald::multi::ns::Name<R, X, Mu>::Described                            \
    brenvald::multi::ns::from_settings<R, X, Mu>(const brenvald::config::algorithm::Name&,      \
                                                 R, X, Mu,                                      \
                                                 std::span<const brenvald::fitness::Objective>);
