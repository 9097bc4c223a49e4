#pragma once
// The fitness functions the engines call in a run whose fitness is a Python
// callable: Single for one objective, Multi for 2 to 6. They never raise: a
// Python failure is recorded in the run's Shared, the genomes concerned get
// the invalid value, and the raised abort flag ends the run after the
// generation.
#include <cstddef>
#include <span>
#include <vector>

#include "call_state.hpp"
#include "engine/fitness_function.hpp"
#include "multi/fitness_function.hpp"

namespace binding::fitness {

using brenvald::engine::Provided;
using brenvald::engine::Value;
using brenvald::engine::extras::BatchExtras;
using brenvald::engine::extras::Extras;
using brenvald::multi::engine::MultiValue;

// One call per genome, one call per batch (`batch`), or one call per genome
// on the pool (`parallel`); gradients and constraint values for the
// gradient-based algorithms on real and integer genomes.
template <class G>
class Single final : public brenvald::engine::FitnessFunction<G> {
  public:
    explicit Single(Shared& shared) : shared_(shared) {}

    Value evaluate(const G& genome) const override;
    std::vector<Value> evaluate_batch(std::span<const G* const> genomes) const override;
    // The engine hands every generation over in one evaluate_batch.
    bool is_batch() const override { return true; }
    Provided provides() const override;
    Value evaluate_with(const G& genome, const Extras& slots) const override;
    std::vector<Value> evaluate_batch_with(std::span<const G* const> genomes,
                                           const BatchExtras& batch) const override;

  private:
    Shared& shared_;
};

// M objectives, one result per genome.
template <class G>
class Multi final : public brenvald::multi::engine::MultiFitnessFunction<G> {
  public:
    Multi(Shared& shared, std::size_t objectives);

    MultiValue evaluate(const G& genome) const override;
    std::vector<MultiValue> evaluate_batch(std::span<const G* const> genomes) const override;
    bool is_batch() const override { return true; }

  private:
    Shared& shared_;
    std::size_t m_;
};

}  // namespace binding::fitness
