#pragma once
// What the builders of the descent methods, which walk from one start point
// (Nelder-Mead and the gradient methods), share: the built method or the
// message the caller raises as ValueError, with the settings named as Python
// spells them; the start genome and seed the settings may give; and the
// gradient source.
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "algorithm/gradient.hpp"
#include "assemble/built.hpp"
#include "methods/first_order/record.hpp"
#include "error.hpp"
#include "genome/real.hpp"

namespace brenvald::assemble::builders {

// A start genome that doesn't fit is a setting of the run.
std::string local_message(brenvald::Error e);

// The start genome the settings may give and the fields their list passes
// unchanged (the seed; Mma's relaxed constraints too), then the built method
// or its message.
template <class T, class S, class B>
Built<T> finished(const S& s, B& b, std::string (*message)(brenvald::Error) = local_message) {
    if (s.initial_genome) {
        std::move(b).initial_genome(brenvald::genome::real::Reals(*s.initial_genome));
    }
    pass_settings(s, b);
    auto r = std::move(b).build();
    if (!r) return std::unexpected(message(std::move(r.error())));
    return std::move(*r);
}

// The gradient source of `gradients` and `difference_step`; the message
// when a difference step comes without finite differences.
Built<brenvald::gradient::Gradients> gradient_source(
    const std::optional<brenvald::config::GradientSource>& gradients,
    const std::optional<double>& difference_step);

}  // namespace brenvald::assemble::builders
