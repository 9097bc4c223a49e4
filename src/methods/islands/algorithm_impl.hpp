/*
 * Runs several islands in lockstep as one algorithm. ask joins the islands' batches into one and
 * notes each island's share in counts_; tell cuts the values by those counts, hands them back, and
 * migrates when a generation is due, so the two calls must alternate. reevaluate marks the next
 * such cycle as a fresh scoring of existing members. The combined views are built on demand by
 * const readers under a mutex, and tell and reevaluate drop them, passing their individuals to a
 * pool for reuse. A loaded state is accepted only if consistent() finds it usable by these same
 * steps.
 */
#pragma once
// The template bodies of the island model; included only by the files that
// instantiate it per island type.
#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "methods/islands/algorithm.hpp"
#include "engine/digest.hpp"
#include "engine/info.hpp"
#include "parallel.hpp"

namespace brenvald::algorithm::islands {

// ---- builder --------------------------------------------------------------------------

template <class A>
Result<Islands<A>> IslandsBuilder<A>::build() && {
    // Comes first because front() below needs a non-empty vector.
    if (auto s = detail::check_count(islands_.size()); !s) return fail(std::move(s.error()));
    const A& first = islands_.front();
    for (const A& island : islands_) {
        if (island.objective() != first.objective()) return fail(detail::other_objective());
    }
    for (std::size_t i = 1; i < islands_.size(); ++i) {
        if (!(islands_[i].representation() == first.representation())) {
            return fail(detail::other_representation(i));
        }
    }
    // The model counts its evaluations and generations from zero, so islands that already have
    // evaluations are refused.
    for (const A& island : islands_) {
        if (island.evaluations() != 0) return fail(detail::already_run());
    }
    if (auto s = detail::check_migration(topology_, interval_, migrants_); !s) {
        return fail(std::move(s.error()));
    }
    Islands<A> model;
    model.reseed(seed_);
    // From here `first` and the builder's islands are spent, so every check has to stand above
    // this move.
    model.islands_ = std::move(islands_);
    model.topology_ = topology_;
    model.interval_ = interval_;
    model.migrants_ = migrants_;
    return model;
}

// Copies field by field because the views sit behind a unique_ptr with a mutex. A new data member
// must be added to this list as well, or copies silently get its default.
template <class A>
Islands<A>::Islands(const Islands& other)
    : Seeded(other),
      islands_(other.islands_),
      topology_(other.topology_),
      interval_(other.interval_),
      migrants_(other.migrants_),
      candidates_(other.candidates_),
      counts_(other.counts_),
      pending_(other.pending_),
      replaced_(other.replaced_),
      asked_(other.asked_),
      initialized_(other.initialized_),
      reevaluating_(other.reevaluating_),
      generation_(other.generation_),
      evaluations_(other.evaluations_),
      best_(other.best_),
      last_improvement_(other.last_improvement_) {
    // The source is const but another thread may be building its views at this moment, so its
    // mutex is held while the flags and views are read.
    Views& from = *other.views_;
    std::lock_guard lock(from.mutex);
    if (from.population_built.load(std::memory_order_acquire)) {
        views_->population = from.population;
        // Relaxed is enough: no other thread can see the object under construction yet.
        views_->population_built.store(true, std::memory_order_relaxed);
    }
    if (from.discarded_built.load(std::memory_order_acquire)) {
        views_->discarded = from.discarded;
        views_->discarded_built.store(true, std::memory_order_relaxed);
    }
}

// ---- generation step ------------------------------------------------------------------

template <class A>
Candidates<typename A::Genome> Islands<A>::ask() {
    // A second ask before tell returns the same batch again, and no island is asked twice.
    if (asked_) return Candidates<G>(std::span<const Ind>(candidates_), pending_);
    candidates_.clear();
    counts_.clear();
    // Each island breeds from its own stream, so islands may ask side by side.
    const std::size_t n = islands_.size();
    std::vector<Candidates<G>> asked(n);
    // Each result goes into the slot of its island, so the joined order below follows the island
    // index and not the order in which threads finish.
    parallel::for_each_position(n, [&](std::size_t i) { asked[i] = islands_[i].ask(); });
    std::size_t total = 0;
    for (const auto& c : asked) total += c.size();
    candidates_.reserve(total);
    for (const auto& c : asked) {
        counts_.push_back(c.size());
        for (const G& genome : c) {
            if (spares_.empty()) {
                candidates_.emplace_back(G(genome));
            } else {
                G g = std::move(spares_.back());
                spares_.pop_back();
                // Assigning into a used genome rather than constructing one lets it reuse the
                // storage it already has.
                g = genome;
                candidates_.emplace_back(std::move(g));
            }
        }
    }
    // Every candidate is pending, in order: islands offering 3 and 2 genomes give the indices 0 to
    // 4. consistent() requires exactly this sequence of a saved pending ask.
    pending_.resize(candidates_.size());
    std::iota(pending_.begin(), pending_.end(), std::size_t{0});
    asked_ = true;
    return Candidates<G>(std::span<const Ind>(candidates_), pending_);
}

template <class A>
Status Islands<A>::tell(std::span<const fitness::Fitness> values) {
    // A refusal here happens before anything changes, so the ask stays open and tell can be called
    // again.
    if (auto s = check_tell(asked_, candidates_.size(), values.size()); !s) return s;
    asked_ = false;
    evaluations_ += values.size();
    // The list holds only what the latest migration pushed out, so it empties on each tell,
    // whether or not a migration follows.
    replaced_.clear();

    const std::size_t n = islands_.size();
    std::vector<std::size_t> offsets(n);
    std::size_t offset = 0;
    // Running sums give each island its slice: counts 3, 2, 4 give offsets 0, 3, 5, and island 1
    // reads values 3 and 4.
    for (std::size_t i = 0; i < n; ++i) {
        offsets[i] = offset;
        offset += counts_[i];
    }
    std::vector<Status> told(n);
    parallel::for_each_position(n, [&](std::size_t i) {
        told[i] = islands_[i].tell(values.subspan(offsets[i], counts_[i]));
    });
    // All islands have been told by now; if several refuse, the one with the lowest index is
    // reported.
    for (Status& s : told) {
        if (!s) return s;
    }

    // The copies' buffers serve the next ask, up to one generation's worth.
    const std::size_t s = spares_.size();
    // Only the shortfall is refilled: with 10 candidates and 4 spares left, 6 genomes go back.
    // This keeps the spares from growing with each cycle.
    const std::size_t back = candidates_.size() > s ? candidates_.size() - s : 0;
    for (std::size_t j = 0; j < back; ++j) spares_.push_back(std::move(candidates_[j]).into_genome());
    candidates_.clear();

    if (reevaluating_) {
        reevaluating_ = false;
        // The old best carries a fitness from before the reevaluation. Clearing it lets the loop
        // below choose again from the islands' new values alone.
        best_.reset();
    } else if (initialized_) {
        ++generation_;
        if (topology_ != Topology::Isolated && interval_ != 0 && generation_ % interval_ == 0) {
            if (auto m = migrate(); !m) return m;
        }
    }
    initialized_ = true;
    const fitness::Objective d = islands_.front().objective();
    // Comes after migration, since both the islands' own step and the migrants make the combined
    // views stale.
    forget_combined();
    bool changed = false;
    for (const A& island : islands_) {
        const Ind* b = island.best();
        // An island without a best yet has nothing to offer.
        if (b == nullptr) continue;
        if (ga::update_best<G>(best_, std::span<const Ind>(b, 1), d)) changed = true;
    }
    if (changed) last_improvement_ = generation_;
    return {};
}

template <class A>
Status Islands<A>::reevaluate() {
    if (asked_) return fail(Error(error::ReevaluationOutOfTurn{}));
    // All islands checked before any changes, so a refusal changes nothing.
    for (const A& island : islands_) {
        if (island.asked()) return fail(Error(error::ReevaluationOutOfTurn{}));
    }
    for (A& island : islands_) {
        if (auto s = island.reevaluate(); !s) return s;
    }
    // The next tell reads and clears this flag; it is what keeps that cycle from counting a
    // generation or migrating.
    reevaluating_ = true;
    replaced_.clear();
    forget_combined();
    return {};
}

// ---- migration ------------------------------------------------------------------------

template <class A>
Status Islands<A>::migrate() {
    // Works in two passes, first collecting all emigrants and then delivering them, so a migrant
    // that has just arrived can't be sent on in the same migration. The combined views are left
    // alone here; tell drops them afterwards, and any other caller has to do so itself.
    if (topology_ == Topology::Isolated) return {};
    const std::size_t n = islands_.size();
    const fitness::Objective d = islands_.front().objective();
    // Each island's emigrants are copied once, before any island takes its arrivals,
    // and an island's arrivals (from its sources in ascending order) are gathered only
    // when it takes them: a fully connected model of thousands of islands holds its
    // migrants once rather than once per island they go to.
    const bool everywhere = topology_ == Topology::FullyConnected;
    std::vector<std::vector<Ind>> leaving(n);
    // The targets turned round: sources[t] lists who sends to t, ascending because i ascends. A
    // ring of 3 gives {2}, {0}, {1}. A fully connected model needs no list, as everyone else is a
    // source.
    std::vector<std::vector<std::size_t>> sources(everywhere ? 0 : n);
    std::vector<std::size_t> targets;
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& members = islands_[i].population().individuals;
        // Best first, stably; the unevaluated end the order and never leave.
        chosen.clear();
        for (std::size_t p : population::detail::stable_order(population::detail::view(members), d)) {
            // Stopping at the first unevaluated member is enough because none with a fitness comes
            // after it. An island may therefore send fewer than migrants_.
            if (chosen.size() >= migrants_ || !members[p].fitness) break;
            chosen.push_back(p);
        }
        // Called even when nothing was chosen, so the random topology takes its draw for each
        // island and the stream doesn't depend on the members.
        detail::targets(topology_, i, n, rng_, targets);
        if (targets.empty()) continue;
        for (std::size_t p : chosen) leaving[i].push_back(members[p]);
        if (!everywhere) {
            for (std::size_t t : targets) sources[t].push_back(i);
        }
    }
    using Hash = engine::info::DigestHash<G>;
    // The map below is keyed by pointers but hashes and compares the genomes behind them, which
    // avoids copying genomes into it.
    struct Deref {
        std::size_t operator()(const G* g) const { return Hash{}(*g); }
    };
    struct Same {
        bool operator()(const G* a, const G* b) const { return *a == *b; }
    };
    std::vector<Ind> arrivals;
    for (std::size_t j = 0; j < n; ++j) {
        // The vector was moved from in an earlier round; clearing puts it back into a known state.
        arrivals.clear();
        auto take_from = [&](std::size_t i) {
            arrivals.insert(arrivals.end(), leaving[i].begin(), leaving[i].end());
        };
        if (everywhere) {
            for (std::size_t i = 0; i < n; ++i) {
                if (i != j) take_from(i);
            }
        } else {
            for (std::size_t i : sources[j]) take_from(i);
        }
        if (arrivals.empty()) continue;
        // Has to be a copy, because immigrate changes the very population it is compared with.
        std::vector<Ind> before = islands_[j].population().individuals;
        if (auto s = islands_[j].immigrate(std::move(arrivals)); !s) return s;
        // Former members whose genome no longer occurs on the island are
        // what it lost; the first ones of equal genomes count as kept.
        const auto& now = islands_[j].population().individuals;
        std::unordered_map<const G*, std::size_t, Deref, Same> count;
        count.reserve(now.size());
        // The keys point into the island's current members, so the population must not change
        // while the map is in use.
        for (const Ind& m : now) ++count[&m.genome];
        // Each match uses up one occurrence. With A, A, B before and A, C, B after, the first A
        // and B are kept and the second A is recorded as lost. An arrival equal to a lost member
        // hides that loss, since only genomes are compared.
        for (Ind& old : before) {
            auto it = count.find(&old.genome);
            if (it != count.end() && it->second > 0) {
                --it->second;
            } else {
                replaced_.push_back(std::move(old));
            }
        }
    }
    return {};
}

