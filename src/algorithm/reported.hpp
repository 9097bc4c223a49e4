#pragma once
// What the engine reads of an algorithm after each tell, kept in one place
// for the algorithms that hold it as plain fields: the individuals dropped
// by the last tell, the best so far, the counters and the direction.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/algorithm.hpp"

namespace brenvald::algorithm {

template <class G>
class Reported : public Algorithm<G> {
  public:
    using Ind = individual::Individual<G>;

    std::span<const Ind> discarded() const override { return discarded_; }
    const Ind* best() const override { return best_ ? &*best_ : nullptr; }
    std::uint64_t generation() const override { return generation_; }
    std::uint64_t evaluations() const override { return evaluations_; }
    std::uint64_t last_improvement() const override { return last_improvement_; }
    fitness::Objective objective() const override { return objective_; }

  protected:
    fitness::Objective objective_ = fitness::Objective::Maximize;
    std::vector<Ind> discarded_;
    std::uint64_t generation_ = 0;
    std::uint64_t evaluations_ = 0;
    std::optional<Ind> best_;
    std::uint64_t last_improvement_ = 0;
};

}  // namespace brenvald::algorithm
