/*
 * Drives a genetic algorithm as an ask/tell loop. The builder checks the settings and fills the
 * starting population; ask hands out the individuals without a value, breeding new offspring first
 * once that population has been told. Tell writes the values back through the positions in
 * pending_, updates the best, and forms the next population by the scheme. The flag asked_ makes
 * the two alternate, and phase_ says whether the open candidates are the members or the offspring.
 * Genome buffers of dropped individuals go to spares_ for later breeding, and save and load carry
 * the run's state across, with its field links checked on loading.
 */
#pragma once
// The template bodies of the genetic algorithm; included only by the
// per-kind instantiation files.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "methods/ga/algorithm.hpp"
#include "engine/digest.hpp"
#include "operator/operator.hpp"
#include "text/fill.hpp"

namespace brenvald::algorithm::ga {

// ---- breeding -------------------------------------------------------------------------

template <class R, class C, class M>
void Breeding<R, C, M>::pairs(std::span<const std::size_t> parents, std::size_t count,
                              rng::StreamRng& rng, Spare<G>& spares,
                              std::vector<Ind>& offspring) const {
    // The limit counts from what the vector already holds, so children are appended. With 4
    // present and a count of 3 it is 7: the first pair adds two children and the second adds one.
    const std::size_t limit = offspring.size() + count;
    for (std::size_t i = 0; i + 1 < parents.size(); i += 2) {
        if (offspring.size() >= limit) return;
        const Ind& p1 = population[parents[i]];
        const Ind& p2 = population[parents[i + 1]];
        // Both children start as copies because crossover and mutation work in place and the
        // parents have to stay intact for the comparison below.
        G children[2] = {spares.copy(p1.genome), spares.copy(p2.genome)};
        // The draw order is fixed: one crossover test per pair, then one mutation test per kept
        // child. Changing it changes every later draw of the stream, and so the run a seed gives.
        if (crossover_chance.test(rng)) {
            crossover.crossover(representation, children[0], children[1], rng);
        }
        for (G& child : children) {
            // A child past the limit is dropped with its buffer, undrawn.
            if (offspring.size() >= limit) return;
            if (mutation_chance.test(rng)) mutate.mutate(representation, child, rng);
            // A child left equal to a parent takes over that parent's value, and ask then doesn't
            // list it for evaluation. A child unlike both goes in without a value.
            std::optional<fitness::Fitness> inherited;
            if (child == p1.genome) {
                inherited = p1.fitness;
            } else if (child == p2.genome) {
                inherited = p2.fitness;
            }
            offspring.emplace_back(std::move(child), inherited, 0);
        }
    }
}

// Breeds pair b as item b and appends the children in pair order. It needs two slots per pair, at
// 2b and 2b + 1, and moves their buffers out, leaving them empty.
template <class R, class C, class M>
void breed_pairs(const Breeding<R, C, M>& breeding, std::span<const std::size_t> parents,
                 std::vector<std::optional<typename R::Genome>>& slots,
                 const rng::StreamRng& base, std::size_t count,
                 std::vector<individual::Individual<typename R::Genome>>& offspring) {
    using G = typename R::Genome;
    using Ind = individual::Individual<G>;
    const std::size_t items = parents.size() / 2;
    // One output per pair, so neither the pool's cut nor the thread count
    // changes where a child lands.
    std::vector<std::vector<Ind>> out(items);
    // The item function captures nothing and reaches its data through this struct. The fields
    // refer to arguments and locals of this call, so they are valid only until it returns.
    struct Context {
        const Breeding<R, C, M>& breeding;
        std::span<const std::size_t> parents;
        std::vector<std::optional<G>>& slots;
        const rng::StreamRng& base;
        std::size_t count;
        std::vector<std::vector<Ind>>& out;
    } ctx{breeding, parents, slots, base, count, out};
    detail::parallel_items(items, [](void* p, std::size_t b) {
        auto& c = *static_cast<Context*>(p);
        // Each item has a pool of its own, filled from its two slots, so items share no spare
        // buffers and need no lock for them.
        Spare<G> pool;
        for (std::size_t j : {2 * b, 2 * b + 1}) {
            if (c.slots[j]) {
                pool.put(std::move(*c.slots[j]));
                c.slots[j].reset();
            }
        }
        // The stream follows from the pair's number alone, so a pair draws the same values
        // whichever thread runs it.
        rng::StreamRng stream = c.base.derive(b);
        c.out[b].reserve(2);
        // The item passes on how many children are still wanted from its pair onwards. For a count
        // of 5 with 6 parents, pairs 0, 1 and 2 get 5, 3 and 1, so the last pair keeps one child.
        // A count below 2b would wrap around, so parents should be no more than the count rounded
        // up to even.
        c.breeding.pairs(c.parents.subspan(2 * b, 2), c.count - 2 * b, stream, pool, c.out[b]);
    }, &ctx);
    for (auto& children : out) {
        for (auto& child : children) offspring.push_back(std::move(child));
    }
}

// ---- builder --------------------------------------------------------------------------

template <class R, class C, class M>
Result<Ga<R, C, M>> GaBuilder<R, C, M>::build() && {
    // All checks run before anything is moved out of the builder, since several of them read the
    // operators and the representation. The first failing one decides the error.
    if (!population_size_) return fail(error::missing_setting("population_size"));
    const std::uint64_t n = *population_size_;
    if (n == 0) return fail(op::not_at_least_one("population_size"));
    if (n > SIZE_LIMIT) {
        return fail(error::invalid_setting(
            "population_size", text::fill("must be at most {} (2^24), got {}", SIZE_LIMIT, n)));
    }
    // The operators have no defaults: a builder without one cannot build.
    if (!select_) return fail(error::missing_setting("select"));
    if (!crossover_) return fail(error::missing_setting("crossover"));
    if (!mutate_) return fail(error::missing_setting("mutate"));
    // Both rates are checked together, along with whether the crossover recombines. The pair that
    // comes back is what gets stored further down, not the builder's own fields.
    auto rates = op::check_rates(crossover_rate_, mutation_rate_, crossover_->recombines());
    if (!rates) return fail(std::move(rates.error()));
    if (auto s = check_initial_genomes(representation_, initial_genomes_, n); !s) {
        return fail(std::move(s.error()));
    }
    using Ind = individual::Individual<G>;
    // The largest number of individuals a vector can hold, passed on as the bound for the scheme's
    // sizes.
    const std::uint64_t capacity = std::vector<Ind>().max_size();
    if (auto s = scheme_.validate(n, capacity); !s) return fail(std::move(s.error()));
    if (memetic_) {
        if (auto s = check_memetic(*memetic_, scheme_, n); !s) return fail(std::move(s.error()));
    }
    if (shuffled_tournaments_) {
        if (auto s = detail::shuffled_select(*select_); !s) return fail(std::move(s.error()));
    }

    Ga<R, C, M> ga(std::move(representation_), std::move(*select_), std::move(*crossover_),
                   std::move(*mutate_));
    // Seeding comes before the fill because the fill takes its draws from ga.rng_. From here on
    // the representation is also read from ga, as the builder's has been moved away.
    ga.reseed(seed_);
    fill_population(ga.population_, initial_genomes_, ga.representation_, n, ga.rng_);
    ga.objective_ = objective_;
    ga.population_size_ = n;
    ga.crossover_rate_ = rates->first;
    ga.mutation_rate_ = rates->second;
    ga.crossover_chance_ = rng::Chance(rates->first);
    ga.mutation_chance_ = rng::Chance(rates->second);
    ga.scheme_ = scheme_;
    ga.parallel_breeding_ = parallel_breeding_;
    ga.eliminate_duplicates_ = eliminate_duplicates_;
    ga.shuffled_tournaments_ = shuffled_tournaments_;
    ga.memetic_ = memetic_;
    return ga;
}


// ---- run-time settings -------------------------------------------------------------------

template <class R, class C, class M>
Status Ga<R, C, M>::set_rates(double crossover, double mutation) {
    // Nothing is assigned until both rates pass, so a refused call leaves the old ones in force.
    // The chances are built from the rates and have to be renewed with them, because breeding
    // tests only the chances.
    auto rates = op::check_rates(crossover, mutation, crossover_.recombines());
    if (!rates) return fail(std::move(rates.error()));
    crossover_rate_ = rates->first;
    mutation_rate_ = rates->second;
    crossover_chance_ = rng::Chance(crossover_rate_);
    mutation_chance_ = rng::Chance(mutation_rate_);
    return {};
}

template <class R, class C, class M>
Status Ga<R, C, M>::set_crossover(C c) {
    // The new operator is put in place first, then the present rate is set again with it there. If
    // that is refused, the old operator goes back and the run is as it was.
    C kept = std::exchange(crossover_, std::move(c));
    if (auto s = set_crossover_rate(crossover_rate_); !s) {
        crossover_ = std::move(kept);
        return s;
    }
    return {};
}

// ---- ask ------------------------------------------------------------------------------

template <class R, class C, class M>
Candidates<typename R::Genome> Ga<R, C, M>::candidates() const {
    // The positions in pending_ index the list chosen here, so this choice has to match the ones
    // in ask and tell.
    if (phase_ == Phase::Initial) {
        return Candidates<G>(std::span<const Ind>(population_.individuals), pending_);
    }
    return Candidates<G>(std::span<const Ind>(offspring_), pending_);
}

template <class R, class C, class M>
Candidates<typename R::Genome> Ga<R, C, M>::ask() {
    // Asking again before a tell returns the same candidates and neither breeds nor draws.
    if (asked_) return candidates();
    if (phase_ == Phase::Evolving) breed();
    const std::vector<Ind>& listed =
        phase_ == Phase::Initial ? population_.individuals : offspring_;
    // Individuals that inherited a value are skipped: with four children of which the second has
    // one, the positions are 0, 2 and 3. The list can be empty, but asked_ is still set, so a tell
    // is needed to move on.
    pending_.clear();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (!listed[i].fitness) pending_.push_back(i);
    }
    asked_ = true;
    return candidates();
}

