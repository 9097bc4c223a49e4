#pragma once
// The history of a run, a row per generation, recorded by the run itself
// (history=True): no call into Python and no copy of the population per
// generation, only the row's numbers appended to growing columns.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fitness.hpp"

namespace binding::history {

namespace nb = nanobind;

class Recorder {
  public:
    // One objective: the counters, the best value and its violation.
    Recorder() = default;
    // Several objectives, with their senses; a reference point (one value
    // per objective) adds the hypervolume of the feasible front.
    Recorder(std::vector<brenvald::fitness::Objective> senses, std::vector<double> reference);

    // A row of one objective: `best` absent or NaN while none is valid.
    void single(std::uint64_t generation, std::uint64_t evaluations, double seconds,
                const std::optional<brenvald::fitness::Fitness>& best);
    // A row of several objectives: the front's size and its feasible points,
    // m values each. Needs no interpreter.
    void multi(std::uint64_t generation, std::uint64_t evaluations, double seconds,
               std::size_t front_size, std::span<const double> feasible);

    std::size_t objectives() const { return senses_.empty() ? 1 : senses_.size(); }

    // The columns by name, float64 arrays (the counters too). Needs the thread attached.
    nb::dict columns() const;

  private:
    std::vector<brenvald::fitness::Objective> senses_;
    std::vector<double> reference_;
    std::vector<double> generation_, evaluations_, seconds_;
    std::vector<double> best_, violation_;  // one objective
    std::vector<double> front_size_, hypervolume_;
    std::vector<std::vector<double>> ideal_;  // a column per objective
};

}  // namespace binding::history
