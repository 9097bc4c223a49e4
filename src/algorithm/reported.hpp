#pragma once
// What the engine reads of an algorithm after each tell, kept in one place
// for the algorithms that hold it as plain fields: the individuals dropped
// by the last tell, the best so far, the counters and the direction; and
// the checks of a tell that they share.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/algorithm.hpp"
#include "error.hpp"

namespace brenvald::algorithm {

// TellWithoutAsk unless candidates are out; FitnessCount unless `told`
// values came for the `out` candidates.
inline Status check_tell(bool asked, std::size_t out, std::size_t told) {
    if (!asked) return fail(Error(error::TellWithoutAsk{}));
    if (told != out) return fail(Error(error::FitnessCount{out, told}));
    return {};
}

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
    // check_tell; then the candidates are in (`asked` falls) and counted.
    Status accept_tell(bool& asked, std::size_t out, std::size_t told) {
        if (auto s = check_tell(asked, out, told); !s) return s;
        asked = false;
        evaluations_ += told;
        return {};
    }

    // A copy of `ind` becomes the best when there is none yet or it is
    // better; whether it did.
    bool offer_best(const Ind& ind) {
        if (best_ && !fitness::better(ind.fitness, best_->fitness, objective_)) return false;
        if (best_) {
            best_->copy_from(ind);
        } else {
            best_.emplace(ind);
        }
        return true;
    }

    fitness::Objective objective_ = fitness::Objective::Maximize;
    std::vector<Ind> discarded_;
    std::uint64_t generation_ = 0;
    std::uint64_t evaluations_ = 0;
    std::optional<Ind> best_;
    std::uint64_t last_improvement_ = 0;
};

}  // namespace brenvald::algorithm
