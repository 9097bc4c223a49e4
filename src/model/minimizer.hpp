#pragma once
// The bounded minimiser of a smooth function with its gradient that a
// model's fit takes as an argument: the models stay below the algorithms,
// and whoever asks for a fit passes the L-BFGS-B algorithm's minimiser.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "fn_ref.hpp"
#include "genome/real.hpp"

namespace brenvald::model {

// The value at a point; the gradient is written into the second span.
using Function = FnRef<double(std::span<const double>, std::span<double>)>;

// The best point reached from `start` inside `box` within the evaluations,
// with its value; nothing when no evaluated point had a finite value. A
// raised `cancel` ends the loop before the next evaluation.
using Minimizer = std::optional<std::pair<genome::real::Reals, double>> (*)(
    genome::real::Real box, genome::real::Reals start, std::uint64_t max_evaluations,
    Function function, const std::atomic<bool>* cancel);

}  // namespace brenvald::model
