#pragma once
// Self-adaptive real vectors: a real search space with the step size new
// genomes start with, and genomes that carry their own mutation step size.
#include <cstddef>
#include <functional>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "error.hpp"
#include "genome/genome.hpp"
#include "genome/real.hpp"
#include "rng.hpp"

namespace brenvald::genome::adaptive {

using real::Range;

// Real genes and a step size. Equality is bitwise over the genes and the step
// (+0.0 and -0.0 differ, a NaN equals the same NaN); the hash agrees with it.
// SwapGenes exchanges genes only: each genome keeps its own step.
struct AdaptiveReals : GeneList<AdaptiveReals, double> {
    double step = 0.0;

    AdaptiveReals() = default;
    AdaptiveReals(std::vector<double> g, double s) : GeneList(std::move(g)), step(s) {}

    // AdaptiveReals { genes: [0.5, 1.0], step: 0.1 }
    std::string debug() const;
    // Feeds the gene count, each gene's bits, then the step's bits.
    std::size_t hash() const;

    friend bool operator==(const AdaptiveReals& a, const AdaptiveReals& b);
};

// A Real and the initial step size, greater than 0 and finite (positive
// subnormals included). Immutable once built.
class AdaptiveReal {
  public:
    using Genome = AdaptiveReals;

    // The Real's failures come first and unchanged; then InvalidSetting on
    // "initial_step": "must be positive and finite, got {}".
    static Result<AdaptiveReal> make(real::Real real, double initial_step);
    // Real::make over the bounds, then the step.
    static Result<AdaptiveReal> make(std::vector<Range> bounds, double initial_step);
    template <std::ranges::input_range R>
    requires(!std::is_same_v<std::remove_cvref_t<R>, std::vector<Range>> &&
             !std::is_same_v<std::remove_cvref_t<R>,
                             real::Real>) static Result<AdaptiveReal> make(R&& seq,
                                                                           double initial_step) {
        auto r = real::Real::make(std::forward<R>(seq));
        if (!r) return fail(std::move(r.error()));
        return make(std::move(*r), initial_step);
    }

    const real::Real& real() const { return real_; }
    double initial_step() const { return initial_step_; }
    std::size_t len() const { return real_.len(); }

    // Representation: the genes as Real draws them (one U53 draw per gene);
    // the step is initial_step and takes no draw.
    AdaptiveReals random_genome(rng::StreamRng& rng) const;
    // The Real's checks on the genes, then InvalidGenome "the step size must
    // be positive and finite, got {}".
    Status validate(const AdaptiveReals& g) const;

    friend bool operator==(const AdaptiveReal& a, const AdaptiveReal& b);

  private:
    AdaptiveReal(real::Real real, double step) : real_(std::move(real)), initial_step_(step) {}

    real::Real real_;
    double initial_step_;
};

static_assert(Representation<AdaptiveReal>);
static_assert(SwapGenes<AdaptiveReals>);

}  // namespace brenvald::genome::adaptive
