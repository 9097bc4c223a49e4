#pragma once
// What every population-based multi-objective algorithm keeps alike: its
// saved state (senses, population, front, discarded members, counters) and
// the spare genomes of its breeding, and the engine's view of them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "multi/algorithm.hpp"
#include "multi/breed.hpp"

namespace brenvald::multi::algorithm {

template <class G, class State>
class Stateful : public MultiAlgorithm<G> {
  public:
    using typename MultiAlgorithm<G>::IndividualT;
    using typename MultiAlgorithm<G>::PopulationT;

    const State& state() const { return s_; }
    const breed::Spares<G>& spares() const { return spares_; }

    std::size_t objectives() const override { return s_.senses.size(); }
    const PopulationT& population() const override { return s_.population; }
    std::span<const IndividualT> front() const override { return s_.front; }
    std::span<const IndividualT> discarded() const override { return s_.discarded; }
    std::uint64_t generation() const override { return s_.generation; }
    std::uint64_t evaluations() const override { return s_.evaluations; }
    std::uint64_t last_improvement() const override { return s_.last_improvement; }

  protected:
    explicit Stateful(State s) : s_(std::move(s)) {}

    State s_;
    breed::Spares<G> spares_;
};

}  // namespace brenvald::multi::algorithm