// Takes no lock, so no other thread may be reading the views during the call. References and spans
// handed out by population() and discarded() are no longer usable afterwards.
template <class A>
void Islands<A>::forget_combined() {
    Views& v = *views_;
    if (v.population_built.load(std::memory_order_relaxed)) {
        auto& all = v.population.individuals;
        for (Ind& ind : all) v.pool.push_back(std::move(ind));
        // Swapping with an empty vector also frees the storage, which clear() would keep.
        std::vector<Ind>().swap(all);
        v.population_built.store(false, std::memory_order_relaxed);
    }
    if (v.discarded_built.load(std::memory_order_relaxed)) {
        for (Ind& ind : v.discarded) v.pool.push_back(std::move(ind));
        std::vector<Ind>().swap(v.discarded);
        v.discarded_built.store(false, std::memory_order_relaxed);
    }
}

// ---- combined views -------------------------------------------------------------------

template <class A>
const typename Islands<A>::PopulationT& Islands<A>::population() const {
    Views& v = *views_;
    // Double-checked: the acquire pairs with the release store below, so a reader that sees the
    // flag set also sees the finished population without locking.
    if (!v.population_built.load(std::memory_order_acquire)) {
        std::lock_guard lock(v.mutex);
        // Another thread may have built the view while this one waited for the mutex.
        if (!v.population_built.load(std::memory_order_relaxed)) {
            std::size_t total = 0;
            for (const A& island : islands_) total += island.population().size();
            std::vector<Ind> all;
            all.reserve(total);
            for (const A& island : islands_) {
                for (const Ind& m : island.population().individuals) all.push_back(copy(v.pool, m));
            }
            v.population.individuals = std::move(all);
            v.population_built.store(true, std::memory_order_release);
        }
    }
    return v.population;
}