template <class R, class C, class M>
void Ga<R, C, M>::breed() {
    // Parents come in pairs, so an odd number of children is rounded up: 5 children take 6
    // parents, and the sixth child is dropped in breeding.
    const std::size_t c = scheme_.children(population_size_);
    const std::size_t k = c + c % 2;
    const std::vector<std::size_t> parents = pick(k);
    offspring_.clear();
    const Breeding<R, C, M> breeding{crossover_chance_, mutation_chance_, representation_,
                                     crossover_,        mutate_,          population_.individuals};
    if (!parallel_breeding_) {
        offspring_.reserve(c + (memetic_ ? memetic_->first * memetic_->second : 0));
        breeding.pairs(parents, c, rng_, spares_, offspring_);
    } else {
        // Buffers are taken from spares_ here, before the parallel part starts, so the items never
        // touch the shared store.
        std::vector<std::optional<G>> slots(parents.size());
        for (auto& slot : slots) slot = spares_.take();
        // The generation number goes into the base stream because the pair numbers start from 0
        // again in each generation.
        const rng::StreamRng base = rng_.derive(0).derive(this->generation_);
        breed_pairs(breeding, parents, slots, base, c, offspring_);
    }
    // This has to come before the neighbours are appended: it works on the first c entries, and
    // tell expects the neighbours at the very end.
    if (eliminate_duplicates_) breed_again_duplicates(c);
    neighbor_parents_.clear();
    if (!memetic_) return;
    const auto [h, l] = *memetic_;
    // Ranking the members needs their values, which the first tell has supplied. The first h in
    // this order each get l neighbours, so with h = 2 and l = 3 neighbor_parents_ reads p, p, p,
    // q, q, q.
    const std::vector<std::size_t> order = population::detail::stable_order(
        population::detail::view(population_.individuals), this->objective_);
    for (std::size_t r = 0; r < h && r < order.size(); ++r) {
        const std::size_t p = order[r];
        for (std::uint64_t j = 0; j < l; ++j) {
            const G& parent = population_.individuals[p].genome;
            G copy = spares_.copy(parent);
            // Mutations pile up on the same copy until it differs from its parent. If the last try
            // still leaves them equal, the copy is kept anyway, so the number of neighbours stays
            // at l per parent.
            for (int t = 0; t < op::NEIGHBOR_TRIES; ++t) {
                mutate_.mutate(representation_, copy, rng_);
                if (!(copy == parent)) break;
            }
            offspring_.emplace_back(std::move(copy));
            neighbor_parents_.push_back(p);
        }
    }
}

