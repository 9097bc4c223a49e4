#pragma once
// Local search: one incumbent, a batch of neighbours per step, and an
// acceptance rule (improving, not worse, annealing, tabu), with optional
// restart kicks from the best genome and re-evaluation on request. Template
// bodies in algorithm_impl.hpp, instantiated per genome kind.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "algorithm/builder.hpp"
#include "algorithm/reevaluate.hpp"
#include "algorithm/reported.hpp"
#include "algorithm/tag.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "individual.hpp"
#include "operator/choice.hpp"
#include "operator/saved.hpp"
#include "population.hpp"
#include "rng.hpp"
#include "serial/codec.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"

namespace brenvald::algorithm::local_search {

namespace acceptance {

struct Improving : Tag<Improving> {};
struct NotWorse : Tag<NotWorse> {};
struct Annealing {
    double initial_temperature = 0.0;
    double cooling = 0.0;
    static constexpr auto saved_fields() {
        return serial::fields(&Annealing::initial_temperature, &Annealing::cooling);
    }
    friend bool operator==(const Annealing&, const Annealing&) = default;
};
struct Tabu {
    std::uint64_t tenure = 0;
    static constexpr auto saved_fields() { return serial::fields(&Tabu::tenure); }
    friend bool operator==(const Tabu&, const Tabu&) = default;
};

}  // namespace acceptance

// The variant index is the saved one.
struct Acceptance : std::variant<acceptance::Improving, acceptance::NotWorse,
                                 acceptance::Annealing, acceptance::Tabu> {
    using variant::variant;

    Status validate() const;
};

// (patience, kicks).
using Restart = std::pair<std::uint64_t, std::uint64_t>;

// InvalidSetting "restart" unless patience >= 1 and kicks in 1..2^24.
Status check_restart(const Restart& restart);
// InvalidSetting "neighbors" unless 1..2^24.
Status check_neighbors(std::uint64_t n);

namespace detail {

// The comparison of this algorithm: an absent fitness counts as invalid.
bool better(const std::optional<fitness::Fitness>& a, const std::optional<fitness::Fitness>& b,
            fitness::Objective o);
// The earliest best of the values among those `admissible` lets through
// (all when null); none when it lets none through.
std::optional<std::size_t> best_of(std::span<const fitness::Fitness> values,
                                   const std::vector<bool>* admissible, fitness::Objective o);
// The annealing decision for a neighbour not better than... see tell: true
// to accept; draws at most once.
bool anneal(const fitness::Fitness& incumbent, const fitness::Fitness& neighbor,
            double temperature, fitness::Objective o, rng::StreamRng& rng);

}  // namespace detail

// Each setting's default, where the builder and the built algorithm start.
inline constexpr std::uint64_t NEIGHBORS = 1;

template <class R, class M>
class LocalSearch;

template <class R, class M>
class LocalSearchBuilder : public Builder<LocalSearchBuilder<R, M>> {
  public:
    using G = typename R::Genome;

    LocalSearchBuilder(R representation, M mutate)
        : representation_(std::move(representation)), mutate_(std::move(mutate)) {}

    LocalSearchBuilder&& objective(fitness::Objective o) && { return this->set(objective_, o); }
    LocalSearchBuilder&& neighbors(std::uint64_t n) && { return this->set(neighbors_, n); }
    LocalSearchBuilder&& acceptance(Acceptance a) && {
        return this->set(acceptance_, std::move(a));
    }
    LocalSearchBuilder&& restart(std::uint64_t patience, std::uint64_t kicks) && {
        return this->set(restart_, Restart{patience, kicks});
    }
    LocalSearchBuilder&& seed(std::uint64_t s) && { return this->set(seed_, s); }
    LocalSearchBuilder&& initial_genome(G g) && { return this->set(initial_genome_, std::move(g)); }

    Result<LocalSearch<R, M>> build() &&;

  private:
    R representation_;
    M mutate_;
    fitness::Objective objective_ = fitness::Objective::Maximize;
    std::uint64_t neighbors_ = NEIGHBORS;
    Acceptance acceptance_ = acceptance::NotWorse{};
    std::optional<Restart> restart_;
    std::optional<std::uint64_t> seed_;
    std::optional<G> initial_genome_;
};

template <class R, class M>
class LocalSearch final : public Reported<typename R::Genome>, public Reevaluate, public Seeded {
  public:
    using G = typename R::Genome;
    using Ind = individual::Individual<G>;
    using PopulationT = population::Population<G>;