template <class A>
std::span<const typename Islands<A>::Ind> Islands<A>::discarded() const {
    Views& v = *views_;
    if (!v.discarded_built.load(std::memory_order_acquire)) {
        // The same mutex as in population(), since both builders take individuals from the one
        // pool.
        std::lock_guard lock(v.mutex);
        if (!v.discarded_built.load(std::memory_order_relaxed)) {
            std::size_t total = replaced_.size();
            for (const A& island : islands_) total += island.discarded().size();
            std::vector<Ind> all;
            all.reserve(total);
            for (const A& island : islands_) {
                for (const Ind& m : island.discarded()) all.push_back(copy(v.pool, m));
            }
            // Members displaced by migration come last, after what the islands themselves
            // discarded.
            for (const Ind& m : replaced_) all.push_back(copy(v.pool, m));
            v.discarded = std::move(all);
            v.discarded_built.store(true, std::memory_order_release);
        }
    }
    return v.discarded;
}

// ---- saved state ----------------------------------------------------------------------

template <class A>
void Islands<A>::save(serial::Writer& w) const {
    // The order of these fields is the saved format; load lists them in the same order, and the
    // two must change together.
    serial::write_all(w, islands_, topology_, interval_, migrants_, seed_, rng_, candidates_,
                      counts_, pending_, replaced_, asked_, initialized_, reevaluating_,
                      generation_, evaluations_, best_, last_improvement_);
}