template <class R, class C, class M>
std::vector<std::size_t> Ga<R, C, M>::pick(std::size_t count) {
    const op::select::Pool pool(population_.individuals);
    // Another selection set while running draws as it does.
    if (const auto* t = std::get_if<op::select::Tournament>(&select_.variant());
        t != nullptr && shuffled_tournaments_) {
        return t->select_shuffled(pool, this->objective_, count, rng_);
    }
    return select_.select(pool, this->objective_, count, rng_);
}

// Each of the first `count` children in turn, while it equals a member or an
// earlier child, is bred again from two parents the selection picks, at most
// DUPLICATE_TRIES times: the first child of their crossover, mutated. Every
// draw is made here on the run's own stream, after the breeding, so the
// children don't depend on the thread count.
template <class R, class C, class M>
void Ga<R, C, M>::breed_again_duplicates(std::size_t count) {
    const auto& members = population_.individuals;
    const std::size_t n = members.size();
    // Digest -> a member (below n) or child n + i with that digest.
    std::unordered_multimap<std::uint64_t, std::size_t> seen;
    // Equal members and clashing digests both put several entries under one key, which is why this
    // is a multimap.
    seen.reserve(n + count);
    for (std::size_t i = 0; i < n; ++i) seen.emplace(engine::info::digest(members[i].genome), i);
    // The digest only narrows the search; the genomes themselves decide. Otherwise two different
    // genomes with one digest would count as duplicates. With n = 10, an entry of 12 stands for
    // child 2.
    auto known = [&](const G& g, std::uint64_t d) {
        const auto [from, to] = seen.equal_range(d);
        for (auto it = from; it != to; ++it) {
            const std::size_t k = it->second;
            if ((k < n ? members[k].genome : offspring_[k - n].genome) == g) return true;
        }
        return false;
    };
    // The members stay as they are through the pass: what the selection works out from
    // them is worked out once, not once per duplicate.
    const bool shuffled =
        shuffled_tournaments_ && std::holds_alternative<op::select::Tournament>(select_.variant());
    // Set up at the first duplicate, so a generation without any does no selection work here.
    std::optional<op::RepeatedSelect> again;
    for (std::size_t i = 0; i < count && i < offspring_.size(); ++i) {
        Ind& child = offspring_[i];
        std::uint64_t d = engine::info::digest(child.genome);
        // The child isn't in the map yet, so it can't match itself. After the last try it is kept
        // even if it is still a duplicate, which leaves the number of children unchanged.
        for (int t = 0; t < DUPLICATE_TRIES && known(child.genome, d); ++t) {
            if (!again) {
                again.emplace(select_, shuffled, op::select::Pool(members), this->objective_);
            }
            const std::vector<std::size_t> parents = again->select(2, rng_);
            const Ind& p1 = members[parents[0]];
            const Ind& p2 = members[parents[1]];
            // The child is overwritten in place and keeps its position. The crossover's second
            // child is not used, and its buffer goes back to the spares.
            child.genome = p1.genome;
            G other = spares_.copy(p2.genome);
            if (crossover_chance_.test(rng_)) {
                crossover_.crossover(representation_, child.genome, other, rng_);
            }
            spares_.put(std::move(other));
            if (mutation_chance_.test(rng_)) mutate_.mutate(representation_, child.genome, rng_);
            // The old value belonged to the replaced genome and has to go first. A child equal to
            // one of its new parents equals a member, so it is tried again, and the value set
            // below lasts only when the tries have run out.
            child.fitness.reset();
            if (child.genome == p1.genome) {
                child.fitness = p1.fitness;
            } else if (child.genome == p2.genome) {
                child.fitness = p2.fitness;
            }
            d = engine::info::digest(child.genome);
        }
        // Entered under its final digest, duplicate or not, so that later children are compared
        // with it.
        seen.emplace(d, n + i);
    }
}

