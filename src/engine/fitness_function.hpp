#pragma once
// The interface of a single-objective fitness function over one genome kind.
#include <span>
#include <vector>

#include "engine/extras.hpp"
#include "engine/value.hpp"

namespace brenvald::engine {

// Every operation may be called through a shared const reference; `evaluate`
// and `evaluate_with` may run on several threads at once, each on its own
// genome (the parallel route).
template <class G>
class FitnessFunction {
  public:
    using Genome = G;
    virtual ~FitnessFunction() = default;

    virtual Value evaluate(const G& genome) const = 0;

    // One value per genome, in genome order. Default: `evaluate` on each.
    virtual std::vector<Value> evaluate_batch(std::span<const G* const> genomes) const {
        std::vector<Value> out;
        out.reserve(genomes.size());
        for (const G* g : genomes) out.push_back(evaluate(*g));
        return out;
    }

    // Whether the engine must use `evaluate_batch` (and `evaluate_batch_with`).
    virtual bool is_batch() const { return false; }

    // Asked once per run and handed to the algorithm's `prepare`.
    virtual Provided provides() const { return {}; }

    // `evaluate`, writing the present extras into the slots (which start at
    // 0.0). Default: no extras written.
    virtual Value evaluate_with(const G& genome, const extras::Extras& slots) const {
        return evaluate(genome);
    }

    // One value per genome, row k of each present buffer for genome k.
    // Default: `evaluate_with` on each genome with its row.
    virtual std::vector<Value> evaluate_batch_with(std::span<const G* const> genomes,
                                                   const extras::BatchExtras& batch) const {
        std::vector<Value> out;
        out.reserve(genomes.size());
        for (std::size_t k = 0; k < genomes.size(); ++k) {
            out.push_back(evaluate_with(*genomes[k], batch.get(k)));
        }
        return out;
    }
};

}  // namespace brenvald::engine
