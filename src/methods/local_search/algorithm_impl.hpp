/*
 * Runs a local search around one incumbent as a loop of ask and tell. The builder checks the
 * settings and puts the start in current_; the first ask hands out that start, and later ones hand
 * out neighbours of the incumbent, one kicked copy of the best, or a batch to be rescored. tell
 * expects one value per candidate of the last ask: it updates best_, applies the acceptance rule
 * and passes losing genomes through discarded_ to spares_ for reuse. load returns a search only
 * after consistent has checked the links between fields that ask and tell index by.
 */
#pragma once
// The template bodies of local search; included only by the per-kind
// instantiation files.
#include <algorithm>

#include "methods/local_search/algorithm.hpp"
#include "operator/operator.hpp"

namespace brenvald::algorithm::local_search {

template <class R, class M>
Result<LocalSearch<R, M>> LocalSearchBuilder<R, M>::build() && {
    // The checks come before anything is moved out of the builder, and the genome check needs
    // representation_ while it is still here.
    if (auto s = check_neighbors(neighbors_); !s) return fail(std::move(s.error()));
    if (auto s = acceptance_.validate(); !s) return fail(std::move(s.error()));
    if (restart_) {
        if (auto s = check_restart(*restart_); !s) return fail(std::move(s.error()));
    }
    if (auto s = check_initial_genome(representation_, initial_genome_); !s) {
        return fail(std::move(s.error()));
    }
    LocalSearch<R, M> ls(std::move(representation_), std::move(mutate_));
    // Seeding precedes the random start, so the start is drawn from the seeded stream. A given
    // genome draws nothing from it.
    ls.reseed(seed_);
    G start = initial_genome_ ? std::move(*initial_genome_)
                              : ls.representation_.random_genome(ls.rng_);
    ls.current_.individuals.emplace_back(std::move(start));
    ls.neighbors_ = neighbors_;
    ls.objective_ = objective_;
    ls.acceptance_ = acceptance_;
    if (const auto* a = std::get_if<acceptance::Annealing>(&acceptance_)) {
        ls.temperature_ = a->initial_temperature;
    }
    ls.restart_ = restart_;
    return ls;
}

template <class R, class M>
Status LocalSearch<R, M>::set_neighbors(std::uint64_t n) {
    // A refused count leaves the old one in place. A new count applies from the next generation
    // that ask builds; a batch already handed out keeps its size.
    if (auto s = check_neighbors(n); !s) return s;
    neighbors_ = n;
    return {};
}

template <class R, class M>
Candidates<typename R::Genome> LocalSearch<R, M>::view() const {
    // Until the first tell the one candidate is the incumbent itself, so candidates_ stays unused.
    if (!started_) return Candidates<G>(std::span<const Ind>(current_.individuals), pending_);
    return Candidates<G>(std::span<const Ind>(candidates_), pending_);
}

template <class R, class M>
Candidates<typename R::Genome> LocalSearch<R, M>::ask() {
    // Asking again before a tell returns the same batch and draws no random numbers.
    if (asked_) return view();
    pending_.clear();
    if (reevaluating_) {
        ask_again();
        asked_ = true;
        return view();
    }
    if (!started_) {
        pending_.push_back(0);
        asked_ = true;
        return view();
    }
    if (restart_) {
        // Patience counts from the later of the last improvement and the last kick. With patience
        // 5, an improvement in generation 3 and a kick in generation 6, the next kick comes when
        // generation_ is 11. The first comparison keeps the unsigned difference from wrapping.
        const std::uint64_t since = std::max(this->last_improvement_, last_kick_);
        if (this->generation_ >= since && this->generation_ - since >= restart_->first) {
            expect(this->best_.has_value(), "best after the first tell");
            G kicked = this->best_->genome;
            // Each move starts from the result of the one before, so a count of 3 chains three
            // moves away from the best genome, not from the incumbent.
            for (std::uint64_t i = 0; i < restart_->second; ++i) {
                kicked = op::neighbor(mutate_, representation_, kicked, rng_);
            }
            candidates_.clear();
            candidates_.emplace_back(std::move(kicked));
            pending_.push_back(0);
            kicked_ = true;
            asked_ = true;
            return view();
        }
    }
    expect(current_.size() == 1, "one incumbent");
    const G& incumbent = current_[0].genome;
    candidates_.clear();
    for (std::uint64_t i = 0; i < neighbors_; ++i) {
        if (!spares_.empty()) {
            // A spare genome is overwritten with the incumbent, which lets a genome that owns a
            // buffer keep using it instead of allocating.
            G g = std::move(spares_.back());
            spares_.pop_back();
            g = incumbent;
            // Another mutation is tried only while the genome still equals the incumbent, so a
            // neighbour that differs carries one effective move. When the tries run out, the
            // unchanged copy is used.
            for (int t = 0; t < op::NEIGHBOR_TRIES; ++t) {
                mutate_.mutate(representation_, g, rng_);
                if (!(g == incumbent)) break;
            }
            candidates_.emplace_back(std::move(g));
        } else {
            candidates_.emplace_back(op::neighbor(mutate_, representation_, incumbent, rng_));
        }
        pending_.push_back(i);
    }
    asked_ = true;
    return view();
}

template <class R, class M>
void LocalSearch<R, M>::remember(const G& genome) {
    const auto* tabu = std::get_if<acceptance::Tabu>(&acceptance_);
    if (tabu == nullptr) return;
    // The list keeps the order of arrival and the set answers lookups, so both must change
    // together. A genome already present keeps its place and does not become younger.
    if (!tabu_set_.contains(genome)) {
        tabu_set_.insert(genome);
        tabu_.push_back(genome);
    }
    // With tenure 2 and the list A, B, adding C makes three entries and A is dropped. Tenure 0
    // empties the list again at once.
    while (tabu_.size() > tabu->tenure) {
        tabu_set_.erase(tabu_.front());
        tabu_.pop_front();
    }
}

template <class R, class M>
void LocalSearch<R, M>::recycle_discarded() {
    // The losers of one generation stay in discarded_ until a later tell comes here; only then may
    // ask overwrite their genomes.
    for (Ind& d : this->discarded_) spares_.push_back(std::move(d).into_genome());
    this->discarded_.clear();
}

template <class R, class M>
Status LocalSearch<R, M>::tell(std::span<const fitness::Fitness> values) {
    if (auto s = this->accept_tell(asked_, pending_.size(), values.size()); !s) return s;
    // The set is not saved, so after a load it is empty while the list may not be. Comparing sizes
    // is enough, because the list holds no genome twice.
    if (tabu_set_.size() != tabu_.size()) {
        tabu_set_ = std::unordered_set<G>(tabu_.begin(), tabu_.end());
    }
    if (reevaluating_) {
        rescore(values);
        return {};
    }
    if (!started_) {
        // The first tell only scores the start. generation_ stays as it is, so it counts batches
        // of neighbours and kicks.
        current_[0].fitness = values[0];
        this->best_.emplace(current_[0]);
        started_ = true;
        remember(current_[0].genome);
        return {};
    }
    for (std::size_t i = 0; i < values.size(); ++i) candidates_[i].fitness = values[i];
    ++this->generation_;
    expect(this->best_.has_value(), "best after the first tell");
    // Kept from before the update below, because the tabu exception compares with the old best.
    // When minimising with best 10, a tabu neighbour of 8 beats 10 and is admitted; against the
    // updated best of 8 it would not be better than itself.
    const std::optional<fitness::Fitness> best_before = this->best_->fitness;
    std::optional<std::size_t> chosen = detail::best_of(values, nullptr, this->objective_);
    if (chosen && detail::better(values[*chosen], best_before, this->objective_)) {
        this->best_->copy_from(candidates_[*chosen]);
        this->best_->age = 0;
        this->last_improvement_ = this->generation_;
    }
    if (kicked_) {
        // A kicked genome becomes the incumbent whatever its value, so the acceptance rule is not
        // consulted. Returning here also means that a kick does not cool the temperature.
        kicked_ = false;
        last_kick_ = this->generation_;
        ++restarts_;
        current_[0] = std::move(candidates_[0]);
        candidates_.clear();
        remember(current_[0].genome);
        recycle_discarded();
        return {};
    }
    if (const auto* tabu = std::get_if<acceptance::Tabu>(&acceptance_)) {
        (void)tabu;
        // With an empty set the choice made above stands. Otherwise the best is picked again among
        // neighbours that are not tabu or that beat the old best, and chosen may end up empty,
        // which keeps the incumbent.
        if (!tabu_set_.empty()) {
            std::vector<bool> admissible(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                admissible[i] = !tabu_set_.contains(candidates_[i].genome) ||
                                detail::better(values[i], best_before, this->objective_);
            }
            chosen = detail::best_of(values, &admissible, this->objective_);
        }
    }
    bool accept = false;
    if (chosen) {
        const fitness::Fitness& neighbor = values[*chosen];
        const std::optional<fitness::Fitness>& incumbent = current_[0].fitness;
        // The cases are positions in the acceptance variant, so reordering its alternatives would
        // silently change the rules. Case 0 needs a strictly better neighbour, case 1 also takes
        // an equal one, and the default takes the chosen neighbour even if it is worse.
        switch (acceptance_.index()) {
            case 0:
                accept = detail::better(neighbor, incumbent, this->objective_);
                break;
            case 1:
                accept = !detail::better(incumbent, neighbor, this->objective_);
                break;
            case 2:
                accept = detail::anneal(incumbent ? *incumbent : fitness::Fitness::invalid(),
                                        neighbor, temperature_, this->objective_, rng_);
                break;
            default:
                accept = true;
                break;
        }
    }
    // This must come before the losers of this generation are added to discarded_, or they would
    // be recycled at once.
    recycle_discarded();
    if (accept) {
        const std::size_t m = *chosen;
        Ind taken = std::move(candidates_[m]);
        // The last candidate fills the gap, so nothing else shifts: taking index 1 of 4 moves
        // index 3 into its place. The test avoids moving the last element onto itself.
        if (m + 1 != candidates_.size()) candidates_[m] = std::move(candidates_.back());
        candidates_.pop_back();
        remember(taken.genome);
        taken.age = 0;
        Ind previous = std::exchange(current_[0], std::move(taken));
        spares_.push_back(std::move(previous).into_genome());
    } else if (current_[0].age != UINT32_MAX) {
        // The age stops at UINT32_MAX instead of wrapping to 0.
        ++current_[0].age;
    }
    for (Ind& c : candidates_) this->discarded_.push_back(std::move(c));
    candidates_.clear();
    if (const auto* a = std::get_if<acceptance::Annealing>(&acceptance_)) {
        // Cooling follows the decision, whether or not the neighbour was accepted. From 100 with
        // cooling 0.9, the first generation is judged at 100 and the second at 90.
        temperature_ = a->cooling * temperature_;
    }
    return {};
}

template <class R, class M>
Status LocalSearch<R, M>::reevaluate() {
    // The rescoring itself comes later: once reevaluating_ is set, ask builds its batch in
    // ask_again and tell hands the values to rescore.
    return mark_reevaluation(asked_, reevaluating_, started_);
}

template <class R, class M>
void LocalSearch<R, M>::ask_again() {
    expect(this->best_.has_value(), "best after the first tell");
    candidates_.clear();
    // Copies are sent out, so current_ and best_ stay whole until the values arrive. The incumbent
    // goes first and the best last, the order rescore reads them in.
    candidates_.push_back(current_[0]);
    if (!(this->best_->genome == current_[0].genome)) candidates_.push_back(*this->best_);
    for (std::size_t i = 0; i < candidates_.size(); ++i) pending_.push_back(i);
}

template <class R, class M>
void LocalSearch<R, M>::rescore(std::span<const fitness::Fitness> values) {
    expect(this->best_.has_value() && !values.empty(), "best after the first tell");
    // With a single candidate, front and back are the same value, and the incumbent and the best
    // share it.
    const fitness::Fitness first = values.front();
    const fitness::Fitness last = values.back();
    current_[0].fitness = first;
    // Under new values the old best may have fallen behind the incumbent. When minimising, 4 for
    // the incumbent and 6 for the best makes the incumbent the new best; a tie keeps the best
    // genome and only updates its fitness.
    if (detail::better(first, last, this->objective_)) {
        this->best_->copy_from(current_[0]);
    } else {
        this->best_->fitness = last;
    }
    // Patience starts afresh, since improvements under the old values no longer count.
    this->last_improvement_ = this->generation_;
    recycle_discarded();
    reevaluating_ = false;
}

// ---- saved state ----------------------------------------------------------------------

template <class R, class M>
void LocalSearch<R, M>::save(serial::Writer& w) const {
    // The order must match the reads in load. tabu_set_ and spares_ are left out: tell rebuilds
    // the first from tabu_, and the second only holds storage for reuse.
    serial::write_all(w, representation_, mutate_, neighbors_, this->objective_, acceptance_,
                      temperature_, seed_, rng_, current_, candidates_, this->discarded_,
                      reevaluating_, started_, asked_, pending_, this->generation_,
                      this->evaluations_, this->best_, this->last_improvement_, tabu_, restart_,
                      kicked_, last_kick_, restarts_);
}

template <class R, class M>
serial::Decoded<LocalSearch<R, M>> LocalSearch<R, M>::load(serial::Reader& r) {
    auto rep = serial::read<R>(r);
    if (!rep) return serial::fail(rep.error());
    auto mu = serial::read<M>(r);
    if (!mu) return serial::fail(mu.error());
    // The constructor needs both parts, so they are read first and the other fields are filled in
    // place.
    LocalSearch ls(std::move(*rep), std::move(*mu));
    auto ok = serial::read_all(r, ls.neighbors_, ls.objective_, ls.acceptance_, ls.temperature_,
                               ls.seed_, ls.rng_, ls.current_, ls.candidates_, ls.discarded_,
                               ls.reevaluating_, ls.started_, ls.asked_, ls.pending_,
                               ls.generation_, ls.evaluations_, ls.best_, ls.last_improvement_,
                               ls.tabu_, ls.restart_, ls.kicked_, ls.last_kick_, ls.restarts_);
    if (!ok) return serial::fail(ok.error());
    if (!ls.consistent()) return serial::fail(serial::DecodeError::Refused);
    return ls;
}

// The links between fields that ask and tell rely on, checked as the
// builder checks its settings.
template <class R, class M>
bool LocalSearch<R, M>::consistent() const {
    if (!check_neighbors(neighbors_) || !acceptance_.validate()) return false;
    if (restart_ && !check_restart(*restart_)) return false;
    // Checked before current_[0] is read below.
    if (current_.size() != 1) return false;
    auto fits = [&](const G& g) { return representation_.validate(g).has_value(); };
    auto ind_fits = [&](const Ind& i) { return fits(i.genome); };
    if (!ind_fits(current_[0])) return false;
    if (!std::all_of(candidates_.begin(), candidates_.end(), ind_fits)) return false;
    if (!std::all_of(this->discarded_.begin(), this->discarded_.end(), ind_fits)) return false;
    if (this->best_ && !ind_fits(*this->best_)) return false;
    if (!std::all_of(tabu_.begin(), tabu_.end(), fits)) return false;
    if (started_ && !this->best_) return false;
    if (reevaluating_ && !started_) return false;
    if (const auto* t = std::get_if<acceptance::Tabu>(&acceptance_)) {
        if (tabu_.size() > t->tenure) return false;
        // Distinct genomes: the set that tell rebuilds must mirror the list.
        if (std::unordered_set<G>(tabu_.begin(), tabu_.end()).size() != tabu_.size()) return false;
    } else if (!tabu_.empty()) {
        return false;
    }
    // ask sets kicked_ and the matching tell clears it, so it can hold only while a batch is out.
    if (!asked_) return !kicked_;
    auto counts_up = [&](std::size_t n) {
        if (pending_.size() != n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (pending_[i] != i) return false;
        }
        return true;
    };
    if (!started_) return !kicked_ && counts_up(1);
    // The batch is compared with pending_ and not with neighbors_, because the count may have been
    // changed after the ask. A rescoring batch has one or two candidates, and a kick has exactly
    // one.
    if (candidates_.empty() || !counts_up(candidates_.size())) return false;
    if (reevaluating_) return !kicked_ && candidates_.size() <= 2;
    return !kicked_ || candidates_.size() == 1;
}

}  // namespace brenvald::algorithm::local_search

// Emits the code of both class templates for one pair of types. Use it at global scope, and give a
// type with a comma in its name an alias first, since the preprocessor would split it into two
// arguments.
#define BRENVALD_LOCAL_SEARCH_INSTANTIATE(R, M)                          \
    template class ::brenvald::algorithm::local_search::LocalSearch<R, M>; \
    template class ::brenvald::algorithm::local_search::LocalSearchBuilder<R, M>;