// ---- tell -----------------------------------------------------------------------------

template <class R, class C, class M>
void Ga<R, C, M>::recycle(G&& genome, std::uint64_t need) {
    // The store grows only up to `need`; a genome beyond that is left with the caller and freed
    // there.
    if (spares_.size() < need) spares_.put(std::move(genome));
}

template <class R, class C, class M>
Status Ga<R, C, M>::tell(std::span<const fitness::Fitness> values) {
    // The check comes before any write, so a refused tell leaves the candidates open and can be
    // repeated.
    if (auto s = check_tell(asked_, pending_.size(), values.size()); !s) return s;
    std::vector<Ind>& told = phase_ == Phase::Initial ? population_.individuals : offspring_;
    for (std::size_t j = 0; j < values.size(); ++j) told[pending_[j]].fitness = values[j];
    this->evaluations_ += values.size();
    asked_ = false;

    // The first tell only values the members and doesn't count as a generation. The best is
    // rebuilt from nothing because after a reevaluation the old one rests on values that no longer
    // hold.
    if (phase_ == Phase::Initial) {
        this->best_.reset();
        update_best<G>(this->best_, population_.individuals, this->objective_);
        this->last_improvement_ = this->generation_;
        phase_ = Phase::Evolving;
        return {};
    }

    ++this->generation_;
    if (update_best<G>(this->best_, offspring_, this->objective_)) {
        this->last_improvement_ = this->generation_;
    }

    std::vector<Ind> replacements;
    std::vector<Ind> rejected;
    // Neighbours compete with their own parent first, while the stored positions still point at
    // the right members; the scheme below moves and removes them. With 4 children, h = 2 and l =
    // 3, k is 6 and the groups start at 4 and 7.
    if (memetic_) {
        const std::size_t k = neighbor_parents_.size();
        const std::size_t l = memetic_->second;
        const std::size_t start = offspring_.size() - k;
        for (std::size_t g = 0; g * l < k; ++g) {
            const std::size_t first = start + g * l;
            const std::span<const Ind> group(offspring_.data() + first, l);
            // The position found within the group is shifted by `first`, so b indexes offspring_
            // directly.
            const std::size_t b =
                first + population::detail::best_from_first(detail::view(group), this->objective_);
            Ind& parent = population_.individuals[neighbor_parents_[g * l]];
            // Decided once before the loop, since the loop may overwrite the parent and move the
            // neighbours away.
            const bool replaces = detail::neighbor_replaces(
                parent.fitness, offspring_[b].fitness, this->objective_);
            for (std::size_t i = first; i < first + l; ++i) {
                if (i == b && replaces) {
                    // The winner is moved into the population, so a copy is set aside to tell
                    // later whether it lasted through the scheme.
                    replacements.push_back(offspring_[i]);
                    parent = std::move(offspring_[i]);
                } else {
                    rejected.push_back(std::move(offspring_[i]));
                }
            }
        }
        // The neighbours have been dealt with and their entries moved from, so they must not reach
        // the scheme as children.
        offspring_.erase(offspring_.begin() + static_cast<std::ptrdiff_t>(start), offspring_.end());
    }

    // Individuals discarded by the previous tell stay readable until this point; only now are
    // their buffers reused.
    const std::uint64_t need = spare_need(scheme_, population_size_, memetic_);
    for (Ind& d : this->discarded_) recycle(std::move(d).into_genome(), need);
    this->discarded_.clear();

    auto& members = population_.individuals;
    switch (scheme_.index()) {
        case 0:
        // The best `keep` members stay and grow older, and all children join them without being
        // compared. Ageing comes before the children are added, so they enter with the age they
        // were bred with.
        case 1: {
            const std::size_t keep = scheme_.survivors(population_size_);
            for (Ind& gone : population::keep_best(members, keep, this->objective_)) {
                recycle(std::move(gone).into_genome(), need);
            }
            for (Ind& m : members) m = aged<G>(std::move(m));
            members.reserve(members.size() + offspring_.size());
            for (Ind& child : offspring_) members.push_back(std::move(child));
            offspring_.clear();
            break;
        }
        // Members and children compete in one pool for the places. Only the members are aged
        // beforehand, so an age of 0 marks a losing child, which is reported as discarded, while a
        // losing member just gives up its buffer.
        case 2: {
            std::vector<Ind> pool = std::move(offspring_);
            offspring_.clear();
            pool.reserve(pool.size() + members.size());
            for (Ind& m : members) pool.push_back(aged<G>(std::move(m)));
            members.clear();
            auto [kept, rest] = best_of<G>(std::move(pool), population_size_, this->objective_);
            members = std::move(kept);
            for (Ind& r : rest) {
                if (r.age == 0) {
                    this->discarded_.push_back(std::move(r));
                } else {
                    recycle(std::move(r).into_genome(), need);
                }
            }
            break;
        }
        // No member lives on: the next population comes from the children alone, and those beyond
        // its size become the discarded ones.
        default: {
            for (Ind& m : members) recycle(std::move(m).into_genome(), need);
            members.clear();
            auto [kept, rest] =
                best_of<G>(std::move(offspring_), population_size_, this->objective_);
            offspring_.clear();
            members = std::move(kept);
            this->discarded_ = std::move(rest);
            break;
        }
    }

    // Added after the scheme because its last branch assigns discarded_ as a whole and would wipe
    // out earlier entries.
    for (Ind& r : rejected) this->discarded_.push_back(std::move(r));
    // A winning neighbour took its parent's place but may have been removed by the scheme. If no
    // member has its genome any more, the copy is listed as discarded.
    for (Ind& copy : replacements) {
        const bool survived = std::any_of(members.begin(), members.end(),
                                          [&](const Ind& m) { return m.genome == copy.genome; });
        if (!survived) this->discarded_.push_back(std::move(copy));
    }
    return {};
}

