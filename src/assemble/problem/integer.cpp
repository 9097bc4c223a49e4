/*
 * Puts the gear-train design behind the integer problem interface by forwarding to the library's
 * static functions, so the adapter holds no state and the factory can hand out a fresh one on each
 * call. Its evaluation reports a violation of 0, which leaves the value alone to be minimized.
 */
#include "assemble/problem/integer.hpp"

#include <limits>

namespace brenvald::assemble::problems {

namespace {

namespace engineering = brenvald::problems::engineering;

class GearTrainProblem final : public IntegerProblem {
  public:
    std::string_view name() const override { return engineering::GearTrain::name; }
    brenvald::genome::integer::Integer integer() const override {
        return engineering::GearTrain::integer();
    }
    brenvald::fitness::Objective objective() const override {
        return brenvald::fitness::Objective::Minimize;
    }
    brenvald::problems::Evaluation evaluate(
        const brenvald::genome::integer::Integers& x) const override {
        brenvald::expect(x.len() == 4, "a genome has the problem's genes");
        const double v = engineering::GearTrain::value(x.genes);
        // Only NaN differs from itself; such a result is replaced by the standard quiet NaN,
        // whatever its sign or payload.
        if (v != v) return {std::numeric_limits<double>::quiet_NaN(), 0.0};
        return {v, 0.0};
    }
    std::optional<engineering::IntegerOptimum> optimum() const override {
        return engineering::GearTrain::optimum();
    }
    std::string_view reference() const override { return engineering::GearTrain::cite().text; }
    std::optional<std::string_view> reference_url() const override {
        return engineering::GearTrain::cite().url;
    }
};

}  // namespace

IntegerOwned gear_train() { return std::make_unique<GearTrainProblem>(); }

}  // namespace brenvald::assemble::problems
