#pragma once
// The binding's interface over the library's integer problems, so that one
// chosen from problem JSON can be held as one boxed value.
#include <memory>
#include <optional>
#include <string_view>

#include "fitness.hpp"
#include "genome/integer.hpp"
#include "problems/engineering.hpp"
#include "problems/problem.hpp"

namespace brenvald::assemble::problems {

class IntegerProblem {
  public:
    virtual ~IntegerProblem() = default;

    virtual std::string_view name() const = 0;
    virtual brenvald::genome::integer::Integer integer() const = 0;
    virtual brenvald::fitness::Objective objective() const = 0;
    // (value, violation) of a genome of the problem's gene count.
    virtual brenvald::problems::Evaluation evaluate(
        const brenvald::genome::integer::Integers& x) const = 0;
    virtual std::optional<brenvald::problems::engineering::IntegerOptimum> optimum() const = 0;
    virtual std::string_view reference() const = 0;
    virtual std::optional<std::string_view> reference_url() const = 0;
};

using IntegerOwned = std::unique_ptr<IntegerProblem>;

// The gear-train design behind the interface.
IntegerOwned gear_train();

}  // namespace brenvald::assemble::problems