template <class R, class C, class M>
Status Ga<R, C, M>::reevaluate() {
    // Refused while candidates are open, since their positions would no longer fit the cleared
    // values. Going back to the initial phase makes the next ask list the whole population instead
    // of breeding.
    if (asked_) return fail(Error(error::ReevaluationOutOfTurn{}));
    for (Ind& m : population_.individuals) m.fitness.reset();
    const std::uint64_t need = spare_need(scheme_, population_size_, memetic_);
    for (Ind& d : this->discarded_) recycle(std::move(d).into_genome(), need);
    this->discarded_.clear();
    phase_ = Phase::Initial;
    return {};
}

template <class R, class C, class M>
Status Ga<R, C, M>::immigrate(std::vector<Ind> migrants) {
    // Migrants may only come in between a tell and the next ask, once the members have values to
    // be ranked by.
    if (phase_ != Phase::Evolving || asked_) return fail(Error(error::MigrationOutOfTurn{}));
    // All genomes are checked before any member is removed, so one unfit migrant turns the whole
    // group away without a change.
    for (const Ind& m : migrants) {
        if (auto s = representation_.validate(m.genome); !s) return s;
    }
    auto& members = population_.individuals;
    const std::size_t size = members.size();
    // The population keeps its size: with 10 members and 3 migrants, the best 7 stay and the
    // arrivals take positions 7 to 9. Migrants beyond the population's size are ignored, and an
    // empty group removes nobody.
    const std::size_t m = std::min<std::size_t>(size, migrants.size());
    const std::uint64_t need = spare_need(scheme_, population_size_, memetic_);
    for (Ind& gone : population::keep_best(members, size - m, this->objective_)) {
        recycle(std::move(gone).into_genome(), need);
    }
    for (std::size_t i = 0; i < m; ++i) members.push_back(std::move(migrants[i]));
    // Only the arrivals are compared with the best, as it already covers the members that were
    // there.
    const std::span<const Ind> arrived(members.data() + (size - m), m);
    if (update_best<G>(this->best_, arrived, this->objective_)) {
        this->last_improvement_ = this->generation_;
    }
    return {};
}

