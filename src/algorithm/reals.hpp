#pragma once
// What the headers of the algorithms on real vectors share: the names of
// the genome and its representation, and the parts every one of them uses.
#include <cstdint>
#include <optional>

#include "algorithm/builder.hpp"
#include "algorithm/reevaluate.hpp"
#include "algorithm/reported.hpp"
#include "algorithm/saved.hpp"
#include "engine/algorithm.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "genome/real.hpp"
#include "rng.hpp"
#include "serial/codec.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"

namespace brenvald::algorithm {

using genome::real::Real;
using genome::real::Reals;

// The bases of an algorithm T on real vectors that keeps what the engine
// reads as plain fields, takes requests to evaluate again, draws from one
// seeded stream and saves itself (T befriends its SavedAs).
template <class T>
class OnReals : public Reported<Reals>, public Reevaluate, public Seeded, public SavedAs<T, Real> {
  protected:
    // What every builder sets: the direction, and the seed (none draws one).
    void start(fitness::Objective objective, const std::optional<std::uint64_t>& seed) {
        objective_ = objective;
        reseed(seed);
    }
};

}  // namespace brenvald::algorithm
