#pragma once
// The interface through which the multi-objective engine drives an
// algorithm; one virtual interface per genome kind, M a run-time value.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/candidates.hpp"
#include "error.hpp"
#include "individual.hpp"
#include "multi/fitness_function.hpp"
#include "multi/scores.hpp"
#include "population.hpp"

namespace brenvald::multi::algorithm {

using scores::Scores;

// The protocol: a fresh algorithm's first ask offers its whole population,
// later asks offer bred children and the positions of those without scores.
// An ask repeated before tell returns the same candidates and draws nothing.
// tell takes one score per pending position: TellWithoutAsk without an ask,
// FitnessCount for another count (nothing changed, still asked). The tell
// that scores the initial population leaves `generation` at 0; every later
// successful tell adds 1. `evaluations` counts every score told.
template <class G>
class MultiAlgorithm {
  public:
    using Genome = G;
    using IndividualT = individual::Individual<G, Scores>;
    using PopulationT = population::Population<G, Scores>;
    using CandidatesT = ::brenvald::algorithm::Candidates<G, Scores>;

    virtual ~MultiAlgorithm() = default;

    // M, 2 to 6.
    virtual std::size_t objectives() const = 0;

    virtual CandidatesT ask() = 0;
    virtual Status tell(std::span<const Scores> scores) = 0;

    // Read between generations only, never between ask and tell.
    virtual const PopulationT& population() const = 0;
    // The distinct members of the population's first non-dominated front.
    virtual std::span<const IndividualT> front() const = 0;
    // The children the last selection did not take.
    virtual std::span<const IndividualT> discarded() const = 0;
    virtual std::uint64_t generation() const = 0;
    virtual std::uint64_t evaluations() const = 0;
    // The generation of the last tell whose front gained; at most `generation`.
    virtual std::uint64_t last_improvement() const = 0;

    // A fitness the algorithm may evaluate its children with where it breeds
    // them, on the threads it breeds on (null: none); the caller keeps it
    // alive until it sets another. An algorithm may ignore it.
    virtual void score_while_breeding(const engine::MultiFitnessFunction<G>*) {}
    // The evaluations of the children the last ask offered, made while they
    // were bred, one per individual of its candidates (read at the pending
    // positions only); empty when there are none. Valid until the next tell.
    virtual std::span<::brenvald::engine::Evaluated<Scores>> early_scores() { return {}; }
};

}  // namespace brenvald::multi::algorithm
