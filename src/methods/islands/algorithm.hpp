#pragma once
// The island model: several single-objective population algorithms of one
// kind and genome side by side, driven by the engine as one algorithm. Every
// generation all islands' candidates are evaluated as one batch; every
// `interval` generations copies of good members migrate along a topology.
// The combined population and discarded views are built only when read.
//
// Generic over the island algorithm A, which offers: ask, tell, reevaluate,
// asked, population, discarded, best, objective, evaluations,
// representation and immigrate. Template bodies are in algorithm_impl.hpp,
// instantiated once per island type.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algorithm/builder.hpp"
#include "engine/algorithm.hpp"
#include "methods/ga/algorithm.hpp"
#include "algorithm/reevaluate.hpp"
#include "error.hpp"
#include "rng.hpp"
#include "serial/codec.hpp"

namespace brenvald::algorithm::islands {

// Along which islands migrants travel; the value is the saved index.
enum class Topology : std::uint8_t { Ring = 0, FullyConnected = 1, Random = 2, Isolated = 3 };
constexpr std::uint32_t saved_count(Topology) { return 4; }

// Compiled once, in algorithm.cpp.
namespace detail {

// The islands that island i of n sends to, in sending order: the next one
// (ring), all others ascending (fully connected) or one drawn from `rng`
// (random, one bounded draw whatever i sends). n >= 2.
void targets(Topology topology, std::size_t i, std::size_t n, rng::StreamRng& rng,
             std::vector<std::size_t>& out);

// The builder's checks that need no island: the count first, then, unless
// isolated, interval and migrants.
Status check_count(std::size_t islands);
Status check_migration(Topology topology, std::uint64_t interval, std::uint64_t migrants);
Error other_objective();
Error other_representation(std::size_t island);
Error already_run();

}  // namespace detail

// A copy of `source` in a spare taken from the end of `spares` (its genome
// storage reused), or a new copy when there is none.
template <class G>
individual::Individual<G> copy(std::vector<individual::Individual<G>>& spares,
                               const individual::Individual<G>& source) {
    if (spares.empty()) return source;
    individual::Individual<G> out = std::move(spares.back());
    spares.pop_back();
    out.copy_from(source);
    return out;
}

template <class A>
class Islands;

template <class A>
class IslandsBuilder : public Builder<IslandsBuilder<A>> {
  public:
    explicit IslandsBuilder(std::vector<A> islands) : islands_(std::move(islands)) {}

    IslandsBuilder&& topology(Topology t) && { return this->set(topology_, t); }
    IslandsBuilder&& interval(std::uint64_t n) && { return this->set(interval_, n); }
    IslandsBuilder&& migrants(std::uint64_t n) && { return this->set(migrants_, n); }
    IslandsBuilder&& seed(std::uint64_t s) && {
        seed_ = s;
        return std::move(*this);
    }

    Result<Islands<A>> build() &&;

  private:
    std::vector<A> islands_;
    Topology topology_ = Topology::Ring;
    std::uint64_t interval_ = 10;
    std::uint64_t migrants_ = 2;
    std::optional<std::uint64_t> seed_;
};

template <class A>
class Islands final : public Algorithm<typename A::Genome>, public Reevaluate, public Seeded {
  public:
    using G = typename A::Genome;
    using Ind = individual::Individual<G>;
    using PopulationT = population::Population<G>;

    Islands(Islands&&) noexcept = default;
    Islands& operator=(Islands&&) noexcept = default;
    // A copy holds copies of the built views; its pool and spares start empty.
    Islands(const Islands& other);
    Islands& operator=(const Islands& other) {
        if (this != &other) *this = Islands(other);
        return *this;
    }

    Candidates<G> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    // Every member of every island is evaluated again by the next cycle,
    // which counts no generation and does not migrate.
    Status reevaluate() override;

    // Built on first read, kept until the islands change.
    const PopulationT& population() const override;
    std::span<const Ind> discarded() const override;
    const Ind* best() const override { return best_ ? &*best_ : nullptr; }
    std::uint64_t generation() const override { return generation_; }
    std::uint64_t evaluations() const override { return evaluations_; }
    std::uint64_t last_improvement() const override { return last_improvement_; }
    fitness::Objective objective() const override { return islands_.front().objective(); }

    // Copies of each island's best evaluated members to the islands the
    // topology names; each receiver takes them in island order.
    Status migrate();
    // Drops both combined views, keeping their individuals for reuse.
    void forget_combined();

    std::span<const A> islands() const { return islands_; }
    // One island for a change of its settings; drop the views first.
    A& island(std::size_t i) {
        expect(i < islands_.size(), "an island index below the island count");
        return islands_[i];
    }
    Topology topology() const { return topology_; }
    std::uint64_t interval() const { return interval_; }
    std::uint64_t migrants() const { return migrants_; }
    std::span<const Ind> candidates() const { return candidates_; }
    std::span<const std::size_t> counts() const { return counts_; }
    std::span<const std::size_t> pending() const { return pending_; }
    std::span<const Ind> replaced() const { return replaced_; }
    bool asked() const { return asked_; }
    bool initialized() const { return initialized_; }
    bool reevaluating() const { return reevaluating_; }
    std::size_t spare_count() const { return spares_.size(); }
    std::size_t pool_count() const { return views_->pool.size(); }
    bool population_built() const { return views_->population_built.load(); }
    bool discarded_built() const { return views_->discarded_built.load(); }

    // The saved state: the islands, then the model's own fields; views,
    // pool and spare buffers are not saved. The reader refuses a state that
    // the builder could not have made or whose buffers don't agree.
    void save(serial::Writer& w) const;
    static serial::Decoded<Islands> load(serial::Reader& r);

  private:
    friend class IslandsBuilder<A>;

    Islands() = default;
    bool consistent() const;

    // The lazily built views and the individuals they recycle.
    struct Views {
        std::mutex mutex;
        std::atomic<bool> population_built{false};
        std::atomic<bool> discarded_built{false};
        PopulationT population;
        std::vector<Ind> discarded;
        std::vector<Ind> pool;
    };

    std::vector<A> islands_;
    Topology topology_ = Topology::Ring;
    std::uint64_t interval_ = 0;
    std::uint64_t migrants_ = 0;
    std::vector<Ind> candidates_;
    std::vector<std::size_t> counts_;
    std::vector<std::size_t> pending_;
    std::vector<Ind> replaced_;
    bool asked_ = false;
    bool initialized_ = false;
    bool reevaluating_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t evaluations_ = 0;
    std::optional<Ind> best_;
    std::uint64_t last_improvement_ = 0;

    std::unique_ptr<Views> views_ = std::make_unique<Views>();
    std::vector<G> spares_;
};

using RealGaIslands = Islands<ga::RealGa>;
using BinaryGaIslands = Islands<ga::BinaryGa>;
using IntegerGaIslands = Islands<ga::IntegerGa>;
using AdaptiveGaIslands = Islands<ga::AdaptiveGa>;
using PermutationGaIslands = Islands<ga::PermutationGa>;

#define BRENVALD_ISLANDS_EXTERN(A)          \
    extern template class Islands<A>;       \
    extern template class IslandsBuilder<A>;
BRENVALD_ISLANDS_EXTERN(ga::RealGa)
BRENVALD_ISLANDS_EXTERN(ga::BinaryGa)
BRENVALD_ISLANDS_EXTERN(ga::IntegerGa)
BRENVALD_ISLANDS_EXTERN(ga::AdaptiveGa)
BRENVALD_ISLANDS_EXTERN(ga::PermutationGa)
#undef BRENVALD_ISLANDS_EXTERN

}  // namespace brenvald::algorithm::islands