    Candidates<G> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    // The next cycle evaluates copies of the incumbent and the best again
    // instead of making a step.
    Status reevaluate() override;

    const PopulationT& population() const override { return current_; }

    // Between a tell and the next ask; nothing changes on error.
    Status set_neighbors(std::uint64_t n);
    // Replaces the move; used from the next ask on, kicks included.
    void set_mutate(M m) { mutate_ = std::move(m); }

    const R& representation() const { return representation_; }
    const M& mutate() const { return mutate_; }
    std::uint64_t neighbors() const { return neighbors_; }
    const Acceptance& acceptance() const { return acceptance_; }
    double temperature() const { return temperature_; }
    std::span<const Ind> candidates() const { return candidates_; }
    bool reevaluating() const { return reevaluating_; }
    bool started() const { return started_; }
    bool asked() const { return asked_; }
    std::span<const std::size_t> pending() const { return pending_; }
    const std::deque<G>& tabu() const { return tabu_; }
    const std::optional<Restart>& restart() const { return restart_; }
    bool kicked() const { return kicked_; }
    std::uint64_t last_kick() const { return last_kick_; }
    std::uint64_t restarts() const { return restarts_; }
    std::size_t spare_count() const { return spares_.size(); }

    // The saved state: every field but the tabu set and the spare buffers.
    // The reader refuses a state whose fields don't hold together.
    void save(serial::Writer& w) const;
    static serial::Decoded<LocalSearch> load(serial::Reader& r);

  private:
    friend class LocalSearchBuilder<R, M>;

    LocalSearch(R representation, M mutate)
        : representation_(std::move(representation)), mutate_(std::move(mutate)) {}

    Candidates<G> view() const;
    void remember(const G& genome);
    void ask_again();
    void rescore(std::span<const fitness::Fitness> values);
    void recycle_discarded();
    bool consistent() const;

    R representation_;
    M mutate_;
    std::uint64_t neighbors_ = NEIGHBORS;
    Acceptance acceptance_ = acceptance::NotWorse{};
    double temperature_ = 0.0;
    PopulationT current_;
    std::vector<Ind> candidates_;
    bool reevaluating_ = false;
    bool started_ = false;
    bool asked_ = false;
    std::vector<std::size_t> pending_;
    std::deque<G> tabu_;
    std::optional<Restart> restart_;
    bool kicked_ = false;
    std::uint64_t last_kick_ = 0;
    std::uint64_t restarts_ = 0;
    std::unordered_set<G> tabu_set_;
    std::vector<G> spares_;
};

using RealLocalSearch = LocalSearch<genome::real::Real, op::RealMutation>;
using BinaryLocalSearch = LocalSearch<genome::binary::Binary, op::mutate::BitFlip>;
using IntegerLocalSearch = LocalSearch<genome::integer::Integer, op::mutate::UniformMutation>;
using AdaptiveLocalSearch =
    LocalSearch<genome::adaptive::AdaptiveReal, op::mutate::SelfAdaptiveMutation>;
using PermutationLocalSearch = LocalSearch<genome::permutation::Permutation, op::OrderMutation>;

#define BRENVALD_LOCAL_SEARCH_KINDS(X)                              \
    X(genome::real::Real, op::RealMutation)                         \
    X(genome::binary::Binary, op::mutate::BitFlip)                  \
    X(genome::integer::Integer, op::mutate::UniformMutation)        \
    X(genome::adaptive::AdaptiveReal, op::mutate::SelfAdaptiveMutation) \
    X(genome::permutation::Permutation, op::OrderMutation)

#define BRENVALD_LOCAL_SEARCH_EXTERN(R, M)     \
    extern template class LocalSearch<R, M>;   \
    extern template class LocalSearchBuilder<R, M>;
BRENVALD_LOCAL_SEARCH_KINDS(BRENVALD_LOCAL_SEARCH_EXTERN)
#undef BRENVALD_LOCAL_SEARCH_EXTERN

}  // namespace brenvald::algorithm::local_search