// ---- saved state ----------------------------------------------------------------------

template <class R, class C, class M>
void Ga<R, C, M>::save(serial::Writer& w) const {
    // The byte of parallel_breeding, with 2 added when duplicates are bred
    // again and 4 when the tournaments are dealt from shuffles.
    const auto breeding =
        static_cast<std::uint8_t>((parallel_breeding_ ? 1 : 0) + (eliminate_duplicates_ ? 2 : 0) +
                                  (shuffled_tournaments_ ? 4 : 0));
    // The order is the stored format, and load reads in the same one. The representation and the
    // three operators lead because load needs them to construct the object.
    serial::write_all(w, representation_, select_, crossover_, mutate_, this->objective_,
                      population_size_, crossover_rate_, mutation_rate_, crossover_chance_,
                      mutation_chance_, scheme_, seed_, rng_, breeding, population_, offspring_,
                      this->discarded_, memetic_, neighbor_parents_, phase_, asked_, pending_,
                      this->generation_, this->evaluations_, this->best_, this->last_improvement_);
}

template <class R, class C, class M>
serial::Decoded<Ga<R, C, M>> Ga<R, C, M>::load(serial::Reader& r) {
    auto rep = serial::read<R>(r);
    if (!rep) return serial::fail(rep.error());
    auto sel = serial::read<op::AnySelect>(r);
    if (!sel) return serial::fail(sel.error());
    auto cx = serial::read<C>(r);
    if (!cx) return serial::fail(cx.error());
    auto mu = serial::read<M>(r);
    if (!mu) return serial::fail(mu.error());
    Ga ga(std::move(*rep), std::move(*sel), std::move(*cx), std::move(*mu));
    auto ok = serial::read_all(r, ga.objective_, ga.population_size_, ga.crossover_rate_,
                               ga.mutation_rate_, ga.crossover_chance_, ga.mutation_chance_,
                               ga.scheme_, ga.seed_, ga.rng_);
    if (!ok) return serial::fail(ok.error());
    // The three switches share this byte: 5 means parallel breeding and shuffled tournaments
    // without duplicate elimination. Above 7 there would be bits that save never writes.
    auto breeding = r.u8();
    if (!breeding) return serial::fail(breeding.error());
    if (*breeding > 7) return serial::fail(serial::DecodeError::BadBool);
    ga.parallel_breeding_ = (*breeding & 1) != 0;
    ga.eliminate_duplicates_ = (*breeding & 2) != 0;
    ga.shuffled_tournaments_ = (*breeding & 4) != 0;
    ok = serial::read_all(r, ga.population_, ga.offspring_, ga.discarded_, ga.memetic_,
                          ga.neighbor_parents_, ga.phase_, ga.asked_, ga.pending_, ga.generation_,
                          ga.evaluations_, ga.best_, ga.last_improvement_);
    if (!ok) return serial::fail(ok.error());
    // Each field may decode well alone and still not fit the others, so the whole is checked
    // before it is returned.
    if (!ga.consistent()) return serial::fail(serial::DecodeError::Refused);
    return ga;
}

