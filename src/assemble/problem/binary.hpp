#pragma once
// The binding's interface over the library's bit-string problems, so that one
// chosen from problem JSON can be held as one boxed value.
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "fitness.hpp"
#include "genome/binary.hpp"
#include "problems/bits.hpp"
#include "problems/knapsack.hpp"
#include "problems/nk.hpp"
#include "problems/problem.hpp"

namespace brenvald::assemble::problems {

class BinaryProblem {
  public:
    virtual ~BinaryProblem() = default;

    virtual std::string_view name() const = 0;
    virtual brenvald::genome::binary::Binary binary() const = 0;
    virtual brenvald::fitness::Objective objective() const = 0;
    // (value, violation) of a bit string of the problem's length.
    virtual brenvald::problems::Evaluation evaluate(
        const brenvald::genome::binary::Bits& x) const = 0;
    // Searched afresh on every call.
    virtual std::optional<brenvald::problems::binary::BitOptimum> optimum() const = 0;
    virtual std::string_view reference() const = 0;
    virtual std::optional<std::string_view> reference_url() const = 0;
    virtual brenvald::problems::Constraints constraints(
        const brenvald::genome::binary::Bits& x) const = 0;

    // The landscape or the instance behind the box, when it is one.
    virtual const brenvald::problems::binary::nk::NkLandscape* landscape() const { return nullptr; }
    virtual const brenvald::problems::binary::knapsack::Knapsack* instance() const {
        return nullptr;
    }
};

using BinaryOwned = std::unique_ptr<BinaryProblem>;

// `evaluate` of every genome into `out` (one each), in parallel for many;
// each genome alone, so the split changes no bit.
void evaluate_rows(const BinaryProblem& p, std::span<const brenvald::genome::binary::Bits> rows,
                   std::span<brenvald::problems::Evaluation> out);

BinaryOwned box(brenvald::problems::binary::OneMax p);
BinaryOwned box(brenvald::problems::binary::LeadingOnes p);
BinaryOwned box(brenvald::problems::binary::Trap p);
BinaryOwned box(brenvald::problems::binary::RoyalRoad p);
BinaryOwned box(brenvald::problems::binary::nk::NkLandscape p);
BinaryOwned box(brenvald::problems::binary::knapsack::Knapsack p);

}  // namespace brenvald::assemble::problems
