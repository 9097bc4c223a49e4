#pragma once
// The interface through which the single-objective engine drives an
// algorithm; one virtual interface per genome kind.
#include <cstdint>
#include <span>

#include "engine/candidates.hpp"
#include "engine/extras.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "individual.hpp"
#include "population.hpp"

namespace brenvald::algorithm {

template <class G>
class Algorithm {
  public:
    using Genome = G;
    using IndividualT = individual::Individual<G, fitness::Fitness>;
    using PopulationT = population::Population<G>;

    virtual ~Algorithm() = default;

    // Once per run, before anything is evaluated, with what the fitness
    // function provides. Plain algorithms keep the default.
    virtual Status prepare(const engine::Provided& provided) { return {}; }
    // What the next ask wants beyond the value; pure.
    virtual engine::Wants wants() const { return {}; }
    // The candidates to evaluate; asked again before a tell, the same ones.
    virtual Candidates<G> ask() = 0;
    // One fitness per candidate, in candidate order.
    virtual Status tell(std::span<const fitness::Fitness> values) = 0;
    // The tell of a generation whose ask wanted extras. Only algorithms whose
    // `wants` can answer something override it.
    virtual Status tell_evaluations(const engine::extras::Evaluations& evaluations) {
        throw Bug("an algorithm that wants extras implements tell_evaluations");
    }
    // Runs after every successful tell or tell_evaluations.
    virtual Status after_tell() { return {}; }
    // True ends the run with "converged".
    virtual bool is_finished() const { return false; }

    // The living individuals.
    virtual const PopulationT& population() const = 0;
    // The individuals dropped in the last tell.
    virtual std::span<const IndividualT> discarded() const = 0;
    // The best individual so far; null before the first tell.
    virtual const IndividualT* best() const = 0;
    virtual std::uint64_t generation() const = 0;
    virtual std::uint64_t evaluations() const = 0;
    // The generation count at the last improvement of the best.
    virtual std::uint64_t last_improvement() const = 0;
    virtual fitness::Objective objective() const = 0;
};

}  // namespace brenvald::algorithm