namespace detail {

// Exactly the positions of the individuals without a value, in order: what
// ask lists, so that a tell leaves every candidate evaluated.
template <class Ind>
bool lists_the_unevaluated(std::span<const std::size_t> pending, std::span<const Ind> all) {
    // Walks both lists at once. With values missing at 1 and 3, only {1, 3} passes: a gap, a wrong
    // order or a leftover entry fails. Tell indexes with these positions, so they also have to be
    // in range.
    std::size_t j = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].fitness) continue;
        if (j == pending.size() || pending[j] != i) return false;
        ++j;
    }
    return j == pending.size();
}

// What breeding leaves as the neighbours' parents: nothing without a
// memetic step; with one, nothing before the first breeding, else each of
// `parents` distinct members once per neighbour, in runs.
inline bool bred_by_the_memetic_step(std::span<const std::size_t> list,
                                     const std::optional<Memetic>& memetic, std::uint64_t n) {
    if (list.empty()) return true;
    if (!memetic) return false;
    const auto [h, l] = *memetic;
    // The exact size keeps the indexing below within the list. With h = 2 and l = 2, {4, 4, 1, 1}
    // passes, while {4, 1, 4, 1} breaks a run and {4, 4, 4, 4} repeats a member.
    if (list.size() != h * l) return false;
    std::vector<bool> seen(n, false);
    for (std::size_t g = 0; g < h; ++g) {
        const std::size_t p = list[g * l];
        // The range test has to come first, because p then indexes `seen`.
        if (p >= n || seen[p]) return false;
        seen[p] = true;
        for (std::size_t j = 1; j < l; ++j) {
            if (list[g * l + j] != p) return false;
        }
    }
    return true;
}

}  // namespace detail

