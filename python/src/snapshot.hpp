#pragma once
// Snapshots: what a run shows Python of a population after a generation, as
// a self-contained copy (scores, violations, genomes) that stays valid after
// the callback and the run. Made by the run drivers with the thread attached.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fitness.hpp"
#include "individual.hpp"
#include "module_items.hpp"
#include "multi/scores.hpp"

namespace binding::snapshot {

namespace nb = nanobind;

// The genomes a snapshot holds for Python; read-only after construction.
class Kept {
  public:
    virtual ~Kept() = default;
    // A new Python object, or raises nb::python_error. Needs the thread attached.
    virtual nb::object genomes() const = 0;
};

// A vector genome kind's population in one flat buffer (bit strings as
// their words), made into one 2-D array when asked.
template <class G>
std::unique_ptr<Kept> packed(std::span<const brenvald::individual::Individual<G>> individuals);

struct Record {
    std::optional<std::uint64_t> objectives;  // several objectives only
    std::vector<double> values;
    std::vector<double> violations;
    std::unique_ptr<Kept> genomes;  // null for a front
};

// The single-objective record of a population: score and violation per
// individual, both NaN for one unevaluated or with a NaN score.
template <class G>
Record single(std::span<const brenvald::individual::Individual<G>> individuals);
// The same with the genomes the caller kept.
template <class G>
Record single_with(std::span<const brenvald::individual::Individual<G>> individuals,
                   std::unique_ptr<Kept> genomes);

using brenvald::multi::scores::Scores;

// The multi-objective record of a population or front: M objective values
// and the violation per individual, M NaN and NaN for one unscored or failed;
// the genomes only when `with_genomes` (a population, not a front).
template <class G>
Record multi(std::span<const brenvald::individual::Individual<G, Scores>> individuals,
             std::size_t m, bool with_genomes);

// A new Python Snapshot owning the record. Needs the thread attached.
nb::object wrap(Record record);

}  // namespace binding::snapshot

namespace binding {
void register_snapshot(Registry& reg);
}  // namespace binding
