#pragma once
// The fitness functions of a run over a built-in problem: the problem's
// evaluation taken as it computed it, with the gradient and constraint values
// it supplies to the gradient-based methods.
#include <span>
#include <vector>

#include "assemble/problem/binary.hpp"
#include "assemble/problem/integer.hpp"
#include "engine/fitness_function.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/real.hpp"
#include "problems/problem.hpp"

namespace brenvald::assemble::problems {

// Real or self-adaptive real genomes (the genes only). The problem is
// borrowed for the run. Extras are written for real genomes only: the
// gradient-based methods run on no other kind.
template <class G>
class ProblemFitness final : public brenvald::engine::FitnessFunction<G> {
  public:
    explicit ProblemFitness(const brenvald::problems::DynProblem& problem) : problem_(problem) {}

    brenvald::engine::Value evaluate(const G& genome) const override;
    std::vector<brenvald::engine::Value> evaluate_batch(
        std::span<const G* const> genomes) const override;
    bool is_batch() const override { return true; }
    brenvald::engine::Provided provides() const override { return problem_.provides(); }
    brenvald::engine::Value evaluate_with(
        const G& genome, const brenvald::engine::extras::Extras& slots) const override;

  private:
    const brenvald::problems::DynProblem& problem_;
};

// Integer genomes of a built-in integer problem, one at a time.
class IntegerProblemFitness final
    : public brenvald::engine::FitnessFunction<brenvald::genome::integer::Integers> {
  public:
    explicit IntegerProblemFitness(const IntegerProblem& problem) : problem_(problem) {}

    brenvald::engine::Value evaluate(
        const brenvald::genome::integer::Integers& genome) const override;

  private:
    const IntegerProblem& problem_;
};

// Bit strings of a built-in bit-string problem, one at a time.
class BitsProblemFitness final
    : public brenvald::engine::FitnessFunction<brenvald::genome::binary::Bits> {
  public:
    explicit BitsProblemFitness(const BinaryProblem& problem) : problem_(problem) {}

    brenvald::engine::Value evaluate(const brenvald::genome::binary::Bits& genome) const override;

  private:
    const BinaryProblem& problem_;
};

extern template class ProblemFitness<brenvald::genome::real::Reals>;
extern template class ProblemFitness<brenvald::genome::adaptive::AdaptiveReals>;

}  // namespace brenvald::assemble::problems