// The links between fields that ask and tell rely on, checked as the
// builder checks its settings.
template <class R, class C, class M>
bool Ga<R, C, M>::consistent() const {
    // The size is checked first because the scheme, memetic and neighbour checks below all work
    // with it.
    const std::uint64_t n = population_size_;
    if (n == 0 || n > SIZE_LIMIT) return false;
    if (!select_.valid()) return false;
    if (!op::check_rates(crossover_rate_, mutation_rate_, crossover_.recombines())) return false;
    if (!scheme_.validate(n, std::vector<Ind>().max_size())) return false;
    if (memetic_ && !check_memetic(*memetic_, scheme_, n)) return false;
    if (population_.size() != n) return false;
    // Every stored genome has to suit the representation, the discarded ones and the best
    // included, since their buffers or values can re-enter the run.
    auto fits = [&](const Ind& ind) { return representation_.validate(ind.genome).has_value(); };
    if (!std::all_of(population_.begin(), population_.end(), fits)) return false;
    if (!std::all_of(offspring_.begin(), offspring_.end(), fits)) return false;
    if (!std::all_of(this->discarded_.begin(), this->discarded_.end(), fits)) return false;
    if (this->best_ && !fits(*this->best_)) return false;
    if (!detail::bred_by_the_memetic_step(neighbor_parents_, memetic_, n)) return false;
    if (!neighbor_parents_.empty() && phase_ == Phase::Initial) return false;
    if (phase_ == Phase::Evolving) {
        // Breeding ranks the members: each has a value once the first tell is in.
        if (!this->best_) return false;
        for (const Ind& m : population_) {
            if (!m.fitness) return false;
        }
    }
    // Offspring exist only between an ask that bred them and its tell. Without an open ask
    // pending_ isn't looked at, as the next ask rebuilds it.
    if (!asked_ || phase_ == Phase::Initial) {
        if (!offspring_.empty()) return false;
        return !asked_ ||
               detail::lists_the_unevaluated<Ind>(pending_, population_.individuals);
    }
    // An open generation holds the children followed by all neighbours: 5 children with h = 2 and
    // l = 3 make 11 offspring and 6 parent entries. Tell finds the neighbours by subtracting that
    // count from the end.
    const std::uint64_t neighbours = memetic_ ? memetic_->first * memetic_->second : 0;
    if (offspring_.size() != scheme_.children(n) + neighbours) return false;
    if (neighbor_parents_.size() != neighbours) return false;
    return detail::lists_the_unevaluated<Ind>(pending_, offspring_);
}

}  // namespace brenvald::algorithm::ga

// Expand this once per combination in the program, in the global namespace or another that
// encloses these templates. A type with a comma in its template arguments needs an alias, or the
// macro splits it into two arguments.
#define BRENVALD_GA_INSTANTIATE(R, C, M)                                                  \
    template class ::brenvald::algorithm::ga::Ga<R, C, M>;                                \
    template class ::brenvald::algorithm::ga::GaBuilder<R, C, M>;                         \
    template struct ::brenvald::algorithm::ga::Breeding<R, C, M>;                         \
    template void ::brenvald::algorithm::ga::breed_pairs<R, C, M>(                        \
        const ::brenvald::algorithm::ga::Breeding<R, C, M>&, std::span<const std::size_t>, \
        std::vector<std::optional<typename R::Genome>>&, const ::brenvald::rng::StreamRng&, \
        std::size_t, std::vector<::brenvald::individual::Individual<typename R::Genome>>&);