template <class A>
serial::Decoded<Islands<A>> Islands<A>::load(serial::Reader& r) {
    Islands model;
    auto ok = serial::read_all(r, model.islands_, model.topology_, model.interval_,
                               model.migrants_, model.seed_, model.rng_, model.candidates_,
                               model.counts_, model.pending_, model.replaced_, model.asked_,
                               model.initialized_, model.reevaluating_, model.generation_,
                               model.evaluations_, model.best_, model.last_improvement_);
    if (!ok) return serial::fail(ok.error());
    // Fields that decode one by one may still contradict each other, and later steps index by them
    // without checking again.
    if (!model.consistent()) return serial::fail(serial::DecodeError::Refused);
    return model;
}

// What the builder guarantees and what ask, tell and migration index by.
template <class A>
bool Islands<A>::consistent() const {
    if (!detail::check_count(islands_.size())) return false;
    if (!detail::check_migration(topology_, interval_, migrants_)) return false;
    const A& first = islands_.front();
    for (const A& island : islands_) {
        if (island.objective() != first.objective()) return false;
        if (!(island.representation() == first.representation())) return false;
    }
    const auto& rep = first.representation();
    // Genomes are checked against the shared representation, because later steps assume they fit
    // it.
    auto fits = [&](const Ind& ind) { return rep.validate(ind.genome).has_value(); };
    if (!std::all_of(candidates_.begin(), candidates_.end(), fits)) return false;
    if (!std::all_of(replaced_.begin(), replaced_.end(), fits)) return false;
    if (best_ && !fits(*best_)) return false;
    // Without an open ask, counts_ and pending_ don't matter: the next ask fills both anew.
    if (!asked_) return true;
    // A pending ask: tell splits the values by counts and every island waits.
    if (counts_.size() != islands_.size()) return false;
    std::size_t total = 0;
    for (std::size_t c : counts_) {
        // Subtracting keeps the sum from overflowing, as total never exceeds the candidate count.
        // With 5 candidates and counts 3 and 4, the second fails because 4 > 2.
        if (c > candidates_.size() - total) return false;
        total += c;
    }
    if (total != candidates_.size() || pending_.size() != total) return false;
    for (std::size_t j = 0; j < pending_.size(); ++j) {
        if (pending_[j] != j) return false;
    }
    // tell passes values to every island, so each of them must have its own ask open.
    for (const A& island : islands_) {
        if (!island.asked()) return false;
    }
    return true;
}

}  // namespace brenvald::algorithm::islands

// Supplies the definitions that the extern template declarations promise; use it in exactly one
// source file for each island type.
#define BRENVALD_ISLANDS_INSTANTIATE(A) \
    template class Islands<A>;          \
    template class IslandsBuilder<A>;
